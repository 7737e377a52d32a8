#include "shell/startup.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/capacity_hooks.h"
#include "core/command_lock.h"
#include "core/dialog_helpers.h"
#include "core/fit_port.h"
#include "core/graph_port.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/math_constants.h"
#include "core/remote_state.h"
#include "core/settings_target.h"
#include "core/shell_state.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "core/version.h"
#include "fit/regression/fit_job.h"
#include "graphs/static/startup_objects.h"
#include "hardware/link/command_link_lock.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/help.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/program_folder.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "platform/windows_version.h"
#include "remote/dde_args.h"
#include "shell/fit_link.h"
#include "shell/graph_link.h"
#include "remote/dde_vars.h"
#include "reports/rtf_window.h"
#include "shell/command_line.h"
#include "shell/data_services_link.h"
#include "shell/dde_server.h"
#include "shell/input_dialog.h"
#include "shell/main_window.h"
#include "shell/window_commands.h"
#include "shell/menus.h"
#include "shell/model_link.h"
#include "shell/process_dde.h"
#include "shell/settings.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_services.h"
#include "shell/shutdown_request.h"
#include "shell/tcp_link.h"
#include "shell/window_table.h"

std::string TempDataFile;
std::string HardwareCnfFile;
int ListLineHeight = 1;
int ListCharWidth = 0;

namespace {

using namespace platform;

void* g_instance = nullptr;
platform::FileLock g_instance_lock;

// The folder part of a stored path (the file dialogs' last directory).
std::string FolderOf(const std::string& path) {
  PathParts_Class parts;
  return parts.GetPathDir(path.c_str(), 500);
}

// Kinds whose owner has not registered its procedure yet behave as plain
// windows.
LRESULT PlainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, msg, wp, lp); }

// The children inside the main frame (model .. hardware): a click in one
// makes it the active child before the child sees the click, as a
// multiple-document frame does, so that its caption and menu bar follow.
template <int Kind>
LRESULT FrameChildProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MOUSEACTIVATE && ActiveWindowKind != Kind) ActivateWindow(Kind);
  ShellWndProc proc = WindowTable[static_cast<std::size_t>(Kind)].proc;
  return proc != nullptr ? proc(hwnd, msg, wp, lp) : PlainWndProc(hwnd, msg, wp, lp);
}

WNDPROC ProcedureOf(int kind) {
  static constexpr WNDPROC kFrameChildren[] = {nullptr,
                                               FrameChildProc<kWinModel>,
                                               FrameChildProc<kWinGraph>,
                                               FrameChildProc<kWinGen>,
                                               FrameChildProc<kWinExp>,
                                               FrameChildProc<kWinFit>,
                                               FrameChildProc<kWinHardware>};
  if (kind == kWinMain || kind >= kWinWork1) return MainWndProc;
  if (kind <= kWinHardware) return kFrameChildren[kind];
  ShellWndProc proc = WindowTable[static_cast<std::size_t>(kind)].proc;
  return proc != nullptr ? proc : PlainWndProc;
}

// Whatever the holder of the command lock changed (a model, a data set, a
// fit result) is shown once it lets go, whoever it was: a remote command, a
// menu command or key, a fit on its own thread, a generation stopped or
// ended. Every window that shows them is painted anew (a paint that finds
// the lock taken again comes back later), so none keeps what it showed
// before. One such repaint waits on the UI thread at a time.
std::atomic<bool> g_viewsRepaintPosted{false};
void RepaintViewsOnceFree() {
  if (g_viewsRepaintPosted.exchange(true)) return;
  PostToUi([] {
    g_viewsRepaintPosted = false;
    for (int kind = kWinModel; kind <= kWinFit; ++kind) {
      HWND hwnd = WindowTable[static_cast<std::size_t>(kind)].hwnd;
      if (hwnd != nullptr) InvalidateRect(hwnd, nullptr, true);
    }
  });
}

bool ShowsMinimised(int show) {
  return show == SW_HIDE || show == SW_MINIMIZE || show == SW_SHOWMINIMIZED;
}

void RegisterWindowClasses() {
  for (int kind = 0; kind < kWinCount; ++kind) {
    WNDCLASS wc;
    wc.name = WindowTable[static_cast<std::size_t>(kind)].class_name;
    wc.proc = ProcedureOf(kind);
    wc.style = CS_DBLCLKS;
    RegisterClass(wc);
  }
}

}  // namespace

std::string InitialMainTitle() {
  const char* title = WindowTable[kWinMain].title;
  if (TCPPort == 2000) return title;
  char text[200];
  std::snprintf(text, sizeof text, "%s, Port #%d", title, TCPPort);
  return text;
}

namespace {

bool CreateWindows(int show_command) {
  for (int kind = 0; kind < kWinCount; ++kind) {
    ShellWindow& w = WindowTable[static_cast<std::size_t>(kind)];
    w.hwnd = nullptr;
    std::string title = w.title;
    DWORD style = w.style;
    HWND parent = WindowTable[kWinMain].hwnd;
    if (kind == kWinMain) {
      title = InitialMainTitle();
      if (MainMaximized != 0 && !ShowsMinimised(show_command)) style = kMainStyleMaximized;
      parent = nullptr;
    }
    const bool hidden_kind = kind >= kWinStaticGraph;
    w.hwnd = CreateWindowEx(0, w.class_name, title, style, hidden_kind ? 0 : w.left,
                            hidden_kind ? 0 : w.top, hidden_kind ? 0 : w.width,
                            hidden_kind ? 0 : w.height, parent, 0);
    if (w.hwnd == nullptr) {
      char text[100];
      std::snprintf(text, sizeof text, "Unable to create child window #%d!", kind);
      LogMessage(text);
      return false;
    }
  }
  return true;
}

void HonourCommandLineFiles() {
  const CommandLineFiles files = CommandLineParseFiles();
  if (!files.env.empty()) {
    // A quoted environment path also becomes the last directory.
    if (CommandLineKeys.find("ENV=") == std::string::npos) Settings.dir = FolderOf(files.env);
    if (Services.env_load) Services.env_load(files.env);
    else ServiceRun(nullptr, "Environment loading");
  }
  for (const std::string* path : {&files.dat, &files.bdt}) {
    if (path->empty()) continue;
    Settings.dir = FolderOf(*path);
    if (Services.exp_file_open) Services.exp_file_open(*path);
    else ServiceRun(nullptr, "Experimental data files");
  }
  if (!files.mod.empty()) {
    Settings.dir = FolderOf(files.mod);
    if (Services.model_file_open) Services.model_file_open(files.mod);
    else ServiceRun(nullptr, "Model files");
  }
}

// "STATICGRAPH=" on the command line opens the static graph document
// "tester" in its own window.
void OpenStaticGraphWindowWhenAsked() {
  if (CommandLineKeys.find("STATICGRAPH=") == std::string::npos) return;
  StaticGraphObjects* objects = StaticGraphObjects::Current();
  if (objects == nullptr || objects->OpenTesterWindow() == nullptr)
    LogMessage("STATICGRAPH=: the static graph window could not be opened");
}

}  // namespace

std::string InstanceLockFile(int port) {
  return ProgramFolder() + "zolta-port" + std::to_string(port) + ".lock";
}

bool TakeInstanceLock(int port) {
  // A program folder that does not exist yet (a new ZOLTA_HOME) is made with
  // its parents: without it the run would have no lock file, log or
  // settings. One that cannot be made refuses the start.
  std::error_code made;
  std::filesystem::create_directories(ProgramFolder(), made);
  if (made) {
    const std::string text = StrPrintf("Not started: the program folder %s could not be made (%s)",
                                       ProgramFolder().c_str(), made.message().c_str());
    std::fprintf(stderr, "zolta: %s\n", text.c_str());
    return false;
  }
  std::string detail;
  const std::string path = InstanceLockFile(port);
  switch (g_instance_lock.TryLock(path, &detail)) {
    case FileLock::Result::kTaken:
      return true;
    case FileLock::Result::kHeldElsewhere: {
      const std::string text = StrPrintf(
          "Not started: Zolta already runs on program folder %s with command port %d "
          "(process %s, lock file %s)",
          ProgramFolder().c_str(), port, detail.empty() ? "?" : detail.c_str(), path.c_str());
      std::fprintf(stderr, "zolta: %s\n", text.c_str());
      LogMessageS(text);
      return false;
    }
    case FileLock::Result::kFailed:
      break;
  }
  // A folder where no lock file can be made cannot keep the settings
  // either; the start goes on and says so.
  const std::string text =
      StrPrintf("Lock file %s could not be made (%s); a second instance would not be noticed",
                path.c_str(), detail.c_str());
  std::fprintf(stderr, "zolta: %s\n", text.c_str());
  LogMessageS(text);
  return true;
}

void ReleaseInstanceLock() { g_instance_lock.Release(); }

std::string ReadyLine() {
  const std::string address = TCPCommandAddressText();
  const std::string port = address.empty()
                               ? StrPrintf("command port %d not listening (see current.log)", TCPPort)
                               : "command port " + address;
  return StrPrintf("Zolta %s ready: program folder %s, %s; stop it with Ctrl+C, SIGTERM or the "
                   "remote command \"exit\"",
                   ProgramVersion, ProgramFolder().c_str(), port.c_str());
}

void RegisterRemoteServices() {
  Services.tcp_init = [] { TCPInit(); };
  Services.tcp_stop = [] { TCPStop(); };
  Services.dde_init = [] { ZOLTADdeInit(); };
  Services.dde_uninit = [] { ZOLTADdeUnInit(); };
  Services.publish_dynamic_data = [] { DDE_PostDynamicData(); };
}

bool HelpKeyHookProc(int code, MSG& msg) {
  if ((code == MSGF_DIALOGBOX || code == MSGF_MENU) && msg.message == WM_KEYDOWN && msg.wParam == VK_F1) {
    PostMessage(WindowTable[kWinMain].hwnd, WM_COMMAND, kCmdHelp, 0);
    return true;
  }
  return false;
}

int InitMainWindows(int show_command) {
  TCPPort = CommandLinePort();
  MathConstantsInit();
  OfflineMode = 0;
  ListLineHeight = 1;
  remote::ResetRemoteState();
  RegisterControlClasses();
  RegisterWindowClasses();

  RegisterShellDialogs();
  SettingsDirection = 0;
  SettingsExchange();
  ModelSettingsApply();
  DataServicesSettingsApply();
  GraphSettingsApply();
  FitWindowSettingsApply();

  MBM(0);
  MBM(1);
  MBM(Settings.menu_mode);
  CreateCancelMenus();

  CapacityHooks& hooks = GetCapacityHooks();
  ServiceRun(hooks.allocate_exp_set0, "Experimental data set allocation");
  ServiceRun(hooks.allocate_gen_set0, "Generated data set allocation");
  if (hooks.fit_arrays) hooks.fit_arrays();
  else ServiceRun(nullptr, "Fit arrays");
  ServiceRun(hooks.init_data_types, "Data types");
  ServiceRun(hooks.reset_all_models, "Model slots");
  if (hooks.model_wavelength_tables) hooks.model_wavelength_tables(WvlCapacity.load());
  else ServiceRun(nullptr, "Material wavelength tables");
  ports::Graphs().Init();

  if (!CreateWindows(show_command)) return 0;
  HWND main = WindowTable[kWinMain].hwnd;
  MainWindowHandle = main;
  HardwareWindowHandle = WindowTable[kWinHardware].hwnd;

  for (int kind = 1; kind < kWinCount; ++kind) {
    const ShellWindow& w = WindowTable[static_cast<std::size_t>(kind)];
    if (w.visible != 0) ShowWindow(w.hwnd, SW_SHOW);
  }
  for (int kind = kWinStaticGraph; kind < kWinCount; ++kind) HideChildWindow(kind);

  const int saved = SavedActiveWindowKind;
  ActiveWindowKind = 0;
  ActivateWindow(saved);

  if (MainMaximized != 0 && !ShowsMinimised(show_command))
    ShowWindow(main, SW_SHOWMAXIMIZED);
  else
    ShowWindow(main, show_command);

  ports::Fit().BuildWavelengthList(0);
  ServiceRun(Services.dde_init, "Remote command server");
  ports::Graphs().Refresh();

  HonourCommandLineFiles();
  OpenStaticGraphWindowWhenAsked();
  HardwareMainWindow = main;
  if (CommandLineKeys.find("AUTOINIT=") != std::string::npos && InstrumentFamily.load() == 0)
    ports::Hardware().AutoInitialise();
  return 1;
}

int InitInstance(void* instance, void* /*previous*/, const std::string& command_line, int show_command) {
  g_instance = instance;
  CommandLineKeep(command_line);
  ReadWindowsVersion();
  const std::string& folder = ProgramFolder();
  {
    // The log starts with what this run is: version, folder and ports.
    const int port = CommandLinePort();
    const std::string address = TCPBindAddressSetting();
    LogMessageS(StrPrintf("Zolta %s starting: program folder %s, command port %s:%d, status port %d",
                          ProgramVersion, folder.c_str(),
                          address.empty() ? "127.0.0.1" : address.c_str(), port, port + 1));
  }
  // Saves cut off by the end of an earlier run leave their temporary files.
  if (const int stale = platform::RemoveStaleTempFiles(folder); stale > 0)
    LogMessageS(
        StrPrintf("Removed %d temporary files left by ended runs in %s", stale, folder.c_str()));
  TempDataFile = folder + "~zt32tmp.dat";
  HardwareCnfFile = folder + "hardware.cnf";
  MainThreadTid = static_cast<long>(::syscall(SYS_gettid));
  SetUiThread(CurrentThreadId());
  CommandLinkLockCreate();
  MenuBuilderLockInit();
  InstallNewHandler();
  std::feclearexcept(FE_ALL_EXCEPT);
  InstallWindowPump();
  // Without a help viewer a help request is kept in the log.
  SetHelpLogger([](const HelpRequest& r) {
    if (r.command != HelpCommand::kContext) return;
    char text[600];
    std::snprintf(text, sizeof text, "Help %s, topic %s", r.file.c_str(), HelpTopicName(r.context).c_str());
    LogMessage(text);
  });
  SetMenuCommandSender([](HWND window, UINT command) { PostMessage(window, WM_COMMAND, command, 0); });
  Services.menu_enable = [] { DDE_MenuEnable(); };
  // The remote "exit" closes after its command has answered, asking nothing.
  SetDdeExitHandler([] {
    CloseWithoutQuestions = 1;
    PostMessage(WindowTable[kWinMain].hwnd, WM_CLOSE, 0, 0);
  });

  if (InitMainWindows(show_command) == 0) return -1;
  SetMessageFilterHook(HelpKeyHookProc);
  // A command that arrives while a person answers a dialog opened by a click
  // is answered busy rather than left waiting for that person.
  platform::SetUserWaitHook(InterpreterUserWaits);
  SetInterpreterFreedHook(RepaintViewsOnceFree);
  ServiceRun(Services.tcp_init, "TCP/IP command port");
  return 0;
}

int WinMain(void* instance, void* previous, const std::string& command_line, int show_command) {
  if (InitInstance(instance, previous, command_line, show_command) != 0) return 0;
  // From here on commands may arrive on several threads: the mutators check
  // that their caller holds the command lock (debug builds).
  ArmCommandLockCheck(true);
  CloseSignalsMainWindowReady();
  if (Services.announce_ready) Services.announce_ready();
  MSG msg;
  while (GetMessage(&msg, nullptr)) DispatchMessage(msg);
  if (Services.tcp_stop) Services.tcp_stop();
  // A fit still running stops after its step, before what it uses goes.
  fit_job::StopAndJoin();
  ArmCommandLockCheck(false);
  SetInterpreterFreedHook(nullptr);  // no window is left to paint
  CommandLinkLockDelete();
  MenuBuilderLockDelete();
  MenusShutdown();
  // Report windows still open, released ones included, go with the program.
  RtfWindow_ResetAll();
  return static_cast<int>(msg.wParam);
}
