// CauchyLayer (kinds 2 and 74): a transparent dielectric whose index follows
// the three-term Cauchy formula in wavelength, n = A + B/l^2 + C/l^4 with l
// in micron, and whose extinction is an Urbach tail in photon energy,
// k = kAmp exp(exponent (E - Eb)). Kind 74 ("Del-N Cauchy") differs only in
// its defaults (all Cauchy terms 0), its parameter ranges and its file block,
// which also carries the block version and the kind.
//
// The per-wavelength cache keeps, per wavelength index of the calculation,
// the exponential of the tail with the wavelength, exponent and band edge it
// was computed for, so that a fit that varies only the Cauchy terms never
// recomputes it. An entry answers only for the wavelength it holds.
#pragma once

#include <cstdio>

#include "model/optics/layer_base.h"
#include "platform/menu.h"

class CauchyLayer final : public LayerBase {
 public:
  explicit CauchyLayer(int kindCode = 2);
  ~CauchyLayer() override;
  CauchyLayer& operator=(const CauchyLayer&) = delete;

  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  Complex* GetN(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  bool OpticalConstantsIgnoreThickness() const override { return true; }
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();
  void WriteMaterialBlock(std::FILE* stream);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  void AllocWvlCache(int n) override;
  // "Convert '%s' to GenOsc layer": a general oscillator with one Cauchy row.
  void AppendConvertMenu(HMENU menu);
  int ConvertLayer(int command);
  void FreeWvlCache() override;

  double A = 1.45;
  double B = 0.01;
  double C = 0.0;
  double kAmp = 0.0;
  double exponent = 1.0;
  double bandEdge = 4000.0;  // Angstrom

  struct CacheEntry {
    double wvl;         // -9999 marks an empty entry
    double bandEdge;    // band edge the exp term was computed with
    double exponent;    // exponent the exp term was computed with
    double invMicron;   // 1e4 / wvl
    double edgeEnergy;  // 1.24e4 / bandEdge (eV)
    double expTerm;
  };
  CacheEntry* cache = nullptr;  // owned, wvlCacheCount entries

 private:
  double UrbachExp(double invMicron, double edgeEnergy) const;
};
