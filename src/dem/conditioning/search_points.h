// Points (channel heads, mapped initiation points) turned into forced
// channel-initiation cells: each point marks one cell of the initiation mask
// with 3. Within half a cell of search radius that is the cell nearest the
// point; otherwise the cell of largest plan curvature in a square window of
// half-width nint(radius / cell size) around it (ties to the north, then the
// west), optionally only among cells not lower than the point.
#pragma once

#include <cstdint>
#include <optional>

#include "dem/dem_type.h"
#include "grid/grid.h"
#include "table/vectors.h"

namespace stormreach {

inline constexpr int8_t kInitiationForced = 3;

// `marks` shares the DEM's geometry. A point outside the marks' box of
// reference points is passed over; so, in the window search, is a point
// where the elevation reads exactly 0. `count` gains 1 for every point that
// marked a cell. The window search needs the plan curvature (and the
// elevations): a grid without data is read first, and when that read fails
// the call returns -1 with nothing marked; otherwise 0.
int32_t SearchAroundPoints(const PointVectorType& points, float radius, DEM_type& dem,
                           I1Grid_type& marks, int32_t& count,
                           std::optional<bool> lookAbove = std::nullopt);

}  // namespace stormreach
