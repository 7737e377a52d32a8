// The vector kernel of the run entry: the plain Psi/Delta points of a run
// (an isotropic stack, the front reflection only, no average) evaluated
// several at a time, one point in each lane of the widest vector unit the
// processor has (chosen at run time). Each lane does what the one-point
// path does for its point, operation for operation, so that it gets the
// same bits: the substrate's terms (stack_eval, SubstrateTerms), the films'
// closed-form transfer (iso_propagation, IsoLayerTransfer4x4), the front
// reflection coefficients and the Stokes vector of the +45 degree light
// after the front reflection. The exponential and the hypotenuse are the
// kernels of core/exp_hypot_kernels.h, which both paths take. Asked for,
// the lanes also carry the derivatives by film thicknesses through the same
// walk (the closed form of model/optics/stack_derivs.h), so that one pass yields
// the values and their thickness derivatives together.
#pragma once

#include <vector>

#include "core/stokes.h"

// Points of one batch: a multiple of every target's lane count.
inline constexpr int kPointLaneBatch = 8;
// The most thickness derivatives one batch carries.
inline constexpr int kPointLaneDerivs = 8;

struct PointLaneBatch {
  int count = 0;  // points in the batch
  int films = 0;  // films walked above the substrate, the same for every point
  // Per point: 1 / wavelength, the cosine of the angle in the ambient, the
  // ambient's epsilon, the in-plane term sin^2 * ambient epsilon, and the
  // substrate's epsilon as SubstrateTerms takes it (a zero made 1e-12 i);
  // the lanes form the substrate's field vector from it.
  double invWavelength[kPointLaneBatch] = {};
  double cosIncidence[kPointLaneBatch] = {};
  double ambientEps[kPointLaneBatch] = {};
  double inPlane[kPointLaneBatch] = {};
  double share[kPointLaneBatch] = {};  // the first-reflection share (FirstRefl / 100)
  double substrateRe[kPointLaneBatch] = {};
  double substrateIm[kPointLaneBatch] = {};
  // 1 where the point's ellipsometer type takes Psi through the arc cosine
  // (0, 5, 6 and 7), else 0.
  double acosPsi[kPointLaneBatch] = {};
  // Per film and point (film f of lane l at f * kPointLaneBatch + l): the
  // thickness in Angstrom, epsilon, and 1 where the film is skipped (zero
  // thickness).
  std::vector<double> thickness, epsRe, epsIm, skip;
  // Per film and point, for the gathering only: the thickness as the layer
  // gives it (its own unit), from which thickness and skip follow.
  std::vector<double> storedThickness;
  // Out, per point: the Stokes vector of the +45 degree light after the
  // front reflection.
  double stokes[4][kPointLaneBatch] = {};
  // Out, per point: Psi in degrees as StokesToPsiDelta gives it (for type 2
  // before it is folded below 45 degrees), and Delta through the arc tangent
  // as it gives it for the types other than 0 and 6.
  double psi[kPointLaneBatch] = {};
  double delta[kPointLaneBatch] = {};

  // Thickness derivatives carried alongside the field vectors (none for a
  // plain run): film derivFilm[j] (0 the lowest film) for each of the first
  // `derivs`, per unit of stored thickness (derivScale Angstrom). A skipped
  // film carries none; a film asked for at zero thickness is walked (not
  // skipped) at thickness zero.
  int derivs = 0;
  int derivFilm[kPointLaneDerivs] = {};
  double derivScale = 1.0;
  // Out, per derivative and point: d Psi and d Delta (degrees) of the pair
  // atan(|rp| / |rs|) and arg(rs conj(rp)), before any type folds them.
  double dPsi[kPointLaneDerivs][kPointLaneBatch] = {};
  double dDelta[kPointLaneDerivs][kPointLaneBatch] = {};

  void Reserve(int filmCount);
};

// The Stokes vectors of the batch's points: the front reflection's Mueller
// matrix scaled by the point's share, applied to light.
void PointLaneStokes(PointLaneBatch& b, const StokesVector& light);

// The isotropic films of one 4x4 walk, whose closed-form transfers are
// formed together, one film in each lane (model/optics/aniso_optics.cpp
// keeps the walk's steps waiting and multiplies them into the stack in the
// walk's order). Each lane repeats the one-point step's operations for its
// film, so that it gets the same bits; the decay's exponential is the C
// library's, called for each lane as that step calls it.
inline constexpr int kIsoFilmBatch = 16;

struct IsoFilmBatch {
  int count = 0;  // films in the batch
  // Per film: epsilon, the point's in-plane term and -(2 pi / lambda) d.
  double epsRe[kIsoFilmBatch] = {};
  double epsIm[kIsoFilmBatch] = {};
  double inPlane[kIsoFilmBatch] = {};
  double h[kIsoFilmBatch] = {};
  // Out, per film: the decay StackScale takes and the couplings of the
  // transfer: c (t00 = t11 = t22 = t33), t03 = s q / eps, t30 = (s / q) eps,
  // t12 = -s / q and t21 = -s q.
  double decay[kIsoFilmBatch] = {};
  double cRe[kIsoFilmBatch] = {}, cIm[kIsoFilmBatch] = {};
  double t03Re[kIsoFilmBatch] = {}, t03Im[kIsoFilmBatch] = {};
  double t30Re[kIsoFilmBatch] = {}, t30Im[kIsoFilmBatch] = {};
  double t12Re[kIsoFilmBatch] = {}, t12Im[kIsoFilmBatch] = {};
  double t21Re[kIsoFilmBatch] = {}, t21Im[kIsoFilmBatch] = {};
};

// The transfers of the batch's films (the lanes past the last film repeat
// it and are not read).
void IsoFilmTransfers(IsoFilmBatch& b);
