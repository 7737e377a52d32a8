/*
 * Evaluates alloy dielectric functions from polynomial coefficients read from material blocks.
 * PolyAtLayer brackets the shifted photon energy in a table and interpolates between two evaluated
 * entries, while the oscillator layers pass their composition to the shared OscillatorSum, which
 * evaluates four polynomials per oscillator and adds a closing offset or pole. PolyOsc2Layer first
 * converts its two stored numbers to elemental fractions when they are given as end-point values.
 * The counts read from blocks and environment files bound every table loop, so they are checked
 * against the array sizes before the entries are read.
 */
#include "layers/dispersion/poly_alloy_layers.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/layer_dialog_exchange.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"

namespace {

// Photon energy in eV times wavelength in angstroms: 6200 corresponds to 2 eV.
constexpr double kPolyAlloyLayersEv = 12400.0;
constexpr double kPolyAlloyLayersPi = 3.141592653589793238462643383279502884;

// Stops at the first value that does not convert; values before it have already been stored in
// out.
bool ReadFloats(std::FILE* stream, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    if (std::fscanf(stream, "%f", &out[i]) != 1) return false;
  }
  return true;
}

// A word of at most 63 characters; longer words are read whole and fail.
bool ReadWord(std::FILE* stream, char word[64]) {
  char buffer[256] = {};
  if (std::fscanf(stream, "%255s", buffer) != 1) return false;
  if (std::strlen(buffer) > 63) return false;
  std::strcpy(word, buffer);
  return true;
}

// A failed read yields an empty line, so the scan that follows converts nothing and the caller's
// values stay.
void ModelLine(std::FILE* stream, std::string& line) {
  if (!BlockReadLine(stream, line, 299)) line.clear();
}

}  // namespace

// The pure powers are nested to save multiplications; the three mixed terms are added apart.
// Callers pass t as T / 1000, so 300 becomes 0.3.
double PolyAtTerm(const float k[10], double x, double t) {
  return k[0] + x * (k[1] + x * (k[2] + x * k[3])) + t * (k[4] + t * (k[5] + t * k[6])) +
         k[7] * x * t + k[8] * x * x * t + k[9] * x * t * t;
}

double PolyQuaternaryTerm(const float k[10], double x, double y, double t) {
  return k[0] + x * (k[1] + x * (k[2] + x * k[3])) + t * (k[4] + t * (k[5] + t * k[6])) +
         y * (k[7] + y * (k[8] + y * k[9]));
}

// Sums Gaussians sampled at steps of 0.5 and weighted by 1 / i, for positive and negative i. It
// works on |u| and restores the sign at the end, as the function is odd.
double GaussDawson(double u) {
  const double b = std::fabs(u);
  double s = 0.0;
  // The terms with negative i. They shrink steadily as c grows, so the loop can stop at the first
  // one that no longer matters.
  for (int c = 1; c < 100000; ++c) {
    const double h = b + 0.5 * c;
    const double d = std::exp(-h * h) / c;
    s -= d;
    if (d <= 1e-12) break;
  }
  // The terms with positive i peak near i = 2b, so 25 of them around that point suffice. For b =
  // 10 the range is 8 to 32, where h runs from 6 to -6 and exp(-36) is negligible.
  int e = static_cast<int>(2.0 * b - 12.0);
  // Starting at 1 keeps i = 0, and with it a division by zero, out of the sum.
  if (e < 1) e = 1;
  for (int i = e; i <= e + 24; ++i) {
    const double h = b - 0.5 * i;
    s += std::exp(-h * h) / i;
  }
  // b * exp(-b * b) takes the place of the i = 0 term: it is the step 0.5 times the Gaussian's
  // slope 2b * exp(-b * b) at that point.
  const double r = (s + b * std::exp(-b * b)) / kPolyAlloyLayersPi;
  return u >= 0.0 ? -r : r;
}

// ---- PolyAtLayer ---------------------------------------------------------

PolyAtLayer::PolyAtLayer() : AlloyTempLaw(kFractionAndTemperature) {
  kind = 23;
  template_name = "LAYER_ALLOYTEMP_DLG";
}

Complex* PolyAtLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  *out = Complex{1.0, 0.0};
  const int n = count;
  // With no entries the layer answers 1, the value already stored in out.
  if (n < 1) return out;
  const double t = T / 1000.0;
  // Composition and temperature move the whole spectrum along the energy axis by shifting the
  // energy that is looked up.
  const double E = kPolyAlloyLayersEv / wvl + sx * x + sT * t;
  int lo = 0;
  int hi = n - 1;
  // The table may run either way in energy, but it must be monotonic for the bisection to find the
  // right pair.
  const bool ascending = energy[0] < energy[n - 1];
  // Narrows to two neighbours. For energies 1, 2, 3, 4 and E = 2.5, lo becomes 1, then hi becomes
  // 2, and w is 0.5. Beyond either end the outermost pair remains and is extrapolated.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const bool beyond = ascending ? E > energy[mid] : E < energy[mid];
    if (beyond) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // Each row holds ten coefficients for e1 followed by ten for e2.
  const Complex elo{PolyAtTerm(coef[lo], x, t), PolyAtTerm(coef[lo] + 10, x, t)};
  const Complex ehi{PolyAtTerm(coef[hi], x, t), PolyAtTerm(coef[hi] + 10, x, t)};
  const double span = static_cast<double>(energy[hi]) - energy[lo];
  // A single entry (or two at one energy) gives its own value.
  const double w = span != 0.0 ? (E - energy[lo]) / span : 0.0;
  Complex e{elo.re + w * (ehi.re - elo.re), elo.im + w * (ehi.im - elo.im)};
  // Extrapolation can run far off, so the imaginary part is held at or above 0 and the real part
  // within 1000 either way.
  if (e.im < 0.0) e.im = 0.0;
  if (e.re > 1000.0) e.re = 1000.0;
  if (e.re < -1000.0) e.re = -1000.0;
  *out = e;
  return out;
}

double* PolyAtLayer::GetWvlRange(double out[2]) {
  double a = 0.0;
  double b = 0.0;
  // A nonzero Ea means the block declared its own range; otherwise the first and last table
  // energies give it, and an empty table leaves it to the base class.
  if (Ea != 0.0) {
    a = kPolyAlloyLayersEv / Ea;
    b = kPolyAlloyLayersEv / Eb;
  } else if (count > 0) {
    a = kPolyAlloyLayersEv / energy[0];
    b = kPolyAlloyLayersEv / energy[count - 1];
  } else {
    return LayerBase::GetWvlRange(out);
  }
  // Energy and wavelength run opposite ways, so the ends are sorted: 1 and 5 eV give 2480 to
  // 12400.
  out[0] = a < b ? a : b;
  out[1] = a < b ? b : a;
  return out;
}

int PolyAtLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  long n = 0;
  double shiftX = 0.0, shiftT = 0.0, a = 0.0, b = 0.0;
  // The header goes into locals first, so a malformed one or a refused count leaves the layer
  // unchanged.
  if (std::fscanf(stream, "%ld %lf %lf %lf %lf", &n, &shiftX, &shiftT, &a, &b) != 5) return 0;
  if (n < 0 || n > kMaxEntries) {
    BlockCountRefused("Polynomial alloy layer: entry count", n, kMaxEntries);
    return 0;
  }
  sx = shiftX;
  sT = shiftT;
  Ea = a;
  Eb = b;
  // count grows with each complete entry, so after a failure it covers just the entries that were
  // fully read.
  count = 0;
  for (int i = 0; i < n; ++i) {
    if (!ReadFloats(stream, &energy[i], 1) || !ReadFloats(stream, coef[i], 20)) return 0;
    count = i + 1;
  }
  return 1;
}

// ---- PolyOscLayer ----------------------------------------------------------

PolyOscLayer::PolyOscLayer(int kindCode) : AlloyTempLaw(kFractionAndTemperature) {
  kind = kindCode;
  template_name = kindCode == 46 ? "LAYER_ALLOYTEMP2_DLG" : "LAYER_ALLOYTEMP_DLG";
}

// Adds the oscillators and the closing record at energy E. With quaternary false, a is the
// fraction and b is ignored. The sum starts at 0, so any constant part of e1 has to come from the
// closing record.
Complex PolyOscLayer::OscillatorSum(double E, double a, double b, double t,
                                    bool quaternary) const {
  auto poly = [&](const float* k) {
    return quaternary ? PolyQuaternaryTerm(k, a, b, t) : PolyAtTerm(k, a, t);
  };
  double e1 = 0.0;
  double e2 = 0.0;
  for (int i = 0; i < count; ++i) {
    const double A = poly(osc[i]);
    const double B = poly(osc[i] + 10);
    const double C = poly(osc[i] + 20);
    const double D = poly(osc[i] + 30);
    switch (oscType) {
      case kHarmonic:
      case kHarmonicI: {
        // The small addition keeps the denominators m and p above zero when C is 0 and E meets D.
        const double g = C / 2.0 + 1e-8;
        const double dm = D - E;
        const double dp = D + E;
        const double m = dm * dm + g * g;
        const double p = dp * dp + g * g;
        const double s1 = dm / m + dp / p;
        const double s2 = g / m - g / p;
        // These two lines are g * (A - iB) * (s1 + i s2), so B turns the phase of the line. With B
        // = 0, D = 3, C = 0.2 and A = 10, e2 at E = 3 is 9.997, close to A.
        e1 += g * (A * s1 + B * s2);
        e2 += g * (A * s2 - B * s1);
        break;
      }
      case kLorentz:
      case kLorentzI: {
        const Complex num{A * C * D, B * C * D};
        // At E = D the quotient reduces to -B + iA, so A is again the height of the e2 peak.
        const Complex den{D * D - E * E, -C * E};
        const Complex v = ComplexDiv(num, den);
        e1 += v.re;
        e2 += v.im;
        break;
      }
      default: {
        // Makes C the full width at half height: for C = 0.2, sigma is 0.1201, and at E = D + 0.1
        // the first exponential is 0.5.
        const double sigma = 0.600561204 * C;
        const double u1 = (E - D) / sigma;
        const double u2 = (E + D) / sigma;
        const double G = GaussDawson(u1) + GaussDawson(u2);
        const double X = std::exp(-u1 * u1) + std::exp(-u2 * u2);
        e1 += A * G - B * X;
        e2 += A * X + B * G;
        break;
      }
    }
  }
  // The marker sits in the slot of Q's constant coefficient, so a pole record must not have that
  // value there.
  if (closing[10] != kOffsetMarker) {
    const double Q = poly(closing + 10);
    // P / (Q^2 - E^2); with P = 100, Q = 10 and E = 2 it adds 100 / 96 = 1.04.
    e1 += poly(closing) / (Q * Q - E * E);
  } else {
    e1 += closing[0];
  }
  return {e1, e2};
}

Complex* PolyOscLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  *out = OscillatorSum(kPolyAlloyLayersEv / wvl, x, 0.0, T / 1000.0, false);
  return out;
}

double* PolyOscLayer::GetWvlRange(double out[2]) {
  out[0] = wvlMin;
  out[1] = wvlMax;
  return out;
}

// The block gives energies, but the layer keeps sorted wavelengths. Nothing is stored unless both
// numbers convert.
int PolyOscLayer::ReadRange(std::FILE* stream) {
  double ea = 0.0;
  double eb = 0.0;
  if (std::fscanf(stream, "%lf %lf", &ea, &eb) != 2) return 0;
  const double a = kPolyAlloyLayersEv / ea;
  const double b = kPolyAlloyLayersEv / eb;
  wvlMin = static_cast<float>(a < b ? a : b);
  wvlMax = static_cast<float>(a < b ? b : a);
  return 1;
}

// Reads everything into locals and copies at the end, so a failure at any point keeps the former
// oscillators and closing record.
int PolyOscLayer::ReadOscillators(std::FILE* stream) {
  char word[64] = {};
  long n = 0;
  if (!ReadWord(stream, word) || std::fscanf(stream, "%ld", &n) != 1) return 0;
  // The search takes the first name contained in the word, so each "_I" name has to precede the
  // shorter name it includes.
  static const struct {
    const char* name;
    int type;
  } kTypes[] = {{"HARMONIC_I", kHarmonicI}, {"HARMONIC", kHarmonic},   {"LORENTZ_I", kLorentzI},
                {"LORENTZ", kLorentz},      {"GAUSSIAN_I", kGaussianI}, {"GAUSSIAN", kGaussian}};
  int type = -1;
  for (const auto& t : kTypes) {
    if (std::strstr(word, t.name) != nullptr) {
      type = t.type;
      break;
    }
  }
  if (type < 0) return 0;
  if (n < 0 || n > kMaxOscillators) {
    BlockCountRefused("Oscillator alloy layer: oscillator count", n, kMaxOscillators);
    return 0;
  }
  // Zero-filled because the full array is copied to osc later, which clears the rows beyond n.
  float values[kMaxOscillators][40] = {};
  for (int i = 0; i < n; ++i) {
    if (!ReadFloats(stream, values[i], 40)) return 0;
  }
  // The number after the closing word must be present, but its value has no effect.
  long unused = 0;
  if (!ReadWord(stream, word) || std::fscanf(stream, "%ld", &unused) != 1) return 0;
  float record[20] = {};
  if (std::strstr(word, "OFFSET") != nullptr) {
    if (!ReadFloats(stream, record, 1)) return 0;
    // Record 0 holds the offset itself; the marker makes OscillatorSum add it without evaluating a
    // polynomial.
    record[10] = kOffsetMarker;
  } else if (std::strstr(word, "POLE") != nullptr) {
    if (!ReadFloats(stream, record, 20)) return 0;
  } else {
    return 0;
  }
  oscType = type;
  count = static_cast<int>(n);
  std::memcpy(osc, values, sizeof osc);
  std::memcpy(closing, record, sizeof closing);
  return 1;
}

// The range comes first in the stream; if it fails, the oscillators are not read.
int PolyOscLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  return ReadRange(stream) != 0 && ReadOscillators(stream) != 0 ? 1 : 0;
}

// ---- PolyOsc2Layer ---------------------------------------------------------

PolyOsc2Layer::PolyOsc2Layer() : PolyOscLayer(46) {}

// In end-point mode x and y hold f and z. The two end compositions are mixed by f and scaled by 1
// - 2z: f = 0.5, z = 0.1, x1 = 0.4 and x2 = 0 give ex = 0.8 * 0.2 = 0.16.
void PolyOsc2Layer::Elemental(double& ex, double& ey) const {
  if (usestrain == 1) {
    const double a = 1.0 - 2.0 * y;
    ex = a * (x * x1 + (1.0 - x) * x2);
    ey = a * (x * y1 + (1.0 - x) * y2);
  } else {
    ex = x;
    ey = y;
  }
}

// Inverts Elemental. With end points (0.4, 0) and (0, 0.4), x = y = 0.16 gives f = 0.5 and z =
// 0.1, which Elemental turns back into 0.16 each.
void PolyOsc2Layer::EndPoint(double& f, double& z) const {
  if (usestrain == 1) {
    f = x;
    z = y;
    return;
  }
  // Both fractions zero would make the quotient for f 0 / 0, so a fixed answer is returned.
  if (x == 0.0 && y == 0.0) {
    f = z = 1.0;
    return;
  }
  f = (y * x2 - x * y2) / (y * (x2 - x1) + x * (y1 - y2));
  // Must not be zero: the end points have to differ in their ratio of x to y.
  const double b = x2 * y1 - x1 * y2;
  z = ((x1 - x2) / b * y + (y2 - y1) / b * x + 1.0) / 2.0;
}

Complex* PolyOsc2Layer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  double ex = 0.0;
  double ey = 0.0;
  Elemental(ex, ey);
  *out = OscillatorSum(kPolyAlloyLayersEv / wvl, ex, ey, T / 1000.0, true);
  return out;
}

const char* PolyOsc2Layer::ShortDescription() {
  std::snprintf(ShortDescriptionBuffer(), kShortDescriptionRoom,
                usestrain != 0 ? "f=%.3f z=%.3f T=%.0f" : "x=%.3f y=%.3f T=%.0f", x, y, T);
  return ShortDescriptionBuffer();
}

// Type, names and end points wait in locals until ReadOscillators has succeeded, so they change
// together with the oscillators.
int PolyOsc2Layer::ReadMaterialBlock(char*, std::FILE* stream) {
  if (ReadRange(stream) == 0) return 0;
  int type = 0;
  char names[4][64] = {};
  double e[4] = {};
  if (std::fscanf(stream, "%d", &type) != 1) return 0;
  for (auto& n : names) {
    if (!ReadWord(stream, n)) return 0;
    // Element names are held in ten bytes: a longer one is refused.
    if (std::strlen(n) > 9) {
      ErrorBoxEx(StrPrintf("Oscillator alloy layer: element name %s is longer than 9 characters", n)
                     .c_str(),
                 0, nullptr);
      return 0;
    }
  }
  // The stream order is x1, y1, x2, y2.
  if (std::fscanf(stream, "%lf %lf %lf %lf", &e[0], &e[1], &e[2], &e[3]) != 4) return 0;
  if (ReadOscillators(stream) == 0) return 0;
  compositionType = type;
  for (int i = 0; i < 4; ++i) std::memcpy(element[i], names[i], std::strlen(names[i]) + 1);
  x1 = e[0];
  y1 = e[1];
  x2 = e[2];
  y2 = e[3];
  return 1;
}

void PolyOsc2Layer::WriteModelBlock(std::FILE* stream) {
  std::fprintf(stream, "\n\t%f\t%f\t%f\t%d", x, y, T, usestrain);
}

// Takes the order WriteModelBlock uses. A short line sets the leading values and leaves the
// others.
void PolyOsc2Layer::ReadModelBlock(std::FILE* stream) {
  std::string line;
  ModelLine(stream, line);
  std::sscanf(line.c_str(), "%lf %lf %lf %d", &x, &y, &T, &usestrain);
}

void PolyOsc2Layer::FitParmRange(int i, float* low, float* high, float* step) {
  // Parameter 2 is y, which may hold either the second fraction or z; 0 is x and 1 is T, handled
  // by the base class.
  if (i == 2) {
    *low = -1.0f;
    *high = 2.0f;
    return;
  }
  PolyOscLayer::FitParmRange(i, low, high, step);
}

int PolyOsc2Layer::FitParmAddress(int i, double** address, const char** parmName) {
  if (i != 2) return PolyOscLayer::FitParmAddress(i, address, parmName);
  return GiveLayerParm(&y, "Alloy2", address, parmName);
}

// Returns 1 when the key was taken, in any letter case; a missing value switches the mode to 0.
int PolyOsc2Layer::SetOptionKey(const char* key, const char* value) {
  if (key == nullptr || strcasecmp(key, "usestrain") != 0) return 0;
  usestrain = value != nullptr ? std::atoi(value) : 0;
  return 1;
}

int PolyOsc2Layer::DialogExchangeAll(LayerDialogExchange& dialog) {
  // Setting texts below may send notifications back to LayerDialogCommand; the guard makes it
  // ignore them until this exchange is done.
  refreshGuard_ = 1;
  dialog.DlgExchangeDouble(1501, x);
  FitParmCheckBox(dialog, 336, 0);
  dialog.DlgExchangeDouble(23000, y);
  FitParmCheckBox(dialog, 23001, 2);
  dialog.DlgExchangeDouble(337, T);
  FitParmCheckBox(dialog, 338, 1);
  static const int kRadios[2] = {9008, 9009};
  dialog.DlgExchangeRadio(kRadios, 2, usestrain);
  double ex = 0.0, ey = 0.0, f = 0.0, z = 0.0;
  // Computed after the fields are exchanged, so the labels show both descriptions of the values
  // just entered.
  Elemental(ex, ey);
  EndPoint(f, z);
  dialog.DlgSetText(9008, StrPrintf("Specify &Elemental Comp. (x=%.3f, y=%.3f)", ex, ey));
  dialog.DlgSetText(9009, StrPrintf("Specify EndPt / &Strain Comp. (f=%.3f, z=%.3f)", f, z));
  dialog.DlgSetText(9007, usestrain != 0 ? "&Alloy fraction (f):" : "&Alloy fraction (x):");
  dialog.DlgSetText(9006, usestrain != 0 ? "Alloy fraction #&2 (z):" : "Alloy fraction #&2 (y):");
  const char* n[4] = {element[0], element[1], element[2], element[3]};
  // Weights of the two bracketed groups, which add up to 2: z = 0.1 gives 1.2 and 0.8.
  const double p = 1.0 + 2.0 * z;
  const double q = 1.0 - 2.0 * z;
  // Type 1 shares one whole among the first three elements (x = 0.2, y = 0.3 leaves 0.5 for the
  // first) and lists the fourth alone. Otherwise the elements form two pairs, split by x and by y.
  if (compositionType == 1) {
    dialog.DlgSetText(9010, StrPrintf("%s(%.3f) %s(%.3f) %s(%.3f) %s", n[0], 1.0 - ex - ey, n[1],
                                      ex, n[2], ey, n[3]));
    dialog.DlgSetText(
        9011, StrPrintf("%.3f [ %.3f( %s(%.3f) ) %.3f( %s(%.3f) %s(%.3f) ) %s ]\r\n + %.3f [ "
                        "%.3f( %s(%.3f) ) %.3f( %s(%.3f) %s(%.3f) ) %s ]",
                        f, p, n[0], 1.0 - x1 - y1, q, n[1], x1, n[2], y1, n[3], 1.0 - f, p, n[0],
                        1.0 - x2 - y2, q, n[1], x2, n[2], y2, n[3]));
  } else {
    dialog.DlgSetText(9010, StrPrintf("%s(%.3f) %s(%.3f) %s(%.3f) %s(%.3f)", n[0], 1.0 - ex, n[1],
                                      ex, n[2], 1.0 - ey, n[3], ey));
    dialog.DlgSetText(
        9011, StrPrintf("%.3f [ %.3f( %s(%.3f) %s(%.3f) ) %.3f( %s(%.3f) %s(%.3f) ) ]\r\n + "
                        "%.3f [ %.3f( %s(%.3f) %s(%.3f) ) %.3f( %s(%.3f) %s(%.3f) ) ]",
                        f, p, n[0], 1.0 - x1, n[2], 1.0 - y1, q, n[1], x1, n[3], y1, 1.0 - f, p,
                        n[0], 1.0 - x2, n[2], 1.0 - y2, q, n[1], x2, n[3], y2));
  }
  refreshGuard_ = 0;
  return 0;
}

int PolyOsc2Layer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  if (refreshGuard_ != 0) return 0;
  // The controls whose values change the composition labels. The temperature field is left out, as
  // no label depends on it.
  if (control != 1501 && control != 9008 && control != 9009 && control != 23000) return 0;
  // One fetch is enough, because DialogExchangeAll rewrites the labels in either direction.
  dialog.DlgGetData();
  return 1;
}

// count comes first because it sets the length of the arrays that follow. An impossible count is
// clamped, reported and ends the exchange before any array is touched.
void PolyAtLayer::EnvExchange() {
  EnvFileIOInt(&count);
  if (!EnvOk()) return;
  if (count < 0 || count > kMaxEntries) {
    count = count < 0 ? 0 : kMaxEntries;
    EnvLatchError();
    return;
  }
  EnvFileIODoubles(&x, 1);
  EnvFileIODoubles(&T, 1);
  EnvFileIODoubles(&sx, 1);
  EnvFileIODoubles(&sT, 1);
  EnvFileIOFloats(energy, count);
  // The rows lie end to end, so one call covers count rows of 20.
  EnvFileIOFloats(&coef[0][0], count * 20);
  if (EnvDirection == 0) InvalidateEpsCache();
}

void PolyOscLayer::EnvExchange() {
  EnvFileIODoubles(&x, 1);
  EnvFileIODoubles(&T, 1);
  EnvFileIOInt(&count);
  EnvFileIOInt(&oscType);
  if (!EnvOk()) return;
  if (count < 0 || count > kMaxOscillators) {
    count = count < 0 ? 0 : kMaxOscillators;
    EnvLatchError();
    return;
  }
  EnvFileIOFloats(&osc[0][0], count * 40);
  // The closing record occupies 40 words; its last 20 are not used.
  float closingRecord[40] = {};
  // Filled beforehand so that writing sends the present values; they are copied back just after a
  // successful read.
  std::memcpy(closingRecord, closing, sizeof closing);
  EnvFileIOFloats(closingRecord, 40);
  if (EnvDirection == 0 && EnvOk()) std::memcpy(closing, closingRecord, sizeof closing);
  if (EnvDirection == 0) InvalidateEpsCache();
}

// The base part leads the record, and its failure stops the rest from being exchanged out of step.
void PolyOsc2Layer::EnvExchange() {
  PolyOscLayer::EnvExchange();
  if (!EnvOk()) return;
  EnvFileIODoubles(&y, 1);
  EnvFileIOInt(&usestrain);
  EnvFileIOInt(&compositionType);
  // The order here is x1, x2, y1, y2, unlike the material block.
  EnvFileIODoubles(&x1, 1);
  EnvFileIODoubles(&x2, 1);
  EnvFileIODoubles(&y1, 1);
  EnvFileIODoubles(&y2, 1);
  for (auto& name : element) {
    EnvFileIOBytes(name, sizeof name);
    // Ten bytes from a file may lack a terminator, and the names are later printed as strings.
    name[sizeof name - 1] = '\0';
  }
}
