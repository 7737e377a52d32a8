// Cursors and the key state seen by the program. Headless: the key state is
// what a view (or a test) injected; the cursor is recorded for the view.
#pragma once
#include "platform/win_types.h"

namespace platform {

enum class Cursor { kArrow, kWait, kCross };
// Shows the cursor; returns the previous one.
Cursor SetCursor(Cursor cursor);
Cursor CurrentCursor();

// Key state: the high bit (0x8000) is set while the key is held. Both read
// the same injected state (there is no separate per-message snapshot).
short GetAsyncKeyState(int vkey);
short GetKeyState(int vkey);
// Injects a key as held or released (a view, or a test).
void SetKeyDown(int vkey, bool down);
// Releases every key (tests).
void ResetKeyState();

}  // namespace platform
