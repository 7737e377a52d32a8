/*
 * Runs the two dialogs over the fit-parameter list: one edits an entry's coupling, bounds, value
 * and function of time, the other chooses which expanded parameters are fitted. The edit dialog
 * works on two levels, the list entries that hold coupling and bounds and the expanded records
 * that hold the name and a pointer to the live model value. Filling the list expands the names
 * first, and the lines and controls are then made from both levels. A changed value is written
 * through the record's pointer, after which the display, the generated data and the model window
 * are refreshed. The selection dialog keeps each record's index with its line, because coupled
 * records are left out.
 */
#include "fit/regression/fit_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/control_groups.h"
#include "core/gen_data_port.h"
#include "core/str_utils.h"
#include "core/window_port.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/time_parm_functions.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

FitEditDlg_Class FitEditDlg;
FitSelectDlg_Class FitSelectDlg;

namespace {

constexpr int kList = 101;
constexpr int kLines = 102;
constexpr int kSelected = 103;
constexpr int kSelectAll = 109;

// Both dialogs give their list box the same control id, so this helper serves either.
LRESULT ToList(HWND dialog, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  return platform::SendDlgItemMessage(dialog, kList, msg, wp, lp);
}

void ShowSelectedCount(HWND dialog) {
  platform::SetDlgItemText(dialog, kSelected, std::to_string(ToList(dialog, LB_GETSELCOUNT)));
}

// The edit dialog's controls.
constexpr int kMin = 102;
// Several of these numbers repeat ids of the selection dialog, such as 102, 103 and 109. Ids need
// to be unique only within one dialog, so a constant must not be used with the other one's window.
constexpr int kMax = 103;
constexpr int kUncoupled = 104;
constexpr int kRatio = 105;
constexpr int kChangeCoupling = 106;
constexpr int kFactor = 107;
constexpr int kTarget = 108;
constexpr int kNotAll = 109;
constexpr int kDeleteAll = 110;
constexpr int kValue = 111;
constexpr int kOffset = 112;
constexpr int kGlobalFit = 113;
constexpr int kGuesses = 114;
constexpr int kIterations = 115;
constexpr int kChangeValue = 116;
constexpr int kName = 1903;
// Codes from here up mean an offset coupling and lower nonnegative ones a ratio: 20003 adds to
// entry 3, while 3 multiplies entry 3.
constexpr int kOffsetCoupling = 20000;

bool InList(int entry) { return entry >= 0 && entry < FitParmList.count; }
bool IsOptConst(const FitParm& e) {
  return e.kind == static_cast<int>(FitParmKind::OptConstN) ||
         e.kind == static_cast<int>(FitParmKind::OptConstK);
}
// The expanded parameter of a list entry (names-only expansion), or null.
FitParmRecord* ExpandedOf(int entry) {
  FitParmSet& parms = ProgramFitProblem().parms;
  // One entry can expand into several records; the first one stands for it. The result points into
  // the set's own records, so it belongs to the current expansion.
  for (int k = 0; k < parms.nfit; ++k)
    if (parms.records[static_cast<std::size_t>(k)].listIndex == entry)
      return &parms.records[static_cast<std::size_t>(k)];
  return nullptr;
}
// A missing record or value shows as 0, so callers that mean to write must test the pointers
// themselves.
double ValueOf(const FitParmRecord* r) {
  return r != nullptr && r->value != nullptr ? *r->value : 0.0;
}
const char* NameOf(const FitParmRecord* r) { return r != nullptr ? r->name : ""; }
// Text without a leading number reads as 0, which is also a valid entry number when the coupling
// target is read.
int TextInt(HWND dialog, int id) {
  return std::atoi(platform::GetDlgItemTextS(dialog, id).c_str());
}
double TextDouble(HWND dialog, int id) {
  return std::atof(platform::GetDlgItemTextS(dialog, id).c_str());
}
bool Checked(HWND dialog, int id) { return platform::IsDlgButtonChecked(dialog, id) != 0; }
std::vector<int> SelectedLines(HWND dialog) {
  // The count is negative when the box cannot answer; the result is then an empty vector, and
  // callers test for that before using front().
  const int n = static_cast<int>(ToList(dialog, LB_GETSELCOUNT));
  std::vector<int> lines(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0)
    ToList(dialog, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(lines.data()));
  return lines;
}
// Replaces one line of the list, keeping it selected.
void RebuildLine(HWND dialog, int entry) {
  // This relies on line number and entry index being equal, which the fill ensures by adding the
  // entries in order. Deleting and inserting at the same place leaves the other lines where they
  // were, and the selection is lost with the old line and has to be set again.
  const std::string text = FitParmListLine(entry);
  ToList(dialog, LB_DELETESTRING, static_cast<WPARAM>(entry));
  ToList(dialog, LB_INSERTSTRING, static_cast<WPARAM>(entry),
         reinterpret_cast<LPARAM>(text.c_str()));
  ToList(dialog, LB_SETSEL, 1, entry);
}
// The new value of the shown entry is in place: the list, the controls and
// the generated data follow it.
void ValueChanged(FitEditDlg_Class* d, int entry) {
  // The fill has to come first: it expands the parameters anew, and the controls are then read
  // from the fresh records.
  FitEditDlg_Fill(d, entry, 0);
  FitEditDlg_ShowEntry(d, entry);
  ports::GenData().Regenerate();
  ports::Windows().RepaintModelWindow();
}

}  // namespace

FitEditDlg_Class::FitEditDlg_Class() { template_name = "FIT_EDITFIT_DLG"; }

// Builds the tab-separated columns: index, name, value, then the coupling or the bounds, and the
// number of guesses where it applies. An entry outside the list gives an empty line.
std::string FitParmListLine(int entry) {
  if (!InList(entry)) return "";
  const FitParm& e = FitParmList.entries[entry];
  const FitParmRecord* r = ExpandedOf(entry);
  const char* name = NameOf(r);
  const double value = ValueOf(r);
  // The offset test must precede the ratio test, since an offset code is nonnegative as well. Code
  // 20003 with factor 5 reads "Coupled to #3 + 5"; code 3 with factor 0.5 reads "Coupled to #3 *
  // 0.50".
  if (e.coupling >= kOffsetCoupling)
    return StrPrintf("%d\t%s\t%.5g\tCoupled to #%d + %.3g", entry, name, value,
                     e.coupling - kOffsetCoupling, static_cast<double>(e.couplingFactor));
  if (e.coupling >= 0)
    return StrPrintf("%d\t%s\t%.5g\tCoupled to #%d * %.2f", entry, name, value, e.coupling,
                     static_cast<double>(e.couplingFactor));
  const double lower = e.lowerBound, upper = e.upperBound;
  // The value column stays blank for an optical constant fitted wavelength by wavelength, as no
  // single number describes it.
  if (IsOptConst(e)) return StrPrintf("%d\t%s\t \t%.4g  -  %.4g", entry, name, lower, upper);
  // Functions are counted from 1 for the user, so link 0 shows as F1. An active function stands in
  // the value column with its static value in brackets; an inactive one follows the ordinary value
  // in brackets.
  const int link = FitParmList.ftLink != nullptr ? FitParmList.ftLink[entry] : -1;
  if (TimeParmLayer* fn = link >= 0 ? FtStore_At(link) : nullptr) {
    if (fn->active != 0)
      return StrPrintf("%d\t%s\tF%d(t) [%.4g]\t%.4g  -  %.4g\t%d", entry, name, link + 1,
                       fn->staticValue, lower, upper, e.globalGuesses);
    return StrPrintf("%d\t%s\t%.5g [F%d(t)]\t%.4g  -  %.4g\t%d", entry, name, value, link + 1,
                     lower, upper, e.globalGuesses);
  }
  return StrPrintf("%d\t%s\t%.5g\t%.4g  -  %.4g\t%d", entry, name, value, lower, upper,
                   e.globalGuesses);
}

void FitEditDlg_Fill(FitEditDlg_Class* d, int line, int focus) {
  HWND dialog = d->window;
  // The lines take names and values from the expanded records, so the expansion must be done
  // before any line is built.
  FitParmExpandNames(ProgramFitProblem());
  d->DlgEnableItem(kGlobalFit, FitParmList.count > 0 ? 1 : 0);
  ToList(dialog, LB_RESETCONTENT);
  int stops[3] = {20, 60, 100};
  ToList(dialog, LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(stops));
  platform::CheckDlgButton(dialog, kNotAll, ProgramFitProblem().defaults.notAllParms != 0 ? 1 : 0);
  for (int i = 0; i < FitParmList.count; ++i) {
    const std::string text = FitParmListLine(i);
    ToList(dialog, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  platform::SetDlgItemText(dialog, kIterations, StrPrintf("%2d", GlobalIterations));
  // The box allows several selected lines, so this adds the line to the selection; after the reset
  // above it is the only one.
  ToList(dialog, LB_SETSEL, 1, line);
  if (focus != 0) platform::SetFocus(platform::GetDlgItem(dialog, kList));
}

// Loads the controls from one entry and makes it the current one, on which the value button and
// the mouse wheel act. An index outside the list changes nothing, so the earlier entry stays
// current.
void FitEditDlg_ShowEntry(FitEditDlg_Class* d, int entry) {
  if (!InList(entry)) return;
  HWND dialog = d->window;
  const FitParm& e = FitParmList.entries[entry];
  platform::SetDlgItemText(dialog, kFactor,
                           StrPrintf("%.4g", static_cast<double>(e.couplingFactor)));
  platform::SetDlgItemText(dialog, kMin, StrPrintf("%.5g", static_cast<double>(e.lowerBound)));
  platform::SetDlgItemText(dialog, kMax, StrPrintf("%.5g", static_cast<double>(e.upperBound)));
  platform::SetDlgItemText(dialog, kGuesses, StrPrintf("%d", e.globalGuesses));
  // An offset code would pass the ratio test too and is therefore excluded there, so exactly one
  // of the three buttons is checked.
  const bool offset = e.coupling >= kOffsetCoupling, ratio = e.coupling >= 0 && !offset;
  platform::CheckDlgButton(dialog, kUncoupled, !offset && !ratio ? 1 : 0);
  platform::CheckDlgButton(dialog, kRatio, ratio ? 1 : 0);
  platform::CheckDlgButton(dialog, kOffset, offset ? 1 : 0);
  platform::SetDlgItemText(dialog, kTarget,
                           offset ? std::to_string(e.coupling - kOffsetCoupling)
                                  : (ratio ? std::to_string(e.coupling) : std::string()));
  d->currentIndex = entry;
  const FitParmRecord* r = ExpandedOf(entry);
  // A coupled value follows its target and a wavelength-by-wavelength constant has no single
  // value, so neither can be edited here.
  d->valueEditable =
      e.coupling < 0 && !IsOptConst(e) && r != nullptr && r->value != nullptr ? 1 : 0;
  platform::SetDlgItemText(dialog, kName, NameOf(r));
  platform::SetDlgItemText(dialog, kValue, StrPrintf("%.6g", ValueOf(r)));
  d->DlgEnableItem(kValue, d->valueEditable);
  d->DlgEnableItem(kChangeValue, d->valueEditable);
  // Part of a wheel notch collected over one entry must not move the next one.
  d->wheelRemainder = 0;
}

// Links an entry to a function of time and opens that function's dialog. Coupled entries, optical
// constant lists and parameters that themselves define a function are refused with a message
// before anything changes.
void FitEditDlg_Functionalize(FitEditDlg_Class* d, int entry, int link) {
  if (!InList(entry)) return;
  const FitParm& e = FitParmList.entries[entry];
  if (e.coupling >= 0) {
    d->DlgErrorBox(
        "Can not functionalize a parameter that is currently coupled to another paramater.", 0,
        nullptr);
    return;
  }
  if (IsOptConst(e)) {
    d->DlgErrorBox("Can not functionalize a wvl-by-wvl optical constant list fit parameter.", 0,
                   nullptr);
    return;
  }
  if (e.kind == static_cast<int>(FitParmKind::FtStoreParm)) {
    d->DlgErrorBox(
        "Can not functionalize a parameter being used to define a fit parameter functionalization.",
        0, nullptr);
    return;
  }
  FitParmRecord* r = ExpandedOf(entry);
  const double value = ValueOf(r);
  TimeParmLayer* fn = link >= 0 ? FtStore_At(link) : nullptr;
  // A new function starts as a constant at the present value. For 2.5 the bounds become 1.5 and
  // 3.5, the equation text is "2.5" and every node holds 2.5, so linking alone does not move the
  // parameter.
  if (fn == nullptr) {
    link = FtStore_Add();
    fn = link >= 0 ? FtStore_At(link) : nullptr;
    if (fn == nullptr) return;  // the store reported why
    FitParmList.ftLink[entry] = link;
    std::snprintf(fn->parmName, sizeof fn->parmName, "%s", NameOf(r));
    fn->staticValue = value;
    fn->lowerBound = value - 1.0;
    fn->upperBound = value + 1.0;
    ParamEquation_SetText(&fn->equation, StrPrintf("%.5g", value).c_str());
    Equation_Compile(&fn->equation, nullptr, nullptr);
    std::fill(std::begin(fn->nodeValues), std::end(fn->nodeValues), value);
  } else if (fn->active == 0) {
    // An inactive function takes over the value the model has now; an active one keeps its own
    // static value.
    fn->staticValue = value;
  }
  platform::EnableWindow(d->window, false);
  DialogDisplayStacked(fn, d->window);
  platform::EnableWindow(d->window, true);
  platform::SetFocus(d->window);
  // If the function is inactive after the dialog, the parameter is an ordinary value again and
  // takes the static value, which may have been edited there.
  if (fn->active == 0 && r != nullptr && r->value != nullptr) *r->value = fn->staticValue;
  // The dialog only asks for deletion; it is carried out here once the dialog is closed. The entry
  // is unlinked before the function is removed, so it does not refer to a slot that is gone.
  if (fn->deleteRequest != 0) {
    fn->deleteRequest = 0;
    FitParmList.ftLink[entry] = -1;
    FtStore_Remove(link);
  }
}

int FitEditDlg_Class::DialogWM_INITDIALOG_Local() {
  globalFitRequest = 0;
  FitEditDlg_Fill(this, 0, 0);
  // With an empty list FitEditDlg_ShowEntry returns at once, so the name has to be cleared here.
  DlgSetText(kName, "");
  FitEditDlg_ShowEntry(this, 0);
  // The list would take wheel messages itself while it has the focus; forwarding them to the
  // dialog lets the wheel step the value field. BaseDialog_Destroyed ends the forwarding.
  SubclassWheelForward(0, window, platform::GetDlgItem(window, kList));
  wheelRemainder = 0;
  return 0;
}

int FitEditDlg_Class::BaseDialog_Destroyed() { return SubclassWheelForward(1, nullptr, nullptr); }

int FitEditDlg_Class::BaseDialog_OkLocal(INT_PTR&) {
  // These two settings are taken over on OK; coupling, bounds and value are already changed by
  // their own buttons and do not wait for it.
  ProgramFitProblem().defaults.notAllParms = Checked(window, kNotAll) ? 1 : 0;
  GlobalIterations = TextInt(window, kIterations);
  return 0;
}

int FitEditDlg_Class::DialogProcess(int control, int notification) {
  switch (control) {
    case kList: {
      if (notification == LBN_SELCHANGE) {
        const std::vector<int> lines = SelectedLines(window);
        // With several lines selected the controls show the first, while the coupling button acts
        // on all of them.
        if (!lines.empty()) FitEditDlg_ShowEntry(this, lines.front());
      } else if (notification == LBN_DBLCLK &&
                 (FtStore.headerValue != 0 || FtStore.functionCount > 0)) {
        // In a multiple-selection box the caret marks the line just clicked, whereas the selection
        // may hold others.
        const int entry = static_cast<int>(ToList(window, LB_GETCARETINDEX));
        if (!InList(entry)) return 0;
        FitEditDlg_Functionalize(this, entry, FitParmList.ftLink[entry]);
        FitEditDlg_Fill(this, entry, 1);
        FitEditDlg_ShowEntry(this, entry);
      }
      return 0;
    }
    case kChangeCoupling: {
      // Applies the controls to every selected entry. The first loop checks them all before the
      // second changes one, so a refused target leaves the whole selection as it was.
      const std::vector<int> lines = SelectedLines(window);
      const bool offset = Checked(window, kOffset), coupled = offset || Checked(window, kRatio);
      const int target = TextInt(window, kTarget);
      for (int entry : lines) {
        // A coupling must lead to another entry: one to itself or to nothing
        // would leave the fit reading a value no entry keeps.
        if (coupled && InList(entry) && !IsOptConst(FitParmList.entries[entry]) &&
            (!InList(target) || target == entry)) {
          DlgErrorBox(
              StrPrintf("Parm #%d is not another parameter of the list: the coupling is unchanged.",
                        target)
                  .c_str(),
              0, nullptr);
          return 0;
        }
      }
      bool changed = false;
      for (int entry : lines) {
        if (!InList(entry)) continue;
        FitParm& e = FitParmList.entries[entry];
        if (coupled) {
          // Optical constant lists cannot be coupled and are passed over; the uncoupled branch
          // still sets their bounds.
          if (IsOptConst(e)) continue;
          // Target 3 is stored as 20003 for an offset and as 3 for a ratio.
          e.coupling = (offset ? kOffsetCoupling : 0) + target;
          e.couplingFactor = static_cast<float>(TextDouble(window, kFactor));
        } else {
          e.coupling = -1;
          e.lowerBound = static_cast<float>(TextDouble(window, kMin));
          e.upperBound = static_cast<float>(TextDouble(window, kMax));
          e.globalGuesses = TextInt(window, kGuesses);
        }
        changed = true;
        RebuildLine(window, entry);
      }
      // Couplings and bounds feed the fit's state, so it is invalidated, but only if an entry was
      // really changed.
      if (changed) FitStateInvalidate();
      if (!lines.empty() && lines.front() > 0) FitEditDlg_ShowEntry(this, lines.front());
      platform::SetFocus(platform::GetDlgItem(window, kList));
      return 0;
    }
    case kDeleteAll:
      FitParmList_Clear(ProgramFitProblem());
      ToList(window, LB_RESETCONTENT);
      ports::Windows().RepaintModelWindow();
      platform::EndDialog(window, 1);
      return 0;
    case kGlobalFit:
      // The request is raised before the dialog closes and stays readable afterwards, until the
      // next opening clears it.
      globalFitRequest = 1;
      DialogIDOK(0);
      return 0;
    case kChangeValue: {
      // The record is looked up anew for the current entry, and nothing is written unless the
      // value is editable and has a place in the model.
      FitParmRecord* r =
          valueEditable != 0 && InList(currentIndex) ? ExpandedOf(currentIndex) : nullptr;
      if (r == nullptr || r->value == nullptr) return 0;
      *r->value = TextDouble(window, kValue);
      ValueChanged(this, currentIndex);
      return 0;
    }
    default: return 0;
  }
}

INT_PTR FitEditDlg_Class::BaseDialog_DefaultMessage(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  // Steps the current value when the wheel turns over the value field. Returns 0 when the message
  // is left alone and 1 once a step was made.
  if (msg != WM_MOUSEWHEEL) return 0;
  // Wheel messages carry screen coordinates, while the hit test needs those of the dialog.
  POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  platform::ScreenToClient(window, &at);
  if (DlgItemHitTest(0, 0, MAKELPARAM(at.x, at.y), kValue) == 0 || valueEditable == 0 ||
      !InList(currentIndex))
    return 0;
  FitParmRecord* r = ExpandedOf(currentIndex);
  if (r == nullptr || r->value == nullptr) return 0;
  // Whole notches only: the part of a notch a fine wheel sends is kept for
  // the next message, so it must not move the value now as well.
  const int total = wheelRemainder + static_cast<std::int16_t>(HIWORD(wp));
  // A notch is 120 units. Two messages of 80 give first 0 notches with 80 kept, then 160: one
  // notch with 40 kept. Division truncates toward zero, so turning back works alike: -160 is -1
  // notch with -40 kept.
  wheelNotches = total / 120;
  wheelRemainder = total % 120;
  if (wheelNotches == 0.0) return 0;
  const bool ctrl = (LOWORD(wp) & MK_CONTROL) != 0 || platform::GetKeyState(VK_CONTROL) < 0;
  const bool shift = (LOWORD(wp) & MK_SHIFT) != 0 || platform::GetKeyState(VK_SHIFT) < 0;
  // One notch moves 10 increments, 100 with Ctrl or Shift alone and 1000 with both.
  const double multiplier = ctrl ? (shift ? 1000.0 : 100.0) : (shift ? 100.0 : 10.0);
  steppedValue = *r->value;
  const double step = r->step;
  // A negative step is absolute: -0.5 gives 0.5, so a plain notch moves the value by 5. Otherwise
  // the increment is relative with the step as its floor: value 100 and derivative increment 0.001
  // give about 0.1, about 1 per notch, and near zero the floor keeps the wheel from stalling.
  const double increment = step < 0.0
                               ? std::fabs(step)
                               : std::max(step, ProgramFitProblem().merit.derivIncrement *
                                                    (std::fabs(steppedValue) +
                                                     ProgramFitProblem().merit.derivIncrement));
  // The result is held within the fit bounds; the upper one is applied last.
  steppedValue = std::min(
      std::max(steppedValue + increment * wheelNotches * multiplier, static_cast<double>(r->lower)),
      static_cast<double>(r->upper));
  *r->value = steppedValue;
  ValueChanged(this, currentIndex);
  return 1;
}

INT_PTR FitEditDlg_Show(HWND owner) { return DialogDisplayStacked(&FitEditDlg, owner); }

FitSelectDlg_Class::FitSelectDlg_Class() { template_name = "FIT_FITSELECT_DLG"; }

// Lists the expanded parameters that are not coupled, with their present values, and marks the
// ones selected so far. Coupled ones are skipped because their value follows another parameter.
int FitParmListDlg_Fill(BaseDialog_Class* d) {
  FitParmSet& parms = ProgramFitProblem().parms;
  HWND dialog = d->window;
  ToList(dialog, LB_RESETCONTENT);
  int lines = 0;
  for (int k = 0; k < parms.nfit; ++k) {
    const FitParmRecord& r = parms.records[static_cast<std::size_t>(k)];
    if (r.coupling >= 0) continue;
    const double v = r.value != nullptr ? *r.value : 0.0;
    const std::string text = StrPrintf(" %5d   %s = %.5g", lines + 1, r.name, v);
    const LRESULT at = ToList(dialog, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ToList(dialog, LB_SETITEMDATA, static_cast<WPARAM>(at), k);
    ToList(dialog, LB_SETSEL, r.selected ? 1 : 0, at);
    ++lines;
  }
  platform::SetDlgItemText(dialog, kLines, std::to_string(lines));
  ShowSelectedCount(dialog);
  return 0;
}

int FitSelectDlg_Class::BaseDialog_InitDisplay() { return FitParmListDlg_Fill(this); }

int FitSelectDlg_Class::DialogProcess(int control, int) {
  if (control == kList) {
    ShowSelectedCount(window);
  } else if (control == kSelectAll) {
    // The index -1 applies the selection to all lines of the box.
    ToList(window, LB_SETSEL, 1, -1);
    ShowSelectedCount(window);
  }
  return 0;
}

// Reads the list back into the records, by the index kept with each line. Coupled records have no
// line and are left untouched.
int FitSelectDlg_Class::BaseDialog_ExchangeAll() {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (exchange_direction != 0) return 0;  // nothing to put: the fill did
  const int lines = static_cast<int>(ToList(window, LB_GETCOUNT));
  for (int i = 0; i < lines; ++i) {
    const int k = static_cast<int>(ToList(window, LB_GETITEMDATA, static_cast<WPARAM>(i)));
    // An index outside the current expansion, including a negative error answer, is skipped so
    // that no wrong record is written.
    if (k < 0 || k >= parms.nfit) continue;
    FitParmRecord& r = parms.records[static_cast<std::size_t>(k)];
    const bool on = ToList(window, LB_GETSEL, static_cast<WPARAM>(i)) > 0;
    r.selected = on ? 1 : 0;
    // Only a free parameter (-1) becomes not fitted (-2). One driven by a function of time (-3)
    // keeps its code and just loses the selected flag.
    if (!on && r.coupling == -1) r.coupling = -2;
  }
  return 0;
}

INT_PTR FitSelectDlg_Show(HWND owner) { return DialogDisplayStacked(&FitSelectDlg, owner); }
