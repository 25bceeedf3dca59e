#include "app/tracers.h"

#include "app/merged_tracer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "dem/contour_dinf.h"
#include "foundation/memory.h"
#include "grid/cell_access.h"
#include "grid/cell_update.h"
#include "grid/row_access.h"

namespace stormreach {

std::array<float, kTraceDirections> TraceStepLengths(double cellsize) {
  const float cardinal = static_cast<float>(cellsize);
  const float diagonal = cardinal * kDiagonalFactor;
  std::array<float, kTraceDirections> lengths{};
  for (int32_t k = 1; k <= kTraceDirections; ++k) {
    lengths[k - 1] = IsDiagonal(ToCompass(kDinfDirections, k)) ? diagonal : cardinal;
  }
  return lengths;
}

int32_t TraceThreads() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

namespace {

// ShareCandidates for a centre m0 (taken modulo 8): the directions of centres
// m0 - 1 .. m0 + 2, looked up rather than searched for in every cell.
constexpr std::array<uint32_t, 8> CandidateMasks() {
  std::array<uint32_t, 8> masks{};
  for (int32_t m0 = 0; m0 < 8; ++m0) {
    for (int32_t m = m0 - 1; m <= m0 + 2; ++m) {
      masks[static_cast<size_t>(m0)] |= 1u << FromCompass(kDinfDirections, CompassFromNorth(m));
    }
  }
  return masks;
}
constexpr std::array<uint32_t, 8> kCandidateMasks = CandidateMasks();

}  // namespace

uint32_t ShareCandidates(float aspect) {
  constexpr uint32_t kAll = 0x1FEu;  // bits 1..8
  if (!(aspect >= 0.0f && aspect <= 10.0f)) return kAll;
  // Centre m (0..7) lies at m pi/4 clockwise from north. The aspect lies
  // between centres m0 and m0 + 1, give or take a rounding: take m0 - 1 .. m0 + 2.
  const int32_t m0 = static_cast<int32_t>(std::floor(static_cast<double>(aspect) / kQuarterPi));
  return kCandidateMasks[static_cast<size_t>(m0 % 8)];
}

float HorizontalSpeed(float gradient, float conductivity) {
  const float theta = std::atan(gradient);
  return std::sin(theta) * conductivity * std::cos(theta);
}

// ---- accessor tracers -----------------------------------------------------
//
// An explicit stack replaces the recursion: a cell's receivers are pushed in
// reverse direction order, so the first direction's whole sub-trace is popped
// and finished before the second is looked at. Additions happen on entry, in
// exactly the order the recursive form makes them. Each frame carries the
// length of its path before it, so that a popped frame cuts the path back to
// its own ancestors.

namespace {

// A path-step counter that tells `tell` of more steps every so often.
struct StepTeller {
  static constexpr int64_t kEvery = int64_t{1} << 20;
  const std::function<void(int64_t)>* tell = nullptr;
  int64_t told = 0;  // of the current trace
  void Tell(int64_t steps) {
    if (tell != nullptr && steps > told) (*tell)(steps - told);
    told = steps;
  }
};

// A sampling pass, told to `tell` (when not null): its begin when made, its
// end when it goes.
class SamplePassScope {
 public:
  SamplePassScope(const SampleTeller* tell, SamplePass pass) : tell_(tell), pass_(pass) {
    if (tell_) (*tell_)(pass_, 0, 0);
  }
  ~SamplePassScope() {
    if (tell_) (*tell_)(SamplePass::None, 0, 0);
  }
  SamplePassScope(const SamplePassScope&) = delete;
  SamplePassScope& operator=(const SamplePassScope&) = delete;
  void Tell(int64_t moreCells, int64_t moreSteps) const {
    if (tell_ && (moreCells > 0 || moreSteps > 0)) (*tell_)(pass_, moreCells, moreSteps);
  }

 private:
  const SampleTeller* tell_;
  SamplePass pass_;
};

struct AccessorFrame {
  int32_t col;
  int32_t row;
  float weight;
  float travelled;
  int64_t depth;  // cells on the path before this one
};

float DirectionShare(float aspect, int32_t k) { return DinfShare(aspect, k); }

// Whether an entered cell passes weight on; also the time mode's speed.
bool ReadPassingCell(TraceGrids& grids, const TraceLimits& limits, TraceMode mode, int32_t col,
                     int32_t row, float& aspect, float& speed) {
  if (!IsInGrid(*grids.accum, col, row)) return false;
  if (mode == TraceMode::ByTime) {
    const float g = ExtractR4ValueColRow(*grids.grad, col, row);
    if (!(g > 0.0f) || g == GetNodataR4(*grids.grad)) return false;
    speed = HorizontalSpeed(g, limits.conductivity);
    // No speed, no travel (see RouteTable::RouteOf).
    if (!(speed > 0.0f)) return false;
  }
  aspect = ExtractR4ValueColRow(*grids.aspect, col, row);
  return HasFlowDirection(aspect, GetNodataR4(*grids.aspect));
}

// The cells of the path a trace is on, and the cells where a branch stopped
// because it came back to it. Paths are short beside the grid, and these
// tracers serve where memory is short: sets, not a mark per cell.
struct AccessorPath {
  std::vector<int64_t> cells;
  std::unordered_set<int64_t> onPath;
  std::unordered_set<int64_t>* loopCells = nullptr;
  void CutTo(int64_t depth) {
    while (static_cast<int64_t>(cells.size()) > depth) {
      onPath.erase(cells.back());
      cells.pop_back();
    }
  }
};

// How a trace through the accessors is watched: who is told of its steps
// (null: nobody) and where it is cut (0: nowhere).
struct AccessorWatch {
  StepTeller* teller = nullptr;
  int64_t stepCap = 0;
};

// One trace; `add(col, row, weight)` takes each arrival in the grid.
template <class Add>
int64_t RunAccessorTrace(TraceGrids& grids, const TraceLimits& limits, TraceMode mode,
                         AccessorFrame first, bool& firstCall, AccessorPath& path, Add&& add,
                         AccessorWatch watch = {}) {
  const int64_t ncols = grids.accum->ncols;
  const auto key = [ncols](int32_t col, int32_t row) {
    return static_cast<int64_t>(row - 1) * ncols + (col - 1);
  };
  std::vector<AccessorFrame> stack;
  stack.push_back(first);
  int64_t steps = 0;
  while (!stack.empty()) {
    const AccessorFrame f = stack.back();
    stack.pop_back();
    ++steps;
    if (watch.teller && steps % StepTeller::kEvery == 0) watch.teller->Tell(steps);
    if (steps == watch.stepCap) break;
    if (mode == TraceMode::ByDistance && firstCall) {
      firstCall = false;
    } else if (IsInGrid(*grids.accum, f.col, f.row)) {
      add(f.col, f.row, f.weight);
    }
    float aspect = 0.0f;
    float speed = 0.0f;
    if (!ReadPassingCell(grids, limits, mode, f.col, f.row, aspect, speed)) continue;
    path.CutTo(f.depth);
    path.cells.push_back(key(f.col, f.row));
    path.onPath.insert(path.cells.back());
    const int64_t depth = static_cast<int64_t>(path.cells.size());

    // Receivers in direction order, then pushed back to front.
    AccessorFrame next[kTraceDirections];
    int32_t count = 0;
    for (int32_t k = 1; k <= kTraceDirections; ++k) {
      const int32_t c = f.col + kTraceColStep[k - 1];
      const int32_t r = f.row + kTraceRowStep[k - 1];
      const float step = limits.stepLength[k - 1];
      float w = 0.0f;
      float arrival = 0.0f;
      if (mode == TraceMode::ByTime) {
        const float s = DirectionShare(aspect, k);
        if (!(s > 0.0f)) continue;
        const float dt = step / speed;
        arrival = f.travelled + dt;
        if (arrival <= limits.duration) {
          w = s * f.weight;
        } else if (f.travelled < limits.duration) {
          w = s * f.weight * (limits.duration - f.travelled) / dt;
        } else {
          continue;
        }
      } else {
        arrival = f.travelled + step;
        if (!(arrival <= limits.maxDistance)) continue;
        const float s = DirectionShare(aspect, k);
        if (!(s > 0.0f)) continue;
        w = s * f.weight;
      }
      // A path whose weight is exactly 0 adds +0 wherever it goes, which
      // changes no value: it is not followed.
      if (w == 0.0f) continue;
      if (IsInGrid(*grids.accum, c, r) && path.onPath.count(key(c, r)) != 0) {
        if (path.loopCells) path.loopCells->insert(key(c, r));
        continue;  // back on its own path: the branch ends here
      }
      next[count++] = {c, r, w, arrival, depth};
    }
    while (count > 0) stack.push_back(next[--count]);
  }
  path.CutTo(0);
  if (watch.teller) {
    watch.teller->Tell(steps);
    watch.teller->told = 0;
  }
  return steps;
}

// A single trace, its arrivals summed per cell in 8 bytes and then added.
void SingleAccessorTrace(TraceGrids& grids, const TraceLimits& limits, TraceMode mode,
                         AccessorFrame first, bool& firstCall) {
  std::unordered_map<int64_t, double> sums;
  AccessorPath path;
  const int64_t ncols = grids.accum->ncols;
  RunAccessorTrace(grids, limits, mode, first, firstCall, path,
                   [&](int32_t col, int32_t row, float w) {
                     sums[static_cast<int64_t>(row - 1) * ncols + (col - 1)] += w;
                   });
  for (const auto& [cell, sum] : sums) {
    const int32_t col = static_cast<int32_t>(cell % ncols) + 1;
    const int32_t row = static_cast<int32_t>(cell / ncols) + 1;
    const double total = static_cast<double>(ExtractR4ValueColRow(*grids.accum, col, row)) + sum;
    SetR4CellColRow(*grids.accum, col, row, static_cast<float>(total));
  }
}

}  // namespace

void AccumulateFromCellByTime(TraceGrids& grids, const TraceLimits& limits, int32_t col,
                              int32_t row, float weight, float /*time*/) {
  TraceDownslopeByTime(grids, limits, col, row, weight, 0.0f);
}

void TraceDownslopeByTime(TraceGrids& grids, const TraceLimits& limits, int32_t col, int32_t row,
                          float weight, float time) {
  bool unused = false;
  SingleAccessorTrace(grids, limits, TraceMode::ByTime, {col, row, weight, time, 0}, unused);
}

void AccumulateFromCellByDistance(TraceGrids& grids, const TraceLimits& limits, int32_t col,
                                  int32_t row, float weight, float /*distance*/, bool& firstCall) {
  TraceDownslopeByDistance(grids, limits, col, row, weight, 0.0f, firstCall);
}

void TraceDownslopeByDistance(TraceGrids& grids, const TraceLimits& limits, int32_t col,
                              int32_t row, float weight, float distance, bool& firstCall) {
  SingleAccessorTrace(grids, limits, TraceMode::ByDistance, {col, row, weight, distance, 0},
                      firstCall);
}

namespace {

// The start cells of a grid, counted in one read of the aspect by rows.
int64_t CountStartCells(R4Grid_type& aspect) {
  const float nodata = GetNodataR4(aspect);
  std::vector<float> values(static_cast<size_t>(aspect.ncols));
  int64_t count = 0;
  for (int32_t row = 1; row <= aspect.nrows; ++row) {
    ExtractRowInto<float>(aspect, row, values, nodata);
    for (const float a : values) count += HasFlowDirection(a, nodata) ? 1 : 0;
  }
  return count;
}

}  // namespace

int64_t TraceAllCellsByAccessors(TraceGrids& grids, const TraceLimits& limits, TraceMode mode,
                                 const TraceObserver* observer, int64_t* loopCells) {
  R4Grid_type& accum = *grids.accum;
  // The totals in 8 bytes, stored as the output is (a scratch file when it
  // is in one), starting from the output's values.
  R8Grid_type totals;
  CreateGridOptions options;
  options.gridTemplate = &accum;
  options.initialValue = 0.0f;
  options.onDisk = accum.onDisk;
  CreateGrid(totals, options);
  if (totals.status != 0) return -1;
  // An add that failed in the totals' scratch file (reported there) fails
  // the output grid's status once it is written, so that the run stops.
  bool totalsFailed = false;
  const auto add = [&totals, &totalsFailed](int32_t col, int32_t row, float w) {
    AddR8(totals, col, row, w);
    if (totals.status != 0) totalsFailed = true;
  };
  for (int32_t row = 1; row <= accum.nrows; ++row) {
    for (int32_t col = 1; col <= accum.ncols; ++col) add(col, row, ExtractR4ValueColRow(accum, col, row));
  }
  std::unordered_set<int64_t> loops;
  AccessorPath path;
  path.loopCells = &loops;
  const auto* progress = observer && observer->progress ? &observer->progress : nullptr;
  StepTeller teller{observer && observer->steps ? &observer->steps : nullptr};
  const AccessorWatch watch{teller.tell ? &teller : nullptr};
  // A start cell here can take a long while: each is told as it is done.
  const int64_t startCells = progress ? CountStartCells(*grids.aspect) : 0;
  if (progress) (*progress)(0, startCells);
  int64_t steps = 0;
  int64_t done = 0;
  const float aspectNodata = GetNodataR4(*grids.aspect);
  for (int32_t row = 1; row <= accum.nrows; ++row) {
    for (int32_t col = 1; col <= accum.ncols; ++col) {
      if (!HasFlowDirection(ExtractR4ValueColRow(*grids.aspect, col, row), aspectNodata)) continue;
      bool firstCall = (mode == TraceMode::ByDistance);
      steps += RunAccessorTrace(grids, limits, mode, {col, row, 1.0f, 0.0f, 0}, firstCall, path,
                                add, watch);
      if (progress) (*progress)(++done, startCells);
    }
  }
  for (int32_t row = 1; row <= accum.nrows; ++row) {
    for (int32_t col = 1; col <= accum.ncols; ++col) {
      SetR4CellColRow(accum, col, row, static_cast<float>(extractR8ValueColRow(totals, col, row)));
    }
  }
  if (totalsFailed) accum.status = -1;
  DestroyGrid(totals);
  if (loopCells) *loopCells = static_cast<int64_t>(loops.size());
  return steps;
}

void EstimateForAccessors(TraceWorkEstimate& estimate, const RouteTable& routes,
                          TraceGrids& grids, const TraceLimits& limits, TraceMode mode,
                          int64_t stepCap, double secondsBudget) {
  estimate.method = TracerKind::Accessors;
  if (routes.empty() || estimate.sampledSteps <= 0) return;
  // Short runs of neighbouring start cells, spread over the grid: the run
  // meets the grids' storage as a row-by-row walk does.
  constexpr int64_t kRuns = 16;
  constexpr int64_t kRun = 4;
  const int64_t cellCount = static_cast<int64_t>(routes.ncols()) * routes.nrows();
  const int64_t stride = std::max<int64_t>(kRun, estimate.startCells / kRuns);
  std::vector<int64_t> sample;
  for (int64_t cell = 0, seen = 0; cell < cellCount && sample.size() < kRuns * kRun; ++cell) {
    if (routes.starts(cell) && seen++ % stride < kRun) sample.push_back(cell);
  }
  // The totals the run adds into are read and written at every arrival:
  // a one-row grid stored as they would be takes the same reads and writes
  // here (its values are of no use), so the rate includes them.
  R8Grid_type scratch;
  CreateGridOptions options;
  options.ncols = routes.ncols();
  options.nrows = 1;
  options.cellsize = grids.accum->cellsize;
  options.initialValue = 0.0f;
  options.onDisk = grids.accum->onDisk;
  CreateGrid(scratch, options);
  const bool addable = (scratch.status == 0);
  const auto add = [&](int32_t col, int32_t, float w) {
    if (addable) AddR8(scratch, col, 1, w);
  };
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  AccessorPath path;
  int64_t accessorSteps = 0;
  size_t traced = 0;
  double seconds = 0.0;
  while (traced < sample.size() && (traced == 0 || seconds <= secondsBudget)) {
    const int64_t cell = sample[traced++];
    const int32_t col = static_cast<int32_t>(cell % routes.ncols()) + 1;
    const int32_t row = static_cast<int32_t>(cell / routes.ncols()) + 1;
    bool firstCall = (mode == TraceMode::ByDistance);
    accessorSteps += RunAccessorTrace(grids, limits, mode, {col, row, 1.0f, 0.0f, 0}, firstCall,
                                      path, add, {.stepCap = stepCap});
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  }
  if (addable) DestroyGrid(scratch);
  // The same cells through the routes: the two tracers count a little
  // differently (the routes do not enter cells that pass nothing on).
  const std::vector<int64_t> routeSteps =
      routes.CountSteps(std::span<const int64_t>(sample.data(), traced), stepCap);
  int64_t routeTotal = 0;
  for (const int64_t steps : routeSteps) routeTotal += steps;
  if (accessorSteps <= 0 || routeTotal <= 0) return;
  const double stepsPerRouteStep = static_cast<double>(accessorSteps) / routeTotal;
  estimate.estimatedSteps *= stepsPerRouteStep;
  estimate.estimatedSeconds = estimate.estimatedSteps * seconds / accessorSteps;
}

// ---- route table ----------------------------------------------------------

// The route of one cell; false when it would have more than two receivers.
bool RouteTable::RouteOf(int32_t col, int32_t row, float aspect, float grad, float aspectNodata,
                         float gradNodata, CellRoute& route, uint8_t& start) const {
  route = CellRoute{};
  start = 0;
  if (!HasFlowDirection(aspect, aspectNodata)) return true;
  start = 1;
  const bool byTime = (mode_ == TraceMode::ByTime);
  float speed = 0.0f;
  if (byTime) {
    if (!(grad > 0.0f) || grad == gradNodata) return true;
    speed = HorizontalSpeed(grad, limits_.conductivity);
    // No speed, no travel: every step would take forever and deliver
    // nothing (and a negative speed would make travel times run backward).
    if (!(speed > 0.0f)) return true;
  }
  // The D-infinity share is 0 away from the aspect: only the few directions
  // around it are asked.
  const uint32_t candidates = share_ ? 0x1FEu : ShareCandidates(aspect);
  int32_t count = 0;
  // The candidates in direction order, lowest bit first.
  for (uint32_t left = candidates; left != 0; left &= left - 1) {
    const int32_t k = std::countr_zero(left);
    const int32_t c = col + kTraceColStep[k - 1];
    const int32_t r = row + kTraceRowStep[k - 1];
    if (c < 1 || c > ncols_ || r < 1 || r > nrows_) continue;  // weight leaves the grid
    // The usual share is called directly (inlined): through a pointer it
    // costs a call per candidate.
    const float s = share_ ? share_(aspect, k) : DinfShare(aspect, k);
    if (!(s > 0.0f)) continue;
    if (count == 2) return false;
    const float step = limits_.stepLength[k - 1];
    route.share[count] = s;
    route.length[count] = byTime ? step / speed : step;
    route.delta[count] = static_cast<int32_t>(kTraceRowStep[k - 1] * ncols_ + kTraceColStep[k - 1]);
    ++count;
  }
  return true;
}

void RouteTable::FreeBlock::operator()(void* block) const noexcept { std::free(block); }

namespace {

// Uninitialised room for `count` routes, or null: at millions of cells the
// page faults of an ordinary allocation cost more than the routing.
CellRoute* AllocateRoutes(size_t count) {
  if (count > SIZE_MAX / sizeof(CellRoute)) return nullptr;
  return static_cast<CellRoute*>(AllocateLargeBlock(count * sizeof(CellRoute)));
}

}  // namespace

bool RouteTable::Build(TraceMode mode, const TraceLimits& limits, int32_t ncols, int32_t nrows,
                       const RowReader& aspectRows, float aspectNodata, const RowReader& gradRows,
                       float gradNodata) {
  routes_.reset();
  starts_.reset();
  cellCount_ = 0;
  startCells_ = 0;
  shortestHours_ = 0.0f;
  loops_.clear();
  int64_t startCells = 0;
  float shortest = std::numeric_limits<float>::infinity();
  mode_ = mode;
  limits_ = limits;
  ncols_ = ncols;
  nrows_ = nrows;
  // Flat-index steps must fit 4 bytes.
  if (ncols < 0 || nrows < 0 || static_cast<int64_t>(ncols) + 1 > INT32_MAX) return false;
  const bool byTime = (mode == TraceMode::ByTime);
  const size_t cells = static_cast<size_t>(ncols) * static_cast<size_t>(nrows);
  std::unique_ptr<CellRoute[], FreeBlock> routes(AllocateRoutes(cells));
  std::unique_ptr<uint8_t[], FreeBlock> starts(
      static_cast<uint8_t*>(AllocateLargeBlock(std::max<size_t>(cells, 1))));
  if (routes == nullptr || starts == nullptr) return false;
  // Rows are read a block at a time, then routed.
  // Blocks of up to 8 MiB of rows of each input: few enough to route most
  // grids in one parallel pass (each pass waits for its slowest thread,
  // which on a busy machine may have lost its core for a while).
  constexpr size_t kBlockBytes = size_t{8} << 20;
  const int32_t blockRows = static_cast<int32_t>(std::clamp<size_t>(
      kBlockBytes / sizeof(float) / std::max<size_t>(static_cast<size_t>(ncols), 1), 16,
      static_cast<size_t>(std::max(nrows, 16))));
  try {
    const size_t blockCells = static_cast<size_t>(ncols) * blockRows;
    std::vector<float> aspect(blockCells);
    std::vector<float> grad(byTime ? blockCells : 0);
    for (int32_t first = 1; first <= nrows; first += blockRows) {
      const int32_t count = std::min(blockRows, nrows - first + 1);
      for (int32_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i) * ncols;
        aspectRows(first + i, std::span<float>(aspect).subspan(at, ncols));
        if (byTime) gradRows(first + i, std::span<float>(grad).subspan(at, ncols));
      }
      // Each cell's route depends on that cell alone, so the rows of a block
      // are routed on all cores; the table is the same whatever the threads.
      bool routed = true;
      int64_t startCount = 0;
      float blockShortest = std::numeric_limits<float>::infinity();
#pragma omp parallel for schedule(dynamic, 4) reduction(&& : routed) reduction(+ : startCount) \
    reduction(min : blockShortest)
      for (int32_t i = 0; i < count; ++i) {
        const int32_t row = first + i;
        const size_t rowFirst = static_cast<size_t>(row - 1) * ncols;
        for (int32_t col = 1; col <= ncols; ++col) {
          const size_t at = static_cast<size_t>(i) * ncols + (col - 1);
          CellRoute* route = new (routes.get() + rowFirst + (col - 1)) CellRoute;
          uint8_t& start = starts[rowFirst + (col - 1)];
          routed = RouteOf(col, row, aspect[at], byTime ? grad[at] : 0.0f, aspectNodata,
                           gradNodata, *route, start) && routed;
          startCount += start;
          for (int32_t j = 0; j < 2; ++j) {
            if (route->share[j] > 0.0f) blockShortest = std::min(blockShortest, route->length[j]);
          }
        }
      }
      if (!routed) return false;
      startCells += startCount;
      shortest = std::min(shortest, blockShortest);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  try {
    loops_.assign(cells / 64 + 1, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  routes_ = std::move(routes);
  starts_ = std::move(starts);
  cellCount_ = static_cast<int64_t>(cells);
  startCells_ = startCells;
  shortestHours_ = shortest;
  MarkReturningCells();
  return true;
}

void RouteTable::MarkReturningCells() {
  // A branch can step into a cell of its own path only round a cycle of
  // receivers. Peeling off, again and again, the cells that no cell left
  // sends to, and then those that send to no cell left, leaves the cycles
  // and the cells on paths between them, on most terrain none or a few; of
  // those, only the cells on cycles are kept. Most steps then neither mark
  // nor check.
  const int64_t cells = cellCount_;
  const CellRoute* routes = routes_.get();
  const auto receiver = [&](int64_t cell, int32_t j) -> int64_t {
    return CellRoute::Receives(routes[cell].share[j]) ? cell + routes[cell].delta[j] : -1;
  };
  try {
    std::vector<uint8_t> degree(static_cast<size_t>(cells), 0);
    std::vector<uint8_t> left(static_cast<size_t>(cells), 1);
    std::vector<int64_t> peel;
    for (int64_t cell = 0; cell < cells; ++cell) {
      for (int32_t j = 0; j < 2; ++j) {
        if (const int64_t to = receiver(cell, j); to >= 0) ++degree[to];
      }
    }
    for (int64_t cell = 0; cell < cells; ++cell) {
      if (degree[cell] == 0) peel.push_back(cell);
    }
    while (!peel.empty()) {
      const int64_t cell = peel.back();
      peel.pop_back();
      left[cell] = 0;
      for (int32_t j = 0; j < 2; ++j) {
        if (const int64_t to = receiver(cell, j); to >= 0 && --degree[to] == 0) peel.push_back(to);
      }
    }
    // Now the receivers left of each cell left; a cell's senders are among
    // its eight neighbours.
    for (int64_t cell = 0; cell < cells; ++cell) {
      degree[cell] = 0;
      if (!left[cell]) continue;
      for (int32_t j = 0; j < 2; ++j) {
        if (const int64_t to = receiver(cell, j); to >= 0 && left[to]) ++degree[cell];
      }
      if (degree[cell] == 0) peel.push_back(cell);
    }
    while (!peel.empty()) {
      const int64_t cell = peel.back();
      peel.pop_back();
      left[cell] = 0;
      const int32_t col = static_cast<int32_t>(cell % ncols_),
                    row = static_cast<int32_t>(cell / ncols_);
      for (int32_t k = 0; k < kTraceDirections; ++k) {
        const int32_t c = col + kTraceColStep[k], r = row + kTraceRowStep[k];
        if (c < 0 || c >= ncols_ || r < 0 || r >= nrows_) continue;
        const int64_t from = static_cast<int64_t>(r) * ncols_ + c;
        if (!left[from]) continue;
        for (int32_t j = 0; j < 2; ++j) {
          if (receiver(from, j) == cell && --degree[from] == 0) peel.push_back(from);
        }
      }
    }
    KeepCycleCells(left);
    for (int64_t cell = 0; cell < cells; ++cell) {
      if (left[cell]) starts_[cell] |= kReturnFlag;
      for (int32_t j = 0; j < 2; ++j) {
        if (const int64_t to = receiver(cell, j); to >= 0 && left[to]) {
          routes_[cell].share[j] = -routes_[cell].share[j];
        }
      }
    }
  } catch (const std::bad_alloc&) {
    for (int64_t cell = 0; cell < cells; ++cell) {
      starts_[cell] |= kReturnFlag;
      for (int32_t j = 0; j < 2; ++j) {
        float& share = routes_[cell].share[j];
        if (CellRoute::Receives(share)) share = -share;
      }
    }
  }
}

void RouteTable::KeepCycleCells(std::vector<uint8_t>& left) const {
  // Tarjan's strongly connected sets, without recursion, over the cells
  // left; a set of one cell is no cycle (no cell sends to itself).
  const CellRoute* routes = routes_.get();
  std::vector<int64_t> nodes;
  for (int64_t cell = 0; cell < cellCount_; ++cell) {
    if (left[cell]) nodes.push_back(cell);
  }
  const auto node = [&](int64_t cell) {
    return std::lower_bound(nodes.begin(), nodes.end(), cell) - nodes.begin();
  };
  const size_t count = nodes.size();
  std::vector<int64_t> order(count, -1), low(count, 0), open;
  std::vector<uint8_t> isOpen(count, 0);
  struct Visit {
    int64_t node;
    int32_t next;  // the receiver to look at next
  };
  std::vector<Visit> walk;
  int64_t counter = 0;
  const auto start = [&](int64_t v) {
    order[v] = low[v] = counter++;
    open.push_back(v);
    isOpen[v] = 1;
    walk.push_back({v, 0});
  };
  for (size_t root = 0; root < count; ++root) {
    if (order[root] >= 0) continue;
    start(static_cast<int64_t>(root));
    while (!walk.empty()) {
      const int64_t v = walk.back().node;
      if (walk.back().next < 2) {
        const int32_t j = walk.back().next++;
        const int64_t cell = nodes[v];
        if (!CellRoute::Receives(routes[cell].share[j])) continue;
        const int64_t to = cell + routes[cell].delta[j];
        if (!left[to]) continue;
        const int64_t w = node(to);
        if (order[w] < 0) {
          start(w);
        } else if (isOpen[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      walk.pop_back();
      if (!walk.empty()) low[walk.back().node] = std::min(low[walk.back().node], low[v]);
      if (low[v] != order[v]) continue;
      int64_t members = 0, w = -1;
      do {
        w = open.back();
        open.pop_back();
        isOpen[w] = 0;
        ++members;
      } while (w != v);
      if (members == 1) left[nodes[v]] = 0;
    }
  }
}

namespace {

// Start cells traced since the observer was last told: it is told after a
// batch of them, or sooner when their paths have taken enough steps to be a
// moment's work, so that the count keeps up also where every cell is slow.
class DoneBatch {
 public:
  explicit DoneBatch(const std::function<void(int64_t)>* tell) : tell_(tell) {}
  DoneBatch(const DoneBatch&) = delete;
  DoneBatch& operator=(const DoneBatch&) = delete;
  ~DoneBatch() { Flush(); }
  void Add(int64_t steps) {
    if (tell_ == nullptr) return;
    ++cells_;
    steps_ += steps;
    if (cells_ >= kCells || steps_ >= kSteps) Flush();
  }
  void Flush() {
    if (tell_ != nullptr && cells_ > 0) (*tell_)(cells_);
    cells_ = steps_ = 0;
  }

 private:
  static constexpr int64_t kCells = 256;
  static constexpr int64_t kSteps = int64_t{1} << 16;
  const std::function<void(int64_t)>* tell_;
  int64_t cells_ = 0;
  int64_t steps_ = 0;
};

// Where a trace leaves its weight, and how it marks the cells of the path it
// is on. Enter: a cell joins the path, taking its weight; Toggle: a cell
// joins the path taking nothing (the distance mode's start cell), or leaves
// it; Add: a cell that passes nothing on takes its weight; OnPath: whether a
// cell is on the path; Loop: a branch stopped at a cell on its path.

// Counting only: the path marks in a bitmap of the whole grid.
struct CountSink {
  static constexpr bool kCountOnly = true;
  uint64_t* marks;
  bool OnPath(int64_t cell) const { return (marks[cell >> 6] >> (cell & 63)) & 1u; }
  void Toggle(int64_t cell) { marks[cell >> 6] ^= uint64_t{1} << (cell & 63); }
  void Enter(int64_t cell, float) { Toggle(cell); }
  void Add(int64_t, float) {}
  void Loop(int64_t) {}
  static bool Prune(int64_t, float) { return false; }
};

// Totals of a block of cells, in 8 bytes, from flat index `first`. A cell on
// the path carries its total negated: totals are never negative, so the
// sign bit is the mark, read with the total it guards (+0 becomes -0).
struct TotalsSink {
  static constexpr bool kCountOnly = false;
  TotalsSink(double* totals, int64_t first, uint64_t* loops, StepTeller* teller)
      : origin(reinterpret_cast<uintptr_t>(totals) -
               static_cast<uintptr_t>(first) * sizeof(double)),
        loops(loops),
        teller(teller) {}
  // Where the total of flat index 0 would be: a cell's total is then one
  // scaled-index access, with no subtraction of the block's first index on
  // every addition of the hot loops.
  uintptr_t origin;
  uint64_t* loops;     // a bit per cell of the grid
  StepTeller* teller;  // null: steps are not told
  double& At(int64_t cell) const {
    return *reinterpret_cast<double*>(origin + static_cast<uintptr_t>(cell) * sizeof(double));
  }
  StepTeller* Teller() const { return teller; }
  bool OnPath(int64_t cell) const { return std::signbit(At(cell)); }
  void Toggle(int64_t cell) const { At(cell) = -At(cell); }
  void Enter(int64_t cell, float weight) const {
    double& t = At(cell);
    t = -(t + static_cast<double>(weight));
  }
  void Add(int64_t cell, float weight) const { At(cell) += static_cast<double>(weight); }
  void Loop(int64_t cell) const {
    std::atomic_ref<uint64_t>(loops[cell >> 6])
        .fetch_or(uint64_t{1} << (cell & 63), std::memory_order_relaxed);
  }
  static bool Prune(int64_t, float) { return false; }
};

// The sink of a thread's band for the traces from start cells in its
// halos, which also leaves alone the frames that cannot come back to the
// band: a frame in a halo cell is followed only while its travel so far and
// the least travel that still separates the cell from the band (the `need`
// of the halo blocks, over the cells from `upperFirst` to the band and from
// the band's end to `lowerEnd`) fit within the limit; frames beyond the
// blocks never get back within it. The branches such traces stop at their
// own paths are stopped by the traces of the cells' own bands as well.
struct HaloSink {
  static constexpr bool kCountOnly = false;
  TotalsSink inner;
  int64_t upperFirst;
  int64_t ownFirst;
  int64_t ownEnd;
  int64_t lowerEnd;
  const float* upperNeed;  // null: no need known (0)
  const float* lowerNeed;
  double limit;  // the duration or the distance, with room for the rounding of travel sums
  static StepTeller* Teller() { return nullptr; }  // the band that owns the start cell tells
  bool OnPath(int64_t cell) const { return inner.OnPath(cell); }
  void Toggle(int64_t cell) const { inner.Toggle(cell); }
  void Enter(int64_t cell, float weight) const { inner.Enter(cell, weight); }
  void Add(int64_t cell, float weight) const { inner.Add(cell, weight); }
  void Loop(int64_t cell) const { inner.Loop(cell); }
  bool Prune(int64_t cell, float travelled) const {
    float need;
    if (cell < ownFirst) {
      if (cell < upperFirst) return true;
      need = upperNeed ? upperNeed[cell - upperFirst] : 0.0f;
    } else {
      if (cell < ownEnd) return false;
      if (cell >= lowerEnd) return true;
      need = lowerNeed ? lowerNeed[cell - ownEnd] : 0.0f;
    }
    return static_cast<double>(travelled) + static_cast<double>(need) > limit;
  }
};


}  // namespace

std::vector<float> RouteTable::ShortestStepTravel() const {
  const bool byTime = (mode_ == TraceMode::ByTime);
  const float shortest =
      byTime ? shortestHours_
             : *std::min_element(limits_.stepLength.begin(), limits_.stepLength.end());
  const float limit = byTime ? limits_.duration : limits_.maxDistance;
  if (!(shortest > 0.0f)) return {};
  // Rounded sums grow with what is added, so no path takes more full steps
  // than one of shortest steps only; counted in the same 4-byte arithmetic.
  std::vector<float> travel{0.0f};
  while (static_cast<int64_t>(travel.size()) <= nrows_ && travel.back() + shortest <= limit) {
    travel.push_back(travel.back() + shortest);
  }
  return travel;
}

int32_t RouteTable::ReachRows() const {
  const std::vector<float> travel = ShortestStepTravel();
  if (travel.empty()) return nrows_;
  // A step moves at most one row; by time one partial step may follow.
  const int64_t steps =
      static_cast<int64_t>(travel.size()) - 1 + (mode_ == TraceMode::ByTime ? 1 : 0);
  return static_cast<int32_t>(std::min<int64_t>(steps, nrows_));
}

std::vector<int32_t> RouteTable::BandRows(int32_t threads, std::span<const double> rowWork) const {
  const int64_t reach = ReachRows();
  // Every band traces its own rows and `reach` rows on each side that it
  // shares: with b bands the halos hold 2 reach (b - 1) rows.
  int32_t bands = std::min(threads, nrows_);
  while (bands > 1 && 2 * reach * (bands - 1) > nrows_) --bands;
  if (bands <= 1) return {1, nrows_ + 1};
  std::vector<double> prefix(static_cast<size_t>(nrows_) + 1, 0.0);
  for (int32_t r = 0; r < nrows_; ++r) {
    prefix[r + 1] = prefix[r] + (rowWork.empty() ? 1.0 : std::max(rowWork[r], 0.0));
  }
  const double total = prefix[nrows_];
  // The work of a halo: about half that of its rows, as most frames that
  // leave the band are dropped. Each band gets the same work, its halos
  // included, so the bands at the edges own more.
  const double halo = 0.5 * static_cast<double>(reach) * total / nrows_;
  const double traced = (total + 2.0 * halo * (bands - 1)) / bands;
  std::vector<int32_t> first(static_cast<size_t>(bands) + 1);
  first[0] = 1;
  double owned = 0.0;
  for (int32_t b = 0; b + 1 < bands; ++b) {
    owned += traced - halo * (b > 0 ? 2.0 : 1.0);
    // The rows whose work comes nearest, leaving a row at least to each band.
    int32_t r = static_cast<int32_t>(std::lower_bound(prefix.begin(), prefix.end(), owned) -
                                     prefix.begin());
    if (r > nrows_) r = nrows_;
    if (r > 0 && owned - prefix[r - 1] < prefix[r] - owned) --r;
    r = std::clamp(r, first[b], nrows_ - (bands - 1 - b));
    first[b + 1] = r + 1;
  }
  first[bands] = nrows_ + 1;
  return first;
}

namespace {

// A bitmap of `cells` bits, all clear.
std::vector<uint64_t> Bitmap(int64_t cells) {
  return std::vector<uint64_t>(static_cast<size_t>(cells / 64 + 1), 0);
}

}  // namespace

std::vector<double> RouteTable::SampleRowWork(const SampleTeller* sampling) const {
  // Every this many start cells of a row is traced, counting only, each
  // trace cut at a cap: a cheap picture of where the work lies.
  constexpr int64_t kEvery = 32;
  constexpr int64_t kStepCap = 1 << 20;
  std::vector<double> work(static_cast<size_t>(nrows_), 0.0);
  const SamplePassScope pass(sampling, SamplePass::RowWork);
#pragma omp parallel
  {
    TraceStack stack;
    std::vector<uint64_t> marks = Bitmap(cellCount_);
    CountSink count{marks.data()};
#pragma omp for schedule(dynamic, 4)
    for (int32_t row = 0; row < nrows_; ++row) {
      int64_t starts = 0, sampled = 0;
      int64_t untoldCells = 0, untoldSteps = 0;  // told by the row, or sooner on long paths
      double steps = 0.0;
      const int64_t rowFirst = static_cast<int64_t>(row) * ncols_;
      for (int64_t cell = rowFirst; cell < rowFirst + ncols_; ++cell) {
        if (!this->starts(cell) || starts++ % kEvery != 0) continue;
        const int64_t taken = Trace(cell, count, stack, kStepCap);
        steps += static_cast<double>(taken);
        ++sampled;
        ++untoldCells;
        untoldSteps += taken;
        if (untoldSteps >= StepTeller::kEvery) {
          pass.Tell(untoldCells, untoldSteps);
          untoldCells = untoldSteps = 0;
        }
      }
      pass.Tell(untoldCells, untoldSteps);
      if (sampled > 0) work[row] = steps * static_cast<double>(starts) / sampled;
    }
  }
  return work;
}

int64_t RouteTable::TraceAll(std::span<float> accum,
                             const std::function<void(int64_t, int64_t)>* progress,
                             const std::function<void(int64_t)>* steps,
                             const SampleTeller* sampling) const {
  // Start cells done, added in batches from any thread; each batch tells the
  // observer the new total, one call at a time and never going back.
  std::atomic<int64_t> doneAll{0};
  std::mutex reporting;
  int64_t reported = 0;
  const std::function<void(int64_t)> tell = [&](int64_t batch) {
    const int64_t now = doneAll.fetch_add(batch, std::memory_order_relaxed) + batch;
    const std::lock_guard<std::mutex> lock(reporting);
    if (now <= reported) return;
    reported = now;
    (*progress)(now, startCells_);
  };
  const std::function<void(int64_t)>* done = progress ? &tell : nullptr;
  if (progress) (*progress)(0, startCells_);
  const int32_t threads = TraceThreads();
  if (BandRows(threads).size() > 2) {
    const int64_t traced = TraceBands(accum, BandRows(threads, SampleRowWork(sampling)), done, steps);
    if (traced >= 0) return traced;
    // Short of memory for the bands' totals and halos: one band needs less.
  }
  return TraceBands(accum, BandRows(1), done, steps);
}

void RouteTable::BandTotalsRange(std::span<const int32_t> bandRows, int32_t b, int64_t& first,
                                 int64_t& end) const {
  // Every cell a trace of the band enters: the traced rows, and one more
  // row each side for the frames that step out of the halos (where they
  // stop).
  const int64_t reach = ReachRows();
  const int64_t traceFirst = (std::max<int64_t>(1, bandRows[b] - reach) - 1) * ncols_;
  const int64_t traceEnd = std::min<int64_t>(nrows_, bandRows[b + 1] - 1 + reach) * ncols_;
  first = std::max<int64_t>(0, traceFirst - ncols_);
  end = std::min<int64_t>(cellCount_, traceEnd + ncols_);
}

int64_t RouteTable::TraceBands(std::span<float> accum, const std::vector<int32_t>& bandRows,
                               const std::function<void(int64_t)>* done,
                               const std::function<void(int64_t)>* steps) const {
  const int32_t bands = static_cast<int32_t>(bandRows.size()) - 1;
  // Every band's totals first: a band that could not have them would leave
  // the others' additions in place and the output half traced.
  std::vector<std::vector<double>> totals(static_cast<size_t>(bands));
  try {
    for (int32_t b = 0; b < bands; ++b) {
      int64_t first = 0, end = 0;
      BandTotalsRange(bandRows, b, first, end);
      totals[b].assign(static_cast<size_t>(end - first), 0.0);
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  int64_t taken = 0;
  bool failed = false;
#pragma omp parallel for schedule(static, 1) num_threads(bands) reduction(+ : taken) \
    reduction(|| : failed)
  for (int32_t b = 0; b < bands; ++b) {
    const int64_t traced = TraceBandInto(accum, bandRows, b, totals[b], done, steps);
    if (traced < 0) {
      failed = true;
    } else {
      taken += traced;
    }
  }
  return failed ? -1 : taken;
}

std::vector<float> RouteTable::HaloNeeds(int64_t first, int64_t end, int64_t ownFirst,
                                         int64_t ownEnd, int32_t sweeps) const {
  const bool byTime = (mode_ == TraceMode::ByTime);
  const int64_t ncols = ncols_;
  const int64_t rows = ncols > 0 ? (end - first) / ncols : 0;
  const bool above = end <= ownFirst;
  constexpr double kNever = std::numeric_limits<double>::infinity();
  std::vector<double> need(static_cast<size_t>(std::max<int64_t>(end - first, 0)), kNever);
  // Shortest paths toward the band by sweeps over the block, rows nearest
  // the band first and columns each way in turn, until nothing changes; the
  // sweeps are capped where every path short enough to matter is settled
  // (each sweep settles at least one more step of every path).
  // A cell's need changes only after one of its receivers', in its own row
  // or a next one: rows whose neighbourhood has not changed since they were
  // last swept are passed over.
  std::vector<uint8_t> changedBefore(static_cast<size_t>(rows), 1);
  std::vector<uint8_t> changedNow(static_cast<size_t>(rows), 0);
  const auto touched = [&](int64_t row) {
    for (int64_t r = std::max<int64_t>(row - 1, 0); r <= std::min(row + 1, rows - 1); ++r) {
      if (changedBefore[r] || changedNow[r]) return true;
    }
    return false;
  };
  for (int32_t sweep = 0; sweep < sweeps; ++sweep) {
    bool changed = false;
    std::fill(changedNow.begin(), changedNow.end(), 0);
    for (int64_t i = 0; i < rows; ++i) {
      const int64_t row = above ? rows - 1 - i : i;
      if (!touched(row)) continue;
      for (int64_t j = 0; j < ncols; ++j) {
        const int64_t at = row * ncols + (sweep % 2 == 0 ? j : ncols - 1 - j);
        const int64_t cell = first + at;
        const CellRoute& route = routes_[cell];
        double best = need[at];
        for (int32_t k = 0; k < 2; ++k) {
          if (!CellRoute::Receives(route.share[k])) continue;
          const int64_t to = cell + route.delta[k];
          const double step = route.length[k];
          if (to >= ownFirst && to < ownEnd) {
            // By time the last step may be a partial one: only the steps
            // before it count.
            best = std::min(best, byTime ? 0.0 : step);
          } else if (to >= first && to < end) {
            best = std::min(best, step + need[to - first]);
          }
        }
        if (best < need[at]) {
          need[at] = best;
          changed = true;
          changedNow[row] = 1;
        }
      }
    }
    changedBefore.swap(changedNow);
    if (!changed) break;
  }
  std::vector<float> rounded(need.size());
  for (size_t i = 0; i < need.size(); ++i) {
    float f = static_cast<float>(need[i]);
    if (static_cast<double>(f) > need[i]) f = std::nextafter(f, 0.0f);  // never more than needed
    rounded[i] = f;
  }
  return rounded;
}

int64_t RouteTable::TraceBand(std::span<float> accum, std::span<const int32_t> bandRows,
                              int32_t b, const std::function<void(int64_t)>* done) const {
  int64_t first = 0, end = 0;
  BandTotalsRange(bandRows, b, first, end);
  std::vector<double> totals;
  try {
    totals.assign(static_cast<size_t>(end - first), 0.0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return TraceBandInto(accum, bandRows, b, totals, done, nullptr);
}

int64_t RouteTable::TraceBandInto(std::span<float> accum, std::span<const int32_t> bandRows,
                                  int32_t b, std::span<double> totals,
                                  const std::function<void(int64_t)>* done,
                                  const std::function<void(int64_t)>* tellSteps) const {
  const int64_t reach = ReachRows();
  const int64_t ncols = ncols_;
  const int64_t ownFirst = (bandRows[b] - 1) * ncols;
  const int64_t ownEnd = (bandRows[b + 1] - 1) * ncols;
  const int64_t traceFirst = (std::max<int64_t>(1, bandRows[b] - reach) - 1) * ncols;
  const int64_t traceEnd = std::min<int64_t>(nrows_, bandRows[b + 1] - 1 + reach) * ncols;
  int64_t totalsFirst = 0, totalsEnd = 0;
  BandTotalsRange(bandRows, b, totalsFirst, totalsEnd);
  // A path's travel is a sum of 4-byte reals, each addition rounding by at
  // most a relative 2^-24, over at most fullSteps + 1 steps: a frame is left
  // only when its exact travel and need exceed the limit with that room.
  const std::vector<float> travel = ShortestStepTravel();
  const int64_t fullSteps = std::max<int64_t>(static_cast<int64_t>(travel.size()) - 1, 0);
  const double room = static_cast<double>(fullSteps + 3) * 0x1p-23;
  const bool byTime = (mode_ == TraceMode::ByTime);
  const double limit = (byTime ? limits_.duration : limits_.maxDistance) / (1.0 - room);
  const double shortest =
      byTime ? shortestHours_
             : *std::min_element(limits_.stepLength.begin(), limits_.stepLength.end());
  const int32_t sweeps = static_cast<int32_t>(
      std::min<double>(shortest > 0.0 ? limit / shortest + 4.0 : 4.0, 1 << 20));
  std::vector<float> upper, lower;
  bool needs = true;
  try {
    upper = HaloNeeds(traceFirst, ownFirst, ownFirst, ownEnd, sweeps);
    lower = HaloNeeds(ownEnd, traceEnd, ownFirst, ownEnd, sweeps);
  } catch (const std::bad_alloc&) {
    // Every halo frame is then followed as far as the travel allows.
    needs = false;
    upper.clear();
    lower.clear();
  }
  for (int64_t cell = ownFirst; cell < ownEnd; ++cell) {
    totals[cell - totalsFirst] = static_cast<double>(accum[cell]);
  }
  StepTeller teller{tellSteps};
  TotalsSink own{totals.data(), totalsFirst, loops_.data(), tellSteps ? &teller : nullptr};
  HaloSink halo{own,
                traceFirst,
                ownFirst,
                ownEnd,
                traceEnd,
                needs ? upper.data() : nullptr,
                needs ? lower.data() : nullptr,
                limit};
  halo.inner.teller = nullptr;
  const int64_t steps =
      TraceBandWith(own, halo, traceFirst, traceEnd, ownFirst, ownEnd, done, needs);
  for (int64_t cell = ownFirst; cell < ownEnd; ++cell) {
    accum[cell] = static_cast<float>(totals[cell - totalsFirst]);
  }
  return steps;
}

template <class OwnSink, class HaloSinkType>
int64_t RouteTable::TraceBandWith(OwnSink& own, HaloSinkType& halo, int64_t traceFirst,
                                  int64_t traceEnd, int64_t ownFirst, int64_t ownEnd,
                                  const std::function<void(int64_t)>* done, bool needs) const {
  TraceStack stack;
  stack.frames.reserve(1024);
  stack.path.reserve(1024);
  int64_t steps = 0;
  DoneBatch batch(done);
  for (int64_t cell = traceFirst; cell < traceEnd; ++cell) {
    if (!starts(cell)) continue;
    if (cell < ownFirst || cell >= ownEnd) {
      // Nothing from a start cell that no path links to the band in time
      // lands in the band: it is not traced.
      if (!needs || !halo.Prune(cell, 0.0f)) Trace(cell, halo, stack);
      continue;
    }
    // Steps count once, in the band that owns the start cell.
    const int64_t traced = Trace(cell, own, stack);
    steps += traced;
    batch.Add(traced);
  }
  return steps;
}

int64_t RouteTable::LoopCells() const {
  int64_t count = 0;
  for (uint64_t& word : loops_) {
    count += std::popcount(std::atomic_ref<uint64_t>(word).load(std::memory_order_relaxed));
  }
  return count;
}

int64_t RouteTable::TraceFrom(int64_t cell, std::span<double> totals) const {
  TraceStack stack;
  TotalsSink sink{totals.data(), 0, loops_.data(), nullptr};
  return Trace(cell, sink, stack);
}

std::vector<int64_t> RouteTable::CountSteps(std::span<const int64_t> cells,
                                            int64_t stepCap) const {
  TraceStack stack;
  std::vector<uint64_t> marks = Bitmap(cellCount_);
  CountSink sink{marks.data()};
  std::vector<int64_t> steps;
  for (const int64_t cell : cells) steps.push_back(Trace(cell, sink, stack, stepCap));
  return steps;
}

TraceWorkEstimate RouteTable::EstimateWork(int64_t maxSamples, int64_t stepCap,
                                           double secondsBudget,
                                           const SampleTeller* sampling) const {
  TraceWorkEstimate e;
  e.startCells = startCells_;
  e.stepCap = stepCap;
  if (e.startCells == 0 || maxSamples < 1) return e;
  // Runs of neighbouring start cells share much of their paths, as in the
  // full run. Each run is traced twice and only the second pass is timed:
  // in the full run a cell's path mostly meets memory its neighbours' traces
  // have just brought in, while a run reached by a jump over the grid starts
  // from cold caches (about ten times slower a step).
  constexpr int64_t kRun = 64;
  const int64_t runs = std::max<int64_t>(1, maxSamples / kRun);
  const int64_t stride = std::max<int64_t>(1, e.startCells / runs);
  std::vector<int64_t> sample;
  int64_t seen = 0;
  for (int64_t cell = 0; cell < cellCount_; ++cell) {
    if (starts(cell) && seen++ % stride < kRun) sample.push_back(cell);
    if (static_cast<int64_t>(sample.size()) == maxSamples) break;
  }
  e.plannedCells = static_cast<int64_t>(sample.size());
  const SamplePassScope pass(sampling, SamplePass::WorkEstimate);
  TraceStack stack;
  std::vector<uint64_t> marks = Bitmap(cellCount_);
  CountSink sink{marks.data()};
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  const auto overBudget = [&] {
    return std::chrono::duration<double>(Clock::now() - begin).count() > secondsBudget;
  };
  double seconds = 0.0;  // of the timed passes
  bool stop = false;
  for (size_t first = 0; first < sample.size() && !stop; first += kRun) {
    const size_t end = std::min(sample.size(), first + kRun);
    for (size_t k = first; k < end && !stop; ++k) {
      pass.Tell(0, Trace(sample[k], sink, stack, stepCap));
      stop = overBudget();
    }
    const auto timed = Clock::now();
    for (size_t k = first; k < end; ++k) {
      const int64_t steps = Trace(sample[k], sink, stack, stepCap);
      e.sampledSteps += steps;
      if (steps >= stepCap) ++e.cappedCells;
      e.capped = e.cappedCells > 0;
      ++e.sampledCells;
      pass.Tell(1, steps);
      stop = overBudget();
      if (stop) break;
    }
    seconds += std::chrono::duration<double>(Clock::now() - timed).count();
  }
  e.estimatedSteps = static_cast<double>(e.sampledSteps) / static_cast<double>(e.sampledCells) *
                     static_cast<double>(e.startCells);
  if (e.sampledSteps > 0) {
    // The busiest thread traces its band and its halos.
    const std::vector<int32_t> bands = BandRows(TraceThreads());
    const int64_t reach = bands.size() > 2 ? ReachRows() : 0;
    int64_t busiest = 0;
    for (size_t b = 0; b + 1 < bands.size(); ++b) {
      const int64_t first = std::max<int64_t>(1, bands[b] - reach);
      const int64_t end = std::min<int64_t>(nrows_ + 1, bands[b + 1] + reach);
      busiest = std::max(busiest, end - first);
    }
    const double share = nrows_ > 0 ? static_cast<double>(busiest) / nrows_ : 1.0;
    e.estimatedSeconds = seconds / static_cast<double>(e.sampledSteps) * e.estimatedSteps * share;
  }
  return e;
}

// The hot loops. The first receiver is followed at once (no push and pop);
// the second waits on the stack until the first one's sub-trace is done.
// A receiver that is known to pass nothing on (it arrives too late, or too
// far for even the shortest step) is a leaf: when nothing waits before it,
// its weight is added on the spot instead of entering it, which keeps the
// order of additions and saves the visit; when it waits on the stack, it
// takes its weight when popped and is not entered. A path whose weight is
// exactly 0 would add +0 everywhere it goes, which changes no value, so it is
// not followed; a missing second receiver has share 0, so weight 0.
// The path: the cells entered from the start cell to the current one that
// a branch may come back to (RouteTable::returns), each marked in the sink;
// no other cell can be on a path twice. A receiver is checked against the
// marks when it is found; one that waits is checked then too, since the path it returns to
// when popped is the same (its ancestors). A popped frame first cuts the
// path back to its ancestors (see PathCell).

namespace {

// The explicit stacks of the hot loops: a plain array with the top kept in
// a register (a std::vector's push_back would store its end pointer and the
// item piecemeal on every push).
template <class Item>
class FastStack {
 public:
  explicit FastStack(std::vector<Item>& storage) : storage_(storage) {
    if (storage_.size() < 64) storage_.resize(64);
    items_ = storage_.data();
    capacity_ = storage_.size();
  }
  Item* Push() {
    if (top_ == capacity_) [[unlikely]] {
      storage_.resize(2 * capacity_);
      items_ = storage_.data();
      capacity_ = storage_.size();
    }
    return &items_[top_++];
  }
  bool Pop(Item& item) {
    if (top_ == 0) return false;
    item = items_[--top_];
    return true;
  }
  Item& Top() { return items_[top_ - 1]; }
  size_t size() const { return top_; }
  void Drop() { --top_; }

 private:
  std::vector<Item>& storage_;
  Item* items_ = nullptr;
  size_t capacity_ = 0;
  size_t top_ = 0;
};

// Cuts the path back to the cells entered with at most `waiting` frames
// waiting, clearing their marks. `topWaiting` keeps the waiting of the last
// cell on the path (0 when none: such a cell is never cut), the most of any
// (a cell joins the path after the cuts, with no fewer waiting), so that a
// pop asks one compare of a register whether anything is to cut.
template <class PathCell, class Sink>
[[gnu::noinline]] void CutPath(FastStack<PathCell>& path, Sink& sink, size_t waiting,
                               size_t& topWaiting) {
  while (path.size() > 0 && path.Top().waiting > waiting) {
    sink.Toggle(path.Top().cell);
    path.Drop();
  }
  topWaiting = path.size() > 0 ? path.Top().waiting : 0;
}

// A waiting frame's cell, times 2, plus 1 when a branch may come back to it:
// a popped frame learns so without reading the cell's flags.
inline int64_t WaitingCode(int64_t cell, bool returns) { return 2 * cell + (returns ? 1 : 0); }
inline int64_t WaitingCell(int64_t code) { return code >> 1; }
inline bool WaitingReturns(int64_t code) { return (code & 1) != 0; }

// A frame just popped from `waiting` frames: its cell from its waiting
// code, and whether a branch may come back to it. The path goes back to the
// frame's ancestors first: a cell of the sub-trace before it may be marked,
// and its total must not take weight while marked.
template <class Frame, class PathCell, class Sink>
[[gnu::always_inline]] inline bool Unwait(Frame& f, size_t waiting, FastStack<PathCell>& path, Sink& sink,
                                          size_t& topWaiting) {
  const bool returns = WaitingReturns(f.cell);
  f.cell = WaitingCell(f.cell);
  if (topWaiting > waiting) [[unlikely]] {
    CutPath(path, sink, waiting, topWaiting);
  }
  return returns;
}

// When the next check of the step count is due: the cap of a counting trace,
// or the next telling of the steps taken.
template <class Sink>
int64_t FirstCheck(const Sink& sink, int64_t stepCap) {
  if constexpr (Sink::kCountOnly) {
    return stepCap;
  } else {
    return sink.Teller() ? StepTeller::kEvery : INT64_MAX;
  }
}

// The check: true when a counting trace has reached its cap.
template <class Sink>
bool CheckSteps(const Sink& sink, int64_t steps, int64_t& nextCheck) {
  if constexpr (Sink::kCountOnly) {
    return true;
  } else {
    sink.Teller()->Tell(steps);
    nextCheck = steps + StepTeller::kEvery;
    return false;
  }
}

// A frame's cell takes its weight and, when a branch may come back to it,
// joins the marked path.
template <class Frame, class PathCell, class Sink>
inline void EnterCell(const Frame& f, bool returns, size_t waiting, Sink& sink,
                      FastStack<PathCell>& path, size_t& topWaiting) {
  if (returns) [[unlikely]] {
    sink.Enter(f.cell, f.weight);
    *path.Push() = {f.cell, waiting};
    topWaiting = waiting;
  } else {
    sink.Add(f.cell, f.weight);
  }
}

// A receiver's weight as its route's share left it: negative where a branch
// may come back to the cell (CellRoute::Returns), then turned positive with
// `returns` set. False when the branch ends at the receiver: a weight of 0
// passes nothing on, and a cell already on the path is a loop (told to the
// sink).
template <class Sink>
inline bool TakeReceiver(float& w, int64_t cell, Sink& sink, bool& returns) {
  returns = false;
  if (w > 0.0f) [[likely]] return true;
  if (w == 0.0f) return false;
  if (CellRoute::Returns(w)) {
    w = -w;
    if (sink.OnPath(cell)) {
      sink.Loop(cell);  // back on its own path: the branch ends here
      return false;
    }
    returns = true;
  }
  return true;
}

// The end of a trace: the marks cleared, the last steps told.
template <class PathCell, class Sink>
int64_t EndTrace(FastStack<PathCell>& path, Sink& sink, int64_t steps) {
  while (path.size() > 0) {
    sink.Toggle(path.Top().cell);
    path.Drop();
  }
  if constexpr (!Sink::kCountOnly) {
    if (StepTeller* teller = sink.Teller()) {
      teller->Tell(steps);
      teller->told = 0;
    }
  }
  return steps;
}

}  // namespace

// Kept out of line: inlined into the loops over start cells, the hot loop
// loses registers to them and runs markedly slower.
template <class Sink>
[[gnu::noinline]] int64_t RouteTable::TraceByTime(int64_t startCell, Sink& sinkGiven,
                                                  TraceStack& storage, int64_t stepCap) const {
  // A copy of the sink the compiler can keep in registers: the sink's own
  // fields might otherwise be changed by the stack's stores, as far as it
  // knows, and be read again on every step.
  Sink sink = sinkGiven;
  const float duration = limits_.duration;
  const CellRoute* routes = routes_.get();
  FastStack<Frame> stack(storage.frames);
  FastStack<PathCell> path(storage.path);
  Frame f{startCell, 1.0f, 0.0f};
  size_t topWaiting = 0;  // see CutPath
  if (starts_[f.cell] & kReturnFlag) {
    sink.Enter(f.cell, f.weight);
    *path.Push() = {f.cell, 0};
  } else {
    sink.Add(f.cell, f.weight);
  }
  // The steps are counted down to the next check, in one register: the
  // steps taken are then due - toGo.
  int64_t due = FirstCheck(sink, stepCap);
  int64_t toGo = due - 1;
  for (;;) {
    if (toGo <= 0) [[unlikely]] {
      const int64_t steps = due - toGo;
      if (CheckSteps(sink, steps, due)) return EndTrace(path, sink, steps);
      toGo = due - steps;
    }
    const CellRoute& route = routes[f.cell];
    int64_t firstCell = 0;
    bool firstReturns = false;
    float firstWeight = 0.0f, firstArrival = 0.0f;
    int32_t n = 0;
    // Past the duration every further step arrives later still: nothing moves.
    if (f.travelled <= duration && !sink.Prune(f.cell, f.travelled)) {
#pragma GCC unroll 2
      for (int32_t j = 0; j < 2; ++j) {
        const float dt = route.length[j];
        float arrival;
        const StepKind step = TraceStep<TraceMode::ByTime>(f.travelled, dt, duration, arrival);
        const int64_t cell = f.cell + route.delta[j];
        float w;
        bool leaf;
        if (step == StepKind::Full) {
          w = route.share[j] * f.weight;
          leaf = false;
        } else if (step == StepKind::Partial) {
          // The last, partial step: the share of the time that is left.
          w = route.share[j] * f.weight * (duration - f.travelled) / dt;
          leaf = true;
        } else {
          continue;
        }
        bool returns;
        if (!TakeReceiver(w, cell, sink, returns)) continue;
        if (n == 0) {
          if (leaf) {
            sink.Add(cell, w);
            --toGo;
            continue;
          }
          firstCell = cell;
          firstReturns = returns;
          firstWeight = w;
          firstArrival = arrival;
          n = 1;
        } else {
          // Waits for the first one's sub-trace.
          *stack.Push() = {WaitingCode(cell, returns), w, arrival};
        }
      }
    }
    if (n > 0) {
      f.cell = firstCell;
      f.weight = firstWeight;
      f.travelled = firstArrival;
      EnterCell(f, firstReturns, stack.size(), sink, path, topWaiting);
      --toGo;
      continue;
    }
    // Waiting receivers that arrive after the duration pass nothing on: they
    // only take their weight.
    for (;;) {
      if (!stack.Pop(f)) return EndTrace(path, sink, due - toGo);
      --toGo;
      const bool returns = Unwait(f, stack.size(), path, sink, topWaiting);
      if (f.travelled > duration) {
        sink.Add(f.cell, f.weight);
        continue;
      }
      EnterCell(f, returns, stack.size(), sink, path, topWaiting);
      break;
    }
  }
}

template <class Sink>
[[gnu::noinline]] int64_t RouteTable::TraceByDistance(int64_t startCell, Sink& sinkGiven,
                                                      TraceStack& storage, int64_t stepCap) const {
  Sink sink = sinkGiven;  // kept in registers (see TraceByTime)
  const float maxDistance = limits_.maxDistance;
  const float shortestStep = *std::min_element(limits_.stepLength.begin(), limits_.stepLength.end());
  const CellRoute* routes = routes_.get();
  FastStack<Frame> stack(storage.frames);
  FastStack<PathCell> path(storage.path);
  Frame f{startCell, 1.0f, 0.0f};
  size_t topWaiting = 0;  // see CutPath
  if (starts_[f.cell] & kReturnFlag) {
    sink.Toggle(f.cell);  // on the path, but the start cell does not count its own weight
    *path.Push() = {f.cell, 0};
  }
  // The steps are counted down to the next check, in one register: the
  // steps taken are then due - toGo.
  int64_t due = FirstCheck(sink, stepCap);
  int64_t toGo = due - 1;
  for (;;) {
    if (toGo <= 0) [[unlikely]] {
      const int64_t steps = due - toGo;
      if (CheckSteps(sink, steps, due)) return EndTrace(path, sink, steps);
      toGo = due - steps;
    }
    const CellRoute& route = routes[f.cell];
    int64_t firstCell = 0;
    bool firstReturns = false;
    float firstWeight = 0.0f, firstArrival = 0.0f;
    int32_t n = 0;
    const int32_t receivers = sink.Prune(f.cell, f.travelled) ? 0 : 2;
#pragma GCC unroll 2
    for (int32_t j = 0; j < receivers; ++j) {
      float arrival;
      if (TraceStep<TraceMode::ByDistance>(f.travelled, route.length[j], maxDistance, arrival) ==
          StepKind::None) {
        continue;
      }
      float w = route.share[j] * f.weight;
      const int64_t cell = f.cell + route.delta[j];
      bool returns;
      if (!TakeReceiver(w, cell, sink, returns)) continue;
      if (n == 0) {
        // Sums grow with the step added, so no step from there fits either.
        if (!(arrival + shortestStep <= maxDistance)) {
          sink.Add(cell, w);
          --toGo;
          continue;
        }
        firstCell = cell;
        firstReturns = returns;
        firstWeight = w;
        firstArrival = arrival;
        n = 1;
      } else {
        // Waits for the first one's sub-trace.
        *stack.Push() = {WaitingCode(cell, returns), w, arrival};
      }
    }
    if (n > 0) {
      f.cell = firstCell;
      f.weight = firstWeight;
      f.travelled = firstArrival;
      EnterCell(f, firstReturns, stack.size(), sink, path, topWaiting);
      --toGo;
      continue;
    }
    // Waiting receivers too far for another step only take their weight.
    for (;;) {
      if (!stack.Pop(f)) return EndTrace(path, sink, due - toGo);
      --toGo;
      const bool returns = Unwait(f, stack.size(), path, sink, topWaiting);
      if (!(f.travelled + shortestStep <= maxDistance)) {
        sink.Add(f.cell, f.weight);
        continue;
      }
      EnterCell(f, returns, stack.size(), sink, path, topWaiting);
      break;
    }
  }
}

}  // namespace stormreach

namespace stormreach {
namespace {

// Reads one row of a grid in whatever storage it lives.
RowReader RowsOf(R4Grid_type& grid) {
  return [&grid](int32_t row, std::span<float> values) {
    ExtractRowInto<float>(grid, row, values, GetNodataR4(grid));
  };
}

// The grid's cells as one flat span (row 1 first), when it holds them in
// memory without padding; empty otherwise.
std::span<float> FlatCells(R4Grid_type& grid) {
  if (grid.onDisk || !grid.hasValues() || grid.padCells() != 0 || grid.rowStride() != grid.ncols) {
    return {};
  }
  const size_t count = static_cast<size_t>(grid.ncols) * static_cast<size_t>(grid.nrows);
  return {grid.data() + grid.index(1, 1), count};
}

// Traces into a copy of a grid kept in a scratch file, then writes the
// copy's rows back; nothing when the copy cannot be made, read or traced
// (the grid is then left as it was).
std::optional<int64_t> TraceCopy(const std::function<int64_t(std::span<float>)>& traceAll,
                                 R4Grid_type& grid) {
  const size_t ncols = static_cast<size_t>(grid.ncols);
  std::vector<float> values;
  try {
    values.resize(ncols * static_cast<size_t>(grid.nrows));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  const float nodata = GetNodataR4(grid);
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    const std::span<float> at(values.data() + (row - 1) * ncols, ncols);
    if (ExtractRowInto<float>(grid, row, at, nodata) != 0) return std::nullopt;
  }
  const int64_t taken = traceAll(values);
  if (taken < 0) return std::nullopt;
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    const std::span<const float> at(values.data() + (row - 1) * ncols, ncols);
    if (SetRowFrom<float>(grid, row, at) != 0) break;  // reported; the status tells the run
  }
  return taken;
}

// What the merged tracer should cost, from its sample tile: the tile's
// arrivals per start cell for every start cell, its seconds likewise, over
// the threads its waves keep busy.
TraceWorkEstimate MergedWorkEstimate(const MergedTracer& merged,
                                     const MergedTracer::TileSample& sample, int64_t startCells) {
  TraceWorkEstimate e;
  e.method = TracerKind::Merged;
  e.workUnit = "merged steps";
  e.startCells = startCells;
  e.plannedCells = sample.startCells;
  e.sampledCells = sample.cutShort ? 0 : sample.startCells;
  e.sampledSteps = sample.arrivals;
  e.capped = sample.cutShort;
  e.cappedCells = sample.cutShort ? 1 : 0;
  if (sample.startCells > 0) {
    const double perStart = static_cast<double>(sample.arrivals) / sample.startCells;
    e.estimatedSteps = perStart * static_cast<double>(startCells);
    const double busy = std::clamp<double>(merged.Tiles() / 2.0, 1.0, TraceThreads());
    e.estimatedSeconds = sample.seconds / sample.startCells * static_cast<double>(startCells) / busy;
  }
  return e;
}

// Whether the merged tracer should run rather than the path tracers, from
// the work both samples counted, not from their timings: the same inputs
// then take the same tracer, and give the same bits, run after run. A
// merged step (an arrival summed, then sent on) costs about as much as
// three to four path steps (measured on one core on the benches' DEMs).
// Where the paths' sample was cut short their work grows beyond what a
// sample can show, while the merged tracer's stays polynomial in the reach
// by distance.
bool PreferMerged(TraceMode mode, const TraceWorkEstimate& paths,
                  const MergedTracer::TileSample& sample, int64_t pendingCap) {
  constexpr double kMergedStepCost = 3.5;  // in path steps
  if (sample.pendingPeak > pendingCap / 2) return false;
  if (paths.CutShort() != sample.cutShort) return paths.CutShort();
  if (sample.cutShort) return mode == TraceMode::ByDistance;
  if (sample.startCells == 0 || paths.sampledCells == 0) return false;
  const double pathSteps = static_cast<double>(paths.sampledSteps) / paths.sampledCells;
  const double mergedSteps = static_cast<double>(sample.arrivals) / sample.startCells;
  return kMergedStepCost * mergedSteps < pathSteps;
}

}  // namespace

int64_t TraceAllCells(TraceGrids& grids, const TraceLimits& limits, TraceMode mode,
                      const TraceObserver* observer, int64_t* loopCells, TraceMethod method) {
  // The sample of the work estimate: enough start cells to average over,
  // each cut where it alone would take a noticeable time, all of them in a
  // second or two; and one tile of the merged tracer in as long.
  constexpr int64_t kSampleCells = 2000;
  constexpr int64_t kSampleStepCap = 4'000'000;
  constexpr double kSampleSeconds = 2.0;
  // Through the accessors a step costs reads (and writes) of scratch files:
  // a cap this low keeps a sampled trace to a fraction of a second.
  constexpr int64_t kAccessorStepCap = 100'000;
  const std::span<float> cells = FlatCells(*grids.accum);
  // With the output in a scratch file memory is short: the routes are built
  // for the estimate alone only when they fit easily.
  const int64_t routeBytes = static_cast<int64_t>(sizeof(CellRoute)) * grids.accum->ncols *
                             static_cast<int64_t>(grids.accum->nrows);
  const int64_t available = AvailableGridMemory();
  const bool wantEstimate =
      observer && observer->estimated && (!cells.empty() || routeBytes < available / 2);
  // When the routes, a copy of the output's values and their 8-byte totals
  // fit easily as well, the copy is traced on all cores and then written back.
  const int64_t copyBytes = static_cast<int64_t>(sizeof(float) + sizeof(double)) *
                            grids.accum->ncols * static_cast<int64_t>(grids.accum->nrows);
  const bool traceCopy = cells.empty() && routeBytes + copyBytes < available / 2;
  const auto* progress = observer && observer->progress ? &observer->progress : nullptr;
  const auto* steps = observer && observer->steps ? &observer->steps : nullptr;
  const auto* sampling = observer && observer->sampling ? &observer->sampling : nullptr;
  if (!cells.empty() || wantEstimate || traceCopy) {
    const bool byTime = (mode == TraceMode::ByTime);
    RouteTable routes;
    if (routes.Build(mode, limits, grids.accum->ncols, grids.accum->nrows, RowsOf(*grids.aspect),
                     GetNodataR4(*grids.aspect), byTime ? RowsOf(*grids.grad) : RowReader(),
                     byTime ? GetNodataR4(*grids.grad) : 0.0f)) {
      const MergedTracer merged(routes);
      const bool canMerge = method != TraceMethod::Paths && merged.Applies() &&
                            (!cells.empty() || traceCopy);
      // Half the memory at hand for the pending states of the tiles traced
      // at once (16 bytes each, and about as much again for their lists).
      const int64_t pendingCap =
          std::max<int64_t>(available / 2 / 32 / std::max(TraceThreads(), 1), 1 << 20);
      TraceWorkEstimate pathEstimate, mergedEstimate;
      MergedTracer::TileSample sample;
      bool useMerged = canMerge && method == TraceMethod::Merged;
      if (wantEstimate || (canMerge && method == TraceMethod::Estimated)) {
        pathEstimate = routes.EstimateWork(kSampleCells, kSampleStepCap, kSampleSeconds, sampling);
        // The accessor tracers will serve: their steps are slower by far.
        if (wantEstimate && cells.empty() && !traceCopy) {
          EstimateForAccessors(pathEstimate, routes, grids, limits, mode, kAccessorStepCap,
                               kSampleSeconds);
        }
      }
      if (canMerge && (method == TraceMethod::Estimated || wantEstimate)) {
        sample = merged.SampleTile(kSampleSeconds, sampling);
        mergedEstimate = MergedWorkEstimate(merged, sample, routes.startCells());
        if (method == TraceMethod::Estimated) {
          useMerged = PreferMerged(mode, pathEstimate, sample, pendingCap);
        }
      }
      if (wantEstimate) observer->estimated(useMerged ? mergedEstimate : pathEstimate);
      const auto traceAll = [&](std::span<float> values) -> int64_t {
        if (useMerged) {
          const int64_t taken = merged.TraceAll(values, progress, steps, pendingCap);
          if (taken >= 0) return taken;
          // Short of memory for the merged states: the paths need less.
        }
        return routes.TraceAll(values, progress, steps, sampling);
      };
      std::optional<int64_t> taken;
      if (!cells.empty()) {
        const int64_t traced = traceAll(cells);
        if (traced >= 0) taken = traced;
      } else if (traceCopy) {
        taken = TraceCopy(traceAll, *grids.accum);
      }
      if (taken) {
        if (loopCells) *loopCells = routes.LoopCells();
        return *taken;
      }
      // Otherwise the grid is traced through its accessors; the routes
      // only served the estimate there.
    }
  }
  return TraceAllCellsByAccessors(grids, limits, mode, observer, loopCells);
}

}  // namespace stormreach
