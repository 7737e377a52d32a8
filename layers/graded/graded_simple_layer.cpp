/*
 * Calculates a base material whose optical constants vary with depth, and stores its settings in
 * text blocks and environment files. LayerTransfer4x4 walks the sublayers from the bottom up: it
 * loads the base values into the context's walk record, names one sublayer at a time in the
 * context and lets the base class propagate it. The base class's requests for optical constants
 * come back to Evaluate, which grades the loaded values for the named sublayer. Outside a walk the
 * same getters work from freshly evaluated base values. Sublayer choice and walk record live in
 * the context, so a walk must put both back when it ends. Both file readers hand their values to
 * TakeValues, which bounds them.
 */
#include "layers/graded/graded_simple_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "layers/graded/graded_blocks.h"
#include "layers/graded/neighbour_mix.h"
#include "model/optics/calc_context.h"
#include "model/env_file_model.h"
#include "model/optics/link_state.h"
#include "platform/menu.h"

namespace {

constexpr Complex kGradedSimpleLayerOne{1.0, 0.0};

Complex Half(Complex e, double f) { return ComplexMulReal(e, f); }

}  // namespace

GradedSimpleLayer::GradedSimpleLayer() {
  kind = kKind;
  blockVersion = 2.1;
  constantForm = 3;
  template_name = "LAYER_GRADEDSIMPLE_DLG";
  std::snprintf(name, sizeof name, "%s", "SimpleGraded");
  std::snprintf(comment, sizeof comment, "%s", "Simple EMA Graded Layer");
  // Every evaluation depends on the sublayer being walked: the layer's own
  // caches would hand one sublayer's value to another.
  cacheOn = 0;
  tableOn = 0;
}

GradedSimpleLayer::~GradedSimpleLayer() { delete baseMaterial; }

// ---- the grade --------------------------------------------------------------------

void GradedSimpleLayer::ClampSettings() {
  exponent = std::clamp(exponent, 0.01, 99.0);
  // A fraction is dropped before the bounds apply: 7.9 becomes 7, 0.5 becomes 1 and 600 becomes
  // 500.
  sublayers = std::clamp(std::trunc(sublayers), 1.0, static_cast<double>(kMaxSublayers));
  if (!(sublayers >= 1.0)) sublayers = 1.0;  // not a number
}

// Applies the bounds of ClampSettings without storing the result, so a calculation can run on
// settings that were never clamped. A value that is not a number passes through clamp, fails the
// comparison and counts as 1.
int GradedSimpleLayer::SublayerCount() const {
  const double n = std::clamp(std::trunc(sublayers), 1.0, static_cast<double>(kMaxSublayers));
  return n >= 1.0 ? static_cast<int>(n) : 1;
}

// Returns the grade as a fraction, while variation is in percent. The lower bound on the exponent
// keeps the power finite at t = 0 and p + 1 above zero.
double GradedSimpleLayer::Grade(double t) const {
  t = std::clamp(t, 0.0, 1.0);
  const double p = std::clamp(exponent, 0.01, 99.0);
  const double v = variation * 0.01;
  if (symmetric != 0) {
    // The two halves are mirror images of opposite sign, so their mean is zero. With v = 0.1 and p
    // = 2, t = 0.25 gives c = 0.25 and a grade of -0.0375, and t = 0.75 gives 0.0375.
    const double c = std::pow(2.0 * std::min(t, 1.0 - t), p);
    return t <= 0.5 ? v * (c / 2.0 - 0.5) : v * (0.5 - c / 2.0);
  }
  // The mean of t^p over 0 .. 1 is 1 / (p + 1), and subtracting it centres the grade. With v = 0.1
  // and p = 3 it runs from -0.025 at the bottom to 0.075 at the top.
  return (std::pow(t, p) - 1.0 / (p + 1.0)) * v;
}

double GradedSimpleLayer::SublayerGrade(int i) const {
  const int n = SublayerCount();
  // A single sublayer stays ungraded, which also avoids dividing by n - 1 = 0.
  if (n < 2) return 0.0;
  return Grade(static_cast<double>(i) / (n - 1));
}

// For e = 4 and g = 0.1, mode 0 gives 0.9 * 4 + 0.1 = 3.7. The other mode scales the index from 2
// to 2.2 and gives 4.84. A negative g moves epsilon the other way: -0.1 gives 4.3 in mode 0.
Complex GradedSimpleLayer::Graded(Complex e, double g) const {
  if (variationMode == 0) return ComplexAdd(Half(e, 1.0 - g), Complex{g, 0.0});
  return ComplexSquare(ComplexMulReal(ComplexSqrt(e), 1.0 + g));
}

// ---- optics -------------------------------------------------------------------------

int GradedSimpleLayer::Sublayer(const CalcContext& cx) const {
  // A negative index, the default of currentSublayer, is read as the bottom sublayer.
  const int i = LayerLinkSublayer(cx, *this, currentSublayer);
  return i < 0 ? 0 : i;
}

void GradedSimpleLayer::SetSublayer(CalcContext& cx, int i) const {
  SetLayerLinkSublayer(cx, *this, i);
}

// Needs a base material; the caller checks for it. Only the quantities that the material's
// anisotropy and magnetic terms call for are fetched, by the same choice Evaluate makes when it
// reads them.
void GradedSimpleLayer::LoadBase(CalcContext& cx, double wvl) {
  const bool aniso = baseMaterial->AnisotropyCount() != 0;
  const bool full = aniso && baseMaterial->HasMagneticTerms() != 0;
  Complex eps{1.0, 0.0};
  LayerTensorSet set;
  if (!aniso)
    eps = LayerEpsAt(cx, baseMaterial, wvl);
  else if (full)
    baseMaterial->GetTensorSet(cx, &wvl, &set);
  else
    baseMaterial->GetEpsPrincipal(cx, &wvl, &set.eps);
  // The results are held in locals until here, because a base material that walks sublayers of its
  // own uses the same record during its evaluation.
  SublayerWalk& walk = ContextSublayerWalk(cx);
  walk.eps = eps;
  if (aniso) walk.set = set;
}

// Fills the whole tensor set and returns one scalar: epsilon for an isotropic base, the x
// component otherwise. Without a base material both are those of vacuum.
Complex GradedSimpleLayer::Evaluate(CalcContext& cx, double wvl, LayerTensorSet& graded) {
  if (baseMaterial == nullptr) {
    LayerTensors_SetIso(graded, kGradedSimpleLayerOne);
    return kGradedSimpleLayerOne;
  }
  const bool aniso = baseMaterial->AnisotropyCount() != 0;
  const bool full = aniso && baseMaterial->HasMagneticTerms() != 0;
  // A walk loads the base material once, at its own wavelength, before its
  // first sublayer; outside a walk every evaluation takes it anew.
  Complex baseEps{1.0, 0.0};
  LayerTensorSet own;
  const LayerTensorSet* baseSet = &own;
  const SublayerWalk& walk = ContextSublayerWalk(cx);
  // The record counts only if it names this layer; one left by an enclosing walk holds another
  // layer's values.
  if (walk.layer == this) {
    baseEps = walk.eps;
    if (aniso) baseSet = &walk.set;
  } else if (!aniso) {
    baseEps = LayerEpsAt(cx, baseMaterial, wvl);
  } else {
    if (full)
      baseMaterial->GetTensorSet(cx, &wvl, &own);
    else
      baseMaterial->GetEpsPrincipal(cx, &wvl, &own.eps);
  }
  const double g = SublayerGrade(Sublayer(cx));
  if (!aniso) {
    const Complex e = Graded(baseEps, g);
    LayerTensors_SetIso(graded, e);
    return e;
  }
  const DiagTensor& b = baseSet->eps;
  DiagTensor d{Graded(b.x, g), Graded(b.y, g), Graded(b.z, g)};
  if (!full) {
    LayerTensors_SetIso(graded, kGradedSimpleLayerOne);
    LayerTensors_CopyPrincipal(graded, d);
    return d.x;
  }
  // Starting from a copy keeps the base's magnetic terms. In index variation mode epsilon alone is
  // graded and they stay unchanged.
  graded = *baseSet;
  graded.eps = d;
  if (variationMode == 0) {
    // (1 - g) T + g I for the whole constitutive tensor.
    auto scale = [g](DiagTensor& t, double add) {
      t.x = ComplexAdd(Half(t.x, 1.0 - g), Complex{add, 0.0});
      t.y = ComplexAdd(Half(t.y, 1.0 - g), Complex{add, 0.0});
      t.z = ComplexAdd(Half(t.z, 1.0 - g), Complex{add, 0.0});
    };
    // The void has no gamma or zeta and a mu of 1, so the first two shrink towards 0 while mu is
    // mixed towards 1.
    scale(graded.gamma, 0.0);
    scale(graded.zeta, 0.0);
    scale(graded.mu, g);
  }
  return d.x;
}

Complex* GradedSimpleLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  LayerTensorSet graded;
  *out = Evaluate(cx, wvl, graded);
  return out;
}

// Evaluates the top sublayer and GetCachedB the bottom one. The choice stays in the context after
// the return, so later getters in that context see the same sublayer.
Complex* GradedSimpleLayer::GetEpsilonCached(CalcContext& cx, Complex* out, double wvl) {
  SetSublayer(cx, SublayerCount() - 1);
  return GetEpsilon(cx, out, wvl);
}

Complex* GradedSimpleLayer::GetCachedB(CalcContext& cx, Complex* out, double wvl) {
  SetSublayer(cx, 0);
  return GetEpsilon(cx, out, wvl);
}

// Grading changes the values but not the symmetry, so these queries go to the base material.
// Without one they report an isotropic, non-magnetic layer, in line with the vacuum that Evaluate
// returns.
int GradedSimpleLayer::AnisotropyCount() {
  return baseMaterial != nullptr ? baseMaterial->AnisotropyCount() : 0;
}

int GradedSimpleLayer::AnisotropyType(int* type) {
  if (baseMaterial != nullptr) return baseMaterial->AnisotropyType(type);
  if (type != nullptr) *type = 0;
  return 0;
}

int GradedSimpleLayer::HasMagneticTerms() {
  return baseMaterial != nullptr ? baseMaterial->HasMagneticTerms() : 0;
}

void GradedSimpleLayer::GetOrientation(CalcContext& cx, const double* azimuth,
                                       OrientationRecord* out) {
  if (baseMaterial != nullptr) {
    baseMaterial->GetOrientation(cx, azimuth, out);
    return;
  }
  out->azimuthOffset = 0.0;
  out->angle[0] = out->angle[1] = out->angle[2] = 0.0;
}

DiagTensor* GradedSimpleLayer::GetEpsPrincipal(CalcContext& cx, const double* wvl,
                                               DiagTensor* out) {
  LayerTensorSet graded;
  Evaluate(cx, *wvl, graded);
  *out = graded.eps;
  return out;
}

LayerTensorSet* GradedSimpleLayer::GetTensorSet(CalcContext& cx, const double* wvl,
                                                LayerTensorSet* out) {
  LayerTensorSet graded;
  Evaluate(cx, *wvl, graded);
  *out = graded;
  return out;
}

// The B getters for tensors take the top sublayer and the C getters the bottom one, whereas
// GetCachedB takes the bottom. The letters therefore do not pair up between the scalar and tensor
// getters.
DiagTensor* GradedSimpleLayer::GetPrincipalB(CalcContext& cx, const double* wvl, DiagTensor* out) {
  SetSublayer(cx, SublayerCount() - 1);
  return GetEpsPrincipal(cx, wvl, out);
}

LayerTensorSet* GradedSimpleLayer::GetTensorSetB(CalcContext& cx, const double* wvl,
                                                 LayerTensorSet* out) {
  SetSublayer(cx, SublayerCount() - 1);
  return GetTensorSet(cx, wvl, out);
}

DiagTensor* GradedSimpleLayer::GetPrincipalC(CalcContext& cx, const double* wvl, DiagTensor* out) {
  SetSublayer(cx, 0);
  return GetEpsPrincipal(cx, wvl, out);
}

LayerTensorSet* GradedSimpleLayer::GetTensorSetC(CalcContext& cx, const double* wvl,
                                                 LayerTensorSet* out) {
  SetSublayer(cx, 0);
  return GetTensorSet(cx, wvl, out);
}

Tensor3* GradedSimpleLayer::RotateEpsTensor(CalcContext& cx, const double* wvl,
                                            const DiagTensor* principal, OrientationRecord* o,
                                            Tensor3* out) {
  // The principal values passed in are already graded; the base material only turns them, because
  // the orientation is its own.
  if (baseMaterial != nullptr) return baseMaterial->RotateEpsTensor(cx, wvl, principal, o, out);
  return LayerBase::RotateEpsTensor(cx, wvl, principal, o, out);
}

Matrix6* GradedSimpleLayer::RotateMatrix6Set(CalcContext& cx, const double* wvl,
                                             const LayerTensorSet* set, OrientationRecord* o,
                                             Matrix6* out) {
  if (baseMaterial != nullptr) return baseMaterial->RotateMatrix6Set(cx, wvl, set, o, out);
  return LayerBase::RotateMatrix6Set(cx, wvl, set, o, out);
}

const char* GradedSimpleLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  std::snprintf(text, kShortDescriptionRoom, "%s",
                baseMaterial != nullptr ? baseMaterial->LayerName() : "none");
  return text;
}

// Hands out the address of the owning pointer, so whoever replaces the material through it takes
// over the duty to delete the old one.
LayerBase** GradedSimpleLayer::SubLayerSlot(int i) { return i == 0 ? &baseMaterial : nullptr; }
int GradedSimpleLayer::IsGradedLayer() { return 1; }
int GradedSimpleLayer::SpecialLayerClass() { return 2; }

double GradedSimpleLayer::LayerTransfer4x4(CalcContext& cx, int useExp, double x) {
  // The settings are read within their bounds (Grade, SublayerCount): the
  // calculation leaves the layer's values as they are.
  if (x == 0.0) return 0.0;
  const int n = SublayerCount();
  // The sublayer named before the call is remembered, so that an outer calculation using this
  // context finds its own choice again.
  const int kept = LayerLinkSublayer(cx, *this, kNoSublayer);
  // One sublayer is propagated as a single ungraded slab without a walk record, so its evaluations
  // take the base material directly.
  if (n < 2) {
    SetSublayer(cx, -1);
    LayerBase::LayerTransfer4x4(cx, useExp, x);
    SetSublayer(cx, kept);
    return x;
  }
  const double sign = x < 0.0 ? -1.0 : 1.0;
  // The n - 2 inner sublayers of thickness a and the two halves at the ends add up to |x|. For x =
  // 100 and n = 5, a is 25 and the thicknesses are 12.5, 25, 25, 25 and 12.5.
  const double a = std::fabs(x) / (n - 1);
  const bool nominal = fullThicknessRef != nullptr;
  const double nominalA = nominal ? ThicknessToAngstrom(*fullThicknessRef) : 0.0;
  SetSublayer(cx, 0);
  // The walk record of an enclosing walk (a base material walking its own)
  // comes back afterwards.
  const SublayerWalk outer = ContextSublayerWalk(cx);
  // The record names no layer while the base material is evaluated and names this one only once
  // the values are in place. Set earlier, it would let Evaluate use values that are not loaded
  // yet.
  ContextSublayerWalk(cx).layer = nullptr;
  if (baseMaterial != nullptr) LoadBase(cx, cx.CalcWavelength);
  ContextSublayerWalk(cx).layer = this;
  double top = 0.0;
  for (int i = 0; i < n; ++i) {
    SetSublayer(cx, i);
    double t = i == 0 || i == n - 1 ? a / 2.0 : a;
    bool last = false;
    // With a nominal thickness given, the sublayer that would pass it is cut to what remains and
    // the walk stops there. For x = 120, n = 5 and a nominal 100, the thicknesses are 15, 30, 30
    // and 25, and the fifth sublayer is left out.
    if (nominal && top + t > nominalA) {
      t = std::max(nominalA - top, 0.0);
      last = true;
    }
    LayerBase::LayerTransfer4x4(cx, useExp, t * sign);
    top += t;
    if (last) break;
  }
  ContextSublayerWalk(cx) = outer;
  SetSublayer(cx, kept);
  return x;
}

// Each sublayer yields two scan points, so points 0 and 1 belong to sublayer 0, and 2 and 3 to
// sublayer 1.
int GradedSimpleLayer::ScanSublayer(int k) const { return SublayerCount() < 2 ? -1 : k / 2; }

// Gives one point per call: the lower edge of a sublayer, then its upper edge, which draws the
// steps. With n = 3 and a step of 100, x runs 0, 25, 25, 75, 75, 100. Progress is kept in scanStep
// and scanDone between calls, so a new scan must begin with restart set. The last point comes with
// a return of 1; further calls return 1 and write nothing.
int GradedSimpleLayer::TensorComponentScan(CalcContext& cx, int restart, int code, int asN,
                                           double step, double wvl, double* x, Complex* value) {
  if (restart != 0) {
    scanDone = 0;
    scanStep = 0;
  }
  if (scanDone != 0) return 1;
  const int n = SublayerCount();
  const int k = scanStep;
  const int j = ScanSublayer(k);
  bool done = false;
  if (n < 2) {
    *x = k % 2 == 0 ? 0.0 : step;
    done = k % 2 != 0;
  } else if (k % 2 == 0) {
    *x = j == 0 ? 0.0 : (j - 0.5) / (n - 1) * step;
  } else {
    done = j == n - 1;
    *x = done ? step : (j + 0.5) / (n - 1) * step;
  }
  const int kept = LayerLinkSublayer(cx, *this, kNoSublayer);
  SetSublayer(cx, j);
  *value = LayerTensorComponent(cx, this, wvl, code, asN);
  SetSublayer(cx, kept);
  scanStep = k + 1;
  if (!done) return 0;
  scanDone = 1;
  return 1;
}

void GradedSimpleLayer::StoreEpsCache(CalcContext& cx, const double* wvl, Complex* value) {
  graded::GatedStoreEpsCache(*this, cx, wvl, value);
}

int GradedSimpleLayer::LookupEpsCache(CalcContext& cx, const double* wvl, Complex* out) {
  return graded::GatedLookupEpsCache(*this, cx, wvl, out);
}

// ---- fit parameters, menu ------------------------------------------------------------

const char* GradedSimpleLayer::ValidateLayer() {
  // A null result means the layer is valid. The optics do not depend on this check, as they treat
  // a missing base as vacuum.
  return baseMaterial == nullptr ? "Must specify the base material for grading." : nullptr;
}

// The indices are those of FitParmAddress. An index without a case leaves the caller's range as it
// was, and the step is not touched.
void GradedSimpleLayer::FitParmRange(int i, float* low, float* high, float*) {
  switch (i) {
    case 0:
      *low = 0.01f;
      *high = 99.0f;
      break;
    case 2:
      *low = -100.0f;
      *high = 100.0f;
      break;
    case 5:
      *low = 1000.0f;
      *high = 10000.0f;
      break;
    default: break;
  }
}

int GradedSimpleLayer::FitParmAddress(int i, double** address, const char** parmName) {
  struct Entry {
    double GradedSimpleLayer::*field;
    const char* name;
  };
  // The positions follow the order of v in TakeValues. Index 3 is the display wavelength, which
  // cannot be fitted; its empty entry keeps the later indices in place. The dialog's fit check
  // boxes rely on 0 and 2.
  static constexpr Entry kParms[6] = {{&GradedSimpleLayer::exponent, "Expon"},
                                      {&GradedSimpleLayer::sublayers, "Bn"},
                                      {&GradedSimpleLayer::variation, "Variation"},
                                      {nullptr, nullptr},
                                      {&GradedSimpleLayer::bk, "Bk"},
                                      {&GradedSimpleLayer::ck, "Ck"}};
  if (i < 0 || i >= 6 || kParms[i].field == nullptr) return 0;
  *address = &(this->*kParms[i].field);
  *parmName = kParms[i].name;
  return 1;
}

void GradedSimpleLayer::AppendConvertMenu(HMENU menu) {
  platform::AppendMenu(menu, platform::MF_STRING, 4062, "Convert to Normal UnGraded Layer");
}

// ---- files --------------------------------------------------------------------------

void GradedSimpleLayer::TakeValues(const double v[6], const int flags[3]) {
  exponent = v[0];
  sublayers = v[1];
  variation = v[2];
  // Zero stands for no stored wavelength and takes the default.
  displayWavelength = v[3] != 0.0 ? v[3] : 5000.0;
  bk = v[4];
  ck = v[5];
  symmetric = flags[0];
  variationMode = flags[1];
  indexDisplay = flags[2];
  // Comes last, so that bounds apply to what the file delivered and not to the old settings.
  ClampSettings();
}

// The order of the fields must match the sscanf in ReadModelBlockText. The second line holds two
// quoted names, of which the reader uses the first.
void GradedSimpleLayer::WriteModelBlock(std::FILE* stream) {
  std::fprintf(stream, "\n\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%d\t%d\t%d", blockVersion, exponent,
               sublayers, variation, displayWavelength, bk, ck, symmetric, variationMode,
               indexDisplay);
  std::fprintf(stream, "\n\t'%s'\t'%s'", baseMaterial != nullptr ? baseMaterial->LayerName() : "",
               "");
}

void GradedSimpleLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\ngradedsimple", stream);
  WriteModelBlock(stream);
}

void GradedSimpleLayer::ReadModelBlockText(std::FILE* stream, const char* given) {
  std::string line;
  if (!graded::BlockFirstLine(*this, blockRefused, stream, given, kLineRoom, line,
                              "Simple graded layer: the block is missing"))
    return;
  // The current settings serve as defaults, so fields absent at the end of the line keep their
  // values.
  double version = 0.0, v[6] = {exponent, sublayers, variation, displayWavelength, bk, ck};
  int flags[3] = {symmetric, variationMode, indexDisplay};
  const int got = std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %lf %d %d %d", &version, &v[0],
                              &v[1], &v[2], &v[3], &v[4], &v[5], &flags[0], &flags[1], &flags[2]);
  // The version, the six numbers and the symmetric flag are required; the two mode flags may be
  // absent. A refusal happens before TakeValues, so the layer's settings stay unchanged.
  if (got < 8) {
    graded::RefuseBlock(*this, blockRefused,
                        "Simple graded layer: the block's first line cannot be read");
    return;
  }
  std::string nameLine;
  if (!BlockReadLine(stream, nameLine, kLineRoom)) nameLine.clear();
  // Blocks below version 2.1 get both modes set to 0 even if the line held numbers for them. The
  // writer's 2.100000 reads back as the same double as 2.1 and passes.
  if (version < 2.1) flags[1] = flags[2] = 0;
  TakeValues(v, flags);
  std::string names[2];
  graded::ReadNames(nameLine.c_str(), names, 2, kLineRoom);
  // Without a name the base material already held is kept.
  if (!names[0].empty()) graded::LoadMaterialInto(baseMaterial, names[0].c_str(), true);
}

int GradedSimpleLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  return graded::ReadMaterialBodyAsBlock(*this, stream);
}

// The same sequence of calls reads and writes, so its order is the file format. When reading, each
// local starts with the current value and is replaced by the one from the file.
void GradedSimpleLayer::EnvExchange() {
  const bool reading = EnvDirection == 0;
  double version = blockVersion;
  EnvFileIODoubles(&version, 1);
  int present = baseMaterial != nullptr ? 1 : 0;
  EnvFileIOInt(&present);
  double v[6] = {exponent, sublayers, variation, displayWavelength, bk, ck};
  EnvFileIODoubles(v, 6);
  int flags[3] = {symmetric, variationMode, indexDisplay};
  EnvFileIOInt(&flags[0]);
  // When reading, version already holds the file's number here, so the two mode flags are
  // requested only from sections that contain them.
  if (version >= 2.1) {
    EnvFileIOInt(&flags[1]);
    EnvFileIOInt(&flags[2]);
  } else {
    flags[1] = flags[2] = 0;
  }
  // After a failed exchange neither the settings nor the base material is touched.
  if (!EnvOk()) return;
  if (reading) TakeValues(v, flags);
  graded::EnvExchangeHeldLayer(baseMaterial, present);
}
