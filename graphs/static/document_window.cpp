#include "graphs/static/document_window.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/menu.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"

using namespace platform;

namespace {

constexpr int kScrollRange = 30000;
StaticGraphDoc* g_window_being_created = nullptr;

StaticGraphDoc* DocOf(HWND hwnd) {
  return reinterpret_cast<StaticGraphDoc*>(GetWindowLongPtr(hwnd, 0));
}

// The EList element under a page point, the last drawn first.
int HitElement(StaticGraphDoc* doc, int x, int y) {
  for (int i = doc->elist_count - 1; i >= 0; --i) {
    StaticGraphElement* e = doc->elist[static_cast<std::size_t>(i)];
    if (e == nullptr || !e->canselect || e->IsShown() == 0) continue;
    e->UpdateGeometry();
    if (e->HitTest(x, y)) return i;
  }
  return -1;
}

// A client point in page units.
POINT PagePoint(HWND hwnd, StaticGraphDoc* doc, LPARAM lp) {
  POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  HDC dc = GetDC(hwnd);
  doc->MetaFileOLD(dc, hwnd);
  DPtoLP(dc, &p, 1);
  ReleaseDC(hwnd, dc);
  return p;
}

void Scroll(HWND hwnd, StaticGraphDoc* doc, int bar, WPARAM wp) {
  int pos = GetScrollPos(hwnd, bar);
  switch (LOWORD(wp)) {
    case SB_LINEUP: pos -= 300; break;
    case SB_LINEDOWN: pos += 300; break;
    case SB_PAGEUP: pos -= 3000; break;
    case SB_PAGEDOWN: pos += 3000; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = static_cast<std::int16_t>(HIWORD(wp)); break;
    default: return;
  }
  pos = std::clamp(pos, 0, kScrollRange);
  SetScrollPos(hwnd, bar, pos, true);
  doc->scroll_fraction[bar == SB_HORZ ? 0 : 1] = ScrollFraction(pos);
  InvalidateRect(hwnd, nullptr, true);
}

LRESULT StaticGraphWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CREATE) {
    SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(g_window_being_created));
    return 0;
  }
  StaticGraphDoc* doc = DocOf(hwnd);
  if (doc == nullptr) return DefWindowProc(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      doc->StaticGraphDoc_Paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE: InvalidateRect(hwnd, nullptr, true); return 0;
    case WM_HSCROLL: Scroll(hwnd, doc, SB_HORZ, wp); return 0;
    case WM_VSCROLL: Scroll(hwnd, doc, SB_VERT, wp); return 0;
    case WM_COMMAND: StaticGraphDoc_Command(doc, LOWORD(wp)); return 0;
    case WM_LBUTTONDOWN: {
      const POINT p = PagePoint(hwnd, doc, lp);
      const int hit = HitElement(doc, p.x, p.y);
      doc->selection_count = 0;
      doc->current_element = hit;
      if (hit >= 0) doc->selection[static_cast<std::size_t>(doc->selection_count++)] = hit;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      const POINT p = PagePoint(hwnd, doc, lp);
      const int hit = HitElement(doc, p.x, p.y);
      if (hit >= 0) doc->elist[static_cast<std::size_t>(hit)]->DoubleClick(nullptr);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case WM_RBUTTONDOWN: {
      const POINT p = PagePoint(hwnd, doc, lp);
      const int hit = HitElement(doc, p.x, p.y);
      if (hit < 0) return 0;
      StaticGraphElement* e = doc->elist[static_cast<std::size_t>(hit)];
      if (!e->canpop) return 0;
      HMENU menu = nullptr;
      e->BuildPopupMenu(&menu);
      const UINT command =
          menu ? TrackPopupMenu(menu, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), hwnd, true) : 0;
      if (menu) DestroyMenu(menu);
      if (command != 0) e->PopupCommand(static_cast<int>(command), p.x, p.y);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case WM_DESTROY:
      if (doc->window == hwnd) doc->window = doc->frame_window = doc->display_window = nullptr;
      return 0;
    default: return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace

double ScrollFraction(int position) {
  return std::clamp(position, 0, kScrollRange) / static_cast<double>(kScrollRange);
}

StaticGraphWindowClass& StaticGraphDocWindowClass() {
  static StaticGraphWindowClass record;
  return record;
}

bool RegisterStaticGraphWindowClass() {
  StaticGraphWindowClass& c = StaticGraphDocWindowClass();
  if (c.registered) return true;
  WNDCLASS wc;
  wc.name = c.name;
  wc.proc = &StaticGraphWndProc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.window_extra = sizeof(void*);
  c.registered = RegisterClass(wc);
  return c.registered;
}

HWND StaticGraphDoc_CreateWindow(StaticGraphDoc* doc, HWND parent, DWORD style) {
  const StaticGraphWindowClass& c = StaticGraphDocWindowClass();
  if (doc == nullptr || !c.registered) return nullptr;
  const std::string title = c.name + "[" + doc->name + "]";
  if (style == 0) style = 0x10FF0000;
  style |= WS_HSCROLL | WS_VSCROLL;
  doc->child = (style & 0x40000000) != 0 ? 1 : 0;
  g_window_being_created = doc;
  HWND w = CreateWindowEx(0, c.name, title, style, 100, 100, 700, 550, parent, 0);
  g_window_being_created = nullptr;
  if (w == nullptr) return nullptr;
  doc->window = w;
  doc->frame_window = doc->display_window = parent ? parent : w;
  StaticGraphDoc_BuildMenu(doc);
  SetScrollRange(w, SB_HORZ, 0, kScrollRange, false);
  SetScrollRange(w, SB_VERT, 0, kScrollRange, false);
  SetScrollPos(w, SB_HORZ, 0, true);
  SetScrollPos(w, SB_VERT, 0, true);
  doc->scroll_fraction[0] = doc->scroll_fraction[1] = 0;
  doc->scroll_offset[0] = doc->scroll_offset[1] = 0;
  doc->visible_ratio[0] = doc->visible_ratio[1] = 1.0;
  return w;
}

namespace {

// Commands with an operation; the others are grayed.
bool HasOperation(int command) {
  return command == 1205 || command == 1301 || command == 1415 || command == 2201 ||
         (command >= 2203 && command <= 2211) || command == 1401 || command == 1404 ||
         command == 1405 || command == 2002 || command == 1413;
}

}  // namespace

void StaticGraphDoc_BuildMenu(StaticGraphDoc* doc) {
  if (doc == nullptr || doc->window == nullptr || doc->child) return;
  struct Entry {
    int command;  // 0: a separator
    const char* text;
  };
  struct Menu {
    const char* title;
    std::vector<Entry> items;
  };
  const Menu menus[4] = {
      {"&File",
       {{1204, "&Open"},
        {1202, "&Save"},
        {1203, "Save &As"},
        {0, ""},
        {1205, "&Print"},
        {0, ""},
        {1201, "&Close"}}},
      {"&Edit", {{1301, "&Copy Graph to Clipboard"}, {1302, "&Paste"}, {2002, "Edit &Legend"}}},
      {"&View",
       {{2201, "&Fit to Window"},
        {2202, "&Custom %"},
        {2203, "25%"},
        {2204, "50%"},
        {2205, "75%"},
        {2206, "100%"},
        {2207, "125%"},
        {2208, "150%"},
        {2209, "200%"},
        {2210, "300%"},
        {2211, "400%"}}},
      {"&Work",
       {{1401, "Clean EList"},
        {1402, "Init New"},
        {1403, "Test Init"},
        {1404, "Log EList"},
        {0, ""},
        {1405, "Clean BList"},
        {1406, "Log BList"},
        {1407, "Push testdata to BList"},
        {0, ""},
        {1408, "Clean CList"},
        {1409, "Log CList"},
        {1410, "Push testdata to CList"},
        {0, ""},
        {1411, "Clean LList"},
        {1412, "Log LList"},
        {1413, "Push testdata to LList"},
        {0, ""},
        {1414, "ColorDlg1"},
        {1415, "Old Graph to Clipboard"},
        {1416, "TestBox1"}}},
  };
  HMENU bar = CreateMenu();
  for (const Menu& m : menus) {
    HMENU sub = CreatePopupMenu();
    for (const Entry& e : m.items) {
      if (e.command == 0) {
        AppendMenu(sub, MF_SEPARATOR, 0, "");
        continue;
      }
      // Commands without an operation stay grayed: nothing here opens,
      // saves or pastes a document, and the test commands have no work.
      const UINT flags = MF_STRING | (HasOperation(e.command) ? 0u : MF_GRAYED);
      AppendMenu(sub, flags, static_cast<std::uintptr_t>(e.command), e.text);
    }
    AppendMenu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), m.title);
  }
  SetMenu(doc->window, bar);
}

int StaticGraphDoc_Command(StaticGraphDoc* doc, int command) {
  if (doc == nullptr || !HasOperation(command)) return 0;
  static const double kZooms[9] = {0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4};
  switch (command) {
    case 1205: doc->StaticGraphDoc_Print(); break;
    case 1301: doc->ClipEnhanced(0); break;
    case 1415: doc->ClipOld(0); break;
    case 2201: doc->SetOption(7, 1, 0); break;
    case 1401: doc->StaticGraphDoc_CleanEList(); break;
    case 1404: doc->ELog(); break;
    case 1405: doc->StaticGraphDoc_CleanBList(); break;
    case 1413: doc->StaticGraphDoc_PushTestData(); break;
    case 2002: doc->legend.DoubleClick(nullptr); break;
    default: {
      const double z = kZooms[command - 2203];
      doc->SetOption(7, 0, 0);
      doc->zoomx = doc->zoomy = z;
      doc->SetZoomAll(z, z);
      break;
    }
  }
  doc->layout_pending = 1;
  doc->StaticGraphDoc_Invalidate();
  return 1;
}
