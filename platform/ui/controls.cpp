// The standard controls. Each keeps its state beside its window and answers
// the messages the program sends; user actions (mouse, keys, and the user
// helpers of controls.h) send the parent the notifications Windows sends,
// programmatic changes do not (except an edit's change on WM_SETTEXT).
#include "platform/ui/controls.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/control_state.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_dc.h"
#include "platform/ui/owner_draw.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"

namespace platform {

namespace {

using detail::ButtonState;
using detail::EditState;
using detail::ListState;
using Entry = detail::ListEntry;

// Private messages of the layer's control classes.
enum : UINT {
  // These go through SendMessage like real input, so the user helpers run the same window
  // procedures. A combo box acts on the first one and ignores its lParam.
  kUserSelect = 0x7F10,       // wParam index, lParam 1 = toggle
  kUserDoubleClick = 0x7F11,  // wParam index
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)); }

// Folds A to Z alone; other bytes compare by their unsigned value. When one text begins the other,
// the shorter comes first: "ab" against "ABC" gives -1.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An empty prefix matches any text.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// Copies the text with its final zero byte and returns the length without it. The message carries
// no buffer size, so the sender must provide length + 1 bytes, having asked the length with
// LB_GETTEXTLEN or CB_GETLBTEXTLEN. A null buffer gives LB_ERR.
int CopyOut(const std::string& text, LPARAM lp) {
  char* buffer = reinterpret_cast<char*>(lp);
  if (!buffer) return static_cast<int>(LB_ERR);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

// ---------------------------------------------------------------- owner-draw

// Asks the owner to draw one entry (or the button). Only a shown control
// draws; one that is hidden is drawn whole when it is shown and painted.
void SendDrawItem(HWND control, UINT type, int item, UINT action, UINT state, const RECT& rect,
                  LONG_PTR data) {
  HWND owner = GetParent(control);
  if (!owner || !IsWindowVisible(control)) return;
  DRAWITEMSTRUCT dis;
  dis.CtlType = type;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
  // Item -1, used for an empty list or a combo box without a choice, becomes the largest UINT
  // here.
  dis.itemID = static_cast<UINT>(item);
  dis.itemAction = action;
  // The disabled flag is added here for all callers, which pass the selection and focus flags.
  dis.itemState = state | (IsWindowEnabled(control) ? 0u : static_cast<UINT>(ODS_DISABLED));
  dis.hwndItem = control;
  dis.rcItem = rect;
  dis.itemData = data;
  // Within the control's paint the owner draws into the paint's recording;
  // otherwise (a selection or focus change) into the control's contents.
  HDC paint_dc = WindowPaintDC(control);
  dis.hDC = paint_dc ? paint_dc : GetDC(control);
  SendMessage(owner, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  // A context taken here is given back here; the one of a running paint stays until EndPaint.
  if (!paint_dc) ReleaseDC(control, dis.hDC);
}

// Asks the owner the height of an entry (item -1: a combo box's selection
// field); a height the owner leaves at 0 keeps the default.
int MeasureItem(HWND control, UINT type, int item, LONG_PTR data, int default_height) {
  HWND owner = GetParent(control);
  if (!owner) return default_height;
  RECT client;
  GetClientRect(control, &client);
  MEASUREITEMSTRUCT mis;
  mis.CtlType = type;
  mis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
  mis.itemID = static_cast<UINT>(item);
  mis.itemWidth = static_cast<UINT>(std::max(client.right, 0));
  // The default goes in as the starting value, so an owner that does not answer leaves it in
  // place.
  mis.itemHeight = static_cast<UINT>(default_height);
  mis.itemData = data;
  // The owner writes its answer into mis while this call runs. Its handler may also change the
  // control, so callers check their indexes again.
  SendMessage(owner, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  int h = static_cast<int>(mis.itemHeight);
  // Zero, a value that turns negative in the cast, and anything above 0xFFFF fall back to the
  // default.
  return h > 0 && h <= 0xFFFF ? h : default_height;
}

bool HasFocus(HWND hwnd) { return GetFocus() == hwnd; }

// ---------------------------------------------------------------- buttons

DWORD ButtonType(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }

// Unchecks the other auto radio buttons of the control's group.
void UncheckGroupSiblings(HWND button) {
  // A group runs from a control with WS_GROUP to just before the next one, in child order. With
  // the flag on children 0 and 4 and the button at 2, first goes down to 0 and last up to 4, so
  // children 0 to 3 are visited.
  HWND parent = GetParent(button);
  if (!parent) return;
  std::vector<HWND> siblings;
  for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) siblings.push_back(h);
  auto it = std::find(siblings.begin(), siblings.end(), button);
  if (it == siblings.end()) return;
  size_t pos = static_cast<size_t>(it - siblings.begin());
  // Without a flagged control before the button the group starts at the first child.
  size_t first = pos;
  while (first > 0 && !(StyleOf(siblings[first]) & WS_GROUP)) --first;
  size_t last = pos + 1;
  while (last < siblings.size() && !(StyleOf(siblings[last]) & WS_GROUP)) ++last;
  for (size_t i = first; i < last; ++i) {
    HWND h = siblings[i];
    // Controls of other kinds may stand inside the group and keep their state.
    if (h != button && GetClassName(h) == kButtonClass && ButtonType(h) == BS_AUTORADIOBUTTON) {
      // Sent as a message rather than written to the state, so that the sibling also gives up its
      // tab stop.
      SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// The checked radio button of a group is its tab stop, so Tab into the
// group lands on the chosen button and the others are reached by arrows.
void SetRadioTabStop(HWND hwnd, bool checked) {
  DWORD style = StyleOf(hwnd);
  DWORD want = checked ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
  // Written only when the bit really changes, so a repeated check leaves the style alone.
  if (want != style) SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(want));
}

bool IsOwnerDrawButton(HWND hwnd) { return ButtonType(hwnd) == BS_OWNERDRAW; }

void DrawButton(HWND hwnd, UINT action) {
  auto st = detail::ControlState<ButtonState>(hwnd);
  if (!st) return;
  RECT client;
  GetClientRect(hwnd, &client);
  // The state is read at the moment of drawing, so callers update the pushed flag or the focus
  // first and then draw.
  UINT state = (st->pushed ? static_cast<UINT>(ODS_SELECTED) : 0u) | (HasFocus(hwnd) ? static_cast<UINT>(ODS_FOCUS) : 0u);
  SendDrawItem(hwnd, ODT_BUTTON, 0, action, state, client, 0);
}

// Returns early when nothing changes, so an owner-drawn button is asked to draw once per press and
// once per release.
void SetPushed(HWND hwnd, bool pushed) {
  auto st = detail::ControlState<ButtonState>(hwnd);
  if (!st || st->pushed == pushed) return;
  st->pushed = pushed;
  if (IsOwnerDrawButton(hwnd)) DrawButton(hwnd, ODA_SELECT);
}

// The common end of a mouse release, the space key and BM_CLICK. The check changes before the
// parent is told, so a handler that asks BM_GETCHECK gets the new value. Types without automatic
// checking only notify; disabled buttons and group boxes do nothing.
void ButtonClicked(HWND hwnd) {
  if (!IsWindowEnabled(hwnd)) return;
  DWORD type = ButtonType(hwnd);
  auto st = detail::ControlState<ButtonState>(hwnd);
  if (!st) return;
  if (type == BS_AUTOCHECKBOX) {
    st->check = st->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  } else if (type == BS_AUTO3STATE) {
    // Steps 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
    st->check = (st->check + 1) % 3;
  } else if (type == BS_AUTORADIOBUTTON) {
    st->check = BST_CHECKED;
    SetRadioTabStop(hwnd, true);
    UncheckGroupSiblings(hwnd);
  } else if (type == BS_GROUPBOX) {
    return;
  }
  // Stands last because the parent's handler may destroy the button.
  detail::NotifyParent(hwnd, BN_CLICKED);
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case BM_GETCHECK: {
      auto st = detail::ControlState<ButtonState>(hwnd);
      return st ? st->check : 0;
    }
    case BM_SETCHECK: {
      auto st = detail::ControlState<ButtonState>(hwnd);
      if (!st) return 0;
      DWORD type = ButtonType(hwnd);
      int v = static_cast<int>(wp);
      if (type == BS_3STATE || type == BS_AUTO3STATE) {
        // On three-state types a value other than unchecked or checked counts as indeterminate; on
        // the rest any nonzero value counts as checked. So 2 gives indeterminate here and checked
        // below.
        st->check = (v == BST_UNCHECKED || v == BST_CHECKED) ? v : BST_INDETERMINATE;
      } else {
        st->check = v ? BST_CHECKED : BST_UNCHECKED;
      }
      // Setting a radio button from the program moves the tab stop too, but does not uncheck the
      // others of its group; a click does that.
      if (IsRadio(type)) SetRadioTabStop(hwnd, st->check == BST_CHECKED);
      return 0;
    }
    case BM_GETSTATE: {
      auto st = detail::ControlState<ButtonState>(hwnd);
      // The pushed flag is added as 4, so a checked button held down answers 1 | 4 = 5.
      return st ? (st->check | (st->pushed ? 4 : 0)) : 0;
    }
    case BM_SETSTATE:
      SetPushed(hwnd, wp != 0);
      return 0;
    case BM_SETSTYLE: {
      DWORD style = StyleOf(hwnd);
      // Replaces the type bits alone, so flags such as WS_GROUP and WS_TABSTOP survive a change of
      // type.
      SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>((style & ~BS_TYPEMASK) | (static_cast<DWORD>(wp) & BS_TYPEMASK)));
      if (lp) InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case BM_CLICK:
      ButtonClicked(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      // Pressing shows the button pushed; the click itself comes with the release.
      if (ButtonType(hwnd) != BS_GROUPBOX && IsWindowEnabled(hwnd)) SetPushed(hwnd, true);
      return 0;
    case WM_LBUTTONUP:
      // Released before the click, so the parent's handler finds the button no longer pushed.
      SetPushed(hwnd, false);
      ButtonClicked(hwnd);
      return 0;
    case WM_KEYUP:
      // The key acts on its release, like the mouse button.
      if (wp == VK_SPACE) ButtonClicked(hwnd);
      return 0;
    case WM_GETDLGCODE: {
      DWORD type = ButtonType(hwnd);
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    }
    case WM_PAINT:
      if (!IsOwnerDrawButton(hwnd)) return DefWindowProc(hwnd, msg, wp, lp);
      {
        PAINTSTRUCT ps;
        // BeginPaint has to come before DrawButton, so that SendDrawItem finds the paint's context
        // and the owner's drawing goes into this paint.
        BeginPaint(hwnd, &ps);
        DrawButton(hwnd, ODA_DRAWENTIRE);
        EndPaint(hwnd, &ps);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (IsOwnerDrawButton(hwnd)) DrawButton(hwnd, ODA_FOCUS);
      return 0;
    case WM_ENABLE:
      if (IsOwnerDrawButton(hwnd)) InvalidateRect(hwnd, nullptr, true);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// ---------------------------------------------------------------- statics

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Without SS_NOTIFY the release takes the default path and the parent hears nothing.
  if (msg == WM_LBUTTONUP && (StyleOf(hwnd) & SS_NOTIFY)) {
    detail::NotifyParent(hwnd, 0);
    return 0;
  }
  if (msg == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProc(hwnd, msg, wp, lp);
}

// ---------------------------------------------------------------- edits

void EditChanged(HWND hwnd) {
  // Both go out after the text is stored, so the parent can read the new text in either handler.
  detail::NotifyParent(hwnd, EN_UPDATE);
  detail::NotifyParent(hwnd, EN_CHANGE);
}

// Replaces the selection by `insert`, cut to the limit; false when nothing fits.
bool EditReplace(HWND hwnd, const std::string& insert, bool notify) {
  // Typing, deleting and EM_REPLACESEL all change the text here. Read-only is not looked at:
  // EditChar and the Delete key test it themselves, and EM_REPLACESEL works on a read-only field
  // too.
  auto st = detail::ControlState<EditState>(hwnd);
  if (!st) return false;
  std::string text = GetWindowTextS(hwnd);
  // Clamped and put in order, because the substr calls below need a <= b <= the text's size.
  size_t a = std::min(st->sel_start, text.size()), b = std::min(st->sel_end, text.size());
  if (a > b) std::swap(a, b);
  size_t kept = text.size() - (b - a);
  // With limit 10, 8 characters and 3 of them selected, 5 are kept and 5 more fit; an insert of 7
  // is cut to 5 and EN_MAXTEXT sent. A text already over the limit gives 0 instead of wrapping
  // below zero.
  size_t room = st->limit > kept ? st->limit - kept : 0;
  std::string piece = insert.substr(0, room);
  if (piece.size() < insert.size()) detail::NotifyParent(hwnd, EN_MAXTEXT);
  // Nothing to insert and nothing selected means no change and no notification; with a selection
  // an empty piece deletes it.
  if (piece.empty() && a == b) return false;
  text = text.substr(0, a) + piece + text.substr(b);
  // Goes past EditProc, whose WM_SETTEXT would reset the selection and notify whatever `notify`
  // says.
  DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  st->sel_start = st->sel_end = a + piece.size();
  if (notify) EditChanged(hwnd);
  return true;
}

void EditChar(HWND hwnd, char ch) {
  DWORD style = StyleOf(hwnd);
  // The style filters below hold for typed characters; text set or replaced by message does not
  // pass through them.
  if (style & ES_READONLY) return;
  auto st = detail::ControlState<EditState>(hwnd);
  if (!st) return;
  if (ch == '\b') {
    // With nothing selected, backspace widens the selection backwards and lets the empty
    // replacement delete it. A "\r\n" before the caret goes as a whole, so no lone "\r" stays
    // behind. At the start of the text nothing is selected and nothing happens.
    if (st->sel_start == st->sel_end && st->sel_start > 0) {
      std::string text = GetWindowTextS(hwnd);
      size_t back = 1;
      if (st->sel_start >= 2 && text.compare(st->sel_start - 2, 2, "\r\n") == 0) back = 2;
      st->sel_start -= back;
    }
    EditReplace(hwnd, "", true);
    return;
  }
  if (ch == '\r' || ch == '\n') {
    // Either character is stored as the pair "\r\n"; a single-line field ignores the key.
    if (style & ES_MULTILINE) EditReplace(hwnd, "\r\n", true);
    return;
  }
  if (static_cast<unsigned char>(ch) < 32 && ch != '\t') return;
  if (ch == '\t' && !(style & ES_MULTILINE)) return;
  if ((style & ES_NUMBER) && !(ch >= '0' && ch <= '9')) return;
  if ((style & ES_UPPERCASE) && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  if ((style & ES_LOWERCASE) && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  EditReplace(hwnd, std::string(1, ch), true);
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETTEXT: {
      auto st = detail::ControlState<EditState>(hwnd);
      DefWindowProc(hwnd, msg, wp, lp);
      // The old offsets may lie past the end of the new text, so the caret returns to the start.
      if (st) st->sel_start = st->sel_end = 0;
      EditChanged(hwnd);
      return 1;
    }
    case EM_LIMITTEXT: {
      auto st = detail::ControlState<EditState>(hwnd);
      // Zero asks for the largest limit. The limit acts on later insertions through EditReplace;
      // text already there, or set by WM_SETTEXT, is not cut.
      if (st) st->limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE;
      return 0;
    }
    case EM_GETLIMITTEXT: {
      auto st = detail::ControlState<EditState>(hwnd);
      return st ? static_cast<LRESULT>(st->limit) : 0;
    }
    case EM_SETSEL: {
      auto st = detail::ControlState<EditState>(hwnd);
      if (!st) return 0;
      size_t len = static_cast<size_t>(GetWindowTextLength(hwnd));
      // Read as signed, since -1 has a meaning of its own in both parameters.
      auto start = static_cast<std::intptr_t>(wp);
      auto end = static_cast<std::intptr_t>(lp);
      if (start < 0) {
        // A negative start drops the selection and leaves the caret at its end.
        st->sel_start = st->sel_end = std::min(st->sel_end, len);
        return 0;
      }
      size_t a = std::min(static_cast<size_t>(start), len);
      // A negative end means the end of the text, so 0 and -1 select everything. Ends given in
      // reverse are put in order: 5 and 2 select from 2 to 5.
      size_t b = end < 0 ? len : std::min(static_cast<size_t>(end), len);
      st->sel_start = std::min(a, b);
      st->sel_end = std::max(a, b);
      return 0;
    }
    case EM_GETSEL: {
      auto st = detail::ControlState<EditState>(hwnd);
      if (!st) return 0;
      // Either pointer may be null. The returned value packs both ends into 16 bits each, so
      // offsets above 65535 come out whole only through the pointers.
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(st->sel_start);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(st->sel_end);
      return MAKELPARAM(static_cast<unsigned>(st->sel_start), static_cast<unsigned>(st->sel_end));
    }
    case EM_REPLACESEL: {
      const char* text = reinterpret_cast<const char*>(lp);
      EditReplace(hwnd, text ? text : "", true);
      return 0;
    }
    case EM_SETREADONLY: {
      DWORD style = StyleOf(hwnd);
      SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wp ? (style | ES_READONLY) : (style & ~ES_READONLY)));
      return 1;
    }
    case EM_GETLINECOUNT: {
      std::string text = GetWindowTextS(hwnd);
      // Counts line feeds plus one: an empty text has 1 line and "a\r\nb" has 2.
      return 1 + std::count(text.begin(), text.end(), '\n');
    }
    case EM_SETTABSTOPS:
      return 1;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_CHAR:
      EditChar(hwnd, static_cast<char>(wp));
      return 0;
    case WM_KEYDOWN: {
      auto st = detail::ControlState<EditState>(hwnd);
      if (!st) return 0;
      size_t len = static_cast<size_t>(GetWindowTextLength(hwnd));
      if (wp == VK_DELETE && !(StyleOf(hwnd) & ES_READONLY)) {
        // With nothing selected, Delete takes the character after the caret as the selection; at
        // the end of the text there is none and EditReplace changes nothing.
        if (st->sel_start == st->sel_end && st->sel_end < len) ++st->sel_end;
        EditReplace(hwnd, "", true);
      } else if (wp == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) &&
                 !(GetKeyState(VK_MENU) & 0x8000)) {
        // Ctrl+A selects the whole text, as desktop edit fields do.
        st->sel_start = 0;
        st->sel_end = len;
      } else if (wp == VK_HOME) {
        st->sel_start = st->sel_end = 0;
      } else if (wp == VK_END) {
        st->sel_start = st->sel_end = len;
      } else if (wp == VK_LEFT && st->sel_end > 0) {
        // The arrows start from the end of the selection and collapse it: with 2 to 5 selected,
        // Left goes to 4 and Right to 6.
        st->sel_start = st->sel_end = st->sel_end - 1;
      } else if (wp == VK_RIGHT && st->sel_end < len) {
        st->sel_start = st->sel_end = st->sel_end + 1;
      }
      return 0;
    }
    case WM_SETFOCUS:
      detail::NotifyParent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      detail::NotifyParent(hwnd, EN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// ---------------------------------------------------------------- lists

bool IsMulti(HWND hwnd) { return (StyleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// Signed, so that it can be compared with indexes that may be -1.
int Count(const ListState& st) { return static_cast<int>(st.entries.size()); }

// Owner-draw styles share their bits in list and combo boxes.
bool IsOwnerDrawList(HWND hwnd) { return (StyleOf(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
bool IsVariableHeight(HWND hwnd) { return (StyleOf(hwnd) & LBS_OWNERDRAWVARIABLE) != 0; }
// An owner-drawn list without strings keeps only item data: the "string"
// the program adds is the data itself.
bool HasStrings(HWND hwnd, bool combo) {
  // A list drawn by the system always has strings. List and combo boxes mark them with different
  // style bits, hence the flag.
  return !IsOwnerDrawList(hwnd) || (StyleOf(hwnd) & (combo ? CBS_HASSTRINGS : LBS_HASSTRINGS)) != 0;
}

// Inserts at `index` (-1: the end; `sorted`: by text), moving the indexes
// that follow. Returns the index or LB_ERR.
LRESULT InsertEntry(ListState& st, int index, Entry entry, bool sorted) {
  int n = Count(st);
  if (sorted) {
    // Steps past entries that are equal, so equal texts stay in the order they were added: "b" put
    // into a, B, c lands at index 2.
    index = 0;
    while (index < n && CompareNoCase(st.entries[static_cast<size_t>(index)].text, entry.text) <= 0) ++index;
  } else if (index < 0) {
    // An index equal to the count also appends; one beyond it is refused before anything changes.
    index = n;
  } else if (index > n) {
    return LB_ERR;
  }
  st.entries.insert(st.entries.begin() + index, std::move(entry));
  // Keeps the choice and the anchor on the entries they were on. A value of -1 stays, because
  // index is at least 0 by now.
  if (st.cur >= index) ++st.cur;
  if (st.anchor >= index) ++st.anchor;
  // The caret of an empty list is already 0, so the first insertion must not push it to 1.
  if (st.caret >= index && n > 0) ++st.caret;
  return index;
}

// Adds what LB_ADDSTRING / LB_INSERTSTRING (and the combo messages) carry:
// a text, or the item data of a list without strings (kept in entry order:
// there is no text to sort by). A variable-height entry asks its height.
LRESULT AddEntry(HWND hwnd, ListState& st, int index, LPARAM lp, bool sorted, bool combo) {
  Entry e;
  if (HasStrings(hwnd, combo)) {
    const char* text = reinterpret_cast<const char*>(lp);
    // A null text is added as an empty one.
    e.text = text ? text : "";
  } else {
    e.data = lp;
    sorted = false;
  }
  LRESULT at = InsertEntry(st, index, std::move(e), sorted);
  if (at >= 0 && IsVariableHeight(hwnd)) {
    int i = static_cast<int>(at);
    // Asked after the insertion, so that the number the owner receives already belongs to the new
    // entry.
    int h = MeasureItem(hwnd, combo ? ODT_COMBOBOX : ODT_LISTBOX, i, st.entries[static_cast<size_t>(i)].data,
                        st.item_height);
    // The owner's handler ran in between and may have removed entries, so the index is checked
    // again.
    if (i < Count(st)) st.entries[static_cast<size_t>(i)].height = h;
  }
  return at;
}

// Returns the number of entries left, or LB_ERR for a bad index.
LRESULT DeleteEntry(ListState& st, int index) {
  if (index < 0 || index >= Count(st)) return LB_ERR;
  st.entries.erase(st.entries.begin() + index);
  // With entry 3 chosen, deleting 1 moves the choice to 2, while deleting 3 itself leaves none.
  if (st.cur == index) st.cur = -1; else if (st.cur > index) --st.cur;
  if (st.anchor == index) st.anchor = -1; else if (st.anchor > index) --st.anchor;
  // Unlike the choice, the caret never becomes -1: deleting the last of three entries under the
  // caret moves it from 2 to 1, and an emptied list has it at 0.
  if (st.caret > index || st.caret >= Count(st)) st.caret = std::max(0, st.caret - 1);
  if (st.top >= Count(st)) st.top = std::max(0, Count(st) - 1);
  return Count(st);
}

// Finds from after `start`, wrapping. Without strings the item data is
// compared with `data`.
int FindEntry(const ListState& st, int start, const std::string& text, bool exact, bool strings = true,
              LONG_PTR data = 0) {
  int n = Count(st);
  if (n == 0) return static_cast<int>(LB_ERR);
  // A start outside the list means searching from the first entry: -1 makes (−1 + 1) % n = 0.
  if (start < -1 || start >= n) start = -1;
  // Runs n steps, so the start entry itself is tried last: of 4 entries with start 2 the order is
  // 3, 0, 1, 2.
  for (int k = 1; k <= n; ++k) {
    int i = (start + k) % n;
    const Entry& e = st.entries[static_cast<size_t>(i)];
    if (!strings) {
      if (e.data == data) return i;
      continue;
    }
    if (exact ? CompareNoCase(e.text, text) == 0 : StartsWithNoCase(e.text, text)) return i;
  }
  return static_cast<int>(LB_ERR);
}

int FindFromMessage(HWND hwnd, const ListState& st, int start, LPARAM lp, bool exact, bool combo) {
  // Without strings lParam is the data looked for and must not be read as a pointer.
  if (!HasStrings(hwnd, combo)) return FindEntry(st, start, "", exact, false, lp);
  const char* text = reinterpret_cast<const char*>(lp);
  return FindEntry(st, start, text ? text : "", exact);
}

int EntryHeight(const ListState& st, bool variable, int i) {
  // An index out of range falls back to the common height.
  if (variable && i >= 0 && i < Count(st)) return st.entries[static_cast<size_t>(i)].height;
  return st.item_height;
}

// Top of entry i relative to the first shown entry (negative above it).
int EntryTop(const ListState& st, bool variable, int i) {
  // With top entry 2 and height 16, entry 5 starts at 48 and entry 0 at -32.
  if (!variable) return (i - st.top) * st.item_height;
  int y = 0;
  // At most one of the two loops runs, depending on which side of the top entry i lies.
  for (int k = st.top; k < i; ++k) y += EntryHeight(st, true, k);
  for (int k = i; k < st.top; ++k) y -= EntryHeight(st, true, k);
  return y;
}

RECT EntryRect(HWND hwnd, const ListState& st, int i) {
  RECT client;
  GetClientRect(hwnd, &client);
  bool variable = IsVariableHeight(hwnd);
  int y = EntryTop(st, variable, i);
  // As wide as the client area; for an entry scrolled out of view the rectangle lies outside it.
  return RECT{0, y, client.right, y + EntryHeight(st, variable, i)};
}

// The entry under a client y, or -1.
int EntryAt(HWND hwnd, const ListState& st, int y) {
  if (y < 0) return -1;
  bool variable = IsVariableHeight(hwnd);
  int top = 0;
  // Entries above the top one are not on screen, so the walk starts there; a y below the last
  // entry gives -1.
  for (int i = st.top; i < Count(st); ++i) {
    int h = EntryHeight(st, variable, i);
    if (y < top + h) return i;
    top += h;
  }
  return -1;
}

int ClientHeight(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return r.bottom - r.top;
}

// Entries that fit from the top entry on (at least one).
int VisibleRows(HWND hwnd, const ListState& st) {
  int height = ClientHeight(hwnd);
  // Counts whole rows: a height of 100 with rows of 16 gives 6. The inner guard keeps the division
  // from a zero height.
  if (!IsVariableHeight(hwnd)) return std::max(1, height / std::max(st.item_height, 1));
  int rows = 0, y = 0;
  for (int i = st.top; i < Count(st); ++i) {
    y += EntryHeight(st, true, i);
    // A row that fits only in part is not counted.
    if (y > height) break;
    ++rows;
  }
  return std::max(1, rows);
}

void ScrollIntoView(HWND hwnd, ListState& st, int index) {
  if (index < 0) return;
  // An entry above the view becomes the top one; an entry below it moves the top down row by row
  // until its lower edge fits. With height 100 and rows of 20, showing entry 7 from top 0 stops at
  // top 3. An entry taller than the control ends as the top one.
  if (index < st.top) {
    st.top = index;
    return;
  }
  int height = ClientHeight(hwnd);
  bool variable = IsVariableHeight(hwnd);
  while (st.top < index && EntryTop(st, variable, index) + EntryHeight(st, variable, index) > height) ++st.top;
}

void ListNotify(HWND hwnd, int code) {
  // A list without LBS_NOTIFY keeps silent towards its parent.
  if (StyleOf(hwnd) & LBS_NOTIFY) detail::NotifyParent(hwnd, code);
}

bool EntrySelected(HWND hwnd, const ListState& st, int i) {
  if (i < 0 || i >= Count(st)) return false;
  // Lists with several selections keep a flag in each entry and the others use cur, so callers
  // should ask here rather than read either.
  return IsMulti(hwnd) ? st.entries[static_cast<size_t>(i)].selected : st.cur == i;
}

// The owner-draw state of list entry i (-1: the empty list's focus).
UINT ListItemState(HWND hwnd, const ListState& st, int i) {
  UINT state = EntrySelected(hwnd, st, i) ? static_cast<UINT>(ODS_SELECTED) : 0u;
  // For index -1 the focus mark is given when the list is empty.
  if (HasFocus(hwnd) && (st.caret == i || (i < 0 && Count(st) == 0))) state |= ODS_FOCUS;
  return state;
}

void DrawListItem(HWND hwnd, const ListState& st, int i, UINT action) {
  if (i < 0) {
    // An empty list has no entry to measure, so the focus is drawn in a row of the common height
    // at the top.
    RECT r{0, 0, 0, st.item_height};
    RECT client;
    GetClientRect(hwnd, &client);
    r.right = client.right;
    SendDrawItem(hwnd, ODT_LISTBOX, -1, action, ListItemState(hwnd, st, -1), r, 0);
    return;
  }
  if (i >= Count(st)) return;
  SendDrawItem(hwnd, ODT_LISTBOX, i, action, ListItemState(hwnd, st, i), EntryRect(hwnd, st, i),
               st.entries[static_cast<size_t>(i)].data);
}

// Every shown entry, whole (an empty list with the focus: its focus).
void PaintList(HWND hwnd, const std::shared_ptr<ListState>& stp) {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  // The shared pointer keeps the state alive if the owner destroys the window while drawing.
  const ListState& st = *stp;
  if (Count(st) == 0) {
    if (HasFocus(hwnd)) DrawListItem(hwnd, st, -1, ODA_FOCUS);
  } else {
    int height = ClientHeight(hwnd);
    // The count and the window are checked anew each turn, because the owner's handler may change
    // either.
    for (int i = st.top; i < Count(st) && IsWindow(hwnd); ++i) {
      RECT r = EntryRect(hwnd, st, i);
      // Rows follow each other downwards, so the first one that starts below the client area ends
      // the painting; a row cut by the lower edge is still drawn.
      if (r.top >= height) break;
      DrawListItem(hwnd, st, i, ODA_DRAWENTIRE);
    }
  }
  EndPaint(hwnd, &ps);
}

// The user clicks entry `index` (ctrl and shift from the key state).
void ListUserPick(HWND hwnd, int index, bool toggle) {
  auto stp = detail::ControlState<ListState>(hwnd);
  // A bad index or a disabled control changes nothing and sends nothing.
  if (!stp || index < 0 || index >= Count(*stp) || !IsWindowEnabled(hwnd)) return;
  ListState& st = *stp;
  DWORD style = StyleOf(hwnd);
  // The toggle argument acts like a held Ctrl key.
  bool ctrl = toggle || (GetKeyState(VK_CONTROL) & 0x8000);
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  if (style & LBS_MULTIPLESEL) {
    auto& e = st.entries[static_cast<size_t>(index)];
    // In this style each pick flips one entry and leaves the rest alone.
    e.selected = !e.selected;
    st.anchor = index;
  } else if (style & LBS_EXTENDEDSEL) {
    // Shift selects from the anchor to the entry and leaves the anchor, so the next Shift pick
    // spans from the same place: anchor 2 and entry 5 select 2 to 5, then entry 3 leaves 2 to 3.
    // With Ctrl the other selections stay.
    if (shift && st.anchor >= 0) {
      if (!ctrl) for (auto& e : st.entries) e.selected = false;
      int a = std::min(st.anchor, index), b = std::max(st.anchor, index);
      for (int i = a; i <= b; ++i) st.entries[static_cast<size_t>(i)].selected = true;
    } else if (ctrl) {
      auto& e = st.entries[static_cast<size_t>(index)];
      e.selected = !e.selected;
      st.anchor = index;
    } else {
      // A plain pick makes this entry the only selected one and the new anchor.
      for (auto& e : st.entries) e.selected = false;
      st.entries[static_cast<size_t>(index)].selected = true;
      st.anchor = index;
    }
  } else {
    st.cur = index;
  }
  st.caret = index;
  ScrollIntoView(hwnd, st, index);
  // Sent even when the same entry is picked again, and last, because the parent's handler may
  // destroy the list.
  ListNotify(hwnd, LBN_SELCHANGE);
}

// A key in a list box. With LBS_WANTKEYBOARDINPUT the owner is asked first
// (WM_VKEYTOITEM): -2 means it did everything, -1 (or any other negative)
// lets the list do what the key does, and an entry index makes the list
// move to that entry in place of the key's own target.
void ListKey(HWND hwnd, ListState& st, WPARAM key) {
  const int n = Count(st);
  const bool multi = IsMulti(hwnd);
  int target = -1;
  if (StyleOf(hwnd) & LBS_WANTKEYBOARDINPUT) {
    // The key travels in the low word and the caret in the high word.
    LRESULT r = SendMessage(GetParent(hwnd), WM_VKEYTOITEM,
                            MAKEWPARAM(static_cast<unsigned>(key), static_cast<unsigned>(st.caret)),
                            reinterpret_cast<LPARAM>(hwnd));
    // The parent may have closed the window while answering, so the list must not be touched then.
    if (r == -2 || !IsWindow(hwnd)) return;
    if (r >= 0) {
      // Compared with the present count, not n, since the parent may have changed the entries.
      if (r >= Count(st)) return;
      target = static_cast<int>(r);
    }
  }
  if (target < 0) {
    if (n == 0) return;
    // With nothing chosen, from is -1 in a single-selection list, and both Up and Down then go to
    // entry 0.
    const int from = multi ? st.caret : st.cur;
    // One row less than fits, so that a row of the old page stays in view.
    const int page = std::max(1, VisibleRows(hwnd, st) - 1);
    switch (key) {
      case VK_UP: target = std::max(0, from - 1); break;
      case VK_DOWN: target = std::min(n - 1, from + 1); break;
      case VK_PRIOR: target = std::max(0, from - page); break;
      // Raised to 0 first: with no choice and a page of 5 the target is entry 5, not 4.
      case VK_NEXT: target = std::min(n - 1, std::max(from, 0) + page); break;
      case VK_HOME: target = 0; break;
      case VK_END: target = n - 1; break;
      case VK_SPACE:
        // Space flips the entry under the caret as a Ctrl pick would; in a single-selection list
        // it does nothing.
        if (multi) ListUserPick(hwnd, st.caret, true);
        return;
      default: return;
    }
  }
  // With LBS_MULTIPLESEL a pick would flip the entry, so keys move the caret alone and the parent
  // is not told. In the other styles moving also selects and notifies.
  if (multi && (StyleOf(hwnd) & LBS_MULTIPLESEL)) {
    st.caret = target;
    ScrollIntoView(hwnd, st, target);
  } else {
    ListUserPick(hwnd, target, false);
  }
}

LRESULT ListHandle(HWND hwnd, ListState& st, UINT msg, WPARAM wp, LPARAM lp) {
  // Taken before the message acts, so it is out of date once a case has added or removed entries.
  const int n = Count(st);
  // Cast through a signed type so that -1 arrives as -1.
  const int index = static_cast<int>(static_cast<std::intptr_t>(wp));
  const bool multi = IsMulti(hwnd);
  const bool strings = HasStrings(hwnd, false);
  auto valid = [&](int i) { return i >= 0 && i < n; };
  switch (msg) {
    case LB_ADDSTRING:
      // Sorting applies to adding; LB_INSERTSTRING puts the entry where it is told even in a
      // sorted list.
      return AddEntry(hwnd, st, -1, lp, (StyleOf(hwnd) & LBS_SORT) != 0, false);
    case LB_INSERTSTRING:
      return AddEntry(hwnd, st, index, lp, false, false);
    case LB_DELETESTRING:
      return DeleteEntry(st, index);
    case LB_RESETCONTENT: {
      // The layout the program set (heights, tab stops, columns) stays.
      ListState fresh;
      fresh.item_height = st.item_height;
      fresh.tab_stops = st.tab_stops;
      fresh.column_width = st.column_width;
      st = fresh;
      return 0;
    }
    case LB_GETCOUNT:
      return n;
    case LB_SETCURSEL:
      if (multi) return LB_ERR;
      if (!valid(index)) {
        // Index -1 is the way to clear the choice, and it too returns LB_ERR although the clearing
        // was done.
        st.cur = -1;
        return LB_ERR;
      }
      st.cur = st.caret = index;
      ScrollIntoView(hwnd, st, index);
      return index;
    case LB_GETCURSEL:
      // With several selections this answers the caret entry, whether or not it is selected.
      if (multi) return n ? st.caret : LB_ERR;
      return st.cur;
    case LB_SETSEL: {
      if (!multi) return LB_ERR;
      int i = static_cast<int>(lp);
      // Entry -1 stands for all entries.
      if (i == -1) {
        for (auto& e : st.entries) e.selected = wp != 0;
        return 0;
      }
      if (!valid(i)) return LB_ERR;
      st.entries[static_cast<size_t>(i)].selected = wp != 0;
      return 0;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
      if (!multi) return LB_ERR;
      // The plain message packs first and last into the two words of lParam and has on or off in
      // wParam. The EX form uses one parameter for each end, and their order decides: 2 to 5
      // selects, 5 to 2 deselects the same entries.
      int a = msg == LB_SELITEMRANGE ? LOWORD(static_cast<std::uintptr_t>(lp)) : static_cast<int>(wp);
      int b = msg == LB_SELITEMRANGE ? HIWORD(static_cast<std::uintptr_t>(lp)) : static_cast<int>(lp);
      bool on = msg == LB_SELITEMRANGE ? wp != 0 : a <= b;
      // Swapped after `on` is known, since the order of the ends carries it.
      if (a > b) std::swap(a, b);
      // The part of the range outside the list is ignored.
      for (int i = std::max(a, 0); i <= b && i < n; ++i) st.entries[static_cast<size_t>(i)].selected = on;
      return 0;
    }
    case LB_GETSEL:
      if (!valid(index)) return LB_ERR;
      return multi ? (st.entries[static_cast<size_t>(index)].selected ? 1 : 0) : (st.cur == index ? 1 : 0);
    case LB_GETSELCOUNT:
      if (!multi) return LB_ERR;
      return std::count_if(st.entries.begin(), st.entries.end(), [](const Entry& e) { return e.selected; });
    case LB_GETSELITEMS: {
      if (!multi) return LB_ERR;
      int* out = reinterpret_cast<int*>(lp);
      int max = static_cast<int>(wp), k = 0;
      // Writes the indexes in rising order, at most wParam of them, and returns how many were
      // written.
      for (int i = 0; i < n && k < max; ++i) {
        if (st.entries[static_cast<size_t>(i)].selected) out[k++] = i;
      }
      return k;
    }
    case LB_GETTEXT:
      if (!valid(index)) return LB_ERR;
      if (!strings) {
        // Without strings the entry is its item data.
        if (!lp) return LB_ERR;
        std::memcpy(reinterpret_cast<void*>(lp), &st.entries[static_cast<size_t>(index)].data, sizeof(LONG_PTR));
        // Matches what LB_GETTEXTLEN answers for such a list, so a sender can size its buffer in
        // the usual way.
        return static_cast<LRESULT>(sizeof(LONG_PTR));
      }
      return CopyOut(st.entries[static_cast<size_t>(index)].text, lp);
    case LB_GETTEXTLEN:
      if (!valid(index)) return LB_ERR;
      return strings ? static_cast<LRESULT>(st.entries[static_cast<size_t>(index)].text.size())
                     : static_cast<LRESULT>(sizeof(LONG_PTR));
    case LB_SETITEMDATA:
      if (!valid(index)) return LB_ERR;
      st.entries[static_cast<size_t>(index)].data = lp;
      return 0;
    case LB_GETITEMDATA:
      // Data equal to LB_ERR cannot be told from a bad index by the result.
      return valid(index) ? st.entries[static_cast<size_t>(index)].data : LB_ERR;
    case LB_SETCARETINDEX:
      if (!valid(index)) return LB_ERR;
      st.caret = index;
      ScrollIntoView(hwnd, st, index);
      return 0;
    case LB_GETCARETINDEX:
      return st.caret;
    case LB_SETANCHORINDEX:
      if (!valid(index)) return LB_ERR;
      st.anchor = index;
      return 0;
    case LB_GETANCHORINDEX:
      return st.anchor;
    case LB_SETTOPINDEX:
      if (!valid(index)) return LB_ERR;
      st.top = index;
      return 0;
    case LB_GETTOPINDEX:
      return st.top;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return FindFromMessage(hwnd, st, index, lp, msg == LB_FINDSTRINGEXACT, false);
    case LB_SELECTSTRING: {
      if (multi) return LB_ERR;
      int i = FindFromMessage(hwnd, st, index, lp, false, false);
      if (i >= 0) {
        // Chosen by the program, so no notification goes out; without a match the old choice
        // stays.
        st.cur = st.caret = i;
        ScrollIntoView(hwnd, st, i);
      }
      return i;
    }
    case LB_SETTABSTOPS: {
      // wParam 0: the default stops; 1: one distance repeated; more: each
      // stop. In dialog template units; only lists that expand tabs take them.
      if (!(StyleOf(hwnd) & LBS_USETABSTOPS)) return 0;
      const int* stops = reinterpret_cast<const int*>(lp);
      if (wp > 0 && (!stops || wp > 1024)) return 0;
      // With wParam 0 the range is empty and the stored stops are cleared.
      st.tab_stops.assign(stops, stops + (wp > 0 ? wp : 0));
      return 1;
    }
    case LB_SETCOLUMNWIDTH:
      // Limited before the cast, so a large value cannot turn negative.
      st.column_width = static_cast<int>(std::min<WPARAM>(wp, 0x7FFF));
      return 0;
    case LB_SETITEMHEIGHT: {
      // The height is the low word of lParam, and 1 to 255 are accepted.
      int h = static_cast<int>(static_cast<std::intptr_t>(lp) & 0xFFFF);
      if (h <= 0 || h > 255) return LB_ERR;
      // With variable heights the index names the one entry to change; otherwise the index is not
      // looked at and all entries follow.
      if (IsVariableHeight(hwnd)) {
        if (!valid(index)) return LB_ERR;
        st.entries[static_cast<size_t>(index)].height = h;
      } else {
        st.item_height = h;
      }
      return 0;
    }
    case LB_GETITEMHEIGHT:
      if (IsVariableHeight(hwnd)) return valid(index) ? st.entries[static_cast<size_t>(index)].height : LB_ERR;
      return st.item_height;
    case LB_GETITEMRECT: {
      if (!valid(index) || !lp) return LB_ERR;
      *reinterpret_cast<RECT*>(lp) = EntryRect(hwnd, st, index);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      int i = EntryAt(hwnd, st, GET_Y_LPARAM(lp));
      if (valid(i)) {
        // A click below the last entry neither takes the focus nor changes the choice.
        SetFocus(hwnd);
        ListUserPick(hwnd, i, (wp & MK_CONTROL) != 0);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      ListNotify(hwnd, LBN_DBLCLK);
      return 0;
    case kUserSelect:
      if (!valid(index)) return 0;
      ScrollIntoView(hwnd, st, index);
      ListUserPick(hwnd, index, lp != 0);
      return 0;
    case kUserDoubleClick:
      if (!valid(index)) return 0;
      // The pick comes first, so the parent hears LBN_SELCHANGE and then LBN_DBLCLK with the entry
      // already chosen.
      ListUserPick(hwnd, index, false);
      ListNotify(hwnd, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN:
      ListKey(hwnd, st, wp);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_MOUSEWHEEL: {
      // The short keeps the sign: a wheel value of -240 is -2 notches and moves the top down 6
      // entries. Scrolling leaves the choice and the caret alone.
      int notches = static_cast<short>(HIWORD(wp)) / WHEEL_DELTA;
      st.top = std::clamp(st.top - notches * 3, 0, std::max(0, n - 1));
      return 0;
    }
    case WM_SETFOCUS:
      ListNotify(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      ListNotify(hwnd, LBN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto stp = detail::ControlState<ListState>(hwnd);
  if (!stp) return DefWindowProc(hwnd, msg, wp, lp);
  // stp is held for the whole call, so st stays valid even if a handler destroys the window.
  ListState& st = *stp;
  // What follows concerns owner-drawn lists; the others need nothing but the message handling.
  if (!IsOwnerDrawList(hwnd)) return ListHandle(hwnd, st, msg, wp, lp);
  switch (msg) {
    case WM_CREATE:
      // A common height is asked once, at creation; variable heights are asked as each entry is
      // added.
      if (!IsVariableHeight(hwnd)) st.item_height = MeasureItem(hwnd, ODT_LISTBOX, 0, 0, st.item_height);
      return 0;
    case WM_PAINT:
      PaintList(hwnd, stp);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      DrawListItem(hwnd, st, Count(st) == 0 ? -1 : st.caret, ODA_FOCUS);
      return ListHandle(hwnd, st, msg, wp, lp);
    default:
      break;
  }
  // Owner-drawn: what a message changes is drawn at once, as the owner
  // expects; a change of the entries or the scroll position repaints.
  std::vector<bool> selected_before;
  // The selection is noted before the message and compared after it, so a message that changes it
  // need not do any drawing itself.
  for (int i = 0; i < Count(st); ++i) selected_before.push_back(EntrySelected(hwnd, st, i));
  const int caret_before = st.caret;
  const int top_before = st.top;
  const int height_before = st.item_height;
  const size_t count_before = st.entries.size();
  LRESULT result = ListHandle(hwnd, st, msg, wp, lp);
  // The message may have reached the parent, which may have closed the window.
  if (!IsWindow(hwnd)) return result;
  // A full repaint covers all rows, so the comparison below is skipped. It also needs equal
  // counts, as it indexes selected_before by entry. The two messages are named because a reset of
  // an empty list or a change of one entry's height would not show in the saved values.
  if (st.entries.size() != count_before || st.top != top_before || st.item_height != height_before ||
      msg == LB_RESETCONTENT || msg == LB_SETITEMHEIGHT) {
    InvalidateRect(hwnd, nullptr, true);
    return result;
  }
  for (int i = 0; i < Count(st); ++i) {
    if (EntrySelected(hwnd, st, i) != selected_before[static_cast<size_t>(i)]) DrawListItem(hwnd, st, i, ODA_SELECT);
  }
  if (st.caret != caret_before && HasFocus(hwnd)) {
    // The focus flag is worked out while drawing, so the old entry is now drawn without it and the
    // new one with it.
    DrawListItem(hwnd, st, caret_before, ODA_FOCUS);
    DrawListItem(hwnd, st, st.caret, ODA_FOCUS);
  }
  return result;
}

// ---------------------------------------------------------------- combos

DWORD ComboKind(HWND hwnd) { return StyleOf(hwnd) & 3; }

void ComboSetText(HWND hwnd, const std::string& text) {
  // Goes past ComboProc, whose WM_SETTEXT would look for the text in the entries of a drop-down
  // list. Nothing is sent to the parent.
  DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The text the selection field shows for entry i (nothing without strings).
std::string ComboEntryText(HWND hwnd, const ListState& st, int i) {
  if (i < 0 || i >= Count(st) || !HasStrings(hwnd, true)) return std::string();
  return st.entries[static_cast<size_t>(i)].text;
}

void ComboUserPick(HWND hwnd, int index) {
  auto st = detail::ControlState<ListState>(hwnd);
  if (!st || index < 0 || index >= Count(*st) || !IsWindowEnabled(hwnd)) return;
  // The choice and the shown text are in place before the parent is told, so its handler reads the
  // new values.
  st->cur = index;
  ComboSetText(hwnd, ComboEntryText(hwnd, *st, index));
  // Sent for every accepted pick, also when the entry was already the chosen one.
  detail::NotifyParent(hwnd, CBN_SELCHANGE);
  detail::NotifyParent(hwnd, CBN_SELENDOK);
}

// An owner-drawn combo box: the selection field of a drop-down list, and the
// entries while its list shows (always, for a simple combo box). The
// entries' rectangles are those of the list, whose top is 0.
void PaintCombo(HWND hwnd, const std::shared_ptr<ListState>& stp) {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  const ListState& st = *stp;
  RECT client;
  GetClientRect(hwnd, &client);
  const bool focus = HasFocus(hwnd);
  if (ComboKind(hwnd) == CBS_DROPDOWNLIST) {
    // ODS_COMBOBOXEDIT lets the owner tell the selection field from a row of the list.
    UINT state = ODS_COMBOBOXEDIT | (focus ? static_cast<UINT>(ODS_SELECTED | ODS_FOCUS) : 0u);
    // With nothing chosen the owner gets item -1 and data 0.
    LONG_PTR data = st.cur >= 0 && st.cur < Count(st) ? st.entries[static_cast<size_t>(st.cur)].data : 0;
    SendDrawItem(hwnd, ODT_COMBOBOX, st.cur, ODA_DRAWENTIRE, state, RECT{0, 0, client.right, st.field_height}, data);
  }
  if (st.dropped || ComboKind(hwnd) == CBS_SIMPLE) {
    const bool variable = IsVariableHeight(hwnd);
    int y = 0;
    // The count and the window are read again each turn, because the owner's handler may change
    // them.
    for (int i = 0; i < Count(st) && IsWindow(hwnd); ++i) {
      int h = EntryHeight(st, variable, i);
      UINT state = st.cur == i ? static_cast<UINT>(ODS_SELECTED) : 0u;
      SendDrawItem(hwnd, ODT_COMBOBOX, i, ODA_DRAWENTIRE, state, RECT{0, y, client.right, y + h},
                   st.entries[static_cast<size_t>(i)].data);
      y += h;
    }
  }
  EndPaint(hwnd, &ps);
}

LRESULT ComboHandle(HWND hwnd, ListState& st, UINT msg, WPARAM wp, LPARAM lp) {
  const int n = Count(st);
  const int index = static_cast<int>(static_cast<std::intptr_t>(wp));
  auto valid = [&](int i) { return i >= 0 && i < n; };
  switch (msg) {
    case CB_ADDSTRING:
      // CBS_SORT applies to adding; CB_INSERTSTRING keeps the given place.
      return AddEntry(hwnd, st, -1, lp, (StyleOf(hwnd) & CBS_SORT) != 0, true);
    case CB_INSERTSTRING:
      return AddEntry(hwnd, st, index, lp, false, true);
    case CB_DELETESTRING:
      return DeleteEntry(st, index);
    case CB_RESETCONTENT:
      // Clears the entries and the positions; heights, the text limit and the dropped state stay
      // as they were.
      st.entries.clear();
      st.cur = -1;
      st.caret = 0;
      st.top = 0;
      ComboSetText(hwnd, "");
      return CB_OKAY;
    case CB_GETCOUNT:
      return n;
    case CB_SETCURSEL:
      if (!valid(index)) {
        // As in a list box, -1 clears the choice, and the result is CB_ERR although the call did
        // its work. The shown text goes with it.
        st.cur = -1;
        ComboSetText(hwnd, "");
        return CB_ERR;
      }
      st.cur = index;
      ComboSetText(hwnd, ComboEntryText(hwnd, st, index));
      return index;
    case CB_GETCURSEL:
      return st.cur;
    case CB_GETLBTEXT:
      if (!valid(index)) return CB_ERR;
      if (!HasStrings(hwnd, true)) {
        if (!lp) return CB_ERR;
        std::memcpy(reinterpret_cast<void*>(lp), &st.entries[static_cast<size_t>(index)].data, sizeof(LONG_PTR));
        return static_cast<LRESULT>(sizeof(LONG_PTR));
      }
      return CopyOut(st.entries[static_cast<size_t>(index)].text, lp);
    case CB_GETLBTEXTLEN:
      if (!valid(index)) return CB_ERR;
      return HasStrings(hwnd, true) ? static_cast<LRESULT>(st.entries[static_cast<size_t>(index)].text.size())
                                    : static_cast<LRESULT>(sizeof(LONG_PTR));
    case CB_SETITEMDATA:
      if (!valid(index)) return CB_ERR;
      st.entries[static_cast<size_t>(index)].data = lp;
      return CB_OKAY;
    case CB_GETITEMDATA:
      return valid(index) ? st.entries[static_cast<size_t>(index)].data : CB_ERR;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return FindFromMessage(hwnd, st, index, lp, msg == CB_FINDSTRINGEXACT, true);
    case CB_SELECTSTRING: {
      int i = FindFromMessage(hwnd, st, index, lp, false, true);
      // Without a match the choice and the text stay.
      if (i >= 0) {
        st.cur = i;
        ComboSetText(hwnd, ComboEntryText(hwnd, st, i));
      }
      return i;
    }
    case CB_SETITEMHEIGHT: {
      // wParam -1: the selection field; else the entries (or, with variable
      // heights, that entry).
      int h = static_cast<int>(static_cast<std::intptr_t>(lp) & 0xFFFF);
      if (h <= 0 || h > 255) return CB_ERR;
      if (index == -1) st.field_height = h;
      else if (!IsVariableHeight(hwnd)) st.item_height = h;
      else if (valid(index)) st.entries[static_cast<size_t>(index)].height = h;
      else return CB_ERR;
      return 0;
    }
    case CB_GETITEMHEIGHT:
      if (index == -1) return st.field_height;
      if (!IsVariableHeight(hwnd)) return st.item_height;
      return valid(index) ? st.entries[static_cast<size_t>(index)].height : CB_ERR;
    case CB_LIMITTEXT:
      // Zero asks for the largest limit. It is applied to typed characters and WM_SETTEXT, not to
      // the text of a chosen entry.
      st.limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE;
      return 1;
    case CB_SHOWDROPDOWN:
      // A simple combo box has its list open at all times, and asking for the present state sends
      // no notification.
      if (ComboKind(hwnd) != CBS_SIMPLE && st.dropped != (wp != 0)) {
        st.dropped = wp != 0;
        detail::NotifyParent(hwnd, st.dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
      }
      return 1;
    case CB_GETDROPPEDSTATE:
      return st.dropped ? 1 : 0;
    case CB_SETEDITSEL:
    case CB_GETEDITSEL:
      return 0;
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lp);
      std::string t = text ? text : "";
      if (ComboKind(hwnd) == CBS_DROPDOWNLIST) {
        // A drop-down list can show only its entries: the text must equal one, ignoring case, or
        // nothing changes. The entry's own spelling is then shown, so "red" chooses and shows
        // "Red".
        int i = FindEntry(st, -1, t, true);
        if (i < 0) return CB_ERR;
        st.cur = i;
        t = st.entries[static_cast<size_t>(i)].text;
      }
      // For the kinds with an edit field the chosen index stays, even if the text no longer
      // matches it.
      ComboSetText(hwnd, t.substr(0, st.limit));
      return 1;
    }
    case WM_CHAR: {
      if (!IsWindowEnabled(hwnd)) return 0;
      char ch = static_cast<char>(wp);
      if (ComboKind(hwnd) == CBS_DROPDOWNLIST) {
        // The search starts after the present choice and wraps, so repeating a letter steps
        // through its entries: with Apple, Avocado, Berry and Apple chosen, "a" goes to Avocado
        // and the next "a" back to Apple.
        int i = FindEntry(st, st.cur, std::string(1, ch), false);
        if (i >= 0) ComboUserPick(hwnd, i);
        return 0;
      }
      std::string text = GetWindowTextS(hwnd);
      if (ch == '\b') {
        // Typing works at the end of the text; no caret is kept for the edit field.
        if (!text.empty()) text.pop_back();
      } else if (static_cast<unsigned char>(ch) >= 32) {
        // A character over the limit is dropped without a notification.
        if (text.size() >= st.limit) return 0;
        text.push_back(ch);
      } else {
        return 0;
      }
      // The chosen index is not touched by typing. The text is stored first, so both notifications
      // find it changed.
      ComboSetText(hwnd, text);
      detail::NotifyParent(hwnd, CBN_EDITUPDATE);
      detail::NotifyParent(hwnd, CBN_EDITCHANGE);
      return 0;
    }
    case WM_KEYDOWN:
      if (n == 0) return 0;
      // With nothing chosen (-1) Up and Down both pick entry 0; at either end the same entry is
      // picked again and the parent told again.
      if (wp == VK_UP) ComboUserPick(hwnd, std::max(0, st.cur - 1));
      else if (wp == VK_DOWN) ComboUserPick(hwnd, std::min(n - 1, st.cur + 1));
      else if (wp == VK_HOME) ComboUserPick(hwnd, 0);
      else if (wp == VK_END) ComboUserPick(hwnd, n - 1);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_MOUSEWHEEL: {
      if (n == 0) return 0;
      int notches = static_cast<short>(HIWORD(wp)) / WHEEL_DELTA;
      // One entry per notch, upwards for a positive wheel value, held within the list.
      int target = std::clamp(st.cur - notches, 0, n - 1);
      // Turning the wheel at either end sends nothing, unlike the arrow keys.
      if (target != st.cur) ComboUserPick(hwnd, target);
      return 0;
    }
    case kUserSelect:
      ComboUserPick(hwnd, index);
      return 0;
    case WM_SETFOCUS:
      detail::NotifyParent(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      detail::NotifyParent(hwnd, CBN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto stp = detail::ControlState<ListState>(hwnd);
  if (!stp) return DefWindowProc(hwnd, msg, wp, lp);
  ListState& st = *stp;
  if (!IsOwnerDrawList(hwnd)) return ComboHandle(hwnd, st, msg, wp, lp);
  switch (msg) {
    case WM_CREATE:
      // The field is asked for as item -1 even when entries vary in height; a common entry height
      // is asked as item 0.
      st.field_height = MeasureItem(hwnd, ODT_COMBOBOX, -1, 0, st.field_height);
      if (!IsVariableHeight(hwnd)) st.item_height = MeasureItem(hwnd, ODT_COMBOBOX, 0, 0, st.item_height);
      return 0;
    case WM_PAINT:
      PaintCombo(hwnd, stp);
      return 0;
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Marks the control for painting and then lets the handler send the focus notifications.
      InvalidateRect(hwnd, nullptr, true);
      return ComboHandle(hwnd, st, msg, wp, lp);
    default:
      break;
  }
  // Owner-drawn: a change of what shows is drawn on the next paint.
  const int cur_before = st.cur;
  const bool dropped_before = st.dropped;
  const size_t count_before = st.entries.size();
  LRESULT result = ComboHandle(hwnd, st, msg, wp, lp);
  // The window is checked first, because a notification sent by the handler may have closed it.
  // CB_SETITEMHEIGHT is named since the heights are not among the saved values.
  if (IsWindow(hwnd) && (st.cur != cur_before || st.dropped != dropped_before ||
                         st.entries.size() != count_before || msg == CB_SETITEMHEIGHT)) {
    InvalidateRect(hwnd, nullptr, true);
  }
  return result;
}

}  // namespace

void RegisterControlClasses() {
  static std::once_flag once;
  // Repeated calls, even from several threads, register the classes once.
  std::call_once(once, [] {
    RegisterClass(WNDCLASS{kButtonClass, ButtonProc, 0, 0});
    RegisterClass(WNDCLASS{kStaticClass, StaticProc, 0, 0});
    RegisterClass(WNDCLASS{kEditClass, EditProc, 0, 0});
    // CS_DBLCLKS asks for double-click messages, which the list box passes on as LBN_DBLCLK.
    RegisterClass(WNDCLASS{kListBoxClass, ListProc, CS_DBLCLKS, 0});
    RegisterClass(WNDCLASS{kComboBoxClass, ComboProc, CS_DBLCLKS, 0});
    RegisterClass(WNDCLASS{kDialogClass, DefDlgProc, 0, 0});
    // Once windows exist, every wait and modal loop must also serve them.
    InstallWindowPump();
  });
}

// Presses and releases at client point (1, 1): a button is clicked there, and a list box picks the
// entry at the top of its view. The parent's handlers have run by the time this returns.
void UserClick(HWND control) {
  SendMessage(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
  SendMessage(control, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
}

void UserSelect(HWND control, int index, bool toggle) {
  // An index of -1 survives the trip through WPARAM and is refused by the receiving control.
  SendMessage(control, kUserSelect, static_cast<WPARAM>(index), toggle ? 1 : 0);
}

void UserDoubleClick(HWND control, int index) {
  // Handled by list boxes; a combo box has no case for this message.
  SendMessage(control, kUserDoubleClick, static_cast<WPARAM>(index), 0);
}

void UserType(HWND control, const std::string& text) {
  for (char ch : text) {
    // "a\r\nb" types a, Enter and b, since the "\r" stands for the key; a lone "\n" types nothing.
    if (ch == '\n') continue;  // a typed line end is one Enter
    // Passed as unsigned, so that bytes above 127 are not widened to a negative value.
    SendMessage(control, WM_CHAR, static_cast<unsigned char>(ch), 1);
  }
}

}  // namespace platform
