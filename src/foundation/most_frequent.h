// The most frequent value of an array of 4-byte integers, counting only
// positive values (0 and below, such as -9999, are nodata here).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace stormreach {

// `result` receives every value that shares the highest count, ascending; it
// is left empty when the input holds no positive value, or when the counts
// over the span of its positive values cannot be had (then a console line says
// so). Time and memory grow with that span, not with the number of values.
void Mode(std::vector<int32_t>& result, std::span<const int32_t> input);

}  // namespace stormreach
