#include "core/matrix3.h"

// The input tensor is copied into a local first so that the output may be
// the input; a local (not a shared scratch matrix) keeps the products
// re-entrant and safe on any thread.

void RMat3MulTensor3(const RMat3& r, const Tensor3& t, Tensor3& out) {
  const Tensor3 s = t;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double re = 0.0;
      double im = 0.0;
      for (int k = 0; k < 3; ++k) {
        re += r.m[3 * i + k] * s.m[3 * k + j].re;
        im += r.m[3 * i + k] * s.m[3 * k + j].im;
      }
      out.m[3 * i + j] = {re, im};
    }
  }
}

void Tensor3MulRMat3(const Tensor3& t, const RMat3& r, Tensor3& out) {
  const Tensor3 s = t;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double re = 0.0;
      double im = 0.0;
      for (int k = 0; k < 3; ++k) {
        re += s.m[3 * i + k].re * r.m[3 * k + j];
        im += s.m[3 * i + k].im * r.m[3 * k + j];
      }
      out.m[3 * i + j] = {re, im};
    }
  }
}
