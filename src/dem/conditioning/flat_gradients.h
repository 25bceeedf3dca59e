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

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "grid/directions.h"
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

// Work arrays of DrainFlatSurface, kept by a caller that drains many flats
// so that each flat does not allocate its own.
struct FlatSurfaceWork {
  std::vector<int32_t> front, next, fromHigh, toOutlet;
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

// The same into `surface`, with `indexAt(cell)` giving what FlatIndex::At
// gives (1 + list position of a member, 0 for any other cell).
template <typename IndexAt>
void DrainFlatSurfaceInto(const std::vector<GridCell>& members, const IndexAt& indexAt,
                          const std::vector<FlatClass>& classes, FlatSurface& surface, FlatSurfaceWork& work);

// ---- implementation ----

namespace flat_gradients_detail {

inline constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max();

// Breadth-first steps into `steps` from the seeds already in `front` through
// the members that `open` admits; kUnreached for the others. Gives the
// number of passes that reached new members.
template <typename IndexAt, typename Open>
int32_t Steps(const std::vector<GridCell>& members, const IndexAt& indexAt, std::vector<int32_t>& front,
              std::vector<int32_t>& next, Open open, std::vector<int32_t>& steps) {
  steps.assign(members.size(), kUnreached);
  for (int32_t m : front) steps[static_cast<size_t>(m)] = 0;
  int32_t passes = 0;
  while (!front.empty()) {
    next.clear();
    for (int32_t m : front) {
      const GridCell cell = members[static_cast<size_t>(m)];
      for (Compass point : kAllCompass) {
        const int32_t n = indexAt(GridCell{cell.col + ColStep(point), cell.row + RowStep(point)}) - 1;
        if (n < 0 || steps[static_cast<size_t>(n)] != kUnreached || !open(n)) continue;
        steps[static_cast<size_t>(n)] = passes + 1;
        next.push_back(n);
      }
    }
    if (next.empty()) break;
    ++passes;
    front.swap(next);
  }
  return passes;
}

}  // namespace flat_gradients_detail

template <typename IndexAt>
void DrainFlatSurfaceInto(const std::vector<GridCell>& members, const IndexAt& indexAt,
                          const std::vector<FlatClass>& classes, FlatSurface& surface, FlatSurfaceWork& work) {
  using flat_gradients_detail::kUnreached;
  const size_t n = members.size();
  auto isInterior = [&classes](int32_t m) { return classes[static_cast<size_t>(m)] == FlatClass::Interior; };
  auto notOutlet = [&classes](int32_t m) { return classes[static_cast<size_t>(m)] != FlatClass::Outlet; };

  work.front.clear();
  for (size_t i = 0; i < n; ++i) {
    if (classes[i] == FlatClass::HighEdge) work.front.push_back(static_cast<int32_t>(i));
  }
  const bool anyHigh = !work.front.empty();
  const int32_t awayPasses =
      flat_gradients_detail::Steps(members, indexAt, work.front, work.next, isInterior, work.fromHigh);
  work.front.clear();
  for (size_t i = 0; i < n; ++i) {
    if (classes[i] == FlatClass::Outlet) work.front.push_back(static_cast<int32_t>(i));
  }
  const int32_t towardPasses =
      flat_gradients_detail::Steps(members, indexAt, work.front, work.next, notOutlet, work.toOutlet);

  surface.away.assign(n, 0);
  surface.toward.assign(n, 0);
  surface.drained.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (classes[i] == FlatClass::Outlet) {
      surface.away[i] = -1;
    } else {
      if (anyHigh && work.fromHigh[i] != kUnreached) surface.away[i] = awayPasses + 2 - work.fromHigh[i];
      surface.toward[i] = work.toOutlet[i] != kUnreached ? 2 * work.toOutlet[i] : 2 * towardPasses + 4;
    }
    surface.drained[i] = surface.toward[i] + std::max(surface.away[i], 0);
  }
}

}  // namespace stormreach
