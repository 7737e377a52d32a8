// The growth layer kinds (the fast dynamic layer and the slice-by-slice
// growth layer); they join the layer factories through RegisterGrowthLayers
// at start-up.
#pragma once

void RegisterGrowthLayers();

// The fit of a model whose layer 0 is a growth layer, in place of the
// ordinary fit (the fit driver reaches it through the generated data's
// port): 1 on success, 0 when it failed or was cancelled, -1 when no such
// fit exists for that layer.
int GrowthSubstrateFit(int display);
