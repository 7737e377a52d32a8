/*
 * Computes one measuring point and splits the incident light into a reflected flux and the flux
 * each layer absorbs. The point calculation has to run first, with SaveLayerFields on, because the
 * balance reads the fields in each layer's calcA to calcD and the amplitudes in the
 * ModelCalculator. LayerFace and FluxOf turn these into face fluxes, and their differences go to
 * calcE. The reflected share and the layer sum must give 1 for p and for s; AbsProblemCount limits
 * the dump to the first failure until AbsorptionReset.
 */
#include "model/absorption.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "data/data_set.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/optics/incidence.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"

Complex AbsIncidentFlux[2];
Complex AbsReflectedFlux[2];
int AbsProblemCount = 0;

namespace {

// The field values of a face: E_s, H_s, E_p, H_p as the stack walk keeps them.
struct Face {
  // The order serves the braced initialisers below and differs from the stored vectors, which
  // LayerFace reads as E_s, H_s, E_p, H_p.
  Complex ep, es, hs, hp;
  double inv_scale = 1.0;  // 1/sigma of the face
};

struct Flux {
  Complex p, s;
};

// Dividing by g, the real part of the ambient's q, makes the real flux of the incident wave 1. The
// minus sign for s offsets its H_s, which is -q_a for that wave. Incoming flux is thus positive in
// both polarizations, while a reflected wave with rs = 0.2 gives -0.04.
Flux FluxOf(const Face& f, double w, double g) {
  Flux out;
  out.p = ComplexMulReal(ComplexMul(f.ep, ComplexConj(f.hp)), w / g);
  out.s = ComplexMulReal(ComplexMul(f.es, ComplexConj(f.hs)), -w / g);
  return out;
}

Face LayerFace(const Complex* v, double scale, Complex tp, Complex ts) {
  Face f;
  f.es = ComplexMul(v[0], ts);
  f.hs = ComplexMul(v[1], ts);
  f.ep = ComplexMul(v[2], tp);
  f.hp = ComplexMul(v[3], tp);
  // A scale of zero gives the face a weight of zero instead of a division by zero.
  f.inv_scale = scale != 0.0 ? 1.0 / scale : 0.0;
  return f;
}

void DumpRow(const char* head, const Face& f, double w, double g) {
  const Flux one = FluxOf(f, 1.0, g);
  const Flux weighted = FluxOf(f, w, g);
  char buf[600];
  std::snprintf(buf, sizeof buf,
                "%s\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.9f\t\n\t%.6f\t%.6f\t\t%.6f\t%.6f\t\t%.6f\t%."
                "6f\t\t%.6f\t%.6f",
                head, f.ep.re, f.ep.im, f.es.re, f.es.im, f.hs.re, f.hs.im, f.hp.re, f.hp.im, f.inv_scale, one.p.re,
                one.p.im, one.s.re, one.s.im, weighted.p.re, weighted.p.im, weighted.s.re, weighted.s.im);
  LogDiagnose(buf);
}

bool Exceeds(double balance) { return std::fabs(balance - 1.0) > 0.0001; }  // NaN does not exceed

}  // namespace

int AbsorptionCalcPublishing(CalcContext& cx, Model* model, DataSet* set, const DataPoint& point,
                             AbsorptionPrepare prepare, CalcStatusPublisher publish) {
  set->points[0] = point;
  // The set counts as a single point while prepare and the calculation run; its own count comes
  // back right after.
  const std::int32_t count = set->numPoints;
  set->numPoints = 1;
  prepare(cx);
  double y[2] = {0.0, 0.0};
  {
    // The layers' face fields are what the balance below reads.
    RestoreOnExit keep(cx.SaveLayerFields);
    cx.SaveLayerFields = 1;
    // A failure goes where the report looks, as for the program's points.
    if (!CalcGenPoint(cx, y, model, set, 0, 0).ok() && cx.PointStatus != 0)
      publish(FailedPointStatus(cx));
  }
  set->numPoints = count;

  const int n = model->layerCount;
  double eps_a = 1.0;
  int top = n - 1;
  // With the ambient on top, layer n-1 supplies eps_a and stays out of the balance: of 4 layers
  // the walk covers 2 down to 0. Otherwise eps_a stays 1 and the walk starts at 3.
  if (ModelOptionsInUse(*model).AmbientOnTop != 0 && n > 0) {
    eps_a = LayerEpsAt(cx, Model_Layer(*model, n - 1), cx.CalcWavelength).re;
    top = n - 2;
  }
  const double n_a = std::sqrt(eps_a);
  const Complex q_a = CalcKz(cx, {eps_a, 0.0});
  const double g = q_a.re;

  const JonesMatrix& r = cx.ModelCalculator.J[4];
  const JonesMatrix& t = cx.ModelCalculator.J[6];
  const Complex rp = r.e[0], rs = r.e[3];
  const Complex tp = t.e[0], ts = t.e[3];

  const Complex qn = ComplexDivReal(q_a, n_a);
  Face incident{qn, {1.0, 0.0}, ComplexMulReal(q_a, -1.0), {n_a, 0.0}, 1.0};
  Face reflected{ComplexMulReal(ComplexMul(rp, qn), -1.0), rs, ComplexMul(rs, q_a), ComplexMulReal(rp, n_a), 1.0};
  Face total{ComplexMul(ComplexSub({1.0, 0.0}, rp), qn), ComplexAdd({1.0, 0.0}, rs),
             ComplexMul(ComplexSub(rs, {1.0, 0.0}), q_a), ComplexMulReal(ComplexAdd({1.0, 0.0}, rp), n_a), 1.0};
  const Flux fi = FluxOf(incident, 1.0, g);
  const Flux fr = FluxOf(reflected, 1.0, g);
  AbsIncidentFlux[0] = fi.p;
  AbsIncidentFlux[1] = fi.s;
  AbsReflectedFlux[0] = fr.p;
  AbsReflectedFlux[1] = fr.s;

  Complex sum_p{0.0, 0.0}, sum_s{0.0, 0.0};
  for (int i = top; i >= 0; --i) {
    LayerBase* layer = Model_Layer(*model, i);
    if (layer == nullptr) continue;
    const Face upper = LayerFace(layer->calcA, layer->calcB, tp, ts);
    // E and H both carry the scale, so the flux takes its inverse squared.
    Flux res = FluxOf(upper, upper.inv_scale * upper.inv_scale, g);
    if (i > 0) {
      const Face lower = LayerFace(layer->calcC, layer->calcD, tp, ts);
      const Flux below = FluxOf(lower, lower.inv_scale * lower.inv_scale, g);
      res.p = ComplexSub(res.p, below.p);
      res.s = ComplexSub(res.s, below.s);
    }
    layer->calcE[0] = res.p;
    layer->calcE[1] = res.s;
    sum_p = ComplexAdd(sum_p, res.p);
    sum_s = ComplexAdd(sum_s, res.s);
  }
  // The reflected flux is negative, so its sign is turned: 0.3 reflected and 0.7 absorbed balance
  // to 1, while a total of 1.0002 fails. calcE is filled in either case.
  const double bp = -fr.p.re + sum_p.re;
  const double bs = -fr.s.re + sum_s.re;
  if (!Exceeds(bp) && !Exceeds(bs)) return 0;

  if (++AbsProblemCount > 1) return -1;
  LogDiagnoseEx("AbsorptionCalc Problem", 1);
  char buf[300];
  std::snprintf(buf, sizeof buf, "%.3f\t%.1f\tpp\t%.6f\t%.6f\t%.6f\tss\t%.6f\t%.6f\t%.6f", point.wvl,
                point.angle, fi.p.re, fr.p.re, bp, fi.s.re, fr.s.re, bs);
  LogDiagnose(buf);
  DumpRow("fitai", incident, 1.0, g);
  LogDiagnose("");
  DumpRow("fitar", reflected, 1.0, g);
  LogDiagnose("");
  DumpRow("fitat", total, 1.0, g);
  LogDiagnose("");
  // Unlike the sum above, the dump starts at n-1 and so includes an ambient layer on top.
  for (int i = n - 1; i >= 0; --i) {
    LayerBase* layer = Model_Layer(*model, i);
    if (layer == nullptr) continue;
    const Face upper = LayerFace(layer->calcA, layer->calcB, tp, ts);
    DumpRow(std::to_string(i).c_str(), upper, upper.inv_scale * upper.inv_scale, g);
    if (i > 0) {
      LogDiagnose("");
      const Face lower = LayerFace(layer->calcC, layer->calcD, tp, ts);
      DumpRow(("fit" + std::to_string(i)).c_str(), lower, lower.inv_scale * lower.inv_scale, g);
    }
  }
  return -1;
}

void AbsorptionReset() {
  AbsProblemCount = 0;
  AbsIncidentFlux[0] = AbsIncidentFlux[1] = {0.0, 0.0};
  AbsReflectedFlux[0] = AbsReflectedFlux[1] = {0.0, 0.0};
}
