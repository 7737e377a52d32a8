/*
 * Opens and saves data files, choosing between the text and binary formats, and manages the growth
 * of point memory during a read. DataFileOpen settles the path, position and format, makes room,
 * resets the set's bookkeeping and only then hands over to a reader; the binary reader calls back
 * into DataFile_PreSize and DataFile_MakeRoom. DataFileReading carries the state of one read
 * between them, including the user's answer about growth. DataFileSave fixes the format before it
 * opens the output, writes, and finishes with Commit.
 */
#include "data/data_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <compare>
#include <memory>

#include "core/app_busy.h"
#include "core/command_lock.h"
#include "core/fit_port.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "core/window_port.h"
#include "data/binary_data_file.h"
#include "data/text_data_file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/win_types.h"
#include "remote/dde_args.h"

// The experimental and the generated set of one slot share an entry, so the later open or save of
// the two decides the path held here.
std::string DataFilePath[kDataSlots];

namespace {

// Each hook may be null, so it is tested before every call.
DataFileHooks g_hooks;

bool Remote() { return DDE_mode.load() != 0; }

// The name part of a path: after the last separator, up to the last '.'.
std::string NamePart(const std::string& path) {
  // The colon counts as a separator too, so "C:data.dat" gives "data". Only the last extension is
  // dropped: "a.b.dat" gives "a.b".
  const std::size_t sep = path.find_last_of("\\/:");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// The text after the last '.' of the file name, "" when it has none.
std::string LastExtension(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\/:");
  const std::size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder, so "run.1/data" has no extension.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  return path.substr(dot + 1);
}

bool IsBinaryPath(const std::string& path) {
  const std::string ext = LastExtension(path);
  // Only the first letter of the extension counts, in either case. The cast is needed because
  // tolower is undefined for negative char values.
  return !ext.empty() && std::tolower(static_cast<unsigned char>(ext[0])) == 'b';
}

// A binary data file holds NUL bytes near its start (the padded comment
// field, the zero high bytes of its first numbers); a text data file never
// does. Sets that cannot be stored in binary form are saved as text also
// under a binary file name, so reading looks at the bytes, not only at the
// name. The stream is rewound.
bool LooksLikeText(std::FILE* f) {
  char head[512];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::rewind(f);
  // An empty file does not count as text, so under a binary name it reaches the binary reader,
  // which reports the unexpected end.
  return n > 0 && std::memchr(head, '\0', n) == nullptr;
}

int SlotIndexOf(const DataSet* set) {
  // The result is always a valid index for DataFilePath: a set outside both arrays uses its own
  // slotNumber, or 0 when that is out of range.
  if (set >= ExpData && set < ExpData + kDataSlots) return static_cast<int>(set - ExpData);
  if (set >= GenData && set < GenData + kDataSlots) return static_cast<int>(set - GenData);
  return set->slotNumber >= 0 && set->slotNumber < kDataSlots ? set->slotNumber : 0;
}

bool AllOneType(const DataSet* set) {
  // An empty set and a single point count as one type, and the point array is not touched for
  // them.
  for (int i = 1; i < set->numPoints; ++i)
    if (set->points[i].type != set->points[0].type) return false;
  return true;
}

bool ChooseFile(int open, const DataSet* set, std::string& path) {
  return ports::Windows().DataFileDialog(open, set->fileName, path) != 0;
}

void RecordPath(DataSet* set, const std::string& path) {
  StrCopyCut(set->fileName, sizeof set->fileName, NamePart(path));
  DataFilePath[SlotIndexOf(set)] = path;
  StrCopyCut(set->fileExt, sizeof set->fileExt, LastExtension(path));
}

DataFileRemoteOptions ReadRemoteOptions() {
  DataFileRemoteOptions o;
  // Outside a remote command there are no arguments to read, so the defaults stand.
  if (!Remote()) return o;
  o.remote = true;
  o.makeUser1DruxDynamic = DDE_HasKey("makeuser1druxdynamic");
  o.makeDruxDynamic = DDE_HasKey("makedruxdynamic");
  o.makeXYScan = DDE_HasKey("makexyscan");
  o.hasTimeStamp = DDE_GetDouble(o.timeStamp, "timestamp=");
  o.hasXStamp = DDE_GetDouble(o.xStamp, "xstamp=");
  o.hasYStamp = DDE_GetDouble(o.yStamp, "ystamp=");
  o.hasTimeRescale = DDE_GetDouble(o.timeOffset, "timestampoffset=");
  // The call stands before the || on purpose: with the flag first, a given offset would
  // short-circuit the expression and the scale would not be read. The other rescale pairs follow
  // the same pattern.
  o.hasTimeRescale = DDE_GetDouble(o.timeScale, "timestampscale=") || o.hasTimeRescale;
  o.hasXYRescale = DDE_GetDouble(o.xOffset, "xstampoffset=");
  o.hasXYRescale = DDE_GetDouble(o.xScale, "xstampscale=") || o.hasXYRescale;
  o.hasXYRescale = DDE_GetDouble(o.yOffset, "ystampoffset=") || o.hasXYRescale;
  o.hasXYRescale = DDE_GetDouble(o.yScale, "ystampscale=") || o.hasXYRescale;
  o.hasAoiStamp = DDE_GetDouble(o.aoiStamp, "aoistamp=");
  o.hasAoiRescale = DDE_GetDouble(o.aoiOffset, "aoistampoffset=");
  o.hasAoiRescale = DDE_GetDouble(o.aoiScale, "aoistampscale=") || o.hasAoiRescale;
  DDE_GetDouble(o.wvlStampOffset, "wvlstampoffset=");
  o.hasExtra1 = DDE_GetDouble(o.extra1, "extra1stamp=");
  o.hasExtra2 = DDE_GetDouble(o.extra2, "extra2stamp=");
  return o;
}

}  // namespace

// Compares by slot, type, stamp, time, angle and wavelength, the first difference deciding. Two
// points alike up to the stamp with times 1 and 2 are ordered by time; fully equal ones give
// false, as a sort comparison must.
bool DataPointOrderLess(const DataPoint& a, const DataPoint& b) {
  if (a.fileSlot != b.fileSlot) return a.fileSlot < b.fileSlot;
  if (a.type != b.type) return a.type < b.type;
  // A total order of the float fields, so that values read as they are from
  // a binary file (not-a-number included) cannot upset the sort.
  for (auto field : {&DataPoint::stamp, &DataPoint::time, &DataPoint::angle, &DataPoint::wvl}) {
    const std::strong_ordering c = std::strong_order(a.*field, b.*field);
    if (c != 0) return c < 0;
  }
  return false;
}

// Replaces all hooks at once, so a field left null in the argument switches that hook off.
void DataFile_SetHooks(const DataFileHooks& hooks) { g_hooks = hooks; }
const DataFileHooks& DataFile_Hooks() { return g_hooks; }

// The global capacity can exceed what this set's block holds: room for 8000 points under a
// capacity of 10000 gives 8000. A block whose size is reported as 0 is taken to have the global
// capacity.
int DataSet_ArrayCapacity(const DataSet* set) {
  if (set->points == nullptr) return 0;
  const int cap = DataPointCapacity.load();
  const std::size_t bytes = VGAListBlockSize(set->points);
  if (bytes == 0) return cap;
  return std::min(cap, static_cast<int>(bytes / sizeof(DataPoint)));
}

namespace {

bool AskToGrow() {
  // "No" is the default button, and any result other than Yes counts as a refusal.
  return platform::MessageBox(
             BoxOwnerWindow(),
             "Maximum # of data points exceeded.\n\nDo you want to try and allocate more memory "
             "and continue reading the file?",
             "Maximum # of data points exceeded",
             platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbDefButton2) == IDYES;
}

}  // namespace

void DataFile_PreSize(DataSet* set, DataFileReading& reading, long long need) {
  (void)set;
  const int cap = DataPointCapacity.load();
  // need is the total number of points, not the number to add. It is cut to the absolute limit
  // before the conversion, so a huge estimate still fits an int.
  const int target = static_cast<int>(std::min<long long>(need, DataPointLimits.abs_max));
  if (target <= cap) return;
  // The user is asked at most once per read, and only below auto_max; at or above it, or in a
  // remote command, memory grows without a question.
  if (!reading.askedGrowth && cap < DataPointLimits.auto_max && !Remote()) {
    if (!AskToGrow()) {
      // Remembered so that DataFile_MakeRoom does not ask again: the reading goes on and stops
      // when the present capacity is full.
      reading.declinedGrowth = true;
      return;
    }
    reading.askedGrowth = true;
  }
  // A failure here is reported when the reading reaches the capacity.
  GrowDataPointCapacity(target);
}

// Called when the set is full; true means that reading may go on.
bool DataFile_MakeRoom(DataSet* set, DataFileReading& reading) {
  if (reading.declinedGrowth) return false;
  const int cap = DataPointCapacity.load();
  // No question during a remote command: the reading grows as if answered Yes.
  if (!reading.askedGrowth && cap < DataPointLimits.auto_max && !Remote()) {
    if (!AskToGrow()) return false;
    reading.askedGrowth = true;
  }
  // Grows in fixed steps, for example from 10000 to 35000 points.
  const int grown = GrowDataPointCapacity(cap + 25000);
  // A successful growth does not prove that this set's own block got larger, so its capacity is
  // compared with its point count again.
  if (grown == 0 || DataSet_ArrayCapacity(set) <= set->numPoints) {
    if (DataPointCapacity.load() >= DataPointLimits.abs_max)
      ShowErrorBox("Absolute maximum # of data points exceeded.");
    else
      ShowErrorBox(
          "Unable to automatically allocate additional memory. Use Global|Defaults menu item to "
          "increase memory allocation.");
    return false;
  }
  return true;
}

// The binary header holds a single type for all points, so a set of mixed types does not qualify;
// a dynamic set without a point array does.
bool DataFile_IsBinaryCandidate(const DataSet* set) {
  if (set == nullptr || set->mode != kModeDynamic) return false;
  return set->points == nullptr || AllOneType(set);
}

namespace {

// The value of "file=" of the running command; false (after an error reply)
// when the command names no file.
bool RemoteFileName(std::string& path) {
  path.clear();
  if (DDE_HasKey("file=")) {
    if (!DDE_GetFileName(path, "file=")) return false;  // cut short: refused
    TrimSpaces(path);
  }
  if (path.empty()) {
    ShowErrorBox("No file name given (file=).");
    return false;
  }
  path = RemoteFilePath(path);
  return true;
}

}  // namespace

// pathSource 1 and 2 take callerPath, and 2 also adds the file to the recent list when no remote
// command runs. With any other value the path comes from the command's "file=" or from the dialog.
// The result is true only after a successful Commit.
bool DataFileSave(DataSet* set, int pathSource, int selectedOnly, const char* callerPath) {
  if (set == nullptr) return false;
  const bool oneType = AllOneType(set);
  const bool remote = Remote();
  if (remote) set->fileName[0] = '\0';

  std::string path;
  if (pathSource == 1 || pathSource == 2) {
    if (callerPath == nullptr) return false;
    path = callerPath;
  } else if (remote) {
    if (!RemoteFileName(path)) return false;
    if (LastExtension(path).empty())
      path += set->mode == 1 && oneType ? ".bdt" : ".dat";
  } else if (!ChooseFile(0, set, path)) {
    return false;
  }
  if (path.find('.') == std::string::npos) path += ".dat";

  // The mode the set will be written in (a remote save of all points first
  // returns the set to its saved mode), which decides the format.
  const bool restoresMode = remote && pathSource == 0 && selectedOnly == 0 && set->savedMode != 0;
  const int writeMode = restoresMode ? set->savedMode : set->mode;
  // All three conditions are needed; otherwise the file is written as text, even under a binary
  // name.
  const bool binary = writeMode == 1 && oneType && IsBinaryPath(path);
  std::string error;
  // The format decides the open mode, so it had to be settled above. The set's mode changes only
  // further down, so a failed open leaves mode and savedMode as they were.
  std::unique_ptr<platform::AtomicFile> out = OpenSave(path, SaveKind::kData, binary ? "wb" : "w", error);
  if (out == nullptr) {
    ShowErrorBoxS(error);
    return false;
  }
  RecordPath(set, path);
  const bool currentExp = set == &ExpData[CurrentDataSlot];
  if (!remote) {
    if (pathSource == 0) ports::Windows().DataCommentDialog(currentExp ? 4 : 3);
    if (pathSource == 0 || pathSource == 2) ports::Shell().AddRecent(RecentKind::kData, "", path);
  }

  // Stays false for a save of selected points. All points are saved for a caller's path, for a
  // remote save without selectedOnly, or after a Yes to the question, which is asked only for the
  // current experimental set in mode 1 with one type.
  bool saveAll = false;
  if (pathSource == 0 && !remote && currentExp && set->mode == 1 && oneType) {
    saveAll = platform::MessageBox(BoxOwnerWindow(),
                                   "Save all experimental data? (answering 'No' will save only "
                                   "the currently selected data)",
                                   "Save Data", platform::kMbYesNo | platform::kMbIconQuestion) ==
              IDYES;
  } else if (remote && selectedOnly == 0) {
    saveAll = true;
    if (set->savedMode != 0) {
      // The mode is put back before the hook runs, so the hook works with the restored mode.
      set->mode = set->savedMode;
      set->savedMode = 0;
      if (g_hooks.reapplyRange != nullptr) g_hooks.reapplyRange();
    }
  } else if (pathSource == 1 || pathSource == 2) {
    saveAll = true;
  }

  AppBusyOn();
  DataSet_StoreSlotHeader(set, set, 0);
  if (binary)
    BinaryDataFile_Write(out->stream(), set, saveAll);
  else
    TextDataFile_Write(out->stream(), set, saveAll);
  const bool written = out->Commit(error);
  if (!written) ShowErrorBoxS(error);
  AppBusyOff();
  return written;
}

// appendAt 0 replaces the points; a larger value starts reading behind that many. Needs the
// command lock. When no path is given, the file cannot be opened or the text check fails, the
// points already held stay as they are.
void DataFileOpen(DataSet* set, int appendAt, int merge, const char* callerPath) {
  ZOLTA_ASSERT_COMMAND_LOCK("DataFileOpen");
  if (set == nullptr) return;
  DataFileReading r;
  r.remote = ReadRemoteOptions();
  const bool remote = Remote();
  std::string path;
  if (callerPath != nullptr) {
    path = callerPath;
  } else if (remote) {
    if (!RemoteFileName(path)) return;
  } else if (!ChooseFile(1, set, path)) {
    return;
  }
  if (path.find('.') == std::string::npos) path += ".dat";
  // The last argument tells the allocation whether the set is one of the generated ones.
  if (set->points == nullptr)
    DataSet_Allocate(set, SlotIndexOf(set), set >= GenData && set < GenData + kDataSlots ? 1 : 0);
  // The "merge" and "append" flags count only when the caller gave no position of its own. "merge"
  // wins over "append" if the set holds points; in an empty set both lead to position 0.
  if (remote && appendAt == 0) {
    const bool mergeFlag = DDE_GetFlag("merge", 0) != 0;
    if (mergeFlag) {
      appendAt = set->numPoints;
      merge = 1;
    }
    if (!(mergeFlag && set->numPoints > 0) && DDE_GetFlag("append", 0) != 0)
      appendAt = set->numPoints;
  }
  // Points kept from before can only be those the set holds.
  appendAt = std::clamp(appendAt, 0, std::min(set->numPoints, DataSet_ArrayCapacity(set)));
  r.path = path;
  r.appendAt = appendAt;
  r.merge = merge;

  if (appendAt == 0) set->passCount = 0;
  std::FILE* f = platform::OpenFile(path, "r");
  if (f == nullptr) {
    ShowErrorBoxS("Could not open file <" + path + ">.");
    return;
  }
  // A file that is not a text data file is refused before anything of the
  // set changes; a long one has its room made in one growth.
  const bool binary = IsBinaryPath(path) && !LooksLikeText(f);
  if (!binary) {
    const TextDataFileCheck check = TextDataFile_Check(path);
    if (!check.error.empty()) {
      std::fclose(f);
      ShowErrorBoxS(check.error);
      return;
    }
    // Kept points plus the file's data lines, plus one because reaching the capacity already
    // triggers growth.
    DataFile_PreSize(set, r, static_cast<long long>(appendAt) + check.dataLines + 1);
  }
  // Only a plain append counts as a further pass and keeps the slots; an open or a merge starts
  // them afresh.
  if (appendAt != 0 && merge == 0)
    set->passCount += 1;
  else
    DataSet_ClearSlots(set);
  // A merge keeps the points it merges into, also when the file ends early.
  r.savedPoints = merge != 0 ? appendAt : set->numPoints;
  // savedPoints and savedSlot must be taken before the next two statements overwrite numPoints and
  // curSlot.
  r.savedSlot = set->curSlot;
  set->numPoints = appendAt;
  // Each appended file gets the next slot until the last one, which all further files then share.
  if (merge == 0 && appendAt > 0 && set->curSlot < kFileSlots - 1) ++set->curSlot;

  if (!remote) ports::Shell().AddRecent(RecentKind::kData, "", path);
  RecordPath(set, path);
  set->savedMode = 0;
  set->numSelGroups = 0;
  set->advDynMode = 0;
  // An append or merge keeps the stamp kinds, since the points already held stay in the set.
  if (appendAt == 0) {
    set->stamp1Kind = 0;
    set->stamp2Kind = 0;
    set->modeExtra = 0;
  }
  AppBusyOn();
  if (binary) {
    // The binary reader opens the path itself in binary mode, so this text stream is closed first.
    // The null keeps it from being closed a second time below.
    std::fclose(f);
    f = nullptr;
    BinaryDataFile_Read(path, set, r);
  } else {
    TextDataFile_Read(f, set, r);
  }

  DataSet_StoreSlotHeader(set, set, 1);
  if (set->mode >= 2 && set->mode <= 5 && g_hooks.countGroups != nullptr) {
    // Walks back from the end to the first point of the current slot: with 10 points, the last 4
    // in that slot, first becomes 6 and the hook is given only the new group of points to start
    // from.
    int first = set->numPoints;
    while (first > 0 && set->points[first - 1].fileSlot == set->curSlot) --first;
    g_hooks.countGroups(set, first);
  }
  if (f != nullptr) std::fclose(f);
  set->firstVisibleLine = 0;
  DataChanged = 1;
  ports::Windows().ShowDataRead(set, r.classesRead);
  StrCopyCut(set->fileName, sizeof set->fileName, NamePart(path));
  AppBusyOff();
}

void ExpFileOpen(DataSet* set, int appendAt, int merge, const char* path) {
  // DataFileOpen returns no result, so the steps below run even after a cancelled or failed open.
  DataFileOpen(set, appendAt, merge, path);
  if (g_hooks.copyModesToGen != nullptr) g_hooks.copyModesToGen();
  ports::Fit().BuildWavelengthList(1);
}

void ExpFileMerge(DataSet* set, int appendAt, int merge, const char* path) {
  DataFileOpen(set, appendAt, merge, path);
  if (g_hooks.copyModesToGen != nullptr) g_hooks.copyModesToGen();
  if (set != nullptr && set->points != nullptr)
    std::stable_sort(set->points, set->points + set->numPoints, DataPointOrderLess);
  // Comes after the sort, so the wavelength list is built from the points in their final order.
  ports::Fit().BuildWavelengthList(1);
}

void DataFile_ResetForTests() {
  // Puts back the global state this code keeps, the hooks and the paths; the data sets themselves
  // are not touched.
  g_hooks = DataFileHooks{};
  for (std::string& p : DataFilePath) p.clear();
}
