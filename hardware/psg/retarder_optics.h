// What the beam pattern needs of the retarder's optical model so far: the
// ordinary index of magnesium fluoride and the transmission and reflection
// of a plate's two surfaces at normal incidence.
#pragma once

// The ordinary index of magnesium fluoride at lambda (micrometres), from its
// three-term Sellmeier form.
double OrdIndex(double lambda);
// (4n / (n + 1)^2)^2: the intensity passed by two surfaces.
double TwoSurfaceTransmission(double n);
// ((n - 1) / (n + 1))^4: the intensity reflected once at each surface.
double TwoSurfaceReflection(double n);
