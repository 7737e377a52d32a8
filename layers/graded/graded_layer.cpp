/*
 * Computes the optics of a layer whose composition changes with depth. The profile is expanded
 * into sublayers, each with a depth and up to three grade values, and the result is kept per
 * thread under the layer's id, the context and its calculation serial. To use a sublayer, its
 * grade is applied to an alloy, to a private copy of a coupled layer or to a mixture borrowed from
 * the thread, the operation runs on that side, and the grade is undone; apply and restore must
 * stay paired. The settings arrive through fit numbers, option keys, text blocks or the
 * environment section, and the latter two check their counts before storing them.
 */
#include "layers/graded/graded_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/not_finite.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/alloy_layers.h"
#include "layers/dispersion/block_reader.h"
#include "layers/graded/graded_blocks.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/coupled_layer.h"
#include "model/env_file_model.h"
#include "model/layer_kinds.h"
#include "model/layer_parms.h"
#include "model/material_file.h"
#include "model/optics/stack_eval.h"

namespace {

constexpr int kGradedLayerKindAlloy = 3;
constexpr int kGradedLayerKindCoupled = 6;
// Written in place of a kind code for an empty material slot, so that the reader knows no layer
// section follows.
constexpr int kGradedLayerAbsentKind = 999;
const Complex kGradedLayerOne{1.0, 0.0};

// The expansions of the layers this thread computes.
thread_local graded::ThreadTables<GradedExpansion, 8> graded_layer_t_tables;
// The parameter tables of the whole layer's parametric grade (outside a
// sublayer walk), keyed as the expansions are.
thread_local graded::ThreadTables<GradedExpansion, 4> t_params;
// The values a parametric grade replaced, for the restore.
thread_local double t_savedParams[GradedExpansion::kMaxParams];

// The mixtures this thread forms sublayers of two materials in: one per
// graded layer in evaluation at once (a material may itself be graded), so
// that no thread ever writes the mixture a model holds.
class ThreadMixtures {
 public:
  // One level for each mixture in use at the same time; while eight are out, Acquire returns null.
  static constexpr int kLevels = 8;
  ~ThreadMixtures() {
    for (std::unique_ptr<EmaLayer>& m : level_)
      if (m != nullptr) m->Constituent[0] = m->Constituent[1] = nullptr;
  }
  // The next free mixture, null past the nesting limit or without memory.
  EmaLayer* Acquire() {
    // The depth rises only after a mixture was obtained, so a null result must not be followed by
    // a Release.
    if (depth_ >= kLevels) return nullptr;
    std::unique_ptr<EmaLayer>& m = level_[depth_];
    // Made when a thread first reaches this level and kept for later calls, so a walk over many
    // sublayers allocates at most once per level.
    if (m == nullptr) m.reset(new (std::nothrow) EmaLayer(1, LayerBase::kUnlisted));
    if (m == nullptr) return nullptr;
    ++depth_;
    return m.get();
  }
  // Lets the last mixture acquired go; it keeps no material.
  void Release(EmaLayer* m) {
    // Mixtures must be released in the reverse order of their Acquire calls, since only the depth
    // is counted. Releasing the first of two would lower the depth to 1 and the next Acquire would
    // hand out the second while it is still in use.
    m->Constituent[0] = m->Constituent[1] = nullptr;
    --depth_;
  }

 private:
  std::unique_ptr<EmaLayer> level_[kLevels];
  int depth_ = 0;
};
thread_local ThreadMixtures t_mixtures;

void FailExpansion(CalcContext& cx, const char* text) { FailPoint(cx, 1, text, true); }

// The axes of a material side: a mixture takes them from the constituent
// its count found.
void SideAxes(CalcContext& cx, LayerBase& side, const double* azimuth, OrientationRecord* out) {
  side.AnisotropyCount();
  side.GetOrientation(cx, azimuth, out);
}

// Equation scratch a grade evaluation writes (argument, stack, registers),
// put back when the evaluation is done.
struct EquationScratch {
  explicit EquationScratch(Equation& eq)
      : eq_(eq), argument_(eq.argument), depth_(eq.stackDepth), error_(eq.error) {
    std::memcpy(stack_, eq.stack, sizeof stack_);
    std::memcpy(registers_, eq.registers, sizeof registers_);
  }
  ~EquationScratch() {
    eq_.argument = argument_;
    eq_.stackDepth = depth_;
    eq_.error = error_;
    std::memcpy(eq_.stack, stack_, sizeof stack_);
    std::memcpy(eq_.registers, registers_, sizeof registers_);
  }
  Equation& eq_;
  Complex argument_;
  int depth_, error_;
  Complex stack_[Equation::kStackSize];
  Complex registers_[Equation::kRegisters];
};

double EvaluateAt(CalcContext& cx, ParamEquation& eq, double d) {
  // The destructor runs after the real part has been taken from the result, so the caller gets the
  // value and the equation gets its former state back.
  EquationScratch keep(eq);
  return Equation_Evaluate(cx, &eq, Complex{d, d}).re;
}

void SetEquationText(ParamEquation& eq, const std::string& text) {
  ParamEquation_SetText(&eq, text.c_str());
}

}  // namespace

// ---- the expansion -------------------------------------------------------------

GradedExpansion::~GradedExpansion() {
  // x, y and z point into the block that starts at depth, so this one free releases all four
  // arrays.
  std::free(depth);
  EnvFileLayerCopyFree(copy);
}

// One zeroed block holds four arrays of n doubles: for n = 10, depth starts at element 0, x at 10,
// y at 20 and z at 30. The block only grows, and growing drops the old contents, so the caller
// must fill it afterwards. When memory runs out the old block and its room stay as they were.
bool GradedExpansion::Reserve(int n) {
  if (n <= room) return true;
  auto* block = static_cast<double*>(std::calloc(static_cast<size_t>(n) * 4, sizeof(double)));
  if (block == nullptr) return false;
  std::free(depth);
  depth = block;
  x = block + n;
  y = block + 2 * n;
  z = block + 3 * n;
  room = n;
  return true;
}

// ---- construction ---------------------------------------------------------------

GradedSliceMedium::GradedSliceMedium() {
  // Its value changes with every sublayer: no cache may keep one.
  cacheOn = 0;
  tableOn = 0;
}

namespace {
// Held per thread and not in the medium, so threads that compute the same layer do not overwrite
// each other's sublayer value.
thread_local Complex t_sliceEps{1.0, 0.0};
}  // namespace

// Returns the value it replaced, which lets a walk inside another walk put the outer one's value
// back.
Complex GradedSliceMedium::SetEps(Complex eps) {
  const Complex replaced = t_sliceEps;
  t_sliceEps = eps;
  return replaced;
}

Complex* GradedSliceMedium::GetEpsilon(CalcContext&, Complex* out, double) {
  *out = t_sliceEps;
  return out;
}

GradedLayer::GradedLayer() {
  kind = kKind;
  template_name = "LAYER_GRADED_DLG";
  std::strcpy(name, "graded");
  constantForm = 3;  // no thickness entry of its own in the shared dialog part
  subLayerCount = 3;
  parametric = 1;
  for (ParamEquation& eq : equations) {
    // Each equation is a function of the depth variable d and, by the line below, keeps its named
    // parameters in a list of its own.
    ParamEquation_Setup(&eq, "d", "", nullptr, "Depth");
    eq.parameters = &eq.ownList;
  }
  // The mixture is evaluated at a new fraction for every sublayer: its
  // caches would only ever hold another sublayer's value.
  ema.cacheOn = 0;
  ema.tableOn = 0;
  ema.ConstituentCount = 2;
  // The tables are keyed by this number and not by the layer's address, which a later layer could
  // be given again and then match a table left by this one.
  serialId_ = graded::NextLayerId();
}

GradedLayer::~GradedLayer() {
  // The mixture holds the materials only by reference.
  ema.Constituent[0] = ema.Constituent[1] = nullptr;
  delete material1;
  delete material2;
  delete alloyMaterial;
}

// Null when the material is missing and also when it is not a coupled layer, since the
// dynamic_cast gives null for both.
LayerBase* GradedLayer::FirstReferenced() const {
  auto* c = dynamic_cast<CoupledLayer*>(material1);
  return c != nullptr ? c->Reference() : nullptr;
}

LayerBase* GradedLayer::SecondReferenced() const {
  auto* c = dynamic_cast<CoupledLayer*>(material2);
  return c != nullptr ? c->Reference() : nullptr;
}

// Returns what the present kind grades, without a grade applied, or null when the settings name
// nothing to grade. LayerTransfer4x4 uses it to tell a missing material from a mixture that could
// not be had.
LayerBase* GradedLayer::MaterialSide() const {
  switch (gradeKind) {
    case kGradeAlloy: return alloyMaterial;
    case kGradeParametric: return FirstReferenced();
    default:
      return material1 != nullptr && material2 != nullptr ? const_cast<EmaLayer*>(&ema) : nullptr;
  }
}

// Lists the parameters of the first referenced layer with their values in both layers, and lets
// the addresses point into a copy owned by the expansion. Without a first referenced layer the
// table is empty and the result is still true; false means that the copy yielded no referenced
// layer.
bool GradedLayer::PrepareParams(GradedExpansion& e) {
  e.paramCount = 0;
  // A position of -1 means that the profile sets no parameter.
  e.paramPos2 = e.paramPos3 = -1;
  // Table slots are reused round robin, so this one may still own the copy made for an earlier
  // key.
  EnvFileLayerCopyFree(e.copy);
  e.copy = e.side = nullptr;
  LayerBase* second = SecondReferenced();
  if (FirstReferenced() == nullptr) return true;
  // The grades are written into a copy of the expansion's own; its
  // parameters change between sublayers, so it keeps no epsilon.
  e.copy = EnvFileLayerCopy(*material1);
  e.side = CoupledLayerReference(e.copy);
  if (e.side == nullptr) return false;
  LayerBase* first = e.side;
  first->cacheOn = 0;
  // i is the layer's own fit number and k the place in the table. They drift apart when a number
  // has no address: if 1 is such a gap, number 2 becomes entry 1. That is why paramPos2 and
  // paramPos3 are recorded apart from paramIndex2 and paramIndex3. The loop ends at the first
  // number the layer does not know or when the table is full.
  for (int i = 0; e.paramCount < kMaxParams; ++i) {
    double* address = nullptr;
    const char* parmName = nullptr;
    if (first->FitParmAddress(i, &address, &parmName) == 0) break;
    if (address == nullptr) continue;
    const int k = e.paramCount++;
    if (i == paramIndex2) e.paramPos2 = k;
    if (i == paramIndex3) e.paramPos3 = k;
    e.paramAddr[k] = address;
    e.firstValues[k] = *address;
    double* other = nullptr;
    // A parameter without a partner in the second layer gets the same value at both ends, so the
    // grade leaves it unchanged.
    if (second != nullptr && second->FitParmAddress(i, &other, &parmName) != 0 && other != nullptr)
      e.secondValues[k] = *other;
    else
      e.secondValues[k] = *address;
  }
  return true;
}

// Fills e with the sublayers, bottom first: depth[i] is the top of sublayer i as a fraction of the
// thickness, and x, y and z are the grades of the three profiles. Returns 0 after reporting why
// the profile cannot be expanded.
int GradedLayer::Expand(CalcContext& cx, GradedExpansion& e) {
  if (gradeKind == kGradeParametric &&
      (FirstReferenced() == nullptr || SecondReferenced() == nullptr)) {
    // Without both referenced layers there is nothing to grade between.
    FailExpansion(cx, "The parametric graded layer requires two coupled layers");
    return 0;
  }
  // Has to come before the equation branch, which consults paramPos2 and paramPos3 to decide
  // whether the second and third profile are evaluated.
  if (gradeKind == kGradeParametric && !PrepareParams(e)) {
    FailExpansion(cx, "The parametric graded layer could not copy its coupled layer.");
    return 0;
  }
  int n;
  if (nodal != 0) {
    const int m = std::max(slicesPerNode, 1);
    // The slices lie between neighbouring nodes: 4 nodes with 5 slices each give (4 - 1) * 5 = 15
    // sublayers. A single node gives one.
    n = std::max((nodeCount - 1) * m, 1);
  } else {
    n = slices;
    if (n < 1) {
      FailExpansion(cx, "Invalid number of sublayers for grade profile.");
      return 0;
    }
  }
  if (!e.Reserve(n)) {
    FailExpansion(cx, "Unable to allocate memory to expand grade profile #1b");
    return 0;
  }
  e.count = n;
  const bool graded2 = gradeKind == kGradeParametric;
  // One node means a uniform layer: a single sublayer over the whole thickness with the values of
  // row 0.
  if (nodal != 0 && nodeCount <= 1) {
    e.depth[0] = 1.0;
    e.x[0] = nodeValue[0][0];
    e.y[0] = graded2 ? nodeValue[1][0] : 0.0;
    e.z[0] = graded2 ? nodeValue[2][0] : 0.0;
  } else if (nodal != 0) {
    const int m = std::max(slicesPerNode, 1);
    // Positions are fitted one by one and may cross: each is taken as at
    // least the one below it and within 0 to 100, so no sublayer is ever
    // negative. The part below the first node takes the first node's value.
    double pos[kRows];
    // Maps each node to the row that stores it. The last node is kept in kTopRow and taken at
    // position 100, so three nodes use rows 0, 1 and kTopRow.
    int rows[kRows];
    for (int j = 0; j < nodeCount; ++j) {
      rows[j] = j == nodeCount - 1 ? kTopRow : j;
      double p = j == nodeCount - 1 ? 100.0 : nodePos[j];
      // Positions 0, 60, 40, 100 become 0, 60, 60, 100: the sublayers between the second and third
      // node keep their place in the table with zero thickness.
      if (j > 0) p = std::max(p, pos[j - 1]);
      pos[j] = std::clamp(p, 0.0, 100.0);
    }
    // Depths are counted from the first node, while the walk starts at 0, so the first sublayer
    // also covers the part below that node. Nodes at 20 and 100 with two slices give depths 0.6
    // and 1, and the first sublayer runs from 0 to 0.6.
    double prev = pos[0] * 0.01;
    int i = 0;
    for (int j = 0; j + 1 < nodeCount; ++j) {
      const int s = rows[j], t = rows[j + 1];
      for (int k = 0; k < m; ++k, ++i) {
        prev += (pos[j + 1] - pos[j]) * 0.01 / m;
        e.depth[i] = prev;
        for (int p = 0; p < 3; ++p) {
          double v = nodeValue[p][s];
          // The weights are chosen so that both node values are reached: three slices between 10
          // and 30 take 10, 20 and 30. A single slice takes the value of the lower node, which
          // also avoids the division by m - 1 = 0.
          if (m > 1) v = (k * nodeValue[p][t] + (m - 1 - k) * nodeValue[p][s]) / (m - 1);
          double* out = p == 0 ? e.x : p == 1 ? e.y : e.z;
          out[i] = p == 0 || graded2 ? v : 0.0;
        }
      }
    }
  } else {
    double prev = 0.0;
    for (int i = 0; i < n; ++i) {
      prev += 1.0 / n;
      e.depth[i] = prev;
      // The equation sees d run from 0 in the bottom sublayer to 1 in the top one, not the
      // sublayer's depth: n = 5 gives 0, 0.25, 0.5, 0.75 and 1, while depth[i] runs from 0.2 to 1.
      // A single sublayer is evaluated at d = 0.
      const double d = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
      e.x[i] = EvaluateAt(cx, equations[0], d);
      // A profile that sets no parameter is not evaluated. ValidateLayer likewise skips the
      // equation of an unset index.
      e.y[i] = graded2 && e.paramPos2 >= 0 ? EvaluateAt(cx, equations[1], d) : 0.0;
      e.z[i] = graded2 && e.paramPos3 >= 0 ? EvaluateAt(cx, equations[2], d) : 0.0;
    }
  }
  return 1;
}

// The pointer leads into this thread's tables and its contents are overwritten when the slot comes
// round again, so it must not be kept beyond the operation at hand or passed to another thread.
const GradedExpansion* GradedLayer::Graded_ExpandProfile(CalcContext& cx) {
  if (GradedExpansion* kept = graded_layer_t_tables.Find(serialId_, &cx, cx.CalcSerial))
    return kept;
  // Take marks the slot invalid and Keep makes it valid only after a full expansion, so a failed
  // one is never found later; the next call tries again.
  auto& s = graded_layer_t_tables.Take();
  if (Expand(cx, s.table) == 0) return nullptr;
  graded_layer_t_tables.Keep(s, serialId_, &cx, cx.CalcSerial);
  return &s.table;
}

// Puts the material side at the given grade and records in a what Graded_RestoreGrade has to undo.
// A null result means there is no side to compute with and leaves a.layer null, so the restore
// does nothing.
LayerBase* GradedLayer::Graded_ApplyGrade(const double grade[3], const GradedExpansion* e,
                                          Applied& a) {
  a = Applied{};
  if (gradeKind == kGradeAlloy && alloyMaterial != nullptr) {
    if (auto* alloy = dynamic_cast<AlloyLayer*>(alloyMaterial)) {
      a.alloyGraded = true;
      // The setting that was replaced is kept and handed back by Graded_RestoreGrade, so that
      // nested evaluations unwind in order.
      a.outerAlloy = AlloyGradeSet({alloy, grade[0]});
    }
    a.layer = alloyMaterial;
    return a.layer;
  }
  if (gradeKind == kGradeParametric && material1 != nullptr) {
    // Without an expansion there is no private copy to write the grade into, so the referenced
    // layer is returned as it stands.
    if (e == nullptr) {
      a.layer = FirstReferenced();
      return a.layer;
    }
    // The side is the expansion's own copy; the coupled layers of the model are not written to.
    a.layer = e->side;
    if (a.layer == nullptr) return nullptr;
    a.savedParams = t_savedParams;
    for (int k = 0; k < e->paramCount; ++k) {
      // The old value is saved before it is overwritten. The first grade is a percentage of the
      // way from the first layer to the second: values 2 and 6 at grade 25 give 2 + 25 * 4 * 0.01
      // = 3.
      t_savedParams[k] = *e->paramAddr[k];
      *e->paramAddr[k] =
          e->firstValues[k] + grade[0] * (e->secondValues[k] - e->firstValues[k]) * 0.01;
    }
    // Set after the loop, so that the second and third profile override the interpolated value of
    // their parameter and not the other way round. These grades are the parameter's value itself,
    // not a percentage.
    if (e->paramPos2 >= 0) *e->paramAddr[e->paramPos2] = grade[1];
    if (e->paramPos3 >= 0) *e->paramAddr[e->paramPos3] = grade[2];
    return a.layer;
  }
  EmaLayer* mixture = t_mixtures.Acquire();
  if (mixture == nullptr) return nullptr;
  mixture->Constituent[0] = material1;
  mixture->Constituent[1] = material2;
  mixture->MixType = emaModel;
  mixture->DepolFactor = ema.DepolFactor;
  // The grade is the percentage of the second constituent, which is material2.
  mixture->FractionPercent[1] = grade[0];
  a.mixture = mixture;
  a.layer = mixture;
  return a.layer;
}

// Undoes one Graded_ApplyGrade, taking from a which of the three ways was used. It needs the same
// e that the apply was given, since the saved values are matched to its addresses by index.
void GradedLayer::Graded_RestoreGrade(const GradedExpansion* e, const Applied& a) {
  if (a.layer == nullptr) return;
  if (a.layer == alloyMaterial) {
    if (a.alloyGraded) AlloyGradeSet(a.outerAlloy);
    return;
  }
  if (a.mixture != nullptr) {
    t_mixtures.Release(a.mixture);
    return;
  }
  // Goes backwards so that, if two entries share an address, the value saved first is the one left
  // standing.
  if (a.savedParams != nullptr && e != nullptr)
    for (int k = e->paramCount - 1; k >= 0; --k) *e->paramAddr[k] = a.savedParams[k];
}

// ---- optics ---------------------------------------------------------------------

template <class Op>
bool GradedLayer::WithGrade(CalcContext& cx, Op op, bool anisotropicOnly) {
  // Runs op on the side at the layer's single gradeVector and returns whether op ran; on false the
  // callers use their layer-base form. The anisotropy test stands first, so an isotropic layer
  // sets up no grade at all.
  if (anisotropicOnly && AnisotropyCount() == 0) return false;
  const GradedExpansion* e = nullptr;
  if (gradeKind == kGradeParametric) {
    // The whole-layer grade needs the parameter table but no sublayers, so it has tables of its
    // own and works even where the profile could not be expanded. As with the expansions, a failed
    // preparation is not kept.
    e = t_params.Find(serialId_, &cx, cx.CalcSerial);
    if (e == nullptr) {
      auto& s = t_params.Take();
      if (!PrepareParams(s.table)) {
        FailExpansion(cx, "The parametric graded layer could not copy its coupled layer.");
        return false;
      }
      t_params.Keep(s, serialId_, &cx, cx.CalcSerial);
      e = &s.table;
    }
  }
  Applied a;
  LayerBase* side = Graded_ApplyGrade(gradeVector, e, a);
  if (side != nullptr) op(*side);
  Graded_RestoreGrade(e, a);
  return side != nullptr;
}

Complex* GradedLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  *out = Complex{0.0, 0.0};
  // The false lets an isotropic side answer too. Without a side the zero set above is the result.
  WithGrade(
      cx, [&](LayerBase& side) { side.GetEpsilon(cx, out, wvl); }, false);
  return out;
}

// Each whole-layer tensor operation is the side's at the layer's grade; an
// isotropic side (or none) keeps the layer-base form.
#define GRADED_WHOLE(Ret, Name, Params, Args)                                           \
  Ret GradedLayer::Name Params {                                                        \
    if (!WithGrade(cx, [&](LayerBase& side) { side.Name Args; })) LayerBase::Name Args; \
    return out;                                                                         \
  }
GRADED_WHOLE(Complex*, GetEpsilonScalar, (CalcContext & cx, Complex* out, double wvl),
             (cx, out, wvl))
GRADED_WHOLE(DiagTensor*, GetEpsPrincipal, (CalcContext & cx, const double* wvl, DiagTensor* out),
             (cx, wvl, out))
GRADED_WHOLE(LayerTensorSet*, GetTensorSet,
             (CalcContext & cx, const double* wvl, LayerTensorSet* out), (cx, wvl, out))
GRADED_WHOLE(Tensor3*, RotateEpsTensor,
             (CalcContext & cx, const double* wvl, const DiagTensor* principal,
              OrientationRecord* o, Tensor3* out),
             (cx, wvl, principal, o, out))
GRADED_WHOLE(Matrix6*, RotateMatrix6Set,
             (CalcContext & cx, const double* wvl, const LayerTensorSet* set, OrientationRecord* o,
              Matrix6* out),
             (cx, wvl, set, o, out))
GRADED_WHOLE(Tensor3*, GetEpsTensorLab,
             (CalcContext & cx, const double* wvl, OrientationRecord* o, Tensor3* out),
             (cx, wvl, o, out))
GRADED_WHOLE(Matrix6*, GetMatrix6Lab,
             (CalcContext & cx, const double* wvl, OrientationRecord* o, Matrix6* out),
             (cx, wvl, o, out))
#undef GRADED_WHOLE

void GradedLayer::GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) {
  const auto axes = [&](LayerBase& side) { SideAxes(cx, side, azimuth, out); };
  if (!WithGrade(cx, axes)) LayerBase::GetOrientation(cx, azimuth, out);
}

template <class Op>
bool GradedLayer::WithFace(CalcContext& cx, int top, Op op) {
  // Runs op on the side at the grade of an outermost sublayer. Sublayers are listed bottom first,
  // so the top face is the last entry and the bottom face entry 0. Returns false without running
  // op when there is no profile or no side, which is why the callers fill in a default beforehand
  // or fall back to the layer base.
  const GradedExpansion* e = Graded_ExpandProfile(cx);
  if (e == nullptr || e->count < 1) return false;
  const int i = top != 0 ? e->count - 1 : 0;
  const double grade[3] = {e->x[i], e->y[i], e->z[i]};
  Applied a;
  LayerBase* side = Graded_ApplyGrade(grade, e, a);
  if (side != nullptr) op(*side);
  Graded_RestoreGrade(e, a);
  return side != nullptr;
}

Complex GradedLayer::FaceEps(CalcContext& cx, int top, double wvl) {
  Complex eps = kGradedLayerOne;
  WithFace(cx, top, [&](LayerBase& side) { eps = LayerEpsAt(cx, &side, wvl); });
  return eps;
}

// Answers for the top face, and GetCachedB below for the bottom one. The value is computed on each
// call; only the expansion behind it is looked up.
Complex* GradedLayer::GetEpsilonCached(CalcContext& cx, Complex* out, double wvl) {
  *out = FaceEps(cx, 1, wvl);
  return out;
}

Complex* GradedLayer::GetCachedB(CalcContext& cx, Complex* out, double wvl) {
  *out = FaceEps(cx, 0, wvl);
  return out;
}

// Finds the one anisotropic material when the other is isotropic. The mixture can then be formed
// axis by axis in that material's axes, which the face methods do directly; null sends them
// through WithFace instead.
LayerBase* GradedLayer::FaceMixMaterial() {
  if (gradeKind != kGradeEma || material1 == nullptr || material2 == nullptr) return nullptr;
  // The bit of value 2 in a type stands for a full laboratory tensor; it is what AnisotropyType
  // reports for two anisotropic materials. Such a material has no principal values to mix.
  int t1 = 0, t2 = 0;
  const int a1 = material1->AnisotropyType(&t1);
  const int a2 = material2->AnisotropyType(&t2);
  // Two anisotropic materials mix in the laboratory frame, not axis by axis.
  if ((a1 != 0) == (a2 != 0) || ((t1 | t2) & 2) != 0) return nullptr;
  // The direct way mixes epsilon only, so a material with magnetic terms has to take the general
  // one.
  if (material1->HasMagneticTerms() != 0 || material2->HasMagneticTerms() != 0) return nullptr;
  return a1 != 0 ? material1 : material2;
}

void GradedLayer::FaceOrientation(CalcContext& cx, int top, const double* azimuth,
                                  OrientationRecord* out) {
  if (LayerBase* aniso = FaceMixMaterial()) {
    // The mixture's axes are those of its anisotropic material at any grade.
    aniso->GetOrientation(cx, azimuth, out);
    return;
  }
  const auto axes = [&](LayerBase& side) { SideAxes(cx, side, azimuth, out); };
  if (!WithFace(cx, top, axes)) LayerBase::GetOrientation(cx, azimuth, out);
}

DiagTensor* GradedLayer::FacePrincipal(CalcContext& cx, int top, double wvl, DiagTensor* out) {
  // The answer when there is no profile or no side.
  DiagTensor_SetIso(*out, kGradedLayerOne);
  if (FaceMixMaterial() != nullptr) {
    const GradedExpansion* e = Graded_ExpandProfile(cx);
    if (e == nullptr || e->count < 1) return out;
    DiagTensor d1, d2;
    material1->GetEpsPrincipal(cx, &wvl, &d1);
    material2->GetEpsPrincipal(cx, &wvl, &d2);
    // Works on a local copy of the settings, so the face's fraction is set without writing to the
    // embedded mixture that other threads may read.
    EmaMixSettings mix = ema.MixSettings();
    mix.mixType = emaModel;
    mix.fractionPercent2 = e->x[top != 0 ? e->count - 1 : 0];
    // Each axis is mixed on its own from the two materials' values on that axis; the isotropic
    // material contributes to all three.
    out->x = EmaLayer_MixTwo(mix, d1.x, d2.x, ema.DepolFactor);
    out->y = EmaLayer_MixTwo(mix, d1.y, d2.y, ema.DepolFactor);
    out->z = EmaLayer_MixTwo(mix, d1.z, d2.z, ema.DepolFactor);
    return out;
  }
  WithFace(cx, top, [&](LayerBase& side) { side.GetEpsPrincipal(cx, &wvl, out); });
  return out;
}

LayerTensorSet* GradedLayer::FaceSet(CalcContext& cx, int top, double wvl, LayerTensorSet* out) {
  if (FaceMixMaterial() != nullptr) {
    DiagTensor d;
    LayerTensors_CopyPrincipal(*out, *FacePrincipal(cx, top, wvl, &d));
    return out;
  }
  LayerTensors_SetIso(*out, kGradedLayerOne);
  WithFace(cx, top, [&](LayerBase& side) { side.GetTensorSet(cx, &wvl, out); });
  return out;
}

Tensor3* GradedLayer::FaceTensorLab(CalcContext& cx, int top, double wvl, OrientationRecord* o,
                                    Tensor3* out) {
  if (LayerBase* aniso = FaceMixMaterial()) {
    DiagTensor d;
    // The mixed values are principal ones, so the anisotropic material, whose axes the mixture
    // shares, turns them into the laboratory frame.
    FacePrincipal(cx, top, wvl, &d);
    return aniso->RotateEpsTensor(cx, &wvl, &d, o, out);
  }
  Tensor3_SetIso(*out, kGradedLayerOne);
  WithFace(cx, top, [&](LayerBase& side) { side.GetEpsTensorLab(cx, &wvl, o, out); });
  return out;
}

Matrix6* GradedLayer::FaceMatrix6Lab(CalcContext& cx, int top, double wvl, OrientationRecord* o,
                                     Matrix6* out) {
  // Set first because the direct way below replaces only the eps block; the other blocks keep what
  // Matrix6_SetIso gave them.
  Matrix6_SetIso(*out, kGradedLayerOne);
  if (FaceMixMaterial() != nullptr) {
    FaceTensorLab(cx, top, wvl, o, &out->eps);
    return out;
  }
  WithFace(cx, top, [&](LayerBase& side) { side.GetMatrix6Lab(cx, &wvl, o, out); });
  return out;
}

// An isotropic material side keeps the layer-base faces, which take the
// face epsilon above.
#define GRADED_FACES(Suffix, Top)                                                           \
  void GradedLayer::GetOrientation##Suffix(CalcContext& cx, const double* azimuth,          \
                                           OrientationRecord* out) {                        \
    if (AnisotropyCount() == 0) return LayerBase::GetOrientation##Suffix(cx, azimuth, out); \
    FaceOrientation(cx, Top, azimuth, out);                                                 \
  }                                                                                         \
  DiagTensor* GradedLayer::GetPrincipal##Suffix(CalcContext& cx, const double* wvl,         \
                                                DiagTensor* out) {                          \
    if (AnisotropyCount() == 0) return LayerBase::GetPrincipal##Suffix(cx, wvl, out);       \
    return FacePrincipal(cx, Top, *wvl, out);                                               \
  }                                                                                         \
  LayerTensorSet* GradedLayer::GetTensorSet##Suffix(CalcContext& cx, const double* wvl,     \
                                                    LayerTensorSet* out) {                  \
    if (AnisotropyCount() == 0) return LayerBase::GetTensorSet##Suffix(cx, wvl, out);       \
    return FaceSet(cx, Top, *wvl, out);                                                     \
  }                                                                                         \
  Tensor3* GradedLayer::GetTensorLab##Suffix(CalcContext& cx, const double* wvl,            \
                                             OrientationRecord* o, Tensor3* out) {          \
    if (AnisotropyCount() == 0) return LayerBase::GetTensorLab##Suffix(cx, wvl, o, out);    \
    return FaceTensorLab(cx, Top, *wvl, o, out);                                            \
  }                                                                                         \
  Matrix6* GradedLayer::GetMatrix6Lab##Suffix(CalcContext& cx, const double* wvl,           \
                                              OrientationRecord* o, Matrix6* out) {         \
    if (AnisotropyCount() == 0) return LayerBase::GetMatrix6Lab##Suffix(cx, wvl, o, out);   \
    return FaceMatrix6Lab(cx, Top, *wvl, o, out);                                           \
  }
// In these methods B is the top face and C the bottom one, while GetCachedB answers for the
// bottom.
GRADED_FACES(B, 1)
GRADED_FACES(C, 0)
#undef GRADED_FACES

int GradedLayer::AnisotropyCount() {
  int type = 0;
  return AnisotropyType(&type);
}

int GradedLayer::AnisotropyType(int* type) {
  int t = 0, n = 0;
  if (gradeKind == kGradeAlloy) {
    if (alloyMaterial != nullptr) n = alloyMaterial->AnisotropyType(&t);
  } else if (gradeKind == kGradeParametric) {
    // The first referenced layer answers for both: ValidateLayer demands two of the same kind, and
    // the graded copy is made from the first.
    if (LayerBase* side = FirstReferenced()) n = side->AnisotropyType(&t);
  } else {
    // Counted as the mixture counts its constituents: two anisotropic
    // materials mix in the laboratory frame, so their sublayers and faces
    // are full laboratory tensors, never principal values turned by the
    // axes of one of them.
    for (LayerBase* m : {material1, material2}) {
      int own = 0;
      if (m == nullptr || m->AnisotropyType(&own) == 0) continue;
      // The first anisotropic material passes its own type on; a second one turns the type into 2,
      // whatever the two were, and raises the count to 2.
      t = n == 0 ? own : 2;
      ++n;
    }
  }
  *type = t;
  return n;
}

int GradedLayer::HasMagneticTerms() {
  if (gradeKind == kGradeAlloy)
    return alloyMaterial != nullptr ? alloyMaterial->HasMagneticTerms() : 0;
  for (LayerBase* m : {material1, material2})
    if (m != nullptr && m->HasMagneticTerms() != 0) return 1;
  return 0;
}

const char* GradedLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  text[0] = '\0';
  if (gradeKind == kGradeAlloy) {
    if (alloyMaterial != nullptr)
      std::snprintf(text, kShortDescriptionRoom, "%s", alloyMaterial->LayerName());
  } else if (material1 != nullptr && material2 != nullptr) {
    std::snprintf(text, kShortDescriptionRoom, "%s/%s", material1->LayerName(),
                  material2->LayerName());
  }
  return text;
}

double* GradedLayer::GetWvlRange(double out[2]) {
  out[0] = out[1] = 0.0;
  if (gradeKind == kGradeAlloy) {
    if (alloyMaterial != nullptr) alloyMaterial->GetWvlRange(out);
  } else if (material1 != nullptr && material2 != nullptr) {
    double a[2], b[2];
    material1->GetWvlRange(a);
    material2->GetWvlRange(b);
    // The range is where both materials have data: 200 to 1000 and 300 to 1700 give 300 to 1000.
    // Ranges that do not meet give a lower end above the upper one, and a missing material leaves
    // both at 0.
    out[0] = std::max(a[0], b[0]);
    out[1] = std::min(a[1], b[1]);
  }
  return out;
}

LayerBase** GradedLayer::SubLayerSlot(int i) {
  // Every index leads to the one alloy slot in this kind. In the other kinds 0 and 1 are the two
  // materials and any other index gives null, which the caller has to test.
  if (gradeKind == kGradeAlloy) return &alloyMaterial;
  if (i == 0) return &material1;
  if (i == 1) return &material2;
  return nullptr;
}

int GradedLayer::IsGradedLayer() { return 1; }
int GradedLayer::SpecialLayerClass() { return 2; }

// Carries the sublayers one after the other, bottom first, each with its share of the thickness
// and the sign of the whole. Returns the thickness carried, or 0 when there was none or the
// profile could not be expanded.
double GradedLayer::LayerTransfer4x4(CalcContext& cx, int useExp, double thickness) {
  if (thickness == 0.0) return 0.0;
  const GradedExpansion* e = Graded_ExpandProfile(cx);
  if (e == nullptr) return 0.0;
  // Two isotropic materials: their dielectric functions are taken once and
  // each sublayer's mixture is formed by the mixture's own rule, which gives
  // the bits the embedded mixture would.
  const bool mixHere = gradeKind == kGradeEma && material1 != nullptr && material2 != nullptr &&
                       material1->AnisotropyCount() == 0 && material2->AnisotropyCount() == 0;
  Complex e1{}, e2{};
  EmaMixSettings mix = ema.MixSettings();
  mix.mixType = emaModel;
  if (mixHere) {
    // These do not change with depth, so they are computed once before the walk and not for each
    // sublayer.
    e1 = LayerEpsAt(cx, material1, cx.CalcWavelength);
    e2 = LayerEpsAt(cx, material2, cx.CalcWavelength);
  }
  // This layer may be a material of another graded layer whose walk is under way on this thread;
  // the value found here is put back after the walk.
  const Complex keep = GradedSliceMedium::SetEps(kGradedLayerOne);
  graded::WalkSublayers(*this, e->count, e->depth, thickness, [&](int i, double d) {
    if (mixHere) {
      mix.fractionPercent2 = e->x[i];
      GradedSliceMedium::SetEps(EmaLayer_MixTwo(mix, e1, e2, ema.DepolFactor));
      graded::TransferSlice(cx, &slice, useExp, d);
      return;
    }
    const double grade[3] = {e->x[i], e->y[i], e->z[i]};
    Applied a;
    if (LayerBase* side = Graded_ApplyGrade(grade, e, a))
      graded::TransferSlice(cx, side, useExp, d);
    else if (MaterialSide() != nullptr)
      // A side exists but the thread had no mixture left for it (memory or
      // nesting): a point without the sublayer would be wrong.
      FailExpansion(cx, "A graded sublayer could not be mixed: the point is not computed.");
    // Also reached when no side was had; a.layer is then null and the call does nothing.
    Graded_RestoreGrade(e, a);
  });
  GradedSliceMedium::SetEps(keep);
  return thickness;
}

int GradedLayer::TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double step,
                                     double wvl, double* x, Complex* value) {
  profileWvl = wvl;
  if (restart != 0) {
    // Has to come before the expansion below: it raises the serial, so that the profile is built
    // anew and does not come from the tables.
    graded::RestartDepthScan(*this, cx, x, value);
    scanCount_ = 0;
    if (const GradedExpansion* e = Graded_ExpandProfile(cx)) scanCount_ = e->count;
    if (scanCount_ == 0) scanDone = 1;
  }
  if (scanDone != 0) return 1;
  const GradedExpansion* e = Graded_ExpandProfile(cx);
  // The expansion is looked up again for each point and may have been rebuilt in between. With
  // another number of sublayers the scan's step would no longer fit the table, so the scan ends.
  if (e == nullptr || e->count != scanCount_) {
    scanDone = 1;
    return 1;
  }
  // The last point sets scanDone, so the call that returns 1 for it still delivers a valid x and
  // value; the call after it writes neither.
  const int i = graded::DepthScanPoint(*this, e->count, e->depth, step, x);
  const double grade[3] = {e->x[i], e->y[i], e->z[i]};
  Applied a;
  LayerBase* side = Graded_ApplyGrade(grade, e, a);
  *value = side != nullptr ? LayerTensorComponent(cx, side, wvl, code, asN) : kGradedLayerOne;
  Graded_RestoreGrade(e, a);
  return scanDone;
}

// ---- fit parameters and option keys -------------------------------------------

void GradedLayer::FitParmRange(int i, float* low, float* high, float*) {
  // A fit number is profile * 2000 + category * 100 + item, so 2103 has category 103 / 100 = 1, a
  // node value. Named parameters, category 2, get no range here.
  const int category = (i % 2000) / 100;
  if (category == 0) GiveLayerParmRange(0.0f, 100.0f, low, high);
  if (category == 1) GiveLayerParmRange(-200.0f, 200.0f, low, high);
}

// Returns 0 only for numbers outside 0 to 5999. A number in a gap returns 1 and leaves the address
// untouched, so callers set it to null beforehand and skip the number when it stays so. For
// example, 4205 is profile 2, category 2, item 5: the sixth named parameter of the third equation.
int GradedLayer::FitParmAddress(int i, double** address, const char** parmName) {
  if (i < 0 || i >= 6000) return 0;
  // One buffer serves all calls of a thread, so a name that points into it lasts only until the
  // next call.
  static thread_local char text[64];
  const int profile = i / 2000, category = (i % 2000) / 100, item = i % 100;
  if (category == 0 && item < kRows) {
    std::snprintf(text, sizeof text, "NodePos%d", item);
    GiveLayerParm(&nodePos[item], text, address, parmName);
  } else if (category == 1 && item < kRows) {
    if (profile == 0)
      std::snprintf(text, sizeof text, "NodeVal%d", item);
    else
      std::snprintf(text, sizeof text, "NodeVal%dp%d", item, profile);
    GiveLayerParm(&nodeValue[profile][item], text, address, parmName);
  } else if (category == 2) {
    EqnVarList* list = equations[profile].parameters;
    if (list != nullptr && item < EqnVarList_Count(list)) {
      double value = 0.0;
      EqnVarList_Get(list, item, text, &value);
      GiveLayerParm(EqnVarList_ValuePtr(list, item), text, address, parmName);
    }
  }
  return 1;
}

void GradedLayer::LoadInto(LayerBase*& slot, const char* materialName, bool placeholderOnFailure) {
  graded::LoadMaterialInto(slot, materialName, placeholderOnFailure);
  // The slot is recognised by its address. The alloy is set to another fraction for every
  // sublayer, so a value it cached would be wrong for the next one.
  if (&slot == &alloyMaterial && alloyMaterial != nullptr) alloyMaterial->cacheOn = 0;
}

// Returns 1 when the key belongs to this layer, even if its value was refused with a message, and
// 0 for an unknown key or a null argument. Keys are matched by prefix, so the order of the tests
// matters.
int GradedLayer::SetOptionKey(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return 0;
  // This limit is meant for names; equations are checked against their own limit further down.
  if (std::strlen(value) >= static_cast<size_t>(kNameRoom) && std::strncmp(key, "eqn", 3) != 0) {
    ShowErrorBoxS(StrPrintf("Value for option %s too long (%zu characters, at most %d)", key,
                            std::strlen(value), kNameRoom - 1));
    return 1;
  }
  if (std::strncmp(key, "mat", 3) == 0) {
    // A key without a digit reads as 0 and is taken as 1; any digit above 2 is taken as 2.
    const int digit = std::clamp(std::atoi(key + 3), 1, 2);
    gradeKind = kGradeEma;
    shownProfile = 0;
    LoadInto(digit == 1 ? material1 : material2, value, false);
    return 1;
  }
  if (std::strncmp(key, "alloy", 5) == 0) {
    gradeKind = kGradeAlloy;
    shownProfile = 0;
    std::string bare = value;
    // Loaded without LoadInto, because the kind has to be checked before the present alloy is
    // given up.
    LayerBase* loaded = LoadMaterialFile(bare, 0);
    if (loaded != nullptr && loaded->kind != kGradedLayerKindAlloy) {
      ShowErrorBoxS("Must specify an alloy material.");
      delete loaded;
    } else if (loaded != nullptr) {
      delete alloyMaterial;
      alloyMaterial = loaded;
      alloyMaterial->cacheOn = 0;
    }
    return 1;
  }
  // Must be tested before "param", which is a prefix of this key as well.
  if (std::strncmp(key, "parammat", 8) == 0) {
    const int digit = std::clamp(std::atoi(key + 8), 1, 2);
    gradeKind = kGradeParametric;
    // The name is handed on in brackets: film becomes [film], and a value that already starts with
    // a bracket is left alone.
    std::string ref = value[0] == '[' ? std::string(value) : StrPrintf("[%s]", value);
    LoadInto(digit == 1 ? material1 : material2, ref.c_str(), false);
    return 1;
  }
  if (std::strncmp(key, "param", 5) == 0) {
    const int digit = std::atoi(key + 5);
    LayerBase* ref = FirstReferenced();
    // The names are looked up in the first referenced layer, so parammat1 has to be given before
    // this key; without it the key is accepted and has no effect.
    if (ref == nullptr || (digit != 1 && digit != 2)) return 1;
    for (int i = 0;; ++i) {
      double* address = nullptr;
      const char* parmName = nullptr;
      if (ref->FitParmAddress(i, &address, &parmName) == 0) break;
      if (address == nullptr || parmName == nullptr) continue;
      // The case of the letters does not matter and the first match wins. What is stored is the
      // layer's fit number i, gaps included, which is what PrepareParams compares with.
      if (StrLower(parmName) == StrLower(value)) {
        (digit == 1 ? paramIndex2 : paramIndex3) = i;
        return 1;
      }
    }
    ShowErrorBoxS(StrPrintf("Error could not match specified parameter <%s>", value));
    return 1;
  }
  if (std::strncmp(key, "eqn", 3) == 0) {
    const int digit = std::clamp(std::atoi(key + 3), 0, 2);
    if (std::strlen(value) > static_cast<size_t>(kEquationRoom)) {
      ShowErrorBoxS(StrPrintf("Error in Eqn%d", digit));
      return 1;
    }
    // A text that does not compile is reported but stays stored; ValidateLayer compiles the
    // equations in use again.
    ParamEquation_SetText(&equations[digit], value);
    if (Equation_Compile(&equations[digit], nullptr, nullptr) == 0)
      ShowErrorBoxS(StrPrintf("Error in Eqn%d", digit));
    return 1;
  }
  int n = 0;
  if (OptKeyInt("slices", &n, key, value)) {
    if (n < 1 || n > kMaxSlices) {
      ShowErrorBoxS(StrPrintf("Graded layer: %d slices is outside 1 to %d", n, kMaxSlices));
    } else {
      // One key sets both counts: the slices per node of the node mode and the total of the
      // equation mode.
      slicesPerNode = slices = n;
    }
    return 1;
  }
  if (OptKeyInt("nodes", &n, key, value)) {
    if (n < 1 || n > kRows)
      ShowErrorBoxS(StrPrintf("Graded layer: %d nodes is outside 1 to %d", n, kRows));
    else
      nodeCount = n;
    return 1;
  }
  if (OptKeyInt("type", &n, key, value)) {
    emaModel = std::clamp(n, 0, 2);
    return 1;
  }
  if (OptKeyInt("nodal", &n, key, value)) {
    nodal = n;
    return 1;
  }
  return 0;
}

// Returns null when the layer can be computed, otherwise the text to show. Compiling the equations
// here also leaves them ready for Expand.
const char* GradedLayer::ValidateLayer() {
  if (gradeKind == kGradeAlloy) {
    if (alloyMaterial == nullptr) return "Must specify an alloy material";
  } else {
    if (material1 == nullptr || material2 == nullptr) return "Must specify two materials";
    if (gradeKind == kGradeParametric) {
      if (material1->kind != kGradedLayerKindCoupled || material2->kind != kGradedLayerKindCoupled)
        return "The parametric graded layer requires two coupled layers";
      LayerBase* a = FirstReferenced();
      LayerBase* b = SecondReferenced();
      // PrepareParams pairs the parameters of the two layers by number, which makes sense only
      // when both are of one kind.
      if (a == nullptr || b == nullptr || a->kind != b->kind)
        return "The two coupled layers must be of the same type";
    }
  }
  // Node profiles use no equation, so a broken one does not matter in that mode.
  if (nodal != 0) return nullptr;
  if (Equation_Compile(&equations[0], nullptr, nullptr) == 0)
    return "Error in Default grade equation.";
  if (gradeKind == kGradeParametric) {
    // An index of -1 sets no parameter, so its equation may be empty or faulty.
    if (paramIndex2 != -1 && Equation_Compile(&equations[1], nullptr, nullptr) == 0)
      return "Error in grade equation #2.";
    if (paramIndex3 != -1 && Equation_Compile(&equations[2], nullptr, nullptr) == 0)
      return "Error in grade equation #3.";
  }
  return nullptr;
}

// ---- files ----------------------------------------------------------------------

void GradedLayer::WriteModelBlock(std::FILE* stream) {
  auto nameOf = [](LayerBase* l) { return l != nullptr ? l->LayerName() : ""; };
  auto count = [](ParamEquation& eq) {
    return eq.parameters != nullptr ? EqnVarList_Count(eq.parameters) : 0;
  };
  // The -1 marks the longer form of the block: ReadModelBlockText goes on past the node values
  // only when this third number is negative. The line of zeros that follows is read and ignored.
  std::fprintf(stream, "\n\t%d %d -1 %d", slicesPerNode, nodeCount, emaModel);
  std::fputs("\n\t0 0 0", stream);
  std::fprintf(stream, "\n\t'%s'\t'%s'", nameOf(material1), nameOf(material2));
  std::fputs("\n\t", stream);
  for (double p : nodePos) std::fprintf(stream, "%lf ", p);
  std::fputs("\n\t", stream);
  for (double v : nodeValue[0]) std::fprintf(stream, "%lf ", v);
  // The last number tells the reader how many parameter lines follow the equation, so it has to
  // match what WriteParamLines writes for the same list.
  std::fprintf(stream, "\n\t%d %d %d %d", nodal, gradeKind, slices, count(equations[0]));
  std::fprintf(stream, "\n\t'%s'\n\t%s", nameOf(alloyMaterial), equations[0].textBuffer);
  graded::WriteParamLines(stream, equations[0].parameters);
  // The reader expects the remaining lines only for the parametric kind, so writer and reader must
  // agree on this test.
  if (gradeKind != kGradeParametric) return;
  std::fputs("\n\t", stream);
  for (int p = 1; p < 3; ++p)
    for (double v : nodeValue[p]) std::fprintf(stream, "%lf ", v);
  std::fprintf(stream, "\n\t%d\t%d\t%d\t%d", paramIndex2, paramIndex3, count(equations[1]),
               count(equations[2]));
  for (int p = 1; p < 3; ++p) {
    std::fprintf(stream, "\n\t%s", equations[p].textBuffer);
    graded::WriteParamLines(stream, equations[p].parameters);
  }
}

void GradedLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\ngraded", stream);
  WriteModelBlock(stream);
}

void GradedLayer::Refuse(const char* text) { graded::RefuseBlock(*this, blockRefused, text); }

void GradedLayer::ReadModelBlockText(std::FILE* stream, const char* given) {
  blockRefused = 0;
  std::string line;
  // A caller that has already read the first line to recognise the block hands it over here;
  // otherwise it is read from the stream.
  if (given != nullptr) {
    line.assign(given, std::min<size_t>(std::strlen(given), kLineRoom));
  } else if (!BlockReadLine(stream, line, kLineRoom)) {
    blockRefused = 1;
    readStatus = 1;
    return;
  }
  // Everything is read and checked before anything is taken: a refused
  // block leaves the layer as it was.
  int perNode = slicesPerNode, nodes = nodeCount, marker = 0, model = emaModel;
  // Numbers missing from the line keep the values set above. A missing marker stays 0, which means
  // the older, shorter block.
  std::sscanf(line.c_str(), "%d %d %d %d", &perNode, &nodes, &marker, &model);
  if (nodes < 1 || nodes > kRows) {
    Refuse(StrPrintf("Graded layer: node count %d is outside 1 to %d", nodes, kRows).c_str());
    return;
  }
  if (perNode < 1 || perNode > kMaxSlices) {
    Refuse(StrPrintf("Graded layer: %d slices per node is outside 1 to %d", perNode, kMaxSlices)
               .c_str());
    return;
  }
  std::string reserved, names, positions, values;
  if (!BlockReadLine(stream, reserved, kLineRoom) || !BlockReadLine(stream, names, kLineRoom) ||
      !BlockReadLine(stream, positions, kLineRoom) || !BlockReadLine(stream, values, kLineRoom)) {
    Refuse("Graded layer: the block ends early");
    return;
  }
  double pos[kRows], val[kRows];
  // Seeded with the present values, so a row that BlockParseDoubles does not write keeps its own.
  std::copy(nodePos, nodePos + kRows, pos);
  std::copy(nodeValue[0], nodeValue[0] + kRows, val);
  BlockParseDoubles(positions.c_str(), pos, kRows);
  BlockParseDoubles(values.c_str(), val, kRows);
  std::string materialNames[2];
  graded::ReadNames(names.c_str(), materialNames, 2, kNameRoom);

  int mode = 1, kindRead = kGradeEma, slicesRead = 10;
  unsigned count1 = 0;
  std::string alloyName, text[3];
  std::vector<graded::NamedParam> params[3];
  double more[2 * kRows];
  std::copy(nodeValue[1], nodeValue[1] + kRows, more);
  std::copy(nodeValue[2], nodeValue[2] + kRows, more + kRows);
  int index2 = paramIndex2, index3 = paramIndex3, count2 = 0, count3 = 0;
  if (marker < 0) {
    std::string counts, alloyLine, eqLine;
    if (!BlockReadLine(stream, counts, kLineRoom) || !BlockReadLine(stream, alloyLine, kLineRoom) ||
        !BlockReadLine(stream, eqLine, kEquationRoom + 2)) {
      Refuse("Graded layer: the block ends early");
      return;
    }
    std::sscanf(counts.c_str(), "%d %d %d %u", &mode, &kindRead, &slicesRead, &count1);
    if (slicesRead < 1 || slicesRead > kMaxSlices) {
      Refuse(
          StrPrintf("Graded layer: %d slices is outside 1 to %d", slicesRead, kMaxSlices).c_str());
      return;
    }
    // An unknown grade kind is read as the EMA kind and does not refuse the block.
    if (kindRead < 0 || kindRead > 2) kindRead = kGradeEma;
    graded::ReadNames(alloyLine.c_str(), &alloyName, 1, kNameRoom);
    text[0] = graded::WithoutLeadingTabs(eqLine);
    // The count is read as unsigned, so -1 in the file arrives as 4294967295. The cap at
    // 1073741824 keeps it a positive int, which tooMany then judges.
    int listed[3] = {static_cast<int>(std::min<unsigned>(count1, 1u << 30)), 0, 0};
    auto tooMany = [&](int n) {
      if (n >= 0 && n <= EqnVarList::kMaxEntries) return false;
      Refuse(StrPrintf("Graded layer: %d named parameters, at most %d", n, EqnVarList::kMaxEntries)
                 .c_str());
      return true;
    };
    if (tooMany(listed[0])) return;
    bool ok = graded::ReadParamLines(stream, listed[0], params[0], kLineRoom);
    if (ok && kindRead == kGradeParametric) {
      std::string valueLine, indexLine;
      ok = BlockReadLine(stream, valueLine, kEquationRoom) &&
           BlockReadLine(stream, indexLine, kLineRoom);
      if (ok) {
        // One line holds both further profiles, the rows of profile 1 first and those of profile 2
        // after them.
        BlockParseDoubles(valueLine.c_str(), more, 2 * kRows);
        std::sscanf(indexLine.c_str(), "%d %d %d %d", &index2, &index3, &count2, &count3);
        listed[1] = count2;
        listed[2] = count3;
        // Both counts are checked before the first of these parameter lines is read.
        if (tooMany(count2) || tooMany(count3)) return;
        for (int p = 1; p < 3 && ok; ++p) {
          std::string eqText;
          // Each equation is followed directly by its own parameters, the order in which
          // WriteModelBlock writes them.
          ok = BlockReadLine(stream, eqText, kEquationRoom + 2) &&
               graded::ReadParamLines(stream, listed[p], params[p], kLineRoom);
          text[p] = graded::WithoutLeadingTabs(eqText);
        }
      }
    }
    if (!ok) {
      Refuse("Graded layer: a named parameter is missing or its name is too long");
      return;
    }
  }

  // Taken from here on.
  slicesPerNode = perNode;
  nodeCount = nodes;
  emaModel = std::clamp(model, 0, 2);
  std::copy(pos, pos + kRows, nodePos);
  std::copy(val, val + kRows, nodeValue[0]);
  // An empty name keeps the present material. A name that cannot be loaded does not refuse the
  // block: the slot gets a placeholder named after the file.
  for (int i = 0; i < 2; ++i)
    if (!materialNames[i].empty())
      LoadInto(i == 0 ? material1 : material2, materialNames[i].c_str(), true);
  if (marker >= 0) {
    // The older block: nodes of the EMA kind.
    nodal = 1;
    gradeKind = kGradeEma;
    slices = 10;
    return;
  }
  nodal = mode;
  gradeKind = kindRead;
  slices = slicesRead;
  if (!alloyName.empty()) LoadInto(alloyMaterial, alloyName.c_str(), true);
  // In the other kinds the second and third equation and their parameters stay as they are.
  const int profiles = gradeKind == kGradeParametric ? 3 : 1;
  for (int p = 0; p < profiles; ++p) {
    SetEquationText(equations[p], text[p]);
    graded::TakeParams(equations[p].parameters, params[p]);
  }
  if (gradeKind == kGradeParametric) {
    std::copy(more, more + kRows, nodeValue[1]);
    std::copy(more + kRows, more + 2 * kRows, nodeValue[2]);
    paramIndex2 = index2;
    paramIndex3 = index3;
  }
  // Done last, when texts and named parameters are both in place. A failure is not reported here;
  // ValidateLayer compiles again and names the equation.
  if (nodal == 0)
    for (int p = 0; p < profiles; ++p) Equation_Compile(&equations[p], nullptr, nullptr);
}

int GradedLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  return graded::ReadMaterialBodyAsBlock(*this, stream);
}

void GradedLayer::EnvExchangeList(ParamEquation& eq) { EqnVarList_EnvExchange(eq.parameters); }

void GradedLayer::EnvExchangeMaterial(LayerBase*& slot) {
  int code = slot != nullptr ? slot->kind : kGradedLayerAbsentKind;
  EnvFileIOInt(&code);
  // With the absent code no layer section follows. When reading, the slot then keeps what it
  // holds.
  if (!EnvOk() || code == kGradedLayerAbsentKind) return;
  LayerBase* l = EnvFileIOLayer(code, EnvDirection != 0 ? slot : nullptr);
  // The old material goes only when a new one was read, so a failed read leaves the slot filled.
  if (EnvDirection == 0 && l != nullptr) {
    delete slot;
    slot = l;
  }
}

// The same calls in the same order serve writing and reading, so their order is the layout of the
// section: moving, adding or dropping one makes sections written before unreadable.
void GradedLayer::EnvExchange() {
  const bool reading = EnvDirection == 0;
  EnvExchangeList(equations[0]);
  if (!EnvOk()) return;
  // Exchanged through locals, so that a read changes the members only after the checks below. The
  // cast in the next line relies on int being 32 bits wide.
  int fields[6] = {nodal, gradeKind, slicesPerNode, nodeCount, emaModel, slices};
  EnvFileIOInts(reinterpret_cast<std::int32_t*>(fields), 6);
  double pos[kRows], val[kRows];
  std::copy(nodePos, nodePos + kRows, pos);
  std::copy(nodeValue[0], nodeValue[0] + kRows, val);
  EnvFileIODoubles(pos, kRows);
  EnvFileIODoubles(val, kRows);
  char text[kEquationRoom] = {};
  graded::EquationField(text, kEquationRoom, equations[0]);
  EnvFileIOBytes(text, kEquationRoom);
  if (!EnvOk()) return;
  if (reading) {
    // A damaged section must not set counts the layer cannot hold.
    if (fields[1] < 0 || fields[1] > 2 || fields[2] < 1 || fields[2] > kMaxSlices ||
        fields[3] < 1 || fields[3] > kRows || fields[5] < 1 || fields[5] > kMaxSlices) {
      EnvLatchError();
      return;
    }
    nodal = fields[0];
    gradeKind = fields[1];
    slicesPerNode = fields[2];
    nodeCount = fields[3];
    emaModel = std::clamp(fields[4], 0, 2);
    slices = fields[5];
    std::copy(pos, pos + kRows, nodePos);
    std::copy(val, val + kRows, nodeValue[0]);
    // The bytes come from the file and need not end in a zero, while the call below takes a C
    // string.
    text[kEquationRoom - 1] = '\0';
    ParamEquation_SetText(&equations[0], text);
  }
  // All three slots are exchanged whatever the kind, so a material that the present grade does not
  // use is kept too.
  EnvExchangeMaterial(material1);
  EnvExchangeMaterial(material2);
  EnvExchangeMaterial(alloyMaterial);
  // This alloy did not come through LoadInto, so its cache has to be switched off here.
  if (reading && alloyMaterial != nullptr) alloyMaterial->cacheOn = 0;
  if (!EnvOk()) return;
  // When reading, this is the kind taken from the section a moment ago, so it tells whether the
  // further profiles follow.
  if (gradeKind == kGradeParametric) {
    EnvFileIOInt(&paramIndex2);
    EnvFileIOInt(&paramIndex3);
    EnvFileIODoubles(nodeValue[1], kRows);
    EnvFileIODoubles(nodeValue[2], kRows);
    for (int p = 1; p < 3; ++p) {
      graded::EquationField(text, kEquationRoom, equations[p]);
      EnvFileIOBytes(text, kEquationRoom);
      // After a failed read the buffer cannot be relied on, so the equation keeps its old text.
      if (reading && EnvOk()) {
        text[kEquationRoom - 1] = '\0';
        ParamEquation_SetText(&equations[p], text);
      }
    }
    EnvExchangeList(equations[1]);
    EnvExchangeList(equations[2]);
  }
  // Compiled at the very end, because the parameter lists of the second and third equation are
  // read after their texts.
  if (reading && EnvOk() && nodal == 0) {
    Equation_Compile(&equations[0], nullptr, nullptr);
    if (gradeKind == kGradeParametric) {
      Equation_Compile(&equations[1], nullptr, nullptr);
      Equation_Compile(&equations[2], nullptr, nullptr);
    }
  }
}
