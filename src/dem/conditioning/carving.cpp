// Draining closed depressions by carving passages out of them, lowest border
// cell first. Nothing is raised here: a depression drains through a passage
// cut down to its bottom (or to the border cell, whichever is lower).

#include <array>
#include <cmath>
#include <cstdint>

#include "dem/conditioning/drain_state.h"
#include "foundation/nearly_equal.h"

namespace stormreach {

namespace {

constexpr char kNegativeLevel[] = "Negative elevation encountered in subroutine carve";
constexpr char kNoNextCell[] = "Drainage passage meets a cell without a flow direction";

// Longest walk along work codes: every chain visits each cell at most once,
// so a longer one can only come from codes that loop.
int64_t LongestChain(const DrainState& state) {
  return static_cast<int64_t>(state.elev.ncols) * state.elev.nrows + 1;
}

}  // namespace

int32_t EntryCode(DrainState& state, CellIndex spill) {
  const float z0 = std::fabs(state.Z(spill));
  float best = -9999.0f;
  int32_t choice = 0;
  const std::array<float, 8> around = state.Neighbours(spill);
  for (int32_t k = 1; k <= 8; ++k) {
    const float v = around[static_cast<size_t>(k - 1)];
    if (!state.Unpainted(v)) continue;
    const float s = (z0 - v) / D8Length(k);
    if (s > best) {
      best = s;
      choice = k;
    } else if (NearlyEqualR4(s, best) && D8Length(choice) > D8Length(k)) {
      choice = k;
    }
  }
  return choice;
}

CellIndex carve(DrainState& state, CellIndex spill, CellIndex entry) {
  // Reverse the chain from the entry cell down to its pit, so it drains back
  // up toward the entry cell. The walk keeps to unpainted cells: a code
  // leading into painted terrain ends the chain there.
  CellIndex pit = entry;
  int32_t d = state.CodeSize(entry);
  for (int64_t steps = LongestChain(state); d != 0 && steps > 0; --steps) {
    const CellIndex next = state.Neighbour(pit, d);
    if (!state.Unpainted(state.Z(next))) break;
    const int32_t nextCode = state.CodeSize(next);
    state.SetCode(next, D8Back(d));
    pit = next;
    d = nextCode;
  }
  const float pitLevel = state.Z(pit);
  const GridCell from = state.Cell(entry), to = state.Cell(spill);
  state.SetCode(entry, flowDir(from.col, from.row, to.col, to.row));

  // The chain from the pit up to the entry cell lies flat at the pit's level.
  CellIndex cell = pit;
  for (int64_t steps = LongestChain(state); steps > 0; --steps) {
    const int32_t code = state.CodeSize(cell);
    if (code == 0) break;
    cell = state.Neighbour(cell, code);
    if (cell == spill) break;
    state.SetZ(cell, pitLevel);
  }

  const float z0 = std::fabs(state.Z(spill));
  const float v = std::fmin(pitLevel, z0);
  if (v < 0.0f) {
    // The passage would sink below every outlet: leave it uncarved.
    Report({.custom1 = kNegativeLevel});
    return spill;
  }
  // Lower the spill cell and the cells below it while they lie higher.
  cell = spill;
  for (int64_t steps = LongestChain(state); steps > 0; --steps) {
    state.SetZ(cell, v);
    const int32_t code = state.CodeSize(cell);
    if (code == 0) {
      Report({.calledFrom = kFloodSource, .custom1 = kNoNextCell});
      break;
    }
    const CellIndex next = state.Neighbour(cell, code);
    const float w = state.Z(next);
    if (!state.IsData(w) || !(v < std::fabs(w))) break;
    cell = next;
  }
  return cell;
}

void CarveDepressions(DrainState& state) {
  WriteMessage("Draining closed depressions");
  state.passagesCarved = 0;
  CellIndex spill = 0;
  while (state.HeapPop(spill)) {
    // Most cells taken out no longer border unpainted ones: the next cell's
    // neighbours are fetched while this one is looked at.
    uint32_t next = 0;
    if (state.work && state.NarrowHeap() && state.heap.Top(next)) {
      const float* around = state.z.data() + next;
      __builtin_prefetch(around - state.width - 1);
      __builtin_prefetch(around - 1);
      __builtin_prefetch(around + state.width - 1);
    }
    if (!state.BordersUnpainted(spill)) continue;
    const int32_t k = EntryCode(state, spill);
    if (k == 0) continue;
    ++state.passagesCarved;
    const CellIndex end = carve(state, spill, state.Neighbour(spill, k));
    state.edge.clear();
    paint(state, end);
    if (state.paintFailed) return;
    pushEdge(state);
  }
}

}  // namespace stormreach
