// The virtual-interface layer (kind 12), used as a substrate: a pseudo-
// substrate solved from the data point by point. Only what the point
// calculation reads and writes of it lives here; the layer kind supplies its
// optical constants (it takes the other branch of its solution while the pass
// flag is set) and its dialog.
#pragma once

#include <vector>

#include "model/optics/layer_base.h"

class VirtualLayer : public LayerBase {
 public:
  static constexpr int kKind = 12;
  VirtualLayer() { kind = kKind; }

  int fixedLocation = 1;     // "'&Fixed' at time ="
  int separation = 1;        // in points
  int noBothBranches = 0;    // "Don't &try both branches"
  int tabulatedMode = 0;     // tabulated on the grid: 0 none
  std::vector<Complex> table;  // per wavelength index of the cycle, 1 + 0i
  int passFlag = 0;          // 1: the second pass, the other branch
  int referencePoint = 0;
  double keptPair[2] = {};
  Complex keptEntry{1.0, 0.0};
  double keptThickness = 0.0;  // of layer 1
  double timeStep = 0.0;       // seconds

  // The table entry of a wavelength index (grown with 1 + 0i as needed).
  Complex& Entry(int i) {
    if (i < 0) i = 0;
    if (static_cast<size_t>(i) >= table.size()) table.resize(static_cast<size_t>(i) + 1, {1.0, 0.0});
    return table[static_cast<size_t>(i)];
  }
};
