// The range of elevations the elevation shift can hold.
//
// A run moves every data cell down by one amount, so that the lowest lies a
// margin above 0 and 0 can mean "no data", and later rounds the positive
// elevations to the millimetre (times 1000, rounded, divided back), all in
// 4-byte reals. Both hold only within a range: subtracting (lowest - margin)
// must leave the lowest cell above 0, which fails once the spacing of 4-byte
// reals near the elevations exceeds the margin (elevations near 1e30 all
// come out 0, as if they had no data); and the highest shifted elevation
// times 1000 must stay finite (below about 3.4e35). A DEM outside that range
// is refused before anything is shifted, never turned into nodata or infinity.
#pragma once

#include <optional>
#include <string_view>

namespace stormreach {

// The amount to subtract from every data cell, lowest - margin, when the
// elevations from `lowest` to `highest` survive the shift and the rounding;
// otherwise reported under `source` (naming the range) and nullopt. With no
// data cell at all (lowest above highest) there is nothing to hold and the
// amount is given as computed.
std::optional<float> ElevationShiftFor(float lowest, float highest, float margin, std::string_view source);

// The largest shifted elevation whose millimetre rounding stays finite.
inline constexpr float kLargestRoundedElevation = 3.4e35f;

}  // namespace stormreach
