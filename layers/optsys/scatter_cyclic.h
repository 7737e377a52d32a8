// The scatter and cyclic layers: two kinds with the fields, files and
// material buttons of the optical-system elements that are films of the
// stack, not elements of the light path. The calculation propagates light
// through them with their epsilon and their own transfer; the element chain
// passes them by.
//
// Scatter (kind 47): an interface layer whose epsilon comes from the two
// neighbours the model preparation links it to, the link state choosing
// what one evaluation gives (0 the substrate side, 1 the 50/50 effective
// medium of both, 2 the ambient side, 3 done: the ambient). It takes half of
// its thickness from each neighbour, on both calculation paths as films of
// the neighbours' epsilon, and propagates the fields across the zone with
// its own matrix: in the local mode the average over eleven tilts of the
// interface (slope Rot1) of the mixed film whose forward waves carry the
// roughness factor of the RMS height Thick2; in the conformal mode the
// identity.
//
// Cyclic (kind 49): a film of a material whose epsilon gets a pole term
// chosen so that the film, of total thickness t0 plus a slider of half
// design waves, is a whole number j of half waves thick at the design
// wavelength Thick1 and angle Angle1. Without a material it is a vacuum
// film of t0.
#pragma once

#include "model/optics/opt_sys_layer.h"

// What the two kinds share: a film of the stack with the element's fields.
class OptSysFilmLayer : public OptSysLayer {
 public:
  int IsOptSysElement() override { return 0; }
  int AnisotropyCount() override { return 0; }
  int ShowsOwnMicronValue() override { return 0; }
  int IsZeroThickness(const double* thickness) override { return *thickness == 0.0 ? 1 : 0; }
  int SpecialLayerClass() override { return 0; }
  int HidesThickness() override { return 0; }
  // Both kinds propagate themselves (LayerTransfer4x4).
  bool ClosedFormTransfer() const override { return false; }
  RMat4 ElementMueller(CalcContext& cx) override;
  // The isotropic layer's differential matrix of the film's epsilon.
  int PackDelta(CalcContext& cx, double wvl, double thickness, double kx, CMat4* out) override;
  bool BasePackDelta() const override { return false; }
  // The material buttons 317 and 321 (referenced layers 1 and 2, where the
  // kind offers them): a material file chosen, or with Shift none.
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
};

class ScatterLayer final : public OptSysFilmLayer {
 public:
  enum LinkState : int { kBelow = 0, kMixture = 1, kAbove = 2, kDone = 3 };

  ScatterLayer();

  int PrepareNeighbours() override { return 1; }
  // Scatter_EpsAt: by the link state, which it leaves at 3.
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  // The value depends on the link state: never cached.
  void StoreEpsCache(CalcContext&, const double*, Complex*) override {}
  int LookupEpsCache(CalcContext&, const double*, Complex*) override { return 0; }
  bool EpsOfWavelengthAlone() const override { return false; }
  // The scatter matrix over the thickness, as a finished field transfer
  // (always 1); in a neighbour pass, that neighbour's film.
  int PackDelta(CalcContext& cx, double wvl, double thickness, double kx, CMat4* out) override;
  bool BasePackDelta() const override { return false; }
  // The substrate-side film over -x/2, the layer's matrix over x, the
  // ambient-side film over -x/2; adds no thickness (0).
  double LayerTransfer4x4(CalcContext& cx, int useExp, double thickness) override;
  const char* ShortDescription() override;
  int DialogExchangeAll(LayerDialogExchange& dialog) override;

 private:
  // The neighbour of the state as a film over the thickness.
  void NeighbourFilm(CalcContext& cx, int state, int useExp, double thickness);
  // The epsilon of one state (the state is 3 afterwards).
  Complex EpsIn(CalcContext& cx, int state, double wvl);
};

class CyclicLayer final : public OptSysFilmLayer {
 public:
  CyclicLayer();

  // Cyclic_EpsAt: the material's epsilon plus the pole term; 1 + 0i
  // without a material.
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  // The film over its total thickness T, with the sign of the thickness
  // given; returns that signed T.
  double LayerTransfer4x4(CalcContext& cx, int useExp, double thickness) override;
  const char* ShortDescription() override;

  // The design component k0 at the design wavelength and angle.
  double DesignKz(CalcContext& cx);
  // What one evaluation derives from the settings; the calculation keeps it
  // to itself, the dialog shows it (Thick2, Rot2, Rot4, Rot1 and the pole).
  struct Design {
    double slider = 0.0;  // the slider thickness, Angstrom
    double total = 0.0;   // T: the thickness plus the slider, Angstrom
    double order = 0.0;   // the whole number of half waves (Rot2 as used)
    double change = 0.0;  // the epsilon change at the design wavelength
    double poleEnergy = 0.0;
    double poleStrength = 0.0;
    double term = 0.0;  // the pole term at the wavelength
  };
  // The design at a wavelength in Angstrom (with a material only).
  Design DesignAt(CalcContext& cx, double wvl);
  // The total thickness T in Angstrom; the slider thickness into *slider.
  double TotalThickness(CalcContext& cx, double* slider = nullptr);
  // The pole term at a wavelength in Angstrom from the epsilon change at the
  // design wavelength; the pole's energy and strength into d.
  double PoleTerm(double change, double wvl, Design& d) const;

  // ---- dialog ---------------------------------------------------------------
  int DialogExchangeAll(LayerDialogExchange& dialog) override;

  // The design values the dialog last showed (DesignAt).
  double sliderThickness = 0.0;  // Angstrom
  double poleStrength = 0.0;     // P
  double poleEnergy = 1e6;       // Ep, eV
  double workingValue = 0.0;     // the pole term at the design wavelength
};

// Registers kinds 47 and 49 with the layer factories.
void RegisterScatterCyclicLayers();
