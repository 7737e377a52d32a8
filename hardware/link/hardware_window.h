// The hardware window and the hardware actions. Every long hardware
// procedure runs inside an action: the window's title names it, the main
// window shows the hardware "&Cancel" bar, the application shows its busy
// cursor, and the window shows a status text of several lines. Actions nest
// up to 20 levels (deeper ones share the last level's saved flags).
//
// Threads: a procedure runs on the UI thread (menu commands, D-Bus) or on
// the TCP/IP runner. The state here is atomic or guarded; the status text is
// held here and painted only by the UI thread, through the window's paint
// handler, at once when the caller is the UI thread, else as soon as the UI
// thread takes the paint request. No other thread draws.
#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "platform/draw/gdi.h"
#include "platform/win_types.h"

inline constexpr int kHardwareActionLevels = 20;
inline constexpr const char* kHardwareNotInitialized = "Hardware NOT Initialized";

// Begins an action: title "Hardware: " + text (null: "Hardware: " alone),
// whether Cancel and Escape may stop it, and how many text lines to leave
// free above the status text. Returns the Escape key's state.
short HardwareActionStart(const char* text, int cancellable, int lineOffset);
// Ends the innermost action (none open: still restores title, menus and
// status). Returns the Escape key's state.
short HardwareActionEnd();

// An action held for a scope: ends it exactly once, on every way out.
// In debug builds its end checks that no action it enclosed was left open.
class HardwareAction {
 public:
  HardwareAction(const char* text, int cancellable, int lineOffset);
  ~HardwareAction() { End(); }
  HardwareAction(const HardwareAction&) = delete;
  HardwareAction& operator=(const HardwareAction&) = delete;
  // Ends it now (later calls do nothing); the Escape key's state.
  short End();
  short escape() const { return escape_; }

 private:
  int level_ = 0;
  bool open_ = true;
  short escape_ = 0;
};

int HardwareActionDepth();
int HardwareActionCancellable();
int HardwareStatusLineOffset();

// Retitles the running action and lets it go on (null: nothing).
void HardwareTitleSet(const char* text);
// Replaces the status text and shows it; erase first paints the window
// white. The text is kept whole, however long.
void HardwareStatusText(const std::string& text, int erase = 0);
std::string HardwareStatusTextGet();
// Paints the status text into a device context (the paint handler).
void HardwareStatusPaint(platform::HDC dc);
// The live plot of a procedure that draws while it runs (the signal
// display; the purge monitor, alignment views, manual control and the
// multichannel displays draw theirs the same way): a frame the procedure
// recorded in the window's client coordinates. Each frame replaces the one
// before, and the window's paint draws the status text and then the frame,
// so that what the window holds stays one frame however long a display
// runs. Any thread; the UI thread paints.
void HardwareLivePlotShow(platform::draw::DisplayList frame);
// No frame any more (the window shows its status text alone).
void HardwareLivePlotClear();
// The frame held (empty when none).
platform::draw::DisplayList HardwareLivePlotGet();
// The same without a copy (null when none); a new frame is a new list.
std::shared_ptr<const platform::draw::DisplayList> HardwareLivePlotFrame();
// The paint handler's part: the frame held, drawn into the paint.
void HardwareLivePlotPaint(platform::HDC dc);
// Paints the whole window white (on the UI thread, through a paint).
void HardwareWindowErase();
// Paints a rectangle white: white brush and pen, pen moved to the corner.
void EraseRectWhite(platform::HDC dc, int left, int top, int right, int bottom);
// Stops the current action when it may be cancelled.
void HardwareCancelIfCancellable();

// Checks for hardware.cnf (asks whether to go on without it: 0 declined,
// else 1) and sets the current family's motor file state.
int HardwareCnfCheck();
// Per family (0 spectroscopic "motor_s.cnf", 1 multichannel "motor_i.cnf"):
// 0 usable, 1 missing or unreadable, 2 written by a version below 3.633.
extern std::array<std::atomic<int>, 2> MotorFileState;
extern std::array<std::atomic<double>, 2> MotorFileVersion;

// Asks for the operator's name (not while a remote command runs) and logs
// the "Init User" line; the log's result.
int InitUserLog();
INT_PTR UserNameDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
std::string HardwareUserNameGet();
void HardwareUserNameSet(const std::string& name);

// The value stack of the hardware window's WM_USER+2 messages, newest
// first; 21 slots of which the first gWM_USER2_cnt (at most 20) count.
// UI thread only.
extern std::array<int, 21> gWM_USER2;
extern int gWM_USER2_cnt;
void WmUser2Push(int value);
// Applies a WM_USER+3 code with the stacked values; always 0.
int WmUser3Apply(int code);

// Enables or greys "&Load Sample for Focused Meas" (8058) by the angle
// base's focusing state.
void FocusedLoadItemEnable();

// Back to the start state (tests).
void ResetHardwareWindow();
