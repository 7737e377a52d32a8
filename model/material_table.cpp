#include "model/material_table.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/bisect.h"

MaterialTable::MaterialTable() { MaterialTable_Init(*this); }

MaterialTable::~MaterialTable() { delete[] points; }

void MaterialTable_Init(MaterialTable& t) {
  delete[] t.points;
  t.points = nullptr;
  t.count = 0;
  std::snprintf(t.name, sizeof t.name, "%s", "unknown mattable");
  t.holdsEpsilon = 1;
  t.spareValue = 2.0;
}

bool MaterialTable_InitFromPoints(MaterialTable& t, int count, const char* name,
                                  const MaterialPoint* points, int holdsEpsilon) {
  delete[] t.points;
  t.points = nullptr;
  t.count = 0;
  std::snprintf(t.name, sizeof t.name, "%s", name != nullptr ? name : "");
  t.holdsEpsilon = holdsEpsilon;
  if (count > 0) {
    t.points = new (std::nothrow) MaterialPoint[count];
    if (t.points == nullptr) return false;
    std::memcpy(t.points, points, sizeof(MaterialPoint) * static_cast<std::size_t>(count));
    t.count = count;
  }
  return true;
}

namespace {

Complex Convert(const MaterialTable& t, Complex v, bool wantN) {
  if (wantN && t.holdsEpsilon != 0) return ComplexSqrt(v);
  if (!wantN && t.holdsEpsilon == 0) return ComplexSquare(v);
  return v;
}

}  // namespace

Complex MaterialTable_Interp(const MaterialTable& t, double x, bool wantN) {
  if (t.count <= 0 || t.points == nullptr) return {1.0, 0.0};
  const MaterialPoint* p = t.points;
  if (t.count < 2) return Convert(t, {p[0].a, p[0].b}, wantN);

  // Bisection over the whole table: the bracket depends on x alone and the
  // lookup writes nothing, so threads computing points of one model may
  // share the table. A wavelength on a point (past the first) takes the
  // bracket that ends there; outside the table the first or last two points.
  int lo = 0;
  int hi = t.count - 1;
  BisectAscending([p](int i) { return p[i].wvl; }, x, lo, hi);
  const double xl = p[lo].wvl;
  const double xh = p[hi].wvl;
  // Two points at one wavelength: the lower one's value.
  const double u = xh != xl ? (x - xl) / (xh - xl) : 0.0;
  const Complex v{p[lo].a + u * (static_cast<double>(p[hi].a) - p[lo].a),
                  p[lo].b + u * (static_cast<double>(p[hi].b) - p[lo].b)};
  return Convert(t, v, wantN);
}

void MaterialTable_Range(const MaterialTable& t, double& first, double& last) {
  if (t.count <= 0 || t.points == nullptr) {
    first = last = 0.0;
    return;
  }
  first = t.points[0].wvl;
  last = t.points[t.count - 1].wvl;
}
