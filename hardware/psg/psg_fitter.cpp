/*
 * Feeds the least-squares fitter with the measured value, weight and model value of each
 * calibration point, and uses the same model outside a fit. LoadPoint and EvalPoint fill the
 * shared channels array and must take the same mode branch: two channels normally, five when
 * TargetMode is set without StokesMode. CalSetModel runs the optical train for EvalPoint, and
 * CalSetsGenerate stores those results in the points. FitResidualReport compares these stored
 * values with the measured ones, so they must be generated first.
 */
#include "hardware/psg/psg_fitter.h"

#include <cmath>

#include "core/log.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/link_state.h"

namespace {

constexpr double kPsgFitterDeg = 3.141592653589793238462643383279502884 / 180.0;

}  // namespace

int PSG_Class::NumPoints(int* channels) {
  // Five is the most a point can fill; LoadPoint returns the number in use, 2 or 5.
  if (channels != nullptr) *channels = 5;
  return PointCount;
}

int PSG_Class::LoadPoint(int i) {
  const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
  if (TargetMode != 0 && StokesMode == 0) {
    // The two trailing zeros are the goals of the penalty channels: EvalPoint's model there grows
    // as the axes and polarizer leave their references.
    const double target[5] = {TargetS1, TargetS2, TargetS3, 0.0, 0.0};
    for (int k = 0; k < 5; ++k) {
      channels[static_cast<std::size_t>(k)].measured = target[k];
      channels[static_cast<std::size_t>(k)].weight = 1000.0;
    }
    return 5;
  }
  const double a = alternatePair != 0 ? p.AlphaCor : p.AlphaMeas;
  const double b = alternatePair != 0 ? p.BetaCor : p.BetaMeas;
  channels[0].measured = StokesMode != 0 ? p.Stokes2.s2 : a;
  channels[1].measured = StokesMode != 0 ? p.Stokes2.s3 : b;
  // Weights are reciprocal sigmas, so dAlpha and dBeta must not be zero; Stokes mode uses the same
  // two sigmas.
  channels[0].weight = 1.0 / p.dAlpha;
  channels[1].weight = 1.0 / p.dBeta;
  return 2;
}

std::array<double, 4> PSG_Class::CalSetModel(int i) {
  CurrentSet = i;
  CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
  // The floor is written into the stored point itself, so a wavelength of 0 stays 100 afterwards.
  if (p.wvl < 100.0) p.wvl = 100.0;
  // Runs before the array is built, because A4 and B4 are read as this call leaves them.
  const AlphaBeta ab = PSGCalc_ModelAlphaBeta(i);
  std::array<double, 4> v{ab.alpha, ab.beta, A4, B4};
  if (StokesMode != 0) {
    v[0] = p.StokesFinal.s2;
    v[1] = p.StokesFinal.s3;
  } else if (TargetMode != 0) {
    v[0] = p.Stokes1.s2;
    v[1] = p.Stokes1.s3;
  }
  return v;
}

void PSG_Class::EvalPoint(int i) {
  const std::array<double, 4> v = CalSetModel(i);
  channels[0].model = v[0];
  channels[1].model = v[1];
  if (TargetMode != 0 && StokesMode == 0) {
    const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
    channels[2].model = p.Stokes1.s4;
    // Distance of the tilt axes from their offsets: differences of 3 and 4 with PenaltyScale 0.1
    // give 0.5.
    channels[3].model =
        std::sqrt((p.az - azoff) * (p.az - azoff) + (p.el - eloff) * (p.el - eloff)) * PenaltyScale;
    channels[4].model = (p.pol - PolarizerReference) * PenaltyScale;
  }
}

void PSG_Class::EqReadIn() {
  const bool diag = DL_Calib.load() > 0;
  if (diag) LogDiagnoseEx("equalizations read-in start", 1);
  for (XyyTable& t : Response.RespTables) t.XyyTable_Read();
  for (XyyTable& t : Equalisation.EqTables) t.XyyTable_Read();
  Response.RespUseFixed = 0;
  if (diag) LogDiagnoseEx("equalizations read-in done", 1);
}

void PSG_Class::CalSetsGenerate(int mode) {
  const int kept = CalcMode;
  // CalcMode is a reference to the retarder's own calcmode, so the train sees the change until it
  // is put back below.
  if (mode >= 0) CalcMode = mode;
  for (int j = 0; j < PointCount; ++j) {
    EvalPoint(j);
    CalPoint& p = CalPoints[static_cast<std::size_t>(j)];
    p.AlphaGen = channels[0].model;
    p.BetaGen = channels[1].model;
  }
  CalcMode = kept;
}

void PSG_Class::AddDataPostSim(CalPoint& set, int i) {
  const std::size_t d = static_cast<std::size_t>(i);
  const double as = Analyzer.As.at(d), f = Equalisation.Attn.at(d);
  const double c = std::cos(2.0 * as * kPsgFitterDeg), s = std::sin(2.0 * as * kPsgFitterDeg);
  const double a = set.AlphaMeas, b = set.BetaMeas;
  // Turns the pair back by twice the analyzer azimuth, then scales by the attenuation: at As = 45,
  // c is 0 and s is 1, giving s1 = b f and s2 = -a f.
  const double s1 = (s * b + c * a) * f, s2 = (c * b - s * a) * f;
  // abs keeps the root real when noise pushes the pair beyond unit length: a squared sum of 1.25
  // gives 0.5. The last component is never negative here.
  set.InStokes = {1.0, s1, s2, std::sqrt(std::abs(1.0 - s1 * s1 - s2 * s2))};
  if (AddDataLog != 0) LogDiagnoseS(StrPrintf("AddData: post simulate %s", TickSince1(1).c_str()));
  Fit_s2s3(set);
  if (AddDataLog != 0) LogDiagnoseS(StrPrintf("AddData:Fit_s2s3 %s", TickSince1(1).c_str()));
}

void PSG_Class::MM_set_codes() {
  int index[6] = {-1, -1, -1, -1, -1, -1};
  // The s4 seeds demand a value above 0.05 or below -0.05; without one the index stays -1 and no
  // code is given.
  double extreme[6] = {-9e99, 9e99, -9e99, 9e99, 0.05, -0.05};
  for (int j = 0; j < PointCount; ++j) {
    const StokesVector& v = CalPoints[static_cast<std::size_t>(j)].Stokes1;
    const double x[6] = {v.s2, v.s2, v.s3, v.s3, v.s4, v.s4};
    for (int k = 0; k < 6; ++k) {
      // Strict comparisons leave a tie with the earlier point.
      const bool better = k % 2 == 0 ? x[k] > extreme[k] : x[k] < extreme[k];
      if (better) {
        extreme[k] = x[k];
        index[k] = j;
      }
    }
  }
  // A point holding several extremes keeps the highest code, as later k overwrite earlier ones;
  // points without an extreme keep their old Flag2.
  for (int k = 0; k < 6; ++k)
    if (index[k] >= 0) CalPoints[static_cast<std::size_t>(index[k])].Flag2 = k;
  if (MMLog != 0 || DL_Calib.load() > 0)
    LogDiagnoseS(
        StrPrintf("MM_set_codes: i012345=%d,%d, %d,%d, %d,%d,  "
                  "d012345=%.2f,%.2f, %.2f,%.2f, %.2f,%.2f",
                  index[0], index[1], index[2], index[3], index[4], index[5], extreme[0],
                  extreme[1], extreme[2], extreme[3], extreme[4], extreme[5]));
}

int PSG_Class::HarmonicListRebuild(int mainHarmonic, int /*spacing*/) {
  MainHarmonic = mainHarmonic;
  return 1;
}

int PSG_Class::SelectHarmonic(int h) {
  // With DcHarmonic 1, h = 2 asks for harmonic 3, while h = 1002 asks for harmonic 2 whatever the
  // DC harmonic is.
  const int want = h >= 1000 ? h - 1000 : h + DcHarmonic;
  if (want == MainHarmonic) return 0;
  return HarmonicListRebuild(want, SidebandSpacing);
}

void PSG_Class::FitResidualReport(std::string& text) {
  int absCount[10] = {}, relCount[10] = {};
  for (int k = 0; k < 10; ++k) {
    ResidualAbsBins[k] = 0.001 * (k + 1);
    ResidualRelBins[k] = k + 1;
  }
  // Picks the first bin whose limit exceeds v: 0.0015 falls in bin 1, below 0.002. Bin 9 takes
  // everything left over, so its own limit is not tested.
  auto bin = [](const double* limits, double v) {
    for (int k = 0; k < 9; ++k)
      if (limits[k] > v) return k;
    return 9;
  };
  // Starting below zero lets a perfect residual of 0 still name its point; with no points the
  // report shows -1.
  double worstAbs = -1.0, worstRel = -1.0;
  int worstAbsSet = 0, worstRelSet = 0;
  for (int j = 0; j < PointCount; ++j) {
    const CalPoint& p = CalPoints[static_cast<std::size_t>(j)];
    const double ea = std::abs(p.AlphaMeas - p.AlphaGen), eb = std::abs(p.BetaMeas - p.BetaGen);
    // Residuals in units of sigma; the worst point by this measure can differ from the worst
    // absolute one.
    const double ra = ea / p.dAlpha, rb = eb / p.dBeta;
    ++absCount[bin(ResidualAbsBins, ea)];
    ++absCount[bin(ResidualAbsBins, eb)];
    ++relCount[bin(ResidualRelBins, ra)];
    ++relCount[bin(ResidualRelBins, rb)];
    for (double e : {ea, eb})
      if (e > worstAbs) worstAbs = e, worstAbsSet = j;
    for (double r : {ra, rb})
      if (r > worstRel) worstRel = r, worstRelSet = j;
  }
  auto counts = [](const int* c) {
    std::string s = StrPrintf("%d", c[0]);
    for (int k = 1; k < 10; ++k) s += StrPrintf(", %d", c[k]);
    return s;
  };
  const std::size_t nr = static_cast<std::size_t>(worstRelSet),
                    na = static_cast<std::size_t>(worstAbsSet);
  // With no points the worst points name point 0, which the storage always holds.
  const CalPoint& r = CalPoints[nr];
  text += "bd:" + counts(relCount);
  text += StrPrintf(", pxy%d=%.1f,%.2f,%.2f,%.2f", worstRelSet, worstRel, r.pol, r.az, r.el);
  text += " (" + counts(absCount);
  // The absolute worst point is written only when it is another point, since its position is
  // otherwise already in the text.
  if (worstAbsSet != worstRelSet) {
    const CalPoint& a = CalPoints[na];
    text += StrPrintf(", wpxy%d=%.4f,%.2f,%.2f,%.2f", worstAbsSet, worstAbs, a.pol, a.az, a.el);
  }
  text += ")";
}

int PSG_Class::AddAsParm(int index, const std::string& name, double bound1, double bound2, int flag,
                         double step) {
  // The element's own address is handed over, not a copy; at() throws on a bad index before any
  // parameter is added.
  return SRFit_AddParm(&Analyzer.As.at(static_cast<std::size_t>(index)), name, bound1, bound2, flag,
                       step);
}

int PSG_Class::AddAttnParm(int clamp, int index, const std::string& name, double bound1,
                           double bound2, int flag, double step) {
  double& attn = Equalisation.Attn.at(static_cast<std::size_t>(index));
  // The limits themselves are kept: 1.45 stays, 1.5 becomes 1. This changes the stored
  // attenuation, even before a fit runs.
  if (clamp != 0 && (attn < 0.75 || attn > 1.45)) attn = 1.0;
  return SRFit_AddParm(&attn, name, bound1, bound2, flag, step);
}
