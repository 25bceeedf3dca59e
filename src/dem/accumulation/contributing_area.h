// D-infinity contributing area with channel initiation.
//
// In: a DEM whose `aspect` holds D-infinity flow angles (radians clockwise
// from north; negative: no direction), its `grad` and `plan` grids, and a
// check grid of initiation codes on the same geometry:
//   v > 0, v != 1   area threshold in cells, not yet reached
//   1.0             forced channel head
//   -1 < v <= 0     no initiation (0), or the channel codes:
//   -0.1            channel cell (a head, or a cell taking a channel's whole flow)
//   -0.2            channel cell whose whole flow went to one receiver
//   -0.3            channel cell whose whole flow its other receiver is to take
//   v <= -1         -L: the threshold was reached upslope, L metres of flow
//                   since then, less than the minimum length
// Out: `accum`, the contributing area in cells (each cell counts 1 for itself
// and passes to each receiver the share of its area that its angle gives),
// the check grid turned into channel codes, and, outside the D8-tracing mode,
// channel cells' aspects turned onto the single receiver they were routed to.
// A cell is done once its `accum` is not 0; cells whose aspect is the aspect
// grid's nodata should hold `accum`'s nodata so that no walk starts there.
//
// Settings read: the run's decay (`decayConductivity` ...), initiation
// criteria and `usePreferentialFlow` (the D8-tracing mode); minShare, maxShare and planThreshold of
// AccumulationState(). Walks keep their path on an explicit stack, so basins
// of any size need no deep call stack.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

struct ContributingAreaGrids {
  DEM_type& dem;
  R4Grid_type& checkGrid;
  R8Grid_type& accum;
  // Largest number of cells a walk's stack may hold: a walk that would grow
  // beyond it (or cannot get the memory) ends with a report (code 200), the
  // cells done so far keeping their areas.
  int64_t holdCellLimit = std::numeric_limits<int32_t>::max();
};

// Walks from (col, row): the contributing area of that cell and of every cell
// upslope of it not yet done. recordHeads (default false) also records each
// channel head found in the run settings' head grid and list.
void dparea1_con(ContributingAreaGrids& grids, int32_t col, int32_t row,
                 std::optional<bool> recordHeads = std::nullopt);

// A walk from every cell whose area is still exactly 0, row by row.
void AccumulateContributingArea(ContributingAreaGrids& grids, bool recordHeads);

// Marks a channel head: the check grid becomes -0.1 there; with recordHeads
// also 1.0 in the head grid and an entry in the head list. False when the
// head list could not grow (reported).
bool MarkChannelHead(ContributingAreaGrids& grids, int32_t col, int32_t row, bool recordHeads);

// Decides where the channel cell (childCol, childRow) with code `childCode`
// sends its flow, seen from its receiver (col, row) that gets `share` of it:
// `fromReceiver` is the D8 code of the step from the receiver to the child,
// `childOther` the child's other receiver (D8 code from the child, < 1 for
// none). Routing it whole sets the child -0.2, the receiver -0.1, the child's
// aspect onto the receiver (outside the D8-tracing mode) and share to 1;
// leaving it to the other receiver sets the child -0.3.
void RouteChannelCell(ContributingAreaGrids& grids, int32_t childCol, int32_t childRow,
                      int32_t col, int32_t row, int32_t fromReceiver, int32_t childOther,
                      float childCode, double& share);

}  // namespace stormreach
