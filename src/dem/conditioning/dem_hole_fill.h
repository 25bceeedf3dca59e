// Closing small gaps in a DEM's elevations before it is conditioned.
//
// A hole is an 8-connected patch of cells without a usable elevation: nodata
// (NaN reads as nodata), or a value below the minimum elevation. A hole that
// lies wholly inside the grid, has a usable cell on its rim and holds fewer
// cells than the area limit allows takes the lowest elevation of its rim;
// every other hole ends as nodata, its cells below the minimum included. The
// walks use explicit fronts and stacks, so a hole of any size is safe.
#pragma once

#include <optional>

#include "dem/dem_type.h"

namespace stormreach {

struct DEMFillHolesOptions {
  std::optional<float> max_size{};  // square metres; used when > 0, else 1.0e6
  std::optional<float> nodata{};    // default: the elevation grid's own
  std::optional<float> min_elev{};  // default 0
};

// Works in place on `dem.elev`, logging the settings and the number of holes
// filled. status 0 on success; -1 when the grid cannot be switched to cell
// access or its walk cannot be set up (reported; nothing is changed).
void FillHoles(DEM_type& dem, const DEMFillHolesOptions& options = {});

}  // namespace stormreach
