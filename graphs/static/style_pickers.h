// The style pickers of the graph dialogs: drop-down lists whose items carry
// scheme codes (a colour, a line style, a symbol, a size or a thickness),
// each bound to one scheme. Choosing an item stores its code; "custom"
// asks for a size or opens the colour dialog. The colour dialog offers 9
// greys, a 6 x 6 x 6 colour cube and the 16 standard colours.
#pragma once

#include <cstdint>

#include "core/base_dialog.h"
#include "graphs/static/schemes.h"
#include "platform/ui/owner_draw.h"
#include "platform/win_types.h"

class StaticGraphElement;

enum class PickerKind { kColour, kLineStyle, kSymbol, kSize, kThickness };

// One picker: the list control of a dialog and the scheme it edits (none
// allowed: then nothing is shown or stored).
struct PickerBinding {
  PickerKind kind = PickerKind::kColour;
  HWND dialog = nullptr;
  int control = 0;
  StaticGraphScheme* scheme = nullptr;
  StaticGraphElement* element = nullptr;  // the colour dialog's element (may be none)
};

// Clears the list and adds the kind's items (their data the codes).
void FillPicker(const PickerBinding& p);
// Selects the item of the bound scheme's current code.
void ShowPicker(const PickerBinding& p);
// Stores the selected item's code in the bound scheme (asking for custom
// sizes, running the colour dialog for a custom colour).
void ReadPicker(const PickerBinding& p);
// WM_MEASUREITEM and WM_DRAWITEM of an owner-drawn picker.
void MeasurePickerItem(HWND dialog, platform::MEASUREITEMSTRUCT* m);
void DrawPickerItem(const PickerBinding& p, const platform::DRAWITEMSTRUCT* d);

// ---- the colour dialog (STATIC_COLORS_DLG, "Select Color")

// Grey i of 9: i / 8 x 255, limited to 1 .. 254.
std::uint32_t ColourDialogGrey(int i);
// Cube cell of face f (blue), row r (red) and column c (green): its index
// in the 12 x 18 layout and its colour.
int ColourCubeIndex(int f, int r, int c);
std::uint32_t ColourCubeColour(int index);
// The standard colour code at a relative position (h down, u across) in
// the standard strip.
int StandardColourAt(double h, double u);
// The highlights for a custom colour: the nearest grey, replaced by a cube
// cell that is strictly nearer (then the grey is -1).
void NearestColourCells(std::uint32_t colour, int* grey, int* cube);

class StaticColorsDlg : public BaseDialog_Class {
 public:
  StaticColorsDlg(StaticGraphElement* element, ColorScheme* scheme);
  int DialogExchange_Local() override;
  int DialogWM_INITDIALOG_Local() override;
  INT_PTR BaseDialog_DefaultMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
  int BaseDialog_Paint() override;
  // A left click at client point (x, y): 1 when it fell on a palette.
  int Click(int x, int y);

  StaticGraphElement* element;
  SchemeSet* scheme_set;
  ColorScheme* scheme;
  int cube_side = 6, greys = 9;
  std::uint32_t grey_palette[9] = {};
  std::uint32_t cube_palette[216] = {};
  int highlight_grey = -1, highlight_cube = -1, highlight_standard = -1;
};
