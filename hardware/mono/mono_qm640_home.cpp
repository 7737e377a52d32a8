// The QM640's turret homing: the turret configuration and registration, the
// calibration map of the turret sensors, TableHome with its coarse stage
// (TableHomeCoarse), its fine stage (THF) and its full-step stage (THFS),
// the fault words and the result codes. Homing leaves both turrets at angle
// 0 of grating 1; a homing that fails leaves the turrets not homed, so that
// no wavelength is set on positions nobody knows.
#include <algorithm>
#include <cmath>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/mono/mono_models.h"
#include "hardware/mono/mono_util.h"
#include "hardware/motion/stages/stages.h"

using mono_detail::MonoDiag;
using mono_detail::Offline;
using mono_detail::Scan;

namespace {

// The bare stop modes the homing stages hand to the motor; the configured coarseMode and fineMode
// do not replace them here. TableHome also derives its 3-step validation offset from
// kFineStopMode.
constexpr int kCoarseStopMode = 5, kFineStopMode = 3;
// TableHome adds 1000 to it, giving 1100. The coarse stage also returns 100 for a sensor it did
// not find, so the message text is what tells the two apart.
constexpr int kLostLinkCode = 100;
constexpr const char* kLostLinkText = "Monochromator homing stopped: the controller link is lost.";

// Raises SleepHold for a scope: the standby makes no time checks while the
// turrets home.
class Qm640SleepHoldScope {
 public:
  // A count rather than a flag, so that scopes may nest: the hold ends only when the last of them
  // closes.
  Qm640SleepHoldScope() { ++SleepHold; }
  ~Qm640SleepHoldScope() { --SleepHold; }
  // A copy would lower the count a second time on destruction without having raised it.
  Qm640SleepHoldScope(const Qm640SleepHoldScope&) = delete;
  Qm640SleepHoldScope& operator=(const Qm640SleepHoldScope&) = delete;
};

void Qm640Diag(const std::string& text, bool stamp = false) {
  if (DL_Mono.load() != 0) LogDiagnoseFlagS(text, stamp ? 1 : 0);
}

}  // namespace

// True only when every fitted turret has a bit of the mask set, so that one good turret keeps a
// stage going. With two turrets, faults 0x20 and 0 against mask 0xff give false; with one turret,
// fault[1] is not looked at.
bool QM640Mono_Class::TurretsFailedMask(std::uint32_t mask) const {
  if ((fault[0] & mask) == 0) return false;
  return nturrets == 1 || (fault[1] & mask) != 0;
}

// A negative bit number means no such input and reads as inactive. Any nonzero state counts as
// active high, 0 as active low.
bool QM640Mono_Class::BitActive(int bit, int state) {
  if (bit < 0) return false;
  return ReadInputBit(bit) == (state != 0 ? 1 : 0);
}

// ---- configuration ----

int QM640Mono_Class::MonoTableConfig() {
  table.Motor_Class_Reset();
  // Defaults go in before each read. MonoTable2 writes into the same delay, ramp and backlash
  // fields as MonoTable1, so whatever it supplies holds for both turrets; only the speed is kept
  // per turret, the second starting from the first.
  spd[0] = 1000;
  table.startdelay = 0.0015, table.rampfactor = 20, table.rampsize = 5000, table.backlash = 150;
  Scan("Motors", "MonoTable1", "%lf %lf %lf %d %d", &spd[0], &table.startdelay, &table.rampfactor,
       &table.rampsize, &table.backlash);
  spd[1] = spd[0];
  Scan("Motors", "MonoTable2", "%lf %lf %lf %d %d", &spd[1], &table.startdelay, &table.rampfactor,
       &table.rampsize, &table.backlash);
  // The cap also bounds the back-off moves of the homing stages, which add the ramp length to
  // their distance.
  table.rampsize = std::min(table.rampsize, 5000);
  // Kept apart from table.backlash because the coarse and fine stages set that field again from
  // this copy each time they start.
  turretBacklash = table.backlash;
  // One state serves both turrets: the TableHome2 line is read into the same variable, so a value
  // given there replaces the one from TableHome1.
  int state = 0;
  coarsebit[0] = 72, finebit[0] = 73, fullbit[0] = -1;
  Scan("Mono", "TableHome1", "%d %d %d %d", &coarsebit[0], &finebit[0], &fullbit[0], &state);
  coarsebit[1] = 75, finebit[1] = 76, fullbit[1] = -1;
  Scan("Mono", "TableHome2", "%d %d %d %d", &coarsebit[1], &finebit[1], &fullbit[1], &state);
  sensorActive = state;
  // The full-step inputs can be given in several places, and the later reads win: first the
  // TableHome lines, then the single keys, then the pair. The same order holds for their active
  // states below.
  Scan("Mono", "fullstep1", "%d", &fullbit[0]);
  Scan("Mono", "fullstep2", "%d", &fullbit[1]);
  Scan("Mono", "fullsteps", "%d %d", &fullbit[0], &fullbit[1]);
  fullact[0] = fullact[1] = 0;
  Scan("Mono", "fullstepact1", "%d", &fullact[0]);
  Scan("Mono", "fullstepact2", "%d", &fullact[1]);
  Scan("Mono", "fullstepacts", "%d %d", &fullact[0], &fullact[1]);
  for (int t = 0; t < 2; ++t) {
    int dir = -1;
    tablePorts[t][0] = t == 0 ? 57 : 59, tablePorts[t][1] = t == 0 ? 56 : 58;
    Scan("Mono", t == 0 ? "TablePorts1" : "TablePorts2", "%d %d %d", &tablePorts[t][0],
         &tablePorts[t][1], &dir);
    tablePorts[t][2] = dir == -1 ? 16 : 1;
  }
  table.name = "MonoTable";
  table.PulsePer1 = spd[0], table.PulsePer2 = spd[1];
  // Bit 0x02 of a move's status stands for turret 1 and 0x10 for turret 2. The stages compare
  // against the whole mask, so with one turret the second bit must be left out or homing could not
  // succeed.
  homeMask = nturrets == 1 ? 0x02 : 0x12;
  if (nturrets == 1) {
    turretValidate[1] = 0;
    slits[1].spotOn = 0;
  }
  // Must come after the speeds are read, since the map values are scaled by spd.
  CalMapConfig();
  return 1;
}

void QM640Mono_Class::CalMapConfig() {
  // The built-in version stands when there is no calver line. sscanf leaves variables it does not
  // reach untouched, so a short line keeps the defaults for the rest.
  double version = VersionMonoCal.load();
  int flags = 0, coarse = 5, fine = 3, wa = 0, wb = 0;
  const std::string ver = HardwareCnfGet("mono", "calver", "");
  if (!ver.empty())
    std::sscanf(ver.c_str(), "%lf %d %d %d %i %i", &version, &flags, &coarse, &fine, &wa, &wb);
  calVersion = version;
  calFlags = flags | (nturrets == 1 ? 0x2a : 0);
  // The lower bound matters to TMPA, which shifts by fineMode - 1: a mode of 0 would make that
  // shift negative.
  coarseMode = std::clamp(coarse, 1, 5);
  fineMode = std::clamp(fine, 1, 5);
  calWords[0] = wa, calWords[1] = wb;
  const std::string mv = HardwareCnfGet("mono", "measver", "");
  if (!mv.empty()) {
    double v = 0;
    int c = 0, f = 0;
    std::sscanf(mv.c_str(), "%lf %d %d %d %i %i", &v, &measFlags, &c, &f, &measWords[0],
                &measWords[1]);
  }
  std::string missing;
  // With a single turret the second map is not read and stays all zeros, so moves that take their
  // distance from it come to nothing.
  for (int t = 0; t < 2; ++t) {
    double v[9] = {};
    int n = 0;
    if (t == 0 || nturrets == 2) {
      const char* key = t == 0 ? "calmap1" : "calmap2";
      const std::string line = HardwareCnfGet("Mono", key, "");
      if (!line.empty()) {
        n = std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2],
                        &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
        // sscanf returns -1 for a line holding only blanks; raised to 0, it is reported as values
        // 1 to 9 missing. A line with six numbers is reported as 7 to 9 missing.
        n = std::max(n, 0);
        // A short line homes against zeros where its values are missing:
        // keep what the line says, and say which values it lacks.
        if (n < 9) {
          missing += StrPrintf("%s%s values %d to 9 missing (taken as 0)",
                               missing.empty() ? "" : "; ", key, n + 1);
        }
      }
    }
    // Entries 0 to 5 are multiplied by the turret's speed, while 6 to 8 are taken as whole numbers
    // unscaled. Entry 2 is cut off instead of rounded: at a speed of 1000, 1.2346 becomes 1234
    // there but 1235 in the entries beside it.
    for (int i = 0; i < 9; ++i) {
      if (i < 6 && i != 2)
        cal[t].v[i] = std::nearbyint(v[i] * spd[t]);
      else if (i == 2)
        cal[t].v[i] = static_cast<int>(v[i] * spd[t]);
      else
        cal[t].v[i] = static_cast<int>(v[i]);
    }
    // The measured map starts as a copy of the calibration, so that code reading meas, such as
    // THFS and the validation start, has values even when the pin has not been measured.
    meas[t] = cal[t];
  }
  measFlags = calFlags;
  // TurretsHome reads the configuration again on every call; comparing with ConfigCount keeps the
  // warning to one per configuration load.
  if (!missing.empty() && mapWarnedConfig != ConfigCount) {
    mapWarnedConfig = ConfigCount;
    const std::string text = "Monochromator calibration map: " + missing + ".";
    LogMessageS(text);
    HardwareStatusText(text);
  }
}

// Zeroes the entries the staged fine home leans on. THFPr then skips its primary bisect, the jump
// to the far edge uses 0.16 degrees, TMPA takes half the measured width, and the closing move of
// THFPi is zero. Reading the map again through CalMapConfig undoes this.
int QM640Mono_Class::CalBootstrap() {
  for (int t = 0; t < 2; ++t) {
    cal[t].v[0] = cal[t].v[4] = 0;
    cal[t].v[5] = meas[t].v[5] = 0;
  }
  return 0;
}

// Writes the fields in the order CalMapConfig scans them; its %i conversions accept the 0x form.
// The measured variant reports the stop modes the stages use, the other one those from the
// configuration.
std::string QM640Mono_Class::CalVerText(bool measured) {
  std::string now;
  TimeStamp24S(now);
  if (measured)
    return StrPrintf("%.3f %d %d %d 0x%x 0x%x [%s]", 3.698, measFlags, kCoarseStopMode,
                     kFineStopMode, 0, 0, now.c_str());
  return StrPrintf("%.3f %d %d %d 0x%x 0x%x [%s]", calVersion, calFlags, coarseMode, fineMode, 0, 0,
                   now.c_str());
}

std::string QM640Mono_Class::CalMapText(int t, bool measured) {
  const QM640Map& m = measured ? meas[t] : cal[t];
  double d[7];
  // The scaled entries are turned back by dividing by the speed; a speed of zero prints as 0
  // instead of dividing by it.
  for (int i = 0; i < 7; ++i) d[i] = spd[t] != 0 ? m.v[i] / spd[t] : 0;
  return StrPrintf("%.4f %.4f %.4f %.4f %.4f %.4f %.4f %d %d", d[0], d[1], d[2], d[3], d[4], d[5],
                   d[6], static_cast<int>(m.v[7]), static_cast<int>(m.v[8]));
}

// ---- registration and entries ----

int QM640Mono_Class::TableInit() {
  // Sensor polarity and stop inputs are set before the motor is registered, in the same order as
  // the stages use before ReInitDbl. The result only says whether registration gave a valid
  // refnum.
  table.homestate = sensorActive;
  table.SetStopSwitchesDbl(-1, -1, coarsebit[0], -1, -1, coarsebit[1], kCoarseStopMode);
  table.InitDbl(tablePorts[0][0], tablePorts[0][1], tablePorts[0][2], tablePorts[1][0],
                tablePorts[1][1], tablePorts[1][2]);
  return table.refnum >= 0 ? 1 : 0;
}

// Returns 0 when homed, 1 without monochromator power and 2 when homing failed. TurretsHome
// reports the other way round, with 1 for success.
int QM640Mono_Class::MonoInitVirtual_Turrets(int) {
  if (!mono_detail::SystemReady(0x3FFF)) HardwareStatusText("Initializing Monochromator ...   ");
  if (!MonoPowerPresent()) return 1;
  Qm640Diag("QM640 MonoInitVirtual_Turrets: table config being called", true);
  Qm640SleepHoldScope hold;
  TableInit();
  return TableHome() != 0 ? 2 : 0;
}

// Reads the configuration again before homing, so changed ports, speeds or map values take effect
// without a restart.
int QM640Mono_Class::TurretsHome() {
  Qm640SleepHoldScope hold;
  MonoTableConfig();
  TableInit();
  return TableHome() == 0 ? 1 : 0;
}

// ---- TableHome ----

int QM640Mono_Class::TableHome() {
  // The result is 0 for success, 30 to 33 for failed preparations, 1000 plus the coarse code, 2000
  // plus the fine code, or the bare flags of the full-step stage. Fine codes are often negative:
  // -6200 comes out as -4200.
  Qm640Diag("TH>>>>>>>>>>>>   TableHome() start", true);
  LastMotorErrorClear();
  std::string message, detail, warning;
  // Without the monochromator's power nothing is moved, the pre-move
  // included.
  if (mono_detail::SystemReady(0x3FFF) && !NotInit && std::fabs(tang[0]) < 2000 &&
      std::fabs(tang[1]) < 2000 && MonoPowerPresent())
    AngleMove(-15, -15);
  // Sampled after the pre-move, so a link lost during that move is caught too.
  const bool linkLost = !Offline() && (table.linkFailed != 0 || CmdLinkLocked.load() != 0);
  // Until this homing succeeds the turrets stand nowhere the program knows.
  NotInit = 1;
  lastValidate = 0;
  for (int t = 0; t < 2; ++t) {
    tang[t] = tset[t] = 0, tstep[t] = 0;
    validateStart[t] = 0, turretValidate[t] = 0, finePinHome[t] = 0;
  }
  curgrating = 0;
  // The last homing's faults are kept for comparison. Word 2 holds what concerns both turrets,
  // power and I/O card; the retry loop below clears only words 0 and 1.
  for (int i = 0; i < 3; ++i) faultPrev[i] = fault[i], fault[i] = 0;
  if (Offline()) {
    NotInit = 0;
    return 0;
  }
  // Each preparation below runs only while this is still 0, so the first failure decides the code
  // and message and nothing later moves.
  int code = 0;
  // A link that is gone answers every sensor as set: say so, rather than
  // blame the power or the I/O card.
  if (linkLost) code = 1000 + kLostLinkCode, message = kLostLinkText;
  if (code == 0) Qm640Diag("tableconfighome: monosourcehome");
  if (code == 0 && MonoSource().refnum >= 0) MonoSource().HomeAuto();
  if (code == 0 && vuv) {
    Qm640Diag("tableconfighome: safetymode");
    if (!FilterHome(1, 0)) {
      code = 30, message = "Unable to Home Filter. (sc)";
    } else {
      FilterShutterOff();
    }
  }
  if (code == 0 && !MonoPowerPresent()) {
    code = 31, message = "Monochromator power is not detected";
    fault[2] |= 0x01;
  }
  if (code == 0) {
    HardwareStatusText("Homing Monochromator ...    ");
    // A card that answers needs nothing. One that had to be reset also has its slits homed again
    // before the turrets may move.
    if (!IOCardCheck()) {
      if (!IOCardReset()) {
        code = 32,
        message = StrPrintf("Monochromator IO Card#%d not functioning for homing.", ioCard);
        fault[2] |= 0x02;
      } else if (!SlitsHome()) {
        code = 33, message = "Monochromator problem. Slits did not home after IOCardReset.";
      }
    }
  }
  if (code == 0) {
    lag[0] = lag[1] = 0;
    Qm640Diag("TableHome() start turrent homing");
    // Every pass starts again from the coarse sensors with the turret faults cleared. A negative
    // fine code is retried after passes 1 to 3 and given up after the fourth; a positive one, such
    // as the secondary stage's, ends the loop at once.
    for (int d = 0;;) {
      fault[0] = fault[1] = 0;
      message.clear(), detail.clear();
      const int k = TableHomeCoarse();
      if (k != 0) {
        code = 1000 + k;
        if (LastMotorError().code != 0) {
          message = "Monochromator coarse home error", detail = LastMotorErrorText();
        } else {
          message = StrPrintf("Unknown monochromator coarse home error. rtn=%d", k);
        }
        LastMotorErrorClear();
        break;
      }
      ++d;
      // The coarse pin becomes the origin of the local position for the fine stage.
      table.localpos1 = table.localpos2 = 0;
      const int f = THF(d, 1);
      if (TableLinkLost()) {
        // A lost link outranks the stage's own result, even a 0, which is then reported as -4200.
        code = 2000 + (f != 0 ? f : -6200), message = kLostLinkText;
        break;
      }
      if (f == 0) {
        // Entry 6 brings the turrets from the fine edge to the start of the full-step stage. Entry
        // 8 is added after it, even when that stage reports a problem.
        TableMove(static_cast<int>(cal[0].v[6]), static_cast<int>(cal[1].v[6]), kMoveNormal);
        const int s = THFS();
        TableMove(static_cast<int>(cal[0].v[8]), static_cast<int>(cal[1].v[8]), kMoveNormal);
        if (TableLinkLost()) {
          code = 2000 - 6200, message = kLostLinkText;
        } else if (s != 0) {
          code = s, message = LastMotorErrorText();
        }
        break;
      }
      if (f > 0) {
        code = 2000 + f, message = "Mono Home Error #3.", detail = LastMotorErrorText();
        break;
      }
      if (d > 3) {
        code = 2000 + f, message = "Mono Home Error #2.", detail = LastMotorErrorText();
        break;
      }
      if (d >= 2)
        LogMessage("Mono Home Warning #2.");
      else
        Qm640Diag(StrPrintf(
            "Monochromator Diagnostic#2 warning: Homing attempt failed. Will repeat. (try#=%d)",
            d));
    }
  }
  if (code == 0) {
    if (!warning.empty()) {
      LogMessageS(warning);
      LogDiagnoseS(warning);
    }
    NotInit = 0;
    // With stop mode 3 this is 3 steps. A measured entry 5 of 500 at a speed of 1000 gives a
    // validation start of (-500 - 3) / 1000 = -0.503.
    const double offsetSteps = (1 << (kFineStopMode - 1)) - 1;
    turretValidate[0] = 1;
    validateStart[0] = spd[0] != 0 ? (-meas[0].v[5] - offsetSteps) / spd[0] : 0;
    if (nturrets == 2) {
      turretValidate[1] = 1;
      validateStart[1] = spd[1] != 0 ? (-meas[1].v[5] - offsetSteps) / spd[1] : 0;
    }
    Qm640Diag(StrPrintf("TH: HVT_Start1,2=%.3f,%.3f", validateStart[0], validateStart[1]));
    if (vuv) AngleMove(static_cast<float>(awl[0][0] + 2), 0);
    // A fresh home is a good validation: the interval runs from here.
    HomeValidateLastReturnSet(1);
  } else {
    if (message.empty()) message = "Unknown monochromator grating homing error.";
    if (!detail.empty()) message += "\n" + detail;
    ShowErrorBoxLoggedS(message);
    LogDiagnoseS(message);
  }
  if (DL_Mono.load() != 0) {
    LogDiagnoseS("TH: calver=" + CalVerText(false));
    LogDiagnoseS("TH: calmap1=" + CalMapText(0, false));
    LogDiagnoseS("TH: calmap2=" + CalMapText(1, false));
    LogDiagnoseS("TH: measver=" + CalVerText(true));
    LogDiagnoseS("TH: measmap1=" + CalMapText(0, true));
    LogDiagnoseS("TH: measmap2=" + CalMapText(1, true));
    LogDiagnoseS(StrPrintf("TH: fault12=0x%04x, 0x%04x", fault[0], fault[1]));
    LogDiagnoseFlagS(StrPrintf("TH>>>>>>>>>>>>   TableHome() done: RTN=%d\n\n\n", code), 1);
  }
  return code;
}

// ---- the coarse stage ----

int QM640Mono_Class::TableHomeCoarse() {
  // Returns 0 when both sensors were found, 1 or 2 for a turret that will not leave its sensor, 10
  // to 13 for power missing at a retry, and 100 for a lost link or a sensor not found.
  LastMotorErrorClear();
  if (Offline()) return 0;
  Qm640Diag("TableHomeCoarse start");
  // On a repeated pass the motor still has the fine sensors as its stop inputs from THF, so the
  // coarse ones must be put back before any search.
  table.SetStopSwitchesDbl(-1, -1, coarsebit[0], -1, -1, coarsebit[1], kCoarseStopMode);
  table.ReInitDbl(tablePorts[0][0], tablePorts[0][1], tablePorts[0][2], tablePorts[1][0],
                  tablePorts[1][1], tablePorts[1][2]);
  table.backlash = turretBacklash;
  auto lost = [&]() {
    if (!TableLinkLost()) return false;
    LastMotorErrorSet(kLostLinkCode, kLostLinkText, 0);
    return true;
  };
  if (lost()) return kLostLinkCode;
  // Clearing: a turret that starts on its coarse sensor backs off it first.
  for (int t = 0; t < nturrets; ++t) {
    if (!BitActive(coarsebit[t], sensorActive)) continue;
    // Twice the larger of 1.2 degrees and map entry 0, so a missing map value still gives a real
    // move. If 1.2 degrees are 1200 steps and the entry is 1500, the turret backs off 3000.
    const int clear = -2 * std::max(Deg(1.2, t), static_cast<int>(cal[t].v[0]));
    TableMove(t == 0 ? clear : 0, t == 1 ? clear : 0, kMoveNormal);
    if (BitActive(coarsebit[t], sensorActive))
      TableMove(t == 0 ? -Deg(5, 0) : 0, t == 1 ? -Deg(5, 1) : 0, kMoveNormal);
    if (lost()) return kLostLinkCode;
    if (BitActive(coarsebit[t], sensorActive)) {
      LastMotorErrorSet(t + 1,
                        StrPrintf("Unable to clear coarse sensor #%d (b=%d) at start of "
                                  "monochromator homing procedure.",
                                  t + 1, coarsebit[t]),
                        0);
      fault[t] |= 0x01;
      return t + 1;
    }
  }
  const int r = table.rampsize;
  // The ramp length is part of the distance: with 0.2 degrees at 200 steps and a ramp of 5000, the
  // turrets go back 5232 steps.
  const int back[2] = {-Deg(0.2, 0) - r - 32, -Deg(0.2, 1) - r - 32};
  // Slightly more than a full turn, so the sensor is met from any starting angle. After the joint
  // search each turret searches alone, because the one that stops first can leave the other short
  // of its sensor.
  TableMove(Deg(362, 0), Deg(362, 1), kMoveSensorSearch);
  TableMove(back[0], back[1], kMoveNormal);
  TableMove(Deg(362, 0), 0, kMoveSensorSearch);
  TableMove(0, Deg(362, 1), kMoveSensorSearch);
  TableMove(back[0], back[1], kMoveNormal);
  TableMove(-64, 0, kMoveNormal);
  int status = TableMove(Deg(5, 0), Deg(5, 1), kMoveHomeApproach);
  if (lost()) return kLostLinkCode;
  Qm640Diag(StrPrintf("THC: HOME Rpos1,2=%d,%d,  out of %d,%d, status=0x%x", table.remaining1,
                      table.remaining2, Deg(5, 0), Deg(5, 1), status));
  auto missing = [&]() { return (status & homeMask) != homeMask; };
  // Steps left over on both axes mean the turrets were halted before finishing, so each approaches
  // again alone. The two status words are joined with OR, since each move is made for one turret.
  if (missing() && table.remaining1 != 0 && table.remaining2 != 0) {
    TableMove(-Deg(0.2, 0), -Deg(0.2, 1), kMoveNormal);
    status = TableMove(Deg(5, 0), 0, kMoveHomeApproach);
    status |= TableMove(0, Deg(5, 1), kMoveHomeApproach);
  }
  // Asked before each retry, so that turrets without power are reported as such instead of as
  // missing sensors. The code, 10 plus the retry number, shows how far homing had come.
  auto powerGone = [&](int code) {
    if (MonoPowerPresent()) return false;
    LastMotorErrorSet(code, "THC: Monochromator power is not detected", status);
    fault[2] |= 0x01;
    return true;
  };
  // The retries: each backs off and approaches the sensors again, the
  // later ones after a full turn's search.
  const char* const kRetryLines[4] = {
      "Monochromator Diagnostic#0a warning: Homing attempt failed. Will repeat. Status=0x%x",
      "Monochromator Diagnostic#0b warning: Homing attempt failed. Will repeat. Status=0x%x",
      "Monochromator warning: Initial homing attempt failed. Will repeat. Status=0x%xh",
      "Monochromator Diagnostic#1 warning: Homing attempt failed. Will repeat. Status=%x"};
  const char* const kDoneLines[4] = {
      "THC: HOMEredo Rpos1,2=%d,%d,  out of %d,%d", "THC: HOME_B: Rpos1,2=%d,%d,  out of %d,%d",
      "THC: HOME_C: Rpos1,2=%d,%d,  out of %d,%d", "THC: HOME_D: Rpos1,2=%d,%d,  out of %d,%d"};
  // The first retry only backs off 5 degrees and approaches over 10; the other three make a full
  // turn's search first. The loop ends as soon as the status shows all fitted sensors.
  for (int k = 0; k < 4 && missing(); ++k) {
    if (powerGone(10 + k)) return 10 + k;
    const std::string line = StrPrintf(kRetryLines[k], status);
    if (k == 2)
      LogMessageS(line);
    else
      Qm640Diag(line);
    if (k > 0) TableMove(Deg(362, 0), Deg(362, 1), kMoveLongSearch);
    TableMove(-Deg(5, 0), -Deg(5, 1), kMoveNormal);
    status = TableMove(Deg(10, 0), Deg(10, 1), kMoveHomeApproach);
    if (lost()) return kLostLinkCode;
    Qm640Diag(StrPrintf(kDoneLines[k], table.remaining1, table.remaining2, Deg(10, 0), Deg(10, 1)));
  }
  int result = 0;
  if (missing()) {
    // Only the turret whose status bit is missing gets the fault, so the words show which sensor
    // failed although the code is the same for both.
    if (!(status & 0x02)) fault[0] |= 0x02;
    if (nturrets == 2 && !(status & 0x10)) fault[1] |= 0x02;
    LastMotorErrorSet(100, "THC: Mono Home Error #1.", status);
    result = 100;
  }
  Qm640Diag(
      StrPrintf("TableHomeCoarse done: fault12=0x%04x,0x%04x, RTN=%d", fault[0], fault[1], result),
      true);
  return result;
}

// ---- the fine stage ----

int QM640Mono_Class::THF(int attempt, int passes) {
  Qm640Diag(StrPrintf(">>>>>>>>>>> THF(%d,%d)", attempt, passes));
  LastMotorErrorClear();
  if (Offline()) return 0;
  // From here on moves stop on the fine sensors instead of the coarse ones.
  table.SetStopSwitchesDbl(-1, -1, finebit[0], -1, -1, finebit[1], kFineStopMode);
  table.ReInitDbl(tablePorts[0][0], tablePorts[0][1], tablePorts[0][2], tablePorts[1][0],
                  tablePorts[1][1], tablePorts[1][2]);
  table.backlash = turretBacklash;
  // Nothing is left to home when every fitted turret is already faulted; the 0 is then no proof of
  // a found pin, and the fault words tell the difference.
  if ((fault[0] & 0xff) != 0 && (nturrets == 1 || (fault[1] & 0xff) != 0)) return 0;
  int status = 0;
  const int r = table.rampsize;
  const int back[2] = {-Deg(0.2, 0) - r - 32, -Deg(0.2, 1) - r - 32};
  // The calibration version picks the method: up to 3.618 one long search and approach, up to
  // 999.0 joint and single searches before the approach, above that the staged home.
  if (calVersion <= 3.618) {
    const bool log = DL_Mono.load() != 0;
    auto step = [&](int s1, int s2, int mode) {
      if (log) LogDiagnoseS(StrPrintf("THF: <=3.618, status=0x%x", status));
      status = TableMove(s1, s2, mode);
      if (log)
        LogDiagnoseS(StrPrintf("THF: <=3.618, status=0x%x, RSteps1=%d,%d  of %d,%d", status,
                               table.remaining1, table.remaining2, s1, s2));
    };
    step(Deg(8, 0), Deg(8, 1), kMoveLongSearch);
    step(-Deg(0.25, 0), -Deg(0.25, 1), kMoveNormal);
    step(Deg(1, 0), Deg(1, 1), kMoveHomeApproach);
    Qm640Diag("THF: BOOTSTRAP TESTING <=3.618");
  } else if (calVersion <= 999.0) {
    Qm640Diag(StrPrintf("THF: <=%.3f", 999.0));
    TableMove(Deg(10, 0), Deg(10, 1), kMoveSensorSearch);
    TableMove(back[0], back[1], kMoveNormal);
    TableMove(Deg(10, 0), 0, kMoveSensorSearch);
    TableMove(0, Deg(10, 1), kMoveSensorSearch);
    TableMove(back[0], back[1], kMoveNormal);
    status = TableMove(Deg(1, 0), Deg(1, 1), kMoveHomeApproach);
  } else {
    // The staged home keeps its own faults and error text. It returns here because the local
    // status is still 0 on this path, and the check below would fault both turrets for it.
    const int result = THFStaged(attempt, passes);
    Qm640Diag(StrPrintf("THF: done: fault12=0x%04x, 0x%04x, status=0x%x RTN=%d", fault[0], fault[1],
                        status, result));
    return result;
  }
  // The edge just found becomes the origin that THFS measures its moves from.
  table.localpos1 = table.localpos2 = 0;
  int result = 0;
  if ((status & homeMask) != homeMask || TableLinkLost()) {
    if (!(status & 0x02)) fault[0] |= 0x20;
    if (nturrets == 2 && !(status & 0x10)) fault[1] |= 0x20;
    LastMotorErrorSet(-6200, "Monochromator fine home failed to locate a fine sensor.", status);
    // Being negative, this code makes TableHome try again from the coarse stage.
    result = -6200;
  }
  Qm640Diag(StrPrintf("THF: done: fault12=0x%04x, 0x%04x, status=0x%x RTN=%d", fault[0], fault[1],
                      status, result));
  return result;
}

// ---- the full-step stage ----

int QM640Mono_Class::THFS() {
  LastMotorErrorClear();
  // Entry 7 is the distance from the fine home to where the full-step input is expected. If it is
  // zero for both turrets, or neither has an input, the stage is skipped as a success.
  const int off[2] = {static_cast<int>(meas[0].v[7]),
                      nturrets == 2 ? static_cast<int>(meas[1].v[7]) : 0};
  const int limit = 25;
  if (off[0] == 0 && off[1] == 0) return 0;
  if (fullbit[0] < 0 && fullbit[1] < 0) return 0;
  if (TurretsFailedMask(0x3ff)) return 0;
  // A turret with an earlier fault or without an input counts as done from the start and is not
  // searched for.
  bool done[2] = {(fault[0] & 0x3ff) != 0 || fullbit[0] < 0,
                  nturrets == 1 || (fault[1] & 0x3ff) != 0 || fullbit[1] < 0};
  const bool doneAtStart[2] = {done[0], done[1]};
  const int maxAmp = limit / 5;
  int i[2] = {0, 0};
  Qm640Diag(StrPrintf("THFS: local=%d,%d, max12=%d,%d, j12=%d,%d", table.localpos1, table.localpos2,
                      maxAmp, maxAmp, off[0], off[1]));
  table.LocalMoveLash(off[0], off[1], kMoveNormal);
  const int start[2] = {table.localpos1, table.localpos2};
  bool found[2] = {false, false};
  // The input is tested before each step, the starting place included. The round limit of 24 lies
  // above the 11 rounds a full search takes.
  for (int round = 0; round < 4 * maxAmp + 4; ++round) {
    int step[2] = {0, 0};
    for (int t = 0; t < 2; ++t) {
      if (done[t]) continue;
      if (BitActive(fullbit[t], fullact[t])) {
        done[t] = found[t] = true;
        continue;
      }
      // Steps alternate in sign and grow by one: -1, 2, -3, 4 and so on, which visits -1, +1, -2,
      // +2 around the start. With maxAmp at 5 the last step is 10, reaching +5.
      i[t] = -(i[t] + (i[t] < 0 ? -1 : 1));
      step[t] = i[t];
    }
    Qm640Diag(StrPrintf("THFS: local=%d,%d, i12=%d,%d, j12=%d,%d, bchks=%d,%d", table.localpos1,
                        table.localpos2, step[0], step[1], off[0], off[1], found[0], found[1]));
    // A step of 11 means that all places within 5 steps either way have been tested, so the loop
    // leaves before making it.
    const bool over[2] = {std::abs(i[0]) > 2 * maxAmp, std::abs(i[1]) > 2 * maxAmp};
    if ((done[0] || over[0]) && (done[1] || over[1])) break;
    if (step[0] != 0 || step[1] != 0) table.LocalMoveLash(step[0], step[1], kMoveNormal);
    if (TableLinkLost()) break;
  }
  // Taking the offset off again keeps only the correction found: with an offset of 40 and the
  // input met at 42, the target is 2. A turret that was not searched for comes back to where it
  // was.
  int target[2] = {table.localpos1 - off[0], table.localpos2 - off[1]};
  int flags = 0;
  for (int t = 0; t < nturrets; ++t) {
    if (doneAtStart[t]) continue;
    const int clearFlag = t == 0 ? 1 : 2, findFlag = t == 0 ? 4 : 8;
    if (found[t]) {
      // One step further the input must have gone off, or it is stuck and its position means
      // nothing. The target was computed before this step, so the final move takes it back out.
      table.LocalMoveLash(t == 0 ? 1 : 0, t == 1 ? 1 : 0, kMoveNormal);
      if (BitActive(fullbit[t], fullact[t])) {
        target[t] = start[t];
        if ((fault[t] & 0x3ff) == 0) flags |= clearFlag, fault[t] |= 0x100;
      }
    } else {
      // Without a find, the turret returns to where the search began instead of staying at its far
      // end.
      target[t] = start[t];
      if ((fault[t] & 0x3ff) == 0) flags |= findFlag, fault[t] |= 0x200;
    }
  }
  if (flags != 0) {
    std::string text = StrPrintf("Problem homing monochromator FStep. (%d,%d)(%d,%d)  ", fullbit[0],
                                 fullact[0], fullbit[1], fullact[1]);
    if (flags & 1) text += "Could not clear FStep1.  ";
    if (flags & 2) text += "Could not clear FStep2.  ";
    if (flags & 4) text += "Could not find FStep1.  ";
    if (flags & 8) text += "Could not find FStep2.  ";
    LastMotorErrorSet(flags, text, 0);
  }
  Qm640Diag(StrPrintf("THFS: local=%d,%d, target=%d,%d", table.localpos1, table.localpos2,
                      target[0], target[1]));
  // Moves by the difference from the present local position, so search and test steps are
  // cancelled: from 43 to a target of 2 it goes -41.
  table.LocalMoveLash(target[0] - table.localpos1, target[1] - table.localpos2, kMoveNormal);
  Qm640Diag(StrPrintf("THFS: leave local=%d,%d, fault12=0x%04x,0x%04x, RTN=%d", table.localpos1,
                      table.localpos2, fault[0], fault[1], flags));
  // The flags, 1 to 15, become TableHome's code as they are, and this failure is not retried.
  return flags;
}
