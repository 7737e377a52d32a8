// The quad detector's settings: section Hardware of hardware.cnf, read in
// order, each limited to its range.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/measurement/align/align_procedure.h"

namespace {

// The key's text, or empty when it is absent.
std::string TiltAlignerKey(const char* key) { return HardwareCnfGetS("Hardware", key, ""); }

}  // namespace

// Each sscanf stores just what it can convert, so the value assigned beforehand serves as the
// default. Fields not assigned here first, such as the switch bit, testNum and the focus and edge
// factors, keep what they held before the call.
void AlignProcedure_Class::TiltAlignerConfig() {
  portType = 0;
  quadType = quadF = quadConfig5 = 0;
  quadOrder[0] = 0, quadOrder[1] = 1, quadOrder[2] = 2, quadOrder[3] = 3;
  revolutions = 1;
  outputBit = -1;
  activeState = 1;

  std::string port = TiltAlignerKey("QuadPort");
  if (port.empty()) port = "PIO24";
  // The comparison ignores case, and any other port name gives type 0.
  portType = StrLower(port) == "das" ? 1 : 0;
  std::string config = TiltAlignerKey("QuadConfig");
  if (config.empty()) config = "0 0 1 -1 0 1";
  std::sscanf(config.c_str(), "%d %d %d %d %d %d", &quadType, &quadF, &revolutions, &outputBit,
              &quadConfig5, &activeState);
  // QuadRevs is read after QuadConfig and so overrides its third number; the limit of 1 to 20 then
  // applies to either source.
  std::sscanf(TiltAlignerKey("QuadRevs").c_str(), "%d", &revolutions);
  revolutions = std::clamp(revolutions, 1, 20);
  delayRevolutions = delayRevsConfigured;
  std::sscanf(TiltAlignerKey("QuadDelayRevs").c_str(), "%d", &delayRevolutions);
  std::string order = TiltAlignerKey("QuadOrder");
  if (order.empty()) order = "0 1 2 3";
  std::sscanf(order.c_str(), "%d %d %d %d", &quadOrder[0], &quadOrder[1], &quadOrder[2],
              &quadOrder[3]);
  const std::string scaleText = TiltAlignerKey("QuadScale");
  // A single number serves for both scales, which makes the exponent in TilterAlign 1. The second
  // scan adds a separate scale2 when there is one.
  if (std::sscanf(scaleText.c_str(), "%lf", &scale) == 1) scale2 = scale;
  std::sscanf(scaleText.c_str(), "%lf %lf", &scale, &scale2);
  scale = std::clamp(scale, 0.4, 2.0);
  // Needs the scale already limited, since its own range depends on it: "1 3" gives scale2 = 2.
  // The exponent thus stays between 0.5 and 2.
  scale2 = std::clamp(scale2, scale / 2, scale * 2);
  quadAngle = 0.0;
  std::sscanf(TiltAlignerKey("QuadAngle").c_str(), "%lf", &quadAngle);
  std::sscanf(TiltAlignerKey("QuadSwitchConfig").c_str(), "%d %d", &switchBit, &switchState);
  std::sscanf(TiltAlignerKey("QuadPermanent").c_str(), "%d", &permanent);
  mux = 2;
  std::sscanf(TiltAlignerKey("QuadMux").c_str(), "%d", &mux);
  // A number out of range falls back to 2 rather than to the nearest limit.
  if (mux < 0 || mux > 7) mux = 2;
  swap = 0;
  std::sscanf(TiltAlignerKey("QuadSwap").c_str(), "%d", &swap);
  xyScale[0] = xyScale[1] = 1.0;
  std::sscanf(TiltAlignerKey("QuadXYScale").c_str(), "%lf %lf", &xyScale[0], &xyScale[1]);
  std::sscanf(TiltAlignerKey("QuadOverloadTest").c_str(), "%lf %lf", &overloadTest[0],
              &overloadTest[1]);
  if (quadType == 2) displayMin = 0.02, displayMax = 100;
  std::sscanf(TiltAlignerKey("QuadDisplayScale").c_str(), "%lf %lf", &displayMin, &displayMax);
  displayMin = std::clamp(displayMin, 0.001, 100.0);
  // Keeps at least a factor of ten between the ends. As displayMin is at most 100, the cap of 1000
  // below cannot break this.
  if (displayMax < 10 * displayMin) displayMax = 10 * displayMin;
  if (displayMax > 1000) displayMax = 1000;
  std::sscanf(TiltAlignerKey("QuadFocusFactor").c_str(), "%lf", &focusFactor);
  focusFactor = std::clamp(focusFactor, 1.0, 100.0);
  std::sscanf(TiltAlignerKey("QuadEdgeFactor").c_str(), "%lf %lf", &edgeFactor1, &edgeFactor2);
  // With at least 2 here, the enlarged steps in TilterAlign begin at twice the fine limit, so a
  // correction small enough to count as converged is never enlarged.
  edgeFactor1 = std::clamp(edgeFactor1, 2.0, 100.0);
  edgeFactor2 = std::clamp(edgeFactor2, 0.0, 9.0);
  std::sscanf(TiltAlignerKey("QuadFocusing").c_str(), "%d", &quadFocusing);
  std::sscanf(TiltAlignerKey("QuadTestNum").c_str(), "%d", &testNum);
  acquisitions = 0;
}
