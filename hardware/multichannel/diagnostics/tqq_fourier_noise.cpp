/*
 * Measures all channels repeatedly and turns the scatter of the results into a noise report.
 * TqqFourierNoise reads the options, opens the save file, then loops over GetData and feeds the
 * intensities and coefficients to one or two TqqNoiseDetector accumulators, which must be
 * initialised first. ReportDetector then derives averages, one-revolution noise and correlations
 * from those accumulators and, unless unnormalized values were asked for, runs a TqqNoiseFit that
 * borrows the detector's F array. The report becomes the reply after the table file, if there is
 * one, has been committed.
 */
#include "hardware/multichannel/diagnostics/tqq_fourier_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/hard_cancel.h"
#include "core/math_constants.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/diagnostics/tqq_diagnostics.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/atomic_file.h"
#include "remote/dde_args.h"

namespace {

// The accumulators of the quantities, in the order of TqqNoiseQuantity.
RunningStats_Class FourierStats_Class::*const kNoiseMembers[kTqqNoiseQuantities] = {
    &FourierStats_Class::re1,    &FourierStats_Class::im1,  &FourierStats_Class::re2,
    &FourierStats_Class::im2,    &FourierStats_Class::dc,   &FourierStats_Class::mod1,
    &FourierStats_Class::phase1, &FourierStats_Class::mod2, &FourierStats_Class::phase2};

// The noise value of a channel that the profile fit takes: the sigma of
// the quantity, relative to the intensity for the DC, the phases' sigma
// (degrees) times the mean modulus.
double NoiseValue(const FourierStats_Class& s, int q) {
  // The quantity names count 2 and 4 where the accumulators count 1 and 2, so kNqPhase2 pairs
  // phase1 with mod1. A phase sigma of 0.5 at a mean modulus of 0.2 gives 0.1. A DC mean of zero
  // gives 0, which LoadPoint then leaves out of the fit.
  switch (q) {
    case kNqDC: return s.dc.xave != 0 ? s.dc.sigx / s.dc.xave : 0.0;
    case kNqPhase2: return s.phase1.sigx * s.mod1.xave;
    case kNqPhase4: return s.phase2.sigx * s.mod2.xave;
    default: return TqqNoiseStat(s, q).sigx;
  }
}

// The report's order of the correlation sums in the two averaged tables:
// A2, A4, Mag2, Mag4, DC, then B2, B4, Phase2, Phase4.
constexpr int kCorrelationOrder[9] = {kNqA2, kNqA4, kNqMag2,   kNqMag4,  kNqDC,
                                      kNqB2, kNqB4, kNqPhase2, kNqPhase4};

// These defaults stand for any key the query leaves out. A polmove of 999 means that the polarizer
// is not moved between measurements.
struct NoiseOptions {
  int count = 10;
  double pol = 0.0;
  double polmove = 999.0;
  int corskip = 5;
  bool unnormalized = false;
  bool extended = false;
  std::string savefile;  // resolved path; empty without "savefile="
};

// One detector's part of the report: reply and extended text, the table
// lines into out (null without a save file).
void ReportDetector(const TqqNoiseDetector& d, int first, const char* name, double r,
                    const NoiseOptions& o, std::string& reply, std::string& ext, std::FILE* out) {
  // The detector's own corskip is used here, because K was accumulated with that distance; the
  // value in the options must not replace it.
  const int n = d.n, ks = d.corskip;
  std::array<double, 9> sum1{}, sumK{}, c1{}, cK{};
  RunningStats_Class noise[5], mean[5];  // A2, B2, A4, B4, DC
  for (int j = 0; j < n; ++j) {
    const FourierStats_Class& f = d.F[static_cast<std::size_t>(j)];
    // The last channel has no neighbour, so sum1 collects n - 1 terms, the divisor used for it
    // further down.
    if (j + 1 < n)
      for (int q = 0; q < 9; ++q) {
        c1[static_cast<std::size_t>(q)] = TqqNoiseCorrelation(
            d.P[static_cast<std::size_t>(j)], f, d.F[static_cast<std::size_t>(j + 1)], q);
        sum1[static_cast<std::size_t>(q)] += c1[static_cast<std::size_t>(q)];
      }
    // With n = 100 and ks = 5, j runs from 0 to 94 and sumK collects 95 terms, which is n - ks.
    if (j + ks < n)
      for (int q = 0; q < 9; ++q) {
        cK[static_cast<std::size_t>(q)] = TqqNoiseCorrelation(
            d.K[static_cast<std::size_t>(j)], f, d.F[static_cast<std::size_t>(j + ks)], q);
        sumK[static_cast<std::size_t>(q)] += cK[static_cast<std::size_t>(q)];
      }
    const double mDC = f.dc.xave;
    // Scales the DC noise to the intensity, in step with coefficients that are already normalised.
    // It stays 1 for unnormalized output and for a zero mean, where the division has no result.
    const double rel = o.unnormalized || mDC == 0 ? 1.0 : mDC;
    // The factor r, the root of the revolutions, brings a sigma back to one revolution: 0.01
    // measured at 25 revolutions is reported as 0.05.
    const double nA2 = f.re1.sigx * r, nB2 = f.im1.sigx * r, nA4 = f.re2.sigx * r,
                 nB4 = f.im2.sigx * r, nDC = f.dc.sigx * r / rel;
    const double nv[5] = {nA2, nB2, nA4, nB4, nDC};
    const double mv[5] = {f.re1.xave, f.im1.xave, f.re2.xave, f.im2.xave, mDC};
    for (int i = 0; i < 5; ++i) {
      // Equal weights give each channel the same say in the detector's averages, whatever its
      // intensity.
      RunningStats_AddWeighted(noise[i], nv[i], 1.0);
      RunningStats_AddWeighted(mean[i], mv[i], 1.0);
    }
    if (out != nullptr) {
      // Half the root of four summed variances is the root mean square of the four sigmas: four
      // sigmas of 0.02 give 0.5 x sqrt(0.0016) = 0.02.
      const double nAC = 0.5 * std::sqrt(f.re1.varx + f.im1.varx + f.re2.varx + f.im2.varx) * r;
      // These 14 columns, two sets of nine correlations and five means make the 37 of the heading
      // in TqqFourierNoise, so both must change together. The row starts with the line break
      // because the heading ends without one. Adding first turns the detector's index into the
      // overall channel number.
      std::fprintf(out, "\n%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f",
                   TqqChannelWvl(first + j), mDC, f.mod1.xave, f.mod2.xave, nA2, nB2, nA4, nB4, nAC,
                   nDC, f.mod1.sigx * r, f.phase1.sigx * f.mod1.xave * r, f.mod2.sigx * r,
                   f.phase2.sigx * f.mod2.xave * r);
      for (double c : c1) std::fprintf(out, "\t%f", c);
      for (double c : cK) std::fprintf(out, "\t%f", c);
      std::fprintf(out, "\t%f\t%f\t%f\t%f\t%f", mv[0], mv[1], mv[2], mv[3], mv[4]);
    }
  }
  reply += StrPrintf(
      "\n\nAve. Fourier Coefficients, %s:\nA2\tB2\tA4\tB4\tDC\n%.5f\t%.5f\t%.5f\t%.5f\t%.5f", name,
      mean[0].xave, mean[1].xave, mean[2].xave, mean[3].xave, mean[4].xave);
  if (o.unnormalized) {
    // Unlike the table's nAC, this combines noises already averaged over the channels.
    const double ac =
        0.5 * std::sqrt(noise[0].xave * noise[0].xave + noise[1].xave * noise[1].xave +
                        noise[2].xave * noise[2].xave + noise[3].xave * noise[3].xave);
    if (o.extended)
      reply += StrPrintf("\n\nAve. Noise, %s:\nAC\tnA2\tnB2\tnA4\tnB4\tnDC", name) +
               StrPrintf("\n%.5f\t%.5f\t%.5f\t%.5f\t%.5f\t%.5f", ac, noise[0].xave, noise[1].xave,
                         noise[2].xave, noise[3].xave, noise[4].xave);
    else
      reply += StrPrintf("\n\nAve. Noise, %s:\nAC = %.5f", name, ac);
  } else {
    // The fit keeps a pointer into d.F and reads n entries from it, so d must outlive the fit and
    // stay unchanged while it runs.
    auto fit = std::make_unique<TqqNoiseFit>(n, r, d.F.data());
    fit->TqqNoiseFit_FitAll();
    // q indexes both these names and the fit's arrays, so the rows must keep the order of
    // TqqNoiseQuantity.
    static const char* const kRows[9] = {"A2",   "B2",     "A4",   "B4",    "DC",
                                         "Mag2", "Phase2", "Mag4", "Phase4"};
    ext += StrPrintf("\n\nNoise Profile, %s:\n\tNb\t\tNs\t\tNp\t\tMSE", name);
    for (int q = 0; q < 9; ++q)
      ext += StrPrintf("\n%s\t%.5f\xB1%.5f\t%.5f\xB1%.5f\t%.5f\xB1%.5f\t%.3f", kRows[q], fit->Nb[q],
                       fit->NbErr[q], fit->Ns[q], fit->NsErr[q], fit->Np[q], fit->NpErr[q],
                       fit->MSE[q]);
    double b = 0, s = 0, p = 0;
    // Indices 0 to 3 are A2, B2, A4 and B4; the intensity table uses the mean of their three terms
    // and leaves DC, moduli and phases out.
    for (int q = 0; q < 4; ++q) b += fit->Nb[q] / 4, s += fit->Ns[q] / 4, p += fit->Np[q] / 4;
    // The model at I = 0.1, 1, 10 and 100; the first factor is 1 / 0.01 as
    // the instrument's reports have always computed it.
    reply +=
        StrPrintf("\n\nAve. Fourier Noise vs. Intensity, %s\nI=0.1\tI=1\tI=10\tI=100", name) +
        StrPrintf("\n%.5f\t%.5f\t%.5f\t%.5f",
                  std::sqrt(b * b * 99.99999999999998579 + s * s * 10 + p * p),
                  std::sqrt(b * b + s * s + p * p), std::sqrt(b * b * 0.01 + s * s * 0.1 + p * p),
                  std::sqrt(b * b * 0.0001 + s * s * 0.01 + p * p));
  }
  // Prints two lines under one heading, so that column A2/B2 shows A2 above B2. A detector too
  // short for the distance has a divisor of zero or less and prints zeros.
  auto table = [&](const std::array<double, 9>& sums, int divisor) {
    double v[9];
    for (int i = 0; i < 9; ++i)
      v[i] = divisor > 0 ? sums[static_cast<std::size_t>(kCorrelationOrder[i])] / divisor : 0.0;
    return StrPrintf("\n%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n%.3f\t%.3f\t%.3f\t%.3f\t", v[0], v[1], v[2],
                     v[3], v[4], v[5], v[6], v[7], v[8]);
  };
  ext += StrPrintf("\n\nAve. Correlation (skip=1), %s:\nA2/B2\tA4/B4\tmag/ph2\tmag/ph4\tDC", name) +
         table(sum1, n - 1);
  ext += StrPrintf("\n\nAve. Correlation (skip=%d), %s:\nA2/B2\tA4/B4\tmag/ph2\tmag/ph4\tDC", ks,
                   name) +
         table(sumK, n - ks);
  // Root mean square of the four averaged correlations, so the sign is lost: four averages of -0.5
  // read 0.5.
  auto ac = [](const std::array<double, 9>& v, int divisor) {
    if (divisor <= 0) return 0.0;
    return 0.5 *
           std::sqrt(v[kNqA2] * v[kNqA2] + v[kNqB2] * v[kNqB2] + v[kNqA4] * v[kNqA4] +
                     v[kNqB4] * v[kNqB4]) /
           divisor;
  };
  reply += StrPrintf("\n\nAve. AC Correlation, %s: %.3f(skip=1), %.3f(skip=%d)", name,
                     ac(sum1, n - 1), ac(sumK, n - ks), ks);
}

}  // namespace

// Picks the member through the pointer table. A quantity out of range is clamped to the first or
// last entry instead of reading past the table.
const RunningStats_Class& TqqNoiseStat(const FourierStats_Class& s, int quantity) {
  return s.*kNoiseMembers[std::clamp(quantity, 0, kTqqNoiseQuantities - 1)];
}

// With means 2 and 3, a product mean of 6.02 and sigmas 0.1 and 0.4, the result is 0.02 / 0.04 =
// 0.5. The test on s is written so that a NaN also yields 0.
double TqqNoiseCorrelation(const FourierStats_Class& product, const FourierStats_Class& a,
                           const FourierStats_Class& b, int quantity) {
  const RunningStats_Class& x = TqqNoiseStat(a, quantity);
  const RunningStats_Class& y = TqqNoiseStat(b, quantity);
  const double s = x.sigx * y.sigx;
  // A channel without spread correlates with nothing (no division by 0
  // into the averages).
  if (!(s > 0)) return 0.0;
  return (TqqNoiseStat(product, quantity).xave - x.xave * y.xave) / s;
}

// Starts both arrays of pairs and the channels from empty statistics. Negative channel counts
// become 0 and corskip is at least 1, so K cannot pair a channel with itself.
void TqqNoiseDetector_Init(TqqNoiseDetector& d, int channels, int corskip) {
  d.n = std::max(0, channels);
  d.corskip = std::max(1, corskip);
  const std::size_t size = static_cast<std::size_t>(d.n) + 10;
  d.F.assign(size, FourierStats_Class{});
  d.P.assign(size, FourierStats_Class{});
  d.K.assign(size, FourierStats_Class{});
}

// F must be updated for all channels before the products are added, since a product reads a
// channel further on; in one joint loop F[j + 1] would still stand at the previous measurement.
void TqqNoiseDetector_Add(TqqNoiseDetector& d, const double* dc, const double* a2, const double* b2,
                          const double* a4, const double* b4) {
  for (int j = 0; j < d.n; ++j)
    FourierStats_Add(d.F[static_cast<std::size_t>(j)], dc[j], 0.0, a2[j], b2[j], a4[j], b4[j]);
  for (int j = 0; j + 1 < d.n; ++j)
    FourierStats_AddProduct(d.P[static_cast<std::size_t>(j)], d.F[static_cast<std::size_t>(j)],
                            d.F[static_cast<std::size_t>(j + 1)]);
  for (int j = 0; j + d.corskip < d.n; ++j)
    FourierStats_AddProduct(d.K[static_cast<std::size_t>(j)], d.F[static_cast<std::size_t>(j)],
                            d.F[static_cast<std::size_t>(j + d.corskip)]);
}

// Borrows s, which must hold at least the given number of channels for as long as the fit is used.
TqqNoiseFit::TqqNoiseFit(int channels, double roots, const FourierStats_Class* s)
    : channelCount(channels), rootRevs(roots), stats(s) {}

int TqqNoiseFit::NumPoints(int* maxCh) {
  *maxCh = 4;
  return channelCount;
}

int TqqNoiseFit::LoadPoint(int i) {
  const FourierStats_Class& s = stats[i];
  // Fits the logarithm, so a given relative error weighs the same for weak and strong noise. A
  // sigma of 0.001 at 100 revolutions becomes 0.01 and is loaded as -2.
  const double v = rootRevs * NoiseValue(s, quantity);
  // A channel without spread or without light has no logarithm to fit: it
  // takes no part (weight 0) rather than an infinite residual.
  const bool usable = v > 0 && std::isfinite(v) && s.dc.xave > 0;
  channels[0].measured = usable ? std::log10(v) : 0.0;
  channels[0].weight = usable ? 1.0 : 0.0;
  return 1;
}

// With all three terms at their start value 0.001 and I = 1, the model is log10(0.001732), about
// -2.76. The 1e-40 keeps the logarithm finite when the terms are all zero. A channel without light
// returns 0, matching the placeholder LoadPoint gives it.
void TqqNoiseFit::EvalPoint(int i) {
  const double I = stats[i].dc.xave;
  const int q = quantity;
  channels[0].model =
      I > 0 ? std::log10(std::sqrt(Nb[q] * Nb[q] / (I * I) + Ns[q] * Ns[q] / I + Np[q] * Np[q]) +
                         1e-40)
            : 0.0;
}

// Frees the terms in stages: Np first, then Ns as well, then Nb, each stage starting from the
// values of the one before. quantity must be set ahead of the fits, because LoadPoint and
// EvalPoint read it.
void TqqNoiseFit::TqqNoiseFit_FitAll() {
  for (int q = 0; q < kTqqNoiseQuantities; ++q) {
    quantity = q;
    SRFit_Clear();
    // EvalPoint uses all three terms from the start, so Ns and Nb already contribute 0.001 while
    // Np is fitted alone.
    Nb[q] = Ns[q] = Np[q] = 0.001;
    SRFit_AddParm(&Np[q], "Np", 0, 10, 0, -0.0005);
    SRFit_Fit(10);
    SRFit_AddParm(&Ns[q], "Ns", 0, 10, 0, -0.0005);
    SRFit_Fit(20);
    SRFit_AddParm(&Nb[q], "Nb", 0, 10, 0, -0.0005);
    MSE[q] = SRFit_Fit(50);
    NbErr[q] = SRFit_ParmErrorByName("Nb");
    NsErr[q] = SRFit_ParmErrorByName("Ns");
    NpErr[q] = SRFit_ParmErrorByName("Np");
  }
}

void TqqFourierNoise(int revs) {
  NoiseOptions o;
  DDE_GetInt(o.count, "fouriernoise=");
  // A single measurement has no spread, so at least two are taken.
  o.count = std::max(2, o.count);
  const bool hasPol = DDE_GetDouble(o.pol, "pol=");
  DDE_GetDouble(o.polmove, "polmove=");
  DDE_GetInt(o.corskip, "corskip=");
  o.corskip = std::max(1, o.corskip);
  o.unnormalized = DDE_HasKey("unnormalized");
  o.extended = DDE_HasKey("extendedinfo");
  std::unique_ptr<platform::AtomicFile> file;
  std::string named;
  if (DDE_GetFileName(named, "savefile=")) {
    // Checked before anything is measured: a refused name costs no run.
    std::string error;
    const std::string path = TqqDiagnosticFilePath(named, &error);
    // An empty path leaves file null with the error already set, so the one test below covers a
    // refused name and a file that cannot be made.
    if (!path.empty())
      file = platform::AtomicFile::Create(path, "wt", platform::AtomicFile::Links::kRefuse, error);
    if (file == nullptr) {
      ShowErrorBoxS(error);
      return;
    }
  } else if (DDE_HasKey("savefile=")) {
    return;  // a name cut short: its error is the reply
  }
  TqqPSG_Class& g = TqqPSG();
  TqqAcqState& a = TqqAcq;
  // Without "pol=" the polarizer comes back to where it stood.
  if (!hasPol) o.pol = static_cast<double>(TqqPolPos()) - g.Az1;
  const int total = TqqChannels.count;
  // Channels from count1 on belong to the second detector: 800 channels with count1 = 500 split
  // into 500 and 300. Without a count1 the first detector takes them all and the second stays
  // empty.
  const int n1 = TqqChannels.count1 > 0 ? std::min(TqqChannels.count1, total) : total;
  const int n2 = total - n1;
  TqqNoiseDetector det[2];
  TqqNoiseDetector_Init(det[0], n1, o.corskip);
  TqqNoiseDetector_Init(det[1], n2, o.corskip);
  RunningStats_Class sensor[5], angle, jitter;
  std::vector<double> dc(static_cast<std::size_t>(total)), c[4];
  for (auto& v : c) v.resize(static_cast<std::size_t>(total));

  HardwareAction action("Acquiring Noise Data", 1, 0);
  // Cleared before the loop, so a cancel left over from earlier work does not end this run at
  // once.
  HardCancelFlag = 0;
  const double r = std::sqrt(static_cast<double>(revs));
  TqqSelectChannels(-1);
  TqqAcqStart(kTqqModeMeasure, revs, 0);
  bool failed = false;
  // A cancel ends the loop without setting failed, so the report is made from the measurements
  // finished by then.
  for (int k = 1; k <= o.count && HardCancelFlag.load() == 0; ++k) {
    HardwareStatusText(StrPrintf("Fourier Noise Point #%d of %d", k, o.count));
    if (o.polmove != 999) {
      // Moving away and back before each measurement brings the polarizer's repositioning into the
      // scatter. Revolutions are discarded after both moves.
      g.TqqPolMoveTo(g.Az1 + o.polmove);
      TqqDiscardRevs(a.kills);
      g.TqqPolMoveTo(g.Az1 + o.pol);
      TqqDiscardRevs(a.kills);
    }
    // A failed measurement (lost link, time-outs) is no data: the query
    // ends with the acquisition's message, and no table is written.
    if (GetData(0, revs) != kTqqAcqValid) {
      failed = true;
      break;
    }
    RunningStats_AddWeightedAngle(angle, a.phase * MathConstants.RadToDeg, 1.0);
    // The controller reports no jitter of its own in this reply.
    RunningStats_AddWeighted(jitter, 0.0, 1.0);
    // The phase sensor's MSE, 1A, 1B, 2A, 2B: the reply's status floats 4
    // and 0 to 3, as the sensor read-back reports 1A to 2B.
    static constexpr int kSensorFloat[5] = {4, 0, 1, 2, 3};
    for (int i = 0; i < 5; ++i)
      RunningStats_AddWeighted(
          sensor[i], static_cast<double>(a.statusFloats[static_cast<std::size_t>(kSensorFloat[i])]),
          1.0);
    for (int j = 0; j < total; ++j) {
      // The coefficients are normalised by the intensity, so multiplying gives absolute values: a2
      // = 0.1 at intensity 5 becomes 0.5.
      const double f = o.unnormalized ? g.intensity[j] : 1.0;
      const std::size_t u = static_cast<std::size_t>(j);
      dc[u] = g.intensity[j];
      c[0][u] = g.a2[j] * f, c[1][u] = g.b2[j] * f, c[2][u] = g.a4[j] * f, c[3][u] = g.b4[j] * f;
    }
    // The first detector reads the leading n1 entries; the second gets the same arrays shifted by
    // n1.
    TqqNoiseDetector_Add(det[0], dc.data(), c[0].data(), c[1].data(), c[2].data(), c[3].data());
    if (n2 > 0)
      TqqNoiseDetector_Add(det[1], dc.data() + n1, c[0].data() + n1, c[1].data() + n1,
                           c[2].data() + n1, c[3].data() + n1);
  }
  // Comes before the test of failed, so the acquisition is stopped on both paths.
  TqqAcqStop();
  if (failed) {
    // A reply that already starts with "Error" is the more exact message and is kept.
    if (DDE_Return.rfind("Error", 0) != 0)
      DDE_Return = "Error: the noise measurement failed; nothing was reported";
    return;
  }

  std::string reply, ext;
  std::FILE* out = file != nullptr ? file->stream() : nullptr;
  if (out != nullptr)
    std::fputs(
        "Wvl\tDC\tMag2\tMag4\tnA2\tnB2\tnA4\tnB4\tnAC\tnDC\tnMag2\tnPhase2\tnMag4\tnPhase4\tcA2\tcB"
        "2"
        "\tcA4\tcB4\tcDC\tcMag2\tcPhase2\tcMag4\tcPhase4\tcsA2\tcsB2\tcsA4\tcsB4\tcsDC\tcsMag2"
        "\tcsPhase2\tcsMag4\tcsPhase4\tA2ave\tB2ave\tA4ave\tB4ave\tDCave",
        out);
  ReportDetector(det[0], 0, "Det#1", r, o, reply, ext, out);
  if (n2 > 0) ReportDetector(det[1], n1, "Det#2", r, o, reply, ext, out);
  if (file != nullptr) {
    std::string error;
    // When the commit fails, the error box takes the place of the report.
    if (!file->Commit(error)) {
      ShowErrorBoxS(error);
      return;
    }
  }
  if (a.motorsRamped != 0)
    reply += StrPrintf(
        "\n\nPhase Wheel Stats:  Angle=%.4lf\xB1%.4lf, Jitter=%.4lf\xB1%.4lf\n   (higher order "
        "terms: %.4lf\xB1%.4lf, %.4lf\xB1%.4lf, %.4lf\xB1%.4lf, %.4lf\xB1%.4lf, %.4lf\xB1%.4lf)",
        angle.xave, angle.sigx, jitter.xave, jitter.sigx, sensor[0].xave, sensor[0].sigx,
        sensor[1].xave, sensor[1].sigx, sensor[2].xave, sensor[2].sigx, sensor[3].xave,
        sensor[3].sigx, sensor[4].xave, sensor[4].sigx);
  if (o.extended) reply += ext;
  DDE_Return = reply;
}
