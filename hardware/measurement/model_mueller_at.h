// The Mueller matrix the current sample model predicts at a wavelength and
// angle of incidence: the sample of the generator's optical train when it
// simulates a point or models the sample itself.
#pragma once

#include "core/matrix4.h"

struct DataPoint;

// Model slot 0 evaluated at wvl (Angstrom) and the angle aoi (degrees)
// times the generator's angle factor (aniso_angle), as a point of data
// type "Et" when the generator measures in transmission, else "E", with time
// and stamp 0, on the first point of experimental set 0 (the set itself is
// not written). The identity when the model has no layers; false (m the
// identity) when the point calculation fails.
bool ModelMuellerAt(double wvl, double aoi, RMat4* m);

// Model slot 0 evaluated at one point (its wavelength, angle, type, time and
// stamp as given) in the place of the first point of experimental set 0
// (the set itself is not written); the identity when the model has no
// layers, false (m the identity) when the calculation fails.
bool ModelMuellerOfPoint(const DataPoint& point, RMat4* m);
