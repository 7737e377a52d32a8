// The simulator's own generator for "--modulation generator": a standard
// generator configured from the simulator's instrument file (its
// [Simulation] section: the simulation parameter list and the detector
// models), never the program's current generator. Each reading asks it for
// the modulation of the simulator's sample at the reading's polarizer,
// angle and wavelength; the terms it exports (DC and the second harmonic)
// give the pair alpha, beta the buffers carry. With [Hardware] "Veltrin" the
// generator's train holds the retarder's plate (its compensator stage) with
// the TRUE constants of [Simulation]: "azoff", "eloff", "K", "K2" (the named
// parameters) and "g1", "g3", "wax", "wbx", "way", "wby" (their fourth
// value, as the named parameters give theirs). The polarizer's wobble terms
// take their periods from [Pol] "Calibration" and "CalibrationB" (first
// values, 10 and 360 degrees without them) and their TRUE amplitudes from
// the named parameters "wapa", "wapb", "mapa", "mapb"; the analyzer's
// jitter pair is "jA2", "jB2". Windows in the light path: [Simulation]
// "WinEffects", a line of the program's own [Hardware] key, gives their TRUE
// retardances with their dispersion, which the train then applies.
#pragma once
#include <memory>
#include <string>

namespace ctlsim {

class SimGenerator {
 public:
  ~SimGenerator();
  // The generator configured from the instrument file at path; null with
  // *error set when it cannot be.
  static std::shared_ptr<SimGenerator> FromInstrument(const std::string& path, std::string* error);

  // The normalised pair of a sample of the given Psi and Delta (degrees)
  // at polarizer pol and angle of incidence (degrees) and wavelength wvl;
  // false with *error set when the generator's train fails.
  // az, el: the retarder's axis angles in the program's frame (the plate's
  // true tilts plus the TRUE offsets); unused without a retarder.
  // modelSample: the sample is the model's Mueller matrix at the angle and
  // wavelength (the hardware port's, sim_sample.h), psi and delta unused.
  bool AlphaBeta(double psi, double delta, double pol, double angle, double wvl, double* alpha,
                 double* beta, std::string* error, double az = 0, double el = 0,
                 bool modelSample = false);
  // The light the generator sends to the sample (after polarizer and
  // retarder), normalised, at those settings; false without a retarder.
  bool Stokes(double pol, double angle, double wvl, double az, double el, double out[4]);

 private:
  struct State;
  explicit SimGenerator(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ctlsim
