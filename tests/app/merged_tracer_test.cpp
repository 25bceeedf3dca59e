// The merged tracer against the plain recursive one (each path on its own)
// and the path tracers: the same totals but for the order of addition, the
// same loop stops, the same bits on any number of threads, and far less work
// where paths meet again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <numbers>
#include <string>

#include "app/merged_tracer.h"
#include "app/recursive_tracers.h"
#include "app/tracers.h"
#include "foundation/thread_scope.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "tracer_terrain.h"

namespace stormreach {
namespace {

using namespace tracer_test;
using test_support::Threads;

// Totals summed in another order: equal to a relative 1e-6 (and to 1e-6
// where they are smaller than 1).
void ExpectCloseTotals(R4Grid_type& got, R4Grid_type& want, const std::string& what) {
  int64_t differing = 0;
  double worst = 0.0;
  for (int32_t row = 1; row <= got.nrows; ++row) {
    for (int32_t col = 1; col <= got.ncols; ++col) {
      const double x = ExtractR4ValueColRow(got, col, row);
      const double y = ExtractR4ValueColRow(want, col, row);
      const double off = std::fabs(x - y) / std::max(1.0, std::fabs(y));
      worst = std::max(worst, off);
      if (!(off <= 1e-6)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << what << " (worst relative difference " << worst << ")";
}

struct Case {
  TraceMode mode;
  float duration, conductivity, maxDistance;
};

std::string Describe(const Case& c) {
  return (c.mode == TraceMode::ByTime ? "by time, " + std::to_string(c.duration) + " h"
                                      : "by distance, " + std::to_string(c.maxDistance) + " m");
}

// Random terrain, loops included, in memory and with the grids in scratch
// files (the output then traced as a copy and written back): the merged
// totals are the recursive tracer's, and the loop stops the same cells.
// Limits that end exactly on a step (30 m, three cell widths) are among them.
class MergedAgreement : public grid_test::InMemoryAndOnDiskTest {};

TEST_P(MergedAgreement, TotalsAndLoopStopsEqualThoseOfEveryPathOnItsOwn) {
  const Case cases[] = {
      {TraceMode::ByTime, 30.0f, 4.0f, 0},   {TraceMode::ByTime, 7.5f, 25.0f, 0},
      {TraceMode::ByTime, 60.0f, 9.0f, 0},   {TraceMode::ByDistance, 0, 0, 30.0f},
      {TraceMode::ByDistance, 0, 0, 65.0f},  {TraceMode::ByDistance, 0, 0, 100.0f},
      {TraceMode::ByDistance, 0, 0, 140.0f},
  };
  int64_t loopsSeen = 0;
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    for (const Case& c : cases) {
      const std::string what = "seed " + std::to_string(seed) + ", " + Describe(c);
      Terrain plain(23, 17, 0, 0),
          merged(23, 17, 0, 0, {.inputsOnDisk = onDisk(), .outputOnDisk = onDisk()});
      for (Terrain* t : {&plain, &merged}) RandomTerrain(*t, seed);
      const TraceLimits limits = Limits(c.duration, c.conductivity, c.maxDistance);
      TraceGrids g1 = plain.grids(), g2 = merged.grids();
      const int64_t plainLoops = recursive::TraceAllCells(g1, limits, c.mode);
      int64_t loops = -1;
      EXPECT_GT(TraceAllCells(g2, limits, c.mode, nullptr, &loops, TraceMethod::Merged), 0)
          << what;
      ExpectCloseTotals(merged.accum, plain.accum, what);
      EXPECT_EQ(loops, plainLoops) << what;
      loopsSeen += plainLoops;
    }
  }
  EXPECT_GT(loopsSeen, 0);  // the terrain sends flow round in loops
}

INSTANTIATE_TEST_SUITE_P(Storage, MergedAgreement, ::testing::Bool(), grid_test::StorageName);

// A tall grid of many tiles: the same bits and arrivals on one thread, two
// and eight, and the totals of the path tracers.
TEST(MergedTracer, EveryThreadCountAddsTheSameBits) {
  const Case cases[] = {
      {TraceMode::ByTime, 30.0f, 4.0f, 0},
      {TraceMode::ByDistance, 0, 0, 65.0f},
      {TraceMode::ByDistance, 0, 0, 30.0f},
  };
  constexpr int32_t kCols = 37, kRows = 300;
  for (const Case& c : cases) {
    const std::string what = Describe(c);
    const TraceLimits limits = Limits(c.duration, c.conductivity, c.maxDistance);
    Terrain paths(kCols, kRows, 0, 0), first(kCols, kRows, 0, 0);
    RandomTerrain(paths, 11);
    RandomTerrain(first, 11);
    TraceGrids pg = paths.grids(), fg = first.grids();
    TraceAllCells(pg, limits, c.mode, nullptr, nullptr, TraceMethod::Paths);
    int64_t steps = 0;
    {
      const Threads scope(1);
      steps = TraceAllCells(fg, limits, c.mode, nullptr, nullptr, TraceMethod::Merged);
    }
    ExpectCloseTotals(first.accum, paths.accum, what);
    RouteTable routes;
    ASSERT_TRUE(routes.Build(c.mode, limits, kCols, kRows, RowsOfGrid(first.aspect), -9999.0f,
                             RowsOfGrid(first.grad), -9999.0f));
    EXPECT_GE(MergedTracer(routes).Tiles(), 5) << what;
    for (const int threads : {2, 8}) {
      Terrain t(kCols, kRows, 0, 0);
      RandomTerrain(t, 11);
      TraceGrids tg = t.grids();
      const Threads scope(threads);
      EXPECT_EQ(TraceAllCells(tg, limits, c.mode, nullptr, nullptr, TraceMethod::Merged), steps)
          << what << ", threads " << threads;
      ExpectSameBits(first.accum, t.accum, what + ", threads " + std::to_string(threads));
    }
  }
}

// A plane whose aspect splits every weight between north and north-east:
// the paths from a cell double with every step, while a cell is reached at
// few distances (by time, at few times: every cell has the same speed).
// The merged tracer takes a small part of the paths' steps for the same
// totals.
TEST(MergedTracer, PathsThatMeetAgainGoOnAsOne) {
  const float split = static_cast<float>(std::numbers::pi / 8);
  const Case cases[] = {
      {TraceMode::ByDistance, 0, 0, 200.0f},
      {TraceMode::ByTime, 80.0f, 5.0f, 0},
  };
  for (const Case& c : cases) {
    const std::string what = Describe(c);
    const TraceLimits limits = Limits(c.duration, c.conductivity, c.maxDistance);
    Terrain paths(40, 40, split, 0.5f), merged(40, 40, split, 0.5f);
    TraceGrids pg = paths.grids(), mg = merged.grids();
    const int64_t pathSteps = TraceAllCells(pg, limits, c.mode, nullptr, nullptr, TraceMethod::Paths);
    const int64_t arrivals = TraceAllCells(mg, limits, c.mode, nullptr, nullptr, TraceMethod::Merged);
    ExpectCloseTotals(merged.accum, paths.accum, what);
    EXPECT_GT(pathSteps, 5'000'000) << what;
    EXPECT_LT(arrivals * 20, pathSteps) << what;
    // Left to the estimate, the merged tracer is chosen.
    Terrain chosen(40, 40, split, 0.5f);
    TraceGrids cg = chosen.grids();
    EXPECT_EQ(TraceAllCells(cg, limits, c.mode), arrivals) << what;
  }
}

// Left to the estimates on a plane whose paths double at every step, the
// merged tracer runs; the estimate is for it, in its own unit, its window's
// sample is told as it goes, and the steps and start cells it tells add up
// to what it did.
TEST(MergedTracer, AnObservedRunEstimatesAndReportsTheMergedWork) {
  const float split = static_cast<float>(std::numbers::pi / 8);
  Terrain t(40, 70, split, 0.5f);
  TraceGrids g = t.grids();
  std::vector<TraceWorkEstimate> estimates;
  std::vector<SamplePass> passes;
  int64_t told = 0, done = 0, total = 0;
  TraceObserver observer;
  observer.estimated = [&](const TraceWorkEstimate& e) { estimates.push_back(e); };
  observer.progress = [&](int64_t cells, int64_t all) {
    done = cells;
    total = all;
  };
  observer.steps = [&](int64_t more) { told += more; };
  observer.sampling = [&](SamplePass pass, int64_t, int64_t) {
    if (passes.empty() || passes.back() != pass) passes.push_back(pass);
  };
  const int64_t arrivals = TraceAllCells(g, Limits(0, 0, 200.0f), TraceMode::ByDistance, &observer);
  ASSERT_EQ(estimates.size(), 1u);
  EXPECT_EQ(estimates[0].method, TracerKind::Merged);
  EXPECT_STREQ(estimates[0].workUnit, "merged steps");
  EXPECT_FALSE(estimates[0].CutShort());
  EXPECT_GT(estimates[0].estimatedSteps, 0.0);
  EXPECT_NE(std::find(passes.begin(), passes.end(), SamplePass::MergedWindow), passes.end());
  EXPECT_EQ(passes.back(), SamplePass::None);
  EXPECT_EQ(told, arrivals);
  EXPECT_EQ(total, 40 * 70);
  EXPECT_EQ(done, total);
}

// Where steps are too short to lengthen the travel in 4-byte arithmetic
// the merged tracer cannot order the states: the path tracers serve.
TEST(MergedTracer, AppliesOnlyWhereEveryStepLengthensTheTravel) {
  Terrain t(5, 5, 0.3f, 0.5f);
  struct Limit {
    TraceMode mode;
    float duration, maxDistance;
    bool applies;
  };
  const Limit limits[] = {
      {TraceMode::ByDistance, 0, 100.0f, true},
      {TraceMode::ByDistance, 0, 1.0e30f, false},
      {TraceMode::ByDistance, 0, -5.0f, true},
      {TraceMode::ByTime, 1.0e3f, 0, true},
      {TraceMode::ByTime, 1.0e12f, 0, false},
  };
  for (const Limit& l : limits) {
    const TraceLimits lim = Limits(l.duration, 4.0f, l.maxDistance);
    RouteTable routes;
    ASSERT_TRUE(routes.Build(l.mode, lim, 5, 5, RowsOfGrid(t.aspect), -9999.0f,
                             RowsOfGrid(t.grad), -9999.0f));
    EXPECT_EQ(MergedTracer(routes).Applies(), l.applies) << l.duration << " " << l.maxDistance;
  }
}

}  // namespace
}  // namespace stormreach
