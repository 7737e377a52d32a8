// Materials whose optical constants depend on an alloy fraction, on the
// temperature or on both, interpolated between tabulated reference materials
// carried inside the layer's own material-file block:
//  - AlloyLayer (kind 3): up to 20 references over the alloy fraction, with
//    up to 5 critical-point energies (cubics in the fraction) that shift the
//    references' spectra before the linear interpolation;
//  - TempLayer (kind 4): up to 50 references over the temperature, linear
//    interpolation at the same wavelength;
//  - AlloyTempLayer (kinds 14 and 28): a grid of up to 40 x 40 references
//    over temperature and fraction (kind 14: temperature outer; kind 28:
//    fraction outer), up to 10 critical points bicubic in both, bilinear
//    interpolation after the shift.
// A layer with too few references to interpolate gives epsilon 1.
#pragma once

#include <cstdio>

#include "layers/dispersion/alloy_temp_parms.h"
#include "model/material_table.h"

class AlloyLayer final : public AlloyTempLaw {
 public:
  static constexpr int kMaxRefs = 20;
  static constexpr int kMaxCps = 5;
  AlloyLayer();
  ~AlloyLayer() override;

  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();
  void EnvExchange2();

  // The critical point's energy (eV) at alloy fraction x.
  double CpEnergy(int k, double x) const;
  // The fraction the calculation uses on the calling thread: the one a
  // graded layer's sublayer set (AlloyGradeSet), else x.
  double FractionInUse() const;

  int refCount = 0;
  double refX[kMaxRefs] = {};
  int cpCount = 0;
  double cp[kMaxCps][4] = {};
  MaterialTable* refs[kMaxRefs] = {};  // owned
};

// A graded layer's sublayer grades its alloy material to another fraction
// for the calculation on this thread only: the material itself is never
// written, so threads computing points of one model do not meet in it.
// AlloyGradeSet makes `grade` the calling thread's and returns the one it
// replaced, to be set again when the sublayer is done ({} : none).
struct AlloyGrade {
  const AlloyLayer* layer = nullptr;
  double fraction = 0.0;
};
AlloyGrade AlloyGradeSet(AlloyGrade grade);

class TempLayer final : public AlloyTempLaw {
 public:
  static constexpr int kMaxRefs = 50;
  TempLayer();
  ~TempLayer() override;

  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();
  void EnvExchange2();

  int refCount = 0;
  double refT[kMaxRefs] = {};
  MaterialTable* refs[kMaxRefs] = {};  // owned
};

class AlloyTempLayer final : public AlloyTempLaw {
 public:
  static constexpr int kMaxOuter = 40;
  static constexpr int kMaxInner = 40;
  static constexpr int kMaxCps = 10;
  explicit AlloyTempLayer(int kindCode);
  ~AlloyTempLayer() override;

  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void EnvExchange();
  void EnvExchange2();

  // Critical point k (1 ... cpCount; 0 and cpCount + 1 are the virtual end
  // points at 0 and 1000 eV) at inner value a and outer value b.
  double CpEnergy(int k, double a, double b) const;

  int outerCount = 0;
  double outer[kMaxOuter] = {};
  int innerCount[kMaxOuter] = {};
  double inner[kMaxOuter][kMaxInner] = {};
  int cpCount = 0;
  double cp[kMaxCps][16] = {};
  MaterialTable* refs[kMaxOuter][kMaxInner] = {};  // owned
};
