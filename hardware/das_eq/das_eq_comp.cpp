/*
 * Corrects measured magnitudes and phases with two coefficient entries, one for the A/D channel
 * and one for the detector, and keeps the gain points against which those entries are judged.
 * DasEqComp_Model is the centre: the acquisition reaches it through DasEqComp_CorrectPair and the
 * fitter through EvalPoint and DasEqComp_PointEval. Configuration text passes through EntryScan
 * and DasEqEntry_Format, and reading or writing it also refreshes the saved entries. The point
 * list is a single static vector, so clearing, sorting or evaluating it through one object changes
 * what the others see.
 */
#include "hardware/das_eq/das_eq_comp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/running_stats.h"
#include "core/scalar_functions.h"
#include "core/str_utils.h"
#include "hardware/acquisition/das_eq_func.h"

namespace {

// Stands in the gain table for an index without a usable gain; DasEqComp_SynthGainTable skips such
// entries.
constexpr double kNoGain = 99999.0;

void EntryReset(DasEqEntry& e) {
  e.As1 = e.Mag1 = e.As2 = e.Mag2 = 0;
  e.PowerMag = e.PowerAs = 1.5;
  for (auto& pair : e.reserved) pair[0] = pair[1] = 0;
}

// m := m (1 + f^PowerMag (Mag1 + Mag2 t²)), phase := phase - f^PowerAs (As1 + As2 t²).
void EntryApply(const DasEqEntry& e, double f, double t, double* mag, double* phase) {
  *mag *= 1 + PowValue(f, e.PowerMag) * (e.Mag1 + e.Mag2 * t * t);
  *phase -= PowValue(f, e.PowerAs) * (e.As1 + e.As2 * t * t);
}

}  // namespace

DasEqComp::DasEqComp() {
  DasEqComp_Reset(*this);
  adSaved = ad, detSaved = det;
  DasEqComp_GainsDefault(*this);
}

int DasEqComp::NumPoints(int* maxChannels) {
  *maxChannels = 2;
  return static_cast<int>(DasEqGainPoints().size());
}

// The targets are 0 because EvalPoint delivers residuals, not readings. The lower bounds on the
// sigmas cap the weights at 2000 for magnitude and 100 for phase, so a point with a sigma near 0
// cannot dominate the fit or divide by zero.
int DasEqComp::LoadPoint(int i) {
  const DasEqGainPoint& p = DasEqGainPoints()[static_cast<std::size_t>(i)];
  channels[0].measured = channels[1].measured = 0;
  channels[0].weight = 1.0 / std::max(static_cast<double>(p.magSigma), 0.0005);
  channels[1].weight = 1.0 / std::max(static_cast<double>(p.phaseSigma), 0.01);
  return 2;
}

void DasEqComp::EvalPoint(int i) {
  DasEqComp_PointEval(*this, static_cast<std::size_t>(i), &channels[0].model, &channels[1].model);
}

std::array<DasEqComp, kDasEqCompCount>& DasEqComps() {
  static std::array<DasEqComp, kDasEqCompCount> objects;
  return objects;
}

void DasEqComp_Reset(DasEqComp& c) {
  EntryReset(c.ad);
  EntryReset(c.det);
}

void DasEqComp_ResetAD(DasEqComp& c) { EntryReset(c.ad); }
void DasEqComp_ResetDet(DasEqComp& c) { EntryReset(c.det); }
void DasEqComp_RestoreEntries(DasEqComp& c) { c.ad = c.adSaved, c.det = c.detSaved; }

void DasEqComp_SaveEntries(DasEqComp& c) { c.adSaved = c.ad, c.detSaved = c.det; }

void DasEqComp_GainsDefault(DasEqComp& c) {
  c.gain.fill(kNoGain);
  c.fullScale.fill(100.0 / kNoGain);
  c.levelFloor.fill(0.01 / kNoGain);
  const double first[] = {1, 10, 100, 500, kNoGain};
  std::copy(std::begin(first), std::end(first), c.gain.begin());
}

void DasEqComp_Model(DasEqComp& c, int gainIndex, double level, double* mag, double* phase) {
  const int g = std::clamp(gainIndex, 0, kDasEqGainCount - 1);
  // Kept even when both entries are empty; DasEq_GainLog uses it as a table index and relies on
  // the clamped range.
  c.curgain = g;
  const double fs = c.fullScale[static_cast<std::size_t>(g)];
  const double fl = c.levelFloor[static_cast<std::size_t>(g)];
  if (!c.ad.Empty()) {
    // At or above full scale the decade term is 0 and nothing changes.
    // At or above full scale the decade term is 0 and nothing changes; so
    // too where it would turn negative (within 0.01 % below full scale, or
    // a negative level beyond it), which has no real fractional power.
    const double base = (std::fabs(level) + fl) > 0 ? fs / (std::fabs(level) + fl) : 0.0;
    // The A/D term grows with the decades below full scale. At gain 10, with full scale 10 and
    // floor 0.001, a level of 1 gives log10(10 / 1.001), about 1, and a level fraction of 0.1. The
    // floor keeps a level of 0 finite: the ratio is then 10000, or 4 decades.
    const bool below = level < fs && base >= 1;
    const double w = below ? std::log10(base) : 0.0;
    EntryApply(c.ad, w, below ? level / fs : 1.0, mag, phase);
  }
  if (!c.det.Empty()) {
    // Levels under 0.01 take the values that hold at 0.01 itself, log10(10) = 1 and 0.01 / 100 =
    // 0.0001, so the correction has no jump there. The test for a positive level comes first, as
    // the logarithm needs it.
    const bool usable = level > 0 && std::log10(1000 * level) >= 1;
    EntryApply(c.det, usable ? std::log10(1000 * level) : 1.0, usable ? level / 100 : 0.0001, mag,
               phase);
  }
}

void DasEqComp_CorrectPair(DasEqComp& c, int gainIndex, double level, double* re, double* im) {
  // Leaving early spares the pair the rounding of a trip through magnitude and phase, but curgain
  // must still follow the gain in use.
  if (c.ad.Empty() && c.det.Empty()) {
    c.curgain = std::clamp(gainIndex, 0, kDasEqGainCount - 1);
    return;
  }
  constexpr double kDeg = 180.0 / std::numbers::pi;
  double m = std::hypot(*re, *im), phi = std::atan2(*im, *re) * kDeg;
  DasEqComp_Model(c, gainIndex, level, &m, &phi);
  *re = m * std::cos(phi / kDeg);
  *im = m * std::sin(phi / kDeg);
}

// ---- configuration ----

namespace {

// Up to six numbers into PowerMag Mag1 Mag2 PowerAs As1 As2; fields without
// a number keep their values.
void EntryScan(const std::string& text, DasEqEntry& e) {
  // The order is that of DasEqEntry_Format, not of the struct. Scanning stops at the first field
  // that is not a number: "1.5 0.01" sets PowerMag and Mag1 only.
  std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &e.PowerMag, &e.Mag1, &e.Mag2, &e.PowerAs,
              &e.As1, &e.As2);
}

std::string AdKey(const DasEqComp& c) {
  return c.dasCard == 0 ? std::string("DasEq") : StrPrintf("Das%dEq", c.dasCard);
}

}  // namespace

std::string DasEqEntry_Format(const DasEqEntry& e) {
  if (e.mode == 0 || e.Empty()) return {};
  return StrPrintf("%.5f %.6f %.6f %.5f %.5f %.5f", e.PowerMag, e.Mag1, e.Mag2, e.PowerAs, e.As1,
                   e.As2);
}

int DasEqComp_Config(DasEqComp& c, int id) {
  c.detectorId = id;
  // Needed before the scans, so that fields absent from the text become 0 or 1.5 and not the
  // previous detector's values.
  DasEqComp_Reset(c);
  const std::string olderKey = StrPrintf("DasEq%d", id);
  std::string text = HardwareCnfGet("Hardware", "DasEq", "");
  bool older = false;
  if (text.empty()) {
    text = HardwareCnfGetS("Hardware", olderKey, "");
    older = !text.empty();
  }
  // A card's own key wins over both the common and the older one, but only if it holds text.
  if (c.dasCard != 0) {
    const std::string own = HardwareCnfGetS("Hardware", StrPrintf("Das%dEq", c.dasCard), "");
    if (!own.empty()) text = own;
  }
  if (!text.empty()) EntryScan(text, c.ad);
  const std::string det = HardwareCnfGetS("Hardware", StrPrintf("Det%dnl", id), "");
  if (!det.empty()) EntryScan(det, c.det);
  // The older key moves to the entry's own key: written before it goes,
  // so that its values are never only in memory.
  if (older) DasEq_ConfigWrite(c);
  // Read again because the older key may also exist beside a filled "DasEq"; it is removed then
  // too, and the log line preserves its text.
  const std::string previous = HardwareCnfGetS("Hardware", olderKey, "");
  if (!previous.empty()) {
    LogMessageS(StrPrintf("Config: [Hardware] %s deleted (previous:%s)", olderKey.c_str(),
                          previous.c_str()));
    HardwareCnfPut("Hardware", olderKey.c_str(), nullptr);
  }
  // From here DasEqComp_RestoreEntries leads back to the configured state.
  DasEqComp_SaveEntries(c);
  if (CalibDiagLevel().load() > 0)
    LogDiagnoseS(StrPrintf("id=%d (%s) (%s)", id, DasEqEntry_Format(c.ad).c_str(),
                           DasEqEntry_Format(c.det).c_str()));
  return 0;
}

int DasEq_ConfigWrite(DasEqComp& c) {
  const std::string ad = DasEqEntry_Format(c.ad), det = DasEqEntry_Format(c.det);
  if (CalibDiagLevel().load() >= 1) {
    LogDiagnose("DasEQ AD write");
    LogDiagnose("");
    LogDiagnoseS(ad);
    LogDiagnoseS(det);
  }
  const std::string adKey = AdKey(c);
  HardwareCnfPutS("Hardware", adKey, ad);
  // Format gives an empty text for an empty entry, and the null value then removes the key, so no
  // blank key stays behind.
  if (c.ad.Empty()) HardwareCnfPut("Hardware", adKey.c_str(), nullptr);
  const std::string detKey = StrPrintf("Det%dnl", c.detectorId);
  HardwareCnfPutS("Hardware", detKey, det);
  if (c.det.Empty()) HardwareCnfPut("Hardware", detKey.c_str(), nullptr);
  DasEqComp_SaveEntries(c);
  return 0;
}

// ---- gain points ----

std::vector<DasEqGainPoint>& DasEqGainPoints() {
  static std::vector<DasEqGainPoint> points;
  return points;
}

int DasEqComp_AddGainPoint(DasEqComp& c, int key, int gainIndex, double level, double magnitude,
                           double phase, double magSigma, double phaseSigma, int flag,
                           bool sortAndGroup) {
  std::vector<DasEqGainPoint>& list = DasEqGainPoints();
  DasEqGainPoint p;
  p.key = key;
  p.gainIndex = gainIndex;
  // Only the lookup is clamped; the point keeps the index it was given.
  p.gain = static_cast<float>(
      c.gain[static_cast<std::size_t>(std::clamp(gainIndex, 0, kDasEqGainCount - 1))]);
  p.level = static_cast<float>(level);
  p.magnitude = static_cast<float>(magnitude);
  p.magSigma = static_cast<float>(magSigma);
  p.phaseSigma = static_cast<float>(phaseSigma);
  p.flag = flag;
  if (phase < -180)
    phase += 360;
  else if (phase > 180)
    phase -= 360;
  if (!list.empty()) {
    // Keeps the phases continuous across the 180 degree border: with a first point at 179, a new
    // -179 is stored as 181. The front is the first point in the present order, which a sort may
    // have changed.
    const double p0 = list.front().phase;
    if (phase > p0 + 180)
      phase -= 360;
    else if (phase < p0 - 180)
      phase += 360;
  }
  p.phase = static_cast<float>(phase);
  p.refMagnitude = p.magnitude, p.refPhase = p.phase;
  try {
    // Grows by about 5 % in place of the library's own larger steps: a full list of 100 gets room
    // for 106. Growth moves the points, so references into the list do not survive an added point.
    if (list.size() == list.capacity()) {
      const std::size_t size = list.size();
      list.reserve(list.capacity() == 0 ? size + 1
                                        : size + 1 + static_cast<std::size_t>(0.05 * (size + 1)));
    }
    list.push_back(p);
  } catch (const std::exception&) {
    return -1;
  }
  // Groups are runs of neighbours with equal keys, so they are formed only once the order is
  // final.
  if (sortAndGroup) {
    DasEqGainPoints_Sort();
    DasEqGainPoints_GroupRef();
  }
  return 0;
}

void DasEqGainPoints_Sort() {
  std::vector<DasEqGainPoint>& list = DasEqGainPoints();
  const std::size_t n = list.size();
  if (n < 2) return;
  // Selection sort: the time grows with the square of the length, and points equal in index and
  // level may change places.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < n; ++j) {
      const DasEqGainPoint &a = list[j], &b = list[best];
      if (a.gainIndex > b.gainIndex || (a.gainIndex == b.gainIndex && a.level < b.level)) best = j;
    }
    if (best != i) std::swap(list[i], list[best]);
  }
}

void DasEqGainPoints_GroupRef() {
  std::vector<DasEqGainPoint>& list = DasEqGainPoints();
  const std::size_t n = list.size();
  if (n < 2) return;
  // Each pass takes one run of equal keys; the keys 1, 1, 2, 1 make three groups, not two.
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin + 1;
    while (end < n && list[end].key == list[begin].key) ++end;
    RunningStats_Class mag, phase;
    for (std::size_t i = begin; i < end; ++i) {
      RunningStats_AddWeighted(mag, list[i].magnitude,
                               1.0 / std::min<double>(list[i].magSigma, 0.00001));
      RunningStats_AddWeighted(phase, list[i].phase,
                               1.0 / std::min<double>(list[i].phaseSigma, 0.00001));
    }
    for (std::size_t i = begin; i < end; ++i) {
      list[i].refMagnitude = static_cast<float>(mag.xave);
      list[i].refPhase = static_cast<float>(phase.xave);
    }
    begin = end;
  }
}

void DasEqGainPoints_Clear(DasEqComp& c) {
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<DasEqGainPoint>().swap(DasEqGainPoints());
  c.SRFit_Clear();
}

void DasEqComp_PointEval(DasEqComp& c, std::size_t i, double* magResidual, double* phaseResidual) {
  DasEqGainPoint& p = DasEqGainPoints()[i];
  double m = p.magnitude, phi = p.phase;
  DasEqComp_Model(c, p.gainIndex, p.level, &m, &phi);
  c.residualMag = m, c.residualPhase = phi;
  // The reference is the reading that the model would correct exactly to Mag0. Magnitude is
  // corrected by a factor, hence the division: 1.02 corrected to 1.01 with Mag0 = 1 gives 1.0099.
  // Phase is shifted, so a difference serves there. A corrected magnitude of 0 has no such reading
  // and gives 0.
  p.refMagnitude = m == 0 ? 0.0f : static_cast<float>(p.magnitude * c.Mag0 / m);
  p.refPhase = static_cast<float>(p.phase + c.As0 - phi);
  *magResidual = m - c.Mag0;
  *phaseResidual = phi - c.As0;
}

void DasEqComp_SynthGainTable(DasEqComp& c) {
  // Measured points are discarded here, for all objects.
  DasEqGainPoints_Clear(c);
  for (int i = 0; i < kDasEqGainCount; ++i) {
    const double g = c.gain[static_cast<std::size_t>(i)];
    // Written as a negation so that a gain that is not a number is skipped as well.
    if (!(g >= 1 && g < kNoGain)) continue;
    // Full scale is 100 / g, so a is the percentage of it: at gain 10 the levels run from 0.2 to
    // 5. Sorting waits until the end, as a sort for each added point would repeat the whole work.
    for (int a = 2; a <= 50; ++a)
      DasEqComp_AddGainPoint(c, 0, i, a / g, c.Mag0, c.As0, 0.001, 0.001, 1, false);
  }
  c.SRFit_EvalAllPoints();
  DasEqGainPoints_Sort();
}

void DasEq_GainLog(DasEqComp& c, bool middle) {
  LogMessage("");
  // Composed before the evaluation below, which runs the model over the points and so changes
  // curgain.
  c.gainLog = StrPrintf("DasEq_gain[curgain=%d]=%.3f\r\n", c.curgain,
                        c.gain[static_cast<std::size_t>(c.curgain)]);
  c.SRFit_EvalAllPoints();
  std::vector<DasEqGainPoint>& list = DasEqGainPoints();
  // Must follow the evaluation, which would overwrite these references. They stay in the shared
  // list until the next evaluation or grouping; with 49 points the middle one is index 24.
  if (middle && !list.empty()) {
    const DasEqGainPoint mid = list[list.size() / 2];
    for (DasEqGainPoint& p : list) p.refMagnitude = mid.magnitude, p.refPhase = mid.phase;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const DasEqGainPoint& p = list[i];
    // "\xB1" is the plus-minus sign of the Latin-1 log files.
    const std::string line = StrPrintf(
        "\t%d, %.0f, %.3g,  %.6f, %.6f, (\xB1%.7f),  %.4f, %.4f, (\xB1%.5f),  %.6f, %.4f, %d",
        static_cast<int>(i), static_cast<double>(p.gain), static_cast<double>(p.level),
        static_cast<double>(p.magnitude), static_cast<double>(p.refMagnitude),
        static_cast<double>(p.magSigma), static_cast<double>(p.phase),
        static_cast<double>(p.refPhase), static_cast<double>(p.phaseSigma),
        static_cast<double>(p.magnitude - p.refMagnitude),
        static_cast<double>(p.phase - p.refPhase), p.flag);
    LogMessageS(line);
    if (CalibDiagLevel().load() != 0) LogDiagnoseS(line);
    // Collects the same lines as the log, each ended by CR LF, below the heading set at the start
    // of this call.
    c.gainLog += line + "\r\n";
  }
}
