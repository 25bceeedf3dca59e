#include "foundation/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace stormreach {

namespace {
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
}

void* AllocateLargeBlock(std::size_t bytes) {
  if (bytes < kHugePageBytes) return std::malloc(bytes == 0 ? 1 : bytes);
  if (bytes > SIZE_MAX - kHugePageBytes) return nullptr;
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* block = std::aligned_alloc(kHugePageBytes, rounded);
  if (block != nullptr) (void)madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

}  // namespace stormreach
