// The detector noise-model analysis of the DAS calibration's points.
#include <cmath>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/acquisition/das_eq_func.h"
#include "hardware/acquisition/noise_levels.h"
#include "hardware/calibration/das_eq/das_cal.h"
#include "hardware/calibration/das_eq/das_eq_noise_fit.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/det_model.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"

namespace {

// One linear result of the noise fit and its 90 % bar (-1 when the term
// was not fitted).
struct NoiseTermResult {
  // logValue and logError are the fitted exponent and its bar, value and error the linear term
  // derived from them.
  double value = 0, error = -1, logValue = 0, logError = -1;
};

NoiseTermResult NoiseTermOf(const NoiseModelFit& f, const char* name, double v) {
  NoiseTermResult r;
  r.logValue = v;
  r.logError = f.SRFit_FindParm(name) >= 0 ? f.SRFit_ParmErrorByName(name) : -1;
  // The term is 10^v / sqrt(2), and so is its bar: the bar of 10^v itself
  // would overstate the term's by sqrt(2).
  r.value = std::pow(10.0, v) / std::sqrt(2.0);
  // The bar is the distance to the upper end only. With v = -2 and logError = 0.1 the term is
  // 0.00707 and its bar (0.01259 - 0.01) / sqrt(2) = 0.00183. The upper exponent is capped at 2,
  // which keeps the power bounded however large logError is.
  if (r.logError > 0)
    r.error = std::fabs(std::pow(10.0, v) - std::pow(10.0, std::min(v + r.logError, 2.0))) /
              std::sqrt(2.0);
  return r;
}

struct NoiseResults {
  NoiseTermResult n0, nrtdc, ndc;
};

// Reads the present state of the fit, so it must be called after each run whose results are
// wanted; the next run on the same object replaces them.
NoiseResults NoiseResultsOf(const NoiseModelFit& f) {
  NoiseResults r{NoiseTermOf(f, "nmod", f.nmod), NoiseTermOf(f, "nshot", f.nshot),
                 NoiseTermOf(f, "nbkgd", f.nbkgd)};
  if (CalibDiagLevel().load() != 0) {
    LogDiagnoseFlagS(StrPrintf("n0=%.6g\xB1%.6g, lognmod=%.6g\xB1%.6g", r.n0.value, r.n0.error,
                               r.n0.logValue, r.n0.logError),
                     0);
    LogDiagnoseFlagS(StrPrintf("nrtdc=%.6g\xB1%.6g, lognshot=%.6g\xB1%.6g", r.nrtdc.value,
                               r.nrtdc.error, r.nrtdc.logValue, r.nrtdc.logError),
                     0);
    LogDiagnoseFlagS(StrPrintf("ndc=%.6g\xB1%.6g, lognbkgd=%.6g\xB1%.6g", r.ndc.value, r.ndc.error,
                               r.ndc.logValue, r.ndc.logError),
                     0);
  }
  return r;
}

// The text ends in a comma and a space: one caller appends the mse to it, the other cuts these two
// characters off first.
std::string NoiseResultsText(int num, const NoiseResults& r) {
  return StrPrintf("num=%d, fitN0=%.4g\xB1%.4g, fitNRTDC=%.4g\xB1%.4g, fitNDC=%.4g\xB1%.4g, ", num,
                   r.n0.value, r.n0.error, r.nrtdc.value, r.nrtdc.error, r.ndc.value, r.ndc.error);
}

// A term stored into the configuration must come from a fit that moved
// it and gave it a finite bar: a noise power is never negative, and a
// term the fitter could not determine would replace a good stored one by
// its start value.
bool NoiseTermUsable(const NoiseTermResult& t) {
  // The test on logError is needed beside the one on error: the capped exponent turns even a huge
  // logError into a finite linear bar, which would pass alone.
  return std::isfinite(t.value) && t.value >= 0 && t.error > 0 && std::isfinite(t.error) &&
         t.logError < 1e9;
}

}  // namespace

// Fits twice, with only the terms asked for and with all three, and goes on with one of the two
// results. A return of 0 means the analysis ran, not that anything was stored: the refusals
// further down also return 0 and show up only as messages.
int DasCal_Class::DoFitN(const std::vector<CalDataSet>& list, int slot, int fitn0, int fitnrtdc,
                         int fitndc) {
  const bool diag = CalibDiagLevel().load() != 0;
  if (list.size() < 4) {
    const std::string text =
        StrPrintf("Insufficient number of points (%d<%d) to perform noise model analysis.",
                  static_cast<int>(list.size()), 4);
    ShowErrorBoxLoggedS(text);
    return -1;
  }
  // The slot count, the wavelength and later the detector element are read from the first point
  // alone, so the list must hold points of one element with equal slots.
  const int slots = static_cast<int>(list.front().harm.size());
  if (slot < 0 || slot >= slots) {
    ShowErrorBoxLoggedS(StrPrintf(
        "Improper data slot requested (%d>=%d) to perform noise model analysis.", slot, slots));
    return -2;
  }
  const double wvl = list.front().raw.wvl;
  NoiseModelFit fit;
  double prefitMse = -1, mse = -1;
  // The restricted fit holds the terms not asked for at 1e-6.
  auto restricted = [&](double* out) {
    // Equal limits of -6 pin a term. A free N0 ranges over exponents -4.5 to -0.5, that is
    // 0.0000224 to 0.224 after the division by sqrt(2).
    DasEqNoiseFit_Do(fit, list, slot, out, fitn0 != 0 ? -4.5 : -6, fitn0 != 0 ? -0.5 : -6,
                     fitnrtdc != 0 ? -5.5 : -6, fitnrtdc != 0 ? -0.5 : -6, fitndc != 0 ? -5.5 : -6,
                     fitndc != 0 ? -0.5 : -6);
  };
  restricted(&prefitMse);
  const int num = static_cast<int>(fit.elements.size());
  if (diag)
    LogDiagnoseFlagS(StrPrintf("num=%d, fitN0=%.4g\xB1%.4g, fitNRTDC=%.4g\xB1%.4g, "
                               "fitNDC=%.4g\xB1%.4g, mse1=%.6g, wvl=%.1f, ",
                               num, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, prefitMse, wvl),
                     0);
  // Runs on the same fit object and so overwrites the restricted result; that is why the
  // restricted fit has to be repeated below when it is preferred.
  DasEqNoiseFit_Do(fit, list, slot, &mse, -4.5, -0.5, -5.5, -0.5, -5.5, -0.5);
  NoiseResults r = NoiseResultsOf(fit);
  const std::string full = NoiseResultsText(static_cast<int>(fit.elements.size()), r) +
                           StrPrintf("mse=%.6g (prefit=%.6g), wvl=%.1f, ", mse, prefitMse, wvl);
  LogMessageS(full);
  DDE_Return += "\r\n" + full;
  double lastMse = mse;
  // The three-term fit is kept only if it lowers the mse by at least a fifth. With a prefit of
  // 1.0, an mse of 0.9 brings back the restricted fit, while 0.7 keeps the full one, and the terms
  // stored then come from the fit with all three free.
  if (0.8 * prefitMse < mse) {
    restricted(&prefitMse);
    r = NoiseResultsOf(fit);
    lastMse = prefitMse;
  }
  if (slot != 0) return 0;

  Mono_Class* m = CurMono;
  const int g = list.front().raw.card.detgrp, e = list.front().raw.card.detelem;
  // The numbers come from the recorded point and index the 6 by 8 element table below, so they are
  // checked before any use.
  if (m == nullptr || g < 0 || g >= 6 || e < 0 || e >= 8) {
    ShowErrorBoxLoggedS(
        StrPrintf("No detector element %d of group %d to store the noise "
                  "model; nothing stored",
                  e, g));
    return 0;
  }
  // Element 3 gives "det3n" in group 0; in other groups the group's name goes in front.
  const std::string key =
      g == 0 ? StrPrintf("det%dn", e) : StrPrintf("%sdet%dn", m->DetGroups[g].name.c_str(), e);
  const std::string previous = HardwareCnfGetS("Hardware", key, "");
  const std::string previousLine =
      StrPrintf("[Hardware] %s: previous=(%s)", key.c_str(), previous.c_str());
  LogMessageS(previousLine);
  if (diag) LogDiagnoseFlagS(previousLine, 1);
  // Comes after the previous value was read and logged, so a run that asks for no term still
  // reports the stored one.
  if (fitn0 == 0 && fitnrtdc == 0 && fitndc == 0) return 0;

  // Nothing is stored from a fit that did not determine the terms asked
  // for: the element and the configuration keep their values.
  const bool fitted = lastMse >= 0 && lastMse < 1e9 && std::isfinite(lastMse) &&
                      (fitn0 == 0 || NoiseTermUsable(r.n0)) &&
                      (fitnrtdc == 0 || NoiseTermUsable(r.nrtdc)) &&
                      (fitndc == 0 || NoiseTermUsable(r.ndc));
  // One undetermined term blocks the whole store: if N0 is good but NDC, also asked for, is not,
  // neither is written.
  if (!fitted) {
    ShowErrorBoxLoggedS(
        StrPrintf("Noise model fit did not determine the terms asked for (mse=%.6g); %s keeps (%s)",
                  lastMse, key.c_str(), previous.c_str()));
    return 0;
  }
  DetElem& el = m->DetGroups[g].elements[e];
  PSG_Class* psg = CurrentPsg();
  // Stays null without a generator; the element and the configuration key are then still updated.
  Preamp* pre = psg != nullptr ? PreampAt(psg->ElemPreamps, g, e) : nullptr;
  auto termLog = [&](const char* name, const NoiseTermResult& t) {
    if (diag)
      LogDiagnoseFlagS(
          StrPrintf("%s: num=%d, fit%s=%.4g\xB1%.4g, fitwvl=%.1f, ", name,
                    static_cast<int>(fit.elements.size()), name, t.value, t.error, wvl),
          1);
  };
  if (fitn0 != 0) {
    el.N0 = r.n0.value;
    // The preamp keeps the raw term in further, in the order N0, NDC, NRTDC, and beside it the
    // factor derived from it; both must change together.
    if (pre != nullptr) pre->further[0] = r.n0.value, pre->Nm = NoiseModFactor(r.n0.value);
    termLog("N0", r.n0);
  }
  if (fitnrtdc != 0) {
    // A shot term fitted without the background sets the background to 0, and N0 to 0.0007 if that
    // was not asked for either. With both asked for, neither branch clears the other's result.
    // Asking for N0 alone leaves the other two as stored.
    if (fitndc == 0) el.NDC = 0;
    if (fitn0 == 0) el.N0 = 0.0007;
    el.NRTDC = r.nrtdc.value;
    if (pre != nullptr)
      pre->further[2] = r.nrtdc.value, pre->PM = NoiseDcFactor(r.nrtdc.value, pre->Ns);
    termLog("NRTDC", r.nrtdc);
  }
  if (fitndc != 0) {
    if (fitnrtdc == 0) el.NRTDC = 0;
    if (fitn0 == 0) el.N0 = 0.0007;
    el.NDC = r.ndc.value;
    if (pre != nullptr) pre->further[1] = r.ndc.value, pre->Rn = NoiseToRf(r.ndc.value);
    termLog("NDC", r.ndc);
  }
  const std::string line = NoiseResultsText(static_cast<int>(fit.elements.size()), r);
  const std::string summary =
      line.substr(0, line.size() - 2) + StrPrintf(", mse=%.6g wvl=%.1f", lastMse, wvl);
  LogMessageS(summary);
  DDE_Return += "\r\n" + summary;
  // The key holds all three terms, so those not fitted are written again with their present
  // values. The order differs from the messages, which put NRTDC before NDC. Six decimals round
  // the stored text, while the element keeps full precision until it is reloaded.
  const std::string value = StrPrintf("%.6f %.6f %.6f", el.N0, el.NDC, el.NRTDC);
  HardwareCnfPutS("Hardware", key, value);
  if (diag) {
    LogDiagnoseFlagS("DoFitN: WritePrivateProfile", 1);
    LogDiagnoseFlagS(summary, 0);
    LogDiagnoseFlagS(value, 0);
    LogDiagnoseFlagS("", 0);
  }
  return 0;
}
