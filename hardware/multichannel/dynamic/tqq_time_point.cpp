// One time point of the dynamic acquisition, and the single measurement.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "core/profile_files.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/remote_check.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_init.h"
#include "hardware/multichannel/acquire/tqq_signal.h"
#include "hardware/multichannel/dynamic/tqq_dynamic.h"
#include "hardware/multichannel/dynamic/tqq_dynamic_state.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/scan_acquire.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"

namespace {

constexpr double kTpDeg = 180.0 / 3.14159265358979323846;
constexpr std::uint32_t kTpLinkBit = 0x0008;  // the initialisation flag of a live link

void TpPutInt(std::FILE* f, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                              static_cast<unsigned char>(u >> 16),
                              static_cast<unsigned char>(u >> 24)};
  std::fwrite(b, 1, 4, f);
}

void TpPutFloat(std::FILE* f, float v) {
  std::uint32_t u = 0;
  std::memcpy(&u, &v, 4);
  TpPutInt(f, static_cast<std::int32_t>(u));
}

void TpPutText(std::FILE* f, const char* text, std::size_t size) {
  std::vector<char> field(size, '\0');
  std::strncpy(field.data(), text, size - 1);
  std::fwrite(field.data(), 1, size, f);
}

// The run's time in minutes of a measurement: the controller's milliseconds
// since the start of its acquisition, after the offset of earlier runs.
double TpTime() { return TqqAcq.elapsed / 60000.0 + TqqDynRun().timeOffset.load(); }

// One pwdata line: the time, the phase, the alignment signal, the status
// values and three channels' DC and coefficients.
void TpPwLine(double time) {
  std::FILE* f = TqqDynFilesOpen().pwdata;
  if (f == nullptr) return;
  const TqqAcqState& a = TqqAcq;
  const TqqPSG_Class& g = TqqPSG();
  std::fprintf(f, "\n%f\t%f\t%f", time, a.phase * kTpDeg, static_cast<double>(a.align[0]));
  for (float v : a.statusFloats) std::fprintf(f, "\t%f", static_cast<double>(v));
  for (double part : {0.4, 0.5, 0.6}) {
    const auto i = static_cast<std::size_t>(part * TqqChannels.count);
    std::fprintf(f, "\t%f\t%f\t%f\t%f\t%f", g.DC[i], g.a2[i], g.b2[i], g.a4[i], g.b4[i]);
  }
}

// The queued dark-offset correction, between two time points: the
// controller's acquisition stopped, the offsets measured, the acquisition
// started again with the time going on.
void TpDcOffsetRun(const TqqDynSettings& s) {
  TqqDynRunState& r = TqqDynRun();
  const int revs = r.dcRevs.load();
  TqqAcqStop();
  const int done = TqqDcOffsetCorrect(revs);
  r.timeOffset = r.timeOffset.load() + (TickMs() - r.startTick.load()) / 60000.0;
  TqqSelectChannels(-3);
  TqqAcqStart(kTqqModeMeasure, s.revs, 0);
  r.startTick = TqqAcq.startTick;
  LogMessageS(StrPrintf("Dynamic acquisition: dark offsets %s (%d revolutions)",
                        done != 0 ? "corrected" : "NOT corrected", revs));
  r.dcResult = done;
  r.dcDone = 1;
}

// Measures once into the generator: true when the data came in. A lost link
// ends the run with its error.
bool TpMeasure(const TqqDynSettings& s) {
  TqqAcq.noPhaseCorr = s.noPhaseCorr;
  TqqAcq.rtMark = TqqDynRun().ctlMark.load();
  const int status = GetData(1, s.revs);
  if (status == kTqqAcqValid || (TqqSimulate != 0 && status == 1)) return true;
  if (SysInitFlagsHave(kTpLinkBit) == 0) {
    HardCancelFlag = 1;
    const std::string text =
        "ZOLTA32 lost communication with remote hardware, ending data collection.";
    TqqDynEndTextSet(text);
    TqqDynPublish("Error: " + text);
  }
  return false;
}

void TpSkipped(int status, const char* why) {
  TqqDynRunState& r = TqqDynRun();
  ++r.skipped;
  const double time = TqqDynNowMinutes();
  LogMessageS(
      StrPrintf("Dynamic acquisition: the time point at %.3f min was skipped: %s", time, why));
  if (TqqDynCycleSettings().report != 0 && HardCancelFlag.load() == 0)
    TqqDynPublish(StrPrintf("Time=%.3f, Skipped: %s (status %d)", time, why, status));
}

// What the fit of one time point gives the status and report lines.
struct TpFitParm {
  std::string name;
  double value = 0, bar = 0;  // the bar is the fit's 90 % bar
};
struct TpFitResult {
  bool done = false;
  double mse = 0;
  std::vector<TpFitParm> parms;
};

// The model fitted to the time point just stored (the last list-count
// points of the set), its free parameters in fit order, and the history's
// next column. The fit reports to no window: it runs on the worker while
// the data lock keeps every command (and the fit thread) away. A failed fit
// turns the fit off for the rest of the run.
TpFitResult TpFit(int lastPoint) {
  FitParmSet& fitParms = ProgramFitProblem().parms;
  TpFitResult out;
  // Expanded again: a command between two time points may have changed the
  // model or the parameter list the last expansion pointed into.
  if (FitParmExpandAll(ProgramFitProblem()) != 0 && fitParms.nfit > 0) {
    FitRunOptions o;
    o.type = 2;
    o.logStop = 0;
    const FitSummary sum = ProgramFitRun(o, FitIterationCallback{});
    out.done = sum.result != 0;
  }
  if (!out.done) {
    TqqDynFitOff();
    if (FitStopRequest.load() == 0 && FitExternalAbort.load() == 0)
      TqqDynPublish("Error: Model Fit Error");
    WaitWithMessages(100);
    FitStopRequest = 0;
    FitExternalAbort = 0;
    return out;
  }
  out.mse = ProgramFitProblem().mse;
  for (int i = 0; i < fitParms.nfit2; ++i) {
    const int k = ProgramFitProblem().system.freeIndex[i];
    if (k < 0 || k >= fitParms.nfit || fitParms.records[k].value == nullptr) continue;
    out.parms.push_back(
        {fitParms.records[k].name, *fitParms.records[k].value, ProgramFitProblem().system.da[i]});
  }
  PtByPtHistoryAppend(lastPoint);
  return out;
}

}  // namespace

void TqqDynWriteBdtHeader(std::FILE* f, const DataSet& set, const TqqDynSettings& s,
                          const TqqDynChannelList& list) {
  TpPutText(f, "Incrementally saved dynamic data", 80);
  TpPutInt(f, -1);
  TpPutText(f, set.methodLine, 500);
  TpPutInt(f, -10);
  TpPutInt(f, s.typeCode[0]);
  TpPutFloat(f, static_cast<float>(s.angle));
  TpPutInt(f, static_cast<std::int32_t>(list.wvl.size()));
  for (float w : list.wvl) TpPutFloat(f, w);
  std::fflush(f);
}

namespace {

// The anisotropy sign of the recorded angle ([Hardware] aniso_angle; 1
// when absent or 0).
double TpAnisoSign() {
  const double v = std::atof(HardwareCnfGet("Hardware", "aniso_angle", "1").c_str());
  return v != 0 ? v : 1.0;
}

// One polarizer position of the anisotropic time point: the move (direct
// ones save the motor state), the discarded revolutions, the measurement,
// one calibration record per channel at the angle reached, and the
// reduction at reduceAt (the current angle when above 99998). False when
// the measurement failed.
bool TpAnisoPosition(const TqqDynSettings& s, double pol, bool direct, float reduceAt) {
  TqqPSG_Class& g = TqqPSG();
  // TqqPolMoveTo's move without its reading of "backlash=": the loop's
  // start read it with the command (another command's arguments may be
  // current by now).
  if (direct || TqqSimulate == 0) {
    g.TqqPolMove(pol);
    SaveCal();
  }
  TqqDiscardRevs(s.kills);
  if (!TpMeasure(s)) return false;
  const float at = TqqPolPos();
  if (TqqRecordAdd(at) == 0) return false;
  TqqReduce(0, reduceAt > 99998.0f ? at : reduceAt, 1);
  return true;
}

// The anisotropic time point: three polarizer positions (four with high
// accuracy), each channel's Jones ratios fitted to its records, three
// points per channel (AnE, Asp, Aps of the mode). False when a measurement
// failed (the time point is then skipped).
bool TpAnisotropic(const TqqDynSettings& s, const TqqDynChannelList& list, DataSet& set,
                   TqqDynMeasured* out) {
  TqqPSG_Class& g = TqqPSG();
  const bool high = s.highAccuracy != 0;
  g.pointsPerChannel = 0;
  g.recordStride = high ? 4 : 3;
  const float a = static_cast<float>(g.Az1);
  if (!TpAnisoPosition(s, g.Az1 + 45, false, 99999.0f)) return false;
  const double time1 = TpTime();
  out->x = TqqAcq.quadX, out->y = TqqAcq.quadY, out->intensity = TqqAcq.quadSum;
  const int n = static_cast<int>(list.channel.size());
  const double angle = s.angle * TpAnisoSign();
  // The start values' points of the three positions.
  std::vector<DataPoint> start(3 * static_cast<std::size_t>(n));
  for (int k = 0; k < 3; ++k) {
    if (k == 1 && !TpAnisoPosition(s, g.Az1, false, a - 45)) return false;
    if (k == 2 && !TpAnisoPosition(s, g.Az1 + 90, true, a - 45)) return false;
    for (int j = 0; j < n; ++j)
      TqqStorePsiDelta(start[static_cast<std::size_t>(k * n + j)],
                       list.channel[static_cast<std::size_t>(j)], s.typeCode[k], angle, 0, 0);
  }
  if (high && !TpAnisoPosition(s, g.Az1 - 45, true, 99999.0f)) return false;
  out->time = (time1 + TpTime()) / 2;
  std::vector<DataPoint> points(start.size());
  for (int j = 0; j < n; ++j) {
    const int i = list.channel[static_cast<std::size_t>(j)];
    const auto z = [&](const DataPoint& p) {
      return std::polar(std::tan(p.value1 / kTpDeg), p.value2 / kTpDeg);
    };
    const std::complex<double> z4 = std::polar(std::tan(g.Psi[i] / kTpDeg), g.Delta[i] / kTpDeg);
    const TqqJonesRatios r = TqqJonesFit(
        i, z(start[static_cast<std::size_t>(j)]), z(start[static_cast<std::size_t>(n + j)]),
        z(start[static_cast<std::size_t>(2 * n + j)]), high ? &z4 : nullptr);
    for (int k = 0; k < 3; ++k) {
      DataPoint& p = points[static_cast<std::size_t>(k * n + j)];
      p = start[static_cast<std::size_t>(k * n + j)];
      TqqRatioPoint(r.ratio[k], r.sigma[k][0], r.sigma[k][1], p);
      p.time = static_cast<float>(out->time);
      p.extra1 = static_cast<float>(out->time);
      p.selected = 1;
    }
  }
  TqqDynDataLock lock(false);
  if (!lock.held()) {
    TpSkipped(0, "the data set was busy");
    return false;
  }
  for (const DataPoint& p : points) {
    if (set.numPoints >= DataPointCapacity.load()) break;
    set.points[set.numPoints++] = p;
  }
  DataChanged = 1;
  return true;
}

}  // namespace

void TqqAcquirePoint() {
  TqqDynRunState& r = TqqDynRun();
  if (r.running.load() == 0) return;
  const TqqDynSettings& s = TqqDynCycleSettings();
  const TqqDynChannelList& list = TqqDynCycleChannels();
  if (r.dcRequest.exchange(0) != 0) TpDcOffsetRun(s);
  DataSet& set = ExpData[std::clamp(r.acqSet.load(), 0, kDataSlots - 1)];
  const int n = static_cast<int>(list.channel.size());
  // A simulation replays its stored points: its last time point ends at
  // their count, and is replayed too.
  const bool simulated = TqqSimulate != 0;
  const int room = simulated ? std::min(TqqSimulationPoints, DataPointCapacity.load()) + 1
                             : DataPointCapacity.load();
  if (set.numPoints + s.pointsPerChannel * n >= room) {
    HardCancelFlag = 1;
    TqqDynEndTextSet("Maximum # of data points exceeded");
    if (r.remoteAtStart.load() == 0 && !simulated) {
      TqqAcqStop();
      ShowErrorBoxFlag("Maximum # of data points exceeded", 1);
    } else {
      TqqDynPublish("Maximum # of data points exceeded");
    }
    return;
  }
  TqqPSG_Class& g = TqqPSG();
  if (s.dataTypeChoice == 2 && !simulated) {
    TqqDynMeasured m;
    m.anisotropic = true;
    if (TpAnisotropic(s, list, set, &m))
      TqqDynStoreTimePoint(s, list, m);
    else if (HardCancelFlag.load() == 0)
      TpSkipped(TqqAcq.lastStatus, "an anisotropic measurement failed");
    return;
  }
  if (!TpMeasure(s)) {
    if (HardCancelFlag.load() == 0) TpSkipped(TqqAcq.lastStatus, "the measurement failed");
    return;
  }
  if (simulated) {
    // The stored point's own time, no alignment signal and unit intensity.
    TqqDynStoreTimePoint(s, list, {set.points[set.numPoints].time, 0.0, 0.0, 1.0, 0});
    return;
  }
  double time = TpTime();
  double x = TqqAcq.quadX, y = TqqAcq.quadY, intensity = TqqAcq.quadSum;
  int twoZone = 0;
  if (s.highAccuracy != 0) {
    const double time1 = time;
    for (int i = 0; i < TqqChannels.count; ++i) {
      g.a2z[i] = g.a2[i], g.b2z[i] = g.b2[i], g.coefErrZ[i] = g.coefErr[i];
      if (RceDetConfig.rceFlag != 0) g.a4z[i] = g.a4[i], g.b4z[i] = g.b4[i];
    }
    g.firstZonePol = static_cast<double>(TqqPolPos());
    const double p = static_cast<double>(TqqPolPos()), a = g.Az1, u = std::fabs(s.polSetting);
    double next = 0;
    if (RceDetConfig.rceFlag != 0)
      next = p - a >= 0 ? a + u - 90 : a + u;
    else
      next = p - a >= 0 ? a - u : a + u;
    // The move alone: the worker reads no command's arguments (a command
    // of another thread may be running).
    g.TqqPolMove(next);
    TpPwLine(time1);
    TqqDiscardRevs(s.kills);
    if (!TpMeasure(s)) {
      if (HardCancelFlag.load() == 0) TpSkipped(TqqAcq.lastStatus, "the second measurement failed");
      return;
    }
    time = (time1 + TpTime()) / 2;
    TpPwLine(time);
    x = (x + TqqAcq.quadX) / 2, y = (y + TqqAcq.quadY) / 2;
    intensity = (intensity + TqqAcq.quadSum) / 2;
    twoZone = 1;
  } else {
    TpPwLine(time);
  }
  TqqDynStoreTimePoint(s, list, {time, x, y, intensity, twoZone});
}

void TqqDynStoreTimePoint(const TqqDynSettings& s, const TqqDynChannelList& list,
                          const TqqDynMeasured& m) {
  TqqDynRunState& r = TqqDynRun();
  DataSet& set = ExpData[std::clamp(r.acqSet.load(), 0, kDataSlots - 1)];
  const int n = static_cast<int>(list.channel.size());
  TqqPSG_Class& g = TqqPSG();
  const double time = m.time, x = m.x, y = m.y, intensity = m.intensity;
  // The vibration test is the run's own: its time points give the squared
  // harmonic moduli, and the reductions of every other procedure (and of
  // the next run without it) stay Psi and Delta.
  const bool simulated = TqqSimulate != 0;
  // An anisotropic time point has reduced and stored its points itself.
  if (!simulated && !m.anisotropic) {
    const int vibration = TqqModel.vibrationTest;
    TqqModel.vibrationTest = s.vibeTest;
    TqqReduce(m.twoZone, 99999.0f, 0);
    TqqModel.vibrationTest = vibration;
  }
  TpFitResult fit;
  if (!m.anisotropic) {
    // A cancel does not give the time point up: it was measured, and the
    // lock comes within the bound (a command that waits for the loop
    // offers its hold).
    TqqDynDataLock lock(false);
    if (!lock.held()) {
      TpSkipped(0, "the data set was busy");
      return;
    }
    std::FILE* bdt = TqqDynFilesOpen().bdt;
    if (bdt != nullptr) TpPutFloat(bdt, static_cast<float>(time));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int j = 0; j < n; ++j) {
      const int i = list.channel[static_cast<std::size_t>(j)];
      const bool measured = TqqChanMeasured[static_cast<std::size_t>(i)] != 0;
      // (A simulation's point is already there: the store leaves it as it
      // is, and the record saves its values.)
      const DataPoint* stored = nullptr;
      if (measured && set.numPoints < DataPointCapacity.load()) {
        DataPoint& p = set.points[set.numPoints];
        stored = &p;
        TqqStorePsiDelta(p, i, s.typeCode[0], s.angle, time, time);
        const auto at = static_cast<std::size_t>(j);
        const bool graph = at >= s.graph.size() || s.graph[at] != 0;
        const bool fit = at >= s.fit.size() || s.fit[at] != 0;
        p.selected = graph && set.stamp1Kind == 0 ? 1 : (fit ? 2 : 0);
        ++set.numPoints;
        // With depolarisation a second point follows: the depolarisation
        // (percent) in place of Psi, its bar in place of Psi's.
        if (s.dataTypeChoice == 1 && !simulated && set.numPoints < DataPointCapacity.load()) {
          DataPoint& d = set.points[set.numPoints];
          TqqStorePsiDelta(d, i, s.typeCode[1], s.angle, time, time);
          d.value1 = static_cast<float>(g.psi2[i]);
          d.sigma1 = static_cast<float>(g.del2[i]);
          d.selected = 1;
          ++set.numPoints;
        }
      }
      // A channel not measured keeps its place in the record, as no number.
      if (bdt != nullptr && simulated) {
        TpPutFloat(bdt, stored != nullptr ? stored->value1 : nan);
        TpPutFloat(bdt, stored != nullptr ? stored->value2 : nan);
        TpPutFloat(bdt, stored != nullptr ? stored->sigma1 : nan);
        TpPutFloat(bdt, stored != nullptr ? stored->sigma2 : nan);
      } else if (bdt != nullptr) {
        TpPutFloat(bdt, measured ? static_cast<float>(g.Psi[i]) : nan);
        TpPutFloat(bdt, measured ? static_cast<float>(g.Delta[i]) : nan);
        TpPutFloat(bdt, measured ? static_cast<float>(g.PsiErr[i]) : nan);
        TpPutFloat(bdt, measured ? static_cast<float>(g.DeltaErr[i]) : nan);
      }
    }
    if (bdt != nullptr) std::fflush(bdt);
    DataChanged = 1;
    if (s.fitRealTime != 0) fit = TpFit(set.numPoints - 1);
  }
  ++r.timePoints;
  // A simulation's clock is its points' times: the mark is published when
  // a time point reaches it.
  if (simulated && r.realTimeMark.load() <= time) {
    TqqDynPublish(StrPrintf("Realtime=%.3f", static_cast<double>(r.realTimeMark.load())));
    r.realTimeMark = kTqqNoMark;
  }
  if (std::FILE* f = TqqDynFilesOpen().pwdata) std::fflush(f);
  if (std::FILE* f = TqqDynFilesOpen().alignLog) {
    std::fprintf(f, "\n%f\t%f\t%f\t%f", time, x, y, intensity);
    std::fflush(f);
  }
  std::string text = StrPrintf(
      "\nAcquiring Dynamic Data \n\n    Time = %.3f minutes  (Data Buffer is %.0f%% full)     \n"
      "      Alignment:   X=%.1f  Y=%.1f       \n      Intensity:  %.4f     ",
      time, set.numPoints * 100.0 / std::max(1, DataPointCapacity.load()), x, y, intensity);
  if (fit.done) {
    text += StrPrintf("\n\n    MSE=%.4f      ", fit.mse);
    for (const TpFitParm& f : fit.parms)
      text += StrPrintf("\n         %s=%.5g%c%.5g       ", f.name.c_str(), f.value, '\xb1', f.bar);
  }
  if (s.logPwData != 0) {
    const TqqAcqState& a = TqqAcq;
    text +=
        StrPrintf("\n\nPW Data: %f\xb1%f, %f, %f, %f, %f, %f", a.phase * kTpDeg,
                  static_cast<double>(a.align[0]), static_cast<double>(a.statusFloats[0]),
                  static_cast<double>(a.statusFloats[1]), static_cast<double>(a.statusFloats[2]),
                  static_cast<double>(a.statusFloats[3]), static_cast<double>(a.statusFloats[4]));
  }
  HardwareStatusText(text);
  if (s.report != 0) {
    const std::uint32_t tick = TickMs();
    // (A simulation's time is its point's: the clock is the tick itself.)
    const auto sysClk = static_cast<std::int32_t>(
        simulated ? tick
                  : tick - static_cast<std::uint32_t>((TqqDynNowMinutes() - time) * 60000.0 + 0.5));
    std::string line = StrPrintf("Time=%.3f, SysClk=%d", time, sysClk);
    if (fit.done) {
      line += StrPrintf(", MSE=%.4f", fit.mse);
      for (const TpFitParm& f : fit.parms)
        line += StrPrintf(", %s=%.5g%c%.5g", f.name.c_str(), f.value, '\xb1', f.bar);
    }
    line += StrPrintf(", AlignX=%.1f, AlignY=%.1f, Intensity=%.4f ", x, y, intensity);
    if (s.rawReport != 0) {
      line += ", RawData[";
      for (int j = 0; j < n; ++j) {
        const int i = list.channel[static_cast<std::size_t>(j)];
        const auto k = static_cast<std::size_t>(i);
        if (k < s.rawdata.size() && s.rawdata[k] != 0 && TqqChanMeasured[k] != 0)
          line += StrPrintf("%d:%.3f %.2f  ", i, g.Psi[i], g.Delta[i]);
      }
      line += "]";
    }
    TqqDynPublish(line);
  }
  ++r.graphCounter;
  // The graph follows every interval's time point, never faster.
  if (s.graphUpdate != 0 && r.graphCounter.load() >= s.updateInterval) {
    r.graphCounter = 0;
    TqqDynGraphRefresh();
  }
}

int TqqSingleMeasurement(double polSetting) {
  if (TqqSimulate != 0) return 0;
  const TqqDynSettings s = TqqDynSettingsGet();
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  DataSet_Delete(&set);
  set.mode = 0;
  RemoteDisplayStatus(3);
  HardwareAction action("Performing Single Measurement", 0, 1);
  HardwareStatusText("Acquiring Data ...");
  InstrumentSettingsRec kept = InstrumentSettings;
  InstrumentSettings.highAccuracy = s.highAccuracy;
  InstrumentSettings.polSetting = polSetting;
  InstrumentSettings.dataType = 0;
  TqqPSG().nominalPol = polSetting;
  for (int i = 0; i < TqqChannels.count && i < static_cast<int>(s.acquire.size()); ++i)
    TqqChanEnabled[static_cast<std::size_t>(i)] = s.acquire[static_cast<std::size_t>(i)];
  TqqSelectChannels(-3);
  const int result =
      InstrumentScanAcquire(CurrentDataSlot, 0, s.revs, polSetting, s.angle, 0.0, 0.0);
  InstrumentSettings = kept;
  for (int k = 0; k < set.numPoints; ++k) set.points[k].type = s.typeCode[0];
  set.methodLine[0] = set.rtMethodLine[0] = '\0';
  MethodLineSource header;
  TqqPSG_FillDataHeader(header);
  BuildMeasMethodDescription(&set, header);
  DataSet_ParseMethod(&set, nullptr, 0, 0);
  if (DDE_mode.load() != 0 && s.report != 0) TqqDynPublish("Data");
  action.End();
  RemoteDisplayStatus(2);
  return result == 0 ? 1 : 0;
}
