/*
 * Compares data points, indices into an array of points, and plain doubles, in the callback form
 * qsort takes. The keyed orderings read their key list and base pointer from globals, since such a
 * callback has no argument for them; both must be set before a sort and stay unchanged until it
 * ends. The fixed orderings share the same field comparison but carry their key codes in place.
 */
#include "fit/regression/fit_orderings.h"

#include <cstdlib>

#include "data/data_set.h"

// Earlier entries weigh more; a positive code sorts ascending, a negative one descending. With {6,
// -1} and zeros after, points go by fileSlot and then by falling wvl.
int DataPointKeyList[kDataPointKeys] = {};
const DataPoint* DataPointKeyBase = nullptr;

namespace {

// Unordered values (not-a-number) compare equal.
int CmpFloat(float a, float b) {
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

template <typename T>
int Cmp(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The ascending comparison of the fields of one key code; 0 for codes that
// compare nothing.
int CompareByCode(const DataPoint& a, const DataPoint& b, int code) {
  int r = 0;
  switch (code) {
    case 1: return CmpFloat(a.wvl, b.wvl);
    case 2: return CmpFloat(a.angle, b.angle);
    case 3: return CmpFloat(a.time, b.time);
    case 4: return CmpFloat(a.stamp, b.stamp);
    case 5:
      r = Cmp(a.type, b.type);
      return r != 0 ? r : Cmp(a.ellipsometerType, b.ellipsometerType);
    case 6: return Cmp(a.fileSlot, b.fileSlot);
    case 7:
      r = Cmp(a.fileMode, b.fileMode);
      if (r == 0) r = Cmp(a.fileStamp1, b.fileStamp1);
      if (r == 0) r = Cmp(a.fileStamp2, b.fileStamp2);
      return r;
    case 8: return Cmp(a.type, b.type);
    case 9: return Cmp(a.ellipsometerType, b.ellipsometerType);
    case 10: return Cmp(a.selected, b.selected);
    case 15: return CmpFloat(a.extra1, b.extra1);
    case 16: return CmpFloat(a.extra2, b.extra2);
    default: return 0;
  }
}

}  // namespace

int DataPointKeyCompare(const void* pa, const void* pb) {
  const DataPoint& a = *static_cast<const DataPoint*>(pa);
  const DataPoint& b = *static_cast<const DataPoint*>(pb);
  for (int key : DataPointKeyList) {
    // Testing the range before std::abs keeps the most negative int away from it. A zero is
    // skipped and does not end the list.
    if (key < -16 || key > 16 || key == 0) continue;
    const int r = CompareByCode(a, b, std::abs(key));
    if (r != 0) return key > 0 ? r : -r;
  }
  return 0;
}

int DataPointCompare(const void* pa, const void* pb) {
  const DataPoint& a = *static_cast<const DataPoint*>(pa);
  const DataPoint& b = *static_cast<const DataPoint*>(pb);
  for (int code : {6, 8, 4, 3, 2, 1})
    if (const int r = CompareByCode(a, b, code); r != 0) return r;
  return 0;
}

int DataPointCompareNoAngle(const void* pa, const void* pb) {
  const DataPoint& a = *static_cast<const DataPoint*>(pa);
  const DataPoint& b = *static_cast<const DataPoint*>(pb);
  // Code 2 is left out, so points that differ only in angle compare equal.
  for (int code : {6, 8, 4, 3, 1})
    if (const int r = CompareByCode(a, b, code); r != 0) return r;
  return 0;
}

int CompareDoubleAsc(const void* pa, const void* pb) {
  const double a = *static_cast<const double*>(pa);
  const double b = *static_cast<const double*>(pb);
  // Compared rather than subtracted: 0.7 - 0.2 converted to int would be 0 and read as equal.
  return a < b ? -1 : (a > b ? 1 : 0);
}

int DataPointIndexCompare(const void* pa, const void* pb) {
  if (DataPointKeyBase == nullptr) return 0;
  return DataPointKeyCompare(&DataPointKeyBase[*static_cast<const int*>(pa)],
                             &DataPointKeyBase[*static_cast<const int*>(pb)]);
}

void FitOrderings_ResetForTests() {
  for (int& k : DataPointKeyList) k = 0;
  DataPointKeyBase = nullptr;
}
