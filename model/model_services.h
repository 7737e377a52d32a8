// What the model editor, the model and material files and the stack
// operations need of the subsystems above the model: the fit-parameter list
// and its functions of time, the fit wavelength list, the recent-file lists,
// the menus and windows of the shell, and the dialogs. Each owner registers
// its routines at start-up; an unregistered routine does nothing, so without
// a fit subsystem a model simply has no fit parameters and without a window
// layer no dialog opens.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class LayerBase;

// One fit parameter as the model file carries it.
struct FitParmEntry {
  int layer = 0;   // -5000 for a parameter of the model options
  int model = 0;   // 0-based model index
  int parm = 0;
  int couple = -1;  // -1 none; 20000 added for the second coupling form
  float low = 0.0f;
  float high = 0.0f;
  float factor = 0.0f;
  float step = 0.0f;
  int kind = 0;
  int ftLink = -1;  // function of time, -1 none
};

// The fit-parameter list (owned by the fit).
struct FitParmListAccess {
  std::function<int()> count;
  std::function<bool(int i, FitParmEntry& out)> get;
  std::function<void(int i, const FitParmEntry& entry)> set;
  // Appends the entry; false when the list is full.
  std::function<bool(const FitParmEntry& entry)> append;
  // flag 1 adds with the kind's defaults, 0 removes (kind 0: any kind of
  // that layer); 1 when something changed.
  std::function<int(int layer, int kind, int parm, int model, int flag)> addRemoveDefault;
  std::function<int(int layer, int kind, int parm, int model)> isFitParm;
  // The layer shift of every insertion and removal (see FitParmShiftLayers
  // of the fit).
  std::function<void(int layer, int model, int direction)> shiftLayers;
  // Empties the list, resets the fit state and clears "Do not fit all
  // parameters" (the reset of all models).
  std::function<void()> resetAll;
};
FitParmListAccess& FitParmList_Access();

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

// The selected wavelengths of the fit wavelength list, in list order
// (Angstrom; owned by the fit).
using SelectedWavelengthsFn = std::function<std::vector<double>()>;
void SetSelectedWavelengthsHook(SelectedWavelengthsFn fn);
std::vector<double> SelectedFitWavelengths();

// Short forms that do nothing when the owner is missing.
int FitList_Count();
bool FitList_Get(int i, FitParmEntry& out);
void FitList_Set(int i, const FitParmEntry& entry);
bool FitList_Append(const FitParmEntry& entry);
int FitList_AddRemoveDefault(int layer, int kind, int parm, int model, int flag);
int FitList_IsFitParm(int layer, int kind, int parm, int model);
void FitList_ShiftLayers(int layer, int model, int direction);
void UiRepaintModelWindow();
void UiAddRecent(int list, const std::string& folder, const std::string& file);

// Forgets every registered routine (tests).
void ModelServices_ResetForTests();
