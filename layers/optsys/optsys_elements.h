// The optical-system element kinds: instrument parts placed in a model's
// layer list whose Mueller matrices the element chain multiplies into the
// point's result (model/optics/element_chain.h). Each kind computes its matrix at the
// context's wavelength and mapped angle from its fields and its referenced
// layers (materials whose epsilon the kind reads as optical constants, as an
// index or as plain values); the element's azimuth Rot1 is applied by the
// chain. Formulas:
//  - Fresnel surfaces and the window: the interface coefficients of
//    core/interface_optics.h, as diag(p, s) Jones matrices;
//  - retarders: two crossed plates (kinds 31, 53) or one ideal retarder of a
//    retardance given in nm, waves or degrees (54);
//  - the rhomb: entry, two total internal reflections and exit;
//  - polarizer and Psi-Delta: matrices from percentages and angles;
//  - Mueller and Jones matrices given by value or by referenced layers;
//  - a coordinate rotation, instrument settings (identity) and the setters
//    of the user values and the magnetic field (identity; they act through
//    the order of the elements).
#pragma once

#include <string>

#include "model/optics/opt_sys_layer.h"

// kind 30 "calcmod": computes a sample model; referenced layer 3 is the
// medium in which the point's angle is given.
class CalcModLayer final : public OptSysLayer {
 public:
  CalcModLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  const char* ShortDescription() override;
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void EnvExchange();
};

// kind 40 "calcmod2".
class CalcMod2Layer final : public OptSysLayer {
 public:
  CalcMod2Layer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  const char* ShortDescription() override;
};

// kind 32 "prism" (the base element's optics).
class PrismOptSysLayer final : public OptSysLayer {
 public:
  PrismOptSysLayer();
};

// kinds 34 "fresnelr" and 35 "fresnelt".
class FresnelRLayer : public OptSysLayer {
 public:
  FresnelRLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;

 protected:
  // The angle in medium 1 when referenced layer 3 gives the data angle's medium.
  double AngleInFirst(CalcContext& cx, Complex e1) const;
};
class FresnelTLayer final : public FresnelRLayer {
 public:
  FresnelTLayer();
  RMat4 ElementMueller(CalcContext& cx) override;
};

// kind 33 "window".
class WindowLayer final : public OptSysLayer {
 public:
  WindowLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// kind 31 "retarder": two plates of one birefringent material.
class RetarderLayer final : public OptSysLayer {
 public:
  RetarderLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// Retardance (nm, waves, degrees) at a wavelength in Angstrom.
struct RetardanceTriple {
  double nm = 0.0, waves = 0.0, degrees = 0.0;
};

// The retarders with a design wavelength (53, 54): RetardanceAt stores the
// values for the dialog; the point uses Retardance, which stores nothing.
class DesignRetarderLayer : public OptSysLayer {
 public:
  double RetardanceAt(double wvl) override;
  void UpdateDesignDisplay(LayerDialogExchange* dialog = nullptr) override;
  virtual RetardanceTriple Retardance(double wvl) const = 0;
  // "Retardance@%.1fnm = %.2fnm = %.4fwaves = %.2f°" of the design wavelength.
  const char* DesignText();

 protected:
  char designText_[128] = {};
};

// kind 53 "retarder2": R = R0 (1 + R1 u + R2 u^2 + R3 u^3 + R4 wvl^2 1e-7),
// u = 1 / (wavelength in micrometres)^2.
class Retarder2Layer final : public DesignRetarderLayer {
 public:
  Retarder2Layer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RetardanceTriple Retardance(double wvl) const override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// kind 54 "retarder3": R0 in the unit `choice` gives (nm, waves, degrees).
class Retarder3Layer final : public DesignRetarderLayer {
 public:
  Retarder3Layer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RetardanceTriple Retardance(double wvl) const override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// kind 36 "rhomb".
class RhombLayer final : public OptSysLayer {
 public:
  RhombLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// kind 37 "psi-del".
class PsiDelLayer final : public OptSysLayer {
 public:
  PsiDelLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// kind 38 "polarizer".
class PolarizerLayer final : public OptSysLayer {
 public:
  PolarizerLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// kinds 39 "mmatrix" and 60 "mmatrix2".
class MMatrixLayer : public OptSysLayer {
 public:
  MMatrixLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
  // The preview text of one input Stokes vector (controls 3000 ... 3008):
  // the caption, the output's √(ΣS²/2) and its components over S1.
  std::string StokesPreview(int row) const;
};
class MMatrix2Layer final : public MMatrixLayer {
 public:
  MMatrix2Layer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// kind 61 "jones".
class JonesLayer final : public OptSysLayer {
 public:
  JonesLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// kind 43 "rotation".
class RotationLayer final : public OptSysLayer {
 public:
  RotationLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// kind 42 "settings".
class OptSysSettingsLayer final : public OptSysLayer {
 public:
  OptSysSettingsLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// kinds 59, 76, 77, 78 "setuser" ... "setuser4": user value 1 ... 4 := Rot1.
class SetUserLayer final : public OptSysLayer {
 public:
  explicit SetUserLayer(int kindCode = 59);
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
  int UserNumber() const;
};

// kind 67 "sethfield": the global magnetic field := (Rot1, Rot2, Rot3).
class SetHFieldLayer final : public OptSysLayer {
 public:
  SetHFieldLayer();
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  RMat4 ElementMueller(CalcContext& cx) override;
  const char* ShortDescription() override;
};

// Registers every element kind, kind 89 and the scatter and cyclic films
// (scatter_cyclic.h) with the layer factories.
void RegisterOptSysElements();
