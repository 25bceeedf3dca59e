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
//   back. A walk goes depth first, and each cell it leaves learns what its
//   flow comes to: all of it leaves (known for the rest of the run), or it
//   reaches exactly one such waiting cell (remembered), or more than one.
//   A later walk meeting a cell that remembers its end goes straight on
//   from there: it stops again while that cell still waits, or follows its
//   direction once it has one, and the cells it leaves then remember the new
//   end. A cell whose receivers are all known (beyond the grid, without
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
#include <array>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "dem/conditioning/flow_directions.h"
#include "dem/conditioning/work_memory.h"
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
        linked_(static_cast<uint64_t>(ncols) * static_cast<uint64_t>(nrows) < kPushed) {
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
    ++redrains_;
  }
  // How often directions were turned (a stuck flat re-drained, which may
  // also have carved: lowered elevations).
  uint32_t Redrains() const { return redrains_; }

  // Whether what is known already tells that the flow of `from` does not
  // reach a target, without a walk: it leaves or waits there, or the cell's
  // state says so.
  template <typename IsTarget, typename At>
  bool KnownNotToReturn(GridCell from, const IsTarget& isTarget, const At& at) const {
    if (isTarget(from)) return false;
    if (!Inside(from)) return true;
    const ReachCell first = at(from);
    if (!first.data || !(first.angle >= 0.0f)) return true;
    const CellState* s = Peek(from);
    if (s == nullptr) return false;
    if (s->mark == kLeaves || s->mark > sessionStart_) return true;
    if (s->mark <= turnedAt_ || s->end == kNoEnd) return false;
    const GridCell w = CellAt(s->end);
    if (isTarget(w)) return false;
    const ReachCell r = at(w);
    return !r.data || !(r.angle >= 0.0f);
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
    return Walk(from, first, isTarget, at);
  }

 private:
  static constexpr uint32_t kLeaves = 0xFFFFFFFFu;
  static constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
  static constexpr uint32_t kOpen = 0xFFFFFFFEu;  // on the walk's way, not yet finished
  // What a walked cell's flow comes to (besides never reaching the target):
  // it all leaves, one waiting cell (its number), or more than one or not
  // known.
  static constexpr uint32_t kFateLeaves = 0xFFFFFFFFu;
  static constexpr uint32_t kFateMany = 0xFFFFFFFEu;

  struct CellState {
    uint32_t mark = 0;      // kLeaves, or the last walk that entered the cell
    uint32_t end = kNoEnd;  // the waiting cell its flow ends at, when known
  };
  // A cell on the walk's way: the receivers it sends flow to (the cell its
  // remembered end names, when that has been settled since), how many have
  // been followed, and what their flow comes to so far.
  struct Frame {
    GridCell cell;
    uint32_t endOnEntry;  // put back when the walk stops at the target
    uint32_t fate;
    std::array<GridCell, 2> next;
    uint8_t count, taken;
  };

  enum class Known { kBack, kNotBack, kWalk };

  static uint32_t Combine(uint32_t a, uint32_t b) {
    if (a == kFateLeaves) return b;
    if (b == kFateLeaves || a == b) return a;
    return kFateMany;
  }

  // A depth-first walk of the flow from `from` (directed, not known): true
  // when it reaches a target. Each cell walked learns, as the walk leaves
  // it, what its flow comes to: all leaving (for the rest of the run), one
  // waiting cell (remembered: later walks go on from there), or more.
  template <typename IsTarget, typename At>
  bool Walk(GridCell from, const ReachCell& first, const IsTarget& isTarget, const At& at) {
    const CellState* s = Peek(from);
    const uint32_t jump = s != nullptr && s->mark > turnedAt_ && s->end != kNoEnd ? s->end : kNoEnd;
    Push(from, first, jump);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.taken == f.count) {
        const uint32_t fate = f.fate;
        CellState& done = State(f.cell);
        if (fate == kFateLeaves) {
          done = {kLeaves, kNoEnd};
        } else {
          done.end = fate == kFateMany ? kNoEnd : fate;
        }
        frames_.pop_back();
        if (!frames_.empty()) frames_.back().fate = Combine(frames_.back().fate, fate);
        continue;
      }
      const GridCell q = f.next[f.taken++];
      const uint32_t fate = FateOf(q, isTarget, at);
      if (fate == kBackFound) {
        // The cells still on the way were not all followed: they keep what
        // they knew, and the cells of this walk count as walked before the
        // target.
        for (const Frame& open : frames_) State(open.cell).end = open.endOnEntry;
        frames_.clear();
        sessionStart_ = walk_;
        return true;
      }
      if (fate != kPushed) f.fate = Combine(f.fate, fate);
    }
    return false;
  }

  static constexpr uint32_t kBackFound = 0xFFFFFFFDu;
  static constexpr uint32_t kPushed = 0xFFFFFFFCu;

  // What the flow of receiver `q` comes to when it is known at once, else
  // kPushed after putting it on the walk's way; kBackFound at a target.
  template <typename IsTarget, typename At>
  uint32_t FateOf(GridCell q, const IsTarget& isTarget, const At& at) {
    if (isTarget(q)) return kBackFound;
    if (!Inside(q)) return kFateLeaves;
    const ReachCell r = at(q);
    if (!r.data) return kFateLeaves;
    if (!(r.angle >= 0.0f)) return linked_ ? static_cast<uint32_t>(Index(q)) : kFateMany;
    const CellState* s = Peek(q);
    uint32_t jump = kNoEnd;
    if (s != nullptr) {
      if (s->mark == kLeaves) return kFateLeaves;
      if (s->mark == walk_) return s->end == kOpen || s->end == kNoEnd ? kFateMany : s->end;
      // Walked for this target already without reaching it; what it comes
      // to may have changed as the target's cells were directed.
      if (s->mark > sessionStart_) return kFateMany;
      if (s->mark > turnedAt_ && s->end != kNoEnd) {
        jump = s->end;
        const GridCell w = CellAt(jump);
        if (isTarget(w)) return kBackFound;
        const ReachCell rw = at(w);
        if (!rw.data) return kFateLeaves;
        if (!(rw.angle >= 0.0f)) return jump;
      }
    }
    Push(q, r, jump);
    return kPushed;
  }

  // Puts a directed cell on the walk's way: it goes on through its
  // remembered end `jump` (settled since) when there is one, else through
  // the receivers of its angle.
  void Push(GridCell c, const ReachCell& r, uint32_t jump) {
    CellState& s = State(c);
    const uint32_t endOnEntry = s.mark <= turnedAt_ ? kNoEnd : s.end;
    s.mark = walk_;
    s.end = kOpen;
    Frame f{c, endOnEntry, kFateLeaves, {}, 0, 0};
    if (jump != kNoEnd) {
      f.next[f.count++] = CellAt(jump);
    } else {
      AngleReceivers(c, r.angle, [&f](GridCell n) { f.next[f.count++] = n; });
    }
    frames_.push_back(f);
  }

  // Most cells a walk starts from send their flow only into cells whose fate
  // is known: beyond the grid, without data, known to leave, waiting, or
  // remembering a waiting end. Then the answer and the cell's own state
  // follow from theirs without a walk; kWalk when they do not.
  template <typename IsTarget, typename At>
  Known FromReceivers(GridCell from, float angle, const IsTarget& isTarget, const At& at) {
    uint32_t end = kNoEnd;
    bool waits = false;  // some flow reaches a waiting cell (its number may not fit `end`)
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
        // As FateOf: without linked ends a cell's number (2^32 - 1 and up
        // on a grid of 2^32 cells or more) is never stored, since it could
        // read as no end at all.
        waits = true;
        if (!linked_) return;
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
        waits = true;
        e = t->end;
      }
      if (end != kNoEnd && end != e) known = Known::kWalk;
      end = e;
    });
    if (known != Known::kNotBack) return known;
    if (!waits) {
      State(from) = {kLeaves, kNoEnd};
    } else if (linked_) {
      // Stamped as walked before this target: its end holds from now on,
      // yet walks for this target still enter it.
      State(from) = {sessionStart_, end};
    }
    return Known::kNotBack;
  }

  bool Inside(GridCell c) const {
    return static_cast<uint32_t>(c.col - 1) < static_cast<uint32_t>(ncols_) &&
           static_cast<uint32_t>(c.row - 1) < static_cast<uint32_t>(nrows_);
  }
  size_t Index(GridCell c) const {
    return static_cast<size_t>(c.row - 1) * static_cast<size_t>(ncols_) + static_cast<size_t>(c.col - 1);
  }
  // Most remembered ends a run meets are the same few cells: the last one
  // asked is kept, which spares its two divisions.
  GridCell CellAt(uint32_t i) const {
    if (i != lastIndex_) {
      lastIndex_ = i;
      lastCell_ = {static_cast<int32_t>(i % static_cast<uint32_t>(ncols_)) + 1,
                   static_cast<int32_t>(i / static_cast<uint32_t>(ncols_)) + 1};
    }
    return lastCell_;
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
    frames_.clear();
  }
  int32_t ncols_, nrows_;
  bool sparse_;
  bool linked_;  // cell numbers fit the remembered ends
  WorkVector<CellState> dense_;  // large pages: walks read it wherever flow goes
  std::unordered_map<size_t, CellState> walkedStates_;
  uint32_t walk_ = 0, sessionStart_ = 0, turnedAt_ = 0;
  uint32_t redrains_ = 0;
  mutable uint32_t lastIndex_ = kNoEnd;
  mutable GridCell lastCell_{0, 0};
  std::vector<Frame> frames_;
};

}  // namespace stormreach
