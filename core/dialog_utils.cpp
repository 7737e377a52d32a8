/*
 * Guards two dialog calls: a null dialog, a null var or an empty id list gives 0 before any dialog
 * class is touched.
 */
#include "core/dialog_utils.h"

#include "core/base_dialog.h"
#include "core/dialog_items.h"

int DlgErrorBoxStr(BaseDialog_Class* dialog, const std::string& text, int urgent,
                   const char* title) {
  return dialog != nullptr ? dialog->DlgErrorBox(text.c_str(), urgent, title) : 0;
}

int DlgAddIndexedList(DlgItemContainer_Class& items, int* var, const std::vector<int>& ids) {
  if (var == nullptr || ids.empty()) return 0;
  // *var is read now as the default, so it must be set before the call.
  return items.DlgItemContainer_AddRadio(var, ids, *var);
}
