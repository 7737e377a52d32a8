// The model sections of the environment file: one layer with its own block,
// one model with its stack, superlattices and options, and the model's
// multi-model table. They use the exchange primitives of data/env_file.h and
// run in the direction those are set to.
#pragma once

#include "data/env_file.h"
#include "model/optics/model.h"

// Reading: creates the layer from its kind (a kind that cannot be created
// becomes a kind-17 placeholder and is counted in EnvUnreadableLayers);
// then the layer's own block, thickness, growth rate, name and comment.
// Returns the layer (null only when not even a placeholder could be made,
// which latches the error).
LayerBase* EnvFileIOLayer(int kind, LayerBase* layer);
// A copy of the layer made of everything the environment file keeps of it
// (its own block in every pass, its constituents with it), written to
// memory and read back: null when it cannot be made. The copy of a coupled
// layer has the coupled layer's own values and refers to a copy of its
// reference, freed with it. A calculation gives
// the copy other parameters for a while without writing the model. Copies
// are made and freed one at a time, whatever the thread, and leave the
// exchange state as they found it; none is made while the program saves or
// loads a file (that holds the command lock, as every calculation does).
LayerBase* EnvFileLayerCopy(LayerBase& layer);
void EnvFileLayerCopyFree(LayerBase* copy);
// The model section; reading replaces the model's stack.
void EnvFileIOModel(Model* model, int direction);
// The multi-model table: count, six columns, 10 x 6 flags as bytes, 60
// values.
void EnvFileIOModelHeader(MultiModelTable* table, int direction);
class MaterialTable;
// A material table's two sections: the first always carries e1, e2 (a table
// of n, k is written squared); the second carries the spare value, the form
// flag and, for an n, k table, the points as they are.
void MaterialTable_EnvExchange(MaterialTable& t);
void MaterialTable_EnvExchange2(MaterialTable& t);
// The options' own section and its three later additions.
void ModelOptions_EnvExchange(ModelOptions* o);
void ModelOptions_EnvIOExtra(ModelOptions* o);
void ModelOptions_EnvIOExtra2(ModelOptions* o);
void ModelOptions_EnvIOExtra3(ModelOptions* o);
// One of the option exchanges above for model m: a reading fills its own
// options, a writing writes the options it is computed with
// (ModelOptionsInUseCopy: under shared options the first model's with its
// own angle offset, as files have always held them).
void ModelOptions_EnvExchangeInUse(Model& m, void (*exchange)(ModelOptions*));
