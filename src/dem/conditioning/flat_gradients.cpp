/*
 * Numbers a flat's members in a dense box so that neighbour lookups take constant time, and drains
 * one flat by passing that lookup to the header's template.
 */
#include "dem/conditioning/flat_gradients.h"

#include <algorithm>
#include <limits>

#include "grid/directions.h"

namespace stormreach {

FlatIndex::FlatIndex(const std::vector<GridCell>& members) {
  // With no members the box stays 0 by 0, so At gives 0 everywhere.
  if (members.empty()) return;
  int32_t c1 = members.front().col, c2 = c1, r1 = members.front().row, r2 = r1;
  for (const GridCell& m : members) {
    c1 = std::min(c1, m.col);
    c2 = std::max(c2, m.col);
    r1 = std::min(r1, m.row);
    r2 = std::max(r2, m.row);
  }
  // Columns 5 to 7 give col0_ 4 and width_ 5, so neighbours in columns 4 and 8 still fall inside.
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

FlatSurface DrainFlatSurface(const std::vector<GridCell>& members, const FlatIndex& index,
                             const std::vector<FlatClass>& classes) {
  FlatSurface surface;
  FlatSurfaceWork work;
  // `classes` must run parallel to `members`; the work arrays last for this call only.
  DrainFlatSurfaceInto(members, [&index](GridCell cell) { return index.At(cell); }, classes, surface, work);
  return surface;
}

}  // namespace stormreach
