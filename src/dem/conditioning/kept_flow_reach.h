// Whether flow sent into a cell comes back to the cells being settled, when
// kept directions are in force: a kept direction may lead uphill, so the flow
// of any directed cell can climb back.
//
// One state per cell walked, shared by the facet check of single cells and
// the flat resolution: for a whole run, two 4-byte words for every cell; for
// one cell's check or one flat drained outside a run, only for the cells its
// walks pass (no whole-grid array). What holds:
// - A cell whose flow is known to leave the grid through directed cells
//   alone stays known (no direction is changed once set but by the re-drain
//   of a stuck flat, which turns only cells whose flow led into that flat,
//   still waiting then, so none known to leave), and no later walk enters it.
// - A walk ends beyond the grid, at a cell without data and at a cell
//   without a direction: such a cell's own check, when it is settled, keeps
//   its flow from closing a loop, so its upstream does not count as coming
//   back. After a walk of 4 cells or more that does not come back and ends
//   at exactly one such waiting cell, the walked cells whose flow reaches it
//   (found backwards from it) remember it, and the others' flow is known to
//   leave. A later walk entering a cell that remembers its end goes straight
//   on from there: it stops again while that cell still waits, or follows
//   its direction once it has one, and the cells walked then remember the
//   new end. A cell whose receivers are all known (beyond the grid, without
//   data, known to leave, waiting, or remembering one waiting end) takes its
//   answer and its own state from theirs, without a walk. A stuck flat's
//   re-drain may turn cells on such a way, so after it every remembered end
//   is forgotten.
// - Within the settling of one cell or one flat, a cell found not to lead
//   back is not walked again.
// So a long way of directed cells into a cell settled late (a kept valley
// floor flowing uphill to a cell of the last row, with every cell beside it
// draining into it) is walked about once, not once for every cell upstream
// of it; a run's cost stays near linear in the cells.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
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
  enum class Storage {
    kWholeGrid,    // a state for every cell, allocated at once (a whole run)
    kWalkedCells,  // states of the cells walked only (one cell's or one flat's check)
  };

  // With kWholeGrid may throw std::bad_alloc (8 bytes a cell).
  KeptFlowReach(int32_t ncols, int32_t nrows, Storage storage = Storage::kWholeGrid)
      : ncols_(ncols),
        nrows_(nrows),
        sparse_(storage == Storage::kWalkedCells),
        linked_(static_cast<uint64_t>(ncols) * static_cast<uint64_t>(nrows) < kNoEnd) {
    if (!sparse_) dense_.assign(static_cast<size_t>(ncols) * static_cast<size_t>(nrows), CellState{});
  }

  // A new cell or flat is being settled: what earlier walks found about
  // reaching the previous one no longer holds.
  void BeginTarget() { sessionStart_ = walk_; }

  // Directions that walks may have passed were turned: where their walks
  // ended is forgotten (what is known to leave still holds).
  void DirectionsTurned() {
    NextWalk();
    turnedAt_ = walk_ - 1;
  }

  // Whether the flow of `from` (the cell a candidate direction sends flow
  // to) reaches a cell for which `isTarget` holds; `at(cell)` reads a cell on
  // the grid.
  template <typename IsTarget, typename At>
  bool Returns(GridCell from, const IsTarget& isTarget, const At& at) {
    if (isTarget(from)) return true;
    if (!Inside(from)) return false;
    const ReachCell first = at(from);
    if (!first.data || !(first.angle >= 0.0f)) return false;  // leaves, or waits
    if (const CellState* s = Peek(from); s != nullptr) {
      if (s->mark == kLeaves || s->mark > sessionStart_) return false;
      if (s->mark > turnedAt_ && s->end != kNoEnd) {
        // Its flow reaches that cell alone: no walk while it waits.
        const GridCell w = CellAt(s->end);
        if (isTarget(w)) return true;
        const ReachCell r = at(w);
        if (!r.data || !(r.angle >= 0.0f)) return false;
      }
    }
    switch (FromReceivers(from, first.angle, isTarget, at)) {
      case Known::kBack:
        return true;
      case Known::kNotBack:
        return false;
      case Known::kWalk:
        break;
    }
    NextWalk();
    if (!Enter(from)) return false;
    bool pending = false;
    // The one waiting cell this walk ended at (kNoEnd: none yet), unless
    // `manyEnds`: more than one, or ends of earlier walks of this target.
    uint32_t end = kNoEnd;
    bool manyEnds = false;
    bool back = false;
    const auto receive = [&](GridCell n) {
      if (back) return;
      if (isTarget(n)) {
        back = true;
        return;
      }
      if (Inside(n) && !Enter(n) && pending_) {
        pending = true;
        manyEnds = true;
      }
    };
    while (!stack_.empty()) {
      const Step step = stack_.back();
      stack_.pop_back();
      const ReachCell r = at(step.cell);
      if (!r.data) continue;  // the flow leaves the DEM here
      if (!(r.angle >= 0.0f)) {
        pending = true;
        const auto i = static_cast<uint32_t>(Index(step.cell));
        if (end != kNoEnd && end != i) manyEnds = true;
        end = i;
        continue;
      }
      if (step.end != kNoEnd) {
        // An earlier walk found this cell's flow to reach that cell and to
        // leave everywhere else.
        jumps_.push_back({step.end, step.cell});
        receive(CellAt(step.end));
      } else {
        AngleReceivers(step.cell, r.angle, receive);
      }
      if (back) {
        // Cells pushed but not walked are not known to stay away.
        sessionStart_ = walk_;
        stack_.clear();
        return true;
      }
    }
    if (!pending) {
      for (const GridCell c : walked_) State(c).mark = kLeaves;
    } else if (!manyEnds && linked_ && walked_.size() >= kRememberFrom) {
      RememberEnd(end, at);
    }
    return false;
  }

 private:
  static constexpr uint32_t kLeaves = 0xFFFFFFFFu;
  static constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
  static constexpr uint32_t kOpen = 0xFFFFFFFEu;  // walked, not yet found to reach the end
  // Shorter walks are cheap to repeat.
  static constexpr size_t kRememberFrom = 4;

  struct CellState {
    uint32_t mark = 0;      // kLeaves, or the last walk that entered the cell
    uint32_t end = kNoEnd;  // the waiting cell its flow ends at, when known
  };
  struct Step {
    GridCell cell;
    uint32_t end;  // as the cell's state held it on entry
  };
  struct Jump {
    uint32_t to;  // the remembered end followed
    GridCell from;
  };

  enum class Known { kBack, kNotBack, kWalk };

  // Most cells a walk starts from send their flow only into cells whose fate
  // is known: beyond the grid, without data, known to leave, waiting, or
  // remembering a waiting end. Then the answer and the cell's own state
  // follow from theirs without a walk; kWalk when they do not.
  template <typename IsTarget, typename At>
  Known FromReceivers(GridCell from, float angle, const IsTarget& isTarget, const At& at) {
    uint32_t end = kNoEnd;
    Known known = Known::kNotBack;
    AngleReceivers(from, angle, [&](GridCell q) {
      if (known != Known::kNotBack) return;
      if (isTarget(q)) {
        known = Known::kBack;
        return;
      }
      if (!Inside(q)) return;
      const ReachCell r = at(q);
      if (!r.data) return;
      uint32_t e = kNoEnd;
      if (!(r.angle >= 0.0f)) {
        e = static_cast<uint32_t>(Index(q));
      } else {
        const CellState* t = Peek(q);
        if (t != nullptr && t->mark == kLeaves) return;
        if (t == nullptr || t->mark > sessionStart_ || t->mark <= turnedAt_ || t->end == kNoEnd) {
          known = Known::kWalk;
          return;
        }
        const GridCell w = CellAt(t->end);
        if (isTarget(w)) {
          known = Known::kBack;
          return;
        }
        const ReachCell rw = at(w);
        if (!rw.data) return;
        if (rw.angle >= 0.0f) {
          known = Known::kWalk;  // that end has been settled since: walk on from it
          return;
        }
        e = t->end;
      }
      if (end != kNoEnd && end != e) known = Known::kWalk;
      end = e;
    });
    if (known != Known::kNotBack) return known;
    CellState& s = State(from);
    if (end == kNoEnd) {
      s = {kLeaves, kNoEnd};
    } else if (linked_) {
      // Stamped as walked before this target: its end holds from now on,
      // yet walks for this target still enter it.
      s = {sessionStart_, end};
    }
    return Known::kNotBack;
  }

  // After a walk that met one waiting cell (`end`) and no other open way:
  // the walked cells whose flow reaches it (found backwards from it, through
  // the directions read and the earlier ends followed) remember it; the
  // others' flow only leaves, now and for the rest of the run.
  template <typename At>
  void RememberEnd(uint32_t end, const At& at) {
    for (const GridCell c : walked_) State(c).end = kOpen;
    const GridCell last = CellAt(end);
    State(last).end = kNoEnd;
    std::sort(jumps_.begin(), jumps_.end(), [](const Jump& a, const Jump& b) { return a.to < b.to; });
    stack_.clear();
    stack_.push_back({last, kNoEnd});
    while (!stack_.empty()) {
      const GridCell v = stack_.back().cell;
      stack_.pop_back();
      const auto reached = [&](GridCell u) {
        State(u).end = end;
        stack_.push_back({u, kNoEnd});
      };
      for (int32_t k = 0; k < 8; ++k) {
        const Compass p = CompassFromNorth(k);
        const GridCell u{v.col + ColStep(p), v.row + RowStep(p)};
        if (!Inside(u)) continue;
        const CellState* s = Peek(u);
        if (s == nullptr || s->mark != walk_ || s->end != kOpen) continue;
        const ReachCell r = at(u);
        if (!r.data || !(r.angle >= 0.0f)) continue;
        bool into = false;
        AngleReceivers(u, r.angle, [&](GridCell n) { into = into || (n.col == v.col && n.row == v.row); });
        if (into) reached(u);
      }
      const auto vi = static_cast<uint32_t>(Index(v));
      auto j = std::lower_bound(jumps_.begin(), jumps_.end(), vi, [](const Jump& a, uint32_t t) { return a.to < t; });
      for (; j != jumps_.end() && j->to == vi; ++j) {
        if (State(j->from).end == kOpen) reached(j->from);
      }
    }
    for (const GridCell c : walked_) {
      CellState& s = State(c);
      if (s.end == kOpen) s = {kLeaves, kNoEnd};
    }
  }

  bool Inside(GridCell c) const {
    return static_cast<uint32_t>(c.col - 1) < static_cast<uint32_t>(ncols_) &&
           static_cast<uint32_t>(c.row - 1) < static_cast<uint32_t>(nrows_);
  }
  size_t Index(GridCell c) const {
    return static_cast<size_t>(c.row - 1) * static_cast<size_t>(ncols_) + static_cast<size_t>(c.col - 1);
  }
  GridCell CellAt(uint32_t i) const {
    return {static_cast<int32_t>(i % static_cast<uint32_t>(ncols_)) + 1,
            static_cast<int32_t>(i / static_cast<uint32_t>(ncols_)) + 1};
  }
  CellState& State(GridCell c) { return sparse_ ? walkedStates_[Index(c)] : dense_[Index(c)]; }
  // The state of a cell without making one (null: never walked).
  const CellState* Peek(GridCell c) const {
    if (!sparse_) return &dense_[Index(c)];
    const auto it = walkedStates_.find(Index(c));
    return it == walkedStates_.end() ? nullptr : &it->second;
  }

  void NextWalk() {
    if (walk_ == kLeaves - 1) {
      // The stamps wrap: forget all but what is known to leave.
      const auto forget = [](CellState& s) {
        if (s.mark != kLeaves) s = CellState{};
      };
      for (CellState& s : dense_) forget(s);
      for (auto& [index, s] : walkedStates_) forget(s);
      walk_ = 0;
      sessionStart_ = 0;
      turnedAt_ = 0;
    }
    ++walk_;
    stack_.clear();
    walked_.clear();
    jumps_.clear();
  }
  // Pushes a cell not yet met on this walk; false when it needs no walk,
  // with pending_ telling whether its flow may still be open (walked
  // earlier for this target, fully, without reaching it).
  bool Enter(GridCell c) {
    CellState& s = State(c);
    pending_ = s.mark != kLeaves && s.mark != walk_ && s.mark > sessionStart_;
    if (s.mark == kLeaves || s.mark > sessionStart_) return false;
    if (s.mark <= turnedAt_) s.end = kNoEnd;  // remembered before directions were turned
    s.mark = walk_;
    stack_.push_back({c, s.end});
    walked_.push_back(c);
    return true;
  }

  int32_t ncols_, nrows_;
  bool sparse_;
  bool linked_;  // cell numbers fit the remembered ends
  std::vector<CellState> dense_;
  std::unordered_map<size_t, CellState> walkedStates_;
  uint32_t walk_ = 0, sessionStart_ = 0, turnedAt_ = 0;
  bool pending_ = false;
  std::vector<Step> stack_;
  std::vector<GridCell> walked_;
  std::vector<Jump> jumps_;
};

}  // namespace stormreach
