/*
 * Sets, clears and tests the shared initialisation flags, passing each change through the use mask
 * so that bits outside it stay as they are.
 */
#include "hardware/link/sys_init.h"

#include "core/log.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/link_state.h"

int SysInitFlagAdd(std::uint32_t addmask) {
  const std::uint32_t mask = SysInitUseMask.load();
  // The atomic call returns the earlier word, and the log computes the new one from it, so another
  // thread's change cannot mix in.
  const std::uint32_t was = SysInitFlags.fetch_or(addmask & mask);
  if (DL_Acquire != 0) {
    LogDiagnoseFlagS(
        StrPrintf(
            "SIFAR: SysInitFlagAdd: isflag=0x%04x, addmask=0x%04x, usemask=0x%04x, wasflag=0x%04x",
            was | (addmask & mask), addmask, mask, was),
        1);
  }
  return 0;
}

int SysInitFlagRmv(std::uint32_t rmvmask) {
  const std::uint32_t mask = SysInitUseMask.load();
  const std::uint32_t was = SysInitFlags.fetch_and(~(rmvmask & mask));
  if (DL_Acquire != 0) {
    LogDiagnoseFlagS(
        StrPrintf(
            "SIFAR: SysInitFlagRmv: isflag=0x%04x, rmvmask=0x%04x, usemask=0x%04x, wasflag=0x%04x",
            was & ~(rmvmask & mask), rmvmask, mask, was),
        1);
  }
  return 0;
}

int notinitall() {
  const std::uint32_t used = SysInitUseMask.load() & 0x3FFFu;
  const std::uint32_t flags = SysInitFlags.load();
  // All used bits must be present: with mask 0x3F9F, flags 0x3F9E lack bit 0 and give 1.
  const int result = (flags & used) != used ? 1 : 0;
  if (DL_Acquire > 1)
    LogDiagnoseS(StrPrintf("notinitall(): rtn=%d SysInitFlagAdd: isflag=0x%04x", result, flags));
  return result;
}
