/*
 * Moves an r-theta translator step by step along a path given by two increments. RThetaAlignStart
 * loads the increments and installs a key filter with type 0, makes one step and scales the
 * increments with type 1, and removes the filter with type 2. The key handler and the steps share
 * one state object: a step sets armed and an arrow key clears it, which limits the handler to one
 * arrow key per step.
 */
#include "hardware/motion/translator/rtheta_align.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/motion/translator/translator.h"
#include "platform/ui/messages.h"

namespace {

RThetaWalkState g_rthetaWalk;

void RThetaReadInc(const char* key, const char* def, int* step, int* multiplier, int* increment) {
  const std::string t = HardwareCnfGet("Translation", key, def);
  std::sscanf(t.c_str(), "%i %i %i", step, multiplier, increment);
}

}  // namespace

RThetaWalkState& RThetaWalk() { return g_rthetaWalk; }

void RThetaWalkKey(int vk) {
  RThetaWalkState& w = g_rthetaWalk;
  if (w.armed != 1) return;
  switch (vk) {
    // The space bar leaves armed set, so the pause can be switched several times between two
    // steps.
    case 32: w.paused = 1 - w.paused; break;
    case 37: w.thetaIncrement += w.thetaStep, w.armed = 0; break;
    case 38: w.radiusIncrement -= w.radiusStep, w.armed = 0; break;
    case 39: w.thetaIncrement -= w.thetaStep, w.armed = 0; break;
    case 40: w.radiusIncrement += w.radiusStep, w.armed = 0; break;
    default: break;
  }
}

int RThetaAlignStart(int type) {
  RThetaWalkState& w = g_rthetaWalk;
  if (type == 0) {
    if (std::atoi(HardwareCnfGet("Translation", "RThetaAlign", "0").c_str()) == 0) return 0;
    // sscanf fills in only the numbers an entry holds, so these starting values must be set first:
    // TransInc2 of "12 1" leaves the theta increment at -12.
    w.radiusIncrement = 0, w.thetaIncrement = -12;
    w.radiusStep = 1, w.thetaStep = 2;
    HardwareCnfPutIfMissing("Translation", "TransInc1",
                            StrPrintf("%i %i", 1, w.radiusMultiplier).c_str());
    HardwareCnfPutIfMissing("Translation", "TransInc2",
                            StrPrintf("%i %i", w.thetaStep, w.thetaMultiplier).c_str());
    RThetaReadInc("TransInc1", "1 0", &w.radiusStep, &w.radiusMultiplier, &w.radiusIncrement);
    RThetaReadInc("TransInc2", "12 1", &w.thetaStep, &w.thetaMultiplier, &w.thetaIncrement);
    w.filterId = platform::AddThreadKeyFilter([](const platform::MSG& msg) {
      RThetaWalkKey(static_cast<int>(msg.wParam));
      return false;
    });
    if (w.filterId <= 0) {
      ShowErrorBox("Could not Init Hook in RThetaAlign!");
      return 0;
    }
    w.active = 1, w.paused = 0;
    return 1;
  }
  if (!w.active) return 1;
  if (type == 1) {
    Translator_Class* t = ActiveTranslator();
    if (t != nullptr) {
      float r = static_cast<float>(t->mGetPos(1) + w.radiusIncrement);
      // Keeps the radius from reaching zero or going negative: radius 3 with increment -5 gives
      // -2, which becomes 1 when the step is 1.
      if (r < static_cast<float>(w.radiusStep)) r = static_cast<float>(w.radiusStep);
      const float th = static_cast<float>(t->mGetPos(2) + w.thetaIncrement);
      const double rad = th * 3.14159265358979323846 / 180.0;
      const double x = r * std::sin(rad), y = r * std::cos(rad);
      if (!w.paused) t->uMoveTo(x, y, 0);
    }
    // With the default multipliers a radius key acts for one step (times 0) while the theta
    // increment carries on (times 1). The scaling runs during a pause too.
    w.radiusIncrement *= w.radiusMultiplier;
    w.thetaIncrement *= w.thetaMultiplier;
    w.armed = 1;
    return 1;
  }
  if (type == 2) {
    if (w.filterId > 0) {
      platform::RemoveThreadKeyFilter(w.filterId);
      WaitWithMessages(1);
    }
    w.filterId = 0;
    w.active = 0;
  }
  return 1;
}

void ResetRThetaWalk() {
  if (g_rthetaWalk.filterId > 0) platform::RemoveThreadKeyFilter(g_rthetaWalk.filterId);
  g_rthetaWalk = RThetaWalkState{};
}
