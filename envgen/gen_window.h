// The Generated Data window's data side: copying the generated set into the
// experimental set of the same slot, keeping the two sets' mode codes in
// step, the description line every generated set carries, the menu and
// commands of the window and the text of its listing.
#pragma once

#include <cstddef>
#include <string>

#include "data/data_set.h"
#include "platform/menu.h"
#include "platform/win_types.h"

// kind 1 asks whether to append, 2 appends, anything else replaces.
void CopyGenToExp(int kind);
// "gencopytoexp", "copygentoexp": CopyGenToExp with the integer argument.
void DDE_CopyGenToExp();
// The generated set takes the experimental set's mode codes when those are
// meaningful (not dynamic, not both 0).
void GenDataSyncModes();
// "DRUXmethod[<title>, EllipsometerType=..., ...]" for the current model.
void BuildMethodDescription(char* out, std::size_t room, const std::string& title);
// Registers the two operations above as the owner of the generated-data port
// (core/gen_data_port.h), which the fit below reaches them through.
void InstallGenDataPort();

// The window's menu (bar or popup).
void GenMenuBuild(HMENU menu);
// Commands 3000 .. 3031; 0 when taken, 1 otherwise.
int GenWndCommand(int command);
// Keys of the window (virtual-key codes): Page Up, Page Down, Up, Down
// scroll, Home and End jump; 0 when taken, 1 otherwise.
int GenWndKey(int key, int visibleRows);
// The window procedure of class GEN: the listing, scrolling, the popup menu.
LRESULT GenDataWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The title line and one listed point of the window.
std::string GenWindowTitle(int slot);
std::string GenListingLine(const DataSet& set, int index);
