// Derivatives of a point's Psi and Delta by film thicknesses, carried in
// forward mode through the isotropic stack's 2x2 recursion alongside the
// field vectors: a film's transfer and its derivative by its own thickness
// are closed forms, so a fit's thickness columns need no extra evaluation
// of the point with a moved thickness.
//
// Only the points of the plain Psi/Delta route are covered (an isotropic
// stack of closed-form films walked on its front side, a front-side
// Psi/Delta type without windows, averages or patterning, the model's
// thicknesses as stored); for any other point the caller takes finite
// differences.
#pragma once

#include "data/data_set.h"
#include "model/optics/calc_context.h"
#include "model/optics/thickness_derivs.h"

class LayerBase;
struct Model;

// The place in the model's layers of the walked film whose stored
// thickness is at `thickness`, or -1: the substrate, the ambient layer
// and layers of other models are not walked films.
int ThicknessDerivsFilmOf(const Model* model, const double* thickness);

// The point's pair and its derivatives by the films' thicknesses in d. The
// context is the calling thread's (the program's, or a worker's made
// private). False when the point is not one the closed form covers or
// failed; d's outputs are then meaningless and the caller differentiates
// by finite differences.
bool CalcPointThicknessDerivs(CalcContext& cx, Model* model, DataSet* set, int index, int mode,
                              ThicknessDerivs& d);

// The most points one call of CalcPointsThicknessDerivs takes.
inline constexpr int kThicknessDerivsBatch = 8;

// The same for `count` points (at most kThicknessDerivsBatch) at once, in
// the vector kernel of the run entry (model/optics/point_lanes.h), whose lanes
// carry the derivatives through the walk alongside the values: out[i] for
// point indices[i] in mode modes[i], each asked for request's thicknesses
// (count and layer copied). The results are CalcPointThicknessDerivs's
// within rounding. False when any point is not one the closed form covers
// or failed; the outputs are then meaningless.
bool CalcPointsThicknessDerivs(CalcContext& cx, Model* model, DataSet* set, const int* indices,
                               const int* modes, int count, const ThicknessDerivs& request,
                               ThicknessDerivs* out);
