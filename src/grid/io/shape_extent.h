#pragma once
// Raster headers over the bounding box of a shapefile, on a DEM's cells.
//
// Only the bounding box of the .shp main-file header is read. A caller sees a
// failure as a header whose ncols and nrows are not set (reported into
// `record`).

#include <optional>
#include <string>
#include <string_view>

#include "foundation/messages.h"
#include "grid/grid_header.h"

namespace stormreach {

// Fills newGrid, which must not have its size set yet; a box that does not
// overlap the DEM is refused.
void GetShapefileExtent(Grid_header& newGrid, const Grid_header& dem,
                        std::string_view shapefileName, ErrorRecord& record,
                        std::optional<double> bufferDistance = std::nullopt);

// Returns a new header over the box; no overlap test, but a box that yields no
// cell is reported and leaves the size unset.
Grid_header ExtentFromShapefile(std::string_view shapefileName, const Grid_header& dem,
                                ErrorRecord& record,
                                std::optional<double> bufferDistance = std::nullopt);

}  // namespace stormreach
