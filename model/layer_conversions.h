// Layer conversions of the model window: the selected layer of the current
// model becomes the core of a composite layer built around it (simple or
// function-based graded, effective medium with void, EMA-based graded,
// uniaxial or biaxial), or a simple graded layer is turned back into the
// layer it was built from. A conversion never copies the material: the
// converted layer stays in the stack with thickness 0 and the new layers
// refer to it through coupled layers, so editing the material still changes
// the composite. Thickness, growth rate, thickness fit parameter and the
// couplings of other layers move to the composite.
//
// Conversions whose target kind is not built yet are refused before
// anything changes, and their popup entries are greyed with the reason.
#pragma once

#include <string>

#include "platform/menu.h"

class LayerBase;
struct Model;

// Puts the container above the layer at the index of the current model with
// a coupled reference to that layer as its first constituent; returns the
// old layer, or null (with the reason shown).
LayerBase* WrapCurrentLayer(LayerBase* container, int moveCouplings, int index);

LayerBase* ConvertToSimpleGraded();
LayerBase* ConvertToFunctionGraded();
LayerBase* ConvertToEma();
LayerBase* ConvertToEmaGraded();
LayerBase* ConvertToBiaxial();
LayerBase* ConvertToUniaxial();
// Turns the clicked composite layer back into its first constituent; 1 on
// success, 0 with a message.
int UnwrapSimpleGraded();

// Empty when a layer of the kind can be made, else why not.
std::string LayerKindUnavailable(int kind);

// Changes the layer's kind in place (kind and dialog template only) when
// its object is of the class the new kind needs; otherwise the refusal is
// shown in the layer's error box and the layer stays as it was. 1 when
// changed.
int ChangeLayerKindInPlace(LayerBase& layer, int newKind);

// Replaces the current layer of the current model by a new layer, keeping
// thickness, growth rate, thickness fit flag and the couplings to it; the
// old layer is deleted. 1 when done.
int ReplaceCurrentLayer(LayerBase* replacement);

// The popup entries of the anisotropic layer kinds (18 to 21, 51, 52, 65,
// 66, 69 to 71, 79 to 84), in their order, by the kind and the Shift and
// Ctrl keys held when the popup opened; the anisotropic layer classes call
// these from their menu companions (AppendConvertMenu and ConvertLayer).
void AppendAnisoKindMenu(LayerBase& layer, HMENU menu);
// Carries out one of those commands: in place (only when the object is of
// the class the new kind needs; the class then runs its kind setup), or
// 4077 by a new kind-66 layer in the layer's place. 1 when done, 0 when not
// such a command or refused.
int ConvertAnisoKind(LayerBase& layer, int command);

// The layer's entries of the model window's popup (index: its layer index),
// in their order; entries of conversions to kinds not built are greyed with
// the reason after a tab.
void AppendLayerMenu(LayerBase* layer, HMENU menu, int index, const Model& m, int shift, int ctrl);
