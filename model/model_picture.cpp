/*
 * Draws a model's layer stack with GDI calls into a picture and puts it on the clipboard. Drawing
 * uses logical units of 50 per layer, which the window and viewport extents stretch to the
 * requested picture size. The boxes come first, from the lowest back-side layer up, then the
 * superlattice brackets. The clipboard function chooses the current model and the width, and
 * passes the picture on only if drawing succeeded.
 */
#include "model/model_picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "platform/draw/gdi.h"

namespace {

using namespace platform;

// Kinds whose substrate thickness is a growth or a time, shown in the unit.
bool SubstrateInUnit(int kind) { return kind == 11 || kind == 45; }

// "width=" of the running remote command, in centimetres; 8 when absent.
double RemoteWidthCm() {
  // The search runs on a lower-case copy, but the number is read from the original; both have the
  // same length, so one offset serves. Text that is not a number gives 0, which ModelPictureDraw
  // replaces by its default extent.
  const std::string args = DDE_ArgsCase;
  std::string lower = args;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("width=");
  if (at == std::string::npos) return 8.0;
  return std::atof(args.c_str() + at + 6);
}

void Text(HDC dc, int x, int y, const std::string& text) {
  TextOut(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

bool ModelPictureDraw(const Model& m, draw::Picture* out, int xExtent) {
  const int n = m.layerCount + m.backCount;  // every layer, back side included
  const bool sl1 = m.sl1On != 0;
  const int width = sl1 ? 1150 : 1000;
  const int height = 50 * n + 10;
  if (xExtent <= 0) xExtent = sl1 ? 9200 : 8000;
  // At least one layer's height, so an empty model does not ask for a picture of zero height.
  const int yExtent = 500 * std::max(n, 1);
  HDC dc = CreatePictureDC(xExtent, yExtent);
  if (dc == nullptr) return false;
  // Must come before the extents, which GDI ignores in its fixed mapping modes. This mode also
  // lets x and y scale independently.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetWindowExtEx(dc, width, height, nullptr);
  SetViewportExtEx(dc, xExtent, yExtent, nullptr);

  // The graphics font of the settings defaults to Arial.
  HFONT font = CreateFont(40, 0, 0, 0, FW_NORMAL, false, false, false, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HPEN solid = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  HPEN dotted = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  // The previous font and pen are kept so that they can be selected again before ours are deleted.
  HGDIOBJ oldFont = SelectObject(dc, font);
  HGDIOBJ oldPen = SelectObject(dc, solid);
  SetBkMode(dc, TRANSPARENT);

  int k = 0;
  // k counts boxes from the bottom. With one back layer and two front layers, n = 3: layer -1
  // spans y 105 to 155 and layer 1 spans 5 to 55. Neighbouring boxes share an edge.
  for (int i = -m.backCount; i < m.layerCount; ++i, ++k) {
    LayerBase* layer = Model_Layer(m, i);
    const int top = (n - k) * 50 - 45;
    const int bottom = (n - k) * 50 + 5;
    SelectObject(dc, i < 0 ? dotted : solid);
    MoveToEx(dc, 10, bottom, nullptr);
    LineTo(dc, 10, top);
    LineTo(dc, 990, top);
    LineTo(dc, 990, bottom);
    // Without back layers the substrate's box stays open at the bottom.
    if (!(i == 0 && m.backCount == 0)) LineTo(dc, 10, bottom);
    if (layer == nullptr) continue;
    const bool ambient = i == m.layerCount - 1 && ModelOptionsInUse(m).AmbientOnTop != 0;
    char text[400];
    if (ambient)
      std::snprintf(text, sizeof text, "AMBIENT: %s %s", layer->LayerName(), layer->ShortDescription());
    else
      std::snprintf(text, sizeof text, "%d   %s %s", i, layer->LayerName(), layer->ShortDescription());
    SetTextAlign(dc, TA_LEFT);
    Text(dc, 40, bottom - 45, text);
    if (layer->HidesThickness() != 0 || ambient) continue;
    if (layer->ShowsOwnMicronValue() != 0 && layer->kind != 6) {
      // 1e-4 converts Angstrom to micrometres: 10000 gives 1. The escape \xB5 ends before the m
      // because m is not a hexadecimal digit.
      std::snprintf(text, sizeof text, "%6.5g \xB5m", ThicknessToAngstrom(layer->thickness) * 1e-4);
    } else if (i != 0 || SubstrateInUnit(layer->kind)) {
      // At least one decimal; with ThickRound = 2 and ThicknessUnit = 2 it prints six.
      int digits = ThickRound > 1 ? ThickRound : 1;
      if (ThicknessUnit == 1) digits += 1;
      if (ThicknessUnit == 2) digits += 4;
      std::snprintf(text, sizeof text, "%.*f %s", digits, layer->thickness, ThicknessUnitSymbol());
    } else {
      std::snprintf(text, sizeof text, "%6.5g mm", ThicknessToAngstrom(layer->thickness) * 1e-7);
    }
    SetTextAlign(dc, TA_RIGHT);
    Text(dc, 960, bottom - 45, text);
  }

  // The loop may have left the dotted pen or right alignment selected.
  SelectObject(dc, solid);
  SetTextAlign(dc, TA_LEFT);
  const int count = m.layerCount;
  const int on[2] = {m.sl1On, m.sl2On};
  const int starts[2] = {m.sl1First, m.sl2First};
  const int ends[2] = {m.sl1Last, m.sl2Last};
  const double periods[2] = {m.sl1Periods, m.sl2Periods};
  for (int s = 0; s < 2; ++s) {
    if (on[s] == 0) continue;
    // The back layers cancel out of the height. With five front layers and a first layer of 1, y1
    // is 175, inside that layer's box of 155 to 205.
    const int y1 = static_cast<int>(std::lround((count - starts[s] - 0.5) * 50));
    const int y2 = static_cast<int>(std::lround((count - ends[s] - 0.5) * 50));
    POINT pts[4] = {{1010, y1}, {1050, y1}, {1050, y2}, {1010, y2}};
    Polyline(dc, pts, 4);
    char text[40];
    std::snprintf(text, sizeof text, "%.4g", periods[s]);
    Text(dc, 1070, static_cast<int>(std::lround((count - (starts[s] + ends[s]) / 2.0 - 0.8) * 50)), text);
  }

  // A pen or font must not be deleted while it is selected into a device context.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  DeleteObject(solid);
  DeleteObject(dotted);
  return ClosePictureDC(dc, out);
}

bool ModelPictureToClipboard() {
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return false;
  const Model& m = Models[CurrentModelIndex];
  int xExtent = 0;
  // Only a remote command sets a width: 12.5 becomes 12500. Otherwise 0 selects the default.
  if (DDE_mode.load() != 0) xExtent = static_cast<int>(std::lround(RemoteWidthCm() * 1000.0));
  draw::Picture picture;
  if (!ModelPictureDraw(m, &picture, xExtent)) return false;
  return draw::SetClipboardPicture(picture);
}
