/*
 * Lets the user edit a window-effects record in a simple or a full dialog, the full one being
 * chosen when either mode of the record is 4. Tables of rows tie an edit and a fit check box to an
 * option number, and WinEffValue turns that number into the record's field, so filling and reading
 * share one loop. The exchange direction decides which way values move, and OK first checks that
 * the edits hold numbers. The full dialog also keeps a page number and unpacked copies of the
 * placement and split, which go back into the record after it closes with OK.
 */
#include "model/win_effects_dlg.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/window_effects.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// Passed unchanged with every fit check box here, so the option number alone tells the values
// apart.
constexpr int kWinEffOptionsLayer = -5000, kWinEffOptionsKind = 2;

// One value of the record with its edit, its fit check box and its option
// number.
struct WinEffRow {
  int edit;
  int check;
  int number;
};

// The full dialog's values: the delta-offsets page (first column, split,
// second column), then the out-of-plane page (source side, detector side).
constexpr WinEffRow kWinEffDeltaRows[] = {
    {3004, 3003, 7},  {3005, 3006, 8},  {3007, 3008, 9},  {3009, 3010, 33}, {3011, 3012, 36},
    {3013, 3014, 37}, {3015, 3016, 38}, {3017, 3018, 34}, {3019, 3020, 42}, {3021, 3022, 43},
    {3023, 3024, 44}, {3025, 3026, 45}, {3027, 3028, 46}, {3029, 3030, 47}, {3031, 3032, 48}};
// Ids 3047 and 3048 are not used, which is why the attach adds this page's controls in two ranges.
constexpr WinEffRow kWinEffOutRows[] = {
    {3033, 3034, 16}, {3035, 3036, 18}, {3037, 3038, 19}, {3039, 3040, 35}, {3041, 3042, 39},
    {3043, 3044, 40}, {3045, 3046, 41}, {3049, 3050, 17}, {3051, 3052, 49}, {3053, 3054, 50},
    {3055, 3056, 51}, {3057, 3058, 52}, {3059, 3060, 53}, {3061, 3062, 54}};
// The simple dialog's values.
constexpr WinEffRow kWinEffSimpleRows[] = {{3035, 3036, 16}, {3037, 3038, 17},   {3039, 3040, 18},
                                           {3041, 3042, 19}, {13043, 13044, 20}, {3009, 3010, 7},
                                           {3011, 3012, 8},  {3013, 3014, 9}};

// The record's value of option number n.
double* WinEffValue(WindowEffects_Class& w, int n) {
  // Callers dereference the result without a test, so each number in the row tables needs a case
  // here.
  switch (n) {
    case 7: return &w.DelOff[0];
    case 8: return &w.DelOff[1];
    case 9: return &w.DelOff[2];
    case 16: return &w.Ret1;
    case 17: return &w.Ret2;
    case 18: return &w.Disp1;
    case 19: return &w.Disp2;
    case 20: return &w.Pol;
    case 33: return &w.DelOff[3];
    case 34: return &w.DelSplit;
    case 35: return &w.Disp3;
    case 36: return &w.DelOff[4];
    case 37: return &w.DelOff[5];
    case 38: return &w.DelOff[6];
    case 39: return &w.Ret5;
    case 40: return &w.Ret6;
    case 41: return &w.Ret7;
    case 49: return &w.Disp1_2;
    case 50: return &w.Disp2_2;
    case 51: return &w.Disp3_2;
    case 52: return &w.Ret5_2;
    case 53: return &w.Ret6_2;
    case 54: return &w.Ret7_2;
    // The second column is stored in sequence: 42 is DelOff_2[0], 45 is DelOff_2[3] and 48 is
    // DelOff_2[6].
    default: return n >= 42 && n <= 48 ? &w.DelOff_2[n - 42] : nullptr;
  }
}

// A row's position is its index in the combo box, and value is what the record stores; the two can
// differ, as for "window-VUV" at index 3 with value 4.
struct WinEffChoice {
  const char* text;
  int value;
};
constexpr WinEffChoice kWinEffModes[] = {{"none", 0},       {"prism", 1},      {"window", 2},
                                         {"window-VUV", 4}, {"prism-KIRN", 5}, {"window-KIRN", 6}};
constexpr WinEffChoice kWinEffPlacements[] = {
    {"Default", 0}, {"Entrance Only", 1}, {"Exit Only", 2}, {"Both Sides", 3}};
// The values are separate bits within the mask 112, so that a split can share one integer with a
// placement of 0 to 3.
constexpr WinEffChoice kWinEffSplits[] = {
    {"Default", 0}, {"Total+Entrance", 16}, {"Total+Exit", 32}, {"Entrance+Exit", 64}};

// Fills the combo box when the direction is not 0, and otherwise reads it. A value missing from
// the table selects nothing, and reading back then leaves var as it was.
template <std::size_t N>
void WinEffExchangeChoice(BaseDialog_Class& d, int id, const WinEffChoice (&table)[N], int& var) {
  if (d.exchange_direction != 0) {
    // Emptied first so that a repeated fill does not double the entries. Selection goes by table
    // index, so the combo box must keep the order of insertion and not sort.
    platform::SendDlgItemMessage(d.window, id, CB_RESETCONTENT, 0, 0);
    int sel = -1;
    for (std::size_t i = 0; i < N; ++i) {
      platform::SendDlgItemMessage(d.window, id, CB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(table[i].text));
      if (table[i].value == var) sel = static_cast<int>(i);
    }
    if (sel >= 0)
      platform::SendDlgItemMessage(d.window, id, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
    return;
  }
  const auto sel = platform::SendDlgItemMessage(d.window, id, CB_GETCURSEL, 0, 0);
  if (sel >= 0 && static_cast<std::size_t>(sel) < N) var = table[sel].value;
}

// The value a combo box shows now; fallback when none is selected.
template <std::size_t N>
int WinEffShown(const BaseDialog_Class& d, int id, const WinEffChoice (&table)[N], int fallback) {
  const auto sel = platform::SendDlgItemMessage(d.window, id, CB_GETCURSEL, 0, 0);
  return sel >= 0 && static_cast<std::size_t>(sel) < N ? table[sel].value : fallback;
}

// Every edit of the rows reads as a finite number; else the first that
// does not is told and false.
template <std::size_t N>
bool WinEffNumbersRead(const BaseDialog_Class& d, const WinEffRow (&rows)[N]) {
  for (const WinEffRow& r : rows) {
    const std::string text = platform::GetWindowTextS(platform::GetDlgItem(d.window, r.edit));
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
    // Refuses empty text, trailing characters as in "1.5x", and values such as "inf" or "nan" that
    // strtod accepts; blanks after a number are allowed.
    if (end == begin || end == nullptr || *end != '\0' || !std::isfinite(v)) {
      ShowErrorBoxS(StrPrintf("\"%s\" is not a number", text.c_str()));
      platform::SetFocus(platform::GetDlgItem(d.window, r.edit));
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- the simple dialog ----

int WinEffectsSimpleDlg_Class::BaseDialog_ExchangeAll() {
  if (Target == nullptr) return 0;
  WindowEffects_Class& w = *Target;
  // Control ids belong to their own dialog: 3009 edits option number 7 here, but 33 in the full
  // dialog.
  for (const WinEffRow& r : kWinEffSimpleRows) {
    DlgExchangeDoubleFmt(r.edit, *WinEffValue(w, r.number), "%.5g");
    FitFlagCheckBox(this, r.check, kWinEffOptionsLayer, kWinEffOptionsKind, r.number, ModelIndex);
  }
  DlgExchangeCheck(13045, w.zoneAveMode);
  if (exchange_direction != 0) {
    DlgSetCheck(3016, w.offsetMode == 2 ? 1 : 0);
  } else {
    // The order sets the precedence: a non-zero first offset selects mode 1, and the check box
    // then overrides it with 2.
    if (w.DelOff[0] != 0.0) w.offsetMode = 1;
    if (DlgIsChecked(3016) != 0) w.offsetMode = 2;
  }
  return 0;
}

int WinEffectsSimpleDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  // Checked before the base class handles OK, so a bad entry keeps the dialog open with the record
  // untouched.
  if (!WinEffNumbersRead(*this, kWinEffSimpleRows)) return 1;  // stays open
  return BaseDialog_Class::BaseDialog_OkLocal(result);
}

// ---- the full dialog ----

WinEffectsDlg_Class::WinEffectsDlg_Class()
    : DeltaPage(this, 1078, 1078), OutOfPlanePage(this, 1105, 1105) {
  template_name = "MODEL_WINEFF2_DLG";
}

// Binds the dialog to a record and builds its two page groups. For the record already attached it
// returns at once, which keeps the page last shown but also leaves ModelIndex alone.
void WinEffectsDlg_Class::WinEffectsDlgAttach(WindowEffects_Class* target, int model_index) {
  if (target == Target) return;
  Target = target;
  ModelIndex = model_index;
  template_name = "MODEL_WINEFF2_DLG";
  Page = 1;
  const int om = target != nullptr ? target->zoneModes[0] : 0;
  // The two low bits are the placement and the bits of 112 the split: 34 gives placement 2, "Exit
  // Only", and split 32, "Total+Exit".
  DelPlacement = om & 3;
  DelSplit = om & 112;
  // New groups replace the old ones, so ids added for an earlier record are not added twice.
  DeltaPage = ControlGroup_Class(this, 1078, 1078);
  OutOfPlanePage = ControlGroup_Class(this, 1105, 1105);
  for (int id : {1071, 1072, 1073, 1074, 1075, 1076, 1077, 1079, 1080, 1081, 1082, 1083,
                 1084, 1085, 1086, 1087, 1088, 1089, 1098, 1101, 1102, 1103, 1104})
    DeltaPage.ControlGroupAdd(id);
  for (int id = 3003; id <= 3032; ++id) DeltaPage.ControlGroupAdd(id);
  for (int id : {1106, 1107, 1108, 1109, 1111, 1112, 1113, 1114, 1115, 1116, 1117, 1122, 1123, 1124,
                 1125, 1126, 1127, 1128})
    OutOfPlanePage.ControlGroupAdd(id);
  for (int id = 3033; id <= 3046; ++id) OutOfPlanePage.ControlGroupAdd(id);
  for (int id = 3049; id <= 3062; ++id) OutOfPlanePage.ControlGroupAdd(id);
}

int WinEffectsDlg_Class::BaseDialog_ExchangeAll() {
  if (Target == nullptr) return 0;
  WindowEffects_Class& w = *Target;
  for (const WinEffRow& r : kWinEffDeltaRows) DlgExchangeDouble(r.edit, *WinEffValue(w, r.number));
  for (const WinEffRow& r : kWinEffOutRows) DlgExchangeDouble(r.edit, *WinEffValue(w, r.number));
  WinEffExchangeChoice(*this, 1079, kWinEffModes, w.offsetMode);
  WinEffExchangeChoice(*this, 1107, kWinEffModes, w.winEffectsMode);
  // Placement and split are exchanged with the dialog's own copies; the record gets them in
  // DialogDisplayFinish.
  WinEffExchangeChoice(*this, 1080, kWinEffPlacements, DelPlacement);
  WinEffExchangeChoice(*this, 1109, kWinEffPlacements, w.zoneModes[1]);
  WinEffExchangeChoice(*this, 1086, kWinEffSplits, DelSplit);
  static const int kPages[2] = {1099, 1100};
  // Page counts from 1 and the radio index from 0, hence the shift before and after the exchange.
  int page = Page - 1;
  DlgExchangeRadio(kPages, 2, page);
  Page = page + 1;
  return 0;
}

// Handles just the fit check boxes; the edits and combo boxes belong to BaseDialog_ExchangeAll,
// and both opening and OK call the two in that order.
int WinEffectsDlg_Class::DialogExchange_Local() {
  for (const WinEffRow& r : kWinEffDeltaRows)
    FitFlagCheckBox(this, r.check, kWinEffOptionsLayer, kWinEffOptionsKind, r.number, ModelIndex);
  for (const WinEffRow& r : kWinEffOutRows)
    FitFlagCheckBox(this, r.check, kWinEffOptionsLayer, kWinEffOptionsKind, r.number, ModelIndex);
  return 0;
}

int WinEffectsDlg_Class::BaseDialog_InitDisplay() {
  // The placement and split as the record holds them now (it may have
  // changed since the dialog was attached).
  if (Target != nullptr) {
    DelPlacement = Target->zoneModes[0] & 3;
    DelSplit = Target->zoneModes[0] & 112;
  }
  exchange_direction = 1;
  BaseDialog_ExchangeAll();
  DialogExchange_Local();
  // Needs the combo boxes filled, because it reads their current selection to decide which
  // controls apply.
  WinEffectsDlgUpdate();
  // Both pages are hidden before the current one is shown, so the two never overlap at opening.
  DeltaPage.ControlGroupHide(window);
  OutOfPlanePage.ControlGroupHide(window);
  (Page == 2 ? OutOfPlanePage : DeltaPage).ControlGroupShowInItem(window, PageOrigin);
  return 1;
}

int WinEffectsDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  // Both pages are checked, including the one not in view, before anything is read into the
  // record.
  if (!WinEffNumbersRead(*this, kWinEffDeltaRows) || !WinEffNumbersRead(*this, kWinEffOutRows))
    return 1;  // stays open, nothing stored
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  DialogExchange_Local();
  // The value that DialogDisplayFinish looks for before it stores the placement and split.
  result = 1;
  return 0;
}

int WinEffectsDlg_Class::DialogWM_INITDIALOG_Local() {
  // Records the controls of both pages before the window is resized and any page is hidden or
  // shown.
  DeltaPage.ControlGroupCapture(window);
  OutOfPlanePage.ControlGroupCapture(window);
  RECT corner{}, dialog{};
  // Control 1119 marks the wanted lower right corner. With the dialog at 100, 50 and the marker
  // ending at 500, 350, the window becomes 400 by 300. The condition keeps width and height
  // positive.
  platform::GetWindowRect(platform::GetDlgItem(window, 1119), &corner);
  platform::GetWindowRect(window, &dialog);
  if (corner.right > dialog.left && corner.bottom > dialog.top)
    platform::MoveWindow(window, dialog.left, dialog.top, corner.right - dialog.left,
                         corner.bottom - dialog.top, true);
  return 0;
}

// Answers 1 for a new combo selection or a clicked page button, after updating the controls; other
// notifications get 0.
int WinEffectsDlg_Class::DialogProcess(int control_id, int notification) {
  const bool combo = control_id == 1079 || control_id == 1080 || control_id == 1086 ||
                     control_id == 1107 || control_id == 1109;
  const bool radio = control_id == 1099 || control_id == 1100;
  if ((combo && notification == CBN_SELCHANGE) || (radio && notification == BN_CLICKED)) {
    WinEffectsDlgUpdate();
    return 1;
  }
  return 0;
}

// Packs placement and split into one integer after OK: 2 and 32 become 34. With another result the
// record keeps its old value.
int WinEffectsDlg_Class::DialogDisplayFinish(INT_PTR display_result) {
  if (display_result == 1 && Target != nullptr)
    Target->zoneModes[0] = (DelPlacement & 3) | (DelSplit & 112);
  return 0;
}

// Brings the page and its controls in line with what the dialog shows now. It reads the combo
// boxes and not the record, which does not change until OK.
void WinEffectsDlg_Class::WinEffectsDlgUpdate() {
  if (window == nullptr || Target == nullptr) return;
  const int page = DlgIsChecked(1100) != 0 ? 2 : 1;
  // Page still names the old page while the groups are swapped, so it is updated last.
  if (page != Page) {
    (Page == 2 ? OutOfPlanePage : DeltaPage).ControlGroupHide(window);
    (page == 2 ? OutOfPlanePage : DeltaPage).ControlGroupShowInItem(window, PageOrigin);
    Page = page;
  }
  if (Page == 2) {
    // The record's mode serves as the fallback when nothing is selected. Any mode but 0 shows the
    // basic values, and mode 4 adds the remaining ones.
    const int w = WinEffShown(*this, 1107, kWinEffModes, Target->winEffectsMode);
    DlgEnableItem(1109, w == 4 ? 1 : 0);
    for (int id : {1111, 1112, 1113, 1122, 3049, 3050}) DlgShowEnableItem(id, w != 0 ? 1 : 0);
    for (int id = 3033; id <= 3038; ++id) DlgShowEnableItem(id, w != 0 ? 1 : 0);
    for (int id : {1114, 1115, 1116, 1117, 1123, 1124, 1125, 1126, 1127, 1128})
      DlgShowEnableItem(id, w == 4 ? 1 : 0);
    for (int id = 3039; id <= 3046; ++id) DlgShowEnableItem(id, w == 4 ? 1 : 0);
    for (int id = 3051; id <= 3062; ++id) DlgShowEnableItem(id, w == 4 ? 1 : 0);
    return;
  }
  const int d = WinEffShown(*this, 1079, kWinEffModes, Target->offsetMode);
  const int s = WinEffShown(*this, 1086, kWinEffSplits, DelSplit);
  // The two column headings follow the split: 16 gives Total and Entrance, 32 Total and Exit, 64
  // Entrance and Exit, and 0 Total with an empty second heading.
  DlgSetText(1083, s == 64 ? "Entrance" : "Total");
  DlgSetText(1084, s == 64 ? "Exit" : (s == 16 ? "Entrance" : (s == 32 ? "Exit" : "")));
  DlgEnableItem(1080, d == 4 ? 1 : 0);
  DlgEnableItem(1086, d == 4 ? 1 : 0);
  for (int id : {1071, 1072, 1073}) DlgShowEnableItem(id, d != 0 ? 1 : 0);
  for (int id = 3003; id <= 3008; ++id) DlgShowEnableItem(id, d != 0 ? 1 : 0);
  // The fourth offset applies in modes 4, 5 and 6, while the fifth to seventh below need mode 4.
  const int del4 = d == 4 || d == 5 || d == 6 ? 1 : 0;
  for (int id : {1074, 3009, 3010}) DlgShowEnableItem(id, del4);
  for (int id : {1075, 1076, 1077}) DlgShowEnableItem(id, d == 4 ? 1 : 0);
  for (int id = 3011; id <= 3016; ++id) DlgShowEnableItem(id, d == 4 ? 1 : 0);
  // The single split value and the second column exclude each other. Mode 4 with split 0 shows the
  // former, mode 4 with split 16 the latter; mode 2 shows the split value whatever the split
  // selection, and mode 0 shows neither.
  const int split = (d == 4 && s == 0) || (d != 0 && d != 4) ? 1 : 0;
  for (int id : {1087, 3017, 3018}) DlgShowEnableItem(id, split);
  const int second = d == 4 && s != 0 ? 1 : 0;
  for (int id : {1088, 1089, 1098, 1101, 1102, 1103, 1104}) DlgShowEnableItem(id, second);
  for (int id = 3019; id <= 3032; ++id) DlgShowEnableItem(id, second);
}

INT_PTR WinEffectsDialogShow(WindowEffects_Class& target, int model_index, HWND owner) {
  if (target.winEffectsMode == 4 || target.offsetMode == 4) {
    // Static, so the page chosen last is still there when the same record is opened again.
    static WinEffectsDlg_Class full;
    full.WinEffectsDlgAttach(&target, model_index);
    // Set here as well, because the attach skips it when the record is unchanged.
    full.ModelIndex = model_index;
    return DialogDisplayStacked(&full, owner);
  }
  static WinEffectsSimpleDlg_Class simple;
  simple.Target = &target;
  simple.ModelIndex = model_index;
  return DialogDisplayStacked(&simple, owner);
}
