// The optical model of the automatic retarder's plate: a c-cut magnesium
// fluoride plate (optic axis along its normal) that retards only when
// tilted. The material indices, the transmission and reflection of a
// plate's two surfaces, the dispersion pole of the retardance scale, and
// the retardance, effective axis and transmission ratio of a plate tilted
// by two axis angles.
//
// The index functions keep a one-entry cache of their last argument per
// thread: the train evaluates them at one wavelength for every beam.
#pragma once

// The ordinary index of magnesium fluoride at lambda (micrometres), from its
// three-term Sellmeier form.
double OrdIndex(double lambda);
// The extraordinary index of magnesium fluoride (formula E).
double ExtIndexE(double lambda);
// The extraordinary index of the older plate model (formula A).
double ExtIndexA(double lambda);
// Formula E when the material code is 4, else formula A.
double ExtIndex(double lambda);
// OrdIndex + shift x 1e-9; also kept as the last shifted value.
double OrdIndexShift(double lambda, double shift);
double OrdIndexShiftLast();
// The one-term index at a photon energy in eV (lambda = 1.24 / energy).
double IndexOneTerm(double energy);
// (4n / (n + 1)^2)^2: the intensity passed by two surfaces.
double TwoSurfaceTransmission(double n);
// ((n - 1) / (n + 1))^4: the intensity reflected once at each surface.
double TwoSurfaceReflection(double n);
// 1 when p <= E^2 (E = 1.24 / lambda in eV), else ((p - 6.1504) / (p - E^2))^2:
// 1 at 0.5 micrometre for every pole above it.
double DispersionFactor(double lambda, double p);
// The same with a one-entry cache of its last arguments.
double DispersionFactorCached(double lambda, double p);

// The process-wide material code of the extraordinary index; the
// compensator stage sets it to its model number. Starts at 5 (formula A).
void RetarderMaterialSet(int code);
int RetarderMaterial();

// The retardance scale's model: mode (1 or 3: the ordinary index alone;
// 2: times the dispersion factor of the pole; other: also times coef), the
// pole (stored squared) and the reference index (OrdIndex(0.5)).
struct RetardanceScaleModel {
  int mode = 1;
  double pole = 0.0;
  double coef = 0.0;
  double refIndex = 0.0;  // 0: OrdIndex(0.5)
};
// The retardance per unit of the plate's extra terms at lambda (micrometres).
double RetardanceScale(const RetardanceScaleModel& m, double lambda);

// The plate of thickness t micrometres at W Angstrom tilted by tx and ty
// (radians): retardance in radians, the effective axis in degrees and the
// transmission ratio of the two polarizations.
struct PlateResponse {
  double retardance = 0.0, azimuth = 0.0, ratio = 1.0;
};
PlateResponse PlateRetardance(double thickness, double wavelength, double tx, double ty);
