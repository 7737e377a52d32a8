// 4x4 matrices of the optics: the complex transfer and stack matrices of the
// 4x4 field calculation (CMat4) and the real Mueller matrices (RMat4), both
// row-major with element (r, c) at index 4r + c.
//
// The complex operations write into a caller's matrix; CMat4Mul may be given
// one of its inputs as the output (the product is formed in a local and then
// copied). The real operations pass and return by value. All inline: the
// stack walk multiplies one of these per layer and point.
#pragma once

#include "core/complex.h"

struct CMat4 {
  Complex m[16];
};

struct RMat4 {
  double m[16];
};

// ---- complex --------------------------------------------------------------

inline void CMat4Scale(double x, const CMat4& a, CMat4& out) {
  for (int i = 0; i < 16; ++i) out.m[i] = {x * a.m[i].re, x * a.m[i].im};
}

inline void CMat4ScaleComplex(Complex s, const CMat4& a, CMat4& out) {
  for (int i = 0; i < 16; ++i) out.m[i] = ComplexMul(s, a.m[i]);
}

inline void CMat4Add(const CMat4& a, const CMat4& b, CMat4& out) {
  for (int i = 0; i < 16; ++i) out.m[i] = ComplexAdd(a.m[i], b.m[i]);
}

inline void CMat4Sub(const CMat4& a, const CMat4& b, CMat4& out) {
  for (int i = 0; i < 16; ++i) out.m[i] = ComplexSub(a.m[i], b.m[i]);
}

inline void CMat4Mul(const CMat4& a, const CMat4& b, CMat4& out) {
  // Row by row, accumulating a[r][k] * (row k of b): the inner loop runs over
  // contiguous columns, which the compiler can keep in vector registers.
  double re[16];
  double im[16];
  for (int r = 0; r < 4; ++r) {
    double* rr = re + 4 * r;
    double* ri = im + 4 * r;
    for (int c = 0; c < 4; ++c) {
      rr[c] = 0.0;
      ri[c] = 0.0;
    }
    for (int k = 0; k < 4; ++k) {
      const double xr = a.m[4 * r + k].re;
      const double xi = a.m[4 * r + k].im;
      const Complex* bk = b.m + 4 * k;
      for (int c = 0; c < 4; ++c) {
        rr[c] += xr * bk[c].re - xi * bk[c].im;
        ri[c] += xr * bk[c].im + xi * bk[c].re;
      }
    }
  }
  // Written only now, so out may be a or b.
  for (int i = 0; i < 16; ++i) out.m[i] = {re[i], im[i]};
}

// ---- real -----------------------------------------------------------------

inline RMat4 RMat4Set(double m00, double m01, double m02, double m03,  //
                      double m10, double m11, double m12, double m13,  //
                      double m20, double m21, double m22, double m23,  //
                      double m30, double m31, double m32, double m33) {
  return {{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}};
}

inline RMat4 RMat4Add(const RMat4& a, const RMat4& b) {
  RMat4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = a.m[i] + b.m[i];
  return r;
}

inline RMat4 RMat4Sub(const RMat4& a, const RMat4& b) {
  RMat4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = a.m[i] - b.m[i];
  return r;
}

inline RMat4 RMat4Scale(double x, const RMat4& a) {
  RMat4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = x * a.m[i];
  return r;
}

inline RMat4 RMat4Mul(const RMat4& a, const RMat4& b) {
  RMat4 t;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a.m[4 * r + k] * b.m[4 * k + c];
      t.m[4 * r + c] = s;
    }
  }
  return t;
}

inline RMat4 RMat4SquareElements(const RMat4& a) {
  RMat4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = a.m[i] * a.m[i];
  return r;
}
