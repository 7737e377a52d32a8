// Value guards: a list that remembers the values of variables and writes them
// back when it ends, so a routine that changes settings for a while puts them
// back however it leaves (an early return or an exception).
//
// A guard remembers one variable; a handle (VarGuardRef) shares a guard with
// a plain, not atomic, reference count, and the last handle's end restores
// the variable. A list keeps handles in the order the guards were added and
// restores them in that order. Adding a variable that is guarded already
// takes its current value into the existing guard, so the restore writes
// back the value of the latest add. Lists and handles belong to one thread.
#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

class VarGuard {
 public:
  virtual ~VarGuard() = default;
  // Writes the saved value back; the base guards nothing.
  virtual void VarGuard_Restore() {}
  // The guarded variable; null for the base.
  virtual const void* VarGuard_Address() const { return nullptr; }
};

// The guard of one variable of type T (restored by assignment).
template <typename T>
class VarGuardOf final : public VarGuard {
 public:
  explicit VarGuardOf(T* address) : saved_(*address), address_(address) {}
  ~VarGuardOf() override {
    VarGuard_Restore();
    address_ = nullptr;
  }
  VarGuardOf(const VarGuardOf&) = delete;
  VarGuardOf& operator=(const VarGuardOf&) = delete;
  void VarGuard_Restore() override {
    if (address_ != nullptr) *address_ = saved_;
  }
  const void* VarGuard_Address() const override { return address_; }
  // Takes the variable's current value as the one to restore.
  void Resave() {
    if (address_ != nullptr) saved_ = *address_;
  }

 private:
  T saved_;
  T* address_;
};

// A shared handle of a guard.
class VarGuardRef {
 public:
  VarGuardRef() = default;
  explicit VarGuardRef(VarGuard* guard);  // takes ownership; null: empty
  VarGuardRef(const VarGuardRef& other);
  VarGuardRef& operator=(const VarGuardRef& other);
  ~VarGuardRef() { Drop(); }
  // The guard; an empty handle first gets an empty base guard of its own.
  VarGuard& Guard();
  int References() const { return holder_ != nullptr ? holder_->count : 0; }

 private:
  struct Holder {
    VarGuard* guard;
    int count;
  };
  void Drop();
  Holder* holder_ = nullptr;
};

class VarGuardList {
 public:
  VarGuardList() = default;
  VarGuardList(const VarGuardList&) = delete;
  VarGuardList& operator=(const VarGuardList&) = delete;
  ~VarGuardList() { VarGuardList_Restore(*this); }

  std::size_t Size() const { return refs_.size(); }

  friend int VarGuardList_Find(VarGuardList& list, const void* address, VarGuard** found);
  friend int VarGuardList_Append(VarGuardList& list, const VarGuardRef& ref);
  friend void VarGuardList_Restore(VarGuardList& list);
  friend void VarGuardList_RestoreNow(VarGuardList& list);

 private:
  std::vector<VarGuardRef> refs_;  // in the order added
};

// 0 and the guard of that address (found may be null), or -1.
int VarGuardList_Find(VarGuardList& list, const void* address, VarGuard** found);
// Writes the guarded value of that address back now (the guard stays); the
// find's result.
int VarGuardList_RestoreOne(VarGuardList& list, const void* address);
// Appends a copy of the handle; 0, or -1 when the list cannot grow.
int VarGuardList_Append(VarGuardList& list, const VarGuardRef& ref);
// Every guard writes its value back, first added first; the list is empty.
void VarGuardList_Restore(VarGuardList& list);
// The same through an exchange with an empty list: the list stays usable.
void VarGuardList_RestoreNow(VarGuardList& list);

// Guards the variable at address (its current value); 0 always (nothing is
// added for a null address or when no guard can be made).
template <typename T>
int VarGuardAdd(VarGuardList& list, T* address) {
  if (address == nullptr) return 0;
  VarGuard* existing = nullptr;
  if (VarGuardList_Find(list, address, &existing) == 0) {
    if (auto* typed = dynamic_cast<VarGuardOf<T>*>(existing)) typed->Resave();
    return 0;
  }
  VarGuardOf<T>* guard = nullptr;
  try {
    guard = new VarGuardOf<T>(address);
  } catch (...) {
    return 0;
  }
  VarGuardRef ref(guard);
  VarGuardList_Append(list, ref);
  return 0;
}
inline int VarGuardAddInt(VarGuardList& list, std::int32_t* v) { return VarGuardAdd(list, v); }
inline int VarGuardAddDouble(VarGuardList& list, double* v) { return VarGuardAdd(list, v); }
inline int VarGuardAddByte(VarGuardList& list, std::uint8_t* v) { return VarGuardAdd(list, v); }
template <typename T>
int VarGuardAddVector(VarGuardList& list, std::vector<T>* v) {
  return VarGuardAdd(list, v);
}
