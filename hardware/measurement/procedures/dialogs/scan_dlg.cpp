/*
 * Runs the settings dialogs of the ellipsometric scan and the R&T scan over one shared base. The
 * dialogs edit the global scan settings, generator and monochromator directly, so a snapshot is
 * taken at opening and Cancel writes it back. An exchange first binds controls to values, in the
 * direction exchange_direction gives (0 reads the controls, otherwise they are filled), then
 * refreshes what depends on them. Commands usually read the controls, change a setting and put
 * everything out again. The map, style and list settings are shared by both dialogs, so each one
 * corrects combinations it does not offer.
 */
#include "hardware/measurement/procedures/dialogs/scan_dlg.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/profile_files.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/data_set.h"
#include "hardware/link/attachments.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/procedures/dialogs/scan_option_dlgs.h"
#include "hardware/measurement/procedures/dialogs/scan_type_lists.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/measurement/procedures/scan_summary.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/psg/psg_current.h"
#include "model/optics/model.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// Each triple is ordered start, end, step, and the loops and the direct indexing below rely on
// that order.
constexpr int kWvl[3] = {31115, 31116, 31117}, kAng[3] = {31112, 31113, 31114};
constexpr int kUnitCombo = 28775, kUnitLabel = 31118, kListUnitLabel = 31119;
constexpr int kGrid = 31004, kList = 31017, kListCount = 230, kListFirst = 231;
constexpr int kRevs = 211, kAutoSave = 2700, kAutoSaveMin = 2701, kSkip = 3334, kVuv = 4494;
// The position of an id in a radio array is the stored setting: 31011 at index 1 is ScanStyle 1.
// CommonCommand repeats this mapping by hand, so both must change together.
constexpr int kStyleIds[4] = {31013, 31011, 31010, 31100};
constexpr int kMapIds[2] = {506, 507}, kListIds[2] = {kGrid, kList};
constexpr int kMapEdits[6] = {266, 267, 268, 269, 270, 271};
constexpr int kMapLabel1 = 31012, kMapLabel2 = 31015, kExpandBox = 31003;
constexpr int kTransButton = 31014, kDynButton = 31016, kMore = 33109, kOpen = 31146, kSave = 31145,
              kSummary = 11107, kDynFit = 249, kPeriod = 2608, kDynLabel = 31006;
constexpr int kModes[3] = {910, 779, 780};
constexpr int kDataType = 1777, kUserPol = 203, kRTSkip = 23303, kScatter = 3009;
constexpr int kRTSkipIds[3] = {23301, 23302, 23303};
constexpr int kMapGroup = 31007, kListGroup = 31008;
constexpr const char* kUnitNames[7] = {"Ang", "nm", "eV", "\xC2\xB5m", "1/cm", "THz", "GHz"};

// The fitted check comes first and short-circuits, so ActiveTranslator() is not dereferenced
// without a translator. The next two helpers do the same.
bool ThetaOnly() { return ScanTranslatorFitted() && ActiveTranslator()->isThetaOnly() != 0; }
bool YOnly() { return ScanTranslatorFitted() && ActiveTranslator()->isYaxisOnly() != 0; }
bool XOnly() { return ScanTranslatorFitted() && ActiveTranslator()->isXaxisOnly() != 0; }

// [Hardware] "scatterometry": the scatterometry sweep offered (default on).
bool ScatterometryAvailable() {
  // Text that is not a number converts to 0 and so turns the offer off.
  return std::atoi(HardwareCnfGet("Hardware", "scatterometry", "1").c_str()) != 0;
}

// The translator takes every corner of the map.
bool MapCornersAllowed() {
  // Without a translator there is nothing to exceed, so each map passes.
  Translator_Class* t = ActiveTranslator();
  if (t == nullptr || t->IsPresent() == 0) return true;
  const ScanSettingsRec& s = ScanSettings;
  auto allowed = [&](double a, double b) {
    if (s.MapStyle == 1) return t->uIsValid(t->XFromRTheta(a, b), t->YFromRTheta(a, b)) != 0;
    return t->uIsValid(a, b) != 0;
  };
  // The validity test takes X and Y, so a radius and angle are converted first. For an R-Theta map
  // the start and end radius are tested at angle 0; the theta range plays no part.
  if (s.MapStyle == 1) return allowed(s.MapStart1, 0) && allowed(s.MapEnd1, 0);
  return allowed(s.MapStart1, s.MapStart2) && allowed(s.MapStart1, s.MapEnd2) &&
         allowed(s.MapEnd1, s.MapStart2) && allowed(s.MapEnd1, s.MapEnd2);
}

const char* StylePrefix(int style, bool rt) {
  switch (style) {
    case 1:
      return ScanSettings.MapStyle == 1 ? "R-Theta Translator Scan:\r\n\r\n"
                                        : "X-Y Translator Scan:\r\n\r\n";
    case 2: return "Dynamic Scan:\r\n\r\n";
    case 3: return rt ? "Dynamic Theta Scan:\r\n\r\n" : "Dynamic + Theta Scan:\r\n\r\n";
    default: return "";
  }
}

// The stored baseline's wavelength step in the current unit and its user
// polarizer (the baseline pass keeps its points, not its settings).
double BaselineStepShown() {
  // The step is the mean spacing of the distinct wavelengths. Sorting comes first because unique
  // only drops neighbours. Values 400, 410, 410, 420 reduce to three, giving (420 - 400) / 2 = 10;
  // fewer than two distinct values give 0.
  std::vector<double> w;
  for (int i = 0; i < RTBaselineCount && i < static_cast<int>(RTBaselineStore.size()); ++i)
    w.push_back(AngstromToSpectral(RTBaselineStore[static_cast<std::size_t>(i)].Wvl));
  std::sort(w.begin(), w.end());
  w.erase(
      std::unique(w.begin(), w.end(), [](double a, double b) { return std::fabs(a - b) < 1e-6; }),
      w.end());
  return w.size() < 2 ? 0.0 : (w.back() - w.front()) / static_cast<double>(w.size() - 1);
}
double BaselineUserPol() {
  // The first stored point speaks for the whole baseline; without a baseline the current user
  // polarizer is returned.
  return RTBaselineCount > 0 && !RTBaselineStore.empty() ? RTBaselineStore.front().Pol : RTUserPol;
}

// The holder is a function-local static, so it exists from its first use, and ResetScanDlgs can
// empty it for a fresh dialog later.
std::unique_ptr<DruxScanDlg_Class>& DruxHolder() {
  static std::unique_ptr<DruxScanDlg_Class> holder;
  return holder;
}
std::unique_ptr<RTScanDlg_Class>& RTHolder() {
  static std::unique_ptr<RTScanDlg_Class> holder;
  return holder;
}

// Shift held when the scan's menu command came (the dialog then opens
// expanded); set for one run of the dialog.
int ShiftAtCommand = 0;

}  // namespace

// ---- the kept values ----

ScanDlgKept ScanDlgKeep() {
  // The snapshot must cover each setting the dialogs or their option dialogs can change. A new
  // setting needs a line here and its mirror in ScanDlgPutBack, or Cancel would leave it changed.
  ScanDlgKept k;
  k.settings = ScanSettings;
  k.unit = SpectralUnit;
  k.wvl[0] = WvlStart, k.wvl[1] = WvlEnd, k.wvl[2] = WvlBy;
  k.ang[0] = AngStart, k.ang[1] = AngEnd, k.ang[2] = AngBy;
  // Generator fields are copied only when a generator exists; otherwise the kept values stay as
  // ScanDlgKept initialises them, and ScanDlgPutBack applies the same test before writing.
  if (const PSG_Class* p = CurrentPsg()) {
    k.sampleType = p->SampleType, k.dynamicAve = p->DynamicAveraging, k.maxRevs = p->MaxRevs;
    k.autoSlit = p->AutoSlit, k.polTracking = p->PolTracking, k.zoneAverage = p->ZoneAverage;
    k.retarderMode = p->RetarderMode, k.transmission = p->Transmission;
    k.principalScan = p->PrincipalAngleScan, k.skipOn = p->WvlSkipRange;
    k.skipMode = p->WvlSkipMode, k.threshold = p->I_Threshold, k.minUsable = p->I_MinUsable;
    k.polSetting = p->PolSetting, k.polTol = p->PolTrackingTol, k.retardance = p->Retardance;
    k.saPol[0] = p->SAPolStart, k.saPol[1] = p->SAPolEnd, k.saPol[2] = p->SAPolStep;
    k.principalDelta[0] = p->PrincipalDeltaMin, k.principalDelta[1] = p->PrincipalDeltaMax;
    k.principalAngle[0] = p->PrincipalAngleMin, k.principalAngle[1] = p->PrincipalAngleMax;
    k.skipRange[0] = p->WvlSkipMin, k.skipRange[1] = p->WvlSkipMax;
  }
  if (const Mono_Class* m = CurMono) {
    k.slitSet = m->SlitSet, k.splitByGrating = m->SplitByGrating, k.vuvVerify = m->VuvVerify;
  }
  k.dynamicFit = DynamicFit, k.rtDataType = RTDataType, k.rtBaselineOnly = RTBaselineOnly;
  k.rtSkipWvls = RTSkipWvls, k.rtInterleave = RTInterleaveActive;
  k.interleaveFlag = RTInterleaveFlag, k.rtUserPol = RTUserPol;
  // The current slot can lie outside the model array, so it is range-checked before indexing, here
  // and when putting back.
  if (CurrentDataSlot >= 0 && CurrentDataSlot < kModelCount)
    k.minDelta = Models[CurrentDataSlot].options.MinDelta;
  return k;
}

// Mirrors ScanDlgKeep field by field. It assigns the stored values and calls no device function,
// so nothing moves.
void ScanDlgPutBack(const ScanDlgKept& k) {
  ScanSettings = k.settings;
  SpectralUnit = k.unit;
  WvlStart = k.wvl[0], WvlEnd = k.wvl[1], WvlBy = k.wvl[2];
  AngStart = k.ang[0], AngEnd = k.ang[1], AngBy = k.ang[2];
  if (PSG_Class* p = CurrentPsg()) {
    p->SampleType = k.sampleType, p->DynamicAveraging = k.dynamicAve, p->MaxRevs = k.maxRevs;
    p->AutoSlit = k.autoSlit, p->PolTracking = k.polTracking, p->ZoneAverage = k.zoneAverage;
    p->RetarderMode = k.retarderMode, p->Transmission = k.transmission;
    p->PrincipalAngleScan = k.principalScan, p->WvlSkipRange = k.skipOn;
    p->WvlSkipMode = k.skipMode, p->I_Threshold = k.threshold, p->I_MinUsable = k.minUsable;
    p->PolSetting = k.polSetting, p->PolTrackingTol = k.polTol, p->Retardance = k.retardance;
    p->SAPolStart = k.saPol[0], p->SAPolEnd = k.saPol[1], p->SAPolStep = k.saPol[2];
    p->PrincipalDeltaMin = k.principalDelta[0], p->PrincipalDeltaMax = k.principalDelta[1];
    p->PrincipalAngleMin = k.principalAngle[0], p->PrincipalAngleMax = k.principalAngle[1];
    p->WvlSkipMin = k.skipRange[0], p->WvlSkipMax = k.skipRange[1];
  }
  if (Mono_Class* m = CurMono) {
    m->SlitSet = k.slitSet, m->SplitByGrating = k.splitByGrating, m->VuvVerify = k.vuvVerify;
  }
  DynamicFit = k.dynamicFit, RTDataType = k.rtDataType, RTBaselineOnly = k.rtBaselineOnly;
  RTSkipWvls = k.rtSkipWvls, RTInterleaveActive = k.rtInterleave;
  RTInterleaveFlag = k.interleaveFlag, RTUserPol = k.rtUserPol;
  if (CurrentDataSlot >= 0 && CurrentDataSlot < kModelCount)
    Models[CurrentDataSlot].options.MinDelta = k.minDelta;
}

// ---- what both dialogs share ----

int ScanDlgBase_Class::BaseDialog_CancelLocal(INT_PTR& result) {
  // Every value the dialog or its option dialogs wrote goes back, not only
  // the four the dialog itself saves: a cancelled scan leaves no trace.
  ScanDlgPutBack(kept);
  result = 0;
  return 0;
}

// Reads the controls a last time, then repairs the values before accepting them. A return of 1
// with result untouched refuses the OK; 0 with result 1 accepts it.
int ScanDlgBase_Class::BaseDialog_OkLocal(INT_PTR& result) {
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  ScanSettingsRec& s = ScanSettings;
  // A zero step means a single point: start 400, end 700, step 0 becomes 400 to 400 with step 1.
  // This keeps a later loop from stepping by nothing.
  if (WvlBy == 0) WvlBy = 1, WvlEnd = WvlStart;
  if (AngBy == 0) AngBy = 1, AngEnd = AngStart;
  // Map ranges are put in ascending order, so 5 to -5 becomes -5 to 5. The corner check below then
  // sees the final values.
  if (s.MapStart1 > s.MapEnd1) std::swap(s.MapStart1, s.MapEnd1);
  if (s.MapStart2 > s.MapEnd2) std::swap(s.MapStart2, s.MapEnd2);
  // Written as a negated comparison so that NaN, as well as zero and negative steps, becomes 1.
  if (!(s.MapBy1 > 0)) s.MapBy1 = 1;
  if (!(s.MapBy2 > 0)) s.MapBy2 = 1;
  // Styles 1 and 3 are the ones that move the translator, so a map left over from another style
  // cannot block the OK.
  if ((s.ScanStyle == 1 || s.ScanStyle == 3) && !MapCornersAllowed()) {
    // The dialog is disabled while the message is up, so no command reaches it meanwhile. It is
    // enabled again before SetFocus because a disabled window cannot take the focus.
    platform::EnableWindow(window, false);
    DlgErrorBox("Translator scan parameters are out of range", 0, nullptr);
    platform::EnableWindow(window, true);
    platform::SetFocus(window);
    return 1;
  }
  result = 1;
  return 0;
}

// Must run before anything else in opening a dialog: the snapshot has to precede the forced map
// styles below and the first put, both of which change settings.
void ScanDlgBase_Class::OpenKeep() {
  kept = ScanDlgKeep();
  ScanSettingsRec& s = ScanSettings;
  // Opens wide when a setting in use lives in the extra part (a scan style or a wavelength list),
  // or when Shift was held.
  expanded = s.ScanStyle != 0 || s.WvlDiscrete != 0 || ShiftAtCommand != 0 ? 1 : 0;
  // A stage with one axis dictates the map style: theta alone needs R-Theta, a lone X or Y axis
  // needs X-Y.
  if (ThetaOnly()) s.MapStyle = 1;
  if (YOnly() || XOnly()) s.MapStyle = 0;
}

// With stepToo false the step box is left alone. The R&T dialog uses that in data-only mode, where
// the box shows the baseline's mean spacing, which must not replace WvlBy.
void ScanDlgBase_Class::BindRanges(bool stepToo) {
  ScanSettingsRec& s = ScanSettings;
  // The grid is held in the current spectral unit, while the list below is held in Angstrom and
  // converted on the way in and out.
  DlgExchangeDouble(kWvl[0], WvlStart);
  DlgExchangeDouble(kWvl[1], WvlEnd);
  if (stepToo) DlgExchangeDouble(kWvl[2], WvlBy);
  for (int i = 0; i < 3; ++i)
    DlgExchangeDouble(kAng[i], i == 0 ? AngStart : i == 1 ? AngEnd : AngBy);
  if (exchange_direction != 0) {
    DlgExchangeComboNumber(kListCount, kWvlListMax, s.WvlNum);
    for (int i = 0; i < kWvlListMax; ++i)
      DlgSetDouble(kListFirst + i, AngstromToSpectral(s.WvlList[i]));
  } else {
    DlgExchangeComboNumber(kListCount, kWvlListMax, s.WvlNum);
    // The count bounds the sort below, so it is forced into 1 to kWvlListMax before use.
    s.WvlNum = std::clamp(s.WvlNum, 1, kWvlListMax);
    for (int i = 0; i < kWvlListMax; ++i) {
      double v = AngstromToSpectral(s.WvlList[i]);
      DlgGetDouble(kListFirst + i, v);
      // A zero or non-finite entry leaves the stored wavelength as it was; a zero photon energy,
      // for one, has no finite wavelength.
      if (std::isfinite(v) && v != 0) s.WvlList[i] = SpectralToAngstrom(v);
    }
    // Only the entries in use are sorted, in Angstrom. With WvlNum 3, {6000, 4000, 5000, 1000}
    // becomes {4000, 5000, 6000, 1000}; in eV the same list then shows descending.
    std::sort(s.WvlList, s.WvlList + s.WvlNum);
  }
  DlgExchangeRadio(kListIds, 2, s.WvlDiscrete);
  DlgExchangeInt(kRevs, s.Revs);
}

void ScanDlgBase_Class::BindStyleAndMap() {
  ScanSettingsRec& s = ScanSettings;
  DlgExchangeRadio(kStyleIds, 4, s.ScanStyle);
  DlgExchangeRadio(kMapIds, 2, s.MapStyle);
  // This order must match kMapEdits: the first axis takes places 0 to 2 and the second 3 to 5,
  // which RefreshTranslator addresses as i and i + 3.
  double* map[6] = {&s.MapStart1, &s.MapEnd1, &s.MapBy1, &s.MapStart2, &s.MapEnd2, &s.MapBy2};
  for (int i = 0; i < 6; ++i) DlgExchangeDouble(kMapEdits[i], *map[i]);
}

void ScanDlgBase_Class::BindSaveSkipAndVuv() {
  ScanSettingsRec& s = ScanSettings;
  PSG_Class& psg = *CurrentPsg();
  DlgShowItem(kOpen, 1);
  DlgShowItem(kSave, 1);
  DlgExchangeCheck(kAutoSave, s.AutoSave);
  DlgExchangeDoubleFmt(kAutoSaveMin, s.AutoSaveMinutes, "%.2g");
  if (psg.WvlSkipRange > 0) {
    if (exchange_direction != 0) psg.WvlSkipMode = psg.WvlSkipRange == 2 ? 1 : 0;
    DlgShowItem(kSkip, 1);
    DlgSetText(kSkip, StrPrintf("Skip Wavelength Range: %.2f - %.2f %s",
                                AngstromToSpectral(psg.WvlSkipMin),
                                AngstromToSpectral(psg.WvlSkipMax), SpectralUnitSymbol()));
    DlgExchangeCheck(kSkip, psg.WvlSkipMode);
  } else {
    DlgShowItem(kSkip, 0);
  }
  Mono_Class* mono = CurMono;
  // Three cases: no verify mode hides the box, an attachment that permits it makes it editable,
  // and otherwise it is shown greyed and unticked. Both cases without an editable box clear the
  // flag, so an old setting cannot carry into the scan.
  if (mono == nullptr || mono->VuvVerifyMode == 0) {
    DlgShowItem(kVuv, 0);
    if (mono != nullptr) mono->VuvVerify = 0;
  } else if (AttachVUVVerify() != 0) {
    DlgShowEnableItem(kVuv, 1);
    DlgExchangeCheck(kVuv, mono->VuvVerify);
  } else {
    mono->VuvVerify = 0;
    DlgShowItem(kVuv, 1);
    DlgEnableItem(kVuv, 0);
    DlgSetCheck(kVuv, 0);
  }
}

// Also corrects the setting itself: translator styles fall back to 0 when no translator is fitted.
// It runs in both exchange directions, so the correction also holds on OK.
void ScanDlgBase_Class::RefreshRadios() {
  ScanSettingsRec& s = ScanSettings;
  if (!ScanTranslatorFitted() && (s.ScanStyle == 1 || s.ScanStyle == 3)) s.ScanStyle = 0;
  DlgPutRadio(kMapIds, 2, s.MapStyle);
  DlgPutRadio(kStyleIds, 4, s.ScanStyle);
  DlgPutRadio(kListIds, 2, s.WvlDiscrete);
}

void ScanDlgBase_Class::RefreshWidth() {
  RECT box{}, dlg{};
  HWND boxWindow = platform::GetDlgItem(window, kExpandBox);
  if (boxWindow == nullptr || !platform::GetWindowRect(boxWindow, &box) ||
      !platform::GetWindowRect(window, &dlg))
    return;
  // The expand box serves as a ruler: its right edge is the wide dialog's border and its left edge
  // the narrow one's. With the dialog at 100 and the box from 500 to 900, the width is 800 or 400;
  // the height stays.
  const int right = expanded != 0 ? box.right : box.left;
  platform::MoveWindow(window, dlg.left, dlg.top, right - dlg.left, dlg.bottom - dlg.top, true);
}

// The combo's index is the unit's code, which UnitSwitch reads back, so kUnitNames must stay in
// the order of the SpectralUnit codes.
void ScanDlgBase_Class::RefreshUnits() {
  HWND combo = platform::GetDlgItem(window, kUnitCombo);
  platform::SendMessage(combo, CB_RESETCONTENT, 0, 0);
  for (const char* name : kUnitNames)
    platform::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  platform::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(SpectralUnit, 0, 6)),
                        0);
  DlgSetText(kUnitLabel, SpectralUnitSymbol());
  DlgSetText(kListUnitLabel, SpectralUnitSymbol());
}

void ScanDlgBase_Class::RefreshTranslator() {
  ScanSettingsRec& s = ScanSettings;
  const bool first = ThetaOnly() || YOnly(), second = XOnly();
  // An axis the stage lacks is pinned to 0 to 0. OK later turns its zero step into 1, which still
  // leaves one position on that axis.
  if (first) s.MapStart1 = s.MapEnd1 = s.MapBy1 = 0;
  if (second) s.MapStart2 = s.MapEnd2 = s.MapBy2 = 0;
  for (int i = 0; i < 3; ++i) {
    if (first) {
      DlgSetDouble(kMapEdits[i], 0.0);
      DlgEnableItem(kMapEdits[i], 0);
    }
    if (second) {
      DlgSetDouble(kMapEdits[i + 3], 0.0);
      DlgEnableItem(kMapEdits[i + 3], 0);
    }
    if (!first && !second && ScanTranslatorFitted()) DlgShowItem(kMapEdits[i], 1);
  }
  DlgSetText(kMapLabel1, s.MapStyle == 1 ? "R in cm:" : "X in cm:");
  DlgSetText(kMapLabel2, s.MapStyle == 1 ? "Theta in \xC2\xB0:" : "Y in cm:");
}

void ScanDlgBase_Class::RefreshSummary(const std::string& summary, bool rt) {
  DlgSetText(kSummary, std::string(StylePrefix(ScanSettings.ScanStyle, rt)) + summary);
}

// Fills the controls from the settings. The direction stays 1 afterwards, so code that wants to
// read must set it to 0 first.
void ScanDlgBase_Class::PutAndRefresh() {
  exchange_direction = 1;
  BaseDialog_ExchangeAll();
}

void ScanDlgBase_Class::UnitSwitch() {
  const int chosen = static_cast<int>(
      platform::SendMessage(platform::GetDlgItem(window, kUnitCombo), CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives -1 when nothing is selected.
  if (chosen < 0 || chosen > 6 || chosen == SpectralUnit) return;
  // The grid and the list as typed, in the unit they were typed in.
  exchange_direction = 0;
  // Reading must precede the switch: the conversions in the exchange use SpectralUnit, so 500
  // typed as nm would otherwise be taken as 500 of the new unit.
  BaseDialog_ExchangeAll();
  SpectralUnitSwitch(SpectralUnit, chosen);
}

// The controls are read first, so a save captures what is typed. A loaded method is applied only
// when opening returned 0, and the final put shows the result in either case.
void ScanDlgBase_Class::MethodFile(bool save) {
  platform::EnableWindow(window, false);
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  const int part = MethodPart();
  if (save) {
    MeasMethod_Capture(MethodSummaryRecord, part);
    MeasMethod_Save(MethodSummaryRecord, "", part);
  } else if (MeasMethod_Open(MethodSummaryRecord, "", part) == 0) {
    MeasMethod_Apply(MethodSummaryRecord, part);
  }
  platform::EnableWindow(window, true);
  PutAndRefresh();
  platform::SetFocus(platform::GetDlgItem(window, kRevs));
}

// Handles the commands both dialogs share. It returns false for a control or notification it does
// not take; when true, refresh tells the caller whether a put is still due.
bool ScanDlgBase_Class::CommonCommand(int control, int notification, bool& refresh) {
  ScanSettingsRec& s = ScanSettings;
  const bool clicked = notification == BN_CLICKED;
  const bool picked = notification == CBN_SELENDOK;
  auto getAll = [this] {
    exchange_direction = 0;
    BaseDialog_ExchangeAll();
  };
  refresh = true;
  switch (control) {
    case kListCount:
      if (!picked) return false;
      getAll();
      return true;
    case 506:
    case 507:
      if (!clicked) return false;
      getAll();
      // Set after getAll, because the read exchange stores the radio state in the same field and
      // would overwrite an earlier assignment. The cases below keep this order too.
      s.MapStyle = control == 506 ? 0 : 1;
      return true;
    case kGrid:
    case kList:
      if (!clicked) return false;
      getAll();
      s.WvlDiscrete = control == kList ? 1 : 0;
      return true;
    case 31013:
    case 31011:
    case 31010:
    case 31100:
      if (!clicked) return false;
      getAll();
      s.ScanStyle = control == 31013 ? 0 : control == 31011 ? 1 : control == 31010 ? 2 : 3;
      return true;
    case kTransButton:
    case kDynButton:
      if (!clicked) return false;
      getAll();
      // These push buttons do not alter the radio group, so the style is assigned here and the
      // following put moves the radio to match.
      s.ScanStyle = control == kTransButton ? 1 : 2;
      return true;
    case kUnitCombo:
      if (!picked) return false;
      UnitSwitch();
      return true;
    case kSave:
    case kOpen:
      if (!clicked) return false;
      MethodFile(control == kSave);
      // MethodFile has already put everything out, so the caller need not repeat it.
      refresh = false;
      return true;
    default: return false;
  }
}

// ---- the ellipsometric scan's dialog ----

DruxScanDlg_Class::DruxScanDlg_Class() { template_name = "DRUX_DRUXSCAN_DLG"; }

int DruxScanDlg_Class::BaseDialog_InitDisplay() {
  OpenKeep();
  PutAndRefresh();
  return 1;
}

// After the exchange come rules that hold in both directions, so settings that do not fit the scan
// style or the attachments are corrected on reading as well as on display.
void DruxScanDlg_Class::DruxScanDlg_Bind() {
  ScanSettingsRec& s = ScanSettings;
  PSG_Class& psg = *CurrentPsg();
  BindRanges(true);
  DlgExchangeCheck(117, psg.DynamicAveraging);
  DlgExchangeInt(118, psg.MaxRevs);
  BindSaveSkipAndVuv();
  BindStyleAndMap();
  DlgExchangeCheck(kDynFit, DynamicFit);
  DlgExchangeDouble(kPeriod, s.Period);
  // The principal angle search takes its limits from the angle range of the grid.
  psg.PrincipalAngleMin = AngStart;
  psg.PrincipalAngleMax = AngEnd;
  // Sample type 6 is dropped for the dynamic styles and for a translator map, unless the stage is
  // theta-only.
  if (psg.SampleType == 6 &&
      (s.ScanStyle == 2 || s.ScanStyle == 3 || (s.ScanStyle == 1 && !ThetaOnly())))
    psg.SampleType = 0;
  if (AttachZoneAveAlways() != 0) psg.ZoneAverage = 1;
  if (AttachFixedPolAlways() != 0) {
    psg.PolTracking = 0;
    // -999 marks that the attachment names no angle; the polarizer setting then stays as chosen.
    if (AttachFixedPolAngle() != -999) psg.PolSetting = AttachFixedPolAngle();
  }
  if (s.ScanStyle != 0) psg.PrincipalAngleScan = 0;
}

void DruxScanDlg_Class::DruxScanDlg_Refresh() {
  ScanSettingsRec& s = ScanSettings;
  RefreshRadios();
  // When reading, the work ends here: refilling controls now would disturb what the user typed.
  if (exchange_direction == 0) return;
  expanded = s.ScanStyle != 0 || s.WvlDiscrete != 0 || ShiftAtCommand != 0 ? 1 : 0;
  RefreshWidth();
  RefreshUnits();
  const bool list = s.WvlDiscrete != 0;
  DlgEnableItem(kListGroup, list ? 1 : 0);
  DlgEnableItem(kListCount, list ? 1 : 0);
  // Only boxes within the count are editable: with WvlNum 3 these are ids 231 to 233.
  for (int i = 0; i < kWvlListMax; ++i) DlgEnableItem(kListFirst + i, list && i < s.WvlNum ? 1 : 0);
  for (int id : kWvl) DlgEnableItem(id, list ? 0 : 1);
  const bool dynamic = s.ScanStyle == 2;
  for (int id : {kDynLabel, kDynFit, kPeriod}) DlgEnableItem(id, dynamic ? 1 : 0);
  const bool map = s.ScanStyle == 1 || s.ScanStyle == 3;
  DlgEnableItem(kMapGroup, map ? 1 : 0);
  for (int id : kMapEdits) DlgEnableItem(id, map ? 1 : 0);
  for (int id : kMapIds) DlgEnableItem(id, map ? 1 : 0);
  DlgEnableItem(kTransButton, ScanTranslatorFitted() ? 1 : 0);
  DlgEnableItem(31011, ScanTranslatorFitted() ? 1 : 0);
  DlgShowItem(31100, ThetaOnly() ? 1 : 0);
  // Must follow the enabling loops above, since it disables the boxes of an axis the stage lacks
  // and they would otherwise be enabled again.
  RefreshTranslator();
  std::string summary;
  // Built last, so the text reflects each correction made during this exchange.
  MeasMethod_DruxSummaryCurrent(summary);
  RefreshSummary(summary, false);
}

int DruxScanDlg_Class::DialogExchange_Local() {
  DruxScanDlg_Bind();
  DruxScanDlg_Refresh();
  return 0;
}

// Shared commands are tried first; what remains is the button for the advanced options.
int DruxScanDlg_Class::DialogProcess(int control, int notification) {
  bool refresh = true;
  if (CommonCommand(control, notification, refresh)) {
    if (refresh) PutAndRefresh();
    return 1;
  }
  if (control == kMore && notification == BN_CLICKED) {
    platform::EnableWindow(window, false);
    exchange_direction = 0;
    // Typed values are stored before the advanced dialog runs, so it starts from them and the put
    // afterwards does not bring back older ones.
    BaseDialog_ExchangeAll();
    const int style = ScanSettings.ScanStyle;
    // The flags combine: style 3 sets both the dynamic and the translator bit, style 0 neither.
    SampleTypeListKind = (style == 2 || style == 3 ? kScanKindDynamic : 0) |
                         (style == 1 || style == 3 ? kScanKindTranslator : 0);
    AdvancedScanDlgRun(window);
    platform::EnableWindow(window, true);
    PutAndRefresh();
    platform::SetFocus(platform::GetDlgItem(window, kRevs));
    return 1;
  }
  return 0;
}

// ---- the R&T scan's dialog ----

RTScanDlg_Class::RTScanDlg_Class() { template_name = "DRUX_RTSCAN_DLG"; }

int RTScanDlg_Class::BaseDialog_InitDisplay() {
  OpenKeep();
  ScanSettingsRec& s = ScanSettings;
  // Without a baseline the range at opening is noted, start and end in Angstrom so they survive a
  // unit switch, the step in the current unit.
  if (RTBaselineCount <= 0) {
    requested[0] = SpectralToAngstrom(WvlStart);
    requested[1] = SpectralToAngstrom(WvlEnd);
    requested[2] = WvlBy;
  }
  // Opens in mode 0 each time, whatever the last run used, and clears both flags derived from the
  // mode.
  mode = 0;
  s.RTDataOnly = 0;
  RTBaselineOnly = 0;
  if (RTBaselineCount > 0) {
    s.RTSampleType = RTBaselineType;
    RTDataType = RTTypeTable[std::clamp(RTBaselineType, 0, kRTTypeCount - 1)].types[0];
  }
  if (s.InterleaveAllowed == 0) s.Interleave = 0;
  // The order decides: an uncalibrated system clears the option, but the attachment rule on the
  // next line has the last word and can set it again.
  if (SystemNotCalibrated.load() != 0) s.BaselineIncludesSample = 0;
  if (AttachRtBaselineNot1() == 0) s.BaselineIncludesSample = 1;
  PutAndRefresh();
  // Mode 2 measures against a stored baseline, so its button needs one.
  DlgEnableItem(kModes[2], RTBaselineCount > 0 ? 1 : 0);
  DlgShowItem(kScatter, ScatterometryAvailable() ? 1 : 0);
  return 1;
}

void RTScanDlg_Class::FillDataTypes() {
  const ScanSettingsRec& s = ScanSettings;
  const bool dataOnly = mode == 2;
  const int auxSelected = s.UseAuxDet != 0 || (CurMono != nullptr && CurMono->UseAuxRT != 0);
  // rowsShown_ links a combo position to its row in the type table. ReadDataType relies on it, so
  // the combo must be filled in the same order.
  rowsShown_ = RTRowsOffered(dataOnly, RTBaselineType, RTBaselineAuxDet, auxSelected);
  HWND combo = platform::GetDlgItem(window, kDataType);
  platform::SendMessage(combo, CB_RESETCONTENT, 0, 0);
  int selected = -1;
  const int want = dataOnly ? RTBaselineType : s.RTSampleType;
  for (std::size_t i = 0; i < rowsShown_.size(); ++i) {
    platform::SendMessage(combo, CB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(RTSampleTypeName(rowsShown_[i])));
    if (rowsShown_[i] == want) selected = static_cast<int>(i);
  }
  // If the wanted row is not offered, selected is still -1, which clears the selection.
  platform::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void RTScanDlg_Class::ReadDataType() {
  const int chosen = static_cast<int>(
      platform::SendMessage(platform::GetDlgItem(window, kDataType), CB_GETCURSEL, 0, 0));
  // With nothing selected the earlier data type stays in force.
  if (chosen < 0 || chosen >= static_cast<int>(rowsShown_.size())) return;
  ScanSettings.RTSampleType = rowsShown_[static_cast<std::size_t>(chosen)];
  RTDataType = RTTypeTable[ScanSettings.RTSampleType].types[0];
  DlgEnableItem(kUserPol, RTTypeTable[ScanSettings.RTSampleType].userPol != 0 && mode != 2 ? 1 : 0);
}

void RTScanDlg_Class::RTScanDlg_Bind() {
  // The radio button is asked directly because mode is updated only further down, and BindRanges
  // needs to know now whether the step box holds a baseline value.
  const bool dataOnly = exchange_direction == 0 && DlgIsChecked(kModes[2]) != 0;
  BindRanges(!dataOnly);
  BindSaveSkipAndVuv();
  BindStyleAndMap();
  DlgExchangeDoubleFmt(kUserPol, RTUserPol, "%.3g");
  DlgExchangeInt(kRTSkip, RTSkipWvls);
  if (exchange_direction == 0) {
    // The mode is read before the data type, since ReadDataType uses it to decide whether the
    // polarizer box is enabled.
    DlgGetRadio(kModes, 3, mode);
    ReadDataType();
  }
}

void RTScanDlg_Class::RTScanDlg_Refresh() {
  ScanSettingsRec& s = ScanSettings;
  s.RTDataOnly = mode == 2 ? 1 : 0;
  RTBaselineOnly = mode == 1 ? 1 : 0;
  // The style is shared with the ellipsometric dialog, which can leave a dynamic one here. Style 3
  // keeps its translator part and becomes 1; style 2 becomes 0.
  if (s.ScanStyle == 3 || s.ScanStyle == 2) s.ScanStyle = s.ScanStyle == 3 ? 1 : 0;
  // A baseline-only run takes no map, and scatterometry and a map exclude each other, with the map
  // winning.
  if (mode == 1 && s.ScanStyle == 1) s.ScanStyle = 0;
  if (s.Scatter != 0 && s.ScanStyle == 1) s.Scatter = 0;
  RefreshRadios();
  DlgEnableItem(kScatter, s.ScanStyle == 0 ? 1 : 0);
  // Data measured against a stored baseline must match it, so type, polarizer and detectors are
  // taken from the baseline, not from the controls.
  if (mode == 2) {
    s.RTSampleType = RTBaselineType;
    RTDataType = RTTypeTable[std::clamp(RTBaselineType, 0, kRTTypeCount - 1)].types[0];
    RTUserPol = BaselineUserPol();
    s.UseAuxDet = RTBaselineAuxDet;
    s.UseRefDet = RTBaselineRefDet;
  }
  // The corrections above apply on reading too, so OK accepts consistent settings; the rest only
  // concerns the display.
  if (exchange_direction == 0) return;
  DlgPutRadio(kModes, 3, mode);
  expanded = s.ScanStyle != 0 || s.WvlDiscrete != 0 || ShiftAtCommand != 0 ? 1 : 0;
  RefreshWidth();
  RefreshUnits();
  const bool map = s.ScanStyle == 1;
  DlgEnableItem(kMapGroup, map ? 1 : 0);
  for (int id : kMapEdits) DlgEnableItem(id, map ? 1 : 0);
  for (int id : kMapIds) DlgEnableItem(id, map ? 1 : 0);
  DlgEnableItem(kTransButton, ScanTranslatorFitted() && mode != 1 ? 1 : 0);
  DlgEnableItem(31011, ScanTranslatorFitted() ? 1 : 0);
  RefreshTranslator();
  const bool list = s.WvlDiscrete != 0;
  if (mode == 2) {
    // Shows the baseline's range over the grid values BindRanges has just put. Start and end stay
    // editable, while the step is fixed by the stored points.
    DlgSetDouble(kWvl[0], AngstromToSpectral(RTBaselineWvlMin));
    DlgSetDouble(kWvl[1], AngstromToSpectral(RTBaselineWvlMax));
    DlgSetDouble(kWvl[2], BaselineStepShown());
    DlgEnableItem(kWvl[0], 1);
    DlgEnableItem(kWvl[1], 1);
    DlgEnableItem(kWvl[2], 0);
    DlgEnableItem(kListGroup, 0);
    DlgEnableItem(kListCount, 0);
    for (int i = 0; i < kWvlListMax; ++i) DlgEnableItem(kListFirst + i, 0);
    DlgSetDoubleFmt(kUserPol, RTUserPol, "%.3g");
    DlgEnableItem(kUserPol, 0);
    for (int id : kRTSkipIds) DlgEnableItem(id, 1);
  } else {
    for (int id : kWvl) DlgEnableItem(id, list ? 0 : 1);
    DlgEnableItem(kListGroup, list ? 1 : 0);
    DlgEnableItem(kListCount, list ? 1 : 0);
    for (int i = 0; i < kWvlListMax; ++i)
      DlgEnableItem(kListFirst + i, list && i < s.WvlNum ? 1 : 0);
    DlgEnableItem(kDataType, 1);
    DlgEnableItem(
        kUserPol,
        RTTypeTable[std::clamp(s.RTSampleType, 0, kRTTypeCount - 1)].userPol != 0 ? 1 : 0);
    for (int id : kRTSkipIds) DlgEnableItem(id, 0);
  }
  // Filled after the mode and detector settings are final, because both decide which rows are
  // offered.
  FillDataTypes();
  std::string summary;
  RTSummaryText(summary);
  RefreshSummary(summary, true);
}

int RTScanDlg_Class::DialogExchange_Local() {
  RTScanDlg_Bind();
  RTScanDlg_Refresh();
  return 0;
}

int RTScanDlg_Class::DialogProcess(int control, int notification) {
  bool refresh = true;
  if (CommonCommand(control, notification, refresh)) {
    if (refresh) PutAndRefresh();
    return 1;
  }
  auto getAll = [this] {
    exchange_direction = 0;
    BaseDialog_ExchangeAll();
  };
  switch (control) {
    case 910:
    case 779:
    case 780:
      if (notification != BN_CLICKED) return 0;
      getAll();
      // Assigned after the read, which itself sets mode from the radio buttons.
      mode = control == 910 ? 0 : control == 779 ? 1 : 2;
      PutAndRefresh();
      return 1;
    // Taken for any notification, as it merely rereads the selection. There is no put, so text
    // typed in other boxes stays.
    case kDataType: ReadDataType(); return 1;
    case kScatter:
      if (notification != BN_CLICKED) return 0;
      platform::EnableWindow(window, false);
      getAll();
      ScatterometryDlgRun(window);
      platform::EnableWindow(window, true);
      PutAndRefresh();
      return 1;
    case kMore:
      if (notification != BN_CLICKED) return 0;
      platform::EnableWindow(window, false);
      exchange_direction = 0;
      DlgExchangeInt(kRevs, ScanSettings.Revs);
      AdvancedRTScanDlgRun(window);
      platform::EnableWindow(window, true);
      PutAndRefresh();
      platform::SetFocus(platform::GetDlgItem(window, kRevs));
      return 1;
    default: return 0;
  }
}

// ---- the objects and the entry ----

DruxScanDlg_Class& DruxScanDlg() {
  // Created at first request and reused until ResetScanDlgs; references obtained before a reset
  // must not be used after it.
  if (!DruxHolder()) DruxHolder() = std::make_unique<DruxScanDlg_Class>();
  return *DruxHolder();
}

RTScanDlg_Class& RTScanDlg() {
  if (!RTHolder()) RTHolder() = std::make_unique<RTScanDlg_Class>();
  return *RTHolder();
}

void ResetScanDlgs() {
  DruxHolder().reset();
  RTHolder().reset();
}

void RTSummaryText(std::string& text) {
  // Overwrites the shared MethodSummaryRecord with the current settings, so nothing should be kept
  // in that record across a refresh of the R&T dialog.
  MeasMethod_Capture(MethodSummaryRecord, kMethodRT);
  MeasMethod_RTSummaryText(MethodSummaryRecord, text);
}

int ScanSettingsDialogRun(int which, int shiftHeld) {
  // Set before the dialog runs, because opening and each refresh consult it for the width, and
  // cleared afterwards so the next run does not inherit it.
  ShiftAtCommand = shiftHeld != 0 ? 1 : 0;
  BaseDialog_Class* dlg = which == 0 ? static_cast<BaseDialog_Class*>(&DruxScanDlg())
                                     : static_cast<BaseDialog_Class*>(&RTScanDlg());
  const INT_PTR result = DialogDisplay(dlg);
  ShiftAtCommand = 0;
  // Any result other than 1, including a failure to display, counts as not accepted.
  return result == 1 ? 1 : 0;
}
