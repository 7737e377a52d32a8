// "--modulation buffer" (the default): the simulator's acquisition buffers
// are synthesised by the program's own buffer-level simulator engine
// (hardware/acquisition/sim), the one the program runs offline in full-buffer
// simulation: the chopper blade and its chop series, the four simulated cards
// with their A/D converters, auto-gain and overload counting, the
// preamplifier scaling and noise, and the co-add of revolutions ("One only").
//
// The engine's timing (points per buffer, counters, chopper blades, motor
// steps, revolution cycle) comes from the simulator's instrument file, its
// [Hardware], [DRUX] and [RAE] keys as the program reads them; without a
// file it keeps the defaults. Its source is an intensity lookup of one flat
// unpolarised table per grating: the simulator's light level (nA at slits
// 200 x 1000 x 1000) scaled by the DK242's slit widths, zero when the shutter
// is closed. The modulation it multiplies in is the sample's pair alpha, beta
// as DC-normalised terms (harmonic 0: 1; harmonic 2: alpha, beta), as the
// program's generator exports them for a simulated point, or with a turning
// compensator the DC-normalised terms of its light.
//
// [CtlSim] DasEqAD and DasEqDet of the instrument file are the chain's true
// equalisation errors, six numbers each as the program's older keys hold
// them (PowerMag Mag1 Mag2 PowerAs As1 As2): the A/D channel's, at the
// level's distance below the full scale 100 / gain, and the detector's, at
// the level itself. The engine takes the level the program's reduction
// will see from the buffers (the blade harmonic over gain and sample
// count), then synthesises them again with the analyser terms divided in
// magnitude and raised in phase by the errors, so that the program's
// compensation with the same six numbers restores the pair; the state line
// then adds " eqlevel= eqmag= eqphase=". [CtlSim] FilterModel picks the
// cards' filter model: only 1, flat, is modelled.
//
// The detector's true properties, which the DAS calibrations find out:
// [CtlSim] DetNoise0 .. DetNoise7 = N0 NDC NRTDC, an element's noise terms
// in the form of the program's noise keys (modulation, background and shot
// level), which the engine's modulation, thermal and shot noise then draw
// from (the engine serves element 0), the multiplier's gain staying 1:
// each channel of the normalised pair then scatters per revolution by sqrt(2 (N0^2 + NDC^2 / x^2 +
// NRTDC^2 / x)) at the program's DC level x, whatever the timing and the pair; [CtlSim] GainTrue =
// g0 g1 ..., the gain the chain applies at each gain index while the controller reports the nominal
// one of the program's table; [CtlSim] DarkMain = RE IM and DarkM2 = HARMONIC RE IM, the dark
// signal with the shutter closed at the blade harmonic and at a second harmonic per buffer, as 1000
// x the coefficient the program's reduction forms (the sums per revolution over the reported gain
// and the sample count).
//
// Every random draw is core's generator (platform::CrtRand), reseeded by the
// control line "das seed N", so one seed gives the same buffers here as in
// the program's offline simulation.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ctlsim {

// The buffer rate (Hz) that the instrument file's timing keys give, as the
// program derives it; 0 when they give none.
double InstrumentBufferRate(const std::string& path);

class SimBufferEngine {
 public:
  ~SimBufferEngine();
  // The engine set up from the instrument file at path ("" for the
  // defaults); null with *error set when the file cannot be read.
  static std::shared_ptr<SimBufferEngine> FromInstrument(const std::string& path,
                                                         std::string* error);

  // What one acquisition depends on.
  struct Optics {
    double pol = 0;     // polarizer azimuth, degrees
    double wvl = 5000;  // Angstrom
    int grating = 0;    // index from 0
    double slits[2] = {1000, 2000};
    int blocked = 0;   // shutter closed
    double light = 0;  // nA at slits 200 x 1000 x 1000
    double alpha = 0, beta = 0;
    // In place of alpha and beta when not empty: DC-normalised terms
    // (harmonic per analyzer turn, cosine, sine) of a turning compensator's
    // light.
    std::vector<std::array<double, 3>> terms;
    int noise = 0;  // thermal, shot and modulation noise on
    int quant = 0;  // quantisation (dither) on
  };
  struct Result {
    std::vector<double> sums;  // n samples summed over revs revolutions (A/D codes)
    int revs = 0;              // the revolutions the sums hold
    double gain = 1;
    int gainIndex = 0;
    int oload = 0;
  };
  // One acquisition of revs revolutions of n samples per buffer; the gain
  // table is the one the program loaded ((value, bits) per step), the
  // interleaved slots 1 to 4 are served by cards 0 to slots - 1.
  // gainIndex: the index the program set (0xB003); outside the table (100,
  // or never set) the chain ranges its gain itself.
  Result Acquire(const Optics& optics, const std::vector<std::pair<double, int>>& gainTable,
                 int revs, int n, int slots, int gainIndex = 100);
  // Simulated time passes (an advance of revs revolutions).
  void Advance(int revs);
  // The state for the control line: " nA=... simtime=...".
  std::string StateText() const;

 private:
  struct State;
  explicit SimBufferEngine(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ctlsim
