/*
 * Turns the live graph's curves into tab-separated text and hands it to the clipboard or to an
 * output file. A command arms its request in shared state (GraphTextBuffer, the view's output file
 * or GraphStats), draws once through DrawNow and disarms the request again. GraphDataText_Write
 * reads that state to find its destination and builds the text with a Writer in one of three
 * layouts. The crossings work differently: nothing is armed, and the curve store is searched after
 * the drawing. In both cases the drawing comes before the text is handed on, since it assembles
 * the curves.
 */
#include "graphs/graph_text_out.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"
#include "platform/clipboard.h"
#include "platform/draw/gdi.h"
#include "platform/file_dialog.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"

int GraphTextLayout = 1;
int GraphTextHeaders = 0;
std::string* GraphTextBuffer = nullptr;

namespace {
constexpr const char* kTooMuch =
    "Too much data to transfer over clipboard.\nTry outputting the data to a file, and then to the "
    "other "
    "application.\nUse the Graph|File|Output_To_File menu item.";
constexpr const char* kNoOutputFile = "Unable to open Preference file for output";
constexpr const char* kNoClipboard = "The clipboard did not take the text";

// The text file being written: its content goes to a temporary file that
// replaces the target only when whole.
std::unique_ptr<platform::AtomicFile> g_outputFile;

// The view's stream pointer comes from g_outputFile, so it is cleared before that object goes.
// With no file pending only the view's fields are reset, so a second call commits nothing.
void CloseOutputFile() {
  GraphView* v = GraphViewLive;
  if (v != nullptr) {
    v->OutputFileOpen = 0;
    v->OutputFile = nullptr;
  }
  if (!g_outputFile) return;
  std::string error;
  const bool ok = g_outputFile->Commit(error);
  g_outputFile.reset();
  if (!ok) ShowErrorBox(kNoOutputFile);
}

// The text a writer builds, line by line.
struct Writer {
  // Not owned: the clipboard command's string or a local string for file output, which must
  // outlive the writer.
  std::string* out;
  const char* eol;
  bool clipboard;
  // Once set it stays set, and the header and layout functions return early on it.
  bool stopped = false;
  std::string line;

  // The longest %.5g result with its tab, such as -1.2346e-308, takes 13 characters, well within
  // the buffer.
  void Cell(const char* format, double v) {
    char b[48];
    std::snprintf(b, sizeof b, format, v);
    line += b;
  }
  void Text(const char* text) { line += text; }
  // Ends the line (with or without its line end); false once the clipboard
  // text reached its limit.
  bool End(bool lineEnd = true) {
    *out += line;
    if (lineEnd) *out += eol;
    line.clear();
    // The check follows the append, so the text ends on a whole line and may pass the limit by
    // part of it. The reserved block leaves 505000 - 500001 = 4999 characters for that. File
    // output has no limit.
    if (clipboard && out->size() >= kGraphTextLimit) stopped = true;
    return !stopped;
  }
};

// An entry outside the table or without text becomes "*", so a legend cell is not left blank.
// Callers may pass a base plus a curve number without checking the range first.
const char* LegendOf(int entry) {
  if (entry < 0 || entry >= kGraphMaxLegends || GraphLegends.text[entry][0] == '\0') return "*";
  return GraphLegends.text[entry];
}

// Curve i covers the points from curveStart[i] up to, but not including, curveStart[i + 1]. Starts
// of 0, 5 and 12 give curve 1 the points 5 to 11, a count of 7.
int Start(int i) { return GraphCurves.curveStart[i]; }
int Count(int i) { return GraphCurves.curveStart[i + 1] - GraphCurves.curveStart[i]; }

// The first two flags exclude each other; either one makes three columns, neither makes two.
struct Shape {
  bool second;  // x, first-axis y, second-axis y
  bool is3D;    // x, depth, value
  int columns;
};

// The point columns of point k.
void PointColumns(Writer& w, const Shape& s, int k, bool trailingTab) {
  const GraphCurveStore& c = GraphCurves;
  const char* f = "%.5g\t";
  w.Cell(f, c.x[k]);
  if (s.second) {
    // With a second axis active, y1Saved holds the first-axis values and y the second-axis ones.
    // Without the tab the caller can end the line or add legends; with it the next curve's columns
    // can follow.
    w.Cell(f, c.y1Saved[k]);
    w.Cell(trailingTab ? f : "%.5g", c.y[k]);
  } else if (s.is3D) {
    w.Cell(f, c.z[k]);
    w.Cell(trailingTab ? f : "%.5g", c.y[k]);
  } else {
    w.Cell(trailingTab ? f : "%.5g", c.y[k]);
  }
}

// Writes the title line, then one line of column names for layout 1, or a legend line and a line
// of column names for layouts 2 and 3. It returns as soon as the writer has stopped.
void Headers(Writer& w, const Shape& s, int layout) {
  const GraphCurveStore& c = GraphCurves;
  const char* title = GraphMainTitle.load();
  const char* xTitle = GraphXTitle.load();
  const char* y2Title = GraphY2Title.load();
  w.Text(title ? title : "");
  if (!w.End()) return;
  const int n = c.curveCount;
  if (layout == 1) {
    w.Text(xTitle);
    w.Text("\t");
    if (s.second) {
      w.Text(Y1Label);
      w.Text("\t");
      w.Text(y2Title);
      w.Text("\tlegend1\tlegend2");
    } else if (s.is3D) {
      // In 3D GraphTitlePointers makes GraphY2Title the depth title, so it heads the z column and
      // Y1Label heads the value, the order PointColumns writes.
      w.Text(y2Title);
      w.Text("\t");
      w.Text(Y1Label);
      w.Text("\tlegend");
    } else {
      w.Text(Y1Label);
      w.Text("\tlegend");
    }
    w.End();
    return;
  }
  // Layout 2 starts its legend line with the x column's tab; in layout 3
  // each curve's x column brings its own.
  if (layout == 2) w.Text("\t");
  for (int i = 0; i < n; ++i) {
    if (layout == 3) w.Text("\t");
    w.Text(LegendOf(i));
    w.Text("\t");
    if (s.second) {
      w.Text(LegendOf(c.secondAxisLegendBase + i));
      w.Text("\t");
    }
  }
  if (!w.End()) return;
  if (layout == 2) {
    w.Text(xTitle);
    w.Text("\t");
  }
  for (int i = 0; i < n; ++i) {
    if (layout == 3) {
      w.Text(xTitle);
      w.Text("\t");
    }
    if (s.is3D) {
      if (layout == 3) {
        w.Text(y2Title);
        w.Text("\t");
      }
      w.Text(Y1Label);
      w.Text("\t");
    } else {
      w.Text(Y1Label);
      w.Text("\t");
      if (s.second) {
        w.Text(y2Title);
        w.Text("\t");
      }
    }
  }
  w.End();
}

// Writes one line per point, curve after curve with no separator. Legends go on a curve's first
// line only, so a curve without points leaves no trace.
void Layout1(Writer& w, const Shape& s, bool headers) {
  const GraphCurveStore& c = GraphCurves;
  for (int i = 0; i < c.curveCount && !w.stopped; ++i) {
    for (int k = Start(i); k < Start(i) + Count(i); ++k) {
      PointColumns(w, s, k, false);
      if (headers && k == Start(i)) {
        w.Text("\t");
        w.Text(LegendOf(i));
        if (s.second) {
          w.Text("\t");
          w.Text(LegendOf(c.secondAxisLegendBase + i));
        }
      }
      if (!w.End()) return;
    }
  }
}

// The first line carries each curve's z value above its column, twice with a second axis because
// that curve then has two columns. The x column and the number of rows come from curve 0.
void Layout2(Writer& w, const Shape& s) {
  const GraphCurveStore& c = GraphCurves;
  const int n = c.curveCount;
  w.Text("\t");
  for (int i = 0; i < n; ++i) {
    if (Count(i) <= 0) {
      w.Text(s.second ? "\t\t" : "\t");
      continue;
    }
    w.Cell("%.5g\t", c.z[Start(i)]);
    if (s.second) w.Cell("%.5g\t", c.z[Start(i)]);
  }
  if (!w.End() || n == 0) return;
  for (int row = 0; row < Count(0); ++row) {
    w.Cell("%.5g\t", c.x[Start(0) + row]);
    for (int i = 0; i < n; ++i) {
      if (row >= Count(i)) {
        w.Text(s.second ? "\t\t" : "\t");
        continue;
      }
      const int k = Start(i) + row;
      if (s.second) w.Cell("%.5g\t", c.y1Saved[k]);
      w.Cell("%.5g\t", c.y[k]);
    }
    // The last curve decides how the table ends. With counts 3 and 2, rows 0 and 1 are full; row 2
    // holds curve 0's point and an empty cell, gets no line end and closes the text.
    const bool lastHasRow = row < Count(n - 1);
    if (!w.End(lastHasRow) || !lastHasRow) return;
  }
}

void Layout3(Writer& w, const Shape& s) {
  const GraphCurveStore& c = GraphCurves;
  const int n = c.curveCount;
  // Without curves the test on curve n - 1 below would read in front of curveStart.
  if (n == 0) return;
  // The loop ends at the first row the last curve does not have, and that row is still written,
  // without a line end. Two curves of 3 points in two columns each therefore finish with a row of
  // four tabs.
  for (int row = 0;; ++row) {
    for (int i = 0; i < n; ++i) {
      if (row < Count(i))
        PointColumns(w, s, Start(i) + row, true);
      else
        w.Text(s.columns == 3 ? "\t\t\t" : "\t\t");
    }
    const bool lastHasRow = row < Count(n - 1);
    if (!w.End(lastHasRow) || !lastHasRow) return;
  }
}

// Draws the graph at once on the calling thread, so that the curves are
// assembled (a hidden or covered window would not repaint), then lets the
// window show the drawing again.
void DrawNow() {
  int width = 1000, height = 600;
  HWND window = static_cast<HWND>(GraphWindowHandle);
  if (window != nullptr) {
    RECT r{};
    platform::GetClientRect(window, &r);
    if (r.right - r.left > 0 && r.bottom - r.top > 0) {
      width = r.right - r.left;
      height = r.bottom - r.top;
    }
  }
  // A recording context needs no visible window. If none can be made, nothing is drawn and the
  // caller goes on with the text it already had.
  platform::HDC dc = platform::CreateRecordingDC(width, height, 96);
  if (dc == nullptr) return;
  GraphPaintNoDiff(dc);
  platform::DeleteDC(dc);
  GraphRepaint();
}

bool ToClipboard(const std::string& text) {
  if (platform::SetClipboardText(text)) return true;
  ShowErrorBox(kNoClipboard);
  return false;
}

// Taking the whole block beforehand reports a memory shortage before the drawing starts, not in
// the middle of it.
bool Reserve(std::string& text, std::size_t room) {
  try {
    text.reserve(room);
    return true;
  } catch (const std::bad_alloc&) {
    ShowErrorBox("Not enough memory");
    return false;
  }
}
}  // namespace

bool GraphAnalysisAppend(std::string& text, const std::string& line) {
  // The 1 is for the terminating zero: with 32000 characters present a line of 199 still fits and
  // one of 200 does not.
  if (text.size() + line.size() + 1 > kGraphAnalysisBlock) return false;
  text += line;
  return true;
}

int GraphDataText_Write() {
  GraphView* v = GraphViewLive;
  std::string* buffer = GraphTextBuffer;
  const bool file =
      buffer == nullptr && v != nullptr && v->OutputFileOpen && v->OutputFile != nullptr;
  if (buffer == nullptr && !file) return 0;
  std::string fileText;
  Writer w{buffer ? buffer : &fileText, buffer ? "\r\n" : "\n", buffer != nullptr, false, {}};
  Shape s{};
  s.is3D = GraphSel.style == kGraphStyle3D;
  // A 3D graph uses the third column for depth, so the second axis is ignored there.
  s.second = !s.is3D && GraphSel.secondAxisActive != 0;
  s.columns = s.second || s.is3D ? 3 : 2;
  // A layout outside 1 to 3 counts as 1.
  const int layout = GraphTextLayout < 1 || GraphTextLayout > 3 ? 1 : GraphTextLayout;
  if (GraphTextHeaders) Headers(w, s, layout);
  if (!w.stopped) {
    if (layout == 1)
      Layout1(w, s, GraphTextHeaders != 0);
    else if (layout == 2)
      Layout2(w, s);
    else
      Layout3(w, s);
  }
  // The file gets its text in one write, after the layout is complete, and is then committed at
  // once.
  if (file) {
    std::fwrite(fileText.data(), 1, fileText.size(), v->OutputFile);
    CloseOutputFile();
  }
  // Only clipboard text can stop early. The lines gathered so far are kept, and
  // GraphTextToClipboard still copies them after this message.
  if (w.stopped) ShowErrorBox(kTooMuch);
  return 1;
}

void GraphTextToClipboard(int layout, int headers) {
  GraphTextLayout = layout;
  GraphTextHeaders = headers;
  std::string text;
  if (!Reserve(text, kGraphTextBlock)) return;
  // The buffer is a local string, so the pointer is set only around the drawing; left set, a later
  // drawing would write into a string that no longer exists.
  GraphTextBuffer = &text;
  DrawNow();
  GraphTextBuffer = nullptr;
  ToClipboard(text);
}

void GraphTextToFile(int layout, int headers) {
  GraphTextLayout = layout;
  GraphTextHeaders = headers;
  GraphView* v = GraphViewLive;
  if (v == nullptr) return;
  platform::FileDialogRequest request;
  request.open = false;
  request.filters = {{"ASCII Text File (*.txt)", "*.txt"}, {"All files (*.*)", "*.*"}};
  request.default_ext = "TXT";
  request.initial_folder = v->OutputFileDir;
  request.proposed = v->OutputFileName;
  const platform::FileDialogAnswer answer = platform::ShowFileDialog(request);
  if (answer.result == 1) {
    std::snprintf(v->OutputFileName, sizeof v->OutputFileName, "%s", answer.path.c_str());
    // The folder keeps its slash: /data/run.txt gives the title run.txt and the folder /data/. All
    // three parts stay in the view and fill in the next dialog.
    const std::size_t slash = answer.path.find_last_of('/');
    const std::string title =
        slash == std::string::npos ? answer.path : answer.path.substr(slash + 1);
    std::snprintf(v->OutputFileTitle, sizeof v->OutputFileTitle, "%s", title.c_str());
    if (slash != std::string::npos)
      std::snprintf(v->OutputFileDir, sizeof v->OutputFileDir, "%s",
                    answer.path.substr(0, slash + 1).c_str());
    std::string error;
    g_outputFile = OpenSave(answer.path, SaveKind::kGraphExport, "w", error);
    if (g_outputFile) {
      v->OutputFile = g_outputFile->stream();
      v->OutputFileOpen = 1;
    } else {
      v->OutputFileOpen = 0;
      ShowErrorBox(kNoOutputFile);
    }
  }
  DrawNow();
  // a drawing that assembled nothing leaves the file unwritten: it is
  // abandoned and the old file stays
  if (g_outputFile) {
    // CloseOutputFile empties g_outputFile after a finished write, so reaching this point means no
    // commit was tried.
    g_outputFile.reset();
    v->OutputFileOpen = 0;
    v->OutputFile = nullptr;
  }
}

void GraphStatsToClipboard() {
  std::string text;
  if (!Reserve(text, kGraphAnalysisBlock)) return;
  text = "\tAverage\tStd. Dev.\tMinimum\tMaximum\tRange\tn\t";
  // Set afresh for each copy, so the value of an earlier remote command does not linger.
  GraphStats.subtractionOrder = -1;
  if (DDE_mode.load() != 0) DDE_GetInt(GraphStats.subtractionOrder, "subtractionorder=");
  GraphStats.mode = 1;
  GraphStats.text = &text;
  DrawNow();
  GraphStats.mode = 0;
  GraphStats.text = nullptr;
  ToClipboard(text);
}

void GraphCrossings(std::string& text, double minSlope, double slopeSign) {
  const GraphCurveStore& c = GraphCurves;
  // The assignment replaces whatever text held. Each crossing line brings its line break in front,
  // so the result ends without one.
  text = "curve\taxis\tcrossing\tslope";
  const bool second = GraphSel.secondAxisActive != 0 && GraphSel.style != kGraphStyle3D;
  for (int i = 0; i < c.curveCount; ++i) {
    struct Series {
      const float* y;
      int axis;
      int entry;
    };
    // With a second axis the first series reads y1Saved and counts legend entries from 0;
    // otherwise it reads y and counts from legendBase. The second series is used only with a
    // second axis.
    Series series[2] = {
        {second ? c.y1Saved.data() : c.y.data(), 1, (second ? 0 : c.legendBase) + i},
        {c.y.data(), 2, c.secondAxisLegendBase + i}};
    for (int a = 0; a < (second ? 2 : 1); ++a) {
      const Series& s = series[a];
      // Either of the two low flag bits leaves the series out; an entry outside the table has no
      // flags to test and is kept.
      if (s.entry >= 0 && s.entry < kGraphMaxLegends && (GraphLegends.flags[s.entry] & 3) != 0)
        continue;
      const int first = Start(i), end = first + Count(i);
      if (end <= first) continue;
      double x0 = c.x[first], y0 = s.y[first];
      for (int k = first + 1; k < end; ++k) {
        const double x1 = c.x[k], y1 = s.y[k];
        // Arriving at zero counts and leaving it does not, so the values 1, 0, -1 give one
        // crossing, not two. Equal x values are skipped because the slope would divide by zero; y0
        // and y1 always differ here.
        if (((y0 > 0 && y1 <= 0) || (y0 < 0 && y1 >= 0)) && x1 != x0) {
          const double slope = (y1 - y0) / (x1 - x0);
          if (std::fabs(slope) > minSlope && slope * slopeSign >= 0) {
            char line[200];
            // The crossing is interpolated linearly: from (1, 2) to (3, -2) the slope is -2 and
            // the crossing is 1 - 2 * 2 / -4 = 2.
            std::snprintf(line, sizeof line, "\r\n%d\t%d\t%.8f\t%.8f\t%s", i + 1, s.axis,
                          x0 - y0 * (x1 - x0) / (y1 - y0), slope, LegendOf(s.entry));
            GraphAnalysisAppend(text, line);
          }
        }
        x0 = x1;
        y0 = y1;
      }
    }
  }
}

void GraphCrossingsToClipboard() {
  std::string text;
  if (!Reserve(text, kGraphAnalysisBlock)) return;
  DrawNow();
  // These defaults filter nothing: every absolute slope exceeds -1, and a sign of 0 makes the
  // product 0. A sign of 1 keeps rising crossings, -1 falling ones.
  double minSlope = -1, sign = 0;
  if (DDE_mode.load() != 0) {
    DDE_GetDouble(minSlope, "minslope=");
    DDE_GetDouble(sign, "sgnslope=");
  }
  GraphCrossings(text, minSlope, sign);
  ToClipboard(text);
}

// Up to 3 the number is the layout without headers, with 0 and below taken as 1; 4 to 6 are
// layouts 1 to 3 with headers, so 5 means layout 2; from 7 on the statistics are copied.
void DDE_GraphAsciiClip() {
  const int n = ArgToInt(DDE_Args.c_str());
  if (n >= 7) {
    GraphStatsToClipboard();
  } else if (n >= 4) {
    GraphTextToClipboard(n - 3, 1);
  } else {
    GraphTextToClipboard(n <= 0 ? 1 : n, 0);
  }
}

void DDE_GraphStatsCopy() { GraphStatsToClipboard(); }
void DDE_GraphZerosClip() { GraphCrossingsToClipboard(); }

void GraphTextOut_ResetForTests() {
  GraphTextLayout = 1;
  GraphTextHeaders = 0;
  GraphTextBuffer = nullptr;
  g_outputFile.reset();
  if (GraphViewLive != nullptr) {
    GraphViewLive->OutputFileOpen = 0;
    GraphViewLive->OutputFile = nullptr;
  }
}
