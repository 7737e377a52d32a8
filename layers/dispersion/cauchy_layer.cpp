/*
 * Evaluates a Cauchy index with an Urbach extinction tail and exchanges its six parameters with
 * files, the dialog and the fit. GetN computes the optical constants and GetEpsilon squares its
 * result. The order A, B, C, kAmp, exponent, bandEdge is shared by the name table, both range
 * tables, the fit address table and the check boxes, so a change to it has to be made in all of
 * them. The constructor allocates the cache, the destructor releases it, and GetN consults it by
 * wavelength index.
 */
#include "layers/dispersion/cauchy_layer.h"

#include <cmath>
#include <new>

#include "core/layer_dialog_exchange.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/env_file.h"
#include "model/layer_parms.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_wvl_cache.h"

namespace {

constexpr int kEditA = 219;
constexpr int kEditBandEdge = 224;
constexpr int kFitFirst = 225;
constexpr int kUnitLabel = 31118;

const char* const kNames[6] = {"An", "Bn", "Cn", "Ak", "Bk", "Ck"};

struct Range {
  float low, high;
};
constexpr Range kRanges2[6] = {{1e-6f, 10.0f}, {-2.0f, 2.0f},  {-1.0f, 1.0f},
                               {0.0f, 10.0f},  {0.0f, 10.0f}, {1000.0f, 10000.0f}};
constexpr Range kRanges74[6] = {{-1000.0f, 1000.0f}, {-200.0f, 200.0f}, {-100.0f, 100.0f},
                                {-10.0f, 10.0f},     {0.0f, 10.0f},     {1000.0f, 10000.0f}};

void ClearEntry(CauchyLayer::CacheEntry& e) { e = {-9999.0, 0.0, 0.0, 0.0, 0.0, 0.0}; }

}  // namespace

CauchyLayer::CauchyLayer(int kindCode) {
  kind = kindCode == 74 ? 74 : 2;
  constantForm = 1;
  template_name = "LAYER_CAUCHY_DLG";
  std::snprintf(name, sizeof name, "%s", kind == 74 ? "Del-N Cauchy" : "Cauchy");
  if (kind == 74) A = B = 0.0;
  AllocWvlCache(1);
}

CauchyLayer::~CauchyLayer() { FreeWvlCache(); }

double CauchyLayer::UrbachExp(double invMicron, double edgeEnergy) const {
  // 1.24 times the inverse micron value is the photon energy in eV. At 5000 Angstrom invMicron is
  // 2 and the energy 2.48; with the default band edge of 4000 Angstrom (3.1 eV) and exponent 1 the
  // result is exp(-0.62), about 0.54. At the edge itself it is 1, so there k equals kAmp.
  return std::exp(exponent * (1.24 * invMicron - edgeEnergy));
}

Complex* CauchyLayer::GetN(CalcContext& cx, Complex* out, double wvl) {
  ++cx.CalcCounters[0];
  const int index = cx.CurrentWvlIndex();
  // Without a usable entry (no cache, own caches off, or an index outside it) the result is
  // computed directly and nothing is stored.
  CacheEntry* e =
      cache != nullptr && cx.LayerOwnCachesOff == 0 && index >= 0 && index < wvlCacheCount
          ? &cache[index]
          : nullptr;
  double a = 0.0;
  double k = 0.0;
  if (e == nullptr) {
    a = 1e4 / wvl;
    if (kAmp != 0.0) k = kAmp * UrbachExp(a, 1.24e4 / bandEdge);
  } else {
    // An empty entry holds no band edge yet (its stored 0 is a mark, not a
    // band edge), so its first use computes everything.
    const bool empty = e->wvl == -9999.0;
    bool fresh = empty;
    if (e->wvl != wvl) {
      e->wvl = wvl;
      e->invMicron = 1e4 / wvl;
      fresh = true;
    } else {
      ++cx.CalcCounters[1];
    }
    a = e->invMicron;
    if (kAmp != 0.0) {
      if (!fresh && e->exponent == exponent && e->bandEdge == bandEdge) {
        ++cx.CalcCounters[2];
      } else {
        if (empty || e->bandEdge != bandEdge) {
          e->bandEdge = bandEdge;
          e->edgeEnergy = 1.24e4 / bandEdge;
        } else {
          ++cx.CalcCounters[3];
        }
        e->exponent = exponent;
        e->expTerm = UrbachExp(a, e->edgeEnergy);
      }
      // kAmp is not part of the stored key: it multiplies the exponential afterwards, so fitting
      // the amplitude costs no new exp.
      k = kAmp * e->expTerm;
    }
  }
  // With the default terms at 5000 Angstrom a is 2, so n = 1.45 + 0.01 * 4 = 1.49.
  const double a2 = a * a;
  *out = {A + B * a2 + C * a2 * a2, k};
  return out;
}

Complex* CauchyLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  Complex n;
  GetN(cx, &n, wvl);
  *out = ComplexSquare(n);
  return out;
}

int CauchyLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  // The plain block carries no kind, so 2 has to be set before the scan; a block with all eight
  // values replaces it.
  kind = 2;
  // A short block leaves the values it does not hold as they were.
  std::fscanf(stream, "%lf %lf %lf %lf %lf %lf %lf %d", &A, &B, &C, &kAmp, &exponent, &bandEdge,
              &blockVersion, &kind);
  if (kind != 74) kind = 2;
  return 1;
}

void CauchyLayer::WriteMaterialBlock(std::FILE* stream) {
  if (kind == 74) {
    std::fprintf(stream, "\nCAUCHYDELN\n%e\t%e\t%e\t%e\t%e\t%e\t%lf\t%d", A, B, C, kAmp, exponent,
                 bandEdge, blockVersion, kind);
  } else {
    std::fprintf(stream, "\nCAUCHY\n%e\t%e\t%e\t%e\t%e\t%e", A, B, C, kAmp, exponent, bandEdge);
  }
}

void CauchyLayer::FitParmRange(int i, float* low, float* high, float*) {
  if (i < 0 || i > 5) return;
  const Range& r = kind == 74 ? kRanges74[i] : kRanges2[i];
  *low = r.low;
  *high = r.high;
}

int CauchyLayer::FitParmAddress(int i, double** address, const char** parmName) {
  double* const members[6] = {&A, &B, &C, &kAmp, &exponent, &bandEdge};
  if (i < 0 || i > 5) return 0;
  return GiveLayerParm(members[i], kNames[i], address, parmName);
}

void CauchyLayer::AllocWvlCache(int n) {
  AllocLayerWvlCache(*this, cache, wvlCacheCount, n, 1, 521.01, ClearEntry);
}

void CauchyLayer::FreeWvlCache() { FreeLayerWvlCache(*this, cache, wvlCacheCount); }

int CauchyLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  double* const values[5] = {&A, &B, &C, &kAmp, &exponent};
  for (int i = 0; i < 5; ++i) dialog.DlgExchangeDoubleFmt(kEditA + i, *values[i], "%.5g");
  // The band edge is held in Angstrom but shown in the current spectral unit, so it passes through
  // a local value instead of joining the loop above.
  if (dialog.DlgExchangeDirection() == 1) {
    double shown = AngstromToSpectral(bandEdge);
    dialog.DlgExchangeDoubleFmt(kEditBandEdge, shown, "%.5g");
    dialog.DlgSetText(kUnitLabel, SpectralUnitSymbol());
  } else {
    double shown = 0.0;
    dialog.DlgExchangeDoubleFmt(kEditBandEdge, shown, "%.5g");
    bandEdge = SpectralToAngstrom(shown);
  }
  for (int i = 0; i < 6; ++i) FitParmCheckBox(dialog, kFitFirst + i, i);
  return 1;
}

void CauchyLayer::EnvExchange() {
  // One routine serves both loading and saving, so the order of these calls is the file layout.
  // The kind must already be set, since it decides whether a version comes first.
  if (kind == 74) EnvFileIODoubles(&blockVersion, 1);
  EnvFileIODoubles(&A, 1);
  EnvFileIODoubles(&B, 1);
  EnvFileIODoubles(&C, 1);
  EnvFileIODoubles(&kAmp, 1);
  EnvFileIODoubles(&exponent, 1);
  EnvFileIODoubles(&bandEdge, 1);
  if (EnvDirection == 0) InvalidateEpsCache();
}
