// PSemiLayer (kind 16, material keyword "psemi"): the parameterized
// semiconductor. Its dielectric function is 1, plus two optional real poles,
// plus up to 20 entries. An entry is a parametric-semiconductor critical
// point whose lower and upper ends are the energies of two other entries
// (Left, Right), or, by a code in its discontinuity field, one of five simple
// terms: 999 Lorentz, 998 Gaussian, 997 Drude, 996 Tauc-Lorentz, 995 pole.
// Entries not enabled still lend their energy as end points.
//
// The per-wavelength cache keeps, per wavelength index of the calculation,
// each critical point's unit-amplitude value with the eleven inputs and the
// wavelength it was computed for; a fit that varies one entry recomputes
// only the entries whose inputs changed.
#pragma once

#include <cstdio>

#include "model/optics/layer_base.h"

class PSemiLayer final : public LayerBase {
 public:
  static constexpr int kEntries = 20;

  PSemiLayer();
  ~PSemiLayer() override;
  PSemiLayer& operator=(const PSemiLayer&) = delete;

  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();
  void WriteMaterialBlock(std::FILE* stream);
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  void AllocWvlCache(int n) override;
  void FreeWvlCache() override;

  double Am[kEntries];
  double Br[kEntries];  // meV
  double En[kEntries];  // eV
  double Disc[kEntries];
  double LPos[kEntries];
  double LAmp[kEntries];
  double L2nd[kEntries];
  double RPos[kEntries];
  double RAmp[kEntries];
  double R2nd[kEntries];
  double PolePos = 8.0;
  double PoleMag = 0.0;
  double PolePos2 = 8.0;
  double PoleMag2 = 0.0;
  int Left[kEntries];
  int Right[kEntries];
  int Enabled[kEntries];

  // One critical point's cached value: wavelength (-9999 empty), the eleven
  // inputs, and the unit-amplitude result.
  struct CachedPoint {
    double wvl;
    double in[11];
    Complex value;
  };
  struct CacheBlock {
    CachedPoint points[kEntries];
  };
  CacheBlock* cache = nullptr;  // owned, wvlCacheCount blocks

 private:
  // The index an end reference points at; one outside 0..19 counts as the
  // entry itself (no side there).
  int EndIndex(int ref, int self) const { return ref >= 0 && ref < kEntries ? ref : self; }
  Complex CriticalPoint(CalcContext& cx, int i, double e, double wvl);
  void FillList(LayerDialogExchange& dialog);
  void ShowEntry(LayerDialogExchange& dialog, int i);
  void ApplyChange(LayerDialogExchange& dialog);
  double* Column(int k);  // k = 4..13 as in the parameter numbers
};
