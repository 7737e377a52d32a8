// The cholesteric (helical) liquid-crystal layers, kinds 19 and 51: the
// layer's rotated tensor turns about the surface normal by Turns whole or
// fractional turns across the thickness, the top face holding the layer's own
// orientation. Both kernels work in the frame that turns with the helix and
// in the circular basis (E+ = Ex + i Ey, E- = Ex - i Ey, likewise H), where
// the differential matrix of the untwisted layer gains the diagonal
// (-n, n, -n, n), n = wavelength Turns / |thickness|, and return the layer's
// partial transfer matrix Binv P Dturn B (P the propagator in the turning
// frame, Dturn the turn of the helix).
//
// Kind 19 holds at normal incidence and ignores the in-plane wave vector:
// P = exp(i phi U), phi = -2 pi thickness / wavelength, in closed form by
// interpolation on the four eigenvalues of U. Kind 51 adds the in-plane wave
// vector, which in the turning frame brings terms in the first and second
// harmonic of the helix angle; its propagator is the power series of the
// turning-frame equation, summed over helix segments short enough for the
// series to converge, and one turn's propagator raised to the number of whole
// turns.
//
// Both kernels keep their work in per-call storage: several calculations may
// run at once.
#pragma once

#include <atomic>

#include "core/matrix3.h"
#include "core/matrix4.h"

struct CalcContext;
class BiaxialLayer;

// The diagnostic switch of the enhanced kernel's test log "chiral.log" in
// the program folder (rewritten on every call while the switch is on); off
// by default.
extern std::atomic<int> CholestericLogOn;

// Kind 19: returns 1 with the partial transfer matrix in out, or, for an
// optically isotropic layer, what LayerPackDelta returns.
int Cholesteric_Transfer(CalcContext& cx, BiaxialLayer* layer, const double* wvl,
                         const double* thick, const double* kx, CMat4* out);
// Kind 51: as kind 19, with the in-plane wave vector.
int CholestericEnhanced_Transfer(CalcContext& cx, BiaxialLayer* layer, const double* wvl,
                                 const double* thick, const double* kx, CMat4* out);

// ---- the kernels' parts, for the tests ---------------------------------------

// The propagator of d T / du = i D(u) T from u = 0 to phi with
// D(u) = a0 + sum over m = 1, -1, 2, -2 of harm[m] e^(i m rate u): the
// series summed over segments, the whole turns by powers.
struct HelixSystem {
  CMat4 a0;
  CMat4 harm[4];  // m = 1, -1, 2, -2
  double rate = 0.0;
  bool harmonics = false;
};
void HelixPropagator(const HelixSystem& s, double phi, double turns, CMat4& out);
// The harmonics of the turning-frame matrix of a tensor at in-plane wave
// vector kx, with the diagonal of the helix turn n in a0.
void HelixHarmonics(const Tensor3& eps, double kx, double n, HelixSystem& s);
