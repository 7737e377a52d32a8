// MaterialTable: the optical constants of one material as points over
// wavelength, either n, k or e1, e2, interpolated linearly in the stored
// quantity. Held by the tabulated, alloy and temperature material layers;
// built from a material file by ReadTabulatedMaterial.
#pragma once

#include "core/complex.h"

struct MaterialPoint {
  float wvl;  // Angstrom
  float a;
  float b;
};

class MaterialTable {
 public:
  MaterialTable();
  virtual ~MaterialTable();
  MaterialTable(const MaterialTable&) = delete;
  MaterialTable& operator=(const MaterialTable&) = delete;

  int count = 0;
  char name[80] = {};
  MaterialPoint* points = nullptr;  // owned; ascending wavelength
  int holdsEpsilon = 1;             // 1: a, b are e1, e2; 0: n, k
  double spareValue = 2.0;
};

// Empty, named "unknown mattable", holding epsilon.
void MaterialTable_Init(MaterialTable& t);
// Copies the name and the points; false when memory runs out (the table is
// then empty).
bool MaterialTable_InitFromPoints(MaterialTable& t, int count, const char* name,
                                  const MaterialPoint* points, int holdsEpsilon);
// The value at a wavelength (Angstrom): N = n + ik when wantN, else e1 + i e2.
// Linear between the bracketing points and along the first or last two
// points outside the table; a single point everywhere; 1 + 0i without points.
// Writes nothing: threads may interpolate one table at once.
Complex MaterialTable_Interp(const MaterialTable& t, double wvl, bool wantN);
// First and last wavelength (Angstrom); 0, 0 without points.
void MaterialTable_Range(const MaterialTable& t, double& first, double& last);
