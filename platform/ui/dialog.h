// Dialogs built from the program's templates, the dialog manager (Enter,
// Esc, Tab), and modal runs. A modal dialog goes through the one responder
// (platform/message_box.h): headless, it answers Cancel; tests script it.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace platform {

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// One control of a template, positions in dialog units.
struct DialogItemTemplate {
  std::string class_name;  // "Button", "Edit", ...
  std::string text;
  int id = IDC_STATIC;
  DWORD style = 0;
  DWORD ex_style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
  std::string name;
  std::string caption;
  DWORD style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::vector<DialogItemTemplate> items;
};

// Parses template text (a subset of the classic resource-script syntax) and
// registers every dialog in it; a later template of the same name replaces
// an earlier one. Returns "" on success, else the error with its line.
std::string RegisterDialogTemplates(const std::string& text);
// The template of that name (case-insensitive), or nullptr. The program's
// own templates are registered on first use.
const DialogTemplate* FindDialogTemplate(const std::string& name);

// Dialog units to pixels: a quarter of the dialog font's average character
// width, an eighth of its height (6 x 13 base units headless).
int DialogUnitsToPixelsX(int du);
int DialogUnitsToPixelsY(int du);
// A view sets the base units of the font it shows dialogs in, before any
// dialog is made; 0 puts back the headless 6 x 13.
void SetDialogBaseUnits(int x, int y);
bool MapDialogRect(HWND dialog, RECT* rect);

// Runs a modal dialog: the owner is disabled, WM_INITDIALOG is sent (its
// result non-zero gives the first tab-stop control the focus), the responder
// drives it, and the loop runs until EndDialog; the owner is enabled again.
// Returns the EndDialog result, or -1 when the template is unknown. From a
// thread other than the UI thread the dialog runs on the UI thread while the
// caller waits.
INT_PTR DialogBoxParam(const std::string& template_name, HWND owner, DLGPROC proc, LPARAM param);
// Creates a modeless dialog (shown when its template says WS_VISIBLE).
HWND CreateDialogParam(const std::string& template_name, HWND owner, DLGPROC proc, LPARAM param);
bool EndDialog(HWND dialog, INT_PTR result);
// The default procedure of dialog windows (calls the dialog procedure).
LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Keyboard navigation of a dialog: Enter presses the default button, Esc
// sends Cancel, Tab moves the focus between tab stops. True when handled.
bool IsDialogMessage(HWND dialog, MSG* msg);

// Control helpers.
bool SetDlgItemText(HWND dialog, int id, const std::string& text);
int GetDlgItemText(HWND dialog, int id, char* buffer, int room);
std::string GetDlgItemTextS(HWND dialog, int id);
bool SetDlgItemInt(HWND dialog, int id, int value, bool is_signed);
int GetDlgItemInt(HWND dialog, int id, bool* ok, bool is_signed);
bool CheckDlgButton(HWND dialog, int id, int state);
int IsDlgButtonChecked(HWND dialog, int id);
bool CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp);
HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous);

// Number of modal dialogs running now (all threads).
int ModalDialogDepth();

}  // namespace platform
