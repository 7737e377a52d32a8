#include "tests/layers/dispersion/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long t_allocations = 0;
thread_local long t_failIn = -1;

void* Counted(std::size_t n) {
  if (t_failIn == 0) {
    t_failIn = -1;
    return nullptr;
  }
  if (t_failIn > 0) --t_failIn;
  ++t_allocations;
  return std::malloc(n == 0 ? 1 : n);
}
}  // namespace

namespace zt {
long AllocationsOnThisThread() { return t_allocations; }
void FailAllocationOnThisThread(long after) { t_failIn = after; }
}  // namespace zt

// The whole family is replaced, so that every form of new and delete pairs
// with its counterpart here (the address checker insists on it).
void* operator new(std::size_t n) {
  if (void* p = Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
