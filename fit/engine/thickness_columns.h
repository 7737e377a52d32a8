// The thickness columns of the grouped merit's derivatives taken in closed
// form: a free thickness of a walked film, acting on every point, with
// nothing coupled to it, in a model whose optical constants ignore
// thickness, has its derivative quotients from the stack's forward-mode
// derivatives (model/optics/stack_derivs.h) instead of a pass with the thickness
// moved by its step. Every other free parameter keeps finite differences.
#pragma once

#include "data/data_set.h"
#include "model/optics/stack_derivs.h"

struct FitProblem;

struct Model;

// The free parameters of a slot whose columns are taken in closed form:
// their places among the free parameters (j of the problem's system.freeIndex) and
// the films they are the thicknesses of.
struct ThicknessColumns {
  int count = 0;
  int column[kThicknessDerivsMax] = {};
  ThicknessDerivs request;  // count and films, for the point calculation
  bool Has(int j) const {
    for (int a = 0; a < count; ++a)
      if (column[a] == j) return true;
    return false;
  }
};

// The closed-form columns of the free parameters for the model and set
// (none when `off`).
void FindThicknessColumns(const FitProblem& problem, const Model* model, const DataSet& exp,
                          bool off, ThicknessColumns& out);

// The derivatives of a calculated pair's fit representation (CalcToDataRep
// of fit_represent.h with the weighting mode in use) by a parameter that
// moves Psi and Delta (degrees) by dPsi and dDelta: out[0..2] the three
// values' derivatives (a value the representation leaves at zero has zero).
// psi, delta: the pair; angle: the point's angle as the representation
// reads it.
void DataRepDerivative(int weighting, int type, double psi, double delta, float angle, double dPsi,
                       double dDelta, double* out);
