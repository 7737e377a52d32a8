// The graded layer kinds (layers whose optical constants vary with depth);
// they join the layer factories through RegisterGradedLayers at start-up.
#pragma once

void RegisterGradedLayers();
