// The remote commands that read and write data files. Each works on the
// current slot's experimental or generated set and reads its options
// ("file=", "merge", "append", the stamp options) from the arguments.
#pragma once

void DDE_ExpOpen();          // "expopen"
void DDE_ExpAppend();        // "expappend"
void DDE_ExpMerge();         // "expmerge"
void DDE_ExpSave();          // "expsave"
void DDE_ExpSaveSelected();  // "expsaveselected"
// "expsavelog", "expsaveselectedlog": the save, then "File <path>  <title>"
// in the log.
void DDE_ExpSaveLog();
void DDE_ExpSaveSelectedLog();
void DDE_GenOpen();          // "genopen"
void DDE_GenAppend();        // "genappend"
void DDE_GenMerge();         // "genmerge": merged, then sorted
void DDE_GenSave();          // "gensave"
