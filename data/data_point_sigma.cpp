/*
 * Computes error bars from a point's own values and the global scales, choosing the formula by the
 * class of its data type. Both entry points run the same template and differ only in where the
 * ellipsometer type comes from: the current method line or the caller. Only the given point is
 * written.
 */
#include "data/data_point_sigma.h"

#include <algorithm>
#include <cmath>

#include "data/data_set.h"
#include "data/data_types.h"
#include "data/method_line.h"

DefaultSigmaScales DefaultSigma;

namespace {

constexpr double kDegPerRad = 180.0 / 3.14159265358979323846;
constexpr int kTph = 16;

// Limits an error bar; a value that is not finite (Psi of 0 or 90, Delta of
// 0 or 180) takes the limit.
float Limited(double v, double limit) {
  if (!std::isfinite(v)) return static_cast<float>(limit);
  return static_cast<float>(std::min(v, limit));
}

// The type comes as a callable so that the method line is consulted only for Psi/Delta points, the
// one class that needs it.
template <class EllipsometerType>
void DefaultSigmaOf(DataPoint& p, EllipsometerType ellipsometerType) {
  const int cls = p.type >= 0 && p.type < kDataTypeCount ? DataTypes[p.type].typeClass : -1;
  switch (cls) {
    case 2:
      // The 0.5 keeps the bar above zero at zero signal: a value of 50 with scale 0.01 gives
      // 0.505.
      p.sigma1 = p.type == kTph ? 1.0f : static_cast<float>((p.value1 + 0.5) * DefaultSigma.dTrans);
      p.sigma2 = 0;
      return;
    case 3:
      p.sigma1 = static_cast<float>((p.value1 + 0.5) * DefaultSigma.dRefl);
      p.sigma2 = 0;
      return;
    case 1: {
      const double psi = p.value1 / kDegPerRad;
      // Only this second Psi is held to 10 to 80 degrees; within that range both tangents agree.
      const double psic = std::clamp(static_cast<double>(p.value1), 10.0, 80.0) / kDegPerRad;
      const double t = std::tan(psi), tc = std::tan(psic);
      const double t2 = t * t, tc2 = tc * tc;
      const double k = 0.25 * DefaultSigma.dDrux * kDegPerRad;
      // At Psi 45 both tangents are 1, the fraction is 2, and a scale of 0.001 gives about 0.029
      // degrees.
      p.sigma1 = Limited(k * std::fabs((t2 + tc2) * (t2 + tc2) / (t * tc2 * (1 + t2))), 3);
      if (ellipsometerType() != 0) {
        p.sigma2 = Limited(DefaultSigma.dDrux * kDegPerRad, 30);
      } else {
        const double c = std::cos(p.value2 / kDegPerRad);
        const double c2 = c * c;
        // The divisor is the squared sine of Delta, so the bar grows towards 0 and 180 degrees
        // until the limit of 30 applies.
        const double root =
            std::sqrt((c2 * (t2 - tc2) * (t2 - tc2) + 4 * t2 * tc2) / (1 - c2));
        p.sigma2 = Limited(k * std::fabs(root * (t2 + tc2) / (t2 * tc2)), 30);
      }
      return;
    }
    default:
      p.sigma1 = 1;
      p.sigma2 = 1;
  }
}

}  // namespace

void DataPointDefaultSigma(DataPoint* points, int i) {
  DefaultSigmaOf(points[i], [] { return MethodLine_CurrentOptions().ellipsometerType; });
}

void DataPointDefaultSigmaFor(DataPoint* points, int i, int ellipsometerType) {
  DefaultSigmaOf(points[i], [ellipsometerType] { return ellipsometerType; });
}
