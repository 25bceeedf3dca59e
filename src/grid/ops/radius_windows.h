// Grids built by sliding a circular window (a radius in metres) over every
// cell of a grid: the focal maximum, the focal mean and the distance to the
// nearest positive cell. The input is read only; the result is a new grid on
// the input's header (in memory or in a scratch file, as CreateGrid decides).
// The window of cell (col, row) is the square of half-width m cells around it,
// clipped to the grid, of which a disc takes part (each operation says which).
#pragma once

#include "grid/grid.h"

namespace stormreach {

// Focal maximum. n = the whole part of distance / max(dx, dy) (the larger
// side as a 4-byte real), m = n + 1, disc i^2 + j^2 <= m^2. Each data cell
// gets the largest of its window's values times their disc weights (1 inside,
// 0 outside), so a window that holds a position outside the disc never gives
// less than 0; nodata neighbours take part with their value. Nodata cells keep
// their value. Any cell shape.
R4Grid_type maxWindowR4(R4Grid_type& grid, double distance);

// Focal mean of the data values within the disc i^2 + j^2 <= r^2, r =
// distance / cellsize, summed in window order in 4-byte arithmetic; nodata
// cells stay nodata. `result` is released and made anew. Cells that are not
// square ("meanWindowR4 requires square cells") leave the input's status -1
// and the result uncreated.
void meanWindowR4(R4Grid_type& grid, double distance, R4Grid_type& result);

// For every cell, the cell size times the distance in cells to the nearest
// positive input cell whose disc i^2 + j^2 <= (h + 1)^2 (h = the whole part
// of distance / cellsize) holds it: 0 at positive cells, 1e30 where no disc
// reaches (1e30 x cell size in a square window's corners outside the disc).
// Cells that are not square ("distanceTo requires square cells") leave the
// input's status -1 and give an uncreated grid.
R4Grid_type distanceTo(I4Grid_type& grid, double distance);

}  // namespace stormreach
