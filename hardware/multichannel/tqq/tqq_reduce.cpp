/*
 * Turns the per-channel Fourier coefficients held by the generator object into Psi and Delta with
 * error bars, and copies coefficients or results out as calibration records and data points.
 * TqqReduce picks the route by the rotating-compensator flag: a closed form, optionally refined by
 * fits over freshly made records, or a direct algebraic inversion. Both routes read and write the
 * generator's shared channel tables, so an acquisition must have filled the coefficients first,
 * and the store functions must run after the reduction. The algebraic route overwrites a2 and b2
 * with its own intermediate values, so records of the raw coefficients have to be taken before it.
 */
#include "hardware/multichannel/tqq/tqq_reduce.h"

#include <cmath>
#include <cstdio>

#include "core/message_boxes.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "hardware/link/attachments.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "model/optics/model.h"

namespace {

constexpr double kTqqReducePi = 3.14159265358979323846;
constexpr double kTqqReduceRad = kTqqReducePi / 180.0;
constexpr double kTqqReduceDeg = 180.0 / kTqqReducePi;

// The records of the current coefficients or of the zone copy.
int TqqRecordAddFrom(float pol, bool zone) {
  TqqPSG_Class& g = TqqPSG();
  const int n = TqqChannels.count;
  const int stride = g.recordStride;
  // The room is checked before the first write, so a refused call leaves the records and the point
  // count as they were.
  if (stride <= 0 || g.pointsPerChannel >= stride ||
      static_cast<long>(n) * stride > kTqqRecordRoom) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "No room for another calibration record: %d points per channel with room for %d "
                  "(%d channels)",
                  g.pointsPerChannel, stride, n);
    ShowErrorBox(text);
    return 0;
  }
  const bool rce = RceDetConfig.rceFlag != 0;
  for (int i = 0; i < n; ++i) {
    // Records are grouped by channel, with the point number inside the group: with a stride of 20
    // and 3 points already stored, channel 2 goes to place 43.
    TqqCalRecord& r = g.Record(i * stride + g.pointsPerChannel);
    r.channel = i;
    r.pol = pol;
    r.a2 = zone ? g.a2z[i] : g.a2[i];
    r.b2 = zone ? g.b2z[i] : g.b2[i];
    if (rce) {
      r.a4 = zone ? g.a4z[i] : g.a4[i];
      r.b4 = zone ? g.b4z[i] : g.b4[i];
    }
    r.err = zone ? g.coefErrZ[i] : g.coefErr[i];
    r.model[0] = r.model[1] = 1.0f;
  }
  // One count serves all channels, so it moves on only after the whole row is written. Disabled
  // and unmeasured channels get a record too, which keeps the places regular.
  ++g.pointsPerChannel;
  return 1;
}

// The closed-form estimate of (theta1, theta2), degrees.
void TqqReduceClosedForm(const TqqChannelTermsRecord& t, double F, double a2, double b2, double a4,
                         double b4, double tt, double& th1, double& th2) {
  // G and H are proportional to the sine and cosine parts of Delta, and rho / Q is tan(2 Psi).
  const double G = -(b2 * t.c2 - a2 * t.s2) / (t.sd * tt);
  const double A4 = t.c4 * b4 - t.s4 * a4;
  const double B4 = b4 * t.s4 + t.c4 * a4;
  const double H = -(t.cX * A4 - t.sX * B4) / (F * tt);
  const double Q = -(t.sX * A4 + t.cX * B4) / F;
  const double rho = std::sqrt(H * H + G * G);
  const double A = rho / Q;
  // Half-angle formula: T becomes tan(Psi) without computing an angle. A negative A means 2 Psi
  // lies beyond 90 degrees, and the -1 / T step moves to that branch: A = -1 gives T = -0.414,
  // then 2.414, which is Psi = 67.5.
  double T = A / (std::sqrt(A * A + 1) + 1);
  if (T < 0) T = -1 / T;
  th1 = std::atan(H * T / rho) * kTqqReduceDeg;
  th2 = std::atan(G * T / rho) * kTqqReduceDeg;
}

// Lower end of the 360-degree range in which Delta is reported, taken from the current model; -90
// when no valid model is selected.
double TqqReduceMinDelta() {
  if (CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount)
    return ModelOptionsInUse(Models[CurrentModelIndex]).MinDelta;
  return -90.0;
}

// Rotating-compensator reduction. With noRefine 0 it discards the stored calibration records and
// reuses their room for this measurement, one record per channel and zone. Otherwise the closed
// form alone gives the angles, p stays 1 and the records are not touched.
void TqqReduceRce(int twoZone, float pol, int noRefine) {
  TqqPSG_Class& g = TqqPSG();
  TqqModelState& st = TqqModel;
  st.coefficientNormalisationFlag = st.noDcDefault;
  TqqAzTerms(pol, static_cast<float>(g.firstZonePol));
  const int n = TqqChannels.count;
  if (noRefine == 0) {
    g.pointsPerChannel = 0;
    g.calType = 0;
    st.sampleCount = 0;
    st.modelMode = 2;
    // The stride must be set before the records are added, because it decides their places. It
    // stays at this value afterwards.
    g.recordStride = twoZone ? 2 : 1;
    TqqRecordAdd(pol);
    if (twoZone) TqqRecordAdd2(static_cast<float>(g.firstZonePol));
    // Equal errors give the two zones the same weight in the fits. The measured errors enter only
    // later, through nerr in the error bars.
    for (int k = 0; k < 2 * n && k < kTqqRecordRoom; ++k) g.Record(k).err = 0.001;
  }
  const double minDelta = TqqReduceMinDelta();
  for (int i = 0; i < n; ++i) {
    if (TqqChanEnabled[static_cast<std::size_t>(i)] == 0 ||
        TqqChanMeasured[static_cast<std::size_t>(i)] == 0)
      continue;
    // In the vibration test the result tables do not hold angles: PsiErr and DeltaErr take the
    // squared amplitudes of the two harmonics, and Psi and Delta the same values times the
    // intensity.
    if (st.vibrationTest != 0) {
      const double s2 = g.a2[i] * g.a2[i] + g.b2[i] * g.b2[i];
      const double s4 = g.a4[i] * g.a4[i] + g.b4[i] * g.b4[i];
      g.PsiErr[i] = s2;
      g.DeltaErr[i] = s4;
      g.Psi[i] = s2 * g.intensity[i];
      g.Delta[i] = s4 * g.intensity[i];
      continue;
    }
    // t refers to a shared record, so it describes channel i only once this call has filled it.
    TqqChannelTerms(i);
    const TqqChannelTermsRecord& t = TqqChannelTermsNow;
    const double F = (1 - t.cd) / 2;
    g.windowsFitted = g.winEffects != nullptr ? g.winEffects->winEffectsMode : 0;
    double th1 = 0, th2 = 0;
    TqqReduceClosedForm(t, F, g.a2[i], g.b2[i], g.a4[i], g.b4[i], TqqAzTermsNow.t1, th1, th2);
    if (twoZone) {
      double z1 = 0, z2 = 0;
      TqqReduceClosedForm(t, F, g.a2z[i], g.b2z[i], g.a4z[i], g.b4z[i], TqqAzTermsNow.t2, z1, z2);
      th1 = (th1 + z1) / 2;
      th2 = (th2 + z2) / 2;
    }
    st.theta1 = th1;
    st.theta2 = th2;
    st.p = 1;
    if (noRefine == 0) {
      g.SRFit_Clear();
      // Limits the fit's points to this channel's own records.
      g.channelSelector = i;
      // The bounds stop short of 90 degrees, where the tangents taken below would run off to
      // infinity.
      g.SRFit_AddParm(&st.theta1, "", -89.99, 89.99, 8, -0.0001);
      g.SRFit_AddParm(&st.theta2, "", -89.99, 89.99, 8, -0.0001);
      st.polarizerTermsFlag = 1;
      st.coefficientNormalisationFlag = st.noDcDefault;
      // Three iterations for each fit, not two: from the closed form two
      // leave Psi and Delta up to 1e-5 degree off when the channel has
      // higher-order terms, and from p = 1 they leave a depolarised sample's
      // p up to 5e-5 off; the third brings both to the 1e-8 level.
      g.SRFit_Fit(3);
      // The second fit holds the two angles and varies p alone, so the angles must already be
      // settled. The limit of 2 lets noise carry p above 1, and psi2 then turns negative: p = 1.01
      // gives -2.01.
      g.SRFit_Clear();
      g.SRFit_AddParm(&st.p, "", 0.001, 2, 0, -0.0001);
      st.coefficientNormalisationFlag = 0;
      g.SRFit_Fit(3);
      st.polarizerTermsFlag = 0;
      st.coefficientNormalisationFlag = st.noDcDefault;
    }
    // The fitted angles carry tan(Psi) cos(Delta) and tan(Psi) sin(Delta). T1 = 0 and T2 = 1 give
    // Psi 45 and Delta 90.
    const double T1 = std::tan(st.theta1 * kTqqReduceRad);
    const double T2 = std::tan(st.theta2 * kTqqReduceRad);
    g.Psi[i] = std::atan(std::sqrt(T1 * T1 + T2 * T2)) * kTqqReduceDeg;
    double del = std::atan2(T2, T1) * kTqqReduceDeg;
    g.psi2[i] = (1 - st.p * st.p) * 100;
    g.del2[i] = 1;
    // The offset comes off before the wrapping, so the stored Delta still ends inside the model's
    // range: with a minimum of -90, -120 becomes 240.
    if (g.winEffects != nullptr && g.winEffects->offsetMode != 0)
      del -= DelOffsetAtWvl1(*g.winEffects, TqqChannelWvl(i)) * kTqqReduceDeg;
    while (del < minDelta) del += 360;
    while (del > minDelta + 360) del -= 360;
    g.Delta[i] = del;
    // The bars below take the coefficients as normalised to light of unit
    // intensity leaving the sample; they are normalised to the channel's DC,
    // which the analyzer and compensator make larger or smaller than that
    // (from 1 - (1 + cos delta)/2 to 1 + (1 + cos delta)/2): the error n of
    // a normalised coefficient is n x DC / e of that light.
    double nerr = twoZone ? (g.coefErr[i] + g.coefErrZ[i]) / 2 : g.coefErr[i];
    {
      const double W = st.p * std::cos(2 * g.Psi[i] * kTqqReduceRad);
      const double s2 = st.p * std::sin(2 * g.Psi[i] * kTqqReduceRad);
      // Delta is taken afresh from the fit, since del already has the window offset removed and
      // the coefficients belong to the uncorrected angle.
      const double dFit = std::atan2(T2, T1);
      const double f = TqqAzTermsNow.u1, gg = TqqAzTermsNow.t1;
      const double v[4] = {1 - f * W, f - W, gg * s2 * std::cos(dFit), gg * s2 * std::sin(dFit)};
      const double dc =
          t.row[0][0] * v[0] + t.row[0][1] * v[1] + t.row[0][2] * v[2] + t.row[0][3] * v[3];
      if (v[0] > 0 && dc > 0) nerr *= dc / v[0];
    }
    const double c2p = std::cos(2 * g.Psi[i] * kTqqReduceRad);
    const double cD = std::cos(del * kTqqReduceRad);
    g.PsiErr[i] = std::sqrt(((1 - c2p * c2p) + cD * cD * c2p * c2p) / (F * F) +
                            c2p * c2p * (1 - cD * cD) / (t.sd * t.sd)) *
                  nerr * kTqqReduceDeg * 0.5;
    // The division by sin(2 Psi) squared makes Delta's bar grow as Psi nears 0 or 90: at Psi = 1
    // it is about 29 times that at 45, other things equal.
    g.DeltaErr[i] =
        std::sqrt(((1 - cD * cD) / (F * F) + cD * cD / (t.sd * t.sd)) / (1 - c2p * c2p)) * nerr *
        kTqqReduceDeg;
  }
  if (noRefine == 0) st.modelMode = 0;
}

void TqqReduceFile(int twoZone, float pol) {
  TqqPSG_Class& g = TqqPSG();
  const double pPrime = pol - g.Az1;
  // With two zones the half difference of the polarizer angles is used, so an error in Az1 cancels
  // here: 30 and -30 give tan(30).
  const double tP = twoZone ? std::tan((pol - g.firstZonePol) / 2 * kTqqReduceRad)
                            : std::tan(pPrime * kTqqReduceRad);
  const int r = pPrime < 0 ? 1 : 0;
  for (int i = 0; i < TqqChannels.count; ++i) {
    if (TqqChanMeasured[static_cast<std::size_t>(i)] == 0) continue;
    const double phi = std::atan2(g.Xs[i], g.Xc[i]) * kTqqReduceDeg;
    const double m = std::sqrt(g.Xc[i] * g.Xc[i] + g.Xs[i] * g.Xs[i]);
    const double at = g.Attn[i];
    const double a1 = (2 * g.Az2 + g.Phase[i]) * kTqqReduceRad;
    const double aY = (2 * (phi + g.Az2 + g.Az3) + g.Phase[i]) * kTqqReduceRad;
    const double aZ = 2 * (phi + g.Az3) * kTqqReduceRad;
    const double c1 = std::cos(a1), s1 = std::sin(a1);
    const double cY = std::cos(aY), sY = std::sin(aY);
    const double cZ = std::cos(aZ), sZ = std::sin(aZ);
    const double H = sZ * s1 - cZ * c1;
    const double I = s1 * cZ + sZ * c1;
    // Removes the channel's constants from one zone's coefficients. With Attn 1, Xc 1, Xs 0 and
    // zero Phase, Az2 and Az3, the input A2 = 1, B2 = 0 gives M = 1 and alpha = beta = 0, hence
    // Psi = |P| and Delta = 90 below.
    auto alphaBeta = [&](double A2, double B2, double& alpha, double& beta) {
      const double M = 1 / (at * (A2 * H - B2 * I) * m + 2);
      const double Pa = at * (A2 * sY - B2 * cY);
      const double Q = 2 * m * (s1 * sY + c1 * cY);
      const double V = 2 * (s1 * cY - c1 * sY);
      alpha = (2 * at * (B2 * s1 + A2 * c1) - m * m * sZ * Pa - Q) * M;
      beta = M * (2 * at * (B2 * c1 - A2 * s1) + m * (m * cZ * Pa + V));
    };
    double alpha = 0, beta = 0;
    alphaBeta(g.a2[i], g.b2[i], alpha, beta);
    if (twoZone) {
      double az = 0, bz = 0;
      alphaBeta(g.a2z[i], g.b2z[i], az, bz);
      alpha = (alpha + az) / 2;
      // Beta changes sign with the polarizer's side of zero, so the zones are subtracted: 0.4 and
      // -0.4 average to 0.4, where a sum would cancel.
      beta = (beta - bz) / 2;
      g.coefErr[i] = (g.coefErr[i] + g.coefErrZ[i]) / 2;
    }
    // The raw coefficients are replaced here, so a second reduction needs a new acquisition's
    // values.
    g.a2[i] = alpha;
    g.b2[i] = beta;
    const double n = g.coefErr[i];
    // From |alpha| = 1 on, the square root below has no finite positive value. Psi goes to the end
    // of its range and the wide bar marks it as undetermined.
    if (alpha <= -1) {
      g.Psi[i] = 0, g.PsiErr[i] = 90;
    } else if (alpha >= 1) {
      g.Psi[i] = 90, g.PsiErr[i] = 90;
    } else {
      const double tpsi = std::fabs(tP) * std::sqrt((1 + alpha) / (1 - alpha));
      g.Psi[i] = std::atan(tpsi) * kTqqReduceDeg;
      g.PsiErr[i] =
          std::sqrt(tP * tP * n * n / ((1 - alpha) * (1 - alpha) * (1 - alpha) * (1 + alpha))) /
          (tpsi * tpsi + 1) * kTqqReduceDeg;
    }
    if (std::fabs(alpha) >= 1) {
      g.Delta[i] = 0, g.DeltaErr[i] = 180;
      continue;
    }
    // w is cos(Delta), with its sign reversed for a negative polarizer angle: 0.5 gives 60, or 120
    // when r is 1. Values beyond 1 in size are clipped to 0 or 180, and Delta never leaves that
    // range.
    double w = beta / std::sqrt(1 - alpha * alpha);
    if (w <= -1) {
      g.Delta[i] = r == 1 ? 0 : 180, g.DeltaErr[i] = 90;
    } else if (w >= 1) {
      g.Delta[i] = r == 1 ? 180 : 0, g.DeltaErr[i] = 90;
    } else {
      if (r == 1) w = -w;
      g.Delta[i] = std::acos(w) * kTqqReduceDeg;
      const double oma = 1 - alpha * alpha;
      g.DeltaErr[i] =
          std::sqrt((alpha * alpha * n * n * beta * beta / (oma * oma * oma) + n * n / oma) /
                    (1 - w * w)) *
          kTqqReduceDeg;
    }
  }
}

}  // namespace

int TqqRecordAdd(float pol) { return TqqRecordAddFrom(pol, false); }
int TqqRecordAdd2(float pol) { return TqqRecordAddFrom(pol, true); }

void TqqReduce(int twoZone, float pol, int noRefine) {
  // A larger value, such as 99999, asks for the motor's present position.
  if (pol > 99998.0f) pol = static_cast<float>(TqqPolPos());
  if (RceDetConfig.rceFlag != 0)
    TqqReduceRce(twoZone, pol, noRefine);
  else
    TqqReduceFile(twoZone, pol);
}

int TqqStorePsiDelta(DataPoint& point, int i, int type, double angle, double v, double a) {
  TqqPSG_Class& g = TqqPSG();
  DataChanged = 1;
  // The window correction in force goes with the data: the generator's
  // effects take this polarizer angle and zone averaging, and every model
  // in use takes them.
  if (RceDetConfig.rceFlag == 0 && AttachEffectsActive() != 0 && g.winEffects != nullptr) {
    if (TqqSimulate == 0) {
      g.winEffects->Pol = static_cast<double>(TqqPolPos() - g.Az1);
      g.winEffects->zoneAveMode = g.zoneAverage;
    }
    for (int m = 0; m < ModelsInUseCount && m < kModelCount; ++m)
      Models[m].options.WinEffects = *g.winEffects;
  }
  // In simulation the point keeps what it held, and the result still counts as stored.
  if (TqqSimulate != 0) return 1;
  const DataSet& cur = ExpData[CurrentDataSlot];
  point.selected = 1;
  point.fileSlot = 0;
  point.fileMode = static_cast<std::uint8_t>(cur.mode & 0xFF);
  point.fileStamp1 = static_cast<std::uint8_t>(cur.stamp1Kind & 0xFF);
  point.ellipsometerType = RceDetConfig.rceFlag == 1 ? 4 : 0;
  point.type = type;
  point.wvl = static_cast<float>(TqqChannelWvl(i));
  point.angle = static_cast<float>(angle);
  point.value1 = static_cast<float>(g.Psi[i]);
  point.value2 = static_cast<float>(g.Delta[i]);
  point.sigma1 = static_cast<float>(g.PsiErr[i]);
  point.sigma2 = static_cast<float>(g.DeltaErr[i]);
  point.stamp = static_cast<float>(a);
  point.extra1 = static_cast<float>(a);
  point.time = static_cast<float>(v);
  return 1;
}

// Appends the measured channels without gaps. A 0 for a full table leaves the points added so far
// in the set and counted.
int TqqStorePsiDeltaAll(DataSet& set, int type, double angle, double v, double a) {
  if (set.points == nullptr) return 0;
  for (int i = 0; i < TqqChannels.count; ++i) {
    if (TqqChanMeasured[static_cast<std::size_t>(i)] == 0) continue;
    if (set.numPoints >= DataPointCapacity.load()) return 0;
    TqqStorePsiDelta(set.points[set.numPoints], i, type, angle, v, a);
    ++set.numPoints;
  }
  return 1;
}
