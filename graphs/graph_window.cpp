/*
 * Builds the graph window's menus, keeps their check marks in step with the selection state, and
 * handles the window's messages. The menu bar and the context menu are filled by the same builder,
 * and a choice from either ends in GraphWndCommand, which maps the id to an export, a dialog or a
 * change of the shared selection. Mouse handling first converts pixels to page units with the
 * mapping used for drawing, then either shows a read-out or drags the legend. Which of the two is
 * running is held in g_win from button press to release.
 */
#include "graphs/graph_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/current_slot.h"
#include "core/log.h"
#include "core/shell_state.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "graphs/graph_2d.h"
#include "graphs/graph_dialogs.h"
#include "graphs/graph_copy.h"
#include "graphs/graph_page.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_setup.h"
#include "graphs/graph_state.h"
#include "graphs/graph_text_out.h"
#include "platform/draw/gdi.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"

using namespace platform;

HMENU GraphMenuBar = nullptr;

namespace {
GraphShiftFn g_shift = nullptr;
// An installed function replaces the window layer's answer; passing nullptr to
// SetGraphShiftFunction brings the layer back.
bool Shift() { return g_shift ? g_shift() : ports::Windows().ShiftHeld(); }

// Mouse state that lasts from button down to button up. At most one of readout and drag is true,
// because a press is ignored while either is set.
struct WindowState {
  bool readout = false;
  bool drag = false;
  // Cursor minus legend corner at the moment of the grab, in world units. It stays fixed during
  // the drag so that the legend does not jump to the cursor.
  double dragOffset[2] = {0, 0};
  // Where the frame was last drawn. The next DragFrame must repeat exactly this position to erase
  // it.
  double dragLast[2] = {0, 0};
  std::string readoutText;
};
WindowState g_win;

struct Item {
  int id;
  const char* text;
};

void Append(HMENU m, int id, const char* text) { AppendMenu(m, MF_STRING, static_cast<std::uintptr_t>(id), text); }
void Separator(HMENU m) { AppendMenu(m, MF_SEPARATOR, 0, ""); }

// Appends the File, Edit, Data, Type and Style popups to a menu that may already hold entries, as
// the context menu does. It sets no check marks; GraphMenuCheck does that.
void BuildPopups(HMENU menu) {
  HMENU file = CreatePopupMenu();
  Append(file, 6000, "&Print");
  Append(file, 6001, "Copy Graph to C&lipboard");
  HMENU clip = CreatePopupMenu();
  const Item clipItems[] = {{6002, "&1) Sequential Curves, Data Only"},
                            {6003, "&2) Curves in Columns, Single X-Column, Data Only"},
                            {6043, "&3) Curves in Columns, Multiple X-Columns, Data Only"},
                            {6044, "&4) Sequential Curves, With Headers"},
                            {6045, "&5) Curves in Columns, Single X-Column, With Headers"},
                            {6046, "&6) Curves in Columns, Multiple X-Columns, With Headers"},
                            {6051, "&7) Curve Statistics"}};
  for (const Item& i : clipItems) Append(clip, i.id, i.text);
  AppendMenu(file, MF_POPUP, reinterpret_cast<std::uintptr_t>(clip), "Copy &Data points (in ASCII) to Clipboard");
  HMENU out = CreatePopupMenu();
  // These ids share the first six captions of clipItems by position, so both lists must keep the
  // same order. For example, k = 3 pairs 6047 with the fourth caption, sequential curves with
  // headers. Curve statistics, the seventh caption, has no text file command.
  const int outIds[] = {6004, 6005, 6047, 6048, 6049, 6050};
  for (int k = 0; k < 6; ++k) Append(out, outIds[k], clipItems[k].text);
  AppendMenu(file, MF_POPUP, reinterpret_cast<std::uintptr_t>(out), "&Output Data points to text file");
  AppendMenu(menu, MF_POPUP, reinterpret_cast<std::uintptr_t>(file), "&File");

  HMENU edit = CreatePopupMenu();
  const Item editItems[] = {{6006, "&Titles"}, {6007, "&Legends"}, {6008, "&Font"}, {6009, "&Scale"},
                            {6041, "Sa&ve Graph Setup"}, {6042, "&Apply Graph Setup"}};
  for (const Item& i : editItems) Append(edit, i.id, i.text);
  AppendMenu(menu, MF_POPUP, reinterpret_cast<std::uintptr_t>(edit), "&Edit");

  HMENU data = CreatePopupMenu();
  Append(data, 6010, "Generated a&nd Experimental");
  Append(data, 6011, "D&ifference between Gen. and Exp.");
  Append(data, 6012, "&Generated Only");
  Append(data, 6013, "&Experimental Only");
  Separator(data);
  Append(data, 6014, "&Current Layer (Opt. Const.)");
  Append(data, 6015, "&All Layers (Opt. Const.)");
  Append(data, 6016, "&Depth Profile (Opt. Const.)");
  HMENU tensor = CreatePopupMenu();
  Append(tensor, 6059, "&Full Rotated Tensor");
  Separator(tensor);
  Append(tensor, 6060, "&Dielectric Tensor Show");
  Append(tensor, 6061, "&Magnetic Tensor Show");
  Append(tensor, 6062, "Gyrotropic Gamma Tensor Show");
  Append(tensor, 6063, "Gyrotropic Zeta Tensor Show");
  AppendMenu(data, MF_POPUP, reinterpret_cast<std::uintptr_t>(tensor), "&Tensor Display Mode");
  Separator(data);
  Append(data, 6017, "&Point by Point Fit Parms");
  Separator(data);
  Append(data, 6018, "Ca&libration Data");
  AppendMenu(menu, MF_POPUP, reinterpret_cast<std::uintptr_t>(data), "&Data");

  HMENU type = CreatePopupMenu();
  const Item typeItems[] = {{6019, "&Psi"}, {6020, "&Delta"}, {6021, "&Tan(Psi)"}, {6022, "&Cos(Delta)"},
                            {6023, "<e&1>"}, {6024, "<e&2>"}, {6025, "<&n>"}, {6026, "<&k>"},
                            {6027, "Re(rh&o)"}, {6028, "&Im(rho)"}, {6029, "Cos(2*Psi)"},
                            {6030, "Sin(2*Psi)Cos(Delta)"}, {6031, "Sin(2*Psi)Sin(Delta)"}};
  for (const Item& i : typeItems) Append(type, i.id, i.text);
  Separator(type);
  Append(type, 6032, "Trans&mission");
  Append(type, 6033, "&Reflection");
  Append(type, 6034, "&Absorption");
  Append(type, 6035, "Transmitted P&hase");
  Append(type, 6040, "Depo&larization");
  // Tested only while the menu is being built, so a bar that already exists does not follow a
  // later change of prismMode.
  if (GraphSet.prismMode != 0) Append(type, 6058, "Prism Deviation");
  Append(type, 6056, "Jones Matrix &Quality");
  Separator(type);
  Append(type, 6036, "N&eutron Reflectivity");
  Append(type, 6037, " R * K^&4");
  AppendMenu(menu, MF_POPUP, reinterpret_cast<std::uintptr_t>(type), "&Type");

  HMENU style = CreatePopupMenu();
  Append(style, 6038, "&2D");
  Append(style, 6039, "&3D");
  AppendMenu(menu, MF_POPUP, reinterpret_cast<std::uintptr_t>(style), "&Style");
}

// Returns the world x and passes the world y back through wy. The mapping belongs to a device
// context, so one is borrowed just for the conversion and released again.
double ToWorldX(HWND hwnd, int x, int y, double* wy) {
  HDC dc = GetDC(hwnd);
  GraphPage_Map(dc);
  POINT p{x, y};
  DPtoLP(dc, &p, 1);
  ReleaseDC(hwnd, dc);
  *wy = p.y;
  return p.x;
}

// Turns a page position back into data values by undoing the axis mapping: with an offset of 1500
// and a scale of 10, a world x of 2500 reads as 100. The blanks at the end paint over what is left
// of a longer earlier line, since nothing erases the text between two mouse moves.
void Readout(HWND hwnd, double wx, double wy, int blanks) {
  const GraphGeometry& g = GraphGeom;
  char line[160];
  const double x = (wx - g.xOffset) / g.xScale, y1 = (wy - g.y1Offset) / g.y1Scale;
  // The second value needs a nonzero scale as well as an active axis, because the scale is the
  // divisor.
  if (GraphSel.secondAxisActive && g.y2Scale != 0) {
    std::snprintf(line, sizeof line, "X=%8.6g  Y=%8.6g,%8.6g", x, y1, (wy - g.y2Offset) / g.y2Scale);
  } else {
    std::snprintf(line, sizeof line, "X=%8.6g  Y=%8.6g", x, y1);
  }
  g_win.readoutText = std::string(line) + std::string(static_cast<std::size_t>(blanks), ' ');
  HDC dc = GetDC(hwnd);
  GraphPage_Map(dc);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  TextOut(dc, 100, 0, g_win.readoutText.c_str(), static_cast<int>(g_win.readoutText.size()));
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
}

void DragFrame(HWND hwnd, double x, double y) {
  HDC dc = GetDC(hwnd);
  GraphPage_Map(dc);
  // With this raster mode, drawing the same frame twice restores the pixels, so one function
  // serves both to show and to erase.
  SetROP2(dc, R2_NOTXORPEN);
  GraphLegend_DragFrame(dc, x, y, g_win.dragOffset[0], g_win.dragOffset[1]);
  ReleaseDC(hwnd, dc);
}

// GraphWndCommand refuses 6052, the copy entry at the top of the context menu, so it is carried
// out here with the same call as 6001.
void Command(int id) {
  if (GraphWndCommand(WM_COMMAND, id) != 0 && id == 6052) GraphCopy(1, 10);
}
}  // namespace

void SetGraphShiftFunction(GraphShiftFn fn) { g_shift = fn; }

const char* GraphReadoutText() { return g_win.readoutText.c_str(); }

int GraphMenuBuild(HMENU menu) {
  BuildPopups(menu);
  return GraphMenuCheck(menu);
}

// Goes through the checkable ids and sets or clears each from GraphSel, so no earlier mark
// survives a change. The return value is what the last CheckMenuItem gave, the one for 6063.
int GraphMenuCheck(HMENU menu) {
  HMENU m = menu ? menu : GraphMenuBar;
  if (m == nullptr) return 0;
  // Raises the guard while the marks change. The earlier value is put back at the end, not 0, so a
  // caller that had already raised it keeps it raised.
  const int guard = MenuRebuildGuard.exchange(1);
  UINT result = 0;
  auto check = [&](int id, bool on) {
    result = CheckMenuItem(m, static_cast<UINT>(id), MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
  };
  for (int id = 6010; id <= 6013; ++id) check(id, GraphSel.graphClass == id);
  // The two style ids lie inside this range but are compared with GraphSel.style further down, so
  // they are left out here.
  for (int id = 6019; id <= 6040; ++id)
    if (id != 6038 && id != 6039) check(id, GraphSel.quantity == id);
  for (int id : {6056, 6057, 6058}) check(id, GraphSel.quantity == id);
  check(6038, GraphSel.style == 6038);
  check(6039, GraphSel.style == 6039);
  check(6059, GraphSel.fulltensor != 0);
  for (int id = 6060; id <= 6063; ++id) {
    // A subtensor of 1 to 3 marks 6061 to 6063, and other values fall back to 6060, so exactly one
    // of the four is marked. For example, 2 gives 6062.
    const int shown = GraphSel.subtensor >= 1 && GraphSel.subtensor <= 3 ? 6060 + GraphSel.subtensor : 6060;
    check(id, id == shown);
  }
  MenuRebuildGuard = guard;
  return static_cast<int>(result);
}

void GraphMenuChecksRenew() { GraphMenuCheck(nullptr); }

// Exports, statistics, printing and copying return before the shift mode is touched. The commands
// after them start by clearing it, and some set it again when Shift is held.
int GraphWndCommand(UINT msg, int id) {
  if (msg != WM_COMMAND) return 1;
  if (id < 6000 || id > 6063 || id == 6052) return 1;
  // the text exports leave the shift mode alone
  static const int kClip[6] = {6002, 6003, 6043, 6044, 6045, 6046};
  static const int kFile[6] = {6004, 6005, 6047, 6048, 6049, 6050};
  for (int k = 0; k < 6; ++k) {
    if (id == kClip[k]) {
      // The position in the table carries both arguments: k % 3 + 1 is the layout from 1 to 3, and
      // k / 3 is 1 for the variants with headers. Id 6045 is at k = 4, which gives layout 2 with
      // headers. Reordering the tables would change what is exported.
      GraphTextToClipboard(k % 3 + 1, k / 3);
      return 0;
    }
    if (id == kFile[k]) {
      GraphTextToFile(k % 3 + 1, k / 3);
      return 0;
    }
  }
  if (id == 6051) {
    GraphStats.subtract = Shift() ? 1 : 0;
    GraphStatsToClipboard();
    return 0;
  }
  if (id == 6000) {
    GraphPrint();
    return 0;
  }
  if (id == 6001) {
    GraphCopy(1, 10);
    return 0;
  }
  // The old mode is kept for two uses: it decides the force argument below, and it is restored if
  // the id turns out not to be handled.
  const int remembered = GraphSel.shiftMode;
  GraphSel.shiftMode = 0;
  if (id == 6006) {
    GraphTitlesDlg();
  } else if (id == 6007) {
    GraphLegendDlg();
  } else if (id == 6008) {
    GraphFontDlg();
  } else if (id == 6009) {
    ShowGraphScaleDialog();
  } else if (id == 6010 || id == 6012 || id == 6013) {
    GraphSetData(id, 0);
  } else if (id == 6011 || id == 6017 || id == 6018) {
    // Force is 1 if a shift mode was on before or is on now. The same id can then stand for a
    // different display, which the id alone would not show.
    int force = remembered != 0 ? 1 : 0;
    if (Shift()) {
      // Must be set before GraphSetData runs. The modes are 1 for the difference, 4 for point by
      // point parameters and 2 for calibration data.
      GraphSel.shiftMode = id == 6011 ? 1 : id == 6017 ? 4 : 2;
      force = 1;
    }
    // An index outside 0..PtByPtParmCount, both ends allowed, goes back to 0 before the data is
    // selected.
    if (id == 6017 && (GraphSel.fitParameter < 0 || GraphSel.fitParameter > PtByPtParmCount))
      GraphSel.fitParameter = 0;
    GraphSetData(id, force);
  } else if (id >= 6014 && id <= 6016) {
    int force = remembered != 0 ? 1 : 0;
    if (Shift()) {
      // For the optical constants, Shift flips the full tensor display instead of setting a shift
      // mode. The marks are renewed because 6059 shows this flag.
      GraphSel.fulltensor ^= 1;
      GraphMenuChecksRenew();
      force = 1;
    }
    GraphSetData(id, force);
  } else if (id == 6059) {
    GraphSel.fulltensor ^= 1;
    GraphRepaint();
  } else if (id >= 6060 && id <= 6063) {
    GraphSel.subtensor = GraphSel.tensorShown = id - 6060;
    GraphRepaint();
  } else if ((id >= 6019 && id <= 6031) || (id >= 6035 && id <= 6037) || id == 6040 ||
             (id >= 6056 && id <= 6058)) {
    // Shift is sampled before GraphSetType is called, so the flag already belongs to the new
    // quantity.
    GraphSel.quantityShift = Shift() ? 1 : 0;
    GraphSetType(id, 1);
  } else if (id >= 6032 && id <= 6034) {
    // Transmission, reflection and absorption differ from the other quantities only in clearing
    // this flag first.
    GraphSel.dblyaxis = 0;
    GraphSel.quantityShift = Shift() ? 1 : 0;
    GraphSetType(id, 1);
  } else if (id == 6038 || id == 6039) {
    GraphSetStyle(id, 1);
  } else if (id == 6041) {
    GraphSetupSaveDialog();
  } else if (id == 6042) {
    GraphSetupApply();
  } else {
    // Ids 6053 to 6055 end here. They are reported as not taken, so the cleared shift mode must be
    // put back.
    GraphSel.shiftMode = remembered;
    return 1;
  }
  return 0;
}

LRESULT GraphWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      GraphPaint(dc);
      EndPaint(hwnd, &ps);
      // Painting can itself change settings. The whole window is then invalidated once more, so
      // that another paint shows them.
      if (GraphPaintChangedSettings) InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case WM_CLOSE:
      // Closing only hides the window. Passing the message on to DefWindowProc would destroy it.
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_COMMAND:
      Command(LOWORD(wp));
      return 0;
    case WM_LBUTTONDOWN: {
      // Neither mode starts in 3D style, and a second press cannot replace a mode that is already
      // running.
      if (g_win.readout || g_win.drag || GraphSel.style == kGraphStyle3D) return 0;
      double wy = 0;
      const double wx = ToWorldX(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), &wy);
      const GraphGeometry& g = GraphGeom;
      if (!g.legendHidden && wx > g.legendPos[0] && wx < g.legendPos[0] + g.legendBoxSize[0] && wy > g.legendPos[1] &&
          wy < g.legendPos[1] + g.legendBoxSize[1]) {
        g_win.drag = true;
        // Grabbing at x = 3200 a legend whose corner is at 3000 stores 200. A release at 5200 then
        // puts the corner at 5000.
        g_win.dragOffset[0] = wx - g.legendPos[0];
        g_win.dragOffset[1] = wy - g.legendPos[1];
        g_win.dragLast[0] = wx;
        g_win.dragLast[1] = wy;
        DragFrame(hwnd, wx, wy);
      } else {
        g_win.readout = true;
        Readout(hwnd, wx, wy, 28);
      }
      // Keeps moves and the release coming to this window when the cursor leaves it; otherwise the
      // mode could stay on after the button is up.
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!g_win.readout && !g_win.drag) return 0;
      double wy = 0;
      const double wx = ToWorldX(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), &wy);
      if (g_win.readout) {
        Readout(hwnd, wx, wy, GraphSel.secondAxisActive ? 35 : 32);
      } else {
        // The first call erases the old frame and the second draws the new one. dragLast may
        // change only after the first.
        DragFrame(hwnd, g_win.dragLast[0], g_win.dragLast[1]);
        DragFrame(hwnd, wx, wy);
        g_win.dragLast[0] = wx;
        g_win.dragLast[1] = wy;
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!g_win.readout && !g_win.drag) return 0;
      double wy = 0;
      const double wx = ToWorldX(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), &wy);
      if (g_win.drag) {
        DragFrame(hwnd, g_win.dragLast[0], g_win.dragLast[1]);
        GraphGeom.legendPos[0] = wx - g_win.dragOffset[0];
        GraphGeom.legendPos[1] = wy - g_win.dragOffset[1];
        // Keeps the position also as a fraction of the 10000 by 6000 page: a corner at x = 5000
        // gives 0.5, and y = 1500 gives 0.25.
        GraphGeom.legendFrac[0] = GraphGeom.legendPos[0] * 0.0001;
        GraphGeom.legendFrac[1] = GraphGeom.legendPos[1] / 6000;
      }
      g_win.readout = g_win.drag = false;
      // The repaint removes the read-out line and draws the legend at its new place.
      InvalidateRect(hwnd, nullptr, true);
      ReleaseCapture();
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      // Clears both modes before a dialog can open. The button release that follows a double-click
      // then finds nothing to finish and returns at once.
      g_win.readout = g_win.drag = false;
      double wy = 0;
      const double wx = ToWorldX(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), &wy);
      int legend = 0, title = 0, band = 0, plot = 0;
      if (GraphHitTest(wx, wy, &legend, &title, &band, &plot) == 0) return 0;
      if (legend) GraphLegendDlg();
      if (title) {
        // The hit test counts titles from 1 because 0 means none, while titleFocus counts from 0.
        GraphGeom.titleFocus = title - 1;
        GraphTitlesDlg();
      }
      if (band) ShowGraphScaleDialog();
      // A plain double-click applies the style matching the plot that was hit, and Shift picks the
      // other one.
      if (plot == 1) GraphSetStyle(Shift() ? kGraphStyle3D : kGraphStyle2D, 1);
      if (plot == 2) GraphSetStyle(Shift() ? kGraphStyle2D : kGraphStyle3D, 1);
      return 0;
    }
    case WM_RBUTTONDOWN: {
      double wy = 0;
      const double wx = ToWorldX(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), &wy);
      int legend = 0, title = 0, band = 0, plot = 0;
      const int hit = GraphHitTest(wx, wy, &legend, &title, &band, &plot);
      DataSet& e = ExpData[CurrentDataSlot];
      // In a 2D plot of dynamic data a right click sets a marker instead of opening the menu. A
      // plain click starts the list again and Shift adds to it: with markers at 5 and 20, a Shift
      // click at 12 gives 5, 12, 20, and a plain click leaves just 12. With ten markers, a Shift
      // click changes nothing.
      if (e.mode == kModeDynamic && e.savedMode == 0 && GraphSel.style == kGraphStyle2D && plot != 0) {
        if (!Shift()) e.numSelGroups = 0;
        if (e.numSelGroups < 10) {
          e.selGroups[e.numSelGroups++] = static_cast<float>((wx - GraphGeom.xOffset) / GraphGeom.xScale);
          // The markers are kept in ascending order, whatever the order of the clicks.
          std::sort(e.selGroups, e.selGroups + e.numSelGroups);
          InvalidateRect(hwnd, nullptr, true);
        }
        return 0;
      }
      HMENU popup = CreatePopupMenu();
      Append(popup, 6052, "&Copy Graph to Clipboard");
      if (hit) {
        Separator(popup);
        // A hidden legend cannot be hit, so its entry is offered whenever something else was.
        if (legend || GraphGeom.legendHidden) Append(popup, 6007, "Edit Legend");
        if (title) Append(popup, 6006, "Edit Titles");
        if (band) Append(popup, 6009, "Edit Axis Scaling");
        if (plot) {
          Append(popup, 6038, "Edit 2D Graph Options");
          Append(popup, 6039, "Edit 3D Graph Options");
        }
      }
      Separator(popup);
      BuildPopups(popup);
      POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(hwnd, &at);
      // The call returns the chosen id, or 0 if the menu was dismissed, so the command is
      // dispatched here directly.
      const UINT cmd = TrackPopupMenu(popup, at.x, at.y, hwnd, true);
      if (cmd != 0) Command(static_cast<int>(cmd));
      // Destroying a menu also destroys the popups attached to it, so the nested ones need no
      // calls of their own.
      DestroyMenu(popup);
      return 0;
    }
    default:
      break;
  }
  (void)wp;
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Clears the handle and the Shift function but does not destroy the menu bar, which stays with
// whoever created it.
void GraphWindow_ResetForTests() {
  g_win = WindowState{};
  GraphDropPublishedCopy();
  GraphNoteWindowSize(0, 0);
  g_shift = nullptr;
  GraphMenuBar = nullptr;
}
