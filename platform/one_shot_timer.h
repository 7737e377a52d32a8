// A cancellable one-shot timer: the callback runs once on a thread of the
// timer's own after the delay, unless the timer is cancelled, re-armed or
// destroyed first. Cancel and the destructor wait for a callback that has
// already begun, so nothing the callback uses may go away under it; the
// callback itself must not cancel or re-arm its own timer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class OneShotTimer {
 public:
  OneShotTimer() = default;
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Arms the timer (an armed one is cancelled first); the identifier of
  // this arming, never 0. False when no thread could be started.
  bool Arm(std::uint32_t delay_ms, std::function<void()> fn, std::uint32_t* id = nullptr);
  // Disarms it; a callback under way is waited for.
  void Cancel();
  // Whether an arming is waiting for its time.
  bool Armed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::uint32_t serial_ = 0;
  bool armed_ = false;
};

}  // namespace platform
