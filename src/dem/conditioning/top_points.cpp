/*
 * Both searches share one scan of the mask and differ only in the test each makes on a cell's
 * eight neighbours. The scan passes each candidate to a lambda, which drops it or adds its
 * coordinates to a local list. That list becomes the returned point vector once the scan ends.
 */
#include "dem/conditioning/top_points.h"

#include <cstdint>
#include <vector>

#include "grid/cell_access.h"
#include "grid/directions.h"

namespace stormreach {
namespace {

// Two rather than one, because a line that bends at once touches its first cell twice: from (5,5)
// east to (6,5), then north to (6,4), both are neighbours of (5,5).
constexpr int32_t kMaxOccupied = 2;

// The found points' coordinates, in scan order.
struct PointList {
  std::vector<double> x, y;
  void Add(const Grid_header& grid, int32_t col, int32_t row) {
    double px = 0.0, py = 0.0;
    grid.GetXY(col, row, px, py);
    x.push_back(px);
    y.push_back(py);
  }
  PointVectorType Result() {
    if (x.empty()) return PointVectorType{};
    // Counted before the vectors are moved from, so a list can give its result only once.
    const auto n = static_cast<int64_t>(x.size());
    return newPointVectorObject({.n = n, .x = std::move(x), .y = std::move(y)});
  }
};

bool IsD8Code(int32_t value) { return IsCode(kD8Codes, value); }

// Visits every mask cell above 0 whose elevation is data, in scan order.
template <class Visit>
void ForEachExaminedCell(I4Grid_type& mask, DEM_type& dem, Visit&& visit) {
  const float nodata = GetNodataR4(dem.elev);
  for (int32_t row = 1; row <= mask.nrows; ++row)
    for (int32_t col = 1; col <= mask.ncols; ++col) {
      const int32_t v = ExtractI4ValueColRow(mask, col, row);
      if (v > 0 && ExtractR4ValueColRow(dem.elev, col, row) != nodata) visit(col, row, v);
    }
}

}  // namespace

PointVectorType GetDirectionalTopPoints(I4Grid_type& mask, DEM_type& dem) {
  PointList points;
  ForEachExaminedCell(mask, dem, [&](int32_t col, int32_t row, int32_t code) {
    if (!IsD8Code(code)) return;
    int32_t occupied = 0;
    for (Compass point : kAllCompass) {
      const int32_t v = ExtractI4ValueColRow(mask, col + ColStep(point), row + RowStep(point));
      if (v == 0) continue;
      // An east neighbour holding 5 (west) flows back into this cell; one such neighbour rejects
      // it, whatever the occupied count.
      if (v == FromCompass(kD8Codes, Opposite(point))) return;  // inflow
      ++occupied;
    }
    if (occupied <= kMaxOccupied) points.Add(mask, col, row);
  });
  return points.Result();
}

PointVectorType GetTopPoints(I4Grid_type& mask, DEM_type& dem, std::optional<bool> doEdges) {
  const bool edges = doEdges.value_or(false);
  const float nodata = GetNodataR4(dem.elev);
  PointList points;
  ForEachExaminedCell(mask, dem, [&](int32_t col, int32_t row, int32_t) {
    // The ring is walked from east counter-clockwise; a run starts at a
    // member whose predecessor in the ring (south-east for east) is none.
    const int32_t seCol = col + ColStep(Compass::SouthEast);
    const int32_t seRow = row + RowStep(Compass::SouthEast);
    // Seeding from south-east joins the ring's ends: with members at east and south-east, starting
    // from false would count two runs instead of one.
    bool previous = IsInGrid(mask, seCol, seRow) && ExtractI4ValueColRow(mask, seCol, seRow) != 0;
    int32_t runs = 0, members = 0;
    bool besideNodata = false;
    for (Compass point : kAllCompass) {
      const int32_t c = col + ColStep(point), r = row + RowStep(point);
      if (!IsInGrid(mask, c, r)) continue;
      if (ExtractR4ValueColRow(dem.elev, c, r) == nodata) {
        besideNodata = true;
        previous = false;
      } else if (ExtractI4ValueColRow(mask, c, r) != 0) {
        ++members;
        if (!previous) ++runs;
        previous = true;
      } else {
        previous = false;
      }
    }
    // An isolated cell has 0 runs and the middle of a straight line has 2, so both fail here.
    if (runs == 1 && members <= kMaxOccupied && (edges || !besideNodata))
      points.Add(mask, col, row);
  });
  return points.Result();
}

}  // namespace stormreach
