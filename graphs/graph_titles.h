// The titles of the live graph: the graph title from the class and the
// data, the y-axis titles from the plotted quantity, the x-axis titles by
// the kind of data shown, and the choice of which title slots a drawing
// and the titles dialog use. Texts are in the label markup
// (graphs/graph_text.h), 80 characters each.
#pragma once

#include <atomic>

constexpr int kGraphTitleChars = 80;

extern char GraphTitle2D[kGraphTitleChars];
extern char GraphTitle3D[kGraphTitleChars];
extern char XLabelTraj[kGraphTitleChars];
extern char XLabelMain[kGraphTitleChars];
extern char XLabel3D[kGraphTitleChars];
extern char XLabelAlt[kGraphTitleChars];
extern char YLabel3D[kGraphTitleChars];
extern char Y1Label[kGraphTitleChars];
extern char Y2Label[kGraphTitleChars];
// The current choice (GraphTitlePointers). Every drawing chooses again, on
// the thread that draws, while a remote command may read the choice: the
// pointers are atomic.
extern std::atomic<char*> GraphXTitle;
extern std::atomic<char*> GraphY2Title;
extern std::atomic<char*> GraphMainTitle;

void GraphBuildTitle();
void GraphQuantityTitles();
void GraphTitlePointers();
void GraphAxisLabels();

void GraphTitles_ResetForTests();
