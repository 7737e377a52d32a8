#include "platform/crt.h"

#include <atomic>
#include <cstdint>

namespace platform {
namespace {
// Process-wide like the C run time's; atomic so concurrent callers never
// tear the state (the sequence they share is then interleaved, as before).
std::atomic<std::uint32_t> g_state{1};
}  // namespace

int CrtRand() {
  std::uint32_t old = g_state.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    next = old * 214013u + 2531011u;
  } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

void CrtRandBlock(int* out, int n) {
  std::uint32_t old = g_state.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    next = old;
    for (int i = 0; i < n; ++i) {
      next = next * 214013u + 2531011u;
      out[i] = static_cast<int>((next >> 16) & 0x7FFF);
    }
  } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

void CrtSrand(unsigned seed) { g_state.store(seed, std::memory_order_relaxed); }

}  // namespace platform
