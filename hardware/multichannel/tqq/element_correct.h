// The correction of one channel's Psi and Delta for an optical element in
// the beam (a retarder or a rotated polarizing element): its retardance
// comes off Delta, and an element whose angle is not 45 degrees scales
// tan Psi by its tangent. The element's retardance and angle at a
// wavelength are its record's to give; no element catalogue, selection or
// enabling switch exists yet, so nothing calls this during a measurement.
#pragma once

#include <functional>

struct InstrumentElement {
  // Degrees at a wavelength in Angstrom.
  std::function<double(double wvl)> retardance;
  std::function<double(double wvl)> angle;
};

// Corrects *psi and *delta (degrees) for the element at wvl (Angstrom): 0;
// -1, with both unchanged, when the element's angle has no tangent to
// divide by (0 or 90 degrees) or a model is missing.
int InstrumentElementCorrect(const InstrumentElement& element, double wvl, double* psi,
                             double* delta);
