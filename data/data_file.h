// Reading and writing data sets as files: the text format (".dat") and the
// binary format for dynamic data (".bdt"), chosen by the extension. One
// writer and one reader serve the data windows, the remote commands, the
// measurements and the analyses.
#pragma once
#include <set>
#include <string>

#include "data/data_set.h"

// The data-file path of each slot (the file last read or written there).
extern std::string DataFilePath[kDataSlots];

// Writes the set. pathSource 0: the remote "file=" argument or the file
// dialog; 1: path; 2: path, which also goes into the recent files. The old
// file is replaced only once the new one is whole (core/save_targets.h); a
// remote command without a file name is answered with an error, and its
// relative names are taken from the current folder. True once the file is
// written whole.
bool DataFileSave(DataSet* set, int pathSource, int selectedOnly, const char* path = nullptr);
// True when the set holds dynamic data whose points all share one data type:
// only such a set is written in the binary format, so the data-file dialog
// offers that format first.
bool DataFile_IsBinaryCandidate(const DataSet* set);
// Reads a file into the set: appendAt points are kept (0 opens), merge puts
// every point into slot 0; path null: the remote "file=" argument or the
// file dialog. A text file is looked through first: one that is not a data
// file is refused with the set unchanged, and the point capacity grows once
// to what the file can hold.
void DataFileOpen(DataSet* set, int appendAt, int merge, const char* path);
// DataFileOpen for experimental data, then the generated set takes the modes
// and the fit wavelength list is rebuilt.
void ExpFileOpen(DataSet* set, int appendAt, int merge, const char* path);
// As ExpFileOpen, and the points are sorted (file slot, type, stamp, time,
// angle, wavelength).
void ExpFileMerge(DataSet* set, int appendAt, int merge, const char* path);

// The order of merged points: file slot, type, stamp, time, angle,
// wavelength, all ascending.
bool DataPointOrderLess(const DataPoint& a, const DataPoint& b);

// What reading asks of the parts of the data side that are not built yet
// (the generated set's modes, the range selection, the grouping of scan
// sets); an unregistered hook does nothing. The file dialog, the recent
// list, the comment dialog and the showing of what was read go through the
// window and shell ports (core/window_port.h, core/shell_port.h).
struct DataFileHooks {
  // Copies the experimental modes to the generated set.
  void (*copyModesToGen)() = nullptr;
  // Applies the range selection again with its current settings.
  void (*reapplyRange)() = nullptr;
  // Groups the points of a scan set into positions, from point first.
  void (*countGroups)(DataSet* set, int first) = nullptr;
};
void DataFile_SetHooks(const DataFileHooks& hooks);
const DataFileHooks& DataFile_Hooks();

// The remote options of a reading, read once from the command's arguments.
struct DataFileRemoteOptions {
  bool remote = false;
  bool makeDruxDynamic = false, makeXYScan = false, makeUser1DruxDynamic = false;
  bool hasTimeStamp = false;
  double timeStamp = 0;
  bool hasXStamp = false, hasYStamp = false;
  double xStamp = 998, yStamp = 997;
  bool hasTimeRescale = false;
  double timeOffset = 0, timeScale = 1;
  bool hasXYRescale = false;
  double xOffset = 0, xScale = 1, yOffset = 0, yScale = 1;
  bool hasAoiStamp = false;
  double aoiStamp = 996;
  bool hasAoiRescale = false;
  double aoiOffset = 0, aoiScale = 1;
  double wvlStampOffset = 0;  // accepted; it does not shift the wavelength
  bool hasExtra1 = false, hasExtra2 = false;
  double extra1 = 0, extra2 = 0;
};

// The state of one reading, shared by the two formats.
struct DataFileReading {
  std::string path;
  int appendAt = 0;
  int merge = 0;
  bool hadMethodLine = false;
  bool askedGrowth = false;    // the capacity question was answered Yes
  bool declinedGrowth = false; // it was answered No before the reading began
  bool warnedDelta = false;    // the Delta-range note was shown
  unsigned classesRead = 0;    // bit c: a point of class c was read
  int savedPoints = 0;         // numPoints and curSlot to return to when
  int savedSlot = 0;           // a header ends early
  DataFileRemoteOptions remote;
};

// Makes room for the point at set->numPoints when the array is full: asks,
// grows the capacity, reports a failure. False ends the reading.
bool DataFile_MakeRoom(DataSet* set, DataFileReading& reading);
// Grows the point capacity once, before the points are read, to hold need
// points (within the absolute maximum), so that a long file is not read
// through many small growths. Asks the capacity question where reading
// would ask it; a No is remembered and ends the reading at the capacity.
void DataFile_PreSize(DataSet* set, DataFileReading& reading, long long need);
// The number of points the set's array holds.
int DataSet_ArrayCapacity(const DataSet* set);

// Restores the hooks and the path table (tests).
void DataFile_ResetForTests();
