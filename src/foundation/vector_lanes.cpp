#include "foundation/vector_lanes.h"

#include <atomic>

namespace stormreach {

namespace {

std::atomic<bool> gWideAllowed{true};

// Asked of the processor once; the answer includes the system's support
// for the wide registers.
bool HasAvx() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("avx");
  return has;
#else
  return false;
#endif
}
bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace

bool UseAvxLanes() { return HasAvx() && gWideAllowed.load(std::memory_order_relaxed); }
bool UseAvx2Lanes() { return HasAvx2() && gWideAllowed.load(std::memory_order_relaxed); }
void AllowWideLanes(bool allowed) { gWideAllowed.store(allowed, std::memory_order_relaxed); }

}  // namespace stormreach
