// Mueller-to-Jones conversion: the Jones matrix [[pp, sp], [ps, ss]] whose
// Mueller matrix (JonesToMueller(pp, ss, sp, ps)) best matches a measured one,
// with the absolute phase chosen so that ss is real and non-negative.
//
// The closed form takes the moduli from sums and differences of the first
// 2 x 2 block, puts the largest element in the ss place (a row or column swap
// of the Mueller matrix), and takes the phases from the off-diagonal blocks;
// where the measured elements leave a sign open (no fourth row, no fourth
// column, or only the 3 x 3 block), the choice with the smallest misfit wins.
// An optional refinement fits the six real parts of pp, sp and ps by least
// squares (ss follows from the intensity 2 x m11). The quality figure is the
// root mean square difference between the measured matrix and the matrix of
// the result over the elements the measurement type measures.
#pragma once

#include "core/complex.h"
#include "core/matrix4.h"
#include "fit/srfit.h"

// The k-th element a measurement type uses: k = 0..8 the 3 x 3 block by rows,
// 9..11 m41, m42, m43 for type 3 and m14, m24, m34 otherwise, 12..15 the
// fourth row; any other k gives 0.
double MuellerJonesFit_Element(int type, int k, const double* m);

class MuellerJonesFit final : public SRFit {
 public:
  MuellerJonesFit();

  int NumPoints(int* maxCh) override;  // MuellerJonesFit_NumValues
  int LoadPoint(int k) override;       // MuellerJonesFit_LoadPoint
  void EvalPoint(int k) override;      // MuellerJonesFit_EvalPoint

  // The model matrix of the current elements (recomputed only when they or the
  // norm changed); returns rms.
  double MuellerJonesFit_Model();
  // Refines pp, sp and ps (ss derived) against measured; returns rms.
  double MuellerJonesFit_Fit(int mtype, const double* meas, Complex* ppIo, Complex* spIo,
                             Complex* psIo, Complex* ssIo);

  const double* measured = nullptr;  // the 16 elements being fitted, row-major
  double model[16] = {};
  Complex pp{0, 0}, sp{0, 0}, ps{0, 0};
  Complex ss{0, 0};          // real part sqrt(norm - |pp|^2 - |sp|^2 - |ps|^2)
  Complex cache[4] = {};     // pp, sp, ps, ss at the last model computation
  double rms = 0.0;
  double fitMerit = 0.0;
  double norm = 0.0;         // 2 x m11 of the measured matrix
  double cachedNorm = 0.0;
  int type = 0;
};

// The conversion object of the calling thread (the point calculation and the
// data commands share one per thread, so no conversion waits for another).
MuellerJonesFit& MuellerJonesFit_Global();

// Converts m; with m11 <= 0 all four elements are 0 and rms is left as it is.
void MuellerToJones(int type, RMat4 m, Complex* pp, Complex* sp, Complex* ps, Complex* ss,
                    double* rms, int refine);

// The quality figure of the refined conversion of a normalised matrix: what
// the point calculation reports for the qJ data types.
double MuellerToJonesQualityFigure(int type, const RMat4& normalised);
