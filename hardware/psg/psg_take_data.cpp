// The measurement of one point of a scan: the polarizer (and, once built,
// the retarder) moved through the sub-measurements of the sample type, each
// acquired and stored, the stored sub-measurements reduced to the point
// result. A point that was not measured (no link, not initialised, an
// acquisition error, a store that could not take a record) never keeps a
// result: it is marked not measured and the caller is told.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "core/current_slot.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_point_result.h"
#include "hardware/psg/sample_types.h"
#include "model/optics/model.h"

namespace {

bool Logging(const PSG_Class& g) { return g.fitLog != 0 || DL_Meas.load() > 0; }

double Seconds(std::uint32_t start) { return static_cast<std::uint32_t>(TickMs() - start) * 0.001; }

// The single tilt's direction of retarder mode 2 by FastConfig.
const int* FastDirection(int config) {
  static const int kFastDirections[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  return kFastDirections[config >= 0 && config < 4 ? config : 2];
}

// The tracked azimuth t of Psi: Psi held to m .. 90 - m.
double TrackTarget(double psi, double m) { return std::clamp(psi, m, 90.0 - m); }

}  // namespace

double PSG_Class::PolAzimuthEff() const { return PolPos() - Polarizer.ps; }

int PSG_Class::PolMoveAzimuth(double azimuth, int grainOne) {
  PolMoveTo(azimuth + Polarizer.ps, grainOne);
  return 1;
}

int PSG_Class::PolToStokesAzimuth(double p, double tol) {
  // The Stokes target (1, cos 2P, sin 2P, 0): without a retarder the
  // polarizer at P, moved with grain 1; with one, the polarizer and the
  // plate set together so that the light leaving the plate is that state.
  const int grain = PolGrain, arGrainSaved = arGrain;
  PolGrain = arGrain = 1;
  if (comppresent == 0) {
    PolMoveAzimuth(p, 1);
  } else {
    Motor_Class& m = ARMotor;
    const int lash1 = m.backlash, lash2 = m.backlash2;
    const double f = compnulllashfactor;
    if (f >= 0 && f < 1) {
      const int sign = (lash2 != 0 ? lash2 : lash1) < 0 ? -1 : 1;
      m.backlash = static_cast<int>(sign * (f * (std::abs(lash1) + std::abs(lash2)) + 4));
      m.backlash2 = 0;
    }
    constexpr double kDegTd = 3.141592653589793238462643383279502884 / 180.0;
    double S[4] = {1, std::cos(2 * p * kDegTd), std::sin(2 * p * kDegTd), 0};
    double P = p, x = 0, y = 0;
    const double wvl = CurMono != nullptr ? CurMono->MonoWvlGet() : CurrentRawPoint().wvl;
    StokesVectorMove(S, wvl, P, x, y, tol);
    m.backlash = lash1, m.backlash2 = lash2;
  }
  PolGrain = grain;
  arGrain = arGrainSaved;
  return 1;
}

void PSG_Class::PointPlace(double* wvl, double* aoi) const {
  *wvl = CurMono != nullptr ? CurMono->MonoWvlGet() : CurrentRawPoint().wvl;
  AngleBase_Class* base = CurrentAngleBase();
  *aoi = base != nullptr ? base->AngleGet() : CurrentRawPoint().ang;
}

void PSG_Class::MeasureAndStore(double factor, int code) {
  const int status = MeasurePoint(factor);
  pointStatus |= status;
  if (status == kAcqNotMeasured) pointNotMeasured = 1;
  double wvl = 0, aoi = 0;
  PointPlace(&wvl, &aoi);
  if (AddData(PolPos(), wvl, ARAxisPos(1), ARAxisPos(2), aoi, 1, nullptr, &CurrentRawPoint()) !=
      0) {
    pointNotMeasured = 1;
    return;
  }
  if (code != -1) CalPoints[static_cast<std::size_t>(PointCount - 1)].subMeasCode = code;
}

void PSG_Class::PointQuickReduce(int) {
  // Record 0 is kept aside while the raw point takes its place alone.
  const int kept = PointCount;
  if (CalPoints.Size() < 1) return;
  const CalPoint backup = CalPoints[0];
  PointCount = 0;
  double wvl = 0, aoi = 0;
  PointPlace(&wvl, &aoi);
  if (AddData(PolPos(), wvl, 0, 0, aoi, 0, nullptr, &CurrentRawPoint()) == 0) {
    fitNCS(0);
    const CalPoint& r = CalPoints[0];
    RawPoint_SetExtra(CurrentRawPoint(), r.dAlpha, r.dBeta);
    RawPoint_SetExtra(SecondRawPoint(), r.dAlpha, r.dBeta);
  }
  PointCount = kept;
  CalPoints[0] = backup;
  CacheSnap.forceRefresh = 1;  // the train's kept light was the raw point's
}

int PSG_Class::TakeDataRefuse(const std::string& why) {
  ShowErrorBoxS(why);
  PsgPointResultNotMeasured();
  PendingSettle = 0;
  return kPointNotMeasured;
}

void PSG_Class::RetarderSubMeasurements(double az1, double az2, const int* fast) {
  double ret = Retardance;
  ARAdaptRetardance(PsgPointResult.delta, ret);
  const double tilt = ARTiltForRetardance(curWvl > 0 ? curWvl : 5000, ret, 0);
  const double kx = arTiltScale[0], ky = arTiltScale[1];
  const bool zones = ZoneAverage != 0 && RetarderMode == 1;
  auto measure = [&](int code) {
    if (pointNotMeasured == 0) MeasureAndStore(-1, code);
  };
  auto zone = [&](double az, int code) {
    if (!zones || pointNotMeasured != 0) return;
    PolMoveAzimuth(az, 0);
    measure(code);
  };
  // The tilt each axis reached, from its offset.
  auto reached = [&](int axis) { return std::abs(ARAxisRel(axis)); };
  auto note = [&](const char* what, double d) {
    if (Logging(*this))
      LogDiagnoseS(StrPrintf("%s p,d=%.4f,%.4f, %s=%.3f", what, PsgPointResult.psi,
                             PsgPointResult.delta, what[3] == 'x' ? "tiltx" : "tilty", d));
  };
  if (RetarderMode == 2) {
    ARMove(fast[0] * tilt, fast[1] * tilt, 0, 0);
    measure(4);
    zone(az1, 5);
    return;
  }
  if (RetarderMode == 3) PolMoveAzimuth(az1, 0);
  const bool mirrorFull = (arFlags & 0x02) != 0;
  ARMove(kx * tilt, 0, 0, 0);
  measure(4);
  const double dx = reached(1);
  note("setx", dx);
  zone(az1, -1);
  ARMove(0, ky * tilt, 0, 0);
  measure(-1);
  const double dy = reached(2);
  note("sety", dy);
  zone(az2, 5);
  ARMove(mirrorFull ? (dx - 2 * tilt) * kx : -dx * kx, 0, 0, 0);
  measure(-1);
  zone(az1, -1);
  ARMove(0, mirrorFull ? (dy - 2 * tilt) * ky : -dy * ky, 0, 0);
  measure(-1);
  zone(az2, -1);
}

int PSG_Class::TakeData(int continuing) {
  // Start of the point.
  if (timingLog != 0) TickSince3(1);
  double tol = stokestolfine;
  mmScale = 0.01;
  PsgPointResult.retarderPairs = 0;  // no earlier point's pairs go with this one
  arExtremes[0] = arExtremes[2] = 999;
  arExtremes[1] = arExtremes[3] = -999;
  RevsSpent = 0;
  LowIntensity = 0;
  curWvl = CurMono != nullptr ? CurMono->MonoWvlGet() : 0.0;
  PendingSettle = TakeKills;
  PointCount = 0;
  mm_nsing = 0;
  ncsStatus = 0;
  subMeasTaken = 0;
  pointStatus = 0;
  pointNotMeasured = 0;
  pointFailed = 0;
  effAzimuth = PolAzimuthEff();
  const double p0 = effAzimuth;
  std::uint32_t start = TickMs();

  if (SampleType < 0 || SampleType > 10)
    return TakeDataRefuse(StrPrintf("The sample type %d is not known.", SampleType));
  int expected = MeasSubCount();
  if (CurMono != nullptr) CurMono->MidSlitReset();
  switch (SampleType) {
    case 2: return TakeDataFourAzimuths(continuing, p0, start);
    case 6: return TakeDataFixedPol(continuing, start);
    case 3:
    case 4:
    case 7:
    case 9: return TakeDataSweep(continuing, start);
    default: break;
  }
  // Main sequence: the isotropic and slightly anisotropic types.
  if (timingLog != 0) TickSince2(1);
  if (SampleTypeAvailable(SampleType) == 0) SampleType = 0;
  if (comppresent == 0) RetarderMode = 0;
  if (SampleType == 1 || SampleType == 8) ZoneAverage = 1;
  if (SampleType == 10) {
    ZoneAverage = 1;
    if (RetarderMode != 0) RetarderMode = 1;
  }
  if (SampleType == 5 && RetarderMode == 0) SampleType = 0;
  if (SampleType == 8 && hwin != 0) {
    if (comppresent == 0)
      SampleType = 0;
    else
      RetarderMode = 1;
  }
  expected = MeasSubCount();
  const bool extras = SampleType == 1 || SampleType == 8 || SampleType == 10;
  if (RetarderMode != 0) tol = stokestolcoarse;
  const int* fast = FastDirection(FastConfig);

  // Initial polarizer setting.
  const double m = TrackingMinPol;
  double az1 = 0;
  if (continuing == 0 && hwin != 0 && RetarderMode == 0) PolTracking = 0;
  if (continuing == 0 && PolTracking != 0) {
    double target = p0;
    if (p0 >= 0)
      target = p0 < m ? m : p0 > 90 - m ? 90 - m : p0;
    else
      target = p0 > -m ? -m : p0 < m - 90 ? m - 90 : p0;
    if (target != p0) PolMoveAzimuth(target, 0);
  }
  if (PolTracking != 0) {
    az1 = PolAzimuthEff();
  } else {
    az1 = PolSetting;
    if (ZoneAverage != 0 && PolSetting * p0 < 0) az1 = -PolSetting;
    PolToStokesAzimuth(az1, tol);
  }
  effAzimuth = az1;

  bool corrected = false, retried = false;
  double az2 = 0;
  for (;;) {
    // Pass start.
    PointCount = 0;
    if (ZoneAverage != 0 && SerpPolMode != 0) {
      az1 = SerpPolMode == 1 ? std::abs(az1) : -std::abs(az1);
      PolToStokesAzimuth(az1, tol);
    }
    start = TickMs();
    MeasureAndStore(-1, 2);
    if (pointNotMeasured != 0) break;
    // The first sub-measurement's Psi and Delta into the point results:
    // they steer the tracking.
    PointQuickReduce(0);
    const double psi = PsgPointResult.psi;
    az1 = effAzimuth;
    az2 = -az1;
    if (ZoneAverage != 0 && PolTracking == 0) az2 = -std::abs(PolSetting) * (az1 >= 0 ? 1 : -1);
    bool lowIntensity = false;
    if (!corrected && !retried && PolTracking != 0 &&
        std::abs(psi - std::abs(az1)) > PolTrackingTol) {
      if (LowIntensity != 0) {
        lowIntensity = true;
      } else {
        corrected = true;
        const double t = TrackTarget(psi, m);
        if (std::abs(std::abs(az1) - t) > 0.2) {
          PolMoveAzimuth(az1 > 0 ? t : -t, 0);
          az1 = effAzimuth = PolAzimuthEff();
          continue;
        }
      }
    }
    if (!lowIntensity && LowIntensity == 0) break;
    // Low intensity.
    if (PolTracking == 0 || std::abs(std::abs(az1) - 45) < 10 || retried) {
      // A failed point has no result, and keeps none of the point before.
      pointFailed = 1;
      PendingSettle = 0;
      PsgPointResultNotMeasured();
      return kPointFailed;
    }
    retried = true;
    const double a = az1 > 0 ? 45.0 : -45.0;
    PolToStokesAzimuth(a, tol);
    az1 = effAzimuth = a;
  }

  double base = 0;
  bool secondPass = false;
  for (;;) {
    if (pointNotMeasured == 0 && extras) {
      // The two extra sub-measurements at the base azimuth and 90 from it.
      const double f = SampleType == 10 ? 1.0 : 2.0;
      if (PolAzimuthEff() > 0) {
        PolToStokesAzimuth(base + 90, tol);
        MeasureAndStore(f, 1);
        PolToStokesAzimuth(base, tol);
        MeasureAndStore(f, 0);
      } else {
        PolToStokesAzimuth(base, tol);
        MeasureAndStore(f, 0);
        PolToStokesAzimuth(base + 90, tol);
        MeasureAndStore(f, 1);
      }
      if (ZoneAverage == 0) PolMoveAzimuth(az1, 0);
    }

    if (pointNotMeasured == 0 && ZoneAverage != 0) {
      // The second zone.
      PolToStokesAzimuth(az2, tol);
      MeasureAndStore(RetarderMode == 3 ? 5.0 : 1.0, 3);
    }

    if (pointNotMeasured == 0 && RetarderMode >= 1 && RetarderMode <= 3)
      RetarderSubMeasurements(az1, az2, fast);

    if (pointNotMeasured != 0 || pointStatus != 0 || SampleType != 1) break;
    // The slightly anisotropic sample: the Mueller matrix of all records,
    // and a second pass at shifted azimuths when it is ill determined.
    subMeasTaken = 1;
    if (timingLog != 0) TickSince1(1);
    MM_prep();
    if (timingLog != 0)
      LogDiagnoseS(StrPrintf("\tMM_prep(stype=%d): %s", SampleType, TickSince1(0).c_str()));
    if (secondPass || mm_nsing <= 0) break;
    secondPass = true;
    if (!(hwin != 0 && PolTracking == 0)) az1 += std::abs(az1) - 15 < m ? 15 : -15;
    if (PolAzimuthEff() * az1 < 0) std::swap(az1, az2);
    base = -10;
    mmScale *= 0.1;
    expected *= 2;
    retried = false;
    subMeasTaken = 0;
    PolToStokesAzimuth(az1, tol);
    MeasureAndStore(1, -1);
  }

  if (pointNotMeasured == 0 && pointStatus == 0) {
    // The reduction.
    subMeasTaken = 1;
    if (timingLog != 0) TickSince1(1);
    if (SampleType == 1) {
      Fit_MM(RetarderMode);
      if (Logging(*this)) LogDiagnoseS(StrPrintf("t=%.3f, BackFrom Fit_MM", Seconds(start)));
    } else {
      fitNCS(RetarderMode);
      if (timingLog != 0)
        LogDiagnoseS(StrPrintf("\tFitPsiDel(stype=%d, %d): %s", SampleType, RetarderMode,
                               TickSince1(0).c_str()));
    }
    // Pre-positioning for the next point.
    if (PolTracking != 0) {
      const double t = TrackTarget(PsgPointResult.psi, m);
      const double now = PolAzimuthEff();
      if (std::abs(std::abs(now) - t) > 0.2 * PolTrackingTol) PolMoveAzimuth(now > 0 ? t : -t, 0);
    }
  }
  if (timingLog != 0)
    LogDiagnoseS(StrPrintf("\tATakeData(stype=%d, %d): %s", SampleType, RetarderMode,
                           TickSince2(0).c_str()));

  return TakeDataEnd(continuing, expected, start);
}

int PSG_Class::TakeDataEnd(int continuing, int expected, std::uint32_t start) {
  // End of the point.
  if (continuing == 0 && PointCount != expected)
    LogMessageEx(
        StrPrintf("Detected sub-measurement mismatch: stype=%d, zone=%d, ar=%d, "
                  "Expected=%d, Have=%d, Expected()=%d",
                  SampleType, ZoneAverage, RetarderMode, expected, PointCount, MeasSubCount())
            .c_str(),
        1);
  int result = kPointTaken;
  if (pointNotMeasured != 0 || pointStatus != 0 || notinitall() != 0) {
    // Nothing of this point, and nothing of the one before, is a result.
    measError = 1;
    PsgPointResultNotMeasured();
    result = kPointNotMeasured;
  }
  if (CurrentSlotIndex >= 0 && CurrentSlotIndex < kModelCount)
    Models[CurrentSlotIndex].options.EllipsometerType = EllipsTypeQuery();
  PendingSettle = 0;
  if (Logging(*this)) LogDiagnoseS(StrPrintf("t=%.3f, TakeDataDone", Seconds(start)));
  if (timingLog != 0)
    LogDiagnoseS(StrPrintf("\tBTakeData(stype=%d, %d): %s", SampleType, RetarderMode,
                           TickSince3(0).c_str()));
  return result;
}

const char* SampleTypeName(int type) {
  static const char* const kSampleTypeNames[] = {"Isotropic Sample",
                                                 "Anisotropic (Slightly)",
                                                 "Anisotropic (no regression)",
                                                 "Anisotropic (Highly)",
                                                 "Anisotropic (Highly #2)",
                                                 "Isotropic + Depolarization",
                                                 "Fixed-Pol Anisotropic",
                                                 "Mueller Matrix (General)",
                                                 "Isotropic M-Matrix",
                                                 "M-M Unrotated",
                                                 "Iso+SoftCal"};
  return type >= 0 && type < static_cast<int>(std::size(kSampleTypeNames)) ? kSampleTypeNames[type]
                                                                           : "?";
}
