// The shell's own dialogs: the About box, the Defaults dialog with the units,
// the memory allocation and the material folders, the comment editor of the
// current material file, model and data sets, and the Run Tools launcher over
// the tools list. All are modal on the program's templates, centred on the
// main window. Also the list of material folders the material reader
// searches, and the shell's small constants.
#pragma once
#include <string>

#include "platform/win_types.h"

const char* ProgramVersionString();  // "3.698"
const char* ComputerSpeedKeyName();  // "Computerspeed5"

// Appends one default folder (relative to the program folder) behind the
// folders in use, when it exists and no stored folder names it already.
void MatDirAdd(const char* relative, const char* description);
// The folders in use become the stored ones followed by the defaults that
// exist; the material reader's list follows.
void MatDirDefaults();

// Puts the dialogs behind their menu commands and the material-folder
// defaults behind the settings reader (start-up).
void RegisterShellDialogs();

// Dialog procedures.
LRESULT AboutDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
LRESULT MatDirsMemoryDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
LRESULT MemoryDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
LRESULT AddMatDirDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
LRESULT MatDirEntryDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CommentDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
LRESULT RunToolsDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

void ShowAboutDialog();
void ShowDefaultsDialog();
void ShowRunToolsDialog();
// Kind 0 the current material file's comment, 1 the current model's title,
// 3 the current generated data set's comment, 4 the experimental one's; the
// window of that kind is repainted afterwards.
void ShowCommentDialog(int kind);
// The same dialog on a given text of the given room (end included).
void ShowCommentDialogOn(int kind, char* text, int room);

// An information box titled "ZOLTA Message (TestInfo)".
void ShowTestInfoBox(const std::string& text);

// The tools list's programs: the file "tools/tools.cnf" of the program
// folder, a name a line (optionally ':' and a description). A tool is the
// program "tools/<name>" of the program folder; a name holding '/', '\\' or
// ".." is never listed or started.
std::string ToolProgramPath(const std::string& name);
bool ToolNameAllowed(const std::string& name);
