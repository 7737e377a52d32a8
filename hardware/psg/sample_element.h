// The sample of the generator's optical train: its model type `fts` and,
// per detector slot, the values of that model (Psi and Delta with their
// depolarisation, the normalised Mueller elements N, C, S, W, or a Jones
// description), turned into the change of every beam's Stokes vector (the
// train's sample stage, PSGCalc_Class::SampleStage) and into the element's
// Mueller matrix.
#pragma once

#include "core/complex.h"
#include "hardware/psg/optical_elements.h"

// The anisotropy values the Mueller-matrix reduction and the measurement
// set: with AnisoForm 0 (psi, delta) in degrees in the real and imaginary
// parts, with AnisoForm 2 complex ratios.
extern Complex AnisoAsp, AnisoAps, AnisoSs;

class SampleElement : public OpticalElement {
 public:
  // Types 1, 501, 502 and 10 leave their matrix in SampleMueller as well.
  // Type 10 without a sample model installed keeps the matrix as it was
  // and sets ModelMissing.
  const RMat4& ElementMatrix(const CalPoint& p) override;

  // The matrix of a Jones type (1, 501, 502) for a slot.
  RMat4 JonesSampleMatrix(int slot) const;
  // Type 20 and 25: S from N and C, written back into the slot.
  double DerivedS(int slot);

  double SlotPsi[kPsgSlots] = {}, SlotDelta[kPsgSlots] = {};  // degrees
  double SlotPsiErr[kPsgSlots] = {}, SlotDeltaErr[kPsgSlots] = {};
  double SlotDepol[kPsgSlots] = {}, SlotDepolErr[kPsgSlots] = {};  // per cent
  double SlotN[kPsgSlots] = {}, SlotC[kPsgSlots] = {}, SlotS[kPsgSlots] = {}, SlotW[kPsgSlots] = {};
  int fts = 0;        // sample model type
  int AnisoForm = 0;  // 0: Jones types take Psi/Del as angles; 2: as a complex ratio
  RMat4 SampleMueller{};
  RMat4 SampleMuellerErr{};
  double div = 0.0, divb = 0.0;  // beam divergence and its dispersion
  int ModelMissing = 0;          // type 10 found no sample model
};

// [[1, -N, 0, 0], [-N, W, 0, 0], [0, 0, C, S], [0, 0, -S, C]].
RMat4 SampleMatrixNCSW(double n, double c, double s, double w);
