// Small dialog helpers the fit studies share.
#pragma once

#include <string>
#include <vector>

class BaseDialog_Class;
class DlgItemContainer_Class;

// The dialog's error box with its text as a string; urgent and title pass
// through.
int DlgErrorBoxStr(BaseDialog_Class* dialog, const std::string& text, int urgent,
                   const char* title);
// Binds var to the radio group of the controls ids, the value of each its
// position 0, 1, 2, ... in the list and the group's default var's value now;
// 0 (an empty list binds nothing).
int DlgAddIndexedList(DlgItemContainer_Class& items, int* var, const std::vector<int>& ids);
