// Dielectric functions built from cubic B-splines in photon energy.
//
// BSplineEvLayer (kind 87): e1 and e2 as two splines on the same knots, or,
// in the Kramers-Kronig mode, e2 as a spline and e1 from its Kramers-Kronig
// transform (odd extension) plus 1, an offset, undamped poles and Drude
// terms. Both the basis functions and their transforms come from one
// recursion on the complex functions (t - E) ln(t - E) and (t + E) ln(t + E).
//
// BSplineLibraryLayer (kind 90): a grid of measured spectra over alloy
// fraction and temperature, each read at an energy moved by a polynomial
// shift function before the (bi)linear interpolation between samples.
#pragma once

#include <cstdio>
#include <vector>

#include "layers/dispersion/alloy_temp_parms.h"
#include "layers/dispersion/uniform_spectrum.h"
#include "model/optics/layer_base.h"

struct SplineKnot {
  double wvl = 4960.0;  // Angstrom, 12400 / energy
  double t = 2.5;       // eV
  double c1 = 0.0;      // e1 coefficient of the basis function starting here
  double c2 = 0.0;      // e2 coefficient
};

struct SplinePole {
  double A = 0.0;
  double E = 0.0;  // pole energy (poles) or broadening (Drude terms)
};

class BSplineEvLayer : public LayerBase {
 public:
  // The most knot lines and pole or Drude lines a block may declare.
  static constexpr int kMaxKnots = 10000;
  static constexpr int kMaxPoles = 1000;

  BSplineEvLayer();

  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  void WriteMaterialBlock(std::FILE* stream);
  // 1, or 0 when the block declares a count beyond the limits.
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange4();

  virtual void WriteSplineBlock(std::FILE* stream);
  // 1 when read (also when it stopped quietly at a missing line); 0 when a
  // count was refused.
  virtual int ReadSplineBlock(std::FILE* stream, const char* firstLine);

  // Clamps, sorts and pads the knots to at least 11.
  void NormalizeKnots();
  static void NormalizedKnots(std::vector<SplineKnot>& list);

  int kkMode = 0;
  int knotAxis = 1;
  double offset = 1.0;
  std::vector<SplinePole> poles;
  std::vector<SplinePole> drude;
  std::vector<SplineKnot> knots;

 private:
  // Epsilon of normalised knots at the wavelength.
  Complex SplineEpsilon(const std::vector<SplineKnot>& normal, double wvl) const;
};

struct LibrarySample {
  double x = 0.0;
  double T = 0.0;
  UniformSpectrumConv e1;
  UniformSpectrumConv e2;
};

struct ShiftTerm {
  std::vector<double> alloy;
  std::vector<double> temp;
};

class BSplineLibraryLayer final : public AlloyTempLaw {
 public:
  static constexpr int kMaxSamples = 10000;
  static constexpr int kMaxTerms = 100;
  static constexpr int kMaxCoefficients = 100;

  BSplineLibraryLayer();

  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  const char* ShortDescription() override;
  void WriteMaterialBlock(std::FILE* stream);
  // 1, or 0 when the block declares a count beyond the limits.
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlock(std::FILE* stream);
  int EnvExchange6();

  int WriteLibraryBlock(std::FILE* stream);
  // 0; -1 when a line is missing; -3 when a count is beyond the limits.
  int ReadLibraryBlock(std::FILE* stream, const char* firstLine);
  void LibraryUpdate();
  double LibraryShift(double E, double xv, double Tv) const;

  double Emin = 0.0, Emax = 0.0, xmin = 0.0, xmax = 0.0, Tmin = 0.0, Tmax = 0.0;
  int nx = 0;
  int nT = 0;
  std::vector<LibrarySample> samples;
  std::vector<ShiftTerm> terms;
  double Emid = 0.0, xmid = 0.0, Tmid = 0.0;
  int invalid = 1;

 private:
  Complex SampleAt(const LibrarySample& s, double E) const;
};
