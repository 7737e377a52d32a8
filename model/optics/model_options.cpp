/*
 * Keeps the process-wide option state and gives a model's options their defaults. Construction
 * runs the reset, which copies two program settings, lets the shell's method lines configure the
 * object through the reset target, and then picks the averaging window. AvgWindow does not follow
 * ConvProfile and ConvPoints by itself, so code that changes either must call
 * ModelOptions_SetupAvgWindow again.
 */
#include "model/optics/model_options.h"

#include <cstdio>

#include "core/shell_port.h"
#include "model/optics/model_messages.h"

int GlobalModelOptions = 0;
ModelOptionsSettingsRecord ModelOptionsSettings;

const EllipsometerTypeInfo EllipsometerTypes[kEllipsometerTypeCount] = {
    {0, "RAE or RPE"},      {5, "RAE w/Retarder"},  {2, "Phase Modulated"},
    {3, "Rot Comp (PSCA)"}, {4, "Rot Comp (PCSA)"}, {9, "Dual RCE"},
    {1, "RAE w/Ret, Old"},  {7, "RCRAE DRUX"},      {6, "RCRAE_NCzS"},
    {8, "RCRAE_xNCS"},
};

namespace {
ModelOptions* g_resetTarget = nullptr;
}  // namespace

ModelOptions* ModelOptions_ResetTarget() { return g_resetTarget; }

const char* EllipsometerTypeName(int code) {
  // The table is in dialog order, so a code is not an index: code 5 sits at index 1.
  for (const EllipsometerTypeInfo& t : EllipsometerTypes)
    if (t.code == code) return t.name;
  return nullptr;
}

ModelOptions::ModelOptions() { ModelOptions_SetDefaults(*this); }

void ModelOptions_SetDefaults(ModelOptions& o) {
  o.NonIdealMode = 0;
  o.ConvProfile = 0;
  o.ConvPoints = 5;
  o.ThkUniLayer = 0;
  o.ThkUni = 0.0;
  o.BndWidth = 0.0;
  o.AngSprd = 0.0;
  o.EllipsometerType = 0;
  o.AmbientOnTop = 0;
  o.IrResolution = 0.0;
  o.SpareValue = 0.0;
  o.ResolutionShow = ModelOptionsSettings.ResolutionShow;
  o.CoherentPatterning = ModelOptionsSettings.CoherentPatterning;
  o.BackRefl = 3.0;
  o.PolAngle = 45.0;
  o.FirstRefl = 100.0;
  o.WRetard = 0.0;
  o.WAzimuth = 0.0;
  o.WvlShift = 0.0;
  o.WvlShift1 = o.WvlShift2 = o.WvlShift3 = o.WvlShift4 = o.WvlShift5 = 0.0;
  o.MinDelta = -90.0;
  o.WinEffects = WindowEffects_Class{};
  o.WinEffects2 = WindowEffects_Class{};
  WinEffects_DefaultModes(o.WinEffects);
  WinEffects_DefaultModes(o.WinEffects2);
  {
    // Options reset outside the model slots (a calculation's defaults) are
    // configured too, never the current model's instead.
    ModelOptions* const outer = g_resetTarget;
    // Resets can nest: options constructed while the lines are parsed become the target, and the
    // outer object is put back afterwards.
    g_resetTarget = &o;
    ports::Shell().ReparseMethodLines();
    g_resetTarget = outer;
  }
  // From here on the assignments follow the method lines, so they overwrite what those lines wrote
  // to these fields or to GlobalModelOptions.
  o.AngOff = 0.0;
  GlobalModelOptions = 0;
  o.PatternMode = 0;
  o.PatternLayer = 1;
  o.PercPat = 0.0;
  o.PercSSPat = 0.0;
  o.SS_Pat = 5.0;
  o.SS_UnPat = 5.0;
  ModelOptions_SetupAvgWindow(o);
  for (int& v : o.SpareInts) v = 0;
  for (double& v : o.SpareDoubles) v = 0.0;
  o.SpareFlag = 0;
  for (double& v : o.MinDevParms) v = 0.0;
  o.MinDevParms[4] = 60.0;
}

void ModelOptions_Assign(ModelOptions& to, const ModelOptions& from) {
  if (&to != &from) to = from;
}

void ModelOptions_SetupAvgWindow(ModelOptions& o) {
  if (o.ConvProfile < 0 || o.ConvProfile > 2) o.ConvProfile = 0;
  // The bound is tested before the slot is read: with slot_count 2, profile 2 takes the
  // single-point list and windows[2] is not touched.
  if (o.ConvProfile < IntegrationSlots.slot_count &&
      IntegrationSlots.windows[o.ConvProfile] != nullptr)
    o.AvgWindow = IntegrationSlots.windows[o.ConvProfile]->IntegrationList_Get(o.ConvPoints);
  else
    o.AvgWindow = IntegrationSlots.single_point;
  // Before the windows are chosen at start-up there is nothing to take yet;
  // the choice asks every model again once it is made.
  if (o.AvgWindow == nullptr && IntegrationSlots.slot_count > 0) {
    char text[80];
    std::snprintf(text, sizeof text, "Could not set up integration list: %d,%d", o.ConvProfile,
                  o.ConvPoints);
    ModelErrorReport(text);
  }
}

void ModelOptions_ResetForTests() {
  GlobalModelOptions = 0;
  ModelOptionsSettings = ModelOptionsSettingsRecord{};
}
