// The global allocation functions of this test program, over malloc and free
// so that every pair stays matched (the sanitizer build still sees each block
// through malloc). The aligned forms are left to the library, with their own
// deletes.
#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace stormreach::test_support {
namespace {

std::atomic<std::size_t> gFailingSize{0};
std::atomic<int64_t> gFailed{0};

}  // namespace

void SetFailingAllocationSize(std::size_t bytes) { gFailingSize.store(bytes, std::memory_order_relaxed); }
int64_t FailedAllocations() { return gFailed.load(std::memory_order_relaxed); }

namespace {

void* Allocate(std::size_t bytes) noexcept {
  if (bytes != 0 && bytes == gFailingSize.load(std::memory_order_relaxed)) {
    gFailed.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* AllocateOrThrow(std::size_t bytes) {
  void* block = Allocate(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace
}  // namespace stormreach::test_support

using stormreach::test_support::Allocate;
using stormreach::test_support::AllocateOrThrow;

void* operator new(std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
