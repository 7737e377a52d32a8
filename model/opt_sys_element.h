// What the point calculation reads of an optical-system element: the model
// it evaluates, whether its angle is direct, its azimuth and the finishing
// step of the kind-40 element; and the groups of the general multi-model
// patterning element (kind 88). The element classes derive from these.
#pragma once

#include <vector>

#include "model/opt_sys_layer.h"

class OptSysElement : public OptSysLayer {
 public:
  // 1 or more a model number, 0 the current model (the element's own optics),
  // -999 to -990 difference codes; other negative values are stored back as 0.
  int modelCode = 0;
  int directAngle = 0;
  double azimuth = 0.0;  // degrees
  // The extra step of the kind-40 element, run before the point is restored.
  virtual void OptSysPointFinish() {}
};

class MultiModelPatternElement : public OptSysElement {
 public:
  static constexpr int kKind = 88;
  MultiModelPatternElement() { kind = kKind; }
  struct Entry {
    int model = 0;        // from 1
    double percent = 0.0;
  };
  struct Group {
    double fraction = 0.0;  // percent
    std::vector<Entry> entries;
  };
  std::vector<Group> groups;
};

// The element behind a layer of a model, or null for a film layer.
OptSysLayer* AsOptSysElement(LayerBase* layer);
// The element fields of a layer (defaults for an element without them).
int OptSysModelCode(LayerBase* layer);
