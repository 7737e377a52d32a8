// The generator's blocks of the hardware status text: the polarizer (and
// retarder) line, and the diagnostic settings with the window effects of
// the attachment in force.
#include "core/str_utils.h"
#include "hardware/link/attachments.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"

namespace {

// The second or third [Hardware] "Diagnose" value is set.
bool DetailsOn() { return DL_Acquire.load() != 0 || DL_Align.load() != 0; }

}  // namespace

void PSG_Class::PsgStatusText(std::string& text) const {
  text += StrPrintf("Polarizer = %.2f\xB0\n\n", PolAzimuth());
  if (comppresent == 0) return;
  if (DetailsOn())
    text += StrPrintf("Veltrin Present: X=%.3f, Y=%.3f (%d, %d)\n\n", ARAxisRel(1), ARAxisRel(2),
                      arSteps1, arSteps2);
  else
    text += "Veltrin Present\n\n";
}

void PSG_Class::PsgStatusDetails(std::string& text) const {
  const bool details = DetailsOn();
  if (details) {
    if (SerpPolMode != 0) text += StrPrintf("PSG->SerpPolMode=%d\n", SerpPolMode);
    if (compnoise_use == 0) text += "CompNoise Adjustment=FALSE\n";
    if (Retardance_AdaptUse != 0) text += "RetAdaptive=TRUE\n";
    if (TakeKills != 0) text += StrPrintf("TakeKills=%d\n", TakeKills);
  }
  // The attachment configuration in force: its windows or delta offsets.
  AttachmentList& list = Attachments();
  if (list.CurrentConfig < 0 || list.CurrentConfig >= static_cast<int>(list.entries.size())) return;
  AttachmentConfig& current = list.entries[static_cast<std::size_t>(list.CurrentConfig)];
  current.AttachmentConfigRefresh();
  if (current.ActiveValue != 0) {
    const char* name = current.Section.c_str();
    if (current.Effects.winEffectsMode != 0)
      text += StrPrintf("[%s] Windows ARE Present\n\n", name);
    else if (current.Effects.offsetMode != 0)
      text += StrPrintf("[%s] Delta Offsets ARE Present\n\n", name);
    else
      text += StrPrintf("[%s] Windows NOT Present\n\n", name);
  }
  if (details) text += current.AttachmentConfigSummary(1) + "\n";
}
