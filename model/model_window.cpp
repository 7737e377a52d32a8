/*
 * Shows the current model as a column of layer rows and turns mouse, scroll and menu input into
 * edits of its layers. Each paint first rebuilds the row texts in TheModelWndLayout, then draws
 * them and records the rectangle of each visible row. Hit tests read those rectangles, so they
 * answer for the last drawing, not for a model changed since. A hit row becomes a layer index as
 * substrateItem minus row, and CurrentLayerIndex carries the selection between input, editing and
 * the next paint.
 */
#include "model/model_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fit_port.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/run_flags.h"
#include "core/shell_port.h"
#include "core/shell_state.h"
#include "core/spectral_units.h"
#include "model/layer_conversions.h"
#include "model/layer_edit_hooks.h"
#include "model/layer_kinds.h"
#include "model/layer_stack.h"
#include "model/material_file.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_menu.h"
#include "model/model_options_fit.h"
#include "model/model_picture.h"
#include "model/model_select_dlg.h"
#include "platform/menu.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_dc.h"
#include "platform/ui/window.h"

// Shared by painting and input. Its firstVisible survives from paint to paint and so keeps the
// scroll position.
ModelWndLayout TheModelWndLayout;
PopupLayerContextRecord PopupLayerContext;

namespace {

using namespace platform;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kHighlight = RGB(0, 0, 255);
constexpr int kOptionLines = 9;

// Wheel travel that has not changed a thickness yet; 120 units make one notch.
int g_wheelAccumulator = 0;
constexpr std::uintptr_t kRepaintTimer = 0x4D57;  // a deferred paint
constexpr UINT kRepaintDelayMs = 100;
// Set on creation and on each paint, and cleared when that same window is destroyed.
HWND g_window = nullptr;

// Kinds whose substrate thickness is a time or a growth, shown in the unit.
bool ModelWindowThicknessIsTime(int kind) { return kind == 8 || kind == 11 || kind == 45; }

bool ModelWindowInModel(int index) { return index >= 0 && index < kModelCount; }

// A parameter of the layer other than its thickness is fitted.
bool IsLayerFitted(int layer, int model) {
  // Kind 3 is the thickness, which ThicknessFitted asks about separately so that the two row texts
  // can be highlighted independently.
  FitPort& fit = ports::Fit();
  const int count = fit.ParmCount();
  for (int i = 0; i < count; ++i) {
    FitParmEntry e;
    if (fit.GetParm(i, e) && e.model == model && e.layer == layer && e.kind != 3) return true;
  }
  return false;
}

bool ThicknessFitted(int layer, int model) { return ports::Fit().IsFitParm(layer, 3, 0, model) != 0; }

// The cases are tried in order: no text for a hidden thickness or the ambient, then micrometres,
// then millimetres for layer 0, then the chosen unit. The first two return early and leave
// highlight at 0.
std::string ThicknessText(LayerBase& layer, int index, bool ambientRow, int& highlight, int model) {
  char text[128] = "";
  highlight = 0;
  if (layer.HidesThickness() != 0 || ambientRow) return text;
  if (layer.ShowsOwnMicronValue() != 0 && layer.kind != 6) {
    std::snprintf(text, sizeof text, " %.5g \xB5m", ThicknessToAngstrom(layer.thickness) * 1e-4);
    return text;
  }
  // One millimetre is 1e7 angstrom, so a substrate of 1e7 angstrom reads "1 mm". The kinds whose
  // value is a time go to the unit branch even as layer 0.
  if (index == 0 && !ModelWindowThicknessIsTime(layer.kind)) {
    std::snprintf(text, sizeof text, " %.5g mm", ThicknessToAngstrom(layer.thickness) * 1e-7);
  } else {
    // At least one decimal is shown. With ThickRound 2, unit 1 gives 3 decimals and unit 2 gives
    // 6.
    int digits = std::max(1, ThickRound);
    if (ThicknessUnit == 1) digits += 1;
    if (ThicknessUnit == 2) digits += 4;
    std::snprintf(text, sizeof text, " %.*f %s", digits, ThicknessRound(layer.thickness),
                  ThicknessUnitSymbol());
  }
  highlight = ThicknessFitted(index, model) ? 1 : 0;
  return text;
}

// The standard row height and the geometry of the list font.
void SetGeometry(ModelWndLayout& l, HDC dc, const RECT& client) {
  // The metrics belong to the font selected in dc, so the caller must select the list font first.
  // A character height of 16 gives rows of 18 pixels (18.4 cut down) and puts the first row 27
  // below the client top, which leaves room for the comment line.
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  l.charWidth = std::max(1, tm.tmAveCharWidth);
  l.charHeight = std::max(1, tm.tmHeight);
  l.clientRect = client;
  l.leftX = 2 * l.charWidth;
  l.rightX = 290;
  l.rowHeight = static_cast<int>(l.charHeight * 1.15);
  l.rowsRect = client;
  l.topY = client.top + static_cast<int>(1.5 * l.rowHeight);
  l.rowsRect.top = l.topY;
}

// Box style 0 marks a row that takes no space, so sums over rows can include it without a special
// case.
int RowHeight(const ModelWndLayout& l, const ModelWndItem& item) {
  return item.boxStyle == 0 ? 0 : static_cast<int>(l.rowHeight * item.heightFactor);
}

void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// Style 1 leaves the bottom open, because the next row's top edge closes it. Style 2, the first
// layer below the substrate, therefore draws a solid top; the rest of styles 2 and 3 is dotted.
void DrawBox(HDC dc, const ModelWndLayout& l, int style, int y0, int y1) {
  if (style == 1) {
    Line(dc, l.leftX, y1, l.leftX, y0);
    Line(dc, l.leftX, y0, l.rightX, y0);
    Line(dc, l.rightX, y0, l.rightX, y1);
    return;
  }
  if (style == 2) Line(dc, l.leftX, y0, l.rightX, y0);
  HPEN dotted = CreatePen(PS_DOT, 1, kBlack);
  HGDIOBJ old = SelectObject(dc, dotted);
  Line(dc, l.leftX, y0, l.leftX, y1);
  Line(dc, l.leftX, y1, l.rightX, y1);
  Line(dc, l.rightX, y1, l.rightX, y0);
  // The pen must leave the device context before it is deleted, since GDI objects may not be
  // deleted while selected.
  SelectObject(dc, old);
  DeleteObject(dotted);
}

void Text(HDC dc, int x, int y, const std::string& text, bool highlight, unsigned align) {
  SetTextAlign(dc, align);
  SetTextColor(dc, highlight ? kHighlight : kBlack);
  TextOut(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// The y of the top of a row, counted from the first visible row.
double RowTop(const ModelWndLayout& l, int row) {
  double y = l.topY;
  // For a row above the first visible one the loop doesn't run and the result is topY, so a
  // bracket that starts out of view begins at the top of the list.
  for (int r = l.firstVisible; r < row && r < static_cast<int>(l.items.size()); ++r)
    y += RowHeight(l, l.items[static_cast<std::size_t>(r)]);
  return y;
}

// Moves the view only as far as needed to show the selection. It needs the current geometry and
// row heights, so it runs after SetGeometry.
void ChooseFirstVisible(ModelWndLayout& l) {
  const int rows = static_cast<int>(l.items.size());
  const int room = l.clientRect.bottom - l.topY;
  int total = 0;
  for (const ModelWndItem& it : l.items) total += RowHeight(l, it);
  if (total <= room) {
    l.firstVisible = 0;
    return;
  }
  if (!l.hasSelection) return;
  // A selection above the view becomes the first row shown.
  if (l.selectedItem < l.firstVisible) {
    l.firstVisible = l.selectedItem;
    return;
  }
  // Finds the last row that fits whole below the current first one; a selection up to there needs
  // no scrolling.
  int used = 0;
  int lastFitting = l.firstVisible - 1;
  for (int r = l.firstVisible; r < rows; ++r) {
    used += RowHeight(l, l.items[static_cast<std::size_t>(r)]);
    if (used > room) break;
    lastFitting = r;
  }
  if (l.selectedItem <= lastFitting) return;
  // A selection below the view becomes the last row shown, by counting upwards from it until the
  // room is used. With room 100, rows of 20 and row 7 selected, rows 7 to 3 fit and row 3 becomes
  // the first.
  used = 0;
  // Starting at the selection keeps it in view even when its row alone is taller than the room.
  int top = l.selectedItem;
  for (int r = l.selectedItem; r >= 0; --r) {
    used += RowHeight(l, l.items[static_cast<std::size_t>(r)]);
    if (used > room) break;
    top = r;
  }
  l.firstVisible = top;
}

void DrawBrackets(HDC dc, ModelWndLayout& l) {
  ModelWndSuperlattice& a = l.superlattice[0];
  ModelWndSuperlattice& b = l.superlattice[1];
  a.offset = b.offset = 1;
  l.overlap = 0;
  // Two row ranges overlap when each starts no later than the other ends. Rows 2 to 5 and 4 to 8
  // do, so the bracket starting lower is drawn at offset 3, outside the other. On equal starts the
  // second one moves out.
  if (a.shown && b.shown && a.topItem <= b.bottomItem && b.topItem <= a.bottomItem) {
    l.overlap = 1;
    if (b.topItem < a.topItem) a.offset = 3;
    else b.offset = 3;
  }
  const int rows = static_cast<int>(l.items.size());
  const int w = l.charWidth;
  const int s = l.rowHeight;
  for (ModelWndSuperlattice& sl : l.superlattice) {
    if (!sl.shown || sl.topItem < 0 || sl.bottomItem >= rows || sl.topItem > sl.bottomItem) continue;
    const ModelWndItem& first = l.items[static_cast<std::size_t>(sl.topItem)];
    const ModelWndItem& last = l.items[static_cast<std::size_t>(sl.bottomItem)];
    // The bracket runs from three quarters down its top row to one quarter down its bottom row, so
    // its ends lie inside the rows it covers.
    sl.top = RowTop(l, sl.topItem) + 0.75 * s * first.heightFactor;
    sl.bottom = RowTop(l, sl.bottomItem) + 0.25 * s * last.heightFactor;
    if (rows <= 1) continue;
    const int x0 = l.rightX + w / 2;
    const int x1 = l.rightX + sl.offset * w;
    const int y0 = static_cast<int>(sl.top);
    const int y1 = static_cast<int>(sl.bottom);
    POINT pts[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    Polyline(dc, pts, 4);
    Text(dc, static_cast<int>((sl.offset + 0.5) * w) + l.rightX, static_cast<int>(sl.top - 0.75 * s),
         sl.text, false, TA_LEFT);
  }
}

// The intermix entry of the popup for a click on layer k (the lower
// neighbour is named first).
void AppendIntermixEntry(HMENU menu, const Model& m, int k, int lowerHalf) {
  const int n = m.layerCount;
  const int b = m.backCount;
  // Index of the topmost layer that is not the ambient. With 4 layers it is 2 when layer 3 serves
  // as ambient, otherwise 3.
  const int t = ModelOptionsInUse(m).AmbientOnTop != 0 ? n - 2 : n - 1;
  auto name = [&](int i) -> std::string {
    LayerBase* layer = Model_Layer(m, i);
    return layer != nullptr ? layer->LayerName() : "";
  };
  std::string lower, upper;
  unsigned command = 0;
  // A click in the upper half means the boundary above layer k, and command 4078 adds above it. A
  // click in the lower half means the boundary below, and 4079 adds below. The upper half of the
  // ambient row matches no case, so command stays 0 and no entry appears.
  if (!lowerHalf) {
    if (k < t) lower = name(k), upper = name(k + 1), command = 4078;
    else if (k == t) lower = name(k), upper = "Ambient", command = 4078;
  } else if (t < 0) {
    if (k <= t) lower = name(k), upper = "Ambient", command = 4078;
  } else if (k > t && k > 0) {
    // The ambient row was clicked in its lower half, so the boundary is the one between the
    // ambient and the layer under it.
    lower = name(k - 1), upper = "Ambient", command = 4079;
  } else if (k > -b) {
    // Also reaches the layers with negative indexes; at the lowest of them, -b, the neighbour
    // below is the ambient.
    lower = name(k - 1), upper = name(k), command = 4079;
  } else if (k == -b) {
    lower = "Ambient", upper = name(k), command = 4079;
  }
  if (command == 0) return;
  char text[400];
  std::snprintf(text, sizeof text, "Add Intermix between %s and %s", lower.c_str(), upper.c_str());
  AppendMenu(menu, MF_STRING, command, text);
}

bool MultiModelEntryOffered(const Model& m) {
  // CurrentModelIndex counts from 0, so 10 is the first slot the multi-model dialog doesn't serve.
  if (FastDynamicActive.load() != 0 || CurrentModelIndex >= 10) return false;
  ShellPort& shell = ports::Shell();
  // Dynamic data may belong to the model's own set, or to set 0 when the pattern mode is 2.
  return shell.DynamicData(CurrentModelIndex) ||
         (shell.DynamicData(0) && ModelOptionsInUse(m).PatternMode == 2);
}

// Builds the menu for the clicked spot, makes the clicked layer current, and sends the chosen
// command back to the window, where PopupCommand acts on CurrentLayerIndex. A click beside the
// layers still offers the entries that need no layer.
void ShowPopup(HWND hwnd, POINT client) {
  if (!ModelWindowInModel(CurrentModelIndex)) return;
  Model& m = Models[CurrentModelIndex];
  HMENU menu = CreatePopupMenu();
  // Adds a separator only when something stands above it, so the menu can't begin with one.
  auto separator = [&] {
    if (GetMenuItemCount(menu) > 0) AppendMenu(menu, MF_SEPARATOR, 0, "");
  };
  if (MultiModelEntryOffered(m)) AppendMenu(menu, MF_STRING, 4056, "Dynamic &MultiModel Mode");
  int valueRow = -1, row = -1, lowerHalf = 0;
  ModelWndLayout& l = TheModelWndLayout;
  ModelWndLayout_HitTest(l, client, &valueRow, &row, &lowerHalf);
  PopupLayerContext.shift = GetAsyncKeyState(VK_SHIFT) < 0 ? 1 : 0;
  PopupLayerContext.ctrl = GetAsyncKeyState(VK_CONTROL) < 0 ? 1 : 0;
  const int rows = static_cast<int>(l.items.size());
  LayerBase* layer = nullptr;
  // The last row is the options row and has no layer, hence rows - 1.
  if (row >= 0 && row < rows - 1) layer = Model_Layer(m, l.substrateItem - row);
  if (layer != nullptr) {
    // The selection must move before the menu runs, because the commands take the layer from it
    // and not from the click.
    CurrentLayerIndex = l.substrateItem - row;
    InvalidateRect(hwnd, nullptr, true);
    PopupLayerContext.model = &m;
    PopupLayerContext.modelIndex = CurrentModelIndex;
    PopupLayerContext.layerIndex = CurrentLayerIndex;
    ClickedModelIndex = CurrentModelIndex;
    ClickedLayerIndex = CurrentLayerIndex;
    separator();
    const std::string name = layer->LayerName();
    AppendMenu(menu, MF_STRING, 4051, "&Edit: " + name);
    AppendMenu(menu, layer->couplingRefs != 0 ? MF_GRAYED : MF_STRING, 4053, "&Delete");
    AppendMenu(menu, MF_STRING, 4054, "&Replace");
    AppendMenu(menu, layer->hasConstantsView == 0 ? MF_GRAYED : MF_STRING, 4055,
               "&Optical Constants >>");
    AppendMenu(menu, layer->canSave == 0 ? MF_GRAYED : MF_STRING, 4052, "&Save");
    AppendMenu(menu, MF_SEPARATOR, 0, "");
    AppendMenu(menu, MF_STRING, 4058, "&Add Above " + name);
    AppendMenu(menu, MF_STRING, 4059, "Add &Below " + name);
    AppendIntermixEntry(menu, m, CurrentLayerIndex, lowerHalf);
    // The layer's own entries are collected in a separate menu first, so that the separator is
    // added only when there are some. They are copied over before that menu is destroyed.
    HMENU own = CreatePopupMenu();
    AppendLayerMenu(layer, own, CurrentLayerIndex, m, PopupLayerContext.shift, PopupLayerContext.ctrl);
    const std::vector<MenuItemInfo> entries = GetMenuItems(own);
    if (!entries.empty()) AppendMenu(menu, MF_SEPARATOR, 0, "");
    for (const MenuItemInfo& e : entries) AppendMenu(menu, e.flags, e.id, e.text);
    DestroyMenu(own);
  }
  if (m.layerCount > 0) {
    separator();
    AppendMenu(menu, MF_STRING, 4057, "&Copy Model to Clipboard");
  }
  separator();
  ModelMenuBuild(menu);
  POINT screen = client;
  ClientToScreen(hwnd, &screen);
  const UINT command = TrackPopupMenu(menu, screen.x, screen.y, hwnd, true);
  DestroyMenu(menu);
  // Zero means that the menu was closed without a choice.
  if (command != 0) SendMessage(hwnd, WM_COMMAND, command, 0);
}

// Opens the current layer's dialog (show 1) or only acts on pending
// deletions and replacements (0), then repaints.
void LayerEditAndRefresh(int show) { EditLayer(show, CurrentModelIndex, CurrentLayerIndex); }

// The popup commands; false when the command is not one of them.
bool PopupCommand(HWND hwnd, int code) {
  // Returns true for a command it recognises even when the action failed or was refused, so the
  // result says nothing about success. The caller hands the others to the default procedure.
  if (code < 4051 || code > 4094 || !ModelWindowInModel(CurrentModelIndex)) return false;
  Model& m = Models[CurrentModelIndex];
  LayerBase* layer = Model_Layer(m, CurrentLayerIndex);
  // Opens the layer dialog only after a conversion that worked, so a refused one leaves the model
  // and the screen alone.
  auto refreshIf = [](bool ok) {
    if (ok) LayerEditAndRefresh(1);
  };
  switch (code) {
    case 4051:
      LayerEditAndRefresh(1);
      break;
    case 4052:
      if (layer != nullptr) OptConstSave(layer, 0);
      LayerEditAndRefresh(0);
      break;
    case 4053:
      // Only raises the request; the LayerEditAndRefresh(0) call that follows carries it out
      // without opening the dialog.
      if (CanDeleteLayer() != 0) LayerDeleteRequested = 1;
      LayerEditAndRefresh(0);
      break;
    case 4054:
      // The hooks may be unset, and then no replacement is requested.
      if (LayerEditHooks().LayerReplaceFromFile) LayerEditHooks().LayerReplaceFromFile(nullptr);
      LayerEditAndRefresh(0);
      break;
    case 4055:
      if (LayerEditHooks().ModelOptConstDialog) LayerEditHooks().ModelOptConstDialog(hwnd);
      break;
    case 4056:
      MultiModelDialogShow();
      break;
    case 4057:
      ModelPictureToClipboard();
      break;
    case 4058:
    case 4059:
      // 1 puts the new layer above the current one and -1 below it; the intermix commands use the
      // same signs.
      AddLayer(code == 4058 ? 1 : -1, nullptr, nullptr);
      break;
    case 4060:
      refreshIf(ToggleThicknessFit() != 0);
      // Repaints whatever the result, so that the thickness highlight follows the fit state.
      InvalidateRect(hwnd, nullptr, true);
      break;
    case 4061:
      refreshIf(ConvertToSimpleGraded() != nullptr);
      break;
    case 4062:
    case 4065:
    case 4067:
      refreshIf(UnwrapSimpleGraded() != 0);
      break;
    case 4063:
      refreshIf(ConvertToFunctionGraded() != nullptr);
      break;
    case 4064:
      refreshIf(ConvertToEmaGraded() != nullptr);
      break;
    case 4066:
      refreshIf(ConvertToEma() != nullptr);
      break;
    case 4078:
    case 4079: {
      LayerBase* intermix = CreateLayerByKind(25);
      if (intermix == nullptr) {
        ShowErrorBox("Unable to create new Intermix layer");
        break;
      }
      AddLayer(code == 4078 ? 1 : -1, nullptr, intermix);
      break;
    }
    case 4081:
      refreshIf(ConvertToUniaxial() != nullptr);
      break;
    case 4082:
      refreshIf(ConvertToBiaxial() != nullptr);
      break;
    case 4083:
      SubstrateLayerSet(CurrentLayerIndex);
      LayerEditAndRefresh(1);
      break;
    case 4094:
      if (layer != nullptr) BuildGenOscFromLayer(*layer, 0, CurrentModelIndex, CurrentLayerIndex);
      InvalidateRect(hwnd, nullptr, true);
      break;
    default:
      // These two ranges share one converter, which gets the command itself to tell the
      // conversions apart.
      if ((code >= 4068 && code <= 4077) || (code >= 4084 && code <= 4093)) {
        refreshIf(layer != nullptr && LayerConvert(*layer, code) != 0);
        break;
      }
      return false;
  }
  return true;
}

// Scrolling moves the selection, not the view; the next paint brings the selected row into sight.
// Layer indexes grow upwards, so moving up the list adds to the index.
void Scroll(HWND hwnd, WPARAM wParam) {
  if (!ModelWindowInModel(CurrentModelIndex)) return;
  const Model& m = Models[CurrentModelIndex];
  const ModelWndLayout& l = TheModelWndLayout;
  const int page = l.lastVisible - l.firstVisible + 1;
  int k = CurrentLayerIndex;
  const int code = LOWORD(wParam);
  switch (code) {
    case 0: ++k; break;            // line up
    case 1: --k; break;            // line down
    case 2: k += page; break;      // page up
    case 3: k -= page; break;      // page down
    case 4:                        // thumb position
    case 5:                        // thumb track
      // The thumb gives a row counted from the top. With 5 layers, row 0 is layer 4 and row 4 is
      // layer 0; larger rows give negative indexes.
      k = m.layerCount - static_cast<std::int16_t>(HIWORD(wParam)) - 1;
      break;
    default: break;
  }
  k = std::min(k, m.layerCount - 1);
  // The lower limit is one past the lowest back layer and stands for the options row: -1 without
  // back layers, -3 with two.
  k = std::max(k, -1 - m.backCount);
  CurrentLayerIndex = k;
  // While the thumb is dragged the index follows without repainting; the other codes repaint.
  if (code != 5) InvalidateRect(hwnd, nullptr, true);
}

// Changes the thickness under the pointer, which need not belong to the selected layer.
void Wheel(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // Wheel messages carry screen coordinates, unlike the button messages.
  ScreenToClient(hwnd, &pt);
  int valueRow = -1, row = -1, lowerHalf = 0;
  ModelWndLayout& l = TheModelWndLayout;
  ModelWndLayout_HitTest(l, pt, &valueRow, &row, &lowerHalf);
  g_wheelAccumulator += static_cast<std::int16_t>(HIWORD(wParam));
  const double notches = g_wheelAccumulator / 120.0;
  // Keeps the part of a notch left over when the function returns early below. The notches were
  // computed as a fraction before this, so small movements of a fine wheel count too.
  g_wheelAccumulator %= 120;
  if (notches == 0.0 || valueRow < 0 || !ModelWindowInModel(CurrentModelIndex)) return;
  const bool ctrl = (LOWORD(wParam) & MK_CONTROL) != 0 || GetKeyState(VK_CONTROL) < 0;
  const bool shift = (LOWORD(wParam) & MK_SHIFT) != 0 || GetKeyState(VK_SHIFT) < 0;
  const int multiplier = ctrl && shift ? 100 : (ctrl || shift ? 10 : 1);
  LayerBase* layer = Model_Layer(Models[CurrentModelIndex], l.substrateItem - valueRow);
  if (layer == nullptr) return;
  const double v = ThicknessToAngstrom(layer->thickness);
  // One notch is about 0.1 percent of the thickness but at least 1 angstrom: 200 moves by 1 and
  // 5000 by about 5, or by about 50 with Ctrl or Shift and 500 with both.
  const double step = std::max(1.0, (std::fabs(v) + 0.001) * 0.001);
  layer->thickness = AngstromToThickness(v + step * multiplier * notches);
  // The fraction has been applied to the thickness, so keeping it would count it twice.
  g_wheelAccumulator = 0;
  // The generated data of the current set would be computed again here;
  // the data generation from the model is not built yet.
  InvalidateRect(hwnd, nullptr, true);
}

// Blocks the mouse buttons and the wheel while it is true; scrolling and commands don't ask it.
bool LongOperationRunning() { return LongOperationMode.load() != 0 || HardwareBusyBits.load() != 0; }

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  // The texts come first because the drawing and its scrolling work on the rows built here.
  ModelWndDrawText(TheModelWndLayout, CurrentModelIndex, CurrentLayerIndex);
  ModelWndLayout_Draw(TheModelWndLayout, hwnd, dc, client);
  EndPaint(hwnd, &ps);
}

}  // namespace

// Fills the texts, selection and superlattice rows but no pixel positions, which the drawing adds.
// Everything is cleared before the index check, so an invalid model leaves an empty list and not
// the previous one.
int ModelWndDrawText(ModelWndLayout& l, int mi, int) {
  l.items.clear();
  l.optionLines.clear();
  l.optionHighlight.clear();
  l.hasSelection = 0;
  l.selectedItem = 0;
  l.substrateItem = 0;
  l.superlattice[0].shown = l.superlattice[1].shown = 0;
  if (!ModelWindowInModel(mi)) return 0;
  Model& m = Models[mi];
  // The length is bounded by the array, so a name that fills it without a terminating zero is read
  // no further.
  const std::string name(m.fileName, strnlen(m.fileName, sizeof m.fileName));
  l.title = (mi == 0 ? std::string("Model: ") : "Model #" + std::to_string(mi + 1) + ": ") + name;
  l.comment = m.title;
  const int n = std::max(0, m.layerCount);
  const int b = std::max(0, m.backCount);
  // One row per layer plus the options row at the end. With 3 layers and 2 back layers, rows 0 to
  // 4 are layers 2, 1, 0, -1 and -2, substrateItem is 2, and row 5 is the options row.
  l.items.assign(static_cast<std::size_t>(n + b + 1), ModelWndItem{});
  int row = 0;
  for (int i = n - 1; i >= -b; --i, ++row) {
    ModelWndItem& item = l.items[static_cast<std::size_t>(row)];
    if (i == 0) l.substrateItem = row;
    if (i == CurrentLayerIndex) {
      l.hasSelection = 1;
      l.selectedItem = row;
    }
    LayerBase* layer = Model_Layer(m, i);
    // An empty slot keeps its row, so the rows after it still match their layer indexes.
    if (layer == nullptr) continue;
    item.boxStyle = i >= 0 ? 1 : (i == -1 ? 2 : 3);
    const bool ambientRow = i == n - 1 && ModelOptionsInUse(m).AmbientOnTop != 0;
    char left[400];
    if (ambientRow)
      std::snprintf(left, sizeof left, "AMBIENT: %s %.25s", layer->LayerName(), layer->ShortDescription());
    else
      std::snprintf(left, sizeof left, "%d %s %.25s", i, layer->LayerName(), layer->ShortDescription());
    item.leftText = left;
    // IsLayerFitted leaves the thickness out, so a fitted thickness normally colours only the
    // right text; for kind 8 it colours the left one as well.
    item.leftHighlight =
        IsLayerFitted(i, mi) || (layer->kind == 8 && ThicknessFitted(i, mi)) ? 1 : 0;
    item.rightText = ThicknessText(*layer, i, ambientRow, item.rightHighlight, mi);
  }
  // Matches the lowest index Scroll allows and selects the options row, which the layer loop can't
  // reach.
  if ((CurrentLayerIndex == -1 && n > 0 && b == 0) || (b > 0 && CurrentLayerIndex == -1 - b)) {
    l.hasSelection = 1;
    l.selectedItem = static_cast<int>(l.items.size()) - 1;
  }
  const int on[2] = {m.sl1On, m.sl2On};
  const int first[2] = {m.sl1First, m.sl2First};
  const int last[2] = {m.sl1Last, m.sl2Last};
  const double periods[2] = {m.sl1Periods, m.sl2Periods};
  for (int k = 0; k < 2; ++k) {
    ModelWndSuperlattice& sl = l.superlattice[k];
    if (on[k] == 0) continue;
    sl.shown = 1;
    // Layer i stands in row n - 1 - i. With 6 layers, a superlattice from 2 to 4 covers rows 1 to
    // 3; max and min accept the two ends in either order.
    sl.topItem = n - std::max(first[k], last[k]) - 1;
    sl.bottomItem = n - std::min(first[k], last[k]) - 1;
    char text[40];
    std::snprintf(text, sizeof text, "%.4g", periods[k]);
    sl.text = text;
  }
  for (int j = 0; j < kOptionLines; ++j) {
    std::string text;
    int fitted = 0;
    if (ModelOptions_List(mi, j, text, fitted) == 0) continue;
    // Text and highlight are added together, so the drawing can read both lists with one index.
    l.optionLines.push_back(text);
    l.optionHighlight.push_back(fitted);
  }
  return 0;
}

// Needs the rows from ModelWndDrawText. A null hwnd draws into dc without setting a window title.
int ModelWndLayout_Draw(ModelWndLayout& l, HWND hwnd, HDC dc, const RECT& client) {
  // Selected before SetGeometry, which measures it.
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetGeometry(l, dc, client);
  if (hwnd != nullptr) SetWindowText(hwnd, l.title);
  HBRUSH background = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  FillRect(dc, &client, background);
  DeleteObject(background);
  const int w = l.charWidth;
  const int s = l.rowHeight;
  Text(dc, w, static_cast<int>(0.2 * l.charHeight), l.comment, false, TA_LEFT);

  const int rows = static_cast<int>(l.items.size());
  if (rows > 0) {
    l.scrollMax = rows - 1;
    l.scrollPos = l.selectedItem;
    // The model may have fewer rows than at the last paint, so an old scroll position could lie
    // past the end.
    l.firstVisible = std::clamp(l.firstVisible, 0, rows - 1);
    l.selectedItem = std::clamp(l.selectedItem, 0, rows - 1);
  }
  ChooseFirstVisible(l);
  // Empties the rectangles of all rows, so that a row outside the view can't answer a click with
  // its earlier position.
  for (ModelWndItem& it : l.items) {
    it.rowRect = {l.leftX, -1, l.rightX, -1};
    it.valueRect = {l.leftX, -1, l.rightX, -1};
  }
  HPEN solid = CreatePen(PS_SOLID, 1, kBlack);
  HGDIOBJ oldPen = SelectObject(dc, solid);
  int y = l.topY;
  // If no row fits, the page size Scroll computes from this is 0.
  l.lastVisible = l.firstVisible - 1;
  for (int r = l.firstVisible; r < rows; ++r) {
    ModelWndItem& it = l.items[static_cast<std::size_t>(r)];
    const int height = static_cast<int>(s * it.heightFactor);
    // A row is drawn whole or not at all. The full height is tested even for a hidden row, so the
    // options row answers clicks only when it has room.
    if (y + height > client.bottom) break;
    if (it.boxStyle == 0) {
      // A hidden row takes no height; the options row (the last) still
      // answers clicks on the listing below the layers.
      if (r == rows - 1) it.rowRect = {l.leftX, y, l.rightX, y + height};
      l.lastVisible = r;
      continue;
    }
    const int y1 = y + RowHeight(l, it);
    DrawBox(dc, l, it.boxStyle, y, y1);
    const int ty = y + static_cast<int>(0.09 * s);
    Text(dc, l.leftX + static_cast<int>(1.5 * w), ty, it.leftText, it.leftHighlight != 0, TA_LEFT);
    Text(dc, l.rightX - w, ty, it.rightText, it.rightHighlight != 0, TA_RIGHT);
    SIZE extent;
    GetTextExtentPoint32(dc, it.rightText.c_str(), static_cast<int>(it.rightText.size()), &extent);
    it.rowRect = {l.leftX, y, l.rightX, y1};
    // Covers the text and the margin right of it. With right edge 290, character width 7 and a
    // text 40 wide, it starts at 243.
    it.valueRect = {l.rightX - w - extent.cx, y, l.rightX, y1};
    if (r == l.selectedItem && l.hasSelection) Text(dc, w / 2, ty, ">", false, TA_LEFT);
    l.lastVisible = r;
    y = y1;
  }
  // Continues at the y where the last layer row ended, because the hidden options row didn't
  // advance it, and stops at the first line that doesn't fit.
  for (std::size_t j = 0; j < l.optionLines.size(); ++j) {
    if (y + s > client.bottom) break;
    Text(dc, l.leftX + static_cast<int>(1.5 * w), y, l.optionLines[j], l.optionHighlight[j] != 0, TA_LEFT);
    y += s;
  }
  // Comes after the rows, when firstVisible is settled, and still uses the solid pen.
  DrawBrackets(dc, l);
  SelectObject(dc, oldPen);
  DeleteObject(solid);
  SelectObject(dc, oldFont);
  SetTextAlign(dc, TA_LEFT);
  return 0;
}

// Sets the three outputs even on a miss: rows to -1 and lowerHalf to 1. The value and the row are
// searched separately, since a point can be in a row but not on its value. In a row from y 40 to
// 60, y 50 already counts as the lower half.
int ModelWndLayout_HitTest(const ModelWndLayout& l, POINT pt, int* valueRow, int* row, int* lowerHalf) {
  *valueRow = -1;
  *row = -1;
  *lowerHalf = 1;
  const int rows = static_cast<int>(l.items.size());
  for (int r = 0; r < rows; ++r) {
    if (PtInRect(l.items[static_cast<std::size_t>(r)].valueRect, pt)) {
      *valueRow = r;
      break;
    }
  }
  for (int r = 0; r < rows; ++r) {
    const RECT& rc = l.items[static_cast<std::size_t>(r)].rowRect;
    if (!PtInRect(rc, pt)) continue;
    *row = r;
    *lowerHalf = 2 * (pt.y - rc.top) >= rc.bottom - rc.top ? 1 : 0;
    break;
  }
  return 0;
}

HWND ModelWindowHandle() { return g_window; }

void ModelWndDeferPaint(HWND hwnd) {
  // Marks the window as painted, which drops the pending paint; the timer asks for a new one
  // later. Calling again restarts the same timer, so a burst of calls ends in one paint.
  ValidateRect(hwnd, nullptr);
  SetTimer(hwnd, kRepaintTimer, kRepaintDelayMs, nullptr);
}

LRESULT ModelWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_window = hwnd;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_SIZE:
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_DESTROY:
      // The check keeps the handle when a different window is being destroyed.
      if (g_window == hwnd) g_window = nullptr;
      return 0;
    case WM_PAINT:
      // While a replacement layer is read into the first model the window
      // is not repainted (the model is half changed).
      if (ModelFileLoading != 0) return DefWindowProc(hwnd, message, wParam, lParam);
      g_window = hwnd;
      Paint(hwnd);
      return 0;
    case WM_CLOSE:
      // Closing only hides the window, so its handle and contents stay usable.
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_TIMER:
      if (wParam != kRepaintTimer) return DefWindowProc(hwnd, message, wParam, lParam);
      // Windows timers repeat, so this one is stopped after its first tick.
      KillTimer(hwnd, kRepaintTimer);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_COMMAND: {
      const int code = LOWORD(wParam);
      // The model menu gets the command first; PopupCommand sees it only when ModelCommand returns
      // nonzero.
      if (ModelCommand(WM_COMMAND, code) != 0 && PopupCommand(hwnd, code)) return 0;
      return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_VSCROLL:
      Scroll(hwnd, wParam);
      return 0;
    case WM_LBUTTONDOWN: {
      if (LongOperationRunning()) return 0;
      const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      int valueRow = -1, row = -1, lowerHalf = 0;
      ModelWndLayout& l = TheModelWndLayout;
      ModelWndLayout_HitTest(l, pt, &valueRow, &row, &lowerHalf);
      const int rows = static_cast<int>(l.items.size());
      // A list of one row has only the options row, so an empty model opens nothing.
      if (row < 0 || rows <= 1 || !ModelWindowInModel(CurrentModelIndex))
        return DefWindowProc(hwnd, message, wParam, lParam);
      // The last row stands for the listing under the layers and opens the options dialog, leaving
      // the current layer as it was.
      if (row == rows - 1) {
        ModelOptionsDialogShow();
        InvalidateRect(hwnd, nullptr, true);
        return 0;
      }
      CurrentLayerIndex = l.substrateItem - row;
      LayerEditAndRefresh(1);
      return 0;
    }
    case WM_RBUTTONDOWN:
      if (LongOperationRunning()) return 0;
      ShowPopup(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_MOUSEWHEEL:
      if (LongOperationRunning()) return 0;
      Wheel(hwnd, wParam, lParam);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

// Restores the state kept here; the model and the current indexes are not touched.
void ModelWindow_ResetForTests() {
  TheModelWndLayout = ModelWndLayout{};
  PopupLayerContext = PopupLayerContextRecord{};
  g_wheelAccumulator = 0;
  g_window = nullptr;
}
