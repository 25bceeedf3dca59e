#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dem/accumulation/upslope_order.h"
#include "dem/contour_dinf.h"
#include "grid/directions.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

// The walks take a receiver's share from a branch-free copy of DinfShare;
// every share they pass must carry the very bits DinfShare gives, most of all
// a few ulps either side of each window's edges and centre, where the side
// chosen and the cuts to 0 and 1 change, and where north's windows wrap.
TEST(DinfRouting, ReceiverShareHasDinfSharesBits) {
  R4Grid_type angles;
  CreateGridHeader(angles, 1, 1, 0.0, 0.0, {.cellsize = 1.0});
  CreateGrid(angles, {.gridTemplate = &angles, .initialValue = 0.0f});
  ASSERT_EQ(angles.status, 0);
  const upslope::DinfRouting<true> routing(angles);

  std::vector<float> probes{0.0f, 1e-45f, 1e-7f, 100.0f, 1e30f, std::numeric_limits<float>::infinity()};
  for (int32_t eighth = 0; eighth <= 16; ++eighth) {  // edges and centres of every window
    const float at = static_cast<float>(eighth * kQuarterPi);
    for (int32_t d = -2000; d <= 2000; ++d) {
      const int64_t bits = static_cast<int64_t>(std::bit_cast<uint32_t>(at)) + d;
      if (bits >= 0) probes.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    }
    // Shares of 1e-6 and 0.999999, where the cuts begin.
    for (const double from : {1e-6, 0.999999}) {
      const float cut = static_cast<float>(eighth * kQuarterPi + from * kQuarterPi);
      for (int32_t d = -200; d <= 200; ++d) {
        probes.push_back(std::bit_cast<float>(static_cast<uint32_t>(std::bit_cast<uint32_t>(cut) + d)));
      }
    }
  }
  std::mt19937 rng(32);
  std::uniform_real_distribution<float> anywhere(0.0f, 7.0f);
  for (int32_t n = 0; n < 200000; ++n) probes.push_back(anywhere(rng));

  int64_t compared = 0;
  for (const float angle : probes) {
    SetR4CellColRow(angles, 1, 1, angle);
    for (const Compass to : kAllCompass) {
      const float share = DinfShare(angle, upslope::DinfRouting<true>::DinfNumber(to));
      if (!(share > 0.0f)) continue;  // never a receiver
      ++compared;
      ASSERT_EQ(std::bit_cast<uint32_t>(routing.ReceiverShare(0, to)), std::bit_cast<uint32_t>(share))
          << "angle " << angle << " towards " << CompassIndex(to);
    }
  }
  EXPECT_GT(compared, static_cast<int64_t>(probes.size()));
}

}  // namespace
}  // namespace stormreach
