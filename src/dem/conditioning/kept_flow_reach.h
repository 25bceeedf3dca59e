// Whether flow sent into a cell comes back to the cells being settled, when
// kept directions are in force: a kept direction may lead uphill, so the flow
// of any directed cell can climb back.
//
// One state per cell for a whole flow-direction run, shared by the facet
// check of single cells and the flat resolution: a cell whose flow is known
// to leave the grid through directed cells alone stays known (directions are
// never changed once set), so no later walk enters it again; within the
// settling of one cell or one flat, a cell found not to lead back is not
// walked again either. A walk ends beyond the grid, at a cell without data
// and at a cell without a direction: such a cell's own check, when it is
// settled, keeps its flow from closing a loop, so its upstream does not
// count as coming back. Each cell is thus walked about once per cell or
// flat whose settling reaches it while its flow is still open, which keeps
// a run's cost near linear in the cells.
#pragma once

#include <cstdint>
#include <vector>

#include "dem/conditioning/flow_directions.h"
#include "grid/directions.h"

namespace stormreach {

// A cell as a walk sees it: with data (else flow leaves there) and its angle
// (below 0: none yet).
struct ReachCell {
  bool data;
  float angle;
};

// A cell as a walk sees it, from whether it has data, its elevation as
// stored and its angle. A cell no longer marked (elevation 0 or more) that
// has no direction never gets one during the run (an outlet at 0, or one
// that could not be settled): flow reaching it goes no further, as at a cell
// without data, and no loop can pass through it. (The cells of the flat
// being settled are unmarked too, but walks meet them as targets first.)
inline ReachCell ReachOf(bool data, float z, float angle) {
  if (!data || (z >= 0.0f && !(angle >= 0.0f))) return {false, angle};
  return {true, angle};
}

class KeptFlowReach {
 public:
  // May throw std::bad_alloc (one 4-byte state per cell).
  KeptFlowReach(int32_t ncols, int32_t nrows)
      : ncols_(ncols), nrows_(nrows), marks_(static_cast<size_t>(ncols) * static_cast<size_t>(nrows), 0u) {}

  // A new cell or flat is being settled: what earlier walks found about
  // reaching the previous one no longer holds.
  void BeginTarget() { sessionStart_ = walk_; }

  // Whether the flow of `from` (the cell a candidate direction sends flow
  // to) reaches a cell for which `isTarget` holds; `at(cell)` reads a cell on
  // the grid.
  template <typename IsTarget, typename At>
  bool Returns(GridCell from, const IsTarget& isTarget, const At& at) {
    if (isTarget(from)) return true;
    if (!Inside(from)) return false;
    NextWalk();
    if (!Enter(from)) return false;
    bool pending = false;
    while (!stack_.empty()) {
      const GridCell c = stack_.back();
      stack_.pop_back();
      const ReachCell r = at(c);
      if (!r.data) continue;  // the flow leaves the DEM here
      if (!(r.angle >= 0.0f)) {
        pending = true;
        continue;
      }
      bool back = false;
      AngleReceivers(c, r.angle, [&](GridCell n) {
        if (back) return;
        if (isTarget(n)) {
          back = true;
          return;
        }
        if (Inside(n) && !Enter(n) && pending_) pending = true;
      });
      if (back) {
        // Cells pushed but not walked are not known to stay away.
        sessionStart_ = walk_;
        stack_.clear();
        return true;
      }
    }
    if (!pending) {
      for (const GridCell c : walked_) marks_[Index(c)] = kLeaves;
    }
    return false;
  }

 private:
  static constexpr uint32_t kLeaves = 0xFFFFFFFFu;

  bool Inside(GridCell c) const {
    return static_cast<uint32_t>(c.col - 1) < static_cast<uint32_t>(ncols_) &&
           static_cast<uint32_t>(c.row - 1) < static_cast<uint32_t>(nrows_);
  }
  size_t Index(GridCell c) const {
    return static_cast<size_t>(c.row - 1) * static_cast<size_t>(ncols_) + static_cast<size_t>(c.col - 1);
  }
  void NextWalk() {
    if (walk_ == kLeaves - 1) {
      // The stamps wrap: forget all but what is known to leave.
      for (uint32_t& m : marks_) {
        if (m != kLeaves) m = 0;
      }
      walk_ = 0;
      sessionStart_ = 0;
    }
    ++walk_;
    stack_.clear();
    walked_.clear();
  }
  // Pushes a cell not yet met on this walk; false when it needs no walk,
  // with pending_ telling whether its flow may still be open (walked
  // earlier for this target, fully, without reaching it).
  bool Enter(GridCell c) {
    uint32_t& m = marks_[Index(c)];
    pending_ = m != kLeaves && m != walk_ && m > sessionStart_;
    if (m == kLeaves || m > sessionStart_) return false;
    m = walk_;
    stack_.push_back(c);
    walked_.push_back(c);
    return true;
  }

  int32_t ncols_, nrows_;
  std::vector<uint32_t> marks_;  // kLeaves, or the last walk that entered the cell
  uint32_t walk_ = 0, sessionStart_ = 0;
  bool pending_ = false;
  std::vector<GridCell> stack_, walked_;
};

}  // namespace stormreach
