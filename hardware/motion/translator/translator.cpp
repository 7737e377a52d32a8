// The translator interface's shared operations, the per-set translators on
// the stored-position motors, the global objects and the status text.
#include "hardware/motion/translator/translator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/motor_file.h"
#include "hardware/motion/record_bytes.h"

namespace {

// The record offsets lie 30 bytes apart and each set's record takes 12, so set 1 fills bytes 700
// to 711 and set 2 starts clear of it at 730. The active pointer owns nothing; it lives beside the
// objects so that replacing the whole struct also clears it.
struct TranslatorObjects {
  Translator1_Class single;
  Translate2_Class set1{"Translation", "trans", 700};
  Translate2_Class set2{"TranslationB", "", 730};
  Translate2_Class set3{"TranslationC", "", 760};
  Translator_Class* active = nullptr;
};

// Built on the first call. The unique_ptr itself is returned by reference because ResetTranslators
// swaps the whole set through it.
std::unique_ptr<TranslatorObjects>& HeldTranslators() {
  // The motors' destructors reach the registry and the last motor error:
  // made first, those are destroyed after the objects at exit.
  MotorRegistry();
  LastMotorError();
  static std::unique_ptr<TranslatorObjects> objects = std::make_unique<TranslatorObjects>();
  return objects;
}

// Gives the number of values converted, with 0 for a missing key and for sscanf's negative
// end-of-input result. Outputs that were not converted keep what they held, so callers set their
// defaults beforehand.
template <typename... T>
int ScanMergedTrans(const std::vector<std::string>& sections, const char* key, const char* format,
                    T*... out) {
  const std::string t = HardwareCnfGetMergedS(sections, key, "");
  if (t.empty()) return 0;
  const int n = std::sscanf(t.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

}  // namespace

// ---- the interface ----

int Translator_Class::Configure(const std::string& n, int keep) {
  name = n;
  const int result = ConfigLocal(n, keep);
  const std::vector<std::string> sections = {"Translation", n};
  alignJoystick[0] = 0;
  if (ScanMergedTrans(sections, "AlignJoystick", "%d", &alignJoystick[0]) >= 0)
    alignJoystick[1] = alignJoystick[0];
  // One value serves both entries: "1" leaves 1, 1 because the second %d converts nothing and the
  // copy made above stays, while "1 0" gives 1, 0.
  ScanMergedTrans(sections, "AlignJoystick", "%d %d", &alignJoystick[0], &alignJoystick[1]);
  // Read last, so a value in the Focusing section overrides the second entry whatever the
  // translator's own sections gave.
  ScanMergedTrans({"Focusing"}, "AlignJoystick", "%d", &alignJoystick[1]);
  ScanMergedTrans(sections, "PositionerInstallMode", "%d", &positionerInstallMode);
  // A non-zero keep preserves the user offset here, just as ConfigLocal then preserves the
  // position state.
  if (keep == 0) SetUserOffset(0, 0);
  return result;
}

int Translator_Class::PresentConfigured() {
  Motor_Class* m = GetMotor();
  return m == nullptr ? 1 : m->PresentConfigured();
}

std::string Translator_Class::MotorName() {
  Motor_Class* m = GetMotor();
  return m == nullptr ? std::string("Translation") : m->name;
}

// Within half a step of the park position on every axis the park position
// names (an unset axis stays where it is, so it is never the obstacle).
int TransAtPark(double park1, double park2, double at1, double at2, double step1, double step2) {
  // With a step of 0.01 a stage 0.004 from park counts as parked and one 0.006 away does not. The
  // 1e-9 absorbs rounding, and is the whole tolerance when the step size is 0.
  const auto near = [](double park, double at, double step) {
    return park <= kUnsetPosition || std::fabs(at - park) <= 0.5 * std::fabs(step) + 1e-9;
  };
  return near(park1, at1, step1) && near(park2, at2, step2) ? 1 : 0;
}

// ---- the stored-position translator ----

void TranslatorMotor_Class::SaveCurrentPosition() { SaveCal(); }

// A motor that belongs to a stage answers for the active translator, which need not be its own
// stage; with none active it gives 0. Only a motor without a stage answers from its own size.
int TranslatorMotor_Class::HomeNeedsSafeCheck() {
  if (stage == nullptr) return isLargeStage();
  Translator_Class* t = ActiveTranslator();
  return t != nullptr ? t->isLargeStage() : 0;
}

// Hands back the result of the angle base's Park, so a failed park reaches the caller. Without a
// stage or an angle base nothing is moved and the answer is 0.
int TranslatorMotor_Class::MakeHomeSafe() {
  if (stage == nullptr) return 0;
  AngleBase_Class* base = CurrentAngleBase();
  return base != nullptr ? base->Park(0) : 0;
}

void TranslatorMotor_Class::StatusRefresh() {
  if (stage == nullptr) return;
  stage->SetUserOffset(0, 0);
  stage->standbyFlag = 0;
}

// The motor only stores the pointer to this object, which is still under construction here. The
// pointer stays valid because translators cannot be copied.
Translate2_Class::Translate2_Class(const char* motorName, const char* alias, int offset)
    : motor(this) {
  motor.name = motorName;
  motor.alias = alias;
  recordOffset = offset;
}

int Translate2_Class::Forwarded(int motorResult) {
  if (motorResult != 0) {
    // Only a lost link makes the counters doubtful; after any other motor error the position state
    // stays as it was and further moves remain possible.
    if (motor.linkFailed) positionState = kTransNoRecord;
    ShowErrorBoxLoggedS(LastMotorErrorText());
    return 0;
  }
  motor.SaveCurrentPosition();
  return 1;
}

// Counters read as 0 from a missing record, or left wherever a failed home
// or a lost link stopped the stage, would send it into its switches.
bool Translate2_Class::PositionUnknown(double x, double y) {
  // Only kTransNoRecord blocks a move. A stage that is merely not referenced, as after a
  // configuration with keep 0, may still go.
  if (positionState != kTransNoRecord) return false;
  ShowErrorBoxS(StrPrintf("Translator move position (%.3f,%.3f) is not valid.", x, y));
  return true;
}

// A destination outside the travel window is refused before anything is
// sent, as the single-stage translator refuses it: an unchecked move would
// drive the stage into its limit switches.
int Translate2_Class::uMoveTo(double x, double y, int noCheck) {
  if (PositionUnknown(x, y)) return 0;
  // This window test ignores noCheck, which is only passed on to the motor.
  if (!motor.uIsValid(x, y)) {
    ShowErrorBoxS(StrPrintf("Translator move position (%.3f,%.3f) is not valid.", x, y));
    return 0;
  }
  return Forwarded(motor.uMoveTo(x, y, noCheck));
}

int Translate2_Class::aMoveTo(double x, double y, int noCheck) {
  if (PositionUnknown(x, y)) return 0;
  if (!motor.aIsValid(x, y)) {
    ShowErrorBoxS(StrPrintf("Translator move position (%.3f,%.3f) is not valid.", x, y));
    return 0;
  }
  return Forwarded(motor.aMoveTo(x, y, noCheck));
}

int Translate2_Class::HomeAndFinish(int finish) {
  const int r = motor.HomeAndFinish(finish);
  if (r != 0) {
    // Where a failed home stopped the stage is not known.
    positionState = kTransNoRecord;
    ShowErrorBoxLoggedS(LastMotorErrorText());
    return 0;
  }
  if (motor.isRTheta() || motor.isThetaOnly()) {
    // The home found the switches: the stage's position is known again,
    // whatever the state it had, and the move to the centre may go.
    if (positionState == kTransNoRecord) positionState = kTransNotReferenced;
    return uMoveTo(0, 0, 0);
  }
  positionState = kTransReferenced;
  return 1;
}

int Translate2_Class::MoveToNamed(int index, int) {
  // An index outside 1 to 16 borrows entry 0 just for the test below, so 20 never counts as
  // homing. The motor still receives the index unchanged and decides about it.
  const bool inTable = index >= 1 && index <= 16;
  const NamedPosition& p = motor.named[inTable ? index : 0];
  // A position that homes first may start from an unknown position.
  const bool homes = inTable && (p.aHome || p.bHome);
  if (!homes && PositionUnknown(p.a1, p.a2)) return 0;
  const int r = Forwarded(motor.MoveToNamedPos(index));
  // Only a successful homing move lifts the unknown state; after a failure r is 0 and the stage
  // stays blocked.
  if (r != 0 && homes && positionState == kTransNoRecord) positionState = kTransNotReferenced;
  return r;
}

// Visits a place where the park switch must be active, then one where it must not be, and only
// then parks. A switch stuck in either state fails one of the two tests, and the sequence ends at
// the first failure with the stage left where it is.
int Translate2_Class::MoveToParkValidated() {
  const NamedPosition& first = motor.named[kValidateOnPos];
  if (!(first.aHome || first.bHome) && PositionUnknown(first.a1, first.a2)) return 0;
  auto go = [&](int index) {
    if (motor.MoveToNamedPos(index) != 0) {
      if (motor.linkFailed) positionState = kTransNoRecord;
      ShowErrorBoxLoggedS(LastMotorErrorText());
      return false;
    }
    return true;
  };
  if (!go(kValidateOnPos)) return 0;
  if (!motor.ValidateActive()) {
    ShowErrorBoxLogged("Translator Park error #1  (park switch should have been active).");
    return 0;
  }
  if (!go(kValidateOffPos)) return 0;
  if (!motor.ValidateInactive()) {
    ShowErrorBoxLogged("Translator Park error #2  (park switch should have not been active).");
    return 0;
  }
  return go(kParkPos) ? 1 : 0;
}

int Translate2_Class::PositionSafe() {
  if (IsPresent() == 0) return 1;
  const NamedPosition& park = motor.named[kParkPos];
  // A park position named on either axis decides alone, by the step counters in stage coordinates.
  // The switches are asked only when neither axis is named.
  if (park.a1 > kUnsetPosition || park.a2 > kUnsetPosition)
    return TransAtPark(park.a1, park.a2, motor.aGetPos(1), motor.aGetPos(2), motor.StepSize1(),
                       motor.StepSize2());
  if (ValidationSwitchesConfigured() != 0) return motor.ValidateActive() ? 1 : 0;
  return 1;
}

int Translate2_Class::SetRange() { return Forwarded(motor.TranslatorSetRange()); }

int Translate2_Class::ConfigLocal(const std::string& n, int keep) {
  motor.name = n;
  // Cleared before the motor is configured, so that a value from an earlier configuration does not
  // carry over.
  motor.geom.arcTangent = 0;
  motor.BasicMotorConfig();
  if (motor.GeometryType() != 0) {
    motor.TranslatorCheckStopSwitches(1);
    motor.InitDbl(motor.dirbit1, motor.movbit1, motor.dir1, motor.dirbit2, motor.movbit2,
                  motor.dir2);
  }
  if (keep == 0) positionState = kTransNotReferenced;
  return 0;
}

// Loads the counters, then brings them into the travel limits. The result is 0 even without a
// record, so a caller learns of that from positionState. A good read does not lift an earlier
// kTransNoRecord.
int Translate2_Class::GetPosition(std::FILE* given) {
  motor.stepcount1 = motor.stepcount2 = 0;
  std::FILE* f = given;
  if (f == nullptr) MotorCnfOpenRead(&f);
  // Verbose trace only: the per-set records are read at every selection.
  const bool trace = DL_Calib.load() > 1;
  if (trace)
    LogDiagnoseS(StrPrintf("Translate2 GetPosition2a dat=0x%x, indat=0x%x", f != nullptr ? 1 : 0,
                           given != nullptr ? 1 : 0));
  unsigned char b[8];
  // A short read counts as no record. Only the two counters are taken; the referenced flag stored
  // after them is not read back.
  if (f != nullptr && recordOffset >= 0 && std::fseek(f, recordOffset, SEEK_SET) == 0 &&
      std::fread(b, 1, 8, f) == 8) {
    motor.stepcount1 = RecordGet32(b);
    motor.stepcount2 = RecordGet32(b + 4);
  } else {
    // No record: the counters say 0, which is not where the stage stands.
    positionState = kTransNoRecord;
  }
  if (f != nullptr && given == nullptr) std::fclose(f);
  if (trace)
    LogDiagnoseS(StrPrintf("Translate2 GetPosition2b read: p1,p2=%d,%d", motor.stepcount1,
                           motor.stepcount2));
  BasicMotorTranslator_Class& m = motor;
  // Rounds instead of truncating: 0.29 * 100 is slightly below 29 in floating point, and a plain
  // cast would give 28.
  auto steps = [](double v, double k) { return static_cast<int>(std::lround(v * k)); };
  const int lo1 = steps(m.totalrange1lo, m.PulsePer1), hi1 = steps(m.totalrange1hi, m.PulsePer1);
  const int lo2 = steps(m.totalrange2lo, m.PulsePer2), hi2 = steps(m.totalrange2hi, m.PulsePer2);
  // Reversed limits (lo above hi) leave the counter untouched.
  auto clamp = [](int& v, int lo, int hi) {
    if (lo <= hi) v = v < lo ? lo : (v > hi ? hi : v);
  };
  if (m.isRTheta() || m.isThetaOnly()) {
    const double c = m.geom.cycle > 0 ? m.geom.cycle : 360.0;
    const double t = m.mGetPos(2);
    const double deg = 180.0 / 3.14159265358979323846;
    // An angle outside the travel is shifted by whole turns instead of clamped, because clamping
    // would claim a direction the stage does not have. With limits of -400 to 400 and a cycle of
    // 360, 700 folds to -20 and one cycle up gives 340; -700 folds to 20 and ends at -340.
    if (t > m.totalrange2hi || t < m.totalrange2lo) {
      double f2 = std::atan2(std::sin(t / deg), std::cos(t / deg)) * deg;
      if (t > m.totalrange2hi)
        for (int i = 0; i < 100 && f2 + c <= m.totalrange2hi; ++i) f2 += c;
      else
        for (int i = 0; i < 100 && f2 - c >= m.totalrange2lo; ++i) f2 -= c;
      m.stepcount2 = steps(f2, m.PulsePer2);
    }
    if (m.isRTheta()) clamp(m.stepcount1, lo1, hi1);
  } else if (m.GeometryType() != 0) {
    clamp(m.stepcount1, lo1, hi1);
    clamp(m.stepcount2, lo2, hi2);
  }
  // A single-axis stage keeps 0 in the counter of its missing axis, whatever the record held.
  // Theta and y work on axis 2, x on axis 1.
  if (m.isThetaOnly() || m.isYaxisOnly()) m.stepcount1 = 0;
  if (m.isXaxisOnly()) m.stepcount2 = 0;
  if (trace)
    LogDiagnoseS(StrPrintf("Translate2 GetPosition2 DONE lo1,p1,hi1=%d,%d,%d,  lo2,p2,hi2=%d,%d,%d",
                           lo1, m.stepcount1, hi1, lo2, m.stepcount2, hi2));
  return 0;
}

int Translate2_Class::SavePosition(std::FILE* given) {
  std::FILE* f = given;
  if (f == nullptr && MotorCnfOpen(&f, 0) != 0) return 0;
  // Layout: first counter at byte 0, second at 4, referenced flag at 8. RegisterRecord's callbacks
  // use the same layout, so the two must change together.
  unsigned char b[12];
  RecordPut32(b, motor.stepcount1);
  RecordPut32(b + 4, motor.stepcount2);
  RecordPut32(b + 8, positionState == kTransReferenced ? 1 : 0);
  if (recordOffset >= 0 && std::fseek(f, recordOffset, SEEK_SET) == 0) std::fwrite(b, 1, 12, f);
  if (given == nullptr) std::fclose(f);
  if (DL_Calib.load() > 1)
    LogDiagnoseS(StrPrintf("Translate2 SavePosition2 dat=0x%x, indat=0x%x p1,p2=%d,%d", 1,
                           given != nullptr ? 1 : 0, motor.stepcount1, motor.stepcount2));
  return 0;
}

// The callbacks hold this object's address, so the record must be unregistered before the object
// goes away. ResetTranslators does so by spelling out the same key, such as "Translate2:730".
void Translate2_Class::RegisterRecord() {
  MotorFileRegister(
      "Translate2:" + std::to_string(recordOffset), recordOffset, 12, false,
      [this](unsigned char* b) {
        RecordPut32(b, motor.stepcount1);
        RecordPut32(b + 4, motor.stepcount2);
        RecordPut32(b + 8, positionState == kTransReferenced ? 1 : 0);
      },
      [this](const unsigned char* b) {
        motor.stepcount1 = RecordGet32(b);
        motor.stepcount2 = RecordGet32(b + 4);
      });
}

// ---- the global objects ----

Translator1_Class& SingleTranslator() { return HeldTranslators()->single; }

Translate2_Class& SetTranslator(int n) {
  TranslatorObjects& o = *HeldTranslators();
  // Any number other than 2 or 3 gives set 1.
  return n == 2 ? o.set2 : (n == 3 ? o.set3 : o.set1);
}

Translator_Class* ActiveTranslator() { return HeldTranslators()->active; }
void ActiveTranslatorSet(Translator_Class* t) { HeldTranslators()->active = t; }

void TranslatorScanDefaults(Translator_Class& t) {
  // Two triples, one for each axis. The idle axis gets 0, 0, 1 and the working axis its span: x
  // uses the first triple with -2, 2, 1, theta the second with 0, 360, 10.
  double r[6];
  if (t.isYaxisOnly()) {
    const double y[6] = {0, 0, 1, -2, 2, 1};
    std::copy(y, y + 6, r);
  } else if (t.isXaxisOnly()) {
    const double x[6] = {-2, 2, 1, 0, 0, 1};
    std::copy(x, x + 6, r);
  } else if (t.isThetaOnly()) {
    const double th[6] = {0, 0, 1, 0, 360, 10};
    std::copy(th, th + 6, r);
  } else {
    return;
  }
  ports::Hardware().TranslatorScanRangesSet(r);
}

// Appends to the text, and adds nothing when no translator is active, configured and present.
void Translator_StatusText(std::string& text) {
  Translator_Class* t = ActiveTranslator();
  if (t == nullptr || !t->GeometryType() || !t->IsPresent()) return;
  double o1 = 0, o2 = 0;
  t->GetUserOffset(&o1, &o2);
  const bool offsets = o1 != 0 || o2 != 0;
  // The pointer outlives this line because Name() returns a reference to the stored string, not a
  // copy.
  const char* n = t->Name().c_str();
  if (t->isThetaOnly()) {
    // \xB0 is the degree sign as a single Latin-1 byte, not UTF-8.
    text += StrPrintf("%s   Theta = %.2f\xB0", n, t->uGetPos(2));
    if (offsets)
      text += StrPrintf("\nJoystick Offset Theta = %.3f\xB0", t->aGetPos(2) - t->uGetPos(2));
  } else if (t->isYaxisOnly()) {
    text += StrPrintf("%s   Y = %.2f cm", n, t->uGetPos(2));
    if (offsets) text += StrPrintf("\nJoystick Offset  Y = %.3f cm", t->aGetPos(2) - t->uGetPos(2));
  } else if (t->isXaxisOnly()) {
    text += StrPrintf("%s   X = %.2f cm", n, t->uGetPos(1));
    // The figure shown is stage minus user position, so on the single-stage translator a stored
    // offset of 0.5 appears as -0.500.
    if (offsets) text += StrPrintf("\nJoystick Offset  X = %.3f cm", t->aGetPos(1) - t->uGetPos(1));
  } else {
    const double x = t->uGetPos(1), y = t->uGetPos(2);
    text += StrPrintf("%s   X = %.2f cm, Y = %.2f cm  (R = %.2f cm, T = %.1f deg)", n, x, y,
                      t->RFromXY(x, y), t->ThetaFromXY(x, y));
    if (offsets)
      text += StrPrintf("\nJoystick Offset  X = %.3f  cm  Y = %.3f cm", t->aGetPos(1) - x,
                        t->aGetPos(2) - y);
  }
  if (DL_Update.load() != 0) {
    if (t->isRTheta()) text += StrPrintf(" mPos=(%.3f,%.1f)", t->mGetPos(1), t->mGetPos(2));
    double r[8];
    // The first four values are the range and the last four the travel, printed as a low and high
    // pair for each axis.
    t->mGetRange(&r[0], &r[1], &r[2], &r[3]);
    t->mGetTravel(&r[4], &r[5], &r[6], &r[7]);
    text += StrPrintf(" {%.3f,%.3f}{%.3f,%.3f} {%.3f,%.3f}{%.3f,%.3f}", r[0], r[1], r[2], r[3],
                      r[4], r[5], r[6], r[7]);
  }
  text += "\n\n";
}

void ResetTranslators() {
  // Unregistering comes first, since the callbacks point into the objects destroyed below.
  for (const char* k : {"Translator", "Translate2:700", "Translate2:730", "Translate2:760"})
    MotorFileUnregister(k);
  // References and pointers obtained earlier from SingleTranslator, SetTranslator or
  // ActiveTranslator are dangling after this. The new objects have no registered records until
  // RegisterRecord is called on them.
  HeldTranslators() = std::make_unique<TranslatorObjects>();
}
