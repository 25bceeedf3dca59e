// Upstream painting from a seed, and the flats it meets on the way.

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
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
  state.ReachKept(seed);
  while (!ring.empty()) {
    hold.clear();
    const size_t ringSize = ring.size();
    for (size_t r = 0; r < ringSize; ++r) {
      const CellIndex cell = ring[r];
      if (state.work && r + kAhead < ringSize) state.Prefetch(ring[r + kAhead]);
      state.edge.push_back(cell);
      // An unpainted neighbour at the cell's level gathers the flat.
      if (state.LevelAround(cell, std::fabs(state.Z(cell)))) collect_flat(state, cell);
      // The neighbours whose codes lead into the cell, by code. (Gathering
      // a flat changes codes, never elevations.)
      uint32_t into = 0;
      if (state.work) {
        into = state.inflow[static_cast<size_t>(cell)];
      } else {
        const std::array<float, 8> around = state.Neighbours(cell);
        for (int32_t k = 1; k <= 8; ++k) {
          const CellIndex n = state.Neighbour(cell, k);
          if ((state.Unpainted(around[static_cast<size_t>(k - 1)]) || state.KeptAhead(n)) &&
              state.CodeSize(n) == D8Back(k)) {
            into |= 1u << (k - 1);
          }
        }
      }
      for (; into != 0; into &= into - 1) {
        const int32_t k = std::countr_zero(into) + 1;
        const CellIndex n = state.Neighbour(cell, k);
        const float v = state.Z(n);
        // A kept cell reached for the first time starts painted: its
        // elevation stays, its upstream is painted from it.
        const bool unpainted = state.Unpainted(v);
        if (!unpainted && !state.ReachKept(n)) continue;
        if (!AppendRingCell(hold, n)) {
          Report({.code = 200, .calledFrom = kFloodSource, .objectName = "holdEdge in paint"});
          state.dem.status = -1;
          state.paintFailed = true;
          return;
        }
        if (unpainted) state.SetZ(n, -v);
        // The cell is looked at in the next ring, rarely more than a few
        // cells on: its rows above and below and its inflow bits are asked
        // for now (its own row was just written).
        if (state.work) {
          const float* centre = state.z.data() + n;
          __builtin_prefetch(centre - state.width - 1);
          __builtin_prefetch(centre + state.width - 1);
          __builtin_prefetch(state.inflow.data() + n);
          // Its own upstream cells come a ring later still: the rows two
          // above and below it, and the inflow bits of the rows beside it.
          const auto last = static_cast<CellIndex>(state.z.size()) - 1;
          __builtin_prefetch(state.z.data() + std::max<CellIndex>(n - 2 * state.width - 1, 0));
          __builtin_prefetch(state.z.data() + std::min<CellIndex>(n + 2 * state.width - 1, last));
          __builtin_prefetch(state.inflow.data() + n - state.width);
          __builtin_prefetch(state.inflow.data() + n + state.width);
        }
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
        // Outlets and cells without data never join a flat; cells beyond
        // the grid read as nodata. The elevations, mostly at hand already,
        // are read before the codes.
        const float v = state.Z(n);
        if (v == 0.0f || !state.IsData(v) || !SameLevel(std::fabs(v), z0)) continue;
        const int32_t code = state.Code(n);
        if (code < 0) continue;  // a member already
        state.SetCode(n, code == 0 ? kNoCodeMark : -code);
        anyWithoutCode = anyWithoutCode || code == 0;
        members.push_back(n);
      }
    }
    ringStart = ringEnd;
  }
  if (!anyWithoutCode) return;
  for (const CellIndex m : members) {
    if (state.Code(m) == kNoCodeMark) state.SetCode(m, 0);
  }
  DrainFlatMembers(state, members);
}

namespace {

constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max();

// Breadth-first steps over the members of a flat from those of class `seeds`
// through those `open` admits (kUnreached for the others); gives the number
// of passes that reached new members. Steps are 8-connected through members.
template <typename Open>
int32_t FlatSteps(FlatScratch& f, const std::array<int32_t, 8>& around, FlatClass seeds, Open open,
                  std::vector<int32_t>& steps) {
  const size_t n = f.place.size();
  steps.assign(n, kUnreached);
  f.front.clear();
  for (size_t i = 0; i < n; ++i) {
    if (f.kind[i] == static_cast<int8_t>(seeds)) {
      steps[i] = 0;
      f.front.push_back(static_cast<int32_t>(i));
    }
  }
  int32_t passes = 0;
  while (!f.front.empty()) {
    f.next.clear();
    for (const int32_t m : f.front) {
      const int32_t at = f.place[static_cast<size_t>(m)];
      for (const int32_t step : around) {
        const int32_t nb = f.index[static_cast<size_t>(at + step)] - 1;
        if (nb < 0 || steps[static_cast<size_t>(nb)] != kUnreached ||
            !open(static_cast<FlatClass>(f.kind[static_cast<size_t>(nb)]))) {
          continue;
        }
        steps[static_cast<size_t>(nb)] = passes + 1;
        f.next.push_back(nb);
      }
    }
    if (f.next.empty()) break;
    ++passes;
    f.front.swap(f.next);
  }
  return passes;
}

}  // namespace

void drain_flat(DrainState& state, const std::vector<GridCell>& members) {
  std::vector<CellIndex> cells;
  cells.reserve(members.size());
  for (const GridCell m : members) cells.push_back(state.Index(m));
  DrainFlatMembers(state, cells);
}

// The drained surface of the flat (see DrainFlatSurface in flat_gradients.h,
// whose values these are) computed in buffers kept in the state.
void DrainFlatMembers(DrainState& state, const std::vector<CellIndex>& members) {
  FlatScratch& f = state.flat;
  const size_t n = members.size();
  if (n == 0) return;
  // Member places over the bounding box widened by one cell.
  int32_t c1 = INT32_MAX, c2 = INT32_MIN, r1 = INT32_MAX, r2 = INT32_MIN;
  for (const CellIndex m : members) {
    const GridCell c = state.Cell(m);
    c1 = std::min(c1, c.col);
    c2 = std::max(c2, c.col);
    r1 = std::min(r1, c.row);
    r2 = std::max(r2, c.row);
  }
  const int32_t boxWidth = c2 - c1 + 3;
  f.index.assign(static_cast<size_t>(boxWidth) * static_cast<size_t>(r2 - r1 + 3), 0);
  f.place.resize(n);
  f.kind.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const GridCell c = state.Cell(members[i]);
    f.place[i] = (c.row - r1 + 1) * boxWidth + (c.col - c1 + 1);
    f.index[static_cast<size_t>(f.place[i])] = static_cast<int32_t>(i + 1);
  }
  std::array<int32_t, 8> around{};
  for (size_t k = 0; k < 8; ++k) around[k] = kD8Row[k] * boxWidth + kD8Col[k];

  bool anyHigh = false;
  for (size_t i = 0; i < n; ++i) {
    const CellIndex m = members[i];
    FlatClass kind = FlatClass::Interior;
    if (state.Code(m) != 0) {
      kind = FlatClass::Outlet;
    } else {
      // Cells off the grid and without data read as the nodata value here,
      // so a member beside them is a high edge when that value's magnitude
      // is larger; a cell holding NaN is passed over.
      float highest = 0.0f;
      for (int32_t k = 1; k <= 8; ++k) highest = std::max(highest, std::fabs(NeighbourOrNaN(state, m, k)));
      if (highest > std::fabs(state.Z(m))) kind = FlatClass::HighEdge;
    }
    anyHigh = anyHigh || kind == FlatClass::HighEdge;
    f.kind[i] = static_cast<int8_t>(kind);
  }
  // away: a member d passes from the high edges holds passes + 2 - d (0 when
  // never reached, -1 an outlet); toward: twice the steps to the nearest
  // outlet member (2 * passes + 4 when none reaches it); drained: their sum,
  // away counted only when positive.
  const int32_t awayPasses = FlatSteps(
      f, around, FlatClass::HighEdge, [](FlatClass k) { return k == FlatClass::Interior; }, f.fromHigh);
  const int32_t towardPasses = FlatSteps(
      f, around, FlatClass::Outlet, [](FlatClass k) { return k != FlatClass::Outlet; }, f.toOutlet);
  f.drained.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (f.kind[i] == static_cast<int8_t>(FlatClass::Outlet)) {
      f.drained[i] = 0;
      continue;
    }
    const int32_t away = anyHigh && f.fromHigh[i] != kUnreached ? awayPasses + 2 - f.fromHigh[i] : 0;
    const int32_t toward = f.toOutlet[i] != kUnreached ? 2 * f.toOutlet[i] : 2 * towardPasses + 4;
    f.drained[i] = toward + std::max(away, 0);
  }

  for (size_t i = 0; i < n; ++i) {
    if (f.kind[i] == static_cast<int8_t>(FlatClass::Outlet)) continue;
    float bestDrop = 0.0f;
    int32_t choice = 0;
    for (int32_t k = 1; k <= 8; ++k) {
      const int32_t nb = f.index[static_cast<size_t>(f.place[i] + around[static_cast<size_t>(k - 1)])] - 1;
      if (nb < 0) continue;
      const float drop = static_cast<float>(f.drained[i] - f.drained[static_cast<size_t>(nb)]) / D8Length(k);
      if (drop > bestDrop) {
        bestDrop = drop;
        choice = k;
      }
    }
    if (choice != 0) {
      state.SetCode(members[i], -choice);
      continue;
    }
    const GridCell m = state.Cell(members[i]);
    HandleError(state.errors, {.calledFrom = kFloodSource, .custom1 = "unable to drain flat"});
    double x = 0.0, y = 0.0;
    state.elev.GetXY(m.col, m.row, x, y);
    WriteFreeLine(kScreenUnit, "Col, row: " + FreeFormat(m.col) + FreeFormat(m.row));
    WriteFreeLine(kScreenUnit, "Cell corner at " + FreeFormat(x) + FreeFormat(y));
  }
}

}  // namespace stormreach
