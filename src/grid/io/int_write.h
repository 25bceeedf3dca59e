// Writing integer grids as .int rasters: a body of two's-complement integers,
// least significant byte first, top row first, a header of its own layout (no
// leading blanks, no provenance; corners and cell size with five decimals, or
// as many more as they need to read back) and the projection file as the
// .flt writers stage it (the grid's text, or an earlier one removed), all
// replaced together. fileName is given without extension.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/messages.h"
#include "grid/grid.h"

namespace stormreach {

// 8-byte body, header "FILETYPE I8" / "BITDEPTH 64"; a grid from feet is
// written in feet. grid.status: 0 when both files were written, -1 otherwise.
void WriteIntI8(I8Grid_type& grid, std::string_view fileName);

// 4-byte body, header "FILETYPE I4" / "BIT DEPTH 32"; as WriteIntI8.
void WriteIntI4(I4Grid_type& grid, std::string_view fileName);

// Any integer grid in its own width (1, 2, 4 or 8 bytes), header
// "FILETYPE  INT", coordinates as held. nodata: the argument when given, else
// the grid type's nodata. Every report goes into `record`, and grid.status
// tells the caller the outcome as for the other writers: 0 when every file
// was written and moved into place, -1 after any refusal or failure (a grid
// that is not an integer grid among them).
void WriteGridInt(Grid_header& grid, std::string_view fileName, ErrorRecord& record,
                  std::optional<float> nodata = std::nullopt);

}  // namespace stormreach
