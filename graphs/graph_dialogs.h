// The option dialogs of the live graph: axis scaling, the 2D and 3D
// options, titles and the graph font. Each centres itself on opening and
// the graph window is invalidated after it closes. The dialogs return 1 on
// OK and 0 otherwise.
#pragma once

#include "graphs/graph_view.h"
#include "platform/win_types.h"

// The scale dialog's controls to and from a GraphView.
void GraphScaleDlgFill(HWND dialog, const GraphView& view);
void GraphScaleDlgRead(HWND dialog, GraphView& view);
INT_PTR GraphScaleDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
int ShowGraphScaleDialog();
INT_PTR Graph2DStyleDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
int Graph2DDialog();
int Graph3DDlg();
int GraphTitlesDlg();
int GraphFontDlg();
int GraphLegendDlg();
// The options of the optical-constant and depth-profile classes.
int GraphOptConstDlg();
int GraphOptConstDlg2();
int GraphDepthDlg();

// The width of the graph picture put on the clipboard, in cm (10 at start).
extern double GraphCopyWidth;
// "Graph Output": the width, shown with two significant digits; OK reads it
// back and ends with 1, Cancel with 0.
INT_PTR GraphCopyWidthDlg_Proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
int GraphCopyWidthDlg();
