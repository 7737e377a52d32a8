// The assembled curves of the graph as text: the data points in one of
// three layouts, with or without headers, to the clipboard or to a text
// file; one statistics row per curve; and the points where the curves cross
// the x axis, with their slopes. Each command arms its request, draws the
// graph at once (which assembles the curves and lets the text writer or the
// 2D renderer's statistics fill the text) and hands the text on.
#pragma once

#include <string>

// 1 sequential curves; 2 curves in columns with one x column; 3 curves in
// columns with an x column each.
extern int GraphTextLayout;
// 0 data only, 1 with headers.
extern int GraphTextHeaders;
// The clipboard text while a data-point copy runs, else none.
extern std::string* GraphTextBuffer;

// The sizes of the text blocks: the data-point copy and the statistics and
// crossings texts (each counts its terminating zero).
constexpr std::size_t kGraphTextBlock = 505000;
constexpr std::size_t kGraphTextLimit = 500001;  // the copy stops at this length
constexpr std::size_t kGraphAnalysisBlock = 32200;

// Writes the curves just assembled to the armed destination (the clipboard
// text, else the open output file, which it then closes). 0 when neither is
// armed.
int GraphDataText_Write();

// Appends a line to a statistics or crossings text when it fits into its
// block; false (nothing appended) when it does not.
bool GraphAnalysisAppend(std::string& text, const std::string& line);

// Menu commands 6002..6005, 6043..6051 and the remote commands.
void GraphTextToClipboard(int layout, int headers);
void GraphTextToFile(int layout, int headers);
void GraphStatsToClipboard();
void GraphCrossingsToClipboard();
// Appends the crossing lines of the assembled curves to text.
void GraphCrossings(std::string& text, double minSlope, double slopeSign);

// "graphasciiclip", "graphstatscopy", "graphzerosclip".
void DDE_GraphAsciiClip();
void DDE_GraphStatsCopy();
void DDE_GraphZerosClip();

void GraphTextOut_ResetForTests();
