// Changes to the layer stack of the current model: adding a layer above or
// below the selected one (on the top side or among the back-side layers),
// deleting and replacing the selected layer, re-basing the stack on another
// substrate, the layer dialog loop and the superlattice check. Every change
// keeps the fit parameters, the superlattices and the layer numbers of the
// model options pointing at the layers they pointed at before.
#pragma once

#include <string>

#include "model/optics/model.h"

// The default substrate thickness in mm (memory settings).
extern double DefaultSubstrateThickness;
// The layer that ReplaceLayer puts in the current layer's place (set by the
// layer dialog's replace and the popup conversions), and the layer dialog's
// delete request, which the dialog loop carries out.
extern LayerBase* PendingReplacement;
extern int LayerDeleteRequested;

// Inserts a layer next to the current layer: direction 1 above, -1 below.
// Without a layer object the layer is loaded from the remote command's
// argument text, else from recentPath when given, else from the material
// Open dialog. 1 when a layer was inserted.
int AddLayer(int direction, const char* recentPath, LayerBase* layer);
// AddLayer with no path and no object; a direction other than 1 and -1 is -1
// with Shift held, else 1. Returns 1.
int AddLayerAtSelection(int direction);
// AddLayer from entry i of the recent-layer list.
int AddLayerRecent(int entry, int direction);
// 1 when the current layer may be deleted, else shows why and returns 0.
int CanDeleteLayer();
// Deletes the current layer.
void DeleteLayer();
// Puts the pending replacement in the current layer's place.
void ReplaceLayer();
// Makes the layer at the index the new substrate.
void SubstrateLayerSet(int index);
// Runs the layer dialog and acts on its delete and replace requests.
int EditLayer(int show, int model, int index);
// Every coupled layer that refers to oldLayer refers to newLayer instead.
void RepointCoupledLayers(LayerBase* oldLayer, LayerBase* newLayer);
// Makes the model and row that hold the layer current; 0 when none does.
int FindLayer(LayerBase* layer);
// 0 when the superlattices are valid, else the error code with its message.
int SuperlatticeCheck(Model& m, std::string& message);
