// Masking a grid by another grid: every cell of the grid that the mask marks
// as removed (the mask holds its own nodata there, as its class's nodata
// getter gives it; 0 for a 1-byte mask) becomes the grid's nodata. Only the
// grid being masked changes.
//
// By row (XXMaskByRow): the two grids have the same numbers of columns and
// rows and cells match by column and row; any of the six grid classes is a
// mask. One row buffer per grid per call; on disk one record per row.
//
// With a buffer (XXMaskWithBuffer): the mask (4- or 8-byte integers) is looked
// up at each grid cell's lower-left corner; a cell on a mask nodata cell is
// removed only when the mask holds no data within a disc of R = n + 1 mask
// cells about that cell, n being bufferDistance / max(mask dx, dy) rounded
// (halves away from zero). The window about a cell is clipped to the mask; a
// cell is removed when every value of its window, weighted 1 inside the disc
// and 0 outside, equals the mask's nodata (so with a nodata of 0: when no mask
// cell of the disc holds data).
//
// Dispatch (XXMask): by row when the dimensions agree and no buffer of a grid
// cell or more is asked for; with a buffer when bufferDistance rounds to at
// least one cell of the grid (max(dx, dy)); otherwise cell by cell by map
// position, looking the mask up at each cell's lower-left corner.
//
// Every member leaves status 0 after a completed pass and -1 after a failure
// (the dispatchers leave what the path they took left).
#pragma once

#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

void R4MaskByRow(R4Grid_type& grid, Grid_header& maskGrid);
// maskValue, when given, marks the removed cells instead of the mask's nodata
// (converted to the mask's class: integers truncated, 2- and 1-byte cut).
void R8MaskByRow(R8Grid_type& grid, Grid_header& maskGrid,
                 std::optional<float> maskValue = std::nullopt);
void I4MaskByRow(I4Grid_type& grid, Grid_header& maskGrid);
void I8MaskByRow(I8Grid_type& grid, Grid_header& maskGrid);

void R4MaskWithBuffer(R4Grid_type& grid, Grid_header& maskGrid, double bufferDistance);
void I4MaskWithBuffer(I4Grid_type& grid, Grid_header& maskGrid, double bufferDistance);
void I8MaskWithBuffer(I8Grid_type& grid, Grid_header& maskGrid, double bufferDistance);

// The cell-by-cell path accepts 4- and 8-byte integer masks (R4Mask), 4-byte
// real and 8-byte integer masks (I4Mask, I8Mask). I8Mask reports under
// I4Mask's name.
void R4Mask(R4Grid_type& grid, Grid_header& maskGrid,
            std::optional<double> bufferDistance = std::nullopt);
void I4Mask(I4Grid_type& grid, Grid_header& maskGrid,
            std::optional<double> bufferDistance = std::nullopt);
void I8Mask(I8Grid_type& grid, Grid_header& maskGrid,
            std::optional<double> bufferDistance = std::nullopt);

}  // namespace stormreach
