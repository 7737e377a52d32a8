#include "core/sys_init_flags.h"

std::atomic<std::uint32_t> SysInitFlags{0};
// Every bit the system can use counts until a link start narrows the mask:
// with no link the hardware is not initialised.
std::atomic<std::uint32_t> SysInitUseMask{0x3F9F};

int SysInitFlagsHave(std::uint32_t mask) {
  const std::uint32_t needed = mask & SysInitUseMask.load();
  return (SysInitFlags.load() & needed) == needed ? 1 : 0;
}

void ResetSysInitFlags() {
  SysInitFlags = 0;
  SysInitUseMask = 0x3F9F;
}
