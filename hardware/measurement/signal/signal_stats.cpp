// What the signal display makes of each buffer: the buffer's mean,
// extremes and running co-added average, the spectrum of the current and
// of the co-added buffer with its running statistics, the recording of the
// analyser harmonic into the current data set, and the texts: the status
// of the latest measurement, the statistics of the run and the result of
// one measurement.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/hard_cancel.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "data/data_set.h"
#include "hardware/acquisition/das_commands.h"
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

namespace {

constexpr double kSignalStatsPi = 3.14159265358979323846;
constexpr double kSignalStatsRadToDeg = 180.0 / kSignalStatsPi;

// The gain the buffer is normalised by; a reading without one counts 1.
double Gain() {
  const double g = CurPoint_Gain();
  return std::isfinite(g) && g != 0 ? g : 1.0;
}

// Without a monochromator the wavelength reads 0, which then also appears in the texts and the
// recorded points.
double SignalStatsWavelength() { return CurMono != nullptr ? CurMono->MonoWvlGet() : 0.0; }

// The normalised spectrum: 2 c conj(r) / |r|^2, the reference harmonic
// itself 1 + 0i.
void Normalise(const std::vector<std::complex<double>>& in, std::complex<double> r, int fnorm,
               std::vector<std::complex<double>>* out, std::vector<double>* mag) {
  // The lower limit keeps the division finite when the reference harmonic is zero.
  const double mag2 = std::max(std::norm(r), 1e-20);
  out->resize(in.size());
  mag->resize(in.size());
  for (std::size_t m = 0; m < in.size(); ++m) {
    std::complex<double> v = 2.0 * in[m] * std::conj(r) / mag2;
    // Dividing the reference by itself gives 2 by the formula above, so it is halved to 1. With r
    // = 2, another harmonic of 0.5 becomes 2 * 0.5 * 2 / 4 = 0.5.
    if (static_cast<int>(m) == fnorm) v *= 0.5;
    (*out)[m] = v;
    (*mag)[m] = std::abs(v);
  }
}

// Real and imaginary parts go into separate statistics, so each has its own mean and spread for
// DrawSpectrumStd.
void AddParts(const std::vector<std::complex<double>>& c, RunningArrayStats& re,
              RunningArrayStats& im) {
  std::vector<double> a(c.size()), b(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) a[i] = c[i].real(), b[i] = c[i].imag();
  re.Add(a);
  im.Add(b);
}

}  // namespace

// Takes the extremes and mean of the buffer, subtracts the background, and adds the normalised
// buffer to the running average. The subtraction changes buf in place, so this must run once per
// buffer. ExtractSpectrum works on the results left here.
int SignalDisplay_Class::BufferStats() {
  const double g = Gain();
  const std::size_t n = buf.size();
  buf_min = 9e99, buf_max = -9e99;
  double sum = 0;
  for (double v : buf) {
    sum += v;
    buf_min = std::min(buf_min, v);
    buf_max = std::max(buf_max, v);
  }
  buf_mean = n > 0 ? sum / static_cast<double>(n) : 0.0;
  // A flat buffer gets a small artificial range, because BuildCurve divides by the difference of
  // the extremes. The average is treated the same way below.
  if (buf_min == buf_max) buf_min -= 1e-9, buf_max += 1e-9;
  buf_norm.resize(n);
  buf_ave_disp.resize(n);
  PointArray_Resize(sample_pos, n);
  // The background is subtracted sample by sample, so one of another length cannot be used and is
  // dropped.
  if (bkgd_norm.size() != n || bkgd_disp.size() != n) {
    bkgd_norm.clear();
    bkgd_disp.clear();
  }
  if (!bkgd_norm.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      // The background is stored free of gain and scaled by the present one. The copy for display
      // has the buffer's mean added, so that it lies level with the signal.
      buf[i] -= g * bkgd_norm[i];
      bkgd_disp[i] = g * bkgd_norm[i] + buf_mean;
    }
  }
  // Removing mean and gain lets buffers taken at different gains be averaged. With gain 2 the
  // samples 3 and 5 have mean 4 and become -0.5 and 0.5.
  for (std::size_t i = 0; i < n; ++i) buf_norm[i] = (buf[i] - buf_mean) / g;
  buf_stats.Add(buf_norm);
  ave_min = 9e99, ave_max = -9e99;
  for (std::size_t i = 0; i < n; ++i) {
    // The average is brought back to the present buffer's gain and mean, so both can be drawn on
    // one scale.
    buf_ave_disp[i] = g * buf_stats.mean[i] + buf_mean;
    ave_min = std::min(ave_min, buf_ave_disp[i]);
    ave_max = std::max(ave_max, buf_ave_disp[i]);
  }
  n_coadd = buf_stats.n;
  if (ave_min == ave_max) ave_min -= 1e-9, ave_max += 1e-9;
  return 0;
}

// Computes the harmonics of the co-added average and of the current buffer, adds the current ones
// to the running statistics, and normalises them. BufferStats must have run on the buffer first.
// The unnormalised statistics are filled before the run's mean spectrum is formed from them.
int SignalDisplay_Class::ExtractSpectrum() {
  ScopeDlg_Class& s = ScopeDlg;
  // Keeps the reference harmonic inside the computed spectrum and writes the corrected value back
  // to the dialog's setting. With fmax of 1 or less there is no valid range, and the value stays
  // as it is.
  if (s.fmax - 1 > 0) s.fnorm = std::clamp(s.fnorm, 1, s.fmax - 1);
  const int fmax = std::max(s.fmax, 0);
  const int step = std::max(s.extract_step, 1);
  // The offset is folded below the step, so 7 with a step of 3 starts at sample 1 and takes 1, 4,
  // 7 and so on.
  const int offset = std::max(s.extract_offset, 0) % step;
  // Coefficients 2/N sum s_k (cos, sin)(2 pi m k / N) over the samples
  // taken (the DC term 1/N sum s_k).
  auto spectrum = [&](const std::vector<double>& x, std::vector<std::complex<double>>* fc,
                      std::vector<double>* mag) {
    std::vector<double> used;
    for (std::size_t k = static_cast<std::size_t>(offset); k < x.size();
         k += static_cast<std::size_t>(step))
      used.push_back(x[k]);
    // From here on N is the number of samples taken, and k counts those alone. Step 2 and offset 1
    // on 8 samples take 1, 3, 5, 7, so N is 4 and phases count from the first one taken.
    const std::size_t n = used.size();
    fc->assign(static_cast<std::size_t>(fmax), {0, 0});
    mag->assign(static_cast<std::size_t>(fmax), 0);
    // Without samples the coefficients stay zero at full length, so the statistics still get an
    // array of fmax values.
    if (n == 0) return;
    for (int m = 0; m < fmax; ++m) {
      double c = 0, sn = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const double a = 2 * kSignalStatsPi * m * static_cast<double>(k) / static_cast<double>(n);
        c += used[k] * std::cos(a);
        sn += used[k] * std::sin(a);
      }
      // The mean has weight 1/N and the other harmonics 2/N, which makes them amplitudes: the
      // samples 1, 0, -1, 0 have a cosine sum of 2 for m = 1 and give 2 * 2/4 = 1.
      const double w = (m == 0 ? 1.0 : 2.0) / static_cast<double>(n);
      (*fc)[static_cast<std::size_t>(m)] = {c * w, sn * w};
      (*mag)[static_cast<std::size_t>(m)] = std::hypot(c * w, sn * w);
    }
  };
  spectrum(buf_stats.mean, &FC_coadd, &MAG_coadd);
  spectrum(buf_norm, &FC_now, &MAG_now);
  AddParts(FC_now, FC_re_stats, FC_im_stats);
  MAG_stats.Add(MAG_now);
  // Chooses the divisor for a spectrum. A held reference comes first, then raw data with a plain 1
  // that leaves the kept value untouched. Otherwise the spectrum's own harmonic fnorm is taken and
  // stored for later holding, with 1 standing in when fnorm lies outside.
  auto reference = [&](const std::vector<std::complex<double>>& fc, std::complex<double>& kept) {
    if (spectrum_lastnorm != 0) return kept;
    if (rawdata != 0) return std::complex<double>(1, 0);
    kept = s.fnorm >= 0 && s.fnorm < static_cast<int>(fc.size())
               ? fc[static_cast<std::size_t>(s.fnorm)]
               : std::complex<double>(1, 0);
    return kept;
  };
  Normalise(FC_now, reference(FC_now, lastnorm_now), s.fnorm, &fc_now, &mag_now);
  AddParts(fc_now, fc_re_stats, fc_im_stats);
  mag_stats.Add(mag_now);
  Normalise(FC_coadd, reference(FC_coadd, lastnorm_coadd), s.fnorm, &fc_coadd, &mag_coadd);
  // The mean spectrum of the run, normalised as the current one is.
  std::vector<std::complex<double>> fc_ave(FC_re_stats.mean.size());
  // The run's mean is put together from the separate real and imaginary means before it is
  // normalised.
  for (std::size_t m = 0; m < fc_ave.size() && m < FC_im_stats.mean.size(); ++m)
    fc_ave[m] = {FC_re_stats.mean[m], FC_im_stats.mean[m]};
  Normalise(fc_ave, reference(fc_ave, lastnorm_ave), s.fnorm, &fc_norm_ave, &mag_norm_ave);
  // DrawSpectrumStd refuses to plot until this count reaches 2.
  ++n_spec_coadd;
  return 0;
}

// Records one set of points per harmonic for the buffer just taken. The first call of a run also
// prepares the data set, stores the starting phases and sets the zero of time. It does so again
// only once recorded_first is back at 0.
int SignalDisplay_Class::RecordHarmonics() {
  DataSet& set = ExpData[CurrentDataSlot];
  PSG_Class& psg = *CurrentPsg();
  // The harmonics the controller computes for the buffer just taken; a
  // lost link leaves its error and records nothing.
  if (GetRawHarmonics() < 0 || notinitall() != 0) return 0;
  const RawHarmonicsTable& table = RawHarmonics();
  // The reported count is held to the rows the table really has, so the loops cannot run past its
  // end.
  const int count = std::clamp(table.count, 0, static_cast<int>(table.rows.size()));
  // The cosine part comes first and the sine part second, so degrees(0, 1) is 90.
  auto degrees = [](double a, double b) { return std::atan2(b, a) * kSignalStatsRadToDeg; };
  if (recorded_first == 0) {
    if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
    DataSet_Delete(&set);
    set.mode = 6;
    std::snprintf(set.comment, sizeof set.comment,
                  "Signal Harmonics (ang), r=%d%s, normed(E45=mag+phase,E90=A+B), "
                  "raw(E-45=mag+phase,E0=A+B)",
                  ::Revs, txt_ii.c_str());
    const std::string comment = set.comment;
    std::snprintf(set.methodLine, sizeof set.methodLine,
                  "DRUXmethod[%s, %s, nrevs=%d, EllipsometerType=1]", comment.c_str(),
                  TimeString24().c_str(), ::Revs);
    // The first measurement's phases are the references of the run.
    phase_ref_a.assign(static_cast<std::size_t>(count), 0.0);
    phase_ref_b.assign(static_cast<std::size_t>(count), 0.0);
    for (int j = 0; j < count; ++j) {
      const RawHarmonicRow& row = table.rows[static_cast<std::size_t>(j)];
      // The a references belong to the normalised pair Am, Bm and the b references to the raw pair
      // A, B.
      phase_ref_a[static_cast<std::size_t>(j)] = degrees(row.Am, row.Bm);
      phase_ref_b[static_cast<std::size_t>(j)] = degrees(row.A, row.B);
    }
    t_run_start2 = TickMs();
    recorded_first = 1;
  }
  t_after_meas = TickMs();
  // The difference is taken modulo 2^32 milliseconds, so a wrapped tick counter still gives the
  // right elapsed time, up to about 49.7 days. 90000 ms become 1.5 minutes.
  const double t = static_cast<std::uint32_t>(t_after_meas - t_run_start2) / 60000.0;
  // Into [-180, 180).
  auto fold = [](double a) {
    while (a >= 180) a -= 360;
    while (a < -180) a += 360;
    return a;
  };
  // The harmonic number times this factor is recorded as the point's position next to the
  // wavelength. A zero angle counts as 1, since otherwise every harmonic would land on 0.
  const double factor = psg.aniso_angle != 0 ? psg.aniso_angle : 1.0;
  // The sample type is shared state, changed only while these points are recorded. It is put back
  // after the loop, so an early return added in between would leave it altered.
  const int keptType = psg.SampleType;
  psg.SampleType = 2;  // four points a harmonic: normalised and raw
  int appended = 0;
  // Row 0 is not recorded. The second limit skips rows beyond those of the first measurement,
  // which have no reference phase.
  for (int j = 1; j < count && j < static_cast<int>(phase_ref_a.size()); ++j) {
    const RawHarmonicRow& row = table.rows[static_cast<std::size_t>(j)];
    const double ref_a = phase_ref_a[static_cast<std::size_t>(j)];
    const double ref_b = phase_ref_b[static_cast<std::size_t>(j)];
    MeasPointResults r;
    r.psi = row.Mm;
    // Takes the change of the normalised phase since the first measurement and adds it to the raw
    // starting phase, so both phases start from the same value. With ref_a 170, a phase of -175
    // now and ref_b 30 the difference -345 folds to 15 and gives 45.
    r.delta = fold(degrees(row.Am, row.Bm) - ref_a) + ref_b;
    r.psiSigma = r.deltaSigma = 0;
    const double normed[4] = {row.Am, row.Bm, 0, 0};
    const double raw[4] = {row.A, row.B, 0, 0};
    // Folding around the reference keeps the raw phase continuous across 180 degrees: a reference
    // of 170 and a phase of -175 give 185 instead of a jump.
    const double rawPolar[4] = {row.M, fold(degrees(row.A, row.B) - ref_b) + ref_b, 0, 0};
    // Row 0 holds the normalised pair, row 1 the raw pair, and row 2 the raw magnitude with its
    // phase.
    for (int k = 0; k < 4; ++k) {
      r.sub[0][k] = normed[k];
      r.sub[1][k] = raw[k];
      r.sub[2][k] = rawPolar[k];
    }
    appended +=
        ScanRecordResults(r, SignalStatsWavelength(), row.harmonic * factor, t, 0.1, 1, t, 0.1);
  }
  psg.SampleType = keptType;
  // A set that cannot keep room ahead ends the recording with its
  // message; the points so far stay.
  ScanAfterPoint(appended);
  return 0;
}

// Formats the run's statistics as six lines: the conditions, the means, the spreads as measured,
// and the spreads under three scalings. The separator goes before each line, the first included,
// and a null one counts as empty.
std::string SignalStatsText(const FourierStats_Class& s, int n, int revs, double wvl, double slit1,
                            double slit2, const std::string& ii, const std::string& rawdata,
                            const char* separator) {
  // The limited value serves the divisions and scalings only; the text prints the mean as it is.
  const double D = std::clamp(s.dc.xave, 1e-10, 9e99);
  // Noise that falls with the square root of the revolutions gives a steady figure once multiplied
  // by rt, so runs of different length can be compared. With 100 revolutions and a DC of 4 the
  // three factors are 10, 20 and 40.
  const double rt = std::sqrt(static_cast<double>(revs));
  const double rtD = std::sqrt(revs * D);
  const double rtxD = rt * D;
  // The order must match the fields in the formats below. Only the DC spread is relative to its
  // mean; the others are absolute.
  const double sd[6] = {s.re1.sigx,  s.im1.sigx,    s.dc.sigx / D,
                        s.mod1.sigx, s.phase1.sigx, s.phase.sigx};
  const std::string sep = separator != nullptr ? separator : "";
  std::string out;
  out += sep + StrPrintf("n=%d, revs=%d, rt(%d)=%.3f, wvl=%.1f, slits=%.1f,%.1f%s%s", n, revs, revs,
                         rt, wvl, slit1, slit2, ii.c_str(), rawdata.c_str());
  out += sep + StrPrintf(
                   "                 <A2>=%.7f, <B2>=%.7f,     <DC>=%.7f, <Mag2>=%.7f, "
                   "<Ph2>=%.5f, <PhDC>=%.5f",
                   s.re1.xave, s.im1.xave, s.dc.xave, s.mod1.xave, s.phase1.xave, s.phase.xave);
  out += sep + StrPrintf(
                   "absolute      dA2=%.7f, dB2=%.7f, (1/<DC>)*dDC=%.7f, dMag2=%.7f, dPh2=%.5f, "
                   "dPhDC=%.5f",
                   sd[0], sd[1], sd[2], sd[3], sd[4], sd[5]);
  // Each factor belongs to the format at the same index in fmt, so the two arrays must change
  // together.
  const double f[3] = {rt, rtD, rtxD};
  const char* fmt[3] = {
      "*rt(%d)          dA2a=%.7f, dB2a=%.7f, (1/<DC>)*dDCa=%.7f, dMag2a=%.7f, dPh2a=%.5f, "
      "dPhDCa=%.5f",
      "*rt(%d*<DC>) dA2b=%.7f, dB2b=%.7f, (1/<DC>)*dDCb=%.7f, dMag2b=%.7f, dPh2b=%.5f, "
      "dPhDCb=%.5f",
      "*rt(%d)*<DC> dA2c=%.7f, dB2c=%.7f, (1/<DC>)*dDCc=%.7f, dMag2c=%.7f, dPh2c=%.5f, "
      "dPhDCc=%.5f"};
  for (int k = 0; k < 3; ++k)
    out += sep + StrPrintf(fmt[k], revs, sd[0] * f[k], sd[1] * f[k], sd[2] * f[k], sd[3] * f[k],
                           sd[4] * f[k], sd[5] * f[k]);
  return out;
}

// Leaves the statistics text in txt_status. Without a monochromator both slit widths are given as
// 0.
int SignalDisplay_Class::StatsText(const char* separator) {
  Mono_Class* mono = CurMono;
  txt_status = SignalStatsText(
      fstats, n_meas, ::Revs, SignalStatsWavelength(), mono != nullptr ? mono->SlitGet(1) : 0.0,
      mono != nullptr ? mono->SlitGet(2) : 0.0, txt_ii, txt_rawdata, separator);
  return 0;
}

// Builds the text of the latest measurement in txt_log. On a calibrated system the two
// coefficients are named alpha and beta and a Psi and Delta line is added; otherwise they appear
// as A2 and B2.
int SignalDisplay_Class::StatusText() {
  const double a = CurPoint_Cor_Alpha(), da = CurPoint_NoiseA();
  const double b = CurPoint_Cor_Beta(), db = CurPoint_NoiseB();
  const double dc = CurPoint_DC(), mag = CurPoint_MainMag(), m0 = CurPoint_DCDC(),
               m1 = CurPoint_M11(), g = CurPoint_Gain();
  const bool calibrated = SystemNotCalibrated.load() == 0;
  const char* an = calibrated ? "alpha" : "A2";
  const char* bn = calibrated ? "beta" : "B2";
  const char* pad = calibrated ? "          " : "       ";
  const char* tail = calibrated ? "             " : "              ";
  // The noise test and the detailed plot get a longer form, with the wavelength, the peak-to-peak
  // signal, the buffer size and more digits of gain and M0.
  if (ScopeDlg.noise_test != 0 || detailed != 0) {
    std::string info;
    if (CurMono != nullptr) info = StrPrintf("Wvl=%.1f", SignalStatsWavelength());
    // The byte \xB1 is the plus-minus sign in the Western Windows code page. A hex digit straight
    // after it would be read as part of the escape; the percent sign ends it here.
    txt_log = StrPrintf(
        "%s\n%s%sGain=%.3f   %s=%.4f\xB1%.4f  %s=%.4f\xB1%.4f%s\nChopper=%.6f  Analyzer=%.6f  "
        "M0=%.4f  M1=%.4f  p-p=%.6fmV(%.1fbits,%dx%d)%s%s%s",
        info.c_str(), txt_overload.c_str(), txt_mono.c_str(), g, an, a, da, bn, b, db, pad, dc, mag,
        m0, m1, p2p_mv, p2p, n_pts, CurPoint_Revs(), txt_ii.c_str(), txt_rawdata.c_str(), tail);
  } else {
    txt_log = StrPrintf(
        "%s%sGain=%.0f   %s=%.4f\xB1%.4f  %s=%.4f\xB1%.4f%s\nChopper=%.6f  Analyzer=%.6f  "
        "M0=%.2f  M1=%.4f%s%s%s",
        txt_overload.c_str(), txt_mono.c_str(), g, an, a, da, bn, b, db, pad, dc, mag, m0, m1,
        txt_ii.c_str(), txt_rawdata.c_str(), tail);
  }
  if (calibrated) {
    const PsgPointResultRec& r = PsgPointResult;
    txt_log +=
        StrPrintf("\nPsi=%.3f\xB1%.4f  Delta=%.3f\xB1%.4f", r.psi, r.psiErr, r.delta, r.deltaErr);
  }
  return 0;
}

// Writes the result as one line after the prefix, in one of two forms chosen by parsing: bare
// values told apart by position, or name=value pairs. A reader of the bare form depends on the
// order, in which M1 comes before M0.
int SignalDisplay_Class::ResultText(const std::string& prefix, std::string& out) const {
  const PsgPointResultRec& r = PsgPointResult;
  if (parsing == 0) {
    out = StrPrintf("%s%.3f,%.3f,%.4f,%.4f,%5g,%5g,%5g,%5g,%5g,%5g,%.0f,%.4f,%.2f", prefix.c_str(),
                    r.psi, r.delta, r.psiErr, r.deltaErr, CurPoint_Cor_Alpha(), CurPoint_Cor_Beta(),
                    CurPoint_NoiseA(), CurPoint_NoiseB(), CurPoint_DC(), CurPoint_MainMag(),
                    CurPoint_Gain(), CurPoint_M11(), CurPoint_DCDC());
  } else {
    // The named form adds the phases, gain index, overload and wavelength and prints most values
    // with more digits. Each argument must keep the place and type its format field expects, since
    // the names do not check it.
    out = StrPrintf(
        "%stestpsi=%.3f,testdelta=%.3f,testdpsi=%.4f,testddelta=%.4f,testA2=%.6f,testB2=%.6f,"
        "testdA2=%.6f,testdB2=%.6f,testDC=%.8f,testMag2=%.8f,testPh2=%.8f,testPhDC=%.8f,"
        "testGain=%.3f,testGIndex=%d,testOverload=%d,testM1=%.4f,testM0=%.2f,testWvl=%.1f",
        prefix.c_str(), r.psi, r.delta, r.psiErr, r.deltaErr, CurPoint_Cor_Alpha(),
        CurPoint_Cor_Beta(), CurPoint_NoiseA(), CurPoint_NoiseB(), CurPoint_DC(),
        CurPoint_MainMag(), phase, CurPoint_DCPhase(), CurPoint_Gain(), CurPoint_GainIndex(),
        overload, CurPoint_M11(), CurPoint_DCDC(), SignalStatsWavelength());
  }
  return 0;
}
