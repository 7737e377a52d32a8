// The model window as the shell runs it: the model side's procedure under
// the command lock, so that a remote command or a fit never changes a model
// while the window reads it or the user's input changes it.
#pragma once

#include "platform/win_types.h"

// Paints only while no other holder of the command lock is changing the
// models (otherwise later); mouse input that edits runs under the lock
// like a menu command and is dropped while another command or a fit runs.
LRESULT ModelWindowUnderLock(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
