/*
 * Copies a model's delta offsets into the generator's window effects, then stores them through the
 * switch configuration and ZoneDelOffsetsSave; the current angle's configuration has to be
 * activated first, before anything is copied or stored.
 */
#include "hardware/link/service/delta_offsets.h"

#include "core/message_boxes.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/psg/psg_current.h"
#include "model/optics/window_effects.h"

int DeltaOffsetsSave(const WindowEffects_Class& options) {
  // The multichannel generator is not in this version: the standard one
  // decides.
  PSG_Class* psg = CurrentPsg();
  if (psg->ConfigRead == 0) {
    ShowErrorBox(
        "Hardware needs to be initialized before Delta offsets can be saved as new system "
        "settings.");
    return -1;
  }
  // The zone of the current angle receives them.
  SwitchConfigActivate(CurrentAngleBase()->AngleForSwitchConfig(), 0);
  // A reference, so the lines below change the generator's own settings, which the two stores that
  // follow are meant to keep.
  WindowEffects_Class& held = psg->WinEffects;
  for (int i = 0; i < 7; ++i) held.DelOff[i] = options.DelOff[i];
  held.DelSplit = options.DelSplit;
  held.offsetMode = options.offsetMode;
  SwitchConfigStore();
  ZoneDelOffsetsSave(1, "DeltaOffsetsSave: ");
  ShowInfoBox(
      "Delta offsets from the current model have been saved as new system settings.\n\nNote, "
      "file information for the experimental data has NOT been updated.");
  return 0;
}
