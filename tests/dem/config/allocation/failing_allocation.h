// Allocation failures on request, for the reports of working storage that
// cannot be had. The test program that holds failing_allocation.cpp replaces
// the global operator new (plain and array, throwing and nothrow): while a
// FailAllocationsOfSize lives, every request of exactly that many bytes
// fails, as it would on a machine out of memory. Choose a size that only the
// allocation under test asks for (odd sizes keep clear of row buffers and
// grids of 4-byte cells).
#pragma once

#include <cstddef>
#include <cstdint>

namespace stormreach::test_support {

void SetFailingAllocationSize(std::size_t bytes);  // 0: none fails
int64_t FailedAllocations();                       // since the program started

class FailAllocationsOfSize {
 public:
  explicit FailAllocationsOfSize(std::size_t bytes) { SetFailingAllocationSize(bytes); }
  ~FailAllocationsOfSize() { SetFailingAllocationSize(0); }
  FailAllocationsOfSize(const FailAllocationsOfSize&) = delete;
  FailAllocationsOfSize& operator=(const FailAllocationsOfSize&) = delete;
};

}  // namespace stormreach::test_support
