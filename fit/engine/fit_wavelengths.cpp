/*
 * Merges the data points of all slots, or the settings ranges when there are no points, into one
 * ascending wavelength list with its angles and time range. The build saves the old list, refills
 * the arrays in one pass over the points, sorts, and carries the layers' tables over from the
 * saved list. The selection is settled next, and the list is published to the program's context
 * last, because publishing copies the selection flags too. The list belongs to the caller, but the
 * data, the models, the settings ranges and the flag against nested builds are shared by the whole
 * program.
 */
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
#include "model/optics/layer_eval_state.h"
#include "model/optics/model.h"

namespace {

// Set for the length of a build, so that a call arriving from inside it, for instance through the
// range hook, returns at once instead of emptying the half-filled list.
bool g_building = false;

// Room for one more list wavelength: within the capacity and within the
// arrays themselves, which are resized first when the capacity has moved on
// without them; grows the wavelength capacity when full.
bool ListRoom(FitWvlList& l) {
  if (l.wvl == nullptr || l.wvlCapacity < WvlCapacity.load()) FitArraysAllocate();
  // Evaluated afresh at each use, since growing can change both the capacity and the size of the
  // arrays.
  const auto room = [&l] { return std::min(WvlCapacity.load(), l.wvlCapacity); };
  if (l.wvl != nullptr && l.nwvl < room()) return true;
  return GrowWavelengthCapacity(0) != 0 && l.wvl != nullptr && l.nwvl < room();
}

// Shifts the tail up from its end so that no entry is overwritten before it has moved. The caller
// must have had ListRoom succeed, as the last entry moves to index nwvl.
void InsertAt(FitWvlList& l, int at, float w) {
  for (int i = l.nwvl; i > at; --i) l.wvl[i] = l.wvl[i - 1];
  l.wvl[at] = w;
  ++l.nwvl;
}

// Carries every layer's per-wavelength table from the previous list onto the
// new one by linear interpolation.
void Reinterpolate(FitWvlList& l, int oldCount) {
  // wvlPrev must still hold the old wavelengths, in the order in which the tables were filled.
  if (oldCount <= 0 || l.wvlScratch == nullptr) return;
  for (int m = 0; m < kModelCount; ++m) {
    Model& model = Models[m];
    if (model.layers == nullptr) continue;
    for (int li = -model.backCount; li < model.layerCount; ++li) {
      LayerBase* layer = Model_Layer(model, li);
      if (layer == nullptr || layer->gridTable == nullptr) continue;
      const Complex* v = layer->gridTable;
      // A table may be shorter than the old list; entries count only where both a wavelength and a
      // value exist.
      const int usable = std::min(oldCount, layer->gridCount);
      if (usable <= 0) continue;
      for (int k = 0; k < l.nwvl; ++k) {
        if (usable == 1) {
          l.wvlScratch[k] = v[0];
          continue;
        }
        const float w = l.wvl[k];
        int lo = 0, hi = usable - 1;
        BisectAscending([&l](int i) { return l.wvlPrev[i]; }, w, lo, hi);
        // With old neighbours 5000 and 5010, a new 5004 gives f = 0.4: 0.6 of the lower value plus
        // 0.4 of the upper. Equal neighbours would divide by zero, so they give the lower value.
        const double span = static_cast<double>(l.wvlPrev[hi]) - l.wvlPrev[lo];
        const double f = span != 0.0 ? (w - l.wvlPrev[lo]) / span : 0.0;
        l.wvlScratch[k] = {v[lo].re + f * (v[hi].re - v[lo].re),
                           v[lo].im + f * (v[hi].im - v[lo].im)};
      }
      // The results wait in the scratch array until here because the table is still the source
      // while they are formed. The table is not enlarged, so wavelengths past gridCount get no
      // entry.
      const int write = std::min(l.nwvl, layer->gridCount);
      for (int k = 0; k < write; ++k) layer->gridTable[k] = l.wvlScratch[k];
    }
  }
}

}  // namespace

// The tolerance scales with a alone, so swapping the arguments can change the answer near the
// limit. The comparison is strict: a zero a gives 0 even when b is zero too.
int RelNearEqual(const float* a, const float* b) {
  return std::fabs(static_cast<double>(*a) * WvlTolerance) >
                 std::fabs(static_cast<double>(*a) - *b)
             ? 1
             : 0;
}

void FitWavelengths_PublishToCalc(const FitWvlList& l, CalcContext& cx) {
  WavelengthGridRecord& g = cx.WavelengthGrid;
  // A list without arrays publishes as empty.
  g.list.assign(l.wvl, l.wvl + (l.wvl != nullptr ? l.nwvl : 0));
  g.selected.resize(g.list.size());
  for (std::size_t i = 0; i < g.list.size(); ++i) g.selected[i] = l.wvlSelected[i];
  WavelengthGrid_Rebuild(cx);
}

// Returns the full count even when it exceeds room, of which the first room values are stored; a
// result above room tells the caller that out was too short.
int FitSelectedWavelengths(const FitWvlList& l, double* out, int room) {
  int n = 0;
  for (int i = 0; i < l.nwvl && l.wvlSelected != nullptr; ++i)
    if (l.wvlSelected[i] != 0) {
      if (n < room) out[n] = l.wvl[i];
      ++n;
    }
  return n;
}

void BuildWavelengthList(FitWvlList& l, int reinterpolate, const void* quiet) {
  if (g_building) return;
  g_building = true;
  if (quiet == nullptr) AppBusyHold();
  if (l.wvl == nullptr) FitArraysAllocate();
  int oldCount = 0;
  if (reinterpolate != 0) {
    // Taken before the count is cleared below; this copy is the source for Reinterpolate.
    oldCount = std::min(l.nwvl, WvlCapacity.load());
    std::copy(l.wvl, l.wvl + oldCount, l.wvlPrev);
  }
  l.nwvl = 0;
  l.nangles = 0;
  l.timeMax = -9e99;
  l.timeMin = 9e99;
  // r is the largest wavelength accepted so far and s the smallest. These starting values make a
  // first positive wavelength take the append branch and set both.
  float r = 0.0f;
  float s = 1e10f;
  // Swaps the settings themselves, not copies, so they stay in ascending order after the build.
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
      if (ListRoom(l)) {
        const float w = pt.wvl;
        // With a tolerance of 0.001 and r = 5000, 5006 is appended, while 5004 lies under the 5005
        // limit and falls through to the last branch, which drops it as a duplicate.
        if (w > (1.0 + t) * r) {
          l.wvl[l.nwvl++] = w;
          r = w;
          if (w < (1.0 - t) * s) s = w;
        } else if (w < (1.0 - t) * s) {
          InsertAt(l, 0, w);
          s = w;
        } else {
          // The neighbours lo < w <= hi.
          int lo = 0, hi = l.nwvl - 1;
          BisectAscending([&l](int i) { return l.wvl[i]; }, w, lo, hi);
          // Both gaps must exceed the tolerance. Between 5000 and 5020 at 0.001, 5010 is inserted,
          // its gaps of 10 being over 5.01, but 5004 counts as 5000. A single entry needs no
          // insertion, since the first two branches have already taken whatever lies outside its
          // tolerance.
          if (l.nwvl >= 2 && w - l.wvl[lo] > w * t && w * t < l.wvl[hi] - w) InsertAt(l, hi, w);
        }
        if (set.mode == kModeDynamic) l.dynSpectrumPoints = l.nwvl;
      } else {
        truncated = true;
      }
      if (l.nangles < kFitMaxAngles) {
        bool known = false;
        for (int a = 0; a < l.nangles; ++a)
          if (std::fabs(l.angleNominal[a] - pt.angle) < 0.0009f) known = true;
        if (!known) l.angleNominal[l.nangles++] = pt.angle;
      }
      l.timeMin = std::min(l.timeMin, static_cast<double>(pt.time));
      l.timeMax = std::max(l.timeMax, static_cast<double>(pt.time));
    }
  }
  if (!anyPoints) {
    l.timeMax = 1.0;
    l.timeMin = 0.0;
    // The 0.0001 lets the end angle in despite rounding in the repeated sums: 65 to 75 by 5 gives
    // 65, 70 and 75. A step of zero or less would never reach the end, hence the test on AngBy.
    for (double a = AngStart; a <= AngEnd + 0.0001 && l.nangles < kFitMaxAngles && AngBy > 0.0;
         a += AngBy)
      l.angleNominal[l.nangles++] = static_cast<float>(a);
    for (double w = WvlStart; w <= WvlEnd + 0.0001 && WvlBy > 0.0; w += WvlBy) {
      if (!ListRoom(l)) {
        truncated = true;
        break;
      }
      // The settings are in the spectral unit on display. In one that falls as wavelength rises,
      // such as photon energy, the entries arrive in descending order until the sort below.
      l.wvl[l.nwvl++] = static_cast<float>(SpectralToAngstrom(w));
    }
    for (int i = 0; i < l.nwvl; ++i) l.wvlSelected[i] = 1;
    l.wvlFirst = 0;
    l.wvlLast = l.nwvl - 1;
  }
  // At most five angles: sorted by insertion (GCC 12 reads std::sort's
  // unrolled first steps on this array as indexing past its end).
  for (int i = 1; i < l.nangles; ++i)
    for (int j = i; j > 0 && l.angleNominal[j] < l.angleNominal[j - 1]; --j)
      std::swap(l.angleNominal[j], l.angleNominal[j - 1]);
  std::sort(l.wvl, l.wvl + l.nwvl);
  // Copied after the sort so that selWvl and its indices agree with the final order.
  std::copy(l.wvl, l.wvl + l.nwvl, l.selWvl);
  for (int k = 0; k < l.nwvl; ++k) l.selWvlIndex[k] = k;
  l.nselWvl = l.nwvl;
  // Fitted angles fall back to the nominal ones at every rebuild.
  for (int a = 0; a < kFitMaxAngles; ++a) l.angleValue[a] = l.angleNominal[a];
  if (truncated || l.nwvl > WvlCapacity.load()) {
    l.nwvl = std::min(l.nwvl, WvlCapacity.load());
    if (WvlCapacity.load() < WvlLimits.abs_max)
      FitErrorReport(
          "Maximum # of wavelengths exceeded.  \n\nUse the 'Global Defaults Memory Allocation' "
          "option to increase the 'Maximum # of Wavelengths' parameter.");
    else
      FitErrorReport("Absolute maximum # of wavelengths exceeded.");
    if (quiet == nullptr) FitNoticeReport(FitMessageKind::WindowsStale);
  }
  if (reinterpolate != 0) {
    bool changed = oldCount != l.nwvl;
    // Compared exactly: an unchanged list leaves the tables as they are.
    for (int k = 0; !changed && k < l.nwvl; ++k) changed = l.wvl[k] != l.wvlPrev[k];
    if (changed) Reinterpolate(l, oldCount);
  }
  if (anyPoints) {
    // The range selection keeps the selection of a list built from data;
    // without one every wavelength takes part, as its default range does.
    if (DataFile_Hooks().reapplyRange != nullptr && quiet == nullptr) {
      DataFile_Hooks().reapplyRange();
    } else if (DataFile_Hooks().reapplyRange == nullptr) {
      for (int i = 0; i < l.nwvl; ++i) l.wvlSelected[i] = 1;
      l.wvlFirst = 0;
      l.wvlLast = l.nwvl - 1;
    }
  } else if (quiet == nullptr) {
    RangeCheck(l);
  }
  // The list is the program's: it goes to the program's context, whichever
  // context the calling thread computes with.
  FitWavelengths_PublishToCalc(l, TheCalcContext);
  g_building = false;
  if (quiet == nullptr) AppBusyUnhold();
}

int RangeCheck(FitWvlList& l) {
  // The request to skip is used up by one call, even if that call would have found nothing to
  // report.
  if (l.rangeCheckSuppressOnce != 0) {
    l.rangeCheckSuppressOnce = 0;
    return 0;
  }
  if (l.nwvl <= 0 || l.wvl == nullptr) return 0;
  // The stored range may come from a longer list, so it is brought within the present one before
  // indexing.
  const int first = std::clamp(l.wvlFirst, 0, l.nwvl - 1);
  const int last = std::clamp(l.wvlLast, 0, l.nwvl - 1);
  char line[400];
  std::snprintf(line, sizeof line, "Current selected spectral range: %.5g - %.5g %s\n",
                AngstromToSpectral(l.wvl[first]), AngstromToSpectral(l.wvl[last]),
                SpectralUnitSymbol());
  std::string text = line;
  text += "\nMaterials with limited Optical constants range:\n";
  int listed = 0;
  // The length is tested before a layer is added, so the text can pass 1800 by one entry and then
  // stops growing.
  for (int m = 0; m < kModelCount && text.size() <= 1800; ++m) {
    Model& model = Models[m];
    if (model.layers == nullptr) continue;
    for (int li = -model.backCount; li < model.layerCount && text.size() <= 1800; ++li) {
      LayerBase* layer = Model_Layer(model, li);
      if (layer == nullptr) {
        FitErrorReport("NULL layer detected in RangeCheck.");
        break;
      }
      // A layer that leaves these bounds untouched counts as covering 0 to 1e8 Angstrom.
      double range[2] = {0.0, 1e8};
      layer->GetWvlRange(range);
      // One Angstrom of slack: a table starting at 2000 accepts a selection from 1999 but is
      // listed for one from 1998.
      if (l.wvl[first] < range[0] - 1.0 || l.wvl[last] > range[1] + 1.0) {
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

// Resets counts, angles and times but keeps the allocated arrays for the next build.
void FitWavelengths_ResetForTests(FitWvlList& l) {
  g_building = false;
  l.nwvl = 0;
  l.nselWvl = 0;
  l.nangles = 0;
  l.wvlFirst = l.wvlLast = 0;
  for (int a = 0; a < kFitMaxAngles; ++a) {
    l.angleNominal[a] = 0.0f;
    l.angleValue[a] = 0.0f;
  }
  l.timeMin = 0.0;
  l.timeMax = 1.0;
  l.dynSpectrumPoints = 0;
  l.rangeCheckSuppressOnce = 0;
  TheCalcContext.WavelengthGrid = WavelengthGridRecord{};
}
