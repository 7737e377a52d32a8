// What the model editor, the model and material files and the stack
// operations need of the subsystems above the model: the functions of time
// of the fit parameters, the recent-file lists,
// the menus and windows of the shell, and the dialogs. Each owner registers
// its routines at start-up; an unregistered routine does nothing, so without
// a window layer no dialog opens. The fit-parameter list itself is reached
// through the fit's port (core/fit_port.h).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/fit_port.h"

class LayerBase;

// The store of fit-parameter functions of time (owned by the equation
// language).
struct FitFunctionStoreAccess {
  std::function<void()> refresh;
  std::function<int()> slots;  // indices 0 .. slots() - 1
  std::function<bool(int i)> exists;
  std::function<void()> clearInUse;
  std::function<void(int i)> markInUse;
  std::function<bool(int i)> inUse;
  std::function<void(int& first, int& second)> numbers;
  std::function<void(int first)> setFirst;
  std::function<void(int second)> setSecond;
  // Writes function i's own block.
  std::function<void(int i, std::FILE* file)> write;
  // Adds a function that reads its block from the file; its new index, or
  // -1 when none could be added.
  std::function<int(std::FILE* file)> addAndRead;
  // Empties the store and prepares it for n functions.
  std::function<void(int n)> resetPrepare;
};
FitFunctionStoreAccess& FitFunctionStore_Access();

// The shell, the windows and the dialogs.
struct ModelUiAccess {
  // Recent-file lists: 0 models, 1 layers; the folder and file name of the
  // entry (the menus are rebuilt afterwards).
  std::function<void(int list, const std::string& folder, const std::string& file)> addRecent;
  // The recent-model and recent-layer lists, most recent first.
  std::function<std::vector<std::string>()> recentModels;
  std::function<std::vector<std::string>()> recentLayers;
  std::function<void()> repaintModelWindow;
  // The comment dialog on a text of the given room (the model title, a
  // layer's comment).
  std::function<void(char* text, int room)> commentDialog;
  // The layer's own dialog; its result.
  std::function<int(LayerBase* layer)> layerDialog;
  // The model dialogs: 0 superlattice, 1 growth rates, 2 model selection,
  // 3 options, 4 angles, 5 multi-model.
  std::function<void(int which)> modelDialog;
  // The model picture to the clipboard.
  std::function<void()> copyModelPicture;
  std::function<void()> rangeCheck;
  std::function<bool()> shiftHeld;
  // The experimental set of the current slot is a binary data file whose
  // points share one data type (the data-file dialog proposes ".bdt").
  std::function<bool()> dataFileIsBinary;
  // The experimental set of a data slot holds dynamic data.
  std::function<bool(int slot)> dynamicData;
};
ModelUiAccess& ModelUi_Access();

// Short forms that do nothing when the owner is missing.
void UiRepaintModelWindow();
void UiAddRecent(int list, const std::string& folder, const std::string& file);

// Forgets every registered routine (tests).
void ModelServices_ResetForTests();
