#include "dem/conditioning/flow_directions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/flats.h"
#include "dem/conditioning/kept_flow_reach.h"
#include "dem/conditioning/run_settings.h"
#include "dem/conditioning/work_memory.h"
#include "dem/elevation_shift.h"
#include "dem/surface_metrics.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/vector_lanes.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/ops/row_band.h"
#include "grid/point_interpolation.h"
#include "grid/window_access.h"

namespace stormreach {

namespace {

constexpr char kAngleSource[] = "angle1 in DEM_Module";
constexpr char kFlowSource[] = "FLOW called by GetFlowDirections in DEM_Module";
constexpr char kReachObject[] = "flow walk state in Flow";

// The direction from the neighbour in `code` back to the cell. South-east's is
// taken as -pi/4 rather than 7 pi/4, so that with angles past pi shifted down
// by a turn (see ReturnShare) the window around it never wraps.
double ReturnCentre(int32_t code) {
  const double centre = Azimuth(Opposite(ToCompass(kD8Codes, code)));
  return centre > kPi + kHalfPi ? centre - kTwoPi : centre;
}

}  // namespace

float ReturnShare(int32_t code, float a) {
  const Compass point = ToCompass(kD8Codes, code);
  double angle = TurnAngle(a);
  // Neighbours to the south and south-east return flow around north.
  if ((point == Compass::South || point == Compass::SouthEast) && angle > kPi) angle -= kTwoPi;
  const double centre = ReturnCentre(code);
  if (!(angle > centre - kQuarterPi && angle < centre + kQuarterPi)) return 0.0f;
  const float share =
      static_cast<float>(std::clamp(1.0 - std::fabs(angle - centre) / kQuarterPi, 0.0, 1.0));
  if (share < 1e-6f) return 0.0f;
  if (share > 0.999999f) return 1.0f;
  return share;
}

namespace {

// The window as the cell getter reads each cell: a NaN cell is nodata, as
// a neighbourhood read from a scratch file gives it, so that a grid in
// memory gets exactly the directions of one on disk (a NaN neighbour is a
// missing one and takes the flow).
[[gnu::always_inline]] inline std::array<float, 9> AsCellReads(std::array<float, 9> window, float nodata) {
  for (float& v : window)
    if (v != v) v = nodata;
  return window;
}

// Cells as the facet check reads them: in place when the grids are in
// memory (off the grid and NaN as nodata, as the cell getter gives them),
// else through the cell accessors.
class GridReads {
 public:
  explicit GridReads(DEM_type& dem)
      : dem_(dem), nodata_(GetNodataR4(dem.elev)), aspectNodata_(GetNodataR4(dem.aspect)) {
    elev_.Bind(dem.elev);
    aspect_.Bind(dem.aspect);
  }
  float Z(GridCell c) const { return Read(elev_, dem_.elev, nodata_, c); }
  float Aspect(GridCell c) const { return Read(aspect_, dem_.aspect, aspectNodata_, c); }
  float Nodata() const { return nodata_; }
  // The aspect of a cell in memory, with its row stride, when the grid is
  // there and the cell lies two columns or more from the last and one from
  // every other edge (four cells from its west neighbour on are in its
  // row); else null.
  const float* AspectInPlace(GridCell c, int64_t& stride) const {
    if (!aspect_.Bound() || c.col <= 1 || c.row <= 1 || static_cast<uint32_t>(c.col) + 1 >= aspect_.ncols ||
        static_cast<uint32_t>(c.row) >= aspect_.nrows) {
      return nullptr;
    }
    stride = aspect_.stride;
    return &aspect_.At(c);
  }
  float AspectNodata() const { return aspectNodata_; }

 private:
  static float Read(const CellView<float>& view, R4Grid_type& grid, float nodata, GridCell c) {
    if (!view.Bound()) return ExtractR4ValueColRow(grid, c.col, c.row);
    if (!view.Inside(c)) return nodata;
    const float v = view.At(c);
    return v != v ? nodata : v;
  }
  DEM_type& dem_;
  float nodata_, aspectNodata_;
  CellView<float> elev_, aspect_;
};

// Whether some neighbour with a direction sends a share of its flow into
// `cell`: flow can come back to the cell only through one of them. Most
// neighbours point far from the cell, which a comparison with the direction
// back to it tells (an eighth of a turn and a margin); the others are asked
// as the walks ask them.
bool AnyInflow(const GridReads& grids, GridCell cell) {
  static const std::array<float, 9> kBack = [] {
    std::array<float, 9> back{};
    for (int32_t code = 1; code <= 8; ++code) back[static_cast<size_t>(code)] = static_cast<float>(ReturnCentre(code));
    return back;
  }();
  const auto sendsInto = [&](int32_t code, float a) {
    if (!(a >= 0.0f)) return false;
    float off = a - kBack[static_cast<size_t>(code)];
    while (off > kPiR4) off -= kTwoPiR4;
    while (off < -kPiR4) off += kTwoPiR4;
    if (std::fabs(off) > 0.8f) return false;
    bool into = false;
    AngleReceivers(D8Neighbour(cell, code), a, [&](GridCell r) { into = into || (r.col == cell.col && r.row == cell.row); });
    return into;
  };
#if defined(__SSE2__)
  // Lanes as the neighbours lie in memory: the row above from the west
  // neighbour's column (three of four lanes), the row below likewise, and
  // the west and east neighbours; each lane's code and way back.
  struct Lanes {
    std::array<int32_t, 12> code{};
    alignas(16) std::array<float, 12> back{};
  };
  static const Lanes kLanes = [] {
    Lanes lanes;
    for (int32_t code = 1; code <= 8; ++code) {
      const GridCell n = D8Neighbour({2, 2}, code);
      const int32_t dc = n.col - 2, dr = n.row - 2;
      const size_t lane = dr < 0 ? static_cast<size_t>(dc + 1) : dr > 0 ? static_cast<size_t>(5 + dc) : (dc < 0 ? 8 : 9);
      lanes.code[lane] = code;
      lanes.back[lane] = kBack[static_cast<size_t>(code)];
    }
    return lanes;
  }();
  int64_t stride = 0;
  if (const float* centre = grids.AspectInPlace(cell, stride)) {
    // An angle near the way back (within 0.8 after the same wrap, for an
    // angle below a turn and a bit; any other angle goes on too) is then
    // asked one by one.
    const __m128 nd = _mm_set1_ps(grids.AspectNodata());
    alignas(16) std::array<float, 12> a;
    const auto lanesNear = [&](__m128 v, size_t first, int used) {
      v = _mm_or_ps(_mm_and_ps(_mm_cmpunord_ps(v, v), nd), _mm_andnot_ps(_mm_cmpunord_ps(v, v), v));
      _mm_store_ps(a.data() + first, v);
      const __m128 pi = _mm_set1_ps(kPiR4), turn = _mm_set1_ps(kTwoPiR4);
      __m128 off = _mm_sub_ps(v, _mm_load_ps(kLanes.back.data() + first));
      off = _mm_sub_ps(off, _mm_and_ps(_mm_cmpgt_ps(off, pi), turn));
      off = _mm_add_ps(off, _mm_and_ps(_mm_cmplt_ps(off, _mm_sub_ps(_mm_setzero_ps(), pi)), turn));
      const __m128 close = _mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), off), _mm_set1_ps(0.81f));
      const __m128 usual = _mm_cmplt_ps(v, _mm_set1_ps(kTwoPiR4 + 1.0f));
      const __m128 directed = _mm_cmpge_ps(v, _mm_setzero_ps());
      return (_mm_movemask_ps(_mm_and_ps(directed, _mm_or_ps(close, _mm_andnot_ps(usual, directed)))) & used)
             << first;
    };
    int near = lanesNear(_mm_loadu_ps(centre - stride - 1), 0, 0b0111) |
               lanesNear(_mm_loadu_ps(centre + stride - 1), 4, 0b0111) |
               lanesNear(_mm_setr_ps(centre[-1], centre[1], 0.0f, 0.0f), 8, 0b0011);
    for (; near != 0; near &= near - 1) {
      const auto lane = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(near)));
      if (sendsInto(kLanes.code[lane], a[lane])) return true;
    }
    return false;
  }
#endif
  for (int32_t code = 1; code <= 8; ++code) {
    if (sendsInto(code, grids.Aspect(D8Neighbour(cell, code)))) return true;
  }
  return false;
}

// Whether the cells flow leaving `cell` at `angle` goes to are all known
// not to send it back (see KeptFlowReach::KnownNotToReturn).
bool KnownNotToComeBack(const GridReads& grids, const KeptFlowReach& reach, GridCell cell, float angle) {
  const auto isCell = [cell](GridCell c) { return c.col == cell.col && c.row == cell.row; };
  const auto at = [&grids](GridCell c) {
    const float z = grids.Z(c);
    return ReachOf(z != grids.Nodata(), z, grids.Aspect(c));
  };
  bool known = true;
  AngleReceivers(cell, angle, [&](GridCell n) { known = known && reach.KnownNotToReturn(n, isCell, at); });
  return known;
}

// FlowComesBack for a cell known to have some inflow.
bool InflowComesBack(const GridReads& grids, KeptFlowReach& reach, GridCell cell, float angle) {
  const int32_t code = NearestD8Code(angle);
  if (code >= 1) {
    const float theirs = grids.Aspect(D8Neighbour(cell, code));
    if (theirs >= 0.0f && ReturnShare(code, theirs) >= 0.5f) return true;
  }
  const auto isCell = [cell](GridCell c) { return c.col == cell.col && c.row == cell.row; };
  const auto at = [&grids](GridCell c) {
    const float z = grids.Z(c);
    return ReachOf(z != grids.Nodata(), z, grids.Aspect(c));
  };
  bool back = false;
  AngleReceivers(cell, angle, [&](GridCell n) { back = back || reach.Returns(n, isCell, at); });
  return back;
}

// Whether flow leaving `cell` at `angle` comes back to it: straight back
// from a neighbour that sends half or more of its flow back, or by a longer
// way through cells with a direction (kept directions may lead uphill).
bool FlowComesBack(const GridReads& grids, KeptFlowReach& reach, GridCell cell, float angle) {
  return AnyInflow(grids, cell) && InflowComesBack(grids, reach, cell, angle);
}

// The facet angle of a cell on a window already read as the cell getter
// reads it, kNoFlowAngle when none; with kept directions (`reach` set) a
// facet whose flow comes back to the cell is refused.
float FacetAngleOfWindow(DEM_type& dem, KeptFlowReach* reach, int32_t col, int32_t row,
                         const std::array<float, 9>& window) {
  const float nodata = GetNodataR4(dem.elev);
  if (window[kWindowCentre - 1] == nodata) return kNoFlowAngle;
  if (reach == nullptr) return FacetFlowAngle(window, nodata, nullptr);
  // Begun before anything can return: a smoothed aspect's check that follows
  // walks for this cell too.
  reach->BeginTarget();
  // The steepest facet when nothing is refused is the answer unless it is
  // refused itself: refusing depends on a facet's angle alone, so the scan
  // with refusals keeps the first steepest facet that is not refused.
  const float steepest = FacetFlowAngle(window, nodata, nullptr);
  if (steepest == kNoFlowAngle) return steepest;
  const GridReads grids(dem);
  const auto refuse = [&grids, reach, col, row](float angle) {
    return FlowComesBack(grids, *reach, {col, row}, angle);
  };
  return refuse(steepest) ? FacetFlowAngle(window, nodata, refuse) : steepest;
}

void ReportUndefined(DEM_type& dem) {
  Report(kAngleSource, " Undefined flow direction");
  dem.status = -1;
}

}  // namespace

float angle1(DEM_type& dem, int32_t col, int32_t row) {
  // One cell's check holds states only for the cells its walks pass.
  std::optional<KeptFlowReach> reach;
  if (KeptDirectionsInSettings() != nullptr) {
    reach.emplace(dem.elev.ncols, dem.elev.nrows, KeptFlowReach::Storage::kWalkedCells);
  }
  const float angle =
      FacetAngleOfWindow(dem, reach ? &*reach : nullptr, col, row,
                         AsCellReads(ExtractR4Neighborhood(dem.elev, col, row), GetNodataR4(dem.elev)));
  if (angle == kNoFlowAngle) ReportUndefined(dem);
  return angle;
}

namespace {

float CodeAngle(int32_t code) { return AzimuthR4(ToCompass(kD8Codes, code)); }

// The lowest neighbour of a window starts from a stand-in above every
// elevation a run lets through its shift, so that a cell among neighbours at
// its own level counts as flat at any accepted level, never as above them all.
constexpr float kLowestStandIn = std::numeric_limits<float>::max();
static_assert(kLowestStandIn > kLargestRoundedElevation);

// Whether the neighbour in `code` lies lower than `c`. A neighbour without
// data (or off the grid) is an outlet at elevation 0 when the nodata value is
// 0, as in a run, and so lower than any marked cell; under any other nodata
// value it is a wall.
bool LowerNeighbour(DEM_type& dem, GridCell cell, int32_t code, float c) {
  const GridCell n = D8Neighbour(cell, code);
  const float raw = ExtractR4ValueColRow(dem.elev, n.col, n.row);
  const float nodata = GetNodataR4(dem.elev);
  if (raw == nodata) return nodata == 0.0f && c > 0.0f;
  return std::fabs(raw) < c;
}

// The smoothed aspect `q` where it agrees with the facet angle `p` within a
// quarter turn and both cells that would receive its flow lie lower than
// `c`; `p` otherwise (also when the surface gave no aspect).
float SmoothedChoice(DEM_type& dem, GridCell cell, float c, float q, float p) {
  if (q < 0.0f) return p;
  const float hi = std::max(q, p), lo = std::min(q, p);
  const float gap = std::min(hi - lo, kTwoPiR4 - hi + lo);
  if (gap >= kHalfPiR4) return p;
  const int32_t j1 = NearestD8Code(q);
  if (j1 < 1 || !LowerNeighbour(dem, cell, j1, c)) return p;
  // The second cell is the neighbour on q's side of j1's direction, compared
  // on the circle; q exactly on j1's direction takes the clockwise one.
  float side = q - CodeAngle(j1);
  if (side > kPiR4) side -= kTwoPiR4;
  if (side <= -kPiR4) side += kTwoPiR4;
  const int32_t j2 = FromCompass(kD8Codes, Turn(ToCompass(kD8Codes, j1), side < 0.0f ? 1 : -1));
  return LowerNeighbour(dem, cell, j2, c) ? q : p;
}

float SurfaceAspect(DEM_type& dem, GridCell cell, float length) {
  float aspect = kMetricsNodata;
  surfaceMetricsZTC(dem.elev, length / 2.0f,
                    {.col = cell.col, .row = cell.row, .aspect = &aspect, .useMagnitude = true});
  return aspect;
}

// No neighbour lower by 9e-5 or more (off-grid and nodata neighbours count
// by the nodata's magnitude).
bool IsFlatOrPit(const std::array<float, 9>& window) {
  const float c = std::fabs(window[kWindowCentre - 1]);
  float m = kLowestStandIn;
  for (size_t p = 0; p < window.size(); ++p) {
    if (p != kWindowCentre - 1) m = std::min(m, std::fabs(window[p]));
  }
  return std::fabs(m - c) < 9e-5f || c < m;  // SameR4, inline on this hot path
}

// The 3x3 window of elevations as the cell getter reads them (nodata off
// the grid and for NaN), straight from memory when the grid is there.
[[gnu::always_inline]] inline std::array<float, 9> Window(DEM_type& dem, const CellView<float>& view, float nodata,
                                                          GridCell cell) {
  if (!view.Bound()) return AsCellReads(ExtractR4Neighborhood(dem.elev, cell.col, cell.row), nodata);
  std::array<float, 9> window;
  if (cell.col > 1 && cell.row > 1 && static_cast<uint32_t>(cell.col) < view.ncols &&
      static_cast<uint32_t>(cell.row) < view.nrows) {
    // Inside the border every neighbour is on the grid: three rows of three.
    const float* above = &view.At({cell.col - 1, cell.row - 1});
    const float* centre = above + view.stride;
    const float* below = centre + view.stride;
    window = {above[0], above[1], above[2], centre[0], centre[1], centre[2], below[0], below[1], below[2]};
    return AsCellReads(window, nodata);
  }
  for (int32_t p = 1; p <= 9; ++p) {
    const GridCell n{cell.col + WindowColStep(p), cell.row + WindowRowStep(p)};
    window[static_cast<size_t>(p - 1)] = view.Inside(n) ? view.At(n) : nodata;
  }
  return AsCellReads(window, nodata);
}

}  // namespace

namespace {

// What the scan ahead found for a cell (one byte each).
enum AheadMark : uint8_t {
  kUntouched = 0,  // not marked, kept, or without data
  kWaits = 1,      // its direction is found and waits to be written
  kFlatStart = 2,  // no lower neighbour: a flat may start here
  kInScan = 3,     // left to the scan (a facet angle that would be reported)
  kWaitsNearLevel = 5,  // waits, and a neighbour lies near its level (may join a flat)
};
bool Waits(uint8_t mark) { return mark == kWaits || mark == kWaitsNearLevel; }

// Cells of one flat lie within 9e-5 of its first cell, so each within twice
// that of the member it joined from; a margin above that.
constexpr float kNearLevel = 4e-4f;

// Whether a neighbour's magnitude lies within kNearLevel of the centre's.
[[maybe_unused]] bool AnyNearLevel(const std::array<float, 9>& window) {
  const float c = std::fabs(window[kWindowCentre - 1]);
  bool near = false;
  for (size_t p = 0; p < window.size(); ++p) {
    if (p != kWindowCentre - 1) near = near || std::fabs(std::fabs(window[p]) - c) < kNearLevel;
  }
  return near;
}

// IsFlatOrPit and AnyNearLevel of one window together, four neighbours at a
// time where the vector unit is there (the same 4-byte operations).
struct WindowLevels {
  bool flatOrPit, nearLevel;
};
[[gnu::always_inline]] inline WindowLevels Levels(const std::array<float, 9>& window) {
#if defined(__SSE2__)
  static_assert(kWindowCentre - 1 == 4, "the centre is the first lane of the second load");
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 first = _mm_andnot_ps(signBit, _mm_loadu_ps(window.data()));       // |w0| .. |w3|
  const __m128 second = _mm_andnot_ps(signBit, _mm_loadu_ps(window.data() + 4));  // |w4| .. |w7|
  const float last = std::fabs(window[8]);
  const float c = std::fabs(window[4]);
  const __m128 centre = _mm_set1_ps(c);
  // The lowest neighbour, from the stand-in (the centre's lane holds that too).
  __m128 m = _mm_min_ps(_mm_min_ps(first, _mm_move_ss(second, _mm_set_ss(kLowestStandIn))),
                        _mm_min_ps(_mm_set1_ps(last), _mm_set1_ps(kLowestStandIn)));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  const float lowest = _mm_cvtss_f32(m);
  const __m128 margin = _mm_set1_ps(kNearLevel);
  const int near = _mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(signBit, _mm_sub_ps(first, centre)), margin)) |
                   (_mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(signBit, _mm_sub_ps(second, centre)), margin)) &
                    0xE);
  return {std::fabs(lowest - c) < 9e-5f || c < lowest, near != 0 || std::fabs(last - c) < kNearLevel};
#else
  return {IsFlatOrPit(window), AnyNearLevel(window)};
#endif
}

// The directions of every marked cell of a DEM held in memory, found on all
// threads with the result of the one-thread scan below. A cell with a lower
// neighbour takes a direction that depends on the elevations' magnitudes
// alone, which no cell's direction changes, so it is found ahead, band by
// band, and waits; cells that may start a flat (and the few whose facet angle
// would be reported) are then taken in scan order on one thread, each flat
// seeing the waiting cells before it as written and those after it as still
// marked; last, every waiting cell not taken into a flat is written.
struct AheadScan {
  DEM_type& dem;
  FlowRunSettingsType& settings;
  bool withD8Aspect;
  int32_t ncols, nrows;
  float nodata, aspectNodata;
  CellView<float> elevView, aspectView;
  // Large pages: flats read these around their cells. Every angle is
  // written by the scan ahead (0 where none waits) before it is read.
  WorkVector<uint8_t> marks;
  WorkVector<float> angles, d8Angles;
  // With kept directions: the facet angle of every waiting cell beside the
  // smoothed choice in `angles` (empty otherwise), and cells without data
  // left to the one-thread scan to mark.
  WorkVector<float> facets;
  // With kept directions and the smoothed aspect: whether each waiting
  // cell's smoothed-aspect calls found an aspect, which is the status those
  // calls leave on the elevation grid (the scan sets it as it takes the cell).
  WorkVector<uint8_t> smoothedFound;
  bool keepAspects = false;
  // The last cell whose smoothed aspect was taken and whether that succeeded:
  // the elevation grid's status ends as that call leaves it.
  int64_t lastSmoothed = -1;
  bool lastSmoothedDone = false;
  bool anyInScan = false;  // some cell was left to the scan as kInScan
};

struct ScanContext {
  DEM_type& dem;
  FlowRunSettingsType& settings;
  bool withD8Aspect;
  float nodata;
  CellView<float>& elevView;
  CellView<float>& aspectView;
  int32_t& flats;
  WaitingDirections* ahead;
  const KeptDirections* kept;  // kept directions in force, with the run's walk state
  KeptFlowReach* Reach() const { return kept != nullptr ? kept->reach : nullptr; }
  bool smoothedTaken = false;  // some cell took a smoothed aspect
};

// The scan's work on one cell of data, marked, not kept, whose elevation is
// t: the direction of a cell with a lower neighbour, or its flat. Cells are
// read and written in place when the views are bound, else through the cell
// accessors.
void ScanCell(ScanContext& x, GridCell cell, float t) {
  DEM_type& dem = x.dem;
  const int32_t col = cell.col, row = cell.row;
  const std::array<float, 9> window = Window(dem, x.elevView, x.nodata, cell);
  if (IsFlatOrPit(window)) {
    const int32_t f = FlatNeighbour(dem, col, row);
    if (f != 0) SetR4CellColRow(dem.aspect, col, row, CodeAngle(f));
    ++x.flats;
    FlagFlat(dem, col, row, x.ahead, x.kept);
    return;
  }
  const float c = std::fabs(t);
  const auto facetAngle = [&] {
    const float p = FacetAngleOfWindow(dem, x.Reach(), col, row, window);
    if (p == kNoFlowAngle && x.kept == nullptr) ReportUndefined(dem);
    return p;
  };
  float direction = 0.0f;
  if (x.settings.dinfOnly) {
    direction = facetAngle();
  } else {
    const float q = SurfaceAspect(dem, cell, x.settings.smoothLength);
    x.smoothedTaken = true;
    const float p = facetAngle();
    direction = SmoothedChoice(dem, cell, c, q, p);
    if (x.kept != nullptr && direction != p && FlowComesBack(GridReads(dem), *x.Reach(), cell, direction)) direction = p;
    if (x.withD8Aspect) {
      const float r = SurfaceAspect(dem, cell, x.settings.d8AspectLength);
      SetR4CellColRow(x.settings.d8Aspect, col, row, SmoothedChoice(dem, cell, c, r, p));
    }
  }
  if (x.kept != nullptr && direction == kNoFlowAngle) {
    // Every way down sends the flow back (kept directions lead uphill into
    // this cell): it drains as a flat would, through a level neighbour whose
    // flow leaves, else a lower one whose flow does not come back.
    ++x.flats;
    FlagFlat(dem, col, row, x.ahead, x.kept);
    return;
  }
  if (x.aspectView.Bound()) {
    x.aspectView.At(cell) = direction;
  } else {
    SetR4CellColRow(dem.aspect, col, row, direction);
  }
  if (x.elevView.Bound()) {
    x.elevView.At(cell) = c;
  } else {
    SetR4CellColRow(dem.elev, col, row, c);
  }
}

// What the scan ahead of one band has found so far beyond the marks.
struct AheadBandState {
  int64_t lastSmoothed = -1;
  bool lastDone = false;
  bool inScan = false;
};

// The scan ahead's work on a marked cell with a lower neighbour, whose facet
// angle is p and elevation t.
[[gnu::always_inline]] inline void TakeAheadDirection(AheadScan& a, AheadBandState& band, GridCell cell,
                                                      int64_t i, float t, float p, bool nearLevel) {
  if (p == kNoFlowAngle) {
    a.marks[static_cast<size_t>(i)] = kInScan;
    band.inScan = true;
    return;
  }
  float direction = p;
  if (!a.settings.dinfOnly) {
    const float c = std::fabs(t);
    const float q = SharedMagnitudeAspect(a.dem.elev, a.settings.smoothLength / 2.0f, cell.col, cell.row);
    direction = SmoothedChoice(a.dem, cell, c, q, p);
    band.lastDone = q != kMetricsNodata;
    if (a.withD8Aspect) {
      const float r = SharedMagnitudeAspect(a.dem.elev, a.settings.d8AspectLength / 2.0f, cell.col, cell.row);
      a.d8Angles[static_cast<size_t>(i)] = SmoothedChoice(a.dem, cell, c, r, p);
      band.lastDone = r != kMetricsNodata;
    }
    band.lastSmoothed = i;
    if (!a.smoothedFound.empty()) a.smoothedFound[static_cast<size_t>(i)] = band.lastDone ? 1 : 0;
  }
  a.angles[static_cast<size_t>(i)] = direction;
  if (!a.facets.empty()) a.facets[static_cast<size_t>(i)] = p;
  a.marks[static_cast<size_t>(i)] = nearLevel ? kWaitsNearLevel : kWaits;
}

// The scan ahead's work on one cell, whatever its window.
void ScanAheadCell(AheadScan& a, AheadBandState& band, GridCell cell, int64_t i) {
  a.angles[static_cast<size_t>(i)] = 0.0f;
  float t = a.elevView.At(cell);
  if (t != t) t = a.nodata;
  if (t == a.nodata) {
    if (!a.keepAspects) a.aspectView.At(cell) = a.aspectNodata;
    return;
  }
  float aspect = a.aspectView.At(cell);
  if (aspect != aspect) aspect = a.aspectNodata;
  if (t >= 0.0f || aspect >= 0.0f) return;
  const std::array<float, 9> window = Window(a.dem, a.elevView, a.nodata, cell);
  const WindowLevels levels = Levels(window);
  if (levels.flatOrPit) {
    a.marks[static_cast<size_t>(i)] = kFlatStart;
    return;
  }
  TakeAheadDirection(a, band, cell, i, t, FacetFlowAngle(window, a.nodata, nullptr), levels.nearLevel);
}

#if defined(__SSE2__)
inline __m128 Select(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}
#endif

// Rows lo..hi of the scan ahead, one cell at a time.
void ScanAheadCells(AheadScan& a, int32_t lo, int32_t hi, AheadBandState& band) {
  for (int32_t row = lo; row <= hi; ++row) {
    int64_t i = static_cast<int64_t>(row - 1) * a.ncols;
    for (int32_t col = 1; col <= a.ncols; ++col, ++i) ScanAheadCell(a, band, {col, row}, i);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define STORMREACH_AHEAD_WIDE 1
// Eight cells of a row, side by side, away from the grid's edges: what
// ScanAheadCell finds for them with the same 4-byte IEEE operations (so the
// same bits), one vector lane per cell, for the common window (every cell
// of it finite and with data, no facet so near its diagonal that the
// arctangent must decide). Rows above, centre and below point at the first
// cell's column. Only where the processor has AVX2 (see ScanAhead).
struct EightCells {
  int scalar = 0;      // lanes that need ScanAheadCell
  int active = 0;      // the others that are marked (not kept, not positive)
  int inScan = 0;      // those left to the scan: nothing descends
  uint64_t marks = 0;  // the marks of the active lanes, a byte a lane (0 for the rest)
  __m256 angle;        // the facet angles of the lanes marked kWaits*
  __m256 waits;        // those lanes
};

__attribute__((target("avx2"), always_inline)) inline __m256 Select8(__m256 mask, __m256 yes, __m256 no) {
  return _mm256_or_ps(_mm256_and_ps(mask, yes), _mm256_andnot_ps(mask, no));
}

// The running choice of AheadEight among the facets.
struct FacetsOfEight {
  const __m256* m;  // magnitudes of the window's cells
  __m256 e;         // the centre's
  const __m256* diagonals;
  __m256 best{}, bestD1{}, bestD2{}, bestArc{}, bestCardinal{}, bestTurns{}, bestSign{}, nearDiagonal{};
};

// Facet F of eight cells (as CommonFacetFlowAngle works out each facet).
template <size_t F>
__attribute__((target("avx2"), always_inline)) inline void Facet8(FacetsOfEight& st) {
  using facet_kernel::kSlots;
  const __m256 zero = _mm256_setzero_ps();
  const __m256 e = st.e;
  const __m256 g = st.m[kSlots[F][0]];
  const __m256 hz = st.m[kSlots[F][1]];
  const __m256 downCardinal = _mm256_cmp_ps(e, g, _CMP_GT_OS);
  const __m256 both = _mm256_and_ps(downCardinal, _mm256_cmp_ps(g, hz, _CMP_GT_OS));
  const __m256 downDiagonal = _mm256_cmp_ps(e, hz, _CMP_GT_OS);
  const __m256 d1 = _mm256_sub_ps(e, g);
  const __m256 d2 = _mm256_sub_ps(g, hz);
  const __m256 steeper = _mm256_cmp_ps(d2, _mm256_mul_ps(d1, _mm256_set1_ps(1.00001f)), _CMP_GT_OS);
  const __m256 clearlyGentler = _mm256_cmp_ps(d2, _mm256_mul_ps(d1, _mm256_set1_ps(0.99999f)), _CMP_LT_OS);
  const __m256 nearDiagonal = _mm256_andnot_ps(_mm256_or_ps(steeper, clearlyGentler), both);
  const __m256 diagonal = st.diagonals[F / 2];
  const __m256 planar = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(d1, d1), _mm256_mul_ps(d2, d2)));
  const __m256 s = Select8(both, Select8(steeper, diagonal, planar),
                           Select8(downCardinal, d1, Select8(downDiagonal, diagonal, zero)));
  const __m256 arc = _mm256_andnot_ps(steeper, both);
  const __m256 cardinal = _mm256_andnot_ps(both, downCardinal);
  const __m256 turns = _mm256_set1_ps(static_cast<float>(kFlowFacets[F].quarterTurns));
  const __m256 sign = _mm256_set1_ps(static_cast<float>(kFlowFacets[F].sign));
  if constexpr (F == 0) {
    st.best = s;
    st.bestD1 = d1;
    st.bestD2 = d2;
    st.bestArc = arc;
    st.bestCardinal = cardinal;
    st.bestTurns = turns;
    st.bestSign = sign;
    st.nearDiagonal = nearDiagonal;
    return;
  }
  st.nearDiagonal = _mm256_or_ps(st.nearDiagonal, nearDiagonal);
  // Slopes are never NaN: a strictly greater one takes the lane.
  const __m256 taken = _mm256_cmp_ps(s, st.best, _CMP_GT_OS);
  st.best = Select8(taken, s, st.best);
  st.bestD1 = Select8(taken, d1, st.bestD1);
  st.bestD2 = Select8(taken, d2, st.bestD2);
  st.bestArc = Select8(taken, arc, st.bestArc);
  st.bestCardinal = Select8(taken, cardinal, st.bestCardinal);
  st.bestTurns = Select8(taken, turns, st.bestTurns);
  st.bestSign = Select8(taken, sign, st.bestSign);
}

__attribute__((target("avx2"), always_inline)) inline EightCells AheadEight(const float* above, const float* centre,
                                                                            const float* below, const float* aspect,
                                                                            float nodata, float aspectNodata) {
  using facet_kernel::kSlots;
  EightCells out;
  out.angle = out.waits = _mm256_setzero_ps();
  const __m256 missingValue = _mm256_set1_ps(nodata);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  const __m256 t = _mm256_loadu_ps(centre);
  // A missing centre (nodata or NaN) has its aspect written: the cell's path.
  const __m256 missingCentre = _mm256_or_ps(_mm256_cmp_ps(t, t, _CMP_UNORD_Q), _mm256_cmp_ps(t, missingValue, _CMP_EQ_OQ));
  __m256 asp = _mm256_loadu_ps(aspect);
  asp = Select8(_mm256_cmp_ps(asp, asp, _CMP_UNORD_Q), _mm256_set1_ps(aspectNodata), asp);
  const __m256 marked = _mm256_andnot_ps(
      missingCentre, _mm256_and_ps(_mm256_cmp_ps(t, zero, _CMP_LT_OS), _mm256_cmp_ps(asp, zero, _CMP_LT_OS)));
  out.scalar = _mm256_movemask_ps(missingCentre);
  if (_mm256_movemask_ps(marked) == 0) return out;

  const __m256 w[9] = {_mm256_loadu_ps(above - 1),  _mm256_loadu_ps(above),  _mm256_loadu_ps(above + 1),
                       _mm256_loadu_ps(centre - 1), t,                       _mm256_loadu_ps(centre + 1),
                       _mm256_loadu_ps(below - 1),  _mm256_loadu_ps(below),  _mm256_loadu_ps(below + 1)};
  const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
  __m256 m[9];
  __m256 unusual = zero;
  for (size_t k = 0; k < 9; ++k) {
    m[k] = _mm256_andnot_ps(signBit, w[k]);
    // Missing or not finite (NaN and infinities fail |z| <= largest).
    unusual = _mm256_or_ps(unusual, _mm256_or_ps(_mm256_cmp_ps(w[k], missingValue, _CMP_EQ_OQ),
                                                 _mm256_cmp_ps(m[k], largest, _CMP_NLE_UQ)));
  }

  // Levels (as Levels): the lowest neighbour (from the stand-in) and neighbours
  // near the level.
  const __m256 e = m[kWindowCentre - 1];
  const __m256 margin = _mm256_set1_ps(kNearLevel);
  __m256 lowest = _mm256_set1_ps(kLowestStandIn);
  __m256 near = zero;
  for (size_t k = 0; k < 9; ++k) {
    if (k == kWindowCentre - 1) continue;
    lowest = _mm256_min_ps(lowest, m[k]);
    near = _mm256_or_ps(near, _mm256_cmp_ps(_mm256_andnot_ps(signBit, _mm256_sub_ps(m[k], e)), margin, _CMP_LT_OS));
  }
  const __m256 flatOrPit =
      _mm256_or_ps(_mm256_cmp_ps(_mm256_andnot_ps(signBit, _mm256_sub_ps(lowest, e)), _mm256_set1_ps(9e-5f), _CMP_LT_OS),
                   _mm256_cmp_ps(e, lowest, _CMP_LT_OS));

  // The facets (as CommonFacetFlowAngle), the first of the steepest kept
  // lane by lane with its drops, its kind of in-facet angle and its place.
  // Facets 2q and 2q + 1 share a diagonal neighbour and so its slope.
  static_assert(kSlots[0][1] == 2 && kSlots[2][1] == 8 && kSlots[4][1] == 6 && kSlots[6][1] == 0 &&
                kSlots[1][1] == kSlots[0][1] && kSlots[3][1] == kSlots[2][1] && kSlots[5][1] == kSlots[4][1] &&
                kSlots[7][1] == kSlots[6][1]);
  const __m256 sqrt2 = _mm256_set1_ps(kSqrt2R4);
  const __m256 diagonals[4] = {
      _mm256_div_ps(_mm256_sub_ps(e, m[2]), sqrt2), _mm256_div_ps(_mm256_sub_ps(e, m[8]), sqrt2),
      _mm256_div_ps(_mm256_sub_ps(e, m[6]), sqrt2), _mm256_div_ps(_mm256_sub_ps(e, m[0]), sqrt2)};
  FacetsOfEight st{.m = m, .e = e, .diagonals = diagonals};
  Facet8<0>(st);
  Facet8<1>(st);
  Facet8<2>(st);
  Facet8<3>(st);
  Facet8<4>(st);
  Facet8<5>(st);
  Facet8<6>(st);
  Facet8<7>(st);
  const __m256 best = st.best, bestD1 = st.bestD1, bestD2 = st.bestD2, bestArc = st.bestArc;
  const __m256 bestCardinal = st.bestCardinal, bestTurns = st.bestTurns, bestSign = st.bestSign;
  const __m256 nearDiagonal = st.nearDiagonal;

  const __m256 scalar =
      _mm256_and_ps(marked, _mm256_or_ps(unusual, _mm256_andnot_ps(flatOrPit, nearDiagonal)));
  const __m256 active = _mm256_andnot_ps(scalar, marked);
  out.scalar |= _mm256_movemask_ps(scalar);
  out.active = _mm256_movemask_ps(active);
  if (out.active == 0) return out;
  const __m256 descends = _mm256_cmp_ps(best, zero, _CMP_GT_OS);
  const __m256 facetLanes = _mm256_andnot_ps(flatOrPit, active);
  out.waits = _mm256_and_ps(facetLanes, descends);
  out.inScan = _mm256_movemask_ps(_mm256_andnot_ps(descends, facetLanes));

  // The in-facet angle: 0 along the cardinal side, pi/4 along the diagonal,
  // else the arctangent of the drops (lane by lane, from the library).
  __m256 h = Select8(bestCardinal, zero, _mm256_set1_ps(kQuarterPiR4));
  const int arcLanes = _mm256_movemask_ps(_mm256_and_ps(bestArc, out.waits));
  if (arcLanes != 0) {
    alignas(32) std::array<float, 8> d1, d2, hs;
    _mm256_store_ps(d1.data(), bestD1);
    _mm256_store_ps(d2.data(), bestD2);
    _mm256_store_ps(hs.data(), h);
    for (int bits = arcLanes; bits != 0; bits &= bits - 1) {
      const auto lane = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
      hs[lane] = std::atan2(d2[lane], d1[lane]);
    }
    h = _mm256_load_ps(hs.data());
  }
  out.angle = _mm256_add_ps(_mm256_mul_ps(bestTurns, _mm256_set1_ps(kHalfPiR4)), _mm256_mul_ps(bestSign, h));

  // Marks of the active lanes: kFlatStart, else kInScan where nothing
  // descends, else kWaits or kWaitsNearLevel; packed into a byte a lane.
  const __m256i waitMark = _mm256_castps_si256(
      Select8(near, _mm256_castsi256_ps(_mm256_set1_epi32(kWaitsNearLevel)), _mm256_castsi256_ps(_mm256_set1_epi32(kWaits))));
  const __m256i facetMark =
      _mm256_castps_si256(Select8(descends, _mm256_castsi256_ps(waitMark), _mm256_castsi256_ps(_mm256_set1_epi32(kInScan))));
  const __m256i mark = _mm256_and_si256(
      _mm256_castps_si256(active),
      _mm256_castps_si256(Select8(flatOrPit, _mm256_castsi256_ps(_mm256_set1_epi32(kFlatStart)), _mm256_castsi256_ps(facetMark))));
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(mark), _mm256_extracti128_si256(mark, 1));
  out.marks = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(words, words)));
  return out;
}

// ScanAheadCells, eight cells at a time between the first and the last
// column of a row that is neither the first nor the last.
__attribute__((target("avx2"))) void ScanAheadWide(AheadScan& a, int32_t lo, int32_t hi, AheadBandState& band) {
  const bool dinfOnly = a.settings.dinfOnly;
  for (int32_t row = lo; row <= hi; ++row) {
    int64_t i = static_cast<int64_t>(row - 1) * a.ncols;
    int32_t col = 1;
    if (row > 1 && row < a.nrows) {
      ScanAheadCell(a, band, {col, row}, i);
      ++col;
      ++i;
      for (; col + 8 <= a.ncols; col += 8, i += 8) {
        const float* centre = &a.elevView.At({col, row});
        const EightCells eight = AheadEight(centre - a.elevView.stride, centre, centre + a.elevView.stride,
                                            &a.aspectView.At({col, row}), a.nodata, a.aspectNodata);
        // Every angle is written: 0 where none waits.
        float* angles = &a.angles[static_cast<size_t>(i)];
        _mm256_storeu_ps(angles, _mm256_and_ps(eight.waits, eight.angle));
        if (eight.active != 0) {
          if (dinfOnly) {
            // Marks and waiting angles straight in; the angles of the other
            // cells are kept.
            uint64_t marks;
            std::memcpy(&marks, &a.marks[static_cast<size_t>(i)], sizeof marks);
            marks |= eight.marks;
            std::memcpy(&a.marks[static_cast<size_t>(i)], &marks, sizeof marks);
            band.inScan = band.inScan || eight.inScan != 0;
          } else {
            alignas(32) std::array<float, 8> angle;
            _mm256_store_ps(angle.data(), eight.angle);
            for (int lane = 0; lane < 8; ++lane) {
              const auto mark = static_cast<uint8_t>(eight.marks >> (8 * lane));
              if (mark == 0) continue;
              if (mark == kFlatStart) {
                a.marks[static_cast<size_t>(i + lane)] = kFlatStart;
              } else {
                TakeAheadDirection(a, band, {col + lane, row}, i + lane, centre[lane],
                                   mark == kInScan ? kNoFlowAngle : angle[static_cast<size_t>(lane)],
                                   mark == kWaitsNearLevel);
              }
            }
          }
        }
        for (int bits = eight.scalar; bits != 0; bits &= bits - 1) {
          const int lane = __builtin_ctz(static_cast<unsigned>(bits));
          ScanAheadCell(a, band, {col + lane, row}, i + lane);
        }
      }
    }
    for (; col <= a.ncols; ++col, ++i) ScanAheadCell(a, band, {col, row}, i);
  }
}
#endif

// Rows lo..hi of the scan ahead: waiting directions and the cells left to
// the scan. Eight cells at a time where the processor can (the same bits).
void ScanAhead(AheadScan& a, int32_t lo, int32_t hi) {
  AheadBandState band;
#ifdef STORMREACH_AHEAD_WIDE
  if (UseAvx2Lanes()) {
    ScanAheadWide(a, lo, hi, band);
  } else {
    ScanAheadCells(a, lo, hi, band);
  }
#else
  ScanAheadCells(a, lo, hi, band);
#endif
  if (band.lastSmoothed >= 0 || band.inScan) {
#pragma omp critical(flow_scan_ahead)
    {
      if (band.lastSmoothed > a.lastSmoothed) {
        a.lastSmoothed = band.lastSmoothed;
        a.lastSmoothedDone = band.lastDone;
      }
      a.anyInScan = a.anyInScan || band.inScan;
    }
  }
}

// The first cell from `from` on that the scan takes itself (kFlatStart or
// kInScan, both with bit 1 set, which kWaits has not), or `cells`.
size_t NextScanMark(const uint8_t* marks, size_t from, size_t cells) {
  size_t i = from;
  while (i < cells && (i & 7) != 0) {
    if ((marks[i] & 2) != 0) return i;
    ++i;
  }
  // Eight marks at a time.
  while (i + 8 <= cells) {
    uint64_t word;
    std::memcpy(&word, marks + i, 8);
    const uint64_t hits = word & 0x0202020202020202ull;
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctzll(hits) / 8);
    i += 8;
  }
  for (; i < cells; ++i) {
    if ((marks[i] & 2) != 0) return i;
  }
  return cells;
}

int ThreadsAvailable() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

// ---- flats apart from each other, on all threads ----
//
// A flat reads its members and the ring of cells around them, and writes its
// members only. Its members are cells that were marked when the scan began
// (a flat start, or a waiting cell it took in), each beside another member
// whose level is within 9e-5 of the same start value, so within kNearLevel
// of its own. Take the cells that may join a flat that way: flat starts, and
// waiting cells with a neighbour near their level. Flats drawn from different
// 8-connected groups of those cells are never beside each other, so neither
// reads what the other writes, and they may be drained in any order with the
// result of the scan's. Each thread takes the groups that lie inside its
// band of rows, away from the band's first and last rows (so that neither
// the flats nor the search for a group reach another band's rows), and
// drains their flats in scan order; the groups left over go to the scan.

// Whether cell i may join a flat, by the marks of the scan ahead.
bool MayJoinFlat(const AheadScan& a, size_t i) {
  const uint8_t mark = a.marks[i];
  return mark == kFlatStart || mark == kWaitsNearLevel;
}

enum GroupMark : uint8_t { kUnsought = 0, kSought = 1, kOwnBand = 2, kLeftToScan = 3 };

// Marks the group of the flat start i: kOwnBand when it lies within rows
// lo + 1 .. hi - 1 and no cell left to the scan (kInScan) touches it, else
// kLeftToScan. The search stays within rows lo..hi.
void MarkGroup(const AheadScan& a, WorkVector<uint8_t>& groups, size_t start, int32_t lo, int32_t hi,
               std::vector<size_t>& found, std::vector<size_t>& stack) {
  const auto ncols = static_cast<size_t>(a.ncols);
  found.assign(1, start);
  stack.assign(1, start);
  groups[start] = kSought;
  bool inside = true;
  // The search's result does not depend on the order it meets cells in.
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    const size_t rowIndex = i / ncols;
    const auto row = static_cast<int32_t>(rowIndex) + 1;
    if (row <= lo || row >= hi) {
      inside = false;
      continue;
    }
    const size_t col = i - rowIndex * ncols;  // from 0
    const size_t first = col > 0 ? col - 1 : col, last = col + 1 < ncols ? col + 1 : col;
    for (size_t r = rowIndex - 1; r <= rowIndex + 1; ++r) {
      for (size_t c = first; c <= last; ++c) {
        const size_t j = r * ncols + c;
        if (j == i) continue;
        // A flat beside a cell left to the scan reads it as the scan leaves
        // it, so the scan takes the group.
        if (a.marks[j] == kInScan) inside = false;
        if (groups[j] == kSought || !MayJoinFlat(a, j)) continue;
        // A group met again from another side (through rows its search did
        // not go on from) is left to the scan, and so is this one with it.
        if (groups[j] != kUnsought) {
          inside = false;
          continue;
        }
        groups[j] = kSought;
        found.push_back(j);
        stack.push_back(j);
      }
    }
  }
  const uint8_t mark = inside ? kOwnBand : kLeftToScan;
  for (const size_t i : found) groups[i] = mark;
}

// What the threads did with the flats of their bands.
struct BandFlats {
  int32_t flats = 0;
  int64_t lastStart = -1;
  bool wroteElev = false, wroteAspect = false;
  std::vector<FlatReport> reports;
};

// FlatNeighbour, straight from memory.
int32_t FlatNeighbourInMemory(const AheadScan& a, GridCell cell) {
  static constexpr int32_t kSearch[8] = {1, 3, 5, 7, 2, 4, 6, 8};  // east, north, west, south, then the corners
  for (const int32_t k : kSearch) {
    const GridCell n = D8Neighbour(cell, k);
    float v = a.elevView.Inside(n) ? a.elevView.At(n) : a.nodata;
    if (v != v) v = a.nodata;
    if (v == 0.0f) return k;
  }
  return 0;
}

// Drains the flats of a band's rows, row by row, whose groups lie inside the
// band (and inside the rows whose marks are found so far).
class BandFlatDrainer {
 public:
  BandFlatDrainer(AheadScan& a, WorkVector<uint8_t>& groups)
      : a_(a),
        groups_(groups),
        ahead_{.angles = a.angles.data(), .waiting = a.marks.data(), .ncols = a.ncols, .nrows = a.nrows,
               .work = &work_, .reports = &mine_.reports} {}

  // The flat starts of `row`, with the marks of rows lo..frontier found.
  void DrainRow(int32_t row, int32_t lo, int32_t frontier) {
    const auto ncols = static_cast<size_t>(a_.ncols);
    const size_t end = static_cast<size_t>(row) * ncols;
    for (size_t i = NextScanMark(a_.marks.data(), static_cast<size_t>(row - 1) * ncols, end); i < end;
         i = NextScanMark(a_.marks.data(), i + 1, end)) {
      if (a_.marks[i] != kFlatStart) continue;
      const GridCell cell{static_cast<int32_t>(i % ncols) + 1, row};
      if (!(a_.elevView.At(cell) < 0.0f) || a_.aspectView.At(cell) >= 0.0f) continue;
      if (groups_[i] == kUnsought) MarkGroup(a_, groups_, i, lo, frontier, found_, stack_);
      if (groups_[i] != kOwnBand) continue;
      ahead_.scan = static_cast<int64_t>(i);
      // As the scan drains a flat start (see ScanCell).
      const int32_t f = FlatNeighbourInMemory(a_, cell);
      if (f != 0) {
        a_.aspectView.At(cell) = CodeAngle(f);
        mine_.wroteAspect = true;
      }
      ++mine_.flats;
      FlagFlat(a_.dem, cell.col, cell.row, &ahead_, nullptr);
      mine_.lastStart = static_cast<int64_t>(i);
    }
  }

  // Adds what this band did to `all` (one thread at a time).
  void AddTo(BandFlats& all) {
    all.flats += mine_.flats;
    all.lastStart = std::max(all.lastStart, mine_.lastStart);
    all.wroteElev = all.wroteElev || ahead_.wroteElev;
    all.wroteAspect = all.wroteAspect || mine_.wroteAspect || ahead_.wroteAspect;
    all.reports.insert(all.reports.end(), mine_.reports.begin(), mine_.reports.end());
  }

 private:
  AheadScan& a_;
  WorkVector<uint8_t>& groups_;
  BandFlats mine_;
  FlatWork work_;
  WaitingDirections ahead_;
  std::vector<size_t> found_, stack_;
};

// Reports in the scan's order (those of one flat stay in theirs).
void SortReports(BandFlats& all) {
  std::stable_sort(all.reports.begin(), all.reports.end(),
                   [](const FlatReport& x, const FlatReport& y) { return x.scan < y.scan; });
}

// Runs band(drainer, lo, hi) for each row band on all threads, each band with
// a drainer of its own over one shared grid of group marks, and gathers the
// bands' flats with their reports in scan order.
template <class Band>
BandFlats DrainFlatsByBands(AheadScan& a, Band band) {
  const auto cells = static_cast<size_t>(static_cast<int64_t>(a.ncols) * a.nrows);
  WorkVector<uint8_t> groups(cells, kUnsought);
  BandFlats all;
  window_pass::ForRowRanges(1, a.nrows, true, [&](int32_t lo, int32_t hi) {
    BandFlatDrainer drainer(a, groups);
    band(drainer, lo, hi);
#pragma omp critical(flow_apart_flats)
    drainer.AddTo(all);
  });
  SortReports(all);
  return all;
}

// Drains, on all threads, the flats whose groups lie inside a band; the
// scan then finds their starts taken.
BandFlats DrainApartFlats(AheadScan& a) {
  return DrainFlatsByBands(a, [](BandFlatDrainer& drainer, int32_t lo, int32_t hi) {
    for (int32_t row = lo; row <= hi; ++row) drainer.DrainRow(row, lo, hi);
  });
}

// Rows of the scan ahead between a flat start and the furthest row its group
// may reach to be drained behind the scan.
constexpr int32_t kDrainLag = 96;

// The scan ahead and the flats apart from the others together, band by band:
// each band's flats are drained a few rows behind its scan ahead, while the
// cells around them are still in the cache (a flat reads the rows from the
// one above its start down, and no scan ahead reads a row a flat writes).
// Groups reaching further down than the lag go to the scan. Only when the
// scan ahead reads no more than the three rows of a cell's window (no
// smoothed aspect), so that it never reads what a flat writes.
BandFlats ScanAheadDrainingFlats(AheadScan& a) {
  return DrainFlatsByBands(a, [&a](BandFlatDrainer& drainer, int32_t lo, int32_t hi) {
    for (int32_t row = lo; row <= hi; ++row) {
      ScanAhead(a, row, row);
      if (row - kDrainLag >= lo) drainer.DrainRow(row - kDrainLag, lo, row);
    }
    for (int32_t row = std::max(lo, hi - kDrainLag + 1); row <= hi; ++row) drainer.DrainRow(row, lo, hi);
  });
}

// Whether Flow can find directions ahead of its scan: every grid in memory,
// no direction that depends on a neighbour's (kept directions refuse
// returning facets), no debug dumps of the working grids, square cells for
// the smoothed aspect.
bool GridsAllowScanAhead(DEM_type& dem, const FlowRunSettingsType& settings, bool withD8Aspect) {
  if (dem.elev.onDisk || dem.aspect.onDisk || !dem.elev.hasValues() || !dem.aspect.hasValues()) return false;
  if (withD8Aspect && (settings.d8Aspect.onDisk || !settings.d8Aspect.hasValues())) return false;
  if (DebugDEM()) return false;
  if (!settings.dinfOnly && dem.elev.dx != dem.elev.dy) return false;
  return dem.elev.ncols == dem.aspect.ncols && dem.elev.nrows == dem.aspect.nrows;
}
bool CanScanAhead(DEM_type& dem, const FlowRunSettingsType& settings, bool withD8Aspect, const KeptDirections* kept) {
  return kept == nullptr && GridsAllowScanAhead(dem, settings, withD8Aspect);
}

int32_t FlowAhead(DEM_type& dem, FlowRunSettingsType& settings, bool withD8Aspect) {
  AheadScan a{.dem = dem, .settings = settings, .withD8Aspect = withD8Aspect, .ncols = dem.elev.ncols,
              .nrows = dem.elev.nrows, .nodata = GetNodataR4(dem.elev), .aspectNodata = GetNodataR4(dem.aspect),
              .elevView = {}, .aspectView = {}, .marks = {}, .angles = {}, .d8Angles = {}, .facets = {}, .smoothedFound = {}};
  a.elevView.Bind(dem.elev);
  a.aspectView.Bind(dem.aspect);
  const auto cells = static_cast<size_t>(static_cast<int64_t>(a.ncols) * a.nrows);
  a.marks.assign(cells, kUntouched);
  a.angles.resize(cells);
  // The second aspect grid gets a direction only beside a smoothed aspect.
  const bool smoothed = !settings.dinfOnly;
  const bool d8Ahead = withD8Aspect && smoothed;
  if (d8Ahead) a.d8Angles.resize(cells);
  CellView<float> d8View;
  if (d8Ahead) d8View.Bind(settings.d8Aspect);

  // The smoothed aspect compares magnitudes, which the point getter
  // remembers from the first such call; the threads only read that setting.
  const bool absoluteBefore = ExtractR4AbsoluteSetting();
  if (smoothed) ExtractR4ValueXY(dem.elev, dem.elev.x0, dem.elev.y0, {.absoluteValues = true});


  // Flats (and the cells left to the scan) in scan order, on this thread.
  int32_t flats = 0;
  FlatWork work;
  WaitingDirections ahead{
      .angles = a.angles.data(), .waiting = a.marks.data(), .ncols = a.ncols, .nrows = a.nrows, .work = &work};
  ScanContext x{dem, settings, withD8Aspect, a.nodata, a.elevView, a.aspectView, flats, &ahead, nullptr};
  int64_t lastScanned = -1;  // the last cell taken here that sets the elevations' status
  bool smoothedInScan = false;
  // The scan ahead, and the flats apart from the others, on all threads:
  // without the smoothed aspect both together, band by band; with it one
  // after the other, and a scan that meets a cell left to it (kInScan, which
  // reports) keeps every flat to itself.
  BandFlats apart;
  if (!smoothed) {
    apart = ScanAheadDrainingFlats(a);
  } else {
    window_pass::ForRowRanges(1, a.nrows, true, [&](int32_t lo, int32_t hi) { ScanAhead(a, lo, hi); });
    if (!a.anyInScan && ThreadsAvailable() > 1) apart = DrainApartFlats(a);
  }
  flats += apart.flats;
  lastScanned = apart.lastStart;
  if (apart.wroteElev) dem.elev.status = 0;
  if (apart.wroteAspect) dem.aspect.status = 0;
  size_t reportsMade = 0;
  auto reportUpTo = [&](int64_t scan) {
    for (; reportsMade < apart.reports.size() && apart.reports[reportsMade].scan < scan; ++reportsMade) {
      MakeFlatReport(dem, apart.reports[reportsMade]);
    }
  };
  const uint8_t* marks = a.marks.data();
  // Flats lie scattered over the grid, and each is a wait on memory for the
  // elevations, aspects, marks and angles around it: those of the flat
  // starts a few ahead are fetched while one is drained.
  auto fetch = [&](size_t k) {
    const auto ncols = static_cast<size_t>(a.ncols);
    const GridCell c{static_cast<int32_t>(k % ncols) + 1, static_cast<int32_t>(k / ncols) + 1};
    for (int32_t dr = -1; dr <= 1; ++dr) {
      const int32_t r = c.row + dr;
      if (r < 1 || r > a.nrows) continue;
      const size_t j = k + static_cast<size_t>(static_cast<int64_t>(dr) * a.ncols);
      for (int32_t dc = -1; dc <= 1; dc += 2) {
        const int32_t cc = std::clamp(c.col + dc, 1, a.ncols);
        const size_t jj = j - static_cast<size_t>(c.col) + static_cast<size_t>(cc);
        __builtin_prefetch(&a.elevView.At({cc, r}), 1);
        __builtin_prefetch(&a.aspectView.At({cc, r}), 1);
        __builtin_prefetch(marks + jj, 1);
        __builtin_prefetch(a.angles.data() + jj, 1);
      }
    }
  };
  constexpr int kFetchAhead = 16;
  size_t fetched = 0;
  for (int n = 0; n < kFetchAhead; ++n) {
    fetched = NextScanMark(marks, fetched, cells);
    if (fetched >= cells) break;
    fetch(fetched++);
  }
  for (size_t i = NextScanMark(marks, 0, cells); i < cells; i = NextScanMark(marks, i + 1, cells)) {
    if (fetched < cells) {
      fetched = NextScanMark(marks, fetched, cells);
      if (fetched < cells) fetch(fetched++);
    }
    const uint8_t mark = marks[i];
    if (mark != kFlatStart && mark != kInScan) continue;
    const GridCell cell{static_cast<int32_t>(i % static_cast<size_t>(a.ncols)) + 1,
                        static_cast<int32_t>(i / static_cast<size_t>(a.ncols)) + 1};
    // A flat before it may have taken it in.
    const float t = a.elevView.At(cell);
    const float aspect = a.aspectView.At(cell);
    if (!(t < 0.0f) || aspect >= 0.0f) continue;
    ahead.scan = static_cast<int64_t>(i);
    reportUpTo(ahead.scan);
    ScanCell(x, cell, t);
    if (mark == kFlatStart || smoothed) lastScanned = std::max(lastScanned, static_cast<int64_t>(i));
    if (mark == kInScan && smoothed) smoothedInScan = true;
  }
  reportUpTo(static_cast<int64_t>(cells));

  // Every direction still waiting is written.
  window_pass::ForRowRanges(1, a.nrows, true, [&](int32_t lo, int32_t hi) {
    for (int32_t row = lo; row <= hi; ++row) {
      int64_t i = static_cast<int64_t>(row - 1) * a.ncols;
      int32_t col = 1;
#if defined(__SSE2__)
      // Four cells at a time (most cells wait): the others keep their bits.
      if (!d8Ahead) {
        float* aspectRow = &a.aspectView.At({1, row});
        float* elevRow = &a.elevView.At({1, row});
        const __m128i zero = _mm_setzero_si128();
        for (; col + 3 <= a.ncols; col += 4, i += 4) {
          int32_t four;
          std::memcpy(&four, marks + i, sizeof four);
          const __m128i m = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
          const __m128 waits = _mm_castsi128_ps(
              _mm_or_si128(_mm_cmpeq_epi32(m, _mm_set1_epi32(kWaits)), _mm_cmpeq_epi32(m, _mm_set1_epi32(kWaitsNearLevel))));
          float* aspect = aspectRow + (col - 1);
          float* elev = elevRow + (col - 1);
          const __m128 z = _mm_loadu_ps(elev);
          _mm_storeu_ps(aspect, Select(waits, _mm_loadu_ps(&a.angles[static_cast<size_t>(i)]), _mm_loadu_ps(aspect)));
          _mm_storeu_ps(elev, Select(waits, _mm_andnot_ps(_mm_set1_ps(-0.0f), z), z));
        }
      }
#endif
      for (; col <= a.ncols; ++col, ++i) {
        if (!Waits(marks[i])) continue;
        const GridCell cell{col, row};
        a.aspectView.At(cell) = a.angles[static_cast<size_t>(i)];
        float& z = a.elevView.At(cell);
        z = std::fabs(z);
        if (d8Ahead) d8View.At(cell) = a.d8Angles[static_cast<size_t>(i)];
      }
    }
  });
  if (a.lastSmoothed > lastScanned) dem.elev.status = a.lastSmoothedDone ? 0 : -1;
  if (smoothed && a.lastSmoothed < 0 && !smoothedInScan && !absoluteBefore) ResetExtractR4AbsoluteSetting();
  return flats;
}

// Kept directions with every grid in memory: what the scan ahead finds for
// each cell, on all threads before the one-thread scan: whether it waits
// (a lower neighbour and a descending facet), its facet angle, the
// direction it takes with the smoothed aspect and that of the second aspect
// grid. That depends on the elevations' magnitudes alone, so it holds for
// the cell when the scan reaches it unless a stuck flat's re-drain has
// carved since. Nothing when the grids do not allow it, when memory is
// short, or when a marked elevation's magnitude is the nodata value's (a
// neighbour would then read as nodata or not by its sign).
std::optional<AheadScan> KeptScanAhead(DEM_type& dem, FlowRunSettingsType& settings, bool withD8Aspect) {
  if (!GridsAllowScanAhead(dem, settings, withD8Aspect)) return std::nullopt;
  const float nodata = GetNodataR4(dem.elev);
  if (nodata != 0.0f) {
    CellView<float> view;
    view.Bind(dem.elev);
    const float level = std::fabs(nodata);
    bool signMatters = false;
#pragma omp parallel for schedule(static) reduction(|| : signMatters)
    for (int32_t row = 1; row <= dem.elev.nrows; ++row) {
      for (int32_t col = 1; col <= dem.elev.ncols; ++col) {
        const float z = view.At({col, row});
        signMatters = signMatters || (z < 0.0f && -z == level);
      }
    }
    if (signMatters) return std::nullopt;
  }
  std::optional<AheadScan> a;
  a.emplace(AheadScan{.dem = dem, .settings = settings, .withD8Aspect = withD8Aspect, .ncols = dem.elev.ncols,
                      .nrows = dem.elev.nrows, .nodata = nodata, .aspectNodata = GetNodataR4(dem.aspect),
                      .elevView = {}, .aspectView = {}, .marks = {}, .angles = {}, .d8Angles = {}, .facets = {}, .smoothedFound = {},
                      .keepAspects = true});
  a->elevView.Bind(dem.elev);
  a->aspectView.Bind(dem.aspect);
  const auto cells = static_cast<size_t>(static_cast<int64_t>(a->ncols) * a->nrows);
  const bool smoothed = !settings.dinfOnly;
  try {
    a->marks.assign(cells, kUntouched);
    a->angles.resize(cells);
    if (smoothed) a->facets.resize(cells);
    if (smoothed) a->smoothedFound.resize(cells);
    if (withD8Aspect && smoothed) a->d8Angles.resize(cells);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (smoothed) {
    // The threads only read the point getter's setting (see FlowAhead); the
    // call leaves the elevations' status as it was.
    const int32_t status = dem.elev.status;
    ExtractR4ValueXY(dem.elev, dem.elev.x0, dem.elev.y0, {.absoluteValues = true});
    dem.elev.status = status;
  }
  window_pass::ForRowRanges(1, a->nrows, true, [&](int32_t lo, int32_t hi) { ScanAhead(*a, lo, hi); });
  return a;
}

// Whether two angles send a cell's flow to the same neighbours.
bool SameReceivers(GridCell cell, float a, float b) {
  std::array<GridCell, 2> first{}, second{};
  int32_t m = 0, n = 0;
  AngleReceivers(cell, a, [&](GridCell r) { first[static_cast<size_t>(m++)] = r; });
  AngleReceivers(cell, b, [&](GridCell r) { second[static_cast<size_t>(n++)] = r; });
  if (m != n) return false;
  const auto holds = [&](GridCell r) {
    for (int32_t k = 0; k < n; ++k) {
      if (second[static_cast<size_t>(k)].col == r.col && second[static_cast<size_t>(k)].row == r.row) return true;
    }
    return false;
  };
  for (int32_t k = 0; k < m; ++k) {
    if (!holds(first[static_cast<size_t>(k)])) return false;
  }
  return true;
}

// Kept directions, while every direction the scan has set descends (no flat
// settled yet, none drained again): the cells that flow sent up or level by a
// kept direction reaches through cells with a direction, and the cells still
// waiting where it stops. A cell the scan ahead found waiting sends its flow
// down (its facet angle and its smoothed choice go only to lower cells, or
// off the data), so that flow climbs back to the cell's level only through
// such a kept direction and then reaches the cell through cells with a
// direction: it can come back only to a cell marked here. A mark stays; a
// cell marked while it waits passes the marks on once it has its direction.
class LiftReach {
 public:
  // May throw std::bad_alloc (a byte a cell).
  LiftReach(const GridReads& grids, int32_t ncols, int32_t nrows) : grids_(grids), ncols_(ncols) {
    marks_.assign(static_cast<size_t>(ncols) * static_cast<size_t>(nrows), 0);
    // Where kept directions send flow up or level: rows apart.
    stack_ = window_pass::GatherRows<GridCell>(1, nrows, true, [&](int32_t row, std::vector<GridCell>& mine) {
      for (int32_t col = 1; col <= ncols; ++col) {
        const GridCell k{col, row};
        const float a = grids.Aspect(k);
        if (!(a >= 0.0f)) continue;
        const float zk = grids.Z(k);
        if (zk == grids.Nodata()) continue;
        AngleReceivers(k, a, [&](GridCell r) {
          const float zr = grids.Z(r);
          if (zr != grids.Nodata() && std::fabs(zr) >= std::fabs(zk)) mine.push_back(r);
        });
      }
    });
    Spread();
  }

  bool Reached(GridCell c) const { return marks_[Index(c)] != 0; }

  // `c` has just taken `angle`: when it was reached, its flow goes on.
  void Directed(GridCell c, float angle) {
    if (!Reached(c)) return;
    AngleReceivers(c, angle, [this](GridCell r) { stack_.push_back(r); });
    Spread();
  }

 private:
  void Spread() {
    while (!stack_.empty()) {
      const GridCell y = stack_.back();
      stack_.pop_back();
      const float z = grids_.Z(y);  // the nodata value off the grid
      const ReachCell r = ReachOf(z != grids_.Nodata(), z, grids_.Aspect(y));
      if (!r.data) continue;
      uint8_t& mark = marks_[Index(y)];
      if (mark != 0) continue;
      mark = 1;
      if (r.angle >= 0.0f) AngleReceivers(y, r.angle, [this](GridCell n) { stack_.push_back(n); });
    }
  }
  size_t Index(GridCell c) const {
    return static_cast<size_t>(c.row - 1) * static_cast<size_t>(ncols_) + static_cast<size_t>(c.col - 1);
  }

  const GridReads& grids_;
  int32_t ncols_;
  WorkVector<uint8_t> marks_;
  std::vector<GridCell> stack_;
};

// Writes a cell's direction from the kept scan ahead, and leaves the
// elevation grid's status as the cell's smoothed-aspect calls would have.
bool SetKeptAhead(ScanContext& x, const AheadScan& a, GridCell cell, size_t i, float t, float direction) {
  x.aspectView.At(cell) = direction;
  x.elevView.At(cell) = std::fabs(t);
  if (!a.d8Angles.empty()) SetR4CellColRow(x.settings.d8Aspect, cell.col, cell.row, a.d8Angles[i]);
  if (!a.smoothedFound.empty()) {
    x.dem.elev.status = a.smoothedFound[i] != 0 ? 0 : -1;
    x.smoothedTaken = true;
  }
  return true;
}

// The scan's work on a cell the kept scan ahead found waiting, from what it
// found: true when done, false when the cell's facet angle sends flow back
// (ScanCell then works it out in full).
bool TakeKeptAhead(ScanContext& x, const GridReads& grids, const AheadScan& a, LiftReach* lift, GridCell cell,
                   size_t i, float t) {
  if (!Waits(a.marks[i])) return false;
  const float p = a.facets.empty() ? a.angles[i] : a.facets[i];
  float direction = a.angles[i];
  if (lift != nullptr && !lift->Reached(cell)) return SetKeptAhead(x, a, cell, i, t, direction);
  x.Reach()->BeginTarget();
  // Flow comes back only through a neighbour that sends flow into the cell,
  // and only if some cell it is sent to is not known to keep it away: the
  // cheaper question first. A direction that sends flow to the very cells
  // the facet angle does is answered with it.
  int inflow = -1;  // not yet asked
  const auto comesBack = [&](float angle) {
    if (KnownNotToComeBack(grids, *x.Reach(), cell, angle)) return false;
    if (inflow < 0) inflow = AnyInflow(grids, cell) ? 1 : 0;
    return inflow == 1 && InflowComesBack(grids, *x.Reach(), cell, angle);
  };
  if (comesBack(p)) return false;
  if (direction != p && !SameReceivers(cell, direction, p) && comesBack(direction)) direction = p;
  if (lift != nullptr) lift->Directed(cell, direction);
  return SetKeptAhead(x, a, cell, i, t, direction);
}

}  // namespace

void Flow(DEM_type& dem, const KeptDirections* kept) {
  dem.status = -1;
  if (dem.elev.onDisk) {
    dem.elev.SetCellAccess();
    if (dem.elev.status != 0) {
      Report(kFlowSource, "DEM%elev%setCellAccess failed");
      return;
    }
  }
  WriteMessage(" Defining flow directions");
  FlowRunSettingsType& settings = FlowRunSettings();
  int32_t flats = 0;
  bool withD8Aspect = false;
  if (settings.d8AspectLength != settings.smoothLength) {
    // Every cell starts without a direction, as the post-pass below sees it
    // (negative): the DEM's nodata value may be 0 (north), as in a run.
    CreateGrid(settings.d8Aspect, {.gridTemplate = &dem.elev, .nodata = kNoFlowAngle, .initialValue = kNoFlowAngle});
    withD8Aspect = settings.d8Aspect.status == 0;
    if (!withD8Aspect) Report(kFlowSource, "CreateGrid failed for d8Aspect");
  }
  const float nodata = GetNodataR4(dem.elev);
  const float aspectNodata = GetNodataR4(dem.aspect);
  const bool hadDirGrid = hasDataI4(settings.dirGrid);
  CellView<float> elevView;
  elevView.Bind(dem.elev);
  CellView<float> aspectView;
  aspectView.Bind(dem.aspect);
  // Cells of the grids in memory are read and written in place, the others
  // through the cell accessors.
  auto elevAt = [&](int32_t col, int32_t row) {
    if (!elevView.Bound()) return ExtractR4ValueColRow(dem.elev, col, row);
    const float v = elevView.At({col, row});
    return v != v ? nodata : v;
  };
  auto aspectAt = [&](int32_t col, int32_t row) {
    if (!aspectView.Bound()) return ExtractR4ValueColRow(dem.aspect, col, row);
    const float v = aspectView.At({col, row});
    return v != v ? aspectNodata : v;
  };
  auto setAspect = [&](int32_t col, int32_t row, float v) {
    if (aspectView.Bound()) {
      aspectView.At({col, row}) = v;
    } else {
      SetR4CellColRow(dem.aspect, col, row, v);
    }
  };

  const bool ahead = CanScanAhead(dem, settings, withD8Aspect, kept);
  if (ahead) {
    flats = FlowAhead(dem, settings, withD8Aspect);
  } else {
    // The walk state of a run with kept directions: a state for every cell.
    std::optional<KeptFlowReach> reach;
    try {
      if (kept != nullptr) reach.emplace(dem.elev.ncols, dem.elev.nrows);
    } catch (const std::bad_alloc&) {
      Report({.code = 200, .calledFrom = kFlowSource, .objectName = kReachObject});
      return;
    }
    const KeptDirections run{reach ? &*reach : nullptr};
    ScanContext x{dem, settings, withD8Aspect, nodata, elevView, aspectView, flats, nullptr, reach ? &run : nullptr};
    const bool absoluteBefore = ExtractR4AbsoluteSetting();
    const std::optional<AheadScan> keptAhead = reach ? KeptScanAhead(dem, settings, withD8Aspect) : std::nullopt;
    const GridReads grids(dem);  // the grids stay where they are through the scan
    // The marks pay only while no flat is settled: a grid whose first flat
    // in scan order lies in its first half goes without them.
    std::optional<LiftReach> lift;
    const auto flatStart = [](uint8_t m) { return m == kFlatStart || m == kInScan; };
    if (keptAhead && std::find_if(keptAhead->marks.begin(), keptAhead->marks.begin() + static_cast<std::ptrdiff_t>(keptAhead->marks.size() / 2),
                             flatStart) == keptAhead->marks.begin() + static_cast<std::ptrdiff_t>(keptAhead->marks.size() / 2)) {
      try {
        lift.emplace(grids, dem.elev.ncols, dem.elev.nrows);
      } catch (const std::bad_alloc&) {
        lift.reset();  // every cell is then checked
      }
    }
    for (int32_t row = 1; row <= dem.elev.nrows; ++row) {
      for (int32_t col = 1; col <= dem.elev.ncols; ++col) {
        const float t = elevAt(col, row);
        if (t == nodata) {
          setAspect(col, row, aspectNodata);
          continue;
        }
        if (t >= 0.0f || aspectAt(col, row) >= 0.0f) continue;
        // Marks of flow sent up hold while every direction set descends.
        if (lift && (flats != 0 || reach->Redrains() != 0)) lift.reset();
        if (keptAhead && reach->Redrains() == 0) {
          const auto i = static_cast<size_t>(row - 1) * static_cast<size_t>(dem.elev.ncols) + static_cast<size_t>(col - 1);
          if (TakeKeptAhead(x, grids, *keptAhead, lift ? &*lift : nullptr, {col, row}, i, t)) continue;
        }
        ScanCell(x, {col, row}, t);
        // A cell worked out in full without a flat descends as well.
        if (lift && flats == 0 && reach->Redrains() == 0) {
          const float a = aspectAt(col, row);
          if (a >= 0.0f) lift->Directed({col, row}, a);
        }
      }
    }
    if (keptAhead && !settings.dinfOnly && !x.smoothedTaken && !absoluteBefore) ResetExtractR4AbsoluteSetting();
  }

  if (withD8Aspect) {
    CellView<float> d8View;
    d8View.Bind(settings.d8Aspect);
    if (aspectView.Bound() && d8View.Bound()) {
      // Each cell on its own, in place: rows apart.
      std::atomic<bool> wrote{false};
      window_pass::ForRowRanges(1, dem.elev.nrows, true, [&](int32_t lo, int32_t hi) {
        bool mine = false;
        for (int32_t row = lo; row <= hi; ++row) {
          for (int32_t col = 1; col <= dem.elev.ncols; ++col) {
            const float a = aspectAt(col, row);
            float& d = d8View.At({col, row});
            if (a != aspectNodata && (d != d ? kNoFlowAngle : d) < 0.0f) {
              d = a;
              mine = true;
            }
          }
        }
        if (mine) wrote = true;
      });
      // As the cell setter leaves it (a run that scanned ahead never asked).
      if (!ahead && wrote) settings.d8Aspect.status = 0;
    } else {
      for (int32_t row = 1; row <= dem.elev.nrows; ++row) {
        for (int32_t col = 1; col <= dem.elev.ncols; ++col) {
          const float a = ExtractR4ValueColRow(dem.aspect, col, row);
          if (a != aspectNodata && ExtractR4ValueColRow(settings.d8Aspect, col, row) < 0.0f) {
            SetR4CellColRow(settings.d8Aspect, col, row, a);
          }
        }
      }
    }
  }
  if (hadDirGrid) DestroyGrid(settings.dirGrid);
  WriteMessage("Flow directions defined");
  WriteMessage("  Flats drained: ", {.i4Value = flats});
  WriteFreeLine(kScreenUnit, std::string(63, '='));
  dem.status = 0;
}

}  // namespace stormreach
