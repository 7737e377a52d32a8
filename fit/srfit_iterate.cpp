// The Levenberg-Marquardt iteration, the Gauss-Newton SVD variant, the
// wrappers that change settings for one call, sensitivity, the grid search and
// the result line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/var_guard.h"
#include "fit/srfit.h"

namespace {
// Fits the parameters of a model by least squares, moving each through its value pointer and
// judging every trial by the merit. Each iteration sizes the work arrays, evaluates the starting
// point, then solves for a step, tries it, and keeps it or returns to the base values. Curvature,
// step and merit live in shared members, so a fit overwrites what the previous one left. alphaBest
// holds curvature while iterating and covariance afterwards, from which the error bars come. The
// wrappers, grid search and result line all drive this iteration after changing the parameter
// list, the settings or the starting values.
inline std::size_t SrfitIterateZ(int i) { return static_cast<std::size_t>(i); }
// Failure codes travel in the place of a merit, so they are huge: a caller keeping the smallest
// merit passes over them without a separate test.
constexpr double kNoParms = 8e99;
constexpr double kNoPoints = 9e99;
constexpr double kNotPositiveDefinite = 8e9;
constexpr double kErrorBarFactor = 1.65;  // 90 % bars

std::string StopLine(const std::string& title, FitStopReason stop, int iterations) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, ": stopped on %s after %d iterations",
                FitStopReasonText(stop), iterations);
  return title.substr(0, std::min<std::size_t>(title.size(), 12)) + buffer;
}
}  // namespace

// Bounds with upper below lower mean the parameter is unbounded; equal bounds pin it. Only trial
// steps are counted, because StepStop uses the count to judge convergence.
void SRFit::Clamp(SRFitParm& p, double& v, bool count) {
  if (p.upper < p.lower) return;
  if (v < p.lower) {
    v = p.lower;
    if (count) ++clampCount;
  } else if (v > p.upper) {
    v = p.upper;
    if (count) ++clampCount;
  }
}

// At least one parameter is requested even when there are none, so the merit can still be
// evaluated for an empty parameter list.
bool SRFit::SizeWork() {
  pointCount = NumPoints(&maxChannels);
  if (pointCount > 0 && SRFit_Alloc(maxChannels, pointCount, std::max(parmCount, 1)) == 0)
    return true;
  merit = kNoPoints;
  return false;
}

// The step in betaWork is added to base, not to the current value, so base must hold the last
// accepted point. The merit is evaluated after clamping, so it belongs to the values actually in
// place.
double SRFit::TryStep() {
  clampCount = 0;
  for (int k = 0; k < parmCount; ++k) {
    SRFitParm& p = parms[SrfitIterateZ(k)];
    double trial = p.base + betaWork[SrfitIterateZ(k)];
    Clamp(p, trial, true);
    p.trial = trial;
    *p.value = trial;
  }
  return SRFit_ChiSqSubset();
}

// A small change between successive trials counts as convergence only if lambda stood still or
// some parameter was free of its bounds. When every parameter is clamped, trials can repeat one
// merit while lambda is still moving. A pass that stops on merit is not added to iterations.
FitStopReason SRFit::StepStop(double kept, double M, double prev, double lambda, int maxIter) {
  if (kept < meritFloor) return FitStopReason::MeritLimit;
  if (std::fabs(M - prev) < meritTol && (lambda == lastLambda || clampCount < parmCount))
    return FitStopReason::MeritChange;
  lastLambda = lambda;
  ++iterations;
  return iterations >= maxIter ? FitStopReason::IterationLimit : FitStopReason::NotRun;
}

// Steps 1 to 5 shared by the two iterations; 0 to go on, else the failure merit's code.
int SRFit::Preamble() {
  if (!SizeWork()) return 1;
  // Starting values are brought inside their bounds before the first merit, so the point to beat
  // is one that a trial could also reach.
  for (int k = 0; k < parmCount; ++k)
    Clamp(parms[SrfitIterateZ(k)], *parms[SrfitIterateZ(k)].value, false);
  SRFit_ChiSqSubset();
  // Lambda is not negative in normal use, so -1 cannot match it on the first pass.
  lastLambda = -1.0;
  svdMode = 0;
  iterations = 0;
  stopReason = FitStopReason::NotRun;
  return 0;
}

// The solver's n x n matrix from a packed symmetric matrix, its diagonal times
// diagFactor, and the right-hand side rhs (zero when null).
void SRFit::SolverFromAlpha(const Matrix2DTri& a, double diagFactor, const double* rhs) {
  // Only the lower triangle is stored, so each off-diagonal element is written to both halves. A
  // null rhs serves the covariance, where only the decomposition is wanted.
  const int n = parmCount;
  svd.SvdSolver_Resize(n, n);
  svd.SvdSolver_Clear();
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) svd.A[i][j] = svd.A[j][i] = a[i][j];
    svd.A[i][i] = a[i][i] * diagFactor;
    svd.b[i] = rhs != nullptr ? rhs[i] : 0.0;
  }
}

void SRFit::SetErrorBars() {
  for (int k = 0; k < parmCount; ++k) {
    const double v = alphaBest[k][k];
    const double root = (v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0)) * std::sqrt(std::fabs(v));
    SRFitParm& p = parms[SrfitIterateZ(k)];
    p.error = root * merit * kErrorBarFactor;
    // The bar for a unit residual scale; kept whatever the merit, so the
    // field never holds something that is not an error bar.
    p.error2 = root * kErrorBarFactor;
  }
}

int SRFit::SRFit_SolveStep(int n, double** rows, double* b) {
  if (SRFit_CholeskyFactor(n, rows) != 0) return 1;
  SRFit_CholeskySolve(n, rows, b);
  return 0;
}

// betaWork serves both as gradient and as step, so the gradient must be copied here before the
// next solve overwrites it.
void SRFit::SRFit_KeepCurvature() {
  for (int k = 0; k < parmCount; ++k) {
    for (int l = 0; l <= k; ++l) alphaBest[k][l] = alphaWork[k][l];
    betaBest[SrfitIterateZ(k)] = betaWork[SrfitIterateZ(k)];
  }
}

// Works on a copy, so after a rejected step the same curvature can be damped again with a larger
// lambda. Only the diagonal is scaled; a nonzero return means the factorization failed and
// betaWork holds no step.
int SRFit::SRFit_DampedStep(int n, double factor) {
  for (int k = 0; k < n; ++k) {
    for (int l = 0; l < k; ++l) alphaWork[k][l] = alphaBest[k][l];
    alphaWork[k][k] = alphaBest[k][k] * factor;
    betaWork[SrfitIterateZ(k)] = betaBest[SrfitIterateZ(k)];
  }
  return SRFit_SolveStep(n, alphaWork.RowTable(), betaWork.Data());
}

// Replaces the curvature in alphaBest by its inverse, so no further step can be taken from it.
void SRFit::SRFit_Covariance(int n) { SRFit_InvertCurvature(n, alphaBest.RowTable()); }

// With maxIter of 0 the loop is skipped, but curvature, covariance and error bars are still
// computed at the current values.
double SRFit::SRFit_Iterate(int maxIter) {
  stopReason = FitStopReason::NotRun;
  if (parmCount < 1) return kNoParms;
  if (Preamble() != 0) return kNoPoints;
  const int n = parmCount;
  double best = merit;

  SRFit_CurvatureByPoint();
  SRFit_KeepCurvature();
  double prev = kNoPoints;
  double lambda = lambda0;

  while (maxIter > 0) {
    if (lambda >= lambdaCap) lambda = lambdaCap;
    // At large lambda the off-diagonal terms are ignored and each parameter moves alone. With
    // gradient 200, curvature 2 and lambda 99 the step is 200 / (100 * 2) = 1.
    const bool diagonal = lambda >= diagThreshold;
    if (diagonal) {
      svdMode = 0;
      SRFit_DenseCurvature();
      for (int k = 0; k < n; ++k) {
        const double a = alphaBest[k][k];
        // The merit does not respond to this parameter, so it stays put instead of causing a
        // division by zero.
        if (a == 0.0) {
          betaWork[SrfitIterateZ(k)] = 0.0;
          ++svd.zeroedCount;
        } else {
          betaWork[SrfitIterateZ(k)] = betaBest[SrfitIterateZ(k)] / ((1.0 + lambda) * a);
        }
      }
    } else {
      double factor;
      // At the floor the damping is dropped altogether, which makes this a plain Gauss-Newton
      // step.
      if (lambda <= lambdaMin) {
        lambda = lambdaMin;
        factor = 1.0;
      } else {
        factor = 1.0 + lambda;
      }
      if (alwaysSvd) svdMode = 1;
      // Without the fallback a failed factorization ends the fit here, before covariance and error
      // bars are renewed. With it, the same damped system is solved again by SVD.
      if (!svdMode && SRFit_DampedStep(n, factor) != 0) {
        if (!svdFallback) {
          merit = kNotPositiveDefinite;
          stopReason = FitStopReason::Failed;
          return kNotPositiveDefinite;
        }
        svdMode = 1;
      }
      if (svdMode) {
        SRFit_DenseCurvature();
        SolverFromAlpha(alphaBest, factor, betaBest.Data());
        svd.SvdSolver_Decompose(0.0, -1);
        for (int k = 0; k < n; ++k) betaWork[SrfitIterateZ(k)] = svd.x[k];
        // SVD stays on for the next pass only if singular values were dropped or it is forced;
        // otherwise the cheaper Cholesky gets another chance. The final value also picks the
        // covariance method.
        svdMode = (svd.zeroedCount > 0 || alwaysSvd) ? 1 : 0;
      }
    }

    const double M = TryStep();

    // A NaN merit fails this comparison and is rejected like a worse one. On success the curvature
    // is taken while the parameters still stand at the new point.
    if (best > M) {
      SRFit_CurvatureByPoint();
      lambda *= diagonal ? lambdaDownDiag : lambdaDown;
      if (lambda < lambdaMin) lambda = lambdaMin;
      SRFit_KeepCurvature();
      best = M;
    } else {
      // TryStep left the merit and the values of the rejected point behind, so both go back to the
      // best one.
      merit = best;
      for (int k = 0; k < n; ++k) *parms[SrfitIterateZ(k)].value = parms[SrfitIterateZ(k)].base;
      // A failure at the cap is final, since a larger lambda would only be cut back to the same
      // step.
      if (lambda >= lambdaCap) {
        stopReason = FitStopReason::NoProgress;
        break;
      }
      lambda *= lambdaUp;
    }
    stopReason = StepStop(merit, M, prev, lambda, maxIter);
    if (stopReason != FitStopReason::NotRun) break;
    // Holds the last merit tried, even a rejected one, so the stop test compares consecutive
    // trials.
    prev = M;
  }

  // Covariance of the best point.
  if (svdMode || alwaysSvd) {
    // The system is rebuilt with factor 1 because damping belongs to the step and would shrink the
    // covariance.
    SRFit_DenseCurvature();
    SolverFromAlpha(alphaBest, 1.0, nullptr);
    svd.SvdSolver_Decompose(0.0, -1);
    svd.SvdSolver_CorrelationScale(svdOut_);
    for (int k = 0; k < n; ++k)
      for (int l = 0; l <= k; ++l) alphaBest[k][l] = svdOut_[k][l];
  } else {
    SRFit_Covariance(n);
  }
  SetErrorBars();
  return merit;
}

// Decomposes the Jacobian itself and takes undamped steps, so there is no lambda to raise after a
// bad one: the first step that fails to improve is undone and ends the fit. acceptFirst exempts
// the first step, letting the fit climb out of a poor start.
double SRFit::SRFit_FitSVD(int maxIter, int acceptFirst) {
  stopReason = FitStopReason::NotRun;
  if (parmCount < 1) return kNoParms;
  if (Preamble() != 0) return kNoPoints;
  const int n = parmCount;
  double best = merit;
  double prev = kNoPoints;
  if (maxIter > 0) {
    for (;;) {
      SRFit_JacobianByPoint();
      svd.SvdSolver_Decompose(svdTolerance, -1);
      for (int k = 0; k < n; ++k) betaWork[SrfitIterateZ(k)] = svd.x[k];
      const double M = TryStep();
      if (best > M || (acceptFirst && iterations == 0)) {
        // Passing the constant lambda0 makes the lambda test in StepStop true from the second pass
        // on, so clamping cannot delay convergence.
        stopReason = StepStop(M, M, prev, lambda0, maxIter);
        if (stopReason != FitStopReason::NotRun) break;
        best = prev = M;
      } else {
        merit = best;
        for (int k = 0; k < n; ++k) *parms[SrfitIterateZ(k)].value = parms[SrfitIterateZ(k)].base;
        stopReason = FitStopReason::NoProgress;
        break;
      }
    }
  } else {
    // No step is taken; the decomposition is needed for the covariance below.
    SRFit_JacobianByPoint();
    svd.SvdSolver_Decompose(svdTolerance, -1);
  }
  // (J^T J)^+ = V diag(1/w^2) V^T: the parameter covariance of the weighted
  // Jacobian's decomposition.
  svd.SvdSolver_Covariance(svdOut_);
  for (int k = 0; k < n; ++k)
    for (int l = 0; l <= k; ++l) alphaBest[k][l] = svdOut_[k][l];
  SetErrorBars();
  return merit;
}

// ---- wrappers ------------------------------------------------------------------------

double SRFit::SRFit_FitFirstN(int maxIter, int n) {
  // Parameters beyond the first n keep their current values. An n below 1 leaves nothing to fit
  // and returns 8e99.
  const int saved = parmCount;
  parmCount = std::min(parmCount, n);
  const double m = SRFit_Iterate(maxIter);
  parmCount = saved;
  return m;
}

double SRFit::SRFit_FitEachSingly(int maxIter) {
  const int saved = parmCount;
  // Each parameter is swapped into slot 0, fitted alone and swapped back, so later ones start from
  // the results of earlier ones. The full count is restored before the second swap.
  for (int i = 0; i < saved; ++i) {
    SRFit_SwapParms(i, 0);
    parmCount = 1;
    SRFit_Iterate(maxIter);
    parmCount = saved;
    SRFit_SwapParms(i, 0);
  }
  // The single fits sized the work arrays for one parameter, so they are sized for the whole list
  // before the final merit.
  pointCount = NumPoints(&maxChannels);
  if (pointCount <= 0 || SRFit_Alloc(maxChannels, pointCount, std::max(parmCount, 1)) != 0) {
    merit = kNoPoints;
    return kNoPoints;
  }
  return SRFit_ChiSqSubset();
}

// Moves the fixed parameter to the end and shortens the list by one, so the others are fitted
// around it. All values are put back afterwards; only the merit reports the fit. With a single
// parameter nothing remains to fit and the result is 8e99.
double SRFit::SRFit_FitWithFixed(int index, double value, int maxIter) {
  if (index < 0 || index >= parmCount) return SRFit_Iterate(0);
  SRFit_SaveValues2();
  *parms[SrfitIterateZ(index)].value = value;
  const int last = parmCount - 1;
  SRFit_SwapParms(index, last);
  --parmCount;
  const double m = SRFit_Iterate(maxIter);
  ++parmCount;
  SRFit_SwapParms(index, last);
  SRFit_RestoreValues2();
  return m;
}

double SRFit::SRFit_ChiSqWithParmFixed(int index, double value, int maxIter) {
  // An index outside the list yields the plain merit, without the curvature work that
  // SRFit_FitWithFixed would do.
  if (index < 0 || index >= parmCount) return SRFit_ChiSq();
  return SRFit_FitWithFixed(index, value, maxIter);
}

double SRFit::SRFit_FitFlagged(int maxIter) {
  alwaysSvd = 1;
  const double m = SRFit_Iterate(maxIter);
  alwaysSvd = 0;
  return m;
}

double SRFit::SRFit_FitNoLambda(int maxIter) {
  VarGuardList guard;
  // The settings are registered before they are zeroed, so that the guard holds the old values.
  // With all three at 0 lambda can never grow, and the first step that does not improve stops the
  // fit.
  VarGuardAddDouble(guard, &lambda0);
  VarGuardAddDouble(guard, &lambdaCap);
  VarGuardAddDouble(guard, &lambdaMin);
  lambda0 = lambdaCap = lambdaMin = 0.0;
  return SRFit_Iterate(maxIter);
}

double SRFit::SRFit_FitNoLambdaSVD(int maxIter) {
  alwaysSvd = 1;
  const double m = SRFit_FitNoLambda(maxIter);
  alwaysSvd = 0;
  return m;
}

double SRFit::SRFit_ChiSq() { return SizeWork() ? SRFit_ChiSqSubset() : kNoPoints; }

double SRFit::SRFit_ChiSqFull() { return SizeWork() ? SRFit_ChiSqPlain() : kNoPoints; }

// ---- sensitivity ----------------------------------------------------------------------

int SRFit::SRFit_Sensitivity() {
  pointCount = NumPoints(&maxChannels);
  if (pointCount <= 0) return pointCount;
  const int code = SRFit_Alloc(maxChannels, pointCount, std::max(parmCount, 1));
  if (code != 0) return code;
  if (parmCount < 1) return 0;
  SRFit_ParmStep(relStep, 1.0);
  // If a point cannot be loaded, the whole pass starts over with a fresh reference, cleared sums
  // and a new count of used points, so no partial sum survives.
  for (;;) {
    SRFit_ChiSqRecord();
    for (int k = 0; k < parmCount; ++k) parms[SrfitIterateZ(k)].sigma = 0.0;
    const int mc = std::max(maxChannels, 1);
    EnsureChannels(mc);
    if (pointRecords_.size() < SrfitIterateZ(mc)) pointRecords_.resize(SrfitIterateZ(mc));
    const int used = SRFit_UsedPointCount();
    bool restart = false;
    for (int j = 0; j < used && !restart; ++j) {
      const int i = SRFit_UsedPoint(j);
      int n = 0;
      if (!LoadAndEvalPoint(i, n)) {
        restart = true;
        break;
      }
      for (int ch = 0; ch < n; ++ch) {
        const SRFitChannel& c = channels[SrfitIterateZ(ch)];
        // EvalPoint overwrites the channel models, so the unperturbed model and the weight are set
        // aside first.
        pointRecords_[SrfitIterateZ(ch)] = {c.model, c.weight * (c.measured - c.model), c.weight};
      }
      for (int k = 0; k < parmCount; ++k) {
        if (!SRFit_DependsOn(k, i)) continue;
        SRFitParm& p = parms[SrfitIterateZ(k)];
        *p.value = p.perturbed;
        EvalPoint(i);
        *p.value = p.current;
        for (int ch = 0; ch < n; ++ch) {
          const SRFitResidual& rec = pointRecords_[SrfitIterateZ(ch)];
          // The weighted derivative of the model by forward difference; its square adds to this
          // parameter's diagonal curvature.
          const double d = (channels[SrfitIterateZ(ch)].model - rec.r0) * rec.r2 * p.invStep;
          p.sigma += d * d;
        }
      }
    }
    if (!restart) break;
  }
  for (int k = 0; k < parmCount; ++k) {
    SRFitParm& p = parms[SrfitIterateZ(k)];
    // The uncertainty if the other parameters were exactly known: a sum of 4 gives 0.5. A
    // parameter without influence gets 1e10 instead of a division by zero.
    p.sigma = p.sigma > 0.0 ? std::sqrt(1.0 / p.sigma) : 1e10;
  }
  return 0;
}

// ---- grid search -----------------------------------------------------------------------

double SRFit::SRFit_GridSearch(int maxIter, int usePoints) {
  pointCount = NumPoints(&maxChannels);
  if (pointCount <= 0 || SRFit_Alloc(maxChannels, pointCount, std::max(parmCount, 1)) != 0) {
    merit = 9.4e99;
    return 9.4e99;
  }
  gridBestMerit = 9.02e99;
  pointsToUse = usePoints;
  gridValues.assign(SrfitIterateZ(parmCount), 0.0);
  for (int k = 0; k < parmCount; ++k) {
    gridValues[SrfitIterateZ(k)] = *parms[SrfitIterateZ(k)].value;
    // The starting values are the first candidate, so they come back if no grid point beats the
    // initial merit.
    parms[SrfitIterateZ(k)].gridBest = *parms[SrfitIterateZ(k)].value;
  }
  gridCount = 0;
  SRFit_GridRecurse(0, maxIter);
  for (int k = 0; k < parmCount; ++k)
    *parms[SrfitIterateZ(k)].value = parms[SrfitIterateZ(k)].gridBest;
  merit = gridBestMerit;
  saveValid = 0;
  pointsToUse = 0;
  return gridBestMerit;
}

// Returns 1 only past the last parameter, telling the caller that gridValues is complete.
// Evaluation therefore happens at the deepest level, once per combination: 5, 4 and 1 divisions
// give 20 points.
int SRFit::SRFit_GridRecurse(int depth, int maxIter) {
  if (depth >= parmCount) return 1;
  const SRFitParm& p = parms[SrfitIterateZ(depth)];
  std::vector<double> values;
  if (p.gridDivisions > 1) {
    const double cell = (p.upper - p.lower) / p.gridDivisions;
    for (int c = 0; c < p.gridDivisions; ++c) {
      // Samples sit at cell centres: bounds 0 and 10 with 5 divisions give 1, 3, 5, 7 and 9.
      // Dividing a parameter needs lower not above upper, or the list stays empty.
      const double g = p.lower + cell / 2.0 + c * cell;
      if (g > p.upper) break;
      values.push_back(g);
    }
  } else {
    values.push_back(*p.value);
  }
  for (double g : values) {
    gridValues[SrfitIterateZ(depth)] = g;
    if (SRFit_GridRecurse(depth + 1, maxIter) != 1) continue;
    for (int k = 0; k < parmCount; ++k)
      *parms[SrfitIterateZ(k)].value = gridValues[SrfitIterateZ(k)];
    // Saved after the grid values are written, so the restore below undoes the fit. An undivided
    // parameter thus starts every grid point from its original value.
    SRFit_SaveValues();
    ++gridCount;
    SRFit_GridPointHook();
    if (maxIter > 0)
      SRFit_Iterate(maxIter);
    else
      SRFit_ChiSqSubset();
    if (merit < gridBestMerit) {
      gridBestMerit = merit;
      for (int k = 0; k < parmCount; ++k)
        parms[SrfitIterateZ(k)].gridBest = *parms[SrfitIterateZ(k)].value;
    }
    SRFit_RestoreValues();
  }
  return 0;
}

double SRFit::SRFit_FitKeepBest(int maxIter, int direct, int final, int usePoints) {
  pointCount = NumPoints(&maxChannels);
  if (pointCount <= 0 || SRFit_Alloc(maxChannels, pointCount, std::max(parmCount, 1)) != 0) {
    merit = 9.42e99;
    return 9.42e99;
  }
  double directMerit = kNoPoints;
  // The direct result needs its own copy, because the grid search overwrites both the parameters
  // and the saved values.
  std::vector<double> kept;
  if (direct) {
    SRFit_SaveValues();
    directMerit = SRFit_Iterate(maxIter);
    for (int k = 0; k < parmCount; ++k) kept.push_back(*parms[SrfitIterateZ(k)].value);
    SRFit_RestoreValues();
  }
  const double g = SRFit_GridSearch(maxIter, usePoints);
  // A tie goes to the direct fit. The winner's values are in place before the optional last fit,
  // which any final of 0 or more requests.
  if (direct && g >= directMerit)
    for (int k = 0; k < parmCount && SrfitIterateZ(k) < kept.size(); ++k)
      *parms[SrfitIterateZ(k)].value = kept[SrfitIterateZ(k)];
  if (final >= 0) return SRFit_Iterate(maxIter);
  return g;
}

// ---- result line --------------------------------------------------------------------------

std::string SRFit::SRFit_ResultLine(const std::string& title) {
  const std::string head = title.substr(0, std::min<std::size_t>(title.size(), 12));
  // Brings merit and error bars up to date with the current values, at the cost of overwriting the
  // stop reason and iteration count.
  SRFit_Fit(0);
  int scratch = 0;
  const int num = NumPoints(&scratch);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, ": Num=%d, nFit=%d, ChiSq=%.9g", num, parmCount, merit);
  std::string line = head + std::string(19, ' ') + buffer;
  for (int i = 0; i < parmCount && i < 50; ++i) {
    line += ", <" + parms[SrfitIterateZ(i)].name + "> = ";
    // The byte B1 is the plus-minus sign in Latin-1, so the line is not valid UTF-8.
    std::snprintf(buffer, sizeof buffer, "%g\xB1%g", *parms[SrfitIterateZ(i)].value,
                  SRFit_ParmError(i));
    line += buffer;
  }
  return line;
}

int SRFit::SRFit_LogResult(const std::string& title) {
  // The result line refits with no iteration: the reason is the run's before it.
  const FitStopReason stop = stopReason;
  const int ran = iterations;
  const std::string line = SRFit_ResultLine(title);
  SvdSolver_Class::SvdSolver_Log(line, false);
  SvdSolver_Class::SvdSolver_Log(StopLine(title, stop, ran), false);
  return HookReportDiagnose(line);
}
