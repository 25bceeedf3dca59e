// Upstream painting from a seed, and the flats it meets on the way.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>
#include <vector>

#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/flat_gradients.h"
#include "foundation/free_format.h"
#include "foundation/units.h"

namespace stormreach {

namespace {

// How many cells of a list ahead of the one at work have their memory asked for.
constexpr size_t kAhead = 8;

// The code -10 marks, inside collect_flat only, a member that had no code.
constexpr int32_t kNoCodeMark = -10;

bool AppendRingCell(std::vector<CellIndex>& ring, CellIndex cell) {
  try {
    ring.push_back(cell);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A neighbour's value for the high-edge test of a flat: a NaN cell is read
// as NaN (and so never counts as higher), every other cell as Z reads it.
float NeighbourOrNaN(DrainState& state, CellIndex cell, int32_t k) {
  const CellIndex n = state.Neighbour(cell, k);
  if (!state.work) {
    const GridCell c = state.Cell(n);
    return IsInGrid(state.elev, c.col, c.row) ? grid_cells::GetCell(state.elev, c.col, c.row, state.nodata, kFloodSource)
                                               : state.nodata;
  }
  const float v = state.z[static_cast<size_t>(n)];
  if (v == state.nodata && state.InGrid(n)) {
    const GridCell c = state.Cell(n);
    const float raw = state.elev.cell(c.col, c.row);  // the DEM keeps its input during the work
    if (raw != raw) return raw;
  }
  return v;
}

}  // namespace

void paint(DrainState& state, CellIndex seed) {
  std::vector<CellIndex>& ring = state.ring;
  std::vector<CellIndex>& hold = state.hold;
  ring.assign(1, seed);
  state.SetZ(seed, -std::fabs(state.Z(seed)));
  while (!ring.empty()) {
    hold.clear();
    const size_t ringSize = ring.size();
    for (size_t r = 0; r < ringSize; ++r) {
      const CellIndex cell = ring[r];
      if (state.work && r + kAhead < ringSize) state.Prefetch(ring[r + kAhead]);
      state.edge.push_back(cell);
      // Gathering a flat changes codes, never elevations: the neighbours'
      // values read here still hold when their codes are looked at.
      const std::array<float, 8> around = state.Neighbours(cell);
      const float z = std::fabs(state.Z(cell));
      bool levelNeighbour = false;
      for (const float v : around) {
        // An unpainted neighbour at the cell's level (sign included).
        levelNeighbour = levelNeighbour || (state.IsData(v) && SameLevel(v, z));
      }
      if (levelNeighbour) collect_flat(state, cell);
      // The neighbours whose codes lead into the cell, by code.
      uint32_t into = 0;
      if (state.work) {
        into = state.inflow[static_cast<size_t>(cell)];
      } else {
        for (int32_t k = 1; k <= 8; ++k) {
          if (state.Unpainted(around[static_cast<size_t>(k - 1)]) &&
              state.CodeSize(state.Neighbour(cell, k)) == D8Back(k)) {
            into |= 1u << (k - 1);
          }
        }
      }
      for (; into != 0; into &= into - 1) {
        const int32_t k = std::countr_zero(into) + 1;
        const float v = around[static_cast<size_t>(k - 1)];
        if (!state.Unpainted(v)) continue;
        const CellIndex n = state.Neighbour(cell, k);
        if (!AppendRingCell(hold, n)) {
          Report({.code = 200, .calledFrom = kFloodSource, .objectName = "holdEdge in paint"});
          state.dem.status = -1;
          state.paintFailed = true;
          return;
        }
        state.SetZ(n, -v);
      }
    }
    ring.swap(hold);
  }
}

void collect_flat(DrainState& state, CellIndex seed) {
  const float z0 = std::fabs(state.Z(seed));
  // A seed without a code is a member without a direction like any other.
  const int32_t seedCode = state.Code(seed);
  state.SetCode(seed, seedCode == 0 ? kNoCodeMark : -std::abs(seedCode));
  std::vector<CellIndex>& members = state.members;
  members.assign(1, seed);
  size_t ringStart = 0;
  bool anyWithoutCode = seedCode == 0;
  // Ring by ring: the members gathered in one ring are the next ring.
  while (ringStart < members.size()) {
    const size_t ringEnd = members.size();
    for (size_t r = ringStart; r < ringEnd; ++r) {
      const CellIndex cell = members[r];
      for (int32_t k = 1; k <= 8; ++k) {
        const CellIndex n = state.Neighbour(cell, k);
        const int32_t code = state.Code(n);
        // Cells beyond the grid read as nodata: they never join.
        if (code < 0) continue;
        const float v = state.Z(n);
        // Outlets and cells without data never join a flat.
        if (v == 0.0f || !state.IsData(v) || !SameLevel(std::fabs(v), z0)) continue;
        state.SetCode(n, code == 0 ? kNoCodeMark : -code);
        anyWithoutCode = anyWithoutCode || code == 0;
        members.push_back(n);
      }
    }
    ringStart = ringEnd;
  }
  if (!anyWithoutCode) return;
  std::vector<GridCell> cells;
  cells.reserve(members.size());
  for (const CellIndex m : members) {
    if (state.Code(m) == kNoCodeMark) state.SetCode(m, 0);
    cells.push_back(state.Cell(m));
  }
  drain_flat(state, cells);
}

void drain_flat(DrainState& state, const std::vector<GridCell>& members) {
  const FlatIndex index(members);
  std::vector<FlatClass> classes(members.size(), FlatClass::Interior);
  for (size_t i = 0; i < members.size(); ++i) {
    const CellIndex m = state.Index(members[i]);
    if (state.Code(m) != 0) {
      classes[i] = FlatClass::Outlet;
      continue;
    }
    // Cells off the grid and without data read as the nodata value here, so
    // a member beside them is a high edge when that value's magnitude is
    // larger; a cell holding NaN is passed over.
    float highest = 0.0f;
    for (int32_t k = 1; k <= 8; ++k) highest = std::max(highest, std::fabs(NeighbourOrNaN(state, m, k)));
    if (highest > std::fabs(state.Z(m))) classes[i] = FlatClass::HighEdge;
  }
  const FlatSurface surface = DrainFlatSurface(members, index, classes);

  for (size_t i = 0; i < members.size(); ++i) {
    const GridCell m = members[i];
    if (state.Code(state.Index(m)) != 0) continue;
    float bestDrop = 0.0f;
    int32_t choice = 0;
    for (int32_t k = 1; k <= 8; ++k) {
      const int32_t n = index.At(D8Neighbour(m, k)) - 1;
      if (n < 0) continue;
      const float drop =
          static_cast<float>(surface.drained[i] - surface.drained[static_cast<size_t>(n)]) / D8Length(k);
      if (drop > bestDrop) {
        bestDrop = drop;
        choice = k;
      }
    }
    if (choice != 0) {
      state.SetCode(state.Index(m), -choice);
      continue;
    }
    HandleError(state.errors, {.calledFrom = kFloodSource, .custom1 = "unable to drain flat"});
    double x = 0.0, y = 0.0;
    state.elev.GetXY(m.col, m.row, x, y);
    WriteFreeLine(kScreenUnit, "Col, row: " + FreeFormat(m.col) + FreeFormat(m.row));
    WriteFreeLine(kScreenUnit, "Cell corner at " + FreeFormat(x) + FreeFormat(y));
  }
}

}  // namespace stormreach
