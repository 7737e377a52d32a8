// The experimental data window (class EXP): the listing of the current
// experimental set, one line per point, its menu (commands 2000-2034) and
// keys. The window keeps no data of its own beyond the set's fields and the
// scroll state.
#pragma once
#include <string>

#include "data/data_set.h"
#include "platform/menu.h"
#include "platform/win_types.h"

// The window, once its procedure saw WM_CREATE (null before).
extern HWND ExpDataWindow;
// The diagnose display ("Diagnose" of section "Exp").
extern int ExpDiagnoseDisplay;
// The scroll bar's state: range 0 .. ExpScrollMax, thumb at ExpScrollPos.
extern int ExpScrollMax;
extern int ExpScrollPos;
// Developer mode (Ctrl+Alt+Shift keys act only then) and the "POIsmear"
// setting the developer key toggles.
extern int ExpDeveloperMode;
extern int PoiSmear;

LRESULT ExpDataWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// msg WM_COMMAND (273) or WM_KEYDOWN (256); 0 when the message was taken.
LRESULT ExpWndCommand(UINT msg, WPARAM wp, LPARAM lp);
void ExpMenuBuild(HMENU menu);
int ExpFileOpenShortcut();

// The listing line of point i (with the diagnose part when it is on).
std::string ExpPointLine(const DataSet& set, int i);
// The caption the paint sets.
std::string ExpCaption(const DataSet& set, int slot);
// Points per scroll unit: max(1, count / 32000).
int ExpScrollUnit(int count);
// The listing's line height (the font's character height) in pixels.
int ExpLineHeight();
// The number of listed lines the window shows.
int ExpVisibleLines();
// Invalidates the window when it exists.
void ExpDataWindowRepaint();

// The range dialogs; 0 after OK or all data, -1 after Cancel.
int ShowExpDialog(int slot);

// Forgets the window and puts the state back (tests).
void ExpDataWindow_ResetForTests();
