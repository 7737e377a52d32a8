// The user-equation layer (kind 10, material keyword "user") and the
// time-dependent layer (kind 62, "timedependent" and "crud2"): optical
// constants typed in as two formulas, n and k or e1 and e2, of one variable
// that receives the wavelength in the unit the user chose. Named parameters
// of the formulas are the layer's fit parameters; both formulas share one
// parameter list. The two kinds differ only in the variable's name, the
// keyword, their class flags and that the user-equation layer keeps the N of
// its last epsilon.
#pragma once

#include <cstdio>

#include "layers/dispersion/formula_equation.h"
#include "model/optics/layer_base.h"

// What both kinds share.
class EquationLayerCommon : public LayerBase {
 public:
  // The formulas are evaluated in working values of the call, unless one
  // recalls a register an earlier evaluation stored (the equation keeps its
  // registers from one evaluation to the next, so the value depends on the
  // order of the points), or reads a layer (LAYEREPS(, LAYERNK() of a
  // computed index, its own or one that writes itself: then the layer writes itself
  // while computing. A register stored before it is recalled is a value of
  // the call.
  bool WritesItselfDuringPoint() const override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  // The block after the keyword line: "unit mode", the two formula texts and
  // "name value" lines to the end of the file; 1 when both formulas compile.
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  int FitParmAddress(int i, double** address, const char** name) override;
  void EnvExchange();
  // The dialog LAYER_USER_DLG (put direction only; the texts are read by
  // ValidateLayer and the commands).
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  const char* ValidateLayer() override;
  const char* ValidateInDialog(LayerDialogExchange& dialog) override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);

  ParamEquation first;   // n (mode n,k) or e1 (mode e1,e2); owns the parameter list
  ParamEquation second;  // k or e2; uses first's parameter list
  int unit = 0;          // the variable's unit: 0 Angstrom, 1 nm, 2 micron, 3 eV, 4 1/cm
  int mode = 1;          // 1: the formulas give n and k; 0: e1 and e2

 protected:
  EquationLayerCommon(int kindCode, const char* variable, const char* display,
                      const char* keyword);
  // Compiles both formulas and sets the epsilon cache by what they read;
  // 1 when both compile.
  int CompileBoth();
  // r = p + i q of the two formulas at the wavelength.
  Complex FormulaPair(CalcContext& cx, double wvl);

 private:
  const char* keyword_;
};

class UserLayer final : public EquationLayerCommon {
 public:
  UserLayer();
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetN(CalcContext& cx, Complex* out, double wvl) override;
};

class TimeDependentLayer final : public EquationLayerCommon {
 public:
  TimeDependentLayer();
};
