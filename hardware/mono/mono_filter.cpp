// The order-sorting filter wheel: a one-axis stepper that turns only
// forwards, a home sensor, and the table from wavelength to filter
// position. Positions are in filter units (steps / steps per position):
// 2.0 is the third filter, 2.25 lies between filters and blocks the light.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/dialog_helpers.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/simulation_config.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_util.h"
#include "hardware/motion/record_bytes.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

using namespace mono_detail;

namespace {

// Larger than the wavelength thresholds in use, so unset slots sort to the end of the table and
// the search in FilterForWvl stops before them.
constexpr double kNoFilter = 2e7;

// Steps in one full turn, rounded to a whole step. Callers test the result for being above zero
// before wrapping, so a wheel without a scale is not wrapped.
long Revolution(const FilterWheel& f) { return std::lround(f.positions * f.stepsPerPos); }

// Bubble sort by wavelength, each position travelling with its threshold. Six passes are enough
// for the six-entry tables passed here; a longer table would need more.
void SortPairs(double* wvl, double* pos, int n) {
  for (int pass = 0; pass < 6; ++pass)
    for (int i = 0; i + 1 < n; ++i)
      if (wvl[i + 1] < wvl[i]) std::swap(wvl[i], wvl[i + 1]), std::swap(pos[i], pos[i + 1]);
}

// The home filter constant, shown and not editable; OK homes the wheel.
INT_PTR HomeFiltDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    CenterWindow(dialog);
    platform::SetDlgItemInt(dialog, 203, static_cast<int>(lp), true);
    platform::EnableWindow(platform::GetDlgItem(dialog, 203), false);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)
    platform::EndDialog(dialog, LOWORD(wp) == IDOK ? IDOK : 0);
  return 1;
}

}  // namespace

// Builds one ascending table of 12 thresholds from two lists of six. filterpos has one entry more:
// filterpos[0] serves below the first threshold, filterpos[k + 1] from thresholds[k] upwards. The
// default list gives position 0 below 4200, 1 from 4200, 2 from 6000 and 3 from 10400.
int Mono_Class::FilterWvlsConfig() {
  FilterWheel& f = filter;
  double main[6], mainPos[6], extra[6], extraPos[6];
  // The scans fill at most five entries of each list, so the sixth stays at kNoFilter. Main
  // entries lead to whole positions, extra ones to the half positions between them.
  for (int i = 0; i < 6; ++i) {
    main[i] = extra[i] = kNoFilter;
    mainPos[i] = i + 1;
    extraPos[i] = i + 0.5;
  }
  main[0] = 4200, main[1] = 6000, main[2] = 10400;
  Scan("Hardware", "FilterWvls", "%lf %lf %lf %lf %lf", &main[0], &main[1], &main[2], &main[3],
       &main[4]);
  Scan("Hardware", "FilterWvlsExtra", "%lf %lf %lf %lf %lf", &extra[0], &extra[1], &extra[2],
       &extra[3], &extra[4]);
  SortPairs(main, mainPos, 6);
  SortPairs(extra, extraPos, 6);
  f.filterpos[0] = 0;
  // Merges the sorted lists; the index tests keep either from being read past its end. On a tie
  // the extra entry goes first, so the main one wins: with both at 4200, the lookup at 4200 passes
  // both and lands on the main position.
  for (int k = 0, i = 0, j = 0; k < 12; ++k) {
    const bool takeExtra = j < 6 && (i >= 6 || extra[j] <= main[i]);
    f.thresholds[k] = takeExtra ? extra[j] : main[i];
    f.filterpos[k + 1] = takeExtra ? extraPos[j++] : mainPos[i++];
  }
  f.homeFilter = 0;
  Scan("Hardware", "HomeFilter", "%d", &f.homeFilter);
  f.alignFilter[0] = 1.0, f.alignFilter[1] = f.alignFilter[2] = f.alignFilter[3] = -1;
  Scan("Hardware", "AlignFilter", "%lf %lf %lf %lf", &f.alignFilter[0], &f.alignFilter[1],
       &f.alignFilter[2], &f.alignFilter[3]);
  f.solarBlind[0] = f.solarBlind[1] = 0;
  Scan("Hardware", "SolarBlind", "%lf %lf", &f.solarBlind[0], &f.solarBlind[1]);
  return 0;
}

// Clearing mif makes FilterReady refuse moves and homing until FilterMotorInit has run.
int Mono_Class::FilterMotorConfigB() {
  FilterWheel& f = filter;
  Motor_Class& m = f.motor;
  m.Motor_Class_Reset();
  m.mif = 0;
  m.name = "Filter";
  f.stepsPerPos = 100.0;
  m.startdelay = 0.024, m.rampfactor = 2.0, m.rampsize = 40, m.backlash = 0;
  Scan("Motors", "Filter", "%lf %lf %lf %d %d", &f.stepsPerPos, &m.startdelay, &m.rampfactor,
       &m.rampsize, &m.backlash);
  // Overrides whatever the scan read: FilterMove reaches its targets going forwards, so there is
  // no reversal to take up.
  m.backlash = 0;
  f.port = 16, f.homebit = 20, f.homeactive = 1;
  Scan("Hardware", "FilterMotor", "%d %d %d", &f.port, &f.homebit, &f.homeactive);
  double whole = 10;
  Scan("Filter", "wholestep", "%lf", &whole);
  m.wstep1 = whole;
  m.PulsePer1 = f.stepsPerPos;
  // The wheel's output pair: the configured port drives the direction, the
  // next one the steps.
  m.dirbit1 = f.port, m.movbit1 = f.port + 1, m.dir1 = 16;
  m.homestate = f.homeactive;
  m.homecoarsebit1 = f.homebit;
  if (DL_Mono.load() != 0) {
    MonoDiag(StrPrintf("FilterMotorConfigB: fmotpos=%d, fpos=%.3f, finitflag=0x%x, ffaultflag=0x%x",
                       f.steppos, FilterPos(), m.mif, f.faultflags));
    MonoDiag("Filter Wheel:");
    MonoDiag(StrPrintf("solarblind: %.1f, %.1f", f.solarBlind[0], f.solarBlind[1]));
    for (int k = 0; k < 12; ++k)
      MonoDiag(StrPrintf("%d  \t%.1f\t%.1f", k, f.thresholds[k], f.filterpos[k + 1]));
  }
  return 0;
}

int Mono_Class::FilterMotorInit() {
  FilterWheel& f = filter;
  Motor_Class& m = f.motor;
  MonoDiag(StrPrintf("FilterMotorInitA: fmotpos=%d, fpos=%.3f, finitflag=0x%x, ffaultflag=0x%x",
                     f.steppos, FilterPos(), m.mif, f.faultflags));
  if (!Offline()) {
    m.SetStopSwitchesSng(-1, -1, f.homebit, 3);
    m.InitSng(m.dirbit1, m.movbit1, m.dir1);
  }
  // Set before FilterPosLoad, which wraps the saved count only when kMifConfigured is present.
  m.mif = kMifConfigured | kMifInitialised;
  // Without a usable saved position the initialisation still returns 0, but the position is not
  // marked valid until FHCM has homed the wheel.
  if (FilterPosLoad() == 0) m.mif |= kMifPositionValid;
  MonoDiag(StrPrintf("FilterMotorInitB: fmotpos=%d, fpos=%.3f, finitflag=0x%x, ffaultflag=0x%x",
                     f.steppos, FilterPos(), m.mif, f.faultflags));
  return 0;
}

// All the bits in flags must be set, not just one: mif 0x3 passes for 0x3 but not for 0x7. Homing
// asks for 0x3, moves for 0x7.
bool Mono_Class::FilterReady(int flags) {
  return (filter.motor.mif & flags) == flags && !Motor_Class::SystemNotReady();
}

// A negative count is raised by whole turns for the result only; steppos is left alone. With 100
// steps per position and a turn of 500, -25 reads as 4.75.
double Mono_Class::FilterPos() {
  const FilterWheel& f = filter;
  if (f.stepsPerPos == 0) return 0;
  long s = f.steppos;
  const long turn = Revolution(f);
  while (turn > 0 && s / f.stepsPerPos < 0) s += turn;
  return s / f.stepsPerPos;
}

double Mono_Class::FilterPosGet() { return FilterPos(); }

// Returns 0 only when the controller failed or refused the move. A wheel that is not ready, or
// already in place, gives 1 without moving.
int Mono_Class::FilterMove(double x) {
  FilterWheel& f = filter;
  if (!FilterReady(0x7)) return 1;
  f.shuttered = 0;
  x = std::clamp(x, -100.0, 100.0);
  long target = static_cast<long>(x * f.stepsPerPos);
  // Whole turns are added until the target lies ahead, which keeps the motion forwards. With a
  // turn of 500, going from step 400 to position 1.0 (step 100) makes the target 600, a move of
  // 200.
  const long turn = Revolution(f);
  while (turn > 0 && target < f.steppos) target += turn;
  if (target != f.steppos) {
    const int d = static_cast<int>(target - f.steppos);
    if (!Offline()) {
      f.motor.MoveSng(d, kMoveNormal);
      if (f.motor.linkFailed || f.motor.moveRefused) {
        // Where the wheel stands is not known now: it is homed again before
        // the next move is trusted.
        f.motor.mif &= ~kMifPositionValid;
        // Saves the record without the valid flag, so a later FilterPosLoad rejects the old
        // position too.
        FilterPosSave();
        return 0;
      }
    }
    f.steppos = static_cast<std::int32_t>(target);
    SettleWait(2);
    // Back into one turn, so the count does not grow with every pass: 600 becomes 100 when a turn
    // is 500.
    if (turn > 0) f.steppos = static_cast<std::int32_t>(f.steppos % turn);
    FilterPosSave();
  }
  return 1;
}

// Returns 1 when FilterMove succeeded, -1 when it failed and 0 when the filter is not ready.
int Mono_Class::FilterForWvl(float wvl) {
  FilterWheel& f = filter;
  if (!FilterReady(0x7)) return 0;
  f.shuttered = 0;
  double p;
  // The manual position bypasses the table, the solar-blind rule and overridePos.
  if (f.manual) {
    p = f.manualPos;
  } else {
    // Counts the thresholds at or below wvl. With the defaults 5999 gives k = 1, while 6000
    // already gives k = 2.
    int k = 0;
    while (k < 12 && f.thresholds[k] <= wvl) ++k;
    p = f.filterpos[k];
    // A first limit of 0 turns this rule off. With limits 2000 and 3000 and a first threshold of
    // 4200, 3500 goes to 0.5 and 2500 keeps the table's position.
    if (f.solarBlind[0] > 0 &&
        (wvl < f.solarBlind[0] || (wvl > f.solarBlind[1] && wvl < f.thresholds[0])))
      p = 0.5;
    // Comes after the solar-blind rule and so replaces its 0.5 below 1000.
    if (wvl < 1000) p = 1.0;
    p = std::clamp(p, -100.0, 100.0);
    // Applied last, so it beats the choices above; a negative value means no override.
    if (f.overridePos >= 0) p = f.overridePos;
  }
  return FilterMove(p) ? 1 : -1;
}

int Mono_Class::FilterMoveTo(float pos) { return FilterMove(pos); }

// Homes in three stages: leave the sensor, search forwards for it, then move by the homeFilter
// offset. Returns 0 when done, 1 when the sensor stays active, 2 when it is not found or the
// controller does not reply, 4 when not ready. It does not save the position; FilterHome does.
int Mono_Class::FHCM(int* statusOut) {
  FilterWheel& f = filter;
  Motor_Class& m = f.motor;
  auto fail = [&](int code, const std::string& text, int status) {
    LastMotorErrorSet(code, text, status);
    if (statusOut) *statusOut = status;
    return code;
  };
  if (!FilterReady(0x3)) {
    const std::string text =
        StrPrintf("FHCM: Filter home. System not ready. FIF=0x%x, SIF=0x%04x.  ", m.mif,
                  static_cast<unsigned>(SysInitFlags.load()));
    LogDiagnoseEx(("FHCM: " + text).c_str(), 1);
    return fail(4, text, 0);
  }
  f.faultflags = 0;
  if (!Offline()) {
    const int pos = static_cast<int>(f.stepsPerPos);
    auto linkLost = [&] { return m.linkFailed || m.moveRefused; };
    // A status query is never refused: a refusal left by an earlier move
    // (say, while the link was down) is no lost link now.
    int status = m.StatusSng();
    if (m.linkFailed) return fail(2, "Filter home. No reply from the controller.", status);
    // The search has to start off the sensor, so up to two moves of one position each try to leave
    // it.
    for (int i = 0; i < 2 && (status & kStatusHome1); ++i) {
      status = m.MoveSng(pos, kMoveNormal);
      if (linkLost()) return fail(2, "Filter home. No reply from the controller.", status);
      if (i == 1 && !(status & kStatusHome1)) LogMessage("FHCM: Filter warning #2");
    }
    if (status & kStatusHome1) {
      f.faultflags |= 0x1;
      return fail(1, "Filter home. Could not clear sensor.", status);
    }
    // One position more than a full turn, so the sensor is passed wherever the wheel starts: 600
    // steps for five positions of 100.
    const int search = (f.positions + 1) * pos;
    status = m.MoveSng(search, kMoveHomeApproach);
    if (!linkLost() && !(status & kStatusHome1)) {
      status = m.MoveSng(search, kMoveHomeApproach);
      if (status & kStatusHome1) LogMessage("FHCM: Filter warning #2");
    }
    if (linkLost()) return fail(2, "Filter home. No reply from the controller.", status);
    if (!(status & kStatusHome1)) {
      f.faultflags |= 0x2;
      return fail(2, "Filter home. Could not find sensor.", status);
    }
    // An offset in steps from the sensor. It is moved before the count is zeroed, so position 0
    // lies at its end.
    if (f.homeFilter != 0) {
      m.MoveSng(f.homeFilter, kMoveNormal);
      if (linkLost()) return fail(2, "Filter home. No reply from the controller.", status);
    }
  }
  f.steppos = 0;
  m.mif |= kMifPositionValid;
  LogDiagnoseEx("\tFHCM: FilterHomeCoreMotor done.  RTN=0", 1);
  if (statusOut) *statusOut = 0;
  return 0;
}

// Returns 1 when homed and 0 on failure. A negative homebit also returns 1, with no homing done.
int Mono_Class::FilterHome(int show, int resync) {
  FilterWheel& f = filter;
  if (!FilterReady(0x3)) {
    const std::string text = StrPrintf("Filter home. System not ready. FIF=0x%x, SIF=0x%04x.  ",
                                       f.motor.mif, static_cast<unsigned>(SysInitFlags.load()));
    LogDiagnoseS("FH: " + text);
    LastMotorErrorSet(4, text, 0);
    return 0;
  }
  if (show) HardwareStatusText("Homing Filter ...");
  if (f.homebit < 0) return 1;
  // Cleared first, so that an error left by an earlier action does not bring up the box below.
  LastMotorErrorClear();
  const int rtn = FHCM(nullptr);
  int result = 0;
  if (rtn == 0) {
    FilterPosSave();
    // Homing leaves the wheel at position 0 whatever the wavelength, so the current wavelength is
    // set again.
    if (resync && !NotInit) {
      HardwareStatusText("Setting Wavelength ...");
      MonoDiag(StrPrintf("FH: resynch filter for wvl to %.3f", MonoWvlGet()));
      Wvl(static_cast<float>(MonoWvlGet()));
    }
    result = 1;
  }
  if (LastMotorError().code != 0) ShowErrorBoxLoggedS(LastMotorError().text);
  if (show) HardwareStatusText("                    ");
  MonoDiag(StrPrintf("FilterHome done: fmotpos=%d, fpos=%.3f, FMIF=0x%x, FMFF=0x%x", f.steppos,
                     FilterPos(), f.motor.mif, f.faultflags));
  return result;
}

// Writes mif and then steppos, four bytes each, at offset 300, the layout FilterPosLoad expects.
// The result is 0 even when the file cannot be opened.
int Mono_Class::FilterPosSave() {
  std::FILE* file = nullptr;
  if (MotorCnfOpen(&file, 1) != 0) return 0;
  unsigned char b[8];
  RecordPut32(b, filter.motor.mif);
  RecordPut32(b + 4, filter.steppos);
  if (std::fseek(file, 300, SEEK_SET) == 0) std::fwrite(b, 1, 8, file);
  std::fflush(file);
  std::fclose(file);
  return 0;
}

int Mono_Class::FilterPosLoad() {
  std::FILE* file = nullptr;
  if (MotorCnfOpenRead(&file) != 0) return -1;
  unsigned char b[8];
  const bool read = std::fseek(file, 300, SEEK_SET) == 0 && std::fread(b, 1, 8, file) == 8;
  std::fclose(file);
  // A short read or a record saved without the valid flag leaves steppos as it was.
  if (!read || !(RecordGet32(b) & kMifPositionValid)) return -1;
  filter.steppos = RecordGet32(b + 4);
  const long turn = Revolution(filter);
  if ((filter.motor.mif & kMifConfigured) && turn > 0)
    filter.steppos = static_cast<std::int32_t>(filter.steppos % turn);
  return 0;
}

// Returns 0 once the dialog has been shown, even if it was cancelled or the homing failed, and -1
// when homing is not available.
int Mono_Class::FilterHomeManual() {
  int result = -1;
  if (FilterReady(0x7)) {
    filter.homeFilter = 0;
    Scan("Hardware", "HomeFilter", "%d", &filter.homeFilter);
    if (platform::DialogBoxParam("MONO_HOMEFILT_DLG", HardwareMainWindow.load(), HomeFiltDlgProc,
                                 filter.homeFilter) == IDOK)
      FilterHome(0, 1);
    HardwareCnfPutS("Hardware", "HomeFilter", StrPrintf("%d", filter.homeFilter));
    result = 0;
  } else {
    std::string text = "Manual Filter homing is not available.";
    if ((filter.motor.mif & 0x7) != 0x7) text += "\nFilter motor is not initialized.";
    if (!SystemReady(0x3FFF)) text += "\nHardware is not initialized.";
    ShowErrorBoxS(text);
  }
  ports::Hardware().StatusShow();
  return result;
}

int Mono_Class::FilterShutterOff() {
  FilterWheel& f = filter;
  if (!FilterReady(0x7)) {
    if (DL_Mono.load() >= 2)
      MonoDiag(StrPrintf(
          "Filter ShutterOFF fpos=%.2f, NO CHANGE: FilterInitFlag=0x%x, SystemInitFlag=0x%04x",
          FilterPos(), f.motor.mif, static_cast<unsigned>(SysInitFlags.load())));
    return 1;
  }
  const double a = FilterPos();
  // Picks the quarter position after the nearest half step: 2.0 gives 2.25, 2.5 gives 2.75, and
  // 2.25 stays put. The 0.4 absorbs a wheel standing slightly short: 1.9 still gives 2.25, where
  // plain truncation would give 1.75, almost a full turn ahead.
  const double target = (2.0 * static_cast<int>(2 * a + 0.4) + 1) / 4;
  if (DL_Mono.load() >= 2) MonoDiag(StrPrintf("Filter ShutterOFF f1=%.2f, f2=%.2f", a, target));
  const int moved = FilterMove(target);
  // Must follow the move, because FilterMove clears the flag.
  f.shuttered = 1;
  return moved;
}

// Turns the wheel back to the filter for the current wavelength. Returns 0 only when that move
// fails.
int Mono_Class::FilterShutterOn() {
  if (!FilterReady(0x7)) return 1;
  filter.shuttered = 0;
  return FilterForWvl(static_cast<float>(MonoWvlGet())) >= 0 ? 1 : 0;
}

// Drops the flag only; the wheel stays where it is.
int Mono_Class::FilterShutterOffClear() {
  filter.shuttered = 0;
  return 1;
}

int Mono_Class::FilterShutterOffQuiet() { return FilterShutterOff(); }
