#include "dem/accumulation/upslope_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "dem/contour_dinf.h"
#include "grid/directions.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

// The D-infinity donor count compares angles with thresholds instead of
// dividing; it must decide exactly as the division does, most of all for the
// angles a few ulps either side of every window edge and eighth boundary.
TEST(DinfRouting, ThresholdsDecideAsTheDivisionDoes) {
  R4Grid_type angles;
  CreateGridHeader(angles, 3, 3, 0.0, 0.0, {.cellsize = 1.0});
  CreateGrid(angles, {.gridTemplate = &angles, .initialValue = 0.0f});
  ASSERT_EQ(angles.status, 0);
  const upslope::DinfRouting<true> routing(angles);

  std::vector<float> probes{0.0f, 1e-45f, 1e-7f, 100.0f, 1e30f, std::numeric_limits<float>::infinity()};
  for (int32_t m = 0; m <= 18; ++m) {
    for (const double edge : {m * kQuarterPi, m * kQuarterPi - kTwoPi}) {
      const float f = static_cast<float>(edge);
      if (!(f > 0.0f)) continue;
      for (int32_t d = -3000; d <= 3000; ++d) probes.push_back(std::bit_cast<float>(std::bit_cast<uint32_t>(f) + d));
    }
  }
  for (const float angle : probes) {
    const auto eighth = static_cast<int32_t>(std::min(static_cast<double>(angle) / kQuarterPi, 16.0));
    ASSERT_EQ(routing.Eighth(angle), eighth) << "angle " << angle;
    for (int32_t k = 1; k <= 8; ++k) {
      ASSERT_EQ(routing.HasShare(angle, k), DinfShare(angle, k) > 0.0f) << "angle " << angle << " direction " << k;
    }
  }
}

}  // namespace
}  // namespace stormreach
