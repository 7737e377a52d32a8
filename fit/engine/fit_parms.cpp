/*
 * Turns the compact parameter list into the flat records a fit works on, each with the address of
 * a live value, its bounds, step, coupling and name. FitParmExpand reorders the list, fills one
 * record per entry, or one per selected wavelength for n and k, and then ties the active functions
 * of time to their targets. The records hold raw pointers into layers, model options, angles and
 * the function store, so they must be expanded again once any of those move or go away. Negative
 * couplings are states: -1 free, -2 held out for an inactive model or unknown quantity, -3 driven
 * by a function of time.
 */
#include "fit/engine/fit_parms.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "fit/engine/fit_messages.h"
#include "core/spectral_units.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_problem.h"
#include "fit/engine/fit_sources.h"
#include "fit/engine/fit_wavelengths.h"
#include "core/model_port.h"
#include "layers/dispersion/time_parm_functions.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"

namespace {

constexpr int kKindN = static_cast<int>(FitParmKind::OptConstN);
constexpr int kKindK = static_cast<int>(FitParmKind::OptConstK);

bool IsNk(int kind) { return kind == kKindN || kind == kKindK; }

// Coupling target of a coupling code (the offset form keeps its 20000).
int Target(int coupling) { return coupling % 20000; }

LayerBase* LayerOf(int model, int layer) {
  if (model < 0 || model >= kModelCount || layer == NoLayer) return nullptr;
  return Model_Layer(Models[model], layer);
}

// The layer of the problem's model (the program's unless it has its own).
LayerBase* LayerOf(const FitProblem& problem, int model, int layer) {
  if (model < 0 || model >= kModelCount || layer == NoLayer) return nullptr;
  return Model_Layer(FitSourceModel(problem, model), layer);
}

// Exchanges the two targets in a single pass, so a coupling already moved to b is not moved back.
// With a = 2 and b = 5, code 20002 becomes 20005 and 5 becomes 2; negative codes name no entry and
// stay.
void SwapCouplingTargets(FitParmListRecord& list, int a, int b) {
  for (int i = 0; i < list.count; ++i) {
    int& c = list.entries[i].coupling;
    if (c < 0) continue;
    const int offset = c - Target(c);
    if (Target(c) == a)
      c = offset + b;
    else if (Target(c) == b)
      c = offset + a;
  }
}

// Kind 4 and 5 entries last; couplings follow the entries they point at.
void Reorder(FitParmListRecord& list) {
  // An n or k entry can expand to many records, so keeping these last stops them from shifting the
  // others. Kinds 4, 1, 5, 3 become 3, 1, 5, 4: the last other entry is swapped forward, so the
  // original order is not kept.
  for (int l = 0; l < list.count; ++l) {
    if (!IsNk(list.entries[l].kind)) continue;
    int k = -1;
    for (int m = list.count - 1; m > l; --m)
      if (!IsNk(list.entries[m].kind)) {
        k = m;
        break;
      }
    // Only n and k entries remain from here on, so the list is in order.
    if (k < 0) return;
    std::swap(list.entries[l], list.entries[k]);
    std::swap(list.ftLink[l], list.ftLink[k]);
    SwapCouplingTargets(list, l, k);
  }
}

void SetName(FitParmSet& parms, int n, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Names longer than kFitParmNameSize - 1 characters are cut, still with their terminator.
void SetName(FitParmSet& parms, int n, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(parms.records[n].name, kFitParmNameSize, format, args);
  va_end(args);
}

// Gives the record a readable and writable address in place of a null one. Unknown entries of a
// list share that one value.
void Unknown(FitParmListRecord& list, FitParmSet& parms, int n) {
  parms.records[n].value = &list.unknownValue;
  parms.records[n].coupling = -2;
}

// Whether the list has the n or k entry (parm 0) of that layer.
bool HasEntry(const FitParmListRecord* list, int layer, int kind, int model) {
  if (list == nullptr) return false;
  for (int i = 0; i < list->count; ++i) {
    const FitParm& e = list->entries[i];
    if (e.layerIndex == layer && e.modelIndex == model && e.kind == kind && e.parmIndex == 0)
      return true;
  }
  return false;
}

// Room for one more expanded parameter at nfit; grows the capacity when the
// arrays are full. False when they cannot grow.
bool ExpandedRoom(const FitParmSet& parms) {
  // The next record needs a place in both the parameter arrays and the matrices, so the smaller
  // capacity decides. After a growth both are tested again, since growing one need not make room
  // in the other.
  if (parms.nfit < FitParmCapacity.load() && parms.nfit < FitMatrixCapacity()) return true;
  return GrowFitParmCapacity(0) != 0 && parms.nfit < FitParmCapacity.load() &&
         parms.nfit < FitMatrixCapacity();
}

}  // namespace

int FitLayerWvlTablePrepare(CalcContext& cx, const FitWvlList& wvls, const FitParmListRecord* list,
                            int layer, int model) {
  LayerBase* l = LayerOf(model, layer);
  if (l == nullptr) return 0;
  // Bit 1 stands for a fitted n and bit 2 for a fitted k, so a layer with both gets mode 3.
  const int mode = (HasEntry(list, layer, kKindN, model) ? 1 : 0) |
                   (HasEntry(list, layer, kKindK, model) ? 2 : 0);
  if (mode != 0 && (l->gridTable == nullptr || l->gridCount < WvlCapacity.load())) {
    const bool fresh = l->gridTable == nullptr;
    if (LayerGridTableAlloc(l, WvlCapacity.load()) == 0) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Unable to allocate internal working array for layer#%d of model#%d.", layer,
                    model);
      FitErrorReport(text);
      return 0;
    }
    // Only a table that did not exist before is filled from the layer's own optical constants; an
    // existing one is not refilled, so values a fit left there are not overwritten by this loop.
    if (fresh) {
      const int saved = l->gridMode;
      l->gridMode = 0;
      for (int w = 0; w < wvls.nwvl && w < l->gridCount; ++w)
        l->gridTable[w] =
            OptConstForm == 1 ? LayerNAt(cx, l, wvls.wvl[w]) : LayerEpsAt(cx, l, wvls.wvl[w]);
      l->gridMode = saved;
    }
  }
  // Mode 0 switches an existing table off once the layer has no n or k entry left. A layer without
  // a table keeps its mode, and the result is still 1.
  if (l->gridTable != nullptr) l->gridMode = mode;
  return 1;
}

void FitParmList_Clear(FitProblem& problem) {
  FitParmSet& parms = problem.parms;
  // The expansion refers to the entries (and, through them, to layers a
  // model reset may already have deleted): it goes with them, before the
  // fit window publishes what it shows.
  parms.nfit = 0;
  parms.nfit2 = 0;
  FitStateInvalidate();
  // Only the count drops; the list keeps its blocks and capacity.
  if (problem.list != nullptr) problem.list->count = 0;
}

void FitArraysClear(FitProblem& problem) {
  FitParmSet& parms = problem.parms;
  // The counts in nfit and nfit2 are left to the caller.
  const int n = std::min(FitParmCapacity.load(), FitMatrixCapacity());
  if (parms.records.empty()) return;
  for (int i = 0; i < n; ++i) {
    parms.records[i].value = nullptr;
    parms.records[i].lower = -1e10f;
    parms.records[i].upper = 1e10f;
    parms.records[i].mid = 0.0f;
    parms.records[i].quarterRange = 1e10f;
    parms.records[i].step = 0.0f;
    parms.records[i].coupling = -1;
    parms.records[i].wvl = -1.0f;
    parms.records[i].factor = 1.0f;
    parms.records[i].listIndex = 0;
    parms.records[i].ftLink = -1;
  }
}

// A mode of -2 makes one record per n or k entry, for names; -1 makes one for each selected
// wavelength; 0 or more takes only the wavelength with that index. Returns 0 when the capacity
// runs out, otherwise 1, even if some quantities are unknown.
int FitParmExpand(FitProblem& problem, int mode) {
  FitParmSet& parms = problem.parms;
  FitWvlList& wvls = problem.wvls;
  while (EngineBusy()) WaitWithMessages(0);  // the expansion waits for a fit run to end
  FtStore_Refresh();
  if (parms.records.empty()) FitArraysAllocate();
  // Must follow the allocation, as it does nothing while there are no records.
  FitArraysClear(problem);
  const char* nName = OptConstForm == 1 ? "n" : "e1";
  const char* kName = OptConstForm == 1 ? "k" : "e2";
  parms.nfit = 0;
  parms.nfit2 = 0;
  if (problem.list == nullptr) return 1;  // no list, nothing to expand
  FitParmListRecord& list = *problem.list;
  // This changes the caller's list itself, so it has to come before any index j is stored in a
  // record. List positions remembered from before the call may no longer fit.
  Reorder(list);
  for (int j = 0; j < list.count; ++j) {
    // Entries are read by index: a growth of the capacity moves the list.
    const FitParm e = list.entries[j];
    const int link = list.ftLink[j];
    // Record n is filled provisionally and counts only once nfit is raised. An entry that is
    // skipped leaves it to be overwritten by the next.
    const int n = parms.nfit;
    LayerBase* layer = LayerOf(problem, e.modelIndex, e.layerIndex);
    char suffix[16] = "";
    // The first model has no suffix and index 1 gives -2, so the thickness of layer 3 there is
    // named Thick.3-2.
    if (e.modelIndex >= 1) std::snprintf(suffix, sizeof suffix, "-%d", e.modelIndex + 1);
    parms.records[n].upper = e.upperBound;
    parms.records[n].lower = e.lowerBound;
    parms.records[n].mid = (e.lowerBound + e.upperBound) / 2.0f;
    parms.records[n].step = e.step;
    // Bounds 1 and 5 give a mid of 3 and a quarter range of 1; the absolute value keeps it
    // positive when the bounds are reversed.
    parms.records[n].quarterRange = std::fabs(e.upperBound - e.lowerBound) / 4.0f;
    parms.records[n].coupling = e.coupling;
    parms.records[n].factor = e.couplingFactor;
    parms.records[n].guesses = e.globalGuesses;
    parms.records[n].listIndex = j;
    parms.records[n].ftLink = link;
    parms.records[n].wvl = 0.0f;
    // Only a free entry is held out for an inactive model; one coupled to another entry keeps its
    // coupling. Expansion for names skips this.
    if (mode != -2 && !ports::Model().ActiveInFit(e.modelIndex) && e.coupling == -1)
      parms.records[n].coupling = -2;
    if (link >= 0) {
      if (TimeParmLayer* fn = FtStore_At(link); fn != nullptr && fn->active != 0) {
        // Overrides whatever coupling was set above. The function's target and bounds follow in
        // the last loop, when the record's address is known.
        parms.records[n].coupling = -3;
        fn->listIndex = j;
      }
    }
    switch (static_cast<FitParmKind>(e.kind)) {
      case FitParmKind::LayerParm: {
        double* address = nullptr;
        const char* name = nullptr;
        if (layer != nullptr && layer->FitParmAddress(e.parmIndex, &address, &name) != 0 &&
            address != nullptr) {
          parms.records[n].value = address;
          SetName(parms, n, "%s.%d%s", name != nullptr ? name : "", e.layerIndex, suffix);
        } else {
          Unknown(list, parms, n);
          SetName(parms, n, "?OTHER_%s", suffix);
        }
        ++parms.nfit;
        break;
      }
      case FitParmKind::ModelOption: {
        double* address = nullptr;
        const char* name = nullptr;
        if (e.modelIndex >= 0 && e.modelIndex < kModelCount &&
            ports::Model().OptionFitParm(e.modelIndex, e.parmIndex, &address, &name) != 0 &&
            address != nullptr) {
          parms.records[n].value = address;
          SetName(parms, n, "%s%s", name != nullptr ? name : "", suffix);
        } else {
          Unknown(list, parms, n);
          SetName(parms, n, "?MOPT_%s", suffix);
        }
        ++parms.nfit;
        break;
      }
      case FitParmKind::Thickness: {
        if (layer != nullptr) {
          parms.records[n].value = &layer->thickness;
          SetName(parms, n, "Thick.%d%s", e.layerIndex, suffix);
          // The list's step is replaced by 0.1 angstrom in the current thickness unit: 0.01 if one
          // unit is 10 angstroms. Layers other than 0 step downwards.
          const float stepA = static_cast<float>(0.1 / ThicknessToAngstrom(1.0));
          parms.records[n].step = e.layerIndex != 0 ? -stepA : stepA;
        } else {
          Unknown(list, parms, n);
          SetName(parms, n, "?OTHER_%s", suffix);
        }
        ++parms.nfit;
        break;
      }
      case FitParmKind::OptConstN:
      case FitParmKind::OptConstK: {
        const bool isN = e.kind == kKindN;
        const char* qname = isN ? nName : kName;
        // The preparation can succeed without making a table: it looks only for entries with
        // parmIndex 0, so an entry with another index may end up here as unknown.
        if (layer == nullptr ||
            FitLayerWvlTablePrepare(CalcCx(), wvls, &list, e.layerIndex, e.modelIndex) == 0 ||
            layer->gridTable == nullptr) {
          Unknown(list, parms, n);
          SetName(parms, n, "?OTHER_%s", suffix);
          ++parms.nfit;
          break;
        }
        // For names one record stands for the whole spectrum. It points at the first table entry
        // and its name carries no wavelength.
        if (mode == -2) {
          parms.records[n].value = isN ? &layer->gridTable[0].re : &layer->gridTable[0].im;
          SetName(parms, n, "%s.%d%s", qname, e.layerIndex, suffix);
          ++parms.nfit;
          break;
        }
        for (int w = 0; w < wvls.nwvl && w < layer->gridCount; ++w) {
          if (mode >= 0 && w != mode) continue;
          // Without a selection, or with none selected, the entry yields no record at all.
          if (wvls.wvlSelected == nullptr || wvls.wvlSelected[w] == 0) continue;
          // The first wavelength reuses record n and later ones take the records after it, so each
          // field has to be set again here.
          const int m = parms.nfit;
          parms.records[m].value = isN ? &layer->gridTable[w].re : &layer->gridTable[w].im;
          SetName(parms, m, "%s.%.5g.%d%s", qname, AngstromToSpectral(wvls.wvl[w]), e.layerIndex,
                  suffix);
          parms.records[m].wvl = wvls.wvl[w];
          parms.records[m].lower = e.lowerBound;
          parms.records[m].upper = e.upperBound;
          parms.records[m].step = (!isN && e.layerIndex == 0) ? 1e-8f : e.step;
          parms.records[m].mid = (e.lowerBound + e.upperBound) / 2.0f;
          parms.records[m].quarterRange = std::fabs(e.upperBound - e.lowerBound) / 4.0f;
          // Each wavelength is a free parameter of its own: the entry's coupling and function of
          // time, set in record n above, do not carry over.
          parms.records[m].coupling = -1;
          parms.records[m].factor = e.couplingFactor;
          parms.records[m].guesses = 1;
          parms.records[m].listIndex = j;
          parms.records[m].ftLink = -1;
          ++parms.nfit;
          // Leaves only the wavelength loop; the check after the switch then reports the lack of
          // room.
          if (!ExpandedRoom(parms)) break;
          // The table may have moved with a growth of the wavelength capacity.
          layer = LayerOf(problem, e.modelIndex, e.layerIndex);
          if (layer == nullptr || layer->gridTable == nullptr) break;
        }
        break;
      }
      case FitParmKind::AngleOffset:
        if (e.parmIndex >= 0 && e.parmIndex < kFitMaxAngles) {
          // The address lies in the problem's wavelength list rather than in a model, hence no
          // model suffix in the name.
          parms.records[n].value = &wvls.angleValue[e.parmIndex];
          SetName(parms, n, "Angle%d", e.parmIndex);
        } else {
          Unknown(list, parms, n);
          SetName(parms, n, "?ANGLE%d", e.parmIndex);
        }
        ++parms.nfit;
        break;
      case FitParmKind::Rate:
        // A rate without a layer inside the stack is dropped, not made unknown. The layer test
        // comes first because a layer that was found proves the model index valid.
        if (layer != nullptr && e.layerIndex < FitSourceModel(problem, e.modelIndex).layerCount) {
          parms.records[n].value = &layer->growthRate;
          SetName(parms, n, "Rate.%d%s", e.layerIndex, suffix);
          ++parms.nfit;
        }
        break;
      case FitParmKind::FtStoreParm: {
        double* address = nullptr;
        const char* name = nullptr;
        // Passes in the coupling worked out so far and takes back the one the store decides on.
        int status = parms.records[n].coupling;
        const int known = FtStore_ParamAddress(e.parmIndex, &address, &name, &status);
        parms.records[n].coupling = status;
        if (status == -4) break;  // the store is locked: not counted
        if (known != 0 && address != nullptr) {
          parms.records[n].value = address;
          SetName(parms, n, "%s.Ft", name != nullptr ? name : "");
        } else {
          Unknown(list, parms, n);
          SetName(parms, n, "?OTHER_Ft");
        }
        ++parms.nfit;
        break;
      }
      default:
        Unknown(list, parms, n);
        SetName(parms, n, "?TYPE%d_%s", e.kind, suffix);
        ++parms.nfit;
        break;
    }
    // Tested after each entry so that the next one finds record n free. The last entry is no
    // exception: with room for 50 and no growth possible, a 50th record already ends in the error.
    if (!ExpandedRoom(parms)) {
      if (FitParmCapacity.load() < FitParmLimits.abs_max)
        FitErrorReport(
            "Maximum # of fit parameters exceeded during expansion for fitting.  Use "
            "Global|Defaults menu item to increase memory allocation.");
      else
        FitErrorReport(
            "Absolute Maximum # of fit parameters exceeded during expansion for fitting.");
      // The records made so far stay counted, but the functions of time have not been given their
      // targets.
      return 0;
    }
  }
  // Runs after the expansion because only then are the addresses and positions final. Here
  // flatIndex is the position among the records, whereas listIndex is the one in the list.
  for (int i = 0; i < parms.nfit; ++i) {
    if (parms.records[i].coupling != -3) continue;
    if (TimeParmLayer* fn = FtStore_At(parms.records[i].ftLink)) {
      fn->target = parms.records[i].value;
      fn->lowerBound = parms.records[i].lower;
      fn->upperBound = parms.records[i].upper;
      fn->flatIndex = i;
    }
  }
  return 1;
}

int FitParmExpandNames(FitProblem& problem) { return FitParmExpand(problem, -2); }
int FitParmExpandAll(FitProblem& problem) { return FitParmExpand(problem, -1); }
// Here n must be 0 or more, since -1 and -2 would select the other modes.
int FitParmExpandAt(FitProblem& problem, int n) { return FitParmExpand(problem, n); }

double FitParmValueAt(const FitProblem& problem, int i) {
  const FitParmSet& parms = problem.parms;
  // An index out of range or a missing address gives 0.0, which a caller cannot tell from a
  // parameter whose value is zero.
  if (i < 0 || i >= parms.nfit || i >= static_cast<int>(parms.records.size()) ||
      parms.records[i].value == nullptr)
    return 0.0;
  return *parms.records[i].value;
}
