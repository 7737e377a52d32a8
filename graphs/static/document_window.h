// The static graph document's own window: its class registration, the
// window procedure (painting, scrolling, the mouse over the page) and the
// menu bar's commands.
#pragma once

#include <string>

#include "graphs/static/document.h"

// The registration record of the document window class.
struct StaticGraphWindowClass {
  std::string name = "ZoltaStaticGraph";  // at most 115 characters
  bool registered = false;
};
StaticGraphWindowClass& StaticGraphDocWindowClass();
// Registers the class (once); later window creation needs it.
bool RegisterStaticGraphWindowClass();

// Creates the document's window (style 0: a visible, sizeable top-level
// window with both scroll bars) and its menu bar; none while the class is
// not registered.
HWND StaticGraphDoc_CreateWindow(StaticGraphDoc* doc, HWND parent, DWORD style);
void StaticGraphDoc_BuildMenu(StaticGraphDoc* doc);
// Runs a menu command of the document window: 1 when it ran, 0 for a
// command without an operation (grayed in the menu).
int StaticGraphDoc_Command(StaticGraphDoc* doc, int command);
// A scroll position 0 .. 30000 as the fraction the device mapping uses.
double ScrollFraction(int position);
