#include "model/model_services.h"

namespace {
FitFunctionStoreAccess g_store;
ModelUiAccess g_ui;
}  // namespace

FitFunctionStoreAccess& FitFunctionStore_Access() { return g_store; }
ModelUiAccess& ModelUi_Access() { return g_ui; }

void UiRepaintModelWindow() {
  if (g_ui.repaintModelWindow) g_ui.repaintModelWindow();
}
void UiAddRecent(int list, const std::string& folder, const std::string& file) {
  if (g_ui.addRecent) g_ui.addRecent(list, folder, file);
}

void ModelServices_ResetForTests() {
  g_store = FitFunctionStoreAccess();
  g_ui = ModelUiAccess();
}
