// Evaluation of a model's layer stack at the current wavelength and angle
// into one result element of the calculator: the isotropic path carries two
// field vectors from the substrate up through the layers (and down through
// the back-side layers) and forms the reflection and transmission
// coefficients; anisotropic stacks go to the 4x4 routine.
//
// Field vectors: components 1, 2 are the tangential E and H of the s wave,
// 3, 4 those of the p wave. The stored vectors equal the true ones times
// StackScale, which carries the growth of absorbing layers.
#pragma once

#include "core/complex.h"
#include "model/optics/calc_context.h"

class JonesCalculator;
class LayerBase;
struct Model;
struct DataSet;

// The walk's state (field vectors, stack, superlattice repeats, the model
// and the ambient reference) is the StackWalkState part of the calculation
// context.

void CalcStackAtPoint(CalcContext& cx, Model* model, DataSet* set, int index,
                      JonesCalculator* element);
void CalcStackResponse(CalcContext& cx, JonesCalculator* element);
void SubstrateTerms(CalcContext& cx, LayerBase* substrate);

// The closed-form transfer of an isotropic layer (thickness in Angstrom);
// non-zero when the layer was skipped.
int IsoLayerTransfer4x4(CalcContext& cx, LayerBase* layer, double thickness);
// Applies the finished field transfer the layer's PackDelta gives (field
// order Ex, Ey, Hx, Hy; its p and s blocks) to the carried vectors.
void PropagateByLayerMatrix(CalcContext& cx, LayerBase* layer, double thickness);
// The neutron reflection coefficient of the stack into J11 of the front
// matrix; J22 = 0.
void NeutronParratt(CalcContext& cx, JonesCalculator* element);

// Registers the isotropic transfer with the layer base (start-up).
void StackEval_Startup();
