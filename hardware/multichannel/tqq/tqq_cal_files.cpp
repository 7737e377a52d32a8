/*
 * Moves the multichannel dark offsets and calibration constants between text files and memory, and
 * appends rows to the table logs. The constants go into the one generator object that TqqPSG()
 * returns, the multi-revolution offsets into MultiRev. TqqIntrNum selects the dark-offset store
 * and RceDetConfig.rceFlag the calibration set, so both have to be settled before a read, as do
 * the channel counts that fix the row lengths. Number tables and channel lines are collected in
 * local storage first and copied over once enough of them have been read.
 */
#include "hardware/multichannel/tqq/tqq_cal_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

int TqqIntrNum = 5;
int TqqMaxGainNum = 4;

namespace {

constexpr const char* kCalFilesDcMissing =
    "RCE-DC.CNF file not present; perform a DC Offset calibration in the 'Signal' screen, or "
    "perform a Straight-Through System Calibration.";
constexpr const char* kCalFilesDcInvalid =
    "The RCE-DC.CNF file is not valid; perform a DC Offset calibration in the 'Signal' screen, "
    "or perform a Straight-Through System Calibration.";
constexpr const char* kCalFilesCompInvalid =
    "The RCE-COMP.CNF calibration file is not valid; You should perform a System Calibration to "
    "generate this file.";
constexpr const char* kCalFilesOptical = "Optical Element Calibration Parameters";

// Nothing is put between folder and name, so ProgramFolder() has to end in a separator.
std::string CalFilesPath(const char* name) { return platform::ProgramFolder() + name; }

// Both negative paths use the multi-revolution store, so -2 reads "multirevdcoffset.cal" just as
// -1 does.
bool CalFilesMultiRevPath() { return TqqIntrNum == -1 || TqqIntrNum == -2; }

// Rows of the dark-offset file: the maximum gain number within the table.
int CalFilesGainRows() { return std::clamp(TqqMaxGainNum, 0, kTqqGainRows); }

// Row length of the dark-offset file.
int CalFilesDcRow() { return RceDetConfig.corrCount + TqqChannels.align + TqqChannels.count; }

// unique_ptr calls its deleter for a non-null pointer only, so a stream whose open failed needs no
// special handling at scope end.
struct CalFilesCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using CalFilesStream = std::unique_ptr<std::FILE, CalFilesCloser>;

// A profile key as text, written back at once with "%f" so the file always
// holds it.
double CalFilesAzimuth(const std::string& file, const char* key, const char* def) {
  // The value returned keeps the precision of the text, while the file gets six decimals:
  // "12.3456789" is used as it is on this read and is found as 12.345679 on the next. Text that is
  // no number counts as 0 and is written back as 0.000000.
  const std::string v = platform::ProfileGet(kCalFilesOptical, key, def, file, 1200);
  const double x = std::atof(v.c_str());
  char text[64];
  std::snprintf(text, sizeof text, "%f", x);
  platform::ProfileWriteString(kCalFilesOptical, key, text, file);
  return x;
}

// Unlike CalFilesAzimuth this leaves the file alone. The default is text too and goes through the
// same conversion.
double CalFilesKey(const std::string& file, const char* section, const char* key, const char* def) {
  return std::atof(platform::ProfileGet(section, key, def, file, 1200).c_str());
}

// One line of "rce-comp.cnf" into channel i's constants.
bool CalFilesCompLine(const char* line, int format, int i) {
  TqqPSG_Class& g = TqqPSG();
  double v[23] = {};
  const int want = format == 4 ? 23 : 5;
  int got = 0;
  const char* p = line;
  while (got < want) {
    char* end = nullptr;
    v[got] = std::strtod(p, &end);
    if (end == p) break;
    ++got;
    p = end;
  }
  // A line short of numbers is refused before the first assignment below, so this channel keeps
  // its old constants; the caller has to undo the channels already done. Numbers beyond the wanted
  // count are ignored.
  if (got < want) return false;
  TqqHigherOrder& h = g.higherOrder[static_cast<std::size_t>(i)];
  h.fill(0.0);
  g.Attn[i] = v[0];
  // Format 2 stores Xc with the opposite sign and a phase that still has to lose it. With v[1] = 3
  // and v[2] = 10, Xc becomes -3 and Phase 10 - (-3) = 13, so Xc must be assigned before Phase.
  if (format == 2) {
    g.Xc[i] = -v[1];
    g.Phase[i] = v[2] - g.Xc[i];
  } else {
    g.Xc[i] = v[1];
    g.Phase[i] = v[2];
  }
  g.Xs[i] = v[3];
  g.d0[i] = v[4];
  if (format == 4) {
    // Place in h of each higher-order column, in file order: the fourth of them, v[8], lands in
    // h[8] and the fifth, v[9], in h[5]. Places 0 and 1 have no column and keep the 0 from fill;
    // format 2 leaves all twenty at 0.
    static constexpr int kOrder[18] = {2,  3,  4,  8,  5,  9,  6,  10, 7,
                                       11, 12, 16, 13, 17, 14, 18, 15, 19};
    for (int k = 0; k < 18; ++k) h[static_cast<std::size_t>(kOrder[k])] = v[5 + k];
  }
  return true;
}

void CalFilesReadRce() {
  TqqPSG_Class& g = TqqPSG();
  const std::string cal = CalFilesPath("rce-cal.cnf");
  // The slots differ from those of "tqq-cal.cnf": here "Polarizer Azimuth" fills Az3 and "Analyzer
  // Azimuth" Az1. TqqModelEvalRce subtracts Az1 from the record's polarizer angle, so reordering
  // these lines to match the key names would change the model.
  g.Az3 = CalFilesAzimuth(cal, "Polarizer Azimuth", "0");
  g.Az1 = CalFilesAzimuth(cal, "Analyzer Azimuth", "0");
  g.Az2 = CalFilesAzimuth(cal, "Compensator Azimuth", "0");

  CalFilesStream f(platform::OpenFile(CalFilesPath("rce-comp.cnf"), "rt"));
  if (!f) {
    ShowErrorBoxFlag(
        "Could not open the RCE-COMP.CNF calibration file; You should perform a "
        "System Calibration to generate this file.",
        1);
    // TqqChannelTerms takes Attn as an angle in degrees, so -90 gives a sine of -1 and a cosine of
    // 0.
    g.Attn.fill(-90.0);
    g.Xc.fill(0.0);
    g.Phase.fill(0.0);
    g.Xs.fill(0.0);
    g.d0.fill(0.0);
    return;
  }
  int format = 0, count = 0;
  double w = 0;
  const int n = TqqChannels.count;
  // The closing "\n" in the pattern skips any run of white space, so fgets below starts on the
  // first channel line. Only format 4 has its count compared with the channels in use; format 2
  // relies on the line count check further down.
  if (std::fscanf(f.get(), "%d\t%d\t%lf\n", &format, &count, &w) != 3 ||
      !((format == 4 && count == n) || format == 2)) {
    ShowErrorBoxFlag(kCalFilesCompInvalid, 1);
    return;
  }
  // Every line is read before any constant changes: a short or damaged file
  // leaves the calibration in force.
  std::vector<std::string> lines;
  char buf[2500];
  while (static_cast<int>(lines.size()) < n && std::fgets(buf, sizeof buf, f.get()) != nullptr)
    lines.emplace_back(buf);
  if (static_cast<int>(lines.size()) < n) {
    ShowErrorBoxFlag(kCalFilesCompInvalid, 1);
    return;
  }
  // Keep a copy so that a bad line in the middle restores the whole set.
  const TqqChannelTable attn = g.Attn, xc = g.Xc, phase = g.Phase, xs = g.Xs, d0 = g.d0;
  const auto higher = g.higherOrder;
  for (int i = 0; i < n; ++i) {
    if (!CalFilesCompLine(lines[static_cast<std::size_t>(i)].c_str(), format, i)) {
      g.Attn = attn, g.Xc = xc, g.Phase = phase, g.Xs = xs, g.d0 = d0;
      g.higherOrder = higher;
      ShowErrorBoxFlag(kCalFilesCompInvalid, 1);
      return;
    }
  }
}

void CalFilesReadFile() {
  TqqPSG_Class& g = TqqPSG();
  const std::string cal = CalFilesPath("tqq-cal.cnf");
  g.Az1 = CalFilesAzimuth(cal, "Polarizer Azimuth", "0");
  g.Az2 = CalFilesAzimuth(cal, "Analyzer Azimuth", "30");
  g.Az3 = CalFilesAzimuth(cal, "Detector Azimuth", "90");
  static constexpr const char* kElec = "Electronic Calibration Parameters";
  static constexpr const char* kPds =
      "Polarization Dependent Sensitivity (PDS) Calibration Parameters";
  for (int i = 0; i < TqqChannels.count; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "Attn%d", i);
    // The default is not 0 because TqqModelEvalFile divides by Attn.
    g.Attn[i] = CalFilesKey(cal, kElec, key, "1.2");
    std::snprintf(key, sizeof key, "Phase%d", i);
    g.Phase[i] = CalFilesKey(cal, kElec, key, "0");
    std::snprintf(key, sizeof key, "Xc%d", i);
    g.Xc[i] = CalFilesKey(cal, kPds, key, "0");
    std::snprintf(key, sizeof key, "Xs%d", i);
    g.Xs[i] = CalFilesKey(cal, kPds, key, "0");
  }
}

}  // namespace

int MultiRevDcOffsetRead(const std::string& folder, const char* name) {
  multirev_Class& m = MultiRev;
  if (m.nactual <= 0) return -1;
  CalFilesStream f(platform::OpenFile(folder + name + ".cal", "rt"));
  if (!f) return -2;
  int n = 0, rows = 0, rot = 0;
  if (std::fscanf(f.get(), "%d %d %d", &n, &rows, &rot) != 3) return -2;
  // The offsets are cleared before the channel count is compared, so a store made for another
  // count leaves zeros and still returns 0.
  std::fill(m.darkOffset.begin(), m.darkOffset.end(), 0.0);
  if (n != m.nactual) return 0;
  // One row per gain index below the block count (the record's blocks, up
  // to 256); a store of more rows than the record holds gives the record's
  // rows.
  if (rows < 0 || rows > 256) return -2;
  std::vector<double> v(static_cast<std::size_t>(rows) * static_cast<std::size_t>(n));
  for (double& x : v)
    if (std::fscanf(f.get(), "%lf", &x) != 1) return -2;
  // The smaller size governs. With 3 channels, a store of 4 rows and a record of 6 values, the
  // first 2 rows are taken; if the record is the larger one, its remaining values stay 0.
  std::copy_n(v.begin(), std::min(v.size(), m.darkOffset.size()), m.darkOffset.begin());
  return 0;
}

int MultiRevDcOffsetWrite(const std::string& folder, const char* name) {
  const multirev_Class& m = MultiRev;
  if (m.nactual <= 0) return -1;
  std::string error;
  auto out = platform::AtomicFile::Create(folder + name + ".cal", "wt",
                                          platform::AtomicFile::Links::kFollow, error);
  if (!out) return -2;
  std::fprintf(out->stream(), "%d %d %d\n", m.nactual, m.nblks, m.chanOffset);
  // The header carries the three sizes the reader expects, and the values follow one to a line
  // with the channel index running fastest.
  const std::size_t count =
      std::min(m.darkOffset.size(), static_cast<std::size_t>(m.nblks) * m.nactual);
  for (std::size_t k = 0; k < count; ++k) std::fprintf(out->stream(), "%.6f\n", m.darkOffset[k]);
  return out->Commit(error) ? 0 : -2;
}

void RceDcOffset_Read() {
  if (CalFilesMultiRevPath()) {
    MultiRevDcOffsetRead(platform::ProgramFolder(), "multirevdcoffset");
    return;
  }
  CalFilesStream f(platform::OpenFile(CalFilesPath("rce-dc.cnf"), "rt"));
  if (!f) {
    ShowErrorBoxFlag(kCalFilesDcMissing, 1);
    return;
  }
  const int row = CalFilesDcRow();
  int n = 0;
  float w = 0;
  // The second number has to be there but is not compared with anything. The row length must match
  // the present layout: with corrCount 2, align 1 and 32 channels, only a file that says 35 is
  // accepted.
  if (std::fscanf(f.get(), "%d\t%f\n", &n, &w) != 2 || n != row || row > kTqqMaxChannels) {
    ShowErrorBoxFlag(kCalFilesDcInvalid, 1);
    return;
  }
  // Read whole before the table changes: a short file keeps the offsets.
  const int rows = CalFilesGainRows();
  std::vector<float> v(static_cast<std::size_t>(rows) * static_cast<std::size_t>(row));
  for (float& x : v)
    if (std::fscanf(f.get(), "%f", &x) != 1) {
      ShowErrorBoxFlag(kCalFilesDcInvalid, 1);
      return;
    }
  TqqPSG_Class& g = TqqPSG();
  for (int r = 0; r < rows; ++r)
    std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(r) * row, row, g.dcOffset[r]);
}

void RceDcOffset_Write() {
  // There is no return here, so the multi-revolution path saves its own store and then goes on to
  // "rce-dc.cnf" as well.
  if (CalFilesMultiRevPath()) MultiRevDcOffsetWrite(platform::ProgramFolder(), "multirevdcoffset");
  const int row = CalFilesDcRow();
  std::string error;
  auto out = platform::AtomicFile::Create(CalFilesPath("rce-dc.cnf"), "wt",
                                          platform::AtomicFile::Links::kFollow, error);
  if (!out || row > kTqqMaxChannels) {
    ShowErrorBoxFlag("Could not save DC offset values to disk", 1);
    return;
  }
  std::FILE* f = out->stream();
  // The header has no line end of its own because each row starts with one. The reader skips white
  // space, so the tab after a row's last value does no harm.
  std::fprintf(f, "%d\t%f", row, TqqChannelWvl(0));
  const TqqPSG_Class& g = TqqPSG();
  for (int r = 0; r < CalFilesGainRows(); ++r) {
    std::fputc('\n', f);
    for (int k = 0; k < row; ++k) std::fprintf(f, "%f\t", g.dcOffset[r][k]);
  }
  if (!out->Commit(error)) ShowErrorBoxFlag("Could not save DC offset values to disk", 1);
}

int TqqCalRead() {
  // The two sets share fields with different meanings: Attn is a divisor in TqqModelEvalFile and
  // an angle in TqqChannelTerms. The constants therefore have to be read again when the
  // configuration changes.
  if (RceDetConfig.rceFlag != 0)
    CalFilesReadRce();
  else
    CalFilesReadFile();
  return 0;
}

void TqqLogTableLine(const char* table, const char* titles, const char* text) {
  const std::string path = platform::ProgramFolder() + table + ".txt";
  char message[300];
  std::snprintf(message, sizeof message, "Could not open log file %s.txt", table);
  if (!FileExists(path.c_str())) {
    // This stream closes at the end of the block, which puts the titles on disk before the file is
    // opened again for appending.
    CalFilesStream f(platform::OpenFile(path, "wt"));
    if (!f) {
      ShowErrorBox(message);
      return;
    }
    std::fprintf(f.get(), "Time/Date\t%s", titles);
  }
  CalFilesStream f(platform::OpenFile(path, "at"));
  if (!f) {
    ShowErrorBox(message);
    return;
  }
  // The line break comes first, so the file ends without one and the next entry starts its own
  // line. At most 24 characters of the time text are used.
  std::fprintf(f.get(), "\n%.24s\t%s", TimeString24().c_str(), text);
}

// The two numbers repeat the initial values at the top and have to change with them.
void ResetTqqCalFiles() {
  TqqIntrNum = 5;
  TqqMaxGainNum = 4;
  MultiRev = multirev_Class{};
}
