// Purge monitoring by signal level: after a sample was loaded, or on the
// operator's request, the load lock is purged while the light at the check
// wavelength is measured in a loop and drawn as a live curve in the hardware
// window; it ends when the signal passes its target (after the minimum
// wait, when called from loading), when its time runs out, or on Cancel.
// Only a purge whose signal reached the target is recorded as verified; a
// purge that ran on time only is recorded as timed, not verified.
#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#include "core/current_slot.h"
#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/scalar_functions.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "data/data_set.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/motion/loadlock/purge_monitor.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point_result.h"
#include "platform/draw/gdi.h"
#include "platform/message_box.h"
#include "platform/ui/window.h"
#include "platform/win_types.h"
#include "remote/dde_args.h"

// Runs the purge valves, the optics and the measurement as one loop. PurgeMonitor sets up
// wavelength, slits and polarizer, then repeats valve check, reading, status line, curve and end
// tests until one of them stops it. It then restores the optics and turns the way the loop ended
// into a result, a log line and a reply; a restart repeats the whole setup. The mode below links
// the loop to the hardware window: a recording request placed in it is picked up after the next
// reading, and the mode returns to 0 when the loop ends.
std::atomic<int> PurgeRecordingMode{0};

namespace {

constexpr int kPurgeMonitorChannel = 6;
constexpr int kDynamicSetMode = 6;  // time in each point's first extra value
const std::string kPurgeMonitorBlanks(40, ' ');

bool PurgeMonitorRemote() { return DDE_mode.load() != 0; }

// The curve recorded while the operator asks for it: the current
// experimental set starts empty as a time series, then each reading is a
// point at the purge wavelength and the base angle, its Psi the signal and
// its Delta the target, at the minutes since the purge clock started. The
// generator's last point carries the pair only for the recorder, so that
// nothing later takes them for a measured Psi and Delta.
void PurgeRecordingStep(const LoadLock_Class& l, double signal, double angle, double minutes) {
  // The exchange succeeds just for the reading that finds 999, so the data set is emptied once per
  // request. Later readings find 998, skip this block and add their points.
  int asked = kPurgeRecordAsked;
  if (PurgeRecordingMode.compare_exchange_strong(asked, kPurgeRecording)) {
    DataSet& set = ExpData[CurrentDataSlot];
    if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
    DataSet_Delete(&set);
    set.mode = kDynamicSetMode;
    set.stamp1Kind = set.stamp2Kind = 0;
    PsgPointResultNotMeasured();
  }
  if (PurgeRecordingMode.load() != kPurgeRecording) return;
  PsgPointResultNotMeasured();
  PsgPointResult.psi = signal;
  PsgPointResult.delta = l.purgeTarget;
  PsgPointResult.psiErr = PsgPointResult.deltaErr = 0;
  PsgPointResult.measured = 1;
  ports::Hardware().PurgeRecordPoint(l.purgeWvl, angle, minutes);
  PsgPointResultNotMeasured();
}

int PurgeMonitorAsk(const std::string& text, const char* title, unsigned flags) {
  return platform::MessageBox(MainWindowHandle.load(), text, title, flags, PurgeMonitorRemote());
}

void PurgeMonitorStatus(const std::string& text) {
  HardwareStatusText(text);
  if (PurgeMonitorRemote() && DDE_Args.find("report") != std::string::npos) {
    DDE_Status = text;
    DDE_PostDynamicData();
  }
}

// The grid step of the curve's scale for its largest recent value.
double PurgeCurveStep(double m) {
  // Each step is a twentieth of its limit, and the last one serves for 10 and above. The test is
  // strict: m = 2 stops at limit 3 and gets 0.15, and m = 1, not being below 1, gets 0.15 too.
  const double limits[7] = {0.01, 0.03, 0.1, 0.3, 1, 3, 10};
  const double steps[8] = {0.0005, 0.0015, 0.005, 0.015, 0.05, 0.15, 0.5, 1};
  for (int i = 0; i < 7; ++i)
    if (m < limits[i]) return steps[i];
  return steps[7];
}

}  // namespace

// Draws into a recording context and hands its display list to the live plot; without a window the
// size falls back to 640 by 480. An empty vector gives just the blank area.
void PurgeCurveDraw(const std::vector<float>& values) {
  HWND hw = HardwareWindowHandle.load();
  RECT client{0, 0, 640, 480};
  if (hw != nullptr) platform::GetClientRect(hw, &client);
  const int width = std::max(1, static_cast<int>(client.right - client.left));
  const int height = std::max(1, static_cast<int>(client.bottom - client.top));
  platform::HDC dc = platform::CreateRecordingDC(width, height, 96);
  platform::TEXTMETRIC tm{};
  platform::GetTextMetrics(dc, &tm);
  const int line = tm.tmHeight + tm.tmExternalLeading;
  const int left = 1, right = width - 1, top = 2 * line, bottom = height - 1;
  EraseRectWhite(dc, left, top, right, bottom);
  // The height test also keeps the clamp below valid, since its lower bound top + 1 must not
  // exceed bottom.
  if (!values.empty() && bottom > top + 2) {
    double m = 0;
    const std::size_t n = values.size();
    // The scale follows the last five values at most, so older ones may fall outside its range.
    // Starting from 0 means negative readings do not count.
    for (std::size_t i = n > 5 ? n - 5 : 0; i < n; ++i) m = std::max(m, double(values[i]));
    const double w = PurgeCurveStep(m);
    const double lower = GridStepDown(0.8 * m, w), upper = GridStepUp(1.1 * m, w);
    const double extent = GridStepUp(static_cast<double>(n), 10);
    platform::HPEN frame = platform::CreatePen(platform::PS_SOLID, 3, platform::RGB(0, 0, 0));
    platform::HPEN red = platform::CreatePen(platform::PS_SOLID, 3, platform::RGB(255, 0, 0));
    platform::HGDIOBJ old = platform::SelectObject(dc, frame);
    platform::MoveToEx(dc, left, top, nullptr);
    platform::LineTo(dc, right, top);
    platform::LineTo(dc, right, bottom);
    platform::LineTo(dc, left, bottom);
    platform::LineTo(dc, left, top);
    platform::SelectObject(dc, red);
    for (std::size_t j = 0; j < n; ++j) {
      const int x = left + static_cast<int>(static_cast<double>(j) * (right - left) / extent);
      // Screen y grows downward, so lower sits at the bottom edge. The floor of 1e-12 prevents a
      // division by zero when both ends coincide, and the clamp holds out-of-range values at the
      // edge.
      double y = bottom - (values[j] - lower) * (bottom - top) / std::max(upper - lower, 1e-12);
      y = std::clamp(y, double(top + 1), double(bottom));
      if (j == 0)
        platform::MoveToEx(dc, x, static_cast<int>(y), nullptr);
      else
        platform::LineTo(dc, x, static_cast<int>(y));
    }
    platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
    for (double g = lower; g <= upper && upper > lower; g += w) {
      const int y = bottom - static_cast<int>((g - lower) * (bottom - top) / (upper - lower));
      platform::MoveToEx(dc, left, y, nullptr);
      platform::LineTo(dc, right, y);
    }
    // A pen must not be deleted while it is selected, so the old one goes back in first.
    platform::SelectObject(dc, old);
    platform::DeleteObject(frame);
    platform::DeleteObject(red);
  }
  HardwareLivePlotShow(platform::DisplayListOf(dc));
  platform::DeleteDC(dc);
}

// Runs one purge from the questions to the final valve state. When it starts a background purge
// instead, or finds no monochromator or PSG, it returns early without setting l->result itself.
void PurgeMonitor(LoadLock_Class* l, int fromLoad, int showCompletion) {
  const int revolutions = l->revs < 1 ? 15 : l->revs;
  if (fromLoad != 0) {
    // The low two bits choose: 0 purges in the background, 1 monitors without asking, 2 and 3 ask
    // with No or Yes as the default button. A remote run takes that default unasked. A waitMode of
    // 6 acts like 2, since 6 & 3 is 2.
    const int mode = l->waitMode & 3;
    bool monitor = mode == 1;
    if (mode == 2 || mode == 3) {
      if (PurgeMonitorRemote()) {
        monitor = mode == 3;
      } else {
        LightSwitch(kLightNeedUser, 1);
        const std::string q = mode == 2
                                  ? "Waiting for purge is optional.\n\nDo you want to wait for "
                                    "VUV purge to finish?"
                                  : "Wait for purge is suggested.\n\nDo you want to wait for "
                                    "VUV purge to finish?";
        const unsigned flags = platform::kMbYesNo | platform::kMbIconQuestion |
                               (mode == 2 ? platform::kMbDefButton2 : 0u);
        monitor = PurgeMonitorAsk(q, "DRUX System Purge", flags) == IDYES;
        LightSwitch(kLightNeedUser, 0);
      }
    }
    if (!monitor) {
      PurgeThreadStart(kValveInit);
      return;
    }
  }
  if (CurMono == nullptr || CurrentPsg() == nullptr) return;
  Mono_Class& mono = *CurMono;
  PSG_Class& psg = *CurrentPsg();
  // purgeWvl is in tenths of a nanometre: 1930 shows as 193.0nm.
  const std::string title = StrPrintf("Monitor Load Lock Purging @ %.1fnm ...", l->purgeWvl * 0.1);
  PurgeMonitorStatus(title);
  HardwareAction action(title.c_str(), 1, 0);
  std::string reply;
  // One pass is one complete monitoring attempt. Only the restart answer near the end repeats it;
  // the other outcomes reach the break.
  for (;;) {
    LightSwitch(kLightNeedUser, 0);
    PurgeMonitorStatus("Preparing system ...                    ");
    if (PurgeDoneActive() != 0) {
      PurgeRequestSet(0);
      LoadLockGroupsApply(l, kValvePurgeDone);
    } else {
      PurgeRequestSet(1);
      LoadLockStateSet(l, kValvePurge);
    }
    mono.UseMainDet();
    DasKeepAlive(-1);
    mono.ActiveList |= 4;
    PurgeMonitorStatus("Setting wavelength ...                  ");
    mono.HomeValidate(0);
    mono.CurMux = mono.CurMuxDual = -1;
    mono.Wvl(static_cast<float>(l->purgeWvl));
    mono.SlitsRestore();
    mono.FilterShutterOn();
    double slit = mono.SlitGet(1);
    if (PurgeMonitorRemote()) DDE_GetDouble(slit, "slit=");
    mono.MonoSlitWidthSet(slit);
    if (PurgeMonitorRemote()) mono.MonoMidSlitWidthSet(slit);
    psg.PolMoveTo(psg.Polarizer.ps + 45);
    psg.ARMove(2, 2, 0, 0);
    SettleWait(4);
    // Cleared just before measuring, so a cancel left over from earlier does not end the loop at
    // its first test.
    HardCancelFlag = 0;
    double slitSum = mono.SlitGet(1) + mono.SlitGet(2);
    std::vector<float> curve;
    l->tick5 = l->tick10 = l->tick50 = l->tick90 = 0;
    l->firstLevel = l->lastLevel = -1;
    l->nowTick = TickMs();
    PurgeRecordingMode = 1;
    AngleBase_Class* base = CurrentAngleBase();
    const double angle = base != nullptr ? base->AngleGet() : l->normalAngle;
    bool timed = false;
    // Loading falls back to a timed purge when the stage is more than 0.1 off its normal angle or
    // a configured lamp input does not match. The lamp input is read again after the box, so a
    // lamp switched on meanwhile keeps the monitoring by signal.
    if (fromLoad != 0) {
      if (std::abs(angle - l->normalAngle) > 0.1) {
        LightSwitch(kLightNeedUser, 1);
        PurgeMonitorAsk(
            "The Sample Stage is not in the normal position for purge monitoring.\n\nThe purge "
            "monitoring procedure will proceed with a timed purge.\n",
            "Purge Monitoring, Sample Stage Not In Normal Position",
            platform::kMbOk | platform::kMbIconWarning);
        timed = true;
      } else if (l->lamp.bit >= 0 && InputBitMatches(l->lamp.bit, l->lamp.state) == 0) {
        LightSwitch(kLightNeedUser, 1);
        PurgeMonitorAsk(
            "Lamp Power is not detected, but is required for purge monitoring.\n\nTurn on the "
            "appropriate lamp now, and wait for 'Lamp On' indicator light before pressing "
            "'OK'.\n\nOtherwise the purge monitoring procedure will proceed with a timed purge.\n",
            "Purge Monitoring, Lamp Power Not Detected",
            platform::kMbOk | platform::kMbIconWarning);
        timed = InputBitMatches(l->lamp.bit, l->lamp.state) == 0;
      }
      // Reset after the boxes, so the time the user takes to answer is not counted as purge time.
      l->PurgeTimesReset();
      LightSwitch(kLightNeedUser, 0);
    } else {
      ZStage_Class* z = ActiveZStage();
      if (z != nullptr && z->present != 0) {
        if (angle != 90.0)
          z->ShimForward("", 0);
        else
          z->ShimBack("", 0);
      }
      l->PurgeTimesReset();
    }
    l->timedOnly = timed ? 1 : 0;
    mono.Wvl(static_cast<float>(l->purgeWvl));
    // The background purge has to stop before the valves are set here, otherwise it could change
    // them during the measurement.
    PurgeStop = 1;
    PurgeThreadStop();
    LoadLockStateSet(l, kValvePurge);
    // Starts from the state in force and changes only when the done input comes on, or goes off
    // again after having been seen. The valves are then written on a change, not at each reading.
    int working = l->appliedState.load();
    bool doneSeen = false, reached = false, limit = false, lost = false;
    while (HardCancelFlag.load() == 0) {
      if (PurgeDoneActive() != 0) {
        PurgeRequestSet(0);
        working = kValvePurgeDone;
        doneSeen = true;
      } else {
        PurgeRequestSet(1);
        if (doneSeen) working = kValvePurge;
      }
      if (working != l->appliedState.load()) LoadLockStateSet(l, working);
      // A failed reading or lost initialization ends the run before its signal can enter the curve
      // or the target test.
      if (MeasWithOverload(DetChannels()[kPurgeMonitorChannel], revolutions) == kAcqNotMeasured ||
          notinitall() != 0) {
        lost = true;
        break;
      }
      const double signal = CurPoint_DC();
      const double sum = mono.SlitGet(1) + mono.SlitGet(2);
      // Signals taken at different slit widths cannot be compared, so a changed width starts a new
      // curve. Otherwise the curve is a window over the last 200 readings.
      if (sum != slitSum) curve.clear();
      slitSum = sum;
      if (curve.size() >= 200) curve.erase(curve.begin());
      curve.push_back(static_cast<float>(signal));
      const std::uint32_t now = TickMs();
      // Unsigned subtraction stays right when the millisecond counter wraps: a start at 4294967000
      // and now = 704 give 1000 ms, so 1.0 second.
      const double elapsed = static_cast<std::uint32_t>(now - l->startTick) / 1000.0;
      const double slitNow = mono.SlitGet(1);
      const std::string slitText = slitNow > 0 ? StrPrintf("Slit=%.0f\xC2\xB5m", slitNow) : "";
      const std::string status =
          timed ? StrPrintf(
                      "Time=%.1f TimeDone=%.1f,  Intensity=%.3f Target=%.1f,  (Gain=%.0f  "
                      "%s  Pol=%.1f)%s",
                      elapsed, l->timedPurge, signal, l->purgeTarget, CurPoint_Gain(),
                      slitText.c_str(), psg.PolAzimuth(), kPurgeMonitorBlanks.c_str())
                : StrPrintf(
                      "Intensity=%.3f Target=%.1f,  Time=%.1f TimeOut=%.1f,  (Gain=%.0f  "
                      "%s  Pol=%.1f)%s",
                      signal, l->purgeTarget, elapsed, l->timeOut, CurPoint_Gain(),
                      slitText.c_str(), psg.PolAzimuth(), kPurgeMonitorBlanks.c_str());
      PurgeMonitorStatus(status);
      if (PurgeMonitorRemote()) DDE_Return = status;
      PurgeCurveDraw(curve);
      mono.MonoSleepDeactivate();
      if (l->firstLevel < 0) l->firstLevel = signal;
      l->lastLevel = signal;
      if (static_cast<std::int32_t>(now - l->startTick) < 0) l->PurgeTimesReset();
      // Each tick keeps the first reading above its fraction, with 0 meaning not reached yet. With
      // a target of 200 the marks are 10, 20, 100 and 180, and a jump from 5 to 120 sets the first
      // three at once.
      const double fractions[4] = {0.05, 0.1, 0.5, 0.9};
      std::uint32_t* ticks[4] = {&l->tick5, &l->tick10, &l->tick50, &l->tick90};
      for (int k = 0; k < 4; ++k)
        if (*ticks[k] == 0 && signal > fractions[k] * l->purgeTarget) *ticks[k] = now;
      l->nowTick = now;
      // A timed run ends at maxTick, a run by signal at longTick. The signed difference keeps the
      // comparison right across a counter wrap.
      if (static_cast<std::int32_t>(now - (timed ? l->maxTick : l->longTick)) > 0) limit = true;
      // The target ends a run only when loading called it, and not before minTick. A run on the
      // operator's request goes on until the time limit, Cancel or a lost link, so it is not
      // recorded as verified.
      if (signal > l->purgeTarget && static_cast<std::int32_t>(now - l->minTick) > 0 &&
          fromLoad != 0)
        reached = true;
      WaitWithMessages(2);
      PurgeRecordingStep(*l, signal, angle, elapsed / 60.0);
      if (reached || limit) break;
    }
    PurgeRequestSet(0);
    PurgeRecordingMode = 0;
    mono.CurMux = mono.CurMuxDual = -1;
    HardwareLivePlotClear();
    PurgeMonitorStatus("Restoring system settings...");
    if (fromLoad == 0) {
      ZStage_Class* z = ActiveZStage();
      if (z != nullptr && z->present != 0) z->ShimForward("", 0);
    }
    psg.ARMoveDefault();
    mono.MidSlitReset();
    mono.MonoSlitWidthSet(mono.SlitSet);
    DasKeepAlive(-1);
    l->result = -1;
    LightSwitch(kLightNeedUser, 1);
    const double elapsed = static_cast<std::uint32_t>(l->nowTick - l->startTick) / 1000.0;
    const auto since = [&](std::uint32_t t) {
      return t != 0 ? static_cast<std::uint32_t>(t - l->startTick) / 1000.0 : 0.0;
    };
    const double s1 = mono.SlitGet(1), s2 = mono.SlitGet(2);
    std::string text;
    bool record = false, verified = false;
    // Running out of time still counts as completed when the target is above 100, but stays
    // unverified. A target of 150 missed at the limit gives result 1 with the timed note; a target
    // of 50 goes to the last branch as timed out.
    if (!lost && (reached || (limit && l->purgeTarget > 100 && !timed))) {
      l->result = 1;
      verified = reached;
      text = StrPrintf(
          "Purge completed in %.1f seconds.  SigStart=%.3f, SigEnd=%.3f, Target=%.1f (5%%=%.1f, "
          "10%%=%.1f, 50%%=%.1f, 90%%=%.1f), Slits=%.1f,%.1f",
          elapsed, l->firstLevel, l->lastLevel, l->purgeTarget, since(l->tick5), since(l->tick10),
          since(l->tick50), since(l->tick90), s1, s2);
      if (!verified) text += "  (timed, not verified)";
      LogMessageS(text);
      if (reached && showCompletion != 0)
        PurgeMonitorAsk(StrPrintf("Purge achieved target signal level after %.1f seconds.\n\n"
                                  "SigStart=%.3f, SigEnd=%.3f, Target=%.1f",
                                  elapsed, l->firstLevel, l->lastLevel, l->purgeTarget),
                        "Purge Completed", platform::kMbOk | platform::kMbIconWarning);
      record = true;
    } else if (!lost && limit && timed) {
      l->result = 2;
      text = StrPrintf("Timed Purge completed after %.1f seconds.  (timed, not verified)", elapsed);
      LogMessageS(text);
      record = true;
    } else {
      if (lost) {
        text = "Purge monitoring stopped: the link to the controller was lost.";
      } else {
        text = StrPrintf(
            "%s after %.1f seconds.  SigStart=%.3f, SigEnd=%.3f, Target=%.1f, "
            "Slits=%.1f,%.1f",
            limit ? "Purge monitoring timed out" : "Purge monitoring interrupted", elapsed,
            l->firstLevel, l->lastLevel, l->purgeTarget, s1, s2);
      }
      LogMessageS(text);
      // Only loading offers a restart, and not after a lost link. No goes back to the top with new
      // times and a fresh setup; Yes leaves with the error text as reply, and the loading goes on.
      if (fromLoad != 0 && !lost &&
          PurgeMonitorAsk(text + "\n\nYES, to cancel purge monitoring and continue with the sample "
                                 "loading procedure.\nNO, if want to restart purge monitoring.\n",
                          "Purge Monitoring Cancel",
                          platform::kMbYesNo | platform::kMbIconWarning) == IDNO) {
        l->PurgeTimesReset();
        continue;
      }
      reply = "Error: " + text;
    }
    if (record) {
      reply = text;
      // Only a verified purge renews purgeLast; the other recorded kind calls the write with 1 and
      // leaves the field alone here.
      if (verified) {
        l->purgeLast = FileTimeNow();
        l->PurgeLastWrite();
      } else {
        l->PurgeLastWrite(1);
      }
    }
    break;
  }
  action.End();
  // The report receives the reply too, because during loading SampleLoadReply later builds the
  // final answer from the report.
  if (PurgeMonitorRemote()) {
    DDE_Return = reply;
    l->report += reply + "\n";
  }
  LightSwitch(kLightNeedUser, 0);
  // Reached after each way out of the loop, so a cancelled or lost run also ends with the normal
  // valve state.
  LoadLockGroupsApply(l, kValveNormal);
}

// Passes fromLoad as 0, which skips the questions and the angle and lamp checks.
void DDE_PurgeMonitor() {
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  PurgeMonitor(&LoadLock, 0, 0);
}
