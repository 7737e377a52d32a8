/*
 * Configures the instrument's model, chooses the harmonics to acquire and fit, and carries
 * measured and modelled Fourier coefficients to the fitter. Config runs the base class first and
 * then RCAEConfigCnf, where the timing numbers must be copied before RCAEConfig, since they size
 * the kernels and place the harmonics; SidebandConfig repeats those steps when the timing changes.
 * Prep turns the plate records into one compensator matrix per slot. AddDataMainRCAE_StoreFCs
 * keeps coefficients in the order of fittedList, and RcaeLoadPoint and RcaeEvalPoint hand them on
 * as real and imaginary channel pairs in that same order.
 */
#include "hardware/psg/rcae/psg_rcae.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <sstream>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/polarization.h"
#include "core/profile_files.h"
#include "core/random_numbers.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "remote/dde_args.h"

namespace {

constexpr double kRcaeDeg = 3.14159265358979323846 / 180.0;

// With no gate set every request is granted. A refusal makes RcaeStorageAlloc take the same path
// as a real lack of memory, so that path can be exercised on demand.
std::atomic<RcaeAllocGate> g_rcae_alloc_gate{nullptr};

bool RcaeAllocAllowed(int group, std::size_t bytes) {
  // Read once into a local, so the null test and the call use the same pointer even if
  // RcaeAllocGateSet runs in between.
  const RcaeAllocGate gate = g_rcae_alloc_gate.load();
  return gate == nullptr || gate(group, bytes);
}

// "%d" of a key; false when missing or not a number.
bool RcaeReadInt(const char* section, const char* key, int* out) {
  const std::string text = HardwareCnfGet(section, key, "");
  // Only the leading integer counts, so "12abc" reads as 12. On failure *out is not written, which
  // lets callers put their default there beforehand.
  return std::sscanf(text.c_str(), "%d", out) == 1;
}

// The ideal linear retarder of retardance d degrees, axis at 0.
RMat4 RcaeRet(double d) {
  // Only the lower right 2x2 block differs from the identity: d = 90 gives m[10] = m[15] = 0,
  // m[11] = 1 and m[14] = -1. PrepTweakApply relies on this sign convention when it reads a
  // retardance back.
  RMat4 r = RMat4Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  r.m[10] = r.m[15] = std::cos(d * kRcaeDeg);
  r.m[11] = std::sin(d * kRcaeDeg);
  r.m[14] = -std::sin(d * kRcaeDeg);
  return r;
}

int RcaeSign(int x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// The listed default sideband masks of modes 31 to 39 and 41 to 49.
constexpr int kRcaeMaskRow[9] = {10, 9, 11, 6, 5, 7, 14, 13, 15};

}  // namespace

void RcaeAllocGateSet(RcaeAllocGate gate) { g_rcae_alloc_gate = gate; }

double QuartzIndexO(double L) {
  // L is the wavelength times 0.0001, so 5000 comes in as 0.5 and e is 2.48. L has to stay above
  // about 0.112, where the denominator below reaches zero.
  const double e = 1.24 / L;
  return std::sqrt(79.6582 / (123.45654321 - e * e) + 1.50447);
}

double MgF2IndexO(double L) {
  // The denominators vanish near L = 0.043, 0.095 and 23.8. Between the last two the third term is
  // negative and grows in size with L, so the index falls towards long wavelengths.
  const double l2 = L * L;
  return std::sqrt(1 + 0.4876 * l2 / (l2 - 0.00188356) + 0.3988 * l2 / (l2 - 0.00894916) +
                   2.312 * l2 / (l2 - 566.13540096));
}

double PlatePrimaryFraction(double n) {
  // t is what one surface lets through at normal incidence, squared for entry and exit: n = 1.5
  // gives t = 0.96 and a result of 0.9216.
  const double t = 4 * n / ((n + 1) * (n + 1));
  return t * t;
}

double PlateSecondaryFraction(double n) {
  // r * r is the reflectance of one surface, and the ghost beam is reflected twice inside the
  // plate: n = 1.5 gives r = 0.2 and a result of 0.0016.
  const double r = (n - 1) / (n + 1);
  return r * r * r * r;
}

RcaeData::RcaeData() : fQU(kRcaeDetectors), fR(kRcaeDetectors), fWS(kRcaeDetectors) {
  // The order of the formats fixes the first index of twkNames: twkNames[0][3] is "twkR3" and
  // twkNames[5][0] is "twkS0".
  static const char* const kFormats[6] = {"twkR%d", "twkQ%d", "twkU%d",
                                          "twkW%d", "twkC%d", "twkS%d"};
  for (int t = 0; t < 6; ++t)
    for (int k = 0; k < kRcaeSlots; ++k) twkNames[t][k] = StrPrintf(kFormats[t], k);
}

PSGRCAE_Class::PSGRCAE_Class() { rcaeMode = 1; }

PSGRCAE_Class::~PSGRCAE_Class() = default;

PSGRCAE_Class& RcaePsg() {
  // Built on the first call and shared by all callers afterwards; the language makes that first
  // construction happen once even with several threads.
  static PSGRCAE_Class psg;
  return psg;
}

// ---- mode tables ----

void PSGRCAE_Class::RcaeSidebandDefault(int mode) {
  // RcaeHarmonicsSetup reads the bits as 1 and 2 for the lower and upper compensator sidebands and
  // 4 and 8 for the analyzer's. Mode 33 takes kRcaeMaskRow[2] = 11 = 8 + 2 + 1: the upper analyzer
  // side and both compensator sides. A mode not listed keeps 8.
  sidebandMask = 8;
  if (mode == 0 || mode == 1 || mode == 21)
    sidebandMask = 8;
  else if (mode == 2 || mode == 22)
    sidebandMask = 4;
  else if (mode == 3 || mode == 23)
    sidebandMask = 12;
  else if (mode == 11)
    sidebandMask = 2;
  else if (mode == 12)
    sidebandMask = 1;
  else if (mode == 13)
    sidebandMask = 3;
  else if (mode >= 31 && mode <= 39)
    sidebandMask = kRcaeMaskRow[mode - 31];
  else if (mode >= 41 && mode <= 49)
    sidebandMask = kRcaeMaskRow[mode - 41];
}

void PSGRCAE_Class::RcaeHarmonicKinds(int mode) {
  anlKind = 1;
  if ((mode >= 0 && mode <= 3) || (mode >= 31 && mode <= 39))
    compKind = 1;
  else if ((mode >= 21 && mode <= 23) || (mode >= 41 && mode <= 49))
    compKind = 3;
  else
    compKind = 0;
}

std::vector<int> PSGRCAE_Class::RcaeKindMultiples(int kind) {
  // The range helper in RcaeHarmonicsSetup states the same table as a largest multiple and a step
  // (kind 3 is 4 and 2, so 0, 2, 4), so a change here has to be made there too.
  switch (kind) {
    case 0: return {0};
    case 2: return {0, 4};
    case 3: return {0, 2, 4};
    default: return {0, 2};
  }
}

int PSGRCAE_Class::GetEllips_Type(int flag) const {
  const int m = rcaeMode;
  if (m >= 0 && m <= 3) return PSG_Class::GetEllips_Type(flag);
  if (m >= 11 && m <= 13) return 8;
  if (m >= 21 && m <= 23) return 3;
  if (m >= 31 && m <= 39) return 7;
  if (m >= 41 && m <= 49) return 9;
  return 7;
}

int PSGRCAE_Class::SampleTypeAvailable(int type) const {
  return type == 2 || type == 6 || type == 10 ? 0 : 1;
}

void PSGRCAE_Class::RcaeOptionWords() {
  // Only a running remote command has option words.
  if (DDE_mode.load() == 0) return;
  DDE_GetInt(simBeamPattern, "simulatebeampattern=");
  DDE_GetInt(rcae.modelbeampattern, "modelbeampattern=");
  DDE_GetInt(sampFitMask, "rcaefitmask=");
}

void PSGRCAE_Class::RcaeStatusText(std::FILE* file) {
  if (file == nullptr) return;
  std::fprintf(file,
               "%s, Ps=%g, Cs=%g, nanl=%.1f, ncomp=%.1f, nchopnum=%d, nchopden=%d, nblade=%.1f, "
               "nmsec=%.2f, rcae=%d",
               SectionFirst(), Polarizer.ps, rcae.Cs, Timing.anl_per_buf, Timing.comp_per_buf,
               rcae.nchopnum, rcae.nchopden, Timing.blade_per_buf, Timing.buf_ms, rcaeMode);
}

// ---- configuration ----

int PSGRCAE_Class::Config(int reconfig) {
  const int present = PSG_Class::Config(reconfig);
  RcaeFilterRecsConfig();
  // Only the storage failure -2 ends the configuration with an error here. The -1 that
  // RCAEConfigCnf gives for mode 0 passes, and the base class's result decides.
  if (RCAEConfigCnf() == -2) return -1;
  return present >= 0 ? 0 : present;
}

void PSGRCAE_Class::RcaeFilterRecsConfig() {
  for (std::size_t d = 0; d < DetModels.size() && d < std::size(FilterRecs); ++d) {
    const DetModelRec& m = DetModels[d];
    PsgFilterRec& f = FilterRecs[d];
    const double nominal[4] = {m.HP1, m.LP1, m.HP2, m.LP2};
    // One bit per corner, in the order of nominal: bit 0 for HP1, bit 1 for LP1, bit 2 for HP2,
    // bit 3 for LP2. RcaeFilterResponse tests them by the same index.
    const unsigned char flags = static_cast<unsigned char>(m.config & 15);
    // A hardinit keeps what a calibration fitted while the configuration
    // stays the same.
    if (flags == f.flags && std::equal(nominal, nominal + 4, f.nominal)) continue;
    // Changed corners or flags make an earlier fit meaningless, so the fitted values restart at
    // the nominal ones and their errors at -1.
    f.flags = flags;
    std::copy(nominal, nominal + 4, f.nominal);
    std::copy(nominal, nominal + 4, f.fitted);
    std::fill(f.error, f.error + 4, -1.0);
  }
}

Complex PSGRCAE_Class::RcaeFilterResponse(int d, int h) const {
  // The neutral response 1 leaves a signal of an unknown detector unchanged.
  if (d < 0 || d >= kPsgDetectors) return {1.0, 0.0};
  const PsgFilterRec& r = FilterRecs[d];
  // i f / (hp + i f) and lp / (lp + i f) for a signal Re(X e^(i 2 pi f t));
  // the coefficients here are (cosine, sine) pairs, a + i b = conj(X), so
  // they take the conjugate: f / (f + i hp) and lp / (lp - i f).
  const double f = h * Timing.fbuf;
  Complex out{1.0, 0.0};
  for (int c = 0; c < 4; ++c) {
    const double corner = r.fitted[c];
    // Written as !(corner > 0) so that a NaN corner is skipped as well as a zero or negative one.
    if ((r.flags & (1 << c)) == 0 || !(corner > 0)) continue;
    // At a frequency equal to its corner a high pass gives f / (f + i f), an amplitude of about
    // 0.707. At harmonic 0 a high pass gives 0 and a low pass 1.
    const bool highPass = c == 0 || c == 2;
    out = ComplexMul(out, highPass ? ComplexDiv(Complex{f, 0.0}, Complex{f, corner})
                                   : ComplexDiv(Complex{corner, 0.0}, Complex{corner, -f}));
  }
  return out;
}

void PSGRCAE_Class::RcaeFilterToTables(int d) {
  if (d < 0 || d >= kPsgDetectors || FilterRecs[d].flags == 0) return;
  // The tables hold responses relative to the chopper's, because RcaeEvalPoint already takes the
  // chopper's own response into its scale. A chopper response of 0 cannot serve as the divisor, so
  // the tables then stay as they are.
  const Complex chop = RcaeFilterResponse(d, chopperHarmonic);
  if (ComplexAbs(chop) <= 0.0) return;
  const std::size_t meas = static_cast<std::size_t>(std::max(rcae.DRUXMaxFCMeas, 0));
  for (int h : fittedList) {
    if (h <= 0 || h == chopperHarmonic || static_cast<std::size_t>(h) >= meas) continue;
    // The tables run by detector first and harmonic second: with meas = 500, harmonic 40 of
    // detector 1 is at 540.
    const std::size_t at = static_cast<std::size_t>(d) * meas + static_cast<std::size_t>(h);
    if (at >= rcae.attn.size() || at >= rcae.as.size()) continue;
    const Complex r = ComplexDiv(RcaeFilterResponse(d, h), chop);
    rcae.attn[at][0] = ComplexAbs(r);
    // Stored in degrees; RcaeEvalPoint turns it back into radians. Only element 0 of each pair is
    // written, element 1 is left alone.
    rcae.as[at][0] = std::atan2(r.im, r.re) / kRcaeDeg;
  }
}

bool PSGRCAE_Class::RetarderLineRead(const std::string& line, RetarderRec& rec) {
  std::istringstream in(line);
  std::string token;
  std::vector<double> values;
  while (in >> token) {
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    // One token that is not wholly a finite number rejects the line before rec is touched.
    if (end == token.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    values.push_back(v);
  }
  if (values.empty()) return true;  // a missing key keeps the record
  // At most the type and the eight fields listed below, and the type has to be a whole number.
  if (values.size() > 9 || values[0] != std::floor(values[0])) return false;
  RetarderRec r = rec;
  r.type = static_cast<int>(values[0]);
  double* fields[8] = {&r.retardation, &r.azimuth, &r.misalignment, &r.split,
                       &r.c2,          &r.c4,      &r.c6,           &r.cm2};
  // Fields the line does not reach keep what rec held: "1 0.25 45" sets the type, the retardation
  // and the azimuth and leaves the other six. That is why RCAEConfigCnf fills in the dispersion
  // defaults before it parses.
  for (std::size_t i = 1; i < values.size(); ++i) *fields[i - 1] = values[i];
  rec = r;
  return true;
}

int PSGRCAE_Class::RCAEConfigCnf() {
  int mode = 0;
  // Both keys write the same variable, so "mode" wins over "rcaemode", and a key that is missing
  // leaves the earlier value.
  RcaeReadInt("RCAE", "rcaemode", &mode);
  RcaeReadInt("RCAE", "mode", &mode);
  // As for the initialisation: a running command's "rcae=" wins.
  if (DDE_mode.load() != 0) DDE_GetInt(mode, "rcae=");
  // Nothing has been changed up to this point, so mode 0 leaves the previous configuration in
  // force.
  if (mode == 0) return -1;
  rcaeMode = mode;
  RcaeSidebandDefault(mode);
  RcaeReadInt("DRUX", "sideband_mask", &sidebandMask);
  RcaeReadInt("RCAE", "sideband_mask", &sidebandMask);
  // What the plates held, for a line that does not parse.
  RetarderRec before[3] = {rcae.ret[0], rcae.ret[1], rcae.ret[2]};
  // Without the reset a field left out of a line would inherit the value of the previous
  // configuration.
  for (RetarderRec& r : rcae.ret) r = RetarderRec{};
  static const char* const kKeys[3] = {"ret1", "ret2", "ret3"};
  std::string lines[3];
  bool good[3] = {true, true, true};
  for (int n = 0; n < 3; ++n) {
    lines[n] = HardwareCnfGet("RCAE", kKeys[n], "");
    int type = 0;
    // The type is read ahead of the full parse because the dispersion defaults below depend on it,
    // and they must be in place before RetarderLineRead can override them.
    if (std::sscanf(lines[n].c_str(), "%d", &type) == 1) rcae.ret[n].type = type;
  }
  if (rcae.ret[0].type == 1) {
    rcae.ret[0].c2 = 0.012796;
    rcae.ret[0].c4 = 0.00025783;
    rcae.ret[0].c6 = 9.7187e-08;
    rcae.ret[0].cm2 = 0;
  }
  // Plates 2 and 3 of the same type as plate 1 start from the same dispersion coefficients; their
  // own lines, parsed next, may still replace them.
  for (int n = 1; n < 3; ++n) {
    if (rcae.ret[n].type != rcae.ret[0].type) continue;
    rcae.ret[n].c2 = rcae.ret[0].c2;
    rcae.ret[n].c4 = rcae.ret[0].c4;
    rcae.ret[n].c6 = rcae.ret[0].c6;
    rcae.ret[n].cm2 = rcae.ret[0].cm2;
  }
  for (int n = 0; n < 3; ++n) good[n] = RetarderLineRead(lines[n], rcae.ret[n]);
  // A line that does not parse keeps the plate it described before; the
  // other plates take their lines.
  for (int n = 0; n < 3; ++n) {
    if (good[n]) continue;
    rcae.ret[n] = before[n];
    LogDiagnoseFlagS(StrPrintf("RCAEConfigCnf, [RCAE] %s does not parse, previous values kept: %s",
                               kKeys[n], lines[n].c_str()),
                     1);
    LogMessageS(StrPrintf("[RCAE] %s does not parse, previous values kept: %s", kKeys[n],
                          lines[n].c_str()));
  }
  for (int n = 0; n < 3; ++n) {
    const RetarderRec& r = rcae.ret[n];
    LogDiagnoseFlagS(
        StrPrintf("RCAEConfigCnf,Ret#%d %d %.3f %.3f   %.3f %.3f   %.9f %.9f %.9f %.9f", n + 1,
                  r.type, r.retardation, r.azimuth, r.misalignment, r.split, r.c2, r.c4, r.c6,
                  r.cm2),
        1);
  }
  for (int d = 0; d < kRcaeDetectors; ++d) {
    rcae.fQU[d] = XyyTable("RCAE", StrPrintf("fQU%d", d), "%.0f", "%.3f", 1.0, 1.0, 11.0);
    rcae.fR[d] = XyyTable("RCAE", StrPrintf("fR%d", d), "%.0f", "%.3f", 1.0, 1.0, 11.0);
    // The file keeps these in thousandths.
    rcae.fWS[d] = XyyTable("RCAE", StrPrintf("fWS%d", d), "%.0f", "%.3f", 0.001, 0.001, 11.0);
    rcae.fQU[d].XyyTable_Read();
    rcae.fR[d].XyyTable_Read();
    rcae.fWS[d].XyyTable_Read();
  }
  sampFitMask = 7;
  RcaeReadInt("RCAE", "SampFitMask", &sampFitMask);
  // Has to come before RCAEConfig, which allocates npts samples per kernel row and derives the
  // harmonics from nblade, nanl and ncomp.
  RcaeTimingNumbers();
  rcae.nchopnum = 3;
  rcae.nchopden = 5;
  // 97 = 64 + 32 + 1 turns on the secondary beams (1) and the filter corners (32). The
  // simulation's 113 has 16 as well, which makes Prep build each plate from two misaligned halves.
  rcae.modelbeampattern = 97;
  simBeamPattern = 113;
  const int failed = RCAEConfig(mode, 0, 0);
  if (failed != 0) {
    // Nothing half-allocated is kept: RcaeStorageAlloc freed every group.
    ShowErrorBoxS(RcaeStorageMessage(failed));
    return -2;
  }
  LogDiagnoseFlagS(StrPrintf("RCAEConfigCnf, fbuf=%.3f (%.1fmSec), rev_cycle=%d", Timing.fbuf,
                             Timing.buf_ms, Timing.rev_cycle),
                   1);
  LogDiagnoseFlagS(StrPrintf("RCAEConfigCnf, veccapacity(CalData)=%d, DRUXMaxCalFC=%d, "
                             "DRUXMaxFCMeas=%d, DRUXMaxFCFit=%d",
                             static_cast<int>(CalPoints.Size()), rcae.DRUXMaxFCFit,
                             rcae.DRUXMaxFCMeas, rcae.DRUXMaxFCFit),
                   1);
  for (double wvl : {2.48, 1.24, 0.62, 0.31, 0.13777778})
    LogDiagnoseFlagS(StrPrintf("wvl=%.6f, mgf2_ord=%.6f, quartz_ord=%.6f", wvl, MgF2IndexO(wvl),
                               QuartzIndexO(wvl)),
                     1);
  for (double nn : {1.37, 1.5, 1.8})
    LogDiagnoseFlagS(StrPrintf("nn=%.6f, primary=%.6f, secondary=%.6f", nn,
                               PlatePrimaryFraction(nn), PlateSecondaryFraction(nn)),
                     1);
  RcaeHarmonicsSetup();
  usesampleroll = 0;
  // The points collected so far belong to the old settings. A count of 0 drops them from the loops
  // that go by PointCount, and the cached results go with them.
  PointCount = 0;
  CalcCacheClear();
  LogDiagnoseFlagS("RCAEConfigCnf, AddData tests done", 1);
  return 0;
}

void PSGRCAE_Class::RcaeTimingNumbers() {
  rcae.npts = Timing.nscan;
  // The conversions cut the fraction off, so 4.9 turns per buffer count as 4 in the kernels and in
  // fcadd.
  rcae.nblade = static_cast<int>(Timing.blade_per_buf);
  rcae.nanl = static_cast<int>(Timing.anl_per_buf);
  rcae.ncomp = static_cast<int>(Timing.comp_per_buf);
  rcae.sband = Timing.sideband;
}

int PSGRCAE_Class::SidebandConfig() {
  const int result = PSG_Class::SidebandConfig();
  if (rcaeMode == -1) return result;
  // The snapshot is taken before RcaeTimingNumbers overwrites the five numbers, so the comparison
  // below can tell whether the timing really changed.
  const int before[5] = {rcae.npts, rcae.nblade, rcae.nanl, rcae.ncomp, rcae.sband};
  RcaeTimingNumbers();
  // The initialisation sets the timing after the configuration: the
  // kernels follow the samples per cycle, and the fitted coefficients'
  // harmonics (fcadd, the named pairs, which the filter corners' bounds
  // start from) the chopper, analyzer and compensator turns.
  const int after[5] = {rcae.npts, rcae.nblade, rcae.nanl, rcae.ncomp, rcae.sband};
  // RCAEConfig throws away the coefficient arrays and puts Attn and As back to their neutral
  // values. It therefore runs only when a number changed or there are no kernels yet.
  if (!std::equal(before, before + 5, after) || rcae.kernels.empty()) {
    const int failed = RCAEConfig(rcaeMode, 0, 0);
    if (failed != 0) {
      ShowErrorBoxS(RcaeStorageMessage(failed));
      return -1;
    }
  }
  // Done even when the five whole numbers are unchanged, because the harmonic lists and frequency
  // bands are built from the unrounded timing values and fbuf.
  RcaeHarmonicsSetup();
  return result;
}

const char* PSGRCAE_Class::RcaeStorageMessage(int group) {
  // The numbers are the return values of RcaeStorageAlloc, one for each group it allocates.
  switch (group) {
    case 1: return "Could not create PSG FC storage arrays.";
    case 2: return "Could not create PSG AttnAs storage arrays.";
    default: return "Could not create PSG sin-cos storage arrays.";
  }
}

int PSGRCAE_Class::RcaeStorageAlloc() {
  RcaeData& d = rcae;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  auto freeAll = [&d] {
    for (auto& a : d.fc) std::vector<Complex>().swap(a);
    std::vector<int>().swap(d.fcadd);
    std::vector<int>().swap(d.fcaddi);
    std::vector<int>().swap(d.fcaddj);
    std::vector<std::array<double, 2>>().swap(d.attn);
    std::vector<std::array<double, 2>>().swap(d.as);
    std::vector<std::string>().swap(d.attnNames);
    std::vector<std::string>().swap(d.asNames);
    std::vector<Complex>().swap(d.kernels);
    std::vector<double>().swap(d.work);
  };
  // Freed before anything new is requested, so the old and the new arrays are never held at once;
  // whatever the old ones contained is lost.
  freeAll();
  const std::size_t meas = static_cast<std::size_t>(std::max(d.DRUXMaxFCMeas, 0));
  const std::size_t fit = static_cast<std::size_t>(std::max(d.DRUXMaxFCFit, 0));
  const std::size_t npts = static_cast<std::size_t>(std::max(d.npts, 0));
  try {
    // The thrown number only leaves the block: the handler catches a refusal by the gate and a
    // failed allocation alike, and the return value names the group.
    if (!RcaeAllocAllowed(1, 4 * meas * sizeof(Complex) + 3 * fit * sizeof(int))) throw 1;
    for (auto& a : d.fc) a.assign(meas, Complex{0.0, 0.0});
    d.fcadd.assign(fit, 0);
    d.fcaddi.assign(fit, 0);
    d.fcaddj.assign(fit, 0);
  } catch (...) {
    freeAll();
    return 1;
  }
  try {
    if (!RcaeAllocAllowed(2, 2 * kRcaeDetectors * meas * 2 * sizeof(double))) throw 2;
    // Amplitude 1 and phase 0 are neutral, so the model is unchanged by these tables until
    // something is written into them.
    d.attn.assign(kRcaeDetectors * meas, {1.0, -1.0});
    d.as.assign(kRcaeDetectors * meas, {0.0, -1.0});
    d.attnNames.assign(kRcaeDetectors * fit, std::string());
    d.asNames.assign(kRcaeDetectors * fit, std::string());
    d.attnCount = d.asCount = 0;
  } catch (...) {
    // The groups allocated earlier are released too, so a failure leaves no storage behind rather
    // than a part of it.
    freeAll();
    return 2;
  }
  try {
    if (!RcaeAllocAllowed(3, (fit + 12) * npts * sizeof(Complex) + npts * sizeof(double))) throw 3;
    // One block holds fit rows of npts samples for the fitted harmonics and then 12 rows for the
    // legacy ones. With fit = 50 and npts = 100 the legacy rows start at 5000.
    d.kernels.assign((fit + 12) * npts, Complex{0.0, 0.0});
    d.kernelStart = 0;
    d.legacyStart = static_cast<int>(fit * npts);
    d.work.assign(npts, 0.0);
  } catch (...) {
    freeAll();
    return 3;
  }
  return 0;
}

int PSGRCAE_Class::RCAEConfig(int mode, int step, int modeSwitch) {
  // From here on the mode appears in log lines only; the harmonics chosen below do not depend on
  // it.
  if (modeSwitch == 0) mode = -1;
  const int failed = RcaeStorageAlloc();
  if (failed != 0) return failed;
  RcaeData& d = rcae;
  // Analyzer and compensator orders (i, j): the chopper itself and its first analyzer sideband.
  const int pairs[2][2] = {{0, 0}, {1, 0}};
  d.fcnmeas = d.fcnfit = 2;
  LogDiagnoseFlagS(StrPrintf("RCAEConfig, mode=%d, fcnmeas=%d, fcnfit=%d, npts=%d", mode, d.fcnmeas,
                             d.fcnfit, d.npts),
                   1);
  static const int kNamedPairs[8][2] = {{0, 0},  {0, 1}, {0, 2}, {1, -2},
                                        {1, -1}, {1, 0}, {1, 1}, {1, 2}};
  std::fill(std::begin(d.named), std::end(d.named), 0);
  const double twoPi = 2.0 * 3.14159265358979323846;
  auto fillKernel = [&d, twoPi](std::size_t start, int h, double& rmsS, double& rmsC) {
    double ss = 0, sc = 0;
    for (int m = 0; m < d.npts; ++m) {
      // Row sample m is (cos a, sin a) / npts, so summing signal times row gives the Fourier
      // coefficient directly. For an ordinary harmonic both rms values are 1 / (npts √2), about
      // 0.00707 at npts = 100, which makes the logged numbers easy to check.
      const double a = m * twoPi * h / d.npts;
      const Complex v{std::cos(a) / d.npts, std::sin(a) / d.npts};
      d.kernels[start + static_cast<std::size_t>(m)] = v;
      ss += v.im * v.im;
      sc += v.re * v.re;
    }
    rmsS = d.npts > 0 ? std::sqrt(ss / d.npts) : 0.0;
    rmsC = d.npts > 0 ? std::sqrt(sc / d.npts) : 0.0;
  };
  for (int k = 0; k < d.fcnfit && k < d.DRUXMaxFCFit; ++k) {
    const int i = pairs[k][0], j = pairs[k][1];
    d.fcaddi[k] = i;
    d.fcaddj[k] = j;
    // With nblade = 40, nanl = 5 and sband = 1 the pair (1, 0) gives 40 + 5 * 2 = 50. The absolute
    // value folds a negative harmonic onto its positive twin, since it indexes arrays.
    d.fcadd[k] = std::abs(d.nblade + (j * d.ncomp + i * d.nanl) * d.sband * 2);
    for (int p = 0; p < 8; ++p)
      if (kNamedPairs[p][0] == i && kNamedPairs[p][1] == j) d.named[p] = d.fcadd[k];
    double rs = 0, rc = 0;
    fillKernel(static_cast<std::size_t>(k) * static_cast<std::size_t>(d.npts), d.fcadd[k], rs, rc);
    LogDiagnoseFlagS(StrPrintf("RCAEConfig, rcae:  k=%d, fcadd=%d, fcaddi=%d, fcaddj=%d, "
                               "rms_s=%.9f, rms_c=%.9f",
                               k, d.fcadd[k], i, j, rs, rc),
                     1);
  }
  // A code of 0 resolves to nblade below, so slot 1 stays on the chopper unless it names an
  // absolute harmonic.
  if (d.fclegacy[1] < 1000) d.fclegacy[1] = 0;
  for (int m = 0; m < 12; ++m) {
    const int c = d.fclegacy[m];
    // A code from 1000 on is an absolute harmonic (1048 is 48), one below -990 means harmonic 0,
    // and the rest count analyzer steps from the chopper: c = -2 with nanl = 5, step = 1 and
    // nblade = 40 gives 30. With step 0 the last kind all fall on nblade.
    int h = 0;
    if (c >= 1000)
      h = c - 1000;
    else if (c < -990)
      h = 0;
    else
      h = c * d.nanl * step + d.nblade;
    double rs = 0, rc = 0;
    fillKernel(static_cast<std::size_t>(d.legacyStart) +
                   static_cast<std::size_t>(m) * static_cast<std::size_t>(d.npts),
               h, rs, rc);
    LogDiagnoseFlagS(
        StrPrintf("RCAEConfig, legacy: k=%d, fclegacy=%d, j=%d, rms_s=%.9f, rms_c=%.9f", m, c, h,
                  rs, rc),
        1);
  }
  LogDiagnoseFlagS(
      StrPrintf("RCAEConfig, mode=%d, sband=%d, npts=%d, nblade=%d, pts/blade=%.3f, nanl=%d, "
                "ncomp=%d, nchopnum=%d, nchopden=%d, DRUXMaxFCMeas=%d",
                mode, d.sband, d.npts, d.nblade,
                d.nblade != 0 ? static_cast<double>(d.npts) / d.nblade : 0.0, d.nanl, d.ncomp,
                d.nchopnum, d.nchopden, d.DRUXMaxFCMeas),
      1);
  return 0;
}

// ---- plates ----

double PSGRCAE_Class::PlateRetardance(int n, double wavelength) const {
  const RetarderRec& r = rcae.ret[n];
  // Type 999 holds a fixed retardance in degrees; for the other types retardation is a path
  // difference that is divided by the wavelength.
  if (r.type == 999) return r.retardation;
  const double L = wavelength * 0.0001;
  const double L2 = L * L;
  // With the four coefficients at 0, a retardation of 125 at wavelength 5000 gives 360 * 125 / 500
  // = 90 degrees. The wavelength must not be 0, which Prep ensures for its own calls.
  return 360.0 * r.retardation *
         (1 + r.c2 / L2 + r.c4 / (L2 * L2) + r.c6 / (L2 * L2 * L2) + r.cm2 * L2) /
         (wavelength / 10.0);
}

void PSGRCAE_Class::Prep(int k, double wavelength) {
  if (k < 0 || k >= kRcaeSlots) return;
  // An unset or absurdly small wavelength would divide by zero or blow up the dispersion terms, so
  // 5000 stands in for it.
  if (wavelength < 500) wavelength = 5000;
  RcaeData& d = rcae;
  RMat4* base[3] = {d.CBase_1, d.CBase_2, d.CBase_3};
  RMat4* secondary[3] = {d.CBase_1secondary, d.CBase_2secondary, d.CBase_3secondary};
  const bool halves = (d.modelbeampattern & 16) != 0;
  const bool second = (d.modelbeampattern & 1) != 0;
  for (int n = 0; n < 3; ++n) {
    const RetarderRec& r = d.ret[n];
    // Plates 2 and 3 with no retardation are absent: their matrices keep old contents, and the
    // product below leaves them out by the same test. Plate 1 is computed in any case.
    if (n > 0 && r.retardation == 0) continue;
    const double ret = PlateRetardance(n, wavelength);
    if (halves && r.misalignment != 0 && r.split != 0) {
      // The two halves sit symmetrically about the azimuth and share the retardance: split = 0.1
      // gives e 0.6 of it and g 0.4.
      const double half = (d.simOffset[n] + r.misalignment) / 2;
      const RMat4 e = MuellerRotate(r.azimuth + half, RcaeRet(ret * (r.split + 0.5)));
      const RMat4 g = MuellerRotate(r.azimuth - half, RcaeRet(ret * (0.5 - r.split)));
      base[n][k] = RMat4Mul(g, e);
      // The ghost beam goes through the plate forward, back and forward again. On the way back it
      // meets the halves in the opposite order, hence e * g between two g * e; without halves it
      // is simply the third power.
      if (second) secondary[n][k] = RMat4Mul(base[n][k], RMat4Mul(RMat4Mul(e, g), base[n][k]));
    } else {
      base[n][k] = MuellerRotate(r.azimuth, RcaeRet(ret));
      if (second) secondary[n][k] = RMat4Mul(base[n][k], RMat4Mul(base[n][k], base[n][k]));
    }
  }
  // Light meets plate 1 first, so each later plate is multiplied on from the left.
  RMat4 c321 = d.CBase_1[k];
  if (d.ret[1].retardation != 0) c321 = RMat4Mul(d.CBase_2[k], c321);
  if (d.ret[2].retardation != 0) c321 = RMat4Mul(d.CBase_3[k], c321);
  d.CBase_321[k] = c321;
  // The product is a linear retarder between two rotations. U is the rotation on the entry side
  // and Q the one on the exit side; the factor 0.5 is there because a rotation by an angle acts on
  // the Stokes vector with twice that angle.
  d.U[k] = 0.5 * std::atan2(c321.m[13], c321.m[14]) / kRcaeDeg;
  d.Q[k] = -0.5 * std::atan2(c321.m[7], c321.m[11]) / kRcaeDeg;
  d.CBase_Q321U[k] = MuellerRotateLeft(d.Q[k], MuellerRotateRight(d.U[k], c321));
  // atan2 finds the angle only up to 90 degrees, and the wrong choice shows as a negative m[5].
  // Turning U by 90 flips that sign, so the matrix takes the axis-at-0 form that RcaeRet has.
  if (d.CBase_Q321U[k].m[5] < 0) {
    d.U[k] += 90;
    d.CBase_Q321U[k] = MuellerRotateLeft(d.Q[k], MuellerRotateRight(d.U[k], c321));
  }
  // These undo the two rotations taken out above, so the turning parts can be handled apart from
  // the fixed angles.
  d.CBase_invU[k] = MuellerRotation(-d.U[k]);
  d.CBase_invQ[k] = MuellerRotation(-d.Q[k]);
  PrepTweakApply(k);
}

void PSGRCAE_Class::PrepTweakApply(int k) {
  RcaeData& d = rcae;
  RMat4& t = d.CTotal[k];
  // Starts again from the untweaked matrix, so repeated calls do not pile the tweaks up.
  t = d.CBase_Q321U[k];
  if (d.twkR[k] != 0 || d.Rg != 0) {
    // The retardance is read back from the matrix, shifted by the global and the slot's value in
    // degrees, and written out as an ideal block. With both shifts 0 the block keeps its computed
    // entries, imperfections included.
    const double r = std::atan2(t.m[11], t.m[10]) / kRcaeDeg + d.Rg + d.twkR[k];
    t.m[10] = t.m[15] = std::cos(r * kRcaeDeg);
    t.m[11] = std::sin(r * kRcaeDeg);
    t.m[14] = -std::sin(r * kRcaeDeg);
  }
  // Slot tweaks are in thousandths and the global ones are not: twkW = 2 adds 0.002 to m[5], while
  // Wg = 2 would add 2.
  t.m[5] += 0.001 * d.twkW[k] + d.Wg;
  t.m[10] += 0.001 * d.twkC[k];
  t.m[15] += 0.001 * d.twkC[k];
  t.m[11] += 0.001 * d.twkS[k] + d.Sg;
  // The opposite sign to m[11] keeps the sine terms antisymmetric, as in RcaeRet.
  t.m[14] -= 0.001 * d.twkS[k] + d.Sg;
  // Applied last and from the left, so it turns the finished matrix on its exit side.
  if (d.twkQ[k] != 0 || d.Qg != 0) t = RMat4Mul(MuellerRotation(d.twkQ[k] + d.Qg), t);
}

void PSGRCAE_Class::RcaeBeamPattern(RcaeBeamLists& lists, double wavelength) {
  const double L = wavelength * 0.0001;
  std::vector<RcaeBeamComponent>& b = lists.first;
  b.assign(1, RcaeBeamComponent{});
  double p = 1;
  for (int n = 0; n < 3; ++n) {
    if (rcae.ret[n].retardation == 0) continue;
    const double nn = QuartzIndexO(L);
    p *= PlatePrimaryFraction(nn);
    if ((rcae.modelbeampattern & 1) != 0) {
      RcaeBeamComponent c;
      c.f = PlateSecondaryFraction(nn);
      c.secondcode = n + 1;
      b.push_back(c);
    }
  }
  for (RcaeBeamComponent& c : b) {
    // p is complete only after all plates have been passed, so it is applied here and not in the
    // loop above. One plate of index 1.5 gives its secondary beam 0.0016 * 0.9216, about 0.00147.
    c.f *= p;
    c.beamh = 0;
  }
  // Taken before the copies are added, so that copies are not copied again.
  const std::size_t count = b.size();
  // Five harmonic copies: at most 5 x (1 + 3) = 20 of the 45 places.
  for (int j = 1; j <= 4; ++j)
    for (std::size_t i = 0; i < count && b.size() < kRcaeMaxBeams; ++i) {
      RcaeBeamComponent c = b[i];
      c.beamh = j;
      b.push_back(c);
    }
  lists.second = b;
}

// ---- harmonics ----

int PSGRCAE_Class::RcaeHarmonicListBuild(HarmonicSeries& out, const std::vector<int>& l1,
                                         const std::vector<int>& l2, const std::vector<int>& l3) {
  // Every harmonic enters with weight 1, and the merge adds up duplicates and folds -h onto h: the
  // lists {2, -2} and {2} become harmonic 2 with weight 3. A caller drops a harmonic by setting
  // its weight to 0, which RcaeHarmonicListExtract then leaves out.
  out.items.clear();
  for (const std::vector<int>* l : {&l1, &l2, &l3})
    for (int h : *l) {
      HarmonicComponent c;
      c.harmonic = h;
      c.S[0] = {1.0, 0.0};
      if (Series_Append(out, c) != 0) return -1;
    }
  Series_Merge(out);
  return 0;
}

void PSGRCAE_Class::RcaeHarmonicListExtract(std::vector<int>& out, const HarmonicSeries& terms) {
  out.clear();
  for (const HarmonicComponent& c : terms.items)
    if (c.S[0].re != 0.0 || c.S[0].im != 0.0) out.push_back(c.harmonic);
}

int PSGRCAE_Class::RcaeHarmonicsSetup() {
  RcaeSidebandDefault(rcaeMode);
  RcaeHarmonicKinds(rcaeMode);
  auto range = [](int kind, int& max, int& step) {
    if (kind == 0)
      max = 0, step = 1;
    else if (kind == 2)
      max = 4, step = 4;
    else if (kind == 3)
      max = 4, step = 2;
    else
      max = 2, step = 2;
  };
  int jmax = 0, jstep = 1, imax = 0, istep = 1;
  range(compKind, jmax, jstep);
  range(anlKind, imax, istep);
  acqList.clear();
  fittedList.clear();
  fittedFiltered.clear();
  lowList.clear();
  for (auto* l : {&keptComp, &keptAnl, &keptChop, &builtComp, &builtAnl, &builtChop, &lowComp,
                  &lowAnl, &lowChop})
    l->clear();
  // A side without its mask bit has no range on that side. Mode 3 has mask 12, so j stays 0 and i
  // runs -2, 0, 2: with 40 blades and 5 analyzer turns per buffer the fitted harmonics are 30, 40
  // and 50.
  const int jlo = (sidebandMask & 1) ? -jmax : 0, jhi = (sidebandMask & 2) ? jmax : 0;
  const int ilo = (sidebandMask & 4) ? -imax : 0, ihi = (sidebandMask & 8) ? imax : 0;
  const double nblade = Timing.blade_per_buf, nanl = Timing.anl_per_buf,
               ncomp = Timing.comp_per_buf;
  const int c = static_cast<int>(nblade);
  chopperHarmonic = c;
  if (imax != 0) {
    // The reference is one analyzer turn from the chopper and the far sideband the outermost one,
    // on the upper side if bit 8 is set: 45 and 50 for 40 blades, 5 turns and imax = 2.
    refSideband = (sidebandMask & 8) ? static_cast<int>(c + nanl) : static_cast<int>(c - nanl);
    farSideband =
        (sidebandMask & 8) ? static_cast<int>(c + imax * nanl) : static_cast<int>(c - imax * nanl);
  } else {
    refSideband = (sidebandMask & 4) ? static_cast<int>(c + ncomp) : static_cast<int>(c - ncomp);
    farSideband = (sidebandMask & 4) ? static_cast<int>(c + jmax * ncomp)
                                     : static_cast<int>(c - jmax * ncomp);
  }
  builtChop = {c};
  for (int j = 0; j <= jmax; j += jstep) builtComp.push_back(j * static_cast<int>(ncomp));
  for (int i = 0; i <= imax; i += istep) builtAnl.push_back(i * static_cast<int>(nanl));
  for (int j = jlo; j <= jhi; j += jstep)
    for (int i = ilo; i <= ihi; i += istep)
      fittedList.push_back(static_cast<int>(i * nanl + j * ncomp + nblade));
  const double fbuf = Timing.fbuf;
  // The ranges of i and j contain 0 whatever the mask says, so the list has at least the chopper
  // harmonic and both iterators can be dereferenced.
  const auto [lo, hi] = std::minmax_element(fittedList.begin(), fittedList.end());
  // The margin of 0.01 keeps the outermost harmonics inside the band when h * fbuf is rounded.
  band1Lo = *lo * fbuf - 0.01;
  band1Hi = *hi * fbuf + 0.01;
  keptComp = builtComp;
  keptAnl = builtAnl;
  keptChop = builtChop;
  keptBand1Lo = band1Lo;
  keptBand1Hi = band1Hi;
  lowComp = builtComp;
  lowAnl = builtAnl;
  lowAnl.push_back(1);
  lowChop = builtChop;
  lowChop.push_back(0);
  // The lower limit of 1.0 removes harmonic 0, whose frequency is 0, although the low lists
  // contain it.
  band2Lo = 1.0;
  band2Hi = 2 * band1Hi;
  RcaeBandFilter();
  return 0;
}

void PSGRCAE_Class::RcaeBandFilter() {
  const double fbuf = Timing.fbuf;
  HarmonicSeries terms;
  RcaeHarmonicListBuild(terms, lowComp, lowAnl, lowChop);
  for (HarmonicComponent& t : terms.items) {
    const double f = t.harmonic * fbuf;
    if (f < band2Lo || f > band2Hi) t.S[0] = {0.0, 0.0};
  }
  RcaeHarmonicListExtract(lowList, terms);
  // The list goes through the merge here, so fittedList leaves this method without duplicates and
  // without negative harmonics: -10 and 10 become a single 10.
  RcaeHarmonicListBuild(terms, fittedList, {}, {});
  for (HarmonicComponent& t : terms.items) {
    const double f = t.harmonic * fbuf;
    // The chopper is exempt from the band because the model is scaled by its coefficient in
    // RcaeEvalPoint.
    if (t.harmonic != chopperHarmonic && (f < band1Lo || f > band1Hi)) t.S[0] = {0.0, 0.0};
  }
  RcaeHarmonicListExtract(fittedList, terms);
  fittedFiltered = fittedList;
}

void PSGRCAE_Class::RcaeFitHarmonics(std::vector<int>& list) const {
  list = lowList;
  list.push_back(48);
}

int PSGRCAE_Class::RcaeAcqHarmonics(int harmonic, int samples) {
  const int g = std::abs(harmonic);
  acqList.clear();
  // The head has a fixed order: chopper, the requested harmonic unless it is the chopper, 0, and
  // the reference sideband. With chopper 40, reference 45, fitted 30, 40, 50 and a request for -50
  // the list becomes 40, 50, 0, 45, 30.
  acqList.push_back(chopperHarmonic);
  if (g != chopperHarmonic) acqList.push_back(g);
  acqList.push_back(0);
  acqList.push_back(refSideband);
  const std::size_t head = acqList.size();
  for (int h : fittedFiltered) {
    if (h == chopperHarmonic || h == g || h == 0 || h == refSideband) continue;
    const int a = std::abs(h);
    if (std::find(acqList.begin(), acqList.end(), a) == acqList.end() || acqList.size() < head)
      acqList.push_back(a);
  }
  HarmonicLowest = *std::min_element(acqList.begin(), acqList.end());
  HarmonicHighest = *std::max_element(acqList.begin(), acqList.end());
  HarmonicList = acqList;
  (void)samples;
  return 0;
}

// Adds one beam's share to the model coefficients: w weighs the rows of mat, s is the Stokes
// vector going in, and the two are multiplied out for a turning mat. Contributions accumulate, so
// the model array has to be cleared before the first beam of a point.
void PSGRCAE_Class::RcaeBeamCoefficients(const double* w, const RMat4& mat, const double* s, int n,
                                         int o, int a) {
  const double* m = mat.m;
  // wdc is the part that does not turn, wa2 and wb2 are the cosine and sine parts at twice the
  // turn, wa4 and wb4 those at four times. A lone m[5] = 1 with w[1] = s[1] = 1 gives wdc = 1/2
  // and wa4 = 1/2, the two parts of cos²(2θ).
  double wdc = m[0] * w[0] * s[0] + (w[1] * s[1] + w[2] * s[2]) * (m[5] + m[10]) / 2 +
               (w[1] * s[2] - w[2] * s[1]) * (m[6] - m[9]) / 2;
  double wa2 = m[1] * w[0] * s[1] + m[2] * w[0] * s[2] + m[4] * w[1] * s[0] + m[8] * w[2] * s[0];
  double wb2 = m[1] * w[0] * s[2] - m[2] * w[0] * s[1] + m[4] * w[2] * s[0] - m[8] * w[1] * s[0];
  double wa4 = 0, wb4 = 0;
  if (fourthHarmonics != 0) {
    wa4 = ((w[1] * s[1] - w[2] * s[2]) * m[5] + (w[2] * s[1] + w[1] * s[2]) * (m[6] + m[9]) +
           (w[2] * s[2] - w[1] * s[1]) * m[10]) /
          2;
    wb4 = ((w[2] * s[1] + w[1] * s[2]) * m[5] + (w[2] * s[2] - w[1] * s[1]) * (m[6] + m[9]) -
           (w[1] * s[2] + w[2] * s[1]) * m[10]) /
          2;
  }
  // The fourth component is unchanged by a rotation, so its terms reach the constant and the
  // twofold parts but have none at four times the turn.
  if (circularTerms != 0) {
    wdc += m[3] * w[0] * s[3] + m[12] * w[3] * s[0] + m[15] * w[3] * s[3];
    wa2 += m[7] * w[1] * s[3] + m[11] * w[2] * s[3] + m[13] * w[3] * s[1] + m[14] * w[3] * s[2];
    wb2 += m[7] * w[2] * s[3] - m[11] * w[1] * s[3] + m[13] * w[3] * s[2] - m[14] * w[3] * s[1];
  }
  std::vector<Complex>& C = rcae.Model();
  // Indices past the array are skipped and counted, with one log line per
  // component that had any.
  int firstSkipped = -1;
  auto at = [this, &C, &firstSkipped](int index) -> Complex* {
    // Harmonic -7 is stored at 7. The result must fit both the array and DRUXMaxFCMeas.
    const int i = std::abs(index);
    if (i >= static_cast<int>(C.size()) || i >= rcae.DRUXMaxFCMeas) {
      ++skippedHarmonics;
      if (firstSkipped < 0) firstSkipped = i;
      return nullptr;
    }
    return &C[static_cast<std::size_t>(i)];
  };
  auto addRe = [&at](int i, double v) {
    if (Complex* c = at(i)) c->re += v;
  };
  auto addIm = [&at](int i, double v) {
    if (Complex* c = at(i)) c->im += v;
  };
  const int W = Timing.sideband;
  const int b = std::abs(o);
  const int N1 = W * n, N2 = 2 * W * n;
  // A negative o stands for a sine modulation at |o|, any other o for a cosine. The halves come
  // from the product rules: cos N1 times cos o spreads evenly over N1 + o and N1 - o, so W = 2, n
  // = 5, o = 3 and a = 40 fill 53 and 47.
  if (o >= 0) {
    addRe(W * o + a, wdc);
    addRe(N1 + o + a, wa2 / 2);
    addRe(N1 - o + a, wa2 / 2);
    addIm(N1 + o + a, wb2 / 2);
    addIm(N1 - o + a, wb2 / 2);
  } else {
    addIm(W * b + a, wdc);
    addIm(N1 + b + a, wa2 / 2);
    // sin o times cos N1 is half of sin(N1 + o) - sin(N1 - o), hence the opposite signs in this
    // pair.
    addIm(N1 - b + a, -wa2 / 2);
    addRe(N1 + b + a, -wb2 / 2);
    addRe(N1 - b + a, wb2 / 2);
  }
  if (fourthHarmonics != 0) {
    if (o >= 0) {
      addRe(N2 + o + a, wa4 / 2);
      addRe(N2 - o + a, wa4 / 2);
      addIm(N2 + o + a, wb4 / 2);
      // The sine at the difference frequency changes sign where o passes N2 and vanishes where
      // they are equal, since RcaeSign(0) is 0. With o = 3 and N2 = 20 the factor is +1.
      addIm(N2 - o + a, -RcaeSign(o - N2) * wb4 / 2);
    } else {
      addIm(N2 + b + a, wa4 / 2);
      addIm(N2 - b + a, RcaeSign(b - N2) * wa4 / 2);
      addRe(N2 + b + a, -wb4 / 2);
      addRe(N2 - b + a, wb4 / 2);
    }
  }
  if (firstSkipped >= 0)
    LogDiagnoseFlagS(StrPrintf("RcaeBeamCoefficients: harmonic %d (and any above) past "
                               "DRUXMaxFCMeas=%d skipped (o=%d, a=%d)",
                               firstSkipped, rcae.DRUXMaxFCMeas, o, a),
                     1);
}

// ---- simulated calibration points ----

void PSGRCAE_Class::RcaeSimBegin(int s) {
  if (s < 0 || s >= kRcaeSlots) return;
  // Cleared before the values are remembered, so RcaeSimEnd brings twkR and twkQ back to 0 and not
  // to what they were before the simulation. Cs and modelbeampattern do return to their earlier
  // values.
  rcae.twkR[s] = rcae.twkQ[s] = rcae.twkU[s] = 0;
  for (double& e : rcae.simOffset) e = 0;
  simMemory.Cs = rcae.Cs;
  simMemory.twkR = rcae.twkR[s];
  simMemory.twkQ = rcae.twkQ[s];
  simMemory.modelbeampattern = rcae.modelbeampattern;
}

void PSGRCAE_Class::RcaeSimApply(int s) {
  if (s < 0 || s >= kRcaeSlots) return;
  // Numbers missing from the line stay 0 and change nothing. "0.5 1 2 0.1" adds 0.5 to Cs, sets
  // twkR to 1 and twkQ to 2, and gives the three plates an offset of 0.1.
  double v[4] = {0, 0, 0, 0};
  const std::string line = HardwareCnfGet("Simulation", "SimulationRCAEoffsets", "");
  std::sscanf(line.c_str(), "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]);
  double noise = 0;
  const std::string noiseText = HardwareCnfGet("Simulation", "SimulationRCAENoise", "");
  std::sscanf(noiseText.c_str(), "%lf", &noise);
  for (double& e : rcae.simOffset) e = v[3];
  // Cs is added to while the tweaks are set, so a second call without RcaeSimEnd in between would
  // shift Cs twice.
  rcae.Cs += v[0];
  if (noise != 0) rcae.Cs += RandGauss(0.0, noise);
  rcae.twkR[s] = v[1];
  rcae.twkQ[s] = v[2];
  // The matrices follow this pattern, the offsets and the tweaks only once Prep has run for the
  // slot again; the same goes for the restoring in RcaeSimEnd.
  rcae.modelbeampattern = simBeamPattern;
}

void PSGRCAE_Class::RcaeSimEnd(int s) {
  if (s < 0 || s >= kRcaeSlots) return;
  for (double& e : rcae.simOffset) e = 0;
  rcae.Cs = simMemory.Cs;
  rcae.twkR[s] = simMemory.twkR;
  rcae.twkQ[s] = simMemory.twkQ;
  rcae.modelbeampattern = simMemory.modelbeampattern;
}

// ---- coefficient store and the fitter's points ----

std::string FcRecordsJoin(const std::vector<FcStoreRec>& records, const char* format,
                          const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const FcStoreRec& r = records[i];
    if (i > 0) out += separator;
    // The format has to take one integer and six doubles in exactly this order: harmonic, value,
    // error, model.
    out += StrPrintf(format, r.harmonic, r.value.re, r.value.im, r.error.re, r.error.im, r.model.re,
                     r.model.im);
  }
  return out;
}

void PSGRCAE_Class::AddDataMainRCAE_StoreFCs(int id, const std::vector<Complex>& measured) {
  if (id < 0) return;
  const int hmax = static_cast<int>(fittedList.size());
  LogDiagnoseFlagS(StrPrintf("RCAE::AddDataMainRCAE_StoreFCs: caldata_id=%d, h_max=%d", id, hmax),
                   1);
  auto& store = rcae.store;
  // Ids need not arrive in sequence: storing id 5 into an empty store makes six entries, the first
  // five of them without records.
  if (store.size() < static_cast<std::size_t>(id) + 1) {
    VectorGrowTo(store, static_cast<std::size_t>(id) + 1, 0.1);
    store.resize(static_cast<std::size_t>(id) + 1);
  }
  std::vector<FcStoreRec>& entry = store[static_cast<std::size_t>(id)];
  // Replaces whatever the id held before. Record k belongs to fittedList[k] and becomes channels
  // 2k and 2k + 1 in the fitter.
  entry.assign(static_cast<std::size_t>(hmax), FcStoreRec{});
  for (int k = 0; k < hmax; ++k) {
    FcStoreRec& r = entry[static_cast<std::size_t>(k)];
    const int h = fittedList[static_cast<std::size_t>(k)];
    r.harmonic = h;
    r.model = {0.0, 0.0};
    if (h >= 0 && static_cast<std::size_t>(h) < measured.size())
      r.value = measured[static_cast<std::size_t>(h)];
    // The chopper gets 1 % of its own value and the sidebands a fixed 0.001. A chopper of (2, -1)
    // is stored with the error (0.02, -0.01); RcaeLoadPoint removes the sign.
    if (h == chopperHarmonic)
      r.error = {0.01 * r.value.re, 0.01 * r.value.im};
    else
      r.error = {0.001, 0.001};
  }
  LogDiagnoseFlagS(
      StrPrintf(
          "rcae_fcstore[%d]={%s}", id,
          FcRecordsJoin(entry, "%d:(%.6g,%.6g)\xC2\xB1(%.6g,%.6g):(%.6g,%.6g)", ", ").c_str()),
      0);
}

int PSGRCAE_Class::RcaeNumPoints(int* channels) {
  if (channels != nullptr) {
    // Has to agree with what RcaeLoadPoint returns: five channels while arFitState is set,
    // otherwise two per record. The first store entry speaks for all points here.
    if (arFitState != 0)
      *channels = 5;
    else
      *channels = rcae.store.empty() ? 0 : 2 * static_cast<int>(rcae.store[0].size());
  }
  return PointCount;
}

int PSGRCAE_Class::RcaeLoadPoint(int i, std::vector<std::array<double, 3>>& channels) const {
  if (arFitState != 0) {
    // Three targets and two channels that aim at 0, all with weight 1000, so a deviation of 0.001
    // counts as 1.
    channels = {{stokesTarget[1], 0, 1000},
                {stokesTarget[2], 0, 1000},
                {stokesTarget[3], 0, 1000},
                {0, 0, 1000},
                {0, 0, 1000}};
    return 5;
  }
  // The store is addressed by the point's own Index, not by its place in the table; a number
  // outside the table is taken as the id itself.
  const int id = i >= 0 && static_cast<std::size_t>(i) < CalPoints.Size() ? CalPoints[i].Index : i;
  channels.clear();
  if (id < 0 || static_cast<std::size_t>(id) >= rcae.store.size()) return 0;
  const std::vector<FcStoreRec>& entry = rcae.store[static_cast<std::size_t>(id)];
  channels.resize(2 * entry.size());
  // A stored error of 0 (the chopper coefficient of a zero value is 1 % of
  // it) would weigh the channel infinitely: errors below the floor count as
  // the floor.
  for (std::size_t k = 0; k < entry.size(); ++k) {
    const double er = std::max(std::fabs(entry[k].error.re), kRcaeErrorFloor);
    const double ei = std::max(std::fabs(entry[k].error.im), kRcaeErrorFloor);
    // Each channel is measured value, model value and inverse error. The model is left at 0 here
    // and filled in by RcaeEvalPoint.
    channels[2 * k] = {entry[k].value.re, 0.0, 1.0 / er};
    channels[2 * k + 1] = {entry[k].value.im, 0.0, 1.0 / ei};
  }
  // The fitter reads as many channels as this returns: all of them.
  return static_cast<int>(channels.size());
}

void PSGRCAE_Class::RcaeEvalPoint(int i, std::vector<std::array<double, 3>>& channels) {
  const int id = i >= 0 && static_cast<std::size_t>(i) < CalPoints.Size() ? CalPoints[i].Index : i;
  if (id < 0 || static_cast<std::size_t>(id) >= rcae.store.size()) return;
  std::vector<FcStoreRec>& entry = rcae.store[static_cast<std::size_t>(id)];
  channels.resize(2 * entry.size());
  RcaeCalSetEval(i);
  // The model coefficients are those of the train by harmonic in the model
  // coefficient array (the second FC array); a harmonic outside it has no
  // model and reads 0.
  const std::vector<Complex>& C = rcae.Model();
  auto model = [&C](int h) {
    return h >= 0 && static_cast<std::size_t>(h) < C.size() ? C[static_cast<std::size_t>(h)]
                                                            : Complex{0.0, 0.0};
  };
  // The light level, the detector's gain and the chopper's phase are no
  // constants of the train: the model takes them from the measured chopper
  // coefficient, as the point reduction does. A dark model chopper leaves
  // the model as it is (its misfit shows in the merit).
  Complex scale{1.0, 0.0};
  const Complex mc = model(chopperHarmonic);
  // A measured chopper of 2 against a modelled 0.5 gives the scale 4, which then multiplies every
  // harmonic, so the sidebands are compared relative to the chopper.
  for (const FcStoreRec& r : entry)
    if (r.harmonic == chopperHarmonic && ComplexAbs(mc) > 0.0) scale = ComplexDiv(r.value, mc);
  const int g = i >= 0 && static_cast<std::size_t>(i) < CalPoints.Size()
                    ? std::clamp(CalPoints[i].Detector, 0, kRcaeDetectors - 1)
                    : 0;
  const std::size_t meas = static_cast<std::size_t>(std::max(rcae.DRUXMaxFCMeas, 0));
  // The detector's response at each harmonic: with modelbeampattern bit 5
  // its filter corners, else its per-harmonic Attn and As (1 and 0 where
  // not fitted); the two are alternatives, never applied together. The
  // chopper's own response is in the scale.
  const bool filters = (rcae.modelbeampattern & 32) != 0 && FilterRecs[g].flags != 0;
  if (filters) {
    const Complex fc = RcaeFilterResponse(g, chopperHarmonic);
    // The loop below multiplies by the response at each harmonic, the chopper included. Dividing
    // it out here makes the modelled chopper come back to the measured value.
    if (ComplexAbs(fc) > 0.0) scale = ComplexDiv(scale, fc);
  }
  evalScale = scale;
  for (std::size_t k = 0; k < entry.size(); ++k) {
    const int h = entry[k].harmonic;
    Complex v = ComplexMul(model(h), scale);
    // For a negative harmonic this index is meaningless; the test of h >= 0 comes first in the
    // condition that leads to its use.
    const std::size_t at = static_cast<std::size_t>(g) * meas + static_cast<std::size_t>(h);
    if (filters) {
      v = ComplexMul(v, RcaeFilterResponse(g, h));
    } else if (h >= 0 && h != chopperHarmonic && static_cast<std::size_t>(h) < meas &&
               at < rcae.attn.size() && at < rcae.as.size()) {
      const double f = rcae.attn[at][0], ph = rcae.as[at][0] * kRcaeDeg;
      v = ComplexMul(v, Complex{f * std::cos(ph), f * std::sin(ph)});
    }
    // Only the middle number of each channel is written, so the measured values and weights that
    // RcaeLoadPoint put there stay in place.
    channels[2 * k][1] = v.re;
    channels[2 * k + 1][1] = v.im;
    // The record keeps the model of the last evaluation, which the
    // calibration graph draws beside the measured value.
    entry[k].model = v;
  }
}
