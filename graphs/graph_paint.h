// The one drawing routine of the live graph: rebuilds the curves of the
// current class and quantity from the current slot's experimental and
// generated data sets (grouping, roles, legends, styles, derivative and
// logarithms, the second y axis) and hands them to the 2D or 3D renderer.
// Runs in attempts: too many curves make it change settings and try again
// (graph as a function of angle, exchanged axes, experimental only) before
// it gives up with "Maximum # of curves exceeded".
#pragma once

#include "platform/draw/display_list.h"
#include "platform/draw/gdi.h"

// Returns 1 when something was drawn, 0 when nothing was (no points, an
// engine flag held, a class that is not built).
int GraphPaint(platform::HDC dc);
// The same for the statistics and crossings commands.
int GraphPaintNoDiff(platform::HDC dc);

// Set by a drawing that changed settings (fallbacks); the window asks to be
// drawn again.
extern int GraphPaintChangedSettings;
// The graph window, repainted after a fallback (nullptr: none).
extern void* GraphWindowHandle;

// The copy of the graph that long work (a fit on its own thread) publishes
// between its iterations while it holds the command lock: the window shows
// it instead of drawing from the live data sets and curve store, which the
// work may be changing. GraphPublishCopy draws the graph, on the calling
// thread, at the size the window last painted at (nothing before the window
// painted once) and asks the window to repaint; GraphPublishedCopy gives the
// last copy (false when none); GraphNoteWindowSize records the size of a
// paint; GraphDropPublishedCopy forgets the copy (a paint from the live
// state made it stale).
void GraphPublishCopy();
bool GraphPublishedCopy(platform::draw::DisplayList* out);
void GraphNoteWindowSize(int width, int height);
void GraphDropPublishedCopy();

// The guarded curve-store append of the assembly: false, with nothing
// written, when the store is full. The ranges of the drawing widen.
bool GraphAppendPoint(double x, double y, double z);
// Ends the curve begun at the previous end; false when the curve-start
// table is full (the points stay, the curve is not counted).
bool GraphCloseCurve();
