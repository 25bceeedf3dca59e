// Large working arrays (grid values, routing tables). A block of a huge page
// or more starts on a huge-page boundary and is marked for huge pages, so that
// filling it does not fault once per 4 KiB page; where the system declines,
// ordinary pages serve.
#pragma once

#include <cstddef>

namespace stormreach {

// Uninitialised memory for `bytes` bytes (at least one), or null when it
// cannot be had. Release it with std::free.
void* AllocateLargeBlock(std::size_t bytes);

// The same block with every byte 0 (at least one byte), or null. Fresh pages
// from the system come zeroed already, so a large block costs no filling
// pass here; its pages are faulted in by whoever first writes them. Release
// it with std::free.
void* AllocateZeroedBlock(std::size_t bytes);

}  // namespace stormreach
