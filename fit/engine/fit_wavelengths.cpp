#include "fit/engine/fit_wavelengths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/app_busy.h"
#include "core/bisect.h"
#include "fit/engine/fit_messages.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "model/layer_eval_state.h"
#include "model/model.h"

int FitWvlFirst = 0;
int FitWvlLast = 0;
float FitAngleNominal[kFitMaxAngles] = {};
double FitAngleValue[kFitMaxAngles] = {};
double FitTimeMin = 0.0;
double FitTimeMax = 1.0;
int DynSpectrumPoints = 0;
int RangeCheckSuppressOnce = 0;

namespace {

bool g_building = false;

// Room for one more list entry; grows the wavelength capacity when full.
// Room for one more list wavelength: within the capacity and within the
// arrays themselves, which are resized first when the capacity has moved on
// without them.
bool ListRoom() {
  if (FitWvl == nullptr || FitWvlArrayCapacity() < WvlCapacity.load()) FitArraysAllocate();
  const auto room = [] { return std::min(WvlCapacity.load(), FitWvlArrayCapacity()); };
  if (FitWvl != nullptr && FitNWvl < room()) return true;
  return GrowWavelengthCapacity(0) != 0 && FitWvl != nullptr && FitNWvl < room();
}

void InsertAt(int at, float w) {
  for (int i = FitNWvl; i > at; --i) FitWvl[i] = FitWvl[i - 1];
  FitWvl[at] = w;
  ++FitNWvl;
}

// Carries every layer's per-wavelength table from the previous list onto the
// new one by linear interpolation.
void Reinterpolate(int oldCount) {
  if (oldCount <= 0 || FitWvlScratch == nullptr) return;
  for (int m = 0; m < kModelCount; ++m) {
    Model& model = Models[m];
    if (model.layers == nullptr) continue;
    for (int li = -model.backCount; li < model.layerCount; ++li) {
      LayerBase* layer = Model_Layer(model, li);
      if (layer == nullptr || layer->gridTable == nullptr) continue;
      const Complex* v = layer->gridTable;
      const int usable = std::min(oldCount, layer->gridCount);
      if (usable <= 0) continue;
      for (int k = 0; k < FitNWvl; ++k) {
        if (usable == 1) {
          FitWvlScratch[k] = v[0];
          continue;
        }
        const float w = FitWvl[k];
        int lo = 0, hi = usable - 1;
        BisectAscending([](int i) { return FitWvlPrev[i]; }, w, lo, hi);
        const double span = static_cast<double>(FitWvlPrev[hi]) - FitWvlPrev[lo];
        const double f = span != 0.0 ? (w - FitWvlPrev[lo]) / span : 0.0;
        FitWvlScratch[k] = {v[lo].re + f * (v[hi].re - v[lo].re), v[lo].im + f * (v[hi].im - v[lo].im)};
      }
      const int write = std::min(FitNWvl, layer->gridCount);
      for (int k = 0; k < write; ++k) layer->gridTable[k] = FitWvlScratch[k];
    }
  }
}

}  // namespace

int RelNearEqual(const float* a, const float* b) {
  return std::fabs(static_cast<double>(*a) * WvlTolerance) >
                 std::fabs(static_cast<double>(*a) - *b)
             ? 1
             : 0;
}

void FitWavelengths_PublishToCalc(CalcContext& cx) {
  WavelengthGridRecord& g = cx.WavelengthGrid;
  g.list.assign(FitWvl, FitWvl + (FitWvl != nullptr ? FitNWvl : 0));
  g.selected.resize(g.list.size());
  for (std::size_t i = 0; i < g.list.size(); ++i) g.selected[i] = FitWvlSelected[i];
  WavelengthGrid_Rebuild(cx);
}

int FitSelectedWavelengths(double* out, int room) {
  int n = 0;
  for (int i = 0; i < FitNWvl && FitWvlSelected != nullptr; ++i)
    if (FitWvlSelected[i] != 0) {
      if (n < room) out[n] = FitWvl[i];
      ++n;
    }
  return n;
}

void BuildWavelengthList(int reinterpolate, const void* quiet) {
  if (g_building) return;
  g_building = true;
  if (quiet == nullptr) AppBusyHold();
  if (FitWvl == nullptr) FitArraysAllocate();
  int oldCount = 0;
  if (reinterpolate != 0) {
    oldCount = std::min(FitNWvl, WvlCapacity.load());
    std::copy(FitWvl, FitWvl + oldCount, FitWvlPrev);
  }
  FitNWvl = 0;
  FitNAngles = 0;
  FitTimeMax = -9e99;
  FitTimeMin = 9e99;
  float r = 0.0f;
  float s = 1e10f;
  if (WvlStart > WvlEnd) std::swap(WvlStart, WvlEnd);
  const double t = WvlTolerance;
  bool anyPoints = false;
  bool truncated = false;
  for (int slot = 0; slot < kDataSlots; ++slot) {
    const DataSet& set = ExpData[slot];
    if (set.points == nullptr) continue;
    for (int p = 0; p < set.numPoints && p < DataPointCapacity.load(); ++p) {
      const DataPoint& pt = set.points[p];
      anyPoints = true;
      if (ListRoom()) {
        const float w = pt.wvl;
        if (w > (1.0 + t) * r) {
          FitWvl[FitNWvl++] = w;
          r = w;
          if (w < (1.0 - t) * s) s = w;
        } else if (w < (1.0 - t) * s) {
          InsertAt(0, w);
          s = w;
        } else {
          // The neighbours lo < w <= hi.
          int lo = 0, hi = FitNWvl - 1;
          BisectAscending([](int i) { return FitWvl[i]; }, w, lo, hi);
          if (FitNWvl >= 2 && w - FitWvl[lo] > w * t && w * t < FitWvl[hi] - w) InsertAt(hi, w);
        }
        if (set.mode == kModeDynamic) DynSpectrumPoints = FitNWvl;
      } else {
        truncated = true;
      }
      if (FitNAngles < kFitMaxAngles) {
        bool known = false;
        for (int a = 0; a < FitNAngles; ++a)
          if (std::fabs(FitAngleNominal[a] - pt.angle) < 0.0009f) known = true;
        if (!known) FitAngleNominal[FitNAngles++] = pt.angle;
      }
      FitTimeMin = std::min(FitTimeMin, static_cast<double>(pt.time));
      FitTimeMax = std::max(FitTimeMax, static_cast<double>(pt.time));
    }
  }
  if (!anyPoints) {
    FitTimeMax = 1.0;
    FitTimeMin = 0.0;
    for (double a = AngStart; a <= AngEnd + 0.0001 && FitNAngles < kFitMaxAngles && AngBy > 0.0;
         a += AngBy)
      FitAngleNominal[FitNAngles++] = static_cast<float>(a);
    for (double w = WvlStart; w <= WvlEnd + 0.0001 && WvlBy > 0.0; w += WvlBy) {
      if (!ListRoom()) {
        truncated = true;
        break;
      }
      FitWvl[FitNWvl++] = static_cast<float>(SpectralToAngstrom(w));
    }
    for (int i = 0; i < FitNWvl; ++i) FitWvlSelected[i] = 1;
    FitWvlFirst = 0;
    FitWvlLast = FitNWvl - 1;
  }
  // At most five angles: sorted by insertion (GCC 12 reads std::sort's
  // unrolled first steps on this array as indexing past its end).
  for (int i = 1; i < FitNAngles; ++i)
    for (int j = i; j > 0 && FitAngleNominal[j] < FitAngleNominal[j - 1]; --j)
      std::swap(FitAngleNominal[j], FitAngleNominal[j - 1]);
  std::sort(FitWvl, FitWvl + FitNWvl);
  std::copy(FitWvl, FitWvl + FitNWvl, FitSelWvl);
  for (int k = 0; k < FitNWvl; ++k) FitSelWvlIndex[k] = k;
  FitNSelWvl = FitNWvl;
  for (int a = 0; a < kFitMaxAngles; ++a) FitAngleValue[a] = FitAngleNominal[a];
  if (truncated || FitNWvl > WvlCapacity.load()) {
    FitNWvl = std::min(FitNWvl, WvlCapacity.load());
    if (WvlCapacity.load() < WvlLimits.abs_max)
      FitErrorReport(
          "Maximum # of wavelengths exceeded.  \n\nUse the 'Global Defaults Memory Allocation' "
          "option to increase the 'Maximum # of Wavelengths' parameter.");
    else
      FitErrorReport("Absolute maximum # of wavelengths exceeded.");
    if (quiet == nullptr) FitNoticeReport(FitMessageKind::WindowsStale);
  }
  if (reinterpolate != 0) {
    bool changed = oldCount != FitNWvl;
    for (int k = 0; !changed && k < FitNWvl; ++k) changed = FitWvl[k] != FitWvlPrev[k];
    if (changed) Reinterpolate(oldCount);
  }
  if (anyPoints) {
    // The range selection keeps the selection of a list built from data;
    // without one every wavelength takes part, as its default range does.
    if (DataFile_Hooks().reapplyRange != nullptr && quiet == nullptr) {
      DataFile_Hooks().reapplyRange();
    } else if (DataFile_Hooks().reapplyRange == nullptr) {
      for (int i = 0; i < FitNWvl; ++i) FitWvlSelected[i] = 1;
      FitWvlFirst = 0;
      FitWvlLast = FitNWvl - 1;
    }
  } else if (quiet == nullptr) {
    RangeCheck();
  }
  // The list is the program's: it goes to the program's context, whichever
  // context the calling thread computes with.
  FitWavelengths_PublishToCalc(TheCalcContext);
  g_building = false;
  if (quiet == nullptr) AppBusyUnhold();
}

int RangeCheck() {
  if (RangeCheckSuppressOnce != 0) {
    RangeCheckSuppressOnce = 0;
    return 0;
  }
  if (FitNWvl <= 0 || FitWvl == nullptr) return 0;
  const int first = std::clamp(FitWvlFirst, 0, FitNWvl - 1);
  const int last = std::clamp(FitWvlLast, 0, FitNWvl - 1);
  char line[400];
  std::snprintf(line, sizeof line, "Current selected spectral range: %.5g - %.5g %s\n",
                AngstromToSpectral(FitWvl[first]), AngstromToSpectral(FitWvl[last]),
                SpectralUnitSymbol());
  std::string text = line;
  text += "\nMaterials with limited Optical constants range:\n";
  int listed = 0;
  for (int m = 0; m < kModelCount && text.size() <= 1800; ++m) {
    Model& model = Models[m];
    if (model.layers == nullptr) continue;
    for (int li = -model.backCount; li < model.layerCount && text.size() <= 1800; ++li) {
      LayerBase* layer = Model_Layer(model, li);
      if (layer == nullptr) {
        FitErrorReport("NULL layer detected in RangeCheck.");
        break;
      }
      double range[2] = {0.0, 1e8};
      layer->GetWvlRange(range);
      if (FitWvl[first] < range[0] - 1.0 || FitWvl[last] > range[1] + 1.0) {
        std::snprintf(line, sizeof line, "\n\t%s: %.5g - %.5g %s", layer->LayerName(),
                      AngstromToSpectral(range[0]), AngstromToSpectral(range[1]),
                      SpectralUnitSymbol());
        text += line;
        ++listed;
      }
    }
  }
  if (listed == 0) return 0;
  text += "\n\nWarning: Material optical constants will be extrapolated";
  FitInfoReport(text.c_str());
  return 1;
}

void FitWavelengths_ResetForTests() {
  g_building = false;
  FitNWvl = 0;
  FitNSelWvl = 0;
  FitNAngles = 0;
  FitWvlFirst = FitWvlLast = 0;
  for (int a = 0; a < kFitMaxAngles; ++a) {
    FitAngleNominal[a] = 0.0f;
    FitAngleValue[a] = 0.0f;
  }
  FitTimeMin = 0.0;
  FitTimeMax = 1.0;
  DynSpectrumPoints = 0;
  RangeCheckSuppressOnce = 0;
  TheCalcContext.WavelengthGrid = WavelengthGridRecord{};
}
