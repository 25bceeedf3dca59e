// Internal to src/grid: write access to a grid's scratch state. Layers above
// read it through Grid_header's accessors and get storage from ProvideStorage.
#pragma once

#include "grid/grid_header.h"

namespace stormreach {

struct GridStorage {
  static ScratchState& Of(const Grid_header& grid) noexcept { return grid.scratch_; }
};

}  // namespace stormreach
