#include "shell/shell_services.h"

#include <mutex>
#include <set>

#include "core/log.h"

ShellServices Services;

namespace {
std::mutex g_mutex;
std::set<std::string> g_reported;
}  // namespace

bool ServiceRun(const std::function<void()>& fn, const char* name) {
  if (fn) {
    fn();
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_reported.insert(name).second) return false;
  }
  // Parts that are not built yet are skipped; that is not a failure.
  LogMessage((std::string(name) + ": not built yet, skipped").c_str());
  return false;
}

void ResetShellServices() {
  Services = ShellServices{};
  std::lock_guard<std::mutex> lock(g_mutex);
  g_reported.clear();
}
