// Regions of a real grid at or above a threshold. Regions are 8-connected
// (cells touching at a corner belong to one region) and are walked on heap
// lists, never by recursion, so a region may be as large as the grid.
#pragma once

#include <optional>

#include "grid/grid.h"

namespace stormreach {

struct FlagThresholdOptions {
  // Regions of fewer than minSize / max(dx, dy) cells (truncated, at least 1)
  // are dropped.
  std::optional<float> minSize{};
  // Kept regions are widened by this distance (buffer with the value 1).
  std::optional<float> bufferDistance{};
};
// Fills `flags` (made anew on the grid's geometry, nodata -1): 1 for cells of
// kept regions (and, with a buffer, data cells within the distance of one);
// -1 for every other cell without a buffer, for nodata cells only with one
// (the other data cells then hold 0). Logs "Delineating blobs". The grid's
// status is -1 on entry and 0 on success.
void FlagThreshold(R4Grid_type& grid, I4Grid_type& flags, float threshold,
                   const FlagThresholdOptions& options = {});

// Recodes the grid in place: cells below the threshold become nodata; with
// minArea / cellsize^2 rounding to n >= 1 cells, patches of at most n cells
// become nodata and the kept patches 0.0; with bufferDistance / cellsize
// rounding to u >= 1 as well, the kept patches become 1.0 and nodata cells
// within bufferDistance of a patch cell that borders nodata become 2.0.
// Refused (grid unchanged, status -1): a nodata of 0 or above (the marks 0.0,
// 1.0 and 2.0 and the positive cells must differ from it) and a threshold
// of 0 or less. status -1 on entry, 0 after a run.
void greaterThanR4(R4Grid_type& grid, float threshold, double minArea, double bufferDistance);

}  // namespace stormreach
