// The signal display's dump files: the buffer and the spectra of every
// measurement, and their averages and deviations at the end of a run,
// streamed into the program folder's "scope" folder. Each file has the head
// of an experimental data file, so that a dump opens as a data set: the
// "wavelength" column carries the sample or harmonic index, the "angle"
// column which statistic a line holds.
//
// The deviations are those of the running statistics of the display, kept
// about the running mean (no cancellation on a large level), the same
// numbers as the screen shows.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/acquisition/raw_point.h"
#include "hardware/link/hardware_window.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/psg/psg_measure.h"
#include "platform/program_folder.h"

namespace {

// Multiplies the radians of atan2 in DumpLines, so the phase column runs from -180 to 180 degrees.
constexpr double kSignalDumpRadToDeg = 180.0 / 3.14159265358979323846;

// Closes a dump file and forgets it; its name stays for the record.
void SignalDumpClose(std::FILE*& f) {
  // fclose must not be given a null pointer. Nulling the caller's pointer lets the group be closed
  // twice and makes the dump methods skip this file.
  if (f != nullptr) std::fclose(f);
  f = nullptr;
}

// An index past the variances gives 0 and not a read out of range, so a line can be written before
// the statistics have reached that length.
double SignalDumpSd(const RunningArrayStats& s, std::size_t i) {
  return i < s.var.size() ? s.Sd(i) : 0.0;
}

// The same rule for plain vectors: entries a shorter vector lacks are written as 0, which lets
// arrays of unequal length share one index.
double SignalDumpAt(const std::vector<double>& v, std::size_t i) {
  return i < v.size() ? v[i] : 0.0;
}

// The dump's stamp: the opening time to the second. A stamp whose files
// exist already (a second display, or a restart, within the same second)
// gets a suffix "_2", "_3", ... so that no dump writes into another's.
std::string SignalDumpStamp(const std::string& folder, const std::vector<const char*>& suffixes) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  const std::string base = StrPrintf("%04d_%02d_%02d__%02d_%02d_%02d", t.tm_year + 1900,
                                     t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  // The first pass tries the bare time, the second appends "_2". The bound on k ends the search at
  // "_1000" at the latest.
  for (int k = 1;; ++k) {
    const std::string stamp = k == 1 ? base : StrPrintf("%s_%d", base.c_str(), k);
    bool taken = false;
    // The error_code overload of exists does not throw. A path that cannot be examined counts as
    // not there.
    std::error_code ec;
    // One existing file is enough to reject the stamp, because all files opened together must
    // share it. Only the suffixes passed in are looked at.
    for (const char* s : suffixes)
      if (std::filesystem::exists(folder + stamp + s, ec)) taken = true;
    if (!taken || k > 999) return stamp;
  }
}

// The normalised pair of the second raw point's first harmonic (0 when it
// has none).
double SignalDumpSecondPair(double FcEntry::*member) {
  // The member pointer picks the coefficient, so alpha and beta share one bounds check. Entry 1 is
  // the first harmonic, hence the size must exceed 1.
  const std::vector<FcEntry>& fc = SecondRawPoint().fcWork;
  return fc.size() > 1 ? fc[1].*member : 0.0;
}

}  // namespace

// The two flags act independently: the per-measurement files can be closed while the average files
// stay open, and the reverse. Files that were never opened are null and pass through harmlessly.
int SignalDisplay_Class::CloseDumpFiles(int per_measurement, int averages) {
  if (per_measurement != 0) {
    SignalDumpClose(file_buf_t);
    SignalDumpClose(file_spec_unnormed_t);
    SignalDumpClose(file_spec_normed_t);
  }
  if (averages != 0) {
    SignalDumpClose(file_buf_avestd);
    SignalDumpClose(file_spec_normed_avestd);
    SignalDumpClose(file_spec_unnormed_avestd);
  }
  return 0;
}

// Opens the requested groups and writes their heads. It returns 0 on failure too; a file that did
// not open is known only by its null pointer, which DumpLines and DumpAveStd test.
int SignalDisplay_Class::OpenDumpFiles(int per_measurement, int averages) {
  if (per_measurement == 0 && averages == 0) return 0;
  // Closing comes before the dialog's switches are read. A dump switched off since the last run is
  // thus left null, and no open handle is overwritten further down.
  CloseDumpFiles(per_measurement, averages);
  const ScopeDlg_Class& s = ScopeDlg;
  const bool want_t = per_measurement != 0 && (s.dump_buf_t != 0 || s.dump_spec_t != 0);
  const bool want_ave = averages != 0 && (s.dump_buf_avestd != 0 || s.dump_spec_avestd != 0);
  if (!want_t && !want_ave) return 0;
  // Stamp and suffix are appended to this string as it stands, so it needs its closing slash.
  const std::string folder = platform::ProgramFolder() + "scope/";
  // A folder or file that cannot be made is told once per display, in the
  // status text and the log; the display goes on without that dump.
  auto tell = [&](const std::string& text) {
    if (dump_failure_told != 0) return;
    dump_failure_told = 1;
    LogMessageS(text);
    HardwareStatusText(text);
  };
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The result of create_directories is no test, since it is also false for a folder that already
  // exists. What counts is whether the folder is there afterwards.
  if (!std::filesystem::is_directory(folder, ec)) {
    tell(StrPrintf("Scope dump: the folder %s cannot be made; nothing is dumped", folder.c_str()));
    return 0;
  }
  // This list must name the same suffixes, under the same conditions, as the open calls below. A
  // suffix left out would not be checked for a clash, and fopen with "w" would empty a file
  // already bearing that name.
  std::vector<const char*> suffixes;
  if (want_t && s.dump_buf_t != 0) suffixes.push_back("__buf_t.dat");
  if (want_t && s.dump_spec_t != 0) {
    suffixes.push_back("__spectrumunnormed_t.dat");
    suffixes.push_back("__spectrumnormed_t.dat");
  }
  if (want_ave && s.dump_buf_avestd != 0) suffixes.push_back("__buf_avestd.dat");
  if (want_ave && s.dump_spec_avestd != 0) {
    suffixes.push_back("__spectrumunnormed_avestd.dat");
    suffixes.push_back("__spectrumnormed_avestd.dat");
  }
  const std::string prefix = folder + SignalDumpStamp(folder, suffixes);
  // The name is stored before the opening is tried, so it is set even when null is returned. Each
  // file fails on its own; the others are still opened.
  auto open = [&](const char* suffix, std::string& name) -> std::FILE* {
    name = prefix + suffix;
    std::FILE* f = std::fopen(name.c_str(), "w");
    if (f == nullptr) tell(StrPrintf("Scope dump: %s cannot be opened", name.c_str()));
    return f;
  };
  // Read once for the heads of the average files. DumpLines reads the gain again for every
  // measurement, since its lines carry their own gain column.
  const double gain = CurPoint_Gain();
  if (want_t && s.dump_buf_t != 0) {
    // The head has five lines: title, DRUXmethod, RTmethod with the column names, "DRUX-dynamic"
    // and the unit. The average files leave out "DRUX-dynamic", and their data lines are shorter
    // to match.
    file_buf_t = open("__buf_t.dat", name_buf_t);
    if (file_buf_t != nullptr)
      std::fprintf(
          file_buf_t,
          "wvl=bufpt, E=preGain+ADunits+DCDCzeroed, E0=postGain+ADunits+DCDC\n"
          "DRUXmethod[EllipsometerType=4, nrevs=%d, %s]\n"
          "RTmethod[\ti\t\trsig2(i)\t\tstd\t\tncoadds_sig\tncoadds_sig\tasig2(i)\trsig2(i)-"
          "asig2(i)\tGain]\n"
          "DRUX-dynamic\nAngstroms\n",
          ::Revs, name_buf_t.c_str());
  }
  if (want_t && s.dump_spec_t != 0) {
    file_spec_unnormed_t = open("__spectrumunnormed_t.dat", name_spec_unnormed_t);
    if (file_spec_unnormed_t != nullptr)
      std::fprintf(file_spec_unnormed_t,
                   "wvl=h, E=MAG+PHASE, Aps=FCA, Asp=FCB\n"
                   "DRUXmethod[EllipsometerType=4, nrevs=%d, %s]\n"
                   "RTmethod[\ti\t\tMAG_now[i]\tphase\tstd\t\tncoadds\tncoadds\tMAG_ave[i]\tMAG_"
                   "now[i]-MAG_ave[i]\tGain]\n"
                   "DRUX-dynamic\nAngstroms\n",
                   ::Revs, name_spec_unnormed_t.c_str());
    file_spec_normed_t = open("__spectrumnormed_t.dat", name_spec_normed_t);
    if (file_spec_normed_t != nullptr)
      std::fprintf(file_spec_normed_t,
                   "wvl=h, E=mag+phase, Aps=fca, Asp=fcb\n"
                   "DRUXmethod[EllipsometerType=4, nrevs=%d, %s]\n"
                   "RTmethod[\ti\t\tmag_now(i)\tphase\tstd\t\tncoadds\tncoadds\tmag_ave(i)\tmag_"
                   "now(i)-mag_ave(i)\tGain]\n"
                   "DRUX-dynamic\nAngstroms\n",
                   ::Revs, name_spec_normed_t.c_str());
  }
  if (want_ave && s.dump_buf_avestd != 0) {
    // The coadds figure in the head is n_coadd at the moment of opening. Measurements added later
    // do not change it, so the time of this call decides what the head says.
    file_buf_avestd = open("__buf_avestd.dat", name_buf_avestd);
    if (file_buf_avestd != nullptr)
      std::fprintf(file_buf_avestd,
                   ", psi=ave(preGain+ADunits)+DCzeroed, del=std\n"
                   "DRUXmethod[EllipsometerType=4, Gain=%.1f, nrevs=%d, coadds=%d, DC,A2,B2=%.6g, "
                   "%.6g,%.6g, %s]\n"
                   "RTmethod[]\nAngstroms\n",
                   gain, ::Revs, n_coadd, CurPoint_DC(), SignalDumpSecondPair(&FcEntry::alpha),
                   SignalDumpSecondPair(&FcEntry::beta), name_buf_avestd.c_str());
  }
  if (want_ave && s.dump_spec_avestd != 0) {
    // The title line is the key to the angle column. It must be kept in step with the "which"
    // numbers that DumpAveStd passes to its groups, and these differ between the two spectrum
    // files.
    file_spec_unnormed_avestd = open("__spectrumunnormed_avestd.dat", name_spec_unnormed_avestd);
    if (file_spec_unnormed_avestd != nullptr)
      std::fprintf(file_spec_unnormed_avestd,
                   "wvl=h, E=MAG, Aps=FCA, Asp=FCB, aoi=0:<MAG><AB>, =1:MAG(<sig>)AB(<sig>), "
                   "=2:MAG(<AB>)\n"
                   "DRUXmethod[EllipsometerType=4, Gain=%.1f, nrevs=%d, coadds=%d, %s]\n"
                   "RTmethod[]\nAngstroms\n",
                   gain, ::Revs, n_spec_coadd, name_spec_unnormed_avestd.c_str());
    file_spec_normed_avestd = open("__spectrumnormed_avestd.dat", name_spec_normed_avestd);
    if (file_spec_normed_avestd != nullptr)
      std::fprintf(file_spec_normed_avestd,
                   "wvl=h, E=mag, Aps=fca, Asp=fcb, aoi=0:<mag><ab>, =1:mag(<sig>)ab(<sig>), "
                   "=2:mag(<AB>)ab(<AB>), =3:mag(<ab>)\n"
                   "DRUXmethod[EllipsometerType=4, Gain=%.1f, nrevs=%d, coadds=%d, %s]\n"
                   "RTmethod[]\nAngstroms\n",
                   gain, ::Revs, n_spec_coadd, name_spec_normed_avestd.c_str());
  }
  return 0;
}

// Appends one block per call to each open per-measurement file, without closing it. The files must
// have been opened by OpenDumpFiles first; otherwise the call writes nothing.
int SignalDisplay_Class::DumpLines() {
  const ScopeDlg_Class& s = ScopeDlg;
  const double g = CurPoint_Gain();
  if (s.dump_buf_t != 0 && file_buf_t != nullptr) {
    // The shorter buffer sets the count, because both loops below index without a check.
    const std::size_t n = std::min(buf_norm.size(), buf.size());
    for (std::size_t i = 0; i < n; ++i) {
      const double ave = SignalDumpAt(buf_stats.mean, i);
      // After the deviation come -1, the co-add count twice, the running mean, the distance from
      // it and the gain. A sample of 0.52 with a mean of 0.50 ends in 0.5, 0.02 and the gain.
      std::fprintf(file_buf_t, "E\t%d\t0\t%.9g\t0\t%.9g\t-1\t%d\t%d\t%.9g\t%.9g\t%.1f\n",
                   static_cast<int>(i), buf_norm[i], SignalDumpSd(buf_stats, i), n_coadd, n_coadd,
                   ave, buf_norm[i] - ave, g);
    }
    // A second loop keeps the E block whole before the E0 block starts. E0 lines have -1 in place
    // of the deviation and stop after the counts, as they carry no statistics.
    for (std::size_t i = 0; i < n; ++i)
      std::fprintf(file_buf_t, "E0\t%d\t0\t%.9g\t0\t-1\t-1\t%d\t%d\n", static_cast<int>(i), buf[i],
                   n_coadd, n_coadd);
    // Flushing after each measurement hands the finished block to the system, so it does not wait
    // in the buffer until the file is closed.
    std::fflush(file_buf_t);
  }
  // The three groups of a spectrum file: magnitude and phase, then the
  // cosine and the sine parts, each with its run's mean and deviation.
  auto spectrum = [&](std::FILE* f, const std::vector<std::complex<double>>& now,
                      const std::vector<double>& mag, const RunningArrayStats& mag_st,
                      const RunningArrayStats& re_st, const RunningArrayStats& im_st) {
    if (f == nullptr) return;
    const std::size_t n = std::min(now.size(), mag.size());
    // Index 0, the constant term, is left out; harmonics start at 1.
    for (std::size_t i = 1; i < n; ++i) {
      const double ave = SignalDumpAt(mag_st.mean, i);
      // The phase is taken from the current complex value, not from an average: 0+1i gives 90 and
      // -1+0i gives 180.
      std::fprintf(f, "E\t%d\t0\t%.9g\t%.9g\t%.9g\t-1\t%d\t%d\t%.9g\t%.9g\t%.1f\n",
                   static_cast<int>(i), mag[i],
                   std::atan2(now[i].imag(), now[i].real()) * kSignalDumpRadToDeg,
                   SignalDumpSd(mag_st, i), n_spec_coadd, n_spec_coadd, ave, mag[i] - ave, g);
    }
    // Part 0 writes the real parts as Aps, part 1 the imaginary parts as Asp. The phase column is
    // 0 in both, and where statistics are still too short the mean is 0 and the difference equals
    // the value.
    for (int part = 0; part < 2; ++part) {
      const RunningArrayStats& st = part == 0 ? re_st : im_st;
      for (std::size_t i = 1; i < n; ++i) {
        const double v = part == 0 ? now[i].real() : now[i].imag();
        const double ave = SignalDumpAt(st.mean, i);
        std::fprintf(f, "%s\t%d\t0\t%.9g\t0\t%.9g\t-1\t%d\t%d\t%.9g\t%.9g\t%.1f\n",
                     part == 0 ? "Aps" : "Asp", static_cast<int>(i), v, SignalDumpSd(st, i),
                     n_spec_coadd, n_spec_coadd, ave, v - ave, g);
      }
    }
    std::fflush(f);
  };
  if (s.dump_spec_t != 0) {
    // Upper-case members hold the unnormalised spectrum, lower-case ones the normalised. Mixing
    // the two in one call would compare values with means of another scale.
    spectrum(file_spec_unnormed_t, FC_now, MAG_now, MAG_stats, FC_re_stats, FC_im_stats);
    spectrum(file_spec_normed_t, fc_now, mag_now, mag_stats, fc_re_stats, fc_im_stats);
  }
  return 0;
}

// Writes the statistics gathered so far into the open average files. The dialog's switches are
// read again here, so one turned off after the opening leaves a file with only its head.
int SignalDisplay_Class::DumpAveStd() {
  const ScopeDlg_Class& s = ScopeDlg;
  if (s.dump_buf_avestd != 0 && file_buf_avestd != nullptr) {
    // The buffer is written from sample 0, unlike the spectra, whose groups begin at 1.
    for (std::size_t i = 0; i < buf_stats.mean.size(); ++i)
      std::fprintf(file_buf_avestd, "E\t%d\t0\t%.9g\t%.9g\t-1\t-1\n", static_cast<int>(i),
                   buf_stats.mean[i], SignalDumpSd(buf_stats, i));
    std::fflush(file_buf_avestd);
  }
  if (s.dump_spec_avestd == 0) return 0;
  // One group: a line per harmonic from 1 of the data type, the angle
  // column's statistic, a value and its deviation (0 where it has none).
  auto group = [](std::FILE* f, std::size_t n, const char* type, int which, auto value,
                  auto deviation) {
    // With n of 0 or 1 the group writes nothing.
    for (std::size_t i = 1; i < n; ++i)
      std::fprintf(f, "%s\t%d\t%d\t%.9g\t%.9g\t-1\t-1\n", type, static_cast<int>(i), which,
                   value(i), deviation(i));
  };
  auto none = [](std::size_t) { return 0.0; };
  // Magnitude of the averaged parts, which differs from the averaged magnitude when the phase
  // wanders. For 3+0i and 0+4i the means are 1.5 and 2, giving 2.5, while the mean magnitude is
  // 3.5.
  auto magnitudes = [](const RunningArrayStats& re, const RunningArrayStats& im, std::size_t i) {
    return std::hypot(SignalDumpAt(re.mean, i), SignalDumpAt(im.mean, i));
  };
  auto part = [](const std::vector<std::complex<double>>& v, std::size_t i, int k) {
    return i < v.size() ? (k == 0 ? v[i].real() : v[i].imag()) : 0.0;
  };
  if (std::FILE* f = file_spec_unnormed_avestd) {
    // The smaller of these two lengths makes the unchecked reads of MAG_stats.mean and
    // FC_re_stats.mean below valid. Arrays not covered by it go through SignalDumpAt or part.
    const std::size_t n = std::min(FC_re_stats.mean.size(), MAG_stats.mean.size());
    group(
        f, n, "E", 0, [&](std::size_t i) { return MAG_stats.mean[i]; },
        [&](std::size_t i) { return SignalDumpSd(MAG_stats, i); });
    group(
        f, n, "Aps", 0, [&](std::size_t i) { return FC_re_stats.mean[i]; },
        [&](std::size_t i) { return SignalDumpSd(FC_re_stats, i); });
    group(
        f, n, "Asp", 0, [&](std::size_t i) { return SignalDumpAt(FC_im_stats.mean, i); },
        [&](std::size_t i) { return SignalDumpSd(FC_im_stats, i); });
    // Statistic 1 comes from the co-added arrays, which hold one value per harmonic and no spread,
    // so the deviation is written as 0.
    group(
        f, n, "E", 1, [&](std::size_t i) { return SignalDumpAt(MAG_coadd, i); }, none);
    group(
        f, n, "Aps", 1, [&](std::size_t i) { return part(FC_coadd, i, 0); }, none);
    group(
        f, n, "Asp", 1, [&](std::size_t i) { return part(FC_coadd, i, 1); }, none);
    // Statistic 2 here is the magnitude of the averaged parts. In the normalised file the same
    // quantity stands under 3.
    group(
        f, n, "E", 2, [&](std::size_t i) { return magnitudes(FC_re_stats, FC_im_stats, i); }, none);
    std::fflush(f);
  }
  if (std::FILE* f = file_spec_normed_avestd) {
    const std::size_t n = std::min(fc_re_stats.mean.size(), mag_stats.mean.size());
    group(
        f, n, "E", 0, [&](std::size_t i) { return mag_stats.mean[i]; },
        [&](std::size_t i) { return SignalDumpSd(mag_stats, i); });
    group(
        f, n, "Aps", 0, [&](std::size_t i) { return fc_re_stats.mean[i]; },
        [&](std::size_t i) { return SignalDumpSd(fc_re_stats, i); });
    group(
        f, n, "Asp", 0, [&](std::size_t i) { return SignalDumpAt(fc_im_stats.mean, i); },
        [&](std::size_t i) { return SignalDumpSd(fc_im_stats, i); });
    group(
        f, n, "E", 1, [&](std::size_t i) { return SignalDumpAt(mag_coadd, i); }, none);
    group(
        f, n, "Aps", 1, [&](std::size_t i) { return part(fc_coadd, i, 0); }, none);
    group(
        f, n, "Asp", 1, [&](std::size_t i) { return part(fc_coadd, i, 1); }, none);
    // Statistic 2 of the normalised file is taken from mag_norm_ave and fc_norm_ave. A reader of
    // both files must not treat angle 2 as the same statistic.
    group(
        f, n, "E", 2, [&](std::size_t i) { return SignalDumpAt(mag_norm_ave, i); }, none);
    group(
        f, n, "Aps", 2, [&](std::size_t i) { return part(fc_norm_ave, i, 0); }, none);
    group(
        f, n, "Asp", 2, [&](std::size_t i) { return part(fc_norm_ave, i, 1); }, none);
    group(
        f, n, "E", 3, [&](std::size_t i) { return magnitudes(fc_re_stats, fc_im_stats, i); }, none);
    std::fflush(f);
  }
  return 0;
}
