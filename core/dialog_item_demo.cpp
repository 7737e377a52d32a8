/*
 * Binds member variables to dialog items of many kinds, shows the dialog and logs what became of
 * the values. The constructor does the binding, so the variables hold their defaults before a
 * window exists. DlgItemDemo1Show logs the values, runs DialogDisplay and logs them again, all on
 * one shared object, so the second log shows what the dialog left behind. While the dialog is
 * open, DialogProcess logs the notifications it gets and lets two buttons change items.
 */
#include "core/dialog_item_demo.h"

#include "core/heapobj.h"
#include "core/log.h"
#include "core/str_utils.h"

DlgItemDemo1_Class::DlgItemDemo1_Class() {
  template_name = "DEMO1_DLG";
  // Values run parallel to the texts: the initial 10 stands for "Alpha", the second entry, and is
  // not a position.
  items.DlgItemContainer_AddListBox(&list_value, IDC_DEMO_LIST, {"Gamma", "Alpha", "Beta"}, {30, 10, 20}, 10);
  items.DlgItemContainer_AddListBoxMulti(&multi_values, IDC_DEMO_MULTI, {"Red", "Green", "Blue", "Yellow"},
                                         {1, 2, 4, 8}, {2, 8});
  items.DlgItemContainer_AddComboBox(&dropdown_value, IDC_DEMO_DROPDOWN, {"Angstrom", "nm", "micron"},
                                     {0, 1, 2}, 1);
  items.DlgItemContainer_AddComboBox(&droplist_value, IDC_DEMO_DROPLIST, {"one", "two", "three"}, {1, 2, 3}, 3);
  items.DlgItemContainer_AddComboBox(&simple_value, IDC_DEMO_SIMPLE, {"low", "high"}, {-1, 1}, -1);
  items.DlgItemContainer_AddCheck(&check, IDC_DEMO_CHECK, 1);
  items.DlgItemContainer_AddCheck3(&check3, IDC_DEMO_CHECK3, 2);
  items.DlgItemContainer_AddRadio(&radio_a, {IDC_DEMO_RADIO_A1, IDC_DEMO_RADIO_A2, IDC_DEMO_RADIO_A3}, 1);
  items.DlgItemContainer_AddRadioValues(&radio_b, {IDC_DEMO_RADIO_B1, IDC_DEMO_RADIO_B2}, {100, 200}, 200);
  // The default has more digits than the item's "%.5g" shows. The control displays 0.12346, yet
  // the variable still holds 0.1234567 after OK if the text was not edited.
  items.DlgItemContainer_AddDoubleRange(&double1, IDC_DEMO_DOUBLE1, 0.1234567, 0.0, 1.0);
  items.DlgItemContainer_AddDouble(&double2, IDC_DEMO_DOUBLE2, 632.8);
  items.DlgItemContainer_AddIntRange(&int1, IDC_DEMO_INT1, 5, 1, 10);
  items.DlgItemContainer_AddInt(&int2, IDC_DEMO_INT2, -3);
  items.DlgItemContainer_AddUInt(&uint1, IDC_DEMO_UINT, 7u);
  items.DlgItemContainer_AddText(&text, IDC_DEMO_TEXT, "sample");
  items.DlgItemContainer_AddText(&lines, IDC_DEMO_TEXTML, "first line\nsecond line");
}

int DlgItemDemo1_Class::DialogWM_INITDIALOG_Local() {
  LogDiagnose("DlgItemDemo1: DialogWM_INITDIALOG_Local");
  return 0;
}

int DlgItemDemo1_Class::DialogProcess(int control_id, int notification) {
  LogDiagnose(StrPrintf("DlgItemDemo1: DialogProcess id=%d code=%d", control_id, notification).c_str());
  // Edit and list controls send their own notification codes through here too; they are logged
  // above and go no further.
  if (notification != BN_CLICKED) return 0;
  if (control_id == IDC_DEMO_REVERT) {
    // Puts the defaults back into the controls and the items' working values; the variables follow
    // only when the dialog is accepted.
    items.DlgItemContainer_RevertAll();
  } else if (control_id == IDC_DEMO_SETVALUES) {
    // The two calls differ in when the variable changes: double1 keeps its value until the item is
    // committed, while double2 is 1000 at once, before OK.
    items.DlgItemContainer_WriteDouble(&double1, 0.5);
    items.DlgItemContainer_SetDouble(&double2, 1000.0);
  }
  return 0;
}

int DlgItemDemo1_Class::DialogDisplayFinish(INT_PTR display_result) {
  LogDiagnose(StrPrintf("DlgItemDemo1: DialogDisplayFinish %d", static_cast<int>(display_result)).c_str());
  return 0;
}

void DlgItemDemo1_Class::DlgItemDemo1_DLogSelf() {
  auto changed = [this](const void* var) { return items.DlgItemContainer_IsChanged(var); };
  std::string multi;
  // The separator is empty while the string is, so {2, 8} gives "2 8" without a leading blank.
  for (int v : multi_values) multi += StrPrintf("%s%d", multi.empty() ? "" : " ", v);
  LogDiagnose(StrPrintf("DlgItemDemo1: list=%d (%d) multi=[%s] (%d) dropdown=%d (%d) droplist=%d (%d) simple=%d (%d)",
                        list_value, changed(&list_value), multi.c_str(), changed(&multi_values),
                        dropdown_value, changed(&dropdown_value), droplist_value, changed(&droplist_value),
                        simple_value, changed(&simple_value))
                  .c_str());
  LogDiagnose(StrPrintf("DlgItemDemo1: check=%d (%d) check3=%d (%d) radioA=%d (%d) radioB=%d (%d)", check,
                        changed(&check), check3, changed(&check3), radio_a, changed(&radio_a), radio_b,
                        changed(&radio_b))
                  .c_str());
  LogDiagnose(StrPrintf("DlgItemDemo1: double1=%.10g (%d) double2=%.10g (%d) int1=%d (%d) int2=%d (%d) uint=%u (%d)",
                        double1, changed(&double1), double2, changed(&double2), int1, changed(&int1), int2,
                        changed(&int2), uint1, changed(&uint1))
                  .c_str());
  LogDiagnose(StrPrintf("DlgItemDemo1: text=\"%s\" (%d) lines=\"%s\" (%d)", text.c_str(), changed(&text),
                        lines.c_str(), changed(&lines))
                  .c_str());
}

namespace {
zkp::heapobj<DlgItemDemo1_Class>& DemoHandle() {
  static zkp::heapobj<DlgItemDemo1_Class> handle;
  return handle;
}
}  // namespace

DlgItemDemo1_Class* DlgItemDemo1Object() { return DemoHandle().get(); }

// Replacing the handle lets go of the old object, so a pointer taken earlier from
// DlgItemDemo1Object must not be used afterwards.
void ResetDlgItemDemo1() { DemoHandle() = zkp::heapobj<DlgItemDemo1_Class>(); }

// The object outlives the call, so a second run starts from the values the first one left.
INT_PTR DlgItemDemo1Show() {
  DlgItemDemo1_Class* demo = DlgItemDemo1Object();
  demo->DlgItemDemo1_DLogSelf();
  LogDiagnose("BEFORE DialogDisplay");
  INT_PTR result = DialogDisplay(demo);
  LogDiagnose(StrPrintf("AFTER DialogDisplay, RTN=%d", static_cast<int>(result)).c_str());
  demo->DlgItemDemo1_DLogSelf();
  return result;
}
