/*
 * Keeps two numbers and a list in a process-wide store and lets a caller work on a private copy.
 * Snapshot copies the store under its lock, the methods of Values change the copy without locking,
 * and Publish writes it back. The lock is not held in between, so Publish overwrites numbers set
 * by others since the snapshot. The free functions act on the store directly, one locked operation
 * each.
 */
#include "hardware/user_values/user_value_store.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

constexpr int kInitialListSize = UserValueStore::kListSize;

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

double Values::Get(int k) const {
  if (k == 1) return user1;
  if (k == 2) return user2;
  if (k >= 0 && k < listSize) return list[k];
  return 0.0;
}

void Values::EnsureList() {
  // A listSize of 0 means no list yet; an existing list keeps its values.
  if (listSize == 0) {
    listSize = kListSize;
    for (double& v : list) v = 0.0;
  }
}

bool Values::SetListEntry(int k, double value, int minimumSize) {
  if (k < 0 || listSize < minimumSize || k >= listSize) return false;
  list[k] = value;
  return true;
}

Values Snapshot() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  Values v;
  v.user1 = s.user1;
  v.user2 = s.user2;
  // The cap keeps the copy loop within the kListSize entries a copy can use.
  v.listSize = static_cast<int>(std::min(s.list.size(), static_cast<size_t>(kListSize)));
  for (int i = 0; i < v.listSize; ++i) v.list[i] = s.list[static_cast<size_t>(i)];
  return v;
}

void Publish(const Values& values) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> hold(s.lock);
  s.user1 = values.user1;
  s.user2 = values.user2;
  // A copy without a list leaves the store's list alone, so a list created since the snapshot
  // survives. Otherwise the whole list is replaced, length included.
  if (values.listSize > 0) s.list.assign(values.list, values.list + values.listSize);
}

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

// The size test and the write share one lock, so the list cannot be cleared or replaced between
// them.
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
  // An empty list counts as not created, so the next EnsureList fills it with zeros again.
  s.list.clear();
}

}  // namespace UserValueStore
