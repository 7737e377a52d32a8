/*
 * Computes the dielectric tensor of an anisotropic layer from the material layers it owns, and
 * carries its parameters to and from model text. For a point, GetEpsPrincipal supplies the
 * principal values, GetOrientation the angles, and RotateEpsTensor adds coupling, gyration or
 * lattice terms before turning the result; PackDelta sends two kinds to cholesteric kernels
 * instead. These steps branch on flags that KindFlags derives from the kind, so it must run after
 * the kind changes. The lattice is held both as vectors and as angles, and SyncLattice makes one
 * follow the other according to latticeDefMode.
 */
#include "layers/aniso/biaxial_layer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hardware_port.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "model/layer_block_read.h"
#include "model/layer_parms.h"
#include "model/layer_companions.h"
#include "model/optics/calc_context.h"
#include "model/optics/complex_ops.h"
#include "layers/aniso/cholesteric.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_ref_layer.h"

using namespace cops;

namespace {

// Angles are stored in degrees; these convert to radians for the trigonometric calls and back.
constexpr double kDeg = 0.017453292519943295;
constexpr double kRad = 57.295779513082320876798;
// Material files of anisotropic layers nested deeper than this are not loaded.
constexpr int kMaxMaterialNesting = 8;

// Rounding can push a cosine just past 1, for which acos would return NaN; such a value becomes
// exactly 1.
double Clamp1(double x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

bool IsAnyOf(int kind, std::initializer_list<int> kinds) {
  for (int k : kinds)
    if (k == kind) return true;
  return false;
}

}  // namespace

// The "Dummy for " prefix and kind 17 are what WriteBiaxialBlock looks for to recover the original
// file name, so the two must stay in step. The caller owns the result, which is null when the
// factory returns none.
LayerBase* MissingMaterial(const std::string& name) {
  ShowErrorBoxS(StrPrintf("Could not open file: %s", name.c_str()));
  LayerBase* dummy = CreateLayerByKind(17);
  if (dummy != nullptr) {
    StrCopyCut(dummy->name, sizeof dummy->name, StrPrintf("Dummy for %s", name.c_str()));
    StrCopyCut(dummy->comment, sizeof dummy->comment,
               StrPrintf("Error reading the %s layer", name.c_str()));
  }
  return dummy;
}

LayerBase* LoadNamedMaterial(const std::string& name) {
  // A material file that names itself (or a ring of files that name each
  // other) would load without end: past a few levels the names are not
  // loaded and become placeholders.
  static int nesting = 0;
  // The count is 0 at the outermost call, so nine nested loads pass (counts 0 to 8) and the tenth
  // gets a placeholder.
  if (nesting > kMaxMaterialNesting) {
    ShowErrorBoxS(StrPrintf("Material files refer to each other too deeply: %s", name.c_str()));
    return MissingMaterial(name);
  }
  // Counting in a constructor and destructor lowers the level again on every way out, an exception
  // included.
  struct Nesting {
    Nesting() { ++nesting; }
    ~Nesting() { --nesting; }
  } level;
  std::string bare = name;
  // An empty name, as written for an empty slot, goes straight to the placeholder without a load.
  LayerBase* loaded = name.empty() ? nullptr : LoadMaterialFile(bare, 0);
  return loaded != nullptr ? loaded : MissingMaterial(name);
}

// The flag word is cleared first, so a null layer yields 0 for both results; `flags` itself must
// not be null.
int LayerAnisoFlags(LayerBase* layer, int* flags) {
  *flags = 0;
  if (layer == nullptr) return 0;
  return layer->AnisotropyType(flags);
}

BiaxialLayer::BiaxialLayer(int kindCode) {
  kind = kindCode;
  StrCopyCut(name, sizeof name, "Biaxial");
  StrCopyCut(comment, sizeof comment, "Biaxial Layer");
  blockVersion = 2.0;
  // Saved as its parameters: the layer has no single set of optical
  // constants, and the model-file reader rebuilds it from its block.
  constantForm = 3;
  // The flags must be set before the template is chosen, since the choice reads `triclinic`.
  KindFlags();
  template_name = triclinic ? "LAYER_BIAXIALANISO_DLG4" : "LAYER_BIAXIALANISO_DLG";
}

BiaxialLayer::~BiaxialLayer() {
  for (LayerBase*& m : materials) {
    delete m;
    m = nullptr;
  }
}

// A kind may set several flags: 71 sets type2, triclinic and triclinicRotation. Kind 72 sets
// triclinic and freeCarrier but not triclinicRotation, so the lattice transform applies to it
// while AnisotropyType reports 2.
void BiaxialLayer::KindFlags() {
  const int k = kind;
  type2 = IsAnyOf(k, {21, 52, 66, 69, 71, 73, 80, 82, 84});
  triclinic = IsAnyOf(k, {70, 71, 72, 73, 81, 82, 83, 84});
  triclinicRotation = IsAnyOf(k, {70, 71, 81, 82, 83, 84});
  meta = IsAnyOf(k, {79, 80, 81, 82});
  magnetoOptic = IsAnyOf(k, {20, 69, 83, 84});
  freeCarrier = IsAnyOf(k, {65, 66, 72, 73});
  passThrough = IsAnyOf(k, {18, 19, 21, 51, 79, 80});
}

// Takes ownership of the layer. Storing the pointer a slot already holds deletes nothing, but one
// layer must not sit in two slots, or it would be deleted twice. With an index outside 0 to 2
// nothing is stored and the layer remains the caller's.
void BiaxialLayer::SetMaterial(int i, LayerBase* layer) {
  if (i < 0 || i > 2) return;
  if (materials[i] != layer) delete materials[i];
  materials[i] = layer;
}

// The return value is 1 for every kind, and the detail goes into `type`. The magneto-optic and
// triclinic-rotation kinds give 1 and the free-carrier kinds 2; the rest, except kind 52, look at
// material 1. Kind 18 with anisoType 0 over a kind 20 layer thus passes up that layer's 1, while
// over an isotropic material it gives 0.
int BiaxialLayer::AnisotropyType(int* type) {
  int value = 0;
  if (magnetoOptic || triclinicRotation) {
    value = 1;
  } else if (freeCarrier) {
    value = 2;
  } else if (kind != 52) {
    int v = 0;
    if (LayerAnisoFlags(materials[0], &v) != 0) {
      if (v == 2) {
        value = 2;
      } else if (anisoType >= 1 && materials[1] != nullptr) {
        int v2 = 0;
        // An anisotropic material 2 adds off-diagonal terms, so the type becomes 1 even when
        // material 1 alone reports 0.
        value = LayerAnisoFlags(materials[1], &v2) != 0 ? 1 : v;
      } else {
        value = passThrough ? v : 0;
      }
    }
  }
  if (type != nullptr) *type = value;
  return 1;
}

bool BiaxialLayer::WritesItselfDuringPoint() const {
  // The tilt kinds derive their Euler angles into the layer, the lattice
  // kinds their lattice vectors, the retarder kind turns its cache off, and
  // the cholesteric kind with its log on writes the log file.
  if (type2 != 0 || triclinic != 0 || kind == 52 ||
      (kind == 51 && CholestericLogOn.load(std::memory_order_relaxed) != 0))
    return true;
  // The materials' own methods run while this layer's point is computed, so one that writes makes
  // the whole layer unfit for sharing between threads.
  for (const LayerBase* m : materials)
    if (m != nullptr && m->WritesItselfDuringPoint()) return true;
  return false;
}

int BiaxialLayer::HasMagneticTerms() {
  if (meta) return 1;
  if (materials[0] != nullptr) return materials[0]->HasMagneticTerms();
  return 0;
}

Complex* BiaxialLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  DiagTensor d;
  GetEpsPrincipal(cx, &wvl, &d);
  *out = DiagTensor_Mean(d);
  return out;
}

int BiaxialLayer::PackDelta(CalcContext& cx, double wvl, double thickness, double kx, CMat4* out) {
  // The semi-infinite medium of these kinds (PackEigen) is the untwisted
  // tensor's: the helix has no turn rate without a thickness.
  if (kind == 19) return Cholesteric_Transfer(cx, this, &wvl, &thickness, &kx, out);
  if (kind == 51) return CholestericEnhanced_Transfer(cx, this, &wvl, &thickness, &kx, out);
  return LayerBase::PackDelta(cx, wvl, thickness, kx, out);
}

// Turns two tilts into one tilt about a turned axis: the tangents add as a vector whose length
// gives theta and whose direction gives the azimuth. With thetaX 10 and thetaY 0 the azimuth is
// -90, so phi is phi2 - 90, theta 10 and psi 90. Psi undoes the azimuth, so the tilt direction
// adds no net turn.
void BiaxialLayer::TiltToEuler() {
  if (thetaX != 0.0 || thetaY != 0.0) {
    const double ty = std::tan(thetaY * kDeg), tx = std::tan(thetaX * kDeg);
    double tilt = std::atan(std::sqrt(ty * ty + tx * tx)) * kRad;
    // The tiny offset, with the sign of ty, keeps the division defined when thetaY is 0.
    const double f = ty + (ty >= 0.0 ? 1e-30 : -1e-30);
    const double azimuth = -std::atan(tx / f) * kRad;
    // atan covers half a turn; a negative thetaY is expressed by a negative tilt instead, so
    // thetaY -10 with thetaX 0 gives theta -10 and azimuth 0.
    if (f < 0.0) tilt = -tilt;
    derivedTilt = tilt;
    derivedAzimuth = azimuth;
    phi = phi2 + azimuth;
    psi = -azimuth;
    theta = tilt;
  } else {
    phi = phi2;
    theta = psi = 0.0;
    derivedTilt = derivedAzimuth = 0.0;
  }
}

// The point azimuth stays apart from phi in the record, and a null azimuth counts as 0. For type-2
// kinds the Euler angles are derived afresh here, so changed tilts take effect at the next point.
void BiaxialLayer::GetOrientation(CalcContext&, const double* azimuth, OrientationRecord* out) {
  if (type2) TiltToEuler();
  out->angle[0] = phi;
  out->angle[1] = theta;
  out->angle[2] = psi;
  out->azimuthOffset = azimuth != nullptr ? *azimuth : 0.0;
}

DiagTensor* BiaxialLayer::GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) {
  if (kind == 52) {
    // The retarder material's indices belong to the instrument's
    // polarization state generator; without it the point fails rather than
    // take made-up indices. Its shift and material change between calls, so
    // nothing of the layer is cached.
    cacheOn = 0;
    double n = 0.0, shifted = 0.0, second = 0.0;
    if (!ports::Hardware().RetarderIndices(*wvl * 0.0001, turns, &n, &shifted, &second)) {
      static constexpr const char* kNoIndices =
          "Biaxial layer type 2b: the retarder-material indices are not available; "
          "the point is not computed.";
      FailPoint(cx, 1, kNoIndices);
      LogCalcOnce(kNoIndices);
      // The point is already marked as failed; the unit tensor just leaves the caller with defined
      // numbers.
      DiagTensor_SetIso(*out, kOne);
      return out;
    }
    // The principal values are the squares of the three real indices, so this kind has no
    // absorption.
    out->x = Complex{n * n, 0.0};
    out->y = Complex{shifted * shifted, 0.0};
    out->z = Complex{second * second, 0.0};
    return out;
  }
  if (materials[0] == nullptr) {
    DiagTensor_SetIso(*out, kOne);
    return out;
  }
  int flags = 0;
  // Over an anisotropic material 1 its principal values are taken whole; materials 2 and 3 can
  // then enter in RotateEpsTensor as off-diagonal terms.
  if (LayerAnisoFlags(materials[0], &flags) != 0)
    return materials[0]->GetEpsPrincipal(cx, wvl, out);
  // A slot that is unused or empty falls back to material 1. With anisoType 1 an ordinary kind
  // therefore has y equal to x and z from material 2, which is the uniaxial case.
  const Complex e1 = anisoType < 0 ? kOne : LayerEpsAt(cx, materials[0], *wvl);
  out->x = e1;
  // Material 2 is not read here for these kinds, because it holds the magneto-optic parameter that
  // RotateEpsTensor turns into off-diagonal terms.
  if (magnetoOptic) {
    out->y = e1;
    out->z = anisoType == 2 && materials[2] != nullptr ? LayerEpsAt(cx, materials[2], *wvl) : e1;
  } else {
    out->z = anisoType >= 1 && materials[1] != nullptr ? LayerEpsAt(cx, materials[1], *wvl) : e1;
    out->y = anisoType == 2 && materials[2] != nullptr ? LayerEpsAt(cx, materials[2], *wvl) : e1;
  }
  return out;
}

namespace {

// Fills the off-diagonal elements antisymmetrically, element [1][0] being g.x and [0][1] being
// -g.x, and leaves the diagonal alone. With `gyration` the values are first multiplied by i, which
// makes the terms Hermitian for real g.
void SetCoupling(Tensor3& t, DiagTensor g, bool gyration) {
  if (gyration) {
    g.x = I(g.x);
    g.y = I(g.y);
    g.z = I(g.z);
  }
  t.m[3] = g.x;  // [1][0]
  t.m[1] = -g.x;
  t.m[6] = g.y;  // [2][0]
  t.m[2] = -g.y;
  t.m[7] = g.z;  // [2][1]
  t.m[5] = -g.z;
}

// Adds to what is there, so it has to follow SetCoupling, which assigns and would wipe these
// terms.
void AddSymmetric(Tensor3& t, const DiagTensor& h) {
  t.m[3] += h.x;
  t.m[1] += h.x;
  t.m[6] += h.y;
  t.m[2] += h.y;
  t.m[7] += h.z;
  t.m[5] += h.z;
}

}  // namespace

// Works in the layer's own frame first: it collects the extra terms, writes the base tensor to
// `out`, adds the terms, and turns the sum in place at the end. `d` holds the principal values
// from GetEpsPrincipal.
Tensor3* BiaxialLayer::RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* d,
                                       OrientationRecord* rec, Tensor3* out) {
  if (kind == 52 || materials[0] == nullptr) {
    Tensor3_FromDiag(*out, *d);
    RotateTensor3(*rec, *out, *out);
    return out;
  }
  // The coupling and gyration terms are the call's own: a layer computed on
  // several threads at once must not be written.
  Tensor3 couplingTensor{};
  Complex moGyration = kZero;
  bool coupling = false;
  bool moTerm = false;
  bool diagonalDone = false;
  int flags = 0;
  const int firstAniso = LayerAnisoFlags(materials[0], &flags);
  // The terms of anisotropic materials 2 and 3 (material 3 symmetric).
  auto material3Terms = [&]() {
    int f3 = 0;
    if (anisoType == 2 && materials[2] != nullptr && LayerAnisoFlags(materials[2], &f3) != 0) {
      DiagTensor h;
      materials[2]->GetEpsPrincipal(cx, wvl, &h);
      AddSymmetric(couplingTensor, h);
    }
  };
  auto setCoupling = [&](bool gyration) {
    DiagTensor g;
    materials[1]->GetEpsPrincipal(cx, wvl, &g);
    SetCoupling(couplingTensor, g, gyration);
    material3Terms();
    coupling = true;
  };
  if (firstAniso != 0) {
    // True when material 2 is in use and itself anisotropic; setCoupling reads material 2 without
    // a null check and relies on this test.
    const bool couplingCondition =
        anisoType >= 1 && materials[1] != nullptr && materials[1]->AnisotropyCount() != 0;
    if (passThrough) {
      if (flags != 0 && couplingCondition) {
        // Material 1 writes its tensor with zero angles, because the rotation at the end of this
        // method turns it; diagonalDone stops the plain diagonal from overwriting it.
        OrientationRecord zero{};
        materials[0]->RotateEpsTensor(cx, wvl, d, &zero, out);
        diagonalDone = true;
      } else if (!couplingCondition) {
        // Material 1 applies this layer's angles together with the caller's azimuth. The result is
        // already rotated, so it returns at once rather than being turned a second time.
        OrientationRecord own{};
        GetOrientation(cx, &rec->azimuthOffset, &own);
        return materials[0]->RotateEpsTensor(cx, wvl, d, &own, out);
      } else {
        setCoupling(false);
      }
    } else if (triclinicRotation) {
      if (couplingCondition) setCoupling(false);
    } else if (magnetoOptic) {
      if (couplingCondition) {
        setCoupling(true);
      } else if (anisoType >= 1 && materials[1] != nullptr) {
        // Material 2 is a plain material here, so its single value goes, times i, into the x-y
        // pair with opposite signs.
        const Complex q = LayerEpsAt(cx, materials[1], *wvl);
        for (Complex& z : couplingTensor.m) z = kZero;
        couplingTensor.m[3] = I(q);
        couplingTensor.m[1] = -I(q);
        material3Terms();
        coupling = true;
      }
    }
  } else if (magnetoOptic) {
    if (anisoType >= 1 && materials[1] != nullptr) {
      // Over an isotropic material 1 the parameter is scaled by the x value: with d->x 4 and a
      // parameter of 0.01, element [1][0] gains 0.04i and [0][1] loses it.
      moGyration = I(LayerEpsAt(cx, materials[1], *wvl) * d->x);
      moTerm = true;
    }
  }
  // Each principal value less 1 acts along its own lattice vector: the tensor is 1 plus the sum of
  // (value - 1) times the vector's outer product with itself. Since a[1] is 0 and c is the z axis,
  // several products drop out, and d->z appears only in the last diagonal element. With a along x
  // and b along y it reduces to the diagonal tensor.
  if (triclinic) {
    SyncLattice(false);
    const Complex ex = d->x - kOne, ey = d->y - kOne;
    const double ax = a[0], az = a[2], bx = b[0], by = b[1], bz = b[2];
    out->m[0] = kOne + (ax * ax) * ex + (bx * bx) * ey;
    out->m[4] = kOne + (by * by) * ey;
    out->m[8] = d->z + (az * az) * ex + (bz * bz) * ey;
    out->m[1] = out->m[3] = (bx * by) * ey;
    out->m[2] = out->m[6] = (ax * az) * ex + (bx * bz) * ey;
    out->m[5] = out->m[7] = (by * bz) * ey;
  } else if (!diagonalDone) {
    Tensor3_FromDiag(*out, *d);
  }
  if (moTerm) {
    out->m[3] += moGyration;
    out->m[1] -= moGyration;
  }
  if (coupling)
    for (int i = 0; i < 9; ++i) out->m[i] += couplingTensor.m[i];
  RotateTensor3(*rec, *out, *out);
  return out;
}

// Sine and cosine are recomputed just for an angle that differs from the last one. The fields
// start at 90 degrees with exactly 0 and 1, so an untouched lattice is free of the small remainder
// that cos gives for a rounded right angle.
void BiaxialLayer::UpdateAngleTrig() {
  if (alpha != lastAlpha) {
    cosAlpha = std::cos(alpha * kDeg);
    sinAlpha = std::sin(alpha * kDeg);
    lastAlpha = alpha;
  }
  if (beta != lastBeta) {
    cosBeta = std::cos(beta * kDeg);
    sinBeta = std::sin(beta * kDeg);
    lastBeta = beta;
  }
  if (gamma != lastGamma) {
    cosGamma = std::cos(gamma * kDeg);
    sinGamma = std::sin(gamma * kDeg);
    lastGamma = gamma;
  }
}

// In mode 1 the vectors lead and `deriveAngles` decides whether the angles follow; in the other
// mode the angles lead and the vectors always follow. Edits to the side that does not lead are
// lost here.
void BiaxialLayer::SyncLattice(bool deriveAngles) {
  // Chooses b[1] as the positive root that gives b unit length: b[0] 0.6 and b[2] 0 give 0.8. When
  // the other two already reach length 1 it is 0, which avoids the root of a negative number.
  // Unchanged inputs restore the remembered result, undoing any outside write to b[1].
  auto updateBy = [this]() {
    if (b[0] == lastBx && b[2] == lastBz) {
      b[1] = lastBy;
      return;
    }
    if (b[2] < 1.0) {
      const double s = b[0] * b[0] + b[2] * b[2];
      b[1] = s < 1.0 ? std::sqrt(1.0 - s) : 0.0;
    } else {
      b[0] = b[1] = 0.0;
    }
    lastBx = b[0];
    lastBz = b[2];
    lastBy = b[1];
  };
  a[1] = 0.0;
  c[0] = c[1] = 0.0;
  c[2] = 1.0;
  if (latticeDefMode == 1) {
    if (a[2] != lastAz) {
      // The same completion to unit length for a, which lies in the x-z plane: a[2] 0.5 gives a[0]
      // 0.866.
      a[0] = a[2] * a[2] >= 1.0 ? 0.0 : std::sqrt(1.0 - a[2] * a[2]);
      lastAz = a[2];
      lastAx = a[0];
    } else {
      a[0] = lastAx;
    }
    updateBy();
    if (deriveAngles) {
      // Alpha is the angle between a and c, beta that between b and c, and gamma that between a
      // and b. With a[2] 0.5 alpha comes out as 60. The dot product for gamma needs no y term
      // because a[1] is 0.
      alpha = std::atan2(a[0], a[2]) * kRad;
      beta = std::acos(Clamp1(b[2])) * kRad;
      gamma = std::acos(Clamp1(a[2] * b[2] + a[0] * b[0])) * kRad;
      UpdateAngleTrig();
    }
  } else {
    UpdateAngleTrig();
    a[2] = cosAlpha;
    a[0] = sinAlpha;
    b[2] = cosBeta;
    // Solves cos(gamma) = a[0]*b[0] + a[2]*b[2] for b[0]. With alpha and beta 90 and gamma 60,
    // b[0] is 0.5 and b[1] becomes 0.866. The test avoids dividing by zero when a is parallel to
    // c.
    b[0] = sinAlpha != 0.0 ? (cosGamma - cosBeta * cosAlpha) / sinAlpha : 1.0;
    updateBy();
  }
}

// Mode 0 is set before the sync, so the angles lead and the vectors are rebuilt from them; an
// angle of 90 gives the unit vectors again.
void BiaxialLayer::ResetLattice(double angle) {
  const double unit[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  for (int i = 0; i < 3; ++i) {
    a[i] = unit[i];
    b[i] = unit[3 + i];
    c[i] = unit[6 + i];
  }
  std::memcpy(reserved, unit, sizeof reserved);
  latticeDefMode = 0;
  alpha = beta = gamma = angle;
  SyncLattice(true);
}

// The range is the overlap of the ranges of the materials in use: 2000 to 10000 and 3000 to 20000
// give 3000 to 10000. A missing material gives 0 to 0, and ranges that do not meet leave low above
// high. Kind 52 takes its indices from the hardware port, so it asks no material.
double* BiaxialLayer::GetWvlRange(double out[2]) {
  if (kind == 52) {
    out[0] = 0.1;
    out[1] = 1e12;
    return out;
  }
  double low = -1e10, high = 1e10;
  for (int i = 0; i <= anisoType && i < 3; ++i) {
    if (materials[i] == nullptr) {
      out[0] = out[1] = 0.0;
      return out;
    }
    double r[2];
    materials[i]->GetWvlRange(r);
    if (r[0] > low) low = r[0];
    if (r[1] < high) high = r[1];
  }
  out[0] = low;
  out[1] = high;
  return out;
}

// Kind 52 computes without materials, so empty slots are no error there.
const char* BiaxialLayer::ValidateLayer() {
  if (kind == 52) return nullptr;
  for (int i = 0; i <= anisoType && i < 3; ++i)
    if (materials[i] == nullptr) return "Must specify a material";
  return nullptr;
}

// Gives the slot's address, not the layer. The layer still owns what the slot holds, and storing
// through the address skips the delete that SetMaterial does.
LayerBase** BiaxialLayer::SubLayerSlot(int i) {
  return i >= 0 && i < 3 ? &materials[i] : nullptr;
}

// Slots are numbered from 1 in the key and clamped: "mat2" is slot 1, "mat" without a number slot
// 0, "mat9" slot 2. The result 1 means the key was recognised; a material that fails to load
// leaves the slot unchanged.
int BiaxialLayer::SetOptionKey(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return 0;
  if (std::strncmp(key, "mat", 3) == 0) {
    int slot = std::atoi(key + 3) - 1;
    slot = slot < 0 ? 0 : (slot > 2 ? 2 : slot);
    std::string nameText = value;
    LayerBase* loaded = LoadMaterialFile(nameText, 0);
    if (loaded != nullptr) SetMaterial(slot, loaded);
    return 1;
  }
  if (std::strcmp(key, "nmat") == 0) {
    // The value counts materials, so "2" gives anisoType 1.
    const int n = std::atoi(value) - 1;
    anisoType = n < 0 ? 0 : (n > 2 ? 2 : n);
    return 1;
  }
  return 0;
}

// Hands out addresses inside the layer, valid while it lives. Type-2 kinds give their tilt fields,
// because a fit that changed phi, theta or psi would be undone by the next TiltToEuler.
int BiaxialLayer::FitParmAddress(int i, double** address, const char** parmName) {
  double* target = nullptr;
  const char* text = nullptr;
  switch (i) {
    case 0:
      target = type2 ? &phi2 : &phi;
      text = type2 ? "Phi2" : "Phi";
      break;
    case 1:
      target = type2 ? &thetaX : &theta;
      text = type2 ? "Thetax" : "Theta";
      break;
    case 2:
      target = type2 ? &thetaY : &psi;
      text = type2 ? "Thetay" : "Psi";
      break;
    case 3:
      if (kind == 19 || kind == 51) {
        text = "Pitch";
      } else if (kind == 52) {
        text = "nano-deln";
      } else {
        return 0;
      }
      target = &turns;
      break;
    case 4: target = &a[2]; text = "Vaz"; break;
    case 5: target = &b[0]; text = "Vbx"; break;
    case 6: target = &b[2]; text = "Vbz"; break;
    case 7: target = &alpha; text = "alpha"; break;
    case 8: target = &beta; text = "beta"; break;
    case 9: target = &gamma; text = "gamma"; break;
    default: return 0;
  }
  return GiveLayerParm(target, text, address, parmName);
}

void BiaxialLayer::FitParmRange(int i, float* low, float* high, float* step) {
  // The two tilts stay well short of 90 degrees, where the tangents in TiltToEuler grow without
  // bound. The Phi2 angle keeps the wide range.
  if (type2 && (i == 1 || i == 2)) {
    *low = -60.0f;
    *high = 60.0f;
  } else {
    *low = -190.0f;
    *high = 190.0f;
  }
  *step = 0.01f;
}

// ---- files ------------------------------------------------------------------

const char* BiaxialLayer::Tag() const {
  // The tag identifies the kind in saved files, so changing one changes the file format; its
  // leading line break puts it on a line of its own.
  switch (kind) {
    case 18: return "\nBiaxial";
    case 19: return "\nlcrystal";
    case 20: return "\nmo";
    case 21: return "\nBiaxial2";
    case 51: return "\nlcrystalplus";
    case 52: return "\nBiaxial2b";
    case 69: return "\nmo2";
    case 70: return "\nTriclinic";
    case 71: return "\nTriclinic2";
    case 79: return "\nMeta";
    case 80: return "\nMeta2";
    case 81: return "\nMetaTriclinic";
    case 82: return "\nMetaTriclinic2";
    case 83: return "\nmoTriclinic";
    case 84: return "\nmoTriclinic2";
    default: return "\nunknown biaxial type";
  }
}

int BiaxialLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  return ReadModelBlockFromNextLine(this, stream);
}

void BiaxialLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs(Tag(), stream);
  LayerWriteModelBlock(*this, stream);  // the magneto-optic kinds write their own
}

void BiaxialLayer::WriteModelBlock(std::FILE* stream) { WriteBiaxialBlock(stream); }

void BiaxialLayer::WriteBiaxialBlock(std::FILE* stream) {
  // Brings vectors and angles into step so that the file holds a matching pair. Type-2 kinds save
  // their tilts, from which the Euler angles can be derived again.
  SyncLattice(true);
  const double e1 = type2 ? phi2 : phi, e2 = type2 ? thetaX : theta, e3 = type2 ? thetaY : psi;
  // The order of these thirty numbers must match the sscanf in ReadModelBlockText. They are
  // written with six decimals, so smaller differences are lost on saving.
  std::fprintf(stream,
               "\n\t%d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf "
               "%lf %lf %lf %lf %lf %lf %d %d %lf %lf %lf",
               anisoType, e1, e2, e3, turns, 2.0, a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1],
               c[2], reserved[0], reserved[1], reserved[2], reserved[3], reserved[4], reserved[5],
               reserved[6], reserved[7], reserved[8], -1.0, 999, latticeDefMode, alpha, beta,
               gamma);
  // A missing material is written as an empty name, which reads back as a
  // placeholder, so that the block keeps its shape. A placeholder left by a
  // material that could not be loaded keeps naming that material, so that
  // saving the model loses nothing and the material loads once it is there.
  static constexpr char kDummyPrefix[] = "Dummy for ";
  for (int i = 0; i <= anisoType && i < 3; ++i) {
    const char* shown = materials[i] != nullptr ? materials[i]->LayerName() : "";
    // sizeof counts the closing zero, hence the minus one; "Dummy for glass" is written as
    // 'glass'. The test on kind 17 leaves other layers with such a name untouched.
    if (materials[i] != nullptr && materials[i]->kind == 17 &&
        std::strncmp(shown, kDummyPrefix, sizeof kDummyPrefix - 1) == 0)
      shown += sizeof kDummyPrefix - 1;
    std::fprintf(stream, " '%s' ", shown);
  }
}

// A null line makes the method read one from the stream itself; if that fails, the layer stays as
// it was.
void BiaxialLayer::ReadModelBlockText(std::FILE* stream, const char* line) {
  char own[2001];  // room beyond the 400 characters of old blocks: long names are kept
  if (line == nullptr) {
    if (!ReadBlockLine(stream, own, sizeof own)) return;
    line = own;
  }
  // sscanf stops at the first field it cannot read and leaves the later ones alone. The reset
  // gives a short line a right-angled lattice in mode 0 rather than the previous one, and the
  // angles below start from their present values for the same reason.
  ResetLattice(90.0);
  double e1 = type2 ? phi2 : phi, e2 = type2 ? thetaX : theta, e3 = type2 ? thetaY : psi;
  double formatVersion = 2.0, constant = -1.0;
  int marker = 999;
  int type = anisoType;
  std::sscanf(line,
              "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf "
              "%lf %lf %lf %lf %lf %d %d %lf %lf %lf",
              &type, &e1, &e2, &e3, &turns, &formatVersion, &a[0], &a[1], &a[2], &b[0], &b[1],
              &b[2], &c[0], &c[1], &c[2], &reserved[0], &reserved[1], &reserved[2], &reserved[3],
              &reserved[4], &reserved[5], &reserved[6], &reserved[7], &reserved[8], &constant,
              &marker, &latticeDefMode, &alpha, &beta, &gamma);
  // A count outside the three slots would index past them.
  anisoType = type < 0 ? 0 : (type > 2 ? 2 : type);
  // A mode other than 1 counts as 0, the two values the dialog offers; this has to precede the
  // sync, which chooses by mode.
  if (latticeDefMode != 1) latticeDefMode = 0;
  if (type2) {
    phi2 = e1;
    thetaX = e2;
    thetaY = e3;
  } else {
    phi = e1;
    theta = e2;
    psi = e3;
  }
  SyncLattice(true);
  // The quoted names follow the numbers, so the search for quotes can start at the beginning of
  // the line. If a pair of quotes is missing, the remaining slots keep what they held.
  const char* at = line;
  for (int i = 0; i <= anisoType; ++i) {
    const char* q1 = std::strchr(at, '\'');
    const char* q2 = q1 != nullptr ? std::strchr(q1 + 1, '\'') : nullptr;
    if (q2 == nullptr) break;
    std::size_t n = static_cast<std::size_t>(q2 - q1 - 1);
    // A longer name is cut to 100 characters, while the search still continues after its closing
    // quote.
    if (n > 100) n = 100;
    at = q2 + 1;
    SetMaterial(i, LoadNamedMaterial(std::string(q1 + 1, n)));
  }
  KindFlags();
}
