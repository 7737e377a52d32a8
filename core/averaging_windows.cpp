/*
 * Builds, normalises and caches weighted sample points for six window shapes, one list per width.
 * A request clamps its width, looks in the shape's cache under the lock and on a miss builds the
 * list: each point comes from the shape's virtual PointWeight, then its virtual Normalise scales
 * the weights, moves the centre to entry 0 and, for the "#2" shapes, fixes the second moment.
 * IntegrationListSelect must run before the three slots point at windows, and again after their
 * codes change.
 */
#include "core/averaging_windows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/model_port.h"

WeightList* IntegrationWeights_Alloc(WeightList& list, int n) {
  // Freed before the size check, so n <= 0 returns an empty list; null is kept for a failed
  // allocation.
  WeightList_Free(list);
  if (n <= 0) return &list;
  try {
    list.weights.assign(static_cast<std::size_t>(n), 0.0);
    list.positions.assign(static_cast<std::size_t>(n), 0.0);
  } catch (const std::bad_alloc&) {
    // The first array may already be filled when the second fails, so both are dropped.
    WeightList_Free(list);
    return nullptr;
  }
  list.count = n;
  return &list;
}

void WeightList_Free(WeightList& list) {
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<double>().swap(list.weights);
  std::vector<double>().swap(list.positions);
  list.count = 0;
}

void IntegrationWeights_Normalise(WeightList& list) {
  const int n = list.count;
  if (n <= 0) return;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += list.weights[i];
  const double factor = sum != 0.0 ? 1.0 / sum : 1.0;
  for (int i = 0; i < n; ++i) list.weights[i] *= factor;
  // The centre point goes first; the calculator relies on entry 0 being the
  // nominal (unshifted) value.
  int centre = 0;
  for (int i = 1; i < n; ++i) {
    if (std::fabs(list.positions[i]) < std::fabs(list.positions[centre])) centre = i;
  }
  // The list is no longer in ascending order afterwards: the default window at width 5 goes from
  // -0.5, -0.25, 0, 0.25, 0.5 to 0, -0.25, -0.5, 0.25, 0.5. Weights and positions must be
  // exchanged together.
  std::swap(list.weights[0], list.weights[centre]);
  std::swap(list.positions[0], list.positions[centre]);
}

void IntegrationWeights_ScaleMoment(WeightList& list, double moment) {
  if (list.count < 2) return;
  double s = 0.0;
  for (int i = 0; i < list.count; ++i) s += list.weights[i] * list.positions[i] * list.positions[i];
  // Written as a negation so that a NaN sum also leaves the positions alone.
  if (!(s > 0.0)) return;
  // Scaling positions by k multiplies the moment by k squared, hence the root. Rectangular #2 at
  // width 3 has positions 0 and ±1/3 with weights 1/3, so s = 0.0741, the scale is about 1.061 and
  // the outer points move to about ±0.354.
  const double scale = std::sqrt(moment / s);
  for (int i = 0; i < list.count; ++i) list.positions[i] *= scale;
}

// ---- IntegrationList_Class ----------------------------------------------

IntegrationList_Class::IntegrationList_Class()
    : IntegrationList_Class("Simpson, Rectangular Window", "Square, Orig.") {}

IntegrationList_Class::IntegrationList_Class(const char* long_name, const char* short_name)
    : long_name_(long_name), short_name_(short_name) {}

IntegrationList_Class::~IntegrationList_Class() = default;

// Keeps the result a valid index into lists_: 0 becomes 1, -5 becomes 5 and 500 becomes 201.
int IntegrationList_Class::ClampWidth(int w) {
  // abs of the most negative int is undefined; anything that wide clamps anyway.
  if (w < -kIntegrationMaxWidth) return kIntegrationMaxWidth;
  return std::clamp(std::abs(w), 1, kIntegrationMaxWidth);
}

WeightListPtr IntegrationList_Class::IntegrationList_Get(int w) {
  const int b = ClampWidth(w);
  {
    std::lock_guard<std::mutex> lock(lists_lock_);
    if (lists_[b]) return lists_[b];
  }
  // Called with the lock released, because the build takes the same non-recursive mutex. Two
  // threads may therefore build one width at once; the later list replaces the earlier in the
  // cache, and both callers hold a complete one.
  return IntegrationList_Build(b);
}

WeightListPtr IntegrationList_Class::IntegrationList_Build(int w) {
  const int b = ClampWidth(w);
  const int n = b / 2;  // widths 2k and 2k + 1 both give 2k + 1 points
  std::shared_ptr<WeightList> list;
  try {
    list = std::make_shared<WeightList>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (IntegrationWeights_Alloc(*list, 2 * n + 1) == nullptr) return nullptr;
  for (int i = -n; i <= n; ++i) {
    // Width 1 gives n = 0, where some shapes would divide by zero, so the single centre point is
    // set here.
    if (n <= 0) {
      list->positions[i + n] = 0.0;
      list->weights[i + n] = 1.0;
    } else {
      PointWeight(i, n, list->positions[i + n], list->weights[i + n]);
    }
  }
  Normalise(*list);
  // Publish the finished list only; a caller never sees one half built, and
  // whoever still holds an older list of this width keeps it.
  std::lock_guard<std::mutex> lock(lists_lock_);
  lists_[b] = list;
  return list;
}

void IntegrationList_Class::PointWeight(int i, int n, double& position, double& weight) const {
  // The end points lie exactly at ±0.5, whatever n is.
  position = static_cast<double>(i) / (2.0 * n);
  weight = 1.0;
}

void IntegrationList_Class::Normalise(WeightList& list) const { IntegrationList_Normalise(list); }

void IntegrationList_Class::IntegrationList_Normalise(WeightList& list) {
  IntegrationWeights_Normalise(list);
}

void IntegrationList_Class::IntegrationList_NormaliseMoment(WeightList& list) {
  IntegrationWeights_Normalise(list);
  IntegrationWeights_ScaleMoment(list, kIntegrationMoment);
}

void IntegrationList_Class::FreeAll() {
  std::lock_guard<std::mutex> lock(lists_lock_);
  for (auto& list : lists_) list.reset();
}

void IntegrationWeights_FreeAll(IntegrationList_Class& window) { window.FreeAll(); }

IntegrationListDefault_Class::~IntegrationListDefault_Class() = default;

// ---- The other shapes ---------------------------------------------------

IntegrationListRect2_Class::IntegrationListRect2_Class()
    : IntegrationList_Class("Simpson, Rectangular#2 Window", "Square") {}

void IntegrationListRect2_Class::PointWeight(int i, int n, double& position,
                                             double& weight) const {
  // Points sit at the centres of 2n + 1 equal cells across -0.5 to 0.5, so the ends stay inside:
  // ±0.4 for n = 2.
  position = static_cast<double>(i) / (2.0 * n + 1.0);
  weight = 1.0;
}

void IntegrationListRect2_Class::Normalise(WeightList& list) const {
  IntegrationList_NormaliseMoment(list);
}

IntegrationListTri_Class::IntegrationListTri_Class()
    : IntegrationList_Class("Simpson, Triangular Window", "Triangular, Orig.") {}

void IntegrationListTri_Class::PointWeight(int i, int n, double& position, double& weight) const {
  position = static_cast<double>(i) / n;
  // The added 1 keeps the end points from weighing nothing: n = 2 gives 1, 2, 3, 2, 1 before
  // normalising.
  weight = static_cast<double>(n + 1 - std::abs(i));
}

IntegrationListTri2_Class::IntegrationListTri2_Class()
    : IntegrationList_Class("Simpson, Triangular Window#2", "Triangular") {}

void IntegrationListTri2_Class::PointWeight(int i, int n, double& position,
                                            double& weight) const {
  // |x| stays below 1, so no weight reaches 0: n = 2 gives positions 0, ±0.4, ±0.8 with weights 1,
  // 0.6, 0.2.
  const double x = 2.0 * i / (2.0 * n + 1.0);
  position = x;
  weight = 1.0 - std::fabs(x);
}

void IntegrationListTri2_Class::Normalise(WeightList& list) const {
  IntegrationList_NormaliseMoment(list);
}

IntegrationListGauss_Class::IntegrationListGauss_Class()
    : IntegrationList_Class("Simpson, Gaussian Window", "Gaussian, Orig.") {}

void IntegrationListGauss_Class::PointWeight(int i, int n, double& position,
                                             double& weight) const {
  const double x = static_cast<double>(i) / n;
  position = x;
  // At the ends x = ±1, where the weight has fallen to exp(-4), about 0.018 of the centre's.
  weight = std::exp(-4.0 * x * x);
}

IntegrationListGauss2_Class::IntegrationListGauss2_Class()
    : IntegrationList_Class("Simpson, Gaussian Window#2", "Gaussian") {}

void IntegrationListGauss2_Class::PointWeight(int i, int n, double& position,
                                              double& weight) const {
  // Same spacing as the second triangular window; for n = 2 the ends are at ±0.8 before the moment
  // scaling.
  const double x = 2.0 * i / (2.0 * n + 1.0);
  position = x;
  weight = std::exp(-4.0 * x * x);
}

void IntegrationListGauss2_Class::Normalise(WeightList& list) const {
  IntegrationList_NormaliseMoment(list);
}

// ---- Global objects and slots -------------------------------------------

IntegrationListDefault_Class IntegrationListDefault;
IntegrationListTri_Class IntegrationListTri;
IntegrationListGauss_Class IntegrationListGauss;
IntegrationListRect2_Class IntegrationListRect2;
IntegrationListTri2_Class IntegrationListTri2;
IntegrationListGauss2_Class IntegrationListGauss2;

IntegrationSlotsRecord IntegrationSlots;

IntegrationList_Class& IntegrationListForCode(int code) {
  switch (code) {
    case 1: return IntegrationListTri;
    case 2: return IntegrationListGauss;
    case 3: return IntegrationListRect2;
    case 4: return IntegrationListTri2;
    case 5: return IntegrationListGauss2;
    default: return IntegrationListDefault;
  }
}

void IntegrationListSelect() {
  auto single = std::make_shared<WeightList>();
  IntegrationWeights_Alloc(*single, 1);
  single->positions[0] = 0.0;
  single->weights[0] = 1.0;
  IntegrationSlots.single_point = std::move(single);
  IntegrationSlots.slot_count = kIntegrationSlotCount;
  for (int slot = 0; slot < kIntegrationSlotCount; ++slot) {
    // Slots with equal codes share one window object and so its cache; emptying it twice does no
    // harm.
    IntegrationList_Class& window = IntegrationListForCode(IntegrationSlots.current_codes[slot]);
    IntegrationSlots.windows[slot] = &window;
    IntegrationWeights_FreeAll(window);
  }
  // Comes last, so that lists are fetched again only once every slot has its new window.
  ports::Model().RefreshAveragingLists();
}

void IntegrationWindows_ResetForTests() {
  // Code 0 reaches the default window, so 0 to 5 covers all six objects.
  for (int code = 0; code <= 5; ++code) IntegrationListForCode(code).FreeAll();
  // The slots' window pointers are null again until the next IntegrationListSelect.
  IntegrationSlots = IntegrationSlotsRecord{};
}
