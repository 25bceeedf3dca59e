// Clones, copies and in-place grid-by-grid arithmetic of the typed grids.
//
// A clone fills a second grid of the same element type with the grid's
// header (geometry, nodata, units, feet flag, provenance, projection lines)
// and values, without padding, in memory or on disk. A copy overwrites the
// values of a grid of the same extent. The in-place operations change a 4-byte
// real grid cell by cell with another one's values.
//
// Grids on disk are worked one row record at a time; an on-disk source is left
// in row access.
#pragma once

#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

// Makes `target` a clone of `grid`. `onDisk` chooses where the target keeps
// its values; absent, it goes where the grid is. Whatever the target held
// before is destroyed first (its scratch file deleted). Target status: 0 on
// success; after a failure the status CreateGrid left, or -1.
void cloneR4(R4Grid_type& grid, R4Grid_type& target, std::optional<bool> onDisk = std::nullopt);
void cloneR8(R8Grid_type& grid, R8Grid_type& target, std::optional<bool> onDisk = std::nullopt);
void cloneI4(I4Grid_type& grid, I4Grid_type& target, std::optional<bool> onDisk = std::nullopt);
void cloneI8(I8Grid_type& grid, I8Grid_type& target, std::optional<bool> onDisk = std::nullopt);

// Every cell of `grid` := the cell of `other`, nodata cells included; the
// grid's header (its nodata too) is kept. The extents must match (dimensions
// equal, corner, far edges and cell sizes equal to a relative 1e-4), else
// "Grid extents do not match" and nothing is copied. status -1 on entry, 0
// when every row was copied; -1 when the extents differ or a row transfer failed.
void R4GridCopy(R4Grid_type& grid, R4Grid_type& other);
void I4GridCopy(I4Grid_type& grid, I4Grid_type& other);

// cell := cell x / + / - the other's cell. A nodata cell of the grid keeps its
// value; where only the other grid has nodata, the product becomes the grid's
// nodata while the sum and the difference keep the grid's value.
//
// Grids of equal ncols and nrows are combined cell by cell by position, with
// exact nodata tests. Grids of other dimensions are combined through the map
// point of each cell's lower-left corner (the other grid interpolated there,
// nodata outside it) with near-equality nodata tests (relative 1e-5).
// The grid's status is what its last row or cell store left (0 on success).
void MultiplyByGridR4(R4Grid_type& grid, R4Grid_type& other);
void AddGridR4(R4Grid_type& grid, R4Grid_type& other);
void SubtractGridR4(R4Grid_type& grid, R4Grid_type& other);  // grid minus other

}  // namespace stormreach
