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
  LogMessage((std::string(name) + " not available").c_str());
  return false;
}

void ResetShellServices() {
  Services = ShellServices{};
  std::lock_guard<std::mutex> lock(g_mutex);
  g_reported.clear();
}
