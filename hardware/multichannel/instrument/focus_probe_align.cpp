// The instrument's focusing-probe alignment (menus 8026, 8068, 8069): the
// goniometer is cleared for mounting the probes, the base runs its probe
// alignment, and a straight-through reference may be measured.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/hardware_port.h"
#include "core/message_boxes.h"
#include "core/sys_init_flags.h"
#include "core/window_port.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/hardware_window.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/align/tqq_align.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/psg/psg_measure.h"
#include "model/optics/window_effects.h"
#include "platform/message_box.h"

namespace {

int ProbeBox(const char* text, unsigned buttons) {
  return platform::MessageBox(nullptr, text, "Probe Alignment",
                              buttons | platform::kMbIconInformation | platform::kMbSystemModal);
}

// The base homed (unless still prepared for probe work), the Z stage out
// of the beam (its transmission height where it backs off to), the
// translator parked before the base turns past it, the base in probe mode
// at 90 degrees and the probes fitted (the operator is asked up to three
// times). False ends the alignment (a failed move said why; a cancelled
// request left the base at 70 degrees).
bool ProbePrepare(AngleBase_Class& base) {
  if (!base.ProbeWorkPrepared() && base.BaseHome() == 0) return false;
  if (ZStage_Class* z = ActiveZStage(); z != nullptr) {
    z->transPos = z->BackOffPos();
    if (z->present == 0) {
      z->ShimBack("Shim sample z-stage back out of beam path.", 1);
    } else if (z->Home() == 0 || z->MoveToMin() == 0) {
      return false;
    }
  }
  if (Translator_Class* t = ActiveTranslator(); t != nullptr && t->PositionSafe() == 0) {
    // The base first stands where the translator may pass it.
    if (base.TranslationSafePosition() == 0 || t->MoveToSafe() == 0) {
      ShowErrorBoxLogged("Can not move translator to a safe position to Align Focusing Probes!");
      return false;
    }
  }
  base.ProbeMode(1, 0);
  if (base.AngleSet(90, 0, 0) != 0) return false;
  for (int i = 0; i < 3 && base.FocusingProbesPresent(0, 0.0) == 0; ++i) {
    if (ProbeBox("Please add the Focusing Probes to the system and align them.",
                 platform::kMbOkCancel) != IDOK) {
      base.AngleSet(70, 0, 0);
      return false;
    }
  }
  return true;
}

// The straight-through reference: the revolutions asked (50 unless a
// number is typed, kept within 10..100), all measurement channels in two
// zones, the window effects at their defaults for the measurement only.
void ProbeStraightThrough(AngleBase_Class& base) {
  std::string revsText = "50";
  std::string typed = revsText;
  if (ports::Windows().InputDialog("Enter the number of revs for the measurement", typed) ==
      InputAnswer::kAnswered)
    revsText = typed;
  const int revs = std::clamp(std::atoi(revsText.c_str()), 10, 100);
  Revs = revs;
  TqqSelectChannels(-1);
  TqqPSG_Class& g = TqqPSG();
  g.zoneAverage = 1;
  const double polSetting =
      RceDetConfig.rceFlag != 0 ? 45.0 : static_cast<double>(TqqPolPos()) - g.Az1;
  InstrumentSettings.currentAngle = 0;
  g.nominalPol = polSetting;
  SwitchConfigActivate(base.AngleForSwitchConfig(), 0);
  const WindowEffects_Class kept = *g.winEffects;
  WinEffects_DefaultModes(*g.winEffects);
  g.winEffects->offsetMode = 2;
  SwitchConfigStore();
  ports::Hardware().MultichannelSingleMeasurement(polSetting, revs, 3);
  *g.winEffects = kept;
  SwitchConfigStore();
}

}  // namespace

int Instrument::FocusingProbeAlign() {
  AngleBase_Class* base = CurrentAngleBase();
  const int keptRevs = Revs;
  const long double keptPol = TqqPolPos();
  ZStage_Class* z = ActiveZStage();
  const double keptTransPos = z != nullptr ? z->transPos : 0.0;
  {
    HardwareAction action("Focusing Probe Align", 1, 0);
    HardwareStatusText("Preparing hardware for Focusing Probe Alignment ...");
    if (base != nullptr && ProbePrepare(*base)) {
      action.End();
      base->AlignDetectors(0, 0, 0, 0, 1, 1);
      if (ProbeBox("Do you want to take a straight-through measurement?", platform::kMbYesNo) ==
          IDYES)
        ProbeStraightThrough(*base);
      base->AngleSet(70, 0, 0);
    }
  }
  if (base != nullptr) base->ProbeMode(0, 0);
  Revs = keptRevs;
  // With the probes left in, transmission is measured backed off.
  if (z != nullptr && (base == nullptr || base->FocusingProbesPresent(0, 0.0) == 0))
    z->transPos = keptTransPos;
  if (SysInitFlagsHave(0x3FFF) != 0 && TqqSimulate == 0)
    TqqPSG().TqqPolMove(static_cast<double>(keptPol));
  InstrumentStatusText();
  if (base != nullptr) InstrumentSettings.currentAngle = base->AngleGet();
  if ((z == nullptr || z->present == 0) && TqqAutoAlignFollowUp.load() != 0 && base != &PrulAngle())
    ShowInfoBox("Adjust the height micrometer to center beam on the output aperture.");
  return 1;
}
