// The defaults of the point record of the reflection/transmission scan list
// (the load-lock object lives with the load lock, hardware/motion/loadlock).
#pragma once
#include <cstdint>

// The reflection/transmission scan point: 23 32-bit words.
struct RtScanPoint {
  float values[16] = {5000.0f, 1.0f, 1.0f, 0.0f, 1000.0f, 1000.0f, 0.0f, 1.0f, 90.0f};
  std::int16_t shorts[4] = {};
  std::int32_t ints[5] = {};
};
