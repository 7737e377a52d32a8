// Small layer classes for the model tests: a layer with a settable epsilon
// that counts its uncached evaluations, and a layer that holds constituents.
#pragma once

#include <cmath>

#include "model/optics/layer_base.h"

// Epsilon (or, with dispersive set, a smooth function of the wavelength so
// that node wavelengths give distinct values), counted per evaluation.
class FixedEpsLayer final : public LayerBase {
 public:
  explicit FixedEpsLayer(Complex eps = {2.25, 0.0}) : eps_(eps) {}
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) override {
    ++evaluations;
    *out = dispersive ? Complex{eps_.re + 1e6 / (wvl * wvl), eps_.im + 100.0 / wvl} : eps_;
    return out;
  }
  void SetEps(Complex eps) { eps_ = eps; }
  // The value GetEpsilon gives, without counting.
  Complex Expected(double wvl) const {
    return dispersive ? Complex{eps_.re + 1e6 / (wvl * wvl), eps_.im + 100.0 / wvl} : eps_;
  }
  int evaluations = 0;
  bool dispersive = false;

 private:
  Complex eps_;
};

// A layer with constituent slots, for the sub-layer walks.
class HolderLayer final : public LayerBase {
 public:
  explicit HolderLayer(int k = 1) { kind = k; }
  LayerBase** SubLayerSlot(int i) override {
    if (i < 0 || i >= 20 || slots[i] == nullptr) return nullptr;
    return &slots[i];
  }
  LayerBase* slots[20] = {};
};
