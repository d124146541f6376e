// Counts every heap allocation of the benchmark's process (memory comes from
// malloc). Include in exactly one file of a benchmark binary.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace moon::bench {
inline std::atomic<long> gAllocations{0};
}  // namespace moon::bench

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  moon::bench::gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
