/*
 * Holds one status text and its change count under a mutex, for any thread to set or read.
 */
#include "platform/ui/work_status.h"

#include <mutex>

#include "platform/message_pump.h"

namespace platform {

namespace {
std::mutex g_mu;
std::string g_text;          // guarded by g_mu
std::uint64_t g_serial = 0;  // guarded by g_mu
}  // namespace

void SetWorkStatus(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (text == g_text) return;
    g_text = text;
    ++g_serial;
  }
  // Outside the lock, so a reader woken here does not block on g_mu.
  WakeUi();
}

namespace view {
std::string WorkStatus(std::uint64_t* serial) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (serial != nullptr) *serial = g_serial;
  return g_text;
}
}  // namespace view

}  // namespace platform
