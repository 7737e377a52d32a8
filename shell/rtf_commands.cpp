#include "shell/rtf_commands.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/remote_state.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "fit/regression/fit_results.h"
#include "graphs/graph_copy.h"
#include "model/model_picture.h"
#include "platform/rich_text.h"
#include "remote/dde_args.h"
#include "reports/rtf_window.h"

namespace {

// The integer value of the argument text, as atoi reads it (held to the
// range of int).
int ArgsNumber() { return ArgToInt(DDE_Args.c_str()); }

// The integer after the k-th "," of the argument text; def without one.
int AfterComma(int k, int def) {
  std::size_t at = 0;
  for (int i = 0; i < k; ++i) {
    at = DDE_Args.find(',', at);
    if (at == std::string::npos) return def;
    ++at;
  }
  return ArgToInt(DDE_Args.c_str() + at);
}

RtfWindow* Window() { return RtfWindow_Get(DDE_Args.empty() ? nullptr : DDE_Args.c_str()); }

std::string Format(const char* fmt, int a) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

using Doc = platform::RichTextEditor;

constexpr const char* kTextNoRoom = "Error: No room in the report for more text";

// The longest length a report takes (table widths, margins), in cm.
constexpr double kMaxLengthCm = Doc::kMaxLengthTwips / 566.9291338582676;

// A length the report can hold: none (negative) or up to the page's size.
// Otherwise the reply is an error and false.
bool LengthFits(const char* what, double cm) {
  if (cm <= kMaxLengthCm) return true;  // also every negative length
  char buf[160];
  std::snprintf(buf, sizeof buf, "Error: %s %g cm is beyond the %.2f cm a report holds", what, cm,
                kMaxLengthCm);
  DDE_Return = buf;
  return false;
}

// The cell (row or column), counted from 1, as the index from 0 that the
// report takes; beyond int it names no cell.
int CellIndex(int counted_from_one) {
  return counted_from_one == INT_MIN ? -1 : counted_from_one - 1;
}

// Inserts n marks, or replies that the report has no room for them.
void Repeated(bool (*insert)(RtfWindow*, int), const char* what) {
  int n = ArgsNumber();
  DDE_GetInt(n, "num=");
  if (n < 1) n = 1;
  // Each mark takes at least two bytes but the first: a count beyond that
  // is refused before a window is looked for (or made).
  if (static_cast<std::size_t>(n) > Doc::kTextCapacity / 2 || !insert(Window(), n)) {
    DDE_Return = StrPrintf("Error: No room in the report for %d %s (it holds %zu bytes of text)", n,
                           what, Doc::kTextCapacity);
  }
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
  if (!LengthFits("Table width", width)) return;
  RtfWindow_TableWidth(Window(), width);
}

void DDE_RtfNewTable() {
  int rows = ArgsNumber();
  int cols = AfterComma(1, 2);
  DDE_GetInt(rows, "rows=");
  DDE_GetInt(cols, "cols=");
  if (rows > Doc::kMaxTableRows || cols > Doc::kMaxTableColumns) {
    DDE_Return = StrPrintf(
        "Error: Table of %d rows and %d columns not made: a report table has at most "
        "%d rows and %d columns",
        rows, cols, Doc::kMaxTableRows, Doc::kMaxTableColumns);
    return;
  }
  RtfWindow_NewTable(Window(), rows < 1 ? 1 : rows, cols < 1 ? 1 : cols);
}

namespace {

void TableN(int table) {
  int row = ArgsNumber();
  int col = AfterComma(1, 0);
  DDE_GetInt(row, "row=");
  DDE_GetInt(col, "col=");
  RtfWindow_TableCells(Window(), table, CellIndex(row), CellIndex(col));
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
  RtfWindow_TableCells(Window(), table - 1, CellIndex(row), CellIndex(col));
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
  const struct {
    const char* name;
    double cm;
  } margins[] = {{"Left margin", left},
                 {"Right margin", right},
                 {"Top margin", top},
                 {"Bottom margin", bottom}};
  for (const auto& m : margins)
    if (!LengthFits(m.name, m.cm)) return;
  RtfWindow_Margins(Window(), left, right, top, bottom);
}

void DDE_RtfTextNl() {
  if (!RtfWindow_TextLine(Window(), DDE_ArgsCase, 1)) DDE_Return = kTextNoRoom;
}
void DDE_RtfText() {
  if (!RtfWindow_Text(Window(), DDE_ArgsCase)) DDE_Return = kTextNoRoom;
}

void DDE_RtfNl() { Repeated(RtfWindow_NewLine, "line ends"); }

void DDE_RtfTab() { Repeated(RtfWindow_Tab, "tabs"); }

void DDE_RtfTime() {
  std::string now;
  TimeStamp24S(now);
  RtfWindow_Text(Window(), now);
  DDE_Return = "OK, " + now;
}

void DDE_RtfFont() {
  const std::size_t comma = DDE_Args.find(',');
  const int size = comma == std::string::npos ? 0 : ArgToInt(DDE_Args.c_str() + comma + 1);
  if (size > Doc::kMaxFontSize) {
    DDE_Return = StrPrintf("Error: Font size %d is beyond the %d points a report holds", size,
                           Doc::kMaxFontSize);
    return;
  }
  RtfWindow_Font(Window(), DDE_Args);
}

void DDE_RtfMod() {
  // The model picture goes through the clipboard, as from the menu.
  if (!ModelPictureToClipboard()) {
    ShowErrorBox("The model picture could not be put on the clipboard");
    return;
  }
  if (!RtfWindow_PasteClipboard(Window())) ShowErrorBox("The model picture could not be drawn into the report");
}

void DDE_RtfGraph() {
  // As the model picture: through the clipboard.
  if (GraphCopy(0, 10) == 0) return;  // the reason is the reply
  if (!RtfWindow_PasteClipboard(Window()))
    ShowErrorBox("The graph picture could not be drawn into the report");
}

void DDE_RtfFit() {
  // The fit results become the reply and the report's text; without final
  // results there is nothing to insert.
  std::string text;
  if (!FitResultsText(text, true, 33000)) return;
  DDE_Return = text;
  if (!RtfWindow_Text(Window(), text)) DDE_Return = kTextNoRoom;
}
