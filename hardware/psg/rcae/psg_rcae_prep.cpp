// The linear starts of the rotating-compensator generator's point fits: the
// standard partial solver (the sample's matrix as a combination of basis
// matrices) over the stored sideband coefficients instead of a record's
// alpha and beta. The train is linear in the sample's matrix, but the
// fitter's model of a sideband is scaled by the measured chopper coefficient
// over the model's, so each basis's model is taken back to the train's own
// coefficients and the equations are those of the standard solver with the
// chopper coefficient in the place of the DC level.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/rcae/psg_rcae.h"

int PSGRCAE_Class::NcsPrep(int type, int withW) {
  if (rcaeMode == -1 || arFitState != 0) return PSG_Class::NcsPrep(type, withW);
  svdMMpartPrepNCS(type != 0 ? 1 : 0, withW);
  // fitNCS starts its fits from the slot's values.
  SampleElement& e = Sample;
  const int s = PointCount > 0 ? std::clamp(CalPoints[0].Slot, 0, kPsgSlots - 1) : 0;
  e.SlotN[s] = ncsN;
  e.SlotC[s] = ncsC;
  e.SlotS[s] = ncsS;
  e.SlotW[s] = ncsW;
  prepMse = SRFit_Fit(0);
  if (fitLog != 0 || DL_Acquire.load() > 0)
    LogDiagnoseFlagS(StrPrintf("NCS prep SVDsolve=%g, nsingular=%d, NCSW=%g, %g, %g, %g", prepMse,
                               ncsStatus, ncsN, ncsC, ncsS, ncsW),
                     1);
  return ncsStatus;
}

void PSGRCAE_Class::MM_prep() {
  if (rcaeMode == -1 || arFitState != 0) return PSG_Class::MM_prep();
  mm_nsing = 0;
  svdMMpartPrepMM();
}

int PSGRCAE_Class::svdMMpart_process(int m, const int* flags, double* coef, const RMat4* bases) {
  if (rcaeMode == -1 || arFitState != 0) return PSG_Class::svdMMpart_process(m, flags, coef, bases);
  int mfit = 0;
  for (int j = 0; j < m; ++j) mfit += flags[j] != 0 ? 1 : 0;
  const bool logging = fitLog != 0 || DL_Acquire.load() > 0;
  auto svdLog = [logging](const std::string& text, bool stamp) {
    if (logging) SvdSolver_Class::SvdSolver_Log(text, stamp);
  };
  svdLog(StrPrintf("svdMMpart_process: svdMMpartnum=%d, svdMMpartnumfit=%d", m, mfit), true);
  const int keptMode = Sample.fts;
  const RMat4 keptMM = Sample.SampleMueller;
  Sample.fts = 2;
  WorkingSetUpdate();
  const int n = PointCount;
  // The measured chopper coefficient of a point's store entry; 0 when the
  // point has none.
  auto chopperOf = [this](const std::vector<FcStoreRec>& entry) {
    for (const FcStoreRec& r : entry)
      if (r.harmonic == chopperHarmonic) return r.value;
    return Complex{0.0, 0.0};
  };
  auto entryOf = [this](int i) -> const std::vector<FcStoreRec>* {
    const int id = CalPoints[static_cast<std::size_t>(i)].Index;
    if (id < 0 || static_cast<std::size_t>(id) >= rcae.store.size()) return nullptr;
    return &rcae.store[static_cast<std::size_t>(id)];
  };
  int rows = 0;
  for (int i = 0; i < n; ++i) {
    const std::vector<FcStoreRec>* entry = entryOf(i);
    if (entry == nullptr || ComplexAbs(chopperOf(*entry)) <= 0.0) continue;
    for (const FcStoreRec& r : *entry) rows += r.harmonic != chopperHarmonic ? 2 : 0;
  }
  SvdSolver_Class& solver = mmPartSvd;
  if (mfit < 1 || rows < 1 || solver.SvdSolver_Resize(rows, mfit) == 0) {
    Sample.fts = keptMode;
    Sample.SampleMueller = keptMM;
    return 0;
  }
  solver.SvdSolver_Clear();
  int row = 0;
  std::vector<Complex> a0;
  for (int i = 0; i < n; ++i) {
    const std::vector<FcStoreRec>* entry = entryOf(i);
    if (entry == nullptr) continue;
    const Complex mc = chopperOf(*entry);
    const double light = ComplexAbs(mc);
    if (light <= 0.0) {
      svdLog(StrPrintf("i=%d of %d: the chopper harmonic is dark, no rows", i + 1, n), false);
      continue;
    }
    const std::size_t records = entry->size();
    a0.assign(records, Complex{0.0, 0.0});
    Complex d0{1.0, 0.0};
    int r0 = row;
    for (int j = 0, col = 0; j < m; ++j) {
      Sample.SampleMueller = bases[j];
      RcaeEvalPoint(i, rcaeChannels);
      // The basis's model chopper coefficient: the evaluation scaled the
      // train by M_c / D_j.
      const Complex dj = ComplexDiv(mc, evalScale);
      if (j == 0) d0 = dj;
      const Complex dc = ComplexSub(ComplexDiv(dj, d0), Complex{1.0, 0.0});
      r0 = row;
      for (std::size_t k = 0; k < records && 2 * k + 1 < rcaeChannels.size(); ++k) {
        const FcStoreRec& rec = (*entry)[k];
        if (rec.harmonic == chopperHarmonic) continue;
        // The train's own coefficient of the basis over D_0 (a_j + a0 in
        // the standard solver's terms) and the measured ratio.
        const Complex v{rcaeChannels[2 * k][1], rcaeChannels[2 * k + 1][1]};
        const Complex a = ComplexDiv(ComplexDiv(v, evalScale), d0);
        const Complex r = ComplexDiv(rec.value, mc);
        if (j == 0) a0[k] = a;
        // j = 0: a0 - r; else a_j - dc_j r with a_j = a - a0.
        const Complex e =
            j == 0 ? ComplexSub(a, r) : ComplexSub(ComplexSub(a, a0[k]), ComplexMul(dc, r));
        const double sa = std::fabs(rec.error.re) / light, sb = std::fabs(rec.error.im) / light;
        const double sd = std::sqrt(sa * sa + sb * sb);
        const double w = sd < 0.001 ? 1.0 : 0.001 / sd;
        if (flags[j] != 0) {
          solver.A[r0][col] = w * e.re;
          solver.A[r0 + 1][col] = w * e.im;
        } else {
          solver.b[r0] -= w * e.re * coef[j];
          solver.b[r0 + 1] -= w * e.im * coef[j];
        }
        r0 += 2;
      }
      if (flags[j] != 0) ++col;
    }
    row = r0;
  }
  return svdMMpartSolve(m, flags, coef, keptMode, keptMM, logging);
}
