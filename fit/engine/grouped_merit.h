// The grouped merit, the default merit of the main regression. Before a fit
// or an MSE calculation alpha_pack_prep copies the selected points of every
// slot into a work set, converts them once into the fit representation with
// their weights, sorts them and splits them into groups that share a
// wavelength (or, with the transformed part on, a data type, angle, time
// and stamp). alpha_pack then evaluates the model group by group: the plain
// chi-square of the residuals, the chi-square of the group transform's
// channels weighted by the transform's weight when the transformed part is on, and, on
// request, the curvature matrix and gradient from forward differences taken
// one parameter at a time over a whole group, so that consecutive model
// evaluations stay at one wavelength and reuse the layers' caches; a film's
// thickness column is taken in closed form instead where the point
// calculation gives it (fit/engine/thickness_columns.h).
#pragma once

#include <vector>

#include "data/data_set.h"
#include "fit/engine/group_transform.h"

struct FitProblem;

// Failure values beside those of merit.h.
inline constexpr double kMeritChiNegative = 1.21e99;
inline constexpr double kMeritChiNotFinite = 1.22e99;
inline constexpr double kMeritMseNotFinite = 1.23e99;

// The work copy of one slot (each problem keeps one a slot, in its merit
// work's grouped scratch).
struct FitWorkSlot {
  DataSet header{};                  // the experimental set's header, points = work.data()
  std::vector<DataPoint> work;       // the selected points, in fit representation
  std::vector<int> origin;           // index of each work point in the experimental set
  std::vector<int> order;            // work-point indices in sorted order
  std::vector<int> groupId;          // group number per sorted position, plus a closing entry
  std::vector<int> groupFlags;       // calculation flags per sorted position
  std::vector<unsigned char> values; // value count per sorted position (1..3)
  // Empty, keeping the arrays' memory.
  void Clear() {
    header = DataSet{};
    for (std::vector<int>* v : {&origin, &order, &groupId, &groupFlags}) v->clear();
    work.clear();
    values.clear();
  }
};

// 1 when points were prepared, 0 when nothing is selected, -1 when the data
// capacity could not grow to hold them (the run is then aborted; the caller
// says so with kMeritPrepareNoMemory).
int alpha_pack_prep(FitProblem& problem, int mode, int index);
inline constexpr const char* kMeritPrepareNoMemory =
    "Unable to allocate enough memory to prepare fit.";
int MeritPrepare(FitProblem& problem, int mode, int index);
// The merit of the problem, with its merit work (its transform settings and
// arrays).
double alpha_pack(FitProblem& problem, double** alpha, double* beta, int mode, int index,
                  int amode);
// The merit the work chooses: the point-by-point AccumulateFitArrays of
// merit.h when it asks for the old merit, else alpha_pack.
double MeritEvaluate(FitProblem& problem, double** alpha, double* beta, int mode, int index,
                     int amode);

// What the merit writes of the transform's graph, as events (the
// application turns them into data sets, fit/regression/merit_data_sets.h):
// both sets of a slot emptied, or a copy of a pattern point appended to a
// slot's measured or generated set at a new place and values (a channel's
// value, or a pair of coefficients).
struct MeritDataEvent {
  enum class Kind { Clear, Append };
  Kind kind = Kind::Clear;
  int slot = 0;
  bool generated = false;              // Append: into the generated set
  const DataPoint* pattern = nullptr;  // Append: the point the new one copies
  float wvl = 0.0f;                    // Append: the new point's wavelength and angle
  float angle = 0.0f;
  double value1 = 0.0;  // Append: its two values
  double value2 = 0.0;
};
using MeritDataSink = void (*)(const MeritDataEvent&);
// The sink of the merit's events (start-up); null: none, nothing written.
void SetMeritDataSink(MeritDataSink sink);

// Unsets the data sink and the tests' switch below, and stops the pool
// (tests; the work sets go with their problem).
void GroupedMerit_ResetForTests();
// Tests: with `on`, every slot is computed group by group on the fit's
// thread, never in the pool's passes (the reference the passes must match;
// the reset turns it off).
void GroupedMerit_GroupsOnlyForTests(bool on);
// Tests: with `on`, every free parameter's column of the curvature is taken
// by finite differences, a film's thickness too (which otherwise has its
// derivatives in closed form where the point calculation gives them; the
// reset turns it off).
void GroupedMerit_DifferencesOnlyForTests(bool on);
// Tests: how many times a curvature took the closed-form thickness columns
// its slot's last pass of values carried, instead of computing them (the
// reset sets it to zero).
int GroupedMerit_CarriedColumnsForTests();
