#include "hardware/multichannel/tqq/tqq_psg.h"

#include <algorithm>
#include <cmath>

#include "data/method_line.h"
#include "hardware/link/attachments.h"
#include "hardware/multichannel/tqq/tqq_arrowhead.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "model/optics/model.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"

std::array<std::uint8_t, kTqqMaxChannels> TqqChanEnabled{};
std::array<std::uint8_t, kTqqMaxChannels> TqqChanEnabledSaved{};
std::array<std::uint8_t, kTqqMaxChannels> TqqChanMeasured = [] {
  std::array<std::uint8_t, kTqqMaxChannels> a{};
  a.fill(1);
  return a;
}();
int TqqFastCal = 0;
int TqqMeasRevs = 0;

WindowEffects_Class& TqqWinEffects() {
  static WindowEffects_Class effects = WindowEffectsConstructed();
  return effects;
}

TqqPSG_Class& TqqPSG() {
  static TqqPSG_Class psg;
  return psg;
}

TqqPSG_Class::TqqPSG_Class()
    : winEffects(&TqqWinEffects()), records(static_cast<std::size_t>(kTqqRecordRoom)) {
  channels.resize(5);
}

TqqPSG_Class::~TqqPSG_Class() = default;

int TqqPSG_Class::NumPoints(int* maxCh) {
  *maxCh = 5;
  const int count = TqqChannels.count;
  // Records the selector would take from outside the tables are no points.
  if (pointsPerChannel < 0 || pointsPerChannel > recordStride ||
      static_cast<long>(count) * recordStride > kTqqRecordRoom)
    return 0;
  if (channelSelector == kTqqAllChannels) {
    pointOffset = 0;
    return pointsPerChannel * count;
  }
  if (channelSelector < 0) {
    const int n = -channelSelector;
    if (n > static_cast<int>(channelList.size())) return 0;
    for (int k = 0; k < n; ++k)
      if (channelList[static_cast<std::size_t>(k)] < 0 ||
          channelList[static_cast<std::size_t>(k)] >= count)
        return 0;
    return n * pointsPerChannel;
  }
  if (channelSelector >= count) return 0;
  pointOffset = channelSelector * recordStride;
  return pointsPerChannel;
}

int TqqPSG_Class::RecordPlace(int k) const {
  const int p = pointsPerChannel > 0 ? pointsPerChannel : 1;
  if (channelSelector == kTqqAllChannels) return (k / p) * recordStride + k % p;
  if (channelSelector < 0) {
    const int n = std::min(k / p, static_cast<int>(channelList.size()) - 1);
    return k % p + recordStride * channelList[static_cast<std::size_t>(n)];
  }
  return k + pointOffset;
}

int TqqPSG_Class::ParmAffectsPoint(int k, int p) const {
  if (channelSelector >= 0) return 1;
  if (k < sharedParms) return 1;
  const int per = parmsPerChannel > 0 ? parmsPerChannel : 1;
  const int ppc = pointsPerChannel > 0 ? pointsPerChannel : 1;
  return (k - sharedParms) / per == p / ppc ? 1 : 0;
}

bool TqqPSG_Class::ArrowheadFit() const {
  // The fast calibration lists its parameters as the shared ones, then
  // parmsPerChannel for each listed channel in the list's order, and a
  // channel's records depend on its own block and the shared ones only
  // (ParmAffectsPoint). Every point is used, each in a pass of its own.
  const int shared = sharedParms, per = parmsPerChannel;
  return arrowheadSolve != 0 && TqqFastCal != 0 && channelSelector < 0 && shared > 0 && per > 0 &&
         pointsPerChannel > 0 && parmCount == shared + per * -channelSelector && pointsToUse == 0 &&
         recordMode == 0 && parmMajor == 0;
}

void TqqPSG_Class::SRFit_CurvatureByPoint() {
  arrowBuilt_ = ArrowheadFit();
  if (!arrowBuilt_) {
    SRFit::SRFit_CurvatureByPoint();
    return;
  }
  const int s = sharedParms, q = parmsPerChannel, active = s + q;
  const auto Z = [](int i) { return static_cast<std::size_t>(i); };
  for (;;) {
    DerivativeStepsOnly();
    const int mc = std::max(maxChannels, 1);
    EnsureChannels(mc);
    if (arrowRecs_.size() < Z(mc)) arrowRecs_.resize(Z(mc));
    if (arrowDeriv_.size() < Z(active * mc)) arrowDeriv_.resize(Z(active * mc));
    curveWork_.Reset(s, -channelSelector, q);
    const int used = SRFit_UsedPointCount();
    bool restart = false;
    for (int j = 0; j < used && !restart; ++j) {
      const int i = SRFit_UsedPoint(j);
      int n = 0;
      if (!LoadAndEvalPoint(i, n)) {
        restart = true;
        break;
      }
      for (int ch = 0; ch < n; ++ch) arrowRecs_[Z(ch)] = ResidualOf(ch);
      // The parameters the record depends on, in the list's order: the
      // shared ones, then its channel's block. Each sum of products is
      // formed and added as the dense build forms and adds it.
      const int c = i / pointsPerChannel;
      double* border = curveWork_.Border(c);
      double* diag = curveWork_.Diag(c);
      for (int m = 0; m < active; ++m) {
        const int k = m < s ? m : s + c * q + (m - s);
        SRFitParm& p = parms[Z(k)];
        EvalPerturbed(p, i);
        double* dk = &arrowDeriv_[Z(m * mc)];
        for (int ch = 0; ch < n; ++ch) {
          const double d = Derivative(p, ch, arrowRecs_[Z(ch)]);
          dk[ch] = d;
          betaWork[Z(k)] += d * arrowRecs_[Z(ch)].r;
        }
        for (int o = 0; o <= m; ++o) {
          const double* dl = &arrowDeriv_[Z(o * mc)];
          double a = 0.0;
          for (int ch = 0; ch < n; ++ch) a += dk[ch] * dl[ch];
          if (m < s)
            curveWork_.corner[Z(m * s + o)] += a;
          else if (o < s)
            border[(m - s) * s + o] += a;
          else
            diag[(m - s) * q + (o - s)] += a;
        }
      }
    }
    if (restart) continue;
    // The upper triangles from the lower ones.
    for (int a = 0; a < s; ++a)
      for (int b = 0; b < a; ++b) curveWork_.corner[Z(b * s + a)] = curveWork_.corner[Z(a * s + b)];
    for (int c = 0; c < curveWork_.blocks; ++c) {
      double* diag = curveWork_.Diag(c);
      for (int a = 0; a < q; ++a)
        for (int b = 0; b < a; ++b) diag[b * q + a] = diag[a * q + b];
    }
    return;
  }
}

void TqqPSG_Class::SRFit_KeepCurvature() {
  arrowKept_ = arrowBuilt_;
  if (!arrowKept_) {
    SRFit::SRFit_KeepCurvature();
    return;
  }
  curveBest_ = curveWork_;
  for (int k = 0; k < parmCount; ++k)
    betaBest[static_cast<std::size_t>(k)] = betaWork[static_cast<std::size_t>(k)];
}

int TqqPSG_Class::SRFit_DampedStep(int n, double factor) {
  if (!arrowKept_) return SRFit::SRFit_DampedStep(n, factor);
  for (int k = 0; k < n; ++k)
    betaWork[static_cast<std::size_t>(k)] = betaBest[static_cast<std::size_t>(k)];
  return TqqArrowheadSolve(curveBest_, factor, betaWork.Data(), arrowWork_);
}

void TqqPSG_Class::SRFit_DenseCurvature() {
  if (arrowKept_) curveBest_.ToRows(alphaBest.RowTable(), true);
}

void TqqPSG_Class::SRFit_Covariance(int n) {
  if (!arrowKept_) {
    SRFit::SRFit_Covariance(n);
    return;
  }
  // A matrix that is not positive definite is inverted as the dense fit
  // inverts it.
  if (TqqArrowheadInverse(curveBest_, &covariance_, arrowWork_) != 0) {
    SRFit_DenseCurvature();
    SRFit::SRFit_Covariance(n);
    return;
  }
  covariance_.ToRows(alphaBest.RowTable(), false);
}

namespace {

// The four coefficients of a record scaled to unit length; false when they
// have no length to scale.
bool UnitCoefficients(const TqqCalRecord& rec, double v[4], double* len) {
  v[0] = rec.a2, v[1] = rec.b2, v[2] = rec.a4, v[3] = rec.b4;
  *len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
  if (!(*len > 0)) return false;
  for (int c = 0; c < 4; ++c) v[c] /= *len;
  return true;
}

}  // namespace

// Scaled to unit length, the four coefficients keep only three independent
// numbers: the noise along the measured vector is gone. Fitted as four, the
// fit would count a degree of freedom per point that the data lack, and
// the bars would come out too small (by sqrt(25/35) for ten points and five
// parameters). So a scaled point is fitted as the model's three components
// across the measured vector (a Householder reflection takes the measured
// vector to the first axis, the other three axes span the space across it),
// against a measured value of zero, weighted by the noise of the scaled
// coefficients (the record's error over the length).
int TqqPSG_Class::LoadPoint(int k) {
  const TqqCalRecord& rec = Record(RecordPlace(k));
  const int n = RceDetConfig.rceFlag != 0 ? 4 : 2;
  double v[4] = {rec.a2, rec.b2, rec.a4, rec.b4};
  double len = 0;
  if (n == 4 && TqqModel.coefficientNormalisationFlag != 0 && UnitCoefficients(rec, v, &len)) {
    const double w = rec.err != 0 ? len / rec.err : 0.0;
    for (int c = 0; c < 3; ++c) {
      channels[static_cast<std::size_t>(c)].measured = 0;
      channels[static_cast<std::size_t>(c)].weight = w;
    }
    return 3;
  }
  const double w = rec.err != 0 ? 1.0 / rec.err : 0.0;
  for (int c = 0; c < n; ++c) {
    channels[static_cast<std::size_t>(c)].measured = v[c];
    channels[static_cast<std::size_t>(c)].weight = w;
  }
  return n;
}

void TqqPSG_Class::EvalPoint(int k) {
  double out[4] = {0, 0, 0, 0};
  const int place = RecordPlace(k);
  const int n = TqqModelEval(place, out);
  double v[4], len = 0;
  if (n == 4 && TqqModel.coefficientNormalisationFlag != 0 && place >= 0 &&
      place < kTqqRecordRoom && UnitCoefficients(Record(place), v, &len)) {
    // u = v - a e1 with a = -sign(v0) |v|: no cancellation in u0.
    double u[4] = {v[0] + (v[0] < 0 ? -1.0 : 1.0), v[1], v[2], v[3]};
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2] + u[3] * u[3];
    const double um = u[0] * out[0] + u[1] * out[1] + u[2] * out[2] + u[3] * out[3];
    for (int c = 1; c < 4; ++c)
      channels[static_cast<std::size_t>(c - 1)].model = out[c] - 2 * u[c] * um / uu;
    return;
  }
  for (int c = 0; c < n; ++c) channels[static_cast<std::size_t>(c)].model = out[c];
}

void TqqPSG_Class::FastCalPrepare() {
  if (TqqFastCal == 0) return;
  const int p = pointsPerChannel;
  if (p <= 0) return;
  for (int i = 0; i < TqqChannels.count; ++i) {
    const TqqCalRecord& first = Record(i * recordStride);
    const TqqCalRecord& last = Record(i * recordStride + p - 1);
    a2[i] = first.a2, b2[i] = first.b2, coefErr[i] = first.err;
    a2z[i] = last.a2, b2z[i] = last.b2, coefErrZ[i] = last.err;
  }
  TqqReduce(1, Record(0).pol, 0);
}

void TqqPSG_FillDataHeader(MethodLineSource& h) {
  const TqqPSG_Class& g = TqqPSG();
  h.ellipsometerType = RceDetConfig.rceFlag != 0 ? 4 : 0;
  if (RceDetConfig.rceFlag != 0 && CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount)
    Models[CurrentModelIndex].options.EllipsometerType = 4;
  h.trackPolarizer = 0;
  h.analysisMode = 0;
  h.zoneAverage = g.zoneAverage;
  h.autoSlit = 0;
  h.autoRetarder = 0;
  h.adaptiveRevs = 0;
  h.revolutions = TqqMeasRevs;
  h.fixedPolAngle = static_cast<float>(g.nominalPol);
  h.polarizerAngle = static_cast<float>(TqqPolPos() - g.Az1);
  h.slitWidth = 0;
  h.deltaOffsetsApplied = AttachDelMode();
  h.windowEffectsApplied = AttachWinMode();
  WindowEffects_Class copy = *g.winEffects;
  copy.offsetMode = h.deltaOffsetsApplied;
  h.deltaOffsetsText = DelOffsetsText(copy);
  h.windowEffectsText = WinEffectsText(copy);
  h.calibrationData = 0;
  h.calibrationCount = 0;
  h.calibrationValue = 0;
}
