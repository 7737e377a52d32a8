// The automatic retarder's optics on the generator: its calibration
// constants and their reading from hardware.cnf, the plate's retardance
// for two axis tilts and the inverse steps the positioning needs.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"

namespace {

// Turns the calibration text of hardware.cnf into the retarder's model and answers the optics
// questions that moves ask of it. Config_AR starts from ARModelReset, overwrites only the values a
// calibration layout supplies, then converts them to the form the model works with. ARRetardance
// evaluates the plate at two tilts, ARTiltForRetardance inverts it for one tilt, and ARTiltSplit
// divides a tilt and azimuth between the axes. The grid to which ARTiltForRetardance rounds comes
// from arGrain and arStepsPerDeg, so the motor configuration must have run before a rounded tilt
// means anything.
bool ArOptDiagnoseOn() { return DL_Calib.load() != 0; }

constexpr double kArOptDeg = 3.141592653589793238462643383279502884 / 180.0;

// Lookups pass this text as their default: a key whose value is it counts
// as absent.
constexpr const char* kArAbsent = "xxx";

bool ArKeyPresent(const char* key) {
  return HardwareCnfGet("Retarder", key, kArAbsent) != kArAbsent;
}

// Returns the number of fields converted; an empty text, for which sscanf gives EOF, counts as 0.
// Fields the value lacks keep what they held, so callers must set defaults first. With a default
// other than kArAbsent, an absent key still scans that default.
template <typename... T>
int ArScan(const char* key, const char* def, const char* format, T*... out) {
  const std::string text = HardwareCnfGet("Retarder", key, def);
  if (text == kArAbsent) return 0;
  const int n = std::sscanf(text.c_str(), format, out...);
  return n > 0 ? n : 0;
}

// Up to n doubles of a key into out (what the value lacks stays).
int ArScanList(const char* key, const char* def, double* out, int n) {
  const std::string text = HardwareCnfGet("Retarder", key, def);
  if (text == kArAbsent) return 0;
  const char* p = text.c_str();
  int got = 0;
  for (; got < n; ++got) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // strtod leaves end at p when it finds no number, so the list stops at the first unreadable
    // entry and the loop cannot stall.
    if (end == p) break;
    out[got] = v;
    p = end;
  }
  return got;
}

const char* const kArMessageNone =
    "No Veltrin calibration configuration has been detected.\nAlthough you can continue making AR "
    "measurements using the default calibration,\nyou should perform a new AR system calibration "
    "in the near future.\n\nPlease contact Brindel Co. for additional information.\n";
const char* const kArMessageOld =
    "An older Veltrin calibration configuration has been detected.\nAlthough you can continue "
    "making AR measurements with the current calibration,\nyou should perform a new AR system "
    "calibration in the near future.\n\nPlease contact Brindel Co. for additional information.\n";

}  // namespace

void PSG_Class::ARModelReset() {
  RetarderElement& r = Retarder;
  CalcMode = 4;
  // The fresh model replaces the whole Scale member, so its refIndex and pole have to be written
  // after this line.
  r.Scale = RetardanceScaleModel{};
  r.Scale.refIndex = OrdIndex(0.5);
  r.K = r.K1 = r.K2 = 0;
  arBeamdiv = arBeamdivB = 0;
  r.d[0] = r.d[1] = r.w[0] = r.w[1] = 0;
  r.Scale.pole = 0;
  arPole3x = 0;
  // arScale and WobFreq are reciprocals, 10 and 0.1; Config_AR derives the second from the first
  // after reading.
  arScale = 10;
  r.WobFreq = 0.1;
  r.wax = r.wbx = r.way = r.wby = r.g1 = r.g3 = r.g0 = 0;
  r.sr[0] = r.sr[1] = 0;
  arC5Extra = 0.15;
  for (double* list : {r.K_2, r.ar_g0_2, r.ar_win_2, r.ar_del_2})
    std::fill(list, list + kArGratings, 0.0);
  std::fill(std::begin(arOldTerms), std::end(arOldTerms), 0.0);
  arTiltScale[0] = arTiltScale[1] = 1;
  arFlags = 3;
  Retardance_AdaptUse = 0, adaptA = 20, adaptB = 40;
  nHomes = 1;
  NumModes = 2;
  RetarderMaterialSet(5);
  std::fill(std::begin(arXOffsets), std::end(arXOffsets), 0.0);
  std::fill(std::begin(arYOffsets), std::end(arYOffsets), 0.0);
}

// Returns to the default calibration without reading hardware.cnf. K ends at 0, the same value
// Config_AR reaches from its nominal 2000.
void PSG_Class::ARCalReset() {
  ARModelReset();
  arBeamdiv = arBeamdivB = 0;
  arFlags = 3;
  arTiltScale[0] = arTiltScale[1] = 1;
}

// Strips the current calibration instead of resetting it: K, K1, K2, w[0] and sr[1] keep their
// values, while the terms below go to 0.
void PSG_Class::ARSimpleModel() {
  RetarderElement& r = Retarder;
  r.d[0] = r.d[1] = 0;
  arBeamdiv = arBeamdivB = 0;
  r.s1 = r.s2 = r.s3 = 0;
  r.sr[0] = 0;
  r.w[1] = 0;
  // Without a pole the dispersion is the plain one, as the reader sets it
  // for a pole of 0.
  r.Scale.pole = 0;
  r.Scale.mode = 1;
}

int PSG_Class::Config_AR() {
  if (ArOptDiagnoseOn()) LogDiagnoseEx("Config_AR", 1);
  const std::string veltrin = HardwareCnfGet("Hardware", "Veltrin", "no");
  // Whatever text is not "no", in either case, marks the retarder as present; an absent key gives
  // "no".
  comppresent = strcasecmp(veltrin.c_str(), "no") != 0 ? 1 : 0;
  HardwarePresence.autoRetarder.store(comppresent);
  RetarderElement& r = Retarder;
  ARModelReset();
  arBeamdiv = arBeamdivB = 0;
  arTiltScale[0] = arTiltScale[1] = 1;
  // Must precede the scans, because 2000 is subtracted further down: a layout that supplies no K
  // then ends at 0.
  r.K = 2000;
  arFlags = 3;
  CalcMode = 4;
  if (ArScan("CalcMode", kArAbsent, "%d", &CalcMode) > 0 && ArOptDiagnoseOn())
    LogDiagnoseS(StrPrintf("CalcMode=%d", CalcMode));
  const char* message = nullptr;
  auto logKey = [](const char* key) {
    if (ArOptDiagnoseOn())
      LogDiagnoseS(StrPrintf("%s=%s", key, HardwareCnfGet("Retarder", key, kArAbsent).c_str()));
  };
  // The layout of a calibration decides what the first values mean: the
  // newest first, the oldest last.
  if (ArKeyPresent("Calibration5a") || ArKeyPresent("Calibration4a")) {
    const bool five = ArKeyPresent("Calibration5a");
    const char* a = five ? "Calibration5a" : "Calibration4a";
    const char* b = five ? "Calibration5b" : "Calibration4b";
    ArScan(a, "2000.", "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &r.K, &r.K1, &arBeamdiv, &arBeamdivB,
           &r.d[0], &r.d[1], &r.Scale.pole, &r.K2, &arPole3x);
    // Only the first key of the pair was tested for presence, so a missing second key falls back
    // to an arScale of 10.
    ArScan(b, "10.0", "%lf %lf %lf %lf %lf %lf %lf %lf", &arScale, &r.wax, &r.wbx, &r.way, &r.wby,
           &r.g1, &r.g3, &r.g0);
    // With the 4a layout these extra terms stay as ARModelReset left them, for example arC5Extra
    // at 0.15.
    if (five) {
      ArScan("Calibration5c", kArAbsent, "%lf %lf %lf %lf %lf", &arC5Extra, &r.w[0], &r.w[1],
             &r.sr[0], &r.sr[1]);
      ArScanList("Calibration5k", kArAbsent, r.K_2, 4);
      ArScanList("Calibration5g0", kArAbsent, r.ar_g0_2, 4);
      ArScanList("Calibration5wi", kArAbsent, r.ar_win_2, 4);
      ArScanList("Calibration5wo", kArAbsent, r.ar_del_2, 4);
      for (const char* key : {"Calibration5a", "Calibration5b", "Calibration5c", "Calibration5k",
                              "Calibration5g0", "Calibration5wi", "Calibration5wo"})
        logKey(key);
    }
  } else if (ArKeyPresent("Calibration2a")) {
    ArScan("Calibration2a", "2000. .3 0. 0. 0. 0. 0. 8.9", "%lf %lf %lf %lf %lf %lf %lf %lf %lf",
           &r.K, &arBeamdiv, &arBeamdivB, &arOldTerms[0], &arOldTerms[1], &arOldTerms[2],
           &arOldTerms[3], &r.Scale.pole, &arPole3x);
    // The scan reads the file's two beam values only to keep the later fields in step; these fixed
    // ones replace them.
    arBeamdiv = 0.3, arBeamdivB = 0;
    message = kArMessageOld;
  } else if (ArKeyPresent("Calibration")) {
    // The oldest layout: its first nine values in the order of the newest,
    // the rest kept as read; its dispersion model is not used.
    double v[25] = {2000.0};
    ArScanList("Calibration", "2000.0", v, 25);
    // v[1], v[4], v[5] and v[7] stand where the newest layout has K1, d[0], d[1] and K2; they are
    // kept in arOldCalibration but not used, and those four members are cleared below.
    r.K = v[0], arBeamdiv = v[2], arBeamdivB = v[3], r.Scale.pole = v[6], arPole3x = v[8];
    std::copy(v, v + 25, arOldCalibration);
    arBeamdiv = 0.3, arBeamdivB = 0;
    r.K1 = r.K2 = 0;
    r.d[0] = r.d[1] = 0;
    message = kArMessageOld;
  } else {
    message = kArMessageNone;
  }
  // A system without the retarder gets no message, even though its calibration keys are usually
  // absent too.
  if (message != nullptr && comppresent != 0) ShowInfoBox(message);
  r.Scale.mode = 1;
  r.WobFreq = arScale != 0 ? 1.0 / arScale : 0;
  // The file holds K with 2000 included, the model only the difference: 2012.5 becomes 12.5.
  r.K -= 2000;
  // The model takes the pole squared, so 0.3 in the file becomes 0.09. A second Config_AR does not
  // square it twice, since the reset and the scan start again. Mode 2 goes with a nonzero pole,
  // mode 1 with none.
  r.Scale.pole = r.Scale.pole * r.Scale.pole;
  if (r.Scale.pole != 0) r.Scale.mode = 2;
  ArScan("Adapt", kArAbsent, "%d %lf %lf", &Retardance_AdaptUse, &adaptA, &adaptB);
  ArScan("nHomes", "1", "%d", &nHomes);
  ArScan("NumModes", "2", "%d", &NumModes);
  std::fill(std::begin(arXOffsets), std::end(arXOffsets), 0.0);
  std::fill(std::begin(arYOffsets), std::end(arYOffsets), 0.0);
  // Key numbers count from 1 and indices from 0: Offsets2 fills index 1. Index 0 has no key and
  // stays 0.
  ArScan("Offsets2", kArAbsent, "%lf %lf", &arXOffsets[1], &arYOffsets[1]);
  ArScan("Offsets3", kArAbsent, "%lf %lf", &arXOffsets[2], &arYOffsets[2]);
  ArScan("Offsets4", kArAbsent, "%lf %lf", &arXOffsets[3], &arYOffsets[3]);
  if (ArOptDiagnoseOn())
    LogDiagnoseS(StrPrintf(
        "ARoffsets0=%.3f,%.3f, ARoffsets1=%.3f,%.3f, ARoffsets2=%.3f,%.3f, ARoffsets3=%.3f,%.3f",
        arXOffsets[0], arYOffsets[0], arXOffsets[1], arYOffsets[1], arXOffsets[2], arYOffsets[2],
        arXOffsets[3], arYOffsets[3]));
  return comppresent;
}

// Takes the tilts in radians and gives the retardance in radians. The thickness lookup wants the
// wavelength scaled by 0.0001 (5000 becomes 0.5), while PlateRetardance takes it unscaled.
void PSG_Class::ARRetardance(double wvl, double tx, double ty, double& retardance, double& azimuth,
                             double& ratio) const {
  const double lambda = wvl * 0.0001;
  const PlateResponse p = PlateRetardance(Retarder.RetarderThicknessAt(lambda, 0), wvl, tx, ty);
  retardance = p.retardance, azimuth = p.azimuth, ratio = p.ratio;
}

// Finds by bisection the tilt of the second axis, in degrees from 0 to 20, that gives the size of
// retDeg; its sign is dropped. The interval of 20 falls below 0.01 after 11 halvings. A retardance
// beyond reach does not fail but ends just under 20.
double PSG_Class::ARTiltForRetardance(double wvl, double retDeg, int exact) const {
  const double h = std::fabs(retDeg) * kArOptDeg;
  double lo = 0, hi = 20, m = 10;
  // The retardance grows with the tilt: halve until a hundredth of a degree.
  while (hi - lo > 0.01) {
    m = 0.5 * (lo + hi);
    double r, az, t;
    ARRetardance(wvl, 0, m * kArOptDeg, r, az, t);
    if (r > h)
      hi = m;
    else
      lo = m;
  }
  if (exact != 0) return m;
  // Rounds down to the motor's grain: with grain 40 and 200 steps per degree the grid is 0.2, so
  // 7.37 becomes 7.2. Flag 0x08 halves the grid and gives 7.3. A nonzero exact skips this.
  if ((arFlags & 0x09) != 0 && arStepsPerDeg > 0) {
    const double step = std::max(1, arGrain) / arStepsPerDeg;
    if ((arFlags & 0x08) != 0) return step * std::trunc(2 * m / step) / 2;
    return step * std::trunc(m / step);
  }
  return m;
}

// Finds two tilts whose cosines multiply to the cosine of a and for which tan(tiltX) / sin(tiltY)
// is the tangent of the azimuth. Angles are in degrees. Azimuth 0 puts practically the whole tilt
// on tiltY, 90 on tiltX, and 180 on tiltY with a negative sign.
void PSG_Class::ARTiltSplit(double a, double e, double& tiltY, double& tiltX) const {
  // Folds the azimuth into -90 to 90, so 120 becomes 60 and 200 becomes -20. Only the size is used
  // below; the signs of the results come from the unfolded e. Exactly 90 is moved slightly inward
  // because the tangent has no bound there.
  double f = std::fmod(e, 360.0);
  if (f > 180) f -= 360;
  if (f < -180) f += 360;
  if (f > 90) f = 180 - f;
  if (f < -90) f = -180 - f;
  if (f == 90) f = 89.999;
  if (f == -90) f = -89.999;
  const double c = std::cos(std::fabs(a) * kArOptDeg), w = std::tan(std::fabs(f) * kArOptDeg);
  // Rounding can push the quotient just past 1, where acos would give NaN; the clamp prevents
  // that.
  auto secondTilt = [c](double A) { return std::acos(std::clamp(c / std::cos(A), -1.0, 1.0)); };
  // A1 is the upper and A2 the lower end of the bracket. Both stay 1e-5 degrees inside, since at A
  // = a the second tilt is 0 and the ratio would divide by zero. The ratio grows with A, which
  // makes the halving valid. For a = 0 the loop is skipped and both tilts are 0.
  double A1 = (a - 1e-5) * kArOptDeg, A2 = 1e-5 * kArOptDeg, A = 0.5 * (A1 + A2);
  while (std::fabs(A1 - A2) > 1e-5) {
    A = 0.5 * (A1 + A2);
    if (std::tan(A) / std::sin(secondTilt(A)) > w)
      A1 = A;
    else
      A2 = A;
  }
  tiltX = A / kArOptDeg;
  if (std::sin(e * kArOptDeg) < 0) tiltX = -tiltX;
  tiltY = secondTilt(A) / kArOptDeg;
  if (std::cos(e * kArOptDeg) < 0) tiltY = -tiltY;
}

// Leaves r alone unless adaption is on. Otherwise r runs linearly with the distance of the angle
// from 90, reaching adaptB at 80 degrees away and staying there. With 20 and 40, an angle of 90
// gives 20, 50 or 130 gives 30, and 170 gives 40.
void PSG_Class::ARAdaptRetardance(double angle, double& r) const {
  if (Retardance_AdaptUse == 0) return;
  double b = ((angle < 90 ? 180 - angle : angle) - 90) * 0.0125;
  if (b < 0 || b > 1) b = 1;
  r = adaptA + b * (adaptB - adaptA);
}
