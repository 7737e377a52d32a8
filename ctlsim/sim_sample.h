// The simulator's sample from a model file ("--sample FILE"): a layer stack
// of the program's own model files (its materials looked up in the file's
// folder), evaluated by the program's point calculation at the simulator's
// true wavelength and angle of incidence. Without it the simulator keeps its
// built-in bare substrate. With the generator's modulation the sample is its
// full Mueller matrix (anisotropic and depolarising samples included): the
// generator's train takes the model's matrix (its sample type 10) through
// the hardware port this file installs in the simulator's process.
#pragma once
#include <memory>
#include <string>

#include "core/matrix4.h"

namespace ctlsim {

// Starts the model calculation of this process and installs its hardware
// port, once: the sample's Mueller matrix (while a sample is held) and the
// automatic retarder's plate as the program's layer model with the
// retarder material's indices (the generator's compensator calcmode 6).
void InstallSimHardwarePort();

class SimSample {
 public:
  // The model of the file at path; null with *error set when it cannot be
  // read (no file, not a model file, a material missing, no layers).
  static std::shared_ptr<SimSample> FromModelFile(const std::string& path, std::string* error);

  // Psi and Delta (degrees) of the sample at wvl (Angstrom) and angle
  // (degrees); false with *error set when the point cannot be computed.
  // Delta as the model's own instrument gives it (0 to 180 degrees: a
  // rotating analyzer cannot tell its sign), or with handed as a
  // rotating-compensator instrument sees it, sign and all (as "genpoint"
  // gives it for that instrument's points).
  bool PsiDelta(double wvl, double angle, double* psi, double* delta, std::string* error,
                bool handed = false) const;
  // One point of the program's data type (its short name: "E", "AnE",
  // "Aps", "Asp", ...) at wvl and angle, as "genpoint" gives it; false with
  // *error set when it cannot be computed.
  bool Point(double wvl, double angle, const char* type, double y[2], std::string* error) const;
  // The sample's Mueller matrix (as the model gives it, not normalised) at
  // wvl and angle; false (m the identity) when it cannot be computed.
  bool Mueller(double wvl, double angle, RMat4* m) const;
  // The sample's photometry at wvl and angle as the program's "genpoint"
  // gives it: the intensity reflectances "pR", "sR" and transmittances
  // "pT", "sT" (out[0..3]) and the transmitted Psi and Delta ("Et",
  // degrees, out[4..5], Delta handed as for PsiDelta); false with *error
  // set when a value fails.
  bool Photometry(double wvl, double angle, double out[6], std::string* error,
                  bool handed = false) const;

 private:
  SimSample() = default;
};

}  // namespace ctlsim
