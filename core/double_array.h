// Resizable numeric arrays: the sampled detector signals (doubles) and the
// Fourier coefficient rows (complex) of the acquisition code. Both share one
// header {data, size, capacity}; shrinking keeps the storage, so a later grow
// within the capacity brings the old values back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/complex.h"

template <class T>
struct NumericArray {
  T* data = nullptr;           // first element, or null when nothing is allocated
  std::uint32_t size = 0;      // elements in use
  std::int32_t capacity = 0;   // elements allocated

  NumericArray() = default;
  ~NumericArray() { Free(); }
  // A copy holds the source's elements in use (ComplexArray_Copy).
  NumericArray(const NumericArray& other) { Resize(other.size, other.data, 1); }
  // Sizes that differ rebuild the storage; equal sizes copy in place.
  NumericArray& operator=(const NumericArray& other) {
    if (this == &other) return *this;
    if (size != other.size) {
      Free();
      Resize(other.size, other.data, 1);
    } else {
      std::copy(other.data, other.data + size, data);
    }
    return *this;
  }
  NumericArray(NumericArray&& other) noexcept
      : data(other.data), size(other.size), capacity(other.capacity) {
    other.data = nullptr;
    other.size = 0;
    other.capacity = 0;
  }
  NumericArray& operator=(NumericArray&& other) noexcept {
    if (this != &other) {
      Free();
      std::swap(data, other.data);
      std::swap(size, other.size);
      std::swap(capacity, other.capacity);
    }
    return *this;
  }

  T* Data() const { return size != 0 ? data : nullptr; }
  T& operator[](std::size_t i) { return data[i]; }
  const T& operator[](std::size_t i) const { return data[i]; }

  void Free() {
    delete[] data;
    data = nullptr;
    size = 0;
    capacity = 0;
  }

  // Size n. Growing past the capacity reallocates, keeps the old elements and,
  // with a source, fills every further element up to the new capacity from
  // src, src + stride, ...; within the capacity nothing is copied. New
  // elements are value-initialised (0, or (0, 0) for complex). Returns 0, or
  // -1 after an allocation failure, which leaves the array empty.
  int Resize(std::uint32_t n, const T* src = nullptr, std::size_t stride = 1) {
    if (n == 0) {
      Free();
      return 0;
    }
    if (static_cast<std::int64_t>(n) > capacity) {
      if (n > static_cast<std::uint32_t>(INT32_MAX)) {  // beyond what the capacity can record
        Free();
        return -1;
      }
      const std::uint32_t new_capacity =
          data == nullptr ? std::max<std::uint32_t>(n, static_cast<std::uint32_t>(capacity)) : n;
      T* fresh = new (std::nothrow) T[new_capacity]();
      if (fresh == nullptr) {
        Free();
        return -1;
      }
      const std::uint32_t kept = data == nullptr ? 0 : std::min(size, n);
      std::copy(data, data + kept, fresh);
      if (src != nullptr) {
        const T* from = src;
        for (std::uint32_t i = kept; i < new_capacity; ++i, from += stride) fresh[i] = *from;
      }
      delete[] data;
      data = fresh;
      capacity = static_cast<std::int32_t>(new_capacity);
    }
    size = n;
    return 0;
  }
};

using DoubleArray = NumericArray<double>;
using ComplexArray = NumericArray<Complex>;

double* DoubleArray_Data(const DoubleArray& a);
int DoubleArray_Resize(DoubleArray& a, std::uint32_t n, const double* src = nullptr,
                       std::size_t stride = 1);
int ComplexArray_Resize(ComplexArray& a, std::uint32_t n, const Complex* src = nullptr,
                        std::size_t stride = 1);
void DoubleArray_Free(DoubleArray& a);
void ComplexArray_Free(ComplexArray& a);
// dst constructed as a copy of src (dst must be empty).
void ComplexArray_Copy(ComplexArray& dst, const ComplexArray& src);
void ComplexArray_Assign(ComplexArray& dst, const ComplexArray& src);

// The sum of the values, 0 for an empty array.
double DoubleArraySum(const DoubleArray& a);
// target := source: sizes that differ rebuild the target's storage, equal
// sizes copy in place; an array assigned to itself is left as it is.
void DoubleArrayAssign(DoubleArray& target, const DoubleArray& source);
// Size n: the first min(old, n) values kept, the rest zeros, and the
// storage rebuilt (never the old values of a shrunk capacity). 0, or -1
// when the array did not reach n.
int DoubleArrayResize(DoubleArray& a, std::uint32_t n);
