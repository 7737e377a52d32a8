#include "model/model_services.h"

namespace {
FitParmListAccess g_fit;
FitFunctionStoreAccess g_store;
ModelUiAccess g_ui;
SelectedWavelengthsFn g_wavelengths;
}  // namespace

FitParmListAccess& FitParmList_Access() { return g_fit; }
FitFunctionStoreAccess& FitFunctionStore_Access() { return g_store; }
ModelUiAccess& ModelUi_Access() { return g_ui; }

void SetSelectedWavelengthsHook(SelectedWavelengthsFn fn) { g_wavelengths = std::move(fn); }
std::vector<double> SelectedFitWavelengths() {
  return g_wavelengths ? g_wavelengths() : std::vector<double>{};
}

int FitList_Count() { return g_fit.count ? g_fit.count() : 0; }
bool FitList_Get(int i, FitParmEntry& out) { return g_fit.get ? g_fit.get(i, out) : false; }
void FitList_Set(int i, const FitParmEntry& entry) {
  if (g_fit.set) g_fit.set(i, entry);
}
bool FitList_Append(const FitParmEntry& entry) { return g_fit.append ? g_fit.append(entry) : false; }
int FitList_AddRemoveDefault(int layer, int kind, int parm, int model, int flag) {
  return g_fit.addRemoveDefault ? g_fit.addRemoveDefault(layer, kind, parm, model, flag) : 0;
}
int FitList_IsFitParm(int layer, int kind, int parm, int model) {
  return g_fit.isFitParm ? g_fit.isFitParm(layer, kind, parm, model) : 0;
}
void FitList_ShiftLayers(int layer, int model, int direction) {
  if (g_fit.shiftLayers) g_fit.shiftLayers(layer, model, direction);
}
void UiRepaintModelWindow() {
  if (g_ui.repaintModelWindow) g_ui.repaintModelWindow();
}
void UiAddRecent(int list, const std::string& folder, const std::string& file) {
  if (g_ui.addRecent) g_ui.addRecent(list, folder, file);
}

void ModelServices_ResetForTests() {
  g_fit = FitParmListAccess();
  g_store = FitFunctionStoreAccess();
  g_ui = ModelUiAccess();
  g_wavelengths = nullptr;
}
