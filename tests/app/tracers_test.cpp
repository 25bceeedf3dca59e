// The downslope tracers: hand-made grids whose answers can be worked out on
// paper, the limits of both modes, and bit-for-bit agreement of the fast
// route-table tracer (on one thread and on several) and the accessor tracer
// with the plain recursive one on seeded random terrain.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <string>
#include <numeric>
#include <mutex>
#include <vector>

#include "app/recursive_tracers.h"
#include "app/tracers.h"
#include "dem/contour_dinf.h"
#include "foundation/thread_scope.h"
#include "grid/cell_access.h"
#include "grid/grid.h"
#include "app_fixtures.h"
#include "tracer_terrain.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using app_test::kEast;
using namespace tracer_test;





TEST(TraceStepLengths, CardinalCellSizeAndDiagonalInFourBytes) {
  const auto lengths = TraceStepLengths(10.0);
  const float diagonal = 10.0f * 1.4142135f;
  EXPECT_EQ(lengths, (std::array<float, 8>{10.0f, diagonal, 10.0f, diagonal, 10.0f, diagonal,
                                           10.0f, diagonal}));
}

// One row draining east: every cell passes its whole weight to its east
// neighbour, and the last column's weight leaves the grid.
TEST(DistanceTracer, CountsCellsWithinTheDistanceAndNeverTheStartCell) {
  struct Case {
    float maxDistance;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {25.0f, {0, 1, 2, 2, 2}},  // two steps of 10 m fit, a third does not
      {20.0f, {0, 1, 2, 2, 2}},  // an arrival exactly at the limit counts
      {9.0f, {0, 0, 0, 0, 0}},   // less than one cell: nothing moves
      {1000.0f, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Terrain t(5, 1, kEast, 1.0f);
    TraceGrids g = t.grids();
    TraceAllCells(g, Limits(0, 0, c.maxDistance), TraceMode::ByDistance);
    EXPECT_EQ(t.Row(1), c.expected) << "max distance " << c.maxDistance;
  }
}

TEST(TimeTracer, StartCellKeepsItsOwnWeightWhateverTheSlope) {
  // Flat cells: nothing leaves, every cell holds exactly its own 1.0.
  Terrain flat(4, 2, kEast, 0.0f);
  TraceGrids g = flat.grids();
  TraceAllCells(g, Limits(100.0f, 5.0f, 0), TraceMode::ByTime);
  EXPECT_EQ(flat.Row(1), (std::vector<float>{1, 1, 1, 1}));

  // No duration: steep cells, but no time to move.
  Terrain steep(4, 1, kEast, 1.0f);
  g = steep.grids();
  TraceAllCells(g, Limits(0.0f, 5.0f, 0), TraceMode::ByTime);
  EXPECT_EQ(steep.Row(1), (std::vector<float>{1, 1, 1, 1}));

  // No conductivity: every step takes forever and delivers nothing.
  Terrain still(4, 1, kEast, 1.0f);
  g = still.grids();
  TraceAllCells(g, Limits(50.0f, 0.0f, 0), TraceMode::ByTime);
  EXPECT_EQ(still.Row(1), (std::vector<float>{1, 1, 1, 1}));
}

// The speed across a cell is K sin(theta) cos(theta) with theta = atan(g),
// that is K g / (1 + g^2): worked by hand, not by the formula under test.
TEST(HorizontalSpeed, WorkedValues) {
  struct Case {
    float gradient, conductivity, speed;  // metres per hour
  };
  const Case cases[] = {
      {1.0f, 2.0f, 1.0f},        // 45 degrees: half the conductivity
      {0.5f, 10.0f, 4.0f},       // 10 x 0.5 / 1.25
      {2.0f, 5.0f, 2.0f},        // 5 x 2 / 5: as fast as at 0.5, steeper
      {0.1f, 101.0f, 10.0f},     // 101 x 0.1 / 1.01
      {0.0f, 50.0f, 0.0f},       // level: no speed
      {3.0f, 0.0f, 0.0f},        // no conductivity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gradient " << c.gradient << ", conductivity " << c.conductivity);
    EXPECT_NEAR(HorizontalSpeed(c.gradient, c.conductivity), c.speed, 2e-6f * std::max(c.speed, 1.0f));
  }
}

TEST(TimeTracer, FullStepsThenOneFractionalStep) {
  const float speed = HorizontalSpeed(1.0f, 2.0f);
  const float dt = 10.0f / speed;
  // One and a half steps of time: the neighbour gets the whole weight, the
  // next one the fraction (D - t) / dt of it, and nothing goes further.
  const float duration = dt + dt / 2.0f;
  Terrain t(5, 1, kEast, 1.0f);
  TraceGrids g = t.grids();
  TraceAllCells(g, Limits(duration, 2.0f, 0), TraceMode::ByTime);
  const float fraction = 1.0f * (duration - dt) / dt;
  // Additions arrive start cell by start cell, west to east.
  const float third = ((0.0f + fraction) + 1.0f) + 1.0f;
  EXPECT_EQ(t.Row(1), (std::vector<float>{1.0f, 2.0f, third, third, third}));

  // An arrival exactly at the duration is a full step.
  Terrain exact(3, 1, kEast, 1.0f);
  g = exact.grids();
  TraceAllCells(g, Limits(dt, 2.0f, 0), TraceMode::ByTime);
  EXPECT_EQ(exact.Row(1), (std::vector<float>{1.0f, 2.0f, 2.0f}));
}

TEST(Tracers, AspectBetweenTwoCentresSplitsTheWeight) {
  // Aspect pi/8 lies halfway between north and north-east.
  Terrain t(3, 3, -1.0f, 1.0f);
  t.aspect.cell(1, 3) = static_cast<float>(std::numbers::pi / 8);
  TraceGrids g = t.grids();
  TraceAllCells(g, Limits(0, 0, 100.0f), TraceMode::ByDistance);
  const float north = t.accum.cell(1, 2);
  const float northEast = t.accum.cell(2, 2);
  EXPECT_NEAR(north, 0.5f, 1e-6f);
  EXPECT_NEAR(northEast, 0.5f, 1e-6f);
  EXPECT_EQ(t.accum.cell(1, 3), 0.0f);
}

// A cell without a flow direction keeps what reaches it, even where a
// negative aspect would fall inside a direction's window (-0.5 radians is
// north-west of north).
TEST(Tracers, CellWithoutFlowDirectionPassesNothingOn) {
  for (const TraceMode mode : {TraceMode::ByTime, TraceMode::ByDistance}) {
    Terrain t(4, 4, -1.0f, 1.0f);
    t.aspect.cell(1, 4) = kEast;  // the one source, draining east
    t.aspect.cell(2, 4) = -0.5f;
    TraceGrids g = t.grids();
    TraceAllCells(g, Limits(1.0e6f, 100.0f, 1000.0f), mode);
    float total = 0.0f;
    for (int32_t row = 1; row <= 4; ++row) {
      for (int32_t col = 1; col <= 4; ++col) total += t.accum.cell(col, row);
    }
    EXPECT_EQ(t.accum.cell(2, 4), 1.0f);
    EXPECT_EQ(total, mode == TraceMode::ByTime ? 2.0f : 1.0f);
  }
}


// Flow loops. Two cells that send half their weight to each other (the
// other half leaves the grid), and two that send all of it to each other:
// with limits far beyond the grid every trace must end, each cell getting
// the other's weight once (a branch back into its own path stops there), and
// every tracer must tell of the two cells where branches stopped.
constexpr float kWest = static_cast<float>(3 * std::numbers::pi / 2);

struct LoopCase {
  const char* what;
  float eastward, westward;  // the aspects of the two cells
  TraceMode mode;
  float expected;  // in each cell
};
const LoopCase kLoops[] = {
    {"halves, by time", static_cast<float>(5 * std::numbers::pi / 8),
     static_cast<float>(13 * std::numbers::pi / 8), TraceMode::ByTime, 1.5f},
    {"halves, by distance", static_cast<float>(5 * std::numbers::pi / 8),
     static_cast<float>(13 * std::numbers::pi / 8), TraceMode::ByDistance, 0.5f},
    {"whole, by time", kEast, kWest, TraceMode::ByTime, 2.0f},
    {"whole, by distance", kEast, kWest, TraceMode::ByDistance, 1.0f},
};

// The route table over a grid in memory or over a copy of one kept in a
// scratch file, the accessor tracers and the plain one.
class TwoCellLoop : public grid_test::InMemoryAndOnDiskTest {};

TEST_P(TwoCellLoop, EveryTracerEndsCountingEachWeightOnceAndTellsOfTheLoop) {
  const bool onDisk = this->onDisk();
  // A step takes 10 hours (gradient 1, conductivity 2) or 10 m.
  const TraceLimits limits = Limits(1.0e9f, 2.0f, 1.0e30f);
  for (const LoopCase& c : kLoops) {
    SCOPED_TRACE(c.what);
    Terrain routed(2, 1, c.eastward, 1.0f, {.inputsOnDisk = onDisk, .outputOnDisk = onDisk}),
        walked(2, 1, c.eastward, 1.0f, {.inputsOnDisk = onDisk, .outputOnDisk = onDisk}),
        plain(2, 1, c.eastward, 1.0f);
    for (Terrain* t : {&routed, &walked, &plain}) SetR4CellColRow(t->aspect, 2, 1, c.westward);
    TraceGrids g = routed.grids();
    int64_t loops = -1;
    EXPECT_EQ(TraceAllCells(g, limits, c.mode, nullptr, &loops), 4);
    EXPECT_EQ(loops, 2);
    g = walked.grids();
    loops = -1;
    EXPECT_GT(TraceAllCellsByAccessors(g, limits, c.mode, nullptr, &loops), 0);
    EXPECT_EQ(loops, 2);
    g = plain.grids();
    EXPECT_EQ(recursive::TraceAllCells(g, limits, c.mode), 2);
    const std::vector<float> values = routed.Row(1);
    for (const float v : values) EXPECT_NEAR(v, c.expected, 1e-6f);
    EXPECT_EQ(walked.Row(1), values);
    EXPECT_EQ(plain.Row(1), values);
    // The work estimate's counting traces end there too.
    RouteTable routes;
    ASSERT_TRUE(routes.Build(c.mode, limits, 2, 1, RowsOfGrid(plain.aspect), -9999.0f,
                             RowsOfGrid(plain.grad), -9999.0f));
    const TraceWorkEstimate e = routes.EstimateWork(10, INT64_MAX, 1e9);
    EXPECT_EQ(e.sampledSteps, 4);
    EXPECT_FALSE(e.CutShort());
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, TwoCellLoop, ::testing::Bool(), grid_test::StorageName);

// A plane draining east and south-east with a pair of cells in it that send
// half their flow to each other: traced one start cell at a time, no start
// cell's weight reaches any cell more than once in total (1.0, give or take
// the rounding of the shares), also with limits far beyond the grid.
TEST(RouteTable, NoStartCellsWeightReachesACellMoreThanOnce) {
  constexpr int32_t kCols = 9, kRows = 6;
  const float eastSouthEast = static_cast<float>(5 * std::numbers::pi / 8);
  const float westNorthWest = static_cast<float>(13 * std::numbers::pi / 8);
  Terrain t(kCols, kRows, eastSouthEast, 1.0f);
  SetR4CellColRow(t.aspect, 5, 3, westNorthWest);  // back to (4, 3), and to (4, 2)
  SetR4CellColRow(t.aspect, 4, 2, static_cast<float>(std::numbers::pi));  // south, to (4, 3)
  for (const TraceMode mode : {TraceMode::ByTime, TraceMode::ByDistance}) {
    SCOPED_TRACE(mode == TraceMode::ByTime ? "by time" : "by distance");
    RouteTable routes;
    ASSERT_TRUE(routes.Build(mode, Limits(1.0e9f, 2.0f, 1.0e30f), kCols, kRows,
                             RowsOfGrid(t.aspect), -9999.0f, RowsOfGrid(t.grad), -9999.0f));
    double most = 0.0;
    for (int64_t start = 0; start < kCols * kRows; ++start) {
      std::vector<double> totals(kCols * kRows, 0.0);
      routes.TraceFrom(start, totals);
      for (const double v : totals) {
        EXPECT_GE(v, 0.0);  // no mark left behind
        most = std::max(most, v);
      }
    }
    EXPECT_LE(most, 1.0 + 1e-6);
    EXPECT_GT(most, 0.99);
    EXPECT_EQ(routes.LoopCells(), 3);  // the three cells of the loops
  }
}

TEST(RouteTable, RefusesCellsWithMoreThanTwoReceivers) {
  Terrain t(3, 3, kEast, 1.0f);
  RouteTable table;
  table.SetShareFunction([](float, int32_t k) { return k <= 3 ? 0.3f : 0.0f; });
  const auto rows = [](int32_t, std::span<float> v) { std::fill(v.begin(), v.end(), 1.0f); };
  EXPECT_FALSE(table.Build(TraceMode::ByDistance, Limits(0, 0, 50.0f), 3, 3, rows, -9999.0f,
                           RowReader(), -9999.0f));
  EXPECT_TRUE(table.empty());
}

// The route table asks only the candidate directions for shares: every
// other direction must get none, also for aspects a rounding away from a
// window's bound or centre, and beyond 2 pi.
TEST(ShareCandidates, NoOtherDirectionReceivesAShare) {
  std::vector<float> aspects = {0.0f, -0.0f, 1.0e30f, std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
  for (int32_t m = -2; m <= 13; ++m) {
    float a = static_cast<float>(m * std::numbers::pi / 4);
    for (int32_t i = 0; i < 3000; ++i) a = std::nextafter(a, -1.0e9f);
    for (int32_t i = 0; i < 6000; ++i) {
      aspects.push_back(a);
      a = std::nextafter(a, 1.0e9f);
    }
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-1.0f, 11.0f);
  for (int32_t i = 0; i < 200000; ++i) aspects.push_back(any(rng));

  int64_t misses = 0;
  for (const float a : aspects) {
    const uint32_t candidates = ShareCandidates(a);
    for (int32_t k = 1; k <= 8; ++k) {
      if ((candidates >> k & 1u) == 0 && DinfShare(a, k) != 0.0f) {
        if (++misses <= 5) ADD_FAILURE() << "aspect " << a << " direction " << k;
      }
    }
  }
  EXPECT_EQ(misses, 0);
}

// ---- agreement with the plain recursive tracers -------------------------



// On disk, the fast tracer reads the aspect and gradient rows from scratch
// files into its route table, and the accessor tracer reads and adds every
// cell through them; the plain reference stays in memory.
class TracerAgreement : public grid_test::InMemoryAndOnDiskTest {};

TEST_P(TracerAgreement, FastAndAccessorTracersMatchTheRecursiveOneBitForBit) {
  struct Case {
    TraceMode mode;
    float duration, conductivity, maxDistance;
  };
  const Case cases[] = {
      {TraceMode::ByTime, 30.0f, 4.0f, 0},
      {TraceMode::ByTime, 7.5f, 25.0f, 0},
      {TraceMode::ByDistance, 0, 0, 65.0f},
      {TraceMode::ByDistance, 0, 0, 100.0f},
  };
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    for (const Case& c : cases) {
      const std::string what = "seed " + std::to_string(seed) +
                               (c.mode == TraceMode::ByTime ? " by time" : " by distance");
      Terrain plain(23, 17, 0, 0), fast(23, 17, 0, 0, {.inputsOnDisk = onDisk()}),
          accessor(23, 17, 0, 0, {.inputsOnDisk = onDisk(), .outputOnDisk = onDisk()});
      for (Terrain* t : {&plain, &fast, &accessor}) RandomTerrain(*t, seed);
      const TraceLimits limits = Limits(c.duration, c.conductivity, c.maxDistance);

      TraceGrids g1 = plain.grids(), g2 = fast.grids(), g3 = accessor.grids();
      recursive::TraceAllCells(g1, limits, c.mode);
      const int64_t steps = TraceAllCells(g2, limits, c.mode, nullptr, nullptr, TraceMethod::Paths);
      TraceAllCellsByAccessors(g3, limits, c.mode);

      EXPECT_GT(steps, 1000) << what;  // the terrain exercises long, split paths
      ExpectSameBits(plain.accum, fast.accum, "fast, " + what);
      ExpectSameBits(plain.accum, accessor.accum, "accessor, " + what);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, TracerAgreement, ::testing::Bool(), grid_test::StorageName);

// ---- the work estimate and progress ---------------------------------------

TEST(TraceWorkEstimate, EverySampledStartCellGivesTheExactStepsAndACapMakesALowerBound) {
  Terrain t(40, 30, 0, 0);
  RandomTerrain(t, 3);
  for (const TraceMode mode : {TraceMode::ByTime, TraceMode::ByDistance}) {
    const TraceLimits limits = Limits(30.0f, 4.0f, 100.0f);
    RouteTable routes;
    ASSERT_TRUE(routes.Build(mode, limits, 40, 30, RowsOfGrid(t.aspect), -9999.0f,
                             RowsOfGrid(t.grad), -9999.0f));
    std::vector<float> accum(40 * 30, 0.0f);
    const int64_t steps = routes.TraceAll(accum);

    const TraceWorkEstimate all = routes.EstimateWork(1'000'000, INT64_MAX, 1e9);
    EXPECT_EQ(all.sampledCells, all.startCells);
    EXPECT_EQ(all.sampledSteps, steps);
    EXPECT_EQ(all.estimatedSteps, static_cast<double>(steps));
    EXPECT_FALSE(all.capped);

    EXPECT_FALSE(all.CutShort());
    EXPECT_EQ(all.plannedCells, all.startCells);

    // Cut short by the step cap, and by the time: the estimate says how.
    const TraceWorkEstimate cut = routes.EstimateWork(1'000'000, 3, 1e9);
    EXPECT_TRUE(cut.capped);
    EXPECT_TRUE(cut.CutShort());
    EXPECT_GT(cut.cappedCells, 0);
    EXPECT_LE(cut.cappedCells, cut.sampledCells);
    EXPECT_EQ(cut.stepCap, 3);
    EXPECT_LE(cut.sampledSteps, 4 * cut.sampledCells);  // a step or two past the cap at most
    const TraceWorkEstimate rushed = routes.EstimateWork(1'000'000, INT64_MAX, 0.0);
    EXPECT_TRUE(rushed.CutShort());
    EXPECT_FALSE(rushed.capped);
    EXPECT_LT(rushed.sampledCells, rushed.plannedCells);
    EXPECT_GE(rushed.sampledCells, 1);

    const TraceWorkEstimate few = routes.EstimateWork(10, INT64_MAX, 1e9);
    EXPECT_GE(few.sampledCells, 10);
    EXPECT_LE(few.sampledCells, 11);
    EXPECT_GT(few.estimatedSteps, 0.0);
  }
}

// Watching a run changes none of its results; the observer hears the
// estimate once and progress as the start cells go by.
class TraceObserving : public grid_test::InMemoryAndOnDiskTest {};

TEST_P(TraceObserving, ObservedRunAddsTheSameBitsAndReportsProgress) {
  {
    const bool onDisk = this->onDisk();
    Terrain plain(90, 60, 0, 0), watched(90, 60, 0, 0, {.outputOnDisk = onDisk});
    RandomTerrain(plain, 5);
    RandomTerrain(watched, 5);
    const TraceLimits limits = Limits(30.0f, 4.0f, 0);
    TraceGrids g1 = plain.grids(), g2 = watched.grids();
    const int64_t steps =
        TraceAllCells(g1, limits, TraceMode::ByTime, nullptr, nullptr, TraceMethod::Paths);
    int32_t estimates = 0;
    std::vector<std::pair<int64_t, int64_t>> progress;
    TraceObserver observer;
    observer.estimated = [&](const TraceWorkEstimate& e) {
      ++estimates;
      EXPECT_GT(e.estimatedSteps, 0.0);
      EXPECT_GT(e.startCells, 4096);
      // Memory is plenty: a copy of an output on disk is traced by the routes.
      EXPECT_EQ(e.method, TracerKind::RouteTable);
    };
    observer.progress = [&](int64_t done, int64_t total) { progress.emplace_back(done, total); };
    const int64_t watchedSteps =
        TraceAllCells(g2, limits, TraceMode::ByTime, &observer, nullptr, TraceMethod::Paths);
    // The accessor tracer that serves a grid on disk counts its steps its own way.
    if (!onDisk) {
      EXPECT_EQ(watchedSteps, steps);
    }
    ExpectSameBits(plain.accum, watched.accum, onDisk ? "on disk" : "in memory");
    EXPECT_EQ(estimates, 1);
    ASSERT_FALSE(progress.empty());
    // The last word is that every start cell is done.
    EXPECT_EQ(progress.back().first, progress.back().second);
    EXPECT_GT(progress.back().first, 0);
    // Several threads tell one at a time, never going back.
    for (size_t i = 1; i < progress.size(); ++i) {
      EXPECT_GT(progress[i].first, progress[i - 1].first);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, TraceObserving, ::testing::Bool(), grid_test::StorageName);

int64_t StartCellsOf(R4Grid_type& aspect) {
  int64_t count = 0;
  for (int32_t row = 1; row <= aspect.nrows; ++row) {
    for (int32_t col = 1; col <= aspect.ncols; ++col) {
      count += ExtractR4ValueColRow(aspect, col, row) >= 0.0f ? 1 : 0;
    }
  }
  return count;
}

// What an observer hears, from any thread.
struct HeardReports {
  std::mutex mutex;
  std::vector<TraceWorkEstimate> estimates;
  std::vector<std::pair<int64_t, int64_t>> progress;
  int64_t steps = 0;
  // The order of events: "estimate", "progress" (the first only), and the
  // sampling passes' "begin estimate", "begin rows" and "end".
  std::vector<std::string> events;
  int64_t sampledCells = 0;
  int64_t sampledSteps = 0;
  TraceObserver Observer() {
    TraceObserver o;
    o.estimated = [this](const TraceWorkEstimate& e) {
      const std::lock_guard<std::mutex> lock(mutex);
      estimates.push_back(e);
      events.push_back("estimate");
    };
    o.progress = [this](int64_t done, int64_t total) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (progress.empty()) events.push_back("progress");
      progress.emplace_back(done, total);
    };
    o.steps = [this](int64_t more) {
      const std::lock_guard<std::mutex> lock(mutex);
      steps += more;
    };
    o.sampling = [this](SamplePass pass, int64_t cells, int64_t more) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (cells == 0 && more == 0) {
        events.push_back(pass == SamplePass::None           ? "end"
                         : pass == SamplePass::WorkEstimate ? "begin estimate"
                                                            : "begin rows");
      }
      sampledCells += cells;
      sampledSteps += more;
    };
    return o;
  }
};

// The accessor tracers, which serve where memory is short, tell the start
// cells as each is done (not rows) against the start cells there are, and
// every path step they take; the observing changes no result.
TEST_P(TraceObserving, AccessorTracersCountStartCellsAndTellTheirSteps) {
  const bool onDisk = this->onDisk();
  for (const TraceMode mode : {TraceMode::ByTime, TraceMode::ByDistance}) {
    SCOPED_TRACE(mode == TraceMode::ByTime ? "by time" : "by distance");
    Terrain plain(30, 20, 0, 0, {.inputsOnDisk = onDisk, .outputOnDisk = onDisk}),
        watched(30, 20, 0, 0, {.inputsOnDisk = onDisk, .outputOnDisk = onDisk});
    RandomTerrain(plain, 7);
    RandomTerrain(watched, 7);
    const TraceLimits limits = Limits(30.0f, 4.0f, 65.0f);
    TraceGrids g1 = plain.grids(), g2 = watched.grids();
    TraceAllCellsByAccessors(g1, limits, mode);
    HeardReports heard;
    const TraceObserver observer = heard.Observer();
    const int64_t steps = TraceAllCellsByAccessors(g2, limits, mode, &observer);
    ExpectSameBits(plain.accum, watched.accum, "observed");

    const int64_t startCells = StartCellsOf(watched.aspect);
    ASSERT_LT(startCells, 30 * 20);  // some cells have no flow direction
    ASSERT_EQ(heard.progress.size(), static_cast<size_t>(startCells) + 1);
    for (size_t i = 0; i < heard.progress.size(); ++i) {
      EXPECT_EQ(heard.progress[i], std::make_pair(static_cast<int64_t>(i), startCells));
    }
    EXPECT_GT(steps, startCells);
    EXPECT_EQ(heard.steps, steps);
  }
}

// The sampling passes tell of their start cells and steps between a begin and
// an end: the estimate's traces each sampled cell twice (once to warm the
// caches), the rows' work one start cell in 32 of each row.
TEST(TraceWorkEstimate, SamplingPassesTellTheirStartCellsAndSteps) {
  Terrain t(70, 30, 0, 0);
  RandomTerrain(t, 3);
  const TraceLimits limits = Limits(30.0f, 4.0f, 100.0f);
  RouteTable routes;
  ASSERT_TRUE(routes.Build(TraceMode::ByDistance, limits, 70, 30, RowsOfGrid(t.aspect), -9999.0f,
                           RowReader(), -9999.0f));
  test_support::Threads threads(3);
  HeardReports heard;
  const TraceObserver observer = heard.Observer();
  const TraceWorkEstimate e = routes.EstimateWork(1'000'000, INT64_MAX, 1e9, &observer.sampling);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"begin estimate", "end"}));
  EXPECT_EQ(heard.sampledCells, e.sampledCells);
  EXPECT_EQ(heard.sampledSteps, 2 * e.sampledSteps);

  heard.events.clear();
  heard.sampledCells = heard.sampledSteps = 0;
  const std::vector<double> work = routes.SampleRowWork(&observer.sampling);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"begin rows", "end"}));
  int64_t sampled = 0;
  for (int32_t row = 1; row <= 30; ++row) {
    int64_t starts = 0;
    for (int32_t col = 1; col <= 70; ++col) starts += ExtractR4ValueColRow(t.aspect, col, row) >= 0;
    sampled += (starts + 31) / 32;
  }
  EXPECT_EQ(heard.sampledCells, sampled);
  // Rows of up to 32 start cells sample one, so their work is its steps
  // times their start cells: at least the steps told.
  EXPECT_GE(std::accumulate(work.begin(), work.end(), 0.0), static_cast<double>(heard.sampledSteps));
  EXPECT_GT(heard.sampledSteps, sampled);
}

// A watched run: the estimate's sample and the rows' sample (on several
// threads) are told, each closed, before any trace; the estimate comes
// before the first progress.
TEST(TraceObserving, TheSamplingPassesComeFirstAndEnd) {
  Terrain t(60, 80, 0, 0);
  RandomTerrain(t, 4);
  test_support::Threads threads(4);
  const TraceLimits limits = Limits(0, 0, 35.0f);  // a reach of three rows: bands are made
  TraceGrids g = t.grids();
  HeardReports heard;
  const TraceObserver observer = heard.Observer();
  const int64_t steps =
      TraceAllCells(g, limits, TraceMode::ByDistance, &observer, nullptr, TraceMethod::Paths);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"begin estimate", "end", "estimate",
                                                    "progress", "begin rows", "end"}));
  ASSERT_EQ(heard.estimates.size(), 1u);
  EXPECT_EQ(heard.progress.back().first, heard.estimates[0].startCells);
  EXPECT_EQ(heard.steps, steps);
}

// With the output in a scratch file and memory short for a copy of it, the
// accessor tracers serve: the estimate says so, counts their steps and gives
// the seconds at their rate; their progress counts the same start cells.
class AccessorEstimate : public ::testing::Test {
 protected:
  grid_test::ScratchFolder folder_;
};

TEST_F(AccessorEstimate, IsMadeForTheAccessorTracersWhenTheyServe) {
  for (const TraceMode mode : {TraceMode::ByTime, TraceMode::ByDistance}) {
    SCOPED_TRACE(mode == TraceMode::ByTime ? "by time" : "by distance");
    Terrain plain(90, 60, 0, 0), watched(90, 60, 0, 0, {.outputOnDisk = true});
    RandomTerrain(plain, 5);
    RandomTerrain(watched, 5);
    const TraceLimits limits = Limits(30.0f, 4.0f, 65.0f);
    TraceGrids g1 = plain.grids(), g2 = watched.grids();
    TraceAllCells(g1, limits, mode);
    // Room for the routes (24 bytes a cell, within half the memory) but not
    // for them and a copy of the output with its totals (36 bytes).
    SetGridMemoryLimit(60 * 90 * 60);
    HeardReports heard;
    const TraceObserver observer = heard.Observer();
    const int64_t steps = TraceAllCells(g2, limits, mode, &observer);
    SetGridMemoryLimit();
    ExpectSameBits(plain.accum, watched.accum, "through the accessors");
    ASSERT_EQ(heard.estimates.size(), 1u);
    const TraceWorkEstimate& e = heard.estimates[0];
    EXPECT_EQ(e.method, TracerKind::Accessors);
    EXPECT_EQ(std::string(e.workUnit), "path steps");
    EXPECT_GT(e.estimatedSeconds, 0.0);
    // The sample's steps, turned into the accessors' count, come near theirs.
    EXPECT_GT(e.estimatedSteps, 0.5 * static_cast<double>(steps));
    EXPECT_LT(e.estimatedSteps, 2.0 * static_cast<double>(steps));
    EXPECT_EQ(heard.progress.back(), std::make_pair(e.startCells, e.startCells));
    EXPECT_EQ(heard.progress.size(), static_cast<size_t>(e.startCells) + 1);
    EXPECT_EQ(heard.steps, steps);
  }
}

// Where every start cell is slow, the count of cells done is told as they
// finish, not after a batch that could take minutes: aspects halfway between
// south and south-east split every path in two at every step, so a trace
// from the top rows takes a hundred thousand steps or more.
TEST(TraceObserving, SlowStartCellsAreCountedAsTheyFinish) {
  constexpr int32_t kSide = 20;
  const float halfway = static_cast<float>(7 * std::numbers::pi / 8);
  for (const int threads : {1, 4}) {
    test_support::Threads scope(threads);
    Terrain t(kSide, kSide, halfway, 1.0f);
    TraceGrids g = t.grids();
    std::vector<int64_t> done;
    TraceObserver observer;
    observer.progress = [&](int64_t cells, int64_t total) {
      EXPECT_EQ(total, kSide * kSide);
      done.push_back(cells);
    };
    TraceAllCells(g, Limits(0, 0, 1000.0f), TraceMode::ByDistance, &observer, nullptr,
                  TraceMethod::Paths);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), kSide * kSide);
    // The top rows' cells, at least, are told one or a few at a time.
    EXPECT_GE(done.size(), 20u) << threads << " threads";
  }
}

// ---- several threads --------------------------------------------------------

// A thread owns a band of output rows and traces every start cell within
// reach of it, so the reach must never fall short of a path: on a column
// draining south, where every step is a shortest one, the path from the top
// cell ends exactly ReachRows() rows down.
TEST(RouteTable, ReachRowsIsTheFurthestAPathMoves) {
  const float dt = 10.0f / HorizontalSpeed(1.0f, 2.0f);
  struct Case {
    TraceMode mode;
    float duration, maxDistance;
    int32_t reach;
  };
  const Case cases[] = {
      {TraceMode::ByDistance, 0, 25.0f, 2},
      {TraceMode::ByDistance, 0, 20.0f, 2},  // an arrival exactly at the limit counts
      {TraceMode::ByDistance, 0, 9.0f, 0},
      {TraceMode::ByTime, 2.5f * dt, 0, 3},  // two full steps and a partial one
      {TraceMode::ByTime, 0.5f * dt, 0, 1},
  };
  const float south = static_cast<float>(std::numbers::pi);
  for (const Case& c : cases) {
    const std::string what = "limit " + std::to_string(c.duration + c.maxDistance);
    Terrain t(3, 40, south, 1.0f);
    RouteTable routes;
    ASSERT_TRUE(routes.Build(c.mode, Limits(c.duration, 2.0f, c.maxDistance), 3, 40,
                             RowsOfGrid(t.aspect), -9999.0f, RowsOfGrid(t.grad), -9999.0f));
    EXPECT_EQ(routes.ReachRows(), c.reach) << what;
    std::vector<double> accum(3 * 40, 0.0);
    routes.TraceFrom(1, accum);  // column 2, row 1
    int32_t lastRow = 1;
    for (int32_t row = 1; row <= 40; ++row) {
      if (accum[(row - 1) * 3 + 1] > 0.0f) lastRow = row;
    }
    EXPECT_EQ(lastRow - 1, c.reach) << what;
  }
  // Paths as long as the grid: one thread serves.
  Terrain t(3, 40, south, 1.0f);
  RouteTable routes;
  ASSERT_TRUE(routes.Build(TraceMode::ByDistance, Limits(0, 0, 1.0e6f), 3, 40,
                           RowsOfGrid(t.aspect), -9999.0f, RowReader(), -9999.0f));
  EXPECT_EQ(routes.ReachRows(), 40);
  EXPECT_EQ(routes.BandRows(8), (std::vector<int32_t>{1, 41}));
}

// Bands follow the work of the rows, yet each keeps a row at least, however
// lopsided the work.
TEST(RouteTable, BandsShareTheWorkAndEachKeepsARow) {
  Terrain t(3, 40, static_cast<float>(std::numbers::pi), 1.0f);
  RouteTable routes;
  ASSERT_TRUE(routes.Build(TraceMode::ByDistance, Limits(0, 0, 25.0f), 3, 40,
                           RowsOfGrid(t.aspect), -9999.0f, RowReader(), -9999.0f));
  std::vector<double> none(40, 0.0), first(40, 0.0), last(40, 0.0), even(40, 1.0);
  first[0] = 1.0;
  last[39] = 1.0;
  for (const auto* work : {&none, &first, &last, &even}) {
    const std::vector<int32_t> bands = routes.BandRows(8, *work);
    ASSERT_EQ(bands.size(), 9u);
    EXPECT_EQ(bands.front(), 1);
    EXPECT_EQ(bands.back(), 41);
    for (size_t b = 1; b < bands.size(); ++b) EXPECT_GT(bands[b], bands[b - 1]);
  }
  // Even work: 6.75 rows traced each, so the edge bands own 6 rows and the
  // others 4 or 5 (halos of 2 rows that cost half their rows).
  EXPECT_EQ(routes.BandRows(8, even), (std::vector<int32_t>{1, 7, 12, 16, 21, 26, 31, 35, 41}));
}

using test_support::Threads;

// The same bits and steps on one thread, two and eight as the plain
// tracer, with the inputs, and then also the output, in scratch files.
class TracerThreads : public grid_test::InMemoryAndOnDiskTest {};

TEST_P(TracerThreads, EveryThreadCountAddsTheSameBits) {
  struct Case {
    TraceMode mode;
    float duration, conductivity, maxDistance;
  };
  const Case cases[] = {
      {TraceMode::ByTime, 30.0f, 4.0f, 0},
      {TraceMode::ByTime, 12.0f, 9.0f, 0},
      {TraceMode::ByDistance, 0, 0, 65.0f},
      {TraceMode::ByDistance, 0, 0, 30.0f},
  };
  constexpr int32_t kCols = 37, kRows = 140;
  for (const Storage storage : {Storage{.inputsOnDisk = onDisk()},
                                Storage{.inputsOnDisk = onDisk(), .outputOnDisk = onDisk()}}) {
    for (const Case& c : cases) {
      const uint32_t seed = static_cast<uint32_t>(c.maxDistance + c.duration);
      const std::string what =
          std::string(c.mode == TraceMode::ByTime ? "by time" : "by distance") + ", limit " +
          std::to_string(c.duration + c.maxDistance) +
          (storage.outputOnDisk ? ", output on disk" : "");
      const TraceLimits limits = Limits(c.duration, c.conductivity, c.maxDistance);
      Terrain plain(kCols, kRows, 0, 0);
      RandomTerrain(plain, seed);
      TraceGrids g = plain.grids();
      recursive::TraceAllCells(g, limits, c.mode);

      // The threads really split the rows between them.
      RouteTable routes;
      ASSERT_TRUE(routes.Build(c.mode, limits, kCols, kRows, RowsOfGrid(plain.aspect), -9999.0f,
                               RowsOfGrid(plain.grad), -9999.0f));
      EXPECT_EQ(routes.BandRows(8).size(), 9u) << what;

      int64_t oneThreadSteps = -1;
      for (const int threads : {1, 2, 8}) {
        if (storage.outputOnDisk && threads == 2) continue;  // slow, and like 8
        Terrain t(kCols, kRows, 0, 0, storage);
        RandomTerrain(t, seed);
        TraceGrids tg = t.grids();
        const Threads scope(threads);
        const int64_t steps = TraceAllCells(tg, limits, c.mode, nullptr, nullptr, TraceMethod::Paths);
        if (threads == 1) oneThreadSteps = steps;
        EXPECT_EQ(steps, oneThreadSteps) << what << ", threads " << threads;
        ExpectSameBits(plain.accum, t.accum, what + ", threads " + std::to_string(threads));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, TracerThreads, ::testing::Bool(), grid_test::StorageName);


}  // namespace
}  // namespace stormreach
