/*
 * Holds the program's calculation context, an options object built on first request and the set of
 * texts already logged, and clears them for tests.
 */
#include "model/calc_context.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/log.h"

CalcContext TheCalcContext;

namespace {
std::unique_ptr<ModelOptions> g_sharedOptions;
std::mutex g_onceLock;
std::set<std::string> g_loggedOnce;
}  // namespace

ModelOptions& SharedCalcOptions() {
  if (!g_sharedOptions) g_sharedOptions = std::make_unique<ModelOptions>();
  return *g_sharedOptions;
}

void LogCalcOnce(const char* text) {
  {
    // The lock covers only the set; it is released before LogMessage, so writing the log does not
    // hold up other threads here.
    std::lock_guard<std::mutex> lock(g_onceLock);
    if (!g_loggedOnce.insert(text).second) return;
  }
  LogMessage(text);
}

void CalcContext_ResetForTests() {
  CalcContext& cx = CalcCx();
  // Assigning through the base types resets just these two parts of the context.
  static_cast<CalcPointState&>(cx) = CalcPointState{};
  static_cast<StackWalkState&>(cx) = StackWalkState{};
  g_sharedOptions.reset();
  std::lock_guard<std::mutex> lock(g_onceLock);
  g_loggedOnce.clear();
}
