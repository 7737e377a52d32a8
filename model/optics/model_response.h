// The model response of one point: the cache test, the needed optical
// quantities, patterned samples (one model with a patterned layer, or
// several models side by side), and the average over the non-idealities
// (thickness non-uniformity, bandwidth, angular spread) with one stack
// evaluation per node of the model's averaging window.
#pragma once

#include <cmath>

#include "data/data_set.h"
#include "data/data_types.h"
#include "model/optics/type_record.h"

struct CalcContext;
class Integrator;
class LayerBase;
class ModelCalculatorClass;
struct Model;

// The response bookkeeping of the point (CalcTypeRecord, ForceIdeal,
// WindowEffectsOn, QuantityBits, the Need bits, ResultIsCached,
// VirtualInterfaceLayer, BandwidthCacheOption) is in the calculation context.

// y receives the generated pair; (1, 0) on failure with the point's status
// set in cx.
void CalcModelResponse(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                       ModelCalculatorClass* calculator);
// The evaluation of CalcModelResponse without the value of the point's
// type: for a caller that reads the calculator's Jones matrices (they are
// the same bits). A cached result or a virtual-interface substrate (which
// chooses between its branches by their values) takes the whole response.
// False when the point failed.
bool CalcModelJones(CalcContext& cx, Model* model, DataSet* set, int index,
                    ModelCalculatorClass* calculator);
// Tests: with `on`, CalcModelJones takes the general response for every
// model, never the ideal walk of a model an element computes without
// averaging or patterning (the reference that walk must match).
void CalcModelJones_GeneralOnlyForTests(bool on);
// The common case of a fit to ellipsometric angles without the general
// response's bookkeeping: a model without patterning, averaging,
// window terms, dynamic rows, a virtual-interface substrate or optical-system
// elements, and a front-side Psi/Delta type (codes 0-3) with no further
// configuration asked for. It leaves the calculator as the general path does
// (front Jones matrix, point-cache key) and gives the same pair; false when
// the point is not such a case (nothing changed then).
bool PlainPsiDeltaResponse(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                           ModelCalculatorClass* calculator);
// Whether the points of the model and set may be such cases: what they
// share (the model, its options, the set), which holds for a run of them.
bool PlainPsiDeltaRun(const CalcContext& cx, const Model* model, const DataSet* set);
// Whether the point whose context is set in cx, of a model and set that
// PlainPsiDeltaRun accepts, is such a case without cell windows (the run
// entry's points; the one-point route also takes windowed points). The
// answer is a value of what the test reads of the point (its type code,
// mode, polariser and ellipsometer type): `last` keeps it for the run's
// next point that has the same.
struct PlainPointTest {
  int code = -1, mode = 0, fixedPol = 0, ellipsometerType = 0;
  bool plain = false;
};
bool PlainPsiDeltaPoint(const CalcContext& cx, const Model* model, PlainPointTest& last);
// What that route sets in the context for its point (the bookkeeping the
// general response leaves), and before it walks the stack's front side
// without a kept result.
void PlainPsiDeltaContext(CalcContext& cx, Model* model, ModelCalculatorClass* calculator,
                          bool window = false);
void PlainFrontWalkContext(CalcContext& cx);
// The ambient of a stack walk: the epsilon of the model's ambient layer,
// which the walk then leaves out, or 1.
void SetWalkAmbient(CalcContext& cx, Model* model);
// The nodes of an average computed in the run entry's vector lanes: an
// isotropic stack of closed-form films walked on its front side only, for a
// type that reads Mueller matrices (not Jones matrices), without patterning,
// an incidence medium, growth, superlattices or a rough top. Each node gets
// the front Mueller matrix the walk would give it, the same bits (its Jones
// matrices are not formed, so the result is kept from the point cache). The
// thread's lanes serve one average at a time (an average inside a layer's
// epsilon walks its nodes one by one).
class AverageLanes {
 public:
  // Takes the thread's lanes when the model and the point allow it;
  // share: the first-reflection share of the nodes' matrices.
  AverageLanes(const CalcContext& cx, const Model* model, double share);
  ~AverageLanes();
  AverageLanes(const AverageLanes&) = delete;
  AverageLanes& operator=(const AverageLanes&) = delete;
  bool active() const { return active_; }
  // The target's last node, whose context is set, into the next lane (the
  // lanes computed when all are taken).
  void Add(CalcContext& cx, Model* model, Integrator* target);
  // Computes the lanes left; false when a node's result is not finite (the
  // caller then walks the nodes one by one, which fails the point the way
  // it always has).
  bool Finish();

 private:
  bool active_ = false;
  double share_ = 1.0;
};
// Evaluates the stack into the target (no average) or into its node results.
void AverageNonIdealities(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                          Integrator* target);

// Brings a Delta of an ellipsometric pair into [d - 180, d + 180].
inline double DeltaIntoWindow(double delta, double d) {
  if (!std::isfinite(delta) || !std::isfinite(d)) return delta;
  while (delta < d - 180.0) delta += 360.0;
  while (delta > d + 180.0) delta -= 360.0;
  return delta;
}
