// Buffering positive cells: every cell within a distance of a source (a cell
// greater than 0) is filled. The distance becomes a reach in cells,
// q = distance / cell side; a cell at column offset i and row offset j from a
// source lies within it when i^2 + j^2 <= q^2, and the window searched about a
// source has the half-width of q rounded (halves away from zero), at least 1,
// clipped to the grid. Sources are found in one scan, rows from the top and
// columns from the left, and a filled cell is never positive while the scan
// runs, so it never becomes a source.
//
// Fixed-value mode: a cell holding exactly 0 within reach takes the marker,
// -value for a positive value and the value itself otherwise.
// Nearest-label mode (4-byte integers, value absent or 0): a cell that is not
// positive takes minus the label of the nearest source (by offset length in
// cells; on a tie the source scanned first), nodata cells included.
// 4-byte integer grids end with a sign step (SetPositiveI4: every cell other
// than the nodata value takes its magnitude); with a positive value, cells
// holding -value finally take value.
//
// A grid without a positive cell is reported ("Grid has no values greater than
// zero") and left unchanged. Neither member sets a status of its own; after a
// failure the status is -1.
#pragma once

#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

// Cell side: the larger of dx and dy.
void buffer(I4Grid_type& grid, double distance, std::optional<int32_t> value = std::nullopt);
// Cell side: the header's cellsize. Fixed-value mode, no sign step.
void buffer(I8Grid_type& grid, double distance, int64_t value);
void bufferR4(R4Grid_type& grid, double distance, float value);

}  // namespace stormreach
