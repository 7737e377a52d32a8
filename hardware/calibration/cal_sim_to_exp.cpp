#include "hardware/calibration/cal_sim_to_exp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "data/data_file.h"
#include "data/data_point_sort.h"
#include "data/data_set.h"
#include "hardware/calibration/cal_client_file.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_point_result.h"
#include "remote/dde_args.h"

namespace {

// The points that take part: those of the first point's detector and slot.
struct SimKey {
  int det = 0, slot = 0;
  bool Matches(const CalPoint& p) const { return p.Detector == det && p.Slot == slot; }
};

SimKey SimFrameStart(PSG_Class& g) {
  SimKey key;
  if (g.SavedCount > 0) key.det = g.SavedCalPoints[0].Detector, key.slot = g.SavedCalPoints[0].Slot;
  g.WorkingSetUpdate();
  g.fitptos = DDE_mode.load() != 0 && DDE_GetFlagWord("fitptos", 0) != 0 ? 1 : 0;
  return key;
}

bool SimTraceOn() { return DL_Calib.load() > 0; }

// The sample type and retarder mode the user measures with: the
// reductions set their own, which a following measurement must not
// inherit.
class SimModesKept {
 public:
  explicit SimModesKept(PSG_Class& g)
      : g_(g), sampleType_(g.SampleType), retarderMode_(g.RetarderMode) {}
  ~SimModesKept() {
    g_.SampleType = sampleType_;
    g_.RetarderMode = retarderMode_;
  }
  SimModesKept(const SimModesKept&) = delete;
  SimModesKept& operator=(const SimModesKept&) = delete;

 private:
  PSG_Class& g_;
  const int sampleType_, retarderMode_;
};

// The full calibration array back as the working points, their generated
// values recomputed.
void SimFrameEnd(PSG_Class& g) {
  for (int i = 0; i < g.SavedCount; ++i)
    g.CalPoints[static_cast<std::size_t>(i)] = g.SavedCalPoints[static_cast<std::size_t>(i)];
  g.PointCount = g.SavedCount;
  g.CalSlotsPrepare();
  g.CalSetsGenerate(-999);
  g.fitptos = 0;
  g.WorkingSetUpdate();
}

// The matching points that keep selects, as the working points; the
// number of them with the retarder in the beam.
int SimSelect(PSG_Class& g, const SimKey& key, const std::function<bool(const CalPoint&)>& keep) {
  int n = 0, retarder = 0;
  for (int i = 0; i < g.SavedCount; ++i) {
    const CalPoint& p = g.SavedCalPoints[static_cast<std::size_t>(i)];
    if (!key.Matches(p) || !keep(p)) continue;
    g.CalPoints[static_cast<std::size_t>(n++)] = p;
    if (p.RetarderFlag != 0) ++retarder;
  }
  g.PointCount = n;
  return retarder;
}

void SimReduce(PSG_Class& g) {
  g.CalSlotsPrepare();
  for (int i = 0; i < g.PointCount; ++i) g.Fit_s2s3(g.CalPoints[static_cast<std::size_t>(i)]);
  g.fitNCS(g.RetarderMode);
}

// The sample type and retarder mode of the reduction: with the retarder
// when the generator's ellipsometer type for these points says so.
void SimModes(PSG_Class& g, int retarderPoints) {
  const bool withRetarder = g.GetEllips_Type(retarderPoints) != 0;
  g.SampleType = withRetarder ? 5 : 0;
  g.RetarderMode = withRetarder ? 1 : 0;
}

// Data set 0 as the current set, marked as the calibration's data: an
// R-Theta map (mode 2) whose Theta is the code of the reduction (the
// zones, all points, the Mueller matrix), so that each reduction is one
// position of the set.
void SimSetZero(const std::string& comment) {
  CurrentDataSlot = 0;
  DataSet& set = ExpData[0];
  set.mode = 2;
  set.savedMode = 0;
  set.stamp1Kind = 0;
  set.stamp2Kind = 0;
  std::snprintf(set.comment, sizeof set.comment, "%s", comment.c_str());
}

// The theta code is the map's Theta, which a point keeps as its stamp
// (its time is the R of the map, 0 here).
void SimRecord(const PSG_Class& g, double theta) {
  if (g.PointCount <= 0) return;
  const CalPoint& first = g.CalPoints[0];
  ScanRecordPoint(first.wvl, first.ang, 0, theta, 1, 0, 0);
}

void SimTracePoints(const PSG_Class& g) {
  LogDiagnoseEx("SimToExp:", 0);
  for (int i = 0; i < g.PointCount; ++i) {
    const CalPoint& p = g.CalPoints[static_cast<std::size_t>(i)];
    LogDiagnoseS(StrPrintf("\ti=%d, w=%.3f, det=%d, psidelslot=%d, p=%.3f, az=%.3f, el=%.3f", i,
                           p.wvl, p.Detector, p.Slot, p.pol - g.Polarizer.ps, p.az, p.el));
  }
}

void SimSortZero() {
  DataSet& set = ExpData[0];
  if (set.points == nullptr || set.numPoints < 2) return;
  DataPointSetSortKeys({1, 2, 3});
  std::qsort(set.points, static_cast<std::size_t>(set.numPoints), sizeof(DataPoint),
             DataPointCompareByKey);
}

}  // namespace

double SimYDTarget(double psi) { return std::clamp(psi, 15.0, 75.0); }

void SimYDNearer(double a, double target, SimYDPair* pair) {
  if (std::fabs(a - target) < std::fabs(pair->plus - target)) pair->plus = a;
  if (std::fabs(a + target) < std::fabs(pair->minus + target)) pair->minus = a;
}

void SimToExp(PSG_Class& g, int pts, double span, int simyd) {
  // The file is checked before anything is reduced or recorded.
  std::string savePath, error;
  if (DDE_mode.load() != 0 && DDE_HasKey("expsave=") &&
      !CalClientFile("expsave=", &savePath, &error)) {
    ShowErrorBoxS(error);
    return;
  }
  const SimModesKept modes(g);
  const SimKey key = SimFrameStart(g);
  const int retarder = SimSelect(g, key, [](const CalPoint&) { return true; });
  if (g.PointCount > 0) {
    if (SimTraceOn()) SimTracePoints(g);
    SimModes(g, retarder);
    g.CalSlotsPrepare();
    g.MM_set_codes();
    for (int i = 0; i < g.PointCount; ++i) g.Fit_s2s3(g.CalPoints[static_cast<std::size_t>(i)]);
    g.fitNCS(g.RetarderMode);
    SimSetZero(simyd != 0
                   ? StrPrintf("[simYD+SimToExp data: UseVeltrin=%d, EllipsometerType=%d, "
                               "CalibrationData=%.0fx%d, Theta:-1=-pol, 0=zone, +1=+pol, "
                               "+2=AllCalPts, +3=AllJones, +4=AllMMatrix]",
                               g.RetarderMode, g.SampleType, span, pts)
                   : StrPrintf("[SimToExp data: CalibrationUseVeltrin=%d, EllipsometerType=%d, "
                               "Theta:+2=AllCalPts, +3=AllMMatrix]",
                               g.RetarderMode, g.SampleType));
    SimRecord(g, 2);
    g.SampleType = 7;
    g.MM_prep();
    g.Fit_MM(g.RetarderMode);
    SimRecord(g, 3);
    SimSortZero();
    if (!savePath.empty()) DataFileSave(&ExpData[0], 1, 0, savePath.c_str());
  }
  SimFrameEnd(g);
}

SimYDResults simYD(PSG_Class& g, int record) {
  const SimModesKept modes(g);
  const SimKey key = SimFrameStart(g);
  SampleElement& e = g.Sample;
  const int s = std::clamp(key.slot, 0, kPsgSlots - 1);
  SimYDResults out;
  for (double* group : {out.zone, out.minus, out.plus}) {
    group[0] = e.SlotPsi[s], group[1] = -1, group[2] = e.SlotDelta[s], group[3] = -1;
  }
  const double target = SimYDTarget(e.SlotPsi[s]);
  SimYDPair par, prae;
  int hcomp = 0;
  for (int i = 0; i < g.SavedCount; ++i) {
    const CalPoint& p = g.SavedCalPoints[static_cast<std::size_t>(i)];
    if (!key.Matches(p)) continue;
    const double a = p.pol - g.Polarizer.ps;
    if (p.RetarderFlag != 0) {
      SimYDNearer(a, target, &par);
      ++hcomp;
    } else {
      SimYDNearer(a, target, &prae);
    }
  }
  SimModes(g, hcomp);
  if (SimTraceOn())
    LogDiagnoseS(
        StrPrintf("Num=%d, bNum=%d, ndet=%d, npsidel=%d, ptarget=%.2f, "
                  "prae_plus,minus=%.2f,%.2f, hcomp=%d, par_plus,minus=%.2f,%.2f",
                  g.PointCount, g.SavedCount, key.det, key.slot, target, prae.plus, prae.minus,
                  hcomp, par.plus, par.minus));
  auto azimuth = [&g](const CalPoint& p) { return p.pol - g.Polarizer.ps; };
  auto pair = [&](const CalPoint& p) -> const SimYDPair& {
    return p.RetarderFlag != 0 ? par : prae;
  };
  // One pass: the points it selects reduced, the slot's result into group.
  auto pass = [&](const std::function<bool(const CalPoint&)>& keep, double* group, double theta,
                  const char* comment) {
    const int retarder = SimSelect(g, key, keep);
    if (g.PointCount <= 0 || (g.RetarderMode != 0 && retarder == 0)) return false;
    SimReduce(g);
    group[0] = e.SlotPsi[s], group[1] = e.SlotPsiErr[s];
    group[2] = e.SlotDelta[s], group[3] = e.SlotDeltaErr[s];
    if (record != 0) {
      if (comment != nullptr) SimSetZero(comment);
      SimRecord(g, theta);
    }
    return true;
  };
  const std::string comment = StrPrintf(
      "[simYD data: UseVeltrin=%d, EllipsometerType=%d, pol=%.3f, Theta:-1=-pol, "
      "0=zone, +1=+pol]",
      g.RetarderMode, g.SampleType, prae.plus);
  const bool zone = pass(
      [&](const CalPoint& p) {
        return SimYDWithin(azimuth(p), pair(p).plus) || SimYDWithin(azimuth(p), pair(p).minus);
      },
      out.zone, 0, comment.c_str());
  const bool plus =
      zone && pass([&](const CalPoint& p) { return SimYDWithin(azimuth(p), pair(p).plus); },
                   out.plus, 1, nullptr);
  if (plus)
    pass([&](const CalPoint& p) { return SimYDWithin(azimuth(p), pair(p).minus); }, out.minus, -1,
         nullptr);
  if (record != 0) SimSortZero();
  SimFrameEnd(g);
  return out;
}
