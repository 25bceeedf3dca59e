// Speed of the merged tracer (trace states that arrive alike go on as one)
// against the path tracers (every path on its own) at the reaches users ask
// for, where the paths double with every cell of reach:
//   Plane        a 40 x 60 plane of 10 m cells whose aspect splits every
//                weight, at 305 m;
//   Volcano      a cone with a crater and rough flanks, 244 x 348 cells of
//                2.5 m (a LiDAR-like DEM), at 100 m (40 cells of reach);
//   Valley       the example generator's valley at 300 x 200 cells of 10 m,
//                at 300 m;
//   Fractal      a 1000 x 1000 fractal surface of 10 m cells, at 10, 20, 40,
//                80 and 160 cells of reach;
//   Perf         the example generator's terrain at 600 x 600 cells, at
//                100 m, against the plain recursive tracer with 8-byte totals.
// All by distance (the merged tracer's case). The merged tracer runs on one
// thread and on all; the path tracers where they end in minutes. Reported:
// the time, the work (arrivals of the merged states; path steps), and the
// peak resident memory of the process during the run.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/recursive_tracers.h"
#include "app/tracers.h"
#include "bench_support.h"
#include "dem/surface_metrics.h"
#include "grid/cell_access.h"
#include "grid/grid.h"
#include "grid/io/raster_read.h"

namespace stormreach {
namespace {

struct Terrain {
  R4Grid_type accum, aspect, grad;
  double cellsize = 10.0;
  bool ready = false;
  std::string problem;
};

using bench::MakeGrid;

// Gradient and aspect (clockwise from north, downslope) of elevations z by
// central differences, one-sided at the edges.
void Derive(Terrain& t, const std::vector<double>& z, int32_t ncols, int32_t nrows,
            double cellsize) {
  t.cellsize = cellsize;
  MakeGrid(t.aspect, ncols, nrows, cellsize);
  MakeGrid(t.grad, ncols, nrows, cellsize);
  MakeGrid(t.accum, ncols, nrows, cellsize);
  const auto at = [&](int32_t col, int32_t row) {
    col = std::clamp(col, 1, ncols);
    row = std::clamp(row, 1, nrows);
    return z[static_cast<size_t>(row - 1) * ncols + (col - 1)];
  };
  for (int32_t row = 1; row <= nrows; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      const double fx = (at(col + 1, row) - at(col - 1, row)) / (2 * cellsize);
      const double fy = (at(col, row - 1) - at(col, row + 1)) / (2 * cellsize);  // northward
      double azimuth = std::atan2(-fx, -fy);
      if (azimuth < 0) azimuth += 2 * std::numbers::pi;
      t.aspect.cell(col, row) = static_cast<float>(azimuth);
      t.grad.cell(col, row) = static_cast<float>(std::hypot(fx, fy));
    }
  }
  t.ready = true;
}

// A DEM of the example generator, with the gradient and aspect the program
// computes at a length scale of 20 m.
void Generated(Terrain& t, int32_t ncols, int32_t nrows) {
  const std::string dem =
      bench::BenchFolder() + "/gen_" + std::to_string(ncols) + "_" + std::to_string(nrows);
  const std::string command = std::string(STORMREACH_EXAMPLE_DEM_MAKER) + " " + dem + " " +
                              std::to_string(ncols) + " " + std::to_string(nrows) + " > /dev/null";
  R4Grid_type elev;
  if (std::system(command.c_str()) != 0 || (ReadGrid(elev, dem), elev.status != 0)) {
    t.problem = "cannot make " + dem;
    return;
  }
  t.cellsize = elev.cellsize;
  bench::DeriveAtTwentyMetres(elev, t.aspect, t.grad, t.accum);
  t.ready = true;
}

Terrain& Plane() {
  static Terrain t = [] {
    Terrain made;
    std::vector<double> z(40 * 60);
    for (int32_t row = 1; row <= 60; ++row) {
      for (int32_t col = 1; col <= 40; ++col) {
        // Falls toward a bearing of 25 degrees: north and north-east share.
        z[(row - 1) * 40 + (col - 1)] = -0.1 * (col * 10.0 * std::sin(0.436) +
                                                (60 - row) * 10.0 * std::cos(0.436));
      }
    }
    Derive(made, z, 40, 60, 10.0);
    return made;
  }();
  return t;
}

// Value noise summed over octaves: a rough, fractal surface.
std::vector<double> Fractal(int32_t ncols, int32_t nrows, double cellsize, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<double> z(static_cast<size_t>(ncols) * nrows, 0.0);
  double amplitude = 0.08 * std::max(ncols, nrows) * cellsize;
  for (int32_t spacing = std::max(ncols, nrows) / 2; spacing >= 2; spacing /= 2) {
    const int32_t gx = ncols / spacing + 2, gy = nrows / spacing + 2;
    std::vector<double> knots(static_cast<size_t>(gx) * gy);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (double& k : knots) k = unit(rng) * amplitude;
    for (int32_t row = 0; row < nrows; ++row) {
      for (int32_t col = 0; col < ncols; ++col) {
        const double fx = static_cast<double>(col) / spacing, fy = static_cast<double>(row) / spacing;
        const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
        const double u = fx - ix, v = fy - iy;
        const double su = u * u * (3 - 2 * u), sv = v * v * (3 - 2 * v);
        const auto k = [&](int32_t x, int32_t y) { return knots[static_cast<size_t>(y) * gx + x]; };
        z[static_cast<size_t>(row) * ncols + col] +=
            (k(ix, iy) * (1 - su) + k(ix + 1, iy) * su) * (1 - sv) +
            (k(ix, iy + 1) * (1 - su) + k(ix + 1, iy + 1) * su) * sv;
      }
    }
    amplitude *= 0.5;
  }
  return z;
}

Terrain& Volcano() {
  static Terrain t = [] {
    Terrain made;
    constexpr int32_t kCols = 244, kRows = 348;
    constexpr double kCell = 2.5;
    std::vector<double> z = Fractal(kCols, kRows, kCell, 5);
    for (double& v : z) v *= 0.05;
    for (int32_t row = 0; row < kRows; ++row) {
      for (int32_t col = 0; col < kCols; ++col) {
        const double dx = (col - kCols / 2.0) * kCell, dy = (row - kRows / 2.0) * kCell;
        const double r = std::hypot(dx, dy);
        // Flanks falling from a rim 150 m from the centre, a crater inside.
        const double cone = r > 150.0 ? 120.0 - 0.35 * (r - 150.0) : 80.0 + 40.0 * r / 150.0;
        z[static_cast<size_t>(row) * kCols + col] += cone;
      }
    }
    Derive(made, z, kCols, kRows, kCell);
    return made;
  }();
  return t;
}

Terrain& Valley() {
  static Terrain t = [] {
    Terrain made;
    Generated(made, 300, 200);
    return made;
  }();
  return t;
}

Terrain& Perf() {
  static Terrain t = [] {
    Terrain made;
    Generated(made, 600, 600);
    return made;
  }();
  return t;
}

Terrain& FractalTerrain() {
  static Terrain t = [] {
    Terrain made;
    Derive(made, Fractal(1000, 1000, 10.0, 7), 1000, 1000, 10.0);
    return made;
  }();
  return t;
}

enum class Tracer { MergedAllThreads, MergedOneThread, Paths, Recursive };

void Trace(benchmark::State& state, Terrain& (*terrain)(), float maxDistance, Tracer tracer) {
  Terrain& t = terrain();
  if (!t.ready) {
    state.SkipWithError(t.problem.c_str());
    return;
  }
  TraceLimits limits;
  limits.stepLength = TraceStepLengths(t.cellsize);
  limits.maxDistance = maxDistance;
  TraceGrids grids{&t.accum, &t.aspect, &t.grad};
  const int before = omp_get_max_threads();
  const int threads = tracer == Tracer::MergedOneThread ? 1 : omp_get_num_procs();
  omp_set_num_threads(threads);
  int64_t work = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(t.accum.data(), t.accum.data() + t.accum.storedCellCount(), 0.0f);
    const int64_t residentBefore = bench::ResidentBytes();
    bench::ResetPeak();
    state.ResumeTiming();
    switch (tracer) {
      case Tracer::MergedAllThreads:
      case Tracer::MergedOneThread:
        work = TraceAllCells(grids, limits, TraceMode::ByDistance, nullptr, nullptr,
                             TraceMethod::Merged);
        break;
      case Tracer::Paths:
        work = TraceAllCells(grids, limits, TraceMode::ByDistance, nullptr, nullptr,
                             TraceMethod::Paths);
        break;
      case Tracer::Recursive:
        recursive::TraceAllCells(grids, limits, TraceMode::ByDistance);
        break;
    }
    benchmark::DoNotOptimize(t.accum.data());
    state.PauseTiming();
    peak = std::max(peak, bench::PeakBytes() - residentBefore);
    state.ResumeTiming();
  }
  omp_set_num_threads(before);
  state.counters["threads"] = threads;
  state.counters["reach_cells"] = maxDistance / t.cellsize;
  if (work > 0) state.counters["work"] = static_cast<double>(work);
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
}

#define STORMREACH_MERGED_BENCH(terrain, metres, tracer)                              \
  BENCHMARK_CAPTURE(Trace, terrain##_##metres##m_##tracer, &terrain, metres##.0f,   \
                    Tracer::tracer)                                                 \
      ->Unit(benchmark::kMillisecond)                                               \
      ->UseRealTime()                                                               \
      ->Iterations(1)

STORMREACH_MERGED_BENCH(Plane, 305, MergedAllThreads);
STORMREACH_MERGED_BENCH(Plane, 305, MergedOneThread);
STORMREACH_MERGED_BENCH(Volcano, 100, MergedAllThreads);
STORMREACH_MERGED_BENCH(Volcano, 100, MergedOneThread);
STORMREACH_MERGED_BENCH(Volcano, 40, Paths);
STORMREACH_MERGED_BENCH(Volcano, 40, MergedAllThreads);
STORMREACH_MERGED_BENCH(Valley, 300, MergedAllThreads);
STORMREACH_MERGED_BENCH(Valley, 300, MergedOneThread);
STORMREACH_MERGED_BENCH(FractalTerrain, 100, Paths);
STORMREACH_MERGED_BENCH(FractalTerrain, 100, MergedAllThreads);
STORMREACH_MERGED_BENCH(FractalTerrain, 200, Paths);
STORMREACH_MERGED_BENCH(FractalTerrain, 200, MergedAllThreads);
STORMREACH_MERGED_BENCH(FractalTerrain, 400, MergedAllThreads);
STORMREACH_MERGED_BENCH(FractalTerrain, 800, MergedAllThreads);
STORMREACH_MERGED_BENCH(FractalTerrain, 1600, MergedAllThreads);
STORMREACH_MERGED_BENCH(Perf, 100, Recursive);
STORMREACH_MERGED_BENCH(Perf, 100, Paths);
STORMREACH_MERGED_BENCH(Perf, 100, MergedAllThreads);
STORMREACH_MERGED_BENCH(Perf, 100, MergedOneThread);

}  // namespace
}  // namespace stormreach
