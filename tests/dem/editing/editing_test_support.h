// Fixtures shared by the DEM-editing tests.
#pragma once

#include <cstdint>
#include <vector>

#include "table/vectors.h"

namespace stormreach::editing_test {

// One single-part line per list of x, y pairs.
inline LineVectorType Lines(const std::vector<std::vector<double>>& xy) {
  LineVectorType lines = newLineVectorObject(static_cast<int32_t>(xy.size()));
  for (size_t r = 0; r < xy.size(); ++r) {
    std::vector<double> x, y;
    for (size_t k = 0; k + 1 < xy[r].size(); k += 2) {
      x.push_back(xy[r][k]);
      y.push_back(xy[r][k + 1]);
    }
    lines.setSegmentXY(static_cast<int64_t>(r + 1), x, y);
    lines.Segment(static_cast<int64_t>(r + 1)).parts = {1};
  }
  return lines;
}

}  // namespace stormreach::editing_test
