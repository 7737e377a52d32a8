// The baseline-with-sample layer (kind 89): intensity data of the model are
// normalised with the result of a baseline model. Only what the point
// calculation reads of it lives here; its dialog and files come with the
// layer kind itself.
#pragma once

#include "model/layer_base.h"

class BaselineSampleLayer : public LayerBase {
 public:
  static constexpr int kKind = 89;
  BaselineSampleLayer() { kind = kKind; }

  int baselineModel = 1;        // "Baseline &Model:", from 1
  int fixedAngle = 0;           // "Fixed Baseline Angle"
  double baselineAngle = 0.0;   // degrees
  int separateOptions = 0;      // "Separate Options"
  int typeOverload = 0;         // 0 none, 1 top side, 2 back-side corrected, 3 reverse, 4 transmission
};
