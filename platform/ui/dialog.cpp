// Dialog windows: creation from a template, the default dialog procedure,
// the dialog manager's keys, and modal runs through the responder.
#include "platform/ui/dialog.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_internal.h"

namespace platform {

namespace {

// The dialog font's average character width and height: 6 x 13 for the
// 8-point sans headless; a view sets its font's own.
constexpr int kDefaultBaseUnitX = 6;
constexpr int kDefaultBaseUnitY = 13;
// Both units are atomics because SetDialogBaseUnits may change them while another thread converts
// a size.
std::atomic<int> g_base_x{kDefaultBaseUnitX};
std::atomic<int> g_base_y{kDefaultBaseUnitY};

// RunModal raises this before it creates the dialog, so a dialog opened from WM_INITDIALOG already
// counts one deeper. Each return after the increment has to lower it again.
std::atomic<int> g_modal_depth{0};

DWORD DialogStyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)); }

bool IsEdit(HWND hwnd) { return GetClassName(hwnd) == kEditClass; }

bool IsPushButton(HWND hwnd) {
  if (GetClassName(hwnd) != kButtonClass) return false;
  DWORD type = DialogStyleOf(hwnd) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Looks only at the control's own style bits, not at whether its dialog is shown.
// CreateFromTemplate depends on that: it searches for the first tab item while the dialog is still
// hidden.
bool CanTakeFocus(HWND hwnd) {
  DWORD style = DialogStyleOf(hwnd);
  return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Focus as the dialog manager gives it: an edit gets its whole text selected.
void DialogFocus(HWND control) {
  if (!control) return;
  SetFocus(control);
  if (IsEdit(control)) SendMessage(control, EM_SETSEL, 0, -1);
}

HWND FirstTabItem(HWND dialog) {
  for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (CanTakeFocus(h)) return h;
  }
  return nullptr;
}

// The character after a single '&' in a control text, lower-cased (0 if none).
char MnemonicOf(const std::string& text) {
  // The bound i + 1 leaves out a trailing '&', which has no character after it and so names no
  // mnemonic.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    // A doubled "&&" is a literal ampersand, so both characters are skipped: "Save && E&xit" gives
    // 'x'.
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    char c = text[i + 1];
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return 0;
}

// Alt+letter: a button with that mnemonic is pressed; a static label's
// mnemonic gives the focus to the next control that can take it.
bool PressMnemonic(HWND dialog, char key) {
  // Folded the same way as in MnemonicOf, so Alt+S and Alt+Shift+S find the same control.
  if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
  for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    DWORD style = DialogStyleOf(h);
    // A hidden or disabled control does not use up the letter; a later control with the same
    // mnemonic can still answer.
    if (!(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
    if (MnemonicOf(GetWindowTextS(h)) != key) continue;
    std::string cls = GetClassName(h);
    // A group box has the button class but cannot be pressed, so it takes the label path below.
    if (cls == kButtonClass && (style & BS_TYPEMASK) != BS_GROUPBOX) {
      if (IsPushButton(h)) {
        // A push button only reports its click to the dialog and the focus stays where it was.
        // Checks and radios go through UserClick instead, because their own state has to change
        // too.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(GetDlgCtrlID(h)), BN_CLICKED),
                    reinterpret_cast<LPARAM>(h));
      } else {
        DialogFocus(h);
        UserClick(h);
      }
      return true;
    }
    // The search runs forward from the label in child order and does not wrap, so a label has to
    // come before its field in the template. The key counts as handled even when no later control
    // can take the focus.
    for (HWND next = GetWindow(h, GW_HWNDNEXT); next; next = GetWindow(next, GW_HWNDNEXT)) {
      if (CanTakeFocus(next)) {
        DialogFocus(next);
        return true;
      }
    }
    return true;
  }
  return false;
}

// Arrow keys: a control that wants them (edits, lists, combo boxes) keeps
// them; otherwise the focus moves to the previous or next member of the
// focused control's group (WS_GROUP starts a group), wrapping inside it. A
// radio button reached this way is clicked unless already checked, so an
// auto radio group's choice follows the focus.
bool ArrowInGroup(HWND dialog, HWND focus, bool previous) {
  if (!focus || !IsChild(dialog, focus)) return false;
  if (SendMessage(focus, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS) return false;
  HWND next = GetNextDlgGroupItem(dialog, focus, previous);
  // A group with no other usable member still consumes the key, and the focus stays put.
  if (!next || next == focus) return true;
  DialogFocus(next);
  if ((SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
      SendMessage(next, BM_GETCHECK, 0, 0) != BST_CHECKED) {
    SendMessage(next, BM_CLICK, 0, 0);
  }
  return true;
}

// A copy of a dialog's end state, taken under the tree lock so that the flag and the result belong
// together.
struct DialogDone {
  bool ended = false;
  INT_PTR result = 0;
};

DialogDone DialogState(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  // A window that is gone counts as ended, otherwise a modal loop whose dialog was destroyed
  // directly would never stop.
  if (!w) return DialogDone{true, 0};
  return DialogDone{w->ended, w->end_result};
}

HWND CreateFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
  // The dialog is created hidden and shown only after WM_INITDIALOG, so the user does not see it
  // being filled in.
  DWORD style = t.style & ~WS_VISIBLE;
  HWND parent = owner;
  // The template's place is in the owner's client area, as the user sees
  // it: below the menu bar of the owner's frame, not over it.
  POINT at{DialogUnitsToPixelsX(t.x), DialogUnitsToPixelsY(t.y)};
  // Without an owner the template's position is used unchanged as the window position.
  if (owner != nullptr && ClientToScreen(owner, &at)) {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* top = detail::Live(owner);
    while (top != nullptr && (top->style & WS_CHILD)) top = detail::Live(top->parent);
    if (top != nullptr) {
      at.x += top->client_inset.left;
      at.y += top->client_inset.top;
    }
  }
  HWND dialog =
      CreateWindowEx(0, kDialogClass, t.caption, style, at.x, at.y, DialogUnitsToPixelsX(t.cx),
                     DialogUnitsToPixelsY(t.cy), parent, 0, nullptr);
  if (!dialog) return nullptr;
  {
    // The procedure is attached after CreateWindowEx and before the controls are made: it misses
    // the window's own creation messages but can receive what its controls send while they are
    // created.
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(dialog);
    w->is_dialog = true;
    w->dlgproc = proc;
    w->modal = modal;
  }
  for (const DialogItemTemplate& item : t.items) {
    HWND control = CreateWindowEx(item.ex_style, item.class_name, item.text, item.style | WS_CHILD,
                                  DialogUnitsToPixelsX(item.x), DialogUnitsToPixelsY(item.y),
                                  DialogUnitsToPixelsX(item.cx), DialogUnitsToPixelsY(item.cy),
                                  dialog, item.id, nullptr);
    if (!control) {
      DestroyWindow(dialog);
      return nullptr;
    }
    if (IsPushButton(control) && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
      dialog->def_id = item.id;
    }
  }
  HWND first = FirstTabItem(dialog);
  LRESULT focus = SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The dialog procedure may have destroyed the window during WM_INITDIALOG; the handle must not
  // be used further then.
  if (!IsWindow(dialog)) return nullptr;
  // Zero from WM_INITDIALOG means the procedure placed the focus itself, so it is left alone.
  if (focus && !DialogState(dialog).ended) DialogFocus(first);
  if (t.style & WS_VISIBLE) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

// Hands a message of a modal loop to the message filter and the dialog
// manager; true when one of them took it.
bool ModalHandled(HWND dialog, MSG& msg) {
  // The filter comes first: a message it takes is never seen as a dialog key.
  if (CallMessageFilter(msg, MSGF_DIALOGBOX)) return true;
  return IsDialogMessage(dialog, &msg);
}

INT_PTR RunModal(const std::string& template_name, HWND owner, DLGPROC proc, LPARAM param) {
  const DialogTemplate* found = FindDialogTemplate(template_name);
  if (!found) return -1;
  // Works on a copy, since code that runs during the dialog may register a template of the same
  // name and replace the stored one.
  DialogTemplate t = *found;
  bool reenable = false;
  // Only an owner this call disabled is enabled again. One that was already disabled, for example
  // by an outer modal dialog, stays so when this dialog ends.
  if (owner && IsWindow(owner) && IsWindowEnabled(owner)) {
    EnableWindow(owner, false);
    reenable = true;
  }
  int depth = ++g_modal_depth;
  HWND dialog = CreateFromTemplate(t, owner, proc, param, true);
  if (!dialog) {
    --g_modal_depth;
    if (reenable) EnableWindow(owner, true);
    return -1;
  }
  // The procedure may call EndDialog during WM_INITDIALOG. The dialog is then not shown here, no
  // responder is asked and no loop runs; the result is just collected below.
  if (!DialogState(dialog).ended) ShowWindow(dialog, SW_SHOW);
  bool user_runs = false;
  if (!DialogState(dialog).ended) {
    user_runs = RespondToDialog(DialogRequest{dialog, owner, t.name, depth});
  }
  auto handled = [dialog](MSG& m) { return ModalHandled(dialog, m); };
  if (user_runs) {
    UserWait waiting;
    MSG msg;
    while (!DialogState(dialog).ended) {
      // GetMessage returns false for WM_QUIT. The quit is posted again with its exit code, so that
      // the loop outside this dialog ends as well.
      if (!GetMessage(&msg, nullptr)) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (!handled(msg)) DispatchMessage(msg);
    }
  } else {
    if (!DialogState(dialog).ended) detail::PumpWith(handled);
    // Nobody answers a headless dialog: it is cancelled, as its Cancel button
    // would; a dialog that refuses Cancel is ended all the same.
    if (!DialogState(dialog).ended) {
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      // Pumped once more, because the procedure may answer Cancel by posting a message that ends
      // the dialog later.
      if (!DialogState(dialog).ended) detail::PumpWith(handled);
    }
    if (!DialogState(dialog).ended) EndDialog(dialog, IDCANCEL);
  }
  // Read before DestroyWindow: for a dead window DialogState reports the result 0 and the real one
  // would be lost.
  DialogDone done = DialogState(dialog);
  // The dialog can still be open here when WM_QUIT broke the loop; that counts as Cancel.
  INT_PTR result = done.ended ? done.result : IDCANCEL;
  // The owner is enabled before the dialog is destroyed, the order Windows expects, so that
  // activation can go back to it.
  if (reenable && IsWindow(owner)) EnableWindow(owner, true);
  DestroyWindow(dialog);
  --g_modal_depth;
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

}  // namespace

// Multiplies before dividing to keep the fraction as long as possible: 3 units at base 6 give 18 /
// 4 = 4 pixels, while 3 / 4 first would give 0.
int DialogUnitsToPixelsX(int du) { return du * g_base_x.load() / 4; }
int DialogUnitsToPixelsY(int du) { return du * g_base_y.load() / 8; }

// Each axis falls back on its own when its value is zero or negative. Dialogs already made keep
// their size, since units are converted at creation.
void SetDialogBaseUnits(int x, int y) {
  g_base_x = x > 0 ? x : kDefaultBaseUnitX;
  g_base_y = y > 0 ? y : kDefaultBaseUnitY;
}

// The window is ignored because all dialogs share one pair of base units. Each edge is rounded
// separately, so a width may differ from a converted width: at base 6, edges 1 and 4 become 1 and
// 6, five pixels apart, while 3 units alone give 4.
bool MapDialogRect(HWND, RECT* rect) {
  if (!rect) return false;
  rect->left = DialogUnitsToPixelsX(rect->left);
  rect->right = DialogUnitsToPixelsX(rect->right);
  rect->top = DialogUnitsToPixelsY(rect->top);
  rect->bottom = DialogUnitsToPixelsY(rect->bottom);
  return true;
}

INT_PTR DialogBoxParam(const std::string& template_name, HWND owner, DLGPROC proc, LPARAM param) {
  if (!IsUiThread()) {
    INT_PTR result = -1;
    // The lambda borrows the arguments and the result by reference, which holds only because
    // InvokeSync waits until it has run.
    InvokeSync([&] { result = RunModal(template_name, owner, proc, param); });
    return result;
  }
  return RunModal(template_name, owner, proc, param);
}

// Unlike a modal run, this leaves the owner enabled and runs no loop: the program's own loop has
// to offer messages to IsDialogMessage for the dialog keys to work.
HWND CreateDialogParam(const std::string& template_name, HWND owner, DLGPROC proc, LPARAM param) {
  const DialogTemplate* found = FindDialogTemplate(template_name);
  if (!found) return nullptr;
  DialogTemplate t = *found;
  return CreateFromTemplate(t, owner, proc, param, false);
}

// Only records the end; the window still exists on return. RunModal destroys a modal dialog once
// its loop sees the flag, while a modeless one is merely hidden and its creator must destroy it. A
// second call overwrites the result.
bool EndDialog(HWND dialog, INT_PTR result) {
  bool modal = false;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(dialog);
    if (!w || !w->is_dialog) return false;
    w->ended = true;
    w->end_result = result;
    modal = w->modal;
  }
  if (!modal) {
    ShowWindow(dialog, SW_HIDE);
    return true;
  }
  // A modal loop looks at the end after each message; an end that came from
  // no message of its own (a click the view handed over as a posted call)
  // gets one, or the loop would wait on until the next message came.
  PostMessage(dialog, WM_NULL, 0, 0);
  return true;
}

// Offers each message to the dialog procedure first and handles it here only when that returns
// zero. The lock is released before the call, so the program's code does not run under it.
LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DLGPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    if (!w) return 0;
    proc = w->dlgproc;
    // Cleared for each message, so a result left from an earlier one is not returned again.
    w->msg_result = 0;
  }
  INT_PTR r = proc ? proc(hwnd, msg, wp, lp) : 0;
  switch (msg) {
    // These two messages return their answer directly, not through DWLP_MSGRESULT.
    // CreateFromTemplate reads the first as the focus decision.
    case WM_INITDIALOG:
      return r;
    case WM_VKEYTOITEM:
      // Zero means the procedure did not handle the key; -1 tells the list box to do its default
      // action.
      return r ? r : -1;
    default:
      break;
  }
  if (r) return GetWindowLongPtr(hwnd, DWLP_MSGRESULT);
  switch (msg) {
    case WM_CLOSE:
      // Closing is only a request here: it becomes a Cancel command, and the procedure decides
      // whether to end the dialog. The control handle is null when there is no Cancel button.
      SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
      return 0;
    case DM_GETDEFID: {
      std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
      WindowObject* w = detail::Live(hwnd);
      // The id goes in the low word and DC_HASDEFID in the high word, which is how IsDialogMessage
      // takes the answer apart.
      return w ? MAKELPARAM(static_cast<unsigned>(w->def_id), DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
      WindowObject* w = detail::Live(hwnd);
      if (w) w->def_id = static_cast<int>(wp);
      return 1;
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

bool IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog)) return false;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return false;
  HWND focus = GetFocus();
  bool multiline_edit = focus && IsEdit(focus) && (DialogStyleOf(focus) & ES_MULTILINE);
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_RETURN: {
        // Such an edit keeps Enter for a new line; the WM_CHAR branch below makes the same
        // exception, and the two must agree.
        if (multiline_edit && (DialogStyleOf(focus) & ES_WANTRETURN)) return false;
        int id = IDOK;
        // A focused push button wins over the default button. Without either, Enter means IDOK.
        if (focus && IsPushButton(focus) && IsChild(dialog, focus)) {
          id = GetDlgCtrlID(focus);
        } else {
          LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
          if (HIWORD(static_cast<std::uintptr_t>(def)) == DC_HASDEFID) id = LOWORD(static_cast<std::uintptr_t>(def));
        }
        HWND button = GetDlgItem(dialog, id);
        // A disabled button swallows the key, so Enter cannot get round it. If no control has that
        // id, the command is still sent, with a null handle.
        if (button && !IsWindowEnabled(button)) return true;
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                    reinterpret_cast<LPARAM>(button));
        return true;
      }
      case VK_ESCAPE: {
        HWND button = GetDlgItem(dialog, IDCANCEL);
        if (button && !IsWindowEnabled(button)) return true;
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return true;
      }
      case VK_TAB: {
        // The high bit of the key state means the key is down now.
        bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        DialogFocus(GetNextDlgTabItem(dialog, focus, back));
        return true;
      }
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN:
        return ArrowInGroup(dialog, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
      default:
        return false;
    }
  }
  if (msg->message == WM_SYSCHAR) return PressMnemonic(dialog, static_cast<char>(msg->wParam));
  if (msg->message == WM_CHAR) {
    // The characters of the keys taken above do not reach the control.
    if (msg->wParam == '\t' || msg->wParam == 27) return true;
    if (msg->wParam == '\r') return !(multiline_edit && (DialogStyleOf(focus) & ES_WANTRETURN));
  }
  return false;
}

bool SetDlgItemText(HWND dialog, int id, const std::string& text) {
  HWND h = GetDlgItem(dialog, id);
  return h && SetWindowText(h, text);
}

int GetDlgItemText(HWND dialog, int id, char* buffer, int room) {
  HWND h = GetDlgItem(dialog, id);
  if (!h) {
    // A missing control gives an empty string, so the caller never reads an uninitialised buffer.
    if (buffer && room > 0) buffer[0] = '\0';
    return 0;
  }
  return GetWindowText(h, buffer, room);
}

std::string GetDlgItemTextS(HWND dialog, int id) {
  HWND h = GetDlgItem(dialog, id);
  return h ? GetWindowTextS(h) : std::string();
}

bool SetDlgItemInt(HWND dialog, int id, int value, bool is_signed) {
  // The unsigned form reinterprets the bits: -1 is written as 4294967295.
  std::string text = is_signed ? std::to_string(value) : std::to_string(static_cast<unsigned>(value));
  return SetDlgItemText(dialog, id, text);
}

// Accepts blanks before the number and spaces after it, but nothing else: " 42 " gives 42, while
// "42x" and an empty text give 0 with ok false. Since 0 is also a valid value, only ok tells the
// two apart.
int GetDlgItemInt(HWND dialog, int id, bool* ok, bool is_signed) {
  std::string text = GetDlgItemTextS(dialog, id);
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const char* start = text.c_str() + i;
  char* end = nullptr;
  long long v = std::strtoll(start, &end, 10);
  // The end pointer stays at the start when there were no digits.
  bool good = end != start && (is_signed || v >= 0);
  while (good && *end == ' ') ++end;
  good = good && *end == '\0';
  if (ok) *ok = good;
  return good ? static_cast<int>(v) : 0;
}

bool CheckDlgButton(HWND dialog, int id, int state) {
  HWND h = GetDlgItem(dialog, id);
  if (!h) return false;
  SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(state), 0);
  return true;
}

int IsDlgButtonChecked(HWND dialog, int id) {
  HWND h = GetDlgItem(dialog, id);
  return h ? static_cast<int>(SendMessage(h, BM_GETCHECK, 0, 0)) : 0;
}

// Both ends of the id range are included. A check_id outside it leaves the whole range unchecked.
bool CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
  for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(h);
    if (id >= first_id && id <= last_id) {
      SendMessage(h, BM_SETCHECK, id == check_id ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  return true;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND h = GetDlgItem(dialog, id);
  return h ? SendMessage(h, msg, wp, lp) : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous) {
  std::vector<HWND> items;
  for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) items.push_back(h);
  if (items.empty()) return nullptr;
  int n = static_cast<int>(items.size());
  int start = -1;
  for (int i = 0; i < n; ++i) {
    if (items[static_cast<size_t>(i)] == control) start = i;
  }
  // An unknown or null control starts just outside the list, so that the first step lands on the
  // first item going forward (n - 1 + 1 wraps to 0) or on the last going back.
  if (start < 0) start = previous ? 0 : n - 1;
  for (int k = 1; k <= n; ++k) {
    // The extra + n keeps the index positive, since % keeps the sign in C++: with n = 4, one step
    // back from 0 is -1, then 3. At k = n the starting control itself is tried.
    int i = ((start + (previous ? -k : k)) % n + n) % n;
    if (CanTakeFocus(items[static_cast<size_t>(i)])) return items[static_cast<size_t>(i)];
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous) {
  std::vector<HWND> items;
  for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) items.push_back(h);
  auto it = std::find(items.begin(), items.end(), control);
  if (it == items.end()) return nullptr;
  size_t pos = static_cast<size_t>(it - items.begin());
  // The group runs from the nearest WS_GROUP control at or before this one, or the first child, up
  // to the next WS_GROUP control, which is not included.
  size_t first = pos;
  while (first > 0 && !(DialogStyleOf(items[first]) & WS_GROUP)) --first;
  size_t last = pos + 1;
  while (last < items.size() && !(DialogStyleOf(items[last]) & WS_GROUP)) ++last;
  size_t count = last - first;
  for (size_t k = 1; k <= count; ++k) {
    // Steps back by adding count - k, because size_t cannot go below zero. With first = 2, count =
    // 3 and pos = 2, one step back gives 2 + (0 + 2) % 3 = 4, the group's last member.
    size_t i = first + ((pos - first) + (previous ? count - k : k)) % count;
    DWORD style = DialogStyleOf(items[i]);
    // WS_TABSTOP is not required: in a radio group often only one member is a tab stop, and the
    // arrows must reach the others.
    if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) return items[i];
  }
  return control;
}

int ModalDialogDepth() { return g_modal_depth.load(); }

}  // namespace platform
