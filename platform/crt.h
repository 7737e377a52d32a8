// C run-time behaviours the program relies on, the same on every platform.
#pragma once

namespace platform {

// The classic 15-bit rand(): state = state * 214013 + 2531011, result
// (state >> 16) & 0x7FFF. Process-wide, starting from the seed 1 as an
// unseeded C run time does, so the sequence is the same in every run.
int CrtRand();
void CrtSrand(unsigned seed);
constexpr int kCrtRandMax = 32767;

}  // namespace platform
