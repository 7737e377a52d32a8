// Registration of the dispersion layer kinds with the layer factories. The
// start-up calls it once, before any layer is read or created (static
// initialisers of a static library cannot be relied on to run).
#pragma once

void RegisterDispersionLayers();
