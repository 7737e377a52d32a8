/*
 * Free-function front for the numeric arrays, mostly forwarding to the template's own methods.
 * DoubleArrayResize is the exception: whenever the size changes it builds new storage, where
 * DoubleArray_Resize may reuse the old.
 */
#include "core/double_array.h"

double* DoubleArray_Data(const DoubleArray& a) { return a.Data(); }

int DoubleArray_Resize(DoubleArray& a, std::uint32_t n, const double* src, std::size_t stride) {
  return a.Resize(n, src, stride);
}

int ComplexArray_Resize(ComplexArray& a, std::uint32_t n, const Complex* src,
                        std::size_t stride) {
  return a.Resize(n, src, stride);
}

void DoubleArray_Free(DoubleArray& a) { a.Free(); }
void ComplexArray_Free(ComplexArray& a) { a.Free(); }

void ComplexArray_Copy(ComplexArray& dst, const ComplexArray& src) {
  // Resize copies from src only when it has to allocate, so the storage is dropped first; src must
  // therefore be a different array.
  dst.Free();
  dst.Resize(src.size, src.data, 1);
}

void ComplexArray_Assign(ComplexArray& dst, const ComplexArray& src) { dst = src; }

double DoubleArraySum(const DoubleArray& a) {
  double sum = 0.0;
  for (std::uint32_t i = 0; i < a.size; ++i) sum += a.data[i];
  return sum;
}

void DoubleArrayAssign(DoubleArray& target, const DoubleArray& source) { target = source; }

int DoubleArrayResize(DoubleArray& a, std::uint32_t n) {
  if (a.size == n) return 0;
  DoubleArray fresh;
  // Built at size n, then filled, so a shrunk capacity's stale values never return.
  if (n != 0 && fresh.Resize(n) != 0) return -1;
  // Going from 5 to 3 copies 3 values and leaves capacity 3; for n = 0 nothing is copied and the
  // move empties a. A failed allocation has already returned with a unchanged.
  std::copy(a.data, a.data + std::min(a.size, n), fresh.data);
  a = std::move(fresh);
  return a.size == n ? 0 : -1;
}
