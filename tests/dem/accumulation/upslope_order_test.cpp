#include "dem/accumulation/upslope_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "dem/contour_dinf.h"
#include "foundation/thread_scope.h"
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
  // The routing of the centre cell, every neighbour flowing: the directions
  // with a share, packed in clockwise order from the one the eighth starts at.
  const auto route = [&](float angle) {
    SetR4CellColRow(angles, 2, 2, angle);
    return routing.Route<false>(4, 2, 2);
  };
  const auto expected = [](float angle) {
    const auto eighth = static_cast<int32_t>(std::min(static_cast<double>(angle) / kQuarterPi, 16.0));
    int32_t packed = 0, shift = 0;
    for (const int32_t m : {eighth, eighth + 1}) {
      const Compass to = CompassFromNorth(m);
      if (DinfShare(angle, FromCompass(kDinfDirections, to)) > 0.0f) {
        packed |= (CompassIndex(to) + 1) << shift;
        shift += 4;
      }
    }
    return packed;
  };

  std::vector<float> probes{0.0f, 1e-45f, 1e-7f, 100.0f, 1e30f, std::numeric_limits<float>::infinity()};
  for (int32_t m = 0; m <= 18; ++m) {
    for (const double edge : {m * kQuarterPi, m * kQuarterPi - kTwoPi}) {
      const float f = static_cast<float>(edge);
      if (!(f > 0.0f)) continue;
      for (int32_t d = -3000; d <= 3000; ++d) probes.push_back(std::bit_cast<float>(std::bit_cast<uint32_t>(f) + d));
    }
  }
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> anywhere(0.0f, 14.0f);
  for (int32_t n = 0; n < 200000; ++n) probes.push_back(anywhere(rng));
  EXPECT_EQ(route(-1.0f), upslope::kNoFlow);
  EXPECT_EQ(route(std::numeric_limits<float>::quiet_NaN()), upslope::kNoFlow);
  for (const float angle : probes) {
    const auto eighth = static_cast<int32_t>(std::min(static_cast<double>(angle) / kQuarterPi, 16.0));
    ASSERT_EQ(routing.Eighth(angle), eighth) << "angle " << angle;
    int32_t sharing = 0;
    for (int32_t k = 1; k <= 8; ++k) {
      ASSERT_EQ(routing.HasShare(angle, k), DinfShare(angle, k) > 0.0f) << "angle " << angle << " direction " << k;
      sharing += DinfShare(angle, k) > 0.0f ? 1 : 0;
    }
    const int32_t packed = route(angle);
    ASSERT_EQ(packed, expected(angle)) << "angle " << angle;
    ASSERT_EQ((packed & 0xF) != 0 ? 1 + ((packed >> 4) != 0 ? 1 : 0) : 0, sharing) << "angle " << angle;
  }
}

// Each receiver's passes, in the order they came.
using Calls = std::vector<std::vector<std::pair<int64_t, float>>>;

// The walk's passes; its donors counted on `threads`.
template <class Routing>
Calls WalkOnOneThread(const Routing& routing, const Grid_header& geometry, int threads = 1) {
  const test_support::Threads scope(threads);
  upslope::OrderGrid work;
  EXPECT_TRUE(upslope::CreateOrderGrid(work, geometry));
  Calls calls(static_cast<size_t>(geometry.ncols) * static_cast<size_t>(geometry.nrows));
  EXPECT_TRUE(upslope::VisitUpslopeFirst(
      routing, work, "test",
      [&](int64_t from, int64_t to, float share) {
        calls[static_cast<size_t>(to)].emplace_back(from, share);
        return true;
      },
      [](int64_t) {}));
  return calls;
}

template <class Routing>
Calls GatherOnThreads(const Routing& routing, const Grid_header& geometry, int threads) {
  const test_support::Threads scope(threads);
  upslope::OrderGrid work;
  EXPECT_TRUE(upslope::CreateOrderGrid(work, geometry));
  Calls calls(static_cast<size_t>(geometry.ncols) * static_cast<size_t>(geometry.nrows));
  EXPECT_EQ(upslope::GatherUpslopeFirst(
                routing, work,
                [&](int64_t from, int64_t to, float share) {
                  calls[static_cast<size_t>(to)].emplace_back(from, share);
                  return true;
                },
                [](int64_t) {}),
            1);
  return calls;
}

// On all threads every receiver of a D8 routing gets the passes the
// one-thread walk gives it, in the same order, on random routings: chains
// that merge, cells without direction, flow off the edge, and cycles (whose
// cells keep only what their complete donors pass). The D-infinity walk, with
// splits that meet again within one walk, gives the same passes however its
// donors are counted.
TEST(GatherUpslopeFirst, EachReceiverGetsTheWalksPassesInItsOrder) {
  std::mt19937 rng(3);
  for (int32_t trial = 0; trial < 6; ++trial) {
    // The last grid is large enough for the donors to be counted in row bands.
    const int32_t ncols = trial < 5 ? 61 : 181, nrows = trial < 5 ? 47 : 97;
    R4Grid_type angles;
    I4Grid_type codes;
    CreateGridHeader(angles, ncols, nrows, 0.0, 0.0, {.cellsize = 1.0});
    CreateGrid(angles, {.gridTemplate = &angles, .initialValue = 0.0f});
    CreateGrid(codes, {.gridTemplate = &angles, .initialValue = 0.0f});
    std::uniform_real_distribution<float> turn(0.0f, static_cast<float>(kTwoPi));
    std::uniform_int_distribution<int32_t> code(-1, 8), percent(0, 99);
    // Mostly south-eastward, so that long chains and merging splits form;
    // some cells point anywhere (cycles), a few have no direction.
    for (int32_t row = 1; row <= nrows; ++row) {
      for (int32_t col = 1; col <= ncols; ++col) {
        const int32_t p = percent(rng);
        float a = p < 70 ? static_cast<float>(kHalfPi) + static_cast<float>(kHalfPi) * (p % 10) / 10.0f : turn(rng);
        if (p >= 97) a = -1.0f;
        SetR4CellColRow(angles, col, row, a);
        SetI4Cell(codes, col, row, p < 70 ? 1 + 7 * (p % 2) : code(rng));
      }
    }
    const Calls dinf = WalkOnOneThread(upslope::DinfRouting<true>(angles), angles);
    const Calls d8 = WalkOnOneThread(upslope::D8Routing<true>(codes), angles);
    for (const int threads : {1, 4, 8}) {
      EXPECT_EQ(GatherOnThreads(upslope::D8Routing<true>(codes), angles, threads), d8) << trial;
    }
    // The walk gives the same passes with its donors counted in row bands on
    // several threads (the last grid) and on grids in scratch files (read
    // cell by cell).
    EXPECT_EQ(WalkOnOneThread(upslope::DinfRouting<false>(angles), angles), dinf) << trial;
    for (const int threads : {3, 8}) {
      EXPECT_EQ(WalkOnOneThread(upslope::DinfRouting<true>(angles), angles, threads), dinf) << trial;
    }
  }
}

}  // namespace
}  // namespace stormreach
