#include "core/sys_init_flags.h"

std::atomic<std::uint32_t> SysInitFlags{0};
std::atomic<std::uint32_t> SysInitUseMask{0};

int SysInitFlagsHave(std::uint32_t mask) {
  const std::uint32_t needed = mask & SysInitUseMask.load();
  return (SysInitFlags.load() & needed) == needed ? 1 : 0;
}

void ResetSysInitFlags() {
  SysInitFlags = 0;
  SysInitUseMask = 0;
}
