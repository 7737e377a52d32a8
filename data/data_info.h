// Small services on one data set: the information box about the files it
// was read from, the copy to the clipboard as text, the remote point entry
// "expadd" and the grouping of scan data into positions.
#pragma once
#include <string>

#include "data/data_set.h"

// "expadd": appends one Psi/Delta point to the current experimental set.
void DDE_ExpAdd();
// The remembered values of "expadd" back to their start (tests).
void ExpAdd_ResetForTests();
// Menu command 2006: every point as a text line on the clipboard.
void DataToClipboard(DataSet* set);
// The clipboard text of a set (a line break before each point's line).
std::string DataClipboardText(const DataSet* set);
// The file information of a set in information boxes.
void DataInfoText(DataSet* set, const char* title);
// Menu command 2005 and Ctrl+I.
int ShowExpInfo();
// Groups the points of a scan set (modes 2 to 5) into positions from point
// first on and selects them all.
void DataSet_CountGroups(DataSet* set, int first);
