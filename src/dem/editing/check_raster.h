// Where the DEM edits put their check rasters: in the DEM's data folder (the
// scratch folder when the DEM has none) under a fixed base name, and never
// over one of the DEM's own elevation rasters.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "dem/dem_type.h"

namespace stormreach {

// The name (without extension) under which a check raster is written, or ""
// (with a message) when it would name the DEM's elevation raster or one of
// `otherInputs` (rasters the caller is reading).
std::string CheckRasterName(const DEM_type& dem, std::string_view base,
                            std::span<const std::string> otherInputs = {});

}  // namespace stormreach
