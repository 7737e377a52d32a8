// Selecting what the live graph shows (class, quantity, style) from menus,
// remote commands, setup files and other subsystems, the refresh after data
// or model changes, the keyboard cycling of quantities, the curve-store
// allocation, and the remote commands "graphdata", "graphtype",
// "graphstyle" and "graphformat".
#pragma once

// Start-up: the curve store, a new GraphView and GraphLayout, Psi of
// "Generated and Experimental" in 2D.
void GraphInit();
// Titles, axis titles, rescaling on the next drawing (keep 1 keeps the y
// ranges), legends rebuilt, legend box at its stored fractions.
void GraphRefresh(int keep);
void GraphSetData(int graphClass, int force);
void GraphSetType(int quantity, int redraw);
void GraphSetStyle(int style, int showDialog);
void GraphSelectData(int sort, int quantity, int doubleY, int copyDialog, int byAngle, int exchangeX,
                     int keepScale);
void GraphSelectDataSorted(int quantity, int doubleY, int copyDialog, int byAngle, int exchangeX, int keepScale);
void GraphTypeCycle(int backward);
// Reads the style words and keys of the current remote command into the
// 2D and 3D options; non-zero when any was present.
int GraphStyleKeys();

// Sizes the curve store to max(20 x wavelength capacity, 2 x point
// capacity); false when memory could not be had (the old store stays).
bool GraphArraysAllocate();

// The menu check marks renewed on the graph window's bar (graph_window.cpp).
void GraphMenuChecksRenew();
// Invalidates the graph window (nothing without one).
void GraphRepaint();

// Remote commands.
void DDE_GraphData();
void DDE_GraphType();
void DDE_GraphStyle();
void DDE_GraphFormat();

// Frees the live records and the store (tests, program end).
void GraphShutdown();
