/*
 * Implements events on a condition variable and records which thread counts as the UI thread, with
 * a separate mutex for each of the two concerns.
 */
#include "platform/sync.h"

#include <atomic>
#include <chrono>

namespace platform {

void Event::Set() {
  std::lock_guard<std::mutex> lock(m_);
  set_ = true;
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(m_);
  set_ = false;
}

bool Event::Wait(std::uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_);
  bool ok = cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
  // Cleared while the lock is still held, so one Set lets a single waiter of an auto-reset event
  // through.
  if (ok && !manual_) set_ = false;
  return ok;
}

namespace {
std::mutex g_ui_mutex;
std::thread::id g_ui_thread;
bool g_ui_set = false;
}  // namespace

std::thread::id CurrentThreadId() { return std::this_thread::get_id(); }

void SetUiThread(std::thread::id id) {
  std::lock_guard<std::mutex> lock(g_ui_mutex);
  g_ui_thread = id;
  g_ui_set = true;
}

std::thread::id UiThreadId() {
  std::lock_guard<std::mutex> lock(g_ui_mutex);
  // Without an earlier SetUiThread the first caller is recorded and later callers get that same
  // answer.
  if (!g_ui_set) {
    g_ui_thread = std::this_thread::get_id();
    g_ui_set = true;
  }
  return g_ui_thread;
}

bool IsUiThread() { return UiThreadId() == std::this_thread::get_id(); }

}  // namespace platform
