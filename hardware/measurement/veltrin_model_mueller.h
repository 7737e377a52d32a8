// The automatic retarder's plate modelled as one biaxial layer (kind 52,
// the retarder material's indices) in a private model: the Mueller matrix
// the generator's compensator stage applies in its calcmode 6. The layer
// is the model's substrate, a slab of the given thickness in air, seen in
// transmission with its incoherent internal reflections (the model
// calculation's thick-substrate transmission).
#pragma once

#include "core/matrix4.h"

// The plate's Mueller matrix at wvl (Angstrom), the angle of incidence and
// the plate's rotation (degrees, the point azimuth), a thickness in microns
// and the layer's "Thetax", "Thetay", "Phi2" and "nano-deln". The identity
// when the layer or its model cannot be had (said in a box, tried again at
// the next call); false, m the identity, when the point calculation fails.
// No data set is written. Main thread or a remote command's thread only:
// the layer and the model are the program's one retarder model.
bool VeltrinModelMueller(RMat4* m, double wvl, double angle, double rotation, double thickness,
                         double thetaX, double thetaY, double phi2, double deltaN);

// Forgets the retarder's layer (tests: a fresh layer factory).
void VeltrinModelMueller_ResetForTests();
