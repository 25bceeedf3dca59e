// Rasterizing: vector features burned into grids, and per-feature summaries
// of grids.
//
// Lines (rasterize_lines.cpp) are walked cell by cell with the system's one
// line walk (table/line_walk.h): every crossed cell takes the line's value,
// or, in direction mode, the code of the move that leaves it (1 east, then
// counter-clockwise to 8 south-east; rows grow southward). The first line
// burned into a cell keeps it in value mode.
//
// Polygons (rasterize_polygons.cpp, polygon_edges.cpp, polygon_fill.cpp) are
// burned by an edge walk that sums, per boundary cell, the fraction of the
// cell lying inside the polygon, then by a flood fill seeded just inside the
// boundary. A cell is inside when its summed coverage reaches one half (the
// halfCover option: when it exceeds one half). 0 marks every cell outside, so
// a polygon's value is never 0. Rings are walked so that the polygon lies on
// their right (outer rings clockwise, holes counter-clockwise); a polygon
// whose outer ring is stored counter-clockwise is walked reversed.
//
// The summaries burn polygons or lines into work grids and read grids over
// them: circular aspect means per polygon (polygon_stats.cpp), the sorted
// values of a grid inside one polygon, and the nearest line with its distance
// for every cell (line_distance.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "table/vectors.h"

namespace stormreach {

// ---------------------------------------------------------------- lines

struct RasterizeOptions {
  std::optional<int32_t> burnValue{};      // one value for every line cell
  std::optional<bool> useRecordNumber{};   // burn each line's record number
  const Grid_header* gridTemplate = nullptr;  // geometry and nodata of the new grid
  std::optional<float> bufferDistance{};   // widen the burned cells (map units)
  std::optional<std::string> flagField{};  // integer field selecting the lines ...
  std::optional<int32_t> flagValue{};      // ... whose value equals this
  std::optional<double> xOffset{};         // added to every vertex (given together)
  std::optional<double> yOffset{};
  std::optional<bool> directionCodes{};    // burn direction codes instead of values
  std::optional<bool> reverse{};           // walk each part from its last vertex
  std::optional<std::string> lengthField{};    // real field: longer lines burn first
  std::optional<std::string> priorityField{};  // int field: > 0 first, then 0; < 0 never
  std::optional<bool> onDisk{};            // the new grid in a scratch file
};

// Burns the lines into a new grid `igrid` (0 where no line passes). Without a
// template the grid takes the geometry stored with the lines. The status of
// `lines` is -1 during the call and after a failure, 0 on success; `igrid`'s
// status is 0 after success. Without burnValue, lines with an ID field burn
// their ID and lines without one burn 1.
void Rasterize(LineVectorType& lines, I4Grid_type& igrid, const RasterizeOptions& options = {});

// The cells of one step (x1, y1) -> (x2, y2), clipped to igrid's extent:
// each cell still holding 0 takes `value`. Cells outside the grid are skipped.
void RasterizeSegment(I4Grid_type& igrid, double x1, double y1, double x2, double y2,
                      int32_t value);
// Direction mode: every cell of the step up to the one before its end takes
// the code of the move to the next cell (overwriting); the end cell takes the
// last move's code only while it holds 0. A step inside one cell gives that
// cell, while 0, the code nearest the step's own direction.
void RasterizeSegmentDirections(I4Grid_type& igrid, double x1, double y1, double x2, double y2);

// The direction code (1 east .. 8 south-east, counter-clockwise) of a move by
// one cell; 0 for no move or a move longer than one cell.
int32_t MoveDirectionCode(int32_t dcol, int32_t drow);

}  // namespace stormreach
