// 3x3 matrices for turning a complex dielectric tensor into the laboratory
// frame: a real rotation of axes R (RMat3) and the complex tensor T (Tensor3,
// the layer framework's tensor type), both row-major with element (i, j) at
// index 3i + j. Rotating a tensor is R*T*R^T, written as the two mixed
// products below.
#pragma once

#include "core/complex.h"

struct RMat3 {
  double m[9];
};

struct Tensor3 {
  Complex m[9];
};

// out = R*T (real times complex). out may be t.
void RMat3MulTensor3(const RMat3& r, const Tensor3& t, Tensor3& out);

// out = T*R (complex times real). out may be t.
void Tensor3MulRMat3(const Tensor3& t, const RMat3& r, Tensor3& out);
