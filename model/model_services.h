// What the model files and the model editor need of the store of
// fit-parameter functions of time (owned by the equation language, which
// registers it at start-up); an unregistered routine does nothing. The
// fit-parameter list itself, the windows and dialogs and the recent-file
// lists are reached through the ports (core/fit_port.h, core/window_port.h,
// core/shell_port.h).
#pragma once

#include <cstdio>
#include <functional>

#include "core/fit_port.h"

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

// Forgets every registered routine (tests).
void ModelServices_ResetForTests();
