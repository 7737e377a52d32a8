#include "hardware/mono/mono_select.h"

#include <string>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/str_utils.h"

int MonoModelSelect(int) {
  const std::string model = StrTrimmed(HardwareCnfGet("Hardware", "Monochromator", ""));
  if (!model.empty())
    LogMessageS("Monochromator \"" + model + "\" is configured; this version does not drive it.");
  return 0;
}

bool MonoExists() { return false; }
