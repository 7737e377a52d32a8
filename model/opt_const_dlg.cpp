/*
 * Shows a layer's optical constants as a list and two curves, and lets a layer with a grid table
 * have them changed. The state g links the procedures: an entry function sets the calculation
 * context and the layer, Fill builds the list and the value ranges, and the paint step draws with
 * those ranges. Editing and smoothing write straight into the layer's grid table, after which Fill
 * must run again to bring list, ranges and curves up to date. Smoothing reads from a backup taken
 * just before, which also serves Revert. The clipboard functions use the same selection of
 * wavelengths but need no dialog.
 */
#include "model/opt_const_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/material_file.h"
#include "model/optics/model.h"
#include "platform/clipboard.h"
#include "platform/draw/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"

OptConstSmoothingRecord OptConstSmoothing;

namespace {

using namespace platform;

constexpr int kHeader = 211;
constexpr int kList = 210;
constexpr int kEdit = 416;
constexpr int kSmooth = 213;
constexpr int kRevert = 214;
constexpr int kGraph = 417;
constexpr int kLegend = 418;
constexpr int kOptConstDlgSave = 289;
constexpr int kCopy = 3000;

// The dialogs are modal and run on the UI thread: one at a time.
struct OptConstState {
  // Set only while ModelOptConstDialog runs; the dialog procedures use it without a null check.
  LayerBase* layer = nullptr;
  std::vector<Complex> backup;  // per wavelength index
  bool backupValid = false;
  // Ranges of the first value (n or e1) and the second (k or e2). Fill computes them; the curves
  // and the legend read them.
  double min1 = 1e30, max1 = -1e30, min2 = 1e30, max2 = -1e30;
  int editIndex = 0;
  // The edit dialog's two values as first shown and as left on OK; EditSelected compares them to
  // see which one was changed.
  double initial1 = 0, initial2 = 0, edited1 = 0, edited2 = 0;
  int first = 0, last = -1;  // the smoothing's wavelength-index range
  // The context the entry (the dialog, a clipboard copy) took: the layers
  // are asked in it, and its wavelength list is the one shown.
  CalcContext* cx = nullptr;
};
OptConstState g;

// Sets the entry's context for the scope of an entry (the dialog's procedures
// run inside ModelOptConstDialog's scope).
class EntryContext {
 public:
  EntryContext() : saved_(g.cx) { g.cx = &CalcCx(); }
  ~EntryContext() { g.cx = saved_; }
  EntryContext(const EntryContext&) = delete;
  EntryContext& operator=(const EntryContext&) = delete;

 private:
  // The context in force before this scope. Copying from the open dialog nests a second scope, and
  // restoring this pointer keeps the dialog's own context valid afterwards.
  CalcContext* saved_;
};

bool ShowsN() { return OptConstForm == 1; }

// Takes its context from g.cx, so an EntryContext must be alive in the caller or further up.
Complex ValueAt(LayerBase* layer, double wvl) {
  return ShowsN() ? LayerNAt(*g.cx, layer, wvl) : LayerEpsAt(*g.cx, layer, wvl);
}

// The wavelength indices of the selected wavelengths of the fit list, from
// the first selected to the last.
std::vector<int> SelectedIndices() {
  const WavelengthGridRecord& w = g.cx->WavelengthGrid;
  std::vector<int> out;
  // An index beyond the end of the flags counts as selected: five wavelengths with flags 1, 0, 1
  // give 0, 2, 3, 4, and no flags at all select the whole list.
  for (std::size_t i = 0; i < w.list.size(); ++i)
    if (i >= w.selected.size() || w.selected[i] != 0) out.push_back(static_cast<int>(i));
  return out;
}

double Wavelength(int index) { return g.cx->WavelengthGrid.list[static_cast<std::size_t>(index)]; }

bool ReciprocalUnit() { return SpectralUnitSymbol()[0] == '1'; }

// The format must take exactly three doubles; text beyond 127 characters is cut off.
std::string Format(const char* format, double a, double b, double c) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Rebuilds list, header and ranges, then asks for a repaint. Rows are added in the order of
// SelectedIndices, and the other methods rely on list row k standing for element k of that vector.
void Fill(HWND dialog) {
  SendDlgItemMessage(dialog, kList, LB_RESETCONTENT, 0, 0);
  int tab = 45;
  SendDlgItemMessage(dialog, kList, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tab));
  g.min1 = g.min2 = 1e30;
  g.max1 = g.max2 = -1e30;
  for (int i : SelectedIndices()) {
    const double wvl = Wavelength(i);
    const Complex v = ValueAt(g.layer, wvl);
    g.min1 = std::min(g.min1, v.re), g.max1 = std::max(g.max1, v.re);
    g.min2 = std::min(g.min2, v.im), g.max2 = std::max(g.max2, v.im);
    // The backup counts towards the ranges too, so that the curves from before and after smoothing
    // share one scale and both fit the frame.
    if (g.backupValid && i < static_cast<int>(g.backup.size())) {
      const Complex& b = g.backup[static_cast<std::size_t>(i)];
      g.min1 = std::min(g.min1, b.re), g.max1 = std::max(g.max1, b.re);
      g.min2 = std::min(g.min2, b.im), g.max2 = std::max(g.max2, b.im);
    }
    const std::string row = Format("%.6g\t%.5g\t%.5g", AngstromToSpectral(wvl), v.re, v.im);
    SendDlgItemMessage(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
  }
  char header[64];
  std::snprintf(header, sizeof header, ShowsN() ? "%s\tn\tk " : "%s\te1\te2", SpectralUnitSymbol());
  SetDlgItemText(dialog, kHeader, header);
  InvalidateRect(dialog, nullptr, true);
}

RECT FrameRect(HWND dialog, int id) {
  RECT r{};
  HWND frame = GetDlgItem(dialog, id);
  if (frame == nullptr) return r;
  GetWindowRect(frame, &r);
  // The window rectangle is in screen coordinates, while painting and mouse clicks use the
  // dialog's client coordinates. A missing control gives an empty rectangle.
  POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
  MapWindowPoints(nullptr, dialog, pts, 2);
  return {pts[0].x, pts[0].y, pts[1].x, pts[1].y};
}

// The selected wavelengths' spectral values, ascending, with their rows.
struct Abscissa {
  double lo = 0, hi = 1;
};
Abscissa Range(const std::vector<int>& rows) {
  Abscissa a;
  if (rows.empty()) return a;
  const double u0 = AngstromToSpectral(Wavelength(rows.front()));
  const double u1 = AngstromToSpectral(Wavelength(rows.back()));
  // Rows run by ascending wavelength, but in a unit such as energy the spectral value falls as the
  // wavelength rises, so the ends may have to change places.
  a.lo = std::min(u0, u1);
  a.hi = std::max(u0, u1);
  // A single wavelength would give a width of zero, by which Curve divides.
  if (a.hi == a.lo) a.hi = a.lo + 1;
  return a;
}

// Draws one component, from the layer or from the backup, scaled to that component's own range;
// the two components therefore do not share a vertical scale.
void Curve(HDC dc, const RECT& r, const std::vector<int>& rows, const Abscissa& a, bool second,
           bool backup, COLORREF color) {
  const double lo = second ? g.min2 : g.min1;
  double range = (second ? g.max2 : g.max1) - lo;
  if (range == 0) range = 1;
  std::vector<POINT> pts;
  const int w = r.right - r.left, h = r.bottom - r.top;
  for (int i : rows) {
    Complex v = ValueAt(g.layer, Wavelength(i));
    if (backup) {
      if (i >= static_cast<int>(g.backup.size())) continue;
      v = g.backup[static_cast<std::size_t>(i)];
    }
    const double x = (AngstromToSpectral(Wavelength(i)) - a.lo) / (a.hi - a.lo) * w;
    // Screen y grows downwards, hence the 1 minus. With a range from 1 to 3 and a height of 200,
    // the value 2.5 lies at (1 - 0.75) x 200 = 50 below the top.
    const double y = (1.0 - ((second ? v.im : v.re) - lo) / range) * h;
    pts.push_back({r.left + static_cast<int>(x), r.top + static_cast<int>(y)});
  }
  if (pts.size() < 2) return;
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  Polyline(dc, pts.data(), static_cast<int>(pts.size()));
  // The old pen goes back first, because a pen must not be deleted while it is selected into a
  // device context.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void OptConstDlgPaint(HWND dialog) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dialog, &ps);
  const RECT r = FrameRect(dialog, kGraph);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &r, white);
  DeleteObject(white);
  const std::vector<int> rows = SelectedIndices();
  const Abscissa a = Range(rows);
  // The backup curves are drawn in black first, so that the coloured current curves lie on top
  // where they coincide.
  if (g.backupValid) {
    Curve(dc, r, rows, a, false, true, RGB(0, 0, 0));
    Curve(dc, r, rows, a, true, true, RGB(0, 0, 0));
  }
  Curve(dc, r, rows, a, false, false, RGB(255, 0, 0));
  Curve(dc, r, rows, a, true, false, RGB(0, 255, 0));
  const RECT l = FrameRect(dialog, kLegend);
  const int w = l.right - l.left, h = l.bottom - l.top;
  SetBkMode(dc, TRANSPARENT);
  const struct {
    double at;
    COLORREF color;
    const char* format;
    double lo, hi;
  } keys[2] = {{0.3, RGB(255, 0, 0), ShowsN() ? "n   min=%.5g   max=%.5g" : "e1   min=%.5g   max=%.5g", g.min1, g.max1},
               {0.8, RGB(0, 255, 0), ShowsN() ? "k   min=%.5g   max=%.5g" : "e2   min=%.5g   max=%.5g", g.min2, g.max2}};
  // The positions are fractions of the legend's size: at a height of 40 the first line lies at 12
  // with its text from 4, the second at 32 with its text from 24.
  for (int k = 0; k < 2; ++k) {
    HPEN pen = CreatePen(PS_SOLID, 1, keys[k].color);
    HGDIOBJ old = SelectObject(dc, pen);
    const int y = l.top + static_cast<int>(keys[k].at * h);
    MoveToEx(dc, l.left, y, nullptr);
    LineTo(dc, l.left + static_cast<int>(0.08 * w), y);
    SelectObject(dc, old);
    DeleteObject(pen);
    char text[128];
    std::snprintf(text, sizeof text, keys[k].format, keys[k].lo, keys[k].hi);
    TextOut(dc, l.left + static_cast<int>(0.1 * w), l.top + static_cast<int>((k == 0 ? 0.1 : 0.6) * h), text,
            static_cast<int>(std::strlen(text)));
  }
  EndPaint(dialog, &ps);
}

// Turns a click into a list row: pixel to spectral value, then to a wavelength, then to the
// nearest row. With rows at 4000, 5000 and 6000, a click at 4600 passes the midpoint 4500, stops
// at 5500 and picks the second row.
void ClickInGraph(HWND dialog, POINT p) {
  const RECT r = FrameRect(dialog, kGraph);
  if (!PtInRect(r, p)) return;
  const std::vector<int> rows = SelectedIndices();
  if (rows.empty()) return;
  const Abscissa a = Range(rows);
  const double u = a.lo + (p.x - r.left) * (a.hi - a.lo) / std::max(1, static_cast<int>(r.right - r.left));
  const double wvl = SpectralToAngstrom(u);
  // The first row whose midpoint to the next lies above the clicked
  // wavelength (rows run in list order, ascending wavelength).
  int row = static_cast<int>(rows.size()) - 1;
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    const double mid = 0.5 * (Wavelength(rows[k]) + Wavelength(rows[k + 1]));
    if (mid > wvl) {
      row = static_cast<int>(k);
      break;
    }
  }
  // Leaves up to five rows visible above the chosen one.
  SendDlgItemMessage(dialog, kList, LB_SETTOPINDEX, static_cast<WPARAM>(std::max(0, row - 5)), 0);
  SendDlgItemMessage(dialog, kList, LB_SETCARETINDEX, static_cast<WPARAM>(row), 0);
  // Index -1 addresses all rows: the whole selection is cleared before the one row is selected.
  SendDlgItemMessage(dialog, kList, LB_SETSEL, 0, -1);
  SendDlgItemMessage(dialog, kList, LB_SETSEL, 1, row);
  InvalidateRect(dialog, nullptr, true);
}

// The wavelength indices of the list's selected rows.
std::vector<int> SelectedRows(HWND dialog) {
  const std::vector<int> rows = SelectedIndices();
  std::vector<int> out;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (SendDlgItemMessage(dialog, kList, LB_GETSEL, k, 0) > 0) out.push_back(rows[k]);
  return out;
}

// Edits all selected rows at once. The anchor row supplies the values shown, and a value changed
// there is written to each selected row.
void EditSelected(HWND dialog) {
  LayerBase* layer = g.layer;
  if (layer->gridTable == nullptr || layer->gridMode == 0) return;
  const LRESULT anchor = SendDlgItemMessage(dialog, kList, LB_GETANCHORINDEX, 0, 0);
  const std::vector<int> rows = SelectedIndices();
  if (anchor < 0 || anchor >= static_cast<LRESULT>(rows.size())) return;
  g.editIndex = rows[static_cast<std::size_t>(anchor)];
  // OptEditDlgProc reads the grid table at this index without a check of its own, so rows beyond
  // the table must be stopped here.
  if (g.editIndex >= layer->gridCount) return;
  if (DialogBoxParam("MODEL_OPTEDIT_DLG", dialog, OptEditDlgProc, g.editIndex) != IDOK) return;
  for (int i : SelectedRows(dialog)) {
    if (i >= layer->gridCount) continue;
    // Only a changed component is written. If 2.5 and 0.1 become 2.5 and 0.2, the rows all get 0.2
    // as second value and keep their own first values.
    if (g.edited1 != g.initial1) layer->gridTable[i].re = g.edited1;
    if (g.edited2 != g.initial2) layer->gridTable[i].im = g.edited2;
  }
}

// The least-squares polynomial of the order through the points, evaluated
// at x0; the abscissae are centred and scaled so that the normal equations
// stay well conditioned.
double PolyValue(const std::vector<double>& x, const std::vector<double>& y, int order, double x0) {
  const int n = static_cast<int>(x.size());
  // The number of coefficients, never more than the number of points: order 10 through 4 points is
  // fitted as a cubic with m = 4.
  const int m = std::min(order, n - 1) + 1;
  double mean = 0, scale = 0;
  for (double v : x) mean += v;
  mean /= n;
  for (double v : x) scale = std::max(scale, std::fabs(v - mean));
  if (scale == 0) scale = 1;
  // The normal equations as m rows of m + 1 numbers; the last column holds the right-hand side.
  std::vector<double> a(static_cast<std::size_t>(m * (m + 1)), 0.0);
  for (int k = 0; k < n; ++k) {
    // Abscissae 4000, 5000 and 6000 become -1, 0 and 1, so the powers stay within -1 to 1 instead
    // of growing with the order.
    const double t = (x[static_cast<std::size_t>(k)] - mean) / scale;
    std::vector<double> pw(static_cast<std::size_t>(m));
    double p = 1;
    for (int j = 0; j < m; ++j, p *= t) pw[static_cast<std::size_t>(j)] = p;
    for (int r = 0; r < m; ++r) {
      for (int c = 0; c < m; ++c) a[static_cast<std::size_t>(r * (m + 1) + c)] += pw[r] * pw[c];
      a[static_cast<std::size_t>(r * (m + 1) + m)] += pw[r] * y[static_cast<std::size_t>(k)];
    }
  }
  for (int c = 0; c < m; ++c) {  // Gaussian elimination with partial pivoting
    int piv = c;
    for (int r = c + 1; r < m; ++r)
      if (std::fabs(a[r * (m + 1) + c]) > std::fabs(a[piv * (m + 1) + c])) piv = r;
    for (int k = 0; k <= m; ++k) std::swap(a[c * (m + 1) + k], a[piv * (m + 1) + k]);
    const double d = a[c * (m + 1) + c];
    // No usable pivot is left in this column; the evaluation below then counts the coefficient as
    // 0.
    if (d == 0) continue;
    // Clears the column above the pivot as well as below it, so no back substitution is needed:
    // each coefficient is its right-hand side divided by its diagonal element.
    for (int r = 0; r < m; ++r) {
      if (r == c) continue;
      const double f = a[r * (m + 1) + c] / d;
      for (int k = c; k <= m; ++k) a[r * (m + 1) + k] -= f * a[c * (m + 1) + k];
    }
  }
  // x0 must be centred and scaled like the points, since the coefficients belong to the scaled
  // variable.
  const double t = (x0 - mean) / scale;
  double value = 0, p = 1;
  for (int j = 0; j < m; ++j, p *= t) {
    const double d = a[j * (m + 1) + j];
    value += (d != 0 ? a[j * (m + 1) + m] / d : 0.0) * p;
  }
  return value;
}

// Replaces each value in the range g.first to g.last by a polynomial fitted to a window of
// neighbouring points. The backup must already hold the current table.
void Smooth(int points, int order) {
  LayerBase* layer = g.layer;
  const int first = g.first, last = g.last;
  for (int e = first; e <= last && e < layer->gridCount; ++e) {
    int start = e - points / 2;
    // Near the ends the window is shifted, not shortened. For the range 0 to 19 and 10 points,
    // index 2 uses 0 to 9, index 10 uses 5 to 14 and index 18 uses 10 to 19.
    start = std::max(first, std::min(start, last - points + 1));
    std::vector<double> x, y1, y2;
    for (int i = start; i < start + points && i <= last; ++i) {
      x.push_back(AngstromToSpectral(Wavelength(i)));
      // Read from the backup, not the table: values already smoothed in this loop would otherwise
      // feed into the following windows.
      y1.push_back(g.backup[static_cast<std::size_t>(i)].re);
      y2.push_back(g.backup[static_cast<std::size_t>(i)].im);
    }
    const double x0 = AngstromToSpectral(Wavelength(e));
    layer->gridTable[e].re = PolyValue(x, y1, order, x0);
    layer->gridTable[e].im = PolyValue(x, y2, order, x0);
  }
}

// Text without a leading number gives 0, which the smoothing dialog then clamps to its lowest
// allowed value.
int IntOf(HWND dialog, int id) { return std::atoi(GetDlgItemTextS(dialog, id).c_str()); }

}  // namespace

INT_PTR OptEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const int i = static_cast<int>(lParam);
    char text[64];
    std::snprintf(text, sizeof text, "%.6g %s", AngstromToSpectral(Wavelength(i)), SpectralUnitSymbol());
    SetDlgItemText(dialog, 206, text);
    SetDlgItemText(dialog, 401, ShowsN() ? " &n =" : "e&1 =");
    SetDlgItemText(dialog, 402, ShowsN() ? " &k =" : "e&2 =");
    const Complex v = g.layer->gridTable[i];
    // Five digits are shown, so 2.345678 appears as 2.3457. The comparison value is read back from
    // that text; OK without typing therefore finds no change, and the table keeps 2.345678.
    std::snprintf(text, sizeof text, "%.5g", v.re);
    SetDlgItemText(dialog, 409, text);
    std::snprintf(text, sizeof text, "%.5g", v.im);
    SetDlgItemText(dialog, 410, text);
    // Read back, so that an untouched field counts as unchanged.
    g.initial1 = g.edited1 = std::atof(GetDlgItemTextS(dialog, 409).c_str());
    g.initial2 = g.edited2 = std::atof(GetDlgItemTextS(dialog, 410).c_str());
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  if (LOWORD(wParam) == IDOK) {
    g.edited1 = std::atof(GetDlgItemTextS(dialog, 409).c_str());
    g.edited2 = std::atof(GetDlgItemTextS(dialog, 410).c_str());
    EndDialog(dialog, IDOK);
    return 1;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return 1;
  }
  return 0;
}

INT_PTR PolySmoothDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(OptConstSmoothing.points));
    SetDlgItemText(dialog, 101, text);
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(OptConstSmoothing.order));
    SetDlgItemText(dialog, 102, text);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  if (LOWORD(wParam) == IDOK) {
    // At least 1 even for an empty range, so that the lower limit of the clamp below never exceeds
    // the upper one.
    const int size = std::max(1, g.last - g.first + 1);
    const int points = std::clamp(IntOf(dialog, 101), 1, size);
    // A polynomial needs one point more than its order. With 8 wavelengths, entries of 20 points
    // and order 9 become 8 points and order 7.
    const int order = std::clamp(std::min(IntOf(dialog, 102), points - 1), 0, 10);
    // The limited values are kept, not the typed ones, and appear when the dialog next opens.
    OptConstSmoothing.points = points;
    OptConstSmoothing.order = order;
    Smooth(points, order);
    EndDialog(dialog, IDOK);
    return 1;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return 1;
  }
  return 0;
}

INT_PTR OptConstDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The state outlives the dialog, so a backup from an earlier run, perhaps of another layer,
      // must be dropped before Fill looks at it.
      g.backupValid = false;
      EnableWindow(GetDlgItem(dialog, kRevert), false);
      SetWindowText(dialog, std::string("Optical Constants: ") + g.layer->LayerName());
      // A doubled ampersand shows as one; a single one marks the access key.
      SetDlgItemText(dialog, kEdit, ShowsN() ? "&Edit n && k" : "&Edit e1&&e2");
      if (g.layer->gridMode == 0) {
        EnableWindow(GetDlgItem(dialog, kEdit), false);
        EnableWindow(GetDlgItem(dialog, kSmooth), false);
      }
      Fill(dialog);
      return 1;
    }
    case WM_PAINT: OptConstDlgPaint(dialog); return 1;
    case WM_LBUTTONDOWN:
      ClickInGraph(dialog, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 1;
    case WM_COMMAND:
      break;
    default:
      return 0;
  }
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  switch (id) {
    case IDCANCEL:
      // Only closes the dialog: edits and smoothing are already in the layer's table and stay
      // there.
      EndDialog(dialog, 1);
      return 1;
    case kList:
      if (code == LBN_DBLCLK && g.layer->gridMode != 0) {
        EditSelected(dialog);
        Fill(dialog);
      } else {
        InvalidateRect(dialog, nullptr, true);
      }
      return 1;
    case kSmooth: {
      const std::vector<int> rows = SelectedRows(dialog);
      if (rows.empty() || g.layer->gridTable == nullptr) return 1;
      // Only the first and last selected rows count; the wavelengths between them are smoothed
      // even if their rows are not selected.
      g.first = rows.front();
      g.last = std::min(rows.back(), g.layer->gridCount - 1);
      // Must come before the smoothing dialog opens, because Smooth runs inside it on OK and takes
      // its input from this copy.
      g.backup.assign(g.layer->gridTable, g.layer->gridTable + g.layer->gridCount);
      g.backupValid = true;
      DialogBoxParam("MODEL_POLYSMOOTH_DLG", dialog, PolySmoothDlgProc, 0);
      EnableWindow(GetDlgItem(dialog, kRevert), true);
      Fill(dialog);
      return 1;
    }
    case kRevert:
      if (g.backupValid && g.layer->gridTable != nullptr) {
        const int n = std::min(g.layer->gridCount, static_cast<int>(g.backup.size()));
        // Puts back the whole table as it was before the last smoothing, so single points edited
        // since then return to their earlier values too.
        std::copy(g.backup.begin(), g.backup.begin() + n, g.layer->gridTable);
      }
      // Ends the use of the backup: Fill leaves it out of the ranges and the black curves
      // disappear.
      g.backupValid = false;
      EnableWindow(GetDlgItem(dialog, kRevert), false);
      Fill(dialog);
      return 1;
    case kOptConstDlgSave:
      if (OptConstSave(g.layer, 0) != 0) EndDialog(dialog, 0);
      else
        SetFocus(GetDlgItem(dialog, kOptConstDlgSave));
      return 1;
    case kEdit:
      EditSelected(dialog);
      Fill(dialog);
      return 1;
    case kCopy:
      // The header control's text becomes the first line, so the copied columns carry the same
      // names and unit as the list.
      CopyOptConstToClipboard(g.layer, GetDlgItemTextS(dialog, kHeader));
      return 1;
    default:
      return 0;
  }
}

int ModelOptConstDialog(HWND owner) {
  // Without a valid model or layer the result is 1, the same as after Cancel.
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return 1;
  LayerBase* layer = Model_Layer(Models[CurrentModelIndex], CurrentLayerIndex);
  if (layer == nullptr) return 1;
  // Must live until the dialog has closed, since its procedures read the wavelengths and values
  // through g.cx.
  const EntryContext entry;
  g.layer = layer;
  const INT_PTR r = DialogBoxParam("MODEL_OPT_CONST_DLG", owner, OptConstDlgProc, 0);
  g.layer = nullptr;
  return static_cast<int>(r);
}

void CopyOptConstToClipboard(LayerBase* layer, const std::string& header) {
  if (layer == nullptr) return;
  const EntryContext entry;
  std::string text = header;
  // A reciprocal unit gets three fixed decimals, other units five significant digits; the values
  // themselves carry nine digits, more than the list shows.
  const char* format = ReciprocalUnit() ? "\n%.3f\t%.9g\t%.9g" : "\n%.5g\t%.9g\t%.9g";
  for (int i : SelectedIndices()) {
    const double wvl = Wavelength(i);
    const Complex v = ValueAt(layer, wvl);
    text += Format(format, AngstromToSpectral(wvl), v.re, v.im);
  }
  if (!SetClipboardText(text)) ShowErrorBox("Not enough memory");
}

void OptConstToClipboard() {
  constexpr std::size_t kRoom = 64000;
  const EntryContext entry;
  std::string text;
  if (CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount) {
    Model& m = Models[CurrentModelIndex];
    if (m.layerCount > 0) {
      // Back-side layers have negative numbers. With 2 back layers and 4 others the range is -2 to
      // 3, so 7 becomes 3; the correction is stored in the global index itself.
      CurrentLayerIndex = std::clamp(CurrentLayerIndex, -m.backCount, m.layerCount - 1);
      LayerBase* layer = Model_Layer(m, CurrentLayerIndex);
      if (layer != nullptr) {
        text = std::string("Optical Constants for: ") + layer->LayerName() + "\n\n";
        text += std::string(SpectralUnitSymbol()) + (ShowsN() ? "\tn\tk" : "\te1\te2");
        for (int i : SelectedIndices()) {
          const double wvl = Wavelength(i);
          const Complex v = ValueAt(layer, wvl);
          const std::string line = Format("\n%.6g\t%.5g\t%.5g", AngstromToSpectral(wvl), v.re, v.im);
          // Stops at a whole line, so a long list loses its last wavelengths but never ends in
          // half a row.
          if (text.size() + line.size() >= kRoom) break;
          text += line;
        }
      }
    }
  }
  SetClipboardText(text);
}

// Works in the caller's context, not in g.cx, so it needs no EntryContext; the index is passed on
// as it is, without the clamping done for the clipboard.
Complex LayerEpsByIndex(CalcContext& cx, int index, double wvl) {
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return {1.0, 0.0};
  LayerBase* layer = Model_Layer(Models[CurrentModelIndex], index);
  return layer != nullptr ? LayerEpsAt(cx, layer, wvl) : Complex{1.0, 0.0};
}

Complex LayerNByIndex(CalcContext& cx, int index, double wvl) {
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return {1.0, 0.0};
  LayerBase* layer = Model_Layer(Models[CurrentModelIndex], index);
  // Always derives N from epsilon, whichever form the program currently displays.
  return layer != nullptr ? ComplexSqrt(LayerEpsAt(cx, layer, wvl)) : Complex{1.0, 0.0};
}

void AnnounceAllLayerTables() { AllocAllWvlCaches(); }

// Also clears the layer and the context, so it must not run while the dialog is open.
void OptConstDlg_ResetForTests() {
  g = OptConstState{};
  OptConstSmoothing = OptConstSmoothingRecord{};
}
