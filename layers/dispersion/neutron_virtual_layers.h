// Two small layer kinds.
//
// The neutron layer (kind 9, material keyword "neutron") describes a layer
// for neutron and X-ray reflectivity by its complex scattering-length density
// b/V in units of 1e-6; its "epsilon" is (N, -K) at every wavelength.
//
// The measured virtual layer (kind 12, keyword "virtual") is the substrate of
// a dynamic (time-resolved) analysis: its optical constants are the
// pseudo-dielectric function of the Psi and Delta measured at an earlier time
// of the same experimental data set, either at a fixed time (averaged over a
// number of time steps) or a fixed number of time steps before the point
// being calculated. The point calculation sets the reference point, the
// branch and the time step through the members of VirtualLayer.
#pragma once

#include <cstdio>

#include "core/complex.h"
#include "model/optics/layer_base.h"
#include "model/optics/virtual_layer.h"
#include "model/optics/window_effects.h"

class NeutronLayer final : public LayerBase {
 public:
  NeutronLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  const char* ShortDescription() override;
  void EnvExchange();
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void ReadModelBlock(std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;

  double N = 0.0;  // real part of b/V, 1e-6
  double K = 0.0;  // imaginary part
};

class VirtualMeasuredLayer final : public VirtualLayer {
 public:
  VirtualMeasuredLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  const char* ShortDescription() override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  int SetOptionKey(const char* key, const char* value) override;
  void StoreEpsCache(CalcContext& cx, const double* wvl, Complex* value) override;
  int LookupEpsCache(CalcContext& cx, const double* wvl, Complex* out) override;
  // Its cache is gated: no context keeps its values either.
  bool EpsOfWavelengthAlone() const override { return false; }
  // Writes its grid table while computing.
  bool WritesItselfDuringPoint() const override { return true; }
  int HidesThickness() override { return 1; }
  void EnvExchange();

  int average = 1;    // fixed mode: time steps averaged (below 1 counts as 1)
  double time = 0.0;  // fixed mode: the reference time in minutes
  // The one-value epsilon cache of the second branch.
  double secondWvl = 0.0;
  Complex secondEps{0.0, 0.0};
  int secondStamp = 0;
};

