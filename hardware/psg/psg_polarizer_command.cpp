#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/item_moves.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_polarizer.h"
#include "remote/dde_args.h"

namespace {

// The home switch mapped over a few degrees around the home: after a home,
// up to ten rounds of 50 reads ("x" the switch reads 1, "o" it does not),
// each a column step apart, one line per round with the position after it;
// the rounds alternate a move of most of a turn back and one in 5-degree
// steps, so that both directions of approach are seen. The polarizer is
// homed again at the end.
void PolHomeSensorMap(PSG_Class& psg, int homeTest, double range) {
  const std::string head = StrPrintf("PolHomeTest=%d, range=%.2f", homeTest, range);
  LogMessageS(head);
  DDE_Return += head;
  if (!psg.PolHomeDo()) return;
  const double s = psg.PolStepsPerDegree;
  const double m = static_cast<int>(0.02 * s * range) / s;
  psg.PolMoveRel(range * 0.5 + 15);
  psg.PolMoveRel(-15);
  const int keepLash = psg.PolMotor.backlash;
  psg.PolMotor.backlash = 0;
  for (int i = 0; i <= homeTest && i < 10; ++i) {
    DDE_Return += " \r\n";
    std::string line = StrPrintf("\t%d:", i);
    if (i > 0) {
      if (i % 2 == 1) {
        psg.PolMoveRel(-340);
      } else {
        for (int k = 0; k < 68; ++k) psg.PolMoveRel(-5);
      }
    }
    for (int k = 1; k <= 50; ++k) {
      line += ReadInputBit(psg.PolHomeBit) == 1 ? "x" : "o";
      if (k == 11 || k == 21 || k == 31 || k == 41) line += ' ';
      psg.PolMoveRel(-m);
    }
    psg.PolMoveRel(50 * m - 20);
    line += StrPrintf(" %.3f ", psg.PolPos());
    LogMessageS(line);
    DDE_Return += line + "  ";
  }
  psg.PolMoveRel(-340);
  psg.PolMotor.backlash = keepLash;
  psg.PolHomeDo();
}

// The diagnostic reply of "stokes": the wavelength, the angle of incidence,
// the polarizer azimuth, the retarder axes and the current point's two
// parameter sets. Only what the monochromator and the base keep is read:
// no exchange with the controller.
void PolStokesReply(const PSG_Class& psg, Mono_Class& mono, AngleBase_Class& base) {
  const double* p = psg.PointP2;
  const double* f = psg.PointF2;
  DDE_Return += StrPrintf(
      ",wvl=%.1f, aoi=%.3f, PolMeasGet=%.3f, X=%.3f, Y=%.3f, p2=(%.2f,%.4f,%.4f,%.4f), "
      "f2=(%.2f,%.4f,%.4f,%.4f)",
      mono.MonoWvlGet(), base.AngleGet(), psg.PolMeasGet(), psg.ARAxisRel(1), psg.ARAxisRel(2),
      p[0], p[1], p[2], p[3], f[0], f[1], f[2], f[3]);
}

// The polarizer turns without stops, but its step count is a 32-bit word:
// a target is taken within one turn either way of its calibrated zero.
constexpr double kPolTargetLimit = 360.0;

// False (the refusal shown, naming the range) for a target outside it.
bool PolTargetAllowed(double target) {
  if (std::fabs(target) <= kPolTargetLimit) return true;
  ShowErrorBoxS(
      StrPrintf("Polarizer angle %.6g is outside the range %.0f to %.0f degrees; "
                "nothing was moved.",
                target, -kPolTargetLimit, kPolTargetLimit));
  return false;
}

}  // namespace

void MovePolarizer(double menuValue) {
  PSG_Class* psg = CurrentPsg();
  if (notinitall() || psg == nullptr) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  if (DDE_mode.load() == 0) {
    if (!PolTargetAllowed(menuValue)) return;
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
  {
    // The target is checked before any setting changes or anything moves.
    double t = target;
    const bool byKey = DDE_GetDouble(t, "pol=");
    const bool byShortKey = DDE_GetDouble(t, "p=");
    if ((hasNumber || byKey || byShortKey) && !PolTargetAllowed(t)) return;
  }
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
  double range = 5.0;
  DDE_GetDouble(range, "testrange=");
  range = std::clamp(range, 1.0, 20.0);
  int homeTest = 0;
  if (psg->PolHomeBit != -1) DDE_GetInt(homeTest, "hometest=");
  const bool pol = DDE_GetDouble(target, "pol=");
  const bool p = DDE_GetDouble(target, "p=");
  if (homeTest >= 1) {
    PolHomeSensorMap(*psg, homeTest, range);
  } else if (hasNumber || pol || p) {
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
  AngleBase_Class* base = CurrentAngleBase();
  if (DDE_HasWord("stokes") && CurMono != nullptr && base != nullptr)
    PolStokesReply(*psg, *CurMono, *base);
}

void DDE_MovePol() { MovePolarizer(0); }
