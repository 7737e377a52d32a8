#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/item_moves.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_polarizer.h"
#include "shell/cmd/dde_args.h"

void MovePolarizer(double menuValue) {
  PSG_Class* psg = CurrentPsg();
  if (notinitall() || psg == nullptr) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  if (DDE_mode.load() == 0) {
    HardwareAction action("", 1, 0);
    HardwareStatusText("Moving Polarizer ...");
    psg->PolMoveTo(psg->Polarizer.ps + menuValue);
    return;
  }
  double target = 0;
  bool hasNumber = false;
  if (!ItemArgsCheck(DDE_Args,
                     {"home", "homebit=", "lash=", "grain", "grainsize=", "grainoffset=",
                      "testrange=", "hometest=", "pol=", "p=", "info", "stokes"},
                     &target, &hasNumber))
    return;
  DDE_GetInt(psg->PolMotor.backlash, "lash=");
  if (DDE_HasWord("home")) {
    DDE_GetInt(psg->PolHomeBit, "homebit=");
    if (!psg->PolHomeDo()) return;
  }
  if (DDE_HasWord("grain")) {
    DDE_GetInt(psg->PolGrain, "grainsize=");
    DDE_GetInt(psg->PolGrainOffset, "grainoffset=");
    DDE_Return += StrPrintf(" GrainSize=%d, Offset=%d, ", psg->PolGrain, psg->PolGrainOffset);
  }
  const bool pol = DDE_GetDouble(target, "pol=");
  const bool p = DDE_GetDouble(target, "p=");
  if (hasNumber || pol || p) {
    if (!psg->PolMoveTo(psg->Polarizer.ps + target)) {
      if (DDE_Return.rfind("Error: ", 0) != 0)
        DDE_Return = "Error: Polarizer move failed; the polarizer must be homed.";
      return;
    }
  }
  DDE_Return += StrPrintf(", Pol=%.3f", psg->PolAzimuth());
  if (DDE_HasWord("info") || DDE_HasKey("lash") || DDE_HasWord("grain")) {
    DDE_Return += StrPrintf(", Lash=%d, GrainSize=%d, Offset=%d, ", psg->PolMotor.backlash,
                            psg->PolGrain, psg->PolGrainOffset);
    DDE_Return +=
        StrPrintf(", Convert=%.1f, SpeedStart=%.6f, SpeedEnd=%.6f, ", psg->PolStepsPerDegree,
                  psg->PolMotor.startdelay, psg->PolMotor.startdelay / psg->PolMotor.rampfactor);
  }
}

void DDE_MovePol() { MovePolarizer(0); }
