// The fitter object: construction, work space, parameter list and the merit.
#include "fit/srfit.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "core/log.h"

// Manages the fitter's parameter list and work space, chooses the points an evaluation uses and
// turns their residuals into the merit. Parameter records hold pointers, so values are read and
// moved in the caller's own storage, and just the first parmCount records are live. An evaluation
// maps each selected index to a point, has the subclass load and then evaluate it into one shared
// channel array, and sums the residuals before going on to the next point. pointCount must be set
// before the selection or a merit is asked for.
double SRFitDummyValue = 0.0;
std::atomic<double> FitCurrentMse{0.0};

// Reads *value at once, so the pointer must be valid. Name, bounds and step are left alone, which
// lets SRFit_AddParm set them first; -1 marks an error not yet computed.
void SRFitParm_Init(SRFitParm& p, double* value) {
  p.value = value;
  const double v = *value;
  p.perturbed = p.current = p.saved1 = p.saved2 = p.saved3 = p.gridBest = p.base = p.trial = v;
  p.invStep = 0.0;
  p.error = p.error2 = p.sigma = p.storedError = -1.0;
}

void SRFitParm_InitEmpty(SRFitParm& p) {
  p.name.clear();
  // Unbound records share this one dummy, so a dereference has storage behind it, but a write
  // through one record shows in the others.
  p.value = &SRFitDummyValue;
  p.invStep = 0.0;
  p.error = p.error2 = p.sigma = p.storedError = -1.0;
}

namespace {
// A NaN fails both tests and gives 0, yet the merit still comes out NaN because 0 times NaN is
// NaN.
double SignOfValue(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
}  // namespace

SRFit::SRFit() {
  channels.resize(5);
  parms.resize(1);
  SRFitParm_InitEmpty(parms[0]);
  svdTolerance = svd.tolerance;
  // Virtual calls made from here reach the base class versions, since the subclass is not
  // constructed yet.
  SRFit_Alloc(5, 0, 1);
}

SRFit::~SRFit() { SRFit_Destroy(); }

void SRFit::SRFit_Destroy() {
  // Swapping with an empty temporary gives the memory back, which clear() would not do.
  std::vector<double>().swap(gridValues);
  svd.SvdSolver_Reset();
  betaBest.Discard();
  betaWork.Discard();
  alphaBest.Matrix2D_Free();
  alphaWork.Matrix2D_Free();
  residuals.Discard();
  pointChannels.Discard();
  jacobian.Discard();
  std::vector<SRFitParm>().swap(parms);
  std::vector<double>().swap(channelScale);
  std::vector<SRFitChannel>().swap(channels);
  parmCount = 0;
}

// ---- reporting (the program's logs and boxes) -------------------------------

void SRFit::HookReportError(const std::string& text) { ::HookReportError(text); }
void SRFit::HookReportMessage(const std::string& text) { ::HookReportMessage(text); }
int SRFit::HookReportDiagnoseLevel(const std::string& text, int stamp) {
  ::HookReportDiagnoseLevel(text, stamp);
  return 0;
}
int SRFit::HookReportDiagnose(const std::string& text) {
  ::HookReportDiagnose(text);
  return 0;
}

// By default every parameter affects every point, so the derivative builders evaluate each pair;
// an override returning 0 gives a zero derivative without an evaluation.
int SRFit::SRFit_DependsOn(int, int) { return 1; }

void SRFit::SRFit_EvalAllPoints() {
  int scratch = 0;
  // Walks all points whatever pointsToUse says, and calls EvalPoint without LoadPoint, so the
  // measured values and weights are not refreshed.
  const int n = NumPoints(&scratch);
  EnsureChannels(scratch);
  for (int i = 0; i < n; ++i) EvalPoint(i);
}

void SRFit::SRFit_Clear() {
  // Records and work space stay allocated; SRFit_AddParm resets a record when it takes it again.
  parmCount = 0;
  saveValid = 0;
  pointsToUse = 0;
}

// ---- work space --------------------------------------------------------------

void SRFit::EnsureChannels(int n) {
  const std::size_t need = static_cast<std::size_t>(std::max(n, 5));
  if (channels.size() < need) channels.resize(need);
}

int SRFit::SRFit_Alloc(int maxCh, int /*points*/, int nParms) {
  if (parmCapacity <= 0) parmCapacity = 1;
  // A request above parmCapacity is cut without an error: 6000 with a capacity of 5000 sizes for
  // 5000. The line above keeps the upper limit at 1 or more, as std::clamp requires.
  nParms = std::clamp(nParms, 1, parmCapacity);
  try {
    EnsureChannels(maxCh);
  } catch (const std::bad_alloc&) {
    HookReportError("SRFit Allocation Error #3");
    return -3;
  }
  if (parms.size() < static_cast<std::size_t>(nParms)) {
    const int code = GrowParms(static_cast<std::size_t>(nParms));
    if (code != 0) {
      HookReportError("SRFit Allocation Error #3");
      return code;
    }
  }
  const int b1 = betaBest.Reserve(static_cast<std::size_t>(nParms));
  const int b2 = betaWork.Reserve(static_cast<std::size_t>(nParms));
  if (b1 != 0 || b2 != 0) {
    HookReportError("SRFit Allocation Error #2a");
    return b1 + b2;
  }
  if (betaBest.Data() == nullptr || betaWork.Data() == nullptr) {
    HookReportError("SRFit Allocation Error #2b");
    return -2;
  }
  // The matrices only grow: a fit with fewer parameters uses their top-left part.
  const int have = alphaBest.Rows();
  // Both matrices are checked because an earlier call may have grown the first and failed on the
  // second.
  if (have < nParms || alphaWork.Rows() < nParms) {
    int code = alphaBest.Matrix2D_Resize(nParms, nParms);
    if (code == 0) code = alphaWork.Matrix2D_Resize(nParms, nParms);
    if (code != 0) {
      HookReportError("SRFit Allocation Error #1a");
      return code;
    }
  }
  if (alphaBest.RowTable() == nullptr || alphaWork.RowTable() == nullptr) {
    HookReportError("SRFit Allocation Error #1b");
    return -1;
  }
  return 0;
}

int SRFit::GrowParms(std::size_t need) {
  if (parms.size() >= need) return 0;
  try {
    const std::size_t old = parms.size();
    // Growth may move the records, so references into parms do not survive it. A need of 20
    // reserves 22.
    if (parms.capacity() < need) parms.reserve(need + need / 10);  // 10 percent spare room
    parms.resize(need);
    for (std::size_t i = old; i < need; ++i) SRFitParm_InitEmpty(parms[i]);
  } catch (const std::bad_alloc&) {
    return -4;
  }
  return 0;
}

// ---- parameter list ------------------------------------------------------------

int SRFit::SRFit_AddParm(double* value, const std::string& name, double bound1, double bound2,
                         int gridDivisions, double step) {
  // Cleared even when the parameter is then refused; a restore goes by index over parmCount and
  // needs an unchanged list.
  saveValid = 0;
  if (parmCount >= parmCapacity) return -1;
  if (value == nullptr) return -3;
  // Equal bounds would make stepCap 0, hence a zero derivative step and an infinite invStep.
  if (bound1 == bound2) return -2;
  if (GrowParms(static_cast<std::size_t>(parmCount) + 1) != 0) return -4;
  SRFitParm& p = parms[static_cast<std::size_t>(parmCount)];
  p = SRFitParm{};
  try {
    p.name = name;
  } catch (const std::bad_alloc&) {
    return -4;
  }
  p.lower = std::min(bound1, bound2);
  p.upper = std::max(bound1, bound2);
  // The sign of step is a flag: -0.01 gives a fixed derivative step of 0.01, while +0.01 is a
  // lower limit for the relative step.
  p.fixedStep = step < 0.0 ? 1 : 0;
  p.step = std::fabs(step);
  if (p.step == 0.0) p.step = 1e-10;
  p.middle = (p.lower + p.upper) / 2.0;
  // Bounds 0 and 8 give middle 4 and cap 2. A step of at most a quarter range toward the middle
  // cannot leave the bounds when the value starts inside them.
  p.stepCap = (p.upper - p.lower) / 4.0;
  p.gridDivisions = gridDivisions;
  SRFitParm_Init(p, value);
  ++parmCount;
  return 0;
}

int SRFit::SRFit_AddParmFirst(double* value, const std::string& name, double bound1,
                              double bound2, int gridDivisions, double step) {
  const int result = SRFit_AddParm(value, name, bound1, bound2, gridDivisions, step);
  // The new record moves down by neighbour swaps, so the others keep their order: A, B, C plus D
  // becomes D, A, B, C.
  if (result == 0)
    for (int i = parmCount - 1; i > 0; --i) SRFit_SwapParms(i, i - 1);
  return result;
}

int SRFit::SRFit_RemoveParm(const std::string& name) {
  const int k = SRFit_FindParm(name);
  if (k < 0) return -1;
  // The record is carried to the end and dropped by the count, which keeps the order of the rest.
  for (int i = k; i < parmCount - 1; ++i) SRFit_SwapParms(i, i + 1);
  --parmCount;
  return 0;
}

int SRFit::SRFit_SwapParms(int a, int b) {
  saveValid = 0;
  if (a < 0 || a >= parmCount) return -1;
  if (b < 0 || b >= parmCount) return -2;
  // The whole record moves, with its pointer and saved values; the storage pointed to stays where
  // it is.
  std::swap(parms[static_cast<std::size_t>(a)], parms[static_cast<std::size_t>(b)]);
  return 0;
}

int SRFit::SRFit_FindParm(const std::string& name) const {
  // Adding does not refuse a duplicate name, so the first match wins.
  for (int i = 0; i < parmCount; ++i)
    if (parms[static_cast<std::size_t>(i)].name == name) return i;
  return -1;
}

double SRFit::SRFit_ParmValueByName(const std::string& name) const {
  const int k = SRFit_FindParm(name);
  // An unknown name gives 0.0, which looks the same as a parameter whose value is 0.
  return k < 0 ? 0.0 : *parms[static_cast<std::size_t>(k)].value;
}

double SRFit::SRFit_ParmError(int i) const {
  if (i < 0 || i >= parmCount) return -1.0;
  // A failure merit yields 1e9 and a NaN error 2e9, so callers get a number to test; -1 means a
  // bad index or no error yet.
  if (merit >= 1e9) return 1e9;
  const double e = parms[static_cast<std::size_t>(i)].error;
  return std::isnan(e) ? 2e9 : e;
}

double SRFit::SRFit_ParmErrorByName(const std::string& name) const {
  return SRFit_ParmError(SRFit_FindParm(name));
}

double SRFit::SRFit_ParmSigma(int i) const {
  if (i < 0 || i >= parmCount) return -1.0;
  return parms[static_cast<std::size_t>(i)].sigma;
}

double SRFit::SRFit_ParmSigmaByName(const std::string& name) const {
  return SRFit_ParmSigma(SRFit_FindParm(name));
}

void SRFit::SRFit_StoreErrors() {
  for (int i = 0; i < parmCount; ++i) parms[static_cast<std::size_t>(i)].storedError = SRFit_ParmError(i);
}

void SRFit::SRFit_SaveValues() {
  for (int i = 0; i < parmCount; ++i) parms[static_cast<std::size_t>(i)].saved1 = *parms[static_cast<std::size_t>(i)].value;
  saveValid = 1;
}
void SRFit::SRFit_RestoreValues() {
  // Only the first slot is guarded. Slots 2 and 3 hold the value read when the parameter was added
  // until they are saved.
  if (!saveValid) return;
  for (int i = 0; i < parmCount; ++i) *parms[static_cast<std::size_t>(i)].value = parms[static_cast<std::size_t>(i)].saved1;
}
void SRFit::SRFit_SaveValues2() {
  for (int i = 0; i < parmCount; ++i) parms[static_cast<std::size_t>(i)].saved2 = *parms[static_cast<std::size_t>(i)].value;
}
void SRFit::SRFit_RestoreValues2() {
  for (int i = 0; i < parmCount; ++i) *parms[static_cast<std::size_t>(i)].value = parms[static_cast<std::size_t>(i)].saved2;
}
void SRFit::SRFit_SaveValues3() {
  for (int i = 0; i < parmCount; ++i) parms[static_cast<std::size_t>(i)].saved3 = *parms[static_cast<std::size_t>(i)].value;
}
void SRFit::SRFit_RestoreValues3() {
  for (int i = 0; i < parmCount; ++i) *parms[static_cast<std::size_t>(i)].value = parms[static_cast<std::size_t>(i)].saved3;
}

int SRFit::SRFit_ScaleSteps(double factor) {
  // stepCap is not scaled, so it still limits the derivative step.
  for (int i = 0; i < parmCount; ++i) parms[static_cast<std::size_t>(i)].step *= factor;
  return 0;
}

// ---- point selection -------------------------------------------------------------

int SRFit::SRFit_UsedPointCount() const {
  if (pointsToUse <= 0 || pointsToUse >= pointCount) return std::max(pointCount, 0);
  return pointsToUse;
}

int SRFit::SRFit_UsedPoint(int j) const {
  if (pointsToUse <= 0 || pointsToUse >= pointCount) return j;
  // Ten points with three wanted give s = 4.5 and the indices 0, 5 and 9. As s is above 1, no
  // point comes twice; a single wanted point is point 0 and avoids dividing by zero.
  const double s =
      pointsToUse == 1 ? 1.0 : static_cast<double>(pointCount - 1) / static_cast<double>(pointsToUse - 1);
  return static_cast<int>(std::floor(j * s + 0.5));
}

// ---- merit -------------------------------------------------------------------------

void SRFit::StoreMerit(double sum, int total) {
  const double nc = std::max(total, 1);
  // With sum 18, ten channels and two parameters, merit is sqrt(18/8) = 1.5. The floor of 1 covers
  // fits with as many parameters as channels or more.
  const double dof = std::max(nc - parmCount, 1.0);
  sumWeighted = sum;
  rmsWeighted = SignOfValue(sum) * std::sqrt(std::fabs(sum) / nc);
  merit = SignOfValue(sum) * std::sqrt(std::fabs(sum) / dof);
}

double SRFit::SquaredResiduals(bool weighted, int& total) {
  double sum = 0.0;
  total = 0;
  const int used = SRFit_UsedPointCount();
  for (int j = 0; j < used; ++j) {
    const int i = SRFit_UsedPoint(j);
    int n = LoadPoint(i);
    EvalPoint(i);
    // A count beyond the channel records is cut, and total counts only the channels summed.
    n = std::clamp(n, 0, static_cast<int>(channels.size()));
    for (int ch = 0; ch < n; ++ch) {
      const SRFitChannel& c = channels[static_cast<std::size_t>(ch)];
      // The weight multiplies the residual before squaring: measured 5, model 3 and weight 0.5 add
      // 1 to the sum.
      const double r = weighted ? (c.measured - c.model) * c.weight : c.measured - c.model;
      sum += r * r;
    }
    // The running sum of a weighted evaluation, which a subclass may read
    // while it loads a later point.
    if (weighted) sumWeighted = sum;
    total += n;
  }
  return sum;
}

double SRFit::SRFit_ChiSqSubset() {
  if (recordMode) return SRFit_ChiSqRecord();
  busy = 1;
  sumWeighted = 0.0;
  int total = 0;
  const double sum = SquaredResiduals(true, total);
  // SRFit_JacobianByPoint later sizes its rows from this count.
  channelTotal = total;
  StoreMerit(sum, total);
  busy = 0;
  return merit;
}

// Writes only the plain results, so merit and channelTotal keep those of the last weighted
// evaluation.
double SRFit::SRFit_ChiSqPlain() {
  const int used = SRFit_UsedPointCount();
  int total = 0;
  const double sum = SquaredResiduals(false, total);
  const double nc = used > 0 ? std::max(total, 1) : 1;
  sumPlain = sum;
  rmsPlain = SignOfValue(sum) * std::sqrt(std::fabs(sum) / nc);
  meritPlain = SignOfValue(sum) * std::sqrt(std::fabs(sum) / std::max(nc - parmCount, 1.0));
  return meritPlain;
}
