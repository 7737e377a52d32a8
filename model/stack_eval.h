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

class JonesCalculator;
class LayerBase;
struct Model;
struct DataSet;

extern Complex IsoFieldA[4];
extern Complex IsoFieldB[4];
extern double StackScale;
extern int FrontOnly;
extern int SaveLayerFields;

extern LayerBase** StackLayers;
extern int StackCount;
extern int StackBackCount;
extern int StackAniso;
extern int SuperlatticeOn;
extern int RoughTopIndex;

// Repeat counters of one superlattice during a stack walk.
struct SuperlatticeRepeat {
  int defined = 0;
  int remaining = 0;
  int first = 0;
  int last = 0;
  int lastOfFinal = 0;
  double fraction = 1.0;
};
extern SuperlatticeRepeat StackRepeat[2];

// The model whose stack is evaluated, and the layer that refers a patterned
// model's stack back to the substrate plane (none outside patterning).
extern Model* CalcModel;
extern LayerBase* AmbientReference;

void CalcStackAtPoint(Model* model, DataSet* set, int index, JonesCalculator* element);
void CalcStackResponse(JonesCalculator* element);
void SubstrateTerms(LayerBase* substrate);

// The closed-form transfer of an isotropic layer (thickness in Angstrom);
// non-zero when the layer was skipped.
int IsoLayerTransfer4x4(LayerBase* layer, double thickness);
// Applies the layer's own 4x4 matrix to both field vectors.
void PropagateByLayerMatrix(LayerBase* layer, double thickness);
// The neutron reflection coefficient of the stack into J11 of the front
// matrix; J22 = 0.
void NeutronParratt(JonesCalculator* element);

// Registers the isotropic transfer with the layer base (start-up).
void StackEval_Startup();
