#include "model/optics/layer_tensors.h"

#include <cmath>
#include <cstring>

#include "model/optics/wide_clones.h"

// The principal tensor's rotation (each layer's tensor step takes it) is
// built for each processor class (ZT_WIDE_CLONES).

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kOneThird = 1.0 / 3.0;
constexpr Complex kLayerTensorsZero{0.0, 0.0};
constexpr Complex kLayerTensorsOne{1.0, 0.0};

void RefreshAngle(OrientationRecord& o, int i, double degrees) {
  const double rad = degrees * kDegToRad;
  if (rad != o.cachedRad[i]) {
    o.cachedRad[i] = rad;
    o.cachedSin[i] = std::sin(rad);
    o.cachedCos[i] = std::cos(rad);
  }
}

// The rotation matrix of the record (see OrientationMatrix).
inline RMat3 MatrixOf(OrientationRecord& o) {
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

// A complex number as one register of two doubles (real, imaginary): the
// tensors are read and written whole, as they were stored, and a complex
// number times a real one is one multiplication of the pair.
typedef double Pair __attribute__((vector_size(16)));

Pair Load(const Complex& z) {
  Pair p;
  std::memcpy(&p, &z, sizeof p);
  return p;
}

void Store(Pair p, Complex& z) { std::memcpy(&z, &p, sizeof p); }

// out = M^T tm, each sum over its three terms in order.
inline void MTransposeTimes(const RMat3& m, Pair m0, Pair m1, Pair m2, Pair m3, Pair m4, Pair m5,
                            Pair m6, Pair m7, Pair m8, Tensor3& out) {
  const double r0 = m.m[0], r1 = m.m[1], r2 = m.m[2], r3 = m.m[3], r4 = m.m[4], r5 = m.m[5],
               r6 = m.m[6], r7 = m.m[7], r8 = m.m[8];
  Store(r0 * m0 + r3 * m3 + r6 * m6, out.m[0]);
  Store(r0 * m1 + r3 * m4 + r6 * m7, out.m[1]);
  Store(r0 * m2 + r3 * m5 + r6 * m8, out.m[2]);
  Store(r1 * m0 + r4 * m3 + r7 * m6, out.m[3]);
  Store(r1 * m1 + r4 * m4 + r7 * m7, out.m[4]);
  Store(r1 * m2 + r4 * m5 + r7 * m8, out.m[5]);
  Store(r2 * m0 + r5 * m3 + r8 * m6, out.m[6]);
  Store(r2 * m1 + r5 * m4 + r8 * m7, out.m[7]);
  Store(r2 * m2 + r5 * m5 + r8 * m8, out.m[8]);
}

// out = M^T (T M) for the diagonal tensor T = diag(t0, t4, t8): tm's
// elements are the single products of the diagonal, the terms of the zeros
// left out (which changes no sum).
inline void RotateDiagWith(const RMat3& m, Pair t0, Pair t4, Pair t8, Tensor3& out) {
  MTransposeTimes(m, t0 * m.m[0], t0 * m.m[1], t0 * m.m[2], t4 * m.m[3], t4 * m.m[4], t4 * m.m[5],
                  t8 * m.m[6], t8 * m.m[7], t8 * m.m[8], out);
}

// out = M^T (in M); in and out may be the same object. tm = T M, then
// out = M^T tm, each sum over its three terms in order; for a tensor in its
// principal axes (every off-diagonal element exactly zero) the zero terms of
// tm are left out, which changes no sum.
inline void RotateWith(const RMat3& m, const Tensor3& in, Tensor3& out) {
  const double r0 = m.m[0], r1 = m.m[1], r2 = m.m[2], r3 = m.m[3], r4 = m.m[4], r5 = m.m[5],
               r6 = m.m[6], r7 = m.m[7], r8 = m.m[8];
  const Pair t0 = Load(in.m[0]), t4 = Load(in.m[4]), t8 = Load(in.m[8]);
  const Pair t1 = Load(in.m[1]), t2 = Load(in.m[2]), t3 = Load(in.m[3]);
  const Pair t5 = Load(in.m[5]), t6 = Load(in.m[6]), t7 = Load(in.m[7]);
  const Pair off =
      (t1 != 0.0) | (t2 != 0.0) | (t3 != 0.0) | (t5 != 0.0) | (t6 != 0.0) | (t7 != 0.0);
  if (off[0] == 0 && off[1] == 0) {
    RotateDiagWith(m, t0, t4, t8, out);
    return;
  }
  // tm = T M
  const Pair m0 = t0 * r0 + t1 * r3 + t2 * r6, m1 = t0 * r1 + t1 * r4 + t2 * r7,
             m2 = t0 * r2 + t1 * r5 + t2 * r8;
  const Pair m3 = t3 * r0 + t4 * r3 + t5 * r6, m4 = t3 * r1 + t4 * r4 + t5 * r7,
             m5 = t3 * r2 + t4 * r5 + t5 * r8;
  const Pair m6 = t6 * r0 + t7 * r3 + t8 * r6, m7 = t6 * r1 + t7 * r4 + t8 * r7,
             m8 = t6 * r2 + t7 * r5 + t8 * r8;
  MTransposeTimes(m, m0, m1, m2, m3, m4, m5, m6, m7, m8, out);
}

}  // namespace

void DiagTensor_SetIso(DiagTensor& t, Complex value) { t.x = t.y = t.z = value; }

Complex DiagTensor_Mean(const DiagTensor& t) {
  return RealMulComplex(kOneThird, ComplexAdd(ComplexAdd(t.x, t.y), t.z));
}

void LayerTensors_Clear(LayerTensorSet& set) {
  DiagTensor_SetIso(set.eps, kLayerTensorsZero);
  DiagTensor_SetIso(set.gamma, kLayerTensorsZero);
  DiagTensor_SetIso(set.zeta, kLayerTensorsZero);
  DiagTensor_SetIso(set.mu, kLayerTensorsZero);
}

void LayerTensors_SetIso(LayerTensorSet& set, Complex value) {
  DiagTensor_SetIso(set.eps, value);
  DiagTensor_SetIso(set.gamma, kLayerTensorsZero);
  DiagTensor_SetIso(set.zeta, kLayerTensorsZero);
  DiagTensor_SetIso(set.mu, kLayerTensorsOne);
}

void LayerTensors_CopyPrincipal(LayerTensorSet& set, const DiagTensor& eps) {
  set.eps = eps;
  DiagTensor_SetIso(set.gamma, kLayerTensorsZero);
  DiagTensor_SetIso(set.zeta, kLayerTensorsZero);
  DiagTensor_SetIso(set.mu, kLayerTensorsOne);
}

void Tensor3_SetIso(Tensor3& t, Complex value) {
  for (int i = 0; i < 9; ++i) t.m[i] = kLayerTensorsZero;
  t.m[0] = t.m[4] = t.m[8] = value;
}

void Tensor3_FromDiag(Tensor3& t, const DiagTensor& d) {
  for (int i = 0; i < 9; ++i) t.m[i] = kLayerTensorsZero;
  t.m[0] = d.x;
  t.m[4] = d.y;
  t.m[8] = d.z;
}

void Matrix6_SetIso(Matrix6& m, Complex value) {
  Tensor3_SetIso(m.eps, value);
  Tensor3_SetIso(m.gamma, kLayerTensorsZero);
  Tensor3_SetIso(m.zeta, kLayerTensorsZero);
  Tensor3_SetIso(m.mu, kLayerTensorsOne);
}

void Matrix6_FromDiags(Matrix6& m, const LayerTensorSet& set) {
  Tensor3_FromDiag(m.eps, set.eps);
  Tensor3_FromDiag(m.gamma, set.gamma);
  Tensor3_FromDiag(m.zeta, set.zeta);
  Tensor3_FromDiag(m.mu, set.mu);
}

RMat3 OrientationMatrix(OrientationRecord& o) { return MatrixOf(o); }

void RotateTensor3(OrientationRecord& o, const Tensor3& in, Tensor3& out) {
  const RMat3 m = MatrixOf(o);
  RotateWith(m, in, out);
}

ZT_WIDE_CLONES void RotateDiagTensor3(OrientationRecord& o, const DiagTensor& d, Tensor3& out) {
  const RMat3 m = MatrixOf(o);
  RotateDiagWith(m, Load(d.x), Load(d.y), Load(d.z), out);
}

void RotateMatrix6(OrientationRecord& o, const Matrix6& in, Matrix6& out) {
  const RMat3 m = MatrixOf(o);
  RotateWith(m, in.eps, out.eps);
  RotateWith(m, in.gamma, out.gamma);
  RotateWith(m, in.zeta, out.zeta);
  RotateWith(m, in.mu, out.mu);
}
