// The simulator's multichannel instrument, computed with its own code: the
// true pixel wavelengths of the detector array, and for a pixel the light of
// the Mueller chain polarizer, sample, rotating compensator, analyzer,
// integrated over each detector scan of one compensator revolution, turned
// into counts with the dark level of the gain, the pixel's response, a
// quadratic nonlinearity and seeded Gaussian noise. Its reduction of the
// counts (the true dark and nonlinearity taken out, one Fourier sum per
// harmonic with the scan's sinc undone) gives the normalised coefficients
// and their one-sigma error that an ideal acquisition would report.
//
// The true values live in the instrument file's [CtlSimArray]:
//   PolarizerAzimuth, CompensatorAzimuth, AnalyzerAzimuth  (degrees; the
//       polarizer's physical azimuth is its motor angle minus the first, the
//       compensator's is the rotation angle plus the second)
//   Retardance = r0 r1 r2   (degrees: r0 + r1 u + r2 u^2, u = 5000/lambda - 1)
//   PixelCal   = c0 c1 c2 c3 c4   (nm in the pixel number n = i + 1)
//   Dark       = d0 .. d9   (counts per scan at gain settings 0 to 9)
//   Gain       = g          (the gain setting in use)
//   Response   = k0 k1      (k0 + k1 (lambda/5000 - 1), per unit of light)
//   Light      = L          (counts per scan of the unpolarised light)
//   Nonlinearity = q        (counts = x + q x^2)
//   Noise      = sigma      (read noise: counts per scan sample)
//   ShotNoise  = s          (shot noise: s sqrt(S) counts per scan sample)
//   PropNoise  = p          (proportional noise: p S counts per scan sample)
//       S is the pixel's mean signal of the revolution above the dark
//       level, so one scan's variance is sigma^2 + s^2 S + p^2 S^2
//   Scans      = N          (detector scans per revolution)
//   Sample     = psi delta p   (degrees, degrees, polarisation degree)
//   Rotating   = compensator | analyzer   (the element that turns; with
//       the analyzer the chain is polarizer, sample, rotating analyzer, no
//       compensator, the analyzer's azimuth the rotation angle plus
//       AnalyzerAzimuth, and the light holds the second harmonic alone)
//   FixedWvl   = w0 step   (Angstrom: the true wavelength of channel j of
//       the fixed-channel layouts, which have no detector array, is
//       w0 + step j)
//   CardAttn  = a0 a1 a2   (the card path's electronics of fixed-channel
//       channel j, rotating analyzer only: the second harmonic divided by
//       a0 + a1 u + a2 u^2, u = j / 50; default 1 0 0)
//   CardPhase = p0 p1 p2   (degrees: that harmonic's phase advanced by
//       p0 + p1 u + p2 u^2, its complex amplitude a2 + i b2 times
//       exp(i phase); default 0 0 0)
//   Pds       = m0 m1 t0 t1   (the detector's polarisation-dependent
//       sensitivity behind the rotating analyzer: light leaving the analyzer
//       at azimuth a is detected times 1 + m cos 2(a - t), m = m0 + m1 u,
//       t = t0 + t1 u degrees, a = rotation angle + AnalyzerAzimuth;
//       default 0 0 0 0)
//   Reflectance = 1   (with a sample model: the light leaving the sample
//       carries the model's mean intensity reflectance (pR + sR) / 2 at
//       the pixel's wavelength and the angle, so that the intensities are
//       photometric; 0, the default, keeps the light of every angle alike)
//   Windows    = e0 e1 x0 x1   (degrees: the retardances of the sample
//       cell's entrance and exit windows, e0 + e1 c and x0 + x1 c with
//       c = (10000/lambda)^2, fast axes in the plane of incidence; the
//       entrance window acts between the polarizer and the sample, the exit
//       window between the sample and the compensator; 0, the default, is
//       no cell)
//   WindowsOut = r1 r2 d   (degrees: windows strained across the plane of
//       incidence, their fast axes at +45 degrees to it, in the same two
//       places; retardance r (5000/lambda)(1 + d c^2) with c as above, r1
//       the entrance window's, r2 the exit window's: a window's
//       birefringence over the wavelength with its dispersion. They mix p
//       and s light, so no change of Psi and Delta hides them; acting with
//       Windows, each place's in-plane window comes first; 0 0 0, the
//       default, is none)
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ctlsim {

class SimSample;

struct ArrayTruth {
  double polAz = 0, compAz = 0, anaAz = 0;
  double ret[3] = {90, 0, 0};
  double pixelCal[5] = {0, 0, 0, 0, 0};
  double dark[10] = {};
  int gain = 0;
  double response[2] = {1, 0};
  double light = 1e5;
  double nonlinearity = 0;
  double noise = 0;
  double shot = 0, prop = 0;
  int scans = 48;
  double psi = 45, delta = 0, p = 1;
  int rotatingAnalyzer = 0;
  double fixedWvl[2] = {4000, 100};
  int photometric = 0;
  double windows[4] = {0, 0, 0, 0};
  double windowsOut[3] = {0, 0, 0};
  double cardAttn[3] = {1, 0, 0}, cardPhase[3] = {0, 0, 0};
  double pds[4] = {0, 0, 0, 0};
  // The raw reads (0xB004 type 3) only: the light at gain settings 0..3 as
  // a factor of Light ("RawLevels"), and the detector's true nonlinearity
  // in percent of full scale ("RawNonlinearity" nl2 nl3): a sample d is
  // what the correction d (1 + nl2 d/100 + nl3 (d/100)^2) / (1 + nl2 + nl3)
  // turns back into the linear percentage.
  double rawLevel[4] = {1, 1, 1, 1};
  double rawNl[2] = {0, 0};
};

// The raw sample (percent of full scale) that the nonlinearity correction
// of nl2 and nl3 turns into the linear percentage p.
double ArrayRawNonlinear(double p, const double nl[2]);

// [CtlSimArray] of the file; false (error set) when the file has no such
// section or a value is unusable.
bool LoadArrayTruth(const std::string& path, ArrayTruth* t, std::string* error);

// One scan sample's noise (counts, one sigma) at a mean signal above the
// dark level.
double ArrayScanSigma(const ArrayTruth& t, double signal);

// The true wavelength (Angstrom) of pixel index i.
double ArrayPixelWvl(const ArrayTruth& t, int i);
// The compensator's true retardance (degrees) at a wavelength (Angstrom).
double ArrayRetardance(const ArrayTruth& t, double wvl);
// The cell's entrance (k = 0) or exit (k = 1) window's true retardance
// (degrees) at a wavelength (Angstrom).
double ArrayWindowRetardance(const ArrayTruth& t, int k, double wvl);
// The same for the windows of WindowsOut.
double ArrayWindowOutRetardance(const ArrayTruth& t, int k, double wvl);

// The card path's true terms of channel j (CardAttn, CardPhase in degrees,
// Pds: m and t in degrees).
struct ArrayCardTerms {
  double attn = 1, phase = 0, m = 0, t = 0;
};
ArrayCardTerms ArrayCardAt(const ArrayTruth& t, int j);

// A sample from a model file (--sample) at every pixel's true wavelength:
// Psi and Delta computed once for a sample and angle of incidence, and again
// only when either changes. Delta keeps its sign (the compensator sees it),
// as "genpoint" gives it for a rotating-compensator instrument's point.
class ArraySampleCache {
 public:
  // False (error set) when a pixel's point cannot be computed. With
  // transmitted, the light passes through the sample: its Psi and Delta are
  // the transmitted ones ("Et"), its intensity factor (Reflectance = 1) the
  // mean transmittance (pT + sT) / 2, and it is taken as isotropic.
  bool Update(const ArrayTruth& t, const std::shared_ptr<const SimSample>& sample, double angle,
              int pixels, std::string* error, bool transmitted = false);
  bool Has(int i) const { return i >= 0 && i < static_cast<int>(psi_.size()); }
  double Psi(int i) const { return psi_[static_cast<std::size_t>(i)]; }
  double Delta(int i) const { return delta_[static_cast<std::size_t>(i)]; }
  // The mean intensity reflectance, with Reflectance = 1; else 1.
  double Refl(int i) const {
    return i >= 0 && i < static_cast<int>(refl_.size()) ? refl_[static_cast<std::size_t>(i)] : 1.0;
  }
  int computed() const { return computed_; }  // times the table was computed
  // An anisotropic sample (one that mixes p and s light) is taken by its
  // Mueller matrix in this chain's frame (ArrayAnisoMueller), normalised to
  // m11 = 1, row by row; an isotropic one by its Psi and Delta alone.
  bool Anisotropic() const { return !mueller_.empty(); }
  const double* Mueller(int i) const { return &mueller_[16 * static_cast<std::size_t>(i)]; }

 private:
  std::shared_ptr<const SimSample> sample_;
  double angle_ = -1;
  bool transmitted_ = false;
  std::vector<double> psi_, delta_, refl_;
  std::vector<double> mueller_;
  int computed_ = 0;
};

// The Mueller matrix (row by row, m11 = 1) in this chain's frame of a
// sample whose anisotropic ratios are AnE = rpp/rss, Aps = rps/rpp and
// Asp = rsp/rss, each given as (Psi, Delta) in degrees. The ratios define
// the Jones matrix [[AnE, AnE Aps], [Asp, 1]] (rows p and s out, columns p
// and s in), and its matrix is the standard conversion. This chain's frame
// has S2 of the other sign than the frame the program models the generator
// in (its polarizer gives (1, cos 2P, -sin 2P, 0)), so the S2 row and column
// change sign; an isotropic sample's matrix is then ArrayAfterSample's.
void ArrayAnisoMueller(const double ane[2], const double aps[2], const double asp[2], double m[16]);

// The counts of each detector scan of one revolution of pixel i with the
// polarizer's motor at polDeg, noise drawn from rng; the sample from the
// cache when one is given (with p of [CtlSimArray] Sample), else Sample's
// Psi and Delta.
std::vector<double> ArrayScanCounts(const ArrayTruth& t, int i, double polDeg, std::mt19937_64& rng,
                                    const ArraySampleCache* sample = nullptr);

struct ArrayCoefficients {
  double dc = 0, a2 = 0, b2 = 0, a4 = 0, b4 = 0;
  double err = 0;  // one-sigma error of a normalised coefficient (RMS of the four)
};
// The reduction of one revolution's counts.
ArrayCoefficients ArrayReduceScans(const ArrayTruth& t, const std::vector<double>& counts);
// The same reduction as the controller reports it, not normalised: dc is
// the linearised mean count with the dark level kept, a2 .. b4 the
// harmonics' amplitudes in counts and err the one-sigma error of one of them
// in counts (err / (dc - dark) is ArrayReduceScans's err). A blocked beam
// (no light) gives the dark level and harmonics of noise alone.
ArrayCoefficients ArrayRawScans(const ArrayTruth& t, const std::vector<double>& counts);

}  // namespace ctlsim
