// The prism sample's positions: the calibration position (sample out of
// the beam) and the two data positions, reached by the translator, the Z
// stage and the tilt stage where they are motorised and by the person at
// the instrument where not (a prompt that waits: Escape or Abort ends the
// run, a lost link ends it with its error); the Z that keeps the beam's
// entry point on the prism face as the stage turns; and the tip alignment,
// which measures the signal over and over while the keys steer the arm,
// the stage, the tilt, Z and the translator.
#include <algorithm>
#include <cmath>

#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/prism/prism_experiment.h"
#include "platform/message_box.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "reports/rtf_window.h"

namespace {

ZStage_Class* PrismZStage() {
  ZStage_Class* z = ActiveZStage();
  return z != nullptr && z->present != 0 ? z : nullptr;
}

SampleTilt_Class* PrismTilt() {
  SampleTilt_Class* t = ActiveSampleTilt();
  return t != nullptr && t->present != 0 ? t : nullptr;
}

Translator_Class* PrismTranslator() {
  Translator_Class* t = ActiveTranslator();
  return t != nullptr && t->IsPresent() != 0 ? t : nullptr;
}

// The tilt of the tip alignment, applied after every positioning.
void PrismApplyTilt(double tilt) {
  if (SampleTilt_Class* t = PrismTilt()) t->MoveXY(t->CurPos(1), tilt, 0);
}

}  // namespace

int PrismDeviation_Class::PrismPrompt(const std::string& text) {
  if (stopFlag.load() != 0) return 1;
  const int answer = platform::MessageBox(window, text, "Min. Deviation Prism Measurement",
                                          platform::kMbOkCancel | platform::kMbIconInformation);
  // Escape (or Cancel) ends the run as Abort does.
  if (answer != IDOK) stopFlag = 1;
  if (stopFlag.load() != 0) return 1;
  if (notinitall() != 0 || SysInitFlagsHave(0x3FFF) == 0) {
    PrismLogLine("Error: Lost hardware initialization");
    errorFlag = 1;
    stopFlag = 1;
    return 1;
  }
  return 0;
}

int PrismDeviation_Class::PXYZset(int positionMode) {
  const double* pos = positionMode == 1 ? xyzdata1 : positionMode == 2 ? xyzdata2 : xyzcal;
  std::copy(pos, pos + 3, currentXYZ);
  trackedZ = pos[2];
  const bool lateral = !(xyzcal[0] == xyzdata1[0] && xyzdata1[0] == xyzdata2[0]);
  Translator_Class* t = PrismTranslator();
  const bool limited = t != nullptr && (t->isThetaOnly() != 0 || t->isXaxisOnly() != 0);
  yAbility = t != nullptr && t->isYaxisOnly() != 0 ? 1 : 0;
  xyAbility = t != nullptr && !limited && yAbility == 0 ? 1 : 0;
  xAbility = xyAbility;
  ZStage_Class* z = PrismZStage();
  const int zAuto = z != nullptr && zstageautocal != 0 ? 1 : 0;
  const int base = positionMode == 0 ? 0 : 10;
  if (xyAbility != 0 && t->uMoveTo(pos[0] * 0.1, pos[1] * 0.1, 0) == 0) return base + 1;
  if (z != nullptr && z->Move(pos[2], 0, 0) == 0) return base + 2;
  if (yAbility != 0 && t->uMoveTo(0, pos[1] * 0.1, 0) == 0) return base + 3;
  if (promptFlag != 0 && zAuto == 0 && yAbility == 0) {
    const std::string text =
        positionMode == 0
            ? std::string(
                  "The sample needs to be removed from the beam path to acquire calibration data.")
            : StrPrintf(
                  "The sample needs to be positioned in the beam path to acquire calibration "
                  "data.\n\nSet the Z-Stage micrometer to %.2fmm.",
                  pos[2]);
    if (PrismPrompt(text) != 0) return stopFlag.load() != 0 && errorFlag == 0 ? 0 : base + 4;
    if (positionMode == 2 && xyAbility == 0 && lateral &&
        PrismPrompt(StrPrintf("The sample needs to be positioned laterally relative to the primary "
                              "data taking position.\n\nMove the X-Position of the sample to "
                              "%.2fmm.",
                              pos[0])) != 0)
      return stopFlag.load() != 0 && errorFlag == 0 ? 0 : base + 4;
  }
  PrismApplyTilt(tipalign[0]);
  if (debugLevel > 10) {
    SampleTilt_Class* tilt = PrismTilt();
    PrismLogLine(StrPrintf(
        "PXYZset, mode=%d, X=%.3f(%d), Y=%.3f(%d), Z=%.3f(%d), canx,y,xy,z=%d,%d,%d,%d,%d, "
        "tiltx,y=%.3f,%.3f",
        positionMode, pos[0], 0, pos[1], 0, pos[2], z != nullptr ? 1 : 0, xyAbility, yAbility,
        xyAbility, z != nullptr ? 1 : 0, zAuto, tilt != nullptr ? tilt->CurPos(1) : 0.0,
        tilt != nullptr ? tilt->CurPos(2) : 0.0));
  }
  return 0;
}

int PrismDeviation_Class::PXYZtrack(int positionMode, prismfitter* f, double stageAngle) {
  if (positionMode == 0 || f == nullptr) return 0;
  const double* pos = positionMode == 2 ? xyzdata2 : xyzdata1;
  std::copy(pos, pos + 3, currentXYZ);
  trackedZ = pos[2];
  const double z2 = f->prismfitter_PositionForRay(stageAngle, pos[2]);
  f->zmeas = z2;
  if (positionMode == 1)
    f->set1Z = z2;
  else
    f->set2Z = z2;
  trackedZ = z2;
  ZStage_Class* z = PrismZStage();
  int moved = 0;
  if (z != nullptr) {
    if (z->Move(z2, 0, 0) == 0) return 12;
    moved = 1;
  } else if (promptFlag != 0 &&
             PrismPrompt(StrPrintf("The sample needs to be positioned in the beam path to track "
                                   "beam entry point.\n\nSet the Z-Stage micrometer to %.2fmm.",
                                   z2)) != 0) {
    return stopFlag.load() != 0 && errorFlag == 0 ? 0 : 12;
  }
  PrismApplyTilt(tipalign[0]);
  if (debugLevel > 10) {
    SampleTilt_Class* tilt = PrismTilt();
    PrismLogLine(StrPrintf(
        "PXYZtrack, mode=%d, Z=%.3f(%d), canz=%d, z2=%.3f, ZPos=%.3f, tiltx,y=%.3f,%.3f",
        positionMode, pos[2], z != nullptr ? 1 : 0, moved, z2, z != nullptr ? z->CurPos(1) : 0.0,
        tilt != nullptr ? tilt->CurPos(1) : 0.0, tilt != nullptr ? tilt->CurPos(2) : 0.0));
  }
  return 0;
}

void PrismDeviation_Class::PrismTipAlignKey(int key, int ctrl, int shift) {
  // Escape and Space always end it; a steering key waits while a tilt step
  // is pending (the loop applies or drops that step in its next cycle).
  if (key == VK_ESCAPE || key == VK_SPACE) {
    tipStopRequest = 1;
    return;
  }
  if (tiltDone == 0) return;
  const double a = ctrl != 0 && shift != 0 ? 50 : (ctrl != 0 || shift != 0) ? 10 : 1;
  switch (key) {
    case VK_UP: tiltStep = a, tiltDone = 0; break;
    case VK_DOWN: tiltStep = -a, tiltDone = 0; break;
    case VK_RIGHT: deviationStep = a, deviationDone = 0; break;
    case VK_LEFT: deviationStep = -a, deviationDone = 0; break;
    case VK_OEM_COMMA: angleStep = a, angleDone = 0; break;
    case VK_OEM_PERIOD: angleStep = -a, angleDone = 0; break;
    case '2': zStep = a, zDone = 0; break;
    case '1': zStep = -a, zDone = 0; break;
    case 'I': yStep = a, yDone = 0; break;
    case 'M': yStep = -a, yDone = 0; break;
    case 'K': xStep = a, xDone = 0; break;
    case 'J': xStep = -a, xDone = 0; break;
    default: break;
  }
}

int PrismDeviation_Class::PrismTipAlign() {
  // The hook sees every key-down event this thread dispatches, in the
  // dialog or in the loop's own waits, and passes each one on.
  const int hook = platform::AddThreadKeyFilter([this](const platform::MSG& msg) {
    PrismTipAlignKey(static_cast<int>(msg.wParam),
                     (platform::GetKeyState(VK_CONTROL) & 0x8000) != 0 ? 1 : 0,
                     (platform::GetKeyState(VK_SHIFT) & 0x8000) != 0 ? 1 : 0);
    return false;
  });
  if (hook <= 0) {
    DlgErrorBox("Could not initialize keyboard capture.", 0, nullptr);
    return 1;
  }
  tipHook = hook;
  stopFlag = 0;
  tipStopRequest = 0;
  tipActive = 1;
  Mono_Class* mono = CurMono;
  const double slitMax = mono != nullptr ? mono->SlitMax : 2000;
  tipPoint = SweepPoint{};
  tipPoint.wvl = 0, tipPoint.grating = 0;
  tipPoint.ang = tipalign[1], tipPoint.dev = tipalign[2];
  tipPoint.pol = polarizer;
  tipPoint.slit1 = tipPoint.slit2 = slitMax;
  tipPoint.revs = 1, tipPoint.premeasure = 0, tipPoint.overloadrecovery = 0;
  tipMaximum = 0.001;
  PrismStatus("preparing hardware for tip alignment ...");
  PXYZset(1);
  if (mono != nullptr) {
    mono->MonoSlitWidthSet(slitMax);
    mono->MonoMidSlitWidthSet(slitMax);
  }
  if (SampleTilt_Class* t = PrismTilt()) {
    t->MoveXY(t->CurPos(1), tipalign[0], 0);
    tipalign[0] = t->CurPos(2);
  }
  int result = 0;
  deviationStep = 0, deviationDone = 0;
  AngleBase_Class* base = CurrentAngleBase();
  while (stopFlag.load() == 0) {
    if (angleDone == 0 || deviationDone == 0) {
      tipalign[2] += deviationStep * 0.1;
      tipalign[1] += angleStep * 0.1;
      base->clamped = 0;
      if (base->ScatterDet(-tipalign[2], tipalign[1], tipalign[1], 1) != 0) {
        if (notinitall() != 0) {
          PrismLogLine("Error: Lost hardware initialization");
          result = 12;
        } else {
          PrismLogLine("Error: Unable to set detector arm for tip alignment.");
          result = 2;
        }
        break;
      }
      if (base->clamped != 0) {
        tipalign[2] = 180 - base->AxisPosGet(1) + base->detectorOffset;
        tipalign[1] = base->AxisPosGet(0);
      }
      tipPoint.ang = tipalign[1], tipPoint.dev = tipalign[2];
      angleStep = deviationStep = 0;
      angleDone = deviationDone = 1;
      tipMaximum = 0.003;
    }
    if (tiltDone == 0 && tiltStep != 0 && PrismTilt() != nullptr) {
      SampleTilt_Class* t = PrismTilt();
      t->MoveXY(t->CurPos(1), tipalign[0] + tiltStep * 0.01, 0);
      tipalign[0] = t->CurPos(2);
      tiltDone = 1, tiltStep = 0;
    } else if (tiltDone == 0) {
      // No tilt stage to take it: a pending tilt step would hold back
      // every later key.
      tiltDone = 1, tiltStep = 0;
    }
    if (zDone == 0 && zStep != 0 && PrismZStage() != nullptr) {
      ZStage_Class* z = PrismZStage();
      z->Move(z->CurPos(1) + zStep * 0.05, z->CurPos(2), 0);
      zDone = 1, zStep = 0;
    }
    Translator_Class* tr = PrismTranslator();
    if ((xDone == 0 || yDone == 0) && tr != nullptr && tr->isRTheta() == 0 &&
        (xStep != 0 || yStep != 0)) {
      tr->uMoveTo(tr->uGetPos(1) + xStep * 0.005, tr->uGetPos(2) + yStep * 0.005, 0);
      xDone = yDone = 1;
      xStep = yStep = 0;
    }
    int overload = 0;
    if (SWEEP1PT(tipPoint, &overload) != 0) {
      result = 3;
      break;
    }
    if (overload != 0) {
      PrismStatus("clearing overload ...");
      tipPoint.overloadrecovery = 1;
      if (SWEEP1PT(tipPoint, &overload) != 0) {
        result = 6;
        break;
      }
      tipPoint.overloadrecovery = 0;
      tipMaximum = 0.002;
    }
    tipMaximum = std::max(tipMaximum, tipPoint.sig);
    std::string line1 = StrPrintf("sig= %.3f (%.1f%% of %.3f)", tipPoint.sig,
                                  100 * tipPoint.sig / tipMaximum, tipMaximum);
    if (overload != 0) line1 += " overloaded";
    std::string line2;
    if (SampleTilt_Class* t = PrismTilt()) line2 += StrPrintf("tilty=%.3f, ", t->CurPos(2));
    line2 += StrPrintf("ang=%.2f, dev=%.2f, slits=%.1f,%.1f", tipalign[1], tipalign[2],
                       tipPoint.slit1, tipPoint.slit2);
    if (ZStage_Class* z = PrismZStage()) line2 += StrPrintf(", z=%.3fmm", z->CurPos(1));
    if (tr != nullptr && tr->isRTheta() == 0)
      line2 += StrPrintf(", x,y=%.3f,%.3fmm", tr->uGetPos(1) * 10, tr->uGetPos(2) * 10);
    statusSuffix = line2;
    PrismStatus(line1);
    // Escape held ends it too when no dialog loop offers the keys to the
    // hook (a headless run, or the keys going to another window).
    if ((platform::GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0) tipStopRequest = 1;
    if (tipStopRequest.load() != 0) stopFlag = 1;
  }
  // The hook goes on every way out (unless OK took it already).
  if (tipHook == hook) {
    platform::RemoveThreadKeyFilter(hook);
    WaitWithMessages(1);
  }
  tipHook = 0;
  tipActive = 0;
  status1.clear();
  statusPrefix = "Idle ";
  statusSuffix = PrismLogFile.path;
  PrismDlg_ShowStatus();
  stopFlag = 0;
  return result;
}
