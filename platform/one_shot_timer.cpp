/*
 * Runs a callback after a delay on a thread that sleeps on a condition variable. Arming and
 * cancelling both advance a serial under the mutex, so a sleeper whose number is outdated leaves
 * without firing.
 */
#include "platform/one_shot_timer.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace platform {

OneShotTimer::~OneShotTimer() { Cancel(); }

bool OneShotTimer::Arm(std::uint32_t delay_ms, std::function<void()> fn, std::uint32_t* id) {
  Cancel();
  std::uint32_t mine = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Cancel has already advanced the serial once, so the first arming gets 2; after 4294967295
    // comes 1.
    if (++serial_ == 0) ++serial_;
    mine = serial_;
    armed_ = true;
  }
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
  try {
    thread_ = std::thread([this, mine, due, fn = std::move(fn)] {
      std::unique_lock<std::mutex> hold(mutex_);
      // Woken early by Cancel (serial moved on) or spuriously: only the
      // arming still in force at its time fires.
      wake_.wait_until(hold, due, [&] { return serial_ != mine; });
      if (serial_ != mine || !armed_) return;
      armed_ = false;
      // Released so the callback can call Armed, which locks the same mutex and now gives false.
      hold.unlock();
      fn();
    });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = false;
    return false;
  }
  if (id != nullptr) *id = mine;
  return true;
}

void OneShotTimer::Cancel() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++serial_;
    if (serial_ == 0) ++serial_;
    armed_ = false;
  }
  wake_.notify_all();
  // Joined outside the lock, because the woken thread needs the mutex to leave its wait.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool OneShotTimer::Armed() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return armed_;
}

}  // namespace platform
