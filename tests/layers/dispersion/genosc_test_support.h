// Shared by the general oscillator tests: a row from its type, form and
// parameters, and a layer of the test's own as layer 1 of model 0.
#pragma once

#include <initializer_list>

#include "layers/dispersion/genosc_line_shapes.h"
#include "model/optics/model.h"

// An enabled row of the type and form with the given leading parameters.
inline GenOscRow GenOscTestRow(int type, int form, std::initializer_list<double> p) {
  GenOscRow r;
  r.type = type;
  r.form = form;
  r.enabled = 1;
  int k = 0;
  for (double v : p) r.parms[k++] = v;
  return r;
}

// The layer as layer 1 of model 0 (the current layer of the current model),
// in a stack of the slot's own; the model's stack is put back when the slot
// ends.
struct ModelZeroSlot {
  explicit ModelZeroSlot(LayerBase* layer) {
    stack[1] = layer;
    saved = Models[0].layers;
    savedCount = Models[0].layerCount;
    savedBack = Models[0].backCount;
    Models[0].layers = stack;
    Models[0].layerCount = 2;
    Models[0].backCount = 0;
    CurrentModelIndex = 0;
    CurrentLayerIndex = 1;
  }
  ~ModelZeroSlot() {
    Models[0].layers = saved;
    Models[0].layerCount = savedCount;
    Models[0].backCount = savedBack;
  }
  ModelZeroSlot(const ModelZeroSlot&) = delete;
  ModelZeroSlot& operator=(const ModelZeroSlot&) = delete;
  void Put(LayerBase* layer) { stack[1] = layer; }

  LayerBase* stack[2] = {nullptr, nullptr};
  LayerBase** saved = nullptr;
  int savedCount = 0, savedBack = 0;
};
