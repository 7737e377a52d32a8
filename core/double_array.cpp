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
  dst.Free();
  dst.Resize(src.size, src.data, 1);
}

void ComplexArray_Assign(ComplexArray& dst, const ComplexArray& src) { dst = src; }
