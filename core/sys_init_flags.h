// The system-initialisation flags of the instrument services: each
// initialisation step adds its bits, failures remove them, and hardware
// actions are gated on them. The use mask holds the bits the configuration
// uses; bits outside it never gate anything. Owned by the hardware services,
// kept here so the core test below can read them.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<std::uint32_t> SysInitFlags;
extern std::atomic<std::uint32_t> SysInitUseMask;

// 1 when every bit of mask that is also in the use mask is set in the flags
// (a mask without a used bit gives 1), else 0. Reads both, writes neither.
int SysInitFlagsHave(std::uint32_t mask);

// Clears both sets (tests).
void ResetSysInitFlags();
