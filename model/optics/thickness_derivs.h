// What a point's thickness derivatives are asked for and give back: the
// run entry's lanes fill it as the closed form of model/optics/stack_derivs.h
// does, so both read it from here and neither includes the other.
#pragma once

// The most thicknesses one call differentiates by.
inline constexpr int kThicknessDerivsMax = 8;

struct ThicknessDerivs {
  int count = 0;                        // in: thicknesses asked for
  int layer[kThicknessDerivsMax] = {};  // in: their films' places in the model's layers
  double psi = 0.0, delta = 0.0;        // out: the pair in degrees, as the point's type gives it
  // Out: d Psi and d Delta (degrees) per unit of the layer's stored
  // thickness (its own unit), for each thickness asked for.
  double dPsi[kThicknessDerivsMax] = {};
  double dDelta[kThicknessDerivsMax] = {};
};
