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

#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

struct FillHolesOptions {
  std::optional<float> max_size{};  // square map units; used when > 0; default 1000000
  std::optional<float> nodata{};    // default -9999
  std::optional<float> min_val{};   // default 0
};
void FillHoles(R4Grid_type& grid, const FillHolesOptions& options = {});

// The walk under FillHoles, for callers with their own rules and messages
// (the DEM's hole filling). A value is data when above `minimum`, or at it
// when `minimumIsData`; holes start at nodata..minimum and grow as above.
// Holes of `cellLimit` cells or more stay unfilled. Writes the settings
// (nodata, the minimum under `minimumLabel`, the area the limit stands for in
// whole square metres) and the count line ("No data holes encountered" or
// "Number of holes filled: "), and returns the
// number of holes filled, or -1 when the walked-cell mask cannot be had
// (reported under `source`; the grid is then unchanged). Leaves status alone.
struct HoleFillRules {
  float nodata = -9999.0f;
  float minimum = 0.0f;
  bool minimumIsData = false;
  int32_t cellLimit = 0;
  double limitArea = 0.0;  // cellLimit cells in square metres
  const char* minimumLabel = "  min_val        = ";
  const char* source = "FillHoles in Grid_Module";         // the operation
  const char* walkSource = "GetHoleSize contained in FillHoles in Grid_Module";
};
int32_t FillHoleCells(R4Grid_type& grid, const HoleFillRules& rules);

}  // namespace stormreach
