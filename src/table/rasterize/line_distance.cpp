// Nearest-line distance: the lines burned into a line grid, line ends tidied
// where they run into another line, then every line cell spreads its line's
// ID and its distance over a circular window computed once.
#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/ops/grid_copy.h"
#include "grid/window_access.h"
#include "table/rasterize/rasterize.h"

namespace stormreach {

namespace {

const char* const kSource = "ID_distance in DataTableModule";
constexpr float kFar = 1.0e30f;           // not reached yet
constexpr float kNoDistance = -9999.0f;   // the distance grid's nodata

// The 16 cells on the border of the 5 x 5 block, as (column, row) offsets.
constexpr int32_t kOuterRing[16][2] = {{2, 0},  {2, -1}, {2, -2}, {1, -2}, {0, -2},  {-1, -2},
                                       {-2, -2}, {-2, -1}, {-2, 0}, {-2, 1}, {-2, 2}, {-1, 2},
                                       {0, 2},  {1, 2},  {2, 2},  {2, 1}};

// A line cell that ends against another line (one neighbour of its own, two
// or more of the other) joins the other line when the other one holds more
// of the ring two cells out. Read from a copy, so the scan order does not
// change the result.
void TidyLineEnds(I4Grid_type& lines) {
  const int32_t nc = lines.ncols, nr = lines.nrows;
  const std::vector<int32_t> copy = ExtractI4Window(lines, 1, nc, 1, nr);
  const auto at = [&](int32_t col, int32_t row) {
    if (col < 1 || col > nc || row < 1 || row > nr) return 0;  // outside counts for nothing
    return copy[static_cast<size_t>(row - 1) * static_cast<size_t>(nc) + static_cast<size_t>(col - 1)];
  };
  for (int32_t row = 1; row <= nr; ++row) {
    for (int32_t col = 1; col <= nc; ++col) {
      const int32_t u = at(col, row);
      if (u <= 0) continue;
      int32_t own = 0, other = 0, otherCount = 0;
      for (const Compass k : kAllCompass) {
        const int32_t v = at(col + ColStep(k), row + RowStep(k));
        if (v == u) {
          if (++own == 2) break;
        } else if (v > 0) {
          if (other == 0) {
            other = v;
            otherCount = 1;
          } else if (v == other) {
            ++otherCount;
          }
        }
      }
      if (own != 1 || otherCount < 2) continue;
      int32_t mine = 0, theirs = 0;
      for (const auto& d : kOuterRing) {
        const int32_t v = at(col + d[0], row + d[1]);
        mine += v == u;
        theirs += v == other;
      }
      if (theirs > mine) SetI4Cell(lines, col, row, other);
    }
  }
}

// Half-width of the window in cells: the radius in cells, rounded up.
int32_t WindowHalfWidth(float radius, float cellsize) {
  int32_t s = static_cast<int32_t>(radius / cellsize);
  if (std::fmod(radius, cellsize) > 0.0f) ++s;
  return std::max(s, 0);
}

}  // namespace

void ID_distance(LineVectorType& lines, float radius, const Grid_header& gridTemplate, I4Grid_type& idGrid,
                 R4Grid_type& distGrid, const IDDistanceOptions& o) {
  DestroyGrid(idGrid);
  DestroyGrid(distGrid);
  if (o.lineGrid) DestroyGrid(*o.lineGrid);
  I4Grid_type lineGrid;
  Rasterize(lines, lineGrid, {.gridTemplate = &gridTemplate, .flagField = o.flagField, .flagValue = o.flagValue,
                              .lengthField = o.lengthField, .priorityField = o.priorityField});
  // A missing field leaves the line grid empty or not made at all, and only
  // the lines' status tells.
  if (lines.status != 0 || lineGrid.status != 0 || !HasData(lineGrid)) {
    Report(kSource, "ERROR rasterizing input line shapefile");
    lines.status = -1;
    return;
  }
  TidyLineEnds(lineGrid);

  const float cellsize = static_cast<float>(gridTemplate.cellsize);
  const int32_t s = WindowHalfWidth(radius, cellsize), side = 2 * s + 1;
  std::vector<float> window(static_cast<size_t>(side) * static_cast<size_t>(side), kFar);
  for (int32_t j = -s; j <= s; ++j)
    for (int32_t i = -s; i <= s; ++i)
      if (i * i + j * j <= s * s)
        window[static_cast<size_t>((j + s) * side + (i + s))] = std::sqrt(static_cast<float>(i * i + j * j)) * cellsize;

  CreateGrid(idGrid, {.gridTemplate = &gridTemplate});
  CreateGrid(distGrid, {.gridTemplate = &gridTemplate, .nodata = kNoDistance, .initialValue = kFar});
  if (idGrid.status != 0 || distGrid.status != 0) {
    Report(kSource, "CreateGrid failed for the ID or distance grid");
    lines.status = -1;
    return;
  }
  const int32_t nc = lineGrid.ncols, nr = lineGrid.nrows;
  const bool inMemory = !idGrid.onDisk && !distGrid.onDisk && idGrid.hasValues() && distGrid.hasValues();
  std::vector<float> dist;
  std::vector<int32_t> ids;
  for (int32_t row = 1; row <= nr; ++row) {
    for (int32_t col = 1; col <= nc; ++col) {
      const int32_t x = ExtractI4ValueColRow(lineGrid, col, row);
      if (x <= 0) continue;
      const int32_t c1 = std::max(col - s, 1), c2 = std::min(col + s, nc);
      const int32_t r1 = std::max(row - s, 1), r2 = std::min(row + s, nr);
      if (inMemory) {
        for (int32_t r = r1; r <= r2; ++r) {
          const float* w = &window[static_cast<size_t>((r - row + s) * side + (c1 - col + s))];
          float* d = &distGrid.cell(c1, r);
          int32_t* id = &idGrid.cell(c1, r);
          for (int32_t k = 0; k <= c2 - c1; ++k) {
            if (d[k] > w[k]) {  // strict: on a tie the cell met first keeps it
              d[k] = w[k];
              id[k] = x;
            }
          }
        }
        continue;
      }
      dist = ExtractR4Window(distGrid, c1, c2, r1, r2);
      ids = ExtractI4Window(idGrid, c1, c2, r1, r2);
      size_t k = 0;
      for (int32_t r = r1; r <= r2; ++r) {
        for (int32_t c = c1; c <= c2; ++c, ++k) {
          const float w = window[static_cast<size_t>((r - row + s) * side + (c - col + s))];
          if (dist[k] > w) {
            dist[k] = w;
            ids[k] = x;
          }
        }
      }
      setWindowR4(distGrid, c1, c2, r1, r2, dist);
      setWindowI4(idGrid, c1, c2, r1, r2, ids);
    }
  }
  if (o.lineGrid) cloneI4(lineGrid, *o.lineGrid);
  DestroyGrid(lineGrid);
  for (int32_t row = 1; row <= nr; ++row)
    for (int32_t col = 1; col <= nc; ++col)
      if (ExtractR4ValueColRow(distGrid, col, row) == kFar) SetR4CellColRow(distGrid, col, row, kNoDistance);
}

}  // namespace stormreach
