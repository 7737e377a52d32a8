// The lifecycle of each model's layer storage (Model::layerStorage): the
// model editor, the layer stack and the model and environment file readers
// clear and resize it, none through another.
#pragma once

#include "model/optics/model.h"

// Deletes the layers and resets the counts and superlattices.
void Model_Clear(Model& m);
// Resizes the model's layer storage to the capacity variable (clamped into
// the layer limits and raised to the current capacity; the caller's
// variable changes). False when memory runs out (the storage is unchanged).
bool Model_ResizeLayers(Model& m, int& capacity);
// Model_ResizeLayers for every model slot in use; false when one failed.
bool ResizeAllModelLayers();
