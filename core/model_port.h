// What the layers below the model ask of it: the stored values that follow
// a unit change (layer thicknesses are held in the current thickness unit,
// tabulated optical constants in the current form) and every model's
// averaging list, fetched again after the averaging windows are chosen
// again. Without models nothing is rescaled or fetched.
#pragma once

#include "core/ports.h"

class ModelPort {
 public:
  virtual ~ModelPort() = default;
  // Multiplies the thickness of every layer of every model in use (from the
  // lowest back-side layer to the top of the stack) by factor.
  virtual void ScaleThicknesses(double factor);
  // Converts the per-wavelength optical-constant table of every layer of
  // every model in use that holds one: newForm 1 (n and k) replaces each
  // value v by its complex square root, newForm 0 (e1 and e2) by v * v.
  virtual void ConvertOptConstTables(int newForm);
  // Every model's options fetch their averaging list again.
  virtual void RefreshAveragingLists();
};

namespace ports {
ModelPort& Model();
// nullptr puts the default back.
void RegisterModel(ModelPort* port);
bool ModelIsDefault();
}  // namespace ports
