#include "graphs/graph_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dialog_helpers.h"
#include "core/message_boxes.h"
#include "core/ui_handles.h"
#include "graphs/graph_derivative.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "platform/draw/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window_dc.h"

using namespace platform;

namespace {
// Number fields are read as texts of at most 27 characters.
std::string Field(HWND d, int id) {
  char text[28] = {};
  GetDlgItemText(d, id, text, sizeof text);
  return text;
}
double Number(HWND d, int id) { return std::atof(Field(d, id).c_str()); }
void SetNumber(HWND d, int id, const char* fmt, double v) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  SetDlgItemText(d, id, text);
}
void Check(HWND d, int id, int on) { CheckDlgButton(d, id, on ? BST_CHECKED : 0); }
int Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED ? 1 : 0; }

int Run(const char* name, DLGPROC proc) {
  const INT_PTR r = DialogBoxParam(name, MainWindowHandle.load(), proc, 0);
  GraphRepaint();
  return r == 1 ? 1 : 0;
}

struct AxisControls {
  int autoOn, manual, min, max, divisions, precision, scale;
};
constexpr AxisControls kAxes[3] = {{1100, 1101, 1102, 1103, 1140, 1104, 1105},
                                   {1110, 1111, 1112, 1113, 1141, 1114, 1115},
                                   {1120, 1121, 1122, 1123, 1142, 1124, 1125}};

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
    SetDlgItemText(d, c.precision, f[i].precision[0] == '%' ? f[i].precision + 1 : f[i].precision);
    SetNumber(d, c.scale, "%.1f", *f[i].scale);
  }
}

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
    std::snprintf(f[i].precision, 20, "%%%.18s", Field(d, c.precision).c_str());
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
      GraphQuantityTitles();
      GraphAxisLabels();
      EndDialog(d, 1);
      return 1;
    case 1150:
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

int ShowGraphScaleDialog() { return Run("GRAPH_GRSCALE_DLG", &GraphScaleDlgProc); }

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
    if (order >= 0) derivorder = static_cast<int>(order);
    derivpts = static_cast<int>(Number(d, 206));
    derivpolydegree = static_cast<int>(Number(d, 207));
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

int Graph2DDialog() { return Run("GRAPH_GR2D_DLG", &Graph2DStyleDlgProc); }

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
    s.elevation3d = e < 10 ? 10 : (e > 60 ? 60 : e);
    s.rev3dx = Checked(d, 302);
    s.rev3dy = Checked(d, 303);
    s.rev3dz = Checked(d, 3000);
    s.color3d = Checked(d, 304);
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
constexpr TitleField kTitleFields[4] = {{1000, 1001}, {302, 1003}, {303, 1005}, {201, 1007}};

char* TitleSlot(int i) {
  switch (i) {
    case 0: return GraphMainTitle;
    case 1: return GraphXTitle;
    case 2: return Y1Label;
    default: return GraphY2Title;
  }
}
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
    const int focus = GraphGeom.titleFocus >= 0 && GraphGeom.titleFocus < 4 ? GraphGeom.titleFocus : 0;
    HWND field = GetDlgItem(d, kTitleFields[focus].text);
    SetFocus(field);
    SendMessage(field, EM_SETSEL, 0, -1);
    return 0;  // the focus is set
  }
  if (msg != WM_COMMAND) return 0;
  if (LOWORD(wp) == IDOK) {
    for (int i = 0; i < 4; ++i) {
      std::snprintf(TitleSlot(i), kGraphTitleChars, "%s", GetDlgItemTextS(d, kTitleFields[i].text).c_str());
      *TitleSize(i) = static_cast<float>(Number(d, kTitleFields[i].size));
    }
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
    HDC dc = graph ? GetDC(graph) : CreateRecordingDC(100, 100, 96);
    EnumFontFamilies(dc, nullptr, &CollectFace, reinterpret_cast<LPARAM>(&names));
    if (graph) ReleaseDC(graph, dc);
    else DeleteDC(dc);
    for (const std::string& n : names) SendDlgItemMessage(d, 502, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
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
    char name[64] = {};
    SendDlgItemMessage(d, 502, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name));
    std::snprintf(GraphSet.fontName, sizeof GraphSet.fontName, "%s", name);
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

int Graph3DDlg() { return Run("GRAPH_GR3D_DLG", &Graph3DDlgProc); }
int GraphTitlesDlg() { return Run("GRAPH_GRTITLE_DLG", &GraphTitlesDlgProc); }
int GraphFontDlg() { return Run("GRAPH_GRFONT_DLG", &GraphFontDlgProc); }
