// The points of the strongly anisotropic and Mueller-matrix sample types:
// four polarizer azimuths each reduced alone, one fixed azimuth with the
// azimuth of the measured light, and the polarizer sweep (eight azimuths,
// the retarder's readings at two zones) reduced together through the
// Mueller matrix, measured a second time at shifted azimuths when the
// matrix is ill determined. A reading that could not be taken ends the
// sequence: the point is then not measured, never reduced from part of it.
#include <cmath>
#include <cstdint>

#include "core/log.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_point_result.h"

namespace {

bool AnisoSeqLogging(const PSG_Class& g) { return g.fitLog != 0 || DL_Meas.load() > 0; }

// The unsigned 32-bit difference stays right across one wrap of the tick counter: start 0xFFFFFF00
// and tick 0x100 give 0x200, reported as 0.512.
double AnisoSeqSeconds(std::uint32_t start) {
  return static_cast<std::uint32_t>(TickMs() - start) * 0.001;
}

constexpr double kAnisoSeqRad = 3.141592653589793238462643383279502884 / 180.0;

// Sweep: the step and the two passes' first azimuths and marker azimuths.
constexpr double kSweepStep = 22.5, kSweepEnd = 90.1;
// Each pass visits eight azimuths, -67.5 to 90 in the first and -78.75 to 78.75 in the second,
// midway between the first ones. The end of 90.1 admits 90 but not the next step.
constexpr double kSweepStart[2] = {-67.5, -78.75}, kSweepMarker[2] = {45, 33};

}  // namespace

// Half an arctangent fixes an azimuth only modulo 180 degrees, so this picks the equivalent value
// nearest to fixed: measured -80 with fixed 85 becomes 100. The comparisons are strict, so a value
// exactly 90 away stays put and a NaN passes through; the 3600 bounds limit the loops.
double FoldMeasuredAzimuth(double measured, double fixed) {
  double a = measured;
  while (std::abs(a + 180 - fixed) < std::abs(a - fixed) && a < 3600) a += 180;
  while (std::abs(a - 180 - fixed) < std::abs(a - fixed) && a > -3600) a -= 180;
  return a;
}

int PSG_Class::TakeDataFourAzimuths(int continuing, double p0, std::uint32_t start) {
  ZoneAverage = 0;
  PointCount = 0;
  const double up[4] = {90, 45, 0, -45}, down[4] = {-45, 0, 45, 90};
  // The midpoint of 90 and -45 is 22.5, so the run starts at the end nearer to p0: 80 begins at
  // 90, 0 begins at -45.
  const double* order = p0 > 22.5 ? up : down;
  PsgPointResultRec& r = PsgPointResult;
  for (int k = 0; k < 4 && pointNotMeasured == 0; ++k) {
    const double a = order[k];
    PolToStokesAzimuth(a, stokestolfine);
    MeasureAndStore(1, -1);
    if (pointNotMeasured != 0) break;
    PointReduce(PointCount - 1);
    const double psi = reduceResult[0], delta = reduceResult[1];
    const double errors[2] = {reduceResult[2], reduceResult[3]};
    auto pair = [&](double* target, double v1, double v2) {
      target[0] = v1, target[1] = v2, target[2] = errors[0], target[3] = errors[1];
    };
    if (a == 90) pair(r.aniso[0], psi, delta);
    // The readings at 0 and -45 are converted before storing: psi 30 at 0 becomes 60, delta 170 at
    // -45 becomes 10. The error bars are unaffected by subtraction from a constant.
    if (a == 0) pair(r.aniso[1], 90 - psi, delta);
    if (a == -45) pair(r.aniso[2], psi, 180 - delta);
    if (a == 45) {
      r.psi = psi, r.delta = delta, r.psiErr = errors[0], r.deltaErr = errors[1];
      r.measured = std::isfinite(psi) && std::isfinite(delta) && PsgBarDetermined(errors[0]) &&
                           PsgBarDetermined(errors[1])
                       ? 1
                       : 0;
    }
  }
  return TakeDataEnd(continuing, MeasSubCount(), start);
}

int PSG_Class::TakeDataFixedPol(int continuing, std::uint32_t start) {
  effAzimuth = fixedPolAzimuth;
  ZoneAverage = 0;
  PolToStokesAzimuth(fixedPolAzimuth, stokestolfine);
  PointCount = 0;
  MeasureAndStore(-1, -1);
  if (pointNotMeasured == 0) {
    PointReduce(PointCount - 1);
    PsgPointResultRec& r = PsgPointResult;
    r.psi = reduceResult[0], r.delta = reduceResult[1];
    r.psiErr = reduceResult[2], r.deltaErr = reduceResult[3];
    r.measured = std::isfinite(r.psi) && std::isfinite(r.delta) && PsgBarDetermined(r.psiErr) &&
                         PsgBarDetermined(r.deltaErr)
                     ? 1
                     : 0;
    // The azimuth of the light the sample returned: half the angle of its
    // linear Stokes components.
    const StokesVector& v = CalPoints[static_cast<std::size_t>(PointCount - 1)].StokesFinal;
    // The Stokes fields count from 1, so s2 and s3 are the linear pair: s2 = 0 with s3 = 1 gives
    // 45, which the fold moves to the branch nearest the fixed azimuth.
    measuredAzimuth =
        FoldMeasuredAzimuth(0.5 * std::atan2(v.s3, v.s2) / kAnisoSeqRad, fixedPolAzimuth);
    if (LowIntensity != 0) {
      pointFailed = 1;
      PendingSettle = 0;
      PsgPointResultNotMeasured();
      return kPointFailed;
    }
  }
  return TakeDataEnd(continuing, MeasSubCount(), start);
}

// Adds the tilted-retarder readings of one sweep pass at +s and -s: two in mode 2, eight in modes
// 1 and 3, none otherwise. given lives across both passes, so a code handed out in the first is
// replaced by -1 in the second.
void PSG_Class::SweepRetarderSubMeasurements(double s, int& c, bool* given) {
  double ret = Retardance;
  ARAdaptRetardance(PsgPointResult.delta, ret);
  const double tilt = ARTiltForRetardance(curWvl > 0 ? curWvl : 5000, ret, 0);
  const double kx = arTiltScale[0], ky = arTiltScale[1];
  const double az1 = s, az2 = -s;
  const bool counted = RetarderMode == 1 || RetarderMode == 3;
  auto measure = [&](int code) {
    // Once a reading fails, later measure and zone calls do nothing, so the sequence below needs
    // no checks; the direct ARMove calls between them still run.
    if (pointNotMeasured != 0) return;
    if (code >= 0 && given[code]) code = -1;
    MeasureAndStore(1, code);
    if (code >= 0) given[code] = true;
    if (counted) ++c;
  };
  auto zone = [&](double az, int code) {
    if (pointNotMeasured != 0) return;
    PolMoveAzimuth(az, 0);
    measure(code);
  };
  if (RetarderMode == 2) {
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    const int* d = dirs[FastConfig >= 0 && FastConfig < 4 ? FastConfig : 2];
    PolMoveAzimuth(az1, 0);
    ARMove(d[0] * tilt, d[1] * tilt, 0, 0);
    measure(4);
    zone(az2, 5);
    return;
  }
  if (RetarderMode != 1 && RetarderMode != 3) return;
  const bool mirrorFull = (arFlags & 0x02) != 0;
  PolMoveAzimuth(az1, 0);
  ARMove(kx * tilt, 0, 0, 0);
  measure(4);
  const double dx = std::abs(ARAxisRel(1));
  zone(az2, -1);
  ARMove(0, ky * tilt, 0, 0);
  measure(-1);
  const double dy = std::abs(ARAxisRel(2));
  zone(az1, 5);
  // The opposite tilt is derived from the position read back. With tilt 10 and dx 10.3, mirrorFull
  // asks for -9.7, which puts the two positions 2 * tilt apart; otherwise it is -10.3, the exact
  // mirror (both before the kx scale).
  ARMove(mirrorFull ? (dx - 2 * tilt) * kx : -dx * kx, 0, 0, 0);
  measure(-1);
  zone(az2, -1);
  ARMove(0, mirrorFull ? (dy - 2 * tilt) * ky : -dy * ky, 0, 0);
  measure(-1);
  zone(az1, -1);
}

int PSG_Class::TakeDataSweep(int continuing, std::uint32_t start) {
  if (comppresent == 0) RetarderMode = 0;
  ZoneAverage = 0;
  PointCount = 0;
  int expected = MeasSubCount();
  int c = 0, k = 0;
  bool given[6] = {};
  const double tol = RetarderMode != 0 ? stokestolcoarse : stokestolfine;
  bool secondPass = false;
  for (int pass = 0; pass < 2; ++pass) {
    const double s = kSweepMarker[pass];
    for (double a = kSweepStart[pass]; a < kSweepEnd; a += kSweepStep) {
      ++c;
      PolToStokesAzimuth(a, tol);
      int code = -1;
      // Sweep azimuths of the second pass get no code: they miss 0 and 90, and codes 2 and 3 were
      // already given at 45 and -45 in the first pass.
      if (std::abs(a) < 0.1)
        code = 0;
      else if (std::abs(a - 90) < 0.1)
        code = 1;
      else if (std::abs(a - s) < 5 && !given[2])
        code = 2;
      else if (std::abs(a + s) < 5 && !given[3])
        code = 3;
      MeasureAndStore(1, code);
      if (pointNotMeasured != 0) return TakeDataEnd(continuing, expected, start);
      if (code >= 2) given[code] = true;
      const RawPoint& raw = CurrentRawPoint();
      const double dc = raw.fcWork.empty() ? 0.0 : std::hypot(raw.fcWork[0].A, raw.fcWork[0].B);
      if (DynamicAveraging != 0 && dc < I_MinUsable) ++k;
      // More than half must be dark, judged from the third reading on: 2 of 3 fails the point, 2
      // of 4 does not. c also includes the retarder readings of modes 1 and 3, while k counts
      // sweep azimuths only.
      if (c > 2 && k > c / 2) {
        // Too dark at most of the azimuths: the records taken stay.
        pointFailed = 1;
        PendingSettle = 0;
        PsgPointResultNotMeasured();
        return kPointFailed;
      }
    }
    SweepRetarderSubMeasurements(s, c, given);
    if (pointNotMeasured != 0 || pointStatus != 0) break;
    subMeasTaken = 1;
    MM_prep();
    if (AnisoSeqLogging(*this))
      LogDiagnoseS(
          StrPrintf("t=%.3f, BackFrom Prep_MM, mm_nsing=%d", AnisoSeqSeconds(start), mm_nsing));
    // The second pass is fitted whatever mm_nsing says, the first only when it is not positive.
    if (secondPass || mm_nsing <= 0) {
      Fit_MM(RetarderMode);
      if (AnisoSeqLogging(*this))
        LogDiagnoseS(StrPrintf("t=%.3f, BackFrom Fit_MM", AnisoSeqSeconds(start)));
      break;
    }
    secondPass = true;
    if (AnisoSeqLogging(*this)) LogDiagnoseS("aniso_secondpass");
    mmScale *= 0.1;
    // PointCount is not reset between passes, so the new readings follow the first ones and the
    // expected count doubles.
    expected *= 2;
  }
  return TakeDataEnd(continuing, expected, start);
}
