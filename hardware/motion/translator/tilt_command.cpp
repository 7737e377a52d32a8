// "movetilter" and the menu's tilt move, on the active tilt stage.
#include <cmath>
#include <string>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/item_moves.h"
#include "hardware/motion/motor.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "remote/dde_args.h"

namespace {

// A new argument must be added to this list as well as read, because MoveTilter gives up before
// touching the stage when the check fails.
bool TiltArgsCheck() {
  static const std::initializer_list<const char*> kKeys = {
      "xnow=",         "ynow=",       "loghome",      "home",
      "nohome",        "x=",          "y=",           "lastalign",
      "query",         "query=",      "stepconvert=", "stepconvert1=",
      "stepconvert2=", "startdelay=", "rampfactor=",  "rampsize=",
      "backlash=",     "xhome=",      "xmin=",        "xmax=",
      "yhome=",        "ymin=",       "ymax=",        "lastalignx=",
      "xalign=",       "lastaligny=", "yalign=",      "findrange"};
  return ItemArgsKeysOnly(DDE_Args, kKeys);
}

}  // namespace

void MoveTilter(double menuX, double menuY) {
  if (notinitall()) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  SampleTilt_Class* t = ActiveSampleTilt();
  if (DDE_mode.load() == 0) {
    if (t == nullptr) return;
    // This object lives until the return, so it spans the whole move.
    HardwareAction action("", 1, 0);
    HardwareStatusText("Moving SampleTilt ...");
    t->MoveXY(menuX, menuY, 0);
    return;
  }
  if (!TiltArgsCheck()) return;
  if (t == nullptr) return;
  // The command's settings go into the stage before ReInit, and both run even for a plain query.
  t->SetFromCommand();
  t->ReInit();
  // 9e99 marks a value that was not given. With k1 = 1000, "xnow=1.5" sets the counter to 1500
  // steps, dropping any fraction; the motor does not turn. These are motor axis positions, not
  // rotated sample coordinates.
  double now1 = 9e99, now2 = 9e99;
  DDE_GetDouble(now1, "xnow=");
  DDE_GetDouble(now2, "ynow=");
  if (now1 < 9e99) t->curPos1 = static_cast<int>(now1 * t->k1);
  if (now2 < 9e99) t->curPos2 = static_cast<int>(now2 * t->k2);
  if (DDE_HasKey("loghome")) {
    MotorHomeLog = MotorHomeLog ? 0 : 1;
    return;
  }
  if (!t->configured) return;
  // Kept to notice text added to the reply during the steps below: any change suppresses the
  // position report.
  const std::string before = DDE_Return;
  int ok = 1;
  // "nohome" wins over "home", and a failed home skips both the range search and the move.
  if (DDE_HasKey("home") && !DDE_HasKey("nohome")) ok = t->Home(1);
  if (ok && DDE_HasKey("findrange")) ok = t->FindRange();
  if (ok) {
    // Read after homing, so an axis that is not named holds its present position. "lastalign"
    // overrides both "x=" and "y=".
    double x = t->GetPosRotated(1), y = t->GetPosRotated(2);
    const bool hasX = DDE_GetDouble(x, "x=");
    const bool hasY = DDE_GetDouble(y, "y=");
    const bool last = DDE_HasKey("lastalign");
    if (last) x = t->alignX, y = t->alignY;
    if (hasX || hasY || last) ok = t->MoveXY(x, y, 0);
  }
  if (!ok || DDE_Return != before) return;
  std::string text = StrPrintf(", X=%lf, Y=%lf", t->GetPosRotated(1), t->GetPosRotated(2));
  // The query value is a bit mask: 1 replaces the short X, Y text with the full state, 2 appends
  // the motor parameters, 3 does both. A bare "query" counts as 1.
  int q = DDE_HasKey("query") ? 1 : 0;
  DDE_GetInt(q, "query=");
  if (q & 1)
    text = StrPrintf(
        ", tiltermode=%d, tilterinitflag=%d, tilterxnow=%lf, tilterynow=%lf, tilterxalign=%lf, "
        "tilteryalign=%lf, tilterxhome=%lf, tilterxmin=%lf, tilterxmax=%lf, tilteryhome=%lf, "
        "tilterymin=%lf, tilterymax=%lf, rotation=%lf, mLastAlign1=%lf, mLastAlign2=%lf, "
        "mLastAlignRot=%lf",
        t->searchMode, t->positionState, t->GetPosRotated(1), t->GetPosRotated(2), t->alignX,
        t->alignY, t->home1, t->min1, t->max1, t->home2, t->min2, t->max2, t->TotalRotation(),
        t->alignMotorX, t->alignMotorY, t->alignRotation);
  DDE_Return += text;
  if (q & 2) {
    DDE_Return += ", ";
    t->motor.MotorParamString(DDE_Return, 1);
  }
}

// The zeros matter only when DDE_mode is 0; in a command the target comes from the arguments.
void DDE_MoveTilter() { MoveTilter(0, 0); }
