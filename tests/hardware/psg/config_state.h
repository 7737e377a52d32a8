// What a configuration of the generator touches (the initialisation flags,
// soft switches, attachments, angle bases, motor position file and the
// profile files' state), back to the start.
#pragma once

#include "core/profile_files.h"
#include "core/sys_init_flags.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/soft_switches.h"
#include "hardware/link/sys_init.h"

namespace zt {

inline void PutBackConfigState() {
  ResetSysInitFlags();
  ResetSoftSwitches();
  ResetAttachments();
  ResetAngleBases();
  ResetMotorFile();
  ResetProfileFilesState();
}

}  // namespace zt
