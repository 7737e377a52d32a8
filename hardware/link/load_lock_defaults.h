// The defaults three records receive before their configuration is read:
// the load-lock object with its two flow-control and two bit-control
// groups (section loadlock of hardware.cnf, read by the load-lock code)
// and the point record of the reflection/transmission scan list.
#pragma once
#include <array>
#include <cstdint>
#include <string>

// One flow channel of the load lock.
struct FlowControlGroup {
  std::string name = "unknown flowcontrol";  // at most 19 characters
  // The "<name>config" values: eight ints and three doubles (the third the
  // first rate).
  int config[8] = {};
  double limits[2] = {};
  std::array<int, 50> table{};
  std::array<double, 50> rates{};
  int words[2] = {};
  double last = -999.0;

  FlowControlGroup() { FlowControlGroupReset(); }
  void FlowControlGroupReset();
};

// One valve or fan channel of the load lock.
struct BitControlGroup {
  std::string name = "unknown bitcontrol";
  int config[4] = {};
  std::array<int, 50> table{};
  std::array<int, 50> states{};
  int words[2] = {};

  BitControlGroup() { BitControlGroupReset(); }
  void BitControlGroupReset();
};

struct LoadLock_Class {
  int switchConfig[4] = {-1, -1, -1, -1};
  int lidClosedBit = -1;
  int waitConfig = 0;
  double loadAngle = 90.0;
  double loadZStage = -50.0;
  int parkTilter = 0;
  double parkTilt[2] = {-999.0, -999.0};
  int mode = 0;
  int purgeLast[2] = {0, 0};
  double purgeExpirationDays[2] = {0.4, 4.0};
  int sampleWord = -1;
  int words[5] = {};
  FlowControlGroup flow[2];
  BitControlGroup bits[2];
};

// The reflection/transmission scan point: 23 32-bit words.
struct RtScanPoint {
  float values[16] = {5000.0f, 1.0f, 1.0f, 0.0f, 1000.0f, 1000.0f, 0.0f, 1.0f, 90.0f};
  std::int16_t shorts[4] = {};
  std::int32_t ints[5] = {};
};
