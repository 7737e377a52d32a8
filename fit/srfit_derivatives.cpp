// Forward-difference derivatives, the recording merit, the four builders of
// the normal equations or the Jacobian, and the packed-triangle algebra.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fit/srfit.h"

namespace {
// Builds forward-difference derivatives and does the dense algebra of a fit step. A recording pass
// keeps one residual record per used channel; the builders then move one parameter at a time
// through its pointer, difference the model against those records and restore the value. The
// result is either the lower triangle of the normal matrix with its gradient in betaWork, or rows
// and right-hand side in the SVD solver. Point-major builders hold one point's derivatives at a
// time, parameter-major ones the whole Jacobian. In record mode the records are reused, so they
// must come from an evaluation at the current values.
inline std::size_t Z(int i) { return static_cast<std::size_t>(i); }
}  // namespace

// ---- derivative step ---------------------------------------------------------

void SRFit::DerivativeSteps() {
  double** alpha = alphaWork.RowTable();
  // Only the lower triangle is filled and read. The point-major builder adds into it, so it must
  // start from zero.
  for (int k = 0; k < parmCount; ++k)
    for (int l = 0; l <= k; ++l) alpha[k][l] = 0.0;
  DerivativeStepsOnly();
}

void SRFit::DerivativeStepsOnly() {
  for (int k = 0; k < parmCount; ++k) {
    betaWork[Z(k)] = 0.0;
    SRFitParm& p = parms[Z(k)];
    p.current = *p.value;
    // With relStep 1e-5 a value of 2 steps by about 2e-5, and a value of 0 by 1e-10.
    double u = p.fixedStep ? p.step : relStep * (relStep + std::fabs(p.current));
    if (u < p.step) u = p.step;
    // The cap comes after the minimum and so wins when step is larger than a quarter of the range.
    if (u > p.stepCap) u = p.stepCap;
    // Stepping toward the middle keeps the perturbed value in bounds: with bounds 0 and 4, a value
    // of 3 steps down.
    if (p.middle < p.current) u = -u;
    p.perturbed = p.current + u;
    p.invStep = 1.0 / u;
    p.base = p.current;
  }
}

void SRFit::SRFit_ParmStep(double relative, double factor) {
  for (int k = 0; k < parmCount; ++k) {
    SRFitParm& p = parms[Z(k)];
    p.current = *p.value;
    double u = p.fixedStep ? p.step : relative * (relative + std::fabs(p.current));
    if (u < p.step) u = p.step;
    // The factor acts after the minimum and before the cap. Unlike DerivativeStepsOnly, this
    // leaves betaWork and base alone.
    u *= factor;
    if (u > p.stepCap) u = p.stepCap;
    if (p.middle < p.current) u = -u;
    p.perturbed = p.current + u;
    p.invStep = 1.0 / u;
  }
}

// ---- residual records and derivatives -----------------------------------------

SRFitResidual SRFit::ResidualOf(int ch) const {
  const SRFitChannel& c = channels[Z(ch)];
  SRFitResidual rec;
  if (scaledMode) {
    const double scale = Z(ch) < channelScale.size() ? channelScale[Z(ch)] : 1.0;
    rec.r0 = scale * (c.model - c.measured);
    // The scale cancels in r: measured 5, model 3, weight 2 and scale 4 give r0 = -8, r2 = 0.5 and
    // r = 4, the same as 2 x (5 - 3).
    rec.r2 = c.weight / scale;
    rec.r = -rec.r2 * rec.r0;
  } else {
    rec.r0 = c.model;
    rec.r = c.weight * (c.measured - c.model);
    rec.r2 = c.weight;
  }
  return rec;
}

bool SRFit::LoadAndEvalPoint(int i, int& n) {
  n = std::max(LoadPoint(i), 0);
  if (n > maxChannels) {
    // Raised before giving up, so that the caller's next pass has room for this point.
    maxChannels = n;
    return false;
  }
  EvalPoint(i);
  return true;
}

// Channel ch after a perturbed evaluation (and, in scaled mode, a new LoadPoint).
double SRFit::Derivative(const SRFitParm& p, int ch, const SRFitResidual& rec) const {
  const SRFitChannel& c = channels[Z(ch)];
  if (scaledMode) {
    const double scale = Z(ch) < channelScale.size() ? channelScale[Z(ch)] : 1.0;
    return p.invStep * ((c.model - c.measured) * scale - rec.r0) * rec.r2;
  }
  // This is the derivative of weight times model, not of the residual. A model going from 3 to
  // 3.002 over a step of 0.001 with weight 2 gives 4.
  return p.invStep * (c.model - rec.r0) * rec.r2;
}

// ---- recording merit --------------------------------------------------------------

double SRFit::SRFit_ChiSqRecord() {
  for (;;) {
    busy = 1;
    const int used = SRFit_UsedPointCount();
    EnsureChannels(maxChannels);
    pointChannels.Resize(Z(used));
    // Sized for the widest point throughout, but filled without gaps: a point's records start at
    // the sum of the channel counts before it.
    residuals.Resize(Z(used) * Z(std::max(maxChannels, 1)));
    double sum = 0.0;
    int total = 0;
    bool restart = false;
    for (int j = 0; j < used; ++j) {
      const int i = SRFit_UsedPoint(j);
      int n = 0;
      if (!LoadAndEvalPoint(i, n)) {
        // A point with more channels than announced: start again with room for it.
        restart = true;
        break;
      }
      pointChannels[Z(j)] = n;
      for (int ch = 0; ch < n; ++ch) {
        const SRFitResidual rec = ResidualOf(ch);
        residuals[Z(total + ch)] = rec;
        sum += rec.r * rec.r;
      }
      total += n;
    }
    if (restart) continue;
    channelTotal = total;
    StoreMerit(sum, total);
    busy = 0;
    return merit;
  }
}

// ---- parameter-major builders ------------------------------------------------------

void SRFit::SizeParmMajorStorage(int used) {
  const std::size_t mc = Z(std::max(maxChannels, 1));
  pointChannels.Resize(Z(used));
  residuals.Resize(Z(used) * mc);
  jacobian.Resize(Z(used) * mc * Z(std::max(parmCount, 1)));
}

// Fills row k of the stored Jacobian for every parameter (or the solver's
// matrix and right-hand side when intoSolver is set), from the residuals that
// SRFit_ChiSqRecord recorded.
void SRFit::ParmMajorDerivatives(bool intoSolver) {
  DerivativeSteps();
  SizeParmMajorStorage(SRFit_UsedPointCount());
  // Outside record mode the records are made here, while the parameters still have their
  // unperturbed values.
  if (!recordMode) SRFit_ChiSqRecord();
  // The recording may have found more channels than announced.
  SizeParmMajorStorage(SRFit_UsedPointCount());
  const int used = SRFit_UsedPointCount();
  const int total = channelTotal;
  if (intoSolver) {
    // At least as many rows as parameters, even when there are fewer channels.
    svd.SvdSolver_Resize(std::max(total, parmCount), parmCount);
    svd.SvdSolver_Clear();
  }
  // Taken after the last resize, which may move the block.
  double* J = jacobian.Data();
  for (int k = 0; k < parmCount; ++k) {
    SRFitParm& p = parms[Z(k)];
    *p.value = p.perturbed;
    int pos = 0;
    for (int j = 0; j < used; ++j) {
      const int i = SRFit_UsedPoint(j);
      const int n = pointChannels[Z(j)];
      const bool depends = SRFit_DependsOn(k, i) != 0;
      if (depends) {
        EvalPoint(i);
        // Loading follows the evaluation, so in scaled mode LoadPoint must leave the model values
        // untouched for Derivative.
        if (scaledMode) LoadPoint(i);
      }
      for (int ch = 0; ch < n && pos + ch < total; ++ch) {
        const double d = depends ? Derivative(p, ch, residuals[Z(pos + ch)]) : 0.0;
        if (intoSolver)
          svd.A[pos + ch][k] = d;
        else
          J[Z(k) * Z(total) + Z(pos + ch)] = d;
      }
      pos += n;
    }
    *p.value = p.current;
  }
  if (intoSolver) {
    for (int row = 0; row < total; ++row) svd.b[row] = residuals[Z(row)].r;
    return;
  }
  double** alpha = alphaWork.RowTable();
  for (int k = 0; k < parmCount; ++k) {
    // Rows lie total apart, the recorded channel count, not the larger width the block was sized
    // for.
    const double* Jk = J + Z(k) * Z(total);
    double beta = 0.0;
    // The residual is measured minus model, so this right-hand side gives increments to be added
    // to the parameters.
    for (int ch = 0; ch < total; ++ch) beta += Jk[ch] * residuals[Z(ch)].r;
    betaWork[Z(k)] = beta;
    for (int l = 0; l <= k; ++l) {
      const double* Jl = J + Z(l) * Z(total);
      double a = 0.0;
      for (int ch = 0; ch < total; ++ch) a += Jk[ch] * Jl[ch];
      alpha[k][l] = a;
    }
  }
}

void SRFit::SRFit_CurvatureByParm() { ParmMajorDerivatives(false); }
void SRFit::SRFit_JacobianByParm() { ParmMajorDerivatives(true); }

// ---- point-major builders ------------------------------------------------------------

template <class Visit>
bool SRFit::ForEachPointRecords(int mc, Visit visit) {
  const int used = SRFit_UsedPointCount();
  int pos = 0;
  for (int j = 0; j < used; ++j) {
    const int i = SRFit_UsedPoint(j);
    const SRFitResidual* recs;
    int n;
    // Recorded points are not loaded again, so EvalPoint must manage from the index alone. The
    // plain derivative needs only the new model values and the record.
    if (recordMode) {
      n = std::min(pointChannels[Z(j)], mc);
      recs = residuals.Data() + pos;
      // Advances by the full recorded count even when n was cut, to stay aligned with the next
      // point's records.
      pos += pointChannels[Z(j)];
    } else {
      if (!LoadAndEvalPoint(i, n)) return false;
      for (int ch = 0; ch < n; ++ch) pointRecords_[Z(ch)] = ResidualOf(ch);
      // The buffer is reused for the next point, so visit must not keep the pointer.
      recs = pointRecords_.data();
    }
    visit(i, recs, n);
  }
  return true;
}

int SRFit::PointMajorStart() {
  // Zeroes matrix and gradient on each start, which drops the partial sums of an abandoned pass.
  DerivativeSteps();
  const int mc = std::max(maxChannels, 1);
  EnsureChannels(mc);
  if (pointRecords_.size() < Z(mc)) pointRecords_.resize(Z(mc));
  return mc;
}

void SRFit::EvalPerturbed(SRFitParm& p, int i) {
  *p.value = p.perturbed;
  EvalPoint(i);
  *p.value = p.current;
  if (scaledMode) LoadPoint(i);
}

void SRFit::SRFit_CurvatureByPoint() {
  if (parmMajor) {
    SRFit_CurvatureByParm();
    return;
  }
  for (;;) {
    const int mc = PointMajorStart();
    if (derivBlock_.size() < Z(parmCount) * Z(mc)) derivBlock_.resize(Z(parmCount) * Z(mc));
    double** alpha = alphaWork.RowTable();
    const bool done = ForEachPointRecords(mc, [&](int i, const SRFitResidual* recs, int n) {
      for (int k = 0; k < parmCount; ++k) {
        double* dk = derivBlock_.data() + Z(k) * Z(mc);
        SRFitParm& p = parms[Z(k)];
        if (!SRFit_DependsOn(k, i)) {
          // The zeros must be written: the block still holds the previous point's values, and
          // later rows multiply by this one.
          std::fill(dk, dk + n, 0.0);
          continue;
        }
        EvalPerturbed(p, i);
        for (int ch = 0; ch < n; ++ch) {
          const double d = Derivative(p, ch, recs[ch]);
          dk[ch] = d;
          betaWork[Z(k)] += d * recs[ch].r;
        }
        // Rows up to k are already filled for this point, so the products can be added in the same
        // walk.
        for (int l = 0; l <= k; ++l) {
          const double* dl = derivBlock_.data() + Z(l) * Z(mc);
          double a = 0.0;
          for (int ch = 0; ch < n; ++ch) a += dk[ch] * dl[ch];
          alpha[k][l] += a;
        }
      }
    });
    if (done) return;
  }
}

void SRFit::SRFit_JacobianByPoint() {
  if (parmMajor) {
    SRFit_JacobianByParm();
    return;
  }
  for (;;) {
    const int mc = PointMajorStart();
    // Rows come from the preceding evaluation's channel count.
    const int rows = std::max(channelTotal, parmCount);
    svd.SvdSolver_Resize(rows, parmCount);
    svd.SvdSolver_Clear();
    int row = 0;
    const bool done = ForEachPointRecords(mc, [&](int i, const SRFitResidual* recs, int n) {
      // Never past the rows the solver was sized for.
      const int fit = std::clamp(rows - row, 0, n);
      for (int ch = 0; ch < fit; ++ch) svd.b[row + ch] = recs[ch].r;
      for (int l = 0; l < parmCount; ++l) {
        SRFitParm& p = parms[Z(l)];
        if (!SRFit_DependsOn(l, i)) {
          for (int ch = 0; ch < fit; ++ch) svd.A[row + ch][l] = 0.0;
          continue;
        }
        EvalPerturbed(p, i);
        for (int ch = 0; ch < fit; ++ch) svd.A[row + ch][l] = Derivative(p, ch, recs[ch]);
      }
      row += n;
    });
    if (done) return;
  }
}

// ---- packed-triangle algebra ---------------------------------------------------------

int SRFit::SRFit_Cholesky(int n, double** a) {
  if (n <= 0) return 0;
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double s = a[j][i];
      for (int k = 0; k < i; ++k) s -= a[j][k] * a[i][k];
      a[j][i] = s;
    }
    // Written as a negation so that a NaN pivot fails too. On failure the matrix is already partly
    // overwritten.
    if (!(a[i][i] > 0.0)) return 1;
    // Kept apart because the division below overwrites the pivot first. Rows {4}, {2, 5} become
    // {2}, {1, 2}.
    const double root = std::sqrt(a[i][i]);
    for (int j = i; j < n; ++j) a[j][i] /= root;
  }
  return 0;
}

int SRFit::SRFit_CholeskyFactor(int n, double** a) {
  if (virtualAlgebra) return SRFit_Cholesky(n, a);
  // An empty system counts as a failure here, while SRFit_Cholesky returns 0 for it. The qualified
  // call below skips a subclass's override.
  if (n <= 0) return 1;
  return SRFit::SRFit_Cholesky(n, a);
}

void SRFit::SRFit_CholeskySolve(int n, double** L, double* b) {
  // Forward, then backward substitution in place. With the factor {2}, {1, 2} and b = {8, 8}, the
  // first gives {4, 2} and the second {1.5, 1}.
  for (int i = 0; i < n; ++i) {
    double s = b[i];
    for (int j = 0; j < i; ++j)
      if (L[i][j] != 0.0) s -= L[i][j] * b[j];
    b[i] = s / L[i][i];
  }
  for (int i = n - 1; i >= 0; --i) {
    b[i] /= L[i][i];
    // Column-wise: the solved b[i] leaves the rows above it.
    for (int j = 0; j < i; ++j)
      if (L[i][j] != 0.0) b[j] -= L[i][j] * b[i];
  }
}

void SRFit::SRFit_Invert(int n, double** a) {
  // betaBest serves as scratch, so the gradient in it is lost; finish with it before inverting.
  double* x = betaBest.Data();
  if (n <= 0 || x == nullptr || betaBest.Size() < Z(n)) return;
  // Takes the matrix itself, not its Cholesky factor. Each pass removes the first row and column,
  // shifts the rest up and left and appends a new last row; after n passes the inverse stands in
  // place. Rows {4}, {2, 5} end as {0.3125}, {-0.125, 0.25}.
  for (int k = n - 1; k >= 0; --k) {
    // Saved first, as a[0][0] is overwritten at j = 1. A positive definite matrix keeps this pivot
    // above zero.
    const double s = 1.0 / a[0][0];
    for (int j = 1; j < n; ++j) {
      const double t = a[j][0];
      // Rows beyond k were appended by earlier passes and take the opposite sign.
      x[j] = k < j ? s * t : -(s * t);
      double* dst = a[j - 1];
      const double* src = a[j];
      if (t == 0.0) {
        for (int i = 1; i <= j; ++i) dst[i - 1] = src[i];
      } else {
        for (int i = 1; i <= j; ++i) dst[i - 1] = t * x[i] + src[i];
      }
    }
    double* last = a[n - 1];
    for (int i = 1; i < n; ++i) last[i - 1] = x[i];
    last[n - 1] = s;
  }
}

void SRFit::SRFit_InvertCurvature(int n, double** a) {
  // An override takes part only with virtualAlgebra set, the same rule as for the factorisation.
  if (virtualAlgebra)
    SRFit_Invert(n, a);
  else
    SRFit::SRFit_Invert(n, a);
}
