// Averaging windows: the sample positions and weights over which the model
// calculation averages a result across the spread of one input (thickness
// non-uniformity, bandwidth, angle spread). A window of width w gives 2*(w/2)+1
// points centred on 0, in units of the full spread, with weights summing to 1.
// Six window shapes exist, one global object each; three program-wide slots
// hold the shapes chosen by the settings, and each model names a slot and a
// width.
//
// Lists are built lazily, one per width, and handed out as shared pointers:
// a reselection drops the window's references, but a calculation that still
// holds a list keeps it alive until it lets go, so no list is freed under a
// running calculation.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One list of sample points.
struct WeightList {
  int count = 0;                  // number of points (0 when empty)
  std::vector<double> weights;    // sum 1 after normalisation
  std::vector<double> positions;  // in units of the spread; 0 is the centre
};
using WeightListPtr = std::shared_ptr<const WeightList>;

// Frees both arrays and sets the count to 0; for n > 0 allocates n weights and
// n positions (zero) and sets the count to n. Returns null, the count left 0,
// when the allocation fails.
WeightList* IntegrationWeights_Alloc(WeightList& list, int n);
void WeightList_Free(WeightList& list);

// The plain normalise: weights scaled to sum 1 (left alone when the sum is 0),
// then the point nearest the centre (the first on ties) exchanged with entry 0.
void IntegrationWeights_Normalise(WeightList& list);
// With at least two points and s = sum(weight * position^2) > 0, scales every
// position by sqrt(moment / s).
void IntegrationWeights_ScaleMoment(WeightList& list, double moment);

constexpr int kIntegrationMaxWidth = 201;
// Second moment of a uniform distribution of unit width, as the program has
// always written it (seven decimals, not 1/12).
constexpr double kIntegrationMoment = 0.0833333;

// A window shape (the plain rectangular one; the other shapes derive from it).
class IntegrationList_Class {
 public:
  IntegrationList_Class();
  virtual ~IntegrationList_Class();
  IntegrationList_Class(const IntegrationList_Class&) = delete;
  IntegrationList_Class& operator=(const IntegrationList_Class&) = delete;

  // The list of width |w| clamped to 1 ... 201, built on first request; null
  // when it cannot be built.
  virtual WeightListPtr IntegrationList_Get(int w);
  // Builds (again) the list of width |w| clamped to 1 ... 201: 2*(b/2)+1
  // points, filled for i = -n ... n in that order, then normalised.
  virtual WeightListPtr IntegrationList_Build(int w);
  // Position and weight of point i of a window of half-width n (n > 0).
  virtual void PointWeight(int i, int n, double& position, double& weight) const;
  // Normalises a freshly built list.
  virtual void Normalise(WeightList& list) const;

  const std::string& LongName() const { return long_name_; }
  const std::string& ShortName() const { return short_name_; }

  // Drops the window's cached lists (IntegrationWeights_FreeAll).
  void FreeAll();

 protected:
  IntegrationList_Class(const char* long_name, const char* short_name);
  static void IntegrationList_Normalise(WeightList& list);
  static void IntegrationList_NormaliseMoment(WeightList& list);

 private:
  static int ClampWidth(int w);

  std::string long_name_;   // up to 80 characters
  std::string short_name_;  // up to 20 characters, shown by the model options dialog
  std::mutex lists_lock_;   // a list is built by whichever thread first asks for its width
  std::array<WeightListPtr, kIntegrationMaxWidth + 1> lists_;  // by width; index 0 unused
};

void IntegrationWeights_FreeAll(IntegrationList_Class& window);

// "Simpson, Rectangular Window", the default window; differs from its base
// only in being the object chosen by every unknown window code.
class IntegrationListDefault_Class final : public IntegrationList_Class {
 public:
  IntegrationListDefault_Class() = default;
  ~IntegrationListDefault_Class() override;
};

class IntegrationListRect2_Class final : public IntegrationList_Class {
 public:
  IntegrationListRect2_Class();
  void PointWeight(int i, int n, double& position, double& weight) const override;
  void Normalise(WeightList& list) const override;
};

class IntegrationListTri_Class final : public IntegrationList_Class {
 public:
  IntegrationListTri_Class();
  void PointWeight(int i, int n, double& position, double& weight) const override;
};

class IntegrationListTri2_Class final : public IntegrationList_Class {
 public:
  IntegrationListTri2_Class();
  void PointWeight(int i, int n, double& position, double& weight) const override;
  void Normalise(WeightList& list) const override;
};

class IntegrationListGauss_Class final : public IntegrationList_Class {
 public:
  IntegrationListGauss_Class();
  void PointWeight(int i, int n, double& position, double& weight) const override;
};

class IntegrationListGauss2_Class final : public IntegrationList_Class {
 public:
  IntegrationListGauss2_Class();
  void PointWeight(int i, int n, double& position, double& weight) const override;
  void Normalise(WeightList& list) const override;
};

// The one object of each shape, for the life of the program.
extern IntegrationListDefault_Class IntegrationListDefault;
extern IntegrationListTri_Class IntegrationListTri;
extern IntegrationListGauss_Class IntegrationListGauss;
extern IntegrationListRect2_Class IntegrationListRect2;
extern IntegrationListTri2_Class IntegrationListTri2;
extern IntegrationListGauss2_Class IntegrationListGauss2;

// The window of a code: 1 triangular, 2 Gaussian, 3 rectangular #2,
// 4 triangular #2, 5 Gaussian #2, anything else the default rectangular one.
IntegrationList_Class& IntegrationListForCode(int code);

constexpr int kIntegrationSlotCount = 3;

// The three program-wide window slots.
struct IntegrationSlotsRecord {
  // From the settings file (key "ConvolutionIDs" of section "Mod").
  std::array<int, kIntegrationSlotCount> configured_codes = {3, 4, 5};
  // The window code of each slot: copied from the configured codes and
  // exchanged with the environment file.
  std::array<int, kIntegrationSlotCount> current_codes = {3, 4, 5};
  std::array<IntegrationList_Class*, kIntegrationSlotCount> windows = {};
  int slot_count = 0;           // 0 until the first IntegrationListSelect, then 3
  WeightListPtr single_point;   // position 0, weight 1
};
extern IntegrationSlotsRecord IntegrationSlots;

// (Re)makes the single-point list, chooses each slot's window from its code
// and drops that window's cached lists, then asks every model to fetch its
// averaging list again (ports::Model().RefreshAveragingLists,
// core/model_port.h).
void IntegrationListSelect();

// Empties every window's lists and puts the slots back to their start (tests).
void IntegrationWindows_ResetForTests();
