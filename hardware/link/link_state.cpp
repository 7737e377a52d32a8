#include "hardware/link/link_state.h"

#include <mutex>

std::atomic<int> DL_Acquire{0};
std::atomic<int> HardwareInitRunning{0};

namespace {

struct ActionState {
  std::mutex m;
  int depth = 0;
  std::string title;
  std::string status;
};

ActionState& Actions() {
  static ActionState state;
  return state;
}

}  // namespace

void HardwareActionStart(const char* title, int /*cancellable*/, int /*line_offset*/) {
  ActionState& a = Actions();
  std::lock_guard<std::mutex> guard(a.m);
  if (a.depth++ == 0) a.title = title ? title : "";
}

void HardwareActionEnd() {
  ActionState& a = Actions();
  std::lock_guard<std::mutex> guard(a.m);
  if (a.depth > 0 && --a.depth == 0) a.title.clear();
}

int HardwareActionDepth() {
  ActionState& a = Actions();
  std::lock_guard<std::mutex> guard(a.m);
  return a.depth;
}

std::string HardwareActionTitle() {
  ActionState& a = Actions();
  std::lock_guard<std::mutex> guard(a.m);
  return a.title;
}

void HardwareStatusText(const std::string& text) {
  ActionState& a = Actions();
  std::lock_guard<std::mutex> guard(a.m);
  a.status = text;
}

std::string HardwareStatusTextGet() {
  ActionState& a = Actions();
  std::lock_guard<std::mutex> guard(a.m);
  return a.status;
}

void ResetLinkState() {
  DL_Acquire = 0;
  HardwareInitRunning = 0;
  ActionState& a = Actions();
  std::lock_guard<std::mutex> guard(a.m);
  a.depth = 0;
  a.title.clear();
  a.status.clear();
}
