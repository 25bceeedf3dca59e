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

void* AllocateZeroedBlock(std::size_t bytes) {
  // calloc hands out freshly mapped pages of a large block without clearing
  // them again; only the whole huge pages inside the block are marked.
  void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (block == nullptr || bytes < 2 * kHugePageBytes) return block;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const std::uintptr_t end = (start + bytes) / kHugePageBytes * kHugePageBytes;
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  return block;
}

}  // namespace stormreach
