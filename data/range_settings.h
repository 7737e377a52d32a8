// The range-selection settings: which wavelengths, angles, scan ranges,
// data-type groups and channels take part in the fit. One record for the
// whole run; the selection itself is built with the data windows.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/win_types.h"

constexpr int kDataTypeGroups = 22;
constexpr int kChannelTableSize = 1504;
// Entries of the channel tables that allocation resets.
constexpr int kChannelTableUsed = 1500;

struct RangeSettingsRecord {
  double wvlStart = 1240, wvlEnd = 5e9;  // Angstrom
  double angStart = -90, angEnd = 90;    // degrees
  double xStart = -500, xEnd = 500;      // on a point's time field
  double yStart = -500, yEnd = 500;      // on a point's stamp value
  double user1Start = -9e99, user1End = 9e99;
  double user2Start = -9e99, user2End = 9e99;
  double timeStart = 0, timeEnd = 9999;  // minutes
  double wvlZeroLow = 1240, wvlZeroHigh = 5e9;
  int skip = 0;
  int global = 1;
  int generatedAlso = 0;
  int addMode = 0, removeMode = 0, allData = 0;
  int useGeneralDialog = 0;
  std::uint8_t groupSelected[kDataTypeGroups];
  std::uint8_t groupPresent[kDataTypeGroups] = {};
  // Per wavelength-list index: fitted / graphed channel (dynamic data).
  // Environment files carry them in this form; read them through
  // ChannelFit / ChannelGraph, which answer 0 past the tables.
  std::uint8_t channelsFit[kChannelTableSize] = {};
  std::uint8_t channelsGraph[kChannelTableSize] = {};
  double rtWavelength = 0, rtAngle = 0;

  RangeSettingsRecord() {
    for (auto& g : groupSelected) g = 1;
  }
};

extern RangeSettingsRecord RangeSettings;

// The channel choice of the dynamic-data range dialog, shared with the
// multichannel acquisition set-up.
struct DynamicChannelSetup {
  int listMode = 1;                      // 1: the list shows the fitted channels, 0 the graphed
  int wvlsToSkip = 0;                    // 0..50
  int wvlsToGraph = 1;                   // 1..99
  double rangeLow = 0, rangeHigh = 1e9;  // Angstrom
};
extern DynamicChannelSetup DynamicChannels;
// "Select Range" of the dialog: the channels of the fit wavelength list
// wvl[0..n-1] between rangeLow and rangeHigh, every (wvlsToSkip + 1)-th
// fitted and wvlsToGraph of them graphed, spread evenly.
void DynamicChannelsSelectRange(const double* wvl, int n);
// A selection run is in progress (shared with the fit and the graph, which
// wait while it is set).
extern std::atomic<int> RangeSelectBusy;

// Channel i of the tables; 0 outside them (a wavelength list longer than
// the tables has no channels past them).
int ChannelFit(int i);
int ChannelGraph(int i);
// The channel tables in their environment-file form: 1,504 bytes each;
// reading ignores entries at or past the wavelength capacity.
void RangeSettings_ChannelsToEnv(std::uint8_t fit[kChannelTableSize],
                                 std::uint8_t graph[kChannelTableSize]);
void RangeSettings_ChannelsFromEnv(const std::uint8_t fit[kChannelTableSize],
                                   const std::uint8_t graph[kChannelTableSize]);
// Fresh settings, channels and busy flag (tests).
void RangeSettings_ResetForTests();

// The selection run: withRanges 0 only re-applies the points' flags to the
// wavelength list and the fit window; ask 1 takes new settings first (the
// remote arguments while a remote command runs, else the range dialog);
// generated 1 works on the generated sets. Skipped silently while the data
// stay busy for 100 waits of 100 ms.
void RangeSelect(int withRanges, int ask, int generated);
void ExpRangeSelect(int withRanges, int ask);
// Menu command 2007 and Ctrl+R (Shift held: the general rules for scans).
int ExpRangeSelectMenu();
// The range selection of generated data, as "genselectrange" runs it; the
// generated-data code calls it too. 0 when it ran, -1 when the data stayed
// busy.
int GenSelectRange(int withRanges, int ask);
// Reads the remote-command arguments into RangeSettings.
int RangeSelectArgs(int slot);
// The (stamp, time) pairs of the positions listed in the set's selGroups;
// count receives the number found (at most max).
void ScanPositionsSelected(int slot, float* stamps, float* times, int* count, int max);
// The data-type groups: present (at least two member types hold points),
// and every type of a selected present group selected.
bool DataTypeGroupPresent(int g);
bool DataTypeGroupHasMember(int g, int type);
void DataTypeGroupsApply();

// The general range dialog's data-type list (groups, then the types that
// hold points), and its dialog procedure.
void DataTypeListFill(HWND dialog);
INT_PTR ExpDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);

// "exprange" and "genselectrange". A run skipped because the data stayed
// busy is answered with an error.
void DDE_ExpRange();
void DDE_GenSelectRange();

// Channel tables as a new data set leaves them: every channel fitted, every
// twentieth graphed.
void RangeSettings_ResetChannels();
