/*
 * Runs the main frame: its window procedure, keyboard shortcuts, child activation, window layout
 * and closing. MainWndProc handles global keys and commands itself and offers the rest to the
 * command chain or the active child, taking the command lock first where models may change.
 * ActivateWindow and HideChildWindow keep the window table, the active kind, the menu bar and the
 * help context in step. A close passes through OnClose, which may ask the user, waits for a
 * stopping command, saves layout and settings and only then destroys the window.
 */
#include "shell/main_window.h"

#include <chrono>
#include <cstdio>

#include "core/app_busy.h"
#include "core/graph_port.h"
#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/settings_target.h"
#include "core/shell_state.h"
#include "core/stop_request.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "platform/help.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "shell/command_dispatch.h"
#include "shell/data_services_link.h"
#include "shell/menus.h"
#include "shell/model_link.h"
#include "shell/process_dde.h"
#include "shell/settings.h"
#include "shell/shell_services.h"
#include "shell/shutdown_request.h"
#include "shell/window_table.h"

long MainThreadTid = 0;

namespace {

using namespace platform;

// Caption activation of a child (drawn active or inactive).
constexpr UINT kWmNcActivate = 0x0086;
// The headless layer has no icons; the height a maximised layout leaves free
// for the task bar is two standard icons.
constexpr int kIconHeight = 32;

HWND Main() { return WindowTable[kWinMain].hwnd; }
HWND Handle(int kind) { return WindowTable[static_cast<std::size_t>(kind)].hwnd; }

// The high bit of GetKeyState tells that the key is down; the low bit is only the toggle state.
bool KeyHeld(int vkey) { return (GetKeyState(vkey) & 0x8000) != 0; }

// Gives -1 for a kind without a help page of its own; ActivateWindow then keeps the context that
// was set before.
int HelpContextOf(int kind) {
  switch (kind) {
    case kWinModel: return 7;
    case kWinGraph: return 9;
    case kWinGen: return 8;
    case kWinExp: return 6;
    case kWinFit: return 10;
    case kWinHardware: return 4;
    default: return -1;
  }
}

// Kinds below 1 are skipped, so a next of 0, as ActivateMainFrame passes, only turns the previous
// child's caption inactive. When previous equals next, the caption is not drawn inactive first.
void DrawCaptions(int previous, int next) {
  if (previous >= 1 && previous < kWinCount && previous != next && Handle(previous) != nullptr)
    SendMessage(Handle(previous), kWmNcActivate, 0, 0);
  if (next >= 1 && next < kWinCount && Handle(next) != nullptr) SendMessage(Handle(next), kWmNcActivate, 1, 0);
}

// The main frame itself becomes active: its own bar, no Window-menu check.
void ActivateMainFrame() {
  // Read before the frame is shown and raised, since either step can move the focus that a remote
  // command must give back.
  HWND focus = GetFocus();
  SetActiveMenuBar(CurrentMenuBars[kWinMain]);
  if (WindowTable[kWinMain].visible == 0) ShowWindow(Main(), SW_SHOW);
  SetWindowPos(Main(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (DDE_mode.load() != 0) SetFocus(focus);
  DrawCaptions(ActiveWindowKind, 0);
  if (CurrentMenuBar != nullptr) WindowMenuCheck(CurrentMenuBar, kWinMain);
  ActiveWindowKind = kWinMain;
}

LRESULT Default(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, msg, wp, lp); }

// Global commands that read or change models, data sets or options; the
// others (windows, layout, help, about, exit, the debug clip) touch none.
bool GlobalCommandTouchesModels(int id) {
  switch (id) {
    case kCmdDefaults:
    case kCmdLoadEnv:
    case kCmdSaveEnv:
    case kCmdRunTools: return true;
    default: return id >= kCmdRecentEnvFirst && id <= kCmdRecentEnvLast;
  }
}

// The two "&Cancel" commands must reach a fit or a hardware procedure that
// holds the command lock; they only raise flags.
bool IsCancelCommand(int id) {
  return id == kCmdFitCancel || id == kCmdFitCancelNow || id == kCmdHardwareCancel;
}

// Keys the active child may act on: they run under the command lock, all
// but Escape, which only raises the abort flag for whatever runs (its key
// and the character the key gives alike: the Escape that stops long work
// is no refused key).
bool IsLockedKey(UINT msg, WPARAM wp) {
  return (msg == WM_KEYDOWN || msg == WM_CHAR) && wp != VK_ESCAPE;
}

// A reply of 0 from the child means it handled the message; with any other reply the default
// processing runs.
LRESULT ToActiveChild(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (OfferToActiveChild(msg, wp, lp) == 0) return 0;
  return Default(hwnd, msg, wp, lp);
}

void RunService(const std::function<void()>& fn, const char* name) { ServiceRun(fn, name); }

// Ctrl shortcuts; true when the key was one of them.
bool CtrlShortcut(int key) {
  if (!KeyHeld(VK_CONTROL) || KeyHeld(VK_MENU)) return false;
  const bool shift = KeyHeld(VK_SHIFT);
  // D, G and T need only this one busy bit clear, while the shortcuts further down need the
  // hardware wholly idle and no long operation. D and G count as handled even when the lock is
  // refused.
  if ((HardwareBusyBits.load() & 2) == 0) {
    switch (key) {
      case 'D':
        if (CommandLock lock = UserActionLock())
          RunService(Services.defaults_dialog, "Defaults dialog");
        return true;
      case 'G':
        if (CommandLock lock = UserActionLock())
          RunService(Services.generate_data, "Data generation");
        return true;
      case 'T':
        ports::Graphs().NextPlot(shift);
        return true;
      default: break;
    }
  }
  // False lets the key go on to the active child instead of dropping it.
  if (LongOperationMode.load() != 0 || HardwareBusyBits.load() != 0) return false;
  // With the hardware window active, Ctrl+S is left to that window.
  if (key == 'S' && ActiveWindowKind == kWinHardware) return false;
  // Keys that are no shortcut leave before the lock is asked for; MainWndProc asks for it itself
  // when it passes such a key to the child.
  if (key != 'A' && key != 'F' && key != 'I' && key != 'O' && key != 'R' && key != 'S')
    return false;
  CommandLock lock = UserActionLock();
  // True, although nothing ran: otherwise the key would go on to the active child's path, ask for
  // the lock again and log a second refusal.
  if (!lock) return true;
  switch (key) {
    case 'A':
      if (Services.add_layer_from_file) Services.add_layer_from_file(shift ? -1 : 1);
      else RunService(nullptr, "Layer insertion");
      return true;
    case 'F': RunService(Services.start_fit, "Fit"); return true;
    case 'I': RunService(Services.exp_info, "Experimental data information"); return true;
    case 'O': RunService(Services.exp_open_current, "Experimental data files"); return true;
    case 'R':
      if (Services.range_select) Services.range_select(shift);
      else RunService(nullptr, "Range selection");
      return true;
    case 'S': RunService(Services.fit_correlation, "Fit correlation"); return true;
    default: return false;
  }
}

void AltDigit(int digit) {
  // Mode 2, a hardware procedure, ends here silently; mode 1, a fit, is refused and logged by
  // UserActionLock below.
  if (LongOperationMode.load() == 2) return;
  if (ports::Hardware().DynamicAcquisitionRunning()) return;
  if (!Services.current_slot || !Services.slot_ready || !Services.select_slot) {
    RunService(nullptr, "Data slots");
    return;
  }
  CommandLock lock = UserActionLock();
  if (!lock) return;
  // The current slot is read under the lock, so no other command can change it between this line
  // and the selection.
  const int slot = AltDigitSlot(Services.current_slot(), Settings.num_pages, digit);
  if (!Services.slot_ready(slot)) return;
  Services.select_slot(slot);
}

// A stop asked by a signal lets the running command end first: it stops at
// its next point, answers its client, and the settings are then saved at
// rest. A command this thread itself runs (a menu command that pumps) cannot
// end here, so the wait has a bound.
void LetTheRunningCommandStop() {
  // An ordinary close does not wait; only a requested stop does.
  if (ProgramStopRequested.load() == 0) return;
  // The steady clock keeps the 30 second bound true when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (InterpreterBusy() && std::chrono::steady_clock::now() < end) WaitWithMessages(1);
}

LRESULT OnClose(HWND hwnd) {
  // A quiet close skips the whole of CloseRefused, its hardware checks as well as its question.
  const bool quiet = DDE_mode.load() != 0 || CloseWithoutQuestions.load() != 0;
  if (!quiet && CloseRefused() != 0) return 0;
  LetTheRunningCommandStop();
  if (SysInitFlagsHave(0x3FFF) != 0) {
    if (InstrumentFamily.load() == 0) {
      // Family 0 ignores Shift; for the other families, holding Shift while closing leaves out the
      // positioning.
      ports::Hardware().ShutdownPositioning();
    } else if (!KeyHeld(VK_SHIFT)) {
      ports::Hardware().MultichannelShutdownPositioning();
    }
  }
  // The layout is read from the live windows, so it must be saved before DestroyWindow.
  SaveLayoutAndSettings();
  DestroyWindow(hwnd);
  SetMessageFilterHook(nullptr);
  return 0;
}

void OnDestroy(HWND hwnd) {
  if (Services.dde_uninit) Services.dde_uninit();
  ports::Hardware().CloseLink();
  // This only queues the quit message, so the steps after it still run.
  PostQuitMessage(0);
  platform::SetMenu(hwnd, EmptyMenu);
  HelpQuit(HelpFilePath());
}

void OnRightButton(HWND hwnd, LPARAM lp) {
  HMENU popup = CreatePopupMenu();
  WindowGlobalMenusAppend(popup);
  if (LongOperationMode.load() == 0) AppendMenu(popup, MF_STRING, kCmdExit, "E&xit");
  POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  // The click comes in client coordinates, while the popup is placed in screen coordinates.
  ClientToScreen(hwnd, &pt);
  TrackPopupMenu(popup, pt.x, pt.y, hwnd, false);
  DestroyMenu(popup);
}

}  // namespace

// Maps a digit key to a slot on the current page of ten: digits 1 to 9 give positions 0 to 8, and
// 0 gives position 9. With slot 23 and three pages, digit 5 gives 24 and digit 0 gives 29; with
// only two pages in use the page is cut to 1, so digit 5 gives 14. The second clamp covers a page
// count of zero.
int AltDigitSlot(int current_slot, int pages_in_use, int digit) {
  int page = current_slot / 10;
  if (page > pages_in_use - 1) page = pages_in_use - 1;
  if (page < 0) page = 0;
  const int position = digit == 0 ? 9 : digit - 1;
  return page * 10 + position;
}

std::string HelpFilePath() { return platform::ProgramFolder() + "zolta.hlp"; }

void ShowHelp() { HelpOpenContext(HelpFilePath(), HelpContext.load()); }

// SendMessage, unlike PostMessage, returns only after the window procedure has dealt with the
// close, whether it was refused or carried out.
void RequestMainClose() {
  if (Main() != nullptr) SendMessage(Main(), WM_CLOSE, 0, 0);
}

long ShowDialog(const std::string& template_name, LRESULT (*proc)(HWND, UINT, WPARAM, LPARAM),
                LPARAM param) {
  // A dialog may set its own help context while it runs; the one of the active window is put back
  // afterwards.
  const int context = HelpContext.load();
  const INT_PTR result = DialogBoxParam(template_name, Main(), proc, param);
  HelpContext = context;
  return static_cast<long>(result);
}

// Returns 0 when closing may go on, else 1 to 3 for the reason. The question comes last, so the
// user is not asked while hardware work already forbids closing. A cancelled hardware procedure
// passes the first test but is still held back by the second while busy bits remain set.
int CloseRefused() {
  // A hardware procedure runs and has not been cancelled.
  if (HardCancelFlag.load() == 0 && LongOperationMode.load() == 2) {
    ShowErrorBox("Must cancel current Hardware operation before closing ZOLTA");
    return 1;
  }
  if (HardwareBusyBits.load() != 0) {
    ShowErrorBox("Must finish current Hardware operation before closing ZOLTA");
    return 2;
  }
  if (platform::MessageBox(Main(), "Exit the ZOLTA program?", "ZOLTA",
                           kMbYesNo | kMbIconQuestion) == IDNO)
    return 3;
  return 0;
}

void ActivateWindow(int kind) {
  // Nothing may change the active window during a long operation or while the menus are rebuilt;
  // HideChildWindow applies the same test.
  if (LongOperationMode.load() != 0 || MenuRebuildGuard.load() != 0) return;
  if (kind == kWinMain) {
    ActivateMainFrame();
    return;
  }
  if (kind < 1 || kind >= kWinCount) return;
  ShellWindow& w = WindowTable[static_cast<std::size_t>(kind)];
  HWND focus = GetFocus();
  SetActiveMenuBar(CurrentMenuBars[static_cast<std::size_t>(kind)]);
  if (w.visible == 0) {
    ShowWindow(w.hwnd, SW_SHOW);
    w.visible = 1;
  }
  SetWindowPos(w.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // A remote command must not move the focus.
  if (DDE_mode.load() != 0) SetFocus(focus);
  // Needs the old ActiveWindowKind to find the caption to turn inactive, so the new kind is stored
  // only at the end.
  DrawCaptions(ActiveWindowKind, kind);
  if (CurrentMenuBar != nullptr) WindowMenuCheck(CurrentMenuBar, kind);
  const int context = HelpContextOf(kind);
  if (context >= 0) HelpContext = context;
  ActiveWindowKind = kind;
}

void HideChildWindow(int kind) {
  if (LongOperationMode.load() != 0 || MenuRebuildGuard.load() != 0) return;
  if (kind < 1 || kind >= kWinCount) return;
  // The active window hands over before it is hidden: the lowest other visible kind takes its
  // place, or the main frame when next stays 0. With kinds 1, 3 and 5 visible, hiding an active 1
  // activates 3.
  if (kind == ActiveWindowKind) {
    int next = 0;
    for (int k = 1; k < kWinCount; ++k) {
      if (k != kind && WindowTable[static_cast<std::size_t>(k)].visible != 0) {
        next = k;
        break;
      }
    }
    ActivateWindow(next);
  }
  WindowTable[static_cast<std::size_t>(kind)].visible = 0;
  ShowWindow(Handle(kind), SW_HIDE);
}

void ResetWindowLayout() {
  // Maximised first, because the client size read next is the base for the scaling.
  ShowWindow(Main(), SW_SHOWMAXIMIZED);
  RECT client{};
  GetClientRect(Main(), &client);
  // The factors are 1/640 and 1/480, so default rectangles are given on a 640 by 480 grid. A
  // client area 1280 wide and 896 high gives 2 for both, as 896 + 64 is 960, and a default left of
  // 100 lands at 200.
  const double fx = (client.right - client.left) * 0.0015625;
  const double fy = (client.bottom - client.top + 64) * 0.0020833333333333333;
  for (int kind = 1; kind <= kWinHardware; ++kind) {
    // sscanf leaves unread values alone, so a rectangle text without a fifth number counts as
    // shown.
    int l = 0, t = 0, w = 0, h = 0, shown = 1;
    std::sscanf(DefaultWindowRect(kind), "%d %d %d %d %d", &l, &t, &w, &h, &shown);
    // A window the default layout leaves closed (the hardware window) is
    // placed but not opened: it would cover the windows just tiled.
    if (shown != 0 || WindowTable[static_cast<std::size_t>(kind)].visible != 0) {
      ShowWindow(Handle(kind), SW_SHOWNORMAL);
      WindowTable[static_cast<std::size_t>(kind)].visible = 1;
    }
    SetWindowPos(Handle(kind), nullptr, static_cast<int>(l * fx), static_cast<int>(t * fy),
                 static_cast<int>(w * fx), static_cast<int>(h * fy), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void SaveLayoutAndSettings() {
  // Whatever the collection writes reaches each settings file in one save.
  platform::ProfileBatch batch;
  HWND main = Main();
  if (main != nullptr) {
    // The rectangle of a minimised frame says nothing about the layout, so the frame and its
    // visible children are brought back before anything is measured.
    if (IsIconic(main)) {
      ShowWindow(main, SW_SHOWMAXIMIZED);
      for (int k = 1; k < kWinCount; ++k)
        if (WindowTable[static_cast<std::size_t>(k)].visible != 0) ShowWindow(Handle(k), SW_SHOW);
    }
    // Maximised children are restored so that their normal size is recorded.
    for (int k = 1; k < kWinCount; ++k)
      if (Handle(k) != nullptr && IsZoomed(Handle(k))) ShowWindow(Handle(k), SW_RESTORE);
    RECT main_rect{};
    GetWindowRect(main, &main_rect);
    // The headless windows have no frame, caption or menu-bar height: a
    // child's window rectangle starts at the main client area's origin.
    for (int k = 0; k < kWinCount; ++k) {
      ShellWindow& w = WindowTable[static_cast<std::size_t>(k)];
      if (w.hwnd == nullptr) continue;
      RECT r{};
      GetWindowRect(w.hwnd, &r);
      w.left = r.left;
      w.top = r.top;
      w.width = r.right - r.left;
      w.height = r.bottom - r.top;
      // Children are stored relative to the frame, the frame itself in screen coordinates: a child
      // at 150 in a frame at 50 is stored as 100.
      if (k != kWinMain) {
        w.left -= main_rect.left;
        w.top -= main_rect.top;
      }
    }
    MainMaximized = IsZoomed(main) ? 1 : 0;
    // Replaces the measured frame only after the children's offsets were taken from it. On a
    // screen 1080 high the stored height is 1080 - 64 = 1016.
    if (MainMaximized != 0) {
      ShellWindow& m = WindowTable[kWinMain];
      m.left = 0;
      m.top = 0;
      m.width = GetSystemMetrics(SM_CXSCREEN);
      m.height = GetSystemMetrics(SM_CYSCREEN) - 2 * kIconHeight;
    }
  }
  SavedActiveWindowKind = ActiveWindowKind;
  // Both collectors must run before SettingsExchange, which with direction 1 writes the settings
  // out.
  ModelSettingsCollect();
  DataServicesSettingsCollect();
  SettingsDirection = 1;
  SettingsExchange();
}

// A case that returns has finished the message; one that breaks lets it go on to the active child
// at the end. While the menus are rebuilt, keys, commands and a close get only the default
// processing.
LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Until the window table holds this handle, as during the window's creation, the rest of the
  // procedure has no frame to work on.
  if (hwnd != Main() || hwnd == nullptr) return Default(hwnd, msg, wp, lp);
  const bool guard = MenuRebuildGuard.load() != 0;
  switch (msg) {
    case WM_SETCURSOR:
      if (AppBusyFlag.load() != 0) {
        SetCursor(Cursor::kWait);
        return 1;
      }
      SetCursor(Cursor::kArrow);
      break;
    case WM_KEYDOWN:
      if (guard) return Default(hwnd, msg, wp, lp);
      if (wp == VK_ESCAPE) {
        // Set without the lock, so it reaches work that holds it; the key then still goes to the
        // active child.
        AbortFlag = 1;
        break;
      }
      if (wp == VK_F1) {
        ShowHelp();
        return 0;
      }
      if (CtrlShortcut(static_cast<int>(wp))) return 0;
      break;
    case WM_SYSCHAR:
      if (guard) return Default(hwnd, msg, wp, lp);
      // Alt+M is taken only while the menus are disabled; otherwise it goes on like any other Alt
      // key.
      if ((wp == 'm' || wp == 'M') && MenusDisabled.load() != 0) {
        RunService(Services.menu_enable, "Menu enabling");
        return 0;
      }
      if (wp >= '0' && wp <= '9') {
        AltDigit(static_cast<int>(wp - '0'));
        return 0;
      }
      break;
    case WM_COMMAND: {
      if (guard) return Default(hwnd, msg, wp, lp);
      const int id = LOWORD(wp);
      const bool global = id >= kFirstGlobalCommand && id <= kLastGlobalCommand;
      // Declared outside the test so that the lock stays held through HandleGlobalCommand and the
      // command chain, until the case returns.
      CommandLock lock;
      // A global command needs the lock only if it touches models; any other command needs it
      // unless it is one of the cancel items.
      if (global ? GlobalCommandTouchesModels(id) : !IsCancelCommand(id)) {
        lock = UserActionLock();
        if (!lock) return 0;
      }
      if (HandleGlobalCommand(id)) return 0;
      if (OfferToCommandChain(msg, wp, lp) == 0) return 0;
      return Default(hwnd, msg, wp, lp);
    }
    case WM_CLOSE:
      if (guard) return Default(hwnd, msg, wp, lp);
      return OnClose(hwnd);
    case WM_DESTROY:
      OnDestroy(hwnd);
      return 0;
    case WM_RBUTTONDOWN:
      OnRightButton(hwnd, lp);
      break;
    case WM_MOUSEWHEEL:
      // The wheel goes to the model window whichever child is active, and the message is then
      // offered to the active child too.
      if (Handle(kWinModel) != nullptr) PostMessage(Handle(kWinModel), msg, wp, lp);
      break;
    case WM_USER:
      RunService(Services.publish_dynamic_data, "Dynamic data publishing");
      return 0;
    default:
      break;
  }
  if (guard) return Default(hwnd, msg, wp, lp);
  if (IsLockedKey(msg, wp)) {
    CommandLock lock = UserActionLock();
    if (!lock) return 0;
    return ToActiveChild(hwnd, msg, wp, lp);
  }
  return ToActiveChild(hwnd, msg, wp, lp);
}

// Callers must test the result: an empty lock means the action is to be dropped, and the refusal
// is already logged. The lock lasts as long as the returned object, so it has to be kept in a
// local for the whole action.
CommandLock UserActionLock() {
  // A fit started before it took the lock still owns the models.
  CommandLock lock = LongOperationMode.load() == 1 ? CommandLock() : CommandLock::TryForUser();
  if (!lock)
    LogMessageS("Busy: another command or a fit is running; the menu command or key was not run");
  return lock;
}
