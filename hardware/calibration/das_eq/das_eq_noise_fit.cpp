#include "hardware/calibration/das_eq/das_eq_noise_fit.h"

#include <cmath>
#include <string>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/acquisition/das_eq_func.h"

int NoiseModelFit::NoiseModelFit_NumPoints(int* maxChannels) {
  *maxChannels = 2;
  return static_cast<int>(elements.size());
}

namespace {

// The digamma function for x > 0: the recurrence up to 6, then its
// asymptotic series (error below 1e-10 there).
double NoiseFitDigamma(double x) {
  double shift = 0;
  for (; x < 6; x += 1) shift -= 1 / x;
  const double r = 1 / (x * x);
  return shift + std::log(x) - 0.5 / x -
         r * (1.0 / 12 - r * (1.0 / 120 - r * (1.0 / 252 - r * (1.0 / 240 - r / 132))));
}

}  // namespace

double NoiseFitLogBias(int n) {
  // A channel's deviation is the scatter of n repeats about their fitted
  // drift, over n: its square falls short of the variance by (n - 2) / n,
  // and the mean logarithm of an unbiased sample variance with nu = n - 2
  // degrees of freedom lies psi(nu / 2) - ln(nu / 2) below the logarithm
  // of the variance. Together about -0.077 in log10 for ten repeats: the
  // fitted noise would be 16 % low.
  if (n < 3) return 0;
  const double nu = n - 2.0;
  return (std::log(nu / n) + NoiseFitDigamma(nu / 2) - std::log(nu / 2)) / (2 * std::log(10.0));
}

int NoiseModelFit::NoiseModelFit_LoadPoint(int i) {
  channels[0].weight = channels[1].weight = 1;
  channels[0].measured = channels[1].measured = -20;
  if (i < 0 || i >= static_cast<int>(elements.size())) return 0;
  const DasEqCDE& e = elements[static_cast<std::size_t>(i)];
  const double root = std::sqrt(static_cast<double>(std::max(e.raw.revs, 1)));
  const RunningStats_Class* stats[2] = {&e.coef.re2, &e.coef.im2};
  for (int ch = 0; ch < 2; ++ch) {
    // A point without scatter has no logarithm: it takes no part rather
    // than pulling the fit towards minus infinity.
    const double sig = stats[ch]->sigx;
    if (sig > 0)
      channels[ch].measured = std::log10(sig * root) - NoiseFitLogBias(stats[ch]->num);
    else
      channels[ch].weight = 0;
  }
  return 2;
}

double NoiseModelFit::NoiseModelFit_Model(double x) const {
  const double a = x > 0 ? std::log10(x) : -12;
  const double b = std::pow(10.0, nbkgd - a);
  const double s = std::pow(10.0, nshot - a / 2);
  const double m = std::pow(10.0, nmod);
  return std::log10(std::sqrt(b * b + s * s + m * m));
}

void NoiseModelFit::NoiseModelFit_EvalPoint(int i) {
  const DasEqCDE& e = elements[static_cast<std::size_t>(i)];
  channels[0].model = channels[1].model = NoiseModelFit_Model(StatMean(e.dc.mod1));
}

namespace {

std::string NoiseFitStateLine(const NoiseModelFit& f, double mse) {
  return StrPrintf("mse=%.9g, nbkgd=%.3f(%.3g), nshot=%.3f(%.3g), nmod=%.3f(%.3g)", mse, f.nbkgd,
                   std::pow(10.0, f.nbkgd), f.nshot, std::pow(10.0, f.nshot), f.nmod,
                   std::pow(10.0, f.nmod));
}

void NoiseFitPointLines(NoiseModelFit& f) {
  for (int i = 0; i < static_cast<int>(f.elements.size()); ++i) {
    f.NoiseModelFit_LoadPoint(i);
    const double x = StatMean(f.elements[static_cast<std::size_t>(i)].dc.mod1);
    LogDiagnoseFlagS(
        StrPrintf("%d\t%.3g\t%.3g\t%.3g\t%.3g\t%.3g", i, x, x > 0 ? std::log10(x) : -12.0,
                  f.channels[0].measured, f.channels[1].measured, f.NoiseModelFit_Model(x)),
        0);
  }
}

}  // namespace

int DasEqNoiseFit_Do(NoiseModelFit& fit, const std::vector<DasEqCDE>& elements, int slot,
                     double* mse, double modLow, double modHigh, double shotLow, double shotHigh,
                     double bkgdLow, double bkgdHigh) {
  *mse = -1;
  fit.nbkgd = fit.nshot = fit.nmod = -20;
  fit.elements = elements;
  if (slot != 0) {
    for (DasEqCDE& e : fit.elements) {
      if (slot < 0 || static_cast<std::size_t>(slot) >= e.harm.size()) return -1;
      e.coef = e.harm[static_cast<std::size_t>(slot)];
    }
  }
  std::erase_if(fit.elements, [](const DasEqCDE& e) { return e.ok == 0; });
  if (fit.elements.size() <= 2) return -2;
  modHigh = std::max(modHigh, modLow);
  shotHigh = std::max(shotHigh, shotLow);
  bkgdHigh = std::max(bkgdHigh, bkgdLow);
  const bool diag = CalibDiagLevel().load() != 0;
  if (diag) {
    const DasEqCDE& first = fit.elements.front();
    LogDiagnoseFlagS(StrPrintf("DasEqNoiseFit_Do: fc_slot=%d, hbuf=%d, hnorm=%d", slot,
                               first.coef.hbuf, first.dc.hbuf),
                     0);
    LogDiagnoseFlagS(
        StrPrintf("DasEqNoiseFit_Do: size(vCDE)=%d, size(vdata)=%d",
                  static_cast<int>(fit.elements.size()), static_cast<int>(elements.size())),
        0);
  }
  fit.SRFit_Clear();
  fit.nbkgd = std::clamp(fit.nbkgd, bkgdLow, bkgdHigh);
  fit.nshot = std::clamp(fit.nshot, shotLow, shotHigh);
  fit.nmod = std::clamp(fit.nmod, modLow, modHigh);
  if (diag)
    LogDiagnoseFlagS(StrPrintf("DasEqNoiseFit_Do: _rng: bkgd=%.3g,%.3g, shot=%.3g,%.3g, "
                               "mod=%.3g,%.3g",
                               bkgdLow, bkgdHigh, shotLow, shotHigh, modLow, modHigh),
                     0);
  if (bkgdHigh != bkgdLow) fit.SRFit_AddParm(&fit.nbkgd, "nbkgd", bkgdLow, bkgdHigh, 0, -0.1);
  if (shotHigh != shotLow) fit.SRFit_AddParm(&fit.nshot, "nshot", shotLow, shotHigh, 0, -0.1);
  if (modHigh != modLow) fit.SRFit_AddParm(&fit.nmod, "nmod", modLow, modHigh, 0, -0.1);
  auto state = [&](const char* stage) {
    if (diag)
      LogDiagnoseFlagS(
          StrPrintf("%s DasEqNoiseFit_Do: %s", stage, NoiseFitStateLine(fit, *mse).c_str()), 1);
  };
  // With nothing to vary the fitter reports no merit: the merit at the
  // start values is the answer of every stage.
  auto run = [&](int iterations) {
    return fit.parmCount > 0 ? fit.SRFit_Fit(iterations) : fit.SRFit_ChiSq();
  };
  *mse = run(0);
  if (diag) NoiseFitPointLines(fit);
  state("  0");
  *mse = run(100);
  state("100");
  *mse = run(100);
  state("200");
  if (diag) NoiseFitPointLines(fit);
  return 0;
}
