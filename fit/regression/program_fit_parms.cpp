/*
 * Edits the global list of fit parameters by searching it linearly and keeping its entries, their
 * links and their coupling indices in step. Adding and removing shift the arrays and renumber the
 * couplings, while the smaller edits change an entry in place. Each path that changes an entry
 * calls FitStateInvalidate first, and refused edits return before that, so they leave the fit
 * results alone.
 */
#include "fit/regression/program_fit_parms.h"

#include "core/current_slot.h"
#include "core/engine_state.h"
#include "core/model_port.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_messages.h"
#include "layers/dispersion/time_parm_functions.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"

namespace {

constexpr int kKindN = static_cast<int>(FitParmKind::OptConstN);
constexpr int kKindK = static_cast<int>(FitParmKind::OptConstK);

bool IsNk(int kind) { return kind == kKindN || kind == kKindK; }

// Coupling target of a coupling code (the offset form keeps its 20000).
int Target(int coupling) { return coupling % 20000; }

// Kind 0 is a wildcard: the first entry of that layer and model matches, whatever its kind and
// parameter number.
int Find(int layer, int kind, int parm, int model) {
  for (int i = 0; i < FitParmList.count; ++i) {
    const FitParm& e = FitParmList.entries[i];
    if (e.layerIndex != layer || e.modelIndex != model) continue;
    if (kind == 0 || (e.kind == kind && e.parmIndex == parm)) return i;
  }
  return -1;
}

// Unlike Find, kind 0 has no special meaning here, so all four numbers must agree.
int FindExact(int layer, int kind, int parm, int model) {
  for (int i = 0; i < FitParmList.count; ++i) {
    const FitParm& e = FitParmList.entries[i];
    if (e.layerIndex == layer && e.modelIndex == model && e.kind == kind && e.parmIndex == parm)
      return i;
  }
  return -1;
}

LayerBase* LayerOf(int model, int layer) {
  if (model < 0 || model >= kModelCount || layer == NoLayer) return nullptr;
  return Model_Layer(Models[model], layer);
}

bool EnsureListRoom() {
  if (FitParmList.count < FitParmList.capacity) return true;
  // The count is compared again after growing, because a growth that reports success must also
  // have made room in this list.
  if (GrowFitParmCapacity(0) != 0 && FitParmList.count < FitParmList.capacity) return true;
  if (FitParmCapacity.load() < FitParmLimits.abs_max)
    FitErrorReport(
        "Maximum # of fit parameters exceeded.  Use Global|Defaults menu item to increase memory "
        "allocation.");
  else
    FitErrorReport("Absolute Maximum # of fit parameters exceeded");
  return false;
}

}  // namespace

void FitParmList_ResetForTests() { FitParmList_Free(FitParmList); }

void FitParmDefaultBounds(int layer, int kind, int parm, int model, float* lower, float* upper,
                          float* step) {
  *lower = -1e8f;
  *upper = 1e8f;
  *step = 0.0f;
  switch (static_cast<FitParmKind>(kind)) {
    case FitParmKind::LayerParm:
      // When the layer cannot be found, the wide bounds set above remain, with step 0.
      if (LayerBase* l = LayerOf(model, layer)) l->FitParmRange(parm, lower, upper, step);
      break;
    case FitParmKind::ModelOption:
      if (model >= 0 && model < kModelCount)
        ports::Model().OptionFitParmRange(parm, lower, upper, step);
      break;
    case FitParmKind::Thickness: *lower = 0.0f, *upper = 1e8f, *step = 0.1f; break;
    case FitParmKind::OptConstN:
      *lower = OptConstForm == 1 ? 0.0f : -1000.0f, *upper = 1000.0f, *step = 0.0001f;
      break;
    case FitParmKind::OptConstK: *lower = 0.0f, *upper = 1000.0f, *step = 0.0001f; break;
    case FitParmKind::AngleOffset: *lower = -89.99f, *upper = 89.99f, *step = 0.001f; break;
    case FitParmKind::Rate: *lower = 0.0f, *upper = 20.0f, *step = 0.001f; break;
    case FitParmKind::FtStoreParm: *lower = -1e8f, *upper = 1e8f, *step = 0.001f; break;
    default: break;
  }
}

int FitParmAddRemove(int layer, int kind, int parm, int model, int add, float lower, float upper,
                     float step, int coupling, float factor) {
  // With kind 0 an add is refused if the layer has any entry at all, and a remove takes out only
  // the first match, so clearing a layer means repeating the call until it returns 0.
  const int found = Find(layer, kind, parm, model);
  if (add != 0) {
    if (found >= 0) return 0;
    if (!EnsureListRoom()) return 0;
    FitStateInvalidate();
    int pos = FitParmList.count;
    // An n or k entry goes to the end; any other goes before the first n or k entry. Adding a rate
    // to thickness, n, k gives position 1.
    if (!IsNk(kind))
      for (int i = 0; i < FitParmList.count; ++i)
        if (IsNk(FitParmList.entries[i].kind)) {
          pos = i;
          break;
        }
    // Moving from the top down lets each coupling rise once at most. With 4 entries and position
    // 2, target 3 becomes 4 in the first pass and target 2 becomes 3 in the second. Incrementing
    // the whole code keeps the offset form: 20003 becomes 20004.
    for (int a = FitParmList.count; a > pos; --a) {
      FitParmList.entries[a] = FitParmList.entries[a - 1];
      FitParmList.ftLink[a] = FitParmList.ftLink[a - 1];
      for (int k = 0; k < FitParmList.count + 1; ++k) {
        if (k == a - 1) continue;  // the stale copy, overwritten next
        int& c = FitParmList.entries[k].coupling;
        if (c >= 0 && Target(c) == a - 1) ++c;
      }
    }
    FitParm& e = FitParmList.entries[pos];
    e.layerIndex = layer;
    e.modelIndex = model;
    e.parmIndex = parm;
    e.kind = kind;
    // Stored as given, after the renumbering, so the target must already be an index in the list
    // with the new entry in place.
    e.coupling = coupling;
    e.couplingFactor = factor;
    e.globalGuesses = 1;
    e.lowerBound = lower;
    e.upperBound = upper;
    e.step = step;
    FitParmList.ftLink[pos] = -1;
    ++FitParmList.count;
    return 1;
  }
  if (found < 0) return 0;
  FitStateInvalidate();
  // Read now, because the shift below overwrites this slot.
  const int link = FitParmList.ftLink[found];
  // Entries coupled to the removed one become uncoupled and higher targets drop by one. Removing
  // index 2 turns 2 into -1 and 20003 into 20002.
  for (int k = 0; k < FitParmList.count; ++k) {
    int& c = FitParmList.entries[k].coupling;
    if (c < 0) continue;
    if (Target(c) == found)
      c = -1;
    else if (Target(c) > found)
      --c;
  }
  for (int k = found; k + 1 < FitParmList.count; ++k) {
    FitParmList.entries[k] = FitParmList.entries[k + 1];
    FitParmList.ftLink[k] = FitParmList.ftLink[k + 1];
  }
  --FitParmList.count;
  if (link >= 0 && FtStore_At(link) != nullptr) {
    FtStore_Remove(link);
    FtStore_Refresh();
  }
  return 1;
}

// On removal the bounds are computed but play no part.
int FitParmAddRemoveDefault(int layer, int kind, int parm, int model, int add) {
  float lower, upper, step;
  FitParmDefaultBounds(layer, kind, parm, model, &lower, &upper, &step);
  return FitParmAddRemove(layer, kind, parm, model, add, lower, upper, step, -1, 1.0f);
}

int IsFitParm(int layer, int kind, int parm, int model) {
  return FindExact(layer, kind, parm, model) >= 0 ? 1 : 0;
}

int FitParmSetIndex(int layer, int kind, int parm, int model, int newParm) {
  const int i = FindExact(layer, kind, parm, model);
  if (i < 0) return 0;
  FitStateInvalidate();
  FitParmList.entries[i].parmIndex = newParm;
  return 1;
}

int FitParmResetBounds(int layer, int kind, int parm, int model) {
  const int i = FindExact(layer, kind, parm, model);
  if (i < 0) return 0;
  FitStateInvalidate();
  FitParm& e = FitParmList.entries[i];
  FitParmDefaultBounds(layer, kind, parm, model, &e.lowerBound, &e.upperBound, &e.step);
  return 1;
}

// Inserting at layer 2 turns 2 into 3 and 3 into 4. Negative layer numbers run the other way, so
// inserting at -2 turns -2 into -3. A deletion also moves entries that still name the deleted
// layer, so those must be removed beforehand. NoLayer is a marker, not a position, and is left
// alone.
void FitParmLayerShift(int layer, int model, int direction) {
  FitStateInvalidate();
  for (int i = 0; i < FitParmList.count; ++i) {
    FitParm& e = FitParmList.entries[i];
    if (e.modelIndex != model || e.layerIndex == NoLayer) continue;
    if (layer >= 0) {
      if (e.layerIndex >= layer) e.layerIndex += direction > 0 ? 1 : -1;
    } else if (e.layerIndex <= layer) {
      e.layerIndex += direction > 0 ? -1 : 1;
    }
  }
}

int FitParmHasLayerParm(int layer) {
  for (int i = 0; i < FitParmList.count; ++i) {
    const FitParm& e = FitParmList.entries[i];
    if (e.modelIndex == CurrentSlotIndex && e.layerIndex == layer &&
        e.kind != static_cast<int>(FitParmKind::Thickness))
      return 1;
  }
  return 0;
}
