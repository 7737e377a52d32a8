#include "fit/regression/pt_by_pt_store.h"

#include <algorithm>
#include <cstring>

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

// Resizes a tracked block to n elements keeping the contents; false (the
// old block kept) when it cannot be had.
template <typename T>
bool Resize(T*& block, long n) {
  ForgetOnReset();
  if (n < 1) n = 1;
  void* fresh = VirtualReallocTracked(block, sizeof(T) * static_cast<std::size_t>(n), 1);
  if (fresh == nullptr) return false;
  block = static_cast<T*>(fresh);
  return true;
}

// A fresh zero-filled block of n elements.
template <typename T>
T* Commit(long n) {
  ForgetOnReset();
  if (n < 1) n = 1;
  return static_cast<T*>(VirtualAllocRetry(sizeof(T) * static_cast<std::size_t>(n)));
}

void Free(void* block) {
  if (block != nullptr) VirtualFreeTracked(block);
}

// Two fresh blocks of n floats and two row tables of `rows` pointers, all
// four or none.
bool CommitTwoTables(long n, int rows, float*& a, float*& b, float**& aRows, float**& bRows) {
  a = Commit<float>(n);
  b = Commit<float>(n);
  aRows = Commit<float*>(rows);
  bRows = Commit<float*>(rows);
  if (a != nullptr && b != nullptr && aRows != nullptr && bRows != nullptr) return true;
  for (void* p : {static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(aRows),
                  static_cast<void*>(bRows)})
    Free(p);
  return false;
}

// A table's block and row pointers replaced by new ones, the old freed.
void Replace(float*& block, float**& rows, float* newBlock, float** newRows) {
  Free(block);
  Free(rows);
  block = newBlock;
  rows = newRows;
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
  const bool all = PtByPtPointIndex != nullptr && PtByPtName != nullptr &&
                   pt_store::g_nameBlock != nullptr && PtByPtValue != nullptr &&
                   PtByPtError != nullptr && pt_store::g_valueBlock != nullptr &&
                   pt_store::g_errorBlock != nullptr;
  const int oldPoints = all ? pt_store::g_points : 0;
  const int oldRows = all ? pt_store::g_rows : 0;
  if (all && points == oldPoints && rows == oldRows) return;
  pt_store::Mark(101.01);
  if (!pt_store::Resize(PtByPtPointIndex, points)) return;
  if (!pt_store::Resize(pt_store::g_nameBlock, static_cast<long>(rows) * kFitParmNameSize)) return;
  if (!pt_store::Resize(PtByPtName, rows)) return;
  for (int r = 0; r < rows; ++r)
    PtByPtName[r] = pt_store::g_nameBlock + static_cast<long>(r) * kFitParmNameSize;
  pt_store::Mark(101.02);
  float *values, *errors, **valueRows, **errorRows;
  if (!pt_store::CommitTwoTables(static_cast<long>(points) * rows, rows, values, errors, valueRows,
                                 errorRows))
    return;
  pt_store::Mark(101.03);
  for (int r = 0; r < rows; ++r) {
    valueRows[r] = values + static_cast<long>(r) * points;
    errorRows[r] = errors + static_cast<long>(r) * points;
  }
  const int keepRows = std::min(oldRows, rows);
  const int keepPoints = std::max(0, std::min({PtByPtCount, oldPoints, points}));
  for (int r = 0; r < keepRows; ++r) {
    std::memcpy(valueRows[r], PtByPtValue[r], sizeof(float) * static_cast<std::size_t>(keepPoints));
    std::memcpy(errorRows[r], PtByPtError[r], sizeof(float) * static_cast<std::size_t>(keepPoints));
  }
  pt_store::Mark(101.04);
  pt_store::Replace(pt_store::g_valueBlock, PtByPtValue, values, valueRows);
  pt_store::Replace(pt_store::g_errorBlock, PtByPtError, errors, errorRows);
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
    pt_store::Free(p);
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
