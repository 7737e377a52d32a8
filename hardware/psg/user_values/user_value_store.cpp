/*
 * Keeps two numbers and a list in one process-wide store, and each public function holds its lock
 * for a single operation. A sequence of calls is not atomic, so another thread may write between
 * two of them. EnsureList has to run before SetListEntry can succeed, since the list starts empty.
 */
#include "hardware/psg/user_values/user_value_store.h"

#include <mutex>
#include <vector>

namespace {

constexpr int kInitialListSize = 11;

struct Store {
  std::mutex lock;
  double user1 = 0.0;        // guarded by lock
  double user2 = 0.0;        // guarded by lock
  std::vector<double> list;  // guarded by lock; empty until first use
};

Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

namespace UserValueStore {

// Numbers 1 and 2 are matched first, so list entries 1 and 2 cannot be read here, while k = 0
// reads entry 0.
double Get(int k) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  if (k == 1) return s.user1;
  if (k == 2) return s.user2;
  if (k >= 0 && static_cast<size_t>(k) < s.list.size()) return s.list[static_cast<size_t>(k)];
  return 0.0;
}

void SetUser1(double value) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  s.user1 = value;
}

void SetUser2(double value) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  s.user2 = value;
}

void EnsureList() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.list.empty()) s.list.assign(kInitialListSize, 0.0);
}

// With eleven entries, k = 10 is the last valid one, and a minimumSize of 12 refuses every k.
bool SetListEntry(int k, double value, int minimumSize) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  if (k < 0 || static_cast<int>(s.list.size()) < minimumSize ||
      static_cast<size_t>(k) >= s.list.size())
    return false;
  s.list[static_cast<size_t>(k)] = value;
  return true;
}

int ListSize() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  return static_cast<int>(s.list.size());
}

void ResetForTests() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  s.user1 = 0.0;
  s.user2 = 0.0;
  s.list.clear();
}

}  // namespace UserValueStore
