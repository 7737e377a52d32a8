/*
 * Routes menu commands and window messages to the code that acts on them. Global ids run through
 * one switch that calls the shell or a function slot in Services. Other messages go to g_handlers,
 * which the window owners fill, either kind by kind or only to the active window's handler. An
 * empty slot counts as "not taken", so a message that arrives before registration is passed over.
 */
#include "shell/command_dispatch.h"

#include <array>

#include "core/dialog_helpers.h"

#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/recent_files.h"
#include "shell/settings.h"
#include "shell/shell_services.h"
#include "shell/window_table.h"

namespace {

// Seven slots let the kind be the index itself; slot 0 is never filled.
std::array<WindowCommandHandler, 7> g_handlers;  // by kind 1..6

}  // namespace

void SetWindowCommandHandler(int kind, WindowCommandHandler handler) {
  // Any other kind is dropped silently, and a second registration for a kind replaces the first.
  if (kind >= 1 && kind <= 6) g_handlers[static_cast<std::size_t>(kind)] = std::move(handler);
}

void LoadRecentEnvironment(int position) {
  if (position < 0 || position >= RecentEnv.count) return;
  const std::string path = RecentEnv.entries[static_cast<std::size_t>(position)];
  PathParts_Class parts;
  // The folder is set before the load and stays set even when no loader is registered.
  Settings.dir = parts.GetPathDir(path.c_str(), 500);
  const std::string name = EnvNameFromPath(path);
  if (Services.env_load)
    Services.env_load(name);
  else
    ServiceRun(nullptr, "Environment loading");
}

bool HandleGlobalCommand(int id) {
  if (id < kFirstGlobalCommand || id > kLastGlobalCommand) return false;
  switch (id) {
    case 7000: case 7001: case 7002: case 7003: case 7004: case 7005:
      ActivateWindow(id - 7000 + 1);
      break;
    case kCmdResetLayout: ResetWindowLayout(); break;
    case kCmdHelp: ShowHelp(); break;
    case kCmdDefaults: ServiceRun(Services.defaults_dialog, "Defaults dialog"); break;
    case kCmdLoadEnv: ServiceRun(Services.env_load_dialog, "Environment loading"); break;
    case kCmdSaveEnv: ServiceRun(Services.env_save_dialog, "Environment saving"); break;
    case kCmdRunTools: ServiceRun(Services.run_tools_dialog, "Run Tools dialog"); break;
    case kCmdAbout: ServiceRun(Services.about_dialog, "About box"); break;
    case kCmdExit: RequestMainClose(); break;
    case kCmdDebugClip: ServiceRun(Services.debug_clip, "Debug Clip"); break;
    // An id past the last recent entry does nothing, because LoadRecentEnvironment checks the
    // position against RecentEnv.count.
    default:
      // 7015..7019 are only the Window-menu check ids of the hidden kinds.
      if (id >= kCmdRecentEnvFirst) LoadRecentEnvironment(id - kCmdRecentEnvFirst);
      break;
  }
  // True means the id lies in the global range, even if no case acted on it.
  return true;
}

LRESULT OfferToCommandChain(UINT msg, WPARAM wp, LPARAM lp) {
  for (int kind = 1; kind <= 6; ++kind) {
    const auto& handler = g_handlers[static_cast<std::size_t>(kind)];
    // Calling an empty std::function throws, so the slot is tested first.
    if (handler && handler(msg, wp, lp) == 0) return 0;
  }
  return 1;
}

LRESULT OfferToActiveChild(UINT msg, WPARAM wp, LPARAM lp) {
  const int kind = ActiveWindowKind;
  if (kind < 1 || kind > 6) return 1;
  const auto& handler = g_handlers[static_cast<std::size_t>(kind)];
  return handler ? handler(msg, wp, lp) : 1;
}

void ResetCommandDispatch() {
  for (auto& h : g_handlers) h = nullptr;
}
