/*
 * Fits polynomials by handing coefficients and points to the inherited least-squares fitter.
 * PolyFit holds its points in fixed arrays, while PolyFitXYW works on attached or owned ones, told
 * apart by allocated. In both, EvalPoint also stores the model value in fitted, which
 * PolyFitXYW_FitStats later subtracts from y.
 */
#include "fit/poly_fit.h"

#include <algorithm>
#include <new>

#include "core/running_stats.h"

namespace {
// coef[0] + coef[1] x + ... with the powers built by repeated multiplication.
double Polynomial(const double* coef, int count, double xv) {
  // coef[0] is read whatever the count. Coefficients 1, 2, 3 at x = 2 give 1 + 4 + 12 = 17.
  double v = coef[0];
  double power = 1.0;
  for (int k = 1; k < count; ++k) {
    power *= xv;
    v += coef[k] * power;
  }
  return v;
}
}  // namespace

// ---- PolyFit --------------------------------------------------------------------

void PolyFit::PolyFit_Reset() {
  std::fill(std::begin(coef), std::end(coef), 0.0);
  std::fill(std::begin(x), std::end(x), 0.0);
  std::fill(std::begin(y), std::end(y), 0.0);
  std::fill(std::begin(fitted), std::end(fitted), 0.0);
  xyCount = 0;
  coefCount = 1;
}

double PolyFit::PolyFit_Eval(double xv) const {
  // The clamp keeps the loop inside the nine coefficients.
  return Polynomial(coef, std::clamp(coefCount, 1, 9), xv);
}

int PolyFit::NumPoints(int* maxCh) {
  *maxCh = 1;
  return std::clamp(xyCount, 0, 20);
}

int PolyFit::LoadPoint(int i) {
  channels[0].measured = y[i];
  channels[0].weight = 1.0;
  // Channel 1 is measured as 0 and modelled as 0, so it has no residual.
  channels[1].measured = 0.0;
  channels[1].weight = 1.0;
  return 1;
}

void PolyFit::EvalPoint(int i) {
  const double v = PolyFit_Eval(x[i]);
  channels[0].model = v;
  fitted[i] = v;
  channels[1].model = 0.0;
}

// ---- PolyFitXYW -------------------------------------------------------------------

PolyFitXYW::~PolyFitXYW() {
  if (allocated >= 0) PolyFitXYW_FreeArrays();
}

void PolyFitXYW::PolyFitXYW_SetArrays(double* xs, double* ys, double* fit) {
  if (allocated >= 0) PolyFitXYW_FreeArrays();  // owned arrays would be lost otherwise
  std::fill(std::begin(coef), std::end(coef), 0.0);
  x = xs;
  y = ys;
  fitted = fit;
  xyCount = 0;
  coefCount = 1;
}

int PolyFitXYW::PolyFitXYW_Reserve(int n) {
  xyCount = 0;
  // Same size: the arrays stay with their old contents, and the zeroed count makes new points
  // overwrite them.
  if (n == allocated && x != nullptr && y != nullptr && fitted != nullptr) return 0;
  PolyFitXYW_FreeArrays();
  if (n < 0) return -1;
  try {
    x = new double[static_cast<std::size_t>(n) + 1]();
    y = new double[static_cast<std::size_t>(n) + 1]();
    fitted = new double[static_cast<std::size_t>(n) + 1]();
  } catch (const std::bad_alloc&) {
    // allocated is still -1 here, and PolyFitXYW_FreeArrays would then drop the pointers without
    // deleting. Arrays not obtained are null, which delete[] accepts.
    allocated = 0;  // free what was had
    PolyFitXYW_FreeArrays();
    return -1;
  }
  allocated = n;
  return 0;
}

void PolyFitXYW::PolyFitXYW_FreeArrays() {
  if (allocated >= 0) {
    delete[] x;
    delete[] y;
    delete[] fitted;
  }
  allocated = -1;
  x = y = fitted = nullptr;
}

void PolyFitXYW::PolyFitXYW_AddPoint(double xv, double yv) {
  // With n = 3 the points 0 to 3 fit and a fifth is dropped. Attached arrays have no known length,
  // so their owner must keep the count within them.
  if (x == nullptr || y == nullptr) return;
  // Owned arrays hold allocated + 1 points; a further point is dropped.
  if (allocated >= 0 && xyCount > allocated) return;
  x[xyCount] = xv;
  y[xyCount] = yv;
  ++xyCount;
}

double PolyFitXYW::PolyFitXYW_Eval(double xv) const {
  if (coefCount <= 0) return 0.0;
  return Polynomial(coef, std::min(coefCount, 9), xv);
}

int PolyFitXYW::NumPoints(int* maxCh) {
  *maxCh = 1;
  return xyCount;
}

int PolyFitXYW::LoadPoint(int i) {
  // With no arrays attached, EvalPoint gives the same -999, so the difference is zero.
  channels[0].measured = y != nullptr ? y[i] : -999.0;
  channels[1].measured = y != nullptr ? 0.0 : -999.0;
  channels[0].weight = channels[1].weight = 1.0;
  return 1;
}

void PolyFitXYW::EvalPoint(int i) {
  if (x == nullptr || fitted == nullptr) {
    channels[0].model = channels[1].model = -999.0;
    return;
  }
  const double v = PolyFitXYW_Eval(x[i]);
  channels[0].model = v;
  fitted[i] = v;
  channels[1].model = 0.0;
}

double PolyFitXYW::PolyFitXYW_Fit(int n) {
  // Nothing to fit: the present merit is returned and the coefficients stay as they are.
  if (n <= 0) return SRFit_ChiSq();
  static const char* const kNames[8] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"};
  coefCount = std::min(n, 8);
  SRFit_Clear();
  // The fitter works on coef in place, starting from the values already there.
  for (int k = 0; k < coefCount; ++k) SRFit_AddParm(&coef[k], kNames[k], -1e8, 1e8, 0, 0.001);
  return SRFit_FitNoLambdaSVD(1);
}

void PolyFitXYW::PolyFitXYW_FitStats(int n, RunningStats_Class& stats) {
  PolyFitXYW_Fit(std::min(n, 8));
  // Refreshes fitted with the final coefficients before the residuals are taken.
  SRFit_EvalAllPoints();
  // Reset ahead of the array test, so missing arrays leave a count of zero.
  stats.num = 0;
  if (y == nullptr || fitted == nullptr) return;
  for (int i = 0; i < xyCount; ++i) RunningStats_AddWeighted(stats, y[i] - fitted[i], 1.0);
}
