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

}  // namespace stormreach
