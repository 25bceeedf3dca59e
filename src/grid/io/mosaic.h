#pragma once
// Merging raster files into one 4-byte real grid.
//
// The mosaic covers the union of the files' extents on their common cell size,
// or the geometry of a template header. Each data cell of a file goes to the
// mosaic cell that holds its lower-left corner; where files overlap, the
// larger value, the smaller value or the mean (default) is kept.

#include <optional>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "grid/grid_header.h"

namespace stormreach {

struct MosaicR4Options {
  const Grid_header* templateHeader = nullptr;  // geometry and nodata of the mosaic
  // The first rule argument given decides: useMax, then useMin, then useMean.
  std::optional<bool> useMax{};
  std::optional<bool> useMin{};
  std::optional<bool> useMean{};
  std::optional<bool> onDisk{};
};

// Returns the mosaic; its status is 0 when built and -1 (or CreateGrid's
// status) otherwise. A file that cannot be read in the merge stops it: the
// cells placed so far stay and the status is -1. An empty list is reported
// (status -1), with or without a template, as are files of different cell
// sizes without a template, and a mosaic whose cells are no larger than the
// placement tolerance (1e-8 map units), in which no cell can be placed where
// it belongs. A file cell's corner within that tolerance beyond the mosaic's
// edges (round-off in a header) is placed in the edge cell.
R4Grid_type MosaicR4(const std::vector<std::string>& fileNames,
                     const MosaicR4Options& options = {});

}  // namespace stormreach
