/*
 * Fills the Mueller matrices of the polarizer and analyzer for a calibration point, sets up the
 * detector and retarder tables, and derives the retarder's thickness and diattenuation.
 * ElementMatrix hands out a reference to the element's own Matrix, so a later call on that element
 * may overwrite it. RotatedElementMatrix calls it first and turns the result by the two shared
 * phases. The polarizer keeps its last cosines and sines and the analyzer its last angle, so
 * repeated settings skip the trigonometry.
 */
#include "hardware/psg/optical_elements.h"

#include <cmath>
#include <new>
#include <stdexcept>

#include "core/polarization.h"
#include "core/str_utils.h"

double ElementPhaseU = 0.0;
double ElementPhaseV = 0.0;

namespace {

constexpr double kPi = 3.141592653589793238462643383279502884;
constexpr double kOpticalElementsDeg = kPi / 180.0;

// The ideal linear polarizer with c = cos 2P, s = sin 2P.
void IdealPolarizer(RMat4& m, double c, double s) {
  m = RMat4Set(0.5, 0.5 * c, 0.5 * s, 0.0,              //
               0.5 * c, 0.5 * c * c, 0.5 * c * s, 0.0,  //
               0.5 * s, 0.5 * c * s, 0.5 * s * s, 0.0,  //
               0.0, 0.0, 0.0, 0.0);
}

// The cosine and sine of t, kept while t stays the same.
void CachedCosSin(double t, double& last, double& c, double& s) {
  // The caller's starting values must already agree (0, 1, 0 in the polarizer), since a first t of
  // 0 returns without computing.
  if (t == last) return;
  c = std::cos(t);
  s = std::sin(t);
  last = t;
}

template <class Items, class Fill>
int ResizeItems(Items& items, std::size_t n, Fill fill) {
  try {
    items.resize(n);
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::length_error&) {
    return -1;
  }
  fill();
  return items.size() == n ? 0 : -1;
}

}  // namespace

int CalPointArray::Resize(std::size_t n) {
  return ResizeItems(items, n, [] {});
}

int BeamSetArray::Resize(std::size_t n) {
  return ResizeItems(items, n, [this] {
    if (!items.empty()) BeamSetReset(items[0]);
  });
}

void OpticalElement::RotatedElementMatrix(const CalPoint& p) {
  const RMat4& m = ElementMatrix(p);
  RotatedMatrix = MuellerRotate(360.0 * ElementPhaseU * ElementPhaseV, m);
}

double PolarizerElement::PolarizerAzimuth(double p0) {
  double p = p0 - ps;
  // The second term below is evaluated at the azimuth this one has corrected, so their order
  // matters. Amplitudes are in thousandths of a degree: wapa = 50 where the cosine is 1 adds 0.05.
  if (wapa != 0.0 || wapb != 0.0) {
    CachedCosSin(2.0 * kPi * F1 * p, lastT1_, cosT1_, sinT1_);
    p += 0.001 * (wapb * sinT1_ + wapa * cosT1_);
  }
  if (mapa != 0.0 || mapb != 0.0) {
    CachedCosSin(2.0 * kPi * F2 * p, lastT2_, cosT2_, sinT2_);
    p += 0.001 * (mapb * sinT2_ + mapa * cosT2_);
  }
  return p;
}

const RMat4& PolarizerElement::ElementMatrix(const CalPoint& p) {
  CachedCosSin(2.0 * PolarizerAzimuth(p.pol) * kOpticalElementsDeg, lastTwoP_, cos2P_, sin2P_);
  IdealPolarizer(Matrix, cos2P_, sin2P_);
  return Matrix;
}

const RMat4& AnalyzerElement::ElementMatrix(const CalPoint& p) {
  const double a = As.at(static_cast<std::size_t>(p.Detector)) + AsOffset;
  // The inherited Matrix starts as the identity, so the test on its first element makes the first
  // call build the polarizer even when a equals the initial lastAngle_ of 0.
  if (a != lastAngle_ || Matrix.m[0] != 0.5) {
    IdealPolarizer(Matrix, std::cos(-2.0 * a * kOpticalElementsDeg),
                   std::sin(-2.0 * a * kOpticalElementsDeg));
    lastAngle_ = a;
  }
  return Matrix;
}

AuxElement::AuxElement() {
  Matrix = RMat4Set(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  RotatedMatrix = Matrix;
}

DetectorResponseSet::DetectorResponseSet() {
  RespTables.resize(kPsgDetectors);
  for (int i = 0; i < kPsgDetectors; ++i)
    RespTables[static_cast<std::size_t>(i)] =
        XyyTable("hardware", StrPrintf("det%dx", i), "%.0f", "%.3f", 0.01, 0.01, 11.0);
}

DetectorEqSet::DetectorEqSet() {
  EqTables.resize(kPsgDetectors);
  for (int i = 0; i < kPsgDetectors; ++i)
    EqTables[static_cast<std::size_t>(i)] =
        XyyTable("hardware", StrPrintf("det%deq", i), "%.0f", "%.3f", 0.001, 0.01, 11.0);
}

RetarderElement::RetarderElement()
    : ArxaEq("retarder", "arxaeq", "%.0f", "%.3f", 0.00034906584, 0.00034906584, 11.0) {}

double RetarderElement::RetarderThicknessAt(double lambda, int g) const {
  if (g < 0 || g >= kArGratings) g = 0;
  const double t0 = K_2[g] + K + 2000.0;
  if (K1 == 0.0 && K2 == 0.0) return t0;
  // c is 1 at 0.5 micrometres, where the K2 term vanishes; with t0 = 2000, K1 = 2 and K2 = 0,
  // lambda = 0.25 gives c = 2 and a thickness of 2008.
  const double c = 0.5 / lambda;
  return t0 * (1.0 + 0.0005 * K1 * c * c) + K2 * (c - 1.0);
}

double CompDiattenuationAt(const RetarderElement& e, double lambda) {
  return e.DiattenuationFn ? e.DiattenuationFn(lambda) : 0.0;
}
