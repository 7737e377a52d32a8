// C run-time behaviours the program relies on, the same on every platform.
#pragma once

namespace platform {

// The classic 15-bit rand(): state = state * 214013 + 2531011, result
// (state >> 16) & 0x7FFF. Process-wide, starting from the seed 1 as an
// unseeded C run time does, so the sequence is the same in every run.
int CrtRand();
// The next n values of the same sequence, taken in one step of the shared
// state (out[0] first): exactly what n calls of CrtRand would give on one
// thread, without another thread's draw between them.
void CrtRandBlock(int* out, int n);
void CrtSrand(unsigned seed);
constexpr int kCrtRandMax = 32767;

}  // namespace platform
