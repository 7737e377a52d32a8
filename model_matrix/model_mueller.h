// The Mueller matrix of a model slot at one wavelength and angle of
// incidence, as the point calculation gives it: what the measurement
// procedures and the beam-path simulation multiply into their optical
// trains.
#pragma once

#include "core/matrix4.h"
#include "model/optics/calc_context.h"

// The matrix of model slot `slot` (0..9) at wvl (Angstrom) and aoi (degrees),
// computed in cx. The point is the first point of the experimental set of the
// same slot (its stamps, times and ellipsometer type), with the wavelength,
// angle and data type 0 put in; the set itself is not written. The identity
// when that set holds no point array or the slot has no layers (or the slot
// is out of range). An isotropic sample gives its block form (m21 = m12,
// m22 = m11, m43 = -m34, m44 = m33, the off-diagonal blocks 0). The models
// must have been prepared (PrepareModelsAndInvalidate). A point that fails
// gives the identity with its status in *status (when given).
RMat4 ModelMuellerMatrix(CalcContext& cx, int slot, double wvl, double aoi,
                         CalcStatus* status = nullptr);
