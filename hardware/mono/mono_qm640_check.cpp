// The QM640's home validation and its sensor tests. A stepper monochromator
// can lose steps without noticing, so from time to time each slit and each
// turret is moved a little to either side of a known sensor edge, and a part
// whose sensor does not change state there is homed again. The sensor tests
// (system calibration types 600, 601/602 and 610) map and exercise the
// sensors; a test stopped by a cancel or a lost link keeps the rows it
// measured.
#include <chrono>
#include <cmath>

#include "core/hard_cancel.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/mono/mono_models.h"
#include "hardware/mono/mono_util.h"
#include "remote/dde_args.h"

using mono_detail::MonoDiag;
using mono_detail::Offline;

namespace {

// Milliseconds of the monotonic clock, wrapping at 32 bits: a wall clock set
// back never makes a validation skip.
std::uint32_t Qm640SteadyTickMs() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The 32-bit count wraps after about 49.7 days; HomeValidateNeeded allows for that.
  return static_cast<std::uint32_t>(ms.count());
}

// Any of up to three reads shows the state.
bool Qm640ReadsState(int bit, int state) {
  // The first match ends the search, so an input that flickers at its edge may pass for either
  // state.
  for (int i = 0; i < 3; ++i)
    if (ReadInputBit(bit) == (state != 0 ? 1 : 0)) return true;
  return false;
}

void Qm640DiagStamped(const std::string& text) {
  if (DL_Mono.load() != 0) LogDiagnoseFlagS(text, 1);
}

const char* const kQm640Stars = "********************************************";

// The rows of a sensor test: appended to the reply of the running remote
// command as they are measured, and to the diagnose log. An error box that
// replaces the reply (a cancel, a lost link) does not take them away: the
// reply is its head ("OK" or the error) followed by every row so far.
class Qm640TestRows {
 public:
  Qm640TestRows() = default;
  Qm640TestRows(const Qm640TestRows&) = delete;
  Qm640TestRows& operator=(const Qm640TestRows&) = delete;
  // An error box may replace the reply after the last row was added, so the rows are put back once
  // more at the end of the test.
  ~Qm640TestRows() { Sync(); }
  void Add(const std::string& row) {
    rows_ += "\r\n" + row;
    LogDiagnoseS(row);
    Sync();
  }

 private:
  void Sync() {
    if (DDE_mode.load() == 0) return;
    const std::string reply = DDE_Return;
    const std::size_t at = reply.find("\r\n");
    // Cutting the reply at its first line break before appending all rows makes the call
    // repeatable: a reply of OK plus two rows shrinks to OK and gets its rows again without
    // doubling them. Further lines of an error text are dropped by the same cut.
    DDE_Return = (at == std::string::npos ? reply : reply.substr(0, at)) + rows_;
  }
  std::string rows_;
};

}  // namespace

// ---- validation ----

int QM640Mono_Class::HomeValidateNeeded(int force) {
  // ValidateTick, when set, replaces the clock; HomeValidateLastReturnSet makes the same choice,
  // so both ticks come from one source.
  const std::uint32_t now = ValidateTick != nullptr ? ValidateTick() : Qm640SteadyTickMs();
  // The due time is cut to 32 bits like the clock. With a last good tick of 4294000000 and 30
  // minutes, the sum 4295800000 wraps to 832704.
  const auto next = static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(lastGoodTick + validateMinutes * 60000.0) & 0xFFFFFFFFu);
  // A current or due time below the last good tick means the clock has wrapped or will before the
  // due time. Comparing them would mislead, so the last result is forgotten and a validation is
  // required.
  if (now < lastGoodTick || next < lastGoodTick) lastValidate = 0;
  if (DL_Mono.load() != 0) {
    LogDiagnoseS(StrPrintf("oride=%d, lastreturn=%d, next,now,lasttime=%d,%d,%d, interval=%f",
                           force, lastValidate, next, now, lastGoodTick, validateMinutes));
    LogDiagnoseS(StrPrintf("next,now,lasttime=%d,%d,%d, interval=%f", next, now, lastGoodTick,
                           validateMinutes));
  }
  // A skip needs all three: no force, a good last result and a due time not yet passed.
  if (force == 0 && lastValidate != 0 && now <= next) {
    Qm640DiagStamped("HomeValidateNeeded skipped");
    return 0;
  }
  if (force != 0) MonoDiag("HomeValidateNeeded: true= override");
  if (lastValidate == 0) MonoDiag("HomeValidateNeeded: true= !HomeValidateLastReturn");
  if (now > next)
    MonoDiag(
        "HomeValidateNeeded: true= nowtime>HomeValidateLastGoodTime + "
        "HomeValidateTimeInterval*1000*60");
  return 1;
}

// Only a good result restarts the interval. A bad one keeps the old tick, and the stored 0 makes
// HomeValidateNeeded ask for a validation at the next call.
int QM640Mono_Class::HomeValidateLastReturnSet(int ok) {
  lastValidate = ok;
  if (ok != 0) {
    lastGoodTick = ValidateTick != nullptr ? ValidateTick() : Qm640SteadyTickMs();
    validatedSinceStart = 1;
  }
  return ok;
}

// A return of 1 means that no fault was found, which includes a check that was not due or is
// switched off for this slit.
int QM640Mono_Class::Slit1SpotCheck(int force) {
  QM640Slit& s = slits[0];
  if (!HomeValidateNeeded(force) || !s.spotOn) return 1;
  // The edge seen by a plain move lies e above the home position.
  const double e = 20 / s.scale;
  // p1 lies above the edge, where the sensor must be inactive, and p2 below it, where it must be
  // active. With home 0, scale 2 and spotOffset 5, e is 10 and the two widths are 15 and 5.
  const double p1 = s.home + s.spotOffset + e, p2 = s.home - s.spotOffset + e;
  const int active = s.motor.homestate, inactive = active == 0 ? 1 : 0;
  int off = 0, on = 0, pass = 0;
  for (pass = 1; pass <= 5; ++pass) {
    MonoSlitWidthSet(p1);
    // A slit without a home sensor can't be tested, so both halves of the check count as passed.
    off = s.homebit < 0 || Qm640ReadsState(s.homebit, inactive);
    MonoSlitWidthSet(p2);
    on = s.homebit < 0 || Qm640ReadsState(s.homebit, active);
    if (off && on) break;
  }
  // The loop leaves pass at the attempt that succeeded, or at 6 when all five failed, which is why
  // the message limits it to 5. A success after the first attempt is still a success but is logged
  // as a warning.
  if (pass == 1) {
    MonoDiag("spot slit1 OK");
    return 1;
  }
  const std::string text =
      StrPrintf("MonoWarning: Slit1 SpotCheck: %d,%d,%d (%.1f,%.1f) (%d,%d,%d)", off, on,
                std::min(pass, 5), p1, p2, s.homebit, active, inactive);
  LogMessageS(text);
  LogDiagnoseS(text);
  return off && on ? 1 : 0;
}

int QM640Mono_Class::Slit2SpotCheck(int force) {
  QM640Slit& s = slits[1];
  // The middle slit is not checked on an instrument with one turret.
  if (!HomeValidateNeeded(force) || !s.spotOn || nturrets == 1) return 1;
  const double e = 20 / s.scale;
  const double p1 = s.home + s.spotOffset + e, p2 = s.home - s.spotOffset + e;
  const int active = s.motor.homestate, inactive = active == 0 ? 1 : 0;
  auto set = [&](double w) {
    // Offline, only the recorded widths change; MidSlitSet is not called.
    if (Offline())
      s.width = midslit = w;
    else
      MidSlitSet(w);
  };
  int off = 0, on = 0, pass = 0;
  for (pass = 1; pass <= 5; ++pass) {
    set(p1);
    off = s.homebit < 0 || Qm640ReadsState(s.homebit, inactive);
    set(p2);
    on = s.homebit < 0 || Qm640ReadsState(s.homebit, active);
    if (off && on) break;
  }
  if (pass == 1) {
    MonoDiag("spot slit2 OK");
    return 1;
  }
  const std::string text = StrPrintf("MonoWarning: Slit2 SpotCheck: %d,%d,%d (%.1f,%.1f)", off, on,
                                     std::min(pass, 5), p1, p2);
  LogMessageS(text);
  LogDiagnoseS(text);
  return off && on ? 1 : 0;
}

// Moves both turrets to just below and just above a fine sensor edge and expects the sensor to go
// from idle to active. Returns 1 when that is seen within three passes, or when no check is due or
// configured.
int QM640Mono_Class::TableSpotCheck(int force) {
  if (!HomeValidateNeeded(force) || (!turretValidate[0] && !turretValidate[1])) return 1;
  double a[2] = {validateStart[0], validateStart[1]};
  const double c[2] = {tang[0], tang[1]};
  for (int t = 0; t < 2; ++t) {
    // Ten degrees are first cut to whole steps, so that repeated additions stay on positions the
    // turret can reach: at 100.05 steps per degree this is 1000 steps, or about 9.995 degrees.
    const double ten = spd[t] != 0 ? Deg(10, t) / spd[t] : 10;
    // Walks from the configured edge to the one nearest the current angle, which keeps the test
    // moves short. From 2 degrees with the turret at 48, a goes through 12, 22, 32 and 42 to 52,
    // which is within 5. The limit of 100 rounds bounds the search.
    for (int i = 0; i < 100 && std::fabs(a[t] - c[t]) > ten / 2; ++i)
      a[t] += c[t] > a[t] ? ten : -ten;
  }
  MonoDiag(StrPrintf("HomeValidate0: cur=%.3f,%.3f", c[0], c[1]));
  const double d = tableSpotStep;
  int off1 = 1, on1 = 1, off2 = 1, on2 = 1, r = 0, pass = 0;
  for (pass = 1; pass <= 3; ++pass) {
    AngleMove(static_cast<float>(a[0] - d), static_cast<float>(a[1] - d));
    MonoDiag(StrPrintf("HomeValidate1: cur=%.3f,%.3f, fine1=%d, coarse1=%d", tang[0], tang[1],
                       ReadInputBit(finebit[0]), ReadInputBit(coarsebit[0])));
    const int idle = sensorActive == 0 ? 1 : 0;
    off1 = Qm640ReadsState(finebit[0], idle);
    // When turret 2 is not validated, its two results keep their initial 1 and can't fail the
    // check.
    if (turretValidate[1]) off2 = Qm640ReadsState(finebit[1], idle);
    AngleMove(static_cast<float>(a[0] + d), static_cast<float>(a[1] + d));
    MonoDiag(StrPrintf("HomeValidate2: cur=%.3f,%.3f, fine2=%d, coarse2=%d", tang[0], tang[1],
                       ReadInputBit(finebit[1]), ReadInputBit(coarsebit[1])));
    on1 = Qm640ReadsState(finebit[0], sensorActive);
    if (turretValidate[1]) on2 = Qm640ReadsState(finebit[1], sensorActive);
    MonoDiag(StrPrintf("HomeValidate: cur=%.3f,%.3f, a1=%.3f (%.3f,%.3f), a2=%.3f (%.3f, %.3f)",
                       tang[0], tang[1], a[0], a[0] - d, a[0] + d, a[1], a[1] - d, a[1] + d));
    // Without a fine sensor, or with one that shares its input with the coarse sensor, there is no
    // separate edge to test, so the turret passes.
    if (finebit[0] < 0 || finebit[0] == coarsebit[0]) off1 = on1 = 1;
    if (finebit[1] < 0 || finebit[1] == coarsebit[1]) off2 = on2 = 1;
    r = off1 && on1 && off2 && on2;
    const std::string line =
        StrPrintf("Table SpotCheck Pass#%d: %d,%d,%d,%d, r=%d", pass, off1, on1, off2, on2, r);
    MonoDiag(line);
    if (!r || pass > 1) LogMessageS(line);
    if (r) break;
  }
  if (!r) {
    LogMessageS(
        StrPrintf("MonoWarning: Table SpotCheck: %d,%d,%d,%d (n=%d)", off1, on1, off2, on2, 3));
    return 0;
  }
  if (pass == 1)
    MonoDiag("spot tables OK");
  else
    LogMessageS(StrPrintf("MonoInfo: Table SpotCheck: n=%d", pass));
  MonoDiag("spotcheck tables done");
  return 1;
}

// Checks the entrance slit, the middle slit and the turrets in turn, homes a part that fails and
// checks it again, then restores the widths and angles found at the start. Returns 1 when nothing
// was due.
int QM640Mono_Class::HomeValidate(int force) {
  if (!HomeValidateNeeded(force) || NotInit) return 1;
  Qm640DiagStamped("HomeValidate start");
  if (Offline()) return 1;
  if (vuv) FilterShutterOff();
  auto say = [](const char* text) {
    if (DDE_mode.load() != 0) LogMessage(text);
    MonoDiag(text);
  };
  int ok[3] = {1, 1, 1};
  if (slits[0].spotOn) {
    // The spot check and the homing both change the width, so it is read first and set again
    // below.
    const double width = SlitWidthGet(1);
    ok[0] = Slit1SpotCheck(force);
    if (!ok[0]) {
      say("HomeValidate Homing entrance slit to clear problem");
      SlitConfigOf(0);
      SlitHomeOne();
      ok[0] = Slit1SpotCheck(0);
    }
    MonoSlitWidthSet(width);
  }
  if (slits[1].spotOn && nturrets == 2) {
    const double width = SlitWidthGet(2);
    ok[1] = Slit2SpotCheck(force);
    if (!ok[1]) {
      say("HomeValidate Homing middle slit to clear problem");
      SlitConfigOf(1);
      MidSlitHome();
      ok[1] = Slit2SpotCheck(0);
    }
    MidSlitSet(width);
  }
  // The requested angles are saved rather than tang, so the restore does not pass on a rounding to
  // whole steps. They must be read before the table check, whose AngleMove calls overwrite tset.
  const double keep[2] = {tset[0], tset[1]};
  if (turretValidate[0] || turretValidate[1]) {
    ok[2] = TableSpotCheck(force);
    if (!ok[2]) {
      say("HomeValidate Homing grating turrets to clear problem");
      TurretsHome();
      ok[2] = TableSpotCheck(0);
    }
  }
  // If the turrets were not moved, this comes to a zero delta and sends nothing.
  AngleMove(static_cast<float>(keep[0]), static_cast<float>(keep[1]));
  const int result = ok[0] && ok[1] && ok[2] ? 1 : 0;
  if (!result) {
    const std::string text =
        StrPrintf("Monochromator Validation Problem: %d, %d, %d", ok[0], ok[1], ok[2]);
    LogMessageS(text);
    ShowErrorBoxS(text + "\n\nThe Log File may contain additional information.");
  }
  if (vuv) FilterShutterOn();
  // Asking for the current grating still repeats the lamp check and applies a forced grating or a
  // source override.
  GratingChange(curgrating);
  Qm640DiagStamped("HomeValidate done");
  // Stored last because GratingChange can store a result of its own; the verdict on all three
  // parts must be the one that stays.
  HomeValidateLastReturnSet(result);
  return result;
}

// ---- sensor tests ----

int QM640Mono_Class::TableMap(int, double start, double end, double step) {
  // Declared before the action so that it is destroyed after it, and its last update of the reply
  // comes at the very end.
  Qm640TestRows rows;
  FilterShutterOff();
  HardwareStatusText("Homing Monochromator ...                             ");
  // Homing and mapping lose the current setting, so the wavelength is kept for the return at the
  // end.
  const float keep = static_cast<float>(MonoWvlGet());
  HardwareAction action("Table Map", 1, 0);
  LogDiagnoseFlagS(kQm640Stars, 1);
  if (!TurretsHome()) LogDiagnoseS("Error: Unable to Home Turrets.  Continuing with map.");
  LogDiagnoseFlagS("***********Table Map************************", 1);
  // This heading gives the input numbers of the six columns and goes to the log only, not into the
  // reply.
  LogDiagnoseS(StrPrintf("   x   \t%d\t%d\t%d\t%d\t%d\t%d", coarsebit[0], coarsebit[1], finebit[0],
                         finebit[1], fullbit[0], fullbit[1]));
  // A step of zero or less would keep x from ever reaching the end.
  if (step <= 0) step = 0.1;
  // The margin of a tenth of a step keeps the last point in spite of rounding: 0 to 1 in steps of
  // 0.1 runs up to 1.01 and gives 11 rows.
  for (double x = start; x < end + 0.1 * step; x += step) {
    // x is the turret's own angle, without the base of the current grating.
    setstep(static_cast<int>(x * spd[0]), static_cast<int>(x * spd[1]));
    // A move that failed or was refused measures nothing: the map ends
    // with what it has.
    if (table.linkFailed || table.moveRefused) {
      rows.Add(table.linkFailed ? "Error: the controller link is lost."
                                : "Error: the turret move was refused.");
      break;
    }
    const int bits[6] = {coarsebit[0], coarsebit[1], finebit[0],
                         finebit[1],   fullbit[0],   fullbit[1]};
    int v[6];
    // A sensor that is not configured shows as -1, distinct from a real 0 or 1.
    for (int i = 0; i < 6; ++i) v[i] = bits[i] < 0 ? -1 : ReadInputBit(bits[i]);
    const std::string line =
        StrPrintf("%8.3f\t%d\t%d\t%d\t%d\t%d\t%d", x, v[0], v[1], v[2], v[3], v[4], v[5]);
    rows.Add(line);
    HardwareStatusText(line + "                    ");
    if (HardCancelFlag.load() != 0) {
      // A link lost under the map also ends the action's cancel state:
      // ask the turret motor which it was.
      table.StatusDbl();
      if (table.linkFailed) {
        rows.Add("Error: the controller link is lost.");
        break;
      }
      // In remote mode the box may replace the reply; the destructor of rows joins the measured
      // rows to it again.
      if (DDE_mode.load() != 0) ShowErrorBox("Escape key pressed");
      LogDiagnoseS("Escape key pressed");
      break;
    }
  }
  LogDiagnoseFlagS(kQm640Stars, 1);
  // Going back to the old wavelength needs a working link and a homed instrument.
  if (!table.linkFailed && !NotInit) Wvl(keep);
  action.End();
  return 1;
}

// Closes one slit step by step and records where its home sensor changes state; type 601 takes the
// entrance slit and 602 the middle one. Note that end comes before start in the arguments.
// Failures are reported as text, and the return value is 1 in each case.
int QM640Mono_Class::SlitTest(int type, double end, double start, double step, int passes,
                              int exercises) {
  if (type != 601 && type != 602) {
    LogDiagnoseS("Error: Invalid calibration type");
    return 1;
  }
  const int which = type == 601 ? 0 : 1;
  Qm640TestRows rows;
  QM640Slit& s = slits[which];
  FilterShutterOff();
  HardwareStatusText("Homing Slits ...                             ");
  HardwareAction action("Slit Test", 1, 0);
  LogDiagnoseFlagS(kQm640Stars, 1);
  LogDiagnoseFlagS("***********Slit Test************************", 1);
  rows.Add("pass\tflip-total\tflip-first\tflip-last");
  // For the entrance slit, raw chooses SlitSet for the scan and exercise moves, while the approach
  // to the start uses MonoSlitWidthSet. The middle slit has one way for both.
  auto set = [&](double w, bool raw) {
    if (Offline()) {
      s.width = w;
      return;
    }
    if (which == 1)
      MidSlitSet(w);
    else if (raw)
      SlitSet(w);
    else
      MonoSlitWidthSet(w);
  };
  auto gone = [&]() { return s.motor.linkFailed != 0; };
  bool escaped = false, lost = false;
  // Counting from 0 through passes gives one more measurement than passes, with the exercises in
  // between: passes of 2 measures three times and exercises twice.
  for (int i = 0; i <= passes && !escaped && !lost; ++i) {
    if (DDE_mode.load() != 0) DDE_GetInt(s.motor.backlash, "backlash=");
    WaitWithMessages(5);
    set(start, false);
    // The state at the start is the reference, so a flip is counted only when the sensor changes
    // during the scan.
    int state = ReadInputBit(s.homebit);
    int flips = 0;
    double first = -9999, last = -9999;
    // The scan only goes downward. If start is not above end, the row shows 0 flips and -9999 for
    // both positions.
    if (start > end) {
      for (double x = start; x > end; x -= std::fabs(step)) {
        WaitWithMessages(5);
        set(x, true);
        // Tested before the sensor is read, so that a reading taken after the link was lost is not
        // counted as a flip.
        if (gone()) {
          lost = true;
          break;
        }
        const int now = ReadInputBit(s.homebit);
        if (now != state) {
          // One sharp edge gives a total of 1 with first and last equal; a bouncing sensor gives a
          // higher total, and the distance between the two shows how wide the unsteady zone is.
          ++flips;
          last = x;
          if (flips == 1) first = x;
        }
        state = now;
        HardwareStatusText(
            StrPrintf("Pass #%d of %d, Slit=%.1f (%.1f), Bit#%d=%d                  "
                      "             ",
                      i, passes, x, s.width, s.homebit, now));
        if (HardCancelFlag.load() != 0) {
          // A lost link can raise the cancel flag too, so the motor is asked for its status before
          // the stop is put down to the user.
          s.motor.StatusSng();
          (s.motor.linkFailed ? lost : escaped) = true;
          break;
        }
      }
    }
    // Added before leaving the loop, so an interrupted scan still reports the flips seen so far.
    rows.Add(StrPrintf("%d\t%d\t%.1f\t%.1f", i, flips, first, last));
    if (escaped || lost) break;
    if (passes == 1) {
      HardwareStatusText("Homing Turrets ...                             ");
      if (!SlitsHome()) {
        LogDiagnoseS("Error: Unable to Home Slits.");
        action.End();
        ShowErrorBox("Unable to Home Slits");
        return 1;
      }
    }
    for (int k = 0; i < passes && k < exercises && !escaped; ++k) {
      WaitWithMessages(5);
      HardwareStatusText(
          StrPrintf("Pass #%d of %d, Exercise #%d of %d                            "
                    "      ",
                    i, passes, k, exercises));
      set(SlitMax, true);
      set(SlitFloor, true);
      escaped = HardCancelFlag.load() != 0;
    }
  }
  if (lost) rows.Add("Error: the controller link is lost.");
  if (escaped) {
    action.End();
    LogDiagnoseS("Escape key pressed");
  } else {
    LogDiagnoseFlagS(kQm640Stars, 1);
    action.End();
  }
  return 1;
}

// Turns both turrets through the same angles and records where each fine sensor changes state.
// homeMode 2 homes before each pass, 1 only before the first, and other values not at all.
// Exercises start with the second pass, so the first one measures the turrets as they were found.
int QM640Mono_Class::TurretTest(int type, double start, double end, double step, int passes,
                                int exercises, int homeMode) {
  if (type != 610) {
    LogDiagnoseS("Error: Invalid calibration type");
    return 1;
  }
  Qm640TestRows rows;
  FilterShutterOff();
  HardwareAction action("Turret Test", 1, 0);
  LogDiagnoseFlagS(kQm640Stars, 1);
  LogDiagnoseFlagS("***********Turret Test************************", 1);
  rows.Add("pass\tflip1-total\tflip1-first\tflip1-last\tflip2-total\tflip2-first\tflip2-last");
  bool escaped = false, lost = false;
  // Decides once why the test stops and remembers it in escaped or lost. The status request
  // separates a user's cancel from a lost link, and a failed link is noted even without the cancel
  // flag.
  auto cancelled = [&]() {
    if (!lost && !escaped && HardCancelFlag.load() != 0) {
      table.StatusDbl();
      (table.linkFailed ? lost : escaped) = true;
    }
    if (table.linkFailed) lost = true;
    return escaped || lost;
  };
  for (int g = 0; g < passes && !escaped && !lost; ++g) {
    if (homeMode == 2 || (homeMode == 1 && g == 0)) {
      HardwareStatusText("Homing Turrets ...                             ");
      if (!TurretsHome()) {
        LogDiagnoseS("Error: Unable to Home Turrets.");
        action.End();
        ShowErrorBox("Unable to Home Turrets");
        return 1;
      }
    }
    for (int i = 1; g > 0 && i <= exercises && !cancelled(); ++i) {
      HardwareStatusText(
          StrPrintf("Pass #%d of %d, Exercise #%d of %d                            "
                    "      ",
                    g, passes, i, exercises));
      auto move = [&](double a) {
        WaitWithMessages(5);
        if (cancelled()) return false;
        // Angles are absolute here, and 360 is the same position as 0: the step from 240 to 360
        // becomes a delta of -240 degrees, which FoldDelta turns into 120 forward.
        AngleMove(static_cast<float>(a), static_cast<float>(a));
        return true;
      };
      const double fixed[2][4] = {{0, 120, 240, 360}, {360, 240, 120, 0}};
      const bool odd = i % 2 == 1;
      bool go = true;
      // Odd rounds visit the thirds of a turn upward and then sweep down from 360 in steps of 9.7,
      // 38 moves ending at 1.1. Even rounds mirror this and end at 358.9. A cancel makes move
      // return false, which stops both parts.
      for (int k = 0; k < 4 && go; ++k) go = move(fixed[odd ? 0 : 1][k]);
      if (odd)
        for (double a = 360; a > -1 && go; a -= 9.7) go = move(a);
      else
        for (double a = 0; a < 361 && go; a += 9.7) go = move(a);
    }
    if (escaped || lost) break;
    WaitWithMessages(5);
    // The turrets must stand at the start before the reference states are read, or the approach
    // itself would show up as a flip.
    AngleMove(static_cast<float>(start), static_cast<float>(start));
    int state[2] = {ReadInputBit(finebit[0]), nturrets == 2 ? ReadInputBit(finebit[1]) : -1};
    int flips[2] = {0, 0};
    double first[2] = {-9999, -9999}, last[2] = {-9999, -9999};
    if (start < end) {
      for (double a = start; a < end; a += std::fabs(step)) {
        WaitWithMessages(5);
        AngleMove(static_cast<float>(a), static_cast<float>(a));
        // A lost link leaves at once, because the sensors can't be read any more. After a user's
        // cancel this point is still read and shown, and the loop ends below.
        if (cancelled() && lost) break;
        // With one turret the second keeps 0 flips and -9999 positions, so the row has the same
        // seven columns either way.
        for (int t = 0; t < nturrets; ++t) {
          const int now = ReadInputBit(finebit[t]);
          if (now != state[t]) {
            ++flips[t];
            last[t] = a;
            if (flips[t] == 1) first[t] = a;
          }
          state[t] = now;
        }
        HardwareStatusText(
            StrPrintf("Pass #%d of %d, Ang=%.3f, Bit#%d=%d, Bit#%d=%d              "
                      "              ",
                      g, passes, a, finebit[0], state[0], finebit[1], state[1]));
        if (escaped) break;
      }
    }
    rows.Add(StrPrintf("%d\t%d\t%.3f\t%.3f\t%d\t%.3f\t%.3f", g, flips[0], first[0], last[0],
                       flips[1], first[1], last[1]));
  }
  if (lost) rows.Add("Error: the controller link is lost.");
  if (escaped) {
    action.End();
    LogDiagnoseS("Escape key pressed");
  } else {
    LogDiagnoseFlagS(kQm640Stars, 1);
    action.End();
  }
  return 1;
}
