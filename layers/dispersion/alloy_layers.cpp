/*
 * Computes the complex epsilon of a material by interpolating between tabulated references over
 * alloy fraction, temperature or both. ReadMaterialBlock parses counts and coefficients into
 * locals first and then replaces the tables the layer owns. GetEpsilon brackets the current
 * fraction or temperature, shifts the photon energy so that the critical points of the references
 * line up with those of the wanted material, and blends linearly; the temperature law has no
 * shift. EnvExchange and EnvExchange2 move the same state in two passes, the second looping over
 * the counts and tables the first left.
 */
#include "layers/dispersion/alloy_layers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/tracked_memory.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "layers/dispersion/material_layer.h"
#include "model/env_file_model.h"
#include "model/material_file.h"

namespace {

// Photon energy in eV times wavelength in angstrom: 4000 angstrom gives 12400 / 4000 = 3.1 eV, and
// the same division turns an energy back into a wavelength.
constexpr double kEvAngstrom = 12400.0;

// A null table counts as epsilon 1, so a layer whose tables were read only in part can still be
// evaluated.
Complex RefEps(MaterialTable* t, double energy) {
  if (t == nullptr) return {1.0, 0.0};
  return MaterialTable_Interp(*t, kEvAngstrom / energy, false);
}

// Needs xlo != xhi. The weights are not clamped, so an x outside the pair extrapolates: for 0 and
// 0.2, x = 0.05 weighs 0.75 and 0.25, while x = 0.3 weighs -0.5 and 1.5.
Complex Lerp(Complex lo, Complex hi, double xlo, double xhi, double x) {
  const double d = xhi - xlo;
  return {((xhi - x) * lo.re + (x - xlo) * hi.re) / d, ((xhi - x) * lo.im + (x - xlo) * hi.im) / d};
}

// Despite the name this narrows `out` to its overlap with the table: 2000 to 8000 and a table of
// 2500 to 9000 leave 2500 to 8000. Tables without overlap end with out[0] above out[1].
void WidenRange(MaterialTable* t, double out[2]) {
  if (t == nullptr) return;
  double first = 0.0;
  double last = 0.0;
  MaterialTable_Range(*t, first, last);
  if (first > out[0]) out[0] = first;
  if (last < out[1]) out[1] = last;
}

// The range all n tables cover; -1e10 to 1e10 for none.
double* CommonRange(MaterialTable* const* tables, int n, double out[2]) {
  out[0] = -1e10;
  out[1] = 1e10;
  for (int i = 0; i < n; ++i) WidenRange(tables[i], out);
  return out;
}

// Deletes the n tables and empties their slots.
void DeleteTables(MaterialTable** tables, int n) {
  for (int i = 0; i < n; ++i) {
    delete tables[i];
    tables[i] = nullptr;
  }
}

// One reference table read from the block; null when none could be built
// (an empty table supports no interpolation and counts as none).
MaterialTable* ReadReference(std::FILE* stream, const char* name, const std::string& unit,
                             const std::string& columns, double before, double after) {
  AllocProgressMarker = before;
  MaterialTable* t = ReadTabulatedMaterial(stream, name, unit.c_str(), columns.c_str());
  AllocProgressMarker = after;
  if (t != nullptr && t->count == 0) {
    delete t;
    t = nullptr;
  }
  return t;
}

// The n reference tables of the block into their slots; false at the first
// that cannot be read.
bool ReadReferences(std::FILE* stream, const char* name, const std::string& unit,
                    const std::string& columns, MaterialTable** slots, int n, double before,
                    double after) {
  for (int i = 0; i < n; ++i) {
    slots[i] = ReadReference(stream, name, unit, columns, before, after);
    if (slots[i] == nullptr) return false;
  }
  return true;
}

// The "%d" of a count line with its limit; false (after the message naming
// the count) when the line holds no count or one outside 0 ... limit.
bool ReadCount(std::FILE* stream, std::size_t room, const char* what, int limit, int& count) {
  // The count is read as long and checked against the limit before the cast, because callers use
  // it as a bound on fixed arrays. `count` is written only on success.
  std::string line;
  if (!BlockReadLine(stream, line, room)) return false;
  long n = 0;
  if (std::sscanf(line.c_str(), "%ld", &n) != 1) return false;
  if (n < 0 || n > limit) {
    BlockCountRefused(what, n, limit);
    return false;
  }
  count = static_cast<int>(n);
  return true;
}

bool ReadHeader(std::FILE* stream, std::string& unit, std::string& columns) {
  return BlockReadLine(stream, unit, 99) && BlockReadLine(stream, columns, 99);
}

// The first index with value <= v (`strict`: value > v) among n ascending
// values, mapped to the interpolation pair.
void Bracket(const double* values, int n, double v, bool strict, int& lo, int& hi) {
  // A single value has no neighbour, so both indices are 0; callers that accept this must test lo
  // != hi before dividing by the distance.
  if (n <= 1) {
    lo = hi = 0;
    return;
  }
  // For values 0, 0.2, 0.4 and v = 0.2 the plain search stops at index 1 and gives the pair 0, 1;
  // the strict one stops at 2 and gives 1, 2.
  int j = 0;
  while (j < n && (strict ? !(v < values[j]) : !(v <= values[j]))) ++j;
  // Beyond the last value the last pair is kept, so the caller extrapolates from it.
  if (j == n) {
    lo = n - 2;
    hi = n - 1;
  } else if (v <= values[0]) {
    lo = 0;
    hi = 1;
  } else {
    lo = j - 1;
    hi = j;
  }
}

}  // namespace

// ---- AlloyLayer ----------------------------------------------------------

AlloyLayer::AlloyLayer() : AlloyTempLaw(kFraction) {
  kind = 3;
  template_name = "LAYER_ALLOY_DLG";
}

AlloyLayer::~AlloyLayer() { DeleteTables(refs, kMaxRefs); }

// Cubic in v by Horner's rule, lowest coefficient first: c = {3, 1, 0.5, 0} at v = 0.2 gives 3 +
// 0.2 * 1.1 = 3.22.
double AlloyLayer::CpEnergy(int k, double v) const {
  const double* c = cp[k];
  return c[0] + v * (c[1] + v * (c[2] + v * c[3]));
}

namespace {
thread_local AlloyGrade t_grade;  // what a graded sublayer set on this thread
}  // namespace

AlloyGrade AlloyGradeSet(AlloyGrade grade) {
  // The old grade is handed back so that nested users can restore it; there is one slot per
  // thread, not one per layer.
  const AlloyGrade replaced = t_grade;
  t_grade = grade;
  return replaced;
}

// The pointer test limits the override to the graded layer; other alloy layers evaluated on the
// same thread keep their own x.
double AlloyLayer::FractionInUse() const { return t_grade.layer == this ? t_grade.fraction : x; }

Complex* AlloyLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  *out = Complex{1.0, 0.0};
  if (refCount < 2) return out;
  // Hides the member x on purpose of the calculation below: everything from here on must use the
  // thread's fraction.
  const double x = FractionInUse();
  const double E = kEvAngstrom / wvl;
  int lo = 0;
  int hi = 1;
  Bracket(refX, refCount, x, false, lo, hi);
  const double xlo = refX[lo];
  const double xhi = refX[hi];
  double dlo = 0.0;
  double dhi = 0.0;
  const int m = cpCount;
  if (m > 0) {
    // Finds the first critical point at or above E. This relies on the points being stored in
    // ascending energy.
    int k = 0;
    while (k < m && !(E <= CpEnergy(k, x))) ++k;
    // Outside the critical points the shift of the nearest one applies unchanged: k = 0 uses the
    // first, k = m the last.
    if (k == m || k == 0) {
      const int kk = k < m - 1 ? k : m - 1;
      // The shift is the energy at x minus that at the reference, so a photon at the critical
      // point of x samples the reference at its own: with 3.2 here and 3.0 there, E = 3.2 is
      // looked up at 3.0.
      const double here = CpEnergy(kk, x);
      dlo = here - CpEnergy(kk, xlo);
      dhi = here - CpEnergy(kk, xhi);
    } else {
      // Between two points the shifts are weighted by distance. With a = 3, b = 5, E = 3.5 and
      // shifts of 0.1 and 0.2, the result is (1.5 * 0.1 + 0.5 * 0.2) / 2 = 0.125.
      const double a = CpEnergy(k - 1, x);
      const double b = CpEnergy(k, x);
      auto shift = [&](double xr) {
        return ((b - E) * (a - CpEnergy(k - 1, xr)) + (E - a) * (b - CpEnergy(k, xr))) / (b - a);
      };
      dlo = shift(xlo);
      dhi = shift(xhi);
    }
  }
  *out = Lerp(RefEps(refs[lo], E - dlo), RefEps(refs[hi], E - dhi), xlo, xhi, x);
  return out;
}

double* AlloyLayer::GetWvlRange(double out[2]) { return CommonRange(refs, refCount, out); }

int AlloyLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string unit;
  std::string columns;
  std::string line;
  if (!ReadHeader(stream, unit, columns)) return 0;
  int r = 0;
  if (!ReadCount(stream, 199, "Alloy layer: reference count", kMaxRefs, r)) return 0;
  if (!BlockReadLine(stream, line, 199)) return 0;
  // Parsing goes into zeroed locals, so a bad count or a missing line returns 0 with the layer's
  // previous references still in place.
  double fractions[kMaxRefs] = {};
  BlockParseDoubles(line.c_str(), fractions, r);
  int m = 0;
  if (!ReadCount(stream, 199, "Alloy layer: critical-point count", kMaxCps, m)) return 0;
  double coefficients[kMaxCps][4] = {};
  for (int k = 0; k < m; ++k) {
    if (!BlockReadLine(stream, line, 199)) return 0;
    BlockParseDoubles(line.c_str(), coefficients[k], 4);
  }
  BlockReadLine(stream, line, 199);  // the line before the tables
  // From here the old state is gone. If a table then fails, refCount stays r and the unread slots
  // stay null, which GetEpsilon takes as epsilon 1.
  DeleteTables(refs, kMaxRefs);
  refCount = r;
  cpCount = m;
  std::memcpy(refX, fractions, sizeof refX);
  std::memcpy(cp, coefficients, sizeof cp);
  return ReadReferences(stream, name, unit, columns, refs, r, 810.01, 810.02) ? 1 : 0;
}

// ---- TempLayer -------------------------------------------------------------

TempLayer::TempLayer() : AlloyTempLaw(kTemperature) {
  kind = 4;
  template_name = "LAYER_TEMP_DLG";
}

TempLayer::~TempLayer() { DeleteTables(refs, kMaxRefs); }

Complex* TempLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  *out = Complex{1.0, 0.0};
  const int r = refCount;
  if (r < 2) return out;
  // Finds the first reference temperature above T, then clamps b to 1 ... r - 1 so that b - 1 and
  // b are both valid.
  int b = 0;
  while (b < r && !(T < refT[b])) ++b;
  if (b == r) b = r - 1;
  if (b == 0) b = 1;
  const Complex e0 = refs[b - 1] != nullptr ? MaterialTable_Interp(*refs[b - 1], wvl, false)
                                             : Complex{1.0, 0.0};
  const Complex e1 =
      refs[b] != nullptr ? MaterialTable_Interp(*refs[b], wvl, false) : Complex{1.0, 0.0};
  // Not clamped: for 20, 100 and 200 degrees, T = 150 gives w = 0.5 between the last two, and T =
  // 250 gives w = 1.5, an extrapolation.
  const double w = (T - refT[b - 1]) / (refT[b] - refT[b - 1]);
  *out = Complex{e0.re + w * (e1.re - e0.re), e0.im + w * (e1.im - e0.im)};
  return out;
}

double* TempLayer::GetWvlRange(double out[2]) { return CommonRange(refs, refCount, out); }

int TempLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string unit;
  std::string columns;
  std::string line;
  if (!ReadHeader(stream, unit, columns)) return 0;
  int r = 0;
  if (!ReadCount(stream, 299, "Temperature layer: reference count", kMaxRefs, r)) return 0;
  if (!BlockReadLine(stream, line, 299)) return 0;
  double temps[kMaxRefs] = {};
  BlockParseDoubles(line.c_str(), temps, r);
  BlockReadLine(stream, line, 299);  // the line before the tables
  DeleteTables(refs, kMaxRefs);
  refCount = r;
  std::memcpy(refT, temps, sizeof refT);
  return ReadReferences(stream, name, unit, columns, refs, r, 820.01, 820.02) ? 1 : 0;
}

// ---- AlloyTempLayer --------------------------------------------------------

AlloyTempLayer::AlloyTempLayer(int kindCode) : AlloyTempLaw(kFractionAndTemperature) {
  kind = kindCode;
  template_name = "LAYER_ALLOYTEMP_DLG";
}

AlloyTempLayer::~AlloyTempLayer() {
  for (auto& row : refs) DeleteTables(row, kMaxInner);
}

// Inner powers run fastest: c[i + 4 * j] multiplies a^i * b^j, so c[6] belongs to a^2 * b. The end
// points are constant, which makes their shift zero at every grid corner.
double AlloyTempLayer::CpEnergy(int k, double a, double b) const {
  if (k <= 0) return 0.0;
  if (k > cpCount) return 1000.0;
  const double* c = cp[k - 1];
  double sum = 0.0;
  double bj = 1.0;
  for (int j = 0; j < 4; ++j) {
    double ai = 1.0;
    for (int i = 0; i < 4; ++i) {
      sum += c[i + 4 * j] * ai * bj;
      ai *= a;
    }
    bj *= b;
  }
  return sum;
}

Complex* AlloyTempLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  *out = Complex{1.0, 0.0};
  if (outerCount < 1) return out;
  const double E = kEvAngstrom / wvl;
  // u is the outer coordinate and v the inner one. CpEnergy takes the inner value first, hence the
  // order (v, u) below.
  const double u = kind == 28 ? x : T;
  const double v = kind == 28 ? T : x;
  const int m = cpCount;
  // The critical-point interval holding E; above the virtual end point at
  // 1000 eV there is no shift.
  int upper = 0;
  while (upper <= m + 1 && !(CpEnergy(upper, v, u) >= E)) ++upper;
  // Above 1000 eV the search ends at m + 2 and both interval ends are 1000, so b - a is 0; this
  // flag keeps the division in `corner` from running.
  const bool shifted = m > 0 && upper <= m + 1;
  if (upper < 1) upper = 1;
  const int lower = upper - 1;
  const double a = CpEnergy(lower, v, u);
  const double b = CpEnergy(upper, v, u);
  auto corner = [&](int row, int col) {
    const double uc = outer[row];
    const double vc = inner[row][col];
    double delta = 0.0;
    if (shifted) {
      // The shift fades towards the virtual ends: with a = 0, b = 3, E = 1.5 and a shift of 0.2 at
      // b, delta is 0.2 * 1.5 / 3 = 0.1.
      delta = ((b - CpEnergy(upper, vc, uc)) * (E - a) + (a - CpEnergy(lower, vc, uc)) * (b - E)) /
              (b - a);
    }
    return RefEps(refs[row][col], E - delta);
  };
  int olo = 0;
  int ohi = 0;
  // The outer search is strict and the inner one is not, so a value equal to a middle grid point
  // picks the upper interval here and the lower one there.
  Bracket(outer, outerCount, u, true, olo, ohi);
  Complex rowValue[2];
  const int rows[2] = {olo, ohi};
  for (int r = 0; r < 2; ++r) {
    const int row = rows[r];
    if (innerCount[row] < 1) return out;  // a used row without references
    int ilo = 0;
    int ihi = 0;
    Bracket(inner[row], innerCount[row], v, false, ilo, ihi);
    const Complex elo = corner(row, ilo);
    // A row with one reference uses it unblended, as Lerp would divide by zero; the same holds
    // below for a single outer row.
    rowValue[r] = ilo != ihi ? Lerp(elo, corner(row, ihi), inner[row][ilo], inner[row][ihi], v)
                             : elo;
  }
  *out = olo != ohi ? Lerp(rowValue[0], rowValue[1], outer[olo], outer[ohi], u) : rowValue[0];
  return out;
}

double* AlloyTempLayer::GetWvlRange(double out[2]) {
  out[0] = -1e10;
  out[1] = 1e10;
  for (int i = 0; i < outerCount; ++i) {
    for (int j = 0; j < innerCount[i]; ++j) WidenRange(refs[i][j], out);
  }
  return out;
}

int AlloyTempLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string unit;
  std::string columns;
  std::string line;
  if (!ReadHeader(stream, unit, columns)) return 0;
  int n = 0;
  if (!ReadCount(stream, 299, "Alloy-temperature layer: outer count", kMaxOuter, n)) return 0;
  double outerValues[kMaxOuter] = {};
  int counts[kMaxOuter] = {};
  double innerValues[kMaxOuter][kMaxInner] = {};
  for (int i = 0; i < n; ++i) {
    if (!BlockReadLine(stream, line, 299)) return 0;
    double value = 0.0;
    long count = 0;
    int used = 0;
    // %n is not counted in the result, so 2 means both numbers were read. For "20 2 0 0.3" `used`
    // is 4 and the inner values are parsed from there.
    if (std::sscanf(line.c_str(), "%lf %ld%n", &value, &count, &used) != 2) return 0;
    if (count < 0 || count > kMaxInner) {
      BlockCountRefused("Alloy-temperature layer: inner count", count, kMaxInner);
      return 0;
    }
    outerValues[i] = value;
    counts[i] = static_cast<int>(count);
    BlockParseDoubles(line.c_str() + used, innerValues[i], counts[i]);
  }
  int m = 0;
  if (!ReadCount(stream, 199, "Alloy-temperature layer: critical-point count", kMaxCps, m))
    return 0;
  double coefficients[kMaxCps][16] = {};
  for (int k = 0; k < m; ++k) {
    if (!BlockReadLine(stream, line, 299)) return 0;
    BlockParseDoubles(line.c_str(), coefficients[k], 16);
  }
  BlockReadLine(stream, line, 299);  // the line before the tables
  // Clears full rows, not just the old counts, before the new counts replace them.
  for (auto& row : refs) DeleteTables(row, kMaxInner);
  outerCount = n;
  std::memcpy(outer, outerValues, sizeof outer);
  std::memcpy(innerCount, counts, sizeof innerCount);
  std::memcpy(inner, innerValues, sizeof inner);
  cpCount = m;
  std::memcpy(cp, coefficients, sizeof cp);
  for (int i = 0; i < n; ++i) {
    if (!ReadReferences(stream, name, unit, columns, refs[i], counts[i], 830.01, 830.02)) return 0;
  }
  return 1;
}

namespace {

// Null slots are skipped, but the progress mark still advances by 0.01.
void ReferenceSection2(MaterialTable* table, double markBefore) {
  EnvProgressMark = markBefore;
  if (table != nullptr) MaterialTable_EnvExchange2(*table);
  EnvProgressMark = markBefore + 0.01;
}

// Reading: the tables beyond a new count are not reached by the destructor
// any more, so they go now.
void DropTablesFrom(MaterialTable** tables, int first, int end) {
  // A new count of 3 with end 20 empties slots 3 to 19; when writing, the tables are left alone.
  if (EnvDirection == 0) DeleteTables(tables + first, end - first);
}

// Reading: a count outside its table latches the error.
bool CountFits(int& n, int max) {
  if (n >= 0 && n <= max) return true;
  // The count is also clamped (-3 becomes 0, 25 of 20 becomes 20), so later loops over it stay
  // inside the arrays.
  n = n < 0 ? 0 : max;
  EnvLatchError();
  return false;
}

}  // namespace

// The order of these calls is the file layout, shared by reading and writing. Arrays go out at
// full size whatever the counts, so changing a limit changes the format.
void AlloyLayer::EnvExchange() {
  EnvFileIODoubles(&x, 1);
  EnvFileIOInt(&refCount);
  EnvFileIOInt(&cpCount);
  EnvFileIODoubles(refX, kMaxRefs);
  EnvFileIODoubles(&cp[0][0], kMaxCps * 4);
  if (!EnvOk() || !CountFits(refCount, kMaxRefs) || !CountFits(cpCount, kMaxCps)) return;
  DropTablesFrom(refs, refCount, kMaxRefs);
  for (int k = 0; k < refCount && EnvOk(); ++k) MaterialTableEnvSection(refs[k], 810.03);
  // Epsilon values cached before the read belong to the old parameters and tables.
  if (EnvDirection == 0) InvalidateEpsCache();
}

void AlloyLayer::EnvExchange2() {
  for (int k = 0; k < refCount && EnvOk(); ++k) ReferenceSection2(refs[k], 810.05);
}

void TempLayer::EnvExchange() {
  EnvFileIODoubles(&T, 1);
  EnvFileIOInt(&refCount);
  EnvFileIODoubles(refT, kMaxRefs);
  if (!EnvOk() || !CountFits(refCount, kMaxRefs)) return;
  DropTablesFrom(refs, refCount, kMaxRefs);
  for (int k = 0; k < refCount && EnvOk(); ++k) MaterialTableEnvSection(refs[k], 820.03);
  if (EnvDirection == 0) InvalidateEpsCache();
}

void TempLayer::EnvExchange2() {
  for (int k = 0; k < refCount && EnvOk(); ++k) ReferenceSection2(refs[k], 820.05);
}

void AlloyTempLayer::EnvExchange() {
  EnvFileIOInt(&outerCount);
  for (int& n : innerCount) EnvFileIOInt(&n);
  EnvFileIOInt(&cpCount);
  EnvFileIODoubles(&x, 1);
  EnvFileIODoubles(&T, 1);
  EnvFileIODoubles(outer, kMaxOuter);
  EnvFileIODoubles(&inner[0][0], kMaxOuter * kMaxInner);
  EnvFileIODoubles(&cp[0][0], kMaxCps * 16);
  if (!EnvOk() || !CountFits(outerCount, kMaxOuter) || !CountFits(cpCount, kMaxCps)) return;
  for (int o = 0; o < outerCount; ++o)
    if (!CountFits(innerCount[o], kMaxInner)) return;
  // Rows past outerCount are emptied from slot 0, the used ones from their new inner count. All
  // used counts were checked above, before any table is touched.
  for (int o = 0; o < kMaxOuter; ++o)
    DropTablesFrom(refs[o], o < outerCount ? innerCount[o] : 0, kMaxInner);
  for (int o = 0; o < outerCount && EnvOk(); ++o)
    for (int i = 0; i < innerCount[o] && EnvOk(); ++i) MaterialTableEnvSection(refs[o][i], 830.03);
  if (EnvDirection == 0) InvalidateEpsCache();
}

void AlloyTempLayer::EnvExchange2() {
  for (int o = 0; o < outerCount && EnvOk(); ++o)
    for (int i = 0; i < innerCount[o] && EnvOk(); ++i) ReferenceSection2(refs[o][i], 830.05);
}
