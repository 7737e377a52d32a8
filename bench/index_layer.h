// A layer of one fixed refractive index: the benchmarks' stacks are built
// from it so they time the optics, not a dispersion law.
#pragma once

#include "core/complex.h"
#include "model/optics/layer_base.h"

class IndexLayer final : public LayerBase {
 public:
  IndexLayer(Complex n, double d) : eps_(ComplexSquare(n)) { thickness = d; }
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double) override {
    *out = eps_;
    return out;
  }
  bool OpticalConstantsIgnoreThickness() const override { return true; }
  // A constant: a context's memo would cost more than it keeps.
  bool EpsMemoAllowed() const override { return false; }

 private:
  Complex eps_;
};
