/*
 * Runs the modal dialogs that edit the graph's settings. Each public function hands a template
 * name and a dialog procedure to GraphDialogsRun, which repaints the graph after the dialog
 * closes, whatever the outcome. The procedures load their controls from the shared graph state on
 * WM_INITDIALOG and write it back on OK. The legend dialog differs: it changes entries while it is
 * still open. Control ids tie the code to the dialog templates, so both must change together.
 */
#include "graphs/graph_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dialog_helpers.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "graphs/graph_derivative.h"
#include "graphs/graph_page.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "platform/draw/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/owner_draw.h"
#include "platform/ui/window_dc.h"

using namespace platform;

namespace {
// Number fields are read as texts of at most 27 characters.
std::string Field(HWND d, int id) {
  char text[28] = {};
  GetDlgItemText(d, id, text, sizeof text);
  return text;
}
// Text that is no number, or an empty field, reads as 0, and trailing text is ignored ("12abc"
// gives 12). A caller that needs a range has to clamp the result itself.
double Number(HWND d, int id) { return std::atof(Field(d, id).c_str()); }
void SetNumber(HWND d, int id, const char* fmt, double v) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  SetDlgItemText(d, id, text);
}
void Check(HWND d, int id, int on) { CheckDlgButton(d, id, on ? BST_CHECKED : 0); }
int Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED ? 1 : 0; }

// Returns 1 only when the procedure ended with 1. Cancel, a reset button and a dialog that could
// not be created all give 0, so callers cannot tell these apart.
int GraphDialogsRun(const char* name, DLGPROC proc) {
  const INT_PTR r = DialogBoxParam(name, MainWindowHandle.load(), proc, 0);
  GraphRepaint();
  return r == 1 ? 1 : 0;
}

// Control ids of one axis. The rows of kAxes follow the order x, first y, second y, which must
// match the order in which Axes fills its output, as both are indexed by the same i.
struct AxisControls {
  int autoOn, manual, min, max, divisions, precision, scale;
};
constexpr AxisControls kAxes[3] = {{1100, 1101, 1102, 1103, 1140, 1104, 1105},
                                   {1110, 1111, 1112, 1113, 1141, 1114, 1115},
                                   {1120, 1121, 1122, 1123, 1142, 1124, 1125}};

// Pointers into a view, so that one loop can serve the three axes. They are valid only while that
// view exists, and writing through them changes it directly.
struct AxisFields {
  std::int32_t* autoScale;
  double* min;
  double* max;
  std::int32_t* divisions;
  char* precision;
  float* scale;
};
template <typename View>
void Axes(View& v, AxisFields out[3]) {
  out[0] = {&v.AutoScaleX, &v.XMin, &v.XMax, &v.XDivisions, v.XPrecision, &v.XTickLabelSize};
  out[1] = {&v.AutoScaleY1, &v.Y1Min, &v.Y1Max, &v.Y1Divisions, v.Y1Precision, &v.Y1TickLabelSize};
  out[2] = {&v.AutoScaleY2, &v.Y2Min, &v.Y2Max, &v.Y2Divisions, v.Y2Precision, &v.Y2TickLabelSize};
}
}  // namespace

void GraphScaleDlgFill(HWND d, const GraphView& view) {
  // Axes hands out writable pointers, so the constant view is copied first; nothing done here can
  // reach the caller's view.
  GraphView v = view;
  Check(d, 1106, v.LogScaleY);
  Check(d, 3000, v.LogScaleX);
  Check(d, 1130, v.ShowGridX);
  Check(d, 1131, v.ShowGridY);
  Check(d, 1132, v.ShowTicksX);
  Check(d, 1133, v.ShowTicksY1);
  Check(d, 1134, v.ShowTicksY2);
  AxisFields f[3];
  Axes(v, f);
  for (int i = 0; i < 3; ++i) {
    const AxisControls& c = kAxes[i];
    Check(d, c.autoOn, *f[i].autoScale);
    Check(d, c.manual, !*f[i].autoScale);
    SetNumber(d, c.min, "%g", *f[i].min);
    SetNumber(d, c.max, "%g", *f[i].max);
    SetNumber(d, c.divisions, "%.0f", *f[i].divisions);
    // The leading percent sign is hidden from the user: "%.2f" appears as ".2f", and
    // GraphScaleDlgRead puts the sign back.
    SetDlgItemText(d, c.precision, f[i].precision[0] == '%' ? f[i].precision + 1 : f[i].precision);
    SetNumber(d, c.scale, "%.1f", *f[i].scale);
  }
}

// Limits and divisions are stored as typed. For a manual axis it is GraphAxis_Setup that later
// replaces a maximum not above the minimum and raises divisions below 1 to 1.
void GraphScaleDlgRead(HWND d, GraphView& v) {
  v.LogScaleY = Checked(d, 1106);
  v.LogScaleX = Checked(d, 3000);
  v.ShowGridX = Checked(d, 1130);
  v.ShowGridY = Checked(d, 1131);
  v.ShowTicksX = Checked(d, 1132);
  v.ShowTicksY1 = Checked(d, 1133);
  v.ShowTicksY2 = Checked(d, 1134);
  AxisFields f[3];
  Axes(v, f);
  for (int i = 0; i < 3; ++i) {
    const AxisControls& c = kAxes[i];
    *f[i].autoScale = Checked(d, c.autoOn);
    *f[i].min = Number(d, c.min);
    *f[i].max = Number(d, c.max);
    *f[i].divisions = static_cast<std::int32_t>(Number(d, c.divisions));
    // only one floating conversion may become the tick format
    char format[64];
    // ".2f" becomes "%.2f". A text that fails the check leaves the previous format in place,
    // without a message. The copy is cut to 19 characters because the precision fields hold 20
    // with the terminator.
    std::snprintf(format, sizeof format, "%%%s", Field(d, c.precision).c_str());
    if (GraphTickFormatValid(format)) std::snprintf(f[i].precision, 20, "%.19s", format);
    *f[i].scale = static_cast<float>(Number(d, c.scale));
  }
}

INT_PTR GraphScaleDlgProc(HWND d, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CenterWindow(d);
    if (GraphViewLive) GraphScaleDlgFill(d, *GraphViewLive);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  switch (LOWORD(wp)) {
    case IDOK:
      if (GraphViewLive) GraphScaleDlgRead(d, *GraphViewLive);
      // The titles and labels are redone after the view has been read and before the dialog ends,
      // so the repaint in GraphDialogsRun finds them up to date.
      GraphQuantityTitles();
      GraphAxisLabels();
      EndDialog(d, 1);
      return 1;
    case 1150:
      // Resets the scaling without reading the controls, so anything typed is dropped. It ends
      // with 0 like Cancel, yet the graph is still repainted.
      if (GraphViewLive) GraphView_ResetScaling(GraphViewLive, 0);
      EndDialog(d, 0);
      return 1;
    case IDCANCEL:
      EndDialog(d, 0);
      return 1;
    default:
      return 0;
  }
}

int ShowGraphScaleDialog() { return GraphDialogsRun("GRAPH_GRSCALE_DLG", &GraphScaleDlgProc); }

// Edits the curve options together with the derivative settings that GraphWindowDerivative uses.
// Nothing is stored before OK, so Cancel has nothing to undo.
INT_PTR Graph2DStyleDlgProc(HWND d, UINT msg, WPARAM wp, LPARAM) {
  GraphSelection& s = GraphSel;
  if (msg == WM_INITDIALOG) {
    CenterWindow(d);
    Check(d, 201, s.dblyaxis);
    Check(d, 202, s.byangle);
    Check(d, 203, s.trajplot);
    Check(d, 3101, s.exchangexy);
    Check(d, 302, s.revx);
    Check(d, 303, s.revy1);
    Check(d, 3000, s.revy2);
    Check(d, 204, s.derivplot);
    for (const char* t : {"0", "1", "2", "3"})
      SendDlgItemMessage(d, 205, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    // The list holds 0 to 3 in order, so the position of an item is also the derivative order; the
    // OK branch relies on this when it reads the selection back.
    SendDlgItemMessage(d, 205, CB_SETCURSEL, static_cast<WPARAM>(derivorder), 0);
    SendDlgItemMessage(d, 206, EM_LIMITTEXT, 2, 0);
    SetNumber(d, 206, "%.0f", derivpts);
    SetNumber(d, 207, "%.0f", derivpolydegree);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  if (LOWORD(wp) == IDOK) {
    s.dblyaxis = Checked(d, 201);
    s.byangle = Checked(d, 202);
    s.trajplot = Checked(d, 203);
    s.exchangexy = Checked(d, 3101);
    s.revx = Checked(d, 302);
    s.revy1 = Checked(d, 303);
    s.revy2 = Checked(d, 3000);
    s.derivplot = Checked(d, 204);
    const LRESULT order = SendDlgItemMessage(d, 205, CB_GETCURSEL, 0, 0);
    // A negative answer means that nothing is selected; the previous order then stays.
    if (order >= 0) derivorder = static_cast<int>(order);
    derivpts = static_cast<int>(Number(d, 206));
    derivpolydegree = static_cast<int>(Number(d, 207));
    // The degree is settled before the points, whose minimum depends on it: a polynomial of degree
    // p needs at least p + 1 points. Order 3 with degree 2 and 3 points becomes degree 3 with 4
    // points. The upper limits match the room in GraphDerivCoef and the window arrays. With the
    // derivative plot off, the typed numbers are kept unchanged, and GraphWindowDerivative applies
    // its own bounds.
    if (s.derivplot) {
      if (derivpolydegree < derivorder) derivpolydegree = derivorder;
      if (derivpolydegree > 10) derivpolydegree = 10;
      if (derivpts < derivorder + 1) derivpts = derivorder + 1;
      if (derivpts < derivpolydegree + 1) derivpts = derivpolydegree + 1;
      if (derivpts > 100) derivpts = 100;
    }
    GraphRefresh(0);
    GraphRepaint();
    EndDialog(d, 1);
    return 1;
  }
  if (LOWORD(wp) == IDCANCEL) {
    EndDialog(d, 0);
    return 1;
  }
  return 0;
}

int Graph2DDialog() { return GraphDialogsRun("GRAPH_GR2D_DLG", &Graph2DStyleDlgProc); }

namespace {
INT_PTR Graph3DDlgProc(HWND d, UINT msg, WPARAM wp, LPARAM) {
  GraphSelection& s = GraphSel;
  if (msg == WM_INITDIALOG) {
    CenterWindow(d);
    SetNumber(d, 301, "%.3g", s.elevation3d);
    Check(d, 302, s.rev3dx);
    Check(d, 303, s.rev3dy);
    Check(d, 3000, s.rev3dz);
    Check(d, 304, s.color3d);
    Check(d, 3104, GraphSet.surfaceGray3d == 0);
    Check(d, 3105, GraphSet.surfaceGray3d != 0);
    Check(d, 3101, s.exchangexy);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  if (LOWORD(wp) == IDOK) {
    double e = Number(d, 301);
    // Holds the elevation within 10 to 60: 75 becomes 60, and an empty field, which reads as 0,
    // becomes 10.
    s.elevation3d = e < 10 ? 10 : (e > 60 ? 60 : e);
    s.rev3dx = Checked(d, 302);
    s.rev3dy = Checked(d, 303);
    s.rev3dz = Checked(d, 3000);
    s.color3d = Checked(d, 304);
    // The two buttons describe one setting. If neither is checked the result is 0, the same as for
    // button 3104.
    GraphSet.surfaceGray3d = Checked(d, 3104) ? 0 : Checked(d, 3105);
    s.exchangexy = Checked(d, 3101);
    GraphRepaint();
    EndDialog(d, 1);
    return 1;
  }
  if (LOWORD(wp) == IDCANCEL) {
    EndDialog(d, 0);
    return 1;
  }
  return 0;
}

struct TitleField {
  int text, size;
};
// Row order is main title, x, first y, second y. TitleSlot, TitleSize and GraphGeom.titleFocus use
// the same numbering, so a new order has to be made in all of them.
constexpr TitleField kTitleFields[4] = {{1000, 1001}, {302, 1003}, {303, 1005}, {201, 1007}};

// Returns the live text buffer, not a copy. The OK branch writes up to kGraphTitleChars bytes into
// it, terminator included, so each buffer needs that much room.
char* TitleSlot(int i) {
  switch (i) {
    case 0: return GraphMainTitle.load();
    case 1: return GraphXTitle.load();
    case 2: return Y1Label;
    default: return GraphY2Title.load();
  }
}
// Needs a live view: GraphViewLive is dereferenced without a test, so the titles dialog may only
// be opened once a view exists.
float* TitleSize(int i) {
  GraphView& v = *GraphViewLive;
  float* sizes[4] = {&v.TitleSize, &v.XTitleSize, &v.Y1TitleSize, &v.Y2TitleSize};
  return sizes[i];
}

INT_PTR GraphTitlesDlgProc(HWND d, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CenterWindow(d);
    for (int i = 0; i < 4; ++i) {
      SendDlgItemMessage(d, kTitleFields[i].text, EM_LIMITTEXT, kGraphTitleChars - 1, 0);
      SetDlgItemText(d, kTitleFields[i].text, TitleSlot(i));
      SetNumber(d, kTitleFields[i].size, "%.1f", *TitleSize(i));
    }
    // titleFocus selects the field that starts with the focus and its text selected. A value
    // outside 0 to 3 falls back to the main title.
    const int focus = GraphGeom.titleFocus >= 0 && GraphGeom.titleFocus < 4 ? GraphGeom.titleFocus : 0;
    HWND field = GetDlgItem(d, kTitleFields[focus].text);
    SetFocus(field);
    SendMessage(field, EM_SETSEL, 0, -1);
    return 0;  // the focus is set
  }
  if (msg != WM_COMMAND) return 0;
  if (LOWORD(wp) == IDOK) {
    for (int i = 0; i < 4; ++i) {
      // The title is passed as an argument to "%s", not as the format, so a percent sign typed by
      // the user stays plain text.
      std::snprintf(TitleSlot(i), kGraphTitleChars, "%s", GetDlgItemTextS(d, kTitleFields[i].text).c_str());
      *TitleSize(i) = static_cast<float>(Number(d, kTitleFields[i].size));
    }
    // Cleared on OK and on Cancel alike, so that the choice of a field holds for one opening only.
    GraphGeom.titleFocus = 0;
    EndDialog(d, 1);
    return 1;
  }
  if (LOWORD(wp) == IDCANCEL) {
    GraphGeom.titleFocus = 0;
    EndDialog(d, 0);
    return 1;
  }
  return 0;
}

// Callback for EnumFontFamilies; data carries the address of the name list. It keeps TrueType
// faces only, up to 120, each cut to 32 characters. Returning 1 continues the enumeration, so
// faces beyond the limit are passed over rather than ending it.
int CollectFace(const LOGFONT* font, const TEXTMETRIC*, DWORD type, LPARAM data) {
  auto* names = reinterpret_cast<std::vector<std::string>*>(data);
  if ((type & TRUETYPE_FONTTYPE) && names->size() < 120) names->push_back(std::string(font->lfFaceName).substr(0, 32));
  return 1;
}

INT_PTR GraphFontDlgProc(HWND d, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CenterWindow(d);
    std::vector<std::string> names;
    HWND graph = static_cast<HWND>(GraphWindowHandle);
    // Without a graph window a small recording context stands in for the enumeration. The two
    // kinds are given up differently: a context from GetDC is released to its window, a created
    // one is deleted.
    HDC dc = graph ? GetDC(graph) : CreateRecordingDC(100, 100, 96);
    EnumFontFamilies(dc, nullptr, &CollectFace, reinterpret_cast<LPARAM>(&names));
    if (graph) ReleaseDC(graph, dc);
    else DeleteDC(dc);
    for (const std::string& n : names) SendDlgItemMessage(d, 502, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    // Searches the whole list. If the current font is not in it, the answer is -1, and setting
    // that as the selection leaves no font selected; OK then asks for one and keeps the dialog
    // open.
    const LRESULT at = SendDlgItemMessage(d, 502, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(GraphSet.fontName));
    SendDlgItemMessage(d, 502, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  if (LOWORD(wp) == IDOK) {
    const LRESULT at = SendDlgItemMessage(d, 502, LB_GETCURSEL, 0, 0);
    if (at < 0) {
      ShowErrorBox("Must select a font");
      return 1;
    }
    // LB_GETTEXT takes no buffer length. The 32-character cut in CollectFace is what makes 64
    // bytes enough here.
    char name[64] = {};
    SendDlgItemMessage(d, 502, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name));
    // A longer face name is cut to the room of the setting.
    std::snprintf(GraphSet.fontName, sizeof GraphSet.fontName, "%.*s", static_cast<int>(sizeof GraphSet.fontName) - 1, name);
    EndDialog(d, 1);
    return 1;
  }
  if (LOWORD(wp) == IDCANCEL) {
    EndDialog(d, 0);
    return 1;
  }
  return 0;
}
}  // namespace

int Graph3DDlg() { return GraphDialogsRun("GRAPH_GR3D_DLG", &Graph3DDlgProc); }
int GraphTitlesDlg() { return GraphDialogsRun("GRAPH_GRTITLE_DLG", &GraphTitlesDlgProc); }
int GraphFontDlg() { return GraphDialogsRun("GRAPH_GRFONT_DLG", &GraphFontDlgProc); }

namespace {
// Selected entries of the legend list, as legend entry numbers.
std::vector<int> SelectedEntries(HWND d) {
  // The list allows several selections, so reading it takes two steps: first the positions, then
  // the entry number stored with each item. A position need not equal the entry number. An error
  // count, being negative, gives an empty result.
  const LRESULT n = SendDlgItemMessage(d, 902, LB_GETSELCOUNT, 0, 0);
  std::vector<int> items(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (n > 0) SendDlgItemMessage(d, 902, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(items.data()));
  std::vector<int> entries;
  for (int item : items)
    entries.push_back(static_cast<int>(SendDlgItemMessage(d, 902, LB_GETITEMDATA, static_cast<WPARAM>(item), 0)));
  return entries;
}

// Bit 0 of the flags marks an entry drawn without a symbol or line, bit 1 a disabled one. Choosing
// "none" in the style list changes bit 0 only.
bool NoneOrDisabled(int e) { return (GraphLegends.flags[e] & 3) != 0; }

// Style indices from -12 to 5 become list positions 0 to 17 by adding 12, and 18 stands for
// "none". The style handler and DrawLegendItem subtract the 12 again, so the offset must agree in
// all three places.
int StyleEntry(int e) { return NoneOrDisabled(e) ? 18 : GraphStyleIndex(GraphLegends.symbol[e]) + 12; }

// The first selected entry's text, colour and style into the controls.
void ShowEntry(HWND d) {
  // With several entries selected, the controls show the first one only, although a later edit
  // applies to the whole selection. With none selected the controls keep what they showed.
  const std::vector<int> sel = SelectedEntries(d);
  if (sel.empty()) return;
  const int e = sel.front();
  SetDlgItemText(d, 901, GraphLegends.text[e]);
  EnableWindow(GetDlgItem(d, 901), true);
  SendDlgItemMessage(d, 903, CB_SETCURSEL, static_cast<WPARAM>(GraphColorIndex(GraphLegends.color[e])), 0);
  SendDlgItemMessage(d, 904, CB_SETCURSEL, static_cast<WPARAM>(StyleEntry(e)), 0);
}

// A sample of a style in a rectangle: its symbol at a tenth of the width
// and its line from half to nine tenths, in the entry's colour.
void DrawSample(HDC dc, const RECT& r, int style, int color) {
  const COLORREF c = GraphPaletteColor(color);
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HBRUSH brush = CreateSolidBrush(c);
  // The old pen and brush are kept so that they can be selected back before the new ones are
  // deleted; an object must not be deleted while a device context still uses it.
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  const int w = r.right - r.left, y = (r.top + r.bottom) / 2;
  GraphLine_SkipSetup(1, 1);
  // Styles -12 to -7 give a symbol alone, -6 to -1 a symbol and a line, 0 and above a line alone.
  // Style -3 draws symbol -9 at the left and then a line of style 0; style -8 draws only its
  // symbol.
  if (style < 0) GraphLine_Start(dc, r.left + w / 10, y, style <= -7 ? style : style - 6);
  if (style > -7) {
    GraphLine_Start(dc, r.left + w / 2, y, style < 0 ? 0 : style);
    GraphLine_To(r.left + w * 9 / 10, y);
  }
  SelectObject(dc, oldPen);
  HGDIOBJ current = SelectObject(dc, oldBrush);
  if (current == brush) DeleteObject(brush);  // a hollow symbol replaced and deleted it
  DeleteObject(pen);
}

void DrawLegendItem(const DRAWITEMSTRUCT& di) {
  // An empty list still asks for drawing, with an item number of -1, to show the focus. There is
  // no entry to look up then.
  if (static_cast<int>(di.itemID) < 0) return;
  HDC dc = di.hDC;
  const bool selected = (di.itemState & ODS_SELECTED) != 0;
  const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  HBRUSH bg = CreateSolidBrush(back);
  FillRect(dc, &di.rcItem, bg);
  DeleteObject(bg);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  const int sampleWidth = 5 * tm.tmAveCharWidth;
  RECT sample = di.rcItem;
  sample.left = sample.right - sampleWidth;
  // List 902 finds its entry through the item data, while the two drop-down lists 903 and 904 use
  // the position of the item itself as colour or style.
  if (di.CtlID == 902) {
    const int e = static_cast<int>(di.itemData);
    const bool disabled = (GraphLegends.flags[e] & 2) != 0;
    const char* text = disabled ? "<disabled>" : (GraphLegends.text[e][0] ? GraphLegends.text[e] : "<blank>");
    TextOut(dc, di.rcItem.left + 2, di.rcItem.top, text, static_cast<int>(std::strlen(text)));
    if (NoneOrDisabled(e)) {
      TextOut(dc, sample.left, di.rcItem.top, "none", 4);
    } else {
      DrawSample(dc, sample, GraphStyleIndex(GraphLegends.symbol[e]), GraphLegends.color[e]);
    }
  } else if (di.CtlID == 904) {
    const int entry = static_cast<int>(di.itemID);
    if (entry == 18) {
      TextOut(dc, di.rcItem.left, di.rcItem.top, "  none", 6);
    } else if (entry > 18) {
      TextOut(dc, di.rcItem.left, di.rcItem.top, "  ??", 4);
    } else {
      DrawSample(dc, di.rcItem, entry - 12, 0);
    }
  } else if (di.CtlID == 903) {
    // The swatch receives the selected and focused state itself, so this branch returns before the
    // common focus rectangle is drawn.
    GraphColorSwatch_Draw({dc, di.rcItem, static_cast<long>(di.itemID), (di.itemState & (ODS_SELECTED | ODS_FOCUS)) != 0});
    return;
  }
  if (di.itemState & ODS_FOCUS) DrawFocusRect(dc, &di.rcItem);
}

// Value of blackLegends when the legend dialog opened. OK compares against it and asks for a
// legend rebuild only if the setting really changed.
int g_blackWas = 0;

// Text, colour, style and line weight are written as soon as their controls change, and Cancel
// does not take them back. The black and hidden switches, the legend size and the point skip wait
// for OK.
INT_PTR GraphLegendDlgProc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      CenterWindow(d);
      SendDlgItemMessage(d, 901, EM_LIMITTEXT, 50, 0);
      // The strings are empty because DrawLegendItem paints these lists; the items only supply
      // positions: 8 colours here, and below 19 styles, of which the last, 18, is "none".
      for (int i = 0; i < 8; ++i) SendDlgItemMessage(d, 903, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
      for (int i = 0; i <= 18; ++i) SendDlgItemMessage(d, 904, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
      for (int i = 1; i <= 10; ++i) {
        const std::string t = std::to_string(i);
        SendDlgItemMessage(d, 2903, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
      }
      for (int e = 0; e < GraphCurves.legendCount && e < kGraphMaxLegends; ++e) {
        const LRESULT at = SendDlgItemMessage(d, 902, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GraphLegends.text[e]));
        // The entry number is attached to the position that LB_ADDSTRING returned, so
        // SelectedEntries and the drawing code find the right entry wherever the list places the
        // item.
        SendDlgItemMessage(d, 902, LB_SETITEMDATA, static_cast<WPARAM>(at), e);
      }
      if (GraphCurves.legendCount > 0) SendDlgItemMessage(d, 902, LB_SETSEL, 1, 0);
      ShowEntry(d);
      SendDlgItemMessage(d, 2903, CB_SETCURSEL, static_cast<WPARAM>(GraphViewLive->LineWeight - 1), 0);
      g_blackWas = GraphSel.blackLegends;
      Check(d, 905, GraphSel.blackLegends);
      Check(d, 906, GraphGeom.legendHidden);
      SetNumber(d, 908, "%.1f", GraphViewLive->LegendSize);
      SetNumber(d, 2905, "%.0f", GraphViewLive->LineSkipPts);
      return 1;
    }
    case WM_DRAWITEM:
      DrawLegendItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return 1;
    case WM_VKEYTOITEM:
      // Backspace or Delete in the list empties the text of the selected entries, which then
      // appear as "<blank>". Returning -2 tells the list that the key is dealt with, -1 leaves it
      // to the default handling.
      if (LOWORD(wp) == VK_BACK || LOWORD(wp) == VK_DELETE) {
        for (int e : SelectedEntries(d)) GraphLegends.text[e][0] = '\0';
        InvalidateRect(GetDlgItem(d, 902), nullptr, true);
        return -2;
      }
      return -1;
    case WM_COMMAND:
      break;
    default:
      return 0;
  }
  const int id = LOWORD(wp), code = HIWORD(wp);
  const std::vector<int> sel = SelectedEntries(d);
  if (id == 901 && code == EN_CHANGE) {
    char text[kGraphLegendChars] = {};
    GetDlgItemText(d, 901, text, sizeof text);  // at most 49 characters
    // ShowEntry fills the text field too, and that also raises EN_CHANGE. The text then equals
    // that of the first selected entry, so nothing is written. Without this test, merely selecting
    // several entries would give them all the text of the first.
    if (!sel.empty() && std::strcmp(text, GraphLegends.text[sel.front()]) != 0) {
      for (int e : sel) std::snprintf(GraphLegends.text[e], kGraphLegendChars, "%s", text);
      InvalidateRect(GetDlgItem(d, 902), nullptr, true);
    }
    return 1;
  }
  if (id == 902 && code == LBN_SELCHANGE) {
    ShowEntry(d);
    return 1;
  }
  if (id == 903 && code == CBN_SELCHANGE) {
    const LRESULT c = SendDlgItemMessage(d, 903, CB_GETCURSEL, 0, 0);
    for (int e : sel) GraphLegends.color[e] = static_cast<std::uint8_t>(GraphColorIndex(static_cast<int>(c)));
    InvalidateRect(GetDlgItem(d, 902), nullptr, true);
    return 1;
  }
  if (id == 904 && code == CBN_SELCHANGE) {
    const int entry = static_cast<int>(SendDlgItemMessage(d, 904, CB_GETCURSEL, 0, 0));
    for (int e : sel) {
      // Symbol 6 is one past the last line style and matches position 18 under the offset of 12.
      // Picking a real style clears bit 0 but leaves the disabled bit alone, so a disabled entry
      // stays disabled.
      if (entry == 18) {
        GraphLegends.flags[e] |= 1;
        GraphLegends.symbol[e] = 6;
      } else {
        GraphLegends.flags[e] &= static_cast<std::uint8_t>(~1u);
        GraphLegends.symbol[e] = static_cast<std::int8_t>(GraphStyleIndex(entry - 12));
      }
    }
    InvalidateRect(GetDlgItem(d, 902), nullptr, true);
    return 1;
  }
  if (id == 2903 && code == CBN_SELCHANGE) {
    // The list holds the weights 1 to 10, so the weight is the position plus one; the opening code
    // subtracts the one again.
    GraphViewLive->LineWeight = static_cast<int>(SendDlgItemMessage(d, 2903, CB_GETCURSEL, 0, 0)) + 1;
    return 1;
  }
  if (id == IDOK) {
    GraphSel.blackLegends = Checked(d, 905);
    if (GraphSel.blackLegends != g_blackWas) GraphSel.rebuildLegends = 1;
    GraphGeom.legendHidden = Checked(d, 906);
    GraphViewLive->LegendSize = static_cast<float>(Number(d, 908));
    const int skip = static_cast<int>(Number(d, 2905));
    GraphViewLive->LineSkipPts = skip < 0 ? 0 : skip;
    EndDialog(d, 1);
    return 1;
  }
  // Puts back the default size, weight, skip and place of the legend, and requests a rebuild of
  // its entries. Both positions name the same spot: 0.65 and 0.2 of a 10000 by 6000 page are 6500
  // and 1200. The dialog ends with 0, as after Cancel.
  if (id == 31110) {
    GraphSel.rebuildLegends = 1;
    GraphViewLive->LegendSize = 100;
    GraphViewLive->LineWeight = 1;
    GraphViewLive->LineSkipPts = 0;
    GraphGeom.legendFrac[0] = 0.65;
    GraphGeom.legendFrac[1] = 0.2;
    GraphGeom.legendPos[0] = 6500;
    GraphGeom.legendPos[1] = 1200;
    EndDialog(d, 0);
    return 1;
  }
  if (id == IDCANCEL) {
    EndDialog(d, 0);
    return 1;
  }
  return 0;
}
}  // namespace

int GraphLegendDlg() { return GraphDialogsRun("GRAPH_GRLEG_DLG", &GraphLegendDlgProc); }

namespace {
// The place in each array is the value of the setting: button 605 stands for kind 3, and button
// 3007 for side 2.
constexpr int kKindButtons[4] = {601, 602, 603, 605};
constexpr int kSideButtons[3] = {3010, 3011, 3007};

// What Cancel puts back.
struct ClassOptions {
  int kind, side, ambient;
  double wavelength;
};
// A single copy serves the three dialogs that use it, which works because they are modal and each
// calls Remember when it opens.
ClassOptions g_remembered{};

void Remember() {
  g_remembered = {GraphSel.optConstKind, GraphSel.filmSide, GraphSel.showAmbient, GraphSel.depthWavelength};
}
void Restore() {
  GraphSel.optConstKind = g_remembered.kind;
  GraphSel.filmSide = g_remembered.side;
  GraphSel.showAmbient = g_remembered.ambient;
  GraphSel.depthWavelength = g_remembered.wavelength;
}

void ShowStack(HWND d) {
  for (int i = 0; i < 3; ++i) Check(d, kSideButtons[i], GraphSel.filmSide == i);
  Check(d, 3006, GraphSel.showSubstrate);
  Check(d, 3004, GraphSel.showAmbient);
}
void ReadStack(HWND d) {
  // If no side button is checked, the previous side stays.
  for (int i = 0; i < 3; ++i)
    if (Checked(d, kSideButtons[i])) GraphSel.filmSide = i;
  GraphSel.showSubstrate = Checked(d, 3006);
  GraphSel.showAmbient = Checked(d, 3004);
}
// Looks only at the first kinds buttons and returns 0 if none of them is checked. The depth dialog
// passes 3, which leaves out button 605.
int CheckedKind(HWND d, int kinds) {
  for (int k = 0; k < kinds; ++k)
    if (Checked(d, kKindButtons[k])) return k;
  return 0;
}

// withStack: the film stack and media too (the all-layers dialog).
INT_PTR OptConstProc(HWND d, UINT msg, WPARAM wp, bool withStack) {
  if (msg == WM_INITDIALOG) {
    CenterWindow(d);
    Remember();
    for (int k = 0; k < 4; ++k) Check(d, kKindButtons[k], GraphSel.optConstKind == k);
    if (withStack) ShowStack(d);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  if (LOWORD(wp) == IDOK) {
    GraphSel.optConstKind = CheckedKind(d, 4);
    if (withStack) ReadStack(d);
    EndDialog(d, 1);
    return 1;
  }
  if (LOWORD(wp) == IDCANCEL) {
    Restore();
    EndDialog(d, 0);
    return 1;
  }
  return 0;
}
INT_PTR OptConstDlgProc(HWND d, UINT msg, WPARAM wp, LPARAM) { return OptConstProc(d, msg, wp, false); }
INT_PTR OptConstDlg2Proc(HWND d, UINT msg, WPARAM wp, LPARAM) { return OptConstProc(d, msg, wp, true); }

INT_PTR DepthDlgProc(HWND d, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CenterWindow(d);
    Remember();
    // The wavelength is stored in angstroms but shown in the current spectral unit, and OK
    // converts it back. The field shows five significant digits, so OK stores the rounded value
    // even if nothing was typed: 1239.84 shown in angstroms comes back as 1239.8.
    SetNumber(d, 801, "%.5g", AngstromToSpectral(GraphSel.depthWavelength));
    SetDlgItemText(d, 31111, SpectralUnitSymbol());
    const int kind = GraphSel.optConstKind;
    Check(d, 602, kind == 1);
    Check(d, 603, kind == 2);
    // This dialog has no button for kind 3, so that kind appears as the first choice, and OK then
    // stores 0.
    Check(d, 601, kind != 1 && kind != 2);
    ShowStack(d);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  if (LOWORD(wp) == IDOK) {
    GraphSel.depthWavelength = SpectralToAngstrom(Number(d, 801));
    GraphSel.optConstKind = CheckedKind(d, 3);
    ReadStack(d);
    // Called after the options are stored, so that the title can be built from the new values.
    GraphBuildTitle();
    EndDialog(d, 1);
    return 1;
  }
  if (LOWORD(wp) == IDCANCEL) {
    Restore();
    EndDialog(d, 0);
    return 1;
  }
  return 0;
}
}  // namespace

int GraphOptConstDlg() { return GraphDialogsRun("GRAPH_OPT_CONSTGR_DLG", &OptConstDlgProc); }
int GraphOptConstDlg2() { return GraphDialogsRun("GRAPH_OPT_CONSTGR_DLG2", &OptConstDlg2Proc); }
int GraphDepthDlg() { return GraphDialogsRun("GRAPH_DEPTH_DLG", &DepthDlgProc); }

// Width of the copied picture in cm. It keeps its value between copies, and GraphCopy restores the
// earlier one when a new width is out of range.
double GraphCopyWidth = 10;

INT_PTR GraphCopyWidthDlg_Proc(HWND d, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CenterWindow(d);
    // Two significant digits: 12.6 is shown as 13, and 100 as 1e+02, which reads back as 100.
    SetNumber(d, 401, "%.2g", GraphCopyWidth);
    return 1;
  }
  // Other messages are mapped to id 0, which matches neither button, so one test turns them all
  // away.
  const int id = msg == WM_COMMAND ? LOWORD(wp) : 0;
  if (id != IDOK && id != IDCANCEL) return 0;
  // Stored without a range check; GraphCopy tests the width after the dialog has closed.
  if (id == IDOK) GraphCopyWidth = Number(d, 401);
  EndDialog(d, id == IDOK ? 1 : 0);
  return 1;
}

int GraphCopyWidthDlg() { return GraphDialogsRun("GRAPH_GRCOPY_DLG", &GraphCopyWidthDlg_Proc); }
