// Downslope tracers: from one start cell a weight of 1 travels downslope,
// split between the (at most two) neighbours that the cell's aspect points at,
// and every cell it reaches adds the weight that arrives. A path ends when the
// water runs out of travel: the storm duration at the speed the conductivity
// and the local slope give (time mode, with a fractional last step), or the
// maximum horizontal distance (distance mode, no partial step).
//
// Weights, travel times and distances are 4-byte reals, computed in a fixed
// order; every cell's total is kept in an 8-byte real while tracing and
// rounded to 4 bytes once at the end (added to 4-byte totals, the small
// arrivals of long paths would be rounded away). Results are bit-for-bit
// reproducible: depth first, directions in the order 1..8 (west, south-west,
// south, south-east, east, north-east, north, north-west; rows grow
// southward), each direction's whole sub-trace before the next direction.
//
// A cell has a flow direction when its aspect is 0 or more (and not the aspect
// grid's nodata). A cell without one, a cell off the grid, and in the time mode
// a cell whose gradient is not positive keep what reaches them and pass
// nothing on. The grids' nodata values are assumed negative (the default).
//
// Flow loops: an aspect may send flow from one cell to a neighbour and from
// there back (valley floors, flats). A branch of a trace that steps into a
// cell already on its own path (the cells from its start cell to the cell it
// leaves) stops there: it adds nothing and passes nothing on. So the weight
// of a start cell reaches any cell at most once in total, every path is at
// most as long as the grid has cells, and every trace ends. The tracers count
// the cells where a branch stopped so, for the run to report.
//
// Two implementations with identical results: the named routines below walk
// the grids through their cell accessors (any storage, explicit stack), and
// RouteTable precomputes each cell's receivers, shares and step lengths and
// traces over flat arrays (the fast path the program uses when it fits).
// Over the same routes, the merged tracer (merged_tracer.h) sends on the
// weights that arrive alike once, with the same totals but for the order of
// addition; TraceAllCells runs it where it has less work.
//
// RouteTable traces on all cores with the same results as on one: a path
// moves at most one row per step and its steps are bounded by the limits, so
// each thread owns a band of output rows and traces, in the one-thread order,
// every start cell whose paths can reach its band (its own rows and a halo of
// that reach above and below), adding only what lands in its band. Each cell
// thus receives exactly the additions of the one-thread run, in their order.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "dem/contour_dinf.h"
#include "grid/directions.h"
#include "grid/grid.h"

namespace stormreach {

inline constexpr int32_t kTraceDirections = 8;
// Column and row steps of directions 1..8 (index k - 1): the D-infinity
// shares' own direction order.
inline constexpr std::array<int32_t, kTraceDirections> kTraceColStep = ColSteps(kDinfDirections);
inline constexpr std::array<int32_t, kTraceDirections> kTraceRowStep = RowSteps(kDinfDirections);
inline constexpr float kDiagonalFactor = kSqrt2R4;

enum class TraceMode : uint8_t { ByTime, ByDistance };

// What limits a trace, and the horizontal length of a step toward each
// direction (index k - 1), in metres.
struct TraceLimits {
  float duration = 0.0f;         // hours
  float conductivity = 0.0f;     // metres per hour
  float maxDistance = -9999.0f;  // metres
  std::array<float, kTraceDirections> stepLength{};
};

// The cell size as a 4-byte real for the cardinal directions, times 1.4142135
// (4-byte arithmetic) for the diagonals.
std::array<float, kTraceDirections> TraceStepLengths(double cellsize);

// The threads the tracers may run on: OpenMP's count (1 without OpenMP).
int32_t TraceThreads();

inline bool HasFlowDirection(float aspect, float aspectNodata) {
  return aspect >= 0.0f && aspect != aspectNodata;
}

// The directions (bit k for k = 1..8) that can receive a positive D-infinity
// share of flow at this aspect: the two whose centres bracket it and one more
// on either side, which covers any rounding of the aspect. Every other
// direction's share is 0. All eight for an aspect below 0, above 10 or NaN.
uint32_t ShareCandidates(float aspect);

// One step of a trace, the same in every tracer: from a cell reached after
// `travelled` (hours or metres) along a route of `length`, within `limit`
// (the duration or the maximum distance). Full: the receiver is reached at
// `arrival` (4-byte sum) with its whole share, a step ending exactly at the
// limit included. Partial, by time only: the step ends past the duration;
// the receiver takes share x weight x (limit - travelled) / length and
// passes nothing on. None: nothing moves that way (by distance there is no
// partial step).
enum class StepKind : uint8_t { None, Full, Partial };
template <TraceMode kMode>
[[gnu::always_inline]] inline StepKind TraceStep(float travelled, float length, float limit,
                                                 float& arrival) {
  arrival = travelled + length;
  if (arrival <= limit) return StepKind::Full;
  if (kMode == TraceMode::ByTime && travelled < limit) return StepKind::Partial;
  return StepKind::None;
}

// Horizontal speed (metres per hour) through a cell of gradient g: with
// theta = atan(g), sin(theta) * K * cos(theta), in that order, 4-byte reals.
float HorizontalSpeed(float gradient, float conductivity);

// ---- tracers over the grids' cell accessors -------------------------------

// The grids a trace reads and writes. grad is needed in the time mode only.
struct TraceGrids {
  R4Grid_type* accum = nullptr;
  R4Grid_type* aspect = nullptr;
  R4Grid_type* grad = nullptr;
};

// The single traces below add into `accum` once they end: each cell's
// arrivals are summed in an 8-byte real and that sum added to the cell.
// Starts a time-mode trace at (col, row): the cell receives `weight` itself.
// The time argument is not read (a trace starts at time 0).
void AccumulateFromCellByTime(TraceGrids& grids, const TraceLimits& limits, int32_t col,
                              int32_t row, float weight, float time);
// Continues a time-mode trace: (col, row) is reached with `weight` after `time` hours.
void TraceDownslopeByTime(TraceGrids& grids, const TraceLimits& limits, int32_t col, int32_t row,
                          float weight, float time);
// Starts a distance-mode trace. While firstCall is set the cell entered
// receives nothing (the caller sets it before each start, so the start cell
// never counts itself); it is cleared on entry. The distance is not read.
void AccumulateFromCellByDistance(TraceGrids& grids, const TraceLimits& limits, int32_t col,
                                  int32_t row, float weight, float distance, bool& firstCall);
void TraceDownslopeByDistance(TraceGrids& grids, const TraceLimits& limits, int32_t col,
                              int32_t row, float weight, float distance, bool& firstCall);

// The tracer that does the work, and so what an estimate's figures are for.
enum class TracerKind : uint8_t {
  RouteTable,  // precomputed routes over flat arrays, on all cores
  Accessors,   // the grids' cell accessors, one thread (memory is short)
  Merged,      // trace states that arrive alike go on as one (merged_tracer.h)
};

// What tracing from every start cell should cost, measured before the run
// on an even sample of start cells. A path's steps can grow exponentially
// with the reach, so a user needs to know before waiting hours. The figures
// are for `method`, counted in its own unit of work, which is also what that
// tracer tells the observer's `steps` of while it runs.
struct TraceWorkEstimate {
  TracerKind method = TracerKind::RouteTable;
  const char* workUnit = "path steps";  // what estimatedSteps counts
  int64_t startCells = 0;
  int64_t plannedCells = 0;  // the sample's size
  int64_t sampledCells = 0;  // those traced before the time allowed ran out
  int64_t sampledSteps = 0;
  int64_t cappedCells = 0;  // sampled traces cut at the step cap
  int64_t stepCap = 0;
  bool capped = false;  // a sampled trace hit the step cap: steps are a lower bound
  double estimatedSteps = 0.0;
  double estimatedSeconds = 0.0;
  // The sample was cut short: the time ran out before every planned start
  // cell was traced, or a trace was cut at the cap. The estimate then rests
  // on the cells traced first, and is a lower bound when capped.
  bool CutShort() const { return capped || sampledCells < plannedCells; }
};

// The passes that trace a sample of start cells before the traces proper,
// counting steps only; on a large grid they take a while too.
enum class SamplePass : uint8_t {
  None,          // no sampling pass runs (the last one has ended)
  WorkEstimate,  // the work estimate's sample
  RowWork,       // each row's work, to share the rows among threads
  MergedWindow,  // the merged tracer's window of start cells, for the estimate
};
// Told that `pass` has sampled `moreCells` more start cells, whose traces
// took `moreSteps` path steps. A pass begins with a call of (pass, 0, 0) and
// ends with one of (SamplePass::None, 0, 0), both on the thread that runs
// it; between them the calls may come from any thread, several at a time.
using SampleTeller = std::function<void(SamplePass pass, int64_t moreCells, int64_t moreSteps)>;

// Called while tracing: the estimate once before the first trace (only when
// the routes could be built), then the start cells done so far after every
// batch of them, one call at a time, from any thread. `steps` is told, from
// any thread and at the same time from several, of more path steps taken
// every million or so steps, also within the trace of one start cell, so
// that a long trace shows it moves. `sampling` is told how the sampling
// passes before the traces go (see SampleTeller). The results do not depend
// on the observer.
struct TraceObserver {
  std::function<void(const TraceWorkEstimate&)> estimated;
  std::function<void(int64_t startCellsDone, int64_t startCells)> progress;
  std::function<void(int64_t moreSteps)> steps;
  SampleTeller sampling;
};

// Every start cell (flow direction present), rows outer and columns inner,
// through the accessors, the totals in an 8-byte grid (in a scratch file
// when `accum` is in one) written to `accum` at the end. Returns the number
// of path steps (cells entered), or -1 when the 8-byte grid cannot be made
// (`accum` is then unchanged). The observer, when given, is told the start
// cells done as each is traced (the start cells are counted first, in one
// read of the aspect by rows) and of the path steps taken; `loopCells`,
// when given, receives the number of cells where a branch stopped because
// it came back to its own path.
int64_t TraceAllCellsByAccessors(TraceGrids& grids, const TraceLimits& limits, TraceMode mode,
                                 const TraceObserver* observer = nullptr,
                                 int64_t* loopCells = nullptr);

class RouteTable;
// Turns an estimate of the route table's into one for the accessor tracers:
// a few start cells, in short runs spread over the grid, are traced through
// the accessors as the run would trace them (counting only, each cut at
// `stepCap`, for at most `secondsBudget`), and their steps and seconds, set
// against the route table's steps for the same cells, turn its steps into
// accessor steps and give the seconds at the accessors' rate on one thread.
// Nothing is added to `accum`.
void EstimateForAccessors(TraceWorkEstimate& estimate, const RouteTable& routes,
                          TraceGrids& grids, const TraceLimits& limits, TraceMode mode,
                          int64_t stepCap, double secondsBudget);

// Every start cell through a RouteTable when the table can be built and the
// output grid holds its cells in memory (or, in a scratch file, when the table
// and a copy of the cells fit easily: the copy is traced and written back),
// otherwise through the accessor tracers; the results are the same. Returns
// the path steps taken (-1 when no tracer found the memory it needs; the
// output is then unchanged). The output grid's status is left -1 when the
// traced totals did not all reach it. `loopCells`, when given, receives the number of
// cells where a branch stopped because it came back to its own path.
// Which tracer serves when the routes can be built: the one the estimates
// find faster (the path tracers or the merged one, see merged_tracer.h), or
// the one named (the merged one only where it applies).
enum class TraceMethod : uint8_t { Estimated, Paths, Merged };
int64_t TraceAllCells(TraceGrids& grids, const TraceLimits& limits, TraceMode mode,
                      const TraceObserver* observer = nullptr, int64_t* loopCells = nullptr,
                      TraceMethod method = TraceMethod::Estimated);

// ---- precomputed routes over flat arrays ----------------------------------

// Where one cell sends its weight: up to two receivers, in direction order.
// `length` is the hours a step takes (time mode) or its metres (distance mode).
// Kept small: the traces read one route per step, and the fewer bytes the
// routes near a path take, the more of them stay in the nearest caches.
struct CellRoute {
  // The share of the weight each receiver takes, 0 for a missing one;
  // negated when a branch may come back to the receiver
  // (RouteTable::returns): the trace learns so from the product it computes
  // anyway, one compare telling both a zero and a negative weight, and
  // negating it back is exact.
  float share[2] = {0.0f, 0.0f};
  float length[2] = {1.0f, 1.0f};
  int32_t delta[2] = {0, 0};  // the flat-index step to the receiver
  static bool Receives(float share) { return share != 0.0f; }
  static bool Returns(float share) { return std::signbit(share); }
};

// Fills `values` (ncols cells) with row `row` (1 = top) of a grid.
using RowReader = std::function<void(int32_t row, std::span<float> values)>;

class RouteTable {
 public:
  // Reads the aspect (and, by time, the gradient) row by row and precomputes
  // every cell's route, and flags the cells on cycles of receivers (see
  // returns). False, leaving the table empty, when the table cannot be
  // allocated, the grid is over 2^31 - 2 columns wide or a cell would send
  // its weight to more than two neighbours (the accessor tracers then serve).
  bool Build(TraceMode mode, const TraceLimits& limits, int32_t ncols, int32_t nrows,
             const RowReader& aspectRows, float aspectNodata, const RowReader& gradRows,
             float gradNodata);

  // Traces from every start cell, adding into `accum` (ncols x nrows cells,
  // row 1 first, column fastest) exactly what a run in row order on one
  // thread adds, in the same order, on as many threads as OpenMP offers and
  // the reach of the paths makes worthwhile. The totals are summed in 8-byte
  // reals (8 bytes a cell, in each thread's rows and halos) and rounded into
  // `accum` at the end; `accum` must hold no negative value. Returns the path
  // steps taken, or -1, leaving `accum` as it was, when the 8-byte totals
  // cannot be allocated. `progress`, when given, is called with the start
  // cells done so far after every batch of them (a few hundred, or fewer
  // when their paths are long), one call at a time (from any of the
  // threads); `steps`, when given, with more path steps taken every million
  // or so, from any thread at any time; `sampling`, when given, is told how
  // the sample of each row's work that shares the rows among threads goes.
  int64_t TraceAll(std::span<float> accum,
                   const std::function<void(int64_t done, int64_t total)>* progress = nullptr,
                   const std::function<void(int64_t moreSteps)>* steps = nullptr,
                   const SampleTeller* sampling = nullptr) const;
  // Counts the steps of the traces from an even sample of at most
  // `maxSamples` start cells, each trace cut at `stepCap` steps and the
  // sampling at `secondsBudget`, and scales them to every start cell; the
  // seconds to the share of the rows the busiest thread of TraceAll traces.
  // Nothing is added anywhere. `sampling`, when given, is told how the
  // sample goes (SamplePass::WorkEstimate).
  TraceWorkEstimate EstimateWork(int64_t maxSamples, int64_t stepCap, double secondsBudget,
                                 const SampleTeller* sampling = nullptr) const;
  // The most rows a path can move away from its start cell within the
  // limits (at most nrows): steps are at least the shortest step long (the
  // shortest hours of any route, by time, then one partial step).
  int32_t ReachRows() const;
  // The first row of each band of output rows TraceAll gives a thread of
  // `threads`, and nrows + 1 last; {1, nrows + 1} when one thread serves.
  // Bands are made only while their halos, of ReachRows() rows on each side,
  // add no more rows to trace than the grid has; each band then gets about
  // the same work, its halos included, by `rowWork` (the work of each row,
  // from row 1; every row the same when empty).
  std::vector<int32_t> BandRows(int32_t threads, std::span<const double> rowWork = {}) const;
  // The pieces of TraceAll on several threads, for measuring them one by
  // one. SampleRowWork: the steps of each row's start cells (row 1 first),
  // from a counting sample of them (`sampling`, when given, is told how it
  // goes: SamplePass::RowWork; TraceAll passes its own on). TraceBand:
  // traces every start cell within
  // reach of band `band` of `bandRows` (as BandRows gives them), adding only
  // in the band's rows; returns the steps of the band's own start cells (-1
  // when its totals cannot be allocated: nothing is added), and tells `done`
  // of them in batches as they are traced.
  std::vector<double> SampleRowWork(const SampleTeller* sampling = nullptr) const;
  int64_t TraceBand(std::span<float> accum, std::span<const int32_t> bandRows, int32_t band,
                    const std::function<void(int64_t)>* done = nullptr) const;
  // One trace from the cell at flat index `cell` (0-based) into 8-byte
  // totals (none negative); returns its steps.
  int64_t TraceFrom(int64_t cell, std::span<double> totals) const;
  // The steps of the traces from each of `cells` (flat indexes), counting
  // only, each cut at `stepCap`.
  std::vector<int64_t> CountSteps(std::span<const int64_t> cells, int64_t stepCap) const;
  // The cells where a branch of a trace that adds weight (TraceAll,
  // TraceBand, TraceFrom) stopped because it came back to its own path,
  // since the table was built; counting traces (the estimate, the work
  // sample) stop there too but are not counted.
  int64_t LoopCells() const;

  int32_t ncols() const { return ncols_; }
  int32_t nrows() const { return nrows_; }
  int64_t cellCount() const { return cellCount_; }
  int64_t startCells() const { return startCells_; }
  TraceMode mode() const { return mode_; }
  const TraceLimits& limits() const { return limits_; }
  // The shortest step of any route: hours by time, metres by distance.
  float ShortestStep() const {
    return mode_ == TraceMode::ByTime
               ? shortestHours_
               : *std::min_element(limits_.stepLength.begin(), limits_.stepLength.end());
  }
  // Counts `cell` among the cells where a branch stopped, back on its own
  // path (see LoopCells); from any thread.
  void NoteLoop(int64_t cell) const {
    std::atomic_ref<uint64_t>(loops_[cell >> 6])
        .fetch_or(uint64_t{1} << (cell & 63), std::memory_order_relaxed);
  }
  bool empty() const { return routes_ == nullptr; }
  const CellRoute& route(int64_t cell) const { return routes_[cell]; }
  // Whether the cell has a flow direction and so starts a trace.
  bool starts(int64_t cell) const { return (starts_[cell] & kStartFlag) != 0; }
  // Whether a branch may come back to the cell: it lies on a cycle of
  // receivers (or between two). Only such cells are marked on a path and
  // checked against it.
  bool returns(int64_t cell) const { return (starts_[cell] & kReturnFlag) != 0; }

  // Shares toward directions 1..8 of an aspect value; replaceable so that
  // the handling of unusual share functions can be exercised.
  using ShareFunction = float (*)(float aspect, int32_t k);
  void SetShareFunction(ShareFunction share) { share_ = share; }

 private:
  struct Frame {
    // The flat index; in a frame that waits on the stack, times 2 plus 1
    // when a branch may come back to the cell (see returns).
    int64_t cell;
    float weight;
    float travelled;  // hours or metres
  };
  // A marked cell of the path a trace is on, with the frames that waited
  // when it was entered. A frame popped from k waiting frames returns to
  // the cells entered with at most k waiting: those entered later belong to
  // the sub-trace before it (it waited all through that sub-trace).
  struct PathCell {
    int64_t cell;
    size_t waiting;
  };
  // A trace's working memory, kept between traces: the receivers waiting
  // for their turn and the marked cells of the path it is on.
  struct TraceStack {
    std::vector<Frame> frames;
    std::vector<PathCell> path;
  };
  // False when the cell would have more than two receivers; `start` tells
  // whether it has a flow direction.
  bool RouteOf(int32_t col, int32_t row, float aspect, float grad, float aspectNodata,
               float gradNodata, CellRoute& route, uint8_t& start) const;
  // `sink` takes the weight that arrives in a cell and keeps the marks of
  // the cells on the path; one that only counts stops a trace after
  // `stepCap` steps.
  template <class Sink>
  int64_t TraceByTime(int64_t cell, Sink& sink, TraceStack& stack, int64_t stepCap = 0) const;
  template <class Sink>
  int64_t TraceByDistance(int64_t cell, Sink& sink, TraceStack& stack, int64_t stepCap = 0) const;
  template <class Sink>
  int64_t Trace(int64_t cell, Sink& sink, TraceStack& stack, int64_t stepCap = 0) const {
    return (mode_ == TraceMode::ByTime) ? TraceByTime(cell, sink, stack, stepCap)
                                        : TraceByDistance(cell, sink, stack, stepCap);
  }
  // For each cell of [first, end), whole rows next to a band's cells
  // [ownFirst, ownEnd) on one side, the least travel a path from it takes to
  // add into the band, through that block alone (infinite where none does):
  // by time the steps before the last, by distance all of them. At most
  // `sweeps` passes over the block; rounded down to 4-byte reals.
  std::vector<float> HaloNeeds(int64_t first, int64_t end, int64_t ownFirst, int64_t ownEnd,
                               int32_t sweeps) const;
  // TraceBand's loop over the start cells of [traceFirst, traceEnd), those of
  // [ownFirst, ownEnd) into `own`, the others into `halo` (those first asked
  // whether they can reach the band at all when `needs`).
  template <class OwnSink, class HaloSinkType>
  int64_t TraceBandWith(OwnSink& own, HaloSinkType& halo, int64_t traceFirst, int64_t traceEnd,
                        int64_t ownFirst, int64_t ownEnd, const std::function<void(int64_t)>* done,
                        bool needs) const;
  // The bands on their threads; `done` is told of the start cells traced in
  // batches (see TraceBand), `steps` of path steps. -1 when the totals of
  // the bands cannot all be allocated (nothing is then added).
  int64_t TraceBands(std::span<float> accum, const std::vector<int32_t>& bandRows,
                     const std::function<void(int64_t)>* done,
                     const std::function<void(int64_t)>* steps) const;
  // The cells band `band` of `bandRows` keeps totals for: [first, end).
  void BandTotalsRange(std::span<const int32_t> bandRows, int32_t band, int64_t& first,
                       int64_t& end) const;
  // TraceBand over totals allocated by the caller (every cell of the range
  // BandTotalsRange gives, 0 on entry).
  int64_t TraceBandInto(std::span<float> accum, std::span<const int32_t> bandRows, int32_t band,
                        std::span<double> totals, const std::function<void(int64_t)>* done,
                        const std::function<void(int64_t)>* steps) const;
  // Sets kReturnFlag on the cells a branch may come back to; on every cell
  // when memory for finding them is short.
  void MarkReturningCells();
  // Clears in `left` (a flag per cell) the cells that lie on no cycle of
  // receivers through cells left.
  void KeepCycleCells(std::vector<uint8_t>& left) const;
  // What a path of k full steps of the shortest length has travelled, for
  // k = 0 .. the most full steps within the limits (at most nrows); empty
  // when steps have no positive length to bound them.
  std::vector<float> ShortestStepTravel() const;

  TraceMode mode_ = TraceMode::ByTime;
  TraceLimits limits_{};
  int32_t ncols_ = 0;
  int32_t nrows_ = 0;
  struct FreeBlock {
    void operator()(void* block) const noexcept;
  };
  std::unique_ptr<CellRoute[], FreeBlock> routes_;
  static constexpr uint8_t kStartFlag = 1;        // the cell starts a trace
  static constexpr uint8_t kReturnFlag = 2;       // a branch may come back to it
  std::unique_ptr<uint8_t[], FreeBlock> starts_;  // the flags of each cell
  int64_t cellCount_ = 0;
  int64_t startCells_ = 0;
  float shortestHours_ = 0.0f;  // by time: the shortest step of any route
  // A bit per cell: a branch stopped there, back on its own path. Set from
  // any thread (atomically).
  mutable std::vector<uint64_t> loops_;
  ShareFunction share_ = nullptr;  // null: DinfShare
};

}  // namespace stormreach
