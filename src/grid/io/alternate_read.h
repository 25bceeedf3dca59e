#pragma once
// A second pair of .hdr/.flt readers with a smaller keyword set.
//
// They read only NCOLS, NROWS, XLLCORNER/XMIN, YLLCORNER/YMIN, CELLSIZE and
// NODATA (not NODATA_VALUE), no file type, bit depth or projection.

#include <optional>
#include <string>
#include <string_view>

#include "grid/grid.h"
#include "grid/grid_header.h"

namespace stormreach {

// Reads fileName + ".hdr". The result's status is 0 when the corner, the cell
// size and both counts were read and describe a grid (counts of at least 1, a
// positive cell size) and every keyword's value stood alone on its line (or
// alone on the next line holding one, after a keyword alone), -1 otherwise
// (nothing reported; OpenR4Grid reports a value not alone, naming its line).
Grid_header ReadHdrFile(std::string_view fileName);

struct OpenR4GridOptions {
  const Grid_header* clipGrid = nullptr;  // extent to read, one cell larger right and top
  std::optional<bool> zeroToNodata{};       // cells exactly 0 become nodata
  std::optional<float> nodata{};            // default: the header's NODATA, else -9999
  std::optional<bool> onDisk{};
};

// Reads fileName + ".flt" (4-byte reals, no extension removed), in the byte
// order its header declares (BodyByteOrder, raster_header.h). The result's
// status: 0 after a complete read, -2 when the clip grid and the file do not
// overlap, -1 after any other failure.
R4Grid_type OpenR4Grid(std::string_view fileName, const OpenR4GridOptions& options = {});

}  // namespace stormreach
