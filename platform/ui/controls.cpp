// The standard controls. Each keeps its state beside its window and answers
// the messages the program sends; user actions (mouse, keys, and the user
// helpers of controls.h) send the parent the notifications Windows sends,
// programmatic changes do not (except an edit's change on WM_SETTEXT).
#include "platform/ui/controls.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"

namespace platform {

namespace {

// Private messages of the layer's control classes.
enum : UINT {
  kUserSelect = 0x7F10,       // wParam index, lParam 1 = toggle
  kUserDoubleClick = 0x7F11,  // wParam index
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)); }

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

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

int CopyOut(const std::string& text, LPARAM lp) {
  char* buffer = reinterpret_cast<char*>(lp);
  if (!buffer) return static_cast<int>(LB_ERR);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

// ---------------------------------------------------------------- buttons

struct ButtonState {
  int check = BST_UNCHECKED;
  bool pushed = false;
};

DWORD ButtonType(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }

// Unchecks the other auto radio buttons of the control's group.
void UncheckGroupSiblings(HWND button) {
  HWND parent = GetParent(button);
  if (!parent) return;
  std::vector<HWND> siblings;
  for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) siblings.push_back(h);
  auto it = std::find(siblings.begin(), siblings.end(), button);
  if (it == siblings.end()) return;
  size_t pos = static_cast<size_t>(it - siblings.begin());
  size_t first = pos;
  while (first > 0 && !(StyleOf(siblings[first]) & WS_GROUP)) --first;
  size_t last = pos + 1;
  while (last < siblings.size() && !(StyleOf(siblings[last]) & WS_GROUP)) ++last;
  for (size_t i = first; i < last; ++i) {
    HWND h = siblings[i];
    if (h != button && GetClassName(h) == kButtonClass && ButtonType(h) == BS_AUTORADIOBUTTON) {
      SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

void ButtonClicked(HWND hwnd) {
  if (!IsWindowEnabled(hwnd)) return;
  DWORD type = ButtonType(hwnd);
  auto st = detail::ControlState<ButtonState>(hwnd);
  if (!st) return;
  if (type == BS_AUTOCHECKBOX) {
    st->check = st->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  } else if (type == BS_AUTO3STATE) {
    st->check = (st->check + 1) % 3;
  } else if (type == BS_AUTORADIOBUTTON) {
    st->check = BST_CHECKED;
    UncheckGroupSiblings(hwnd);
  } else if (type == BS_GROUPBOX) {
    return;
  }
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
        st->check = (v == BST_UNCHECKED || v == BST_CHECKED) ? v : BST_INDETERMINATE;
      } else {
        st->check = v ? BST_CHECKED : BST_UNCHECKED;
      }
      return 0;
    }
    case BM_GETSTATE: {
      auto st = detail::ControlState<ButtonState>(hwnd);
      return st ? (st->check | (st->pushed ? 4 : 0)) : 0;
    }
    case BM_SETSTATE: {
      auto st = detail::ControlState<ButtonState>(hwnd);
      if (st) st->pushed = wp != 0;
      return 0;
    }
    case BM_SETSTYLE: {
      DWORD style = StyleOf(hwnd);
      SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>((style & ~BS_TYPEMASK) | (static_cast<DWORD>(wp) & BS_TYPEMASK)));
      if (lp) InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case BM_CLICK:
      ButtonClicked(hwnd);
      return 0;
    case WM_LBUTTONUP:
      ButtonClicked(hwnd);
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE) ButtonClicked(hwnd);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// ---------------------------------------------------------------- statics

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_LBUTTONUP && (StyleOf(hwnd) & SS_NOTIFY)) {
    detail::NotifyParent(hwnd, 0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// ---------------------------------------------------------------- edits

struct EditState {
  size_t limit = 32767;
  size_t sel_start = 0;
  size_t sel_end = 0;
};

void EditChanged(HWND hwnd) {
  detail::NotifyParent(hwnd, EN_UPDATE);
  detail::NotifyParent(hwnd, EN_CHANGE);
}

// Replaces the selection by `insert`, cut to the limit; false when nothing fits.
bool EditReplace(HWND hwnd, const std::string& insert, bool notify) {
  auto st = detail::ControlState<EditState>(hwnd);
  if (!st) return false;
  std::string text = GetWindowTextS(hwnd);
  size_t a = std::min(st->sel_start, text.size()), b = std::min(st->sel_end, text.size());
  if (a > b) std::swap(a, b);
  size_t kept = text.size() - (b - a);
  size_t room = st->limit > kept ? st->limit - kept : 0;
  std::string piece = insert.substr(0, room);
  if (piece.size() < insert.size()) detail::NotifyParent(hwnd, EN_MAXTEXT);
  if (piece.empty() && a == b) return false;
  text = text.substr(0, a) + piece + text.substr(b);
  DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  st->sel_start = st->sel_end = a + piece.size();
  if (notify) EditChanged(hwnd);
  return true;
}

void EditChar(HWND hwnd, char ch) {
  DWORD style = StyleOf(hwnd);
  if (style & ES_READONLY) return;
  auto st = detail::ControlState<EditState>(hwnd);
  if (!st) return;
  if (ch == '\b') {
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
      if (st) st->sel_start = st->sel_end = 0;
      EditChanged(hwnd);
      return 1;
    }
    case EM_LIMITTEXT: {
      auto st = detail::ControlState<EditState>(hwnd);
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
      auto start = static_cast<std::intptr_t>(wp);
      auto end = static_cast<std::intptr_t>(lp);
      if (start < 0) {
        st->sel_start = st->sel_end = std::min(st->sel_end, len);
        return 0;
      }
      size_t a = std::min(static_cast<size_t>(start), len);
      size_t b = end < 0 ? len : std::min(static_cast<size_t>(end), len);
      st->sel_start = std::min(a, b);
      st->sel_end = std::max(a, b);
      return 0;
    }
    case EM_GETSEL: {
      auto st = detail::ControlState<EditState>(hwnd);
      if (!st) return 0;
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
      return 1 + std::count(text.begin(), text.end(), '\n');
    }
    case EM_SETTABSTOPS:
      return 1;
    case WM_CHAR:
      EditChar(hwnd, static_cast<char>(wp));
      return 0;
    case WM_KEYDOWN: {
      auto st = detail::ControlState<EditState>(hwnd);
      if (!st) return 0;
      size_t len = static_cast<size_t>(GetWindowTextLength(hwnd));
      if (wp == VK_DELETE && !(StyleOf(hwnd) & ES_READONLY)) {
        if (st->sel_start == st->sel_end && st->sel_end < len) ++st->sel_end;
        EditReplace(hwnd, "", true);
      } else if (wp == VK_HOME) {
        st->sel_start = st->sel_end = 0;
      } else if (wp == VK_END) {
        st->sel_start = st->sel_end = len;
      } else if (wp == VK_LEFT && st->sel_end > 0) {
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

struct Entry {
  std::string text;
  LONG_PTR data = 0;
  bool selected = false;
};

struct ListState {
  std::vector<Entry> entries;
  int cur = -1;  // single selection (list) or chosen entry (combo)
  int caret = 0;
  int anchor = -1;
  int top = 0;
  size_t limit = 0x7FFFFFFE;  // combo edit field
  bool dropped = false;
};

bool IsMulti(HWND hwnd) { return (StyleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

int Count(const ListState& st) { return static_cast<int>(st.entries.size()); }

// Inserts at `index` (-1: the end; `sorted`: by text), moving the indexes
// that follow. Returns the index or LB_ERR.
LRESULT InsertEntry(ListState& st, int index, const std::string& text, bool sorted) {
  int n = Count(st);
  if (sorted) {
    index = 0;
    while (index < n && CompareNoCase(st.entries[static_cast<size_t>(index)].text, text) <= 0) ++index;
  } else if (index < 0) {
    index = n;
  } else if (index > n) {
    return LB_ERR;
  }
  st.entries.insert(st.entries.begin() + index, Entry{text, 0, false});
  if (st.cur >= index) ++st.cur;
  if (st.anchor >= index) ++st.anchor;
  if (st.caret >= index && n > 0) ++st.caret;
  return index;
}

LRESULT DeleteEntry(ListState& st, int index) {
  if (index < 0 || index >= Count(st)) return LB_ERR;
  st.entries.erase(st.entries.begin() + index);
  if (st.cur == index) st.cur = -1; else if (st.cur > index) --st.cur;
  if (st.anchor == index) st.anchor = -1; else if (st.anchor > index) --st.anchor;
  if (st.caret > index || st.caret >= Count(st)) st.caret = std::max(0, st.caret - 1);
  if (st.top >= Count(st)) st.top = std::max(0, Count(st) - 1);
  return Count(st);
}

int FindEntry(const ListState& st, int start, const std::string& text, bool exact) {
  int n = Count(st);
  if (n == 0) return static_cast<int>(LB_ERR);
  if (start < -1 || start >= n) start = -1;
  for (int k = 1; k <= n; ++k) {
    int i = (start + k) % n;
    const std::string& t = st.entries[static_cast<size_t>(i)].text;
    if (exact ? CompareNoCase(t, text) == 0 : StartsWithNoCase(t, text)) return i;
  }
  return static_cast<int>(LB_ERR);
}

int VisibleRows(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return std::max(1, (r.bottom - r.top) / kListItemHeight);
}

void ScrollIntoView(HWND hwnd, ListState& st, int index) {
  if (index < 0) return;
  int rows = VisibleRows(hwnd);
  if (index < st.top) st.top = index;
  else if (index >= st.top + rows) st.top = index - rows + 1;
}

void ListNotify(HWND hwnd, int code) {
  if (StyleOf(hwnd) & LBS_NOTIFY) detail::NotifyParent(hwnd, code);
}

// The user clicks entry `index` (ctrl and shift from the key state).
void ListUserPick(HWND hwnd, int index, bool toggle) {
  auto stp = detail::ControlState<ListState>(hwnd);
  if (!stp || index < 0 || index >= Count(*stp) || !IsWindowEnabled(hwnd)) return;
  ListState& st = *stp;
  DWORD style = StyleOf(hwnd);
  bool ctrl = toggle || (GetKeyState(VK_CONTROL) & 0x8000);
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  if (style & LBS_MULTIPLESEL) {
    auto& e = st.entries[static_cast<size_t>(index)];
    e.selected = !e.selected;
    st.anchor = index;
  } else if (style & LBS_EXTENDEDSEL) {
    if (shift && st.anchor >= 0) {
      if (!ctrl) for (auto& e : st.entries) e.selected = false;
      int a = std::min(st.anchor, index), b = std::max(st.anchor, index);
      for (int i = a; i <= b; ++i) st.entries[static_cast<size_t>(i)].selected = true;
    } else if (ctrl) {
      auto& e = st.entries[static_cast<size_t>(index)];
      e.selected = !e.selected;
      st.anchor = index;
    } else {
      for (auto& e : st.entries) e.selected = false;
      st.entries[static_cast<size_t>(index)].selected = true;
      st.anchor = index;
    }
  } else {
    st.cur = index;
  }
  st.caret = index;
  ScrollIntoView(hwnd, st, index);
  ListNotify(hwnd, LBN_SELCHANGE);
}

LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto stp = detail::ControlState<ListState>(hwnd);
  if (!stp) return DefWindowProc(hwnd, msg, wp, lp);
  ListState& st = *stp;
  const int n = Count(st);
  const int index = static_cast<int>(static_cast<std::intptr_t>(wp));
  const bool multi = IsMulti(hwnd);
  auto valid = [&](int i) { return i >= 0 && i < n; };
  switch (msg) {
    case LB_ADDSTRING: {
      const char* text = reinterpret_cast<const char*>(lp);
      return InsertEntry(st, -1, text ? text : "", (StyleOf(hwnd) & LBS_SORT) != 0);
    }
    case LB_INSERTSTRING: {
      const char* text = reinterpret_cast<const char*>(lp);
      return InsertEntry(st, index, text ? text : "", false);
    }
    case LB_DELETESTRING:
      return DeleteEntry(st, index);
    case LB_RESETCONTENT:
      st = ListState{};
      return 0;
    case LB_GETCOUNT:
      return n;
    case LB_SETCURSEL:
      if (multi) return LB_ERR;
      if (!valid(index)) {
        st.cur = -1;
        return LB_ERR;
      }
      st.cur = st.caret = index;
      ScrollIntoView(hwnd, st, index);
      return index;
    case LB_GETCURSEL:
      if (multi) return n ? st.caret : LB_ERR;
      return st.cur;
    case LB_SETSEL: {
      if (!multi) return LB_ERR;
      int i = static_cast<int>(lp);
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
      int a = msg == LB_SELITEMRANGE ? LOWORD(static_cast<std::uintptr_t>(lp)) : static_cast<int>(wp);
      int b = msg == LB_SELITEMRANGE ? HIWORD(static_cast<std::uintptr_t>(lp)) : static_cast<int>(lp);
      bool on = msg == LB_SELITEMRANGE ? wp != 0 : a <= b;
      if (a > b) std::swap(a, b);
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
      for (int i = 0; i < n && k < max; ++i) {
        if (st.entries[static_cast<size_t>(i)].selected) out[k++] = i;
      }
      return k;
    }
    case LB_GETTEXT:
      return valid(index) ? CopyOut(st.entries[static_cast<size_t>(index)].text, lp) : LB_ERR;
    case LB_GETTEXTLEN:
      return valid(index) ? static_cast<LRESULT>(st.entries[static_cast<size_t>(index)].text.size()) : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid(index)) return LB_ERR;
      st.entries[static_cast<size_t>(index)].data = lp;
      return 0;
    case LB_GETITEMDATA:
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
    case LB_FINDSTRINGEXACT: {
      const char* text = reinterpret_cast<const char*>(lp);
      return FindEntry(st, index, text ? text : "", msg == LB_FINDSTRINGEXACT);
    }
    case LB_SELECTSTRING: {
      if (multi) return LB_ERR;
      const char* text = reinterpret_cast<const char*>(lp);
      int i = FindEntry(st, index, text ? text : "", false);
      if (i >= 0) st.cur = st.caret = i;
      return i;
    }
    case LB_SETTABSTOPS:
    case LB_SETCOLUMNWIDTH:
      return 1;
    case LB_GETITEMHEIGHT:
      return kListItemHeight;
    case LB_GETITEMRECT: {
      if (!valid(index) || !lp) return LB_ERR;
      RECT r;
      GetClientRect(hwnd, &r);
      auto* out = reinterpret_cast<RECT*>(lp);
      *out = RECT{0, (index - st.top) * kListItemHeight, r.right, (index - st.top + 1) * kListItemHeight};
      return 0;
    }
    case WM_LBUTTONDOWN: {
      int i = st.top + GET_Y_LPARAM(lp) / kListItemHeight;
      if (valid(i)) {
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
      ListUserPick(hwnd, index, false);
      ListNotify(hwnd, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN: {
      int target = st.caret;
      if (StyleOf(hwnd) & LBS_WANTKEYBOARDINPUT) {
        HWND parent = GetParent(hwnd);
        LRESULT r = SendMessage(parent, WM_VKEYTOITEM, MAKEWPARAM(static_cast<unsigned>(wp), static_cast<unsigned>(st.caret)),
                                reinterpret_cast<LPARAM>(hwnd));
        if (r == -2) return 0;
        if (r >= 0) {
          if (valid(static_cast<int>(r))) ListUserPick(hwnd, static_cast<int>(r), false);
          return 0;
        }
      }
      if (n == 0) return 0;
      switch (wp) {
        case VK_UP: target = std::max(0, (multi ? st.caret : st.cur) - 1); break;
        case VK_DOWN: target = std::min(n - 1, (multi ? st.caret : st.cur) + 1); break;
        case VK_HOME: target = 0; break;
        case VK_END: target = n - 1; break;
        case VK_SPACE:
          if (multi) ListUserPick(hwnd, st.caret, true);
          return 0;
        default: return 0;
      }
      if (multi && (StyleOf(hwnd) & LBS_MULTIPLESEL)) {
        st.caret = target;
        ScrollIntoView(hwnd, st, target);
      } else {
        ListUserPick(hwnd, target, false);
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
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

// ---------------------------------------------------------------- combos

DWORD ComboKind(HWND hwnd) { return StyleOf(hwnd) & 3; }

void ComboSetText(HWND hwnd, const std::string& text) {
  DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void ComboUserPick(HWND hwnd, int index) {
  auto st = detail::ControlState<ListState>(hwnd);
  if (!st || index < 0 || index >= Count(*st) || !IsWindowEnabled(hwnd)) return;
  st->cur = index;
  ComboSetText(hwnd, st->entries[static_cast<size_t>(index)].text);
  detail::NotifyParent(hwnd, CBN_SELCHANGE);
  detail::NotifyParent(hwnd, CBN_SELENDOK);
}

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto stp = detail::ControlState<ListState>(hwnd);
  if (!stp) return DefWindowProc(hwnd, msg, wp, lp);
  ListState& st = *stp;
  const int n = Count(st);
  const int index = static_cast<int>(static_cast<std::intptr_t>(wp));
  auto valid = [&](int i) { return i >= 0 && i < n; };
  switch (msg) {
    case CB_ADDSTRING: {
      const char* text = reinterpret_cast<const char*>(lp);
      return InsertEntry(st, -1, text ? text : "", (StyleOf(hwnd) & CBS_SORT) != 0);
    }
    case CB_INSERTSTRING: {
      const char* text = reinterpret_cast<const char*>(lp);
      return InsertEntry(st, index, text ? text : "", false);
    }
    case CB_DELETESTRING:
      return DeleteEntry(st, index);
    case CB_RESETCONTENT:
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
        st.cur = -1;
        ComboSetText(hwnd, "");
        return CB_ERR;
      }
      st.cur = index;
      ComboSetText(hwnd, st.entries[static_cast<size_t>(index)].text);
      return index;
    case CB_GETCURSEL:
      return st.cur;
    case CB_GETLBTEXT:
      return valid(index) ? CopyOut(st.entries[static_cast<size_t>(index)].text, lp) : CB_ERR;
    case CB_GETLBTEXTLEN:
      return valid(index) ? static_cast<LRESULT>(st.entries[static_cast<size_t>(index)].text.size()) : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid(index)) return CB_ERR;
      st.entries[static_cast<size_t>(index)].data = lp;
      return CB_OKAY;
    case CB_GETITEMDATA:
      return valid(index) ? st.entries[static_cast<size_t>(index)].data : CB_ERR;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT: {
      const char* text = reinterpret_cast<const char*>(lp);
      return FindEntry(st, index, text ? text : "", msg == CB_FINDSTRINGEXACT);
    }
    case CB_SELECTSTRING: {
      const char* text = reinterpret_cast<const char*>(lp);
      int i = FindEntry(st, index, text ? text : "", false);
      if (i >= 0) {
        st.cur = i;
        ComboSetText(hwnd, st.entries[static_cast<size_t>(i)].text);
      }
      return i;
    }
    case CB_LIMITTEXT:
      st.limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE;
      return 1;
    case CB_SHOWDROPDOWN:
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
        int i = FindEntry(st, -1, t, true);
        if (i < 0) return CB_ERR;
        st.cur = i;
        t = st.entries[static_cast<size_t>(i)].text;
      }
      ComboSetText(hwnd, t.substr(0, st.limit));
      return 1;
    }
    case WM_CHAR: {
      if (!IsWindowEnabled(hwnd)) return 0;
      char ch = static_cast<char>(wp);
      if (ComboKind(hwnd) == CBS_DROPDOWNLIST) {
        int i = FindEntry(st, st.cur, std::string(1, ch), false);
        if (i >= 0) ComboUserPick(hwnd, i);
        return 0;
      }
      std::string text = GetWindowTextS(hwnd);
      if (ch == '\b') {
        if (!text.empty()) text.pop_back();
      } else if (static_cast<unsigned char>(ch) >= 32) {
        if (text.size() >= st.limit) return 0;
        text.push_back(ch);
      } else {
        return 0;
      }
      ComboSetText(hwnd, text);
      detail::NotifyParent(hwnd, CBN_EDITUPDATE);
      detail::NotifyParent(hwnd, CBN_EDITCHANGE);
      return 0;
    }
    case WM_KEYDOWN:
      if (n == 0) return 0;
      if (wp == VK_UP) ComboUserPick(hwnd, std::max(0, st.cur - 1));
      else if (wp == VK_DOWN) ComboUserPick(hwnd, std::min(n - 1, st.cur + 1));
      else if (wp == VK_HOME) ComboUserPick(hwnd, 0);
      else if (wp == VK_END) ComboUserPick(hwnd, n - 1);
      return 0;
    case WM_MOUSEWHEEL: {
      if (n == 0) return 0;
      int notches = static_cast<short>(HIWORD(wp)) / WHEEL_DELTA;
      int target = std::clamp(st.cur - notches, 0, n - 1);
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

}  // namespace

void RegisterControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClass(WNDCLASS{kButtonClass, ButtonProc, 0, 0});
    RegisterClass(WNDCLASS{kStaticClass, StaticProc, 0, 0});
    RegisterClass(WNDCLASS{kEditClass, EditProc, 0, 0});
    RegisterClass(WNDCLASS{kListBoxClass, ListProc, CS_DBLCLKS, 0});
    RegisterClass(WNDCLASS{kComboBoxClass, ComboProc, CS_DBLCLKS, 0});
    RegisterClass(WNDCLASS{kDialogClass, DefDlgProc, 0, 0});
    // Once windows exist, every wait and modal loop must also serve them.
    InstallWindowPump();
  });
}

void UserClick(HWND control) {
  SendMessage(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
  SendMessage(control, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
}

void UserSelect(HWND control, int index, bool toggle) {
  SendMessage(control, kUserSelect, static_cast<WPARAM>(index), toggle ? 1 : 0);
}

void UserDoubleClick(HWND control, int index) {
  SendMessage(control, kUserDoubleClick, static_cast<WPARAM>(index), 0);
}

void UserType(HWND control, const std::string& text) {
  for (char ch : text) {
    if (ch == '\n') continue;  // a typed line end is one Enter
    SendMessage(control, WM_CHAR, static_cast<unsigned char>(ch), 1);
  }
}

}  // namespace platform
