// The instrument's Move menu: the angle of incidence, the polarizer, the Z
// stage and the tilt stage, each through the stage move dialog of the
// window above (its template by device: the shown position, the device's
// home and alignment-position buttons, a number that does not read or an
// angle outside the base's range keeping it open), then the move as a
// hardware action of its own.
#include <string>

#include "core/base_dialog.h"
#include "core/hardware_port.h"
#include "core/message_boxes.h"
#include "core/ports.h"
#include "core/sys_init_flags.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/prul_angle_dlg.h"
#include "hardware/multichannel/tqq/tqq_psg.h"

namespace {

// The stage dialog of a template and kind, refused before the
// initialisation; true after its OK with the values entered.
bool StageDialog(const char* templateName, unsigned kind, double* v1, double* v2) {
  if (SysInitFlagsHave(0x3FFF) == 0) {
    ShowErrorBox("Hardware not initialized");
    return false;
  }
  return ports::Hardware().PositionerMoveDialog(templateName, kind, v1, v2);
}

}  // namespace

int InstrumentMoveAOI() {
  if (InstrumentAngleFixed()) return 1;
  AngleBase_Class* base = CurrentAngleBase();
  if (base == &PrulAngle()) {
    if (SysInitFlagsHave(0x3FFF) == 0) {
      ShowErrorBox("Hardware not initialized");
      return -1;
    }
    PrulAngle_Class& prul = PrulAngle();
    PrulAngleDlg_Class& dlg = PrulAngleDlg();
    dlg.index = prul.currentIndex;
    if (DialogDisplay(&dlg) != 1 || dlg.index < 0) return -1;
    {
      HardwareAction action("", 0, 1);
      HardwareStatusText("Moving Angle of Incidence ...");
      prul.MoveToIndex(dlg.index);
    }
    InstrumentSettings.currentAngle = base->AngleGet();
    return 0;
  }
  double angle = base->AngleGet();
  if (!StageDialog("HARD_INCIDENCE_DLG", 2, &angle, nullptr)) return -2;
  {
    HardwareAction action("", 0, 1);
    HardwareStatusText("Moving Angle of Incidence ...");
    base->AngleSet(angle, 0, 0);
    if (base->clamped != 0 || base->keptOutside != 0) ShowErrorBoxS(base->RangeMessage());
  }
  InstrumentSettings.currentAngle = base->AngleGet();
  return 0;
}

int InstrumentMovePolarizer() {
  TqqPSG_Class& g = TqqPSG();
  double value = static_cast<double>(TqqPolPos()) - g.Az1;
  if (!StageDialog("HARD_POLARIZER_DLG", 0, &value, nullptr)) return 0;
  HardwareAction action("", 0, 1);
  HardwareStatusText("Moving Polarizer ...");
  g.TqqPolMoveTo(g.Az1 + value);
  return 1;
}

int InstrumentMoveZStage() {
  ZStage_Class* z = ActiveZStage();
  if (z == nullptr || z->present == 0) return 0;
  double v1 = z->CurPos(1), v2 = z->CurPos(2);
  if (!StageDialog("HARD_ZSTAGE_DLG", 11, &v1, &v2)) return 0;
  HardwareAction action("", 0, 1);
  HardwareStatusText("Moving Z-Stage ...");
  z->Move(v1, v2, 0);
  return 1;
}

int InstrumentMoveTilt() {
  SampleTilt_Class* t = ActiveSampleTilt();
  if (t == nullptr || t->present == 0) return 0;
  double v1 = t->GetPosRotated(1), v2 = t->GetPosRotated(2);
  if (!StageDialog("HARD_TILT_DLG", 12, &v1, &v2)) return 0;
  HardwareAction action("", 0, 1);
  HardwareStatusText("Moving SampleTilt ...");
  t->MoveXY(v1, v2, 0);
  return 1;
}
