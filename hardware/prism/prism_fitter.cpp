// The deviation fit of the prism: n first, alone (a grid over 0.99 .. 4 to
// find the right branch, then iterations), then the stage offset with it
// once there are three points or more; error bars from the larger of the
// fit's and the sensitivity's; the angle of minimum deviation by a coarse
// scan and a golden-section search; and the polynomial of the peak signal
// over the stage angle, whose order grows with the points and shrinks with
// a narrow spread of deviations.
#include "hardware/prism/prism_fitter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/str_utils.h"
#include "fit/poly_fit.h"
#include "hardware/prism/bf_fitter.h"
#include "model/optics/calc_context.h"
#include "model/optics/incidence.h"
#include "reports/rtf_window.h"

// Supplies the indices of the media, the model deviation with its fits, and the removal of single
// points. SRFit drives a fit through NumPoints, LoadPoint and EvalPoint, and genmode decides which
// stored points these see, so it must be set before a fit starts. The model is computed in
// prismfitter_Deviation, which leaves its ray geometry in the shared CalcCx().PrismGeometry. Code
// that wants ray positions must therefore evaluate the angle it means first and read the record
// before the next evaluation. currentZ and currentX are working state too, set by EvalPoint from
// the set a point belongs to.
MediumDispersion PrismMedia[6];

double MediumIndex(const MediumDispersion& m, double wavelength, double pressure,
                   double temperature) {
  if (wavelength < 1000) wavelength = 5000;
  if (pressure < -900) pressure = m.P;
  if (temperature < -900) temperature = m.T;
  switch (m.kind) {
    case 1: {
      // Angstrom to micrometres: 5000 becomes 0.5, so the coefficients belong to powers of 1/L2 in
      // micrometres. C and E play no part in this form.
      const double L = wavelength * 0.0001, L2 = L * L;
      return m.A + m.B / L2 + m.D / (L2 * L2) + m.F / (L2 * L2 * L2);
    }
    case 2: {
      // s is the wavenumber in inverse micrometres: 5000 Angstrom is 500 nm, giving s = 2 and s2 =
      // 4. C, E and G are poles in s2, and a wavelength that hits one divides by zero.
      const double s = 1000 / (wavelength * 0.1), s2 = s * s;
      const double S = m.B / (m.C - s2) + m.D / (m.E - s2) + m.F / (m.G - s2);
      // Pressure comes in bar and is turned into atmospheres; rho is the density relative to 1 atm
      // and 0 degrees Celsius. With the record's default P = 1.01325 and T = 0, pr, rho and Q are
      // all 1 and the index reduces to A + S.
      const double pr = pressure * 0.9869232667160128;
      const double rho = pr * 273.15 / (temperature + 273.15);
      const double Q = (1 - 1e-5 * m.H) / (1 - 1e-5 * pr * (m.H - temperature));
      return m.A + S * rho * Q / (1 + S * (1 - rho) / 6);
    }
    default: return m.A;
  }
}

// Points not measured (status -1) sort ahead of good ones (status 0), so the good points do not
// start at index 0 while unmeasured ones are in the sorted range.
int PfPointCompare(const PfPoint& p, const PfPoint& q) {
  if (p.status != q.status) return p.status < q.status ? -1 : 1;
  if (p.stageAngle != q.stageAngle) return p.stageAngle < q.stageAngle ? -1 : 1;
  return 0;
}

int PfCullPoint(prismfitter& f, BF_Fitter& bf, int i) {
  const int count = f.pf_datanum;
  if (i < 0 || i >= count) return 0;
  auto at = [&f](int k) -> PfPoint& { return f.pf_data[static_cast<std::size_t>(k)]; };
  // Read before anything moves, because the removed point's record is overwritten further down.
  const int freed = at(i).slot;
  int failed = 0;
  // With five points and slot 2 freed, the point holding slot 5 is copied into slot 2, so slots 1
  // to 4 stay filled and the next measurement can take slot 5. When the freed slot is already the
  // highest, there is nothing to copy.
  for (int k = 0; k < count && freed < count; ++k) {
    if (k == i || at(k).slot < count) continue;
    if (bf.BF_CopySlot(freed, at(k).slot) != 0) failed = 1;
    // The slot number changes even if the copy failed, which keeps the numbering dense; the return
    // value is the only sign of the failure. It must change before the last point is moved, since
    // that may be this very point.
    at(k).slot = freed;
    break;
  }
  const int last = count - 1;
  if (last != i) at(i) = at(last);
  at(last) = PfPoint{};
  // nfit follows the new count whatever it was before. The last point now sits at index i, so any
  // sorted order is lost.
  f.pf_datanum = f.nfit = last;
  return failed;
}

prismfitter::prismfitter() { prismfitter_ResetModel(); }

prismfitter::~prismfitter() = default;

void prismfitter::PfLog(const std::string& text) {
  if (logWindow == nullptr) return;
  RtfWindow_TextLine(logWindow, text, 1);
  RtfWindow_Save(logWindow, nullptr);
}

// Resets the model parameters and the results listed here only. The stored points and their
// counts, wavelength, mse, xmin, ymin, the ray positions and the extinction values keep what they
// had.
void prismfitter::prismfitter_ResetModel() {
  apex = 60, n = 1.5, ambientIndex = 1.0003, stageReference = 60, off = 0;
  dn = doff = -1;
  deviationOffset = 0;
  windowThickness = 0, windowIndex = 1.5;
  ambientRecord = windowRecord = 0;
  apexZ = apexX = currentZ = currentX = set2Z = set2X = set1Z = set1X = 0;
  detarm = halfWidth = 0;
  std::fill(std::begin(p), std::end(p), 0.0);
  std::fill(std::begin(dp), std::end(dp), 0.0);
  order = 0, C = 0;
  nSingle3 = nSingle = 1.5;
  xminNc = yminNc = 60;
  ncN = 1.0, ncOff = 0, ncDn = ncDoff = ncMse = -1;
  edgeMode = 0;
}

// Drops all stored points and makes both sets anew with 1 to 1000 unmeasured entries. If memory
// runs out the set stays empty while pf_maxdata keeps the wanted size, so callers must look at the
// vectors' sizes. pf_datanum, pf_data2num and nfit are not touched.
void prismfitter::prismfitter_Allocate(int count) {
  pf_data.clear(), pf_data2.clear();
  pf_maxdata = std::clamp(count, 1, 1000);
  try {
    pf_data.assign(static_cast<std::size_t>(pf_maxdata), PfPoint{});
  } catch (const std::bad_alloc&) {
    pf_data.clear();
  }
  try {
    pf_data2.assign(static_cast<std::size_t>(pf_maxdata), PfPoint{});
  } catch (const std::bad_alloc&) {
    pf_data2.clear();
  }
}

// Maps a fit index to a stored point under the current genmode, and tells through set which sample
// position applies. Returns null when the index has no stored point.
const PfPoint* prismfitter::PointOf(int i, int* set) const {
  auto in = [](const std::vector<PfPoint>& v, int j, int count) -> const PfPoint* {
    if (j < 0 || j >= count || static_cast<std::size_t>(j) >= v.size()) return nullptr;
    return &v[static_cast<std::size_t>(j)];
  };
  switch (genmode) {
    case 1: *set = 2; return in(pf_data2, i, pf_data2num);
    case 2:
      if (i < pf_datanum) {
        *set = 1;
        return in(pf_data, i, pf_datanum);
      }
      *set = 2;
      // The second set continues the numbering of the first: with four points in pf_data, index 5
      // is pf_data2[1].
      return i - pf_datanum < pf_datanum ? in(pf_data2, i - pf_datanum, pf_data2num) : nullptr;
    case 3: *set = 2; return &single[0];
    case 4: *set = 1; return &single[1];
    case 5: *set = 1; return &single[2];
    default: *set = 1; return in(pf_data, i, pf_datanum);
  }
}

// The cast only takes off the const added for the call; this object itself is not const.
PfPoint* prismfitter::PointOf(int i, int* set) {
  return const_cast<PfPoint*>(static_cast<const prismfitter*>(this)->PointOf(i, set));
}

int prismfitter::NumPoints(int* maxChannels) {
  if (maxChannels != nullptr) *maxChannels = 1;
  switch (genmode) {
    case 2: return (pf_data.empty() ? 0 : pf_datanum) + (pf_data2.empty() ? 0 : pf_data2num);
    case 3:
    case 4:
    case 5: return 1;
    // nfit rather than pf_datanum, so a fit can be limited to the leading points.
    default: return nfit;
  }
}

int prismfitter::LoadPoint(int i) {
  SRFitChannel& c = channels[0];
  int set = 0;
  PfPoint* q = PointOf(i, &set);
  if (q == nullptr) {
    // A missing point gets measured 0 here and model 0 in EvalPoint, so its difference is zero.
    c.measured = 0, c.weight = 1;
    return 1;
  }
  c.measured = (reference.mirrored != 0 || edgeMode != 0) ? q->edge : q->deviation;
  // The 0.001 keeps the weight finite: an error of 0 gives 1000, an error of 0.004 gives 200.
  c.weight = 1.0 / (q->deviationError + 0.001);
  q->fitted = c.measured;
  return 1;
}

void prismfitter::EvalPoint(int i) {
  SRFitChannel& c = channels[0];
  int set = 0;
  PfPoint* q = PointOf(i, &set);
  if (q == nullptr) {
    c.model = 0;
    return;
  }
  // The position must be in place before the model call, which takes its distance from the apex
  // from currentZ and currentX.
  if (set == 2)
    currentZ = set2Z, currentX = set2X;
  else
    currentZ = set1Z, currentX = set1X;
  q->model = prismfitter_Deviation(q->stageAngle);
}

double prismfitter::prismfitter_Deviation(double stageAngle) {
  // With the defaults (reference 60, off 0) a stage angle of 60 gives an incidence of 60; raising
  // off by 1 raises the incidence by 1.
  const double incidence = 180 - (stageAngle - off) - stageReference;
  const double dev = PrismGeometry_Angles(CalcCx(), apex, incidence, ambientIndex * ambientIndex,
                                          n * n, 184, std::fabs(apexZ - currentZ), currentX - apexX,
                                          detarm, halfWidth, windowThickness, windowIndex);
  const double model = dev + deviationOffset;
  // The model may be evaluated before the fit has channels, so the result is returned as well as
  // stored.
  if (!channels.empty()) channels[0].model = model;
  if (channels.size() > 1) channels[1].model = 0;
  return model;
}

// Works at the currentZ and currentX left by the last evaluated point. Below n = 1.01 it returns
// early and leaves *yminOut unset. Afterwards channel 0 and the geometry record hold the last
// probe, not the minimum.
double prismfitter::prismfitter_MinDeviation(double* yminOut, int withoutCorrection) {
  if (n < 1.01) return 90;
  const double keptArm = detarm;
  // A zero arm takes the detector arm's parallax out of the model; the real value is put back
  // before returning.
  if (withoutCorrection != 0) detarm = 0;
  double best = 0, bestDev = 999;
  for (double a = -30; a < 150; a += 2) {
    const double dv = prismfitter_Deviation(a);
    const PrismGeometryRecord& g = CalcCx().PrismGeometry;
    // Clamped or near-grazing geometries could pose as a minimum. If no angle passes, best stays 0
    // and the search below runs around 0.
    if (g.Clamped != 0 || !(g.Incidence > -85 && g.Incidence < 85)) continue;
    if (dv < bestDev) bestDev = dv, best = a;
  }
  // Golden section on [best - 2, best + 2].
  double lo = best - 2, hi = best + 2;
  // The first inner point is best - 0.472. Each probe goes into the longer side and the lower of
  // the two points stays inside the bracket, which shrinks to about 0.618 of its width per step,
  // so the 4 degrees need some 23 steps.
  double xb = lo + 0.382 * (hi - lo), yb = prismfitter_Deviation(xb);
  for (int guard = 0; hi - lo > 0.0001 && guard < 500; ++guard) {
    const bool right = hi - xb > xb - lo;
    const double probe = right ? xb + 0.382 * (hi - xb) : xb - 0.382 * (xb - lo);
    const double yp = prismfitter_Deviation(probe);
    if (yp < yb) {
      if (right)
        lo = xb;
      else
        hi = xb;
      xb = probe, yb = yp;
    } else if (right) {
      hi = probe;
    } else {
      lo = probe;
    }
  }
  detarm = keptArm;
  if (yminOut != nullptr) *yminOut = yb;
  return xb;
}

// Bisects for the Z at which the ray's entry point lies at target, over 100 units from the apex on
// the side where currentZ is now. Twenty halvings bring the interval under 0.0001. Without a sign
// change the result runs to the far end of the range. currentZ is restored, the geometry record is
// not.
double prismfitter::prismfitter_PositionForRay(double stageAngle, double target) {
  const double keptZ = currentZ;
  const double s = apexZ <= currentZ ? 1 : -1;
  auto g = [&](double zv) {
    currentZ = zv;
    prismfitter_Deviation(stageAngle);
    PrismRayPositions(CalcCx());
    return apexZ + s * CalcCx().PrismGeometry.EntryY - target;
  };
  double lo = apexZ, hi = apexZ + 100 * s;
  double glo = g(lo);
  for (int guard = 0; std::fabs(hi - lo) > 0.0001 && guard < 200; ++guard) {
    const double mid = 0.5 * (lo + hi), gm = g(mid);
    if (gm * glo >= 0)
      lo = mid, glo = gm;
    else
      hi = mid;
  }
  currentZ = keptZ;
  return 0.5 * (lo + hi);
}

void prismfitter::prismfitter_ErrorBars() {
  SRFit_SaveValues();
  SRFit_StoreErrors();
  int scratch = 0;
  if (debugLevel > 100)
    PfLog(StrPrintf("EBN num=%d, nfit=%d, genmode=%d", NumPoints(&scratch), parmCount, genmode));
  // The stored errors must be set aside first, because the loop below expects the sensitivity's
  // result in sigma and the fit's own in storedError. The larger one ends in sigma, so callers
  // read it by SRFit_ParmSigmaByName.
  SRFit_Sensitivity();
  for (int i = 0; i < parmCount; ++i) {
    SRFitParm& q = parms[static_cast<std::size_t>(i)];
    const double kept = std::max(q.sigma, q.storedError);
    if (debugLevel > 100)
      PfLog(StrPrintf("done %s=%.6f, eb=%.5f, ebsim=%.5f, output=%.5f", q.name.c_str(), *q.value,
                      q.storedError, q.sigma, kept));
    q.sigma = kept;
  }
}

double prismfitter::prismfitter_AmbientIndex(double w) const {
  if (ambientRecord < 0 || ambientRecord > 2) return 1.0;
  return MediumIndex(PrismMedia[ambientRecord], w);
}

double prismfitter::prismfitter_WindowIndex(double w) const {
  if (windowRecord < 0 || windowRecord > 2) return 1.5;
  return MediumIndex(PrismMedia[3 + windowRecord], w);
}

double prismfitter::prismfitter_fit01() {
  genmode = 0;
  const bool talk = debugLevel > 10, chatty = debugLevel > 100;
  auto head = [&] {
    return StrPrintf("nfit=%d, pf_datanum=%d, pf_maxdata=%d", nfit, pf_datanum, pf_maxdata);
  };
  if (chatty) PfLog(StrPrintf("prismfitter_fit01: %s, n=%.5f", head().c_str(), n));
  // With no points the previous results stay as they were, and -999 is the only signal.
  if (nfit < 1) return -999;
  SRFit_Clear();
  if (chatty) PfLog("parms inited");
  // off must be zero while n is fitted alone, otherwise the offset of an earlier fit would shift
  // n.
  off = 0, halfWidth = 0;
  SRFit_AddParm(&n, "n", 0.99, 4.0, 100, -0.01);
  mse = SRFit_Fit(0);
  if (chatty) PfLog("mse0 calculated");
  if (talk) {
    dn = SRFit_ParmErrorByName("n");
    PfLog(
        StrPrintf("prismfitter_fit01: %s, n=%.5f\xB1%.5f, mse0=%.6f", head().c_str(), n, dn, mse));
  }
  mse = SRFit_FitKeepBest(5, 0, -1, -1);
  if (talk)
    PfLog(StrPrintf("prismfitter_fit01: %s, n=%.5f\xB1%.5f, mseguess=%.6f", head().c_str(), n, dn,
                    mse));
  mse = SRFit_Fit(50);
  dn = SRFit_ParmErrorByName("n");
  if (talk)
    PfLog(StrPrintf("prismfitter_fit01: %s, n=%.6f\xB1%.6f, mse=%.6f", head().c_str(), n, dn, mse));
  // With one or two points off stays 0 and doff becomes -1. Placed first, off can be fitted by
  // itself from the n just found before both are adjusted together.
  if (nfit > 2) {
    SRFit_AddParmFirst(&off, "off", -50, 50, 0, -0.5);
    mse = SRFit_FitFirstN(50, 1);
  }
  auto errors = [&] {
    dn = SRFit_ParmErrorByName("n");
    doff = SRFit_FindParm("off") >= 0 ? SRFit_ParmErrorByName("off") : -1;
  };
  mse = SRFit_Fit(50);
  errors();
  if (talk)
    PfLog(StrPrintf("prismfitter_fit01: %s, n=%.6f\xB1%.6f, mse=%.6f, off=%5f\xB1%.5f",
                    head().c_str(), n, dn, mse, off, doff));
  for (int cycle = 0; cycle < 3; ++cycle) {
    // The first cycle keeps the step sizes; the next two cut them to a tenth each, a hundredth in
    // the end.
    if (cycle > 0) SRFit_ScaleSteps(0.1);
    SRFit_FitEachSingly(50);
    mse = SRFit_Fit(50);
    errors();
    if (cycle == 2 ? talk : chatty)
      PfLog(StrPrintf("prismfitter_fit01: %s, n=%.6f\xB1%.6f, msecycle=%.6f, off=%5f\xB1%.5f",
                      head().c_str(), n, dn, mse, off, doff));
  }
  prismfitter_ErrorBars();
  dn = SRFit_ParmSigmaByName("n");
  doff = SRFit_FindParm("off") >= 0 ? SRFit_ParmSigmaByName("off") : -1;
  if (talk)
    PfLog(StrPrintf("prismfitter_fit01sim: %s, n=%.6f\xB1%.6f, msecycle=%.6f, off=%5f\xB1%.5f",
                    head().c_str(), n, dn, mse, off, doff));
  xmin = prismfitter_MinDeviation(&ymin, 0);
  xminNc = prismfitter_MinDeviation(&yminNc, 1);
  // Brings the points' model values to the final n and off. It has to precede the evaluation at
  // xminNc, whose geometry the ray positions are taken from.
  SRFit_EvalAllPoints();
  if (talk) PfLog(StrPrintf("prismfitter_fit01: xmin=%.5f, ymin=%.5f", xminNc, yminNc));
  prismfitter_Deviation(xminNc);
  PrismRayPositions(CalcCx());
  raySeparation = CalcCx().PrismGeometry.RayLength;
  entry = CalcCx().PrismGeometry.EntryY;
  lateral = CalcCx().PrismGeometry.ArmOffset;

  // The peak signal over the stage angle.
  const int count = std::min(nfit, static_cast<int>(pf_data.size()));
  if (count > 0) {
    double dmin = 9e99, dmax = -9e99;
    for (int i = 0; i < count; ++i) {
      dmin = std::min(dmin, pf_data[static_cast<std::size_t>(i)].deviation);
      dmax = std::max(dmax, pf_data[static_cast<std::size_t>(i)].deviation);
    }
    // Five points give order 3, six give 4, twelve give 6. If those twelve span only 1.5 degrees
    // of deviation, the order drops to 4.
    order = count <= 3 ? count : (count - 3) / 3 + 3;
    if (dmax - dmin < 1)
      order = std::min(order, 3);
    else if (dmax - dmin < 2)
      order = std::min(order, 4);
    else if (dmax - dmin < 3)
      order = std::min(order, 5);
    PolyFitXYW poly;
    if (poly.PolyFitXYW_Reserve(count) == 0) {
      for (int i = 0; i < count; ++i) {
        const PfPoint& q = pf_data[static_cast<std::size_t>(i)];
        // Measuring the angle from xminNc makes p[0] the peak signal at minimum deviation.
        poly.PolyFitXYW_AddPoint(q.stageAngle - xminNc, q.peak);
      }
      const double pm = poly.PolyFitXYW_Fit(std::min(order, 7));
      // Clears coefficients that a longer earlier polynomial would leave behind.
      std::fill(std::begin(p), std::end(p), 0.0);
      std::fill(std::begin(dp), std::end(dp), 0.0);
      for (int i = 0; i < poly.coefCount && i < 7; ++i) {
        p[i] = poly.coef[i];
        dp[i] = poly.SRFit_ParmError(i);
      }
      // The relative slope of the peak signal per degree of stage angle at minimum deviation.
      C = p[0] != 0 ? p[1] / p[0] : 0;
      if (talk)
        PfLog(
            StrPrintf("mse=%.6f, n=%.6f\xB1%.6f, offset=%.3f\xB1%.3f, xmin=%.3f, a0=%.3f\xB1%.3f, "
                      "order=%d, dminmax=%.3f,%.3f",
                      mse, n, dn, off, doff, xminNc, p[0], dp[0], order, dmin, dmax));
      (void)pm;
    }
  }
  return mse;
}

// Runs the whole fit with a zero arm and copies the results to the nc fields. n, off, dn, doff and
// mse are overwritten as well, so a fit with the arm has to come after this one if those are to
// hold its results.
double prismfitter::prismfitter_fit01nc() {
  const double arm = detarm;
  detarm = 0;
  const double r = prismfitter_fit01();
  ncMse = r, ncXmin = xminNc, ncYmin = yminNc, ncN = n, ncOff = off, ncDn = dn, ncDoff = doff;
  detarm = arm;
  return r;
}

// Fits n to the one point chosen by mode (3 to 5) with off held, as one deviation cannot fix both.
// n, dn and mse are put back at the end; halfWidth stays 0.
double prismfitter::prismfitter_fit03(int mode) {
  const double keptMse = mse, keptN = n, keptDn = dn;
  genmode = mode;
  LoadPoint(0);
  EvalPoint(0);
  SRFit_Clear();
  halfWidth = 0;
  SRFit_AddParm(&n, "n", 0.99, 4.0, 100, -0.01);
  double m = SRFit_Fit(0);
  m = SRFit_FitKeepBest(5, 0, -1, -1);
  m = SRFit_Fit(50);
  m = SRFit_Fit(50);
  for (int i = 0; i < 2; ++i) {
    SRFit_ScaleSteps(0.1);
    m = SRFit_Fit(50);
  }
  prismfitter_ErrorBars();
  // Evaluates the point again after the error bars, so that the ray positions belong to the fitted
  // n.
  EvalPoint(0);
  PrismRayPositions(CalcCx());
  // Mode 3 has result fields of its own; the other modes share one group, where a later call
  // replaces the earlier result.
  if (mode == 3) {
    raySeparation3 = CalcCx().PrismGeometry.RayLength, entry3 = CalcCx().PrismGeometry.EntryY;
    nSingle3 = n;
  } else {
    raySeparationSingle = CalcCx().PrismGeometry.RayLength;
    entrySingle = CalcCx().PrismGeometry.EntryY;
    nSingle = n;
  }
  PfLog("prismfitter_fit03: done");
  mse = keptMse, n = keptN, dn = keptDn;
  genmode = 0;
  return m;
}
