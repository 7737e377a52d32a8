#include "core/long_work.h"

#include <atomic>

#include "core/command_lock.h"
#include "core/shell_state.h"
#include "core/stop_request.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "platform/ui/work_status.h"

namespace {

std::atomic<LongWorkStepHook> g_hook{nullptr};

// The windows paint and Escape is read this often, the status line changes
// no more often.
constexpr std::chrono::milliseconds kRefresh{100};

}  // namespace

LongWork::LongWork(std::string what, std::string unit)
    : what_(std::move(what)), unit_(std::move(unit)) {
  AbortFlag = 0;
  // Work started inside other long work (a fit's thread) shares its hold.
  if (!LongWorkHoldsCommandLock()) {
    HoldCommandLockForLongWork();
    held_ = true;
  }
  Show(0, 0);
  next_ = std::chrono::steady_clock::now() + kRefresh;
}

LongWork::~LongWork() {
  platform::SetWorkStatus("");
  if (held_) EndLongWork();
}

void LongWork::Show(long long done, long long total) {
  std::string line = what_ + ": ";
  if (total > 0) {
    line += StrPrintf("%lld of %lld %s (%lld%%)", done, total, unit_.c_str(), done * 100 / total);
  } else {
    line += StrPrintf("%lld %s", done, unit_.c_str());
  }
  platform::SetWorkStatus(line + ". Press Esc to stop.");
}

bool LongWork::Step(long long done, long long total) {
  if (LongWorkStepHook hook = g_hook.load()) {
    Show(done, total);
    hook(done);
  }
  const auto now = std::chrono::steady_clock::now();
  if (now >= next_) {
    next_ = now + kRefresh;
    Show(done, total);
    // On the UI thread: the Escape key and the paints come in here.
    WaitWithMessages(0);
  }
  if (ProgramStopRequested.load() != 0) return false;
  if (AbortFlag.exchange(0) != 0) {
    by_user_ = true;
    return false;
  }
  return true;
}

void SetLongWorkStepHook(LongWorkStepHook hook) { g_hook = hook; }
