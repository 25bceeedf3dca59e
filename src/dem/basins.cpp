// Basins of a pour point (D-infinity and D8), elevations made non-increasing
// downstream along D8 codes, and the elevation shift to a minimum of 1.
//
// Every walk over a flow network uses an explicit stack or list, so that a
// basin or a flow path as long as the grid has cells never exhausts the call
// stack. Neighbour positions off the grid are skipped, never clamped.

#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "dem/contour_dinf.h"
#include "dem/dem_type.h"
#include "dem/elevation_shift.h"
#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/ops/grid_copy.h"
#include "grid/ops/grid_extremes.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

struct Cell {
  int32_t col, row;
};

constexpr auto kD8Col = ColSteps(kD8Codes);
constexpr auto kD8Row = RowSteps(kD8Codes);

constexpr int32_t D8Opposite(int32_t code) { return OppositeCode(kD8Codes, code); }

// The pour point as a cell of the DEM; false after a report.
bool SettlePourPoint(const DEM_type& dem, const PourPoint& pour, const char* source, Cell& cell) {
  if (pour.x) {
    if (!pour.y) {
      Report(source, "Need both x and y arguments");
      return false;
    }
    dem.GetColRow(*pour.x, *pour.y, cell.col, cell.row);
  } else {
    if (!pour.col) {
      Report(source, "Pour point not specified");
      return false;
    }
    if (!pour.row) {
      Report(source, "Need both column and row arguments");
      return false;
    }
    cell = {*pour.col, *pour.row};
  }
  if (!IsInGrid(dem, cell.col, cell.row)) {
    Report(source, "Pour point lies outside the grid");
    return false;
  }
  return true;
}

// A basin's extent, widened cell by cell and written to the caller's outputs.
struct Extent {
  int32_t minCol, maxCol, minRow, maxRow;
  void Widen(int32_t col, int32_t row) {
    minCol = std::min(minCol, col);
    maxCol = std::max(maxCol, col);
    minRow = std::min(minRow, row);
    maxRow = std::max(maxRow, row);
  }
  void WriteTo(const BasinExtent& out) const {
    if (out.minCol) *out.minCol = minCol;
    if (out.maxCol) *out.maxCol = maxCol;
    if (out.minRow) *out.minRow = minRow;
    if (out.maxRow) *out.maxRow = maxRow;
  }
};
constexpr int32_t kNoMinimum = std::numeric_limits<int32_t>::max();

// Marks every cell whose D8 path reaches `pour` with `value`, depth first on
// an explicit stack. A cell is marked when it is pushed, so each cell is
// pushed once and a region already holding `value` bounds the search.
// In memory the grids are walked through their flat buffers.
void MarkUpstreamD8(I4Grid_type& d8, I4Grid_type& basin, int32_t value, Cell pour,
                    Extent& extent) {
  std::vector<Cell> stack{pour};
  const bool flat = !d8.onDisk && !basin.onDisk;
  const auto d8Offsets = FlatOffsets(kD8Codes, d8.rowStride());
  const auto basinOffsets = FlatOffsets(kD8Codes, basin.rowStride());
  const int32_t* codes = d8.data();
  int32_t* marks = basin.data();
  const int32_t ncols = d8.ncols, nrows = d8.nrows;
  while (!stack.empty()) {
    const Cell cell = stack.back();
    stack.pop_back();
    extent.Widen(cell.col, cell.row);
    const int64_t d8Here = flat ? d8.index(cell.col, cell.row) : 0;
    const int64_t basinHere = flat ? basin.index(cell.col, cell.row) : 0;
    for (int32_t k = 0; k < kCompassPoints; ++k) {
      const int32_t nc = cell.col + kD8Col[static_cast<size_t>(k)];
      const int32_t nr = cell.row + kD8Row[static_cast<size_t>(k)];
      if (static_cast<uint32_t>(nc - 1) >= static_cast<uint32_t>(ncols) ||
          static_cast<uint32_t>(nr - 1) >= static_cast<uint32_t>(nrows)) {
        continue;
      }
      const int32_t inflow = D8Opposite(k + 1);
      if (flat) {
        if (codes[d8Here + d8Offsets[static_cast<size_t>(k)]] != inflow) continue;
        int32_t& mark = marks[basinHere + basinOffsets[static_cast<size_t>(k)]];
        if (mark == value) continue;
        mark = value;
      } else {
        if (ExtractI4ValueColRow(d8, nc, nr) != inflow) continue;
        if (ExtractI4ValueColRow(basin, nc, nr) == value) continue;
        SetI4Cell(basin, nc, nr, value);
      }
      stack.push_back({nc, nr});
    }
  }
}

}  // namespace

void DEM_type::delineateBasinD8(I4Grid_type& basin, int32_t basinValue, const PourPoint& pour,
                                const BasinExtent& extentOut) {
  static constexpr const char* kSource = "delineateBasinD8 in DEM_module";
  status = -1;
  Cell cell{};
  if (!SettlePourPoint(*this, pour, kSource, cell)) return;
  Extent extent{kNoMinimum, 0, kNoMinimum, 0};
  if (extentOut.maxCol) extent.WriteTo(extentOut);
  if (!hasDataI4(D8)) {
    GetD8();
    if (status != 0 || D8.status != 0) {
      status = -1;
      Report(kSource, "GetD8 failed");
      return;
    }
    status = -1;
  }
  if (!hasDataI4(basin)) {
    CreateGrid(basin, {.gridTemplate = this, .initialValue = 0.0f});
    if (basin.status != 0) {
      Report(kSource, "CreateGrid failed for basin");
      return;
    }
  }
  if (basin.ncols != D8.ncols || basin.nrows != D8.nrows) {
    Report(kSource, "Basin grid does not match the D8 grid");
    return;
  }
  SetI4Cell(basin, cell.col, cell.row, basinValue);
  MarkUpstreamD8(D8, basin, basinValue, cell, extent);
  if (extentOut.maxCol) extent.WriteTo(extentOut);
  status = 0;
}

void DEM_type::delineateBasin(const DelineateBasinOptions& options) {
  static constexpr const char* kSource = "delineateBasin in DEM_module";
  status = -1;
  Cell pour{};
  if (!SettlePourPoint(*this, options.pour, kSource, pour)) return;
  if (options.basin != nullptr && !options.basinValue) {
    Report(kSource, "Need a basin value with the basin grid");
    return;
  }
  // The area is counted in the basin grid and measured by its cells; the
  // extent needs no grid (without one it keeps its starting values).
  if (options.basin == nullptr && options.area != nullptr) {
    Report(kSource, "Basin area needs the basin grid");
    return;
  }
  R4Grid_type P;
  CreateGrid(P, {.gridTemplate = this, .initialValue = 0.0f});
  if (P.status != 0) {
    Report(kSource, "CreateGrid failed for P");
    return;
  }
  if (!hasDataR4(aspect)) {
    GetAspect();
    if (aspect.status != 0) {
      Report(kSource, "GetAspect failed");
      return;
    }
    status = -1;
  }
  SetR4CellColRow(P, pour.col, pour.row, 1.0f);

  // Two entry slots per cell: the codes of the steps through which the cell
  // was taken in (0 free), so a cell enters through at most two receivers.
  std::vector<int32_t> entries(static_cast<size_t>(ncols) * static_cast<size_t>(nrows) * 2, 0);
  auto slots = [&](int32_t col, int32_t row) {
    return &entries[(static_cast<size_t>(row - 1) * static_cast<size_t>(ncols) +
                     static_cast<size_t>(col - 1)) * 2];
  };
  std::vector<Cell> front{pour}, next;
  while (!front.empty()) {
    next.clear();
    for (const Cell cell : front) {
      for (int32_t k = 1; k <= kCompassPoints; ++k) {
        const int32_t nc = cell.col + kD8Col[static_cast<size_t>(k - 1)];
        const int32_t nr = cell.row + kD8Row[static_cast<size_t>(k - 1)];
        if (!IsInGrid(*this, nc, nr)) continue;
        int32_t* slot = slots(nc, nr);
        const int32_t back = D8Opposite(k);
        if ((slot[0] != 0 && slot[1] != 0) || slot[0] == back) continue;
        const float a = ExtractR4ValueColRow(aspect, nc, nr);
        if (a < 0.0f) continue;
        const float share = DinfShare(a, k);
        if (!(share >= 0.5f)) continue;
        SetR4CellColRow(P, nc, nr, ExtractR4ValueColRow(P, nc, nr) + share);
        slot[slot[0] == 0 ? 0 : 1] = back;
        next.push_back({nc, nr});
      }
    }
    std::swap(front, next);
  }

  Extent extent{kNoMinimum, -9999, kNoMinimum, -9999};
  if (options.basin != nullptr) {
    I4Grid_type& basin = *options.basin;
    int64_t count = 0;
    for (int32_t row = 1; row <= basin.nrows; ++row) {
      for (int32_t col = 1; col <= basin.ncols; ++col) {
        if (!(ExtractR4ValueColRow(P, col, row) >= 0.5f)) continue;
        SetI4Cell(basin, col, row, *options.basinValue);
        ++count;
        extent.Widen(col, row);
      }
    }
    if (options.area != nullptr) {
      const float cellsPerKm2 = static_cast<float>(1.0e6 / (basin.cellsize * basin.cellsize));
      *options.area = static_cast<int32_t>(static_cast<float>(count) / cellsPerKm2);
    }
  }
  if (options.extent.maxCol) extent.WriteTo(options.extent);
  if (options.weights != nullptr) cloneR4(P, *options.weights);
  DestroyGrid(P);
  status = 0;
}

namespace {

constexpr const char* kTraceSource =
    "SUBROUTINE trace CONTAINED in SUBROUTINE downhill in DEM_Module";

// One entry of the trace stack: a cell and how many of its neighbours have
// been examined.
struct HeldCell {
  int32_t col, row, examined;
};

// Lowers, upstream from `outlet`, every receiver to the smallest positive
// elevation of the cells draining into it. A cell is popped only after all
// cells upstream of it, so it lowers its receiver with its own final value.
void TraceFromOutlet(R4Grid_type& elev, I4Grid_type& codes, Cell outlet,
                     std::vector<HeldCell>& holdCell) {
  holdCell.clear();
  holdCell.push_back({outlet.col, outlet.row, 0});
  while (true) {
    HeldCell& top = holdCell.back();
    const int32_t i = top.examined++;
    if (i < kCompassPoints) {
      const int32_t nc = top.col + kD8Col[static_cast<size_t>(i)];
      const int32_t nr = top.row + kD8Row[static_cast<size_t>(i)];
      if (ExtractI4ValueColRow(codes, nc, nr) != D8Opposite(i + 1)) continue;
      try {
        holdCell.push_back({nc, nr, 0});
      } catch (const std::bad_alloc&) {
        Report({.code = 200, .calledFrom = kTraceSource, .objectName = "holdCell"});
        return;
      }
      continue;
    }
    if (holdCell.size() == 1) return;
    const HeldCell done = holdCell.back();
    holdCell.pop_back();
    const HeldCell& receiver = holdCell.back();
    const float v = ExtractR4ValueColRow(elev, done.col, done.row);
    if (v > 0.0f && ExtractR4ValueColRow(elev, receiver.col, receiver.row) > v) {
      SetR4CellColRow(elev, receiver.col, receiver.row, v);
    }
  }
}

}  // namespace

void DEM_type::downhill(I4Grid_type& codes) {
  std::vector<HeldCell> holdCell;
  try {
    holdCell.reserve(10000);
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = kTraceSource, .objectName = "cell initial allocation"});
    return;
  }
  for (int32_t row = 1; row <= nrows; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      const int32_t code = ExtractI4ValueColRow(codes, col, row);
      // A value beyond the codes names no receiver.
      if (!IsCode(kD8Codes, code)) continue;
      const int32_t rc = col + kD8Col[static_cast<size_t>(code - 1)];
      const int32_t rr = row + kD8Row[static_cast<size_t>(code - 1)];
      if (ExtractI4ValueColRow(codes, rc, rr) >= 1) continue;  // not an outlet
      TraceFromOutlet(elev, codes, {col, row}, holdCell);
    }
  }
}

void DEM_type::shiftElev(std::optional<bool> positiveOnly) {
  const bool flag = positiveOnly.value_or(false);
  const float lowest = flag ? MinR4(elev, {.greaterThanZero = true}) : MinR4(elev);
  if (!ElevationShiftFor(lowest, MaxR4(elev), 1.0f, "shiftElev")) {
    status = -1;
    return;
  }
  shiftedMin = 1.0f;
  elevShift = lowest - 1.0f;
  WriteMessage(" Elevation shift = ", {.r4Value = elevShift});
  const float threshold = flag ? 0.0f : GetNodataR4(elev);
  const float shift = elevShift;
  const int32_t passed = ChangeRowsInPlace(
      elev, {.source = "shiftElev", .bufferName = "r4Array"}, [&](std::span<float> values) {
        for (float& v : values) v = v <= threshold ? 0.0f : v - shift;
      });
  if (passed != 0) {
    status = -1;
    return;
  }
  elev.SetNodata(0.0f);
}

}  // namespace stormreach
