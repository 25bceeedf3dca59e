// Counts the allocations of a benchmark program (include in exactly one of its
// sources): operator new is replaced by a counting one.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace stormreach::bench {
inline std::atomic<int64_t> allocations{0};
}  // namespace stormreach::bench

[[gnu::noinline]] void* operator new(std::size_t size) {
  stormreach::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair the inlined malloc and free
// of the replacements with the allocations it sees.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
