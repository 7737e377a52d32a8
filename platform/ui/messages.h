// Per-thread message queues: post, send (across threads the sender waits
// until the owning thread has handled the message, servicing messages sent
// to itself meanwhile), get, peek, dispatch, quit, timers, the message-filter
// hook of dialogs and menus, and the layer's pump for waits and modal loops.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/win_types.h"

namespace platform {

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Queues a message for the window's thread (nullptr: the calling thread's
// queue, as a thread message). Any thread. False when the window is gone.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
bool PostThreadMessage(std::uint64_t thread_key, UINT msg, WPARAM wp, LPARAM lp);
// Queues, ahead of a key's messages for the window, the key state they were
// typed with (the key itself, 0 for none, and Shift, Ctrl and Alt): the
// state changes as that point of the queue is handled, so GetKeyState
// reads, for each message, the keys held when it was typed, however fast
// the keys came (a Ctrl let go before its Ctrl+F is handled).
bool PostKeyState(HWND hwnd, int vkey, bool down, bool shift, bool ctrl, bool alt);
// The key of the calling thread for PostThreadMessage.
std::uint64_t CurrentThreadKey();
// Calls the window procedure and returns its result; from another thread the
// call runs on the window's thread while the sender waits. 0 for no window.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void PostQuitMessage(int exit_code);

// Waits for a message of the calling thread (sent messages and posted work
// are handled while waiting). Returns false for WM_QUIT (its code in wParam).
// `filter` nullptr: any window of the thread and thread messages.
bool GetMessage(MSG* msg, HWND filter);
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
// Like GetMessage without waiting; false when nothing is pending.
bool PeekMessage(MSG* msg, HWND filter, UINT remove);
LRESULT DispatchMessage(const MSG& msg);
// Handles pending messages of the calling thread until none is left or a
// quit is seen (the quit is re-posted). Returns the number handled.
int PumpWindowMessages();
// Installs the layer's pump as the program's pump (WaitWithMessages and
// modal loops use it); called once at start-up and by tests.
void InstallWindowPump();

// Timers. A window timer posts WM_TIMER (wParam = id) to its window; a
// window-less timer (hwnd nullptr) gets a fresh id, returned, and is posted
// to the creating thread with the callback, which DispatchMessage calls.
// Timers follow the program clock and fire also inside nested pumps.
using TIMERPROC = void (*)(HWND, UINT, std::uintptr_t id, DWORD tick);
std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT elapse_ms, TIMERPROC proc);
bool KillTimer(HWND hwnd, std::uintptr_t id);
// Milliseconds until the calling thread's next timer is due (0 when one is
// due now, -1 when it has none).
int MsUntilNextTimer();

// The message filter of dialogs and menus (F1 help in a dialog ...): called
// with every message a modal dialog or menu loop is about to handle; true
// swallows it. nullptr removes it.
enum : int { MSGF_DIALOGBOX = 0, MSGF_MENU = 2 };
using MessageFilterFn = std::function<bool(int code, MSG& msg)>;
void SetMessageFilterHook(MessageFilterFn fn);
bool CallMessageFilter(MSG& msg, int code);
// Further message filters of the calling thread (a dialog's own key and
// joystick handling while it runs): offered each message before the hook
// above, newest first. Add returns the filter's id (> 0).
int AddThreadMessageFilter(MessageFilterFn fn);
void RemoveThreadMessageFilter(int id);

// The key filters of the calling thread's pump: each is offered every
// key-down message the thread dispatches (the keyboard jogging of the
// sample stages, the r-theta walk), newest first, before its window; one
// that returns true swallows the message. Only the installing thread's
// own messages pass them: no system-wide hook. Add returns the filter's
// id (> 0); removing an id not there does nothing.
using KeyFilterFn = std::function<bool(const MSG& msg)>;
int AddThreadKeyFilter(KeyFilterFn fn);
void RemoveThreadKeyFilter(int id);
int ThreadKeyFilterCount();

// Drops every queued message and timer of every thread (tests).
void ResetMessageQueues();

}  // namespace platform
