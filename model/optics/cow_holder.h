// A member that holds one reference-counted object or nothing. Layers keep
// their scratch records (orientation, 6x6 matrix, tensor set) in holders so
// that a copied layer shares them instead of allocating its own: the count
// lives beside the object, and the object goes when the last holder lets go.
// The objects are scratch space of one calculation at a time, so sharing
// them between copies is harmless and no write ever unshares them.
#pragma once

#include <new>
#include <utility>

template <class T>
class CowHolder {
 public:
  CowHolder() = default;
  CowHolder(const CowHolder& other) : node_(other.node_) {
    if (node_ != nullptr) ++node_->refCount;
  }
  CowHolder& operator=(const CowHolder& other) {
    if (node_ != other.node_) {
      Release();
      node_ = other.node_;
      if (node_ != nullptr) ++node_->refCount;
    }
    return *this;
  }
  ~CowHolder() { Release(); }

  // The held object, or null when nothing is held.
  T* Get() const { return node_ != nullptr ? &node_->value : nullptr; }

  // The held object, created value-initialised on first use; null when the
  // memory for it cannot be had.
  T* GetOrCreate() {
    if (node_ == nullptr) node_ = new (std::nothrow) Node{};
    return Get();
  }

  // Drops this holder's reference; the object is deleted with the last one.
  void Release() {
    if (node_ != nullptr && --node_->refCount == 0) delete node_;
    node_ = nullptr;
  }

  int RefCount() const { return node_ != nullptr ? node_->refCount : 0; }

 private:
  struct Node {
    int refCount = 1;
    T value{};
  };
  Node* node_ = nullptr;
};
