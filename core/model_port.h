// What the other subsystems ask of the models: the stored values that follow
// a unit change (layer thicknesses are held in the current thickness unit,
// tabulated optical constants in the current form), every model's averaging
// list, fetched again after the averaging windows are chosen again, and
// what the fit and the range selection read of them: the options' table of
// fit parameters and their settings by name, and whether a slot's model
// takes part in fits. Without models nothing is rescaled or fetched, no
// option is known, and every model takes part, as in a fresh program.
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
  // Option fit parameter i of the options of model slot `model`: its address
  // and name; 0 beyond the table.
  virtual int OptionFitParm(int model, int i, double** address, const char** name);
  // The default range of option fit parameter i (the values stay when it
  // has none).
  virtual void OptionFitParmRange(int i, float* lower, float* upper, float* step);
  // Sets a text setting of model slot `model`'s options by key; 0 when the
  // key is unknown.
  virtual int SetOptionByName(int model, const char* key, const char* value);
  // True when the model of the slot takes part in fits ("Active in Fit");
  // the fit and the range selection both ask here.
  virtual bool ActiveInFit(int slot);
};

namespace ports {
ModelPort& Model();
// nullptr puts the default back.
void RegisterModel(ModelPort* port);
bool ModelIsDefault();
}  // namespace ports
