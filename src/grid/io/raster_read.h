// Reading raster files (.flt or .int body with its .hdr and optional .prj)
// into typed grids.
#pragma once

#include <optional>
#include <string_view>

#include "grid/grid_header.h"

namespace stormreach {

struct ReadGridOptions {
  // The grid covers this grid's extent on the file's cell lattice; cells the
  // file does not reach hold -9999.
  const Grid_header* clipGrid = nullptr;
  std::optional<bool> onDisk = std::nullopt;      // keep the values in a scratch file
  std::optional<bool> cellAccess = std::nullopt;  // leave an on-disk grid in cell access
};

// Fills `grid` (one of the six typed grids; its dynamic type decides) from the
// raster `fileName`, given with or without ".flt"/".FLT" (real grids) or
// ".int"/".INT" (integer grids). Whatever the grid held is destroyed once the
// body and its element type are known. The grid keeps its own nodata, units and
// fromFeet: the header file's nodata value is not applied. status: 0 after a
// complete read, -1 after a reported failure.
void ReadGrid(Grid_header& grid, std::string_view fileName, const ReadGridOptions& options = {});

}  // namespace stormreach
