// Rasterizing: vector features burned into grids, and per-feature summaries
// of grids.
//
// Lines (rasterize_lines.cpp) are walked cell by cell with the system's one
// line walk (table/line_walk.h): every crossed cell takes the line's value,
// or, in direction mode, the code of the move that leaves it (1 east, then
// counter-clockwise to 8 south-east; rows grow southward). The first line
// burned into a cell keeps it in value mode.
//
// Polygons (rasterize_polygons.cpp, polygon_geometry.cpp) are burned by an
// edge walk that sums, per boundary cell, the fraction of the cell lying
// inside the polygon, then by a flood fill seeded just inside the boundary;
// empty cells that no seed reaches (a polygon that encloses the grid, or
// whose boundary crosses it in straight lines) are filled where their
// centres lie inside the polygon. By default every boundary cell the edge
// walk crosses is burned, whatever its summed coverage. With the halfCover
// option, once an interior was filled, a boundary cell is burned only when
// its summed coverage is at least one half (a cell covered exactly one half
// is burned) and is left 0 below that; a polygon too small to fill an
// interior keeps all its boundary cells. 0 marks every cell outside, so a
// polygon's value is never 0. Rings are
// walked so that the polygon lies on their right (outer rings clockwise,
// holes counter-clockwise); a polygon whose outer ring is stored
// counter-clockwise is walked reversed.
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

// ---------------------------------------------------------------- polygons

struct RasterizePolyOptions {
  std::optional<int32_t> ival{};               // one value for every polygon
  std::optional<bool> IDout{};                 // burn the polygons' IDs
  std::optional<std::string> fieldName{};      // field whose value is burned
  std::optional<std::string> IDfieldName{};    // becomes the table's ID field
  std::optional<int32_t> SingleValue{};        // burn only polygons with this ID
  const Grid_header* gridTemplate = nullptr;   // igrid is created on it, all 0
  std::optional<double> bufferDistance{};      // widen (SingleValue only)
  std::optional<bool> skipZeroID{};
  std::optional<bool> snapVertices{};          // with a template: vertices to cell corners
  std::optional<bool> halfCover{};             // boundary cells need coverage >= 0.5 (after a fill)
  std::optional<int64_t> firstRecord{};
  std::optional<int64_t> lastRecord{};
  const std::vector<int32_t>* recordValues = nullptr;  // value of record r at [r - 1]
  std::optional<bool> debugRasters{};          // with the debug switch on: rasters and a pause
};

// Burns polygons into igrid (an R4, I8 or I4 grid). Without a template, igrid
// must exist and the polygons are burned over its content (fills never cross
// a non-zero cell). The status of `polys` is 0 on success, -1 on failure.
void RasterizePoly(PolyVectorType& polys, R4Grid_type& igrid, const RasterizePolyOptions& options = {});
void RasterizePoly(PolyVectorType& polys, I8Grid_type& igrid, const RasterizePolyOptions& options = {});
void RasterizePoly(PolyVectorType& polys, I4Grid_type& igrid, const RasterizePolyOptions& options = {});

// ---------------------------------------------------------------- summaries

// Mean downslope direction (radians clockwise from north, 0 .. 2 pi) of the
// aspect cells inside each polygon, stored as the polygon's value. Cells with
// a negative aspect or nodata do not count; a polygon whose directions cancel
// (or that has none) gets -9999.
void getAspect(PolyVectorType& polys, R4Grid_type& aspect);

// The values of `grid` inside polygon `ipoly`, ascending (nodata left out),
// with optionally the paired grid's values and the cells' columns and rows
// in the same order. The outputs given are cleared at entry and stay empty
// (nullopt) when the polygon's box reaches past the grid or rasterizing fails.
struct GetCDFOptions {
  R4Grid_type* pairGrid = nullptr;
  std::optional<std::vector<float>>* pairValues = nullptr;   // with pairGrid
  std::optional<std::vector<int32_t>>* cellCols = nullptr;   // given together
  std::optional<std::vector<int32_t>>* cellRows = nullptr;
};
void GetCDF(PolyVectorType& polys, int64_t ipoly, R4Grid_type& grid,
            std::optional<std::vector<float>>& cdf, const GetCDFOptions& options = {});

// For every cell within `radius` (map units, rounded up to whole cells) of a
// line: the ID of the nearest line (idGrid) and the distance to its nearest
// cell (distGrid); on equal distances the line cell met first row by row
// wins. Cells out of reach hold idGrid's nodata (the template's) and -9999,
// distGrid's nodata. Line ends that touch another line with two or more
// cells are handed to that line first when it dominates their surroundings.
struct IDDistanceOptions {
  I4Grid_type* lineGrid = nullptr;  // receives the line grid after end tidying
  std::optional<std::string> flagField{};
  std::optional<int32_t> flagValue{};
  std::optional<std::string> lengthField{};
  std::optional<std::string> priorityField{};
};
void ID_distance(LineVectorType& lines, float radius, const Grid_header& gridTemplate,
                 I4Grid_type& idGrid, R4Grid_type& distGrid, const IDDistanceOptions& options = {});

}  // namespace stormreach
