#include "dem/editing/ocean_mask.h"

#include <cstdint>
#include <vector>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "table/rasterize/rasterize.h"

namespace stormreach {

namespace {

enum : int32_t { kUnvisited = 0, kLand = 1, kSea = 2 };

// East, north, west, south.
constexpr Compass kEdgeSteps[4] = {Compass::East, Compass::North, Compass::West, Compass::South};

struct Cell {
  int32_t col, row;
};

struct OceanWork {
  R4Grid_type& elev;
  I4Grid_type& coast;
  I4Grid_type& ocean;
  float nodata;
  std::vector<Cell> front;  // breadth-first queue, reused by every flood

  bool HasElevation(int32_t col, int32_t row) { return ExtractR4ValueColRow(elev, col, row) > nodata; }
  bool IsCoast(int32_t col, int32_t row) { return ExtractI4ValueColRow(coast, col, row) >= 1; }

  // Marks `mark` on every cell reachable from (col, row) through unvisited
  // cells with an elevation that are not coastline; `enter` runs on each.
  template <class Enter>
  void Flood(int32_t col, int32_t row, int32_t mark, Enter enter) {
    SetI4Cell(ocean, col, row, mark);
    enter(col, row);
    front.clear();
    front.push_back({col, row});
    for (size_t next = 0; next < front.size(); ++next) {
      const Cell c = front[next];
      for (Compass step : kEdgeSteps) {
        const int32_t nc = c.col + ColStep(step), nr = c.row + RowStep(step);
        if (!IsInGrid(elev, nc, nr) || ExtractI4ValueColRow(ocean, nc, nr) != kUnvisited) continue;
        if (IsCoast(nc, nr) || !HasElevation(nc, nr)) continue;
        SetI4Cell(ocean, nc, nr, mark);
        enter(nc, nr);
        front.push_back({nc, nr});
      }
    }
  }
};

}  // namespace

void MaskOcean(DEM_type& dem, LineVectorType& coastLines, float minElev) {
  R4Grid_type& elev = dem.elev;
  const float nodata = GetNodataR4(elev);
  WriteMessage("Masking ocean");
  I4Grid_type coast;
  // Every coastline cell gets 1, whatever identifiers the lines carry.
  Rasterize(coastLines, coast, {.burnValue = 1, .gridTemplate = &elev});
  if (coast.status != 0) {
    Report({.custom1 = "Error rasterizing coastline"});
    dem.status = -1;
    return;
  }
  I4Grid_type ocean;
  CreateGrid(ocean, {.gridTemplate = &elev, .initialValue = 0.0f});
  OceanWork work{elev, coast, ocean, nodata, {}};
  auto nothing = [](int32_t, int32_t) {};
  for (int32_t row = 1; row <= elev.nrows; ++row) {
    for (int32_t col = 1; col <= elev.ncols; ++col) {
      if (ExtractI4ValueColRow(ocean, col, row) != kUnvisited) continue;
      const float z = ExtractR4ValueColRow(elev, col, row);
      // A cell without an elevation is no height to start land from.
      if (z > minElev && z > nodata) work.Flood(col, row, kLand, nothing);
    }
  }
  WriteMessage("  Got interior");
  auto mask = [&](int32_t col, int32_t row) { SetR4CellColRow(elev, col, row, nodata); };
  for (int32_t row = 1; row <= elev.nrows; ++row) {
    for (int32_t col = 1; col <= elev.ncols; ++col) {
      if (ExtractI4ValueColRow(ocean, col, row) != kUnvisited || !work.HasElevation(col, row)) continue;
      // Coastline cells the land did not reach are masked too, each on its own.
      work.Flood(col, row, kSea, mask);
    }
  }
}

}  // namespace stormreach
