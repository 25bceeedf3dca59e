// Storage for the large work grids of a draining run. Their cells are read
// in an order set by the terrain, not by rows, so nearly every read of a
// large grid would also miss the processor's table of memory pages; on
// Linux the storage asks for large pages (2 MiB), which cut those misses.
// A resize leaves new cells unwritten (default-initialised), so a caller
// can have them first written in parallel: each thread's pages then come
// from its own writes, instead of one thread clearing and filling them all.
// Anything else about the storage is that of an ordinary vector.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "foundation/memory.h"

namespace stormreach {

template <class T>
struct LargePageAllocator {
  using value_type = T;
  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = AllocateLargeBlock(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <class U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
};

template <class T>
using WorkVector = std::vector<T, LargePageAllocator<T>>;

}  // namespace stormreach
