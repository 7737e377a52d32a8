#include "ctlsim/sim_das.h"

#include "ctlsim/sim_optics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "ctlsim/sim_buffer.h"
#include "ctlsim/sim_core.h"
#include "ctlsim/sim_generator.h"
#include "ctlsim/sim_motors.h"
#include "ctlsim/sim_optics.h"
#include "ctlsim/sim_random.h"
#include "ctlsim/sim_sample.h"
#include "platform/crt.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr int kSimDasAccepted = 0x400A;
constexpr double kPi = 3.14159265358979323846;
// An acquisition's largest revolution count (the most the program asks
// for), sample count (what the controller's buffers hold) and, since every
// sample of every revolution is simulated, revolutions times samples: the
// program's longest reading, its most revolutions of four cards' 1200
// samples.
constexpr int kMaxRevs = 9900, kMaxSamples = 1 << 14;
constexpr long long kMaxSampleRevs = 9900LL * 4 * 1200;
constexpr double kGainSteps[] = {1,   2,   4,   8,   10,   20,   40,   80,
                                 100, 200, 400, 800, 1000, 2000, 4000, 8000};

void SimDasPutBytes(std::vector<std::uint8_t>* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void SimDasPut16(std::vector<std::uint8_t>* out, int v) {
  SimDasPutBytes(out, static_cast<std::uint16_t>(v), 2);
}
void Put32(std::vector<std::uint8_t>* out, std::int64_t v) {
  SimDasPutBytes(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), 4);
}
void PutD(std::vector<std::uint8_t>* out, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  SimDasPutBytes(out, bits, 8);
}

int Arg16(const Frame& f, std::size_t at, bool* ok) {
  if (at + 2 > f.raw.size()) {
    *ok = false;
    return 0;
  }
  return static_cast<std::int16_t>(f.raw[at] | (f.raw[at + 1] << 8));
}

// The buffer bookkeeping block (294 bytes): the size field carries the
// acquisition count, the start-pulse and phase-wheel arrays are disabled.
void BookkeepingBlock(std::vector<std::uint8_t>* b, const SimDas& d) {
  SimDasPut16(b, 0);
  SimDasPut16(b, 0);
  Put32(b, d.acquisitions);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  PutD(b, d.acquisitions);
  for (int i = 0; i < 28; ++i) Put32(b, 0);
  SimDasPut16(b, 0);
  for (int i = 0; i < 14 + 10 + 10; ++i) Put32(b, 0);
  SimDasPut16(b, 0);
  SimDasPut16(b, 0);
}

// The rotating-analyzer reflection of the sample, and its Psi and Delta
// (degrees) when asked: the built-in substrate, or with a model file
// (sim_sample.h) the model's Psi and Delta at the substrate's s
// reflectance (the photometry's scale); a model point that fails gives no
// light.
// Where the light reaching the detector went (the R&T bench): reflected
// by the sample, straight past it, through it, or nowhere.
enum BeamPath { kReflected = 0, kStraight = 1, kThrough = 2, kDark = 3 };

void Sample(const SimDas& d, double wvl, double angle, double pol, double* r, double* alpha,
            double* beta, double* psi = nullptr, double* delta = nullptr, int path = kReflected) {
  if (path == kDark) {
    *r = *alpha = *beta = 0;
    return;
  }
  if (path != kReflected || (d.detport >= 0 && d.sample)) {
    // The R&T bench: the straight beam, or the model's own photometry
    // (absolute reflectances and transmittances, so that a reading over a
    // straight-beam reading is the model's R or T).
    double Rp = 1, Rs = 1, mpsi = 45, mdelta = 0;
    if (path != kStraight) {
      double ph[6] = {};
      // The built-in substrate is opaque.
      if (!d.sample || !d.sample->Photometry(wvl, angle, ph, &d.sampleError)) {
        *r = *alpha = *beta = 0;
        return;
      }
      const bool through = path == kThrough;
      Rp = through ? ph[2] : ph[0];
      Rs = through ? ph[3] : ph[1];
      mpsi = ph[4], mdelta = ph[5];
      if (!through && !d.sample->PsiDelta(wvl, angle, &mpsi, &mdelta, &d.sampleError)) {
        *r = *alpha = *beta = 0;
        return;
      }
      d.sampleError.clear();
    }
    if (psi != nullptr) *psi = mpsi;
    if (delta != nullptr) *delta = mdelta;
    const double P = pol * kPi / 180.0, cp = std::cos(P), sp = std::sin(P);
    const double a = Rp * cp * cp, b = Rs * sp * sp;
    *r = 0.5 * (a + b);
    *alpha = a + b > 0 ? (a - b) / (a + b) : 0;
    *beta = a + b > 0
                ? 2.0 * std::sqrt(Rp * Rs) * std::cos(mdelta * kPi / 180.0) * cp * sp / (a + b)
                : 0;
    return;
  }
  const double x = 5000.0 / std::max(wvl, 1.0);
  const std::complex<double> N(3.85 + 0.6 * x * x, 0.02 * x * x * x);
  const double t0 = angle * kPi / 180.0;
  const std::complex<double> c0(std::cos(t0), 0.0);
  const std::complex<double> s0(std::sin(t0), 0.0);
  const std::complex<double> c1 = std::sqrt(1.0 - s0 * s0 / (N * N));
  std::complex<double> rp = (N * c0 - c1) / (N * c0 + c1);
  std::complex<double> rs = (c0 - N * c1) / (c0 + N * c1);
  if (d.straight != 0 || d.sampleNone != 0) {
    // The prism refractometer's detector looks along the beam, and without
    // a sample the beam goes straight through: no reflection (the prism's
    // light is the optics' factor, sim_prism.h).
    rp = rs = 1.0;
  } else if (d.sample) {
    double mpsi = 0, mdelta = 0;
    if (!d.sample->PsiDelta(wvl, angle, &mpsi, &mdelta, &d.sampleError)) {
      *r = *alpha = *beta = 0;
      return;
    }
    d.sampleError.clear();
    rp = rs * std::polar(std::tan(mpsi * kPi / 180.0), mdelta * kPi / 180.0);
  }
  const double P = pol * kPi / 180.0, cp = std::cos(P), sp = std::sin(P);
  const double a = std::norm(rp) * cp * cp, b = std::norm(rs) * sp * sp;
  *r = 0.5 * (a + b);
  *alpha = (a - b) / (a + b);
  *beta = 2.0 * std::real(rp * std::conj(rs)) * cp * sp / (a + b);
  if (psi != nullptr) *psi = std::atan2(std::abs(rp), std::abs(rs)) * 180.0 / kPi;
  if (delta != nullptr) *delta = std::arg(rp * std::conj(rs)) * 180.0 / kPi;
}

// The degrees an axis truly stands at (its port set and known), else the
// fixed value.
double AxisDegrees(const ControllerState& s, int port, double steps, double fixed) {
  if (port >= 0) {
    auto it = s.motors.axes.find(port);
    if (it != s.motors.axes.end()) return static_cast<double>(it->second) / steps;
  }
  return fixed;
}

double Polarizer(const ControllerState& s) {
  const SimDas& d = s.das;
  if (d.polport >= 0 && s.motors.axes.count(d.polport) != 0)
    return AxisDegrees(s, d.polport, d.polsteps, d.pol) - d.poloffset;
  return d.pol;
}

// The port word ((direction bit << 8) | step bit) of the bits of a key,
// else the default.
int PortWord(const std::string& path, const char* section, const char* key, int dir, int step) {
  const std::string t = platform::ProfileGet(section, key, "", path);
  std::sscanf(t.c_str(), "%d %d", &dir, &step);
  return (dir << 8) | step;
}

// The first number of a key (steps per unit); false when there is none.
bool FirstNumber(const std::string& path, const char* section, const char* key, double* v) {
  const std::string t = platform::ProfileGet(section, key, "", path);
  double x = 0;
  if (std::sscanf(t.c_str(), "%lf", &x) != 1 || !std::isfinite(x) || x == 0) return false;
  *v = x;
  return true;
}

}  // namespace

void LoadDasConfig(SimDas& d, const std::string& path) {
  if (FirstNumber(path, "Motors", "Polarizer", &d.polsteps))
    d.polport = PortWord(path, "Pol", "motports", 4, 5);
  if (FirstNumber(path, "Motors", "Sample", &d.anglesteps))
    d.angleport = PortWord(path, "Angle", "motports1", 0, 1);
  auto number = [&path](const char* key, double* v) {
    const std::string t = platform::ProfileGet("CtlSim", key, "", path);
    double x = 0;
    if (std::sscanf(t.c_str(), "%lf", &x) == 1 && std::isfinite(x)) *v = x;
  };
  number("PolarizerOffset", &d.poloffset);
  number("CompensatorOffset", &d.compOffset);
  number("CompensatorTurns", &d.compTurns);
  number("CompensatorRetardanceError", &d.compRetError);
  number("CompensatorAxisError", &d.compAxisError);
  number("AnalyzerOffset", &d.anlOffset);
  {
    const std::string t = platform::ProfileGet("CtlSim", "Compensator", "", path);
    int type = 0;
    double* c = d.comp;
    if (std::sscanf(t.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf", &type, &c[0], &c[1], &c[2],
                    &c[3], &c[4], &c[5], &c[6], &c[7]) >= 2)
      d.compType = type;
    // Type 1: the default dispersion of quartz.
    if (d.compType == 1 && c[4] == 0 && c[5] == 0 && c[6] == 0) {
      c[4] = 0.012796;
      c[5] = 0.00025783;
      c[6] = 9.7187e-08;
    }
  }
  if (FirstNumber(path, "Motors", "Filter", &d.filtersteps)) {
    int port = 16;
    std::sscanf(platform::ProfileGet("Hardware", "FilterMotor", "", path).c_str(), "%d", &port);
    d.filterport = (port << 8) | (port + 1);
  }
  for (int i = 0; i < 8; ++i) {
    const std::string t =
        platform::ProfileGet("CtlSim", ("DetectorFilter" + std::to_string(i)).c_str(), "", path);
    double* c = d.detFilter[i];
    c[0] = c[1] = c[2] = c[3] = 0;
    std::sscanf(t.c_str(), "%lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3]);
    for (int k = 0; k < 4; ++k)
      if (!std::isfinite(c[k]) || c[k] < 0) c[k] = 0;
  }
  d.bufferRate = InstrumentBufferRate(path);
  {
    std::istringstream list(platform::ProfileGet("CtlSim", "FilterTransmission", "", path));
    d.filterTransmission.clear();
    double t = 0;
    while (d.filterTransmission.size() < 16 && list >> t) d.filterTransmission.push_back(t);
  }
  {
    std::istringstream list(platform::ProfileGet("CtlSim", "LogAxes", "", path));
    d.logAxes.clear();
    for (std::string word; d.logAxes.size() < 16 && list >> word;)
      d.logAxes.push_back(static_cast<int>(std::strtol(word.c_str(), nullptr, 0)));
  }
  number("Light", &d.light);
  number("Drift", &d.drift);
  d.driftOrigin = std::chrono::steady_clock::now();
  number("Noise", &d.noise);
  for (int i = 0; i < 8; ++i) number(("MuxDC" + std::to_string(i)).c_str(), &d.muxdc[i]);
}

double PolarizerAngle(const ControllerState& s) { return Polarizer(s); }

bool FilterWheelShut(const ControllerState& s) {
  const SimDas& d = s.das;
  if (d.filterport < 0 || s.motors.axes.count(d.filterport) == 0) return false;
  const double position = AxisDegrees(s, d.filterport, d.filtersteps, 0);
  // Filters stand at whole and half positions; the shutter between them.
  return std::fabs(2 * position - std::round(2 * position)) > 0.2;
}

double FilterWheelTransmission(const ControllerState& s) {
  const SimDas& d = s.das;
  if (d.filterport < 0 || s.motors.axes.count(d.filterport) == 0 || d.filterTransmission.empty())
    return 1.0;
  const double position = AxisDegrees(s, d.filterport, d.filtersteps, 0);
  const long n = static_cast<long>(d.filterTransmission.size());
  const long k = ((std::lround(2 * position) % n) + n) % n;
  return d.filterTransmission[static_cast<std::size_t>(k)];
}

double SampleAngle(const ControllerState& s) {
  const SimDas& d = s.das;
  return AxisDegrees(s, d.angleport, d.anglesteps, d.angle);
}

namespace {

// The R&T bench's beam: with the detector arm's axis known, the detector
// straight along the beam (180 degrees) sees the beam through the sample
// when the holder holds it across the beam, or past it when the holder is
// out or the sample stands edge-on (90 degrees or more); at twice the
// sample angle it sees the sample's reflection (nothing without the
// sample); anywhere else nothing, unless the sample is a grating, whose
// orders it may see anywhere. Without the axis: the reflection.
int BeamPathOf(const ControllerState& s) {
  const SimDas& d = s.das;
  if (d.detport < 0 || s.motors.axes.count(d.detport) == 0) return kReflected;
  const double det = AxisDegrees(s, d.detport, d.detsteps, 0), angle = SampleAngle(s);
  const auto near = [](double a, double b) {
    const double x = std::fmod(std::fabs(a - b), 360.0);
    return std::min(x, 360.0 - x) < 0.5;
  };
  if (near(det, 180.0)) return d.holder == 0 || std::fabs(angle) >= 89.9 ? kStraight : kThrough;
  // A grating sends its orders anywhere on the arm's side (sim_grating.h).
  if (s.grating.on || near(det, 2.0 * angle)) return d.holder != 0 ? kReflected : kDark;
  return kDark;
}

}  // namespace

namespace {

// The input card 0's multiplexer selects when it carries a steady level
// (SimDas::muxdc), else -1.
int AuxInput(const ControllerState& s) {
  const int in = s.mono.mux[0];
  return in >= 0 && in < 8 && !std::isnan(s.das.muxdc[in]) ? in : -1;
}

double Chop(const SimDas& d, double phase) {
  if (d.square != 0) return std::cos(phase) >= 0 ? 2.0 : 0.0;
  return 1.0 + std::cos(phase);
}

bool HasCompensator(const SimDas& d) { return d.compTurns != 0 && d.comp[0] != 0; }

// The plate's retardance (degrees) at the wavelength (Angstrom).
double CompensatorRetardance(const SimDas& d, double wvl) {
  if (d.compType == 999) return d.comp[0];
  const double L = wvl * 1e-4, L2 = L * L;
  return 360.0 * d.comp[0] *
         (1 + d.comp[4] / L2 + d.comp[5] / (L2 * L2) + d.comp[6] / (L2 * L2 * L2) +
          d.comp[7] * L2) /
         (wvl / 10.0);
}

// The Mueller matrix of a linear retarder of retardance d at axis a
// (radians), row-major.
void Retarder(double d, double a, double m[16]) {
  const double c2 = std::cos(2 * a), s2 = std::sin(2 * a), cd = std::cos(d), sd = std::sin(d);
  const double v[16] = {1,
                        0,
                        0,
                        0,
                        0,
                        c2 * c2 + s2 * s2 * cd,
                        c2 * s2 * (1 - cd),
                        -s2 * sd,
                        0,
                        c2 * s2 * (1 - cd),
                        s2 * s2 + c2 * c2 * cd,
                        c2 * sd,
                        0,
                        s2 * sd,
                        -c2 * sd,
                        cd};
  std::copy(v, v + 16, m);
}

// The compensated intensity of every sample of the buffer, without the
// blade: 4 [a(A) M K(t) p(P)]_0 times the light at the slits, with p the
// polarizer's output of unpolarized light (1, cos 2P, sin 2P, 0) / 2, K the
// plate at its azimuth, offset and turns u, M the sample's Mueller matrix
// (R [[1, -N, 0, 0], [-N, 1, 0, 0], [0, 0, C, S], [0, 0, -S, C]] from rp
// and rs) and a(A) = (1, cos 2A, sin 2A, 0) / 2, A = u plus the
// analyzer's true offset. Without the plate
// its DC is the closed form's dc. False when the sample gives no light.
bool CompensatedShape(const ControllerState& s, int n, std::vector<double>* shape) {
  const SimDas& d = s.das;
  const double wvl = s.mono.dk.tenths / 10.0;
  double r = 0, alpha = 0, beta = 0, psi = 0, delta = 0;
  Sample(d, wvl, SampleAngle(s), Polarizer(s), &r, &alpha, &beta, &psi, &delta);
  if (r == 0) return false;
  // The sample's reflectance scale from the closed form's photometry at P:
  // r = R (1 - N cos 2P) / 2.
  const double P = Polarizer(s) * kPi / 180.0;
  const double ps = psi * kPi / 180.0, ds = delta * kPi / 180.0;
  const double N = std::cos(2 * ps), C = std::sin(2 * ps) * std::cos(ds),
               S = std::sin(2 * ps) * std::sin(ds);
  const double R = 2 * r / (1 - N * std::cos(2 * P));
  const double M[16] = {R, -R * N, 0, 0, -R * N, R, 0, 0, 0, 0, R * C, R * S, 0, 0, -R * S, R * C};
  const double in[4] = {0.5, 0.5 * std::cos(2 * P), 0.5 * std::sin(2 * P), 0};
  const double ret = CompensatorRetardance(d, wvl) * kPi / 180.0;
  // The light reflected twice inside the plate passes it three times; its
  // share of the primary beam from the ordinary index of quartz.
  const double e = 1.24 / (wvl * 1e-4);
  const double nq = std::sqrt(79.6582 / (123.45654321 - e * e) + 1.50447);
  const double second = std::pow((nq - 1) / (nq + 1), 4);
  const double scale = d.light * OpticsLightScale(s);
  shape->assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
  // The axis error turns the light leaving the plate by -q (the Stokes
  // frame turned by q) on each pass; a rotation commutes with the plate's
  // turning, so it is the same at every azimuth.
  const double q2 = 2 * d.compAxisError * kPi / 180.0;
  const double cq = std::cos(q2), sq = std::sin(q2);
  const auto pass = [&](const double K[16], const double x[4], double y[4]) {
    double t[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) t[i] += K[4 * i + j] * x[j];
    y[0] = t[0];
    y[1] = cq * t[1] + sq * t[2];
    y[2] = -sq * t[1] + cq * t[2];
    y[3] = t[3];
  };
  for (int k = 0; k < n; ++k) {
    const double u = 2.0 * kPi * k / n;
    double K[16];
    Retarder(ret + d.compRetError * kPi / 180.0,
             (d.comp[1] + d.compOffset) * kPi / 180.0 + d.compTurns * u, K);
    double v[4] = {0, 0, 0, 0}, w[4] = {0, 0, 0, 0};
    double v1[4], v2[4], v3[4];
    pass(K, in, v1);
    pass(K, v1, v2);
    pass(K, v2, v3);
    for (int i = 0; i < 4; ++i) v[i] = v1[i] + second * v3[i];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) w[i] += M[4 * i + j] * v[j];
    const double A = u + d.anlOffset * kPi / 180.0;
    const double intensity = 0.5 * (w[0] + std::cos(2 * A) * w[1] + std::sin(2 * A) * w[2]);
    (*shape)[static_cast<std::size_t>(k)] = 4.0 * scale * intensity;
  }
  return true;
}

// The detector's filter response at f (Hz): per section (HP1, LP1) and
// (HP2, LP2) a first-order high-pass i f / (hp + i f) and low-pass
// lp / (lp + i f), a corner of 0 absent; the convention of a signal
// Re(X e^{i 2 pi f t}).
std::complex<double> DetectorResponse(const double corners[4], double f) {
  std::complex<double> h{1.0, 0.0};
  const std::complex<double> jf{0.0, f};
  for (int section = 0; section < 2; ++section) {
    const double hp = corners[2 * section], lp = corners[2 * section + 1];
    if (hp > 0) h *= jf / (hp + jf);
    if (lp > 0) h *= lp / (lp + jf);
  }
  return h;
}

// The detector of card 0: its multiplexer input, 0 when none is selected.
int DetectorOf(const ControllerState& s) {
  const int in = s.mono.mux[0];
  return in >= 0 && in < 8 ? in : 0;
}

// The buffer's samples through the detector's filter: each harmonic h of
// the buffer (one buffer one period, h at h times the buffer rate) times
// the response there, by the DFT over the samples and back. A buffer
// without corners, or without a known rate, is left as it is.
void DetectorFiltered(const SimDas& d, int detector, std::vector<double>& x) {
  const double* corners = d.detFilter[detector];
  const bool any = corners[0] > 0 || corners[1] > 0 || corners[2] > 0 || corners[3] > 0;
  const std::size_t n = x.size();
  if (!any || n < 2 || !(d.bufferRate > 0)) return;
  std::vector<double> c(n), sn(n);
  for (std::size_t j = 0; j < n; ++j) {
    c[j] = std::cos(2.0 * kPi * static_cast<double>(j) / static_cast<double>(n));
    sn[j] = std::sin(2.0 * kPi * static_cast<double>(j) / static_cast<double>(n));
  }
  const std::size_t half = n / 2;
  std::vector<std::complex<double>> X(half + 1);
  for (std::size_t h = 0; h <= half; ++h) {
    std::complex<double> sum{0.0, 0.0};
    std::size_t j = 0;
    for (std::size_t m = 0; m < n; ++m) {
      sum += x[m] * std::complex<double>{c[j], -sn[j]};
      j = (j + h) % n;
    }
    X[h] = sum * DetectorResponse(corners, static_cast<double>(h) * d.bufferRate);
  }
  for (std::size_t m = 0; m < n; ++m) {
    double v = X[0].real();
    std::size_t j = 0;
    for (std::size_t h = 1; h <= half; ++h) {
      j = (j + m) % n;
      const double term = X[h].real() * c[j] - X[h].imag() * sn[j];
      // The highest harmonic of an even count has one sample pair only.
      v += (2 * h == n ? 1.0 : 2.0) * term;
    }
    x[m] = v / static_cast<double>(n);
  }
}

// One acquisition: n samples co-added over revs revolutions (sums), the
// gain, its index and the overload.
struct Buffer {
  std::vector<double> sums;
  double gain = 1;
  int gainIndex = 0;
  int oload = 0;
  int revs = 1;  // the revolutions the sums hold
};

// The buffer engine's acquisition of the current state: the DK242's
// wavelength, grating and slits, the polarizer, the shutter, the light and
// the pair alpha, beta; the gain table of channel 0 as the program loaded it.
// The main detector's share of a reflected spot the sample's tilt moves
// (sim_quad.h, MainAperture); the straight and transmitted beams keep all.
// A grating sample's orders (sim_grating.h) shape the reflected light too.
double ReflectedTiltLight(const ControllerState& s) {
  if (BeamPathOf(s) != kReflected) return 1.0;
  const SimDas& d = s.das;
  const double grating = s.grating.on
                             ? GratingLightScale(s.grating, s.mono.dk.tenths / 10.0, SampleAngle(s),
                                                 AxisDegrees(s, d.detport, d.detsteps, 0))
                             : 1.0;
  return QuadTiltLightFactor(s) * grating;
}

Buffer EngineAcquire(ControllerState& s, bool lit, double alpha, double beta, int revs, int n) {
  const SimDas& d = s.das;
  const SimDK242& dk = s.mono.dk;
  SimBufferEngine::Optics o;
  o.pol = Polarizer(s);
  o.wvl = dk.tenths / 10.0;
  o.grating = dk.grating - 1;
  o.slits[0] = dk.slit1, o.slits[1] = dk.slit2;
  o.blocked = d.shutter != 0 || !lit || FilterWheelShut(s) ? 1 : 0;
  // The prism refractometer's beam profile and losses, and the sample's
  // height clipping the beam (each 1 where the file has none).
  o.light = d.light * PrismLightScale(s) * QuadZLightFactor(s) * ReflectedTiltLight(s);
  if (s.optics.on) {
    // The optics carry the slits and turrets: the engine sees open slits.
    o.slits[0] = o.slits[1] = 1000;
    o.light = d.light * OpticsLightScale(s);
  }
  o.light *= LoadLockTransmission(s, o.wvl) * FilterWheelTransmission(s) * d.lamp;
  o.alpha = alpha, o.beta = beta;
  // A turning compensator: the terms of its light over one buffer (one
  // analyzer turn), normalised to their DC.
  std::vector<double> shape;
  if (HasCompensator(d) && lit && CompensatedShape(s, 720, &shape)) {
    const std::size_t m = shape.size();
    double dc = 0;
    for (double v : shape) dc += v;
    dc /= static_cast<double>(m);
    if (dc > 0) {
      o.terms.push_back({0, 1.0, 0.0});
      for (int h = 1; h <= 40; ++h) {
        double c = 0, sn = 0;
        for (std::size_t k = 0; k < m; ++k) {
          const double a = 2.0 * kPi * h * static_cast<double>(k) / static_cast<double>(m);
          c += shape[k] * std::cos(a);
          sn += shape[k] * std::sin(a);
        }
        c *= 2.0 / static_cast<double>(m) / dc;
        sn *= 2.0 / static_cast<double>(m) / dc;
        if (std::fabs(c) > 1e-15 || std::fabs(sn) > 1e-15) o.terms.push_back({double(h), c, sn});
      }
    }
  }
  o.noise = d.noise != 0 ? 1 : 0;
  o.quant = d.quant;
  // Until the program loads one, the controller's own steps (the closed
  // form's), the step index as the bits.
  static const std::vector<std::pair<double, int>> kOwn = [] {
    std::vector<std::pair<double, int>> t;
    for (double g : kGainSteps) t.emplace_back(g, static_cast<int>(t.size()));
    return t;
  }();
  auto table = s.acq.gain_tables.find(0);
  const bool loaded = table != s.acq.gain_tables.end() && !table->second.empty();
  SimBufferEngine::Result r =
      d.engine->Acquire(o, loaded ? table->second : kOwn, revs, n, d.slots, s.acq.gain);
  return Buffer{std::move(r.sums), r.gain, r.gainIndex, r.oload, r.revs};
}

Buffer Acquire(ControllerState& s, int revs, int n) {
  SimDas& d = s.das;
  double dc = 0, alpha = 0, beta = 0;
  bool lit = DasModulation(s, &dc, &alpha, &beta);
  // The lamp's drift scales the light (not an auxiliary input's level).
  const double minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - d.driftOrigin).count() / 60;
  d.lamp = AuxInput(s) >= 0 ? 1.0 : 1.0 + d.drift * minutes;
  dc *= d.lamp;
  // The generator's modulation does not model the compensator: its
  // buffers stay dark.
  if (HasCompensator(d) && d.generator && !d.engine && AuxInput(s) < 0) {
    d.generatorError = "the compensator is modelled by the closed form only";
    lit = false;
  }
  if (!lit) dc = alpha = beta = 0;  // no light: a failed point
  if (d.engine) {
    Buffer b = EngineAcquire(s, lit, alpha, beta, revs, n);
    d.dc = dc, d.alpha = alpha, d.beta = beta, d.gain = b.gain, d.oload = b.oload;
    return b;
  }
  const int slots = std::max(1, d.slots);
  Buffer b;
  b.sums.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
  // The clean signal and its peak choose the gain.
  std::vector<double> clean(b.sums.size());
  std::vector<double> compensated;
  const bool withComp =
      HasCompensator(d) && lit && AuxInput(s) < 0 && CompensatedShape(s, n, &compensated);
  double peak = 0;
  for (int k = 0; k < n; ++k) {
    const double A = 2.0 * kPi * k / n;
    const double slot = 1.0 / (1 + k % slots);
    const double light = withComp ? compensated[static_cast<std::size_t>(k)]
                                  : dc * (1.0 + alpha * std::cos(2 * A) + beta * std::sin(2 * A));
    clean[static_cast<std::size_t>(k)] = slot * Chop(d, 2.0 * kPi * d.blades * k / n) * light;
  }
  // The detector's electronics act on the chopped light.
  if (withComp) DetectorFiltered(d, DetectorOf(s), clean);
  for (double v : clean) peak = std::max(peak, std::fabs(v));
  int index = 0;
  for (int i = 0; i < 16; ++i)
    if (peak * kGainSteps[i] <= 0.9 * d.fs) index = i;
  b.gainIndex = index;
  b.gain = kGainSteps[index];
  b.oload = peak * b.gain > d.fs ? 1 : 0;
  b.revs = revs;
  SimGauss gauss(0.0, 1.0);
  for (int r = 0; r < revs; ++r) {
    for (std::size_t k = 0; k < b.sums.size(); ++k) {
      double v = clean[k] + (d.noise > 0 ? d.noise * gauss(d.rng) : 0.0);
      v = std::clamp(v * b.gain, -d.fs, d.fs);
      if (d.quant != 0) v = std::nearbyint(v / d.fs * 32768.0) * d.fs / 32768.0;
      b.sums[k] += v;
    }
  }
  d.dc = dc, d.alpha = alpha, d.beta = beta, d.gain = b.gain, d.oload = b.oload;
  return b;
}

void AnswerAcquire(ControllerState& s, int revs, int n, std::vector<std::uint8_t>* body) {
  SimDas& d = s.das;
  ++d.acquisitions;
  const Buffer b = Acquire(s, std::max(revs, 1), n);
  const int k = b.revs;
  const bool storage = d.fault == "storage", timeout = d.fault == "timeout";
  // Room for the reply at once (the sums twice and under a kilobyte of
  // fields): grown a byte at a time it was reallocated a dozen times per
  // buffer, each copy a fresh block under the sanitizers.
  body->reserve(body->size() + 2 * sizeof(double) * b.sums.size() + 1024);
  SimDasPut16(body, kSimDasAccepted);
  for (int c = 0; c < 4; ++c) SimDasPut16(body, c == 0 ? (storage ? 33 : b.oload) : 0);
  if (LayoutVersion(s) >= 6258) BookkeepingBlock(body, d);
  SimDasPut16(body, 0);  // start position
  PutD(body, b.gain);
  SimDasPut16(body, b.gainIndex);
  PutD(body, 0.0);
  Put32(body, std::llround(d.alpha * 1e8));
  Put32(body, std::llround(d.beta * 1e8));
  Put32(body, 0);
  Put32(body, 0);
  Put32(body, std::llround(d.dc * 1e6));
  Put32(body, std::llround(d.dc * 1e6));
  Put32(body, std::llround(d.dc * 1e6));
  Put32(body, 0);
  SimDasPut16(body, std::max(1, d.slots));
  Put32(body, k);
  for (double v : b.sums) PutD(body, v);
  if (LayoutVersion(s) >= 6252) {  // the extra harmonics
    SimDasPut16(body, kSimDasAccepted);
    for (int i = 0; i < 12; ++i) {
      const double ph = 9.0 * kPi / 180.0;
      Put32(body, i == 7 ? std::llround(d.dc * std::cos(ph) * 1e6) : 0);
      Put32(body, i == 7 ? std::llround(d.dc * std::sin(ph) * 1e6) : 0);
    }
  }
  if (LayoutVersion(s) >= 6257) {
    for (double v : b.sums) PutD(body, v);
    Put32(body, 0);
    for (int c = 0; c < 4; ++c) Put32(body, c);
    Put32(body, 0);
    for (int c = 0; c < 4; ++c) {
      for (int i = 0; i < 4; ++i) Put32(body, 0);
      PutD(body, b.gain);
      Put32(body, b.gainIndex);
      for (int i = 0; i < 3; ++i) Put32(body, 0);
    }
    for (int i = 0; i < 13; ++i)
      Put32(body, i == 0 ? (storage ? 33 : b.oload) : i == 2 && timeout ? 34 : 0);
  } else if (timeout) {
    // Below 6257 the time-out travels in the second card word.
    (*body)[4] = 34;
  }
}

void AnswerAdvance(ControllerState& s, int n, std::vector<std::uint8_t>* body) {
  const SimDas& d = s.das;
  if (d.engine) d.engine->Advance(n);  // simulated time passes while the program waits
  SimDasPut16(body, kSimDasAccepted);
  SimDasPut16(body, n > 0 && d.fault == "storage" ? 33 : 0);
  SimDasPut16(body, n > 0 && d.fault == "timeout" ? 34 : 0);
  SimDasPut16(body, 0);
  SimDasPut16(body, 0);
  if (LayoutVersion(s) >= 6258) BookkeepingBlock(body, d);
}

}  // namespace

void DasClosedForm(const ControllerState& s, double* dc, double* alpha, double* beta) {
  const SimDas& d = s.das;
  const double wvl = s.mono.dk.tenths / 10.0;
  double r = 0;
  Sample(d, wvl, SampleAngle(s), Polarizer(s), &r, alpha, beta, nullptr, nullptr, BeamPathOf(s));
  *dc = d.light * OpticsLightScale(s) * 2.0 * r * LoadLockTransmission(s, wvl) *
        ReflectedTiltLight(s);
}

bool DasModulation(ControllerState& s, double* dc, double* alpha, double* beta) {
  SimDas& d = s.das;
  // The prism's beam, or the sample's reflection (sim_prism.h).
  if (s.prism.on) d.straight = PrismSeesBeam(s) ? 1 : 0;
  // An auxiliary input selected on card 0: its steady level, whatever the
  // light does.
  if (const int in = AuxInput(s); in >= 0 && !d.engine) {
    *dc = d.muxdc[in];
    *alpha = *beta = 0;
    return true;
  }
  // The generator models the reflection only; the bench's other paths
  // are the closed form's.
  if (!d.generator || BeamPathOf(s) != kReflected || d.detport >= 0) {
    DasClosedForm(s, dc, alpha, beta);
    return true;
  }
  const double wvl = s.mono.dk.tenths / 10.0, pol = Polarizer(s), angle = SampleAngle(s);
  double r = 0, psi = 0, delta = 0;
  Sample(d, wvl, angle, pol, &r, alpha, beta, &psi, &delta);
  *dc = d.light * OpticsLightScale(s) * 2.0 * r * LoadLockTransmission(s, wvl) *
        ReflectedTiltLight(s);
  d.generatorError.clear();
  // The retarder's axes in the program's frame: the plate's true tilts
  // plus the TRUE offsets.
  const SimRetarder& ar = s.motors.retarder;
  const double az = ar.present ? RetarderAxisDegrees(s, 0) + ar.offset[0] : 0;
  const double el = ar.present ? RetarderAxisDegrees(s, 1) + ar.offset[1] : 0;
  return d.generator->AlphaBeta(psi, delta, pol, angle, wvl, alpha, beta, &d.generatorError, az, el,
                                d.sample != nullptr);
}

bool DasRetarderStokes(ControllerState& s, double out[4]) {
  SimDas& d = s.das;
  const SimRetarder& ar = s.motors.retarder;
  if (!d.generator || !ar.present) return false;
  return d.generator->Stokes(Polarizer(s), SampleAngle(s), s.mono.dk.tenths / 10.0,
                             RetarderAxisDegrees(s, 0) + ar.offset[0],
                             RetarderAxisDegrees(s, 1) + ar.offset[1], out);
}

bool AnswerDas(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
               std::string* text) {
  bool ok = true;
  std::ostringstream t;
  switch (f.code) {
    case 0xB010: {
      const int a = Arg16(f, 14, &ok), b = Arg16(f, 16, &ok);
      t << a << ' ' << b;
      if (!ok) {
        SimDasPut16(body, 0);
      } else if ((a > 0 && b > 0 && b <= kMaxSamples &&
                  (a > kMaxRevs || static_cast<long long>(a) * b > kMaxSampleRevs)) ||
                 (a <= -6000 && b > kMaxSamples)) {
        // More than the buffers hold or the program ever asks for, which
        // would hold the simulator for minutes: refused, as the controller
        // refuses an argument out of range.
        SimDasPut16(body, 0);
        t << " refused";
      } else if (a > 0 && b > 0 && b <= kMaxSamples) {
        AnswerAcquire(s, a, b, body);  // revolutions, samples
        // The true wavelength and angle the sample was measured at.
        t.precision(17);
        t << " wvl=" << s.mono.dk.tenths / 10.0 << " angle=" << SampleAngle(s);
        if (s.das.drift != 0) t << " lamp=" << s.das.lamp;
        for (int port : s.das.logAxes) {
          const auto axis = s.motors.axes.find(port);
          char name[16];
          std::snprintf(name, sizeof name, " ax%04X=", static_cast<unsigned>(port));
          t << name << (axis == s.motors.axes.end() ? 0L : axis->second);
        }
      } else if (a <= -6000 && b > 0) {  // an auxiliary acquisition: its configuration, count
        AnswerAcquire(s, 1, b, body);
      } else {
        AnswerAdvance(s, a, body);
      }
      break;
    }
    case 0xB016: {
      SimDasPut16(body, kSimDasAccepted);
      for (int i = 0; i < 24; ++i) Put32(body, 0);
      break;
    }
    case 0xB020: {  // the raw harmonics of the modulation: DC, then 2 x harmonic
      double dc = 0, alpha = 0, beta = 0;
      if (!DasModulation(s, &dc, &alpha, &beta)) dc = alpha = beta = 0;
      SimDasPut16(body, kSimDasAccepted);
      Put32(body, 12);
      PutD(body, 100.0);
      for (int i = 0; i < 12; ++i) {
        Put32(body, i);
        PutD(body, i == 0 ? dc : i == 2 ? dc * alpha / 2 : 0.0);
        PutD(body, i == 2 ? dc * beta / 2 : 0.0);
      }
      break;
    }
    default: return false;
  }
  *text = t.str();
  return true;
}

bool ControlSample(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w[0] != "sample") return false;
  SimDas& d = s.das;
  if (w.size() != 2) {
    *reply = "Error: sample FILE (or none)";
    return true;
  }
  if (w[1] == "none") {
    d.sample = nullptr;
    d.samplePath.clear();
    d.sampleError.clear();
    d.sampleNone = 1;
    *reply = "OK";
    return true;
  }
  std::string error;
  auto sample = SimSample::FromModelFile(w[1], &error);
  if (!sample) {
    // The sample before stays (its model read again: the failed file may
    // have replaced it).
    if (!d.samplePath.empty()) {
      std::string again;
      d.sample = SimSample::FromModelFile(d.samplePath, &again);
    }
    *reply = "Error: " + error;
    return true;
  }
  d.sample = sample;
  d.samplePath = w[1];
  d.sampleError.clear();
  d.sampleNone = 0;
  *reply = "OK";
  return true;
}

bool ControlDas(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w[0] != "das") return false;
  SimDas& d = s.das;
  if (w.size() == 1) {
    double dc = 0, alpha = 0, beta = 0;
    if (s.prism.on) d.straight = PrismSeesBeam(s) ? 1 : 0;
    DasClosedForm(s, &dc, &alpha, &beta);
    char text[400];
    std::snprintf(text, sizeof text,
                  "dc=%.17g alpha=%.17g beta=%.17g gain=%g oload=%d acquisitions=%d pol=%.17g", dc,
                  alpha, beta, d.gain, d.oload, d.acquisitions, Polarizer(s));
    *reply = text;
    *reply += d.engine      ? " modulation=buffer"
              : d.generator ? " modulation=generator"
                            : " modulation=closed";
    if (d.engine) {
      *reply += d.engine->StateText();
      // The pair the buffers carry (the generator's or the closed form's).
      double mdc = 0, malpha = 0, mbeta = 0;
      if (!DasModulation(s, &mdc, &malpha, &mbeta)) malpha = mbeta = 0;
      std::snprintf(text, sizeof text, " talpha=%.17g tbeta=%.17g", malpha, mbeta);
      *reply += text;
    }
    if (HasCompensator(d)) {
      std::snprintf(text, sizeof text, " compretardance=%.17g compazimuth=%.17g compturns=%g",
                    CompensatorRetardance(d, s.mono.dk.tenths / 10.0), d.comp[1] + d.compOffset,
                    d.compTurns);
      *reply += text;
      const double* f = d.detFilter[DetectorOf(s)];
      if (f[0] > 0 || f[1] > 0 || f[2] > 0 || f[3] > 0) {
        std::snprintf(text, sizeof text, " detfilter=%g,%g,%g,%g bufferrate=%.17g", f[0], f[1],
                      f[2], f[3], d.bufferRate);
        *reply += text;
      }
    }
    if (d.filterport >= 0) *reply += FilterWheelShut(s) ? " filtershut=1" : " filtershut=0";
    if (const int in = AuxInput(s); in >= 0) {
      std::snprintf(text, sizeof text, " input=%d inputdc=%.17g", in, d.muxdc[in]);
      *reply += text;
    }
    // A failed train of the generator left its buffers dark: its reason.
    if (!d.generatorError.empty()) *reply += " generator-error=" + d.generatorError;
    if (!d.sampleError.empty()) *reply += " sample-error=" + d.sampleError;
    return true;
  }
  if (w.size() == 3 && w[1] == "fault") {
    if (w[2] != "storage" && w[2] != "timeout" && w[2] != "none") {
      *reply = "Error: das fault storage|timeout|none";
      return true;
    }
    d.fault = w[2] == "none" ? "" : w[2];
    *reply = "OK";
    return true;
  }
  char* end = nullptr;
  const double v = w.size() == 3 ? std::strtod(w[2].c_str(), &end) : 0.0;
  if (w.size() != 3 || end == w[2].c_str() || *end != '\0' || !std::isfinite(v)) {
    *reply = "Error: das KEY VALUE";
    return true;
  }
  const std::string& k = w[1];
  if (k == "light")
    d.light = v;
  else if (k == "drift")
    d.drift = v, d.driftOrigin = std::chrono::steady_clock::now();
  else if (k == "noise")
    d.noise = v;
  else if (k == "seed")  // the closed form's generator and core's (the buffer engine's)
    d.seed = static_cast<unsigned>(v), d.rng.seed(d.seed), platform::CrtSrand(d.seed);
  else if (k == "quant")
    d.quant = v != 0;
  else if (k == "square")
    d.square = v != 0;
  else if (k == "blades")
    d.blades = static_cast<int>(v);
  else if (k == "slots")
    d.slots = std::clamp(static_cast<int>(v), 1, 4);
  else if (k == "fs")
    d.fs = v;
  else if (k == "pol")
    d.pol = v;
  else if (k == "polport")
    d.polport = static_cast<int>(v);
  else if (k == "polsteps")
    d.polsteps = v;
  else if (k == "angle")
    d.angle = v;
  else if (k == "angleport")
    d.angleport = static_cast<int>(v);
  else if (k == "anglesteps" && v != 0)
    d.anglesteps = v;
  else if (k == "shutter")
    d.shutter = v != 0;
  else if (k == "detport")
    d.detport = static_cast<int>(v);
  else if (k == "detsteps" && v != 0)
    d.detsteps = v;
  else if (k == "holder")
    d.holder = v != 0;
  else {
    *reply = "Error: unknown das key " + k;
    return true;
  }
  *reply = "OK";
  return true;
}

}  // namespace ctlsim
