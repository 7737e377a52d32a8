// The multichannel instrument behind the simulator's detector array (or,
// without one, the fixed-channel layouts of 44 or 88 wavelengths): the
// controller's side of the family's initialisation (detector set-up 0x6005,
// acquisition set-up 0xB000 in both forms, maximum gain 0xB027, the
// auxiliary card 0xB022), the gain (0xB003, -1 automatic), the controller-
// side acquisition (0xB005 start with the channel mask, 0xB025 discarded
// revolutions, 0xB015 wait, 0xB00D data, 0xB006 stop), the raw data of
// one revolution (0xB004, type 3), the phase wheel's record (0xB004, type
// 6) and its sensor's signal (0xB028), and the link timing test (0x6108).
// Every
// pixel's data come from the array chain (array_chain.h) at the polarizer
// axis's true angle and the sample's true angle of incidence; the
// controller reports, per delivered channel, the linearised DC with the
// dark level kept, the harmonics in counts and their one-sigma error,
// summed over the revolutions (the noise of a mean of r revolutions is the
// scan noise over sqrt(r)). At gain settings 0..3 the card path takes the
// raw reads' light of that gain ([CtlSimArray] RawLevels) and the
// detector's true nonlinearity (RawNonlinearity), which the controller
// straightens with the coefficients of the last 0xB026 before it sums.
//
// The sample's height clips the light as [CtlSimQuad] ZWidth and ZEdge
// describe (sim_quad.h); the first four alignment channels carry the quad
// detector's elements (the spot of sim_quad.h at the sample's TRUE tilt),
// and the quad acquisition (0xB011) answers in the family's short form.
//
// The phase wheel's sensor: [CtlSimArray] PhaseWheel = ANGLE SPREAD MSE A1
// B1 A2 B2, its TRUE phase angle and spread (degrees), the merit of its
// fit and the cosine and sine amplitudes of its signal at once and twice
// the wheel's turn; [CtlSimArray] PhaseWheelCounts, its eleven error counts
// (large jitter, missing reference area, missing start pulse, extra start
// pulse, bad start-pulse spacing, missing edge, extra edge, out of range,
// backwards rotation, start-pulse position change, time-out). The raw
// data command answers type 6 with this record (58 bytes); without
// PhaseWheel it answers type 6 as every type it does not simulate. The
// start-information command (0xB028) of this family gives the sensor's
// signal over one turn, 1201 signed words at angles 2 pi k / 1200:
// A1 cos + B1 sin of the angle and A2 cos + B2 sin of twice it, rounded.
//
// The shutter: an output bit ([CtlSimArray] Shutter = BIT LEVEL) that
// blocks the light while it holds LEVEL. The polarizer: [CtlSimArray]
// Polarizer = PORT STEPS_PER_DEGREE, the axis whose true angle the chain
// takes.
//
// Control lines "array KEY VALUE": light COUNTS, noise SIGMA, seed N,
// shutter 1 (the shutter stops confirming; 0 mends it), wvlshift NM (every
// true pixel wavelength moves by NM nanometres), fault timeout|phase N (the
// next N data replies report 1 or 8), fault status N (every data reply
// and block reply reports N until 0), fault init N (the acquisition set-up
// reports N); "array block H": the sums of block H of the last
// multi-revolution buffer, comma-separated; "array raw": the words of the
// last raw reply (0xB004 type 3: every channel's scans of one revolution,
// as many as the set-up's points per revolution), comma-separated;
// "array waveform": the floats of the last single-channel waveform (an
// acquisition started in mode 0xB009 sends, ahead of its channels, the
// selected channel's scans of one revolution in percent of full scale);
// "array pixel N": the true wavelength (Angstrom), Psi and Delta (degrees)
// of pixel N (of the layout's channel N once a fixed-channel set-up came);
// "array state": the set-up, gain and shutter; "array orient DEG": the
// angle (0 to below 90) the operator turned the sample to for the light
// straight through it (see LightThrough below).
#pragma once

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ctlsim/array/array_chain.h"
#include "ctlsim/sim_array.h"

namespace ctlsim {

class ArrayInstrument : public ArrayDevice {
 public:
  // From the instrument file's [CtlSimArray]; null (error set) when it has
  // none or a value is unusable.
  static std::shared_ptr<ArrayInstrument> FromInstrument(const std::string& path,
                                                         std::string* error);

  bool Answer(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
              std::string* text) override;
  bool Control(ControllerState& s, const std::vector<std::string>& words,
               std::string* reply) override;

 private:
  // The chain's truth as it stands now (wavelength shift, gain, light).
  ArrayTruth Now(const ControllerState& s) const;
  bool Blocked(const ControllerState& s) const;
  // With a linear drive's linkage ([CtlSimLinkage]) standing at 90 degrees
  // the light goes straight through the sample, which the operator has
  // turned by hand to the angle of incidence "array orient DEG" set (0,
  // normal incidence, at the start): every pixel's light is then the
  // sample's transmission at that angle. Elsewhere the linkage's angle is
  // the angle of incidence; with the multiple-angle base ([CtlSimPrul])
  // the angle of the mount it stands at; else the sample axis's.
  bool LightThrough(const ControllerState& s) const;
  double LightAngle(const ControllerState& s) const;
  // The sample's Psi and Delta of pixel i as the light meets it now (the
  // transmitted ones when it passes through); unchanged without a model.
  bool PixelTruth(const ControllerState& s, const ArrayTruth& t, int i, double* psi, double* delta,
                  std::string* error) const;
  // The table of the model file's Psi and Delta, null without a model file.
  const ArraySampleCache* SampleCache(const ControllerState& s) const;
  double PolDegrees(const ControllerState& s) const;
  // One channel's reply values (DC, a2, b2, a4, b4, err) for pixel index
  // pixel (-1: a channel without light, the dark level alone).
  void Channel(const ControllerState& s, const ArrayTruth& t, int pixel, int revs, float out[6]);
  // Alignment channel k (0..3): the quad detector's element as the second
  // harmonic's amplitude over the dark level, with the quad's noise.
  void AlignChannel(const ControllerState& s, const ArrayTruth& t, int k, int revs, float out[6]);
  // The quad acquisition's short reply (106 bytes): per element the gain,
  // four unused longs, the element's signal and the dark level in 1e-6.
  void QuadShortReply(ControllerState& s, int revs, std::vector<std::uint8_t>* body);
  void Data(ControllerState& s, std::vector<std::uint8_t>* body, std::string* text);
  // The multi-revolution buffer of one acquisition of revs revolutions.
  void Buffer(ControllerState& s, int revs);
  // The wheel angle (radians) the program finds from the reference edges
  // this simulator draws: the compensator turns by it.
  double WheelAngle() const;

  ArrayTruth truth_;
  double baseCal0_ = 0;  // PixelCal's c0 as the file gives it
  double wvlShift_ = 0;  // nm
  int shutterBit_ = -1, shutterLevel_ = 0;
  bool shutterStuck_ = false;
  int polPort_ = -1;
  double polSteps_ = 200;
  std::mt19937_64 rng_{1};
  ArraySampleCache cache_;
  double orient_ = 0;  // the sample's angle of incidence straight through
  // Set-up from the program.
  int first1_ = 0, last1_ = -1, first2_ = 0, last2_ = -1;
  bool fixed_ = false;  // the set-up was a fixed-channel layout's
  int align_ = 0, firstStray_ = 0, lastStray_ = 0;
  int intr_ = 0, setups_ = 0;
  int gainSetting_ = -1;  // -1 automatic: the truth's gain
  int mode_ = 0, revs_ = 1, starts_ = 0, stops_ = 0, dataReplies_ = 0;
  // When the last acquisition started: the data reply's elapsed milliseconds
  // count from it, as the controller's own clock does.
  std::chrono::steady_clock::time_point acqStart_ = std::chrono::steady_clock::now();
  std::vector<int> mask_ = std::vector<int>(85, 0);
  // The multi-revolution path: acquired channels, blocks, the start-pulse
  // position, and the last buffer (sums and squared deviations per reading,
  // in time order).
  int acquired_ = 0, blocks_ = 13, rotation_ = 7, bufferRevs_ = 1;
  std::vector<std::int64_t> sums_, squares_;
  std::vector<int> wheel_;
  std::vector<int> raw_;  // the words of the last raw reply (0xB004)
  // The single-channel waveform of the last data reply in mode 0xB009.
  std::vector<float> waveform_;
  // The phase wheel's sensor (none: phaseWheel_ false).
  bool phaseWheel_ = false;
  double wheelState_[7] = {};  // angle, spread, MSE, A1, B1, A2, B2
  int wheelCounts_[11] = {};
  int rawPoints_ = 13;    // its points per revolution, from the set-up
  // Faults.
  int faultTimeouts_ = 0, faultPhase_ = 0, faultStatus_ = 0, faultInit_ = 0;
};

}  // namespace ctlsim
