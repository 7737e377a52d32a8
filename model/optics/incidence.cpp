/*
 * Converts angles in degrees into the cosine and in-plane term of a point, and traces a beam
 * through a prism by Snell's law. The prism functions share the context's PrismGeometry record:
 * PrismGeometry_Angles has PrismGeometry_Deviation fill in the angles, then derives distances and
 * a detector correction from them. PrismRayPositions takes no geometry of its own, so it must
 * follow PrismGeometry_Angles on the same context.
 */
#include "model/optics/incidence.h"

#include <cmath>
#include <iterator>

#include "core/math_constants.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"

namespace {
constexpr double kDeg = MathConstants.DegToRad;
constexpr double kRad = MathConstants.RadToDeg;

// The flag is only ever raised, so one flag can collect several refractions; the caller clears it
// first. Null means the caller doesn't need to know.
double Clamp01(double m, int* clamped) {
  if (m < 0.0) {
    if (clamped) *clamped = 1;
    return 0.0;
  }
  if (m > 1.0) {
    if (clamped) *clamped = 1;
    return 1.0;
  }
  return m;
}

// The refraction angle (degrees) of a ray at the angle a (degrees) from a
// medium of epsilon e1 into e2, with the sign of a.
double Refract(double a, double e1, double e2, int* clamped) {
  const double s = std::sin(std::fabs(a) * kDeg);
  // Snell's law in squared form: m is the squared cosine of the refracted angle. 30 degrees from
  // epsilon 1 into 2.25 gives m = 1 - 0.25 / 2.25 = 0.889, hence 19.47 degrees. Under total
  // reflection m is negative, and the clamp yields 90 degrees.
  const double m = Clamp01(1.0 - s * s * e1 / e2, clamped);
  const double r = std::acos(std::sqrt(m)) * kRad;
  return a < 0.0 ? -r : r;
}
}  // namespace

void IncidenceCosSin(CalcContext& cx, double angleDeg, double* cosine, double* sine) {
  for (const auto& e : cx.IncidenceMemo) {
    if (e.angle == angleDeg) {
      *cosine = e.cosine;
      *sine = e.sine;
      return;
    }
  }
  const double t = angleDeg * kDeg;
  auto& e = cx.IncidenceMemo[cx.IncidenceMemoNext];
  // The slots are overwritten in turn, so the memo stays at its fixed size.
  cx.IncidenceMemoNext = (cx.IncidenceMemoNext + 1) % std::size(cx.IncidenceMemo);
  e.cosine = *cosine = std::cos(t);
  e.sine = *sine = std::sin(t);
  e.angle = angleDeg;
}

void SetIncidenceAngle(CalcContext& cx, double angleDeg) {
  double s;
  IncidenceCosSin(cx, angleDeg, &cx.CosIncidence, &s);
  // The squared in-plane component, which Snell's law keeps equal in all plane-parallel layers.
  cx.InPlaneTerm = s * s * cx.AmbientEps;
}

double AngleFromIncidenceMedium(CalcContext& cx, double angleDeg) {
  if (cx.IncidenceMediumLayer == nullptr) return angleDeg;
  // The medium is evaluated at CalcWavelength, so the wavelength has to be set before this call.
  const double em = LayerEpsAt(cx, cx.IncidenceMediumLayer, cx.CalcWavelength).re;
  const double s = std::sin(angleDeg * kDeg);
  const double m = Clamp01(1.0 - s * s * em / cx.AmbientEps, nullptr);
  const double a = std::acos(std::sqrt(m)) * kRad;
  return angleDeg < 0.0 ? -a : a;
}

double PrismGeometry_Deviation(CalcContext& cx, double apex, double incidence, double epsOut,
                               double epsPrism) {
  PrismGeometryRecord& g = cx.PrismGeometry;
  // Cleared per call, so the flag describes the latest ray alone.
  g.Clamped = 0;
  g.Apex = apex;
  g.Incidence = incidence;
  if (g.Incidence > 90.0) {
    g.Incidence = 90.0;
    g.Clamped = 1;
  } else if (g.Incidence < -90.0) {
    g.Incidence = -90.0;
    g.Clamped = 1;
  }
  g.EpsOut = epsOut;
  g.EpsPrism = epsPrism;
  g.HalfApex = std::fabs(apex) / 2.0;
  g.FaceAngle = g.Incidence - g.HalfApex;
  g.RefrIn = Refract(g.Incidence, epsOut, epsPrism, &g.Clamped);
  g.InnerAngle = 2.0 * g.HalfApex - g.RefrIn;
  g.ExitAngle = Refract(g.InnerAngle, epsPrism, epsOut, &g.Clamped);
  // Equals incidence plus exit angle minus the apex magnitude. Apex 60, incidence 48.59 and
  // epsilons 1 and 2.25 give 30 degrees inside at both faces, exit 48.59 and deviation 37.18.
  g.Deviation = g.ExitAngle - g.HalfApex + g.FaceAngle;
  return g.Deviation;
}

double PrismGeometry_Angles(CalcContext& cx, double apex, double incidence, double epsOut,
                            double epsPrism, int /*type*/, double beamOffset, double lateralOffset,
                            double detArm, double divergence, double plateThickness,
                            double plateIndex) {
  PrismGeometryRecord& g = cx.PrismGeometry;
  g.BeamOffset = beamOffset;
  g.LateralOffset = lateralOffset;
  g.DetArm = detArm;
  g.Divergence = divergence;
  g.PlateThickness = plateThickness;
  g.PlateIndex = plateIndex;
  if (divergence == 0.0) {
    PrismGeometry_Deviation(cx, apex, incidence, epsOut, epsPrism);
  } else {
    const double dm = PrismGeometry_Deviation(cx, apex, incidence - divergence, epsOut, epsPrism);
    const double dp = PrismGeometry_Deviation(cx, apex, incidence + divergence, epsOut, epsPrism);
    // The central ray comes last because each call overwrites the record, and the distances below
    // need its angles and clamp flag. The average weights it twice.
    const double d0 = PrismGeometry_Deviation(cx, apex, incidence, epsOut, epsPrism);
    g.Deviation = (2.0 * d0 + dp + dm) / 4.0;
  }
  if (g.BeamOffset < 0.0) g.BeamOffset = 0.0;

  g.PlateShift = g.PlateRefrIn = g.PlateRefrOut = g.PlateShiftOut = g.PlateShiftExit = 0.0;
  if (g.PlateThickness > 0.0) {
    if (g.Incidence > 90.0) g.Incidence = 90.0;
    if (g.Incidence < -90.0) g.Incidence = -90.0;
    const double pe = g.PlateIndex * g.PlateIndex;
    g.PlateRefrIn = Refract(g.Incidence, g.EpsOut, pe, nullptr);
    // The sideways displacement of a ray by a parallel plate, projected onto the entry face
    // through FaceAngle.
    g.PlateShift = std::cos(g.Incidence * kDeg) *
                   (std::tan(g.Incidence * kDeg) - std::tan(g.PlateRefrIn * kDeg)) *
                   g.PlateThickness / std::cos(g.FaceAngle * kDeg);
    g.PlateShiftOut = std::cos((g.ExitAngle - g.HalfApex) * kDeg) * g.PlateShift;
    g.PlateRefrOut = Refract(g.ExitAngle, g.EpsOut, pe, nullptr);
    g.PlateShiftExit = std::cos(g.ExitAngle * kDeg) *
                       (std::tan(g.ExitAngle * kDeg) - std::tan(g.PlateRefrOut * kDeg)) *
                       g.PlateThickness;
  }
  // A zero offset stays zero even with a plate, so the early return below still applies.
  if (g.BeamOffset > 0.0) g.BeamOffset += g.PlateShift;

  // HalfApex takes the sign of apex from here on; the angles above were computed with its
  // magnitude.
  g.HalfApex = apex / 2.0;
  g.TanHalfApex = std::tan(g.HalfApex * kDeg);
  g.TanRefr = std::tan((g.RefrIn - g.HalfApex) * kDeg);

  if (g.BeamOffset == 0.0) {
    g.EntryDist = g.PathA = g.PathB = g.PathC = 0.0;
    g.LateralTerm = g.LateralRatio = g.PathSum = g.ArmTerm1 = g.ArmTerm2 = g.ArmOffset = 0.0;
    g.ArmCorrection = g.ExitShift = g.PlateShiftOut = g.PlateShiftExit = 0.0;
    return g.Deviation;
  }
  g.EntryDist = g.BeamOffset / (1.0 - std::tan(g.FaceAngle * kDeg) * g.TanHalfApex);
  g.PathA = g.EntryDist * 2.0 * g.TanHalfApex * g.TanRefr / (g.TanHalfApex * g.TanRefr + 1.0);
  g.PathB = g.TanHalfApex * (g.EntryDist - g.PathA);
  g.PathC = std::tan((g.ExitAngle - g.HalfApex) * kDeg) * g.PathB;
  // For the symmetric 60-degree case with offset 10, EntryDist is 12.41, PathA 0, PathB 7.165 and
  // PathC 2.41, so the shift is 12.41 - 10 - 2.41 = 0.
  g.ExitShift = std::cos((g.ExitAngle - g.HalfApex) * kDeg) *
                (g.EntryDist - g.BeamOffset - (g.PathA + g.PathC));
  g.PathSum = g.ExitShift + g.PlateShiftOut - g.PlateShiftExit;
  if (g.LateralOffset != 0.0) {
    g.LateralTerm =
        std::sin(g.FaceAngle * kDeg) * g.LateralOffset / std::cos(g.Incidence * kDeg);
    g.LateralRatio = g.LateralTerm * g.PathB / (g.TanHalfApex * g.EntryDist);
    g.ArmTerm1 = std::cos(g.ExitAngle * kDeg) * g.LateralRatio;
    g.ArmTerm2 = std::sin((g.ExitAngle - g.HalfApex) * kDeg) * g.LateralOffset;
  } else {
    g.LateralTerm = g.LateralRatio = g.ArmTerm1 = g.ArmTerm2 = 0.0;
  }
  g.ArmOffset = g.PathSum - g.ArmTerm1 - g.ArmTerm2;
  // The angle the sideways offset subtends at the detector arm: 1 over 100 adds 0.57 degrees. A
  // clamped ray or an arm that isn't positive gets none.
  g.ArmCorrection =
      (g.Clamped == 0 && g.DetArm > 0.0) ? std::atan(g.ArmOffset / g.DetArm) * kRad : 0.0;
  g.Deviation += g.ArmCorrection;
  return g.Deviation;
}

// The apex is the origin and the y axis bisects it, so the faces lie at HalfApex to either side.
// The lateral terms move the entry and exit points along their faces. After the zero-offset return
// all points coincide at the origin.
void PrismRayPositions(CalcContext& cx) {
  PrismGeometryRecord& g = cx.PrismGeometry;
  const double s = std::sin(g.HalfApex * kDeg);
  const double c = std::cos(g.HalfApex * kDeg);
  g.EntryX = g.TanHalfApex * g.EntryDist;
  g.EntryY = g.EntryDist;
  g.ApexX = -g.PathB;
  g.BaseY = g.EntryDist - g.PathA;
  g.InX = g.EntryX - g.LateralTerm * s;
  g.InY = g.EntryDist - g.LateralTerm * c;
  g.OutX = g.LateralRatio * s - g.PathB;
  g.OutY = g.EntryDist - g.PathA - g.LateralRatio * c;
  g.RayLength = std::hypot(g.InX - g.OutX, g.InY - g.OutY);
}
