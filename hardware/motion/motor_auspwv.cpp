// The stored-position motor: its records in the motor position file and its
// home on one sensor.
#include <cmath>
#include <cstdio>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/motor_file.h"
#include "hardware/motion/motor_au.h"
#include "hardware/motion/record_bytes.h"

namespace {

bool MotorAuspwvOffline() { return OfflineMode.load() != 0; }

// The file given, or the motor position file opened here (and closed by
// the destructor, which also flushes every stream).
class RecordFile {
 public:
  // A stream passed in stays the caller's: owned_ remains false and the destructor leaves it open.
  // After a failed open f_ is null, so callers must test get() before Read or Write.
  RecordFile(std::FILE* given, bool write) : f_(given) {
    if (f_ != nullptr) return;
    if ((write ? MotorCnfOpen(&f_, 0) : MotorCnfOpenRead(&f_)) != 0) f_ = nullptr;
    owned_ = f_ != nullptr;
  }
  ~RecordFile() {
    if (!owned_) return;
    std::fclose(f_);
    std::fflush(nullptr);
  }
  // A copy would close the same stream a second time.
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  std::FILE* get() const { return f_; }
  // A negative offset marks a record the motor doesn't have; it is refused before any seek, so -1
  // never touches the file.
  bool Write(int offset, const unsigned char* bytes, std::size_t n) {
    return offset >= 0 && std::fseek(f_, offset, SEEK_SET) == 0 &&
           std::fwrite(bytes, 1, n, f_) == n;
  }
  bool Read(int offset, unsigned char* bytes, std::size_t n) {
    return offset >= 0 && std::fseek(f_, offset, SEEK_SET) == 0 && std::fread(bytes, 1, n, f_) == n;
  }

 private:
  std::FILE* f_ = nullptr;
  bool owned_ = false;
};

}  // namespace

// A locates the two 32-bit step counters (8 bytes), B the mif flags (4 bytes) and D the two
// lastAlign doubles (16 bytes). SavePos and GetPos leave C alone.
BasicMotorAUSPWV_Class::BasicMotorAUSPWV_Class(const char* n, int a, int b, int c, int d)
    : offA(a), offB(b), offC(c), offD(d) {
  name = n;
  mif = 0;
}

// Clearing mif drops the configured, initialised and position-valid bits together, so a reset
// motor needs its configuration and init again before Home will run it.
void BasicMotorAUSPWV_Class::BasicMotorAUSPWV_Class_Reset() {
  BasicMotorAUSP_Class_Reset();
  lastAlign1 = lastAlign2 = 0;
  scountnow = scountlim = scounthomc = 5;
  mode = 0;
  atHome = 0;
  mif = 0;
  for (int i = 0; i < 7; ++i) calmap1[i] = calmap2[i] = workmap1[i] = workmap2[i] = 0;
  calverD[0] = -1, calverD[1] = calverD[2] = 0;
  for (int& v : calverI) v = 0;
  calverI[1] = calverI[6] = -1;  // positions 3 and 9
  calverI[10] = 3;               // position 14
}

void BasicMotorAUSPWV_Class::BasicMotorAUSPWV_Class_Config() {
  const std::string m = HardwareCnfGetS(name, "mode", "");
  if (!m.empty()) std::sscanf(m.c_str(), "%d", &mode);
  if (!name.empty()) {
    const std::string c = HardwareCnfGetS(name, "calver", "");
    int* i = calverI;
    // sscanf stops at the first field it can't convert, so a short entry keeps the reset defaults
    // for the remaining fields.
    if (!c.empty())
      std::sscanf(c.c_str(), "%lf %i %d %d %lf %d %d %i %d %d %lf %d %d %d %d %i %i", &calverD[0],
                  &i[0], &i[1], &i[2], &calverD[1], &i[3], &i[4], &i[5], &i[6], &i[7], &calverD[2],
                  &i[8], &i[9], &i[10], &i[11], &i[12], &i[13]);
    // Forced into 1 to 5: 0 becomes 1 and 9 becomes 5. This also runs when the entry is absent, so
    // the reset value 3 in i[10] stays and the 0 in i[11] becomes 1.
    for (int k : {10, 11}) i[k] = i[k] <= 0 ? 1 : (i[k] > 5 ? 5 : i[k]);
    for (auto [key, map] : {std::pair{"calmap1", calmap1}, std::pair{"calmap2", calmap2}}) {
      const std::string t = HardwareCnfGetS(name, key, "");
      if (!t.empty())
        std::sscanf(t.c_str(), "%lf %lf %lf %lf %lf %lf %lf", &map[0], &map[1], &map[2], &map[3],
                    &map[4], &map[5], &map[6]);
    }
    for (int k = 0; k < 7; ++k) workmap1[k] = calmap1[k], workmap2[k] = calmap2[k];
  }
  // homeback serves as the fallback for limback, so this must come before homeback is zeroed
  // below.
  if (limback == 0 && homeback > 0) limback = limbackcnf = homeback;
  homePosition1 = range1lo, homePosition2 = range2lo;
  // With scounthomc at its reset value of 5 this gives 2^5 + 1 = 33 steps.
  const int least = scounthomc < 0 ? 1 : static_cast<int>(std::pow(2.0, scounthomc)) + 1;
  // Keeps the back-away between least and 30% of the search. With least 33 and a 1000-step search,
  // a limback of 20 becomes 33 and one of 500 becomes 300. A 100-step search allows only 30, below
  // least, so limback is then used unchanged.
  auto bound = [&](int searchSteps) {
    int b = limback;
    const int most = StepRound(0.3 * searchSteps);
    if (most >= least) b = b < least ? least : (b > most ? most : b);
    return b;
  };
  homeBackAway1 = bound(HomeSearchSteps1());
  homeBackAway2 = bound(HomeSearchSteps2());
  homeback = homebackcoarse = homebackfine = homebackcoarsecnf = homebackfinecnf = 0;
  MotorFlagsAdd(kMifConfigured);
}

// The order matters: the reset supplies defaults, the base layers fill in the ranges and back-off
// values that the last class step reads, and the local hook runs at the end so that it can
// override the result.
void BasicMotorAUSPWV_Class::BasicMotorConfig() {
  BasicMotorAUSPWV_Class_Reset();
  BasicMotorResetLocal();
  Motor_Class_Config();
  BasicMotor_Class_Config();
  BasicMotorAU_Class_Config();
  BasicMotorAUSP_Class_Config();
  BasicMotorAUSPWV_Class_Config();
  BasicMotorConfigLocal();
}

// Run this after the configuration, because GetPos limits the stored values to the extents only
// once kMifConfigured is set.
void BasicMotorAUSPWV_Class::BasicMotorAUSPWV_Class_Init() {
  GetPos(nullptr);
  if (mode > 0 && SwitchSetSelect(1) == 0) MotorFlagsAdd(kMifInitialised);
  LogMessageS(StrPrintf("%s: BasicMotorAUSPWV_Class_Init() done", name.c_str()));
}

// ---- records ----

int BasicMotorAUSPWV_Class::SavePos(std::FILE* given) {
  RecordFile f(given, true);
  if (f.get() == nullptr) return 0;
  unsigned char b[16];
  RecordPut32(b, stepcount1);
  RecordPut32(b + 4, stepcount2);
  f.Write(offA, b, 8);
  RecordPut32(b, mif);
  f.Write(offB, b, 4);
  RecordPutDouble(b, lastAlign1);
  RecordPutDouble(b + 8, lastAlign2);
  f.Write(offD, b, 16);
  return 0;
}

int BasicMotorAUSPWV_Class::GetPos(std::FILE* given) {
  lastAlign1 = lastAlign2 = 0;
  stepcount1 = stepcount2 = 0;
  int result = -1;
  {
    RecordFile f(given, false);
    if (f.get() != nullptr) {
      unsigned char b[16];
      // The flags are read first: the counters in A are taken only if they were valid when saved,
      // otherwise they stay 0 and the result is -1.
      if (f.Read(offB, b, 4) && (RecordGet32(b) & kMifPositionValid)) {
        MotorFlagsAdd(kMifPositionValid);
        if (f.Read(offA, b, 8)) {
          stepcount1 = RecordGet32(b), stepcount2 = RecordGet32(b + 4);
          result = 0;
        }
      }
      if (f.Read(offD, b, 16)) lastAlign1 = RecordGetDouble(b), lastAlign2 = RecordGetDouble(b + 8);
    }
  }
  if (MotorFlagsHave(kMifConfigured)) {
    // Bounds in reverse order leave the value as it is. With extents -5 to 10 and 200 pulses per
    // unit, the counter limits are -1000 and 2000, so a stored 2500 becomes 2000.
    auto clampTo = [](double v, double lo, double hi) {
      return lo <= hi ? (v < lo ? lo : (v > hi ? hi : v)) : v;
    };
    lastAlign1 = clampTo(lastAlign1, ExtentMin1(), ExtentMax1());
    lastAlign2 = clampTo(lastAlign2, ExtentMin2(), ExtentMax2());
    stepcount1 = static_cast<int>(clampTo(stepcount1, StepRound(ExtentMin1() * PulsePer1),
                                          StepRound(ExtentMax1() * PulsePer1)));
    stepcount2 = static_cast<int>(clampTo(stepcount2, StepRound(ExtentMin2() * PulsePer2),
                                          StepRound(ExtentMax2() * PulsePer2)));
  }
  return result;
}

int BasicMotorAUSPWV_Class::MoveBounded(double u1, double u2, int flag) {
  if (!Usable()) return 0;
  const int status = uMoveClamped(u1, u2, flag);
  // Cleared and saved whatever the status, since a move that fails may still have changed the
  // counters.
  atHome = 0;
  SavePos(nullptr);
  return status;
}

int BasicMotorAUSPWV_Class::AUSPWVMove(double u1, double u2, int flag) {
  if (!Usable()) return 0;
  const int status = uMove(u1, u2, flag);
  atHome = 0;
  SavePos(nullptr);
  return status;
}

// ---- home ----

void BasicMotorAUSPWV_Class::MotorUnavailableText(std::string text, int code) {
  if ((mifmask & kMifConfigured) && !(mif & kMifConfigured))
    text += "  Motor not configured.";
  else if ((mifmask & kMifInitialised) && !(mif & kMifInitialised))
    text += "  Motor not initialized.";
  if (!SysInitFlagsHave(0x0F))
    text += "  System communication not ready.";
  else if (!SysInitFlagsHave(0xF0))
    text += "  System hardware not ready.";
  text += StrPrintf("  mif=0x%02x, sif=0x%04x.  ", mif, SysInitFlags.load());
  LastMotorErrorSet(code, text, 0);
}

// With mode below 1 or offline, the motor counts as home without moving. Otherwise HMCS does the
// work and its code is reported: 0 for success, 1, 2 or 10 for sensor failures, 4 for not ready.
int BasicMotorAUSPWV_Class::Home(int) {
  atHome = 0;
  int result = 0;
  if (mode < 1 || MotorAuspwvOffline()) {
    atHome = 1;
  } else if (Usable()) {
    if (MotorFlagsReady(0x3)) {
      faultFlags = 0;
      result = HMCS();
    } else {
      MotorUnavailableText(StrPrintf("%s Home unavailable.", name.c_str()), 4);
      result = 4;
    }
  }
  LastMotorErrorReport(result);
  return result;
}

int BasicMotorAUSPWV_Class::HMCS() {
  atHome = 0;
  if (ExitParkFlagGet()) {
    LastMotorErrorClear();
    return 0;
  }
  const char* n = name.c_str();
  int result = 0;
  bool failed = false;
  // Sets failed as well as the code; the end of the routine uses it to decide whether the position
  // may be trusted.
  auto fail = [&](int flag, const char* text, int code) {
    faultFlags |= flag;
    LastMotorErrorSet(code, StrPrintf(text, n), 0);
    result = code;
    failed = true;
  };
  if (mode < 1 || MotorAuspwvOffline()) {
    atHome = 1;
  } else if (Usable()) {
    if (!MotorFlagsReady(0x3)) {
      MotorUnavailableText(StrPrintf("MHCS: %s Home unavailable.", n), 4);
      return 4;
    }
    faultFlags = 0;
    const int dir = homedir1 >= 0 ? 1 : -1;
    // Searches 20% beyond the nominal distance: 1000 steps become 1200, or -1200 when homedir1 is
    // negative.
    const int search = StepRound(1.2 * HomeSearchSteps1());
    if (ExitParkFlagGet()) return 0;
    const int status = MoveSng(search * dir, kMoveLongSearch);
    const int b = homeBackAway1;
    // Without a sensor bit there is nothing to confirm, so the search move alone counts as home.
    if (homecoarsebit1 < 0) {
      atHome = 1;
    } else if (!(status & kStatusHome1) || linkFailed) {
      fail(2, "HMCS: %s Home error. Could not find sensor.", 2);
    } else {
      MoveSng(-b * dir, kMoveNormal);
      if (InputBitMatchesStrict(homecoarsebit1, homestatecoarse)) {
        // A second reading, so that one stale or bouncing input doesn't start the longer back-off;
        // if it has cleared, only warning 2a is recorded.
        if (InputBitMatchesStrict(homecoarsebit1, homestatecoarse)) {
          // Returns to the trigger point, then backs off twice as far. With b = 40 and dir = 1,
          // the offsets from the trigger run -40, 0, -80.
          MoveSng(b * dir, kMoveNormal);
          MoveSng(-2 * b * dir, kMoveNormal);
          if (InputBitMatchesStrict(homecoarsebit1, homestatecoarse)) {
            MoveSng(2 * b * dir, kMoveNormal);
            fail(1, "HMCS: %s Home error. Could not clear sensor.", 1);
          } else {
            LastMotorErrorSet(0, StrPrintf("HMCS: %s Warning #2b.", n), 0);
          }
        } else {
          LastMotorErrorSet(0, StrPrintf("HMCS: %s Warning #2a.", n), 0);
        }
      }
      if (!failed) {
        // Approaches again from the cleared side. 3b covers even the doubled back-off with b to
        // spare: from -80, a 120-step search reaches +40.
        const int again = MoveSng(3 * b * dir, kMoveLongSearch);
        if ((again & kStatusHome1) && !linkFailed)
          atHome = 1;
        else
          fail(2, "HMCS: %s Home error. Could not relocate sensor.", 10);
      }
    }
  }
  if (failed) {
    // The counters keep the old position, which is not valid any more.
    mif &= ~kMifPositionValid;
  } else {
    // The counters take the configured home value here, which makes the sensor the reference for
    // later moves.
    stepcount1 = HomeSteps1(), stepcount2 = HomeSteps2();
    MotorFlagsAdd(kMifPositionValid);
    if (atHome) {
      // The target is the current position, so the motor moves only if clamping changes it.
      // Calling uMoveClamped directly keeps atHome, which MoveBounded would clear.
      uMoveClamped(uGetPos(1), uGetPos(2), 0);
      atHome = 1;
    }
  }
  // Must follow the flag changes above: after a failed home the cleared valid bit reaches the
  // file, and the next GetPos rejects the old counters.
  SavePos(nullptr);
  // A park request that arrives during the home discards the recorded error, but the result code
  // is still returned.
  if (ExitParkFlagGet()) LastMotorErrorClear();
  return result;
}

void BasicMotorAUSPWV_Class::MotorStatusString(std::string& out) {
  BasicMotorAUSP_Class::MotorStatusString(out);
  out += StrPrintf("\nAUSPWV: mode=%d, lastalign=(%g,%g), offABC=(%d,%d,%d), isathome=%d", mode,
                   lastAlign1, lastAlign2, offA, offB, offC, atHome);
}
