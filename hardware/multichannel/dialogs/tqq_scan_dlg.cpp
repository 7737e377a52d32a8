/*
 * Edits the settings of a dynamic acquisition, above all which detector channels are measured,
 * fitted and graphed. One list box serves three flag lists in turn, and selectionMode says which
 * one it shows. DialogExchange_Local carries values both ways, a non-zero exchange_direction
 * meaning a put to the controls. The mode may change only between a get and the following put, or
 * the list would be read into the wrong flags. The range command rebuilds all three lists, and OK
 * turns the two combo choices into data-type codes.
 */
#include "hardware/multichannel/dialogs/tqq_scan_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "hardware/link/angle_base.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"

namespace {

constexpr int kScanRevs = 211, kScanPol = 203, kScanAngle = 31104, kScanAngleLabel = 3055,
              kScanPeriod = 3000, kScanHighAcc = 3003, kScanFit = 302, kScanGraphUpdate = 600,
              kScanGraphInterval = 219, kScanSaveIncr = 3001, kScanDataType = 305, kScanMode = 3002,
              kScanSkip = 13005, kScanGraphCount = 13006, kScanRangeLow = 13007,
              kScanRangeHigh = 13008, kScanRangeUnit = 13009, kScanList = 503, kScanSingle = 480,
              kScanEstimate = 3015, kScanSelectRange = 13010;
// The order gives selectionMode: 0 acquire, 1 fit, 2 graph. DialogProcess maps the same ids by
// hand.
constexpr int kScanSelectionIds[3] = {3004, 31121, 31122};

// The row order is dataTypeChoice, which also indexes the code table below; the mode names do the
// same for its columns.
constexpr const char* kScanDataTypes[3] = {"Ellipsometric", "Ellipsometric with Depolarization",
                                           "Anisotropic Ellipsometric"};
constexpr const char* kScanModes[4] = {"Reflection", "Reflection with Backside", "Transmission",
                                       "Reverse Direction"};
// The data-type codes of each data-type choice (rows) and mode (columns).
constexpr int kScanTypeCodes[3][4][3] = {{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {2, 0, 0}},
                                         {{0, 56, 0}, {1, 57, 0}, {3, 59, 0}, {2, 58, 0}},
                                         {{18, 20, 19}, {21, 23, 22}, {24, 26, 25}, {29, 31, 30}}};

constexpr int kScanEnChange = 0x300, kScanLbnSelChange = 1;

// Keeps a negative or oversized count from reaching the channel loops and the list sizes.
int ScanChannelCount() { return std::clamp(TqqChannels.count, 0, kTqqMaxChannels); }

bool ScanFlag(const std::vector<std::uint8_t>& v, int i) {
  // A flag list shorter than the channels leaves the rest on.
  return i >= static_cast<int>(v.size()) || v[static_cast<std::size_t>(i)] != 0;
}

std::unique_ptr<TqqScanDlg_Class>& ScanHolder() {
  static std::unique_ptr<TqqScanDlg_Class> holder;
  return holder;
}

}  // namespace

// Divides the data capacity among the acquired channels and multiplies by the time per point. With
// room for 30000 points and 100 channels there are 300 time points; 10 revolutions at 25 per
// second take 0.4 s, or 0.8 s in high accuracy, and a period of 2 s then gives 300 * 2 / 60 = 10
// minutes.
double TqqAcqTimeEstimateOf(const TqqDynSettings& s) {
  const long n =
      std::count_if(s.acquire.begin(), s.acquire.end(), [](std::uint8_t f) { return f != 0; });
  // Both values are divisors below.
  if (n == 0 || s.revRate <= 0) return 0.0;
  const long points = DataPointCapacity.load() / n;
  double meas = s.revs / s.revRate;
  if (s.highAccuracy != 0) meas *= 2;
  // A period shorter than the measurement, or not positive, has no effect: points then follow back
  // to back.
  return static_cast<double>(points) * std::max(meas, s.period) / 60.0;
}

TqqScanDlg_Class::TqqScanDlg_Class() { template_name = "TQQ_ISCAN_DLG"; }

TqqScanDlg_Class& TqqScanDlg() {
  if (!ScanHolder()) ScanHolder() = std::make_unique<TqqScanDlg_Class>();
  return *ScanHolder();
}

void ResetTqqScanDlg() { ScanHolder().reset(); }

// Holds the range within 0.1 angstrom of the end channels, taking channel 0 as the shortest
// wavelength. rangeLow is only raised and rangeHigh only lowered, so a narrower range stays as
// entered.
void TqqScanDlg_Class::ClampRangeToChannels() {
  const int n = ScanChannelCount();
  if (n == 0) return;
  const double first = TqqChannelWvl(0), last = TqqChannelWvl(n - 1);
  if (rangeLow < first - 0.1) rangeLow = first - 0.1;
  if (rangeHigh > last + 0.1) rangeHigh = last + 0.1;
}

void TqqScanDlg_Class::FillChannelList() {
  HWND list = platform::GetDlgItem(window, kScanList);
  platform::SendMessage(list, LB_RESETCONTENT, 0, 0);
  const int n = ScanChannelCount();
  // Counts the rows shown, not the channels. With channels 0 and 2 acquired, channel 2 is row 1 in
  // the fit and graph modes and uses fit[1] or graph[1]. In the acquire mode no channel is left
  // out, so row and channel agree.
  int position = 0;
  for (int i = 0; i < n; ++i) {
    const bool acquired = ScanFlag(settings.acquire, i);
    if (selectionMode != 0 && !acquired) continue;
    const std::string text = StrPrintf("%.4g", AngstromToSpectral(TqqChannelWvl(i)));
    // LB_ADDSTRING appends only in an unsorted list, and the selection set below relies on row and
    // position being the same.
    platform::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    bool selected = acquired;
    if (selectionMode == 1) selected = ScanFlag(settings.fit, position);
    if (selectionMode == 2) selected = ScanFlag(settings.graph, position);
    platform::SendMessage(list, LB_SETSEL, selected ? 1 : 0, static_cast<LPARAM>(position));
    ++position;
  }
}

void TqqScanDlg_Class::ReadChannelList() {
  HWND list = platform::GetDlgItem(window, kScanList);
  const int shown = static_cast<int>(platform::SendMessage(list, LB_GETCOUNT, 0, 0));
  const auto n = static_cast<std::size_t>(ScanChannelCount());
  // The target follows the current mode, which must still be the one the list was filled under.
  std::vector<std::uint8_t>& flags = selectionMode == 0   ? settings.acquire
                                     : selectionMode == 1 ? settings.fit
                                                          : settings.graph;
  // Positions the list does not show keep what they were (on when unset).
  if (flags.size() < n) flags.resize(n, 1);
  // LB_GETSEL gives a positive value for a selected row, 0 otherwise and a negative value on
  // error; only the positive counts as on.
  for (int p = 0; p < shown && p < static_cast<int>(n); ++p)
    flags[static_cast<std::size_t>(p)] =
        platform::SendMessage(list, LB_GETSEL, static_cast<WPARAM>(p), 0) > 0 ? 1 : 0;
}

int TqqScanDlg_Class::DialogExchange_Local() {
  TqqDynSettings& s = settings;
  DlgExchangeCheck(kScanHighAcc, s.highAccuracy);
  // During a run the angle, polarizer, data type and acquired channels are fixed. The acquire mode
  // is therefore replaced by the graph mode, before the list is filled.
  if (running) {
    for (int id : {kScanPol, kScanAngle, kScanDataType, kScanSingle, kScanSelectionIds[0]})
      DlgEnableItem(id, 0);
    if (selectionMode == 0) selectionMode = 2;
  }
  if (exchange_direction != 0) {
    const TqqPSG_Class& g = TqqPSG();
    // Taken afresh at each put: the polarizer position relative to Az1, or a fixed 45 when rceFlag
    // is set.
    polSetting = RceDetConfig.rceFlag != 0 ? 45.0 : static_cast<double>(TqqPolPos()) - g.Az1;
    DlgPutRadio(kScanSelectionIds, 3, selectionMode);
    FillChannelList();
    DlgExchangeComboList(kScanDataType, 3, kScanDataTypes, s.dataTypeChoice);
    DlgExchangeComboList(kScanMode, 4, kScanModes, s.modeChoice);
    // Must come before the range is written to its fields further down.
    ClampRangeToChannels();
  } else {
    // The selection mode changes only by its buttons' handler, which reads
    // the list under the mode it was filled for.
    ReadChannelList();
    DlgExchangeComboList(kScanDataType, 3, kScanDataTypes, s.dataTypeChoice);
    DlgExchangeComboList(kScanMode, 4, kScanModes, s.modeChoice);
    // The choices index kScanTypeCodes at OK, so a value outside the lists must not remain.
    s.dataTypeChoice = std::clamp(s.dataTypeChoice, 0, 2);
    s.modeChoice = std::clamp(s.modeChoice, 0, 3);
  }
  DlgExchangeInt(kScanRevs, s.revs);
  DlgExchangeDouble(kScanPeriod, s.period);
  DlgExchangeDouble(kScanPol, polSetting);
  DlgExchangeDouble(kScanAngle, s.angle);
  DlgExchangeInt(kScanGraphInterval, s.updateInterval);
  DlgExchangeCheck(kScanFit, fitCheck);
  DlgExchangeCheck(kScanGraphUpdate, s.graphUpdate);
  DlgExchangeCheck(kScanSaveIncr, s.saveIncr);
  DlgExchangeInt(kScanSkip, skip);
  DlgExchangeInt(kScanGraphCount, graphCount);
  if (exchange_direction != 0) {
    // In a unit that falls as wavelength rises, such as photon energy, the shorter wavelength has
    // the larger number. Taking min and max keeps the smaller number in the low field.
    const double a = AngstromToSpectral(rangeLow), b = AngstromToSpectral(rangeHigh);
    DlgSetDouble(kScanRangeLow, std::min(a, b));
    DlgSetDouble(kScanRangeHigh, std::max(a, b));
    DlgSetText(kScanRangeUnit, SpectralUnitSymbol());
  } else {
    double a = 0, b = 0;
    DlgGetDouble(kScanRangeLow, a);
    DlgGetDouble(kScanRangeHigh, b);
    // In such a unit rangeLow can now hold the longer wavelength; TqqScanDlg_SelectRange swaps the
    // pair before using it.
    rangeLow = SpectralToAngstrom(a);
    rangeHigh = SpectralToAngstrom(b);
  }
  TqqScanDlg_ShowEstimate();
  return 0;
}

void TqqScanDlg_Class::TqqScanDlg_ShowEstimate() {
  const double t = TqqAcqTimeEstimateOf(settings);
  // Picks a readable unit: 90 stays in minutes, 180 becomes 3.0 hr. and 2880 becomes 2.0 days.
  if (t <= 120)
    estimateText = StrPrintf("(est. max. acq. time = %.1f min.)", t);
  else if (t <= 1440)
    estimateText = StrPrintf("(est. max. acq. time = %.1f hr.)", t / 60);
  else
    estimateText = StrPrintf("(est. max. acq. time = %.1f days)", t / 1440);
  // The text is kept in estimateText even when there is no window to show it.
  if (window != nullptr) DlgSetText(kScanEstimate, estimateText);
}

int TqqScanDlg_Class::BaseDialog_InitDisplay() {
  // The check box edits this copy; OK writes it back to the settings.
  fitCheck = settings.fitRealTime;
  BaseDialog_PutData();
  // A fixed-angle base has its one angle of incidence: nothing to enter.
  if (CurrentAngleBase() == &ManualAngle() && ManualAngle().isFixed != 0) {
    DlgEnableItem(kScanAngle, 0);
    DlgEnableItem(kScanAngleLabel, 0);
  }
  return 1;
}

int TqqScanDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  // Has to run first, since it reads and bounds the two choices that index the table below.
  BaseDialog_GetData();
  TqqDynSettings& s = settings;
  s.fitRealTime = fitCheck;
  // Data type 1 with mode 2, for example, gives the codes 3, 59, 0 and two points per channel.
  const int* codes = kScanTypeCodes[s.dataTypeChoice][s.modeChoice];
  s.pointsPerChannel = s.dataTypeChoice + 1;
  for (int k = 0; k < 3; ++k) s.typeCode[k] = codes[k];
  // Real-time fitting, graph updates and incremental saving are kept only for plain ellipsometric
  // data.
  if (s.dataTypeChoice != 0) s.fitRealTime = 0, s.graphUpdate = 0, s.saveIncr = 0;
  result = 1;
  return 0;
}

// Rebuilds the three channel lists from the range, skip and graph count. The controls are read
// first so that fresh entries count, and the final put redraws the list from the new flags.
void TqqScanDlg_Class::TqqScanDlg_SelectRange() {
  BaseDialog_GetData();
  skip = std::clamp(skip, 0, 50);
  // At least 1, and the case of exactly 1 is handled apart below, because the spacing formula
  // divides by graphCount - 1.
  graphCount = std::clamp(graphCount, 1, 99);
  if (rangeLow > rangeHigh) std::swap(rangeLow, rangeHigh);
  ClampRangeToChannels();
  const int n = ScanChannelCount();
  TqqDynSettings& s = settings;
  s.fit.assign(static_cast<std::size_t>(n), 1);
  s.graph.assign(static_cast<std::size_t>(n), 0);
  s.acquire.assign(static_cast<std::size_t>(n), 0);
  // counter runs through each group of skip + 1 channels in range and t counts those acquired.
  // With skip = 2 and ten channels in range, the 1st, 4th, 7th and 10th are taken and t is 4.
  int counter = 0, t = 0;
  for (int i = 0; i < n; ++i) {
    const double w = TqqChannelWvl(i);
    // The small tolerance keeps a channel whose wavelength equals a limit apart from rounding.
    if (rangeLow <= w + 0.01 && rangeHigh >= w - 0.01) {
      if (counter == 0) s.acquire[static_cast<std::size_t>(i)] = 1, ++t;
      if (++counter > skip) counter = 0;
    }
  }
  // Takes positions among the acquired channels, not channel numbers; those outside the list are
  // ignored.
  auto graph = [&](int position) {
    if (position >= 0 && position < n) s.graph[static_cast<std::size_t>(position)] = 1;
  };
  if (graphCount == 1) {
    graph(t / 2);
  } else {
    // Spreads the graphs evenly from the first acquired channel to the last: t = 11 with three
    // graphs gives positions 0, 5 and 10. When more graphs are asked for than channels exist, some
    // positions repeat and merely set the same flag again.
    for (int k = 0; k < graphCount; ++k)
      graph(static_cast<int>(std::trunc(k * (t - 1.0) / (graphCount - 1) + 0.5)));
  }
  BaseDialog_PutData();
}

// The cases that reach the end of the switch changed something the time estimate uses. The others
// return by themselves.
int TqqScanDlg_Class::DialogProcess(int control, int notification) {
  TqqDynSettings& s = settings;
  switch (control) {
    case kScanRevs:
      if (notification != kScanEnChange) return 0;
      s.revs = std::atoi(platform::GetDlgItemTextS(window, kScanRevs).substr(0, 200).c_str());
      break;
    case kScanSingle:
      BaseDialog_GetData();
      // The dialog ends with result 0 here, so this flag is what tells the request for a single
      // measurement from other endings with 0.
      singleRequested = 1;
      platform::EndDialog(window, 0);
      return 1;
    case kScanList:
      // Only the acquired channels affect the estimate; fit and graph selections are read at the
      // next get.
      if (notification != kScanLbnSelChange || selectionMode != 0) return 0;
      exchange_direction = 0;
      ReadChannelList();
      break;
    case kScanPeriod:
      if (notification != kScanEnChange) return 0;
      s.period = std::atoi(platform::GetDlgItemTextS(window, kScanPeriod).c_str());
      break;
    case kScanHighAcc: s.highAccuracy = DlgIsChecked(kScanHighAcc) ? 1 : 0; break;
    case 3004:
    case 31121:
    case 31122:
      // The get stores the list under the old mode, then the mode changes and the put refills the
      // list. Any other order would write one list's selection into another's flags.
      BaseDialog_GetData();
      selectionMode = control == 3004 ? 0 : control == 31121 ? 1 : 2;
      BaseDialog_PutData();
      return 1;
    // Returns at once, because the put inside has already refreshed the estimate.
    case kScanSelectRange: TqqScanDlg_SelectRange(); return 0;
    default: return 0;
  }
  TqqScanDlg_ShowEstimate();
  return 0;
}
