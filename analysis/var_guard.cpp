/*
 * Shares guards among counted handles, so that a variable gets its saved value back when the last
 * handle of its guard goes. Emptying a list drops its handles in turn, and a last drop deletes the
 * guard, whose destructor does the write. A handle kept outside the list therefore delays that
 * write.
 */
#include "analysis/var_guard.h"

VarGuardRef::VarGuardRef(VarGuard* guard) {
  if (guard == nullptr) return;
  holder_ = new (std::nothrow) Holder{guard, 1};
  if (holder_ == nullptr) delete guard;  // restores at once: nothing can hold it
}

VarGuardRef::VarGuardRef(const VarGuardRef& other) : holder_(other.holder_) {
  if (holder_ != nullptr) ++holder_->count;
}

VarGuardRef& VarGuardRef::operator=(const VarGuardRef& other) {
  // Handles of the same guard are left alone; dropping first could otherwise delete the guard
  // about to be taken.
  if (holder_ != other.holder_) {
    Drop();
    holder_ = other.holder_;
    if (holder_ != nullptr) ++holder_->count;
  }
  return *this;
}

void VarGuardRef::Drop() {
  if (holder_ != nullptr && --holder_->count == 0) {
    delete holder_->guard;
    delete holder_;
  }
  holder_ = nullptr;
}

VarGuard& VarGuardRef::Guard() {
  static VarGuard none;  // when not even an empty guard can be had
  if (holder_ == nullptr) {
    VarGuard* base = new (std::nothrow) VarGuard();
    if (base == nullptr) return none;
    holder_ = new (std::nothrow) Holder{base, 1};
    if (holder_ == nullptr) {
      delete base;
      return none;
    }
  }
  return *holder_->guard;
}

int VarGuardList_Find(VarGuardList& list, const void* address, VarGuard** found) {
  for (VarGuardRef& ref : list.refs_) {
    VarGuard& g = ref.Guard();
    if (g.VarGuard_Address() == address) {
      if (found != nullptr) *found = &g;
      return 0;
    }
  }
  return -1;
}

int VarGuardList_RestoreOne(VarGuardList& list, const void* address) {
  VarGuard* g = nullptr;
  const int r = VarGuardList_Find(list, address, &g);
  if (r == 0) g->VarGuard_Restore();
  return r;
}

int VarGuardList_Append(VarGuardList& list, const VarGuardRef& ref) {
  std::vector<VarGuardRef>& v = list.refs_;
  const std::size_t n = v.size() + 1;
  try {
    // Growth adds a twentieth, rounded down: 40 reserves 42, 10 just 10. Growing copies the
    // handles before the old ones end, so no count reaches 0 and nothing is restored early.
    if (v.capacity() < n) v.reserve(v.empty() ? n : n + n / 20);
    v.push_back(ref);
  } catch (...) {
    return -1;
  }
  return 0;
}

void VarGuardList_Restore(VarGuardList& list) {
  std::vector<VarGuardRef>& v = list.refs_;
  // First added, first restored; the storage goes afterwards.
  for (VarGuardRef& ref : v) ref = VarGuardRef();
  std::vector<VarGuardRef>().swap(v);
}

void VarGuardList_RestoreNow(VarGuardList& list) {
  VarGuardList taken;
  taken.refs_.swap(list.refs_);
  VarGuardList_Restore(taken);
}
