// The r-theta walk of the alignment display: on an r-theta translator the
// stage steps at every refresh by a radius and a theta increment, steered
// by the arrow keys (one key counted between two steps) and paused by the
// space bar. The walk has a key filter of its own and never swallows a key.
//
// [Translation] RThetaAlign (non-zero) enables it; TransInc1 "step
// multiplier [increment]" and TransInc2 likewise set the radius and theta
// steps, the factors the increments are multiplied by after each step, and
// the increments at the start.
#pragma once

// type 0 start (1 running, 0 not enabled or no key filter), 1 step, 2 stop
// (each 1; nothing unless the walk is active).
int RThetaAlignStart(int type);

struct RThetaWalkState {
  int active = 0, paused = 0, armed = 1;
  int filterId = 0;
  int radiusIncrement = 0, thetaIncrement = 0;
  int radiusStep = 1, thetaStep = 2;
  int radiusMultiplier = 0, thetaMultiplier = 1;
};
RThetaWalkState& RThetaWalk();
// The walk's handling of one key-down (vk); never swallows it.
void RThetaWalkKey(int vk);

// Back to the start (tests).
void ResetRThetaWalk();
