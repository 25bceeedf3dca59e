// The surface that drains a flat: members are ordered by two breadth-first
// distances, one to the members that already have a way out (counted twice)
// and one from the members that touch higher terrain, so that flow across
// the flat heads for its outlets and away from the slopes around it.
//
// Members are cells of one connected flat, addressed by their position in
// the member list (from 0). Both the draining and the flow directions use
// this surface; they differ only in how they sort members into classes and
// how they pick a direction from the drained values.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/window_access.h"

namespace stormreach {

// Member positions (from 1; 0 for any other cell) over the flat's bounding
// box widened by one cell, so every neighbour of a member can be looked up.
class FlatIndex {
 public:
  explicit FlatIndex(const std::vector<GridCell>& members);
  // 1 + the member's list position, or 0 when the cell is not a member.
  int32_t At(GridCell cell) const {
    const int32_t c = cell.col - col0_, r = cell.row - row0_;
    if (c < 0 || r < 0 || c >= width_ || r >= height_) return 0;
    return index_[static_cast<size_t>(r) * static_cast<size_t>(width_) + static_cast<size_t>(c)];
  }

 private:
  int32_t col0_ = 0, row0_ = 0, width_ = 0, height_ = 0;
  std::vector<int32_t> index_;
};

enum class FlatClass : int8_t {
  Outlet,    // already drains (or can drain) out of the flat
  HighEdge,  // touches higher terrain
  Interior,
};

struct FlatSurface {
  std::vector<int32_t> away;     // rises toward higher terrain; -1 outlets, 0 never reached
  std::vector<int32_t> toward;   // twice the steps to the nearest outlet member
  std::vector<int32_t> drained;  // toward + max(away, 0)
};

// The drained values of the members of a flat from their classes.
//
// away: a member reached in breadth-first pass d from the high edges (d = 0
// for the high edges) holds R + 2 - d, R being the number of passes that
// reached new members; interior members never reached hold 0, outlets -1.
// toward: a member d steps from the nearest outlet member holds 2d; members
// no outlet reaches hold 2R' + 4 (R' likewise), so 4 in a flat without one.
// Steps are 8-connected and go through members only.
FlatSurface DrainFlatSurface(const std::vector<GridCell>& members, const FlatIndex& index,
                             const std::vector<FlatClass>& classes);

}  // namespace stormreach
