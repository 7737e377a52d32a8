// The prism experiment's object and its dialog: the settings typed in
// (clamped to their ranges as they are read), the calibration list, the run
// commands with their busy guard, Abort and Exit, the status lines, and the
// closing of the dialog and of the log.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/mono/mono.h"
#include "hardware/prism/bf_fitter.h"
#include "hardware/prism/prism_experiment.h"
#include "hardware/psg/psg_current.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "reports/rtf_window.h"

int PrismDependencyTest = 0;

// The one experiment is built at the first call and lives until the program ends, so settings and
// calibration entries survive the closing of the dialog.
PrismDeviation_Class& PrismExperiment() {
  static PrismDeviation_Class experiment;
  return experiment;
}

PrismDeviation_Class::PrismDeviation_Class() {
  template_name = "DRUX_PRISM_DLG";
  channel.Reset();
  channel.noDialog = 1;
  channel.skipAfterOverload = 1;
}

PrismDeviation_Class::~PrismDeviation_Class() = default;

// Only grows the two arrays, in step, and leaves entryCount alone. Growing can move the entries,
// so a reference into list taken before the call must not be used after it. New sort indices start
// at -1; a count of zero or less is refused with -1.
int PrismDeviation_Class::PrismFitterSlots(int count) {
  if (count <= 0) return -1;
  if (static_cast<int>(list.size()) >= count) return 0;
  list.resize(static_cast<std::size_t>(count));
  sortedIndex.resize(static_cast<std::size_t>(count), -1);
  return 0;
}

// Three compare-and-swap steps put the index values in order min, estimate, max. From 1.6, 1.5,
// 1.4 the first gives 1.5, 1.6, 1.4, the second 1.5, 1.4, 1.6 and the third 1.4, 1.5, 1.6, so the
// last one is not a repetition to be removed.
void PrismDeviation_Class::PrismClampSettings() {
  if (indexEstimate < indexMin) std::swap(indexEstimate, indexMin);
  if (indexMax < indexEstimate) std::swap(indexMax, indexEstimate);
  if (indexEstimate < indexMin) std::swap(indexEstimate, indexMin);
  liquidcellwindow = std::clamp(liquidcellwindow, 0.0, 5.0);
  deviationnum = std::clamp(deviationnum, 3, 101);
  // The sign is dropped before the clamp, so a typed -2 counts as 2 and does not fall to the lower
  // limit of 0.1.
  deviationrange = std::clamp(std::fabs(deviationrange), 0.1, 10.0);
  scatterrange = std::clamp(std::fabs(scatterrange), 0.2, 10.0);
  scatterstep = std::clamp(std::fabs(scatterstep), 0.01, 0.5);
  polarizer = std::clamp(polarizer, -360.0, 360.0);
  revs = std::clamp(revs, 1, 500);
}

// One list serves both directions: with exchange_direction 0 the controls are read into the
// fields, otherwise the fields are shown. The caller sets the direction first, as it is a member
// that keeps its last value.
void PrismDeviation_Class::PrismDlg_ExchangeSettings() {
  DlgExchangeDoubleFmt(4502, indexEstimate, "%.4f");
  DlgExchangeDoubleFmt(4508, indexMin, "%.3f");
  DlgExchangeDoubleFmt(4503, indexMax, "%.3f");
  DlgExchangeInt(4509, revs);
  DlgExchangeCheck(4597, kinterleave);
  DlgExchangeCheck(4558, abortonerror);
  DlgExchangeCheck(4559, wvlrepeatok);
  DlgExchangeCheck(4562, logExtraGraphs);
  // With the box on, the debug level is raised to at least extraGraphsLevel; with it off, a level
  // no higher than that drops to 0 and a higher one stays. With extraGraphsLevel 2, switching on
  // turns 0 into 2 and leaves 5, and switching off turns 2 into 0 and leaves 5.
  if (logExtraGraphs != 0)
    debugLevel = std::max(debugLevel, extraGraphsLevel);
  else if (debugLevel <= extraGraphsLevel)
    debugLevel = 0;
  DlgExchangeCheck(4598, testExtinction);
  DlgExchangeCheck(4577, testRepeatFirst);
  DlgExchangeCheck(4578, testAlwaysCal);
  DlgExchangeDoubleFmt(4565, testStart, "%.5g");
  DlgExchangeDoubleFmt(4564, testEnd, "%.5g");
  DlgExchangeInt(4566, testPoints);
  DlgExchangeInt(4592, testLoops);
  DlgExchangeDoubleFmt(4518, angABC, "%.4f");
  DlgExchangeDoubleFmt(4519, angCBD, "%.2f");
  DlgExchangeTextN(4604, comment, 120);
  PrismDlg_ExchangeWindowCombo();
  DlgExchangeDoubleFmt(4595, liquidcellwindow, "%.2f");
  DlgExchangeCheck(4587, ztracking);
  DlgExchangeDoubleFmt(4585, detarm, "%.1f");
  DlgExchangeInt(4557, deviationnum);
  DlgExchangeDouble(4556, deviationrange);
  DlgExchangeDouble(4554, scatterrange);
  DlgExchangeDouble(4555, scatterstep);
  DlgExchangeCheck(4542, simcalibration);
  DlgExchangeCheck(4590, edgeForce);
  DlgExchangeCheck(4591, zerocal);
  DlgExchangeDouble(4543, polarizer);
  // Paired with the values below by position. The ids do not run in order (4528 follows 4530), so
  // the two arrays must be edited together.
  const int ids[9] = {4522, 4524, 4526, 4529, 4530, 4528, 4531, 4532, 4533};
  double* values[9] = {&xyzcal[0],   &xyzcal[1],   &xyzcal[2],   &xyzdata1[0], &xyzdata1[1],
                       &xyzdata1[2], &xyzdata2[0], &xyzdata2[1], &xyzdata2[2]};
  for (int i = 0; i < 9; ++i) DlgExchangeDouble(ids[i], *values[i]);
  DlgExchangeDouble(4586, xapex);
  DlgExchangeDouble(4584, zapex);
  // These three are the y values of xyzcal, xyzdata1 and xyzdata2, of use only where yAbility is
  // set.
  for (int id : {4524, 4530, 4532}) DlgEnableItem(id, yAbility);
  PrismDlg_ExchangeWavelengths();
  PrismDlg_ExchangeSlits();
  // Runs after all the fields are read, since the clamps compare them with each other. The
  // selection is stored before P_wvllistcnt, which counts from the stored flags. Corrected values
  // appear in the controls at the next exchange in the other direction.
  if (exchange_direction == 0) {
    PrismClampSettings();
    PrismDlg_StoreListSelection();
    P_wvllistcnt();
  }
  const int radios[3] = {4581, 4582, 4583};
  for (int i = 0; i < 3; ++i) {
    if (window != nullptr) DlgSetText(radios[i], PrismMedia[i].name);
    if (i > 0) DlgShowItem(radios[i], PrismMedia[i].kind >= 0 ? 1 : 0);
  }
  DlgEnableItem(4581, PrismMedia[0].kind >= 0 ? 1 : 0);
  // A saved mode can point at an ambient medium that has no valid record, whose button is hidden
  // above; it falls back to the first medium before the radio group is exchanged.
  if ((ambientmode == 1 || ambientmode == 2) && PrismMedia[ambientmode].kind < 0) ambientmode = 0;
  DlgExchangeRadio(radios, 3, ambientmode);
}

// The window combo offers the named window records only (an empty name
// shows as "none"; at least one line), and the mode stays among them.
void PrismDeviation_Class::PrismDlg_ExchangeWindowCombo() {
  int lines = 0;
  for (int i = 3; i < 6; ++i)
    if (PrismMedia[i].name[0] != '\0') ++lines;
  lines = std::max(lines, 1);
  std::vector<std::string> names;
  for (int i = 0; i < lines; ++i)
    names.emplace_back(PrismMedia[3 + i].name[0] != '\0' ? PrismMedia[3 + i].name : "none");
  // Clamped before the exchange so that a saved mode names a line on offer, and again after it so
  // that the value read back does too.
  liquidcellwindowmode = std::clamp(liquidcellwindowmode, 0, lines - 1);
  // The pointers are taken only once names is complete, because a growing vector may move its
  // strings and leave earlier pointers dangling.
  std::vector<const char*> texts;
  for (const std::string& n : names) texts.push_back(n.c_str());
  DlgExchangeComboList(4603, lines, texts.data(), liquidcellwindowmode);
  liquidcellwindowmode = std::clamp(liquidcellwindowmode, 0, lines - 1);
}

// The measurement's wavelengths: the grid in the display unit, or the
// discrete list (stored in Angstrom, shown in the display unit, sorted as
// it is read).
void PrismDeviation_Class::PrismDlg_ExchangeWavelengths() {
  DlgExchangeDouble(31115, WvlStart);
  DlgExchangeDouble(31116, WvlEnd);
  DlgExchangeDouble(31117, WvlBy);
  ScanSettings.WvlNum = std::clamp(ScanSettings.WvlNum, 1, kWvlListMax);
  DlgExchangeComboNumber(230, kWvlListMax, ScanSettings.WvlNum);
  // The second clamp guards the value just read: the sort below uses it as its end and must stay
  // within the kWvlListMax entries.
  ScanSettings.WvlNum = std::clamp(ScanSettings.WvlNum, 1, kWvlListMax);
  double* w = ScanSettings.WvlList;
  for (int i = 0; i < kWvlListMax; ++i) {
    if (exchange_direction != 0) {
      DlgSetDoubleFmt(231 + i, AngstromToSpectral(w[i]), "%g");
    } else {
      double v = AngstromToSpectral(w[i]);
      DlgGetDouble(231 + i, v);
      w[i] = SpectralToAngstrom(v);
    }
  }
  // Only the entries in use are sorted, and by their Angstrom values. In eV the list therefore
  // shows falling numbers: 4000 and 8000 Angstrom appear as about 3.1 and 1.55.
  if (exchange_direction == 0) std::sort(w, w + ScanSettings.WvlNum);
  PrismDlg_ExchangeSkipRange();
}

// A generator with a wavelength range to skip (one its lamp or detectors
// cannot use) offers the skip as a check box: on when the configuration
// says so, and what the box shows when read, which the scan list follows.
void PrismDeviation_Class::PrismDlg_ExchangeSkipRange() {
  PSG_Class* psg = CurrentPsg();
  if (psg == nullptr || psg->WvlSkipRange <= 0) return;
  psg->WvlSkipMode = psg->WvlSkipRange == 2 ? 1 : 0;
  DlgShowItem(3334, 1);
  if (window != nullptr)
    DlgSetText(3334, StrPrintf("Skip Wavelength Range: %.2f - %.2f %s",
                               AngstromToSpectral(psg->WvlSkipMin),
                               AngstromToSpectral(psg->WvlSkipMax), SpectralUnitSymbol()));
  DlgExchangeCheck(3334, psg->WvlSkipMode);
}

// The monochromator's slits and detector as the runs use them: the slit
// controls only with adjustable slits, the widest entrance slit within the
// monochromator's limits, the autoranging switch and its minimum, the
// auxiliary detector where there is one.
void PrismDeviation_Class::PrismDlg_ExchangeSlits() {
  Mono_Class* m = CurMono;
  const int slits = m != nullptr && m->HasSlits != 0 ? 1 : 0;
  DlgExchangeCheck(3000, ScanSettings.RTAutoSlit);
  DlgExchangeDoubleFmt(3008, ScanSettings.RTMinSlit, "%.4g");
  if (m != nullptr) {
    DlgExchangeDoubleFmt(123, m->SlitSet, "%.4g");
    // Only a typed slit is clamped. The middle slit then follows the entrance slit unless it is
    // independent, so the copy has to come after the clamp.
    if (exchange_direction == 0) {
      m->SlitSet = std::clamp(m->SlitSet, m->SlitFloor, m->SlitMax);
      if (m->MidSlitIndependent == 0) m->MidSlitSet = m->SlitSet;
    }
    DlgExchangeCheck(103, m->UseAuxRT);
    // Forced off in both directions, so a setting kept from an earlier configuration cannot select
    // an auxiliary detector that is not active.
    if (m->AuxRTActive == 0) m->UseAuxRT = 0;
  }
  for (int id : {3000, 3008, 123}) DlgEnableItem(id, slits);
  DlgEnableItem(103, m != nullptr && m->AuxRTActive != 0 ? 1 : 0);
}

// A new display unit: the grid and the list read in the old unit, then
// shown in the new one.
void PrismDeviation_Class::PrismDlg_UnitChange(int unit) {
  if (unit < 0 || unit > 6 || unit == SpectralUnit) return;
  exchange_direction = 0;
  PrismDlg_ExchangeWavelengths();
  SpectralUnitSwitch(SpectralUnit, unit);
  exchange_direction = 1;
  PrismDlg_ExchangeWavelengths();
  DlgPutText(31118, SpectralUnitSymbol());
  DlgPutText(31119, SpectralUnitSymbol());
  // The highlighting is saved first because the refill empties the list box and rebuilds each
  // line's selection from the stored flag.
  PrismDlg_StoreListSelection();
  PrismDlg_ListRefill();
}

// The test panel is the strip right of the hidden corner box 31003: in test
// mode the dialog reaches to the box's right edge, else it ends at its left
// edge, and it moves by half the box's width as it changes, so that it
// stays about where it was.
void PrismDeviation_Class::PrismDlg_ShowTestPanel() {
  if (window == nullptr) return;
  HWND corner = platform::GetDlgItem(window, 31003);
  RECT c{}, d{};
  if (corner == nullptr || !platform::GetWindowRect(corner, &c) ||
      !platform::GetWindowRect(window, &d))
    return;
  const int half = (c.right - c.left) / 2;
  // The window's present extent, not testmode, tells whether the strip is showing. Only a real
  // change shifts the left edge; otherwise the dialog would creep sideways at each exchange, as
  // this runs every time.
  const bool wide = d.right > c.left;
  int left = d.left;
  int right = 0;
  if (testmode != 0) {
    right = c.right + 1;
    if (!wide) left -= half;
  } else {
    right = c.left;
    if (wide) left += half;
  }
  platform::MoveWindow(window, left, d.top, right - d.left, c.bottom - d.top, true);
}

// The nine list edits in two columns: 231 .. 235 under each other at the
// spacing of the first two, 236 .. 239 beside 232 .. 235.
void PrismDeviation_Class::PrismDlg_LayOutList() {
  if (window == nullptr) return;
  // Gives a control's position and size, or false if it is missing, in which case nothing is
  // moved. GetWindowRect answers in screen coordinates while MoveWindow places a child in its
  // parent's client area, hence the conversion.
  auto place = [&](int id, POINT* at, int* cx, int* cy) {
    HWND item = platform::GetDlgItem(window, id);
    RECT r{};
    if (item == nullptr || !platform::GetWindowRect(item, &r)) return false;
    at->x = r.left, at->y = r.top;
    platform::ScreenToClient(window, at);
    *cx = r.right - r.left, *cy = r.bottom - r.top;
    return true;
  };
  POINT first{}, second{}, column2{};
  int cx = 0, cy = 0, cx2 = 0, cy2 = 0;
  if (!place(231, &first, &cx, &cy) || !place(232, &second, &cx, &cy) ||
      !place(236, &column2, &cx2, &cy2))
    return;
  // With 231 at 40 and 232 at 64 the step is 24, so the first column stands at 40, 64, 88, 112 and
  // 136 and the second starts at 64. The two reference edits land where they were, so repeated
  // calls change nothing.
  const int dy = second.y - first.y;
  for (int i = 0; i < 5; ++i)
    platform::MoveWindow(platform::GetDlgItem(window, 231 + i), first.x, first.y + i * dy, cx, cy,
                         true);
  for (int i = 0; i < 4; ++i)
    platform::MoveWindow(platform::GetDlgItem(window, 236 + i), column2.x, second.y + i * dy, cx2,
                         cy2, true);
}

// Runs after PrismDlg_ExchangeSettings, whose liquidcellwindow value it needs for windowInUse. The
// enabling further down is done only when the fields are being shown.
void PrismDeviation_Class::PrismDlg_UpdateControls() {
  PrismDlg_ShowTestPanel();
  const int grid[2] = {31004, 31017};
  DlgExchangeRadio(grid, 2, ScanSettings.WvlDiscrete);
  PrismDlg_LayOutList();
  DlgExchangeCheck(4602, liquidcell);
  // The thickness in use is 0 without a cell, while liquidcellwindow keeps the typed value for
  // when the cell is switched on again.
  windowInUse = liquidcell != 0 ? liquidcellwindow : 0;
  DlgEnableItem(4595, liquidcell);
  DlgEnableItem(4603, liquidcell);
  if (exchange_direction == 1) {
    static const char* const kUnits[] = {"Ang", "nm", "eV", "\xB5m", "1/cm", "THz", "GHz"};
    int unit = std::clamp(SpectralUnit, 0, 6);
    DlgExchangeComboList(28775, 7, kUnits, unit);
    DlgPutText(31118, SpectralUnitSymbol());
    DlgPutText(31119, SpectralUnitSymbol());
    const int list = ScanSettings.WvlDiscrete != 0 ? 1 : 0;
    for (int id : {31007, 31009, 230, 31119}) DlgEnableItem(id, list);
    // Only edits within the count can be typed in: with the list chosen and WvlNum 4, 231 to 234
    // are enabled and the rest are grey.
    for (int i = 0; i < kWvlListMax; ++i)
      DlgEnableItem(231 + i, list != 0 && i < ScanSettings.WvlNum ? 1 : 0);
    for (int id : {31115, 31116, 31117}) DlgEnableItem(id, list == 0 ? 1 : 0);
    DlgEnableItem(4563, PrismLogFile.window != nullptr ? 1 : 0);
    DlgEnableItem(4579, entryCount > 0 ? 1 : 0);
    DlgEnableItem(4537, entryCount > 0 ? 1 : 0);
  }
}

// With no window there are no controls to read, so a read only clamps the fields. A run started
// without the dialog thus still gets values within their ranges.
int PrismDeviation_Class::DialogExchange_Local() {
  if (window == nullptr) {
    if (exchange_direction == 0) PrismClampSettings();
    return 0;
  }
  PrismDlg_ExchangeSettings();
  PrismDlg_UpdateControls();
  return 0;
}

void PrismDeviation_Class::PrismDlg_ShowStatus() {
  if (window != nullptr) {
    DlgPutText(4511, status1);
    DlgPutText(4510, statusPrefix + statusSuffix);
  }
  WaitWithMessages(1);
}

void PrismDeviation_Class::PrismStatus(const std::string& line1) {
  status1 = line1;
  PrismDlg_ShowStatus();
}

// Puts the dialog back to idle, at opening and again after the tests and the tip alignment. As
// simcalibration is set from OfflineMode each time, a change made in box 4542 lasts only until the
// next call.
int PrismDeviation_Class::PrismDlg_InitDisplay() {
  busyFlag = 0;
  statusPrefix = "Idle ";
  statusSuffix = PrismLogFile.path;
  status1.clear();
  // Against the controller every signal crosses the link; only the offline
  // instrument computes its signals.
  simcalibration = OfflineMode.load() != 0 ? 1 : 0;
  if (CurMono != nullptr && CurMono->HasSlits == 0) ScanSettings.RTAutoSlit = 0;
  DlgShowItem(14000, 0);
  DlgEnableItem(14000, 0);
  if (PSG_Class* psg = CurrentPsg()) psg->Transmission = 0;
  DlgShowItem(4559, (wvlrepeatok != 0 || testmode != 0) ? 1 : 0);
  DlgShowItem(4542, (OfflineMode.load() != 0 || debugLevel >= 11 || simcalibration != 0) ? 1 : 0);
  // The list box is refilled from the entries the experiment still holds, so a reopened dialog
  // shows earlier calibrations.
  PrismDlg_ListRefill();
  exchange_direction = 1;
  DialogExchange_Local();
  PrismDlg_ShowStatus();
  return 1;
}

int PrismDeviation_Class::BaseDialog_InitDisplay() { return PrismDlg_InitDisplay(); }

int PrismDeviation_Class::PrismDlg_OkLocal(INT_PTR& result) {
  exchange_direction = 0;
  DialogExchange_Local();
  if (PrismLogFile.window != nullptr) PrismAddComment();
  if (logWindow != nullptr) RtfWindow_Save(logWindow, nullptr);
  // OK pressed while the tip alignment measures (its loop pumps this
  // dialog's messages): its keys go with the dialog, and the loop is asked
  // to end, which it would otherwise never be once the hook is gone.
  if (tipHook != 0) {
    platform::RemoveThreadKeyFilter(tipHook);
    WaitWithMessages(1);
    tipStopRequest = 1;
  }
  tipHook = 0;
  tipActive = 0;
  exchange_direction = 0;
  DialogExchange_Local();
  result = 1;
  return 0;
}

int PrismDeviation_Class::BaseDialog_OkLocal(INT_PTR& result) { return PrismDlg_OkLocal(result); }

int PrismDeviation_Class::PrismDlg_CancelLocal(INT_PTR& result) {
  // While a procedure is busy or running, the answer only decides whether a stop is requested;
  // either way 1 is returned and no settings are read. stopFlag is a request which the procedure
  // has to notice itself.
  if (busyFlag != 0 || running != 0) {
    if (platform::MessageBox(window, "Stop curent measurement procedure?", "Abort?",
                             platform::kMbYesNo | platform::kMbIconQuestion) == IDYES) {
      stopFlag = 1;
      if (running != 0) PrismStatus("Stopping measurement procedure.");
    }
    result = 0;
    return 1;
  }
  // Even Cancel reads the controls: typed settings are kept and not rolled back, and PrismDlg_Show
  // saves them afterwards.
  exchange_direction = 0;
  DialogExchange_Local();
  if (PrismLogFile.window != nullptr) PrismAddComment();
  if (logWindow != nullptr) RtfWindow_Save(logWindow, nullptr);
  result = 0;
  return 0;
}

int PrismDeviation_Class::BaseDialog_CancelLocal(INT_PTR& result) {
  return PrismDlg_CancelLocal(result);
}

int PrismDeviation_Class::PrismDlg_CloseLog(int keepControls) {
  // The exchange also fetches the comment text, so it must precede PrismAddComment for the log to
  // receive what was typed last.
  if (keepControls == 0 && window != nullptr) {
    exchange_direction = 0;
    DialogExchange_Local();
  }
  if (PrismLogFile.window != nullptr) PrismAddComment();
  if (logWindow != nullptr) RtfWindow_Save(logWindow, nullptr);
  // The log window is also held by BF_LogWindow and by each entry's fitter. All of these are
  // cleared before the log closes, so that none is left pointing at a window that is gone.
  BF_LogWindow = nullptr;
  for (Entry& e : list)
    if (e.fitter) e.fitter->logWindow = nullptr;
  PrismLog_Close();
  logWindow = nullptr;
  runNumber = fileNumber = reservedCount = 0;
  return 0;
}

void PrismDeviation_Class::PrismDlg_ListRefill() {
  if (window == nullptr) return;
  platform::SendDlgItemMessage(window, 4520, LB_RESETCONTENT, 0, 0);
  // Both limits are needed: list may have more slots than entries in use, and entryCount must not
  // run past list. Slots without a fitter get no line.
  for (int e = 0; e < entryCount && e < static_cast<int>(list.size()); ++e)
    if (list[static_cast<std::size_t>(e)].fitter)
      PrismDlg_ListInsert(e, list[static_cast<std::size_t>(e)].wavelength,
                          list[static_cast<std::size_t>(e)].selected);
}

// Adds one line at its place by wavelength and returns its position, or 0 without a window. The
// entry must be a valid index into list, as it is used unchecked.
int PrismDeviation_Class::PrismDlg_ListInsert(int entry, double wavelength, int select) {
  static const char* const kPrismListFormats[] = {"%.1f \xC5", "%.2f nm", "%.3f eV", "%.5f \xB5m",
                                                  "%.1f 1/cm"};
  const int unit = SpectralUnit >= 0 && SpectralUnit <= 4 ? SpectralUnit : 0;
  std::string text = StrPrintf(kPrismListFormats[unit], AngstromToSpectral(wavelength));
  const Entry& e = list[static_cast<std::size_t>(entry)];
  // The status decides how much the line tells: at 2 an entry may read "632.80 nm, 1.515000", at 3
  // and above it also ends in " k".
  if (e.status > 1 && e.fitter) text += StrPrintf(", %.6f", e.fitter->n);
  if (e.status > 2) text += " k";
  if (window == nullptr) return 0;
  const int lines = static_cast<int>(platform::SendDlgItemMessage(window, 4520, LB_GETCOUNT, 0, 0));
  // The new line goes before the first one with a longer wavelength, else to the end. Inserting
  // 5000 among 4000, 5000 and 6000 gives position 2, after its equal. Stored wavelengths are
  // compared, so the order does not depend on the display unit.
  int pos = lines;
  for (int i = 0; i < lines; ++i) {
    const int other = static_cast<int>(
        platform::SendDlgItemMessage(window, 4520, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    if (other >= 0 && other < static_cast<int>(list.size()) &&
        list[static_cast<std::size_t>(other)].wavelength > wavelength) {
      pos = i;
      break;
    }
  }
  platform::SendDlgItemMessage(window, 4520, LB_INSERTSTRING, static_cast<WPARAM>(pos),
                               reinterpret_cast<LPARAM>(text.c_str()));
  // The line carries its entry's index, since the order in the box differs from that in list.
  // Removing a line and storing the selection both find the entry through it.
  platform::SendDlgItemMessage(window, 4520, LB_SETITEMDATA, static_cast<WPARAM>(pos), entry);
  if (select != 0) platform::SendDlgItemMessage(window, 4520, LB_SETSEL, 1, pos);
  return pos;
}

// Takes only the line out of the box; the entry itself stays in list. The line is found by its
// stored index, not by its position.
void PrismDeviation_Class::PrismDlg_ListRemove(int entry) {
  if (window == nullptr) return;
  const int lines = static_cast<int>(platform::SendDlgItemMessage(window, 4520, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < lines; ++i)
    if (platform::SendDlgItemMessage(window, 4520, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) ==
        entry) {
      platform::SendDlgItemMessage(window, 4520, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
      return;
    }
}

// Copies the highlighting into the entries' selected flags, which the counts and a refill work
// from. LB_GETSEL gives a negative value on error, so only a positive one counts as selected. An
// entry without a line keeps its flag.
void PrismDeviation_Class::PrismDlg_StoreListSelection() {
  if (window == nullptr) return;
  const int lines = static_cast<int>(platform::SendDlgItemMessage(window, 4520, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < lines && i < entryCount; ++i) {
    const int e = static_cast<int>(
        platform::SendDlgItemMessage(window, 4520, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    if (e >= 0 && e < static_cast<int>(list.size()))
      list[static_cast<std::size_t>(e)].selected =
          platform::SendDlgItemMessage(window, 4520, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 ? 1
                                                                                               : 0;
  }
}

void PrismDeviation_Class::PrismDlg_SelectAll(int select) {
  // With -1 as the line, LB_SETSEL applies to the whole multiple-selection box. The flags are then
  // stored from the box, so without a window they do not change.
  if (window != nullptr) platform::SendDlgItemMessage(window, 4520, LB_SETSEL, select, -1);
  PrismDlg_StoreListSelection();
}

// The counts are nested, not separate: selected entries with status 1, 2 and 3 give selectedCount
// 3, measuredCount 2 and refinedCount 1. Entries that are not selected count nowhere.
void PrismDeviation_Class::P_wvllistcnt() {
  selectedCount = measuredCount = refinedCount = 0;
  for (int e = 0; e < entryCount && e < static_cast<int>(list.size()); ++e) {
    const Entry& x = list[static_cast<std::size_t>(e)];
    if (x.selected == 0) continue;
    ++selectedCount;
    if (x.status > 1) ++measuredCount;
    if (x.status > 2) ++refinedCount;
  }
}

// Returns 1 if the log cannot be opened, and the caller must then skip its test. Otherwise it
// passes the debug level and the log window on to the shared fitter code, which the tests use
// next.
int PrismDeviation_Class::PrismTestHeader(const char* started) {
  if (PrismAddComment() != 0) {
    DlgErrorBox("Unable to open log file", 0, nullptr);
    return 1;
  }
  if (logWindow != nullptr) {
    RtfWindow_Show(logWindow);
    RtfWindow_NewLine(logWindow, 2);
    RtfWindow_TextLine(logWindow, TimeString24(), 1);
    RtfWindow_TextLine(logWindow, started, 1);
    RtfWindow_Save(logWindow, nullptr);
  }
  PrismBF().debugLevel = debugLevel;
  BF_LogWindow = logWindow;
  return 0;
}

int PrismDeviation_Class::DialogProcess(int control, int notification) {
  return PrismDlg_DialogProcess(control, notification);
}

// Stop and Exit come before the busy check, because while a procedure runs that check drops every
// other command. What passes it runs with busyFlag set, usually reading the controls first, doing
// the work, then showing the fields again. The result is 1 for a handled command and 0 otherwise.
int PrismDeviation_Class::PrismDlg_DialogProcess(int control, int notification) {
  if (control == 4513) stopFlag = 1;
  if (control == 4560 && (busyFlag != 0 || running != 0)) {
    if (platform::MessageBox(window, "Stop curent measurement procedure?", "Abort?",
                             platform::kMbYesNo | platform::kMbIconQuestion) != IDYES)
      return 0;
    stopFlag = 1;
    if (running != 0) PrismStatus("Stopping measurement procedure.");
    return 0;
  }
  // A running procedure lets the dialog's messages through, so a second button press can arrive
  // here inside the first. It is ignored, which keeps two procedures from running at once.
  if (busyFlag != 0) return 0;
  // The destructor clears the flag on each of the many returns below; a flag left set would block
  // all later commands.
  struct PrismBusy {
    int& flag;
    explicit PrismBusy(int& f) : flag(f) { flag = 1; }
    ~PrismBusy() { flag = 0; }
    PrismBusy(const PrismBusy&) = delete;
    PrismBusy& operator=(const PrismBusy&) = delete;
  } busyScope(busyFlag);
  auto get = [&] {
    exchange_direction = 0;
    DialogExchange_Local();
  };
  // The controls shown again and, after a command, the dialog repainted.
  auto show = [&] {
    exchange_direction = 1;
    DialogExchange_Local();
  };
  auto put = [&] {
    show();
    if (window != nullptr) platform::InvalidateRect(window, nullptr, true);
  };
  // Used where a procedure writes to the log: the comment is added and the whole display goes back
  // to idle, which put alone does not do.
  auto endTest = [&] {
    if (PrismLogFile.window != nullptr) PrismAddComment();
    status1.clear();
    PrismDlg_InitDisplay();
  };
  switch (control) {
    case 230:
      if (notification != 9) return 0;
      get();
      show();
      return 1;
    case 31004:
    case 31017:
      if (notification != 0) return 0;
      get();
      // Set after the read, because that exchange covers this radio pair too and would overwrite
      // it.
      ScanSettings.WvlDiscrete = control == 31017 ? 1 : 0;
      put();
      return 1;
    case 28775: {
      if (notification != 9) return 0;
      int unit = SpectralUnit;
      DlgGetComboSel(28775, unit);
      // No read comes first here: PrismDlg_UnitChange reads the wavelengths itself while the old
      // unit still applies.
      PrismDlg_UnitChange(unit);
      return 1;
    }
    case 4602:
      if (notification != 0) return 0;
      liquidcell = liquidcell != 0 ? 0 : 1;
      // Switching the cell on also switches z tracking on; switching it off leaves z tracking as
      // it is.
      if (liquidcell != 0 && ztracking == 0) ztracking = 1;
      put();
      return 1;
    case 4514:
    case 4515:
    case 4516: {
      get();
      static const char* const kStatus[] = {"test1 ungraph  ...", "test2 fit slots  ...",
                                            "test3 regraph  ..."};
      static const char* const kStarted[] = {"dPrismTest1 Started", "dPrismTest2 Started",
                                             "dPrismTest3 Started"};
      const int t = control - 4514;
      PrismStatus(kStatus[t]);
      put();
      if (PrismTestHeader(kStarted[t]) != 0) return 1;
      if (control == 4514) {
        PrismBF().bf_ungraph(0);
      } else if (control == 4515) {
        PrismBF().bf_ungraph(0);
        FitTest(0);
      } else {
        PrismBF().BF_GraphSlots(0, -999, 0);
      }
      endTest();
      return 1;
    }
    case 4537:
      get();
      if (entryCount > 0 && platform::MessageBox(window, "Clear all current calibration entries?",
                                                 "", platform::kMbYesNo) == IDYES) {
        if (window != nullptr) platform::SendDlgItemMessage(window, 4520, LB_RESETCONTENT, 0, 0);
        // The box is emptied before the entries because its lines hold their indices.
        // currentFitter and entryCount are reset along with the list, so nothing refers to entries
        // that are gone.
        list.clear();
        currentFitter = nullptr;
        entryCount = 0;
        if (PrismLogFile.window != nullptr &&
            platform::MessageBox(window, "Close out current minimum-deviation log file?", "",
                                 platform::kMbYesNo) == IDYES)
          PrismDlg_CloseLog(0);
      }
      put();
      return 1;
    // Reached only when idle, since a busy Exit has already returned above.
    case 4560: return static_cast<int>(DialogIDOK(0));
    case 4563:
      get();
      PrismDlg_CloseLog(0);
      put();
      return 1;
    case 4513: return 1;
    default: break;
  }
  switch (control) {
    case 4512:
      get();
      PrismDlg_TipAlign();
      endTest();
      return 1;
    case 4536:
      get();
      PrismDlg_Calibrate();
      status1.clear();
      put();
      return 1;
    case 4540:
    case 4541: {
      get();
      // The refit of the stored points: Ctrl+Alt+Shift in test mode.
      const int refit = testmode != 0 && (platform::GetKeyState(VK_CONTROL) & 0x8000) != 0 &&
                                (platform::GetKeyState(VK_MENU) & 0x8000) != 0 &&
                                (platform::GetKeyState(VK_SHIFT) & 0x8000) != 0
                            ? 1
                            : 0;
      if (control == 4540)
        PrismDlg_MeasureN(refit, refit);
      else
        PrismDlg_MeasureK(refit, refit);
      status1.clear();
      put();
      return 1;
    }
    case 4579:
      get();
      PrismDlg_SaveIndexValues();
      put();
      return 1;
    default: break;
  }
  // Each case does its own read, so a control not listed returns 0 without any exchange, and an
  // edit still being typed in is neither read nor rewritten.
  switch (control) {
    case 4567:
    case 4568:
    case 4569:
    case 4571:
    case 4572:
    case 4573:
    case 4574:
    case 4576:
    case 4580:
      get();
      PrismDlg_Tests(control);
      put();
      return 1;
    default: return 0;
  }
}

// Settles the debug level, runs the dialog until it closes and saves the settings. The write at
// the end stores the fields as they stand, so MinDeviationConfig must have read them before the
// dialog is shown.
void PrismDlg_Show(int level) {
  PrismDeviation_Class& p = PrismExperiment();
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  // The order of the three tests matters. Outside test mode, level 20 first drops to 0, is raised
  // to extraGraphsLevel, say 5, if extra graphs are on, and is then capped at 2. In test mode 20
  // stays 20.
  if (level > 10 && p.testmode == 0) level = 0;
  if (level <= 0 && p.logExtraGraphs != 0) level = p.extraGraphsLevel;
  if (level > 2 && p.testmode == 0) level = 2;
  // Set before the dialog opens, because its first display already uses the level to decide
  // whether box 4542 is shown.
  p.debugLevel = level;
  if (level > 100)
    ShowInfoBox("Prism debug level: maximum");
  else if (level > 10)
    ShowInfoBox("Prism debug level: medium");
  const INT_PTR r = DialogDisplay(&p);
  // The experiment outlives its dialog, and every procedure takes a set
  // window for an open one: a closed dialog's handle would have a later
  // run read its settings as zeros and fill a list that no longer exists.
  p.window = nullptr;
  p.DialogDisplayFinish(r);
  // Written whatever the dialog returned, since OK and Cancel have both read the controls into the
  // fields by then.
  MinDeviationConfig(0);
}
