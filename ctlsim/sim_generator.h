// The simulator's own generator for "--modulation generator": a standard
// generator configured from the simulator's instrument file (its
// [Simulation] section: the simulation parameter list and the detector
// models), never the program's current generator. Each reading asks it for
// the modulation of the simulator's sample at the reading's polarizer,
// angle and wavelength; the terms it exports (DC and the second harmonic)
// give the pair alpha, beta the buffers carry.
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
  bool AlphaBeta(double psi, double delta, double pol, double angle, double wvl, double* alpha,
                 double* beta, std::string* error);

 private:
  struct State;
  explicit SimGenerator(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ctlsim
