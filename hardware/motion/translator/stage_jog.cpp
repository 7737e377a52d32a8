// The keyboard jogs of the Z stage and the sample tilt stage: their key
// sets, their binding to a stage and the move of each tick.
#include <cmath>

#include "core/hardware_state.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/win_types.h"

namespace {

// GetKeyState reports a held key in its sign bit, so the value is negative while the key is down;
// the toggle bit alone does not count.
bool StageJogHeld(int vk) { return platform::GetKeyState(vk) < 0; }

// The level is 1 without modifiers, 2 with Ctrl or Shift and 3 with both. OnKey adds the sign,
// which gives pending speeds from -3 to 3.
int StageJogMagnitude() {
  const bool c = StageJogHeld(VK_CONTROL), s = StageJogHeld(VK_SHIFT);
  return c && s ? 3 : (c || s ? 2 : 1);
}

int StageJogSign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// A jog shorter than one motor step would not move the motor: it becomes
// 1.01 steps in its direction.
double StageJogAtLeastOneStep(double from, double to, double stepsPerUnit) {
  // At 1000 steps per unit, a jog from 0.5 to 0.5004 is shorter than the 0.001 step and becomes
  // 0.50101. A zero or negative scale returns the target unchanged, which also avoids the division
  // below.
  if (stepsPerUnit <= 0 || to == from) return to;
  const double step = 1.0 / stepsPerUnit;
  if (std::fabs(to - from) < step) return from + StageJogSign(to - from) * 1.01 * step;
  return to;
}

// The keys are taken only while the translator's move dialog was not
// opened from the keyboard (it then has the keys itself).
bool StageJogKeysBlocked() {
  const JoystickDlg_Class* dlg = CurrentJoystickDialog();
  return dlg != nullptr && dlg->openedFromKeyboard;
}

// A speed another program's window message set (-3..3) counts as a key.
void StageJogTakeExternal(KeyboardJog& external, int* pending1, int* pending2) {
  // The exchange reads and clears in one operation, so each posted speed is used once. A nonzero
  // value replaces a pending key press, while zero leaves it alone. Without a pending2 the second
  // axis value is still cleared, but dropped.
  const int a = external.firstAxis.exchange(0), b = external.secondAxis.exchange(0);
  if (a != 0) *pending1 = a;
  if (b != 0 && pending2 != nullptr) *pending2 = b;
}

}  // namespace

// Both Init methods call this before they look for a stage, so key presses left from an earlier
// jog are gone even when no stage qualifies.
void KBMove_Class::JogStateClear() {
  pending1 = pending2 = 0;
  effective1 = effective2 = 0;
  jogCount = 0;
  joystickRequest = 0;
}

// Elements 0 and 2 of width hold the fine step, 1 and 3 the fine range; Tick picks between them by
// altUsed. The values are copied here, so a later change on the stage needs a new bind. A null
// stage returns 0 and keeps the old widths and name, and Tick then uses the active stage.
int KBMove_Class::BindZStage(ZStage_Class* stage) {
  zStage = stage;
  if (stage == nullptr) return 0;
  width[0] = width[2] = stage->fineStep1;
  width[1] = width[3] = stage->fineRange1;
  name = stage->section.substr(0, 80);
  return 1;
}

// The X step and range serve both tilt axes, since the stage has no separate values for Y.
int KBMove_Class::BindTilt(SampleTilt_Class* stage) {
  tilt = stage;
  if (stage == nullptr) return 0;
  width[0] = width[2] = stage->fineStepX;
  width[1] = width[3] = stage->fineRangeX;
  name = stage->section.substr(0, 80);
  return 1;
}

void KBMove_Class::InitZStage(int alternate, void* tgt, void* window) {
  JogStateClear();
  ZStage_Class* z = ActiveZStage();
  if (z != nullptr && z->present && z->searchMode >= 0) {
    target = tgt;
    probeMode = 1;
    InitHook(alternate, window);
  }
}

void KBMove_Class::InitTilt(int alternate, void* tgt, void* window) {
  JogStateClear();
  SampleTilt_Class* t = ActiveSampleTilt();
  if (t != nullptr && t->present && t->searchMode >= 0) {
    target = tgt;
    probeMode = 2;
    InitHook(alternate, window);
  }
}

// ---- the Z stage ----

void ZStageJog_Class::SetDefaultKeys() {
  // -1 is no virtual key code, so up and down stay unassigned: this jog drives a single axis.
  defUp = defDown = -1, defLeft = VK_LEFT, defRight = VK_RIGHT;
  altUp = altDown = -1, altLeft = 190, altRight = 188;  // "." and ","
}

int ZStageJog_Class::OnKey(int vk) {
  if (!enabled || StageJogKeysBlocked()) return 0;
  const int m = StageJogMagnitude();
  if (vk == keyLeft || vk == keyRight) {
    const bool down = vk == keyLeft;
    pending1 = down ? -m : m;
    if (target != nullptr) platform::SetWindowText(static_cast<HWND>(target), down ? "a" : "b");
    return 1;
  }
  // A mode key of 0 means none is assigned. The pending jog is dropped with the request, so the
  // next tick does not move the stage on an earlier press.
  if ((KBModeKey1 != 0 && vk == KBModeKey1) || (KBModeKey2 != 0 && vk == KBModeKey2)) {
    joystickRequest = 1;
    pending1 = 0;
    return 1;
  }
  return 0;
}

int ZStageJog_Class::Tick(int force, int stop) {
  if (stop) {
    pending1 = pending2 = 0;
    return 1;
  }
  // Handed keys are taken before the enabled test, so this happens on disabled ticks too.
  KBMoveTakeHandedKeys();
  if (!enabled && !force) return 1;
  ZStage_Class* z = zStage != nullptr ? zStage : ActiveZStage();
  if (z == nullptr) return 1;
  StageJogTakeExternal(ZStageJog, &pending1, nullptr);
  const double now = z->CurPos(1);
  // Above the last alignment position the stage nears the probes and
  // optics: its fastest level is then the second.
  const int maxLevel = now <= z->lastAlign ? 3 : 2;
  double d1 = 0, d2 = 0;
  ComputeJog(&d1, &d2, maxLevel, 1);
  if (d1 == 0) return 1;
  double to = now + d1 * width[altUsed1 ? 1 : 0];
  // A level 3 jog by the fine range that starts at or below lastAlign but would end above it is
  // computed again. The speeds go back to pending so that the second ComputeJog has the same
  // request to work from, now capped at level 2.
  if (maxLevel == 3 && to > z->lastAlign && std::abs(effective1) >= 3 && altUsed1) {
    pending1 = effective1, pending2 = effective2;
    d1 = d2 = 0;
    ComputeJog(&d1, &d2, 2, 0);
    to = now + d1 * width[altUsed1 ? 1 : 0];
  }
  // The one-step minimum comes last, so it also covers a target shortened by the recomputation.
  to = StageJogAtLeastOneStep(now, to, z->k1);
  jogCount += 1;
  z->Move(to, z->CurPos(2), 0);
  return 1;
}

// ---- the tilt stage ----

void TiltJog_Class::SetDefaultKeys() {
  defUp = altUp = VK_UP, defDown = altDown = VK_DOWN;
  defLeft = altLeft = VK_LEFT, defRight = altRight = VK_RIGHT;
}

int TiltJog_Class::OnKey(int vk) {
  if (!enabled || StageJogKeysBlocked()) return 0;
  SampleTilt_Class* t = tilt != nullptr ? tilt : ActiveSampleTilt();
  // The mode keys count only with a searchMode above 0, although InitTilt also accepts 0;
  // otherwise they fall through to the arrow key tests.
  if (t != nullptr && t->searchMode > 0 &&
      ((KBModeKey1 != 0 && vk == KBModeKey1) || (KBModeKey2 != 0 && vk == KBModeKey2))) {
    joystickRequest = 1;
    pending1 = pending2 = 0;
    return 1;
  }
  const int m = StageJogMagnitude();
  // Ctrl with Right gives pending1 = -2. Each arrow sets only its own axis, so an X and a Y press
  // can both be pending for one tick.
  if (vk == keyRight) {
    pending1 = -m;
  } else if (vk == keyLeft) {
    pending1 = m;
  } else if (vk == keyDown) {
    pending2 = m;
  } else if (vk == keyUp) {
    pending2 = -m;
  } else {
    return 0;
  }
  return 1;
}

int TiltJog_Class::Tick(int force, int stop) {
  if (stop) {
    pending1 = pending2 = 0;
    return 1;
  }
  KBMoveTakeHandedKeys();
  if (!enabled && !force) return 1;
  SampleTilt_Class* t = tilt != nullptr ? tilt : ActiveSampleTilt();
  if (t == nullptr) return 1;
  StageJogTakeExternal(TiltJog, &pending1, &pending2);
  double d1 = 0, d2 = 0;
  ComputeJog(&d1, &d2, 3, 1);
  if (d1 == 0 && d2 == 0) return 1;
  // Start and target are sample coordinates, as MoveXY expects, so with a rotated stage a jog
  // along one sample axis can turn both motors.
  const double x = t->GetPosRotated(1), y = t->GetPosRotated(2);
  double toX = x + d1 * width[altUsed1 ? 1 : 0];
  double toY = y + d2 * width[altUsed2 ? 3 : 2];
  if (d1 != 0) toX = StageJogAtLeastOneStep(x, toX, t->k1);
  if (d2 != 0) toY = StageJogAtLeastOneStep(y, toY, t->k2);
  jogCount += 1;
  t->MoveXY(toX, toY, 0);
  return 1;
}
