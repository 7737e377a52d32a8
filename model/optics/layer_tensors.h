// The small complex records through which layers hand over their optical
// tensors, the record of a layer's orientation, and the rotation of a tensor
// into the laboratory frame by the layer's Euler angles.
//
// The rotation follows the z-x-z (Goldstein) convention: with the first
// angle A1 (plus the sample's azimuth offset), the tilt A2 and the third
// angle A3, M = Rz(A3) Rx(A2) Rz(A1) turns laboratory coordinates into the
// layer's principal axes (Rz(a) has rows (c, s, 0), (-s, c, 0), (0, 0, 1),
// Rx(a) rows (1, 0, 0), (0, c, s), (0, -s, c)), and a tensor given in the
// principal axes appears in the laboratory as M^T T M.
#pragma once

#include "core/complex.h"
#include "core/matrix3.h"

// A complex tensor in its principal axes.
struct DiagTensor {
  Complex x;
  Complex y;
  Complex z;
};

// The four principal triples of a layer, in this order: dielectric, the two
// gyrotropic cross terms (gamma, zeta) and the magnetic permeability.
struct LayerTensorSet {
  DiagTensor eps;
  DiagTensor gamma;
  DiagTensor zeta;
  DiagTensor mu;
};

// The 6x6 constitutive matrix as four 3x3 blocks in the same order.
struct Matrix6 {
  Tensor3 eps;
  Tensor3 gamma;
  Tensor3 zeta;
  Tensor3 mu;
};

// The orientation of a layer: the azimuth offset added to the first angle,
// the three Euler angles in degrees, and per angle the radians last used with
// their sine and cosine, so that unchanged angles cost no trigonometry.
struct OrientationRecord {
  double azimuthOffset = 0.0;
  double angle[3] = {0.0, 0.0, 0.0};  // A1 first rotation, A2 tilt, A3 third rotation
  double cachedRad[3] = {0.0, 0.0, 0.0};
  double cachedSin[3] = {0.0, 0.0, 0.0};
  double cachedCos[3] = {1.0, 1.0, 1.0};
};

// ---- record operations ----------------------------------------------------

void DiagTensor_SetIso(DiagTensor& t, Complex value);
// (x + y + z) / 3.
Complex DiagTensor_Mean(const DiagTensor& t);
inline Complex ComplexAffineScaled(const DiagTensor& t) { return DiagTensor_Mean(t); }
void LayerTensors_Clear(LayerTensorSet& set);
// Dielectric triple isotropic, cross terms 0, permeability (1, 1, 1).
void LayerTensors_SetIso(LayerTensorSet& set, Complex value);
// Dielectric triple copied, cross terms 0, permeability (1, 1, 1).
void LayerTensors_CopyPrincipal(LayerTensorSet& set, const DiagTensor& eps);
void Tensor3_SetIso(Tensor3& t, Complex value);
void Tensor3_FromDiag(Tensor3& t, const DiagTensor& d);
// Dielectric block isotropic, cross blocks 0, permeability block identity.
void Matrix6_SetIso(Matrix6& m, Complex value);
// Each block the diagonal tensor of the corresponding triple.
void Matrix6_FromDiags(Matrix6& m, const LayerTensorSet& set);

// ---- rotation -------------------------------------------------------------

// The rotation matrix M of the record's angles (degrees, first angle plus
// azimuth offset); refreshes the record's sine and cosine cache.
RMat3 OrientationMatrix(OrientationRecord& o);

// out = M^T (in M). in and out may be the same object.
void RotateTensor3(OrientationRecord& o, const Tensor3& in, Tensor3& out);
// out = M^T (diag(d) M): RotateTensor3 of the tensor Tensor3_FromDiag makes
// of d, to the bit, without forming its zeros.
void RotateDiagTensor3(OrientationRecord& o, const DiagTensor& d, Tensor3& out);
// Each of the four blocks rotated as by RotateTensor3. in and out may be the
// same object.
void RotateMatrix6(OrientationRecord& o, const Matrix6& in, Matrix6& out);
