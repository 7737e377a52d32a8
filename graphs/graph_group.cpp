/*
 * Sorts a set's usable points into curves for drawing, as a list of point indices plus the end of
 * each curve. Comparison is driven by the global GraphKeyList, which the grouping switches between
 * resting, order and split keys, so two groupings must not run at once.
 */
#include "graphs/graph_group.h"

#include <algorithm>
#include <cmath>

#include "data/data_set.h"
#include "graphs/graph_quantity.h"
#include "graphs/graph_state.h"

GraphKeyListType GraphKeyList = {{6, 7, 5, 0, 0, 0, 0}, nullptr};

namespace {
template <typename T>
int Cmp(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;  // equal, or unordered floats
}

// Codes without a case, such as 11 to 14, compare equal and so have no effect as keys.
int CompareField(const DataPoint* a, const DataPoint* b, int code) {
  switch (code) {
    case 1: return Cmp(a->wvl, b->wvl);
    case 2: return Cmp(a->angle, b->angle);
    case 3: return Cmp(a->time, b->time);
    case 4: return Cmp(a->stamp, b->stamp);
    case 5: {
      const int c = Cmp(a->type, b->type);
      return c != 0 ? c : Cmp(a->ellipsometerType, b->ellipsometerType);
    }
    case 6: return Cmp(a->fileSlot, b->fileSlot);
    case 7: {
      int c = Cmp(a->fileMode, b->fileMode);
      if (c == 0) c = Cmp(a->fileStamp1, b->fileStamp1);
      if (c == 0) c = Cmp(a->fileStamp2, b->fileStamp2);
      return c;
    }
    case 8: return Cmp(a->type, b->type);
    case 9: return Cmp(a->ellipsometerType, b->ellipsometerType);
    case 10: return Cmp(a->selected, b->selected);
    case 15: return Cmp(a->extra1, b->extra1);
    case 16: return Cmp(a->extra2, b->extra2);
    default: return 0;
  }
}

void SetKeys(int k0, int k1, int k2, int k3) {
  const int keys[7] = {k0, k1, k2, k3, 0, 0, 0};
  std::copy(keys, keys + 7, GraphKeyList.keys);
}
void SetResting() { SetKeys(6, 7, 5, 0); }
}  // namespace

// The first differing key decides. A negative key reverses its field: with key -1, wavelength 4000
// sorts after 5000. Zero is skipped and does not end the list.
int GraphKeyCompare(const DataPoint* a, const DataPoint* b) {
  for (int key : GraphKeyList.keys) {
    if (key < -16 || key > 16 || key == 0) continue;
    const int code = key < 0 ? -key : key;
    const int c = CompareField(a, b, code);
    if (c != 0) return key < 0 ? -c : c;
  }
  return 0;
}

bool GraphKeyIndexCompare(std::int32_t a, std::int32_t b) {
  return GraphKeyCompare(&GraphKeyList.points[a], &GraphKeyList.points[b]) < 0;
}

// indices needs room for every point of the set, curveStart for kGraphMaxCurves + 1 entries. Entry
// 0 is not written; entry k is the end of curve k. Five points splitting at position 3 give
// entries 3 and 5.
int GraphGroupCurves(const DataSet* set, int quantity, std::int32_t* indices, std::int32_t* curveStart,
                     int* pointCount, int* curveCount, int sort, const int split[4], const int order[4]) {
  SetResting();
  GraphKeyList.points = set->points;
  *pointCount = 0;
  *curveCount = 0;
  int used = 0;
  int runStart = 0;
  bool stopped = false;
  auto closeRun = [&](int runEnd) {
    const int k = runEnd - runStart;
    if (k <= 0) return;
    if (sort && k > 1) {
      SetKeys(order[0], order[1], order[2], order[3]);
      std::sort(indices + runStart, indices + runEnd, GraphKeyIndexCompare);
    }
    SetKeys(split[0], split[1], split[2], split[3]);
    int first = runStart;
    for (int i = runStart + 1; i < runEnd; ++i) {
      // Keeps one curve free for closing the run; the remaining points join the last curve.
      if (*curveCount >= kGraphMaxCurves - 1) break;
      if (GraphKeyCompare(&set->points[indices[i]], &set->points[indices[first]]) != 0) {
        ++*curveCount;
        curveStart[*curveCount] = i;
        first = i;
      }
    }
    // The scan below compares with the resting keys to detect the next run.
    SetResting();
    ++*curveCount;
    curveStart[*curveCount] = runEnd;
    if (*curveCount >= kGraphMaxCurves) stopped = true;
  };
  for (int i = 0; i < set->numPoints && !stopped; ++i) {
    const DataPoint& p = set->points[i];
    if (p.selected != 1 || GraphPointInQuantity(set, i, quantity) > 1e10) continue;
    // Runs are consecutive points only: a file that reappears later starts a new run.
    if (used > runStart && GraphKeyCompare(&p, &set->points[indices[runStart]]) != 0) {
      closeRun(used);
      if (stopped) break;
      runStart = used;
    }
    indices[used++] = i;
  }
  // The last run has no successor to close it; with no usable points this does nothing.
  if (!stopped) closeRun(used);
  *pointCount = used;
  return used;
}
