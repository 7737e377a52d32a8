// A function so marked is built twice by GCC on x86-64, for processors with
// 256-bit registers (AVX2, which brings no fused multiply-add) and for the
// rest, and the program picks one when it starts. The two builds take the
// same operations (the AVX2 one in three-operand form), so the same bits.
// Other compilers build it once.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZT_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZT_WIDE_CLONES
#endif
