/*
 * Fills the four 3x3 blocks of a layer's optical tensors (eps, gamma, zeta, mu) and turns them by
 * the layer's orientation. The diagonal sets are expanded into full matrices first, since a turned
 * tensor is no longer diagonal in general. Every rotation goes through OrientationMatrix, which
 * keeps the sines and cosines in the OrientationRecord and so writes to it.
 */
#include "model/layer_tensors.h"

#include <cmath>

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kOneThird = 1.0 / 3.0;
constexpr Complex kZero{0.0, 0.0};
constexpr Complex kOne{1.0, 0.0};

// The comparison is exact and the cached values are trusted when it matches. A fresh record with
// cachedRad 0 must therefore already hold sine 0 and cosine 1, because an angle of 0 computes
// nothing.
void RefreshAngle(OrientationRecord& o, int i, double degrees) {
  const double rad = degrees * kDegToRad;
  if (rad != o.cachedRad[i]) {
    o.cachedRad[i] = rad;
    o.cachedSin[i] = std::sin(rad);
    o.cachedCos[i] = std::cos(rad);
  }
}

RMat3 Transpose(const RMat3& m) {
  RMat3 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[3 * i + j] = m.m[3 * j + i];
  return t;
}

// Computes mt * in * m. The input is fully read into tm before out is written, so in and out may
// be the same tensor.
void RotateWith(const RMat3& m, const RMat3& mt, const Tensor3& in, Tensor3& out) {
  Tensor3 tm;
  Tensor3MulRMat3(in, m, tm);
  RMat3MulTensor3(mt, tm, out);
}

}  // namespace

void DiagTensor_SetIso(DiagTensor& t, Complex value) { t.x = t.y = t.z = value; }

Complex DiagTensor_Mean(const DiagTensor& t) {
  return RealMulComplex(kOneThird, ComplexAdd(ComplexAdd(t.x, t.y), t.z));
}

// Unlike the isotropic setters, this zeroes mu too, so the set describes no medium until it is
// filled.
void LayerTensors_Clear(LayerTensorSet& set) {
  DiagTensor_SetIso(set.eps, kZero);
  DiagTensor_SetIso(set.gamma, kZero);
  DiagTensor_SetIso(set.zeta, kZero);
  DiagTensor_SetIso(set.mu, kZero);
}

void LayerTensors_SetIso(LayerTensorSet& set, Complex value) {
  DiagTensor_SetIso(set.eps, value);
  DiagTensor_SetIso(set.gamma, kZero);
  DiagTensor_SetIso(set.zeta, kZero);
  DiagTensor_SetIso(set.mu, kOne);
}

void LayerTensors_CopyPrincipal(LayerTensorSet& set, const DiagTensor& eps) {
  set.eps = eps;
  DiagTensor_SetIso(set.gamma, kZero);
  DiagTensor_SetIso(set.zeta, kZero);
  DiagTensor_SetIso(set.mu, kOne);
}

void Tensor3_SetIso(Tensor3& t, Complex value) {
  for (int i = 0; i < 9; ++i) t.m[i] = kZero;
  t.m[0] = t.m[4] = t.m[8] = value;
}

void Tensor3_FromDiag(Tensor3& t, const DiagTensor& d) {
  for (int i = 0; i < 9; ++i) t.m[i] = kZero;
  t.m[0] = d.x;
  t.m[4] = d.y;
  t.m[8] = d.z;
}

void Matrix6_SetIso(Matrix6& m, Complex value) {
  Tensor3_SetIso(m.eps, value);
  Tensor3_SetIso(m.gamma, kZero);
  Tensor3_SetIso(m.zeta, kZero);
  Tensor3_SetIso(m.mu, kOne);
}

void Matrix6_FromDiags(Matrix6& m, const LayerTensorSet& set) {
  Tensor3_FromDiag(m.eps, set.eps);
  Tensor3_FromDiag(m.gamma, set.gamma);
  Tensor3_FromDiag(m.zeta, set.zeta);
  Tensor3_FromDiag(m.mu, set.mu);
}

// With angles 90, 0, 0 and no offset the rows are (0,1,0), (-1,0,0), (0,0,1), up to rounding; a
// tensor diag(a,b,c) then turns into diag(b,a,c).
RMat3 OrientationMatrix(OrientationRecord& o) {
  RefreshAngle(o, 0, o.angle[0] + o.azimuthOffset);
  RefreshAngle(o, 1, o.angle[1]);
  RefreshAngle(o, 2, o.angle[2]);
  const double c1 = o.cachedCos[0], s1 = o.cachedSin[0];
  const double c2 = o.cachedCos[1], s2 = o.cachedSin[1];
  const double c3 = o.cachedCos[2], s3 = o.cachedSin[2];
  RMat3 m;
  m.m[0] = c3 * c1 - c2 * s1 * s3;
  m.m[1] = c3 * s1 + c2 * c1 * s3;
  m.m[2] = s3 * s2;
  m.m[3] = -s3 * c1 - c2 * s1 * c3;
  m.m[4] = -s3 * s1 + c2 * c1 * c3;
  m.m[5] = c3 * s2;
  m.m[6] = s2 * s1;
  m.m[7] = -s2 * c1;
  m.m[8] = c2;
  return m;
}

void RotateTensor3(OrientationRecord& o, const Tensor3& in, Tensor3& out) {
  const RMat3 m = OrientationMatrix(o);
  RotateWith(m, Transpose(m), in, out);
}

// One matrix and its transpose serve all four blocks, which keeps them in the same frame.
void RotateMatrix6(OrientationRecord& o, const Matrix6& in, Matrix6& out) {
  const RMat3 m = OrientationMatrix(o);
  const RMat3 mt = Transpose(m);
  RotateWith(m, mt, in.eps, out.eps);
  RotateWith(m, mt, in.gamma, out.gamma);
  RotateWith(m, mt, in.zeta, out.zeta);
  RotateWith(m, mt, in.mu, out.mu);
}
