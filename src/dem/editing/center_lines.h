// Centre lines of a water mask: the stages of BuildMask that find the middle
// of each water body (water_mask_classes.h has the working set).
//
// Seeding and tracing read the distance to the edge: its gradient is small
// along the ridge of the distance surface, the middle of the water body, and
// near 1 on the flanks. Local minima of the gradient seed lines, and a trace
// walks from every seed and every end of a line toward the neighbour of
// lowest gradient, never back and never across the water body toward a bank,
// until it leaves the reach of the distances or meets another line.
//
// The repair then clears the marks the traces left, gives channels one or two
// cells wide (all edge cells, where nothing can seed) a line by pattern rules,
// bridges one-cell gaps, joins pieces that one cell separates, drops pieces
// smaller than the minimum patch size and joins the rest where the zones near
// the middle of the water body meet. Every `centerLine` cell of 1 or more is
// then a centre-line cell.
//
// Directions are the D8 codes 1 east .. 8 south-east (grid/directions.h).
#pragma once

#include <cstdint>
#include <vector>

#include "dem/editing/water_mask_classes.h"

namespace stormreach {

// Fills `maxDist`, `descentDir`, `maskSlope` and `centerLine` (seeds and
// traces) from `distToEdge`; `maskSlope` is released again at the end.
void SeedAndTraceCenterLines(WaterMaskWork& work, float maxGrad);

// The fan of directions a trace heading in direction `fan` (1..8) may take
// next: the direction itself, its two neighbours and the two at right angles;
// `fan` 9 gives all eight directions.
inline constexpr int32_t kAllDirectionsFan = 9;

// The next step of trace `traceId` from (col, row) among the fan of `fan`:
// the candidate of lowest gradient that is still in the water body's reach,
// not a cell this trace marked, and not at right angles to the descent
// direction at (col, row). 0 stops the trace: a candidate out of reach or on
// a line ends the search at once.
int32_t NextCenterStep(WaterMaskWork& work, int32_t col, int32_t row, int32_t fan,
                       int32_t traceId);
// The same over all eight directions, for the first step from a lone seed.
int32_t FirstCenterStep(WaterMaskWork& work, int32_t col, int32_t row, int32_t traceId);

// Repairs and connects the lines of `centerLine` (uses `distToEdge` and
// `minPatchCells`). Writes "Connecting disconnected patches, first pass" and
// "Connecting disconnected patches, 2nd pass".
void RepairCenterLines(WaterMaskWork& work);

// Gives `label` to every cell of value 1 that is 8-connected to (col, row),
// the cell itself included. An explicit stack keeps the depth off the call
// stack, whatever the size of the patch.
void LabelPatch(I4Grid_type& centerLine, int32_t col, int32_t row, int32_t label);

// LabelPatch that also records the cells it labels while at most
// `minPatchCells` have been recorded: `count` ends at the patch size or at
// minPatchCells + 1, whichever is smaller, and a patch smaller than
// `minPatchCells` is recorded whole in `cols` and `rows`.
void LabelPatchListed(I4Grid_type& centerLine, int32_t col, int32_t row, int32_t label,
                      int32_t minPatchCells, int32_t& count, std::vector<int32_t>& cols,
                      std::vector<int32_t>& rows);

}  // namespace stormreach
