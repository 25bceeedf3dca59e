// Rasterizing into a 4000 x 4000 grid in memory, one core: 10,000 random-walk
// polylines of 100 vertices (1 million vertices) as values and as direction
// codes, 1,000 star-shaped polygons of 40 vertices, and nearest-line
// distances at a radius of 10 cells. Rates: cells walked or burned per
// second (lines, polygons) and grid cells per second (distances). The
// baseline walks the same steps into a plain array, without clipping or the
// grid's accessors.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_support.h"
#include "grid/grid.h"
#include "table/line_walk.h"
#include "table/rasterize/rasterize.h"

namespace stormreach {
namespace {

constexpr int32_t kSide = 4000;
constexpr int64_t kCells = int64_t{kSide} * kSide;

// With the origin at 0 and a cell size of 1, coordinates and lengths in the generators below are
// directly in cells.
Grid_header Frame() {
  Grid_header g;
  g.SetGridHeader(kSide, kSide, 0.0, 0.0, {.cellsize = 1.0});
  return g;
}

LineVectorType& Lines() {
  static LineVectorType lines = [] {
    std::mt19937 random(2026);
    // Nothing keeps a walk inside the grid: 99 steps of up to 8 units can carry a line almost 792
    // units from its start, so code that walks these lines must cope with cells outside.
    std::uniform_real_distribution<double> where(0.0, kSide), turn(-0.6, 0.6), step(2.0, 8.0);
    LineVectorType v = newLineVectorObject(10000);
    for (int64_t r = 1; r <= 10000; ++r) {
      std::vector<double> x(100), y(100);
      x[0] = where(random);
      y[0] = where(random);
      // This reuses the coordinate range as radians; cos and sin wrap it, so any value up to 4000
      // is a valid heading. Each later vertex then turns by at most 0.6 radians.
      double heading = where(random);
      for (size_t i = 1; i < 100; ++i) {
        heading += turn(random);
        x[i] = x[i - 1] + step(random) * std::cos(heading);
        y[i] = y[i - 1] + step(random) * std::sin(heading);
      }
      v.setSegmentXY(r, x, y);
      v.Segment(r).parts = {1};
    }
    return v;
  }();
  return lines;
}

PolyVectorType& Polygons() {
  static PolyVectorType polys = [] {
    std::mt19937 random(18);
    // Centres stay 100 units from the edges and radii stay below 60, so every polygon lies wholly
    // inside: a centre at 100 with radius 60 reaches no lower than 40.
    std::uniform_real_distribution<double> where(100.0, kSide - 100.0), size(10.0, 60.0), wobble(0.5, 1.0);
    PolyVectorType v;
    v.numRecords = 1000;
    v.polygon.emplace(1000);
    for (PolygonType& p : *v.polygon) {
      const double cx = where(random), cy = where(random), radius = size(random);
      p.ring = {0};
      // The 41 passes give 40 distinct vertices and a closing one. The last copies the first
      // instead of computing it again, because a fresh wobble would give another radius and leave
      // the ring open.
      for (int32_t i = 0; i <= 40; ++i) {  // clockwise, closed
        // Negative angles make the ring run clockwise with y upward: i = 1 gives -9 degrees, i =
        // 10 gives -90 degrees, straight below the centre.
        const double a = -2.0 * 3.141592653589793 * (i % 40) / 40.0;
        const double r = i == 40 ? 0.0 : radius * wobble(random);
        p.x.push_back(i == 40 ? p.x.front() : cx + r * std::cos(a));
        p.y.push_back(i == 40 ? p.y.front() : cy + r * std::sin(a));
      }
      // The box is taken from the finished vertices, since the wobble can leave the shape well
      // short of the full radius on any side.
      p.xmin = *std::min_element(p.x.begin(), p.x.end());
      p.xmax = *std::max_element(p.x.begin(), p.x.end());
      p.ymin = *std::min_element(p.y.begin(), p.y.end());
      p.ymax = *std::max_element(p.y.begin(), p.y.end());
    }
    return v;
  }();
  return polys;
}

// Cells the walks of all line steps visit (the work of one pass).
int64_t WalkedCells() {
  static const int64_t cells = [] {
    const Grid_header g = Frame();
    std::vector<LineCell> step;
    int64_t n = 0;
    for (int64_t r = 1; r <= Lines().NumRecords(); ++r) {
      const SegmentType& s = Lines().Segment(r);
      for (size_t i = 1; i < s.x.size(); ++i) {
        // The whole size of step is added after each call, so the count relies on the list holding
        // just the cells of the current step.
        StepCells(g, s.x[i - 1], s.y[i - 1], s.x[i], s.y[i], step, false);
        n += static_cast<int64_t>(step.size());
      }
    }
    return n;
  }();
  return cells;
}

// Counts cells with a nonzero value, so a cell covered by several lines or polygons counts once,
// unlike in WalkedCells.
int64_t Burned(I4Grid_type& grid) {
  int64_t n = 0;
  for (int32_t r = 1; r <= kSide; ++r)
    for (int32_t c = 1; c <= kSide; ++c) n += grid.cell(c, r) != 0;
  return n;
}

void BM_LineWalkBaseline(benchmark::State& state) {
  const Grid_header g = Frame();
  std::vector<int32_t> plain(static_cast<size_t>(kCells), 0);
  for (auto _ : state) {
    for (int64_t r = 1; r <= Lines().NumRecords(); ++r) {
      const SegmentType& s = Lines().Segment(r);
      for (size_t i = 1; i < s.x.size(); ++i) {
        // Cells are numbered from 1 and may fall outside the grid, so the range test must come
        // before the index. Column 3 of row 2 lands at 1 * 4000 + 2 = 4002; without the test,
        // column 4001 would spill into the next row.
        WalkLineCells(WalkEndCell(g, s.x[i - 1], s.y[i - 1]), WalkEndCell(g, s.x[i], s.y[i]), [&](LineCell c) {
          if (c.col >= 1 && c.col <= kSide && c.row >= 1 && c.row <= kSide)
            plain[static_cast<size_t>(c.row - 1) * kSide + static_cast<size_t>(c.col - 1)] = 1;
        });
      }
    }
    benchmark::DoNotOptimize(plain.data());
  }
  // This counter kind multiplies by the iterations and divides by the time, so it takes the work
  // of a single pass. The count is made after the loop and stays out of the timing.
  state.counters["walked_cells_per_s"] =
      benchmark::Counter(static_cast<double>(WalkedCells()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RasterizeLines(benchmark::State& state) {
  bench::BenchScratchFolder(true);
  const Grid_header g = Frame();
  const bool directions = state.range(0) != 0;
  I4Grid_type grid;
  for (auto _ : state) {
    Rasterize(Lines(), grid, {.gridTemplate = &g, .directionCodes = directions});
    benchmark::DoNotOptimize(grid.data());
  }
  state.counters["walked_cells_per_s"] =
      benchmark::Counter(static_cast<double>(WalkedCells()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["burned_cells"] = static_cast<double>(Burned(grid));
}

void BM_RasterizePolygons(benchmark::State& state) {
  bench::BenchScratchFolder(true);
  const Grid_header g = Frame();
  I4Grid_type grid;
  for (auto _ : state) {
    RasterizePoly(Polygons(), grid, {.gridTemplate = &g, .halfCover = state.range(0) != 0});
    benchmark::DoNotOptimize(grid.data());
  }
  // One scan after the loop is enough because each pass burns the same polygons. Overlaps count
  // once, so the rate is below the summed polygon areas per second.
  const int64_t burned = Burned(grid);
  state.counters["burned_cells_per_s"] =
      benchmark::Counter(static_cast<double>(burned), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["burned_cells"] = static_cast<double>(burned);
}

void BM_NearestLineDistance(benchmark::State& state) {
  bench::BenchScratchFolder(true);
  const Grid_header g = Frame();
  I4Grid_type ids;
  R4Grid_type dist;
  for (auto _ : state) {
    ID_distance(Lines(), 10.0f, g, ids, dist);
    benchmark::DoNotOptimize(dist.data());
  }
  // The rate covers all 16 million cells, not just those within 10 cells of a line: a pass of 2 s
  // would report 8 million per second.
  state.counters["grid_cells_per_s"] =
      benchmark::Counter(static_cast<double>(kCells), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_LineWalkBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterizeLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterizePolygons)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// A fixed count of two passes replaces the library's own choice of iterations.
BENCHMARK(BM_NearestLineDistance)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace stormreach
