// The prism log and its result files. Every run writes into one rich-text
// log; beside it a data folder named like the log without its extension
// takes the raw sweep signals, the deviation curves and the index table
// (data files of a generated data set, and a material file).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/window_port.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "hardware/prism/bf_fitter.h"
#include "hardware/prism/prism_experiment.h"
#include "model/filedlg.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "reports/rtf_window.h"

// Opens the experiment's rich-text log and writes the run's results as files into the data folder
// beside it. One shared record holds the window, path, stamp and folder. PrismLog_Open fills it,
// and PrismAddComment copies the window into the experiment's logWindow, which the save methods
// test before they write. The folder has to be made after the log is open and before a save,
// because the saves use its name without making it. Sweep and deviation files are built in a
// generated data slot and replace what it held, while the index table is written as text straight
// to a material file.
PrismLogFileRecord PrismLogFile;

namespace {

// The path without the file's extension (a dot in a folder's name is no
// extension: the data folder belongs beside the log).
std::string PrismCutAtDot(const std::string& s) {
  // The search for the dot starts behind the last slash and takes the first one: "C:\a.b\log.rtf"
  // gives "C:\a.b\log", and "C:\x.y.rtf" gives "C:\x".
  const std::size_t slash = s.find_last_of("\\/");
  const std::size_t dot = s.find('.', slash == std::string::npos ? 0 : slash + 1);
  return dot == std::string::npos ? s : s.substr(0, dot);
}

std::string PrismFilePart(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PrismStampNow() {
  char buffer[100] = {};
  TimeStampFileNameCopy(buffer);
  return buffer;
}

// A generated data-set slot prepared for a result file.
DataSet* PrismResultSet(int slot, int stamp1, const std::string& title, const std::string& method) {
  // Returns null for a slot out of range or when the point array could not be allocated, so
  // callers must test the result before they add points.
  if (slot < 0 || slot >= kDataSlots) return nullptr;
  DataSet& s = GenData[slot];
  // Whatever the slot held is discarded here. The next line still reads the slot's number and
  // generated flag, so both have to survive the delete.
  DataSet_Delete(&s);
  DataSet_Allocate(&s, s.slotNumber, s.isGenerated);
  if (s.points == nullptr) return nullptr;
  s.mode = 0;
  s.stamp1Kind = stamp1, s.stamp2Kind = 0;
  StrCopyCut(s.comment, sizeof s.comment, title);
  StrCopyCut(s.methodLine, sizeof s.methodLine, method);
  return &s;
}

// Each point repeats the mode and stamp kinds of its set, so these must be set on the set first,
// as PrismResultSet does. Fields not named here stay zero.
DataPoint PrismResultPoint(const DataSet& s) {
  DataPoint p{};
  p.selected = 1;
  p.ellipsometerType = 1;
  p.fileMode = static_cast<std::uint8_t>(s.mode);
  p.fileStamp1 = static_cast<std::uint8_t>(s.stamp1Kind);
  p.fileStamp2 = static_cast<std::uint8_t>(s.stamp2Kind);
  return p;
}

// A full array takes no further point and the result is false; FileSaveDeviationData counts an
// entry's points by it.
bool PrismAppend(DataSet& s, const DataPoint& p) {
  if (s.points == nullptr || s.numPoints >= DataSet_ArrayCapacity(&s)) return false;
  s.points[s.numPoints++] = p;
  return true;
}

}  // namespace

// Returns 0 if a log is already open and 1 if the default folder cannot be made. The value 2
// stands both for a newly opened log and for one that failed to open, so a caller has to look at
// the record's window as well.
int PrismLog_Open() {
  PrismLogFileRecord& L = PrismLogFile;
  if (L.window != nullptr) return 0;
  bool asked = false;
  // With no path yet, pass 0 makes the default one, offers it in the dialog and ends the loop
  // whatever the answer. With a path left from an earlier log, a cancelled dialog clears it, and
  // pass 1 builds a default with a fresh stamp and does not ask again.
  for (int pass = 0; pass < 2; ++pass) {
    L.stamp = PrismStampNow();
    bool madeDefault = false;
    if (L.path.empty()) {
      madeDefault = true;
      const std::string folder = platform::ProgramFolder() + "prism";
      if (platform::MakeFolder(folder) < 0) {
        ShowErrorBoxS(StrPrintf("Warning unable to create/find folder named '%s'", folder.c_str()));
        return 1;
      }
      L.path =
          StrPrintf("%sprism\\prismlog_%s.rtf", platform::ProgramFolder().c_str(), L.stamp.c_str());
      L.dataFolder = PrismCutAtDot(L.path);
    }
    bool chosen = false;
    if (pass == 0) {
      // FilePath carries the suggestion into the dialog and the chosen name back out.
      FilePath = L.path;
      if (filedlg(0, 9) != 0) {
        std::string name = FilePath;
        if (name.find('.') == std::string::npos) name += ".rtf";
        L.path = name;
        L.dataFolder = PrismCutAtDot(L.path);
        // For a chosen file the stamp is its name without the extension instead of the time, so
        // the result files carry the log's name: "run7.rtf" gives "run7".
        L.stamp = PrismCutAtDot(PrismFilePart(L.path));
        chosen = true;
      }
    }
    if (chosen || madeDefault) break;
    asked = true;
    L.path.clear();
  }
  // Shown only when the user turned down an earlier path; a cancelled dialog over a newly made
  // default passes without a message.
  if (asked) ShowInfoBoxS(StrPrintf("Using default logfile %s.", L.path.c_str()));
  RtfWindow* w = RtfWindow_CreateEx(L.path.c_str(), 0, 1, "Times New Roman", 10);
  // The call can return an object that has no window; it still has to be closed here, since the
  // record never takes it over.
  if (w == nullptr || w->window == nullptr) {
    if (w != nullptr) RtfWindow_Close(w);
    ShowErrorBox("Unable to open minimum deviation experiment log file.");
    L.window = nullptr;
    return 2;
  }
  L.window = w;
  RtfWindow_SetAppendMode(w);
  RtfWindow_Margins(w, 1.75, 1.5, 1.5, 1.5);
  RtfWindow_Text(w, L.path);
  RtfWindow_NewLine(w, 1);
  RtfWindow_Text(w, TimeString24());
  RtfWindow_NewLine(w, 2);
  std::string error;
  if (!RtfWindow_Save(w, nullptr, &error)) {
    // A log that cannot be written is no log: nothing of the run goes to a
    // file that does not take it.
    RtfWindow_Close(w);
    L.window = nullptr;
    ShowErrorBox("Unable to open minimum deviation experiment log file.");
    return 2;
  }
  LogMessageS(StrPrintf("Minimum deviation experiment logfile opened as <%s>", L.path.c_str()));
  return 2;
}

int PrismLog_Close() {
  PrismLogFileRecord& L = PrismLogFile;
  if (L.window == nullptr) return 0;
  // If closing fails the record keeps its window, so the log still counts as open and closing can
  // be tried again. After a success the path stays, and the next PrismLog_Open offers it in the
  // dialog.
  if (RtfWindow_Close(L.window) != 1) {
    ShowErrorBox("Could not close minimum deviation log file.");
    return 1;
  }
  L.window = nullptr;
  return 0;
}

// Returns 1 without an open log and 2 if the folder cannot be made. The open log is required
// because opening it is what sets the folder's name.
int PrismLog_MakeFolder() {
  PrismLogFileRecord& L = PrismLogFile;
  if (L.window == nullptr) return 1;
  if (platform::MakeFolder(L.dataFolder) < 0) {
    ShowErrorBoxS(
        StrPrintf("Warning unable to create/find folder named '%s'", L.dataFolder.c_str()));
    return 2;
  }
  return 0;
}

// Saving after each line keeps the file on disk level with the window, so a run that breaks off
// leaves its lines behind. Without a log the text is dropped.
void PrismDeviation_Class::PrismLogLine(const std::string& text) {
  if (logWindow == nullptr) return;
  RtfWindow_TextLine(logWindow, text, 1);
  RtfWindow_Save(logWindow, nullptr);
}

void PrismDeviation_Class::PrismLogTime() { PrismLogLine(TimeString24()); }

int PrismDeviation_Class::PrismAddComment() {
  const int r = PrismLog_Open();
  logWindow = PrismLogFile.window;
  if (r > 0 && logWindow != nullptr) {
    // A new log: the user says what this run is, and the comment heads
    // it. A remote command asks nothing and keeps the comment it has.
    std::string answer = comment;
    if (DDE_mode.load() == 0 &&
        ports::Windows().InputDialog("Prism Deviation Comment:", answer) == InputAnswer::kAnswered)
      comment = answer.substr(0, 119);
    RtfWindow_Text(logWindow, StrPrintf("Comment: %s", comment.substr(0, 119).c_str()));
    RtfWindow_NewLine(logWindow, 2);
    RtfWindow_Save(logWindow, nullptr);
  }
  // An open window counts as success even when PrismLog_Open returned 2. Without a window r is 1
  // or 2, so a failure is never reported as 0.
  return logWindow != nullptr ? 0 : r;
}

int PrismDeviation_Class::PrismDlg_DataFolder() {
  logWindow = PrismLogFile.window;
  return PrismLog_MakeFolder();
}

// Writes sweeps first to last, both included, as two files: "exp" with the measured signal and the
// fit, then "gen" with the fit in both value columns.
int PrismDeviation_Class::FileSaveScatterData(int slot, int first, int last, const char* prefix) {
  const std::string pre = prefix != nullptr ? prefix : "";
  if (debugLevel > 100)
    PrismLogLine(StrPrintf("FileSaveScatterData pre=<%s>, i=%d, j1=%d, j2=%d", pre.c_str(), slot,
                           first, last));
  if (logWindow == nullptr) return 1;
  // Counted up before the slot is prepared, so a call that fails there still uses up a number.
  // Both files share it: run 2, file 5 end in _exp2_5.dat and _gen2_5.dat.
  ++fileNumber;
  const std::string name =
      StrPrintf("%s\\%s%s_exp%d_%d.dat", PrismLogFile.dataFolder.c_str(), pre.c_str(),
                PrismLogFile.stamp.c_str(), runNumber, fileNumber);
  if (debugLevel > 0) PrismLogLine(StrPrintf("Scatter Data: %s", name.c_str()));
  DataSet* s = PrismResultSet(
      slot, 10,
      StrPrintf("Raw data from Min. Deviation experiment (%s)", PrismLogFile.stamp.c_str()),
      StrPrintf("[Min. Deviation, revs=%d, pol=%.3f, EllipsometerType=1]", revs, polarizer));
  if (s == nullptr) return 1;
  DataSet_StoreSlotHeader(s, s, 1);
  BF_Fitter& bf = PrismBF();
  for (int j = first; j <= last && j < bf.bf_max2dy; ++j) {
    if (j < 0) continue;
    for (int i = 0; i < bf.bf_n[static_cast<std::size_t>(j)]; ++i) {
      // The sweeps lie one after another in flat arrays with bf_max2dx places each, however few
      // are filled. With 100 places, point 5 of sweep 2 is at 2 * 100 + 5 = 205.
      const auto h = static_cast<std::size_t>(j * bf.bf_max2dx + i);
      if (h >= bf.x.size()) break;
      DataPoint p = PrismResultPoint(*s);
      p.wvl = static_cast<float>(bf.slotWavelength[static_cast<std::size_t>(j)]);
      p.angle = static_cast<float>(bf.x[h]);
      p.value1 = static_cast<float>(bf.z[h]);
      p.value2 = static_cast<float>(bf.zfit[h]);
      // One percent of the signal plus a fixed floor, so a signal near zero keeps an error above
      // zero: 0.5 gives 0.005 + 0.002 = 0.007.
      p.sigma1 = static_cast<float>(0.01 * bf.z[h] + 0.002);
      p.sigma2 = 1.0f;
      p.stamp = static_cast<float>(bf.y[h]);
      PrismAppend(*s, p);
    }
  }
  DataFileSave(s, 1, 0, name.c_str());
  const std::string gen = StrPrintf("%s\\%s%s_gen%d_%d.dat", PrismLogFile.dataFolder.c_str(),
                                    pre.c_str(), PrismLogFile.stamp.c_str(), runNumber, fileNumber);
  // This changes the slot itself, so after the call it holds the fit and no longer the measured
  // signal.
  for (int i = 0; i < s->numPoints; ++i) s->points[i].value1 = s->points[i].value2;
  DataFileSave(s, 1, 0, gen.c_str());
  return 0;
}

// With fileMode 1 each entry that has a fitter gives one point from its reference; with another
// value, entries of state 2 or more give their whole fitted curve.
int PrismDeviation_Class::FileSaveDeviationData(int slot, const char* prefix, int fileMode) {
  const std::string pre = prefix != nullptr ? prefix : "";
  if (logWindow == nullptr) return 1;
  const std::string name = StrPrintf("%s\\%s%s_exp%d.dat", PrismLogFile.dataFolder.c_str(),
                                     pre.c_str(), PrismLogFile.stamp.c_str(), runNumber);
  PrismLogLine(StrPrintf("Deviation Data: %s", name.c_str()));
  const int am = ambientmode >= 0 && ambientmode <= 2 ? ambientmode : 0;
  // The bracket stays open here, because the detector arm is known only from the first entry that
  // adds a point. The text is closed and stored in the set after the loop.
  std::string method =
      StrPrintf("[Min. Deviation, revs=%d, pol=%.3f, angABC=%.4f, ambient=%s, EllipsometerType=1",
                revs, polarizer, angABC, PrismMedia[am].name);
  DataSet* s = PrismResultSet(
      slot, 0,
      StrPrintf("Deviation data from Min. Deviation experiment (%s)", PrismLogFile.stamp.c_str()),
      "");
  if (s == nullptr) return 1;
  bool first = true;
  for (int e = 0; e < entryCount && e < static_cast<int>(list.size()); ++e) {
    const Entry& entry = list[static_cast<std::size_t>(e)];
    const prismfitter* f = entry.fitter.get();
    if (f == nullptr) continue;
    int added = 0;
    auto point = [&](double stage, double v1, double v2, double err) {
      DataPoint p = PrismResultPoint(*s);
      p.type = 186;
      p.wvl = static_cast<float>(f->wavelength);
      // The stage angle is turned into the file's angle: stage 60 with angCBD 45 gives 180 - 60 -
      // 45 = 75.
      p.angle = static_cast<float>(180 - stage - angCBD);
      p.value1 = static_cast<float>(v1), p.value2 = static_cast<float>(v2);
      p.sigma1 = p.sigma2 = static_cast<float>(err);
      p.extra1 = static_cast<float>(std::fabs(f->apexZ - f->currentZ));
      p.extra2 = static_cast<float>(f->set2X - f->apexX);
      if (PrismAppend(*s, p)) ++added;
    };
    if (fileMode == 1) {
      // A mirrored reference or a forced edge takes the edge value in place of the deviation. The
      // one number fills both value columns.
      const double v = (f->reference.mirrored != 0 || edgeForce != 0) ? f->reference.edge
                                                                      : f->reference.deviation;
      point(f->reference.stageAngle, v, v, f->reference.deviationError);
    } else if (entry.state >= 2 && f->pf_datanum >= 1) {
      for (int i = 0; i < f->pf_datanum && i < static_cast<int>(f->pf_data.size()); ++i) {
        const PfPoint& q = f->pf_data[static_cast<std::size_t>(i)];
        point(q.stageAngle, q.fitted - f->deviationOffset, q.model - f->deviationOffset,
              q.deviationError);
      }
    }
    // An entry that added no point is passed over, so the arm written to the method line belongs
    // to data that is in the file.
    if (added > 0 && first) {
      method +=
          StrPrintf(",ApexOffset=%.1f, BisectorOffset=%.1f, DetArm=%.2f", 0.0, 0.0, f->detarm);
      first = false;
    }
  }
  method += "]";
  StrCopyCut(s->methodLine, sizeof s->methodLine, method);
  DataSet_StoreSlotHeader(s, s, 1);
  DataFileSave(s, 1, 0, name.c_str());
  if (debugLevel > 0 && fileMode == 0) {
    for (int i = 0; i < s->numPoints; ++i) s->points[i].value1 = s->points[i].value2;
    DataFileSave(s, 1, 0,
                 StrPrintf("%s\\%s%s_gen%d.dat", PrismLogFile.dataFolder.c_str(), pre.c_str(),
                           PrismLogFile.stamp.c_str(), runNumber)
                     .c_str());
  }
  return 0;
}

// Returns 1 without a log, 2 if the dialog is cancelled, 3 if the file cannot be created, and 4 if
// no entry qualifies or the final write fails.
int PrismDeviation_Class::FileSaveIndexMaterial(const char* prefix, int selection, int ask) {
  if (logWindow == nullptr) return 1;
  const std::string pre = prefix != nullptr ? prefix : "";
  std::string name = StrPrintf("%s\\%s%s_%d.mat", PrismLogFile.dataFolder.c_str(), pre.c_str(),
                               PrismLogFile.stamp.c_str(), runNumber);
  // The remembered name only serves as the dialog's suggestion; without asking, the file goes to
  // the name built from this run.
  if (indexFileName.empty()) indexFileName = name;
  if (ask == 1) {
    FilePath = indexFileName;
    if (filedlg(0, 1) == 0) return 2;
    indexFileName = FilePath;
    name = FilePath;
  }
  PrismLogLine(StrPrintf("Index Material File: %s", name.c_str()));
  // Saved whole or not at all: a failed save leaves the previous file as
  // it was.
  std::string error;
  std::unique_ptr<platform::AtomicFile> file = platform::AtomicFile::Create(
      platform::MapPath(name), "w", platform::AtomicFile::Links::kFollow, error);
  if (!file) {
    PrismLogLine(StrPrintf("Could not open file <%s>.", name.c_str()));
    return 3;
  }
  std::FILE* out = file->stream();
  std::fprintf(out, "Refractive index from Min. Deviation experiment (%s)\n",
               PrismLogFile.stamp.c_str());
  // No line end follows "nk" because each row starts with its own, and the one after the loop
  // closes the last row.
  std::fprintf(out, "%s\nnk", SpectralUnitName());
  static const char* const kPrismWvlFormats[] = {"%.1f", "%.2f", "%.3f", "%.5f", "%.1f"};
  const char* wf = SpectralUnit >= 0 && SpectralUnit <= 4 ? kPrismWvlFormats[SpectralUnit] : "%g";
  int rows = 0;
  for (int e : PrismSortedEntries()) {
    const Entry& entry = list[static_cast<std::size_t>(e)];
    const prismfitter* f = entry.fitter.get();
    if (f == nullptr || f->pf_datanum < 1) continue;
    bool take = true;
    // An entry needs at least one data point under each selection; a value other than 0, 1 or 2
    // adds no further condition.
    switch (selection) {
      case 0: take = entry.state >= 2; break;
      case 1: take = entry.selected != 0 && entry.status >= 2; break;
      case 2: take = entry.selected != 0 && entry.state >= 2 && entry.status >= 3; break;
      default: break;
    }
    if (!take) continue;
    // A measured k below detection (a negative value from noise) is no
    // extinction: the material holds 0 there.
    const double k = entry.status >= 3 ? std::max(f->k, 0.0) : 0.0;
    const std::string w = StrPrintf(wf, AngstromToSpectral(entry.wavelength));
    std::fprintf(out, "\n%s\t%.7f\t%.6e", w.c_str(), f->n, k);
    ++rows;
  }
  std::fputc('\n', out);
  if (rows == 0) return 4;  // nothing to save: the previous file stays
  if (!file->Commit(error)) {
    PrismLogLine(StrPrintf("Could not write file <%s>: %s", name.c_str(), error.c_str()));
    return 4;
  }
  return 0;
}
