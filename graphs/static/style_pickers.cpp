/*
 * Runs the combo boxes that choose a scheme's index, and the colour dialog behind their custom
 * colour entry. FillPicker stores a scheme code as each entry's item data, and ShowPicker,
 * ReadPicker and DrawPickerItem work from that code, not from the entry's text or position.
 * ReadPicker writes the chosen code into the bound scheme, except for a custom colour, where
 * StaticColorsDlg edits the same scheme in place. The dialog's painting and its hit testing share
 * the palettes and depend on the same cell layout, so a change to one needs the same change in the
 * other.
 */
#include "graphs/static/style_pickers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "graphs/static/element.h"
#include "graphs/static/input_boxes.h"
#include "platform/draw/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"

using namespace platform;

namespace {

// The code serves both as the entry's item data and as the index ReadPicker gives the scheme.
struct StylePickersItem {
  std::int32_t code;
  const char* text;  // null: the scheme's name of the code
};

// The list order is the order in which FillPicker adds the entries. DrawPickerItem searches the
// same list for labels, so a code must appear once per kind.
std::vector<StylePickersItem> ItemsOf(PickerKind kind) {
  std::vector<StylePickersItem> items;
  auto codes = [&](std::initializer_list<std::int32_t> list) {
    for (std::int32_t c : list) items.push_back({c, nullptr});
  };
  switch (kind) {
    case PickerKind::kColour:
      items.push_back({-8999, "default"});
      codes({2, 7, 5, 9, 15, 13, 3, 11, 8, 6, 10, 16, 14, 4, 12, 1});
      items.push_back({0, "custom"});
      break;
    case PickerKind::kLineStyle:
      items.push_back({-8999, "default"});
      codes({2, 3, 4, 5, 6, 7, 8, 9});
      items.push_back({1, "none"});
      items.push_back({0, "custom"});
      break;
    case PickerKind::kSymbol:
      items.push_back({-8999, "default"});
      items.push_back({0, "none"});
      codes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 101, 102, 103, 104, 105, 106, 107, 108});
      break;
    case PickerKind::kSize:
      items.push_back({-8998, "Default"});
      codes({2, 3, 4, 8, 9, 10, 12, 1, 21, 22, 23, 24, 25, 26, 27, 28, 29, 20});
      break;
    case PickerKind::kThickness:
      items.push_back({-8998, "Default"});
      codes({2, 3, 4, 8, 9, 10, 12, 1, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 20});
      break;
  }
  return items;
}

// The temporary scheme exists just to reach the virtual KindName. Colour, line style and symbol
// codes get an empty string here, because DrawPickerItem paints a sample for them.
std::string NameOf(PickerKind kind, std::int32_t code) {
  if (kind == PickerKind::kSize) return LineLengthScheme().KindName(code);
  if (kind == PickerKind::kThickness) return LineWeightScheme().KindName(code);
  return "";
}

LRESULT Send(const PickerBinding& p, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  return SendDlgItemMessage(p.dialog, p.control, msg, wp, lp);
}

// Reads just the three colour bytes, so the 0x02000000 bits that Click adds to a pick do not count
// as distance.
std::uint32_t DistanceSquared(std::uint32_t a, std::uint32_t b) {
  const int dr = static_cast<int>(GetRValue(a)) - static_cast<int>(GetRValue(b));
  const int dg = static_cast<int>(GetGValue(a)) - static_cast<int>(GetGValue(b));
  const int db = static_cast<int>(GetBValue(a)) - static_cast<int>(GetBValue(b));
  return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

}  // namespace

// ---------------------------------------------------------------- pickers

void FillPicker(const PickerBinding& p) {
  Send(p, CB_RESETCONTENT);
  for (const StylePickersItem& item : ItemsOf(p.kind)) {
    const std::string text = item.text ? item.text : NameOf(p.kind, item.code);
    const LRESULT i = Send(p, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // Uses the position CB_ADDSTRING returned, not a counter, so the code stays with its entry
    // even if the box sorts.
    Send(p, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(item.code));
  }
}

// Selects the entry whose code equals the scheme's index. An index without an entry leaves the
// selection as it was; after FillPicker that is no selection, and ReadPicker then leaves the
// scheme alone.
void ShowPicker(const PickerBinding& p) {
  if (p.scheme == nullptr) return;
  const std::int32_t code = p.scheme->index;
  const LRESULT n = Send(p, CB_GETCOUNT);
  for (LRESULT i = 0; i < n; ++i) {
    const auto data = static_cast<std::int32_t>(Send(p, CB_GETITEMDATA, static_cast<WPARAM>(i)));
    // Any negative colour index is a default or a reference, and the colour list has one negative
    // code, -8999. A table reference such as -9997 therefore shows as "default".
    const bool match = data == code || (p.kind == PickerKind::kColour && code < 0 && data < 0);
    if (match) {
      Send(p, CB_SETCURSEL, static_cast<WPARAM>(i));
      return;
    }
  }
}

void ReadPicker(const PickerBinding& p) {
  if (p.scheme == nullptr) return;
  const LRESULT i = Send(p, CB_GETCURSEL);
  if (i < 0) return;
  const auto code = static_cast<std::int32_t>(Send(p, CB_GETITEMDATA, static_cast<WPARAM>(i)));
  if (p.kind == PickerKind::kSize || p.kind == PickerKind::kThickness) {
    auto* s = static_cast<SizeSchemeBase*>(p.scheme);
    const bool size = p.kind == PickerKind::kSize;
    // Code 1 is a percentage and code 20 an absolute size. Sizes are kept in hundredths of a
    // millimetre but asked for in millimetres: a pickabs of 50 is offered as 0.5, and an answer of
    // 0.7 is stored as 70.
    if (code == 1)
      s->pickrel = AskStaticNumber(
          size ? "Relative Size (%default):" : "Relative Thickness (%default):", s->pickrel);
    if (code == 20)
      s->pickabs = AskStaticNumber(size ? "Size (mm):" : "Thickness (mm):", s->pickabs / 100) * 100;
  }
  // The dialog sets index and pick itself. Returning here keeps its result: writing code 0
  // afterwards would undo a standard colour chosen in the dialog.
  if (p.kind == PickerKind::kColour && code == 0) {
    StaticColorsDlg dialog(p.element, static_cast<ColorScheme*>(p.scheme));
    DialogDisplayStacked(&dialog, p.dialog);
    return;
  }
  p.scheme->index = code;
}

void MeasurePickerItem(HWND dialog, platform::MEASUREITEMSTRUCT* m) {
  HDC dc = GetDC(dialog);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  ReleaseDC(dialog, dc);
  m->itemHeight = static_cast<UINT>(std::max(1, tm.tmHeight));
  RECT r;
  // GetClientRect fails when the control is not found, and itemWidth then keeps the value it came
  // with.
  if (GetClientRect(GetDlgItem(dialog, static_cast<int>(m->CtlID)), &r))
    m->itemWidth = static_cast<UINT>(r.right - r.left);
}

void DrawPickerItem(const PickerBinding& p, const platform::DRAWITEMSTRUCT* d) {
  // An itemID of -1 means there is no entry to draw, so just the background is painted.
  const bool real = d->itemID != static_cast<UINT>(-1);
  const bool hot = real && (d->itemState & (ODS_SELECTED | ODS_FOCUS)) != 0;
  HDC dc = d->hDC;
  const RECT& r = d->rcItem;
  HBRUSH back = CreateSolidBrush(GetSysColor(hot ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  FillRect(dc, &r, back);
  DeleteObject(back);
  if (!real) return;
  const auto code = static_cast<std::int32_t>(d->itemData);
  SetTextColor(dc, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  auto text = [&](const std::string& t) {
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    TextOut(dc, (r.left + r.right) / 2, r.top, t.c_str(), static_cast<int>(t.size()));
  };
  std::string label;
  for (const StylePickersItem& item : ItemsOf(p.kind))
    if (item.code == code && item.text) label = item.text;
  // Size names come from KindName even for the default entry, whose list text is not used here.
  if (p.kind == PickerKind::kSize || p.kind == PickerKind::kThickness) {
    text(p.scheme ? NameOf(p.kind, code) : "???");
  } else if (!label.empty()) {
    text(label);
  } else if (p.kind == PickerKind::kColour) {
    if (code < 0) {
      char t[32];
      std::snprintf(t, sizeof t, "id=%d", code);
      text(t);
    } else {
      // The unlabelled colour codes are 1 to 16, for which KindColour uses neither pick nor base,
      // so zeros will do.
      HBRUSH swatch = CreateSolidBrush(ColorScheme::KindColour(code, 0, 0));
      const RECT inner{r.left + 1, r.top, r.right - 1, r.bottom};
      FillRect(dc, &inner, swatch);
      DeleteObject(swatch);
    }
  } else {
    // A line or symbol sample drawn with a temporary curve style on a
    // logical area 500 high.
    const int saved = SaveDC(dc);
    // The minimum of 1 avoids a division by zero. The width is scaled like the height to keep
    // samples undistorted: a cell of 100 by 20 pixels becomes 2500 by 500 units, and its line runs
    // from 125 to 2375.
    const double h = std::max(1L, static_cast<long>(r.bottom - r.top));
    const double w = std::round((r.right - r.left) * 500.0 / h);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, static_cast<int>(w), 500, nullptr);
    SetViewportExtEx(dc, r.right - r.left, r.bottom - r.top, nullptr);
    SetViewportOrgEx(dc, r.left, r.top, nullptr);
    CurveStyle style;
    PenBrushSelection tools;
    if (p.kind == PickerKind::kLineStyle) {
      style.dash.index = code;
      style.thickness.index = 23;
      style.SelectPens(dc, &tools, 0);
      style.MoveTo(dc, 0.05 * w, 250);
      style.LineTo(dc, 0.95 * w, 250);
    } else {
      style.symbol.index = code;
      style.symbolsize.index = style.thickness.index = 26;
      style.SelectPens(dc, &tools, 1);
      style.DrawSymbol(dc, w / 2, 250, 1, 1);
    }
    tools.Restore(dc);
    // Brings back the pixel mapping, which DrawFocusRect below needs because r is in pixels.
    RestoreDC(dc, saved);
  }
  if ((d->itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &r);
}

// ---------------------------------------------------------------- colour dialog

std::uint32_t ColourDialogGrey(int i) {
  // The clamp keeps the end greys off pure black and white, which the cube already has: step 0
  // gives 1, step 4 gives 127 and step 8 gives 254.
  const int v = std::clamp(static_cast<int>(i / 8.0 * 255), 1, 254);
  return RGB(static_cast<unsigned>(v), static_cast<unsigned>(v), static_cast<unsigned>(v));
}

// Lays six 6 by 6 faces out as 18 columns by 12 rows, odd faces in the lower half. Face 3, row 2,
// column 4 gives (6 + 2) * 18 + 6 + 4 = 154.
int ColourCubeIndex(int f, int r, int c) { return ((f % 2) * 6 + r) * 18 + (f / 2) * 6 + c; }

// Inverts ColourCubeIndex: 154 is grid row 8, column 10, hence face 3, row 2, column 4, and the
// colour is red 102, green 204, blue 153.
std::uint32_t ColourCubeColour(int index) {
  if (index < 0 || index >= 216) return 0;
  const int row = index / 18, col = index % 18;
  const int f = (col / 6) * 2 + row / 6, r = row % 6, c = col % 6;
  const auto level = [](double x) { return static_cast<unsigned>(std::clamp(x, 0.0, 255.0)); };
  return RGB(level(r / 5.0 * 255), level(c / 5.0 * 255), level(f * 0.2 * 255));
}

// Takes the fractions down (h) and across (u) the area. The first and last rows are one wide cell
// each; rows 1 to 7 hold codes 3 to 9 on the left and 10 to 16 on the right. With h 0.5 and u 0.7,
// row 4 gives 13.
int StandardColourAt(double h, double u) {
  const int row = std::min(8, static_cast<int>(h * 9));
  if (row <= 0) return 2;
  if (row == 8) return 1;
  return u < 0.5 ? row + 2 : row + 9;
}

// Sets one of the two results and leaves the other -1. The best distance carries over from the
// greys, so a cube cell must be strictly closer to win: 127,127,127 stays grey 4, while pure black
// goes to cube cell 0.
void NearestColourCells(std::uint32_t colour, int* grey, int* cube) {
  double best = 9e99;
  *grey = *cube = -1;
  for (int i = 0; i < 9; ++i) {
    const double d = DistanceSquared(ColourDialogGrey(i), colour);
    if (d < best) {
      best = d;
      *grey = i;
    }
  }
  for (int i = 0; i < 216; ++i) {
    const double d = DistanceSquared(ColourCubeColour(i), colour);
    if (d < best) {
      best = d;
      *cube = i;
      *grey = -1;
    }
  }
}

// The element may be null, which leaves no scheme set. The scheme must not be null and must
// outlive the dialog, which edits it directly.
StaticColorsDlg::StaticColorsDlg(StaticGraphElement* e, ColorScheme* s)
    : element(e), scheme_set(e ? e->GetSchemeSet() : nullptr), scheme(s) {
  template_name = "STATIC_COLORS_DLG";
}

int StaticColorsDlg::DialogWM_INITDIALOG_Local() {
  cube_side = 6;
  greys = 9;
  for (int i = 0; i < 9; ++i) grey_palette[i] = ColourDialogGrey(i);
  for (int i = 0; i < 216; ++i) cube_palette[i] = ColourCubeColour(i);
  return 0;
}

int StaticColorsDlg::DialogExchange_Local() {
  SetDlgItemText(window, 3101, "");
  const char* state = scheme->index == 0    ? "Custom Color"
                      : scheme->index == -1 ? "Default Color"
                                            : "Standard Color";
  SetDlgItemText(window, 3100, state);
  return 0;
}

int StaticColorsDlg::Click(int x, int y) {
  auto inside = [&](int control, double* h, double* u) {
    HWND c = GetDlgItem(window, control);
    RECT r;
    if (c == nullptr || !GetWindowRect(c, &r)) return false;
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, window, corners, 2);
    // Both edges count as inside, so h and u can reach exactly 1.
    if (x < corners[0].x || x > corners[1].x || y < corners[0].y || y > corners[1].y) return false;
    *u = double(x - corners[0].x) / std::max(1, corners[1].x - corners[0].x);
    *h = double(y - corners[0].y) / std::max(1, corners[1].y - corners[0].y);
    return true;
  };
  double h = 0, u = 0;
  if (inside(3104, &h, &u)) {
    // At h = 1 this is 9, past the palette, and the pick is left alone.
    const int i = static_cast<int>(h * 9);
    if (i < 9) {
      scheme->index = 0;
      scheme->pick = grey_palette[i] | 0x02000000;
    }
  } else if (inside(3115, &h, &u)) {
    // With u 0.58 and h 0.7 this is column 10 of row 8, cell 154.
    const int i = static_cast<int>(u * 18) + 18 * static_cast<int>(h * 12);
    if (i < 216) {
      scheme->index = 0;
      scheme->pick = cube_palette[i] | 0x02000000;
    }
  } else if (inside(3103, &h, &u)) {
    scheme->index = StandardColourAt(h, u);
  } else {
    return 0;
  }
  scheme->Update();
  InvalidateRect(window, nullptr, true);
  return 1;
}

// The message carries client coordinates, the space into which Click maps the controls.
INT_PTR StaticColorsDlg::BaseDialog_DefaultMessage(HWND, UINT msg, WPARAM, LPARAM lp) {
  if (msg != WM_LBUTTONDOWN) return 0;
  return Click(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
}

int StaticColorsDlg::BaseDialog_Paint() {
  DialogExchange_Local();
  const std::uint32_t c = scheme->Update();
  highlight_grey = highlight_cube = highlight_standard = -1;
  // A reference such as -8999 also goes to highlight_standard, but equals no cell code, so nothing
  // is lit.
  if (scheme->index == 0)
    NearestColourCells(c, &highlight_grey, &highlight_cube);
  else if (scheme->index != -1)
    highlight_standard = scheme->index;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  auto rect_of = [&](int control, RECT* r) {
    HWND h = GetDlgItem(window, control);
    if (h == nullptr || !GetWindowRect(h, r)) return false;
    POINT p[2] = {{r->left, r->top}, {r->right, r->bottom}};
    MapWindowPoints(nullptr, window, p, 2);
    *r = RECT{p[0].x + 1, p[0].y + 1, p[1].x - 1, p[1].y - 1};
    return true;
  };
  // A lit cell is drawn two pixels up and to the left. The brush is selected out before
  // DeleteObject, since GDI does not free a selected one.
  auto cell = [&](int l, int t, int r, int b, std::uint32_t colour, bool lit) {
    const int s = lit ? 2 : 0;
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ old = SelectObject(dc, brush);
    HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, l - s, t - s, r - s, b - s);
    SelectObject(dc, pen);
    SelectObject(dc, old);
    DeleteObject(brush);
  };
  // Clears two pixels beyond the area to erase a lit cell's earlier overhang.
  auto white = [&](const RECT& r) {
    const RECT w{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
    FillRect(dc, &w, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  };
  RECT r;
  if (rect_of(3102, &r)) {
    white(RECT{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1});
    cell(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1, c, false);
  }
  if (rect_of(3104, &r)) {
    white(r);
    // Each cell ends where the next begins, because both edges round the same formula: at height
    // 100, cell 4 spans 44 to 56.
    for (int i = 0; i < 9; ++i)
      cell(r.left, r.top + static_cast<int>(std::lround((r.bottom - r.top) * i / 9.0)), r.right,
           r.top + static_cast<int>(std::lround((r.bottom - r.top) * (i + 1) / 9.0)),
           grey_palette[i], i == highlight_grey);
  }
  if (rect_of(3103, &r)) {
    white(r);
    const double rh = (r.bottom - r.top) / 9.0;
    const int mid = (r.left + r.right) / 2;
    for (int row = 0; row < 9; ++row) {
      const int t = r.top + static_cast<int>(row * rh),
                b = r.top + static_cast<int>((row + 1) * rh);
      auto code_cell = [&](int l, int rr, int code) {
        cell(l, t, rr, b, ColorScheme::KindColour(code, 0, 0), code == highlight_standard);
      };
      // Must match StandardColourAt, or a click would choose another colour than the one shown.
      if (row == 0 || row == 8) {
        code_cell(r.left, r.right, row == 0 ? 2 : 1);
      } else {
        code_cell(r.left, mid, row + 2);
        code_cell(mid, r.right, row + 9);
      }
    }
  }
  if (rect_of(3115, &r)) {
    white(r);
    const double cw = (r.right - r.left) / 18.0, ch = (r.bottom - r.top) / 12.0;
    for (int i = 0; i < 216; ++i) {
      const int row = i / 18, col = i % 18;
      cell(r.left + static_cast<int>(col * cw), r.top + static_cast<int>(row * ch),
           r.left + static_cast<int>((col + 1) * cw), r.top + static_cast<int>((row + 1) * ch),
           cube_palette[i], i == highlight_cube);
    }
  }
  EndPaint(window, &ps);
  return 1;
}
