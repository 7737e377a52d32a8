/*
 * Runs a multi-revolution noise test and writes its statistics as tab-separated .dat files.
 * DDE_TqqMultiRevTest reads the options, settles folder and name in g_settings and calls
 * Tqq_Test1, which measures first and then works through the bits of the report mask. The compute
 * calls fill g_stats from the shared MultiRev record, and the writers print from those two.
 * Decorrelation and the correlation passes share the result arrays outA and outB, so a writer must
 * run before the next compute call. The sections also depend on their order, because the
 * de-drifting steps change what later sections read.
 */
#include "hardware/multichannel/diagnostics/tqq_noise_test.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit.h"
#include "hardware/link/hardware_window.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_multirev_acq.h"
#include "hardware/multichannel/diagnostics/multirev_fit.h"
#include "hardware/multichannel/diagnostics/tqq_diagnostics.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/atomic_file.h"
#include "remote/dde_args.h"

namespace {

// Shared by the whole test: file names, heads and writers read these two directly.
// DDE_TqqMultiRevTest replaces g_settings before a test starts.
TqqNoiseTestSettings g_settings;
MultiRevStats g_stats;

// Radians per degree; the wheel angles are divided by it to print degrees.
constexpr double kNoiseRad = 3.14159265358979323846 / 180.0;
// The three formats take seven doubles and differ in their decimals. They begin with the line
// break, because the head and the rows end without one.
const char* const kRow = "\nE\t%.1f\t%.2f\t%.7f\t%.7f\t%.7f\t%.7f\t%.1f";
const char* const kStdRow = "\nE\t%.1f\t%.2f\t%.7f\t%.5f\t%.1f\t%.7f\t%.1f";
const char* const kAbRow = "\nE\t%.1f\t%.2f\t%.7f\t%.7f\t%.7f\t%.5f\t%.1f";

multirev_Class& NtRec() { return MultiRev; }

// One result file, written row by row into its temporary file and put in
// place by Write: a file that cannot be made is left out (its rows go
// nowhere), and one not committed is abandoned with the old file kept. The
// largest files hold hundreds of thousands of rows: held whole in memory,
// and copied once more for the line ends, they were most of a report's time.
class DatText {
 public:
  // first: the first line; description: the method line's third field;
  // dynamic: lines 3 and 4 of a psi/delta data file.
  DatText(const std::string& path, const std::string& first, const std::string& description,
          bool dynamic = false, const char* spinsKey = "nspins") {
    // The head records the counts as they stand now, so a DatText must be made after the
    // measurement has set them.
    const multirev_Class& m = NtRec();
    std::string error;
    file_ = platform::AtomicFile::Create(path, "wt", platform::AtomicFile::Links::kRefuse, error);
    // The error text is dropped here; a null file_ makes Row do nothing and Write return false,
    // which the writers turn into their return codes.
    if (file_ == nullptr) return;
    std::string head = first;
    head += StrPrintf(
        "\nDRUXmethod[%s, %s, %s, nmeas=%d, nblks=%d, %s=%d, nactual=%d, nrevs=%d, "
        "EllipsometerType=1]",
        g_settings.comment.c_str(), TimeString24().c_str(), description.c_str(), m.nmeas, m.nblks,
        spinsKey, m.nspins, m.nactual, m.nrevs);
    head += dynamic ? "\nDRUX-dynamic\nangstroms" : "\n, Aniso_Theta, \n1/cm";
    std::fputs(head.c_str(), file_->stream());
  }
  // The arguments must be doubles, since a variadic call converts no int for %f; hence the
  // callers' i + 1.0 and 0.0. A line longer than 255 characters is cut off, not written past the
  // buffer.
  void Row(const char* format, ...) {
    if (file_ == nullptr) return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, file_->stream());
  }
  // Its double parameters convert integer arguments such as i + 1 or -1, which a direct call of
  // Row would not do.
  void Row7(double c1, double c2, double c3, double c4, double c5, double c6, double c7) {
    Row(kRow, c1, c2, c3, c4, c5, c6, c7);
  }
  // false when the file could not be made (a file there stays as it was).
  bool Write() {
    if (file_ == nullptr) return false;
    std::string error;
    const bool ok = file_->Commit(error);
    // The file is released whether or not the commit worked, so a second Write returns false.
    file_.reset();
    return ok;
  }

 private:
  std::unique_ptr<platform::AtomicFile> file_;
};

// Factor from the sigma of a measurement to that of one spin: 4 spins x 25 revolutions give 10, so
// a sigma of 0.002 is printed as 0.02. The cast comes before the product, which therefore cannot
// overflow an int.
double NtS() {
  const multirev_Class& m = NtRec();
  return std::sqrt(static_cast<double>(m.nspins) * m.nrevs);
}
int NtR() { return NtRec().N(); }
// Coefficients per measurement, laid out as ncoef blocks of nactual channels; NtR is the matching
// count for the raw readings.
int NtF() { return NtRec().ncoef * NtRec().nactual; }
// An index outside the array reads as 0, so a statistic that was not computed prints zeros. The
// correlation writers count such a 0 as in range.
double NtAt(const std::vector<double>& v, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0.0;
}
// Unlike NtAt this does not check the index, so the callers test allocated first and stay below
// nmeas.
double NtCell(std::vector<double>& rows, int m, int i) { return NtRec().Row(rows, m)[i]; }
// One row of NtR entries per measurement: with 1000 entries, m = 2 and i = 5 read element 2005.
double NtTag(int m, int i) {
  return NtRec().tagRows[static_cast<std::size_t>(m) * static_cast<std::size_t>(NtR()) +
                         static_cast<std::size_t>(i)];
}
// Folds an entry of any block back to its channel, shifted by chanOffset. Adding nactual before
// the second remainder keeps it from going negative: i = 0 with offset 3 and 825 channels gives
// -3, then 822. Channels beyond usedFlag count as unused.
bool NtUsed(int i) {
  const multirev_Class& m = NtRec();
  if (m.nactual <= 0) return false;
  const int c = ((i - m.chanOffset) % m.nactual + m.nactual) % m.nactual;
  return c < static_cast<int>(m.usedFlag.size()) && m.usedFlag[static_cast<std::size_t>(c)] != 0;
}
// Leaves a margin of 0.1 around the range of a correlation. A NaN fails both comparisons, so its
// row is left out.
bool NtInRange(double v) { return v >= -1.1 && v <= 1.1; }
int NtWritten(DatText& t) { return t.Write() ? 0 : -2; }

// The correlation files of one result set: lag rows of the entries in
// range (and at or above the threshold).
int WriteCorr(const std::string& stem, const char* description, const std::string& suffix,
              const std::array<std::vector<double>, 50>& out, int lags, int entries,
              const std::vector<double>& fourth, double scale, double threshold) {
  DatText t(TqqNoiseTestFile(stem, suffix), g_settings.comment, description);
  for (int L = 0; L < lags; ++L)
    for (int i = 0; i < entries; ++i) {
      // The outer loop is the lag, which goes into the last column, so each lag forms one curve
      // over the entries. Entries are numbered from 1 in the first column.
      const double v = NtAt(out[static_cast<std::size_t>(L)], i);
      if (!NtInRange(v) || NtAt(g_stats.normaliser, i) < threshold) continue;
      t.Row7(i + 1, 0, v, NtAt(fourth, i) / scale, -1, -1, L);
    }
  return NtWritten(t);
}

int WriteRawCorr(const std::string& stem, const char* description, const std::string& suffix,
                 int lags) {
  // Nothing allocated returns -1 before a file is opened. The threshold of -9e99 passed below
  // keeps weak readings in, so the normaliser plays no part in the raw files.
  if (NtRec().allocated == 0) return -1;
  return WriteCorr(stem, description, suffix, g_stats.outA, lags, NtR(), g_stats.rawIntercept,
                   NtRec().countsScale, -9e99);
}

int WriteFCCorr(const std::string& stem, const char* description, const std::string& suffix,
                int lags, double threshold) {
  if (NtRec().allocated == 0) return -1;
  // Fewer than ten measurements give no file and the same -2 as a failed write.
  if (NtRec().nmeas <= 9) return -2;
  // The fourth column is the normaliser.
  return WriteCorr(stem, description, suffix, g_stats.outB, lags, NtF(), g_stats.normaliser, 1.0,
                   threshold);
}

// Psi/delta and fit-parameter correlations: channel k of block b.
int WriteBlockCorr(const std::string& path, const std::string& description, int firstBlock,
                   int lastBlock, int lags) {
  // Leaves the tests for allocated and for enough measurements to its callers.
  const multirev_Class& m = NtRec();
  DatText t(path, g_settings.comment, description);
  const int n = m.nused;
  for (int L = 0; L < lags; ++L)
    for (int b = firstBlock; b < lastBlock; ++b)
      for (int k = 0; k < n; ++k) {
        // Entry k + b x n is channel k of block b: with n = 700, block 1 starts at entry 700 and
        // is printed from 701. lastBlock itself is not written.
        const double v = NtAt(g_stats.outB[static_cast<std::size_t>(L)], k + b * n);
        if (NtInRange(v)) t.Row7(k + b * n + 1, 0, v, 0, -1, -1, L);
      }
  return NtWritten(t);
}

std::string FitName(int n) { return n == 1 ? NtRec().fitName1 : NtRec().fitName2; }

}  // namespace

TqqNoiseTestSettings& TqqNoiseTest() { return g_settings; }
MultiRevStats& TqqNoiseTestStats() { return g_stats; }

// The folder must already end in a slash, which DDE_TqqMultiRevTest sees to. Folder "out/", name
// "t1", stem "dig" and suffix "_" give "out/t1_dig_.dat".
std::string TqqNoiseTestFile(const std::string& stem, const std::string& suffix) {
  return g_settings.folder + g_settings.name + "_" + stem + suffix + ".dat";
}

// Needs MultiRev_StdRaw beforehand, since the difference file subtracts its rawIntercept and
// refMean from the readings.
int MultiRev_WriteRaw(const std::string& suffix) {
  multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  DatText a(TqqNoiseTestFile("dig", suffix), g_settings.comment, "RAW Data");
  DatText b(TqqNoiseTestFile("dig_diff", suffix), g_settings.comment, "RAW Referenced to meas#0");
  for (int k = 0; k < m.nmeas; ++k)
    for (int i = 0; i < NtR(); ++i) {
      a.Row7(i + 1, 0, NtCell(m.rawRows, k, i), NtCell(m.refRows, k, i), NtCell(m.varRows, k, i),
             NtTag(k, i), k);
      b.Row7(i + 1, 0, NtCell(m.rawRows, k, i) - NtAt(g_stats.rawIntercept, i),
             NtCell(m.refRows, k, i) - NtAt(g_stats.refMean, i), NtCell(m.varRows, 0, i),
             NtTag(0, i), k);
    }
  // Returning here leaves b uncommitted, so an older difference file stays in place.
  if (!a.Write()) return -2;
  return b.Write() ? 0 : -3;
}

int MultiRev_WriteSigDisplay(const std::string& suffix) {
  multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  DatText a(TqqNoiseTestFile("dig_sigdisplay_diff", suffix), g_settings.comment,
            "RAW signal display difference, wvl=buffer channel(1-825), ang=#meas, "
            "theta=#block(1-13)",
            false, "npsins");
  DatText b(TqqNoiseTestFile("dig_sigdisplay", suffix), g_settings.comment,
            "RAW signal display, wvl=buffer channel(1-825), ang=#meas, theta=#block(1-13)", false,
            "npsins");
  for (int k = 0; k < m.nmeas; ++k)
    for (int i = 0; i < NtR(); ++i) {
      // Splits the flat index: with 825 channels, i = 830 is channel 6 of block 1. The channel
      // counts from 1, the block from 0. The division is done in integers before the result
      // becomes a double.
      const double ch = i % m.nactual + 1, blk = i / m.nactual;
      a.Row7(ch, k, NtCell(m.rawRows, k, i) - NtAt(g_stats.rawIntercept, i),
             NtCell(m.refRows, k, i) - NtAt(g_stats.refMean, i), NtCell(m.varRows, k, i),
             NtTag(k, i), blk);
      b.Row7(ch, k, NtCell(m.rawRows, k, i), NtCell(m.refRows, k, i), NtCell(m.varRows, k, i),
             NtTag(k, i), blk);
    }
  if (!a.Write()) return -2;
  return b.Write() ? 0 : -3;
}

int MultiRev_WriteRawStd(const std::string& suffix) {
  const multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  const MultiRevStats& s = g_stats;
  DatText a(TqqNoiseTestFile("digstd", suffix), g_settings.comment,
            "RAW std (scaled to a 1 spin basis)");
  DatText b(TqqNoiseTestFile("digab", suffix), g_settings.comment, "RAW slope-intercept");
  DatText c(TqqNoiseTestFile("wheelstd", suffix), g_settings.comment,
            "RAW Wheel std scaled to 1 spin basis");
  for (int i = 0; i < NtR(); ++i) {
    // The sigmas are scaled to one spin; the intercept is divided by countsScale here but printed
    // as it is in the slope-intercept file below.
    a.Row7(i + 1, 0, NtS() * NtAt(s.rawSigma, i), NtAt(s.rawIntercept, i) / m.countsScale,
           NtS() * NtAt(s.refSigma, i), NtAt(s.rawSlope, i), 0);
    b.Row7(i + 1, 0, NtAt(s.rawIntercept, i), NtAt(s.rawSlope, i), NtS() * NtAt(s.rawSigma, i),
           NtS() * NtAt(s.refSigma, i), 0);
    c.Row7(i + 1, 0, NtS() * NtAt(s.refSigma, i), NtAt(s.refMean, i), -1, -1, 0);
  }
  // All three files are written before a code is chosen, so one failure does not hold back the
  // others; the first nonzero code is returned.
  const int ra = NtWritten(a);
  const int rb = NtWritten(b);
  const int rc = NtWritten(c);
  return ra != 0 ? ra : rb != 0 ? rb : rc;
}

int MultiRev_WriteRawDecorr(const std::string& suffix) {
  const multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  // Ten measurements are the least for the decorrelated spreads. Unlike the coefficient writers,
  // this one reports a shortage as -3.
  if (m.nmeas < 10) return -3;
  const char* d1 = "RAW std with decorr 0=none, 1=block, 2=pt, 3=rev, 4=rev+block 5=rev+pt";
  const char* d2 = "RAW std with decorr#2 10=none, 11=block, 12=pt, 13=rev";
  int result = 0;
  // first and last are slots of outA: 0 to 5 hold the first set of methods, 10 to 13 the second.
  // Each set goes out twice, once for the used channels and once for all.
  const struct {
    const char* stem;
    const char* description;
    int first, last;
    bool usedOnly;
  } files[] = {{"digdecor1_chanused", d1, 0, 5, true},
               {"digdecor1", d1, 0, 5, false},
               {"digdecor2_chanused", d2, 10, 13, true},
               {"digdecor2", d2, 10, 13, false}};
  // A file that fails sets the result, but the files after it are still tried.
  for (const auto& f : files) {
    DatText t(TqqNoiseTestFile(f.stem, suffix), g_settings.comment, f.description);
    for (int d = f.first; d <= f.last; ++d)
      for (int i = 0; i < NtR(); ++i)
        if (!f.usedOnly || NtUsed(i))
          t.Row7(i + 1, 0, NtAt(g_stats.outA[static_cast<std::size_t>(d)], i),
                 NtAt(g_stats.rawIntercept, i) / m.countsScale, -1, -1, d);
    if (NtWritten(t) != 0) result = -2;
  }
  return result;
}

// This and the two functions after it read the same outA, so each must directly follow its own
// compute call. The last argument is the number of lags, counted from 0.
int MultiRev_WriteRawCorrRev(const std::string& suffix) {
  return WriteRawCorr("digcorrrev", "RAW correlation Rev-offsetcoefficients", suffix, 16);
}
int MultiRev_WriteRawCorrBlock(const std::string& suffix) {
  return WriteRawCorr("digcorrblock", "RAW correlation Block-offsetcoefficients", suffix, 14);
}
int MultiRev_WriteRawCorrPt(const std::string& suffix) {
  return WriteRawCorr("digcorrpt", "RAW correlation Pt-offsetcoefficients", suffix, 21);
}

// Needs MultiRev_StdFC beforehand for statIntercept, which the difference file subtracts.
int MultiRev_WriteFC(const std::string& suffix) {
  multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  DatText a(TqqNoiseTestFile("fc", suffix), g_settings.comment, "FC Data");
  DatText b(TqqNoiseTestFile("fc_diff", suffix), g_settings.comment, "FC difference");
  for (int k = 0; k < m.nmeas; ++k)
    for (int i = 0; i < NtF(); ++i) {
      a.Row7(i + 1, 0, NtCell(m.fcRows, k, i), NtCell(m.refRows, k, i), NtCell(m.varRows, k, i),
             NtTag(k, i), k);
      b.Row7(i + 1, 0, NtCell(m.fcRows, k, i) - NtAt(g_stats.statIntercept, i),
             NtCell(m.refRows, k, i) - NtAt(g_stats.refMean, i), NtCell(m.varRows, 0, i),
             NtTag(0, i), k);
    }
  if (!a.Write()) return -2;
  return b.Write() ? 0 : -3;
}

int MultiRev_WriteFCStd(const std::string& suffix, double threshold) {
  if (NtRec().allocated == 0) return -1;
  const MultiRevStats& s = g_stats;
  DatText a(TqqNoiseTestFile("fcstd", suffix), g_settings.comment,
            "FC std (scaled to a 1 spin basis)");
  DatText b(TqqNoiseTestFile("fcab", suffix), g_settings.comment, "FC slope-intercept");
  for (int i = 0; i < NtF(); ++i) {
    // Coefficients whose normaliser is below the threshold go into neither file.
    if (NtAt(s.normaliser, i) < threshold) continue;
    // With a positive threshold, a spread below 1e-10 is also kept out of the spread file, while
    // its row in the slope-intercept file remains. A threshold of -9e9 switches both tests off.
    if (!(threshold > 0 && NtS() * NtAt(s.statSigma, i) < 1e-10))
      a.Row7(i + 1, 0, NtS() * NtAt(s.statSigma, i), NtAt(s.normaliser, i),
             NtS() * NtAt(s.refSigma, i), NtAt(s.statSlope, i), 0);
    b.Row7(i + 1, 0, NtAt(s.statIntercept, i), NtAt(s.statSlope, i), NtS() * NtAt(s.statSigma, i),
           NtS() * NtAt(s.refSigma, i), 0);
  }
  const int ra = NtWritten(a);
  const int rb = NtWritten(b);
  return ra != 0 ? ra : rb;
}

int MultiRev_WriteFCDecorr(const std::string& suffix, double threshold) {
  if (NtRec().allocated == 0) return -1;
  if (NtRec().nmeas <= 9) return -2;
  const char* d1 = "FC std with decorr 0=none, 1=block, 2=pt, 3=rev, 4=rev+block 5=rev+pt";
  // The same slot ranges as in the raw files, read from outB. Here the rows must also reach the
  // normaliser threshold.
  const struct {
    const char* stem;
    const char* description;
    int first, last;
    bool usedOnly;
  } files[] = {
      {"fcdecor1_chanused", d1, 0, 5, true},
      {"fcdecor1", d1, 0, 5, false},
      {"fcdecor2_chanused", "FC std with decorr#2 10=none, 11=block, 12=pt, 13=rev", 10, 13, true},
      {"fcdecor2", "FC std with decorr 10=none, 11=block, 12=pt, 13=rev", 10, 13, false}};
  int result = 0;
  for (const auto& f : files) {
    DatText t(TqqNoiseTestFile(f.stem, suffix), g_settings.comment, f.description);
    for (int d = f.first; d <= f.last; ++d)
      for (int i = 0; i < NtF(); ++i)
        if ((!f.usedOnly || NtUsed(i)) && NtAt(g_stats.normaliser, i) >= threshold)
          t.Row7(i + 1, 0, NtAt(g_stats.outB[static_cast<std::size_t>(d)], i),
                 NtAt(g_stats.normaliser, i), -1, -1, d);
    if (NtWritten(t) != 0) result = -2;
  }
  return result;
}

int MultiRev_WriteFCCorrRev(const std::string& suffix, double threshold) {
  return WriteFCCorr("fccorrrev", "FC correlation Rev-offsetcoefficients", suffix, 16, threshold);
}
int MultiRev_WriteFCCorrBlock(const std::string& suffix, double threshold) {
  return WriteFCCorr("fccorrblock", "FC correlation Block-offsetcoefficients", suffix, 14,
                     threshold);
}
int MultiRev_WriteFCCorrPt(const std::string& suffix, double threshold) {
  return WriteFCCorr("fccorrpt", "FC correlation Pt-offsetcoefficients", suffix, 21, threshold);
}

// Prints whatever the stat arrays hold, so MultiRev_StdPsiDel has to be the last computation that
// filled them.
int MultiRev_WritePsiDelStd(const std::string& suffix) {
  const multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  const MultiRevStats& s = g_stats;
  const int n = m.nused;
  DatText a(TqqNoiseTestFile("psidelstd", suffix),
            g_settings.comment + ": PsiDel std (1-spin basis)",
            "PsiDel std (scaled to a 1 spin basis), del=slope_b");
  DatText b(TqqNoiseTestFile("psidelab", suffix), g_settings.comment, "PsiDel slope-intercept");
  // Starts at n because block 0 serves as a reference column and is not a result; blocks 1 to 6
  // are written.
  for (int i = n; i < 7 * n; ++i) {
    // Looks up block 1 at the same channel. With n = 700, entry 1500 is channel 100 of block 2, so
    // dc comes from entry 800 and the column beside it from entry 100.
    const double dc = NtAt(s.statIntercept, i % n + n), block = i / n;
    a.Row(kStdRow, i + 1.0, 0.0, NtS() * NtAt(s.statSigma, i), dc, NtAt(s.statIntercept, i % n),
          NtAt(s.statSlope, i), block);
    b.Row(kAbRow, i + 1.0, 0.0, NtAt(s.statIntercept, i), NtAt(s.statSlope, i),
          NtS() * NtAt(s.statSigma, i), dc, block);
  }
  const int ra = NtWritten(a);
  const int rb = NtWritten(b);
  return ra != 0 ? ra : rb;
}

int MultiRev_WritePsiDelCorrRev(const std::string& suffix) {
  const multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  if (m.nmeas <= 9) return -2;
  // Blocks 1 to 6 are written, the same range as in the spread files, with 16 lags.
  return WriteBlockCorr(
      TqqNoiseTestFile("psidelcorrrev", suffix),
      StrPrintf("Psi-Del correlation Rev-to-Rev nused=%d, blocks:psi,del,N,C,S", m.nused), 1, 7,
      16);
}

int MultiRev_WritePsiDelCorrPt(const std::string& suffix) {
  const multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  if (m.nmeas <= 9) return -2;
  return WriteBlockCorr(TqqNoiseTestFile("psidelcorrpt", suffix), "PsiDel correlation Pt-to-Pt", 1,
                        7, 21);
}

int MultiRev_WritePsiDelData(const std::string& suffix) {
  multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  if (m.nmeas <= 9) return -2;
  DatText t(TqqNoiseTestFile("psideldata", suffix), g_settings.comment, "PsiDel Data", true);
  const int n = m.nused;
  for (int k = 0; k < m.nmeas; ++k) {
    // Each measurement is one row of PsiDelStride values, holding blocks of n channels one after
    // another. The columns below pick blocks 0, 2, 3, 7 and 8 from it.
    const double* r = m.psiDelRows.data() + static_cast<std::size_t>(k) * m.PsiDelStride();
    for (int c = 0; c < n; ++c)
      t.Row("\nE\t%.1f\t%.2f\t%.7f\t%.7f\t%.7f\t%.7f\t%.1f\t%.1f", r[c], NtAt(m.aoi, k),
            r[2 * n + c], r[3 * n + c], r[7 * n + c], r[8 * n + c], static_cast<double>(k),
            static_cast<double>(k));
  }
  return NtWritten(t);
}

int MultiRev_WriteFitParmData(const std::string& suffix) {
  multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  if (m.nmeas <= 9) return -2;
  // Without a fitted parameter there is nothing to write, which counts as success and leaves no
  // file.
  if (m.fitName1.empty()) return 0;
  const int n = m.nused;
  DatText t(TqqNoiseTestFile("fitparmdata", suffix), g_settings.comment,
            StrPrintf("FitParm1Data <psi,del>=<%s,%s>", m.fitName1.c_str(), m.fitName2.c_str()));
  for (int k = 0; k < m.nmeas; ++k) {
    const double* r = m.psiDelRows.data() + static_cast<std::size_t>(k) * m.PsiDelStride();
    for (int b = 0; b < 2 * m.fitGroups; ++b)
      for (int c = 0; c < n; ++c) {
        // The fitted values sit at k x FitStride + pos, with pos running through 2 x fitGroups
        // blocks of n channels. The two columns from r belong to the channel alone and repeat in
        // each block.
        const int pos = c + b * n;
        t.Row("\nE\t%.1f\t%.2f\t%.7f\t%.7f\t%.5f\t%.1f\t%.1f", pos + 1.0, NtAt(m.aoi, k),
              NtAt(m.fitP1Rows, k * m.FitStride() + pos),
              NtAt(m.fitP2Rows, k * m.FitStride() + pos), r[c], r[n + c], static_cast<double>(k));
      }
  }
  return NtWritten(t);
}

// The statistics arrays hold one parameter at a time, so MultiRev_StdFitParm must have run for the
// same which; the argument here chooses just the names.
int MultiRev_WriteFitParmStd(int which, const std::string& suffix) {
  const multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  const MultiRevStats& s = g_stats;
  const std::string name = FitName(which);
  const std::string stem = StrPrintf("fitparm%d", which);
  DatText a(
      TqqNoiseTestFile(stem + "std", suffix),
      StrPrintf("%s: FitParm%d<%s> std (scaled to a 1-wvl, 1-spin basis)",
                g_settings.comment.c_str(), which, name.c_str()),
      StrPrintf("FitParm%d<%s> std (scaled to a 1 spin basis), del=slope_b", which, name.c_str()));
  DatText b(TqqNoiseTestFile(stem + "ab", suffix), g_settings.comment,
            StrPrintf("FitParm%d<%s> slope-intercept", which, name.c_str()));
  const int n = m.nused;
  for (int i = 0; i < 2 * m.fitGroups * n; ++i) {
    // The reference column comes from curRef in the record, where the psi/delta files take theirs
    // from the intercepts.
    const double dc = NtAt(m.curRef, i), block = n > 0 ? i / n : 0;
    a.Row(kStdRow, i + 1.0, 0.0, NtS() * NtAt(s.statSigma, i), dc, 0.0, NtAt(s.statSlope, i),
          block);
    b.Row(kAbRow, i + 1.0, 0.0, NtAt(s.statIntercept, i), NtAt(s.statSlope, i),
          NtS() * NtAt(s.statSigma, i), dc, block);
  }
  const int ra = NtWritten(a);
  const int rb = NtWritten(b);
  return ra != 0 ? ra : rb;
}

int MultiRev_WriteFitParmCorrRev(int which, const std::string& suffix) {
  const multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  if (m.nmeas <= 9) return -2;
  return WriteBlockCorr(TqqNoiseTestFile(StrPrintf("fitparm%dcorrrev", which), suffix),
                        StrPrintf("FitParm<%s> correlation Rev-to-Rev nused=%d, "
                                  "blocks:psi,del,N,C,S",
                                  FitName(which).c_str(), m.nused),
                        0, 2 * m.fitGroups, 16);
}

int MultiRev_WriteFitParmCorrPt(int which, const std::string& suffix) {
  const multirev_Class& m = NtRec();
  if (m.allocated == 0) return -1;
  if (m.nmeas <= 9) return -2;
  return WriteBlockCorr(TqqNoiseTestFile(StrPrintf("fitparm%dcorrpt", which), suffix),
                        StrPrintf("FitParm<%s> correlation Pt-to-Pt", FitName(which).c_str()), 0,
                        2 * m.fitGroups, 21);
}

namespace {

// Each step is announced: the status line to remote clients, diagnose.log,
// and a short pump of window messages.
void Announce(const std::string& text) {
  // The status text is limited to 9999 characters; the log receives the full text.
  DDE_Status = text.substr(0, 9999);
  LogDiagnoseS(text);
  DDE_PostDynamicData();
  WaitWithMessages(10);
}

// Loads the second file into data set 1 and the first into data set 0.
void GraphPair(const std::string& first, const std::string& second) {
  // CurrentDataSlot is global, so it is set to the slot being loaded and put back afterwards. Both
  // files must have been written by then, as they are read from disk.
  const int kept = CurrentDataSlot;
  CurrentDataSlot = 1;
  DataFileOpen(&ExpData[1], 0, 0, second.c_str());
  CurrentDataSlot = 0;
  DataFileOpen(&ExpData[0], 0, 0, first.c_str());
  CurrentDataSlot = kept;
}

// The wheel angles of the series; with fit, the first fit position's
// parameters; with delta, the change from the row before.
void WheelTable(bool delta, bool fit) {
  multirev_Class& m = NtRec();
  std::string header = "#\tticks\tgain\tpol\twheel(deg)\tstd(wheel(deg))";
  if (delta || fit) header += "\tdelta-wheel";
  if (fit) header += StrPrintf("\t<%s>\t<%s>", m.fitName1.c_str(), m.fitName2.c_str());
  LogDiagnoseS(header);
  // The table has one row per measurement and zone, limited to the rows the record can hold.
  const int rows = std::min(m.nmeas * m.zones, m.nmeasMax);
  double sum = 0, sum2 = 0, first = 0;
  for (int r = 0; r < rows; ++r) {
    const std::size_t u = static_cast<std::size_t>(r);
    double deg = NtAt(m.wheelAngle, r) / kNoiseRad;
    if (r == 0) first = deg;
    // Takes out full turns against the first row, so that a wheel near zero does not seem to
    // scatter by 360 degrees. With a first angle of 359.9, a reading of 0.1 becomes 360.1.
    deg -= 360.0 * std::round((deg - first) / 360.0);
    sum += deg, sum2 += deg * deg;
    const double mean = sum / (r + 1);
    // Spread of the rows up to this one, so the last line holds that of the series. Rounding can
    // push the difference slightly below zero, which would make the root a NaN; hence the maximum
    // with 0.
    const double sd = std::sqrt(std::max(0.0, sum2 / (r + 1) - mean * mean));
    const double d = r == 0 ? 0.0 : (m.wheelAngle[u] - m.wheelAngle[u - 1]) / kNoiseRad;
    // Ticks are printed relative to the first row, while the wheel angle is printed as measured,
    // without the turn correction used for the spread.
    std::string line = StrPrintf("%d\t%.3f\t%.1f\t%.3f\t%.6f\t%.6f", r, m.ticks[u] - m.ticks[0],
                                 m.gain[u], m.polAngle[u], m.wheelAngle[u] / kNoiseRad, sd);
    if (delta || fit) line += StrPrintf("\t%.6f", d);
    if (fit)
      line += StrPrintf("\t%.7f\t%.7f", NtAt(m.fitP1Rows, r * m.FitStride()),
                        NtAt(m.fitP2Rows, r * m.FitStride()));
    LogDiagnoseS(line);
  }
}

// The coefficients' spread and correlations in one processed form (the
// 0x8, 0x800 and 0x1000.. sections): each message is prefix, the step,
// the words of its kind of step and tail.
struct FcWords {
  const char* spread;  // "fc", "digfixed fc"
  const char* decorr;  // "raw fc", "digfixed fc"
  const char* corr;    // "raw fc", "datafixed fc"
};
// Each computation is followed by its writers, since the next one reuses outB. The coefficients
// must already be in the wanted form, because FCProcessAll is left to the caller.
void FcSection(const std::string& prefix, const FcWords& w, const std::string& tail,
               const std::string& suffix, double threshold, bool decorr, bool graphDecorr,
               const std::string& cutSuffix) {
  multirev_Class& m = NtRec();
  MultiRevStats& s = g_stats;
  Announce(prefix + "computing std for " + w.spread + tail);
  MultiRev_StdFC(m, s, 0);
  Announce(prefix + "writing/graphing std for " + w.spread + tail);
  // An empty cutSuffix leaves out this extra file, which holds just the coefficients with a
  // normaliser of at least 0.5.
  if (!cutSuffix.empty()) MultiRev_WriteFCStd(cutSuffix, 0.5);
  MultiRev_WriteFCStd(suffix, threshold);
  if (decorr) {
    Announce(prefix + "computing decorr std for " + w.decorr + tail);
    MultiRev_DecorrFC(m, s);
    Announce(prefix + "writing/graphing decorr std for " + w.decorr + tail);
    MultiRev_WriteFCDecorr(suffix, threshold);
    // Graphing is tied to decorr, because the files it loads are written in this branch.
    if (graphDecorr)
      GraphPair(TqqNoiseTestFile("fcdecor2", suffix), TqqNoiseTestFile("fcdecor1", suffix));
  }
  Announce(prefix + "computing corrRev std for " + w.corr + tail);
  MultiRev_CorrRevFC(m, s);
  Announce(prefix + "writing/graphing corrRev for " + w.corr + tail);
  MultiRev_WriteFCCorrRev(suffix, threshold);
  Announce(prefix + "computing corrBlock std for " + w.corr + tail);
  MultiRev_CorrBlockFC(m, s);
  // One message of the magnitude-and-phase form says its threshold.
  const bool oddOne = prefix == "Tqq_Test1 (&0x4000) " && tail == "/<sqrt(()^2+()^2)>";
  Announce(prefix + "writing/graphing corrBlock for " + w.corr +
           (oddOne ? std::string("/<sqrt(()^2+()^2),1.0>") : tail));
  MultiRev_WriteFCCorrBlock(suffix, threshold);
  Announce(prefix + "computing corrPt std for " + w.corr + tail);
  MultiRev_CorrPtFC(m, s);
  Announce(prefix + "writing/graphing corrPt for " + w.corr + tail);
  MultiRev_WriteFCCorrPt(suffix, threshold);
}

// The raw readings' spreads and correlations (the 0x4 and 0x400 sections).
void RawSection(const std::string& bit, const std::string& words, const std::string& suffix,
                const std::string& sigSuffix, bool computeStd, int report, int graph,
                int graphBit) {
  multirev_Class& m = NtRec();
  MultiRevStats& s = g_stats;
  const std::string p = "Tqq_Test1 (&" + bit + ") ";
  Announce(p + "computing std for " + words);
  // The 0x400 section passes false: its spreads come from the de-drifting MultiRev_StdRaw call in
  // Tqq_Test1 and are used as they stand.
  if (computeStd) MultiRev_StdRaw(m, s, 0);
  Announce(p + "writing/graphing std for " + words);
  MultiRev_WriteRawStd(suffix);
  // The signal display files are an extra that depends on the raw data bit 0x1, not on the bit of
  // this section.
  if ((report & 0x1) != 0) MultiRev_WriteSigDisplay(sigSuffix);
  if ((graph & graphBit) != 0)
    GraphPair(TqqNoiseTestFile("digstd", suffix), TqqNoiseTestFile("digab", suffix));
  Announce(p + "computing decorr std for " + words);
  MultiRev_DecorrRaw(m, s);
  Announce(p + "writing/graphing decorr std for " + words);
  MultiRev_WriteRawDecorr(suffix);
  Announce(p + "computing corrRev std for " + words);
  MultiRev_CorrRevRaw(m, s);
  Announce(p + "writing/graphing corrRev for " + words);
  MultiRev_WriteRawCorrRev(suffix);
  Announce(p + "computing corrBlock std for " + words);
  MultiRev_CorrBlockRaw(m, s);
  Announce(p + "writing/graphing corrBlock for " + words);
  MultiRev_WriteRawCorrBlock(suffix);
  Announce(p + "computing corrPt std for " + words);
  MultiRev_CorrPtRaw(m, s);
  Announce(p + "writing/graphing corrPt for " + words);
  MultiRev_WriteRawCorrPt(suffix);
}

// The remote-mode flag is cleared for the test and put back on every path.
struct RemoteModeOff {
  // The member initialiser runs before the constructor's body, so kept holds the mode from before
  // it is set to 0.
  int kept = DDE_mode.load();
  RemoteModeOff() { DDE_mode = 0; }
  ~RemoteModeOff() { DDE_mode = kept; }
};

}  // namespace

// Measures zone after zone within a repeat, so drift over the test affects both zones alike.
// Returns 0, or -2 at the first failed measurement.
int Tqq_Test1Measure(int nrevs, int reps) {
  multirev_Class& m = NtRec();
  TqqPSG_Class& g = TqqPSG();
  for (int i = 0; i < reps; ++i)
    for (int j = 0; j < m.zones; ++j) {
      if (TqqSimulate == 0) {
        const double a = j == 0 ? g_settings.pol1a : g_settings.pol2a;
        const double b = j == 0 ? g_settings.pol1b : g_settings.pol2b;
        // Moves to the first offset and then the second, so the measurement is taken at b, or at a
        // when b is -999. The value -999 skips a move.
        for (double offset : {a, b})
          if (offset != -999) {
            g.TqqPolMoveTo(g.Az1 + offset);
            WaitWithMessages(100);
          }
      }
      Announce(StrPrintf("Tqq_Test1 measuring %d of %d, pol=%.3f", i + 1, reps,
                         static_cast<double>(TqqPolPos()) - g.Az1));
      // Stores zone by zone: with 10 repeats, zone 0 fills slots 0 to 9, and repeat 3 of zone 1
      // goes to slot 13. nmeas therefore counts repeats, not slots.
      const int status = Tqq_GetData(i + reps * j, nrevs);
      m.nmeas = i + 1;
      if (status != kTqqAcqValid) {
        LogDiagnoseEx("Error: in Tqq_GetData in Tqq_Test1()", 1);
        return -2;
      }
      if (m.startPulseError != 0) {
        LogDiagnoseEx("Error: StartPulse error in Tqq_Test1()", 1);
        return -2;
      }
    }
  return 0;
}

int Tqq_Test1(int revs, int reps, int zones, int report, int graph) {
  FitParmSet& fitParms = ProgramFitProblem().parms;
  multirev_Class& m = NtRec();
  MultiRevStats& s = g_stats;
  // Its destructor restores the remote mode on each return below, including the early one after a
  // failed measurement.
  RemoteModeOff remoteOff;
  m.chanOffset = -1;
  m.refStored = 0;
  FitParmExpandAll(ProgramFitProblem());
  TqqSelectChannels(-1);
  m.nrevs = std::clamp(revs, 1, 1000);
  m.zones = std::clamp(zones, 1, 2);
  // Keeps repeats x zones within the record: room for 100 measurements and two zones limit 80
  // repeats to 50.
  if (m.nmeasMax / m.zones > 0) reps = std::clamp(reps, 1, m.nmeasMax / m.zones);
  m.nmeas = 0;
  const int measured = Tqq_Test1Measure(m.nrevs, reps);
  // Leaves before the report sections, so a failed measurement writes no files in this run.
  if (measured != 0) return measured;
  // GraphPair loads its second file into data set 1, which may not have been allocated yet.
  if (ExpData[1].points == nullptr) {
    DataSet_Allocate(&ExpData[1], 1, 0);
    DataSet_Allocate(&GenData[1], 1, 1);
  }
  // The mask 0xA joins bits 0x2 and 0x8, the two sections that read coefficients not yet
  // de-drifted.
  if ((report & 0xA) != 0) FCProcessAll(m, s, 0, 0, 2);
  const auto pair = [](const char* a, const char* b, const std::string& suffix) {
    GraphPair(TqqNoiseTestFile(a, suffix), TqqNoiseTestFile(b, suffix));
  };
  if ((report & 0x1) != 0) {
    Announce("Tqq_Test1 (&0x1) writing/graphing raw data");
    // Computed first because MultiRev_WriteRaw subtracts the intercepts it leaves in s.
    MultiRev_StdRaw(m, s, 0);
    MultiRev_WriteRaw("_");
    if ((graph & 0x1) != 0) pair("dig", "dig_diff", "_");
  }
  if ((report & 0x2) != 0) {
    Announce("Tqq_Test1 (&0x2) writing/graphing raw FCs");
    MultiRev_StdFC(m, s, 0);
    MultiRev_WriteFC("_");
    if ((graph & 0x2) != 0) pair("fc", "fc_diff", "_");
  }
  if ((report & 0x4) != 0) RawSection("0x4", "raw data", "_", "", true, report, graph, 0x4);
  // The threshold of -9e9 keeps weak coefficients in the main files; the "_cut" file holds the
  // stronger ones.
  if ((report & 0x8) != 0) {
    FcSection("Tqq_Test1 (&0x8) ", {"fc", "raw fc", "raw fc"}, "", "_", -9e9, true,
              (graph & 0x8) != 0, "_cut");
  }
  // Runs when any of these four bits is set, since the 0x20 and 0x80 sections share its result.
  // The coefficients are computed anew first, then MultiRev_StdFC is called with 1 to take out the
  // drift.
  if ((report & 0xf0) != 0) {
    Announce("Tqq_Test1 (&0xf0) de-drifting fc");
    FCProcessAll(m, s, 0, 0, 2);
    MultiRev_StdFC(m, s, 1);
  }
  if ((report & 0x20) != 0) {
    Announce("Tqq_Test1 (&0x20) writing/graphing de-drifted FCs");
    MultiRev_WriteFC("_fcfix");
    if ((graph & 0x20) != 0) pair("fc", "fc_diff", "_fcfix");
  }
  if ((report & 0x80) != 0) {
    // Nothing is computed at this step: the spreads are those the de-drifting call above left in
    // s.
    Announce("Tqq_Test1 (&0x80) computing std for raw fc");
    Announce("Tqq_Test1 (&0x80) writing/graphing std for raw fc");
    MultiRev_WriteFCStd("_fcfix_cut", 0.5);
    MultiRev_WriteFCStd("_fcfix", -9e9);
    Announce("Tqq_Test1 (&0x80) computing decorr std for raw fc");
    MultiRev_DecorrFC(m, s);
    Announce("Tqq_Test1 (&0x80) writing/graphing decorr std for raw fc");
    MultiRev_WriteFCDecorr("_fcfix", -9e9);
    if ((graph & 0x80) != 0) pair("fcdecor2", "fcdecor1", "_fcfix");
    // Pairs each computation with its writer, because the three kinds of correlation go through
    // the same outB in turn.
    const struct {
      const char* what;
      int (*compute)(multirev_Class&, MultiRevStats&);
      int (*write)(const std::string&, double);
    } corr[] = {{"corrRev", MultiRev_CorrRevFC, MultiRev_WriteFCCorrRev},
                {"corrBlock", MultiRev_CorrBlockFC, MultiRev_WriteFCCorrBlock},
                {"corrPt", MultiRev_CorrPtFC, MultiRev_WriteFCCorrPt}};
    for (const auto& c : corr) {
      Announce(StrPrintf("Tqq_Test1 (&0x80) computing %s std for raw fc", c.what));
      c.compute(m, s);
      Announce(StrPrintf("Tqq_Test1 (&0x80) writing/graphing %s for raw fc", c.what));
      c.write("_fcfix", -9e9);
    }
  }
  const FcWords kDigFixed{"digfixed fc", "digfixed fc", "datafixed fc"};
  // De-drifts the raw readings and recomputes the coefficients from them, which replaces the
  // coefficients corrected in the 0xf0 step.
  if ((report & 0xf00) != 0) {
    Announce("Tqq_Test1 (&(0xf00) de-drifting digitize");
    MultiRev_StdRaw(m, s, 1);
    FCProcessAll(m, s, 0, 0, 2);
  }
  if ((report & 0x100) != 0) {
    Announce("Tqq_Test1 (&0x100) writing/graphing raw data");
    MultiRev_WriteRaw("_digfix");
    if ((graph & 0x100) != 0) pair("dig", "dig_diff", "_digfix");
  }
  if ((report & 0x200) != 0) {
    Announce("Tqq_Test1 (&0x2) writing/graphing digfixed FCs");
    MultiRev_StdFC(m, s, 0);
    MultiRev_WriteFC("_digfix");
    if ((graph & 0x200) != 0) pair("fc", "fc_diff", "_digfix");
  }
  if ((report & 0x400) != 0)
    RawSection("0x400", "digfixed data", "_digfix", "_digfix", false, report, graph, 0x400);
  // Writes the coefficients in two forms, with last argument 2 and then 1 for FCProcessAll. The
  // form must be set before each FcSection, and the suffixes keep the two sets of files apart.
  if ((report & 0x800) != 0) {
    FCProcessAll(m, s, 0, 0, 2);
    FcSection("Tqq_Test1 (&0x800) ", kDigFixed, "", "_AB_digfix", -9e9, true, (graph & 0x800) != 0,
              "_AB_digfix_cut");
    FCProcessAll(m, s, 0, 0, 1);
    FcSection("Tqq_Test1 (&0x800) ", kDigFixed, ", Phase-Fixed", "_ABw_digfix", -9e9, true, false,
              "_ABw_digfix_cut");
  }
  static const char* const kForms[4] = {"/<dc>", "/dc", "/<sqrt(()^2+()^2)>", "/sqrt(()^2+()^2)"};
  // Each bit selects one form, written with four normalisations: bit 0x1000 with t = 1 gives the
  // suffix "_ab1_digfix". The threshold of 1.0 drops weak coefficients, and no decorrelated or cut
  // files are made.
  const struct {
    int bit, magPhase, refMode;
    const char* tag;
  } forms[] = {
      {0x1000, 0, 2, "ab"}, {0x2000, 1, 2, "mp"}, {0x4000, 1, 1, "mpw"}, {0x8000, 0, 1, "abw"}};
  for (const auto& f : forms) {
    if ((report & f.bit) == 0) continue;
    for (int t = 1; t <= 4; ++t) {
      FCProcessAll(m, s, t, f.magPhase, f.refMode);
      FcSection(StrPrintf("Tqq_Test1 (&0x%x) ", f.bit), kDigFixed, kForms[t - 1],
                StrPrintf("_%s%d_digfix", f.tag, t), 1.0, false, false, "");
    }
  }
  // The mask covers the fit bits too, because the fits work on the psi/delta values made here. The
  // wheel table is logged before and after, which shows what the processing changed.
  if ((report & 0xf0000) != 0) {
    Announce("Tqq_Test1 (&0xf0000) FCProcessAll");
    FCProcessAll(m, s, 0, 0, 0);
    WheelTable(false, false);
    Announce("Tqq_Test1 (&0xf0000) Tqq_PsiDelProcessAll");
    Tqq_PsiDelProcessAll();
    WheelTable(false, false);
  }
  if ((report & 0x10000) != 0) {
    Announce("Tqq_Test1 (&0x10000) computing psi-del stats");
    MultiRev_StdPsiDel(m, s);
    Announce("Tqq_Test1 (&0x10000) Tqq_PsiDel Write Data");
    MultiRev_WritePsiDelData("_");
    Announce("Tqq_Test1 (&0x10000) Tqq_PsiDel Write Std");
    MultiRev_WritePsiDelStd("_");
    // Nested in the 0x10000 section, so bit 0x20000 has no effect alone. In the same way 0x80000
    // needs 0x40000.
    if ((report & 0x20000) != 0) {
      Announce("Tqq_Test1 (&0x20000) computing corrRev std psi-del");
      MultiRev_CorrRevPsiDel(m, s);
      Announce("Tqq_Test1 (&0x20000) writing/graphing corrRev for psi-del");
      MultiRev_WritePsiDelCorrRev("_");
      Announce("Tqq_Test1 (&0x20000) computing corrPt std for psi-del");
      MultiRev_CorrPtPsiDel(m, s);
      Announce("Tqq_Test1 (&0x20000) writing/graphing corrPt for psi-del");
      MultiRev_WritePsiDelCorrPt("_");
    }
  }
  if (fitParms.nfit < 1) {
    if ((report & 0xC0000) != 0) LogDiagnose("Tqq_Test1:: nfit==0:: nothing available to fit");
  } else if ((report & 0x40000) != 0) {
    Announce("Tqq_Test1 (&0x40000) computing fitparm results");
    // Cleared so that names from an earlier test do not survive; they decide below whether a data
    // file is written and how many parameters are reported.
    m.fitName1.clear();
    m.fitName2.clear();
    // Thousands of fits: the progress goes to the clients, and a cancel
    // stops the pass with what it fitted.
    const int fitted = CalcFitParmA(m, s, [](long done, long total) {
      if (done % 50 == 0) {
        DDE_Status = StrPrintf("Tqq_Test1 (&0x40000) fit %ld of %ld", done, total);
        DDE_PostDynamicData();
      }
      return HardCancelFlag.load() == 0;
    });
    if (fitted == -2) LogDiagnose("Tqq_Test1: the fit-parameter pass was cancelled");
    WheelTable(true, true);
    Announce("Tqq_Test1 (&0x40000) Tqq_FitParm Write Data");
    MultiRev_WriteFitParmData("_");
    // A second parameter is reported if the pass gave it a name. Both share the statistics arrays,
    // so one is written completely before the next is computed.
    const int parms = m.fitName2.empty() ? 1 : 2;
    for (int n = 1; n <= parms; ++n) {
      Announce("Tqq_Test1 (&0x40000) computing fitparm stats");
      MultiRev_StdFitParm(m, s, n);
      Announce("Tqq_Test1 (&0x40000) Tqq_FitParm Write Std");
      MultiRev_WriteFitParmStd(n, "_");
      if ((report & 0x80000) != 0) {
        Announce("Tqq_Test1 (&0x80000) computing corrRev std fitparms");
        MultiRev_CorrRevFitParm(m, s, n);
        Announce("Tqq_Test1 (&0x80000) writing/graphing corrRev for fitparms");
        MultiRev_WriteFitParmCorrRev(n, "_");
        Announce("Tqq_Test1 (&0x80000) computing corrPt std for fitparms");
        MultiRev_CorrPtFitParm(m, s, n);
        Announce("Tqq_Test1 (&0x80000) writing/graphing corrPt for fitparms");
        MultiRev_WriteFitParmCorrPt(n, "_");
      }
    }
  }
  // Logged after each completed test, whatever the report mask.
  WheelTable(true, false);
  Announce("Tqq_Test1 Done");
  return 0;
}

void DDE_TqqMultiRevTest() {
  if (SysInitFlagsHave(0x3FFF) == 0) {
    DDE_Return = "Error: Hardware NOT Initialized.";
    return;
  }
  // Without remote mode these values are used as they stand: one measurement of one revolution,
  // with the raw data written and graphed.
  int revs = 1, reps = 1, report = 1, graph = 1, zones = 1;
  TqqNoiseTestSettings t;
  std::string path, name, comment;
  if (DDE_mode.load() != 0) {
    // Both spellings go into the same variable, so when a command has both, the later one read
    // wins.
    DDE_GetInt(revs, "revs=");
    DDE_GetInt(revs, "rvs=");
    DDE_GetInt(reps, "reps=");
    DDE_GetInt(reps, "repeats=");
    std::string word;
    // The masks may be given in hexadecimal ("0xf").
    for (const char* key : {"report=", "reportflags="})
      if (DDE_GetString(word, key))
        report = static_cast<int>(std::strtol(word.c_str(), nullptr, 0));
    // Base 0 lets the prefix decide: "0xf", "15" and "017" all give 15, the last one read as
    // octal. Text without a number gives 0, which turns the graphs off.
    for (const char* key : {"graph=", "graphflags="})
      if (DDE_GetString(word, key)) graph = static_cast<int>(std::strtol(word.c_str(), nullptr, 0));
    DDE_GetInt(zones, "zones=");
    // The keys go from general to exact, so a more exact one overrides. "pol=45", "pol2=-45" and
    // "pol1b=40" give 45 and 40 for zone 0 and -45 twice for zone 1.
    for (const char* key : {"pol=", "pol1=", "pol1a="}) DDE_GetDouble(t.pol1a, key);
    for (const char* key : {"pol=", "pol1=", "pol1b="}) DDE_GetDouble(t.pol1b, key);
    for (const char* key : {"pol=", "pol2=", "pol2a="}) DDE_GetDouble(t.pol2a, key);
    for (const char* key : {"pol=", "pol2=", "pol2b="}) DDE_GetDouble(t.pol2b, key);
    DDE_GetStringCase(path, "path=");
    DDE_GetStringCase(name, "name=");
    DDE_GetStringCase(comment, "comment=");
  }
  // A client names a folder and a name in the output folder, never a
  // place: both must be bare names.
  std::string error;
  if (!path.empty()) {
    const std::string folder = TqqDiagnosticFilePath(path, &error);
    if (folder.empty()) {
      ShowErrorBoxS(error);
      return;
    }
    std::error_code ec;
    // The outcome is judged by the is_directory test below and not by ec, so a folder that already
    // exists is accepted and a plain file of that name is refused.
    std::filesystem::create_directory(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
      ShowErrorBoxS("The noise test's folder \"" + path + "\" could not be made");
      return;
    }
    t.folder = folder + "/";
  } else {
    t.folder = RemoteFilePath(".") + "/";
  }
  if (!name.empty()) {
    // The call serves as a check of the name; the path it returns is not kept, because
    // TqqNoiseTestFile puts the folder in front later.
    if (TqqDiagnosticFilePath(name, &error).empty()) {
      ShowErrorBoxS(error);
      return;
    }
    t.name = name;
  }
  if (!comment.empty()) t.comment = comment;
  // Put in place after the checks have passed, so a refused command leaves the settings of the
  // previous test unchanged.
  g_settings = t;
  HardwareAction action("Multi-revolution noise test", 1, 0);
  // A nonzero result is turned into an error reply below, unless the reply already starts with
  // "Error".
  const int result = Tqq_Test1(revs, reps, zones, report, graph);
  action.End();
  // A test that stopped is no success. The test runs with the remote mode
  // off, so its boxes were no reply: the reply says why it stopped.
  if (result != 0 && DDE_Return.rfind("Error", 0) != 0)
    DDE_Return = SysInitFlagsHave(0x0008) == 0
                     ? "Error: ZOLTA32 lost communication with remote hardware, ending data "
                       "collection."
                     : "Error: the noise test stopped after a failed measurement; the files "
                       "written before it are kept";
}
