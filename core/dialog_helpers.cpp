/*
 * Moves values between dialog controls and program variables, with free functions that take a
 * dialog handle and BaseDialog_Class members that work on the object's own window. The DlgExchange
 * members share the flag exchange_direction: nonzero writes the variable to the control, zero
 * reads it back, so one list of calls can serve both filling and reading a dialog. Numbers travel
 * as text, and text without a leading number reads as 0. The rest centres windows, splits paths,
 * and handles message boxes and the busy cursor.
 */
#include "core/dialog_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base_dialog.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

using namespace platform;

void CenterWindow(HWND window) {
  RECT own;
  if (!GetWindowRect(window, &own)) return;
  int width = own.right - own.left;
  int height = own.bottom - own.top;
  int screen_w = GetSystemMetrics(SM_CXSCREEN);
  int screen_h = GetSystemMetrics(SM_CYSCREEN);
  RECT parent{};
  HWND p = GetParent(window);
  // Without a parent the rectangle stays all zeros. A 400 by 300 window then gets x = -200 and y =
  // -150, fails the test below and is centred on the screen.
  if (p != nullptr) GetWindowRect(p, &parent);
  int pw = parent.right - parent.left;
  int ph = parent.bottom - parent.top;
  if (pw < 0) pw = 0;
  if (ph < 0) ph = 0;
  int x = (pw - width) / 2 + parent.left;
  int y = (ph - height) / 2 + parent.top;
  // The place over the parent is used only if the whole window fits on the screen there; otherwise
  // the window is centred on the screen.
  if (!(x >= 0 && y >= 0 && x + width <= screen_w && y + height <= screen_h)) {
    x = (screen_w - width) / 2;
    y = (screen_h - height) / 2;
  }
  POINT origin{x, y};
  // A child window is positioned in its parent's client coordinates, other windows in screen
  // coordinates. The style decides, because GetParent can also return the owner of a window that
  // is no child.
  HWND parent_for_coords = (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) ? p : nullptr;
  if (parent_for_coords != nullptr) ScreenToClient(parent_for_coords, &origin);
  SetWindowPos(window, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Digits are significant digits, at least 1. With 5 digits, 12 becomes "12." and 1e10 stays
// "1e+10"; the n in the search set keeps inf and nan from getting a point.
std::string FormatDoubleDigits(double value, int digits) {
  if (digits < 1) digits = 1;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  std::string s = buffer;
  // A whole number in fixed form keeps its point, as "5.".
  if (s.find_first_of(".eEn") == std::string::npos) s += '.';
  return s;
}

void ItemSetDoubleDigits(HWND dialog, int id, double value, int digits) {
  SetDlgItemText(dialog, id, FormatDoubleDigits(value, digits));
}

// The format must take exactly one double. Padding from a field width is stripped: "%8.2f" with
// 3.14159 gives four spaces and "3.14", and the control receives "3.14". Text beyond 39 characters
// is cut.
void ItemSetDoubleFmt(HWND dialog, int id, double value, const char* format) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, format, value);
  const char* p = buffer;
  while (*p == ' ') ++p;
  SetDlgItemText(dialog, id, p);
}

void ItemSetCheck(HWND dialog, int id, int state) { CheckDlgButton(dialog, id, state); }

void ItemSetText(HWND dialog, int id, const std::string& text) { SetDlgItemText(dialog, id, text); }

std::string ItemReadText(HWND dialog, int id, int room) {
  // The room includes the terminating zero, so at most room - 1 characters come back. One byte is
  // allocated even for a room of 0 or less, and the resize below drops the unused zeros.
  std::string buffer(static_cast<size_t>(room > 0 ? room : 1), '\0');
  int n = GetDlgItemText(dialog, id, buffer.data(), room);
  buffer.resize(static_cast<size_t>(n > 0 ? n : 0));
  return buffer;
}

// Reads at most 34 characters and ignores what follows the number: "12.5 nm" gives 12.5.
double ItemGetDouble(HWND dialog, int id) { return std::strtod(ItemReadText(dialog, id, 35).c_str(), nullptr); }

int ItemGetCheck(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id); }

void ItemGetText(HWND dialog, int id, char* buffer, int size) { GetDlgItemText(dialog, id, buffer, size); }

namespace {

POINT Unpack(LPARAM packed) {
  // The low word is x and the high word y: 0x00320064 is the point (100, 50).
  return POINT{static_cast<int>(LOWORD(static_cast<std::uintptr_t>(packed))),
               static_cast<int>(HIWORD(static_cast<std::uintptr_t>(packed)))};
}

bool InsideInclusive(const RECT& r, POINT p) {
  // The right and bottom edges count as inside, unlike in PtInRect.
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

}  // namespace

// The packed point must be in screen coordinates, as the control's rectangle is; DlgItemHitTest
// takes client coordinates instead. A missing control is never hit.
int ItemHitTestScreen(HWND dialog, int, LPARAM packed_point, int id) {
  HWND control = GetDlgItem(dialog, id);
  RECT r;
  if (control == nullptr || !GetWindowRect(control, &r)) return 0;
  return InsideInclusive(r, Unpack(packed_point)) ? 1 : 0;
}

namespace {

// Where a path splits into folder and file: the last backslash past the
// last colon, or else that colon; one that starts the path never counts.
// npos when there is none.
size_t PathSeparator(const std::string& p) {
  // In "C:\data\a.txt" the colon is at 1, so the search accepts backslashes from 2 on and returns
  // 7. "C:a.txt" returns 1, and "\a.txt" returns npos because its backslash is at 0.
  size_t from = 1;
  size_t sep = std::string::npos;
  size_t colon = p.find_last_of(':');
  if (colon != std::string::npos && colon >= 1) {
    sep = colon;
    from = colon + 1;
  }
  size_t slash = p.find_last_of('\\');
  if (slash != std::string::npos && slash >= from) sep = slash;
  return sep;
}

}  // namespace

// The result points into the member text, which GetPathFile also uses, so the next call of either
// overwrites it. The path must not be such an earlier result: the clear would empty it before it
// is read. The separator is dropped: "C:a.txt" gives "C".
const char* PathParts_Class::GetPathDir(const char* path, int) {
  text.clear();
  if (path == nullptr || *path == '\0') return text.c_str();
  std::string p = path;
  size_t sep = PathSeparator(p);
  if (sep != std::string::npos) text = p.substr(0, sep).substr(0, 499);
  return text.c_str();
}

const char* PathParts_Class::GetPathFile(const char* path, int) {
  text.clear();
  if (path == nullptr || *path == '\0') return text.c_str();
  std::string p = path;
  size_t sep = PathSeparator(p);
  // Without a separator the whole path is the file name; a path that ends in its separator gives
  // an empty name.
  text = (sep == std::string::npos ? p : p.substr(sep + 1)).substr(0, 499);
  return text.c_str();
}

// ---------------------------------------------------------------- members

namespace {

std::string ReadText(HWND dialog, int id, int room) { return ItemReadText(dialog, id, room); }

}  // namespace

void BaseDialog_Class::DlgExchangeInt(int id, int& var) {
  if (exchange_direction) {
    DlgSetInt(id, var);
  } else {
    // Parsing stops at the first character that is no digit, so "1e3" reads as 1;
    // DlgGetIntFromText reads the same text as 1000.
    var = static_cast<int>(std::strtol(ReadText(window, id, 80).c_str(), nullptr, 10));
  }
}

void BaseDialog_Class::DlgSetInt(int id, const int& var) { SetDlgItemText(window, id, std::to_string(var)); }

void BaseDialog_Class::DlgGetIntFromText(int id, int& var) {
  // Read as a double and then truncated toward zero: "12.7" gives 12 and "-12.7" gives -12.
  var = static_cast<int>(std::strtod(ReadText(window, id, 79).c_str(), nullptr));
}

void BaseDialog_Class::DlgExchangeDouble(int id, double& var) {
  if (exchange_direction) DlgSetDouble(id, var); else DlgGetDouble(id, var);
}

void BaseDialog_Class::DlgSetDouble(int id, const double& var) {
  char buffer[64];
  // Five significant digits are shown, so a later read returns the rounded value: 123456.7 appears
  // as "1.2346e+05" and reads back as 123460.
  std::snprintf(buffer, sizeof buffer, "%.5g", var);
  SetDlgItemText(window, id, buffer);
}

void BaseDialog_Class::DlgGetDouble(int id, double& var) {
  var = std::strtod(ReadText(window, id, 79).c_str(), nullptr);
}

void BaseDialog_Class::DlgExchangeDoubleFmt(int id, double& var, const char* format) {
  // The format matters only for writing; reading parses whatever number the text starts with.
  if (exchange_direction) DlgSetDoubleFmt(id, var, format); else DlgGetDouble(id, var);
}

void BaseDialog_Class::DlgSetDoubleFmt(int id, const double& var, const char* format) {
  ItemSetDoubleFmt(window, id, var, format);
}

void BaseDialog_Class::DlgExchangeText(int id, std::string& text) { DlgExchangeTextN(id, text, 255); }

// The limit applies only to reading and includes the terminating zero: DlgExchangeText reads up to
// 254 characters, DlgExchangeTextLong up to 1999.
void BaseDialog_Class::DlgExchangeTextN(int id, std::string& text, int limit) {
  if (exchange_direction) SetDlgItemText(window, id, text); else text = ReadText(window, id, limit);
}

void BaseDialog_Class::DlgExchangeTextLong(int id, std::string& text) { DlgExchangeTextN(id, text, 2000); }

void BaseDialog_Class::DlgPutText(int id, const std::string& text) {
  // For text that is only displayed: the reading pass leaves the control alone. DlgSetText writes
  // in either direction.
  if (exchange_direction) SetDlgItemText(window, id, text);
}

void BaseDialog_Class::DlgPutTextOnly(int id, const std::string& text, int) { DlgPutText(id, text); }

void BaseDialog_Class::DlgSetText(int id, const std::string& text) { SetDlgItemText(window, id, text); }

void BaseDialog_Class::DlgGetText(int id, std::string& text) { text = ReadText(window, id, 255); }

void BaseDialog_Class::DlgExchangeCheck(int id, int& var) {
  // The variable takes the button state itself, so a three-state box can give 2 as well as 0 and
  // 1.
  if (exchange_direction) DlgSetCheck(id, var); else var = DlgIsChecked(id);
}

void BaseDialog_Class::DlgCheck(int id) { CheckDlgButton(window, id, BST_CHECKED); }

void BaseDialog_Class::DlgSetCheck(int id, int state) { CheckDlgButton(window, id, state); }

int BaseDialog_Class::DlgGetCheckInto(int id, int& var) {
  var = DlgIsChecked(id);
  return var;
}

int BaseDialog_Class::DlgIsChecked(int id) { return IsDlgButtonChecked(window, id); }

void BaseDialog_Class::DlgExchangeRadio(const int* ids, int count, int& var) {
  if (exchange_direction) DlgPutRadio(ids, count, var); else DlgGetRadio(ids, count, var);
}

void BaseDialog_Class::DlgPutRadio(const int* ids, int count, const int& var) {
  // The variable is an index into ids, not a control id. An index out of range clears the whole
  // group.
  for (int i = 0; i < count; ++i) CheckDlgButton(window, ids[i], i == var ? BST_CHECKED : BST_UNCHECKED);
}

void BaseDialog_Class::DlgGetRadio(const int* ids, int count, int& var) {
  for (int i = 0; i < count; ++i) {
    // With no button checked the variable keeps its old value; with several checked, the last one
    // wins.
    if (IsDlgButtonChecked(window, ids[i]) == BST_CHECKED) var = i;
  }
}

void BaseDialog_Class::DlgExchangeComboNumber(int id, int count, int& var) {
  if (exchange_direction) {
    // Emptied first, so that filling the dialog again does not double the list.
    SendDlgItemMessage(window, id, CB_RESETCONTENT, 0, 0);
    for (int i = 1; i <= count; ++i) {
      std::string s = std::to_string(i);
      SendDlgItemMessage(window, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    // The variable counts from 1 and the list from 0: 3 selects index 2. A 0 sends -1, which
    // clears the selection, and an empty selection reads back as 0.
    SendDlgItemMessage(window, id, CB_SETCURSEL, static_cast<WPARAM>(var - 1), 0);
  } else {
    var = static_cast<int>(SendDlgItemMessage(window, id, CB_GETCURSEL, 0, 0)) + 1;
  }
}

void BaseDialog_Class::DlgExchangeComboList(int id, int count, const char* const* texts, int& var) {
  if (exchange_direction) {
    SendDlgItemMessage(window, id, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; ++i) {
      SendDlgItemMessage(window, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
    }
    // An index out of range leaves the refilled list without a selection, which reads back as -1.
    if (var >= 0 && var < count) SendDlgItemMessage(window, id, CB_SETCURSEL, static_cast<WPARAM>(var), 0);
  } else {
    var = static_cast<int>(SendDlgItemMessage(window, id, CB_GETCURSEL, 0, 0));
  }
}

void BaseDialog_Class::DlgGetComboSel(int id, int& var) {
  var = static_cast<int>(SendDlgItemMessage(window, id, CB_GETCURSEL, 0, 0));
}

void BaseDialog_Class::DlgSetComboSel(int id, const int& var) {
  SendDlgItemMessage(window, id, CB_SETCURSEL, static_cast<WPARAM>(var), 0);
}

void BaseDialog_Class::DlgEnableItem(int id, int flag) { EnableWindow(GetDlgItem(window, id), flag != 0); }

void BaseDialog_Class::DlgShowItem(int id, int flag) {
  ShowWindow(GetDlgItem(window, id), flag != 0 ? SW_SHOW : SW_HIDE);
}

void BaseDialog_Class::DlgShowEnableItem(int id, int flag) {
  // One flag drives both states, so a control hidden here is disabled too.
  DlgShowItem(id, flag);
  DlgEnableItem(id, flag);
}

HWND BaseDialog_Class::DlgItemRect(int id, RECT* rect) {
  HWND control = GetDlgItem(window, id);
  // A null rect makes this a plain lookup of the handle. When the control is missing, the caller's
  // rectangle is left untouched.
  if (control == nullptr || rect == nullptr) return control;
  GetWindowRect(control, rect);
  POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
  MapWindowPoints(nullptr, window, corners, 2);
  *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return control;
}

int BaseDialog_Class::DlgItemHitTest(int, int, LPARAM packed_point, int id) {
  RECT r;
  // Checked first, because DlgItemRect would leave r unset for a missing control.
  if (GetDlgItem(window, id) == nullptr) return 0;
  DlgItemRect(id, &r);
  return InsideInclusive(r, Unpack(packed_point)) ? 1 : 0;
}

namespace {

// The message-box rule of dialog objects: the program-wide rule (errors
// become the reply of a running remote command, information is dropped),
// with the dialog's own window as owner.
int DialogBox(BaseDialog_Class* dialog, const char* text, int urgent, const char* title, bool error) {
  const char* shown = text != nullptr ? text : "";
  // A dialog whose window is not yet created or already gone falls back to the main window as
  // owner.
  HWND owner = dialog->window != nullptr && IsWindow(dialog->window) ? dialog->window : MainWindowHandle.load();
  std::string box_title = title != nullptr && *title != '\0' ? std::string(title).substr(0, 999) : kDefaultBoxTitle;
  // The rule is asked before any box opens; 0 tells the caller that none was shown.
  if (!BoxShownUnderRemoteRule(error, shown, urgent)) return 0;
  unsigned modality = urgent != 0 ? kMbSystemModal : kMbTaskModal;
  unsigned icon = error ? kMbIconError : kMbIconInformation;
  return platform::MessageBox(owner, shown, box_title, kMbOk | icon | modality);
}

}  // namespace

int BaseDialog_Class::DlgErrorBox(const char* text, int urgent, const char* title) {
  return DialogBox(this, text, urgent, title, true);
}

int BaseDialog_Class::DlgInfoBox(const char* text, int urgent, const char* title) {
  return DialogBox(this, text, urgent, title, false);
}

int BaseDialog_Class::DlgErrorBoxLogged(const char* text, int urgent, const char* title) {
  // Logged before the box opens, so the entry does not wait for the user to close it, and is made
  // even when the box is suppressed.
  LogMessage(text);
  return DlgErrorBox(text, urgent, title);
}

namespace {

void ShowBusyState(BaseDialog_Class* dialog, bool wait) {
  // The cursor changes at once, and the posted WM_SETCURSOR makes the dialog choose its cursor
  // again. Callers set busy first, so that its handler finds the new state.
  SetCursor(wait ? Cursor::kWait : Cursor::kArrow);
  PostMessage(dialog->window, WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog->window), 0);
  WaitWithMessages(0);
}

}  // namespace

void BaseDialog_Class::DlgBusyOn() {
  busy = 1;
  ShowBusyState(this, true);
}

void BaseDialog_Class::DlgBusyOff() {
  // While a hold is on, switching off only renews the busy state, so an inner DlgBusyOn and
  // DlgBusyOff pair cannot end an outer wait. After hold, on and off, busy is still 1.
  if (busy_hold) {
    DlgBusyOn();
    return;
  }
  busy = 0;
  ShowBusyState(this, false);
}

void BaseDialog_Class::DlgBusyHold() {
  // A flag, not a count: one DlgBusyUnhold ends the hold however often it was set.
  busy_hold = 1;
  busy = 1;
  DlgBusyOn();
}

void BaseDialog_Class::DlgBusyUnhold() {
  // Cleared first, or DlgBusyOff would take its hold branch and switch busy on again.
  busy_hold = 0;
  DlgBusyOff();
}
