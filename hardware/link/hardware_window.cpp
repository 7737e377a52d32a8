/*
 * Runs the hardware window: its title, status text, live plot and the bracket of start and end
 * calls around each hardware action. Starts and ends nest by a depth counter, and only the
 * outermost pair switches the menus, the Cancel bar and the long-operation mode. Procedures may
 * run on any thread; they store text or a plot frame under a mutex and request a repaint, and the
 * paint routines take their own copy or reference. The rest checks the configuration files, asks
 * for the user's name, decodes remote values sent in pieces and keeps the focused-load menu item
 * current.
 */
#include "hardware/link/hardware_window.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/app_busy.h"
#include "core/dialog_helpers.h"
#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "hardware/link/angle_base.h"
#include "core/shell_port.h"
#include "core/shell_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "core/version.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/sync.h"
#include "platform/draw/picture.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/versions.h"

// Indexed like the version below: 0 for motor_s.cnf, 1 for motor_i.cnf. State 1 means the file is
// missing or cannot be opened, 2 that it is older than version 3.633 or too short to hold a
// version.
std::array<std::atomic<int>, 2> MotorFileState{};
std::array<std::atomic<double>, 2> MotorFileVersion{};
// Newest value first. The 21 elements leave room for the shift when the count has reached its
// limit of 20.
std::array<int, 21> gWM_USER2{};
int gWM_USER2_cnt = 0;

namespace {

using platform::HDC;

// The state of the running action. The two stacks remember each level's settings so that ending an
// inner action can bring back the outer one's; the plain fields hold those in force. They are
// atomic because the paint reads them while a procedure may be writing.
struct ActionState {
  std::atomic<int> depth{0};
  std::atomic<int> cancellable{0};
  std::atomic<int> lineOffset{0};
  std::array<std::atomic<int>, kHardwareActionLevels> cancellableStack{};
  std::array<std::atomic<int>, kHardwareActionLevels> offsetStack{};
  std::atomic<HWND> foreground{nullptr};
};

ActionState g_action;

// The status text: written by whichever thread runs the procedure, read by
// the UI thread's paint and by the remote status query.
std::mutex g_status_m;
std::string g_status = kHardwareNotInitialized;

std::mutex g_user_m;
std::string g_user_name;

HWND HardwareWindow() { return HardwareWindowHandle.load(); }
HWND MainWindow() { return HardwareMainWindow.load(); }

// The value is negative while the key is down, as the high bit of the short is set.
short EscapeState() { return platform::GetAsyncKeyState(VK_ESCAPE); }

// Depth counts from 1 and may exceed the array; deeper levels then share the last slot instead of
// writing past the end.
int StackIndex(int depth) { return std::min(std::max(depth, 0), kHardwareActionLevels - 1); }

void SetTitle(const std::string& title) {
  if (HWND hw = HardwareWindow()) platform::SetWindowText(hw, title);
}

void RaiseMainWindow() {
  HWND main = MainWindow();
  // A minimised main window is left alone rather than given the focus.
  if (main == nullptr || platform::IsIconic(main)) return;
  platform::SetForegroundWindow(main);
  platform::SetFocus(main);
}

// Asks the UI thread to paint the window: at once when this is the UI
// thread, else the paint request wakes it.
void RepaintHardwareWindow(bool erase) {
  HWND hw = HardwareWindow();
  if (hw == nullptr) return;
  platform::InvalidateRect(hw, nullptr, erase);
  if (platform::IsUiThread())
    platform::UpdateWindow(hw);
  else
    platform::PostMessage(hw, WM_NULL, 0, 0);
}

// The status text of the multichannel family, which has no status routine
// of its own here.
std::string MultichannelStatusText() {
  if (SysInitFlagsHave(0x3FFF) == 0) return "Status: Hardware NOT Initialized.";
  const std::string ip = ControllerIpText();
  // With an address the text reads "Status: Hardware Initialized@ " followed by it and a full
  // stop; without one the full stop follows directly.
  return StrPrintf("Status: Hardware Initialized%s.", ip.empty() ? "" : ("@ " + ip).c_str());
}

void RebuildStatus() {
  // Family 0, or any instrument class in use, has its own status routine behind the port; what
  // remains is the multichannel family.
  if (InstrumentClassInUse.load() != 0 || InstrumentFamily.load() == 0)
    ports::Hardware().StatusShow();
  else
    HardwareStatusText(MultichannelStatusText(), 0);
}

// The two load-lock flags of the menu say that focused loading is the way
// samples are loaded.
bool FocusedLoadOnly() {
  return HardwarePresence.focusedLoad.load() != 0 && HardwarePresence.plainLoad.load() == 0;
}

// Jog steps run from -3 to 3: 5 becomes 3 and -7 becomes -3.
int ClampJog(int a) { return std::min(std::max(a, -3), 3); }

}  // namespace

// Opens an action or a nested level of one, and returns the state of the Escape key so the caller
// can notice a press at once. Each call needs its HardwareActionEnd, which the HardwareAction
// object takes care of.
short HardwareActionStart(const char* text, int cancellable, int lineOffset) {
  ActionState& a = g_action;
  // (The monochromator's standby permission is cleared here once the
  // monochromator exists.)
  a.lineOffset = lineOffset;
  // Done before HardCancelFlag is cleared: with the flag still set, the repaint erases the
  // previous text, which it would not do once the action counts as running.
  HardwareStatusText("", 0);
  a.cancellable = cancellable;
  HardCancelFlag = 0;
  // Noted before the windows are activated below, so that the end can hand the foreground back.
  a.foreground = platform::GetForegroundWindow();
  ports::Shell().ActivateWindow(6);
  AppBusyOn();
  LongOperationMode = 2;
  SetTitle(std::string("Hardware: ") + (text != nullptr ? text : ""));
  WaitWithMessages(5);
  RaiseMainWindow();
  int depth = a.depth.load();
  if (depth > 0) {
    depth = ++a.depth;
  } else {
    // An outermost start wipes both stacks, so nothing stays behind from an earlier action that
    // was left unbalanced.
    for (int i = 0; i < kHardwareActionLevels; ++i) a.cancellableStack[i] = a.offsetStack[i] = 0;
    a.depth = depth = 1;
    ports::Shell().RebuildMenus();
    if (MenusDisabled.load() == 0) ports::Shell().ShowCancelBar(2);
  }
  // Stored under the new depth: a second-level action writes slot 2 and leaves the outer action's
  // slot 1 intact for the end to restore.
  a.cancellableStack[StackIndex(depth)] = cancellable;
  a.offsetStack[StackIndex(depth)] = lineOffset;
  WaitWithMessages(0);
  return EscapeState();
}

short HardwareActionEnd() {
  ActionState& a = g_action;
  // From here on HardwareStatusText repaints with an erase, so the final status does not sit on
  // remains of the action's text.
  HardCancelFlag = 1;
  AppBusyOff();
  int depth = --a.depth;
  // An end without a start is held at depth 0 and runs the outermost clean-up again, rather than
  // leaving the counter negative for the next start.
  if (depth < 0) a.depth = depth = 0;
  if (depth > 0) {
    // The depth is already lowered, so the slot read is the enclosing action's: going from 2 to 1
    // restores slot 1.
    a.cancellable = a.cancellableStack[StackIndex(depth)].load();
    a.lineOffset = a.offsetStack[StackIndex(depth)].load();
  } else {
    LongOperationMode = 0;
    // Rebuilding the menus puts the active window's bar back on the main
    // window (the hardware window's, as the action activated it).
    ports::Shell().RebuildMenus();
    SetTitle("Hardware");
    WaitWithMessages(5);
    RebuildStatus();
  }
  if (HWND previous = a.foreground.load()) platform::SetForegroundWindow(previous);
  // Puts the hardware window on top without moving or resizing it.
  if (HWND hw = HardwareWindow())
    platform::SetWindowPos(hw, platform::HWND_TOP, 0, 0, 0, 0,
                           platform::SWP_NOMOVE | platform::SWP_NOSIZE);
  WaitWithMessages(0);
  return EscapeState();
}

HardwareAction::HardwareAction(const char* text, int cancellable, int lineOffset) {
  escape_ = HardwareActionStart(text, cancellable, lineOffset);
  // The depth just reached identifies this action; End compares against it.
  level_ = HardwareActionDepth();
}

short HardwareAction::End() {
  // A second call changes nothing and repeats the Escape state of the first.
  if (!open_) return escape_;
  open_ = false;
  // An action this one enclosed and left open would keep the Cancel bar up
  // after the procedure returned. (An inner routine that ended the action
  // early, as a lost link does, leaves the depth below this level: that is
  // no fault.)
  assert(HardwareActionDepth() <= level_ && "a nested hardware action was left open");
  // If this action has level 2 and an inner routine already ended it, the depth is 1 and no
  // further end is made, as that would close the enclosing action. The Escape state from the start
  // is then returned.
  if (HardwareActionDepth() >= level_) escape_ = HardwareActionEnd();
  return escape_;
}

int HardwareActionDepth() { return g_action.depth.load(); }
int HardwareActionCancellable() { return g_action.cancellable.load(); }
int HardwareStatusLineOffset() { return g_action.lineOffset.load(); }

void HardwareTitleSet(const char* text) {
  if (text == nullptr) return;
  // Changing the title also withdraws a pending cancel, as the start of an action does.
  HardCancelFlag = 0;
  SetTitle(std::string("Hardware: ") + text);
  WaitWithMessages(5);
  RaiseMainWindow();
}

void HardwareStatusText(const std::string& text, int erase) {
  {
    // The lock must be gone before the repaint: on the UI thread that paints at once, and the
    // paint takes the same mutex, which is not recursive.
    std::lock_guard<std::mutex> guard(g_status_m);
    g_status = text;
  }
  // While an action runs nothing is erased: every painted line carries
  // trailing blanks over what a longer text left.
  RepaintHardwareWindow(erase != 0 || HardCancelFlag.load() != 0);
}

std::string HardwareStatusTextGet() {
  std::lock_guard<std::mutex> guard(g_status_m);
  return g_status;
}

// Draws the status text line by line from a copy, so the text may be replaced meanwhile. The
// layout depends on whether a cancellable action is running, since the Escape hint then needs the
// upper left corner.
void HardwareStatusPaint(HDC dc) {
  if (dc == nullptr) return;
  const std::string text = HardwareStatusTextGet();
  platform::SetTextColor(dc, platform::GetSysColor(platform::COLOR_WINDOWTEXT));
  platform::SetBkColor(dc, platform::GetSysColor(platform::COLOR_WINDOW));
  platform::TEXTMETRIC tm{};
  platform::GetTextMetrics(dc, &tm);
  const double lineHeight = tm.tmHeight + tm.tmExternalLeading;
  const double charWidth = tm.tmAveCharWidth;
  const bool cancellableRuns = HardCancelFlag.load() == 0 && HardwareActionCancellable() != 0;
  const int offset = HardwareStatusLineOffset();
  // The text moves from column 7 to 15 to clear the hint, and starts one line higher. With offset
  // 0 the first line is 0 during such an action, else 1.
  const int column = cancellableRuns ? 15 : 7;
  int line = cancellableRuns ? offset : 1 + offset;
  static const std::string kPad(63, ' ');
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // The 63 blanks, drawn in the window's background colour, cover what a longer earlier line
    // left, since running actions repaint without erasing.
    const std::string shown = text.substr(at, end - at) + kPad;
    platform::TextOut(dc, static_cast<int>(column * charWidth),
                      static_cast<int>((line + 0.1) * lineHeight), shown.c_str(),
                      static_cast<int>(shown.size()));
    ++line;
    // Steps over the line break. "A\n\nB" gives three lines, the middle one blank, while a break
    // at the very end adds none.
    at = end + 1;
  }
  if (cancellableRuns) {
    platform::SetTextColor(dc, platform::RGB(255, 0, 0));
    static const char kEsc[] = "<Esc> exits";
    platform::TextOut(dc, static_cast<int>(0.3 * charWidth), static_cast<int>(0.1 * lineHeight),
                      kEsc, static_cast<int>(std::strlen(kEsc)));
  }
}

namespace {
std::mutex g_plot_m;
// Shared, never copied: the paint and any watcher read the list the
// procedure handed over, and each new frame is a new list. A live display
// paints thousands of operations a frame.
std::shared_ptr<const platform::draw::DisplayList> g_plot;  // guarded by g_plot_m
}  // namespace

void HardwareLivePlotShow(platform::draw::DisplayList frame) {
  // The list is moved, and the shared object is built before the lock is taken, which keeps the
  // paint from waiting on it.
  auto held = std::make_shared<const platform::draw::DisplayList>(std::move(frame));
  {
    std::lock_guard<std::mutex> guard(g_plot_m);
    g_plot = std::move(held);
  }
  RepaintHardwareWindow(false);
}

void HardwareLivePlotClear() {
  // Takes over the old frame so that a large list is freed after the lock is released. It also
  // tells whether a plot was shown, as only then is an erase needed.
  std::shared_ptr<const platform::draw::DisplayList> was;
  {
    std::lock_guard<std::mutex> guard(g_plot_m);
    was = std::move(g_plot);
    g_plot = nullptr;
  }
  if (was) RepaintHardwareWindow(true);
}

std::shared_ptr<const platform::draw::DisplayList> HardwareLivePlotFrame() {
  std::lock_guard<std::mutex> guard(g_plot_m);
  // The caller shares ownership, so its frame stays valid and unchanged even if a new one is shown
  // or the plot is cleared.
  return g_plot;
}

platform::draw::DisplayList HardwareLivePlotGet() {
  // Copies the whole frame, or gives an empty list when none is shown; HardwareLivePlotFrame
  // avoids the copy.
  const auto frame = HardwareLivePlotFrame();
  return frame ? *frame : platform::draw::DisplayList{};
}

void HardwareLivePlotPaint(HDC dc) {
  if (dc == nullptr) return;
  const auto frame = HardwareLivePlotFrame();
  if (!frame || frame->width <= 0 || frame->height <= 0) return;
  // One to one: the frame was recorded at the client area's size.
  const RECT to{0, 0, frame->width, frame->height};
  platform::PlayDisplayList(dc, *frame, &to);
}

void HardwareWindowErase() { RepaintHardwareWindow(true); }

void EraseRectWhite(HDC dc, int left, int top, int right, int bottom) {
  if (dc == nullptr) return;
  platform::HGDIOBJ brush =
      platform::SelectObject(dc, platform::GetStockObject(platform::WHITE_BRUSH));
  // The white pen makes the outline white as well. The earlier pen and brush are selected back
  // before returning.
  platform::HGDIOBJ pen = platform::SelectObject(dc, platform::GetStockObject(platform::WHITE_PEN));
  platform::MoveToEx(dc, left, top, nullptr);
  platform::Rectangle(dc, left, top, right, bottom);
  platform::SelectObject(dc, pen);
  platform::SelectObject(dc, brush);
}

void HardwareCancelIfCancellable() {
  // An action that is not cancellable ignores the request; the flag stays as it is.
  if (HardwareActionCancellable() != 0) HardCancelFlag = 1;
}

// Returns 0 only when hardware.cnf is missing and the user cancels; each other path gives 1, even
// without a usable motor file. Trouble with that file is left in MotorFileState for others to act
// on.
int HardwareCnfCheck() {
  if (!FileExists(HardwareCnfPath().c_str())) {
    static const char kText[] =
        "No hardware configuration file was found.  The "
        "configuration file provides information needed to operate the ellipsometer "
        "hardware.  If you continue a default hardware configuration file will be "
        "assumed.  Incorrect hardware information can cause the instrument to "
        "malfunction!";
    const std::string text = kText;
    const int answer = platform::MessageBox(
        MainWindow(), text, "Hardware Initialization",
        platform::kMbOkCancel | platform::kMbIconError | platform::kMbDefButton2);
    if (answer == IDCANCEL) return 0;
    LogMessage(
        "Initialization continued without hardware.cnf file!  Instrument will likely NOT function "
        "correctly!");
  }
  MotorFileVersion[0] = 0.0;
  MotorFileVersion[1] = 0.0;
  const int family = InstrumentFamily.load() != 0 ? 1 : 0;
  const std::string path =
      platform::ProgramFolder() + (family != 0 ? "motor_i.cnf" : "motor_s.cnf");
  if (!FileExists(path.c_str())) {
    MotorFileState[family] = 1;
    return 1;
  }
  std::FILE* f = platform::OpenFile(path, "rb");
  if (f == nullptr) {
    MotorFileState[family] = 1;
    return 1;
  }
  // The program version that last wrote the file: a little-endian double
  // at byte 480.
  unsigned char bytes[8];
  if (std::fseek(f, 480, SEEK_SET) == 0 && std::fread(bytes, 1, 8, f) == 8) {
    std::uint64_t bits = 0;
    // Built from the highest byte down, so the result does not depend on the machine's byte order.
    // Six zero bytes followed by F0 3F give 0x3FF0000000000000, which is 1.0.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
    double version = 0.0;
    std::memcpy(&version, &bits, sizeof version);
    MotorFileVersion[family] = version;
    // 3.633 itself still passes; only lower versions are marked old.
    if (3.633 > version) MotorFileState[family] = 2;
  } else {
    // Too short to hold the field: written before versions were stored.
    MotorFileState[family] = 2;
  }
  std::fclose(f);
  return 1;
}

int InitUserLog() {
  // The version is kept in thousandths: 3633 is logged as 3.633.
  const double hardwareVersion = VersionInfoGlobal().hardware_use * 0.001;
  const char* box = CtrlBoxName(CtrlBoxType);
  std::string line;
  // Under a DDE link nobody may be at the screen, so no dialog is opened and the link is logged in
  // place of a name.
  if (DDE_mode.load() != 0) {
    line = StrPrintf("Init User: (DDE link) (v%s, %5.3f %s)", ProgramVersion, hardwareVersion, box);
  } else {
    LogMessageEx("", 1);
    platform::DialogBoxParam("HARD_USERNAME_DLG", MainWindow(), UserNameDlgProc, 0);
    line = StrPrintf("Init User: %s (v%s, %5.3f %s)\n", HardwareUserNameGet().c_str(),
                     ProgramVersion, hardwareVersion, box);
  }
  LogMessageS(line);
  return 0;
}

// Control 296 holds the name and button 200 accepts it. Cancel closes the dialog and keeps the
// earlier name; both ways end with IDOK, so the result does not tell them apart.
INT_PTR UserNameDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterWindow(dialog);
      platform::SetDlgItemText(dialog, 296, HardwareUserNameGet());
      platform::SendDlgItemMessage(dialog, 296, EM_LIMITTEXT, 39, 0);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wp) == 200) {
        std::string name = platform::GetDlgItemTextS(dialog, 296);
        // The edit field already stops typing at 39 characters; this bounds the stored name in any
        // case.
        if (name.size() > 99) name.resize(99);
        {
          std::lock_guard<std::mutex> guard(g_user_m);
          g_user_name = name;
        }
        platform::EndDialog(dialog, IDOK);
        return 1;
      }
      if (LOWORD(wp) == IDCANCEL) {
        platform::EndDialog(dialog, IDOK);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

void HardwareUserNameSet(const std::string& name) {
  std::lock_guard<std::mutex> guard(g_user_m);
  g_user_name = name;
}

std::string HardwareUserNameGet() {
  std::lock_guard<std::mutex> guard(g_user_m);
  return g_user_name;
}

// Puts the value in front and moves the others back by one: pushing 7 and then 8 leaves 8, 7. Once
// the count is 20, the oldest value drops out with each push.
void WmUser2Push(int value) {
  for (int i = gWM_USER2_cnt; i > 0; --i)
    gWM_USER2[static_cast<std::size_t>(i)] = gWM_USER2[static_cast<std::size_t>(i - 1)];
  gWM_USER2[0] = value;
  if (gWM_USER2_cnt < 20) ++gWM_USER2_cnt;
}

// Applies a remote code to the values pushed before it. A is the last one pushed, so a sender of
// three has to push C first, then B, then A.
int WmUser3Apply(int code) {
  const int A = gWM_USER2[0], B = gWM_USER2[1], C = gWM_USER2[2];
  if (code == 101 || code == 102) {
    const double value =
        (C + static_cast<std::uint32_t>(B) / 2147483648.0) * std::pow(10.0, A - 256);
    (code == 101 ? user1x : user2x) = value;
  } else if (code == 111) {
    user1off = A;
  } else if (code == 112) {
    user2off = A;
  } else if (code >= 200 && code <= 225) {
    const int p = ClampJog(A);
    // Codes come in pairs of opposite direction: with A = 5, code 200 sets the first Z axis to 3
    // and 201 to -3. Stop requests take A itself, not the limited step.
    switch (code) {
      case 200: ZStageJog.firstAxis = p; break;
      case 201: ZStageJog.firstAxis = -p; break;
      case 205: ZStageJog.stopRequest = A; break;
      case 210: TiltJog.firstAxis = -p; break;
      case 211: TiltJog.firstAxis = p; break;
      case 212: TiltJog.secondAxis = -p; break;
      case 213: TiltJog.secondAxis = p; break;
      case 215: TiltJog.stopRequest = A; break;
      case 220: TranslatorJog.firstAxis = -p; break;
      case 221: TranslatorJog.firstAxis = p; break;
      case 222: TranslatorJog.secondAxis = -p; break;
      case 223: TranslatorJog.secondAxis = p; break;
      case 225: TranslatorJog.stopRequest = A; break;
      default: break;
    }
  }
  return 0;
}

void FocusedLoadItemEnable() {
  // Acts only once initialisation flags are set and focused loading is the sole way to load;
  // otherwise the item keeps its state.
  if (SysInitFlagsHave(0x3FFF) == 0 || !FocusedLoadOnly()) return;
  const AngleBase_Class* base = CurrentAngleBase();
  const bool focused = base != nullptr && CurrentAngleBase()->FocusedLoadTest(1, 1.0) != 0;
  const UINT state = focused ? platform::MF_ENABLED : platform::MF_GRAYED;
  // The guard is held while both menu bars are changed and must be released on the way out, so no
  // return may be added in between.
  MenuRebuildGuard = 1;
  if (HWND hw = HardwareWindow())
    if (HMENU bar = platform::GetMenu(hw)) platform::EnableMenuItem(bar, 8058, state);
  if (HWND main = MainWindow()) {
    if (HMENU bar = platform::GetMenu(main)) {
      platform::EnableMenuItem(bar, 8058, state);
      platform::DrawMenuBar(main);
    }
  }
  MenuRebuildGuard = 0;
}

// Puts this module's own state back to its initial values. It repaints nothing and leaves the busy
// state, HardCancelFlag and the menus alone, so it does not replace ending an open action. Each
// mutex is released before the next is taken, so no lock order arises.
void ResetHardwareWindow() {
  ActionState& a = g_action;
  a.depth = 0;
  a.cancellable = 0;
  a.lineOffset = 0;
  for (int i = 0; i < kHardwareActionLevels; ++i) a.cancellableStack[i] = a.offsetStack[i] = 0;
  a.foreground = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_status_m);
    g_status = kHardwareNotInitialized;
  }
  {
    std::lock_guard<std::mutex> guard(g_plot_m);
    g_plot = nullptr;
  }
  {
    std::lock_guard<std::mutex> guard(g_user_m);
    g_user_name.clear();
  }
  for (auto& s : MotorFileState) s = 0;
  for (auto& v : MotorFileVersion) v = 0.0;
  gWM_USER2 = {};
  gWM_USER2_cnt = 0;
}
