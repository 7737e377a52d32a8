/*
 * Connects a graph document to its native window: mouse, scroll, paint and menu messages become
 * calls on the document and its elements. The window class has to be registered before a window is
 * created, and creation passes the document to the window procedure through a global that
 * WM_CREATE reads. After that the procedure finds the document, and the state of a drag in
 * progress, in a record held by the window's extra bytes. Mouse points are converted to page units
 * before hit testing. Changes mark the window invalid, and the next WM_PAINT draws the document
 * again and restores a moving band on top.
 */
#include "graphs/static/document_window.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/menu.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"

using namespace platform;

namespace {

// The upper end has to stay within 32767, because Scroll reads the thumb position from a signed
// 16-bit half of the message parameter.
constexpr int kScrollRange = 30000;
// Non-null just while CreateWindowEx runs: WM_CREATE arrives inside that call and takes the
// document from here.
StaticGraphDoc* g_window_being_created = nullptr;

// What the mouse is doing in one document window, from a button press to
// its release.
struct MouseDrag {
  // kMove shifts a band and leaves the element alone until release, kResize changes the element at
  // each mouse move, and kPlace draws a band for the document's pending element.
  enum Kind { kNone, kMove, kResize, kPlace } kind = kNone;
  // Borrowed from the document, and set for kMove and kResize; a placement works on doc->pending
  // instead.
  StaticGraphElement* element = nullptr;
  int box = 0;        // the control box's reference point (resize)
  POINT start{0, 0};  // page units where the button went down
  POINT last{0, 0};   // where the mouse was last seen
  bool band = false;  // the placement band is drawn (at start..last)
};

// A document window's own record, in its extra bytes.
struct WindowRecord {
  // Not owned: WM_NCDESTROY deletes the record and leaves the document, which must outlive its use
  // here.
  StaticGraphDoc* doc = nullptr;
  MouseDrag drag;
};

// Gives null before WM_CREATE has stored the record and again after WM_NCDESTROY has cleared it,
// so callers must check.
WindowRecord* RecordOf(HWND hwnd) {
  return reinterpret_cast<WindowRecord*>(GetWindowLongPtr(hwnd, 0));
}

// The EList element under a page point, the last drawn first.
int HitElement(StaticGraphDoc* doc, int x, int y) {
  for (int i = doc->elist_count - 1; i >= 0; --i) {
    StaticGraphElement* e = doc->elist[static_cast<std::size_t>(i)];
    if (e == nullptr || !e->canselect || e->IsShown() == 0) continue;
    // HitTest reads the cached corner points, so they are brought up to date first.
    e->UpdateGeometry();
    if (e->HitTest(x, y)) return i;
  }
  return -1;
}

// The control box (drag handle) under a page point, the last pushed first.
StaticGraphElement* HitControlBox(StaticGraphDoc* doc, int x, int y) {
  for (int i = doc->control_box_count - 1; i >= 0; --i) {
    StaticGraphElement* box = doc->control_box_stack[static_cast<std::size_t>(i)];
    // A resize acts on the box's owner, so a box without one is of no use here.
    if (box == nullptr || box->owner_element() == nullptr) continue;
    box->UpdateGeometry();
    if (box->HitTest(x, y)) return box;
  }
  return nullptr;
}

// A device context of the window mapped to the page.
HDC PageDC(HWND hwnd, StaticGraphDoc* doc) {
  // The caller releases the context with ReleaseDC.
  HDC dc = GetDC(hwnd);
  if (dc != nullptr) doc->MetaFileOLD(dc, hwnd);
  return dc;
}

// A client point in page units.
POINT PagePoint(HWND hwnd, StaticGraphDoc* doc, LPARAM lp) {
  // The signed macros matter while the mouse is captured: left of or above the client area the
  // coordinates are negative.
  POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  HDC dc = PageDC(hwnd, doc);
  DPtoLP(dc, &p, 1);
  ReleaseDC(hwnd, dc);
  return p;
}

// A line step is 1% of the range and a page step 10%. Paging down from 28000 gives 31000, which is
// clamped to 30000 and stored as fraction 1.0.
void Scroll(HWND hwnd, StaticGraphDoc* doc, int bar, WPARAM wp) {
  int pos = GetScrollPos(hwnd, bar);
  switch (LOWORD(wp)) {
    case SB_LINEUP: pos -= 300; break;
    case SB_LINEDOWN: pos += 300; break;
    case SB_PAGEUP: pos -= 3000; break;
    case SB_PAGEDOWN: pos += 3000; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = static_cast<std::int16_t>(HIWORD(wp)); break;
    // Other notifications, such as the end of scrolling, change nothing and cause no redraw.
    default: return;
  }
  pos = std::clamp(pos, 0, kScrollRange);
  SetScrollPos(hwnd, bar, pos, true);
  doc->scroll_fraction[bar == SB_HORZ ? 0 : 1] = ScrollFraction(pos);
  InvalidateRect(hwnd, nullptr, true);
}

// The band of an element being placed: a dotted box (placement mode 0) or
// line (mode 1) from where the button went down. Drawn a second time it
// goes away.
void PlacementBand(HWND hwnd, StaticGraphDoc* doc, const MouseDrag& d) {
  HDC dc = PageDC(hwnd, doc);
  HPEN pen = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // The hollow brush keeps Rectangle from painting over the page inside the band.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // With a black pen this mode inverts the pixels beneath, so an identical second drawing restores
  // them. Start, last point and mapping must be the same both times.
  const int old_rop = SetROP2(dc, R2_NOTXORPEN);
  if (doc->placement_mode == 0) {
    Rectangle(dc, d.start.x, d.start.y, d.last.x, d.last.y);
  } else {
    MoveToEx(dc, d.start.x, d.start.y, nullptr);
    LineTo(dc, d.last.x, d.last.y);
  }
  // The old objects go back before the pen is deleted, since GDI objects must not be deleted while
  // selected.
  SetROP2(dc, old_rop);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  ReleaseDC(hwnd, dc);
}

// The element's outline band moved along with the mouse.
void MoveBand(HWND hwnd, StaticGraphDoc* doc, MouseDrag& d, POINT p) {
  HDC dc = PageDC(hwnd, doc);
  // Erasing needs the offset the band was drawn with, so d.last may change only after this call.
  // Advancing it first would leave the old band on the page.
  d.element->HideOutlineBand(dc, d.last.x - d.start.x, d.last.y - d.start.y);
  d.last = p;
  d.element->ShowOutlineBand(dc, d.last.x - d.start.x, d.last.y - d.start.y);
  ReleaseDC(hwnd, dc);
}

// A resize by the control box at reference point k: the size changes by
// the drag, and the element moves so that the opposite point stays put.
void ResizeBy(StaticGraphElement* e, int k, POINT from, POINT to) {
  double dw = 0, dh = 0;
  // The base version gives 0, 0 for the centre point 8, so such a drag ends at the next line.
  e->ResizeDelta(k, to.x, to.y, from.x, from.y, &dw, &dh);
  if (dw == 0 && dh == 0) return;
  // Points 0 to 7 run around the outline, so four steps on lies the opposite one: 5 gives 1, and 3
  // gives 7.
  const int opposite = k == 8 ? 8 : (k + 4) % 8;
  e->UpdateGeometry();
  // Noted before the size changes, as the resize keeps the anchor in place and not this point.
  const double x0 = e->px[opposite], y0 = e->py[opposite];
  // SetSize takes page units, hence the stored size times zoom. Dragging past the opposite side
  // stops at 0, and UpdateGeometry then raises the size to the element's minimum.
  e->SetSize(std::max(0.0, e->zoomx * e->width + dw), std::max(0.0, e->zoomy * e->height + dh));
  e->UpdateGeometry();
  e->MoveBy(x0 - e->px[opposite], y0 - e->py[opposite]);
}

// The pending element placed where the user drew it, then attached.
void PlacePending(StaticGraphDoc* doc, POINT a, POINT b) {
  StaticGraphElement* e = doc->pending.get();
  if (doc->placement_mode == 0) {
    // The box drawn: its size, then its top-left corner on the box's.
    e->SetSize(std::abs(b.x - a.x), std::abs(b.y - a.y));
    // Point 3 is the top-left corner of an unrotated element; it must be computed for the new size
    // before the move is measured from it.
    e->UpdateGeometry();
    e->MoveBy(std::min(a.x, b.x) - e->px[3], std::min(a.y, b.y) - e->py[3]);
  } else {
    e->Element_AddDone(1, a.x, a.y, b.x, b.y);
  }
  // From here on the pending slot no longer owns the element: either the attach takes it or it is
  // deleted below.
  doc->pending.release();
  // A full EList refuses it with its message; the element then goes.
  if (!doc->StaticGraphDoc_AttachDynamic(e)) delete e;
}

// A pending placement takes the press first, then a control box, then an element. Boxes come
// before elements because they lie over the element's edge, where the press would otherwise start
// a move.
void ButtonDown(HWND hwnd, StaticGraphDoc* doc, MouseDrag& d, LPARAM lp) {
  const POINT p = PagePoint(hwnd, doc, lp);
  d = MouseDrag{};
  d.start = d.last = p;
  if (doc->pending) {
    d.kind = MouseDrag::kPlace;
  } else if (StaticGraphElement* box = HitControlBox(doc, p.x, p.y)) {
    d.kind = MouseDrag::kResize;
    d.element = box->owner_element();
    // GetControlBox stores in refpt the owner's reference point at which the box sits, which is
    // what ResizeBy expects.
    d.box = box->refpt;
  } else {
    const int hit = HitElement(doc, p.x, p.y);
    // A press replaces the whole selection with the element hit; a press on empty page leaves it
    // empty and current_element at -1.
    doc->selection_count = 0;
    doc->current_element = hit;
    if (hit >= 0) {
      doc->selection[static_cast<std::size_t>(doc->selection_count++)] = hit;
      StaticGraphElement* e = doc->elist[static_cast<std::size_t>(hit)];
      // An element that may not be dragged is still selected, but no drag begins.
      if (e->candrag) {
        d.kind = MouseDrag::kMove;
        d.element = e;
      }
    }
    InvalidateRect(hwnd, nullptr, true);
  }
  // Capture keeps the moves and the release coming when the mouse leaves the window; without it a
  // drag could miss its end.
  if (d.kind != MouseDrag::kNone) SetCapture(hwnd);
}

void MouseMove(HWND hwnd, StaticGraphDoc* doc, MouseDrag& d, LPARAM lp) {
  if (d.kind == MouseDrag::kNone) return;
  const POINT p = PagePoint(hwnd, doc, lp);
  // Windows also sends moves without a change of position; skipping them avoids needless
  // redrawing.
  if (p.x == d.last.x && p.y == d.last.y) return;
  switch (d.kind) {
    case MouseDrag::kMove: MoveBand(hwnd, doc, d, p); break;
    case MouseDrag::kResize:
      // Measured from the last point, since the element has already taken the earlier steps. Going
      // from 100 to 150 and then 180 adds 50 and 30, 80 in total; measuring from the start would
      // add 50 and 80.
      ResizeBy(d.element, d.box, d.last, p);
      d.last = p;
      doc->layout_pending = 1;
      InvalidateRect(hwnd, nullptr, true);
      break;
    case MouseDrag::kPlace:
      // Erases the old band, so it must run while d.last still holds the point that band was drawn
      // to.
      if (d.band) PlacementBand(hwnd, doc, d);
      d.last = p;
      PlacementBand(hwnd, doc, d);
      d.band = true;
      break;
    case MouseDrag::kNone: break;
  }
}

void ButtonUp(HWND hwnd, StaticGraphDoc* doc, MouseDrag& d, LPARAM lp) {
  if (d.kind == MouseDrag::kNone) return;
  // Takes in the release point itself, which may differ from the last move seen.
  MouseMove(hwnd, doc, d, lp);
  ReleaseCapture();
  // The drag is cleared before its result is applied, so a message handled during that work finds
  // no drag in progress.
  const MouseDrag done = d;
  d = MouseDrag{};
  switch (done.kind) {
    case MouseDrag::kMove:
      // A plain click, with no distance between press and release, leaves the element where it is.
      if (done.last.x != done.start.x || done.last.y != done.start.y)
        done.element->MoveBy(done.last.x - done.start.x, done.last.y - done.start.y);
      break;
    case MouseDrag::kPlace:
      if (doc->pending) PlacePending(doc, done.start, done.last);
      break;
    // A resize needs no last step, as MouseMove has already applied it.
    default: break;
  }
  doc->layout_pending = 1;
  InvalidateRect(hwnd, nullptr, true);
}

LRESULT StaticGraphWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CREATE) {
    auto* record = new WindowRecord;
    record->doc = g_window_being_created;
    SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(record));
    return 0;
  }
  // The last message a window receives, so the record is freed here and not in WM_DESTROY, after
  // which further messages still arrive. Clearing the slot makes RecordOf give null.
  if (msg == WM_NCDESTROY) {
    delete RecordOf(hwnd);
    SetWindowLongPtr(hwnd, 0, 0);
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  WindowRecord* record = RecordOf(hwnd);
  StaticGraphDoc* doc = record != nullptr ? record->doc : nullptr;
  if (doc == nullptr) return DefWindowProc(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      // The paint draws over every band; the selection's are drawn anew,
      // and those of a drag in progress where the mouse has them.
      ClearOverlay(dc);
      doc->StaticGraphDoc_Paint(dc);
      MouseDrag& d = record->drag;
      if (d.kind == MouseDrag::kMove) {
        // The selection's band has just been drawn at the element's resting place; it is taken off
        // there and shown at the drag offset.
        d.element->HideOutlineBand(dc, 0, 0);
        d.element->ShowOutlineBand(dc, d.last.x - d.start.x, d.last.y - d.start.y);
      }
      EndPaint(hwnd, &ps);
      // Painting has wiped the placement band, so the flag is dropped first; otherwise the next
      // move would "erase" a missing band and thereby draw one.
      d.band = false;
      if (d.kind == MouseDrag::kPlace && (d.last.x != d.start.x || d.last.y != d.start.y)) {
        PlacementBand(hwnd, doc, d);
        d.band = true;
      }
      return 0;
    }
    case WM_SIZE: InvalidateRect(hwnd, nullptr, true); return 0;
    case WM_HSCROLL: Scroll(hwnd, doc, SB_HORZ, wp); return 0;
    case WM_VSCROLL: Scroll(hwnd, doc, SB_VERT, wp); return 0;
    case WM_COMMAND: StaticGraphDoc_Command(doc, LOWORD(wp)); return 0;
    case WM_LBUTTONDOWN: ButtonDown(hwnd, doc, record->drag, lp); return 0;
    case WM_MOUSEMOVE: MouseMove(hwnd, doc, record->drag, lp); return 0;
    case WM_LBUTTONUP: ButtonUp(hwnd, doc, record->drag, lp); return 0;
    // Windows sends this in place of the second button press, so no drag starts and the following
    // release finds kNone.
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
      // The base version leaves menu null, in which case no menu appears and command stays 0.
      e->BuildPopupMenu(&menu);
      POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(hwnd, &at);
      const UINT command = menu ? TrackPopupMenu(menu, at.x, at.y, hwnd, true) : 0;
      if (menu) DestroyMenu(menu);
      // The command may detach and delete the element, so e must not be used after this call.
      if (command != 0) e->PopupCommand(static_cast<int>(command), p.x, p.y);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case WM_DESTROY:
      // The document's handles are cleared just when they still refer to this window.
      if (doc->window == hwnd) doc->window = doc->frame_window = doc->display_window = nullptr;
      return 0;
    default: return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace

// Position 15000 gives 0.5. Positions outside the range are clamped, and the cast prevents an
// integer division that would give 0 below the end.
double ScrollFraction(int position) {
  return std::clamp(position, 0, kScrollRange) / static_cast<double>(kScrollRange);
}

StaticGraphWindowClass& StaticGraphDocWindowClass() {
  static StaticGraphWindowClass record;
  return record;
}

bool RegisterStaticGraphWindowClass() {
  StaticGraphWindowClass& c = StaticGraphDocWindowClass();
  // Repeated calls do nothing once the class is registered; after a failure the flag stays false
  // and a later call tries again.
  if (c.registered) return true;
  WNDCLASS wc;
  wc.name = c.name;
  wc.proc = &StaticGraphWndProc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  // Room for one pointer, the WindowRecord that RecordOf reads at index 0.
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
  // A document marked as a child gets no menu bar: StaticGraphDoc_BuildMenu returns early for it.
  doc->child = (style & 0x40000000) != 0 ? 1 : 0;
  g_window_being_created = doc;
  HWND w = CreateWindowEx(0, c.name, title, style, 100, 100, 700, 550, parent, 0);
  g_window_being_created = nullptr;
  if (w == nullptr) return nullptr;
  doc->window = w;
  doc->frame_window = doc->display_window = parent ? parent : w;
  // Must follow the assignment of doc->window and doc->child, both of which it reads.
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
  // Used both to gray menu items and to refuse commands, so the two cannot disagree. A number
  // added here also needs a case in StaticGraphDoc_Command, whose default takes it for a zoom.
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
    // With MF_POPUP the id parameter carries the submenu's handle, and the bar then destroys the
    // submenu along with itself.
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
      // HasOperation lets just 2203 to 2211 reach this point, so the index runs from 0 to 8: 2205
      // gives 0.75 and 2211 gives 4.
      const double z = kZooms[command - 2203];
      // Option 7, which 2201 sets for fitting to the window, is cleared before a fixed zoom is
      // applied.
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
