#include "core/long_work.h"

#include <algorithm>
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

// Units quicker than this between two looks at the clock let the looks
// thin out, to one in kMostStride units.
constexpr std::chrono::microseconds kQuickLook{200};
constexpr int kMostStride = 64;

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
  lastLook_ = std::chrono::steady_clock::now();
  next_ = lastLook_ + kRefresh;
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
  // The clock costs more than a cheap unit (a generated point): while the
  // units between two looks take less than kQuickLook it is looked at on
  // every second, fourth, ... unit, up to kMostStride; one slow interval
  // brings it back to every unit, so a slow phase after a quick one waits
  // at most kMostStride units for its next look.
  if (++sinceLook_ >= stride_) {
    sinceLook_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ < kQuickLook) {
      stride_ = std::min(stride_ * 2, kMostStride);
    } else {
      stride_ = 1;
    }
    lastLook_ = now;
    if (now >= next_) {
      next_ = now + kRefresh;
      Show(done, total);
      // On the UI thread: the Escape key and the paints come in here.
      WaitWithMessages(0);
    }
  }
  if (ProgramStopRequested.load() != 0) return false;
  // A plain read first: the exchange would claim the flag's line at every
  // unit.
  if (AbortFlag.load(std::memory_order_relaxed) != 0 && AbortFlag.exchange(0) != 0) {
    by_user_ = true;
    return false;
  }
  return true;
}

void SetLongWorkStepHook(LongWorkStepHook hook) { g_hook = hook; }
