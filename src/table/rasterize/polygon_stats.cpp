// Per-polygon summaries of a grid: the circular mean of aspects, and the
// sorted values inside one polygon.
#include <cmath>
#include <vector>

#include "foundation/messages.h"
#include "foundation/sorting.h"
#include "grid/cell_access.h"
#include "grid/window_access.h"
#include "table/rasterize/rasterize.h"

namespace stormreach {

namespace {

// A resultant shorter than this share of the number of directions summed is
// rounding noise: the directions cancel and have no mean.
constexpr float kCancelled = 1e-5f;

// Angle of the vector (east s, north c), radians clockwise from north, in
// 4-byte arithmetic.
float MeanAngle(float s, float c) {
  // The arctangent of s / c only spans -pi/2 to pi/2, so the signs of c and s restore the
  // quadrant. A sum pointing north-west, s = -1 and c = 1, gives -0.785 and becomes 5.498; one
  // pointing south-east, s = 1 and c = -1, gives -0.785 and becomes 2.356.
  if (c != 0.0f) {
    float m = std::atan(s / c);
    if (c < 0.0f) {
      m += 3.1415927f;
    } else if (s < 0.0f) {
      m += 6.2831855f;
    }
    return m;
  }
  // With c = 0 the direction is due east or due west. A zero vector would come out as west, so the
  // caller must sort that case out first, as getAspect does with its length test.
  return s > 0.0f ? 1.5707964f : 4.712389f;
}

}  // namespace

void getAspect(PolyVectorType& polys, R4Grid_type& aspect) {
  I4Grid_type zones;
  // With no value, ID or field option, each polygon burns its record number, which is what lets a
  // zone cell index the sums below. A cell holds one number, so where polygons overlap it counts
  // for one of them only.
  RasterizePoly(polys, zones, {.gridTemplate = &aspect, .halfCover = true});
  if (polys.status != 0) {
    Report("getAspect in dataTableModule", "Error rasterizing polygons");
    polys.status = -1;
    return;
  }
  const int64_t n = polys.NumRecords();
  std::vector<float> sines(static_cast<size_t>(n), 0.0f), cosines(static_cast<size_t>(n), 0.0f);
  std::vector<int64_t> counted(static_cast<size_t>(n), 0);
  for (int32_t row = 1; row <= aspect.nrows; ++row) {
    for (int32_t col = 1; col <= aspect.ncols; ++col) {
      const int32_t i = ExtractI4ValueColRow(zones, col, row);
      if (i <= 0 || i > n) continue;
      const float a = ExtractR4ValueColRow(aspect, col, row);
      if (!(a >= 0.0f)) continue;  // no direction, nodata (negative) or NaN
      // Directions are summed as unit vectors because plain angles cannot be averaged across
      // north: 0.1 and 6.18 would average to about 3.14, due south, while their vectors sum to
      // almost due north.
      sines[static_cast<size_t>(i - 1)] += std::sin(a);
      cosines[static_cast<size_t>(i - 1)] += std::cos(a);
      ++counted[static_cast<size_t>(i - 1)];
    }
  }
  for (int64_t i = 1; i <= n; ++i) {
    const float s = sines[static_cast<size_t>(i - 1)], c = cosines[static_cast<size_t>(i - 1)];
    const float length = std::sqrt(s * s + c * c);
    // The limit grows with the number of cells, since rounding noise does too: 1000 cells need a
    // resultant longer than 0.01. A polygon without counted cells has 0 <= 0 and so also gets
    // -9999.
    const bool noMean = length <= kCancelled * static_cast<float>(counted[static_cast<size_t>(i - 1)]);
    polys.SetPolyValue(i, noMean ? -9999.0f : MeanAngle(s, c));
  }
  DestroyGrid(zones);
}

void GetCDF(PolyVectorType& polys, int64_t ipoly, R4Grid_type& grid, std::optional<std::vector<float>>& cdf,
            const GetCDFOptions& o) {
  cdf.reset();
  if (o.pairValues) o.pairValues->reset();
  if (o.cellCols) o.cellCols->reset();
  if (o.cellRows) o.cellRows->reset();
  if (!polys.HasPolygon(ipoly)) return;
  const float nodata = GetNodataR4(grid);
  double xmin, xmax, ymin, ymax;
  polys.GetPolyExtent(ipoly, xmin, xmax, ymin, ymax);
  int32_t cLow, rLow, cHigh, rHigh;
  // Rows grow southward, so ymin yields the larger row number: rLow is the bottom row and rHigh
  // the top one.
  grid.GetColRow(xmin, ymin, cLow, rLow);
  grid.GetColRow(xmax, ymax, cHigh, rHigh);
  if (!IsInGrid(grid, cLow, rLow) || !IsInGrid(grid, cHigh, rHigh)) return;
  const int32_t c1 = std::max(cLow - 1, 1), c2 = std::min(cHigh + 1, grid.ncols);
  const int32_t rTop = std::max(rHigh - 1, 1), rBot = std::min(rLow + 1, grid.nrows);
  if (c2 < c1 || rBot < rTop) return;  // an inverted box holds no cell
  const int32_t cols = c2 - c1 + 1, rows = rBot - rTop + 1;
  const std::vector<float> values = ExtractR4Window(grid, c1, c2, rTop, rBot);
  double x0, y0;
  grid.GetXY(c1, rBot, x0, y0);
  I4Grid_type zone;
  CreateGrid(zone, {.ncols = cols, .nrows = rows, .x0 = x0, .y0 = y0, .cellsize = grid.cellsize,
                    .initialValue = 0.0f, .onDisk = false});
  // The zone grid is burned as it stands, with the polygon's own record number, so a cell above 0
  // lies in the polygon.
  RasterizePoly(polys, zone, {.firstRecord = ipoly, .lastRecord = ipoly});
  if (polys.status != 0) {
    Report("GetCDF", "Rasterize polygon failed");
    return;
  }
  std::vector<float> pairs;
  if (o.pairGrid) pairs = ExtractR4Window(*o.pairGrid, c1, c2, rTop, rBot);
  std::vector<float> found, foundPairs;
  std::vector<int32_t> foundCols, foundRows;
  for (int32_t r = 1; r <= rows; ++r) {
    for (int32_t c = 1; c <= cols; ++c) {
      if (ExtractI4ValueColRow(zone, c, r) <= 0) continue;
      // The window is read row by row: with 5 columns, row 2, column 3 is element 7.
      const size_t k = static_cast<size_t>(r - 1) * static_cast<size_t>(cols) + static_cast<size_t>(c - 1);
      if (values[k] == nodata) continue;
      found.push_back(values[k]);
      if (o.pairGrid && k < pairs.size()) foundPairs.push_back(pairs[k]);
      foundCols.push_back(c1 - 1 + c);
      foundRows.push_back(rTop - 1 + r);
    }
  }
  DestroyGrid(zone);
  std::vector<int32_t> order(found.size());
  // The sort leaves the values in place and yields positions counted from 1, hence the p - 1
  // below. Applying the one order to each list keeps entry i of all of them on the same cell.
  IndexSortR4(found, order);
  const auto sorted = [&order](const auto& list) {
    std::decay_t<decltype(list)> out;
    out.reserve(order.size());
    for (const int32_t p : order) out.push_back(list[static_cast<size_t>(p - 1)]);
    return out;
  };
  // A polygon that holds only nodata cells gives an empty list here, unlike the nullopt left by
  // the early returns.
  cdf = sorted(found);
  if (o.pairGrid && o.pairValues) *o.pairValues = sorted(foundPairs);
  if (o.cellCols && o.cellRows) {
    *o.cellCols = sorted(foundCols);
    *o.cellRows = sorted(foundRows);
  }
}

}  // namespace stormreach
