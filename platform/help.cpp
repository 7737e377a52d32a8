/*
 * Records each help request, then offers it to the viewer and, if that is missing or declines, to
 * the logger. Opening and quitting take the same path through Deliver, and one mutex guards the
 * callbacks, the last request and the count.
 */
#include "platform/help.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_help_mutex;
HelpViewer g_viewer;
HelpLogger g_logger;
HelpRequest g_last;
int g_count = 0;

bool Deliver(const HelpRequest& request) {
  HelpViewer viewer;
  HelpLogger logger;
  {
    // The request is recorded and the callbacks copied under the lock, but they run after it is
    // released: the mutex is not recursive, and a viewer calling LastHelpRequest would otherwise
    // block on itself.
    std::lock_guard<std::mutex> lock(g_help_mutex);
    g_last = request;
    ++g_count;
    viewer = g_viewer;
    logger = g_logger;
  }
  if (viewer && viewer(request)) return true;
  if (logger) logger(request);
  return false;
}

}  // namespace

std::string HelpTopicName(int context) { return "context_" + std::to_string(context); }

bool HelpOpenContext(const std::string& file, int context) {
  return Deliver({HelpCommand::kContext, file, context});
}

void HelpQuit(const std::string& file) { Deliver({HelpCommand::kQuit, file, 0}); }

void SetHelpViewer(HelpViewer viewer) {
  std::lock_guard<std::mutex> lock(g_help_mutex);
  g_viewer = std::move(viewer);
}

void SetHelpLogger(HelpLogger logger) {
  std::lock_guard<std::mutex> lock(g_help_mutex);
  g_logger = std::move(logger);
}

HelpRequest LastHelpRequest() {
  std::lock_guard<std::mutex> lock(g_help_mutex);
  return g_last;
}

int HelpRequestCount() {
  std::lock_guard<std::mutex> lock(g_help_mutex);
  return g_count;
}

void ResetHelp() {
  std::lock_guard<std::mutex> lock(g_help_mutex);
  g_viewer = nullptr;
  g_logger = nullptr;
  g_last = HelpRequest{};
  g_count = 0;
}

}  // namespace platform
