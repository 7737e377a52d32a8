// The model window (class MODEL): the current model as a column of rows, one
// per layer (the top layer first, the substrate, then the back-side layers)
// and a last row for the model options, with boxes around the layers, a
// selection marker, the active model options listed below and brackets
// beside the superlattices. A left click edits the layer under it, a right
// click opens the layer and model popup, the wheel over a thickness changes
// it, the scroll bar moves the selection.
//
// Every paint refills the one layout object from the current model
// (ModelWndDrawText) and draws it (ModelWndLayout_Draw), which also sets the
// rectangles the mouse is tested against (ModelWndLayout_HitTest): before
// the first paint no point hits a row.
#pragma once

#include <string>
#include <vector>

#include "platform/draw/gdi.h"
#include "platform/win_types.h"

struct Model;

struct ModelWndItem {
  std::string leftText;   // layer number, name and short description
  std::string rightText;  // thickness (or other size), right-aligned
  int rightHighlight = 0; // the thickness is a fit parameter
  int leftHighlight = 0;  // another parameter of the layer is fitted
  // 0 no box; 1 solid left, top and right sides; 2 solid top with dotted
  // sides and bottom; 3 dotted sides and bottom.
  int boxStyle = 0;
  double heightFactor = 1.0;  // in standard row heights
  RECT rowRect{-1, -1, -1, -1};    // set by the drawing
  RECT valueRect{-1, -1, -1, -1};  // the right text; the wheel's target
};

struct ModelWndSuperlattice {
  int shown = 0;
  int topItem = 0;
  int bottomItem = 0;
  std::string text;  // the period count
  double top = 0.0;     // bracket ends (y) at the last paint
  double bottom = 0.0;
  int offset = 1;  // distance of the bracket from the rows, in character widths
};

struct ModelWndLayout {
  RECT clientRect{};
  RECT rowsRect{};  // the client area below the header; rows start at its top
  std::string title;    // window caption
  std::string comment;  // the header line
  std::vector<std::string> optionLines;
  std::vector<int> optionHighlight;
  std::vector<ModelWndItem> items;
  int hasSelection = 0;
  int selectedItem = 0;  // also the scroll position
  int substrateItem = 0;
  ModelWndSuperlattice superlattice[2];
  int overlap = 0;  // the two superlattices' rows overlap
  int charWidth = 0, charHeight = 0;
  int leftX = 0, rightX = 290, rowHeight = 0, topY = 0;
  int firstVisible = 0, lastVisible = -1;
  // The vertical scroll bar as last set: range 0 to scrollMax, position.
  int scrollMax = 0;
  int scrollPos = 0;
};

// The window's one layout (lives for the whole program).
extern ModelWndLayout TheModelWndLayout;

// The layer the last right click was on, read by the popup commands.
struct PopupLayerContextRecord {
  Model* model = nullptr;
  int modelIndex = 0;
  int layerIndex = 0;
  int shift = 0;  // Shift and Ctrl held when the popup opened
  int ctrl = 0;
};
extern PopupLayerContextRecord PopupLayerContext;

// Refills the layout from model modelIndex (the third argument is not
// used); returns 0.
int ModelWndDrawText(ModelWndLayout& layout, int modelIndex, int currentLayer);
// Paints the layout into the device context over the window's client area
// (hwnd may be null: no caption is set), setting the row rectangles and the
// scroll state; returns 0.
int ModelWndLayout_Draw(ModelWndLayout& layout, HWND hwnd, platform::HDC dc, const RECT& client);
// valueRow: the first row whose value rectangle holds the point, else -1;
// row: the first row whose rectangle holds it, else -1 (lowerHalf 1);
// lowerHalf: the point lies in the lower half of that row. Returns 0.
int ModelWndLayout_HitTest(const ModelWndLayout& layout, POINT pt, int* valueRow, int* row,
                           int* lowerHalf);

// The window procedure of class MODEL.
LRESULT ModelWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Keeps what the window shows and paints it again a little later: for a
// paint that must not read the models now (another command changes them).
void ModelWndDeferPaint(HWND hwnd);

// The window the procedure last painted or was created as (null when none).
HWND ModelWindowHandle();

// Clears the layout, the popup context and the wheel accumulator (tests).
void ModelWindow_ResetForTests();
