// The classic signal display's loop: one buffer per pass, shown as the
// hardware window's status text and drawn as the signal page (the buffer's
// samples and a line through their reconstruction from a few harmonics) or
// the spectrum page (the buffer's harmonics on a logarithmic scale,
// normalised to one harmonic or scaled); or, as a noise test, summarised
// over the run. Optionally each pass records the spectrum or the
// controller's harmonics into the current data set; the speed test measures
// the bare acquisition rate.
//
// Each pass records one whole frame that replaces the previous one in the
// hardware window: the plot does not grow however long the display runs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <array>
#include <vector>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "data/data_set.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point_result.h"
#include "core/hardware_state.h"
#include "platform/draw/gdi.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"

// Runs the classic display from SignalClassicLoop, which carries one ClassicRun through its
// passes. A pass acquires a buffer, takes its extremes, optionally records a spectrum or
// harmonics, then reduces the current point and forms its phase and status text. The result goes
// either into the noise statistics or onto a drawn page. The current point's values, reached
// through the CurPoint_ calls, are shared by these steps, so the reduction must come before the
// phase, the text and the statistics that read them. The spectrum page draws from
// ClassicLastSpectrum, which the spectrum pass must have filled first. Setting HardCancelFlag ends
// the loop, and the code after it logs and replies.
int spectrum_maxfc = 100;
double spectrum_unnormedscale = 100.0;
double lastnorm_re = 1.0, lastnorm_im = 0.0;
int phase_ref_pending = 0;
ClassicSpectrum ClassicLastSpectrum;

namespace {

constexpr double kClassicPi = 3.14159265358979323846;
constexpr double kClassicRadToDeg = 180.0 / kClassicPi;
constexpr int kClassicChannel = 1;  // the display's detector channel
// Limits the buffer only for the spectrum and autoscaled displays; the plain display takes a
// fraction of the scan instead.
constexpr int kClassicMaxPoints = 15001;
// The loop stops at one record fewer than this, so the space reserved before the run is enough and
// the records are not moved while it runs.
constexpr int kClassicMaxRecords = 50000;

bool ClassicRemote() { return DDE_mode.load() != 0; }
bool ClassicCancelled() { return HardCancelFlag.load() != 0; }
// Lets the end of a run leave an error reply standing instead of writing results over it.
bool ClassicReplyIsError() { return DDE_Return.rfind("Error", 0) == 0; }
// A gain of zero, infinity or NaN becomes 1.0, because the callers divide by it.
double ClassicGain() {
  const double g = CurPoint_Gain();
  return std::isfinite(g) && g != 0 ? g : 1.0;
}
double ClassicWavelength() { return CurMono != nullptr ? CurMono->MonoWvlGet() : 0.0; }

// One record of the noise test.
struct ClassicNoiseRecord {
  // Kept in single precision to hold a long run compactly. The running means and deviations are
  // formed from the double values, while the autocorrelation and the raw table read these rounded
  // ones.
  float a2, b2, dc, da2, db2, mag2, ph2, phdc;
};

// The analyser harmonic's phase against the reference phase (captured from
// this measurement when asked), in (-180, 180], less the polarizer's with
// "tesmorhack".
double ClassicPhase(int tesmorhack) {
  double ph = std::atan2(CurPoint_Cor_Beta(), CurPoint_Cor_Alpha()) * kClassicRadToDeg;
  // A pending capture is used up here, so the pass that sets the reference yields a phase of 0
  // before any polarizer phase is subtracted.
  if (phase_ref_pending != 0) {
    phase_ref = ph;
    phase_ref_pending = 0;
  }
  ph -= phase_ref;
  // One turn is enough as long as the reference is itself an angle within the atan2 range. With a
  // phase of 170 and a reference of -170 the difference 340 becomes -20; exactly -180 becomes 180.
  if (ph <= -180) ph += 360;
  if (ph > 180) ph -= 360;
  if (tesmorhack != 0) {
    double pol_phase = 0;
    // Only the polarizer phase passed back through the pointer is used; the returned value is
    // dropped.
    const double raw = SignalAnalyserPhase(1, &pol_phase);
    (void)raw;
    ph -= pol_phase;
    if (ph <= -180) ph += 360;
    if (ph > 180) ph -= 360;
  }
  return ph;
}

std::string ClassicDetectorPrefix() {
  const int d = CurMono != nullptr ? CurMono->CurDetGroup : 0;
  switch (d) {
    case 0: return "UV/VIS-";
    case 1: return "IR-";
    case 2: return "VUV-";
    case 3: return "ExIR-";
    default: return StrPrintf("Det#%d-", d);
  }
}

// The run's state.
struct ClassicRun {
  int npts = 0;
  std::vector<double> buffer;
  int overload = 0;
  // The peak-to-peak value is held in the buffer's own units and again in millivolts referred to
  // the input, that is, divided by the gain.
  double p2p = 0, p2p_mv = 0, bmin = 0, bmax = 0;
  std::string ii_text, ovl_text, rawdata_text, prefix, status;
  int rawdata = 0;
  double ph2 = 0;
  // Spectrum and recording.
  std::vector<double> raw_re, raw_im, ref_raw, ref_norm;
  // Tick at which the data set was prepared; recorded times are minutes from here.
  std::uint32_t t0 = 0;
  // Becomes true once the data set is cleared and the reference phases exist, so later passes
  // append instead of clearing again.
  bool recording_ready = false;
  // Noise test.
  std::vector<ClassicNoiseRecord> records;
  double m[12] = {};  // means: A2 B2 DC A2^2 B2^2 DC^2 Mag2 Mag2^2 Ph2 Ph2^2 PhDC PhDC^2
  // The first record's phases fix the turn in which all later phases are expressed.
  double first_ph2 = 0, first_phdc = 0;
  // Square root of the revolutions per buffer in a noise test, otherwise 1.
  double rt = 1;
  double sd[6] = {};                  // sA2 sB2 sDC/<DC> sMag2 sPh2 sPhDC, times rt
  // State of Welford's update: the running means and the sums of squared deviations, not yet
  // divided by the count.
  double wmean[6] = {}, wm2[6] = {};  // A2 B2 DC Mag2 Ph2 PhDC
};

// The spectrum of the buffer: (1/N) sums of cosine and sine per harmonic,
// over the gain, times 0.1; normalised to the reference harmonic (or
// scaled); the first pass prepares the data set; each pass records every
// harmonic from 1 as four points.
void ClassicSpectrumPass(ClassicRun& r, int noise) {
  // At least one harmonic is computed even for a zero or negative setting, and no more harmonics
  // than the buffer has points.
  const int m = std::max(1, std::min(spectrum_maxfc, r.npts));
  const double g = ClassicGain();
  const std::size_t n = r.buffer.size();
  r.raw_re.assign(static_cast<std::size_t>(m), 0.0);
  r.raw_im.assign(static_cast<std::size_t>(m), 0.0);
  // A direct sum, so the cost grows as harmonics times samples. Harmonic 0 has angle 0 throughout,
  // which makes its cosine part the scaled mean and its sine part 0.
  for (int i = 0; i < m; ++i) {
    double p = 0, q = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double a = 2 * kClassicPi * i * static_cast<double>(k) / static_cast<double>(n);
      p += r.buffer[k] * std::cos(a);
      q += r.buffer[k] * std::sin(a);
    }
    r.raw_re[static_cast<std::size_t>(i)] = p / static_cast<double>(n) / g * 0.1;
    r.raw_im[static_cast<std::size_t>(i)] = q / static_cast<double>(n) / g * 0.1;
  }
  double u = 0, t = 0;
  // A negative setting divides by a fixed scale. Raw data or "spectrum_lastnorm" reuses the last
  // normaliser, and otherwise this pass's own harmonic is taken and remembered for such later use.
  if (classic_spectrum < 0) {
    u = spectrum_unnormedscale, t = 0;
  } else if (r.rawdata != 0 || DDE_HasWord("spectrum_lastnorm")) {
    u = lastnorm_re, t = lastnorm_im;
  } else {
    // Keeps the index inside the computed harmonics: a setting of 18 with 10 harmonics uses
    // harmonic 9.
    const int h = std::min(classic_spectrum, m - 1);
    u = lastnorm_re = r.raw_re[static_cast<std::size_t>(h)];
    t = lastnorm_im = r.raw_im[static_cast<std::size_t>(h)];
  }
  // The floor keeps the factor finite when the normalising harmonic is practically zero.
  const double f = 2 / std::max(u * u + t * t, 1e-10);
  ClassicSpectrum& out = ClassicLastSpectrum;
  out.a.assign(static_cast<std::size_t>(m), 0.0);
  out.b.assign(static_cast<std::size_t>(m), 0.0);
  for (int i = 0; i < m; ++i) {
    const double c = r.raw_re[static_cast<std::size_t>(i)],
                 s = r.raw_im[static_cast<std::size_t>(i)];
    // This is twice the complex quotient (c + is) / (u + it). With both equal to 0.3 + 0.4i the
    // factor is 2 / 0.25 = 8, giving a = 8 * 0.25 = 2 and b = 0.
    double a = f * (t * s + u * c), b = f * (u * s - t * c);
    // Halving takes the normalising harmonic from 2 to 1, so it reads as unity while the others
    // stay at twice their ratio to it.
    if (i == classic_spectrum) a *= 0.5, b *= 0.5;
    out.a[static_cast<std::size_t>(i)] = a;
    out.b[static_cast<std::size_t>(i)] = b;
  }
  PSG_Class& psg = *CurrentPsg();
  DataSet& set = ExpData[CurrentDataSlot];
  // Done once per run. In a noise test it must also precede the first record, since it empties the
  // data set.
  if (!r.recording_ready && (noise == 0 || r.records.empty())) {
    if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
    DataSet_Delete(&set);
    set.mode = 6;
    std::snprintf(set.comment, sizeof set.comment,
                  "Spectrum: ang=Harmonic, r=%d%s, normed(E45=mag+phase,E90=A+B), "
                  "raw(E-45=mag+phase,E0=A+B)",
                  ::Revs, r.ii_text.c_str());
    const std::string title = set.comment;
    std::snprintf(set.methodLine, sizeof set.methodLine,
                  "DRUXmethod[%s, %s, nrevs=%d, EllipsometerType=1, druxsignal_spectrum=%d, "
                  "bufhz=%.3f, npoints=%d]",
                  title.c_str(), TimeString24().c_str(), ::Revs, classic_spectrum, psg.Timing.fbuf,
                  r.npts);
    r.ref_raw.assign(static_cast<std::size_t>(m), 0.0);
    r.ref_norm.assign(static_cast<std::size_t>(m), 0.0);
    for (int i = 0; i < m; ++i) {
      // Phases of this first pass, raw and normalised, serve as the centres about which later
      // phases are unwrapped.
      r.ref_raw[static_cast<std::size_t>(i)] =
          std::atan2(r.raw_im[static_cast<std::size_t>(i)], r.raw_re[static_cast<std::size_t>(i)]) *
          kClassicRadToDeg;
      r.ref_norm[static_cast<std::size_t>(i)] =
          std::atan2(out.b[static_cast<std::size_t>(i)], out.a[static_cast<std::size_t>(i)]) *
          kClassicRadToDeg;
    }
    r.t0 = TickMs();
    r.recording_ready = true;
  }
  // The unsigned 32-bit difference stays right when the tick counter wraps once during the run.
  const double minutes = static_cast<std::uint32_t>(TickMs() - r.t0) / 60000.0;
  // Brings a phase difference into [-180, 180); here -180 is kept and 180 becomes -180.
  auto fold = [](double a) {
    while (a >= 180) a -= 360;
    while (a < -180) a += 360;
    return a;
  };
  // The recorded angle is the harmonic number times this factor: harmonic 3 is stored at 30 for an
  // aniso_angle of 10, and at 3 when it is 0.
  const double factor = psg.aniso_angle != 0 ? psg.aniso_angle : 1.0;
  const int keptType = psg.SampleType;
  // Changed only while the harmonics are recorded and put back below. An early return added
  // between the two would leave the generator with the wrong sample type.
  psg.SampleType = 2;
  int appended = 0;
  // Harmonic 0 is left out. The second bound matters when spectrum_maxfc was raised during the
  // run, because reference phases exist only for the first pass's harmonics.
  for (int i = 1; i < m && i < static_cast<int>(r.ref_raw.size()); ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const double c = r.raw_re[k], s = r.raw_im[k], a = out.a[k], b = out.b[k];
    MeasPointResults p;
    p.psi = std::hypot(a, b);
    // Keeps the phase within half a turn of the first pass's, so a curve over time does not jump
    // at 180. With a reference of 170 and a new phase of -175, the difference -345 folds to 15 and
    // 185 is stored.
    p.delta = fold(std::atan2(b, a) * kClassicRadToDeg - r.ref_norm[k]) + r.ref_norm[k];
    p.psiSigma = p.deltaSigma = 0;
    const double normed[4] = {a, b, 0, 0}, raw[4] = {c, s, 0, 0};
    // The raw phase is unwrapped about its own reference but shifted onto the normalised one, so
    // both phase curves start from the same value and show their drifts side by side.
    const double rawPolar[4] = {
        std::hypot(c, s), fold(std::atan2(s, c) * kClassicRadToDeg - r.ref_raw[k]) + r.ref_norm[k],
        0, 0};
    for (int j = 0; j < 4; ++j) {
      p.sub[0][j] = normed[j];
      p.sub[1][j] = raw[j];
      p.sub[2][j] = rawPolar[j];
    }
    appended +=
        ScanRecordResults(p, ClassicWavelength(), i * factor, minutes, 0.1, 1, minutes, 0.1);
  }
  psg.SampleType = keptType;
  // Called once with the total for all harmonics, after the sample type has been restored.
  ScanAfterPoint(appended);
}

// Forms the status text from the current point and the run's prepared pieces; it measures nothing.
// Uncalibrated values carry the names A2 and B2 and get no Psi and Delta line.
std::string ClassicStatusText(const ClassicRun& r, int noise) {
  const double a = CurPoint_Cor_Alpha(), da = CurPoint_NoiseA();
  const double b = CurPoint_Cor_Beta(), db = CurPoint_NoiseB();
  const bool calibrated = SystemNotCalibrated.load() == 0;
  const char* an = calibrated ? "alpha" : "A2";
  const char* bn = calibrated ? "beta" : "B2";
  const char* pad = calibrated ? "          " : "       ";
  const char* tail = calibrated ? "             " : "              ";
  std::string text;
  // A noise test or the autoscaled display gets the longer form, with wavelength, peak-to-peak
  // value and buffer size, and more digits for the gain and M0.
  if (noise != 0 || classic_autoscale != 0) {
    std::string info;
    if (CurMono != nullptr) info = StrPrintf("Wvl=%.1f", ClassicWavelength());
    // The escaped byte is the plus-minus sign of the Windows single-byte code page. The percent
    // sign after it ends the escape; a hexadecimal digit there would be swallowed by it.
    text = StrPrintf(
        "%s\n%s%sGain=%.3f   %s=%.4f\xB1%.4f  %s=%.4f\xB1%.4f%s\nChopper=%.6f  Analyzer=%.6f  "
        "M0=%.4f  M1=%.4f  p-p=%.6fmV(%.1fbits,%dx%d)%s%s%s",
        info.c_str(), r.ovl_text.c_str(), r.prefix.c_str(), CurPoint_Gain(), an, a, da, bn, b, db,
        pad, CurPoint_DC(), CurPoint_MainMag(), CurPoint_DCDC(), CurPoint_M11(), r.p2p_mv, r.p2p,
        r.npts, CurPoint_Revs(), r.ii_text.c_str(), r.rawdata_text.c_str(), tail);
  } else {
    text = StrPrintf(
        "%s%sGain=%.0f   %s=%.4f\xB1%.4f  %s=%.4f\xB1%.4f%s\nChopper=%.6f  Analyzer=%.6f  "
        "M0=%.2f  M1=%.4f%s%s%s",
        r.ovl_text.c_str(), r.prefix.c_str(), CurPoint_Gain(), an, a, da, bn, b, db, pad,
        CurPoint_DC(), CurPoint_MainMag(), CurPoint_DCDC(), CurPoint_M11(), r.ii_text.c_str(),
        r.rawdata_text.c_str(), tail);
  }
  if (calibrated) {
    const PsgPointResultRec& p = PsgPointResult;
    text +=
        StrPrintf("\nPsi=%.3f\xB1%.4f  Delta=%.3f\xB1%.4f", p.psi, p.psiErr, p.delta, p.deltaErr);
  }
  return text;
}

// The six lines of the noise test's statistics (means, deviations as they
// are, times rt, times sqrt(rt <DC>), times rt <DC>) after the separator.
std::string ClassicStatsLines(const ClassicRun& r, const char* sep, bool reply_form) {
  // Only reads what ClassicNoiseAdd left in the run. The reply form differs in its first line, in
  // the name of the DC deviation and in the letters a, b and c that keep names distinct between
  // the scaled lines.
  const int n = static_cast<int>(r.records.size());
  Mono_Class* mono = CurMono;
  const double slit1 = mono != nullptr ? mono->SlitGet(1) : 0.0;
  const double slit2 = mono != nullptr ? mono->SlitGet(2) : 0.0;
  const double dc = r.m[2];
  std::string out;
  if (reply_form)
    out += sep + StrPrintf("n=%d, revs=%d, rt(%d)=%.3f, wvl=%.1f, slits=%.1f,%.1f%s%s", n, ::Revs,
                           ::Revs, r.rt, ClassicWavelength(), slit1, slit2, r.ii_text.c_str(),
                           r.rawdata_text.c_str());
  else
    out += sep + StrPrintf("n=%d, rt(%d)=%.3f, wvl=%.1f, slits=%.1f,%.1f", n, ::Revs, r.rt,
                           ClassicWavelength(), slit1, slit2);
  out += sep + StrPrintf(
                   "                 <A2>=%.7f, <B2>=%.7f,     <DC>=%.7f, <Mag2>=%.7f, "
                   "<Ph2>=%.5f, <PhDC>=%.5f",
                   r.m[0], r.m[1], dc, r.m[6], r.m[8], r.m[10]);
  double v[6];
  // The stored deviations already contain the factor rt, so it is divided out for the line of
  // plain deviations.
  for (int k = 0; k < 6; ++k) v[k] = r.sd[k] / r.rt;
  // A negative mean DC counts as 0 under the root, which would otherwise give NaN.
  const double rtD = std::sqrt(std::max(dc, 0.0)), D = dc;
  const char* dcName = reply_form ? "(1/<DC>)*dDC" : "dDC/<DC>";
  out += sep +
         StrPrintf("absolute      dA2=%.7f, dB2=%.7f, %s=%.7f, dMag2=%.7f, dPh2=%.5f, dPhDC=%.5f",
                   v[0], v[1], dcName, v[2], v[3], v[4], v[5]);
  // With 4 revolutions rt is 2, so a deviation of 0.01 is stored as 0.02. For a mean DC of 0.25
  // the three lines then show 0.02, 0.02 * 0.5 = 0.01 and 0.02 * 0.25 = 0.005.
  const double scale[3] = {1.0, rtD, D};
  const char* heads[3] = {"*rt(%d)          ", "*rt(%d*<DC>) ", "*rt(%d)*<DC> "};
  const char* suffix[3] = {"a", "b", "c"};
  for (int k = 0; k < 3; ++k) {
    // The head is itself a format string, so every entry of the table must hold exactly one
    // integer placeholder.
    const std::string head = StrPrintf(heads[k], ::Revs);
    const char* x = reply_form ? suffix[k] : "";
    out += sep + head +
           StrPrintf("dA2%s=%.7f, dB2%s=%.7f, %s%s=%.7f, dMag2%s=%.7f, dPh2%s=%.5f, dPhDC%s=%.5f",
                     x, r.sd[0] * scale[k], x, r.sd[1] * scale[k], dcName, x, r.sd[2] * scale[k], x,
                     r.sd[3] * scale[k], x, r.sd[4] * scale[k], x, r.sd[5] * scale[k]);
  }
  return out;
}

constexpr const char* kClassicTableHeader = "\t  k \t  j \t  A2 \t  B2 \t  DC \t  Mag\t Phase";

// The autocorrelation rows of the run's records (A2, B2, DC, Mag2, Ph2).
std::vector<std::string> ClassicAutoCorrelation(const ClassicRun& r) {
  std::vector<std::array<double, 5>> values;
  values.reserve(r.records.size());
  for (const ClassicNoiseRecord& q : r.records) values.push_back({q.a2, q.b2, q.dc, q.mag2, q.ph2});
  return SignalAutoCorrelationRows(values);
}

// One record of the noise test and the running means and deviations.
void ClassicNoiseAdd(ClassicRun& r) {
  ClassicNoiseRecord rec{};
  const double a2 = CurPoint_Cor_Alpha(), b2 = CurPoint_Cor_Beta(), dc = CurPoint_DC();
  double ph2 = r.ph2, phdc = CurPoint_DCPhase();
  const std::size_t n = r.records.size();
  if (n == 0) r.first_ph2 = ph2, r.first_phdc = phdc;
  // Shifts both phases into the half turn on either side of the first record. With a first phase
  // of 179, a later -179 becomes 181, so the mean is near 180 instead of near 0.
  if (ph2 < r.first_ph2 - 180) ph2 += 360;
  if (ph2 >= r.first_ph2 + 180) ph2 -= 360;
  if (phdc < r.first_phdc - 180) phdc += 360;
  if (phdc >= r.first_phdc + 180) phdc -= 360;
  const double mag2 = std::hypot(a2, b2);
  rec = ClassicNoiseRecord{static_cast<float>(a2),
                           static_cast<float>(b2),
                           static_cast<float>(dc),
                           static_cast<float>(CurPoint_NoiseA()),
                           static_cast<float>(CurPoint_NoiseB()),
                           static_cast<float>(mag2),
                           static_cast<float>(ph2),
                           static_cast<float>(phdc)};
  // Weights of the running mean: the fourth record enters with 1/4 and the mean of the first three
  // with 3/4.
  const double w1 = 1.0 / static_cast<double>(n + 1), w0 = static_cast<double>(n) * w1;
  const double x[12] = {a2,   b2,          dc,  a2 * a2,   b2 * b2, dc * dc,
                        mag2, mag2 * mag2, ph2, ph2 * ph2, phdc,    phdc * phdc};
  for (int k = 0; k < 12; ++k) r.m[k] = w1 * x[k] + w0 * r.m[k];
  r.records.push_back(rec);
  // The deviations by Welford's update, about the running mean: the mean
  // of squares less the squared mean would lose every digit on a large DC.
  const double v[6] = {a2, b2, dc, mag2, ph2, phdc};
  const double count = static_cast<double>(r.records.size());
  double ss[6];
  for (int k = 0; k < 6; ++k) {
    // The first factor uses the mean before the update and the second the mean after it, so this
    // order must stay. For the values 1 and 3 the second step has d = 2, mean 2 and sum 2 * 1 = 2;
    // over 2 records the variance is 1.
    const double d = v[k] - r.wmean[k];
    r.wmean[k] += d / count;
    r.wm2[k] += d * (v[k] - r.wmean[k]);
    ss[k] = r.wm2[k] / count;
  }
  for (int k = 0; k < 6; ++k) r.sd[k] = std::sqrt(std::abs(ss[k])) * r.rt;
  const double D = r.m[2];
  // The DC deviation alone is stored relative to the mean DC. It has to follow the loop above, and
  // the reply code multiplies it back with the same substitute for a zero mean.
  r.sd[2] = D != 0 ? r.sd[2] / D : r.sd[2] / 1e-10;
}

// The signal page: the buffer's samples as crosses and a line through
// their reconstruction from the generator's harmonics, on the grid.
void ClassicSignalPage(const ClassicRun& r, SignalSurface& surf) {
  const int width = surf.width, height = surf.height;
  platform::HDC dc = platform::CreateRecordingDC(width, height, 96);
  // Leaves three and a half text lines at the top free for the status text.
  const int top = static_cast<int>(3.5 * surf.line_height), bottom = height;
  EraseRectWhite(dc, 0, top, width, bottom);
  const double margin = classic_autoscale != 0 ? 0.005 * r.npts : 0;
  // Samples spread over the width with the margin on both sides: 101 points without margin on 1000
  // pixels lie 10 pixels apart. The floor of 1 avoids a zero divisor.
  const double xstep = width / std::max(r.npts + 2 * margin - 1, 1.0);
  // Pixels per buffer unit; a span of 4096 units fills about 99 percent of the plot height.
  const double yscale = (bottom - top - 1) * 0.00024164022455455211;
  platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
  platform::MoveToEx(dc, 0, top - 1, nullptr);
  platform::LineTo(dc, width, top - 1);
  platform::HPEN dotted = platform::CreatePen(platform::PS_DOT, 1, 0xC0C0C0);
  platform::HGDIOBJ kept = platform::SelectObject(dc, dotted);
  for (int j = 1; j <= 5; ++j) {
    const int y = top + j * (bottom - top) / 6;
    platform::MoveToEx(dc, 0, y, nullptr);
    platform::LineTo(dc, width, y);
  }
  // The previous pen goes back in before the dotted one is deleted, because GDI objects must not
  // be deleted while selected.
  platform::SelectObject(dc, kept);
  platform::DeleteObject(dotted);
  double c = 0, s = 1;
  if (classic_autoscale != 0) {
    // Autoscaling centres the plot on the middle of the extremes and stretches the signal to 99
    // percent of 4096 units. A peak-to-peak of 1024 gives a factor of 3.96; very small signals
    // stop at 247.5, so that noise is not enlarged without limit.
    c = (r.bmax + r.bmin) / 2;
    s = 0.99 * std::min(4096 / r.p2p, 250.0);
  }
  const PSG_Class& psg = *CurrentPsg();
  // Entry 0 stands for the mean, which is kept in the sum of the rows, so both loops below skip
  // it. The normalising harmonic is added only when it differs from the other one, since otherwise
  // it would count twice.
  std::vector<int> harmonics{0};
  if (psg.HarmonicF > 0) harmonics.push_back(psg.HarmonicF);
  if (psg.HarmonicNorm > 0 && psg.HarmonicNorm != psg.HarmonicF)
    harmonics.push_back(psg.HarmonicNorm);
  const std::size_t n = r.buffer.size();
  const double inv = 1.0 / static_cast<double>(std::max<std::size_t>(n, 1));
  std::vector<double> al(harmonics.size(), 0.0), bl(harmonics.size(), 0.0);
  std::vector<POINT> pts(n);
  long long sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Value 2048 is the vertical middle after scaling. Rows grow downwards on the screen, so
    // larger samples lie lower.
    const double y = ((r.buffer[k] - c) * s + 2048) * yscale + top;
    const int yi = static_cast<int>(y);
    for (std::size_t l = 0; l < harmonics.size(); ++l) {
      if (harmonics[l] == 0) continue;
      const double a = harmonics[l] * static_cast<double>(k) * inv * 2 * kClassicPi;
      // The coefficients are built from the pixel rows, not the samples, so the reconstructed line
      // is already in screen coordinates. The factor 2 turns the sums into amplitudes once divided
      // by the sample count.
      al[l] += 2.0 * yi * std::cos(a);
      bl[l] += 2.0 * yi * std::sin(a);
    }
    sum += yi;
    const int x = static_cast<int>((margin + static_cast<double>(k)) * xstep);
    // Five pixels form the cross; the colour value 255 is pure red.
    for (const auto& d :
         {std::pair{0, 0}, std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
      platform::SetPixel(dc, x + d.first, yi + d.second, 255);
    pts[k].x = x;
  }
  for (std::size_t k = 0; k < n; ++k) {
    double y = static_cast<double>(sum);
    for (std::size_t l = 0; l < harmonics.size(); ++l) {
      if (harmonics[l] == 0) continue;
      const double a = static_cast<double>(k) * harmonics[l] * inv * 2 * kClassicPi;
      // Fractions are dropped while the value is still multiplied by the sample count, so each
      // step shifts the final row by less than one pixel over that count.
      y = std::trunc(y + al[l] * std::cos(a));
      y = std::trunc(y + bl[l] * std::sin(a));
    }
    pts[k].y = static_cast<int>(std::trunc(y * inv));
  }
  platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
  if (n >= 2) platform::Polyline(dc, pts.data(), static_cast<int>(n));
  // The recorded drawing is taken out and handed to the window before the context that holds it is
  // deleted.
  HardwareLivePlotShow(platform::TakeDisplayList(dc));
  platform::DeleteDC(dc);
}

// The spectrum page: the magnitudes of the normalised harmonics on six
// decades from 1e-5 to 10.
void ClassicSpectrumPage(SignalSurface& surf) {
  const ClassicSpectrum& sp = ClassicLastSpectrum;
  const int m = static_cast<int>(sp.a.size());
  const int width = surf.width, height = surf.height;
  platform::HDC dc = platform::CreateRecordingDC(width, height, 96);
  const int top = static_cast<int>(3.5 * surf.line_height), bottom = height;
  EraseRectWhite(dc, 0, top, width, bottom);
  const double margin = 0.005 * m;
  const double xstep = width / std::max(m + 2 * margin - 1, 1.0);
  // Six decades take 98 percent of the plot height, and a small offset lifts the lowest line off
  // the bottom edge.
  const double h = bottom - top - 1, decade = h * 0.16333333333333333,
               e = h * 0.0016666666666666666;
  platform::HPEN dotted = platform::CreatePen(platform::PS_DOT, 1, 0xC0C0C0);
  platform::HGDIOBJ kept = platform::SelectObject(dc, dotted);
  for (int k = 0; k <= 6; ++k) {
    const int y = static_cast<int>(bottom - k * decade - e);
    platform::MoveToEx(dc, 0, y, nullptr);
    platform::LineTo(dc, width, y);
  }
  // A vertical line at every tenth harmonic, starting from harmonic 0.
  for (int i = 0; i <= m; i += 10) {
    const int x = static_cast<int>((margin + i) * xstep);
    platform::MoveToEx(dc, x, top, nullptr);
    platform::LineTo(dc, x, bottom);
  }
  platform::SelectObject(dc, kept);
  platform::DeleteObject(dotted);
  platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
  platform::MoveToEx(dc, 0, top - 1, nullptr);
  platform::LineTo(dc, width, top - 1);
  std::vector<POINT> pts(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    // Zero or tiny magnitudes are drawn on the lowest line, which keeps the logarithm finite;
    // values above 10 stay on the highest.
    const double p =
        std::clamp(std::hypot(sp.a[static_cast<std::size_t>(i)], sp.b[static_cast<std::size_t>(i)]),
                   1e-5, 10.0);
    const int x = static_cast<int>((margin + i) * xstep);
    // A magnitude of 1 lies five decades above the lowest line and 0.01 lies three above it.
    const int y = static_cast<int>(bottom - (std::log10(p) + 5) * decade - e);
    for (const auto& d :
         {std::pair{0, 0}, std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
      platform::SetPixel(dc, x + d.first, y + d.second, 255);
    pts[static_cast<std::size_t>(i)] = POINT{x, y};
  }
  if (m >= 2) platform::Polyline(dc, pts.data(), m);
  HardwareLivePlotShow(platform::TakeDisplayList(dc));
  platform::DeleteDC(dc);
}

}  // namespace

int SignalClassicLoop(double noise_time, int noise_max) {
  // A negative time also runs as a noise test, but additionally records harmonics. A speed test
  // switches the statistics off whatever the time.
  int noise = noise_time != 0 ? 1 : 0;
  if (speed >= 1) noise = 0;
  ClassicRun r;
  const PSG_Class& psg = *CurrentPsg();
  const int nscan = std::max(psg.Timing.nscan, 0);
  // For a scan of 10000 samples the plain display takes 2000, or 1000 under a remote command as
  // set further down, while the spectrum and autoscaled displays take all 10000 up to the limit.
  r.npts = nscan / 5;
  if (classic_spectrum != 0 || classic_autoscale != 0) r.npts = std::min(nscan, kClassicMaxPoints);
  if (noise != 0) {
    try {
      // Reserved before the instrument is touched, so a lack of memory ends the command at once
      // and not in the middle of a run.
      r.records.reserve(kClassicMaxRecords);
    } catch (const std::bad_alloc&) {
      HardCancelFlag = 1;
      ShowErrorBoxLogged("Unable to allocate NoiseTestData array");
      return 0;
    }
    r.rt = std::sqrt(static_cast<double>(std::max(::Revs, 1)));
  }
  HardwareAction action("Signal", 1, 0);
  if (Mono_Class* mono = CurMono) {
    const double wvl = mono->MonoWvlGet();
    // Sends the monochromator the wavelength it already reports; a reading of zero or less is not
    // sent.
    if (wvl > 0) mono->Wvl(static_cast<float>(wvl));
  }
  if (AngleBase_Class* base = CurrentAngleBase()) base->AngleSet(base->AngleGet(), 0, 0);
  r.rawdata = DDE_HasWord("rawdata") ? 1 : 0;
  if (ClassicRemote() && (DDE_HasWord("shutter") || DDE_HasWord("shuttered"))) {
    r.rawdata = 1;
    if (CurMono != nullptr) CurMono->FilterShutterOn();
  }
  // Read after the words above, so an explicit number can replace the 1 that they set.
  if (ClassicRemote()) DDE_GetInt(r.rawdata, "rawdata=");
  r.rawdata_text = r.rawdata != 0 ? StrPrintf(", rawdata=%d", r.rawdata) : "";
  if (classic_spectrum == 0 && classic_autoscale == 0 && ClassicRemote()) r.npts = nscan / 10;
  r.prefix = ClassicDetectorPrefix();
  SignalSurface surf;
  {
    HWND hw = HardwareWindowHandle.load();
    // Size used when there is no hardware window. The size is taken once, before the loop, and
    // holds for the whole run.
    RECT client{0, 0, 640, 480};
    if (hw != nullptr) platform::GetClientRect(hw, &client);
    surf.width = std::max(1, static_cast<int>(client.right - client.left));
    surf.height = std::max(1, static_cast<int>(client.bottom - client.top));
    // This context only serves to measure the text height and records no drawing.
    platform::HDC dc = platform::CreateRecordingDC(surf.width, surf.height, 96);
    platform::TEXTMETRIC tm{};
    platform::GetTextMetrics(dc, &tm);
    platform::DeleteDC(dc);
    surf.line_height = tm.tmHeight + tm.tmExternalLeading;
  }
  const std::uint32_t end_tick = TickMs() + static_cast<std::uint32_t>(std::abs(noise_time) * 1000);
  if (CurMono != nullptr) CurMono->MonoSleepDeactivate();
  // Makes the display's recording prepare its data set afresh on the first pass of this run.
  SignalDisplay.recorded_first = 0;
  int pass = 0, acquisitions = 0;
  while (!ClassicCancelled() && static_cast<int>(r.records.size()) < kClassicMaxRecords - 1) {
    ++pass;
    WaitWithMessages(0);  // the window's keys and paints, once per pass
    // The messages just handled may have cancelled the display, so no further buffer is acquired
    // then.
    if (ClassicCancelled()) break;
    // The signed view of the unsigned difference survives a wrap of the tick counter, for spans
    // below about 24 days. The flag stops the next pass; the current one still completes and adds
    // its record.
    if (noise != 0 && static_cast<std::int32_t>(TickMs() - end_tick) > 0) HardCancelFlag = 1;
    // With noscan set, later passes analyse and draw the first pass's buffer again.
    if (noscan == 0 || pass == 1) {
      r.buffer.assign(static_cast<std::size_t>(r.npts), 0.0);
      r.overload = AcquireSamples(r.npts, r.buffer) != 0 ? 1 : 0;
      ++acquisitions;
      // A lost link ends the display with the error that told of it.
      if (notinitall() != 0) {
        HardCancelFlag = 1;
        break;
      }
    }
    // The clock starts after the first acquisition, so the speed test makes one buffer more than
    // it counts.
    if (pass == 1 && speed >= 1) speed_t0 = TickMs();
    if (!r.buffer.empty()) {
      // The tiny spread around the first sample keeps the peak-to-peak value above zero for a
      // constant signal, since the autoscaling divides by it.
      r.bmin = r.buffer[0] - 1e-9, r.bmax = r.buffer[0] + 1e-9;
      for (double v : r.buffer) r.bmin = std::min(r.bmin, v), r.bmax = std::max(r.bmax, v);
    }
    r.p2p = r.bmax - r.bmin;
    // One buffer unit corresponds to 2.44140625 mV at gain 1, and to a tenth of that at gain 10.
    r.p2p_mv = r.p2p * 0.00244140625 * 1000 / ClassicGain();
    const int ii = DetChannels()[kClassicChannel].slotStep;
    r.ii_text = ii != 1 ? StrPrintf(", ii=%d", ii) : "";
    if (classic_spectrum != 0) {
      ClassicSpectrumPass(r, noise);
    } else if (noise_time < 0) {
      SignalDisplay.txt_ii = r.ii_text;
      SignalDisplay.RecordHarmonics();
    }
    r.ovl_text = r.overload != 0 ? "Overloaded, " : "";
    SignalReducePoint();
    // In its raw-data modes this replaces coefficients of the current point, so it has to come
    // after the reduction and before the phase, the text and the statistics.
    SignalRawDataPoint(r.rawdata);
    r.ph2 = ClassicPhase(SignalDisplay.tesmorhack);
    r.status = ClassicStatusText(r, noise);
    if (noise != 0) {
      ClassicNoiseAdd(r);
      // The status keeps its statistics after the loop, where the last one is logged as the run's
      // summary.
      r.status += ClassicStatsLines(r, "\n", false);
      HardwareStatusText(r.status);
      // Comparing with less-than means the run ends once there is one record more than noise_max.
      if (static_cast<std::int32_t>(TickMs() - end_tick) > 0 ||
          noise_max < static_cast<int>(r.records.size()))
        HardCancelFlag = 1;
    } else {
      // The status text and the frame in one repaint, not one each.
      platform::DeferredUpdates together;
      HardwareStatusText(r.status);
      // Drawing is left out only in a speed test that asks for it; nodraw alone has no effect.
      const bool draw = !(speed >= 1 && nodraw != 0);
      if (draw && r.npts >= 2) {
        if (classic_spectrum != 0)
          ClassicSpectrumPage(surf);
        else
          ClassicSignalPage(r, surf);
      }
    }
    if (speed >= 1) {
      if (nodraw != 0 && pass == 1) {
        // The remaining buffers in a row, neither analysed nor drawn.
        while (acquisitions <= speed && !ClassicCancelled()) {
          r.overload = AcquireSamples(r.npts, r.buffer) != 0 ? 1 : 0;
          ++acquisitions;
          if (notinitall() != 0) {
            HardCancelFlag = 1;
            break;
          }
        }
      }
      // Without drawing the acquisitions are counted, otherwise the passes. With noscan set and
      // drawing on, the test therefore times analysis and drawing.
      const int count = nodraw != 0 ? acquisitions : pass;
      if (count >= speed + 1 && notinitall() == 0) {
        HardCancelFlag = 1;
        speed_time = static_cast<std::uint32_t>(TickMs() - static_cast<std::uint32_t>(speed_t0));
        // Keeps the frequency finite if the ticks show no elapsed time. As an example, 2
        // revolutions per buffer and 10 buffers in 400 ms give 50 Hz and 20 ms per revolution.
        const double t = std::max(speed_time, 1e-3);
        const std::string text = StrPrintf(
            "useb=%d, noscan=%d, nodraw=%d, autoscale=%d, npts=%d, n=%d, time=%.2f mS, "
            "revfreq=%.3f Hz, revtime=%.3f mSec",
            useb, noscan, nodraw, classic_autoscale, r.npts, speed, speed_time,
            ::Revs * speed / t * 1000, speed_time / (::Revs * speed));
        LogMessageS(text);
        if (ClassicRemote() && !ClassicReplyIsError()) DDE_Return = text;
      }
    }
  }
  if (CurMono != nullptr) CurMono->MonoSleepDeactivate();
  if (noise != 0 && !r.records.empty() && !ClassicReplyIsError()) {
    LogMessageS("\n" + r.status);
    if (ClassicRemote()) {
      const PsgPointResultRec& p = PsgPointResult;
      // Refers to the last buffer of the run, not to an overload earlier in it.
      const std::string prefix = r.overload != 0 ? "Overloaded: " : "";
      std::string reply;
      // The parsing option selects named values in place of the plain comma-separated list.
      if (SignalDisplay.parsing == 0)
        reply =
            StrPrintf("%s%.3f,%.3f,%.4f,%.4f,%5g,%5g,%5g,%5g,%5g,%5g,%.0f,%.4f,%.2f",
                      prefix.c_str(), p.psi, p.delta, p.psiErr, p.deltaErr, CurPoint_Cor_Alpha(),
                      CurPoint_Cor_Beta(), CurPoint_NoiseA(), CurPoint_NoiseB(), CurPoint_DC(),
                      CurPoint_MainMag(), CurPoint_Gain(), CurPoint_M11(), CurPoint_DCDC());
      else
        reply = StrPrintf(
            "%stestpsi=%.3f,testdelta=%.3f,testdpsi=%.4f,testddelta=%.4f,testA2=%.6f,testB2=%.6f,"
            "testdA2=%.6f,testdB2=%.6f,testDC=%.8f,testMag2=%.8f,testPh2=%.5f,testPhDC=%.5f,"
            "testGain=%.3f,testGIndex=%d,testOverload=%d,testM1=%.4f,testM0=%.2f",
            prefix.c_str(), p.psi, p.delta, p.psiErr, p.deltaErr, CurPoint_Cor_Alpha(),
            CurPoint_Cor_Beta(), CurPoint_NoiseA(), CurPoint_NoiseB(), CurPoint_DC(),
            CurPoint_MainMag(), r.ph2, CurPoint_DCPhase(), CurPoint_Gain(), CurPoint_GainIndex(),
            r.overload, CurPoint_M11(), CurPoint_DCDC());
      const int n = static_cast<int>(r.records.size());
      const double D = r.m[2] != 0 ? r.m[2] : 1e-10;
      const double means[6] = {r.m[0], r.m[1], r.m[2], r.m[6], r.m[8], r.m[10]};
      double rows[3][6];
      for (int k = 0; k < 6; ++k) {
        const double sd = k == 2 ? r.sd[2] * D : r.sd[k];  // DC not over its mean here
        // The three rows hold the plain deviation, the deviation times rt, and the latter over the
        // mean DC.
        rows[0][k] = sd / r.rt;
        rows[1][k] = sd;
        rows[2][k] = sd / D;
      }
      reply += StrPrintf("\r\n%d,%5g,%5g,%5g,%5g,%5g,%5g,", n, means[0], means[1], means[2],
                         means[3], means[4], means[5]);
      for (int j = 0; j < 3; ++j)
        reply += StrPrintf("\r\n%d,%5g,%5g,%5g,%5g,%5g,%5g%s", n, rows[j][0], rows[j][1],
                           rows[j][2], rows[j][3], rows[j][4], rows[j][5], j < 2 ? "," : "");
      reply += ClassicStatsLines(r, "\r\n", true);
      DDE_Return = reply;
    }
    // The autocorrelation and raw tables belong to timed tests only; a negative time skips them.
    if (noise_time > 0) {
      const std::vector<std::string> rows = ClassicAutoCorrelation(r);
      if (!rows.empty()) {
        std::string table = std::string("auto correlation coefficient\n") + kClassicTableHeader;
        for (const std::string& row : rows) table += "\n" + row;
        LogMessageS(table);
        if (ClassicRemote()) {
          DDE_Return += std::string("\r\nauto correlation coefficient\r\n") + kClassicTableHeader;
          // The reply carries at most the first 20 lags, while the log receives them all.
          for (std::size_t j = 0; j < rows.size() && j < 20; ++j) DDE_Return += "\r\n" + rows[j];
        }
      }
      // Every record as measured, for a look at drifts the statistics hide.
      if (ClassicRemote() && DDE_HasWord("lograwdata")) {
        std::string table = std::string("raw data\n") + kClassicTableHeader;
        for (std::size_t k = 0; k < r.records.size(); ++k) {
          const ClassicNoiseRecord& q = r.records[k];
          table += StrPrintf("\n\t%5d\t%7.5f\t%7.5f\t%7.5f\t%7.5f\t%9.4f", static_cast<int>(k),
                             q.a2, q.b2, q.dc, q.mag2, q.ph2);
        }
        LogMessageS(table);
      }
    }
  }
  // Only these runs added points to the data set, so only they bring the scan graph up to date
  // before returning.
  if (noise_time < 0 || classic_spectrum != 0) {
    WaitWithMessages(2);
    ScanGraphFlush();
    WaitWithMessages(2);
  }
  return 0;
}

std::vector<std::string> SignalAutoCorrelationRows(
    const std::vector<std::array<double, 5>>& records) {
  std::vector<std::string> rows;
  const int n = static_cast<int>(records.size());
  // The longest lag stays below a fortieth of the run, so every mean covers nearly all records:
  // 400 records give lags 1 to 9, the last over 391 pairs.
  const int m = n / 40;
  if (n < 81 || m < 2) return rows;
  // Means and variances cover all records and are formed in two separate passes, because the
  // deviations need the finished mean.
  double mean[5] = {}, var[5] = {};
  for (const auto& x : records)
    for (int f = 0; f < 5; ++f) mean[f] += x[static_cast<std::size_t>(f)] / n;
  for (const auto& x : records)
    for (int f = 0; f < 5; ++f) {
      const double d = x[static_cast<std::size_t>(f)] - mean[f];
      var[f] += d * d / n;
    }
  for (int j = 1; j < m; ++j) {
    const int c = n - j;
    double coef[5] = {};
    for (int f = 0; f < 5; ++f) {
      const auto fi = static_cast<std::size_t>(f);
      double sum = 0;
      for (int k = 0; k < c; ++k)
        sum += (records[static_cast<std::size_t>(k)][fi] - mean[f]) *
               (records[static_cast<std::size_t>(k + j)][fi] - mean[f]);
      // A value that did not vary (its spread only rounding) has no
      // correlation to show.
      coef[f] = var[f] > 1e-24 * (1.0 + mean[f] * mean[f]) ? sum / c / var[f] : 0.0;
    }
    rows.push_back(StrPrintf("\t%5d\t%5d\t%7.4f\t%7.4f\t%7.4f\t%7.4f\t%9.3f", c, j, coef[0],
                             coef[1], coef[2], coef[3], coef[4]));
  }
  return rows;
}
