// What the layers below the shell ask of its own services: the recent-file
// lists, the menu bars and the "&Cancel" bars, what the shell knows of the
// data slots around model dialogs, and its link of the model to the data
// sets and operands. Without the shell the lists are
// empty, no menu changes and no slot is dynamic.
#pragma once

#include <string>
#include <vector>

#include "core/ports.h"

struct MethodLineOptions;
struct MethodWinEffects;

// The recent-file lists lower layers add to.
enum class RecentKind { kModels = 0, kLayers = 1, kData = 2, kEnvironments = 3 };

class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // Puts a file at the top of a recent list (the folder and the file name;
  // a data or environment file gives its whole path as `file` and an empty
  // folder) and
  // rebuilds the menus.
  virtual void AddRecent(RecentKind list, const std::string& folder, const std::string& file);
  // The entries of a recent list, most recent first.
  virtual std::vector<std::string> Recent(RecentKind list);
  // Rebuilds the current menu set and reinstalls the active window's bar
  // (after a fit or a hardware procedure ended).
  virtual void RebuildMenus();
  // Puts the fit (1) or hardware (2) "&Cancel" bar on the main window.
  virtual void ShowCancelBar(int which);
  // Activates a child window (1..11; nothing while a long operation runs),
  // and hides one (the hardware window's close only hides it). From any
  // thread: the shell does it on the UI thread.
  virtual void ActivateWindow(int kind);
  virtual void HideWindow(int kind);
  // The experimental set of a data slot holds dynamic data.
  virtual bool DynamicData(int slot);
  // The experimental set of the current slot is a binary data file whose
  // points share one data type (the data-file dialog proposes ".bdt").
  virtual bool DataFileIsBinary();
  // Parses the method line and the RT method line of the current slot's
  // experimental set again (an options reset asks for it; the options being
  // reset are ModelOptions_ResetTarget while it runs). Without the shell
  // no data set is joined to the model and nothing is read.
  virtual void ReparseMethodLines();
  // Optical constant of a layer of the current model for a command operand:
  // quantity 0 n, 1 k, 2 e1, 3 e2; the layer index in the current model; the
  // wavelength in the current spectral unit. False when it is not found
  // (always, without the shell).
  virtual bool OpticalConstant(int quantity, int layer, double wavelength, double& value);
  // The method-line view of the current model's options (of the options
  // being reset while a reset runs): Load fills it, Store writes it back.
  // Without the shell the data side's own record stands for them and these
  // do nothing.
  virtual void LoadMethodOptions(MethodLineOptions& options);
  virtual void StoreMethodOptions(const MethodLineOptions& options);
  // Whether the window effects of two method lines differ (an appended data
  // file's against the model's); false without the shell.
  virtual bool MethodWindowEffectsDiffer(const MethodWinEffects& a, const MethodWinEffects& b);
  // The angle offset of the current model's options (the angles dialog
  // reads and sets it); null without the shell.
  virtual double* ModelAngleOffset();
  // True when the running command's arguments (DDE_Args) hold the word as a
  // whole word: the message-box rule's "nodialog" test. The interpreter's
  // part of the port (remote::CommandArgsPort, remote/dde_args.h)
  // answers only while a remote command runs; the default is a plain
  // whole-word search, so the rule holds without the shell (it logs
  // nothing: the answer is never made up).
  virtual bool ArgsHaveWord(const char* word);
  // Publishes DDE_Status (DDE_PostDynamicData, core/remote_state.h): to the
  // TCP/IP status client when one is connected, else to the D-Bus
  // dynamic-data clients while that service runs. 1 when nothing could take
  // the line (always, without the shell).
  virtual int PostDynamicData();
};

namespace ports {
ShellPort& Shell();
// nullptr puts the default back.
void RegisterShell(ShellPort* port);
bool ShellIsDefault();
}  // namespace ports
