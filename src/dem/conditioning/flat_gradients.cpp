#include "dem/conditioning/flat_gradients.h"

#include <algorithm>
#include <limits>

#include "grid/directions.h"

namespace stormreach {

FlatIndex::FlatIndex(const std::vector<GridCell>& members) {
  if (members.empty()) return;
  int32_t c1 = members.front().col, c2 = c1, r1 = members.front().row, r2 = r1;
  for (const GridCell& m : members) {
    c1 = std::min(c1, m.col);
    c2 = std::max(c2, m.col);
    r1 = std::min(r1, m.row);
    r2 = std::max(r2, m.row);
  }
  col0_ = c1 - 1;
  row0_ = r1 - 1;
  width_ = c2 - c1 + 3;
  height_ = r2 - r1 + 3;
  index_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
  for (size_t i = 0; i < members.size(); ++i) {
    const GridCell& m = members[i];
    index_[static_cast<size_t>(m.row - row0_) * static_cast<size_t>(width_) +
           static_cast<size_t>(m.col - col0_)] = static_cast<int32_t>(i + 1);
  }
}

namespace {

constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max();

// Breadth-first steps from the seeds through the members that `open`
// admits; kUnreached for the others. Also gives the number of passes that
// reached new members.
template <typename Open>
std::vector<int32_t> Steps(const std::vector<GridCell>& members, const FlatIndex& index,
                           std::vector<int32_t> front, Open open, int32_t& passes) {
  std::vector<int32_t> steps(members.size(), kUnreached);
  for (int32_t m : front) steps[static_cast<size_t>(m)] = 0;
  passes = 0;
  std::vector<int32_t> next;
  while (!front.empty()) {
    next.clear();
    for (int32_t m : front) {
      const GridCell cell = members[static_cast<size_t>(m)];
      for (Compass point : kAllCompass) {
        const int32_t n = index.At({cell.col + ColStep(point), cell.row + RowStep(point)}) - 1;
        if (n < 0 || steps[static_cast<size_t>(n)] != kUnreached || !open(n)) continue;
        steps[static_cast<size_t>(n)] = passes + 1;
        next.push_back(n);
      }
    }
    if (next.empty()) break;
    ++passes;
    front.swap(next);
  }
  return steps;
}

}  // namespace

FlatSurface DrainFlatSurface(const std::vector<GridCell>& members, const FlatIndex& index,
                             const std::vector<FlatClass>& classes) {
  const size_t n = members.size();
  std::vector<int32_t> highs, outlets;
  for (size_t i = 0; i < n; ++i) {
    if (classes[i] == FlatClass::HighEdge) highs.push_back(static_cast<int32_t>(i));
    if (classes[i] == FlatClass::Outlet) outlets.push_back(static_cast<int32_t>(i));
  }
  auto isInterior = [&classes](int32_t m) { return classes[static_cast<size_t>(m)] == FlatClass::Interior; };
  auto notOutlet = [&classes](int32_t m) { return classes[static_cast<size_t>(m)] != FlatClass::Outlet; };

  FlatSurface surface;
  surface.away.assign(n, 0);
  surface.toward.assign(n, 0);
  surface.drained.assign(n, 0);

  int32_t awayPasses = 0;
  const bool anyHigh = !highs.empty();
  const std::vector<int32_t> fromHigh = Steps(members, index, std::move(highs), isInterior, awayPasses);
  int32_t towardPasses = 0;
  const std::vector<int32_t> toOutlet = Steps(members, index, std::move(outlets), notOutlet, towardPasses);

  for (size_t i = 0; i < n; ++i) {
    if (classes[i] == FlatClass::Outlet) {
      surface.away[i] = -1;
    } else {
      if (anyHigh && fromHigh[i] != kUnreached) surface.away[i] = awayPasses + 2 - fromHigh[i];
      surface.toward[i] = toOutlet[i] != kUnreached ? 2 * toOutlet[i] : 2 * towardPasses + 4;
    }
    surface.drained[i] = surface.toward[i] + std::max(surface.away[i], 0);
  }
  return surface;
}

}  // namespace stormreach
