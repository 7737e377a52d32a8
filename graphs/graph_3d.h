// The 3D surface graph: one quantity over a grid of x (across) and a depth
// coordinate (into the page), in an oblique projection set by the elevation
// angle: a light-grey box, ticks and grid on it, slanted axis titles, and
// the surface as a mesh of cells painted from back to front (a painter's
// algorithm), white with mesh lines or filled in value bands.
#pragma once

#include "platform/draw/gdi.h"

void Graph3D_Draw(platform::HDC dc);
