// Upstream painting from a seed, and the flats it meets on the way.

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/flat_gradients.h"
#include "foundation/free_format.h"
#include "foundation/units.h"

namespace stormreach {

namespace {

// The code -10 marks, inside collect_flat only, a member that had no code.
constexpr int32_t kNoCodeMark = -10;

bool AppendRingCell(std::vector<GridCell>& ring, GridCell cell) {
  try {
    ring.push_back(cell);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

void paint(DrainState& state, GridCell seed) {
  std::vector<GridCell> ring{seed};
  std::vector<GridCell> hold;
  state.SetZ(seed, -std::fabs(state.Z(seed)));
  while (!ring.empty()) {
    hold.clear();
    for (const GridCell cell : ring) {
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
      for (int32_t k = 1; k <= 8; ++k) {
        const GridCell n = D8Neighbour(cell, k);
        const float v = around[static_cast<size_t>(k - 1)];
        if (!state.Unpainted(v) || state.CodeSize(n) != D8Back(k)) continue;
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

void collect_flat(DrainState& state, GridCell seed) {
  const float z0 = std::fabs(state.Z(seed));
  // A seed without a code is a member without a direction like any other.
  const int32_t seedCode = state.Code(seed);
  state.SetCode(seed, seedCode == 0 ? kNoCodeMark : -std::abs(seedCode));
  std::vector<GridCell> members{seed};
  std::vector<GridCell> ring{seed};
  std::vector<GridCell> hold;
  bool anyWithoutCode = seedCode == 0;
  while (!ring.empty()) {
    hold.clear();
    for (const GridCell cell : ring) {
      for (int32_t k = 1; k <= 8; ++k) {
        const GridCell n = D8Neighbour(cell, k);
        const int32_t code = state.Code(n);
        if (code < 0 || !state.InGrid(n)) continue;
        const float v = state.Z(n);
        // Outlets and cells without data never join a flat.
        if (v == 0.0f || !state.IsData(v) || !SameLevel(std::fabs(v), z0)) continue;
        state.SetCode(n, code == 0 ? kNoCodeMark : -code);
        anyWithoutCode = anyWithoutCode || code == 0;
        members.push_back(n);
        hold.push_back(n);
      }
    }
    ring.swap(hold);
  }
  if (!anyWithoutCode) return;
  for (const GridCell m : members) {
    if (state.Code(m) == kNoCodeMark) state.SetCode(m, 0);
  }
  drain_flat(state, members);
}

void drain_flat(DrainState& state, const std::vector<GridCell>& members) {
  const FlatIndex index(members);
  std::vector<FlatClass> classes(members.size(), FlatClass::Interior);
  for (size_t i = 0; i < members.size(); ++i) {
    const GridCell m = members[i];
    if (state.Code(m) != 0) {
      classes[i] = FlatClass::Outlet;
      continue;
    }
    // Cells off the grid and without data read as the nodata value here, so
    // a member beside them is a high edge when that value's magnitude is larger.
    const std::array<float, 9> window = ExtractR4Neighborhood(state.elev, m.col, m.row);
    float highest = 0.0f;
    for (size_t p = 0; p < window.size(); ++p) {
      if (p != kWindowCentre - 1) highest = std::max(highest, std::fabs(window[p]));
    }
    if (highest > std::fabs(window[kWindowCentre - 1])) classes[i] = FlatClass::HighEdge;
  }
  const FlatSurface surface = DrainFlatSurface(members, index, classes);

  for (size_t i = 0; i < members.size(); ++i) {
    const GridCell m = members[i];
    if (state.Code(m) != 0) continue;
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
      state.SetCode(m, -choice);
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
