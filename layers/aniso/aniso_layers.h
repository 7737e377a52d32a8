// The anisotropic layer kinds (biaxial, uniaxial, magneto-optic, triclinic,
// meta-material and free-carrier magneto-optic layers); they join the layer
// factories through RegisterAnisoLayers at start-up.
#pragma once

void RegisterAnisoLayers();
