// The automatic retarder's item command "moveretarder" / "movecomp": its
// home, its default position and moves of its two axes, with no dialog.
#include <cmath>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/item_moves.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_retarder_command.h"
#include "remote/dde_args.h"

// Runs the retarder's remote command and its menu homing on the current generator. The command
// first checks the hardware, the remote mode, the arguments and the tilts; only then does it store
// lash and grain settings, make one motion through the generator's own methods and build the reply
// from the positions reached. CompHomeMenu goes straight to the homing.
void MoveRetarder() {
  PSG_Class* psg = CurrentPsg();
  if (notinitall() || psg == nullptr) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  if (psg->comppresent == 0) {
    ShowErrorBox("Veltrin not configured");
    return;
  }
  if (DDE_mode.load() == 0) return;
  double number = 0;
  bool hasNumber = false;
  if (!ItemArgsCheck(DDE_Args,
                     {"home", "null", "lash=", "lash2=", "grain",
                      "grainsize=", "grainoffset=", "x=", "y=", "info"},
                     &number, &hasNumber))
    return;
  double x = psg->ARAxisRel(1), y = psg->ARAxisRel(2);
  DDE_GetDouble(x, "x=");
  DDE_GetDouble(y, "y=");
  // A tilt the plate cannot take is refused before anything changes.
  if (!(std::fabs(x) <= 20) || !(std::fabs(y) <= 20) || hasNumber) {
    ShowErrorBoxS(
        StrPrintf("Veltrin tilts (%.6g, %.6g) are outside -20 to 20 degrees; nothing "
                  "was moved.",
                  x, y));
    return;
  }
  Motor_Class& m = psg->ARMotor;
  // m refers to the generator's own motor, so lash and grain given here stay in force for later
  // moves, even if this move fails. The grain values are read only with the word "grain".
  DDE_GetInt(m.backlash, "lash=");
  DDE_GetInt(m.backlash2, "lash2=");
  if (DDE_HasWord("grain")) {
    DDE_GetInt(psg->arGrain, "grainsize=");
    DDE_GetInt(psg->arGrainOffset, "grainoffset=");
  }
  int ok = 1;
  // "home" wins over "null", and "null" over the tilts.
  if (DDE_HasWord("home")) {
    ok = psg->CompHome();
  } else if (DDE_HasWord("null")) {
    ok = psg->ARMoveDefault();
  } else {
    ok = psg->ARMove(x, y, 0, 0);
  }
  // A failure has its reply from its own message; one without says so.
  if (ok == 0) {
    if (DDE_Return.rfind("Error: ", 0) != 0) DDE_Return = "Error: Veltrin move failed.";
    return;
  }
  DDE_Return += StrPrintf(", X=%.3f, Y=%.3f (%d, %d)", psg->ARAxisRel(1), psg->ARAxisRel(2),
                          psg->arSteps1, psg->arSteps2);
  if (DDE_HasWord("info") || DDE_HasKey("lash") || DDE_HasWord("grain"))
    DDE_Return += StrPrintf(" Lash=%d, Lash2=%d, GrainSize=%d, Offset=%d, ", m.backlash,
                            m.backlash2, psg->arGrain, psg->arGrainOffset);
}

void DDE_MoveRetarder() { MoveRetarder(); }

// Gives 1 without moving when no retarder is configured, because CompHome treats that as nothing
// to do.
int CompHomeMenu() {
  PSG_Class* psg = CurrentPsg();
  if (notinitall() || psg == nullptr) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  return psg->CompHome();
}
