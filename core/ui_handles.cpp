/*
 * Holds the main and dialog window handles as atomics and picks a box's owner, dialog first.
 */
#include "core/ui_handles.h"

std::atomic<HWND> MainWindowHandle{nullptr};
std::atomic<HWND> CurrentDialogWindow{nullptr};

HWND BoxOwnerWindow() {
  HWND dialog = CurrentDialogWindow.load();
  return dialog != nullptr ? dialog : MainWindowHandle.load();
}

void ResetUiHandles() {
  MainWindowHandle = nullptr;
  CurrentDialogWindow = nullptr;
}
