// The flow-direction driver end to end on a fractal DEM with channel lines:
// processor seconds and cells per processor second for the whole run, and the share of each
// stage (the channel-mask pass, draining, flow directions; the rest is the
// swales, rounding and bookkeeping), one core. Side 1000 and 4000 cells, 100
// channel lines rasterized from a shapefile.
//
// Kept flow directions ("USE EXISTING FLOW DIRECTIONS") against the same DEM
// without them, whole FlowDirection runs at 1000 and 4000 cells a side, on
// four kinds of kept grid: a terraced diamond-square fractal (closed
// depressions and flats of every size) keeping the directions of a plain run
// of it but for holes at the edge, only in round blobs over half of it, or
// turned to D8 angles; and a V valley whose kept floor flows uphill to a
// cell settled late, into which every cell east of it drains. Wall and
// processor seconds of both runs and their ratios; run it under
// OMP_NUM_THREADS=1 for one thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dem/conditioning/channel_mask_pass.h"
#include "dem/conditioning/fractal_dem.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/driver.h"
#include "dem/conditioning/flow_directions.h"
#include "dem/conditioning/run_settings.h"
#include "grid/cell_access.h"
#include "grid/grid.h"
#include "grid/ops/grid_copy.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

constexpr double kCell = 10.0;

// Fractal terrain (octaves of smooth value noise) over a regional slope
// falling south to a row of outlets along the bottom edge.
std::vector<float> FractalDem(int32_t side, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> z(static_cast<size_t>(side) * side, 0.0f);
  float amplitude = 40.0f;
  for (int32_t period = side / 4; period >= 2; period /= 2, amplitude *= 0.5f) {
    const int32_t n = side / period + 2;
    std::vector<float> lattice(static_cast<size_t>(n) * n);
    for (float& v : lattice) v = u(random);
    for (int32_t r = 0; r < side; ++r) {
      const float fy = static_cast<float>(r % period) / period;
      const float sy = fy * fy * (3 - 2 * fy);
      const int32_t ly = r / period;
      for (int32_t c = 0; c < side; ++c) {
        const float fx = static_cast<float>(c % period) / period;
        const float sx = fx * fx * (3 - 2 * fx);
        const int32_t lx = c / period;
        const auto L = [&](int32_t x, int32_t y) { return lattice[static_cast<size_t>(y * n + x)]; };
        const float top = L(lx, ly) + (L(lx + 1, ly) - L(lx, ly)) * sx;
        const float bottom = L(lx, ly + 1) + (L(lx + 1, ly + 1) - L(lx, ly + 1)) * sx;
        z[static_cast<size_t>(r) * side + c] += amplitude * (top + (bottom - top) * sy);
      }
    }
  }
  for (int32_t r = 0; r < side; ++r)
    for (int32_t c = 0; c < side; ++c) {
      float& v = z[static_cast<size_t>(r) * side + c];
      v = r == side - 1 ? 0.0f : v + 1.0f + 0.02f * static_cast<float>(side - 1 - r);
    }
  return z;
}

// 100 wandering lines running roughly southward.
std::string ChannelLines(int32_t side) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double extent = side * kCell;
  LineVectorType lines = newLineVectorObject(100);
  for (int64_t r = 1; r <= 100; ++r) {
    std::vector<double> x, y;
    double px = (0.05 + 0.9 * u(random)) * extent, py = (0.5 + 0.45 * u(random)) * extent;
    for (int v = 0; v < 20; ++v) {
      x.push_back(px);
      y.push_back(py);
      px = std::clamp(px + (u(random) - 0.5) * 0.02 * extent, 0.01 * extent, 0.99 * extent);
      py = std::max(py - 0.02 * extent * u(random), 0.02 * extent);
    }
    lines.setSegmentXY(r, x, y);
  }
  const std::string name = bench::BenchFolder() + "/channels" + std::to_string(side);
  lines.WriteShapefile(name);
  return name;
}

struct BenchDem {
  DEM_type dem;
  std::vector<float> z;
};

void Load(DEM_type& dem, int32_t side, const std::vector<float>& z) {
  CreateGrid(dem.elev, {.ncols = side, .nrows = side, .x0 = 0.0, .y0 = 0.0, .cellsize = kCell});
  static_cast<Grid_header&>(dem) = static_cast<const Grid_header&>(dem.elev);
  std::copy(z.begin(), z.end(), dem.elev.data());
  CreateGrid(dem.plan, {.gridTemplate = &dem.elev, .initialValue = 0.0f});
  CreateGrid(dem.grad, {.gridTemplate = &dem.elev, .initialValue = 0.05f});
}

// Processor seconds of this (single-threaded) run since `since`: shares of
// stages stay meaningful on a machine busy with other work.
double Seconds(std::clock_t since) { return static_cast<double>(std::clock() - since) / CLOCKS_PER_SEC; }

void BM_FlowDirection(benchmark::State& state) {
  bench::BenchScratchFolder(true);
  const auto side = static_cast<int32_t>(state.range(0));
  const std::vector<float> z = FractalDem(side, 20);
  const std::string channels = ChannelLines(side);
  const auto settings = [&] {
    ResetFlowRunSettings();
    ChannelMaskType mask;
    mask.file = channels;
    mask.directional = true;
    mask.initAll = true;
    FlowRunSettings().channelMasks.push_back(mask);
  };
  double total = 0.0, maskPass = 0.0, flood = 0.0, flow = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    settings();
    DEM_type dem;
    Load(dem, side, z);
    state.ResumeTiming();
    const auto start = std::clock();
    FlowDirection(dem);
    total += Seconds(start);
    if (dem.status != 0) state.SkipWithError("FlowDirection failed");

    // The stages again, one by one, on a fresh copy.
    state.PauseTiming();
    settings();
    DEM_type staged;
    Load(staged, side, z);
    R4Grid_type chan;
    CreateGrid(chan, {.gridTemplate = &staged.elev, .initialValue = 0.0f});
    bool swaled = false;
    auto t = std::clock();
    ChannelMaskPass(staged, chan, nullptr, swaled);
    maskPass += Seconds(t);
    t = std::clock();
    Flood(staged);
    flood += Seconds(t);
    CreateGrid(staged.aspect, {.gridTemplate = &staged.elev, .nodata = -9999.0f, .initialValue = -9999.0f});
    t = std::clock();
    Flow(staged);
    flow += Seconds(t);
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  const double cells = static_cast<double>(side) * side;
  state.counters["seconds"] = total / runs;
  state.counters["cells/s"] = cells * runs / total;
  state.counters["share_masks"] = maskPass / total;
  state.counters["share_flood"] = flood / total;
  state.counters["share_flow"] = flow / total;
  ResetFlowRunSettings();
}
BENCHMARK(BM_FlowDirection)->Arg(1000)->Arg(4000)->Iterations(1)->Unit(benchmark::kSecond);

// A diamond-square fractal (closed depressions of every size) terraced to
// whole 8 m steps, so that it has flats of every size too, with a border of
// outlets.
std::vector<float> DiamondSquareDem(int32_t side, uint32_t seed) {
  int32_t k = 1;
  while ((1 << k) + 1 < side) ++k;
  std::vector<float> z = conditioning_test::FractalWithZeroBorder(k, seed, side, 400.0, 120.0);
  for (float& v : z) v = 8.0f * std::round(v / 8.0f);
  return z;
}

// `aspect` kept inside round blobs (radius side / 50) dropped over the grid
// until about half of it is covered; -1 elsewhere.
std::vector<float> KeptInBlobs(int32_t side, const std::vector<float>& aspect) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> at(0, side - 1);
  const int32_t radius = std::max(side / 50, 3);
  std::vector<float> kept(aspect.size(), -1.0f);
  size_t covered = 0;
  while (covered < kept.size() / 2) {
    const int32_t cr = at(random), cc = at(random);
    for (int32_t r = std::max(0, cr - radius); r <= std::min(side - 1, cr + radius); ++r)
      for (int32_t c = std::max(0, cc - radius); c <= std::min(side - 1, cc + radius); ++c) {
        const size_t i = static_cast<size_t>(r) * side + c;
        if ((r - cr) * (r - cr) + (c - cc) * (c - cc) > radius * radius || kept[i] >= 0.0f) continue;
        kept[i] = aspect[i] >= 0.0f ? aspect[i] : -1.0f;
        ++covered;
      }
  }
  return kept;
}

// `aspect` kept everywhere but in three rectangles against the edges of the
// grid (side / 80 to side / 25 cells a side), where directions are
// recomputed: kept cells beside them may point uphill into them.
std::vector<float> KeptWithEdgeHoles(int32_t side, const std::vector<float>& aspect) {
  std::mt19937 random(9);
  const int32_t lo = std::max(side / 80, 4), hi = std::max(side / 25, 12);
  std::uniform_int_distribution<int32_t> extent(lo, hi), edge(0, 3);
  std::vector<float> kept = aspect;
  for (int32_t hole = 0; hole < 3; ++hole) {
    const int32_t w = extent(random), h = extent(random), e = edge(random);
    int32_t c0 = std::uniform_int_distribution<int32_t>(0, side - w)(random);
    int32_t r0 = std::uniform_int_distribution<int32_t>(0, side - h)(random);
    if (e == 0) r0 = 0;
    if (e == 1) r0 = side - h;
    if (e == 2) c0 = 0;
    if (e == 3) c0 = side - w;
    for (int32_t r = r0; r < r0 + h; ++r)
      for (int32_t c = c0; c < c0 + w; ++c) kept[static_cast<size_t>(r) * side + c] = -1.0f;
  }
  return kept;
}

// `aspect` as a D8 grid would hold it: each angle turned to the nearest of
// the eight neighbours, kept everywhere but in edge holes.
std::vector<float> KeptD8Style(int32_t side, const std::vector<float>& aspect) {
  std::vector<float> kept = KeptWithEdgeHoles(side, aspect);
  for (float& a : kept) {
    if (a < 0.0f) continue;
    const float eighth = std::round(a / kQuarterPiR4);
    a = eighth >= 8.0f ? 0.0f : eighth * kQuarterPiR4;
  }
  return kept;
}

// A V valley whose floor (column side / 2) rises south, 0.05 a row, its
// sides 0.1 a column. The floor keeps a direction south, uphill, down to the
// cell above the last row, which waits for its own direction until the scan
// reaches it; every cell east of the floor drains west into it. The kept
// grid holds south in the three columns around the floor (a direction
// survives only where its whole window has one), -1 elsewhere.
std::vector<float> ValleyDem(int32_t side) {
  std::vector<float> z(static_cast<size_t>(side) * side);
  const int32_t floor = side / 2;
  for (int32_t r = 0; r < side; ++r)
    for (int32_t c = 0; c < side; ++c)
      z[static_cast<size_t>(r) * side + c] =
          100.0f + 0.05f * static_cast<float>(r) + 0.1f * static_cast<float>(std::abs(c - floor));
  return z;
}
std::vector<float> ValleyKept(int32_t side) {
  std::vector<float> kept(static_cast<size_t>(side) * side, -1.0f);
  for (int32_t r = 0; r < side - 1; ++r)
    for (int32_t c = side / 2 - 1; c <= side / 2 + 1; ++c) kept[static_cast<size_t>(r) * side + c] = kPiR4;
  return kept;
}

struct Timed {
  double wall = 0.0, processor = 0.0;
  int32_t status = -1;
};

// One whole FlowDirection run on `z`, keeping `kept` when it is not empty;
// the aspect it leaves in `aspectOut` when given.
Timed RunFlowDirection(int32_t side, const std::vector<float>& z, const std::vector<float>& kept,
                       std::vector<float>* aspectOut) {
  ResetFlowRunSettings();
  DEM_type dem;
  Load(dem, side, z);
  // As a run leaves the elevations after its shift: 0 is "no data", and
  // cells without data (and beyond the edge) are the outlets.
  dem.elev.SetNodata(0.0f);
  static_cast<Grid_header&>(dem) = static_cast<const Grid_header&>(dem.elev);
  if (!kept.empty()) {
    FlowRunSettings().useExistingFlowDirections = true;
    CreateGrid(dem.aspect, {.gridTemplate = &dem.elev, .nodata = -9999.0f, .initialValue = -1.0f});
    std::copy(kept.begin(), kept.end(), dem.aspect.data());
  }
  Timed t;
  const auto wall = std::chrono::steady_clock::now();
  const auto processor = std::clock();
  FlowDirection(dem);
  t.processor = Seconds(processor);
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  t.status = dem.status;
  const auto cells = static_cast<size_t>(side) * side;
  if (aspectOut != nullptr) aspectOut->assign(dem.aspect.data(), dem.aspect.data() + cells);
  ResetFlowRunSettings();
  return t;
}

enum KeptKind : int64_t { kEdgeHoles, kBlobs, kD8Style, kValley };

const char* KindLabel(int64_t kind) {
  switch (kind) {
    case kEdgeHoles:
      return "fractal, own directions kept but for holes at the edge";
    case kBlobs:
      return "fractal, own directions kept in blobs";
    case kD8Style:
      return "fractal, own directions turned to D8, holes at the edge";
    default:
      return "V valley, floor kept flowing uphill";
  }
}

// range(0): the KeptKind; range(1): cells a side. Whole FlowDirection runs,
// the same DEM with and without the kept grid.
void BM_KeptDirections(benchmark::State& state) {
  bench::BenchScratchFolder(true);
  const int64_t kind = state.range(0);
  const auto side = static_cast<int32_t>(state.range(1));
  std::vector<float> z, keep;
  if (kind == kValley) {
    z = ValleyDem(side);
    keep = ValleyKept(side);
  } else {
    z = DiamondSquareDem(side, 20);
    // The directions of a plain run of the same DEM, partly kept: the common
    // way to keep most directions and recompute the rest.
    std::vector<float> own;
    if (RunFlowDirection(side, z, {}, &own).status != 0) state.SkipWithError("the plain run failed");
    keep = kind == kEdgeHoles ? KeptWithEdgeHoles(side, own)
           : kind == kBlobs   ? KeptInBlobs(side, own)
                              : KeptD8Style(side, own);
  }
  Timed plain, kept;
  std::vector<float> keptAspect;
  // One untimed run of each first: both timed runs then find the process's
  // memory as a long run finds it after its first grids, not one of them
  // paying for pages the other was handed back.
  RunFlowDirection(side, z, {}, nullptr);
  RunFlowDirection(side, z, keep, nullptr);
  for (auto _ : state) {
    plain = RunFlowDirection(side, z, {}, nullptr);
    kept = RunFlowDirection(side, z, keep, &keptAspect);
    if (plain.status != 0) state.SkipWithError("the run without kept directions failed");
    if (kept.status != 0) state.SkipWithError("the run with kept directions failed");
  }
  state.SetLabel(KindLabel(kind));
  state.counters["plain_wall_s"] = plain.wall;
  state.counters["kept_wall_s"] = kept.wall;
  state.counters["wall_ratio"] = kept.wall / plain.wall;
  state.counters["plain_cpu_s"] = plain.processor;
  state.counters["kept_cpu_s"] = kept.processor;
  state.counters["cpu_ratio"] = kept.processor / plain.processor;
  state.counters["kept_cells/s"] = static_cast<double>(side) * side / kept.wall;
  // A digest of the directions the kept run leaves, to tell that a faster
  // build gives the same ones.
  uint32_t digest = 2166136261u;
  for (const float a : keptAspect) {
    uint32_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    digest = (digest ^ bits) * 16777619u;
  }
  state.counters["kept_digest"] = static_cast<double>(digest % 1000000u);
}
BENCHMARK(BM_KeptDirections)
    ->ArgsProduct({{kEdgeHoles, kBlobs, kD8Style, kValley}, {1000, 4000}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// angle1 called for single cells outside a run, 1000 cells of a 3000 x 3000
// slope falling north whose every third column keeps a direction east, with
// and without kept directions in force: a call's cost must not grow with the
// grid. Microseconds per call of each.
void BM_Angle1Calls(benchmark::State& state) {
  constexpr int32_t kSide = 3000;
  constexpr int32_t kCalls = 1000;
  DEM_type dem;
  std::vector<float> z(static_cast<size_t>(kSide) * kSide);
  for (int32_t r = 0; r < kSide; ++r)
    for (int32_t c = 0; c < kSide; ++c)
      z[static_cast<size_t>(r) * kSide + c] = -(100.0f + 0.05f * static_cast<float>(r) + 0.001f * static_cast<float>(c % 7));
  Load(dem, kSide, z);
  CreateGrid(dem.aspect, {.gridTemplate = &dem.elev, .nodata = -9999.0f, .initialValue = -1.0f});
  for (int32_t r = 1; r <= kSide; ++r)
    for (int32_t c = 3; c <= kSide; c += 3) SetR4CellColRow(dem.aspect, c, r, kHalfPiR4);
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> at(2, kSide - 1);
  std::vector<GridCell> cells(kCalls);
  for (GridCell& cell : cells) cell = {at(random), at(random)};
  const auto seconds = [&](bool kept) {
    ResetFlowRunSettings();
    FlowRunSettings().useExistingFlowDirections = kept;
    const auto start = std::chrono::steady_clock::now();
    float sum = 0.0f;
    for (const GridCell cell : cells) sum += angle1(dem, cell.col, cell.row);
    benchmark::DoNotOptimize(sum);
    ResetFlowRunSettings();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double plain = 0.0, kept = 0.0;
  for (auto _ : state) {
    plain = seconds(false);
    kept = seconds(true);
  }
  state.counters["plain_us_per_call"] = 1e6 * plain / kCalls;
  state.counters["kept_us_per_call"] = 1e6 * kept / kCalls;
}
BENCHMARK(BM_Angle1Calls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
