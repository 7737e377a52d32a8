// zkp::heapobj: a counted shared handle. Handles of one object share a
// holder that counts them; the last handle to go deletes the holder and the
// object. A handle of a derived type converts to a handle of its base that
// shares the same holder. Reading an empty handle gives it a fresh default
// object of the held type, so a handle always yields an object. Counts are
// plain integers: handles of one object stay on one thread.
#pragma once
#include <cstdint>

namespace zkp {

struct heapobj_holder {
  virtual ~heapobj_holder() = default;
  std::int32_t count = 1;
  bool holds = false;  // false once the object is gone
};

template <class T>
struct heapobj_holder_of final : heapobj_holder {
  explicit heapobj_holder_of(T* object) : object(object) { holds = object != nullptr; }
  ~heapobj_holder_of() override { delete object; }
  T* object;
};

template <class T>
class heapobj {
 public:
  heapobj() = default;
  // Takes ownership of a new object (count 1).
  explicit heapobj(T* object) : holder_(new heapobj_holder_of<T>(object)), object_(object) {}
  heapobj(const heapobj& other) : holder_(other.holder_), object_(other.object_) { Acquire(); }
  template <class U>
  heapobj(const heapobj<U>& other) : holder_(other.holder_), object_(other.object_) {
    Acquire();
  }
  heapobj& operator=(const heapobj& other) {
    if (holder_ != other.holder_) {
      other.Acquire();
      Release();
      holder_ = other.holder_;
      object_ = other.object_;
    }
    return *this;
  }
  ~heapobj() { Release(); }

  // The held object; an empty handle first gets a default object.
  T* get() {
    if (holder_ == nullptr || !holder_->holds || object_ == nullptr) {
      Release();
      object_ = new T();
      holder_ = new heapobj_holder_of<T>(object_);
    }
    return object_;
  }
  T* operator->() { return get(); }
  T& operator*() { return *get(); }
  // The held object without creating one (nullptr when empty).
  T* peek() const { return holder_ != nullptr && holder_->holds ? object_ : nullptr; }
  std::int32_t use_count() const { return holder_ != nullptr ? holder_->count : 0; }

 private:
  template <class U>
  friend class heapobj;

  void Acquire() const {
    if (holder_ != nullptr) ++holder_->count;
  }
  void Release() {
    if (holder_ != nullptr && --holder_->count == 0) delete holder_;
    holder_ = nullptr;
    object_ = nullptr;
  }

  heapobj_holder* holder_ = nullptr;
  T* object_ = nullptr;
};

}  // namespace zkp
