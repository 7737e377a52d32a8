// The peak search and the sweep fits: the coarse sweep over the expected
// range and the fine sweep around its best point (CoarseA), the fine sweep
// around an estimate (TakeDatafine), the peak fit of a sweep into one point
// of a deviation fitter (SweepFit), and the refit of every kept sweep with
// the deviation fit over them (FitTest).
#include <algorithm>
#include <cmath>

#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/prism/bf_fitter.h"
#include "hardware/prism/prism_experiment.h"
#include "reports/rtf_window.h"

// Copies the current settings into the fitter, so it has to run before a fit that is meant to use
// them.
void PrismDeviation_Class::PackPF(prismfitter& f) {
  // The last assignment that applies wins. With a reference deviation of 0.12, an edge of 0.20,
  // zerocal set and the edge mode on, the offset is first 0.12, then 0, and ends as 0.20.
  f.deviationOffset = f.reference.deviation;
  f.edgeMode = edgeForce;
  if (zerocal != 0) f.deviationOffset = 0;
  if (f.reference.mirrored != 0 || f.edgeMode != 0) f.deviationOffset = f.reference.edge;
  f.genmode = 0;
  f.apex = angABC;
  f.stageReference = angCBD;
  f.windowThickness = windowInUse;
  f.debugLevel = debugLevel;
  f.logWindow = logWindow;
  f.ambientRecord = ambientmode;
  // Both this index and the window index are taken at the wavelength the fitter holds now;
  // assigning another wavelength later does not renew them.
  f.ambientIndex = f.prismfitter_AmbientIndex(f.wavelength);
  f.windowRecord = liquidcellwindowmode;
  f.windowIndex = f.prismfitter_WindowIndex(f.wavelength);
  f.apexZ = zapex, f.apexX = xapex;
  f.detarm = detarm;
  f.currentZ = xyzdata1[2], f.currentX = xyzdata1[0];
  // With tracking on, set1Z keeps the value it had, while set1X follows the stage in either case.
  if (ztracking == 0) f.set1Z = xyzdata1[2];
  f.set1X = xyzdata1[0];
  PrismBF().debugLevel = debugLevel;
  BF_LogWindow = logWindow;
}

// Fills slot 0, the working slot that SweepFit fits; the kept sweeps lie in slot 1 and up. It has
// to run before the next P_Sweep, which overwrites the sweep array.
void PrismDeviation_Class::PrismLoadSweep(const prismfitter& f, int count) {
  BF_Fitter& bf = PrismBF();
  // The smallest of the three limits holds: 40 points asked, 60 in the sweep and room for 50 load
  // 40. A negative count or a grid without a row leaves the fitter untouched.
  count = std::min({count, bf.bf_max2dx, static_cast<int>(sweep.size())});
  if (count < 0 || bf.bf_max2dy < 1) return;
  bf.bf_n[0] = count;
  bf.yAxis[0] = count > 0 ? sweep[0].ang : 0;
  bf.slotWavelength[0] = f.wavelength;
  bf.dataType = 4;
  for (int j = 0; j < count; ++j) {
    const SweepPoint& p = sweep[static_cast<std::size_t>(j)];
    const auto u = static_cast<std::size_t>(j);
    // The deviation is the abscissa, the stage angle is stored with each point, and the signal is
    // what gets fitted. The fit columns are overwritten so that no curve of an earlier sweep
    // remains in them.
    bf.x[u] = p.dev, bf.y[u] = p.ang, bf.z[u] = p.sig, bf.zfit[u] = -1;
    bf.xAxis[u] = p.dev;
    bf.ZZ(j, 0) = p.sig;
    bf.ZFitGrid(j, 0) = -2;
  }
  // The working slot's grid dimension follows the sweep.
  bf.bf_nx = std::max(bf.bf_nx, count);
  bf.bf_ny = std::max(bf.bf_ny, 1);
}

// Expects the sweep in slot 0, fits it, writes the result to the point and copies the slot to its
// kept place. It returns the fit's own result, or 1 or 2 when the log, the copy or the fitter
// failed; callers treat any nonzero value as no usable peak.
int PrismDeviation_Class::SweepFit(prismfitter* f, PfPoint& point, int set, int slot) {
  status2.clear();
  if (PrismAddComment() != 0) {
    DlgErrorBox("Unable to open log file", 0, nullptr);
    return 1;
  }
  if (debugLevel > 10) {
    RtfWindow_Show(logWindow);
    PrismLogTime();
    PrismLogLine("SweepFit Started");
  }
  if (f == nullptr) {
    DlgErrorBox("Unable to access prismfit object.", 0, nullptr);
    return 2;
  }
  PackPF(*f);
  BF_Fitter& bf = PrismBF();
  const int n = bf.bf_n.empty() ? 0 : bf.bf_n[0];
  // Used in the failure message, where it shows whether there was any signal to fit.
  double sigpeak = -999;
  for (int j = 0; j < n; ++j) sigpeak = std::max(sigpeak, bf.z[static_cast<std::size_t>(j)]);
  const double stage = n > 0 ? bf.y[0] : 0;
  if (debugLevel > 10) PrismLogLine(StrPrintf("processing wvl=%.1f, ang=%.3f", bf.x1, stage));
  const int r = bf.BF_FitData(1, 1, 0, n - 1, 0, 0, 0.4, 0.1, 1.0, 0.1);
  // Adds the smallest allowed error in quadrature, so the result cannot fall below it: 0.003 with
  // a fit error of 0.004 gives 0.005. FitTest does the same, which keeps the weights of both
  // alike.
  bf.dbx = std::sqrt(mindeviationerror * mindeviationerror + bf.dbx * bf.dbx);
  if (debugLevel > 10)
    PrismLogLine(
        StrPrintf("PDEVFILL:\ti=%d\tr=%d\t%.1f\t%.3f\t%.3f\t%.5f\t%.5f\t%.7f\t%.5f\t%.7f\t%."
                  "3f\t%.5f\tminerr=%.5f",
                  0, r, bf.x1, stage, bf.a, bf.bx, bf.cx, bf.d, bf.da, bf.dbx, bf.dcx, bf.dd,
                  mindeviationerror));
  f->wavelength = bf.x1;
  // The point is filled even when the fit failed; its status tells whether the numbers may be
  // used.
  point.status = r;
  point.mirrored = mirroredSweep;
  point.stageAngle = stage;
  point.peak = bf.a, point.deviation = bf.bx, point.width = bf.cx, point.overshoot = bf.d;
  point.peakError = bf.da, point.deviationError = bf.dbx, point.widthError = bf.dcx;
  point.overshootError = bf.dd;
  point.edge = bf.edgeplus;
  point.fitted = bf.bx;
  // A failed fit is logged but does not return here, so the sweep still reaches its slot and can
  // be refitted by FitTest.
  if (r != 0)
    PrismLogLine(
        StrPrintf("\tUnable to determine deviation angle for ang=%.3f, sigpeak=%.3f, n=%d, %s",
                  stage, sigpeak, n, bf.errorText.c_str()));
  // The target slot comes first and the source second; the same order holds for the other copies
  // in these methods.
  if (bf.BF_CopySlot(slot, 0) != 0) {
    DlgErrorBox("unable to move data out of fitting array.", 0, nullptr);
    return 1;
  }
  if (debugLevel > 100) PrismLogLine(StrPrintf("r=BF_FitData()=%d", r));
  if (debugLevel > 10 && logWindow != nullptr) {
    bf.GraphFill1DStyle(0, 0);
    PrismGraphToLog(logWindow, 1, 1);
  }
  if (simcalibration != 0) WaitWithMessages(50);
  if (debugLevel > 100) {
    PrismLogLine("SweepFit done");
    PrismLogTime();
  }
  (void)set;
  return r;
}

// A return of 1 means that the peak fit failed. Other ends return 0, so the caller has to read
// *code: 1 no fitter, 2 coarse sweep, 3 fine sweep, 4 storing, 5 no points or no peak. A stop or
// an *oload of 2 also returns 0, with *code still 0.
int PrismDeviation_Class::CoarseA(prismfitter* f, int k, double ang, double lo, double nominal,
                                  double hi, int* oload, int* code) {
  if (f == nullptr) {
    *code = 1;
    return 0;
  }
  *code = 0, *oload = 0;
  // Half the fine range is added at each end: limits of 20 and 30 with a scatterrange of 4 are
  // swept from 18 to 32.
  double s1 = lo - scatterrange / 2, s2 = hi + scatterrange / 2;
  int n = 0;
  // Counts as P_Sweep does, and P_Sweep counts again from the adjusted step. From 18 to 32 in
  // steps of 2.5 there are 6 points, so h becomes 2.8, and 2.8 again gives 6. A reversed range
  // makes h negative, which P_Sweep refuses, so it ends with *code 2.
  if (s2 + 0.0001 >= s1 && scattercoarse > 0)
    for (double s = s1; s <= s2 + 0.0001 && n < 100000; s = s1 + n * scattercoarse) ++n;
  n = std::max(n, 3);
  const double h = (s2 - s1) / (n - 1);
  if (debugLevel > 100)
    PrismLogLine(StrPrintf("CoarseA: s12xby=%.3f,%.3fx%.3f, n=%d,", s1, s2, h, n));
  // A tenth of the revolutions, cut to a whole number and held between 1 and 5: 5 gives 1, 25
  // gives 2, 100 gives 5.
  const int coarseRevs = std::clamp(static_cast<int>(revs * 0.1), 1, 5);
  int count = 0, ipeak = -1;
  // Mode 1 lets the coarse sweep clear an overload. The slits that did so are left in sweepRef[0],
  // and the fine sweep below starts from them.
  if (P_Sweep(1, f->sweepRef[0], ang, coarseRevs, s1, nominal, s2, h, 1, &count, &ipeak, oload) !=
      0) {
    *code = 2;
    return 0;
  }
  // P_Sweep reports both of these ends as success, so they are tested apart from its return value.
  if (*oload == 2 || stopFlag.load() != 0) return 0;
  if (sweep.empty() || ipeak < 0) {
    *code = 5;
    return 0;
  }
  // Taken out before the second P_Sweep replaces the array.
  const double sc = sweep[static_cast<std::size_t>(ipeak)].dev;
  if (debugLevel > 10)
    PrismLogLine(StrPrintf("CoarseA post:  n=%d, icnt=%d, ipeak=%d, sc=%.3f, s12xby=%.3f,%.3fx%.3f",
                           n, count, ipeak, sc, s1, s2, h));
  // The fine window is centred on the best coarse point, not on the nominal position: a peak at
  // 25.3 with a range of 4 is swept from 23.3 to 27.3.
  s1 = sc - scatterrange / 2, s2 = sc + scatterrange / 2;
  if (debugLevel > 100)
    PrismLogLine(StrPrintf("CoarseB: s12xby=%.3f,%.3fx%.3f, ", s1, s2, scatterstep));
  // Mode 2 ends at an overload instead of changing the slits in the middle of the peak.
  if (P_Sweep(2, f->sweepRef[0], ang, revs, s1, sc, s2, scatterstep, 1, &count, &ipeak, oload) !=
      0) {
    // The points measured before the failure stay in the point's slot.
    if (count > 0) {
      PrismLoadSweep(*f, count);
      PrismBF().BF_CopySlot(k + 1, 0);
    }
    *code = 3;
    return 0;
  }
  if (*oload == 2 || stopFlag.load() != 0) return 0;
  if (sweep.empty()) {
    *code = 5;
    return 0;
  }
  if (debugLevel > 10)
    PrismLogLine(StrPrintf("CoarseB post: icnt=%d, ipeak=%d, s12xby=%.3f,%.3fx%.3f", count, ipeak,
                           s1, s2, scatterstep));
  PrismLoadSweep(*f, count);
  // Point k belongs to slot k + 1 because slot 0 is the working slot.
  if (k >= 0 && static_cast<std::size_t>(k) < f->pf_data.size())
    f->pf_data[static_cast<std::size_t>(k)].slot = k + 1;
  // Stored before the fit, so the measured points survive even if SweepFit returns early; after
  // the fit SweepFit copies the slot again.
  if (PrismBF().BF_CopySlot(k + 1, 0) != 0) {
    PrismLogLine("\tError: Unable to collect data from fitting array.");
    *code = 4;
    return 0;
  }
  // Has to stand before the call below, which indexes pf_data with k.
  if (k < 0 || static_cast<std::size_t>(k) >= f->pf_data.size()) {
    *code = 4;
    return 0;
  }
  if (SweepFit(f, f->pf_data[static_cast<std::size_t>(k)], 0, k + 1) != 0) {
    if (debugLevel > 10) PrismLogLine("\tError: Unable to evaluate peak.");
    return 1;
  }
  return 0;
}

// The fine half of CoarseA around a deviation already estimated, at the stage angle daest. The
// result goes into the caller's own points, which need not be the fitter's. Return value and *code
// follow CoarseA, but a sweep that fails here leaves nothing in the slot.
int PrismDeviation_Class::TakeDatafine(prismfitter* f, int k, std::vector<PfPoint>& points,
                                       double daest, double ddest, int* oload, int* code) {
  if (f == nullptr) {
    *code = 1;
    return 0;
  }
  *code = 0, *oload = 0;
  if (debugLevel > 10)
    PrismLogLine(StrPrintf("TakeDatafine: pdn=%d, daest=%.3f, ddest=%.3f", k, daest, ddest));
  const double s1 = ddest - scatterrange / 2, s2 = ddest + scatterrange / 2;
  int count = 0, ipeak = -1;
  const int r =
      P_Sweep(2, f->sweepRef[0], daest, revs, s1, ddest, s2, scatterstep, 1, &count, &ipeak, oload);
  auto sweepLine = [&](const char* head) {
    return StrPrintf(
        "%s: daest=%.3f, p_revs=%d, s1,sc,s2=%.3f,%.3f,%.3fx%.3f, icnt=%d, ipeak=%d, "
        "oload=%d",
        head, daest, revs, s1, ddest, s2, scatterstep, count, ipeak, *oload);
  };
  if (r != 0) {
    if (debugLevel > 10) PrismLogLine(sweepLine("P_Sweep Fail"));
    *code = 3;
    return 0;
  }
  if (debugLevel > 10) PrismLogLine(sweepLine("P_Sweep OK"));
  if (*oload == 2 || stopFlag.load() != 0) return 0;
  if (sweep.empty()) {
    *code = 5;
    return 0;
  }
  PrismLoadSweep(*f, count);
  // The range test comes first, so a bad k ends the condition before any slot is written.
  if (k < 0 || static_cast<std::size_t>(k) >= points.size() ||
      PrismBF().BF_CopySlot(k + 1, 0) != 0) {
    PrismLogLine("\tError: Unable to collect data from fitting array.");
    *code = 4;
    return 0;
  }
  points[static_cast<std::size_t>(k)].slot = k + 1;
  if (SweepFit(f, points[static_cast<std::size_t>(k)], 0, k + 1) != 0) {
    if (debugLevel > 10) PrismLogLine("\tError: Unable to evaluate peak.");
    return 1;
  }
  return 0;
}

// Refits the sweeps in slot 1 and up, gathers the peaks that succeeded in a new fitter in list[0],
// and runs the deviation fit over them. No hardware is moved. It returns 0 at the end whatever the
// single fits gave, 1 for a log or copy failure and 2 without a fitter.
int PrismDeviation_Class::FitTest(int set) {
  status2.clear();
  if (PrismAddComment() != 0) {
    DlgErrorBox("Unable to open log file", 0, nullptr);
    return 1;
  }
  RtfWindow_Show(logWindow);
  PrismLogLine("");
  PrismLogTime();
  PrismLogLine("FitTest Started");
  BF_Fitter& bf = PrismBF();
  const int slotsKept = std::max(bf.bf_ny - 1, 0);
  // Room for every kept sweep (the fitter's store holds at least 50): a
  // deviation beyond its room is never written.
  if (PrismFitterSlots(2) != 0) {
    DlgErrorBox("Unable to access prismfit object.", 0, nullptr);
    return 2;
  }
  // The fitter it replaces is released with its entry.
  list[0].fitter = std::make_unique<prismfitter>();
  // Set right after the old fitter is freed, since currentFitter may have pointed to it.
  currentFitter = list[0].fitter.get();
  entryCount = std::max(entryCount, 1);
  prismfitter& f = *currentFitter;
  // Room for 50 points or for every kept slot, whichever is more: 72 kept sweeps get 72.
  f.prismfitter_Allocate(std::max(50, slotsKept));
  PrismLogLine(StrPrintf("FitTest PF: nfit=%d, pf_datanum=%d, pf_maxdata=%d, n=%.5f", f.nfit,
                         f.pf_datanum, f.pf_maxdata, f.n));
  PackPF(f);
  if (debugLevel > 10 && logWindow != nullptr) {
    bf.BF_GraphSlots(set, -999, 0);
    PrismGraphToLog(logWindow, 1, 3);
  }
  f.pf_datanum = 0;
  for (int i = 1; i < bf.bf_ny; ++i) {
    if (bf.BF_CopySlot(0, i) != 0) {
      DlgErrorBox("Unable to move data into fitting array.", 0, nullptr);
      return 1;
    }
    const int n = bf.bf_n[0];
    const double stage = bf.y[0];
    PrismLogLine(StrPrintf("processing wvl=%.1f, ang=%.3f", bf.x1, stage));
    const int j = bf.BF_FitData(1, 1, 0, n - 1, 0, 0, 0.4, 0.1, 1.0, 0.1);
    bf.dbx = std::sqrt(mindeviationerror * mindeviationerror + bf.dbx * bf.dbx);
    if (debugLevel > 10)
      PrismLogLine(
          StrPrintf("PDEVFILL:\ti=%d\tj=%d\t%.1f\t%.3f\t%.3f\t%.5f\t%.5f\t%.7f\t%.5f\t%.7f\t%"
                    ".3f\t%.5f\tminerr=%.5f",
                    i, j, bf.x1, stage, bf.a, bf.bx, bf.cx, bf.d, bf.da, bf.dbx, bf.dcx, bf.dd,
                    mindeviationerror));
    f.wavelength = bf.x1;
    // Tested before the record is referenced. Both limits count, the declared maximum and the real
    // size of the vector.
    if (f.pf_datanum >= f.pf_maxdata ||
        static_cast<std::size_t>(f.pf_datanum) >= f.pf_data.size()) {
      PrismLogLine("\tError: No room for more deviations; the rest of the slots are left out.");
      break;
    }
    PfPoint& p = f.pf_data[static_cast<std::size_t>(f.pf_datanum)];
    p.status = j, p.mirrored = 0, p.stageAngle = stage;
    p.peak = bf.a, p.deviation = bf.bx, p.width = bf.cx, p.overshoot = bf.d;
    p.peakError = bf.da, p.deviationError = bf.dbx, p.widthError = bf.dcx, p.overshootError = bf.dd;
    p.edge = bf.edgeplus, p.fitted = bf.bx;
    // Failed fits leave gaps between slot and index, so the point keeps its slot number.
    p.slot = i;
    // The index advances after a good fit alone, so the next slot overwrites the record of a
    // failed one. If slot 2 of three fails, points 0 and 1 hold slots 1 and 3.
    if (j == 0)
      ++f.pf_datanum;
    else
      PrismLogLine("\tUnable to determine deviation angle");
    // Copied back for failed fits too, so the slot holds what the working slot holds after the
    // fit.
    if (bf.BF_CopySlot(i, 0) != 0) {
      DlgErrorBox("unable to move data out of fitting array.", 0, nullptr);
      return 1;
    }
    if (debugLevel > 10) {
      PrismLogLine(StrPrintf("j=BF_FitData()=%d", j));
      bf.GraphFill1DStyle(0, 0);
      PrismGraphToLog(logWindow, 1, 1);
    }
  }
  f.nfit = f.pf_datanum;
  bf.BF_GraphSlots(set, -999, 0);
  PrismGraphToLog(logWindow, 0, 1);
  PrismLogLine(
      StrPrintf("#\twvl\tang\ta\tda\tb\tdb\tc\tdc\tdd\tddd\tndata=%d, nfit=%d, maxdata "
                "debug=%d, pRTF=%p, index=%.5f",
                f.nfit, f.pf_datanum, f.pf_maxdata, static_cast<void*>(logWindow), f.n));
  for (int i = 0; i < f.pf_datanum; ++i) {
    const PfPoint& p = f.pf_data[static_cast<std::size_t>(i)];
    PrismLogLine(StrPrintf("%d\t%d\t%.1f\t%.3f\t%.3f\t%.5f\t%.5f\t%.7f\t%.5f\t%.7f\t%.3f\t%.5f", i,
                           p.status, f.wavelength, p.stageAngle, p.peak, p.peakError, p.deviation,
                           p.deviationError, p.width, p.widthError, p.overshoot, p.overshootError));
  }
  f.n = 1.7;
  PrismLogLine("start prismfitter");
  // Replaces the level that PackPF copied, for this fitter alone; the experiment's own debugLevel
  // is unchanged.
  f.debugLevel = 11;
  f.prismfitter_fit01();
  PrismLogLine("done prismfitter");
  PrismLogLine(
      "\t#\tang\tdeviation\t\xB1"
      "dev\tgen\tgen-exp\tpeak\twidth\trvs\ts1\ts2\tpol");
  const SweepPoint& r0 = f.sweepRef[0];
  for (int i = 0; i < f.nfit; ++i) {
    const PfPoint& p = f.pf_data[static_cast<std::size_t>(i)];
    // Deviation and model are shown relative to the offset. Their difference needs no correction,
    // because the offset cancels.
    PrismLogLine(StrPrintf(
        "\t%d\t%.3f\t%.4f\t\xB1%.4f\t%.4f\t%.4f\t%.3f\t%.3f\t%d\t%.1f\t%.1f\t%.1f", i, p.stageAngle,
        p.deviation - f.deviationOffset, p.deviationError, p.model - f.deviationOffset,
        p.model - p.deviation, p.peak, p.width, r0.revs, r0.slit1, r0.slit2, r0.pol));
  }
  PrismLogLine(
      StrPrintf("\tDeviation analysis: index=%.6f\xB1%.6f, offset=%.3f\xB1%.3f, "
                "mindev=%.4f, C=%.3f, mse=%.6f",
                f.n, f.dn, f.off, f.doff, f.yminNc - f.deviationOffset, 1000 * f.C, f.mse));
  PrismLogLine("FitTest done");
  // P_Sweep does not clear the flag itself, so one left set would end the next sweep as soon as
  // the stage angle is reached.
  stopFlag = 0;
  PrismDlg_ShowStatus();
  WaitWithMessages(1);
  if (logWindow != nullptr) RtfWindow_Save(logWindow, nullptr);
  return 0;
}
