// The growth layer kinds (the fast dynamic layer and the slice-by-slice
// growth layer); they join the layer factories through RegisterGrowthLayers
// at start-up.
#pragma once

void RegisterGrowthLayers();
