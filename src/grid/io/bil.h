#pragma once
// BIL rasters (band interleaved by line, one band of signed bytes).
//
// The BIL header names the centre of the upper-left cell (ulxmap, ulymap),
// where the .hdr of .flt/.int rasters names the grid's lower-left corner.
// Coordinates are written as the grid holds them (metres after a feet
// conversion). The .prj beside the header goes with it, as for .flt rasters:
// the grid's projection text, or an earlier file removed when it has none.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "grid/grid.h"
#include "grid/grid_header.h"

namespace stormreach {

// Writes fileName + ".hdr" and its .prj (a name ending in ".hdr" names the
// same file; a ".hdr" elsewhere in the name is part of it). Without nbits the last line is
// "nbits 8". Reports a header it cannot create, and a name longer than 256
// characters (never cut to another file's name); sets no status.
void writeBILheader(const Grid_header& grid, std::string_view fileName,
                    std::optional<int32_t> nbits = std::nullopt);

// Writes the header (with its .prj) and fileName + ".bil", one row of ncols
// bytes per record, top row first. They replace an earlier set together, once
// all are complete: grid.status is -1 when any could not be written (and
// nothing is replaced), and otherwise left as it was.
void writeBIL(I1Grid_type& grid, std::string_view fileName);

// Fills header from fileName + ".hdr" (and fileName + ".prj" when present),
// the name taken as by writeBILheader. header.status: 0 on success, -1 after
// a reported failure: a missing file, a value that does not convert, or a
// header without columns, rows or a positive cell width and height (an empty
// file among them), which describes no grid.
void ReadBILHeader(Grid_header& header, std::string_view fileName);

// Classifies inGrid by ascending thresholds (class k: above threshold k-1 up
// to and including threshold k; nodata and values above the last threshold:
// 0) and writes the classes as an 8-bit BIL raster. Failures are reported.
void Reclassify(R4Grid_type& inGrid, std::span<const float> thresholds,
                std::string_view fileName);

}  // namespace stormreach
