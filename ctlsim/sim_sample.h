// The simulator's sample from a model file ("--sample FILE"): a layer stack
// of the program's own model files (its materials looked up in the file's
// folder), evaluated by the program's point calculation at the simulator's
// true wavelength and angle of incidence. Without it the simulator keeps its
// built-in bare substrate.
#pragma once
#include <memory>
#include <string>

namespace ctlsim {

class SimSample {
 public:
  // The model of the file at path; null with *error set when it cannot be
  // read (no file, not a model file, a material missing, no layers).
  static std::shared_ptr<SimSample> FromModelFile(const std::string& path, std::string* error);

  // Psi and Delta (degrees) of the sample at wvl (Angstrom) and angle
  // (degrees); false with *error set when the point cannot be computed.
  bool PsiDelta(double wvl, double angle, double* psi, double* delta, std::string* error) const;

 private:
  SimSample() = default;
};

}  // namespace ctlsim
