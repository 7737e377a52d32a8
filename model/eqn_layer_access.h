// What the formula language reads of the model: the optical constants of a
// layer of the first model record, by stack index (negative indices are
// back-side layers), through the layer's cached epsilon.
#pragma once

#include "core/complex.h"

struct CalcContext;

// The principal square root of the layer's epsilon at the wavelength
// (Angstrom) in the calculation of cx; 1 + 0i when the index is outside the
// record's layers or its slot is empty.
Complex EqnLayerN(CalcContext& cx, int layerIndex, double wvl);
// The same without the square root.
Complex EqnLayerEps(CalcContext& cx, int layerIndex, double wvl);

class LayerBase;
// The layer those read, or null.
LayerBase* EqnLayerAt(int layerIndex);
