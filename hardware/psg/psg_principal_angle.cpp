// The principal-angle search: the angle of incidence stepped until Delta
// lies in its window around 90 degrees, a quick reading at each step, the
// step halved at every change of direction. The angle returned is always
// one the goniometer stands at: a move that fails ends the search at the
// angle before it.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point_result.h"

namespace {

// More readings than this end the search where it stands.
constexpr int kPrincipalMaxReadings = 30;

}  // namespace

void PrincipalDeltaWindow(double* lo, double* hi) {
  if (*hi - *lo < 0.1) {
    *lo = (*lo + *hi) / 2 - 0.05;
    *hi = *lo + 0.1;
  }
}

double PSG_Class::PrincipalAngleSearch() {
  AngleBase_Class* base = CurrentAngleBase();
  if (base == nullptr) return 0;
  double a = PrincipalAngleStep;
  double lo = PrincipalDeltaMin, hi = PrincipalDeltaMax;
  PrincipalDeltaWindow(&lo, &hi);
  const double p0 = PolPos();
  const int keptRevs = Revs;
  Revs = std::max(3, static_cast<int>(Revs / (DeltaTrackRevRatio > 0 ? DeltaTrackRevRatio : 1)));
  if (CurMono != nullptr) CurMono->MidSlitReset();
  ARSetForWavelength(0);
  PolMoveTo(p0 - Polarizer.ps > 0 ? Polarizer.ps + 45 : Polarizer.ps - 45);
  double theta = base->AngleGet(), result = theta;
  int direction = 0;  // 1 up, -1 down
  for (int i = 1;; ++i) {
    theta = std::clamp(theta, PrincipalAngleMin, PrincipalAngleMax);
    const double before = base->AngleGet();
    if (base->AngleSet(theta, Transmission, 0) != 0) {
      result = before;
      LogMessageS(
          StrPrintf("Principal angle search ended early: the move to %.3f failed, the "
                    "point is measured at %.3f",
                    theta, result));
      break;
    }
    result = base->AngleGet();
    if (i > kPrincipalMaxReadings) {
      LogMessageS(StrPrintf("Principal angle search ended after %d readings at %.3f",
                            kPrincipalMaxReadings, result));
      break;
    }
    if (MeasurePoint(-1) == kAcqNotMeasured) {
      LogMessageS(StrPrintf("Principal angle search ended early: no reading at %.3f", result));
      break;
    }
    PointQuickReduce(0);
    const double d = PsgPointResult.delta;
    if (d < lo && result > PrincipalAngleMin) {
      if (direction == 1) a /= 2;
      direction = -1;
    } else if (d > hi && result < PrincipalAngleMax) {
      if (direction == -1) a /= 2;
      direction = 1;
    } else {
      direction = 0;
    }
    LogDiagnoseS(StrPrintf("PrincipalAngleSearch: i=%d, aoi=%.4f, Delta=%.4f, step=%+g", i, result,
                           d, direction * a));
    if (direction == 0) break;
    theta = result + direction * a;
  }
  Revs = keptRevs;
  PolMoveTo(p0);
  return result;
}
