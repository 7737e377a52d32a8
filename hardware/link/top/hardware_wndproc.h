// The hardware window's procedure: paints the status text, offers the
// hardware menu on a right click, forwards its commands to the command
// handler and takes the user messages that steer the instrument. UI thread.
#pragma once
#include <atomic>

#include "platform/win_types.h"

// Set by a live display while it draws into the window itself: paints then
// leave its drawing alone.
extern std::atomic<int> LiveDisplayDrawing;
// Set on every size change; the live displays redraw their frame and clear it.
extern std::atomic<int> HardwareWindowResized;
// 1 while the multichannel real-time code publishes its status text.
extern std::atomic<int> DynDataPublishing;

LRESULT HardwareWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
