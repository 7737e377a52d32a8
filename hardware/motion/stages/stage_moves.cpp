#include "hardware/motion/stages/stage_moves.h"

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/item_moves.h"
#include "hardware/motion/stages/stages.h"
#include "remote/dde_args.h"

namespace {

enum class Stage { kQuad, kDualBeam, kMonoSource };

BasicMotorAUSPWV_Class& MotorOf(Stage s) {
  switch (s) {
    case Stage::kQuad: return QuadMotor();
    case Stage::kDualBeam: return DualBeam();
    case Stage::kMonoSource: break;
  }
  return MonoSource();
}

// The remote keywords of one stage. A stage that cannot move (not
// registered, or its position unknown) is never driven to a guessed place:
// it replies why and stays.
void StageCommand(Stage stage) {
  if (notinitall()) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  // The menu path (the move dialogs) is not part of this version.
  if (DDE_mode.load() == 0) return;
  const bool quad = stage == Stage::kQuad;
  double number = 0;
  bool hasNumber = false;
  const bool ok =
      quad ? ItemArgsCheck(DDE_Args,
                           {"backlash=", "loghome", "home", "shimback", "shimforward",
                            "x=", "y=", "q=", "lastalign"},
                           &number, &hasNumber)
           : ItemArgsCheck(DDE_Args, {"backlash=", "loghome", "home", "x=", "y=", "lastalign"},
                           &number, &hasNumber);
  if (!ok) return;
  if (hasNumber) {
    ShowErrorBox("bad argument");
    return;
  }
  BasicMotorAUSPWV_Class& m = MotorOf(stage);
  DDE_GetInt(m.backlash, "backlash=");
  if (DDE_HasKey("loghome")) {
    MotorHomeLog = MotorHomeLog ? 0 : 1;
    return;
  }
  if (!m.MotorFlagsHave(0x3)) {
    DDE_Return = m.name + " not initialized.";
    return;
  }
  if (DDE_GetFlag("home", 0)) m.Home(0);
  if (!m.MotorFlagsHave(0x7)) {
    DDE_Return = m.name + " position has not been validated.";
    return;
  }
  if (quad && DDE_GetFlag("shimback", 0)) {
    QuadMotor().ShimBack();
  } else if (quad && DDE_GetFlag("shimforward", 0)) {
    QuadMotor().ShimForward();
  } else {
    double x = m.uGetPos(1), y = m.uGetPos(2);
    DDE_GetDouble(x, "x=");
    DDE_GetDouble(y, "y=");
    if (quad) DDE_GetDouble(x, "q=");
    if (DDE_GetFlag("lastalign", 0)) x = m.lastAlign1, y = m.lastAlign2;
    m.MoveBounded(x, y, 0);
  }
  // A position is only replied when the controller answered.
  if (m.linkFailed) {
    ShowErrorBoxS(m.name + ": no reply from the controller; the stage's position is not known.");
    return;
  }
  DDE_Return += StrPrintf(quad ? " Q=%lf" : " X=%lf", m.uGetPos(1));
}

}  // namespace

void MoveQuadMotor() { StageCommand(Stage::kQuad); }
void MoveDualBeam() { StageCommand(Stage::kDualBeam); }
void MoveMonoSource() { StageCommand(Stage::kMonoSource); }
