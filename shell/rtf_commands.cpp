#include "shell/rtf_commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/remote_state.h"
#include "core/message_boxes.h"
#include "fit/regression/fit_results.h"
#include "model/model_picture.h"
#include "shell/cmd/dde_args.h"
#include "shell/cmd/rtf_window.h"

namespace {

// The integer value of the argument text, as atoi reads it.
int ArgsNumber() { return std::atoi(DDE_Args.c_str()); }

// The integer after the k-th "," of the argument text; def without one.
int AfterComma(int k, int def) {
  std::size_t at = 0;
  for (int i = 0; i < k; ++i) {
    at = DDE_Args.find(',', at);
    if (at == std::string::npos) return def;
    ++at;
  }
  return std::atoi(DDE_Args.c_str() + at);
}

RtfWindow* Window() { return RtfWindow_Get(DDE_Args.empty() ? nullptr : DDE_Args.c_str()); }

std::string Format(const char* fmt, int a) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

// The identity a release, close or pick names: the number, -1 when the text
// is empty, "rtfid=" and then "rtf_id=" overriding.
int NamedIdentity() {
  int id = DDE_Args.empty() ? -1 : ArgsNumber();
  DDE_GetInt(id, "rtfid=");
  DDE_GetInt(id, "rtf_id=");
  return id;
}

}  // namespace

void DDE_RtfDdeOff() {
  int n = DDE_Args.empty() ? 1 : ArgsNumber();
  DDE_GetInt(n, "off=");
  RtfSetRemoteDisabled(n);
  DDE_Return = Format("OK rtfddeoff=%d", n);
}

void DDE_RtfCreate() {
  if (RtfRemoteDisabled() != 0) {
    DDE_Return = "Error: Unable to create new RTF window. RTF disabled for DDE.";
    return;
  }
  RtfWindow* w = RtfWindow_CreateFromArgs(DDE_ArgsCase.c_str());
  if (w == nullptr || w->window == nullptr) {
    DDE_Return = Format("Error: Unable to create new RTF window, rtf_cur=%d", RtfCurrentId());
    return;
  }
  char buf[700];
  std::snprintf(buf, sizeof buf, "rtf_id=%d, filename=%s, rtf_cur=%d", w->identity, w->file_name.c_str(),
                RtfCurrentId());
  DDE_Return = buf;
}

void DDE_RtfRelease() {
  RtfWindow* w = RtfWindow_FindById(NamedIdentity());
  if (w == nullptr) {
    DDE_Return = Format("Error: Unable to locate RTF window for release, rtf_cur=%d", RtfCurrentId());
    return;
  }
  if (!w->may_close) {
    DDE_Return = Format("Error: Unable to release RTF window that user can not close, rtf_cur=%d", RtfCurrentId());
    return;
  }
  char buf[700];
  std::snprintf(buf, sizeof buf, "rtfrelease: rtf_id=%d, filename=%s", w->identity, w->file_name.c_str());
  DDE_Return = buf;
  RtfWindow_Release(w);
  DDE_Return += Format(", rtf_cur=%d", RtfCurrentId());
}

void DDE_RtfClose() {
  RtfWindow* w = RtfWindow_FindById(NamedIdentity());
  if (w == nullptr) {
    DDE_Return = Format("Error: Unable to locate RTF window for closing, rtf_cur=%d", RtfCurrentId());
    return;
  }
  char buf[700];
  std::snprintf(buf, sizeof buf, "rtfclose: rtf_id=%d, filename=%s", w->identity, w->file_name.c_str());
  DDE_Return = buf;
  if (RtfWindow_Close(w) != 0) {
    DDE_Return += Format(", rtf_cur=%d", RtfCurrentId());
  } else {
    DDE_Return = Format("Error: Unable to close RTF window, rtf_cur=%d", RtfCurrentId());
  }
}

void DDE_RtfPick() {
  const int id = NamedIdentity();
  RtfWindow* w = RtfWindow_FindById(id);
  if (w != nullptr) {
    char buf[700];
    std::snprintf(buf, sizeof buf, "pick: rtf_id=%d, filename=%s, rtf_cur=%d", w->identity, w->file_name.c_str(),
                  RtfCurrentId());
    DDE_Return = buf;
  } else if (id < 0) {
    DDE_Return = Format("rtf_cur=%d", RtfCurrentId());
  } else {
    DDE_Return = Format("Error: Unable to pick RTF window, rtf_cur=%d", RtfCurrentId());
  }
}

void DDE_RtfSave() {
  RtfWindow* w = Window();
  std::string error;
  // The name keeps its case as the client wrote it.
  if (!RtfWindow_Save(w, DDE_ArgsCase.empty() ? nullptr : DDE_ArgsCase.c_str(), &error) && !error.empty())
    DDE_Return = "Error: " + error;
}

void DDE_RtfClear() { RtfWindow_Clear(Window()); }
void DDE_RtfHide() { RtfWindow_Hide(Window()); }
void DDE_RtfMaximize() { RtfWindow_Maximize(Window()); }
void DDE_RtfShow() { RtfWindow_Show(Window()); }
void DDE_RtfAppendMode() { RtfWindow_SetAppendMode(Window()); }
void DDE_RtfInsertMode() { RtfWindow_SetInsertMode(Window()); }
void DDE_RtfEnd() { RtfWindow_End(Window()); }
void DDE_RtfTop() { RtfWindow_Top(Window()); }
void DDE_RtfPage() { RtfWindow_PageBreak(Window()); }
void DDE_RtfNormal() { RtfWindow_Normal(Window()); }
void DDE_RtfBold() { RtfWindow_Bold(Window()); }
void DDE_RtfItalic() { RtfWindow_Italic(Window()); }
void DDE_RtfUnderline() { RtfWindow_Underline(Window()); }
void DDE_RtfSuper() { RtfWindow_Super(Window()); }
void DDE_RtfSub() { RtfWindow_Sub(Window()); }
void DDE_RtfLeft() { RtfWindow_Left(Window()); }
void DDE_RtfRight() { RtfWindow_Right(Window()); }
void DDE_RtfCenter() { RtfWindow_Center(Window()); }

void DDE_RtfTableWidth() {
  double width = std::atof(DDE_Args.c_str());
  DDE_GetDouble(width, "width=");
  if (width < 0) width = 5;
  RtfWindow_TableWidth(Window(), width);
}

void DDE_RtfNewTable() {
  int rows = ArgsNumber();
  int cols = AfterComma(1, 2);
  DDE_GetInt(rows, "rows=");
  DDE_GetInt(cols, "cols=");
  RtfWindow_NewTable(Window(), rows < 1 ? 1 : rows, cols < 1 ? 1 : cols);
}

namespace {

void TableN(int table) {
  int row = ArgsNumber();
  int col = AfterComma(1, 0);
  DDE_GetInt(row, "row=");
  DDE_GetInt(col, "col=");
  RtfWindow_TableCells(Window(), table, row - 1, col - 1);
}

}  // namespace

void DDE_RtfTable1() { TableN(0); }
void DDE_RtfTable2() { TableN(1); }
void DDE_RtfTable3() { TableN(2); }
void DDE_RtfTable4() { TableN(3); }
void DDE_RtfTable5() { TableN(4); }

void DDE_RtfTable() {
  int table = ArgsNumber();
  int row = AfterComma(1, 0);
  int col = AfterComma(2, 0);
  DDE_GetInt(table, "tab=");
  DDE_GetInt(table, "table=");
  DDE_GetInt(row, "row=");
  DDE_GetInt(col, "col=");
  if (table < 1) table = 1;
  RtfWindow_TableCells(Window(), table - 1, row - 1, col - 1);
}

void DDE_RtfMargins() {
  double left = DDE_Args.empty() ? -1 : std::atof(DDE_Args.c_str());
  const std::size_t comma = DDE_Args.find(',');
  double right = comma == std::string::npos ? -1 : std::atof(DDE_Args.c_str() + comma + 1);
  double top = -1, bottom = -1;
  DDE_GetDouble(left, "left=");
  DDE_GetDouble(right, "right=");
  DDE_GetDouble(top, "top=");
  DDE_GetDouble(bottom, "bottom=");
  RtfWindow_Margins(Window(), left, right, top, bottom);
}

void DDE_RtfTextNl() { RtfWindow_TextLine(Window(), DDE_ArgsCase, 1); }
void DDE_RtfText() { RtfWindow_Text(Window(), DDE_ArgsCase); }

void DDE_RtfNl() {
  int n = ArgsNumber();
  DDE_GetInt(n, "num=");
  RtfWindow_NewLine(Window(), n < 1 ? 1 : n);
}

void DDE_RtfTab() {
  int n = ArgsNumber();
  DDE_GetInt(n, "num=");
  RtfWindow_Tab(Window(), n < 1 ? 1 : n);
}

void DDE_RtfTime() {
  std::string now;
  TimeStamp24S(now);
  RtfWindow_Text(Window(), now);
  DDE_Return = "OK, " + now;
}

void DDE_RtfFont() { RtfWindow_Font(Window(), DDE_Args); }

void DDE_RtfMod() {
  // The model picture goes through the clipboard, as from the menu.
  if (!ModelPictureToClipboard()) {
    ShowErrorBox("The model picture could not be put on the clipboard");
    return;
  }
  if (!RtfWindow_PasteClipboard(Window())) ShowErrorBox("The model picture could not be drawn into the report");
}

void DDE_RtfFit() {
  // The fit results become the reply and the report's text; without final
  // results there is nothing to insert.
  std::string text;
  if (!FitResultsText(text, true, 33000)) return;
  DDE_Return = text;
  RtfWindow_Text(Window(), text);
}
