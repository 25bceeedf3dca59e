#pragma once
// IDRISI rasters: a 2-byte integer image (.rst) with its documentation file
// (.rdc), whose texts describe a grid of D8 flow-direction codes.

#include <string>
#include <string_view>

#include "grid/grid.h"

namespace stormreach {

// Writes fileName + ".rst" and fileName + ".rdc", which replace an earlier
// pair together or not at all. Corners and resolution have three decimals, or
// as many more as they need to read back; a cell size no file can hold (not
// a positive number) is refused before anything is written. grid.status: 0
// when both files were written, -1 otherwise (reported through HandleError).
void WriterstI2(I2Grid_type& grid, std::string_view fileName);

}  // namespace stormreach
