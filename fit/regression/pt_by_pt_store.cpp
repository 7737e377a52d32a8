#include "fit/regression/pt_by_pt_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/tracked_memory.h"
#include "fit/engine/fit_arrays.h"

int PtByPtCount = 0;
int PtByPtCapacity = 8;
int PtByPtPredictPoints = 1;

int* PtByPtPointIndex = nullptr;
char** PtByPtName = nullptr;
float** PtByPtValue = nullptr;
float** PtByPtError = nullptr;

// Nested so that a unity build's other sources' helpers of the same names
// never meet these.
namespace {
namespace pt_store {

// The blocks under the three row tables, and the sizes they were made for.
char* g_nameBlock = nullptr;
float* g_valueBlock = nullptr;
float* g_errorBlock = nullptr;
int g_points = 0;
int g_rows = 0;

// A whole-memory reset takes the blocks back: the pointers go too. Every
// commit registers it, since the store may be made before the engine's
// arrays are.
void ForgetOnReset() { OnTrackedMemoryReset(&PtByPtStore_ResetForTests); }

void Mark(double code) { AllocProgressMarker = code; }

// A fresh zero-filled block of n elements.
template <typename T>
T* Commit(long n) {
  ForgetOnReset();
  if (n < 1) n = 1;
  return static_cast<T*>(VirtualAllocRetry(sizeof(T) * static_cast<std::size_t>(n)));
}

// The columns and rows the store holds now, both 0 while a block is
// missing.
struct Held {
  int points = 0;
  int rows = 0;
};
Held HeldNow() {
  const bool all = PtByPtPointIndex != nullptr && PtByPtName != nullptr && g_nameBlock != nullptr &&
                   PtByPtValue != nullptr && PtByPtError != nullptr && g_valueBlock != nullptr &&
                   g_errorBlock != nullptr;
  return all ? Held{g_points, g_rows} : Held{};
}

// The engine's growth: the store for the data points at its own row count.
void SizeForGrowth(int points) { PtByPtArraysAllocate(points, PtByPtCapacity); }

// Forgetting the fit state drops the stored results.
void ForgetResults() { PtByPtCount = 0; }

}  // namespace pt_store
}  // namespace

void PtByPtArraysAllocate(int points, int parms) {
  pt_store::Mark(101.0);
  const int dataCap = DataPointCapacity.load();
  if (dataCap > 9) points = std::clamp(points, 10, dataCap);
  if (PtByPtCapacity > 5) parms = std::clamp(parms, 6, PtByPtCapacity);
  if (points < 1) points = 1;
  if (parms < 0) parms = 0;
  const int rows = parms + 1;
  const pt_store::Held before = pt_store::HeldNow();
  if (before.points == points && before.rows == rows) return;
  pt_store::Mark(101.01);
  // Every new block is made before an old one is touched, and what the
  // store holds is read only once they all are: a commit short of memory
  // shrinks the data first, whose growth makes this store anew at the
  // smaller size inside the commit. A block that cannot be had leaves the
  // store as it was, every block as large as the recorded sizes say.
  using pt_store::Commit;
  int* index = Commit<int>(points);
  char* names = Commit<char>(static_cast<long>(rows) * kFitParmNameSize);
  char** nameRows = Commit<char*>(rows);
  float* values = Commit<float>(static_cast<long>(points) * rows);
  float* errors = Commit<float>(static_cast<long>(points) * rows);
  float** valueRows = Commit<float*>(rows);
  float** errorRows = Commit<float*>(rows);
  const void* fresh[] = {index, names, nameRows, values, errors, valueRows, errorRows};
  if (std::find(std::begin(fresh), std::end(fresh), nullptr) != std::end(fresh)) {
    for (const void* p : fresh) VirtualFreeTracked(const_cast<void*>(p));
    return;
  }
  pt_store::Mark(101.02);
  for (int r = 0; r < rows; ++r) {
    nameRows[r] = names + static_cast<long>(r) * kFitParmNameSize;
    valueRows[r] = values + static_cast<long>(r) * points;
    errorRows[r] = errors + static_cast<long>(r) * points;
  }
  const pt_store::Held held = pt_store::HeldNow();
  const int keepRows = std::min(held.rows, rows);
  const int keepPoints = std::max(0, std::min({PtByPtCount, held.points, points}));
  if (held.points > 0) {
    std::memcpy(index, PtByPtPointIndex,
                sizeof(int) * static_cast<std::size_t>(std::min(held.points, points)));
    std::memcpy(names, pt_store::g_nameBlock,
                static_cast<std::size_t>(keepRows) * kFitParmNameSize);
  }
  for (int r = 0; r < keepRows; ++r) {
    std::memcpy(valueRows[r], PtByPtValue[r], sizeof(float) * static_cast<std::size_t>(keepPoints));
    std::memcpy(errorRows[r], PtByPtError[r], sizeof(float) * static_cast<std::size_t>(keepPoints));
  }
  pt_store::Mark(101.04);
  VirtualFreeTracked(PtByPtPointIndex);
  PtByPtPointIndex = index;
  ReplaceTrackedTable(pt_store::g_nameBlock, PtByPtName, names, nameRows);
  ReplaceTrackedTable(pt_store::g_valueBlock, PtByPtValue, values, valueRows);
  ReplaceTrackedTable(pt_store::g_errorBlock, PtByPtError, errors, errorRows);
  pt_store::g_points = points;
  pt_store::g_rows = rows;
}

int PtByPtPointCapacity() { return pt_store::g_points; }
int PtByPtRowCapacity() { return pt_store::g_rows; }

void PtByPtPredictStart(FitParmSet& parms, int col) {
  int n = PtByPtPredictPoints;
  if (col <= 0 || n <= 0 || PtByPtValue == nullptr) return;
  n = std::min(n, col);
  // The store holds one row per parameter it was made for; rows beyond it
  // have no history to predict from.
  const int rows = std::min(parms.nfit, pt_store::g_rows);
  if (col > pt_store::g_points) return;
  for (int i = 0; i < rows; ++i) {
    if (i >= static_cast<int>(parms.records.size()) || parms.records[i].value == nullptr) continue;
    const float* y = PtByPtValue[i];
    double value;
    if (n == 1) {
      value = y[col - 1];
    } else {
      double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
      for (int x = 0; x < n; ++x) {
        const double v = y[col - n + x];
        sx += x;
        sy += v;
        sxy += x * v;
        sxx += static_cast<double>(x) * x;
      }
      const double b = n * sxx - sx * sx;
      value = ((static_cast<double>(n) * n - sx) * (n * sxy - sx * sy) + b * sy) / (n * b);
    }
    *parms.records[i].value = value;
  }
}

void PtByPtStore_Install() {
  SetPtByPtStoreHook(
      {&pt_store::SizeForGrowth, &pt_store::ForgetResults, &PtByPtStore_ResetForTests});
}

void PtByPtStore_ResetForTests() {
  auto release = [](auto*& p) {
    VirtualFreeTracked(p);
    p = nullptr;
  };
  release(PtByPtPointIndex);
  release(PtByPtName);
  release(pt_store::g_nameBlock);
  release(PtByPtValue);
  release(PtByPtError);
  release(pt_store::g_valueBlock);
  release(pt_store::g_errorBlock);
  pt_store::g_points = 0;
  pt_store::g_rows = 0;
  PtByPtCount = 0;
  PtByPtCapacity = 8;
  PtByPtPredictPoints = 1;
}
