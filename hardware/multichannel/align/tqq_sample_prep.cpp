// The stage procedures of a sample change and the Z alignment at an angle.
#include "hardware/multichannel/align/tqq_sample_prep.h"

#include <string>

#include "core/app_busy.h"
#include "core/hardware_port.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/align/tqq_align.h"
#include "hardware/multichannel/align/tqq_align_objects.h"
#include "hardware/multichannel/align/tqq_loadlock.h"
#include "remote/dde_args.h"

namespace {

// Publishes a progress text of a remote command that asked for "report".
void TqqPrepReport(const char* text) {
  if (DDE_mode.load() == 0 || !DDE_HasWord("report")) return;
  DDE_Status = text;
  DDE_PostDynamicData();
  WaitWithMessages(5);
}

// The angle base and the Z stage homed, the Z stage at the lower end of
// its range; the first failing step ends it (its own message said why).
int TqqPrepStages() {
  AngleBase_Class* base = CurrentAngleBase();
  if (base != nullptr && base->BaseHome() == 0) return 0;
  ZStage_Class* z = ActiveZStage();
  if (z == nullptr || z->present == 0) return 1;
  if (z->Home() == 0) return 0;
  return z->MoveToMin() != 0 ? 1 : 0;
}

}  // namespace

int TqqUnloadPrepare() {
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  TqqPrepReport("Setting internal system components for sample unloading ...");
  return TqqPrepStages();
}

int TqqLoadPrepare() {
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  Translator_Class* t = ActiveTranslator();
  const double kept[2] = {t != nullptr ? t->uGetPos(1) : 0.0, t != nullptr ? t->uGetPos(2) : 0.0};
  TqqPrepReport("Setting internal system components for sample loading ...");
  if (TqqPrepStages() == 0) return 0;
  ShowInfoBoxFlag("Mount the Sample on the Stage", 1);
  AngleBase_Class* base = CurrentAngleBase();
  const double angle = base != nullptr ? base->AngleGet() : 0.0;
  // A new sample's height is found before anything is measured on it.
  if (DDE_mode.load() != 0) TqqZAlignment(0);
  if (base != nullptr) base->AngleSet(angle, 0, 0);
  if (t != nullptr) t->uMoveTo(kept[0], kept[1], 0);
  return 1;
}

namespace {

// A fixed-angle system has no angle to choose; every other base lets the
// operator pick the angle the alignment runs at.
bool TqqAngleSelectable(AngleBase_Class* base) {
  return base != nullptr && !(base == &ManualAngle() && ManualAngle().isFixed != 0);
}

// The operator's angle for one Z alignment: the incidence dialog's prompt
// (24 when the base stands in its second switch range, else 23) on a
// goniometer or manual base, asked through the window above. False when
// cancelled.
bool TqqZAlignAngleAsked(int secondRange, double& angle) {
  return ports::Hardware().PositionerMoveDialog("HARD_INCIDENCE_DLG", secondRange != 0 ? 24u : 23u,
                                                &angle, nullptr);
}

}  // namespace

void TqqZAlignAtAngle(int shift) {
  ZStage_Class* z = ActiveZStage();
  TqqAutoAlignState& object = TqqAutoAlign();
  AngleBase_Class* base = CurrentAngleBase();
  const double keptAoi = z != nullptr ? z->alignAoi : 0.0;
  const double keptAngle = object.zAlignAngle;
  auto restore = [&] {
    if (z != nullptr) z->alignAoi = keptAoi;
    object.zAlignAngle = keptAngle;
  };
  auto use = [&](double angle) {
    if (z != nullptr) z->alignAoi = angle;
    object.zAlignAngle = angle;
  };
  const bool prul = base == &PrulAngle();
  int secondRange = 0;
  if (base != nullptr && !prul) secondRange = base->AngleRangeSelect(base->AxisPosGet(0), 0.0) == 2;
  if (DDE_mode.load() != 0) {
    double angle = keptAoi;
    DDE_GetDouble(angle, "aoi=");
    DDE_GetDouble(angle, "ang=");
    use(angle);
  } else if (TqqAngleSelectable(base) && !prul) {
    double angle = 0;
    if (!TqqZAlignAngleAsked(secondRange, angle)) {
      restore();
      return;
    }
    use(angle);
  }
  TqqZAlignment(shift);
  restore();
}

void TqqExitPosition() {
  AppBusyOn();
  HardwareStatusText(
      "Exiting ZOLTA32.                \nPositioning hardware components for shut down.            "
      "\n");
  TqqLoadLock.ExitCheck();
  AppBusyOff();
}
