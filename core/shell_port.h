// What the layers below the shell ask of its own services: the recent-file
// lists, the menu bars and the "&Cancel" bars, and what the shell knows of
// the data slots around model dialogs. Without the shell the lists are
// empty, no menu changes and no slot is dynamic.
#pragma once

#include <string>
#include <vector>

#include "core/ports.h"

// The recent-file lists lower layers add to.
enum class RecentKind { kModels = 0, kLayers = 1, kData = 2 };

class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // Puts a file at the top of a recent list (the folder and the file name;
  // a data file gives its whole path as `file` and an empty folder) and
  // rebuilds the menus.
  virtual void AddRecent(RecentKind list, const std::string& folder, const std::string& file);
  // The entries of a recent list, most recent first.
  virtual std::vector<std::string> Recent(RecentKind list);
  // Rebuilds the current menu set and reinstalls the active window's bar
  // (after a fit or a hardware procedure ended).
  virtual void RebuildMenus();
  // Puts the fit (1) or hardware (2) "&Cancel" bar on the main window.
  virtual void ShowCancelBar(int which);
  // The experimental set of a data slot holds dynamic data.
  virtual bool DynamicData(int slot);
  // The experimental set of the current slot is a binary data file whose
  // points share one data type (the data-file dialog proposes ".bdt").
  virtual bool DataFileIsBinary();
};

namespace ports {
ShellPort& Shell();
// nullptr puts the default back.
void RegisterShell(ShellPort* port);
bool ShellIsDefault();
}  // namespace ports
