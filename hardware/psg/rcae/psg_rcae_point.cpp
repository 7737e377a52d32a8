// One point of the rotating-compensator generator: the reading's Fourier
// coefficients at the fitted sidebands, divided by the chopper harmonic's
// (which takes out the light level, the gain and the chopper's phase), and
// the sample's N, C, S solved from them by linear least squares over the
// harmonic model of the train (polarizer, the turning compensator with its
// secondary beams, the sample, the turning analyzer, the chopper).
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/polarization.h"
#include "core/str_utils.h"
#include "hardware/acquisition/raw_point.h"
#include "hardware/link/link_state.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/beam_set.h"
#include "hardware/psg/psg_point_result.h"
#include "hardware/psg/rcae/psg_rcae.h"

namespace {

constexpr double kRcaePointDeg = 3.14159265358979323846 / 180.0;

RMat4 RcaePointPolarizer(double p) {
  const double c = std::cos(2 * p * kRcaePointDeg), s = std::sin(2 * p * kRcaePointDeg);
  return RMat4Scale(0.5, RMat4Set(1, c, s, 0, c, c * c, c * s, 0, s, c * s, s * s, 0, 0, 0, 0, 0));
}

// Solves the normal equations of n unknowns (n <= 3) by Gauss-Jordan with
// pivoting; false when singular.
bool RcaePointSolve(int n, double a[3][4]) {
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    if (std::fabs(a[piv][c]) < 1e-300) return false;
    if (piv != c)
      for (int k = 0; k <= n; ++k) std::swap(a[c][k], a[piv][k]);
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int c = 0; c < n; ++c) a[c][n] /= a[c][c];
  return true;
}

}  // namespace

void PSGRCAE_Class::RcaeCompensatorBeams(int k, double wavelength, std::vector<RMat4>& matrices,
                                         std::vector<double>& weights) {
  RcaeData& d = rcae;
  const double G = d.twkU[k] + d.Cs + d.Ug;
  // The plates in series with the tweaks: CTotal with Q and U put back.
  const RMat4 c321 = MuellerRotateLeft(-d.Q[k], MuellerRotateRight(-d.U[k], d.CTotal[k]));
  matrices.assign(1, MuellerRotate(G, c321));
  RcaeBeamLists& lists = trainWork.lists;
  RcaeBeamPattern(lists, wavelength);
  weights.assign(1, lists.first.empty() ? 1.0 : lists.first[0].f);
  if ((d.modelbeampattern & 1) == 0) return;
  const RMat4* base[3] = {d.CBase_1, d.CBase_2, d.CBase_3};
  const RMat4* secondary[3] = {d.CBase_1secondary, d.CBase_2secondary, d.CBase_3secondary};
  for (const RcaeBeamComponent& b : lists.first) {
    if (b.beamh != 0 || b.secondcode < 1 || b.secondcode > 3) continue;
    const int n = b.secondcode - 1;
    RMat4 m = secondary[n][k];
    for (int before = n - 1; before >= 0; --before)
      if (before == 0 || d.ret[before].retardation != 0) m = RMat4Mul(m, base[before][k]);
    for (int after = n + 1; after < 3; ++after)
      if (d.ret[after].retardation != 0) m = RMat4Mul(base[after][k], m);
    matrices.push_back(MuellerRotate(G, m));
    weights.push_back(b.f);
  }
}

void PSGRCAE_Class::RcaeTrainCoefficients(double p, const std::vector<RMat4>& beams,
                                          const std::vector<double>& weights, const RMat4& sample,
                                          std::vector<Complex>& out, double a) {
  OpticalElement pol, comp, smp, anl;
  pol.Matrix = RcaePointPolarizer(p);
  smp.Matrix = sample;
  // A turning element's matrix is the one at the cycle's start.
  anl.Matrix = RcaePointPolarizer(a);
  comp.RotationRate = rcae.ncomp;
  anl.RotationRate = rcae.nanl * rcae.sband;
  HarmonicSeries& light = trainWork.light;
  HarmonicSeries& beam = trainWork.beam;
  light.items.clear();
  const CalPoint& none = trainWork.none;
  for (std::size_t b = 0; b < beams.size(); ++b) {
    HarmonicComponent in;
    in.S[0] = {weights[b], 0.0};
    beam.items.assign(1, in);
    comp.Matrix = beams[b];
    for (OpticalElement* e : {&pol, &comp, &smp, &anl}) ApplyToSeries(*e, none, beam);
    light.items.insert(light.items.end(), beam.items.begin(), beam.items.end());
  }
  Series_Merge(light);
  HarmonicComponent dc, chop;
  dc.S[0] = {1.0, 0.0};
  chop.harmonic = rcae.nblade;
  chop.S[0] = {1.0, 0.0};
  trainWork.chopper.items.assign({dc, chop});
  HarmonicSeries& signal = trainWork.signal;
  Series_ProductInto(signal, trainWork.chopper, light);
  Series_Merge(signal);
  out.assign(static_cast<std::size_t>(std::max(rcae.DRUXMaxFCMeas, 1)), Complex{0.0, 0.0});
  for (const HarmonicComponent& c : signal.items)
    if (c.harmonic >= 0 && static_cast<std::size_t>(c.harmonic) < out.size())
      out[static_cast<std::size_t>(c.harmonic)] = c.S[0];
}

void PSGRCAE_Class::RcaeCalSetEval(int i) {
  std::vector<Complex>& C = rcae.Model();
  std::fill(C.begin(), C.end(), Complex{0.0, 0.0});
  if (i < 0 || static_cast<std::size_t>(i) >= CalPoints.Size()) return;
  const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
  const int s = std::clamp(p.Slot, 0, kRcaeSlots - 1);
  const int g = std::clamp(p.Detector, 0, kRcaeDetectors - 1);
  if (rcaeMode != -1) RcaeDetectorTablesAt(g, p.wvl);
  Prep(s, p.wvl);
  RcaeCompensatorBeams(s, p.wvl, evalBeams, evalWeights);
  // The slot's sample as the standard train takes it, by the sample's
  // model type: Psi, Delta and the depolarisation (per cent, shortening N,
  // C and S together, so that the fit's Depol trial acts on the channels)
  // in the calibration, N, C, S (and W) in the point fits, the Mueller
  // matrix in the Mueller-matrix fit.
  const RMat4 sample = Sample.ElementMatrix(p);
  const double as = static_cast<std::size_t>(g) < Analyzer.As.size()
                        ? Analyzer.As[static_cast<std::size_t>(g)]
                        : 0.0;
  RcaeTrainCoefficients(p.pol - Polarizer.ps, evalBeams, evalWeights, sample, C, as);
}

void PSGRCAE_Class::RcaeDetectorTablesAt(int det, double wavelength) {
  RcaeData& d = rcae;
  const std::size_t gd = static_cast<std::size_t>(std::clamp(det, 0, kRcaeDetectors - 1));
  auto at = [&](std::vector<XyyTable>& t) {
    return gd < t.size() ? t[gd].XyyTable_Interpolate(wavelength) : XyyPair{};
  };
  const XyyPair qu = at(d.fQU), rr = at(d.fR), ws = at(d.fWS);
  d.Qg = qu.y1, d.Ug = qu.y2, d.Rg = rr.y1, d.Wg = ws.y1, d.Sg = ws.y2;
}

void PSGRCAE_Class::AddDataStoreFCs(CalPoint& /*set*/, const CalPoint* /*extra*/) {
  if (rcaeMode == -1 || fittedList.empty()) return;
  // The set is the record at the count: AddDataFill counts it afterwards
  // and gives it that index.
  const int highest = *std::max_element(fittedList.begin(), fittedList.end());
  RcaeBufferCoefficients(Acq.samples, std::min(highest + 1, rcae.DRUXMaxFCMeas), storeWork);
  AddDataMainRCAE_StoreFCs(PointCount, storeWork);
}

namespace {

// The slot's tweaks held at 0 for one of the point fits and put back
// afterwards: for the N/C/S fit all six; for the Mueller-matrix fit twkU,
// twkW, twkC and twkS, of which twkU and twkW stay 0 (twkR and twkQ take
// part as they are). The calibration and acquisition diagnostics are on
// meanwhile, then as they were.
class RcaePointFitScope {
 public:
  RcaePointFitScope(RcaeData& d, int s, bool mueller)
      : tweaks_{&d.twkR[s], &d.twkQ[s], &d.twkU[s], &d.twkW[s], &d.twkC[s], &d.twkS[s]},
        mueller_(mueller),
        calib_(DL_Calib.load()),
        acquire_(DL_Acquire.load()) {
    for (int t = 0; t < 6; ++t) {
      kept_[t] = *tweaks_[t];
      if (!mueller_ || t >= 2) *tweaks_[t] = 0;
    }
    DL_Calib = 1;
    DL_Acquire = 1;
  }
  ~RcaePointFitScope() {
    DL_Calib = calib_;
    DL_Acquire = acquire_;
    for (int t = 0; t < 6; ++t)
      if (!mueller_ || (t != 2 && t != 3)) *tweaks_[t] = kept_[t];
  }
  RcaePointFitScope(const RcaePointFitScope&) = delete;
  RcaePointFitScope& operator=(const RcaePointFitScope&) = delete;

 private:
  double* tweaks_[6];
  bool mueller_;
  double kept_[6] = {};
  int calib_, acquire_;
};

}  // namespace

void PSGRCAE_Class::PointQuickReduce(int x) {
  if (rcaeMode == -1) return PSG_Class::PointQuickReduce(x);
  RcaeRefit();
}

void PSGRCAE_Class::RcaeRefit() {
  if (SystemNotCalibrated.load() != 0) return;
  const int kept = PointCount;
  // The records the raw point may overwrite, and the store entry its
  // place takes (the entry of the stored point with that id): a quick
  // look at the raw point must not change the calibration's data.
  const std::size_t aside =
      std::min(static_cast<std::size_t>(std::max(rcae.fcnmeas, 1)), CalPoints.Size());
  std::vector<CalPoint> records(aside);
  for (std::size_t k = 0; k < aside; ++k) records[k] = CalPoints[k];
  const bool hadEntry = !rcae.store.empty();
  const std::vector<FcStoreRec> entry = hadEntry ? rcae.store[0] : std::vector<FcStoreRec>{};
  PointCount = 0;
  double wvl = 0, aoi = 0;
  PointPlace(&wvl, &aoi);
  if (AddData(PolPos(), wvl, 0, 0, aoi, 0, nullptr, &CurrentRawPoint()) == 0) RcaeFitNCS(1);
  PointCount = kept;
  for (std::size_t k = 0; k < aside; ++k) CalPoints[k] = records[k];
  if (hadEntry)
    rcae.store[0] = entry;
  else
    rcae.store.clear();
  CacheSnap.forceRefresh = 1;  // the train's kept light was the raw point's
}

int PSGRCAE_Class::Fit_s2s3(CalPoint& set) { return rcaeMode == -1 ? PSG_Class::Fit_s2s3(set) : 0; }

void PSGRCAE_Class::fitNCS(int type) { RcaeFitNCS(type); }

void PSGRCAE_Class::Fit_MM(int type) { RcaeFitMM(type); }

void PSGRCAE_Class::RcaeFitNCS(int /*mode*/) {
  LogDiagnoseS("add rcae fit_ncs");
  const int s = PointCount > 0 ? std::clamp(CalPoints[0].Slot, 0, kRcaeSlots - 1) : 0;
  RcaePointFitScope scope(rcae, s, false);
  PSG_Class::fitNCS(rcaeMode == -1 ? comppresent : 1);
}

void PSGRCAE_Class::RcaeFitMM(int /*mode*/) {
  const int s = PointCount > 0 ? std::clamp(CalPoints[0].Slot, 0, kRcaeSlots - 1) : 0;
  RcaePointFitScope scope(rcae, s, true);
  PSG_Class::Fit_MM(rcaeMode == -1 ? comppresent : 1);
}

int PSGRCAE_Class::NumPoints(int* maxChannels) {
  if (rcaeMode == -1 || arFitState != 0) return PSG_Class::NumPoints(maxChannels);
  return RcaeNumPoints(maxChannels);
}

int PSGRCAE_Class::LoadPoint(int i) {
  if (rcaeMode == -1 || arFitState != 0) return PSG_Class::LoadPoint(i);
  const int n = RcaeLoadPoint(i, rcaeChannels);
  if (channels.size() < rcaeChannels.size()) channels.resize(rcaeChannels.size());
  for (std::size_t k = 0; k < rcaeChannels.size(); ++k) {
    channels[k].measured = rcaeChannels[k][0];
    channels[k].weight = rcaeChannels[k][2];
  }
  return n;
}

void PSGRCAE_Class::EvalPoint(int i) {
  if (rcaeMode == -1 || arFitState != 0) return PSG_Class::EvalPoint(i);
  RcaeEvalPoint(i, rcaeChannels);
  if (channels.size() < rcaeChannels.size()) channels.resize(rcaeChannels.size());
  for (std::size_t k = 0; k < rcaeChannels.size(); ++k) channels[k].model = rcaeChannels[k][1];
}

void PSGRCAE_Class::RcaeBufferCoefficients(const std::vector<double>& samples, int maxHarmonic,
                                           std::vector<Complex>& out) {
  const std::size_t n = samples.size();
  out.assign(static_cast<std::size_t>(std::max(maxHarmonic, 1)), Complex{0.0, 0.0});
  if (n == 0) return;
  // One table of the cycle's cosines and sines; harmonic h at sample m
  // takes entry (h m) mod n, so the sums need no trigonometry.
  std::vector<double> cosTable(n), sinTable(n);
  const double step = 2.0 * 3.14159265358979323846 / static_cast<double>(n);
  for (std::size_t j = 0; j < n; ++j) {
    cosTable[j] = std::cos(step * static_cast<double>(j));
    sinTable[j] = std::sin(step * static_cast<double>(j));
  }
  for (std::size_t h = 0; h < out.size() && h < n / 2; ++h) {
    double re = 0, im = 0;
    std::size_t j = 0;
    for (std::size_t m = 0; m < n; ++m) {
      re += samples[m] * cosTable[j];
      im += samples[m] * sinTable[j];
      j += h;
      if (j >= n) j -= n;
    }
    const double f = (h == 0 ? 1.0 : 2.0) / static_cast<double>(n);
    out[h] = {re * f, im * f};
  }
}

int PSGRCAE_Class::RcaePointReduce(double p, double wavelength,
                                   const std::vector<Complex>& measured, PointReduction& out,
                                   double analyzer, int detector) {
  const int c = chopperHarmonic;
  if (c < 0 || static_cast<std::size_t>(c) >= measured.size()) return -1;
  const Complex mc = measured[static_cast<std::size_t>(c)];
  if (ComplexAbs(mc) <= 0.0) return -1;
  Prep(0, wavelength);
  std::vector<RMat4> beams;
  std::vector<double> weights;
  RcaeCompensatorBeams(0, wavelength, beams, weights);
  // The sample's matrix is 1 0 0 0 / 0 1 0 0 plus N, C and S times their
  // basis matrices; the train is linear in it.
  const RMat4 basis[4] = {RMat4Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                          RMat4Set(0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                          RMat4Set(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
                          RMat4Set(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0)};
  std::vector<Complex> L[4];
  for (int b = 0; b < 4; ++b) RcaeTrainCoefficients(p, beams, weights, basis[b], L[b], analyzer);
  // The detector's electronics as the calibration found them.
  if (detector >= 0 && detector < kPsgDetectors && (rcae.modelbeampattern & 32) != 0 &&
      FilterRecs[detector].flags != 0)
    for (std::vector<Complex>& l : L)
      for (std::size_t h = 0; h < l.size(); ++h)
        l[h] = ComplexMul(l[h], RcaeFilterResponse(detector, static_cast<int>(h)));
  // Rows: Re and Im of sum_b x_b (L_b[h] - r_h L_b[c]) = 0, x_0 = 1.
  std::vector<std::array<double, 4>> rows;
  for (int h : fittedList) {
    if (h == c || h < 0 || static_cast<std::size_t>(h) >= measured.size() ||
        static_cast<std::size_t>(h) >= L[0].size())
      continue;
    const Complex r = ComplexDiv(measured[static_cast<std::size_t>(h)], mc);
    std::array<double, 4> re{}, im{};
    for (int b = 0; b < 4; ++b) {
      const Complex v = ComplexSub(L[b][static_cast<std::size_t>(h)],
                                   ComplexMul(r, L[b][static_cast<std::size_t>(c)]));
      re[static_cast<std::size_t>(b)] = v.re;
      im[static_cast<std::size_t>(b)] = v.im;
    }
    rows.push_back(re);
    rows.push_back(im);
  }
  // S takes part only when the sidebands carry it.
  double sNorm = 0, allNorm = 0;
  for (const auto& r : rows) {
    sNorm += r[3] * r[3];
    allNorm += r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
  }
  const int n = sNorm > 1e-12 * allNorm ? 3 : 2;
  if (static_cast<int>(rows.size()) < n) return -1;
  double a[3][4] = {};
  for (const auto& r : rows)
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j)
        a[i][j] += r[static_cast<std::size_t>(i + 1)] * r[static_cast<std::size_t>(j + 1)];
      a[i][n] -= r[static_cast<std::size_t>(i + 1)] * r[0];
    }
  double normal[3][3] = {};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) normal[i][j] = a[i][j];
  if (!RcaePointSolve(n, a)) return -1;
  out.N = a[0][n];
  out.C = a[1][n];
  out.withS = n == 3 ? 1 : 0;
  out.S = n == 3 ? a[2][n] : std::sqrt(std::max(0.0, 1 - out.N * out.N - out.C * out.C));
  if (n == 3)
    NcsToPsiDelta(out.N, out.C, out.S, out.psi, out.delta, out.depol);
  else
    NcToPsiDelta(out.N, out.C, 1.0, out.psi, out.delta, out.depol);
  // The residuals' chi-square gives the scale of the bars: the fixed
  // coefficient errors say nothing of the reading's noise.
  double chi2 = 0;
  for (const auto& r : rows) {
    double e = r[0];
    for (int i = 0; i < n; ++i) e += r[static_cast<std::size_t>(i + 1)] * a[i][n];
    chi2 += e * e;
  }
  out.chi2 = chi2;
  out.dof = static_cast<int>(rows.size()) - n;
  // The variance of one equation: the residuals' when they are more than
  // the unknowns, else the stored coefficients' fixed error (0.001 of a
  // sideband against the chopper value) as the reduction's floor.
  const double sigma2 = out.dof > 0 ? chi2 / out.dof : std::pow(0.001 / ComplexAbs(mc), 2);
  // The covariance of N, C (, S) and the bars of Psi and Delta through
  // their derivatives; 90 % bars (1.65 sigma).
  double inv[3][4] = {};
  double cov[3][3] = {};
  for (int col = 0; col < n; ++col) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) inv[i][j] = normal[i][j];
      inv[i][n] = i == col ? 1.0 : 0.0;
    }
    if (!RcaePointSolve(n, inv)) return -1;
    for (int i = 0; i < n; ++i) cov[i][col] = inv[i][n] * sigma2;
  }
  const double x0[3] = {out.N, out.C, out.S};
  double gPsi[3] = {}, gDelta[3] = {};
  for (int i = 0; i < n; ++i) {
    double x[3] = {x0[0], x0[1], x0[2]};
    const double h = 1e-7;
    x[i] += h;
    double psi = 0, delta = 0, depol = 0;
    if (n == 3) {
      NcsToPsiDelta(x[0], x[1], x[2], psi, delta, depol);
    } else {
      NcToPsiDelta(x[0], x[1], 1.0, psi, delta, depol);
    }
    gPsi[i] = (psi - out.psi) / h;
    double dd = delta - out.delta;
    dd -= 360.0 * std::nearbyint(dd / 360.0);
    gDelta[i] = dd / h;
  }
  double vPsi = 0, vDelta = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      vPsi += gPsi[i] * cov[i][j] * gPsi[j];
      vDelta += gDelta[i] * cov[i][j] * gDelta[j];
    }
  out.psiErr = 1.65 * std::sqrt(std::max(vPsi, 0.0));
  out.deltaErr = 1.65 * std::sqrt(std::max(vDelta, 0.0));
  return 0;
}

int PSGRCAE_Class::TakeData(int continuing) {
  if (rcaeMode == -1) return PSG_Class::TakeData(continuing);
  if (SampleTypeAvailable(SampleType) == 0) SampleType = 0;
  if (SampleType != 0)
    return TakeDataRefuse(
        StrPrintf("The sample type %d is not available yet with the rotating "
                  "compensator.",
                  SampleType));
  if (rcae.Model().empty() || fittedList.empty())
    return TakeDataRefuse("The rotating compensator is not configured.");
  PointCount = 0;
  pointNotMeasured = 0;
  pointStatus = 0;
  curWvl = CurMono != nullptr ? CurMono->MonoWvlGet() : 0.0;
  PolToStokesAzimuth(PolSetting, stokestolfine);
  effAzimuth = PolAzimuthEff();
  const int status = MeasurePoint(-1);
  pointStatus |= status;
  if (status == kAcqNotMeasured || status != 0) {
    PsgPointResultNotMeasured();
    return kPointNotMeasured;
  }
  // Only the harmonics up to the highest fitted one are needed.
  std::vector<Complex> measured;
  const int highest = *std::max_element(fittedList.begin(), fittedList.end());
  RcaeBufferCoefficients(Acq.samples, std::min(highest + 1, rcae.DRUXMaxFCMeas), measured);
  double wvl = 0, aoi = 0;
  PointPlace(&wvl, &aoi);
  // The point's model is the calibrated instrument of its detector: the
  // analyzer's offset and the plate's corrections that the detector's
  // tables hold at the wavelength. As in the N/C/S point fit, the slot's
  // own tweaks stay out: they are the last calibration fit's working
  // values, which an "rcaesystemcal" run has put into those tables.
  const int det = CurMono != nullptr ? std::clamp(CurMono->CurDetElement, 0, 7) : 0;
  RcaeDetectorTablesAt(det, wvl);
  RcaeData& d = rcae;
  double* const tweaks[6] = {&d.twkR[0], &d.twkQ[0], &d.twkU[0],
                             &d.twkW[0], &d.twkC[0], &d.twkS[0]};
  double kept[6];
  for (int t = 0; t < 6; ++t) kept[t] = *tweaks[t], *tweaks[t] = 0;
  const double as = static_cast<std::size_t>(det) < Analyzer.As.size()
                        ? Analyzer.As[static_cast<std::size_t>(det)]
                        : 0.0;
  PointReduction r;
  const int reduced = RcaePointReduce(effAzimuth, wvl, measured, r, as, det);
  for (int t = 0; t < 6; ++t) *tweaks[t] = kept[t];
  if (reduced != 0) {
    LogMessageS(
        StrPrintf("RCAE point at %.1f A: the chopper harmonic is dark or the sidebands "
                  "do not determine the sample.",
                  wvl));
    PsgPointResultNotMeasured();
    return kPointFailed;
  }
  lastPoint = r;
  PsgPointResult.psi = r.psi;
  PsgPointResult.delta = r.delta;
  PsgPointResult.psiErr = r.psiErr;
  PsgPointResult.deltaErr = r.deltaErr;
  PsgPointResult.depol = r.depol;
  PsgPointResult.depolErr = r.withS != 0 ? 0.0 : -1.0;
  PsgPointResult.measured = 1;
  return kPointTaken;
}
