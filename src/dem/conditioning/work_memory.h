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

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace stormreach {

template <class T>
struct LargePageAllocator {
  using value_type = T;
  // Below this size the storage comes from the ordinary heap.
  static constexpr size_t kLargePage = size_t{2} << 20;

  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < kLargePage) return static_cast<T*>(::operator new(bytes));
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
#endif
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
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kLargePage) {
      ::operator delete(p);
    } else {
      std::free(p);
    }
  }
  template <class U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
};

template <class T>
using WorkVector = std::vector<T, LargePageAllocator<T>>;

}  // namespace stormreach
