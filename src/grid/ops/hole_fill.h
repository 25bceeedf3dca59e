// Filling holes in a real grid. A hole is an 8-connected patch of cells at or
// below min_val, started from a cell in nodata..min_val and grown through
// neighbours above nodata - 1 and at most min_val. A hole of fewer than
// max_size / s^2 cells (s the larger of dx and dy) that does not touch the
// grid's edge and has a bordering data cell (above min_val) is filled with
// its lowest bordering value; the cells of every other hole become nodata.
// A cell that already holds nodata - 1 counts as walked: it joins no hole and
// ends as nodata. The `nodata` argument, not the grid's, decides.
//
// Walked cells are remembered in a mask of their own, not by a marker value,
// so any nodata works (nodata - 1 equals nodata in 4-byte reals from 2^24 on).
// Settings and the number of holes filled are logged. status -1 on entry, 0 at
// the end. Works in memory on the flat array, on disk cell by cell.
#pragma once

#include <optional>

#include "grid/grid.h"

namespace stormreach {

struct FillHolesOptions {
  std::optional<float> max_size{};  // square map units; used when > 0; default 1000000
  std::optional<float> nodata{};    // default -9999
  std::optional<float> min_val{};   // default 0
};
void FillHoles(R4Grid_type& grid, const FillHolesOptions& options = {});

}  // namespace stormreach
