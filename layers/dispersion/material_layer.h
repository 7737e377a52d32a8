// MaterialLayer (kind 0): a layer whose optical constants are a table of n, k
// or e1, e2 over wavelength read from a material file, interpolated linearly.
#pragma once

#include "model/optics/layer_base.h"
#include "model/material_table.h"

class MaterialLayer final : public LayerBase {
 public:
  MaterialLayer();
  ~MaterialLayer() override;

  Complex* GetN(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  bool OpticalConstantsIgnoreThickness() const override { return true; }
  double* GetWvlRange(double out[2]) override;
  // Reads the column line and the points after the unit line; 0 when no
  // table with points could be built (the layer then has none).
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();
  void EnvExchange2();

  MaterialTable* table = nullptr;  // owned
};

// The first environment section of a table a layer owns through `slot`,
// between the progress marks markBefore and markBefore + 0.01: reading puts
// a fresh table in the slot, replacing the old one; a layer without a table
// writes an empty one, so readers stay in step. False (the error latched)
// when the fresh table cannot be had.
bool MaterialTableEnvSection(MaterialTable*& slot, double markBefore);
