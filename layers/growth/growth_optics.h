// The closed-form thin-film optics of the real-time growth analyses.
//
// A growing film is seen over a "virtual substrate": at each wavelength the
// sample as measured at a reference time stands in for everything below the
// film, so no model of the underlying structure is needed. The analyses then
// need, per wavelength, only a handful of interface coefficients and, per
// time point, one phase factor of the film; everything here is written so
// that the per-row work is done once and a time point costs a few complex
// products. Nothing allocates.
//
// Conventions: the ambient's epsilon is 1; xi = sqrt(eps - sin^2 phi) is the
// normal wave-vector component (the root of the model calculation); a model
// rho = rp/rs follows the model's convention (tan Psi e^(-i Delta) in the
// measured convention), so a measured interface value is conjugated before
// it is inverted to an epsilon.
#pragma once

#include "core/complex.h"

// The angle of incidence the growth optics work at (degrees), with its
// derived terms.
struct GrowthAngle {
  double cosPhi = 1.0;
  double sin2Phi = 0.0;  // sin^2 phi, the in-plane term
  double tan2Phi = 0.0;
  void Set(double degrees);
};

// xi of a dielectric function at the angle.
Complex GrowthXi(const GrowthAngle& a, Complex eps);

// The pseudo-dielectric function of a reflection ratio in the model's
// convention: sin^2 phi (1 + tan^2 phi ((1 - rho)/(1 + rho))^2).
Complex GrowthEpsFromRho(const GrowthAngle& a, Complex rho);

// The isotropic three-step stack of characteristic matrices, both
// polarisations at once. Start with the substrate, add layers from the
// bottom up (a negative thickness removes a layer), then Finish.
struct ThinStack {
  const GrowthAngle* angle = nullptr;
  Complex as{1.0, 0.0}, bs{0.0, 0.0};  // s column
  Complex ap{1.0, 0.0}, bp{0.0, 0.0};  // p column

  void ThinStack_Start(const GrowthAngle& a, Complex eps);
  // t is the layer's thickness over the wavelength.
  void ThinStack_AddLayer(Complex eps, double t);
  void ThinStack_Finish(Complex* rs, Complex* rp) const;
  // rp / rs after Finish.
  Complex Rho() const;
};

// The two-phase Bruggeman mixture of a film with void at equal volume
// fractions; of the two roots, the one whose imaginary part has the film's
// sign.
Complex VoidMix50(Complex epsF);

// What the growth model of one wavelength row needs besides its interface
// value.
struct FastDynRowInput {
  double lambda = 5000.0;  // Angstrom, the model's wavelength shift applied
  Complex epsF{1.0, 0.0};  // the growing film
  bool useInterface = false;
  Complex epsI{1.0, 0.0};  // the surface interface layer, when used
  double intThick = 0.0;   // its thickness, Angstrom
  bool opticalThickness = false;
};

// The time base of the points of a row.
struct FastDynTimeBase {
  double t0 = 0.0;  // earliest selected time raised to the layer start, minutes
  double lEnd = 9999.0;
  double rate = 3.0;  // Angstrom per second
  bool thicknessFitted = false;
  double thickness = 0.0;  // Angstrom, used when the thickness is fitted
};

// The per-row coefficients of the growth model (kept until the next row is
// prepared).
struct FastDynRow {
  double lambda = 5000.0;
  Complex epsF{}, epsI{}, epsV{};
  Complex xiF{}, xiI{}, xiV{};
  Complex rpFV{}, rsFV{};  // film / virtual substrate
  Complex rpAF{}, rsAF{};  // ambient / film
  Complex rpIF{}, rsIF{};  // interface / film
  Complex rpAI{}, rsAI{};  // ambient / interface
  Complex k{};             // film phase per (Angstrom per second x minute)
  Complex ei{};            // the interface layer's phase factor
  bool useInterface = false;
  bool opticalThickness = false;
  Complex rho{};  // the row's rho in optical-thickness mode

  // Prepares the row for the virtual-interface value vi (measured
  // convention) at the angle. The model corrections are the caller's.
  void FastDyn_PrepareRow(const GrowthAngle& a, const FastDynRowInput& in, Complex vi);
  // rho (model convention, before corrections) at time t (minutes).
  Complex FastDyn_PointRho(const FastDynTimeBase& base, double t) const;
};

// The pseudo-dielectric function E at the data angle phi0, corrected for the
// surface interface layer (when `in` uses one) and moved to the growth angle.
Complex FastDyn_ThinLayerCorrect(const GrowthAngle& growth, const GrowthAngle& data,
                                 const FastDynRowInput& in, Complex e);
// The film's dielectric function inverted from a row's pseudo-dielectric
// functions q[0..n-1] at the data angle (already corrected by
// FastDyn_ThinLayerCorrect), latest first, with their times (minutes) and
// the growth rate: the mean of the n - 1 consecutive-pair estimates. n must
// be at least 2.
Complex FastDyn_FilmEpsFromData(const GrowthAngle& data, double lambda, const Complex* q,
                                const double* times, int n, double rate);
