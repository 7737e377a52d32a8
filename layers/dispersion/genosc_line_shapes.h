// The complex contribution of one row of the general oscillator layer, by
// oscillator type and amplitude/unit form.
//
// Ten types are closed formulas written here; the others hand their
// parameters to the kernels of line_shapes.h, psemi_line_shape.h and
// band_edge_line_shapes.h. The abscissa x is the photon energy E = 12400/L
// (eV) for forms 0-2 and the wavenumber 1e8/L (1/cm) for forms 5-7; the
// forms a formula does not list give 0 (Ionic1 and Ionic2 give their
// constant part), and the kernel types are evaluated at E whatever the form.
// Positions and widths that divide are clamped away from 0 (|v| < 1e-8
// becomes 1e-8 with the sign kept); "Pole" and "Sellmeier" exactly at their
// resonance are not finite, which the callers' floating-point check reports.
//
// Every function is stateless and allocates nothing.
#pragma once

#include "core/complex.h"

// Number of oscillator types and of forms.
inline constexpr int kGenOscTypeCount = 31;
inline constexpr int kGenOscFormCount = 10;
inline constexpr int kGenOscParmCount = 10;
inline constexpr int kGenOscExtraCount = 5;

// One oscillator of the table (row 0 is the template of new oscillators).
struct GenOscRow {
  int type = 0;     // 0..30; another code is evaluated as "Lorentz"
  int form = 0;     // 0..9
  int enabled = 0;  // 1: takes part in epsilon
  double parms[kGenOscParmCount] = {};  // the type's parameters in order
  int extra[kGenOscExtraCount] = {};    // kept and stored, never used
};

// |v| < 1e-8 becomes 1e-8 with v's sign (+1e-8 for 0).
double GenOsc_Clamp(double v);

// The closed formulas. L: wavelength in Angstrom, invL = 1/L; p: the row's
// parameters.
Complex GenOsc_LorentzTerm(double invL, int form, const double* p);
Complex GenOsc_HarmonicTerm(double invL, int form, const double* p);
Complex GenOsc_GaussianTerm(double invL, int form, const double* p);
Complex GenOsc_PoleTerm(double invL, int form, const double* p);
Complex GenOsc_SellmeierTerm(double L, int form, const double* p);
Complex GenOsc_CauchyTerm(double L, double invL, int form, const double* p);
Complex GenOsc_DrudeFormTerm(double invL, int form, const double* p);
Complex GenOsc_CppbTerm(double invL, int form, const double* p);
Complex GenOsc_Ionic1Term(double invL, int form, const double* p);
Complex GenOsc_Ionic2Term(double invL, int form, const double* p);
// -A Br / (E^2 + i Br E).
Complex GenOsc_DrudeTerm(double E, double A, double Br);

// The kernel types. Gauss-Lorentz writes its two widths into p[4], p[5].
Complex GenOsc_TaucLorentzTerm(double invL, const double* p);
Complex GenOsc_GaussLorentzTerm(double invL, int form, double* p);
Complex GenOsc_GladTerm(double invL, int form, const double* p);
Complex GenOsc_ToloTerm(double invL, int form, const double* p);
Complex GenOsc_DrudeRhoTauTerm(double invL, int form, const double* p);
Complex GenOsc_DrudeNMuTerm(double invL, int form, const double* p);
Complex GenOsc_CpmTerm(int which, double invL, const double* p);
Complex GenOsc_PSemiM0Term(double invL, const double* p);
Complex GenOsc_PSemiM1Term(double invL, const double* p);
Complex GenOsc_PSemiM2Term(double invL, const double* p);
Complex GenOsc_PSemiM3Term(double invL, const double* p);
Complex GenOsc_PSemiTriTerm(double invL, const double* p);
// which: 0 parabolic band (PB), 1 level band (LB).
Complex GenOsc_LorentzPBLBTerm(int which, double invL, const double* p);
Complex GenOsc_TanguyTerm(double invL, const double* p);
Complex GenOsc_CodyLorentzTerm(double invL, const double* p);

// The term of a row by its type, whether or not the row is enabled (the
// common band gap of types 16 and 25 must already be in the row). May write
// the derived widths of a Gauss-Lorentz row.
Complex GenOsc_RowTerm(GenOscRow& row, double L, double invL);
