// A layer's optical constants through its caches and its wavelength-grid
// table, and the single tensor components that graphs and analyses ask for.
//
// Every cache answer must equal what the uncached computation would give. The
// node table is keyed by the centre wavelength, the node index and the
// calculation serial; to keep a hit exact even where two passes over the
// same centre place their nodes differently (another data type, another
// model's bandwidth reaching a shared layer, a pass cut short), each entry
// also keeps the wavelength it was computed at and answers only for that
// wavelength.
#include <cstdio>
#include <cstdlib>

#include "core/bisect.h"
#include "model/optics/complex_ops.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "model/optics/layer_base.h"
#include "model/optics/layer_eval_state.h"

namespace {

// Grid position bracket of wvl: lo and hi adjacent (or equal for a grid of
// one point), searched from the position the context found last (the grid
// is the context's, so is the hint: threads computing one layer write
// nothing of it). The grid ascends strictly, so the bracket does not depend
// on where the search starts.
void GridBracket(CalcContext& cx, double wvl, int& lo, int& hi) {
  const std::vector<float>& grid = cx.WavelengthGrid.grid;
  int& hint = cx.WavelengthGrid.hint;
  const int n = static_cast<int>(grid.size());
  if (n == 1) {
    lo = hi = 0;
    hint = 0;
    return;
  }
  const int top = n - 4 > 0 ? n - 4 : 0;
  lo = hint - 2;
  if (lo < 0) lo = 0;
  if (lo > top) lo = top;
  hi = lo + 4 < n - 1 ? lo + 4 : n - 1;
  for (int step = 1; lo > 0 && wvl < grid[lo]; step *= 2) lo = lo - 2 * step > 0 ? lo - 2 * step : 0;
  for (int step = 1; hi < n - 1 && wvl > grid[hi]; step *= 2)
    hi = hi + 2 * step < n - 1 ? hi + 2 * step : n - 1;
  BisectAscending([&grid](int i) { return grid[i]; }, wvl, lo, hi);
  hint = hi;
}

// True when the layer's grid can be read at all: a table, a grid, and every
// grid position mapped inside the table.
bool GridUsable(const CalcContext& cx, const LayerBase& layer) {
  if (layer.gridTable == nullptr || cx.WavelengthGrid.grid.empty()) return false;
  if (cx.WavelengthGrid.gridIndex.size() < cx.WavelengthGrid.grid.size()) return false;
  return true;
}

bool GridEntry(const CalcContext& cx, const LayerBase& layer, int pos, Complex& out) {
  const int index = cx.WavelengthGrid.gridIndex[pos];
  if (index < 0 || index >= layer.gridCount) return false;
  out = layer.gridTable[index];
  return true;
}

// The table value at wvl: an exact grid point, or the straight line between
// the two grid points around it; false when the grid cannot be read.
bool GridValue(CalcContext& cx, const LayerBase& layer, double wvl, Complex& out) {
  if (!GridUsable(cx, layer)) return false;
  int lo = 0, hi = 0;
  GridBracket(cx, wvl, lo, hi);
  const std::vector<float>& grid = cx.WavelengthGrid.grid;
  Complex a, b;
  if (!GridEntry(cx, layer, lo, a) || !GridEntry(cx, layer, hi, b)) return false;
  if (WvlMatch(cx, wvl, grid[hi])) {
    out = b;
  } else if (WvlMatch(cx, wvl, grid[lo])) {
    out = a;
  } else if (WvlMatch(cx, grid[hi], grid[lo])) {
    out = a;
  } else {
    const double t = (wvl - grid[lo]) / (static_cast<double>(grid[hi]) - grid[lo]);
    out = ComplexAdd(RealMulComplex(t, b), RealMulComplex(1.0 - t, a));
  }
  return true;
}

Complex Combine(int mode, Complex table, Complex own) {
  switch (mode) {
    case 1:
      return {table.re, own.im};
    case 2:
      return {own.re, table.im};
    default:
      return table;
  }
}

void StoreBoth(CalcContext& cx, LayerBase& layer, double wvl, Complex& value) {
  if (cx.BandwidthCacheActive != 0) layer.StoreEpsTable(cx, &value, wvl);
  layer.StoreEpsCache(cx, &wvl, &value);
}

}  // namespace

Complex LayerEpsAt(CalcContext& cx, LayerBase* layer, double wvl) {
  if (layer == nullptr) return cops::kOne;
  const bool caching = cx.LayerCacheWork != 0;
  ++cx.CalcCounters[0];
  Complex value;
  if (caching) {
    if (cx.BandwidthCacheValid != 0 && layer->LookupEpsTable(cx, &value, wvl) != 0) {
      ++cx.CalcCounters[2];
      return value;
    }
    if (layer->LookupEpsCache(cx, &wvl, &value) != 0) {
      ++cx.CalcCounters[1];
      if (cx.BandwidthCacheActive != 0) layer->StoreEpsTable(cx, &value, wvl);
      return value;
    }
  }
  // A context of its own keeps the values in its memo instead.
  EpsMemoState::Entry* memo = nullptr;
  if (!caching && cx.EpsMemo.on && layer->EpsMemoAllowed()) {
    memo = &cx.EpsMemo.SlotOf(layer, wvl);
    if (memo->generation == cx.EpsMemo.generation && memo->layer == layer && memo->wvl == wvl) {
      ++cx.CalcCounters[1];
      return memo->eps;
    }
  }
  ++cx.CalcCounters[3];
  Complex table;
  if (layer->gridMode == 0 || !GridValue(cx, *layer, wvl, table)) {
    layer->GetEpsilon(cx, &value, wvl);
  } else {
    const bool nMode = OptConstForm == 1;
    Complex own = table;
    if (layer->gridMode != 3 && layer->constantForm == 1) {
      if (nMode)
        layer->GetN(cx, &own, wvl);
      else
        layer->GetEpsilon(cx, &own, wvl);
    }
    value = Combine(layer->gridMode, table, own);
    if (nMode) value = ComplexSquare(value);
  }
  if (caching) StoreBoth(cx, *layer, wvl, value);
  if (memo != nullptr) *memo = {layer, wvl, cx.EpsMemo.generation, value};
  return value;
}

Complex LayerNAt(CalcContext& cx, LayerBase* layer, double wvl) {
  if (layer == nullptr) return cops::kOne;
  Complex value;
  Complex table;
  if (layer->gridMode == 0 || !GridValue(cx, *layer, wvl, table)) {
    layer->GetN(cx, &value, wvl);
    return value;
  }
  if (OptConstForm != 1) table = ComplexSqrt(table);
  Complex own = table;
  if (layer->gridMode != 3 && layer->constantForm == 1) layer->GetN(cx, &own, wvl);
  return Combine(layer->gridMode, table, own);
}

// ---- the caches -------------------------------------------------------------

void LayerBase::StoreEpsCache(CalcContext& cx, const double* wvl, Complex* value) {
  cachedWvl = *wvl;
  cachedStamp = cx.CalcSerial;
  cachedEps = *value;
}

int LayerBase::LookupEpsCache(CalcContext& cx, const double* wvl, Complex* out) {
  if (cachedStamp != cx.CalcSerial || cachedWvl != *wvl || cacheOn == 0) return 0;
  *out = cachedEps;
  return 1;
}

void LayerBase::InvalidateEpsCache() {
  cachedStamp -= 1;
  cachedWvl -= 9999.0;
  tableCheckWvl -= 9999.0;
}

int LayerBase::AllocEpsTable(CalcContext& cx) {
  if (epsTable != nullptr && tableCount >= cx.BandwidthNodeCount) return 1;
  if (cacheOn == 0 || tableOn == 0) return 0;
  FreeEpsTable();
  tableCount = cx.BandwidthNodeCount;
  AllocProgressMarker = 510.01;
  if (tableCount > 0) {
    epsTable = static_cast<Complex*>(std::calloc(static_cast<size_t>(tableCount), sizeof(Complex)));
    epsTableWvl = static_cast<double*>(std::calloc(static_cast<size_t>(tableCount), sizeof(double)));
    if (epsTable == nullptr || epsTableWvl == nullptr) {
      // The layer keeps the size but no table: later stores try again and
      // lookups miss.
      std::free(epsTable);
      std::free(epsTableWvl);
      epsTable = nullptr;
      epsTableWvl = nullptr;
    } else {
      for (int i = 0; i < tableCount; ++i) epsTableWvl[i] = -9999.0;
    }
  }
  AllocProgressMarker = 510.02;
  cx.CachedWavelength = -9999.0;
  tableStamp = cx.CalcSerial - 1;
  if (cx.InternalCacheOff == 0) AllocWvlCache(tableCount);
  return epsTable != nullptr ? 1 : 0;
}

void LayerBase::FreeEpsTable() {
  std::free(epsTable);
  std::free(epsTableWvl);
  epsTable = nullptr;
  epsTableWvl = nullptr;
}

void LayerBase::StoreEpsTable(CalcContext& cx, Complex* value, double wvl) {
  if (cacheOn == 0 || tableOn == 0) return;
  if (epsTable == nullptr || cx.BandwidthNodeIndex == 0) AllocEpsTable(cx);
  const int index = cx.BandwidthNodeIndex;
  if (index < 0 || index >= tableCount) {
    cx.CachedWavelength = -9999.0;
    tableStamp = cx.CalcSerial - 1;
    return;
  }
  if (index + 1 == cx.BandwidthNodeCount) {
    tableCheckWvl = cx.CachedWavelength;
    tableStamp = cx.CalcSerial;
  }
  if (epsTable == nullptr) return;
  epsTable[index] = *value;
  epsTableWvl[index] = wvl;
}

int LayerBase::LookupEpsTable(CalcContext& cx, Complex* out, double wvl) {
  if (tableStamp != cx.CalcSerial || cacheOn == 0 || tableOn == 0 ||
      tableCheckWvl != cx.CachedWavelength)
    return 0;
  const int index = cx.BandwidthNodeIndex;
  if (index < 0 || index >= tableCount) {
    cx.CachedWavelength = -9999.0;
    return 0;
  }
  if (epsTable == nullptr || epsTableWvl[index] != wvl) return 0;
  *out = epsTable[index];
  return 1;
}

// ---- tensor components -------------------------------------------------------

namespace {

const DiagTensor& TripleOfBlock(const LayerTensorSet& s, int block) {
  switch (block) {
    case 1:
      return s.mu;
    case 2:
      return s.gamma;
    default:
      return s.zeta;
  }
}

const Tensor3& BlockOfMatrix(const Matrix6& m, int block) {
  switch (block) {
    case 0:
      return m.eps;
    case 1:
      return m.mu;
    case 2:
      return m.gamma;
    default:
      return m.zeta;
  }
}

Complex TripleElement(const DiagTensor& d, int element) {
  switch (element) {
    case 1:
      return d.x;
    case 2:
      return d.y;
    case 3:
      return d.z;
    default:
      return DiagTensor_Mean(d);
  }
}

// The rotated 3x3 dielectric tensor (block 0) or 6x6 matrix (blocks 1 to 3)
// of a family, built in out with an orientation record of the call.
void FamilyMatrix(CalcContext& cx, LayerBase& layer, int family, double wvl, Matrix6& out) {
  OrientationRecord rec{};
  OrientationRecord* o = &rec;
  const double azimuth = 0.0;
  int type = 0;
  const int aniso = layer.AnisotropyType(&type);
  const bool magnetic = layer.HasMagneticTerms() != 0;
  if (family == 0) {
    layer.GetOrientation(cx, &azimuth, o);
    if (aniso == 0) {
      Matrix6_SetIso(out, LayerEpsAt(cx, &layer, wvl));
    } else if (magnetic) {
      layer.GetMatrix6Lab(cx, &wvl, o, &out);
    } else {
      Matrix6_SetIso(out, cops::kOne);
      layer.GetEpsTensorLab(cx, &wvl, o, &out.eps);
    }
    return;
  }
  const bool b = family == 1;
  if (b)
    layer.GetOrientationB(cx, &azimuth, o);
  else
    layer.GetOrientationC(cx, &azimuth, o);
  if (aniso == 0) {
    Complex e;
    if (b)
      layer.GetEpsilonCached(cx, &e, wvl);
    else
      layer.GetCachedB(cx, &e, wvl);
    Matrix6_SetIso(out, e);
    return;
  }
  if ((type & 2) != 0) {
    if (magnetic) {
      if (b)
        layer.GetMatrix6LabB(cx, &wvl, o, &out);
      else
        layer.GetMatrix6LabC(cx, &wvl, o, &out);
    } else {
      Matrix6_SetIso(out, cops::kOne);
      if (b)
        layer.GetTensorLabB(cx, &wvl, o, &out.eps);
      else
        layer.GetTensorLabC(cx, &wvl, o, &out.eps);
    }
    return;
  }
  if (magnetic) {
    LayerTensorSet s;
    if (b)
      layer.GetTensorSetB(cx, &wvl, &s);
    else
      layer.GetTensorSetC(cx, &wvl, &s);
    layer.RotateMatrix6Set(cx, &wvl, &s, o, &out);
  } else {
    DiagTensor d;
    if (b)
      layer.GetPrincipalB(cx, &wvl, &d);
    else
      layer.GetPrincipalC(cx, &wvl, &d);
    Matrix6_SetIso(out, cops::kOne);
    layer.RotateEpsTensor(cx, &wvl, &d, o, &out.eps);
  }
}

}  // namespace

Complex LayerTensorComponent(CalcContext& cx, LayerBase* layer, double wvl, int code, int asN) {
  if (layer == nullptr || code < 0) return cops::kOne;
  const int family = code / 100;
  const int block = (code % 100) / 20;
  const int element = code % 20;
  if (family > 2 || block > 3 || element > 12) return cops::kOne;
  if (element == 0 && block == 0) {
    if (family == 0) return asN != 0 ? LayerNAt(cx, layer, wvl) : LayerEpsAt(cx, layer, wvl);
    Complex v;
    if (family == 1)
      layer->GetScalarB(cx, &v, wvl);
    else
      layer->GetScalarC(cx, &v, wvl);
    return v;
  }
  Complex value;
  if (element <= 3) {
    if (block == 0) {
      DiagTensor d;
      if (family == 0)
        layer->GetEpsPrincipal(cx, &wvl, &d);
      else if (family == 1)
        layer->GetPrincipalB(cx, &wvl, &d);
      else
        layer->GetPrincipalC(cx, &wvl, &d);
      value = TripleElement(d, element);
    } else {
      LayerTensorSet s;
      if (family == 0)
        layer->GetTensorSet(cx, &wvl, &s);
      else if (family == 1)
        layer->GetTensorSetB(cx, &wvl, &s);
      else
        layer->GetTensorSetC(cx, &wvl, &s);
      value = TripleElement(TripleOfBlock(s, block), element);
    }
    return asN != 0 ? ComplexSqrt(value) : value;
  }
  Matrix6 m{};
  FamilyMatrix(cx, *layer, family, wvl, m);
  return BlockOfMatrix(m, block).m[element - 4];
}

int LayerBase::TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double step,
                                   double wvl, double* x, Complex* value) {
  if (restart != 0) {
    scanDone = 0;
    scanStep = 0;
  }
  if (scanDone != 0) return 1;
  *value = LayerTensorComponent(cx, this, wvl, code, asN);
  if (scanStep == 0) {
    *x = 0.0;
    scanStep = 1;
    return 0;
  }
  *x = step;
  scanDone = 1;
  return 1;
}

int LayerBase::TensorComponentRange(CalcContext& cx, double wvl, int code, int asN, int max,
                                    Complex* low, Complex* high) {
  double x = 0.0;
  Complex v;
  int done = TensorComponentScan(cx, 1, code, asN, 100.0, wvl, &x, &v);
  *low = *high = v;
  int evaluations = 1;
  while (done == 0) {
    done = TensorComponentScan(cx, 0, code, asN, 100.0, wvl, &x, &v);
    ++evaluations;
    if (v.re < low->re) low->re = v.re;
    if (v.im < low->im) low->im = v.im;
    if (v.re > high->re) high->re = v.re;
    if (v.im > high->im) high->im = v.im;
  }
  return evaluations < max ? evaluations : max;
}

const char* LayerBase::ComponentSubscript(int code, char* buffer, int room) {
  static const char* const kTensor[9] = {"\\v11\\^)", "\\v12\\^)", "\\v13\\^)",
                                         "\\v21\\^)", "\\v22\\^)", "\\v23\\^)",
                                         "\\v31\\^)", "\\v32\\^)", "\\v33\\^)"};
  if (buffer == nullptr || room <= 0) return buffer;
  const int c = code % 100;
  const int element = c % 20;
  const char* text = nullptr;
  if (c == 0) {
    text = "";
  } else if (c >= 0 && c < 80 && element >= 1 && element <= 3) {
    static const char* const kAxis[3] = {"\\vx\\^", "\\vy\\^", "\\vz\\^"};
    text = kAxis[element - 1];
  } else if (c >= 0 && c < 80 && element >= 4 && element <= 12) {
    text = kTensor[element - 4];
  }
  if (text != nullptr)
    std::snprintf(buffer, static_cast<size_t>(room), "%s", text);
  else
    std::snprintf(buffer, static_cast<size_t>(room), "?style%d?", code);
  return buffer;
}
