// The top points of a channel mask: the cells where its channels begin,
// returned as points at the cells' reference points (lower-left corners),
// in scan order (rows from the north, columns from the west). Cells whose
// elevation is the DEM's nodata are never top points. The mask is on the
// DEM's geometry, 0 meaning "not in the mask"; it is only read.
#pragma once

#include <optional>

#include "dem/dem_type.h"
#include "grid/grid.h"
#include "table/vectors.h"

namespace stormreach {

// Mask cells hold D8 codes (1 east, counter-clockwise to 8 south-east) naming
// the next cell of their line. A top point is a coded cell into which no
// neighbour's code points and that has at most 2 occupied neighbours (value
// not 0; off the grid the mask's nodata counts). Values above 8 are no code:
// such a cell is no top point and points into no neighbour, though it
// occupies its place. A closed cycle of codes has no top point.
PointVectorType GetDirectionalTopPoints(I4Grid_type& mask, DEM_type& dem);

// Mask cells without direction: a top point is a cell above 0 whose mask
// neighbours (any value not 0) form a single run of at most 2 in the ring of
// its eight neighbours. Neighbours off the grid are passed over; a neighbour
// whose elevation is nodata breaks a run, and unless `doEdges` it keeps the
// cell from being a top point.
PointVectorType GetTopPoints(I4Grid_type& mask, DEM_type& dem,
                             std::optional<bool> doEdges = std::nullopt);

}  // namespace stormreach
