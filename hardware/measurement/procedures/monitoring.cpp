/*
 * Samples detector channels, digital input bits and the glowbar's voltage and current over time,
 * and drives the filter wheel to home, map or move it. The three monitoring loops empty the
 * current data set, then repeat passes until HardCancelFlag is set or the hardware link is lost.
 * Readings go through MonitorRecord as ordinary scan points whose wavelength is really a channel
 * or bit number, so the normal graph and file code can handle them. The CurPoint_ values belong to
 * the latest measurement, so the multiplexer input is selected first, then measured, then read
 * before the next one. DDE_Glowbar and FilterHomeMap take their options from the remote command
 * and answer through DDE_Return.
 */
#include "hardware/measurement/procedures/monitoring.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/current_slot.h"
#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "graphs/graph_select.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_args.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "platform/message_box.h"
#include "remote/dde_args.h"

namespace {

constexpr int kMonitorChannel = 6;  // the seventh detector channel
// MQ of the status lines and the points is the extra harmonic's magnitude.
constexpr const char* kMonitorHeader =
    "channel    Gain     DC           A2           B2           M0           MQ         \n";

// The replace question of a set that holds points, asked only at the
// screen; false when the operator cancels.
bool MonitorReplaceAllowed() {
  const DataSet& set = ExpData[CurrentDataSlot];
  // Under remote control the old points are replaced without asking.
  if (set.numPoints <= 0 || DDE_mode.load() != 0) return true;
  return platform::MessageBox(MainWindowHandle.load(), "Replace existing Experimental Data?",
                              "D.R.U.X. Scan",
                              platform::kMbOkCancel | platform::kMbIconQuestion) == IDOK;
}

// The comment tells a reader of the data which quantity each reused column holds. It and the mode
// are written after the delete, so nothing cleared there can take them away.
void MonitorClearSet(const char* comment) {
  DataSet& set = ExpData[CurrentDataSlot];
  DataSet_Delete(&set);
  set.mode = 6;
  std::snprintf(set.comment, sizeof set.comment, "%s", comment);
}

// One point of the monitored values with the generator's sample type 0.
void MonitorRecord(double psi, double delta, double psiSigma, double deltaSigma, double wvl,
                   double t, int enabled) {
  // The sample type belongs to the shared generator, so it is put back right after the point is
  // stored; a return added in between would leave it at 0.
  PSG_Class& psg = *CurrentPsg();
  const int kept = psg.SampleType;
  psg.SampleType = 0;
  MeasPointResults r;
  r.psi = psi, r.delta = delta, r.psiSigma = psiSigma, r.deltaSigma = deltaSigma;
  ScanRecordResults(r, wvl, 0, t, 0, enabled, t, 0);
  psg.SampleType = kept;
}

// One measurement of revs revolutions on the monitoring channel at the
// multiplexer input selected; false when it was not measured.
bool MonitorMeasure(int revs) {
  // The revolution count goes both into the global Revs and into the call, and the global is
  // restored before the result is judged. Any status other than kAcqNotMeasured counts as
  // measured, but a link lost meanwhile still gives false.
  const int kept = Revs;
  Revs = revs;
  const int status = MeasWithOverload(DetChannels()[kMonitorChannel], revs);
  Revs = kept;
  return status != kAcqNotMeasured && notinitall() == 0;
}

// Formats the latest measurement in the column order of kMonitorHeader, so it must run before the
// next channel is measured.
std::string MonitorChannelLine(int m) {
  return StrPrintf(
      "      %d   %.0f    %.5f    %.5f    %.5f    %.5f    %.5f                       \n", m,
      CurPoint_Gain(), CurPoint_DC(), CurPoint_Cor_Alpha(), CurPoint_Cor_Beta(), CurPoint_DCDC(),
      CurPoint_Extra());
}

// The unsigned 32-bit difference stays right when the tick counter wraps: from 0xFFFFFF00 to
// 0x00000100 is 512 ms. Beyond 2^32 ms, about 49.7 days, the result starts again from 0.
double MinutesSince(std::uint32_t start) {
  return static_cast<std::uint32_t>(TickMs() - start) / 60000.0;
}

// The file a glowbar cycle writes: "<stem>_<n>" with the extension of the
// name the client gave (".dat" when it gave none).
struct GlowbarFileName {
  std::string stem, extension = ".dat";
  // The extension carries its own dot: stem "run_5" with n = 2 gives "run_5_2.dat".
  std::string Numbered(int n) const {
    return StrPrintf("%s_%d%s", stem.c_str(), n, extension.c_str());
  }
};

}  // namespace

void DasCardMonitoring(int revolutions, int waitMs, int firstMux, int lastMux) {
  Mono_Class* mono = CurMono;
  if (notinitall() != 0 || mono == nullptr || !MonitorReplaceAllowed()) return;
  firstMux = std::max(firstMux, 0);
  lastMux = std::min(lastMux, 7);
  HardwareAction action("DAS Card Monitoring", 1, 0);
  MonitorClearSet("wvl=5000+channel, psi=DC, del=M0, dpsi=MQ, ddel=Gain");
  const std::uint32_t start = TickMs();
  // The returned value is kept as the input to go back to; it is used at the end only when it lies
  // in 0..7.
  const int previous = mono->DetResetMux(mono->CurCard, firstMux);
  bool lost = false;
  while (HardCancelFlag.load() == 0 && !lost) {
    const double t = MinutesSince(start);
    std::string text = StrPrintf("time = %.3f min         \n\n", t) + kMonitorHeader;
    for (int m = firstMux; m <= lastMux && !lost; ++m) {
      mono->DetResetMux(mono->CurCard, m);
      if (!MonitorMeasure(revolutions)) {
        lost = true;
        break;
      }
      // The argument order fills psi with DC, delta with M0 and the two sigma columns with MQ and
      // gain. Channel 3 appears at wavelength 5003.
      MonitorRecord(CurPoint_DC(), CurPoint_DCDC(), CurPoint_Extra(), CurPoint_Gain(), 5000 + m, t,
                    1);
      text += MonitorChannelLine(m);
    }
    HardwareStatusText(text, 0);
    GraphSelectDataSorted(6019, 1, 0, 0, 0, 0);
    WaitWithMessages(waitMs);
    // The margin of 1000 points far exceeds the 8 a pass can add, so the check is needed only once
    // per pass. When the capacity cannot grow, the run ends through the same flag as a cancel.
    if (ExpData[CurrentDataSlot].numPoints + 1000 >= DataPointCapacity.load() &&
        GrowDataPointCapacity(0) == 0) {
      ShowErrorBox("Maximum # of data points exceeded");
      HardCancelFlag = 1;
    }
  }
  if (previous >= 0 && previous <= 7) mono->DetResetMux(mono->CurCard, previous);
}

void IoCardMonitoring(int waitMs, int firstBit, int lastBit) {
  if (notinitall() != 0 || OfflineMode.load() != 0 || !MonitorReplaceAllowed()) return;
  firstBit = std::max(firstBit, 0);
  lastBit = std::min(lastBit, 127);
  HardwareAction action("IO Card Monitoring", 1, 0);
  MonitorClearSet("wvl=5000+bitnum, psi=State(0 or 1)+.005*bitnum");
  const std::uint32_t start = TickMs();
  while (HardCancelFlag.load() == 0) {
    const double t = MinutesSince(start);
    std::string text = StrPrintf("time = %.3f min         \n\n", t);
    // Prints 16 bits a row in two groups of 8, with the row's first bit number in front. A run
    // starting at bit 5 has no label on its first row; the next label is 16.
    for (int b = firstBit; b <= lastBit; ++b) {
      if (b % 16 == 0) text += StrPrintf("%2d: ", b);
      // Any answer other than 1 is taken as 0.
      const int state = ReadInputBit(b) == 1 ? 1 : 0;
      text += state == 1 ? "1" : "0";
      if ((b + 1) % 8 == 0) text += " ";
      if ((b + 1) % 16 == 0) text += "\n";
      // The offset keeps the traces apart without mixing the states: bit 10 is drawn at 0.05 or
      // 1.05, and even bit 127 adds only 0.635, so a low bit stays below every high one.
      MonitorRecord(state + 0.005 * b, 0, 1, 1, 5000 + b, t, 1);
    }
    HardwareStatusText(text, 0);
    GraphSelectDataSorted(6019, 0, 0, 0, 0, 0);
    // A link that is gone answers no bit: the pass ends the run.
    if (notinitall() != 0) break;
    WaitWithMessages(waitMs);
    // The capacity is not grown here; the run stops while there is still room for a whole pass of
    // up to 128 points.
    if (ExpData[CurrentDataSlot].numPoints + 1000 > DataPointCapacity.load()) HardCancelFlag = 1;
  }
}

void GlowbarMonitoring(int revolutions, double cycleSeconds, int firstMux, int lastMux) {
  Mono_Class* mono = CurMono;
  if (notinitall() != 0 || mono == nullptr || !MonitorReplaceAllowed()) return;
  const bool remote = DDE_mode.load() != 0;
  // The pair of an odd channel is the even channel below it: a run starts
  // at an even channel so that every pair has both of its values.
  firstMux = std::max(firstMux, 0);
  if (firstMux % 2 != 0) {
    ShowErrorBox(
        "Glowbar monitoring pairs a voltage channel with the current channel above it: the first "
        "channel must be even.");
    return;
  }
  lastMux = std::min(lastMux, 7);
  // The files are named from the client's "savefile=" (an empty base
  // without it), numbered, and checked before anything is measured.
  GlowbarFileName file;
  ScanSettingsRec& s = ScanSettings;
  std::string named, base;
  if (remote && DDE_HasKey("savefile=")) {
    if (!DDE_GetFileName(named, "savefile=") || named.empty()) {
      // A reason already placed in DDE_Return is kept; the general message is shown only when
      // there is none.
      if (DDE_Return.rfind("Error:", 0) != 0) ShowErrorBox("savefile= names no file.");
      return;
    }
    if (!ScanSaveFileAccepted(named, base)) return;
    const std::size_t sep = base.find_last_of("\\/");
    const std::size_t dot = base.rfind('.');
    // A dot counts as the start of an extension only after the last separator. "run.txt" splits
    // into "run" and ".txt", while "a.b\run" stays whole and keeps ".dat".
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
      file.extension = base.substr(dot);
      base.erase(dot);
    }
  }
  // FileTimeNow counts 100 ns units, so this gives seconds. Less a fixed offset, they go into the
  // stem, so runs started at different seconds write different files.
  const double secondsSince1601 = static_cast<double>(FileTimeNow() / 10000) * 0.001;
  file.stem = StrPrintf("%s_%.0f", base.c_str(), secondsSince1601 - 12612600000.0);
  if (base.empty()) file.stem = RemoteFilePath(file.stem);
  // Only number 0 is checked; the later files of the run differ from it just in the number.
  std::string checked;
  if (!ScanSaveFileAccepted(file.Numbered(0), checked)) return;
  std::array<double, 8> scaling{};
  scaling.fill(1.0);
  LogMessage("");
  LogMessage("Glowbar monitoring");
  long long low = 0, high = 0;
  std::sscanf(HardwareCnfGet("Glowbar", "starttime", "0 0").c_str(), "%lld %lld", &low, &high);
  int reset = 0;
  if (remote) DDE_GetInt(reset, "resettime=");
  // The start time is stored as two signed 32-bit decimals, low half first. The casts recover the
  // bits: a low half of 0xFFFFFFFE is stored as -2 and becomes 0xFFFFFFFE again. The clock text
  // stored after them is not read back.
  std::uint64_t origin = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
                         static_cast<std::uint32_t>(low);
  // A high half of 0 means that no start time is stored, as in the default "0 0". Otherwise the
  // stored origin is kept, so the time axis continues across runs until a client sends a nonzero
  // resettime=.
  if (reset != 0 || high == 0) {
    origin = FileTimeNow();
    const std::string text =
        StrPrintf("%d %d %s", static_cast<std::int32_t>(origin & 0xFFFFFFFFu),
                  static_cast<std::int32_t>(origin >> 32), TimeString24().c_str());
    HardwareCnfPut("Glowbar", "starttime", text.c_str());
    LogMessageS("New ProfileString:" + text);
  } else {
    LogMessageS("Existing ProfileString:" + HardwareCnfGet("Glowbar", "starttime", "0 0"));
  }
  LogMessageS(StrPrintf("Glowbar monitoring started, starttime=%.3f, nowtime=%.3f", 0.0,
                        FileTimeDiffMs(origin, FileTimeNow())));
  // These are the live ScanSettings: AutoSave, AutoSaveFile and Period keep the run's values after
  // it ends.
  s.AutoSave = base.empty() ? 0 : 1;
  int counter = 0;
  s.AutoSaveFile = file.Numbered(counter);
  LogMessageS("Glowbar file=<" + s.AutoSaveFile + ">");
  if (remote) DDE_GetInt(revolutions, "revs=");
  s.Period = cycleSeconds;
  if (remote) DDE_GetDouble(s.Period, "mincycletime=");
  LogMessageS(StrPrintf("Glowbar revs=%d, cycletime=%.2fsec", revolutions, s.Period));
  // Reading stops at the first missing number and the remaining factors stay 1.0: "2 0.5" scales
  // channel 0 by 2, channel 1 by 0.5 and leaves the rest unscaled.
  std::sscanf(HardwareCnfGet("Glowbar", "scaling", "").c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf",
              &scaling[0], &scaling[1], &scaling[2], &scaling[3], &scaling[4], &scaling[5],
              &scaling[6], &scaling[7]);
  LogMessageS(StrPrintf("Glowbar scaling = %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f", scaling[0],
                        scaling[1], scaling[2], scaling[3], scaling[4], scaling[5], scaling[6],
                        scaling[7]));
  HardwareAction action("GlowBar Monitoring", 1, 0);
  MonitorClearSet("4000+#(psi=VI,del=I,dpsi=V,ddel=R),  5000+#=rawdata(DC,MDCDC(),MQ(),g)");
  const int previous = mono->DetResetMux(mono->CurCard, firstMux);
  std::array<double, 8> scaled{};
  bool lost = false;
  while (HardCancelFlag.load() == 0 && !lost) {
    // cycleStart paces the cycle, while stamp gives the one time shared by all points of the
    // cycle, so a pair and its raw readings line up.
    const std::uint64_t cycleStart = FileTimeNow();
    const std::uint64_t stamp = FileTimeNow();
    const double t = FileTimeDiffMs(origin, stamp) / 60000.0;
    std::string text = StrPrintf("time = %.3f min         \n\n", t) + kMonitorHeader;
    for (int c = firstMux; c <= lastMux; ++c) {
      mono->DetResetMux(mono->CurCard, c);
      if (!MonitorMeasure(revolutions)) {
        lost = true;
        break;
      }
      // Only M0 is scaled, for the pair computed below. The raw values are recorded unscaled and
      // with the enabled argument 0, unlike the derived point.
      scaled[static_cast<std::size_t>(c)] = CurPoint_DCDC() * scaling[static_cast<std::size_t>(c)];
      MonitorRecord(CurPoint_DC(), CurPoint_DCDC(), CurPoint_Extra(), CurPoint_Gain(), 5000 + c, t,
                    0);
      text += MonitorChannelLine(c);
      if (c % 2 == 1) {
        const double v = scaled[static_cast<std::size_t>(c - 1)],
                     i = scaled[static_cast<std::size_t>(c)];
        // With v = 12 and i = 3 the point holds 36 W, 3 A, 12 V and 4 ohm. At a current of 0.05 or
        // less the resistance is set to 10 instead of dividing by almost nothing. Channels 2 and 3
        // make the point at wavelength 4003.
        const double r = i > 0.05 ? v / i : 10.0;
        MonitorRecord(v * i, i, v, r, 4000 + c, t, 1);
        text +=
            StrPrintf("\n      %d    %.2fW    %.3fA    %.3fV    %.3fOhm                       \n\n",
                      c, v * i, i, v, r);
      }
    }
    // Leaves before the save, so the file keeps the last complete cycle.
    if (lost) break;
    // The whole set is written again after each cycle, whatever AutoSave says.
    DataFileSave(&ExpData[CurrentDataSlot], 1, 0, s.AutoSaveFile.c_str());
    HardwareStatusText(text, 0);
    GraphSelectDataSorted(6019, 0, 0, 0, 0, 0);
    DataSet& set = ExpData[CurrentDataSlot];
    // The full set has just been saved, so it can be emptied and continued under the next number.
    // The comment is copied first because the delete comes before it is written back.
    if (set.numPoints + 1000 > DataPointCapacity.load()) {
      const std::string comment = set.comment;
      DataSet_Delete(&set);
      set.mode = 6;
      std::snprintf(set.comment, sizeof set.comment, "%s", comment.c_str());
      s.AutoSaveFile = file.Numbered(++counter);
      LogMessageS("Glowbar file=<" + s.AutoSaveFile + ">");
    }
    // The period runs from cycle start to cycle start: 20 s of measuring with a period of 60 s
    // leaves about 40 s of waiting. Waiting in 100 ms slices lets a cancel through quickly. With a
    // period of 0 the next cycle follows at once.
    if (s.Period > 0) {
      std::uint64_t last = stamp;
      while (HardCancelFlag.load() == 0) {
        if (FileTimeDiffMs(cycleStart, last) > s.Period * 1000.0) break;
        last = FileTimeNow();
        WaitWithMessages(100);
      }
    }
  }
  if (previous >= 0 && previous <= 7) mono->DetResetMux(mono->CurCard, previous);
  action.End();
  LogMessage("");
}

void DDE_Glowbar() {
  // Set before the run, so that an error during it can replace the answer.
  DDE_Return = "OK";
  GlowbarMonitoring(15, 60.0, 0, 7);
}

// Chooses one of three jobs: "home" comes first, then a map when mapwvl= is above 500, and
// otherwise a plain move.
void FilterHomeMap() {
  Mono_Class* mono = CurMono;
  DDE_Return = "OK";
  if (mono == nullptr) {
    ShowErrorBox("No monochromator: there is no filter wheel to move.");
    return;
  }
  FilterWheel& f = mono->filter;
  const int saved = f.homeFilter;
  double mapWvl = -999;
  DDE_GetDouble(mapWvl, "mapwvl=");
  if (DDE_HasKey("home")) {
    int homeConst = 0;
    if (DDE_GetInt(homeConst, "homeconst=")) {
      // The new home constant is set before homing and also stored in the hardware configuration;
      // without homeconst= the present one stays in use.
      f.homeFilter = homeConst;
      HardwareCnfPutS("Hardware", "HomeFilter", StrPrintf("%d", homeConst));
    }
    HardwareAction action("Homing Filter", 1, 1);
    HardCancelFlag = 0;
    mono->FilterHome(1, 1);
    return;
  }
  if (mapWvl > 500) {
    int npts = 73, revs = 5, turns = 1;
    DDE_GetInt(npts, "npts=");
    DDE_GetInt(revs, "revs=");
    DDE_GetInt(turns, "turns=");
    // Points per turn divide the turn: none would divide by zero.
    if (npts < 1) {
      ShowErrorBox("npts= must be at least 1: the filter map was not started.");
      return;
    }
    turns = std::clamp(turns, 1, 20);
    HardwareAction action("Filter Map", 1, 1);
    HardCancelFlag = 0;
    HardwareStatusText("Preparing for mapping ...");
    mono->Wvl(static_cast<float>(mapWvl));
    // Positions count from the bare home sensor.
    f.homeFilter = 0;
    mono->FilterHome(1, 1);
    DataSet& set = ExpData[CurrentDataSlot];
    DataSet_Delete(&set);
    DataSet_Delete(&GenData[CurrentDataSlot]);
    set.mode = 0;
    set.stamp1Kind = 1;
    set.stamp2Kind = 0;
    std::snprintf(set.comment, 80, "fmap, revs=%d, saved_homeconst=%.1f", revs,
                  static_cast<double>(saved));
    CurrentPsg()->SampleType = 0;
    GraphRefresh(0);
    GraphSetData(6013, 0);
    const int positions = f.positions;
    for (int i = 0; i < turns * npts; ++i) {
      const int k = i / npts;
      // x is the position within the current turn. With npts = 10, 5 positions and i = 13, k is 1
      // and x is 0.3 * 5 = 1.5.
      const double x = (static_cast<double>(i) / npts - k) * positions;
      mono->FilterMoveTo(static_cast<float>(x));
      const double y = mono->FilterPos();
      // A failed reading leaves by break, not return, because the home constant and the filter
      // must still be restored after the loop.
      if (LowLevelAcquire(DetChannels()[1], revs, 0, nullptr) == kAcqNotMeasured ||
          notinitall() != 0)
        break;
      const double dc = CurPoint_DC();
      const double angle = CurrentAngleBase()->AngleGet();
      MeasPointResults r;
      r.psi = r.delta = dc;
      r.psiSigma = r.deltaSigma = -1;
      // Stores the position read back from the wheel, not the one asked for, and adds the finished
      // turns so that they do not overlap: 1.5 in the second turn of 5 positions becomes 6.5 *
      // stepsPerPos.
      ScanRecordResults(r, mapWvl, angle, 0, (mono->FilterPos() + k * positions) * f.stepsPerPos, 1,
                        0, 0);
      GraphSelectDataSorted(6019, 0, 0, 0, 1, 0);
      HardwareStatusText(StrPrintf("i=%d or %d (%.3f), %d, wvl=%.1f, ang=%.2f, DC=%.5f, x=%.3f, "
                                   "y=%.0f               \n",
                                   i, npts, static_cast<double>(k * positions), positions, mapWvl,
                                   angle, dc, x, y),
                         0);
      // Tested after the point is recorded, so a cancel keeps the last reading.
      if (HardCancelFlag.load() != 0) break;
    }
    HardwareStatusText("Homing Filter ...");
    // The saved constant must be back before this homing, or positions would go on counting from
    // the bare sensor. Then the filter and the monochromator are set for the mapped wavelength.
    f.homeFilter = saved;
    mono->FilterHome(1, 1);
    mono->FilterForWvl(static_cast<float>(mapWvl));
    mono->Wvl(static_cast<float>(mapWvl));
    return;
  }
  HardwareAction action("Moving Filter", 1, 1);
  HardCancelFlag = 0;
  // Later sources win: the present position, the bare argument, then x=, f= and filter=. For "x=3"
  // strtod yields 0, which x= then replaces with 3. With no argument the target is the present
  // position.
  double position = mono->FilterPos();
  if (!DDE_Args.empty()) position = std::strtod(DDE_Args.c_str(), nullptr);
  DDE_GetDouble(position, "x=");
  DDE_GetDouble(position, "f=");
  DDE_GetDouble(position, "filter=");
  mono->FilterMoveTo(static_cast<float>(position));
}
