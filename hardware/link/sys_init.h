// Changes and tests of the system-initialisation flags (the words live in
// core/sys_init_flags.h): each step of the link set-up and the hardware
// initialisation adds its bits, failures remove them; only bits of the use
// mask can ever be set.
#pragma once
#include <cstdint>

// Link bits: 0 library loaded, 1 versions checked, 2 keep-alive watching,
// 3 link usable.
inline constexpr std::uint32_t kSysInitLinkBits = 0x000F;
// The use mask at every link start: bits 5 and 6 are never used.
inline constexpr std::uint32_t kSysInitStartMask = 0x3F9F;

// flags |= addmask & use mask; 0.
int SysInitFlagAdd(std::uint32_t addmask);
// flags &= ~(rmvmask & use mask); 0.
int SysInitFlagRmv(std::uint32_t rmvmask);
// 1 when a bit of (use mask & 0x3FFF) is missing from the flags, else 0.
int notinitall();
