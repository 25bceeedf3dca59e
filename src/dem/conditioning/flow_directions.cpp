#include "dem/conditioning/flow_directions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/flats.h"
#include "dem/conditioning/run_settings.h"
#include "dem/surface_metrics.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/ops/row_band.h"
#include "grid/point_interpolation.h"
#include "grid/window_access.h"

namespace stormreach {

namespace {

constexpr char kAngleSource[] = "angle1 in DEM_Module";
constexpr char kFlowSource[] = "FLOW called by GetFlowDirections in DEM_Module";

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
  double angle = a;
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

// angle1 on a window already read as the cell getter reads it.
float Angle1OfWindow(DEM_type& dem, int32_t col, int32_t row, const std::array<float, 9>& window) {
  const float nodata = GetNodataR4(dem.elev);
  if (window[kWindowCentre - 1] == nodata) return kNoFlowAngle;

  auto refuseReturning = [&dem, col, row](float angle) {
    const int32_t code = NearestD8Code(angle);
    if (code < 1) return false;
    const Compass point = ToCompass(kD8Codes, code);
    const float theirs =
        ExtractR4ValueColRow(dem.aspect, col + ColStep(point), row + RowStep(point));
    return theirs >= 0.0f && ReturnShare(code, theirs) >= 0.5f;
  };
  const float angle =
      FlowRunSettings().useExistingFlowDirections
          ? FacetFlowAngle(window, nodata, refuseReturning)
          : FacetFlowAngle(window, nodata, nullptr);
  if (angle == kNoFlowAngle) {
    Report(kAngleSource, " Undefined flow direction");
    dem.status = -1;
  }
  return angle;
}

}  // namespace

float angle1(DEM_type& dem, int32_t col, int32_t row) {
  return Angle1OfWindow(dem, col, row,
                        AsCellReads(ExtractR4Neighborhood(dem.elev, col, row), GetNodataR4(dem.elev)));
}

namespace {

float CodeAngle(int32_t code) { return AzimuthR4(ToCompass(kD8Codes, code)); }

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
  float m = 1.0e30f;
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
  // The lowest neighbour, from 1e30 (the centre's lane holds that too).
  __m128 m = _mm_min_ps(_mm_min_ps(first, _mm_move_ss(second, _mm_set_ss(1.0e30f))),
                        _mm_min_ps(_mm_set1_ps(last), _mm_set1_ps(1.0e30f)));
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
  std::vector<uint8_t> marks;
  std::vector<float> angles, d8Angles;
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
    FlagFlat(dem, col, row, x.ahead);
    return;
  }
  const float c = std::fabs(t);
  float direction = 0.0f;
  if (x.settings.dinfOnly) {
    direction = Angle1OfWindow(dem, col, row, window);
  } else {
    const float q = SurfaceAspect(dem, cell, x.settings.smoothLength);
    const float p = Angle1OfWindow(dem, col, row, window);
    direction = SmoothedChoice(dem, cell, c, q, p);
    if (x.withD8Aspect) {
      const float r = SurfaceAspect(dem, cell, x.settings.d8AspectLength);
      SetR4CellColRow(x.settings.d8Aspect, col, row, SmoothedChoice(dem, cell, c, r, p));
    }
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

// Rows lo..hi of the scan ahead: waiting directions and the cells left to the scan.
void ScanAhead(AheadScan& a, int32_t lo, int32_t hi) {
  const bool smoothed = !a.settings.dinfOnly;
  int64_t lastSmoothed = -1;
  bool lastDone = false;
  bool inScan = false;
  for (int32_t row = lo; row <= hi; ++row) {
    int64_t i = static_cast<int64_t>(row - 1) * a.ncols;
    for (int32_t col = 1; col <= a.ncols; ++col, ++i) {
      const GridCell cell{col, row};
      float t = a.elevView.At(cell);
      if (t != t) t = a.nodata;
      if (t == a.nodata) {
        a.aspectView.At(cell) = a.aspectNodata;
        continue;
      }
      float aspect = a.aspectView.At(cell);
      if (aspect != aspect) aspect = a.aspectNodata;
      if (t >= 0.0f || aspect >= 0.0f) continue;
      const std::array<float, 9> window = Window(a.dem, a.elevView, a.nodata, cell);
      const WindowLevels levels = Levels(window);
      if (levels.flatOrPit) {
        a.marks[static_cast<size_t>(i)] = kFlatStart;
        continue;
      }
      const float p = FacetFlowAngle(window, a.nodata, nullptr);
      if (p == kNoFlowAngle) {
        a.marks[static_cast<size_t>(i)] = kInScan;
        inScan = true;
        continue;
      }
      float direction = p;
      if (smoothed) {
        const float c = std::fabs(t);
        const float q = SharedMagnitudeAspect(a.dem.elev, a.settings.smoothLength / 2.0f, col, row);
        direction = SmoothedChoice(a.dem, cell, c, q, p);
        lastDone = q != kMetricsNodata;
        if (a.withD8Aspect) {
          const float r = SharedMagnitudeAspect(a.dem.elev, a.settings.d8AspectLength / 2.0f, col, row);
          a.d8Angles[static_cast<size_t>(i)] = SmoothedChoice(a.dem, cell, c, r, p);
          lastDone = r != kMetricsNodata;
        }
        lastSmoothed = i;
      }
      a.angles[static_cast<size_t>(i)] = direction;
      a.marks[static_cast<size_t>(i)] = levels.nearLevel ? kWaitsNearLevel : kWaits;
    }
  }
  if (lastSmoothed >= 0 || inScan) {
#pragma omp critical(flow_scan_ahead)
    {
      if (lastSmoothed > a.lastSmoothed) {
        a.lastSmoothed = lastSmoothed;
        a.lastSmoothedDone = lastDone;
      }
      a.anyInScan = a.anyInScan || inScan;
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
// lo + 1 .. hi - 1, else kLeftToScan. The search stays within rows lo..hi.
void MarkGroup(const AheadScan& a, std::vector<uint8_t>& groups, size_t start, int32_t lo, int32_t hi,
               std::vector<size_t>& found, std::vector<size_t>& stack) {
  const auto ncols = static_cast<size_t>(a.ncols);
  found.assign(1, start);
  stack.assign(1, start);
  groups[start] = kSought;
  bool inside = true;
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    const GridCell cell{static_cast<int32_t>(i % ncols) + 1, static_cast<int32_t>(i / ncols) + 1};
    if (cell.row <= lo || cell.row >= hi) {
      inside = false;
      continue;
    }
    for (int32_t k = 1; k <= 8; ++k) {
      const GridCell n = D8Neighbour(cell, k);
      if (n.col < 1 || n.col > a.ncols) continue;
      const size_t j = static_cast<size_t>(n.row - 1) * ncols + static_cast<size_t>(n.col - 1);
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

// Drains, on all threads, the flats whose groups lie inside a band; the
// scan then finds their starts taken.
BandFlats DrainApartFlats(AheadScan& a) {
  const auto cells = static_cast<size_t>(static_cast<int64_t>(a.ncols) * a.nrows);
  std::vector<uint8_t> groups(cells, kUnsought);
  BandFlats all;
  window_pass::ForRowRanges(1, a.nrows, true, [&](int32_t lo, int32_t hi) {
    BandFlats mine;
    FlatWork work;
    WaitingDirections ahead{.angles = a.angles.data(), .waiting = a.marks.data(), .ncols = a.ncols,
                            .nrows = a.nrows, .work = &work, .reports = &mine.reports};
    std::vector<size_t> found, stack;
    const size_t end = static_cast<size_t>(hi) * static_cast<size_t>(a.ncols);
    for (size_t i = NextScanMark(a.marks.data(), static_cast<size_t>(lo - 1) * a.ncols, end); i < end;
         i = NextScanMark(a.marks.data(), i + 1, end)) {
      if (a.marks[i] != kFlatStart) continue;
      const GridCell cell{static_cast<int32_t>(i % static_cast<size_t>(a.ncols)) + 1,
                          static_cast<int32_t>(i / static_cast<size_t>(a.ncols)) + 1};
      if (!(a.elevView.At(cell) < 0.0f) || a.aspectView.At(cell) >= 0.0f) continue;
      if (groups[i] == kUnsought) MarkGroup(a, groups, i, lo, hi, found, stack);
      if (groups[i] != kOwnBand) continue;
      ahead.scan = static_cast<int64_t>(i);
      // As the scan drains a flat start (see ScanCell).
      const int32_t f = FlatNeighbour(a.dem, cell.col, cell.row);
      if (f != 0) {
        a.aspectView.At(cell) = CodeAngle(f);
        mine.wroteAspect = true;
      }
      ++mine.flats;
      FlagFlat(a.dem, cell.col, cell.row, &ahead);
      mine.lastStart = static_cast<int64_t>(i);
    }
    mine.wroteElev = ahead.wroteElev;
    mine.wroteAspect = mine.wroteAspect || ahead.wroteAspect;
#pragma omp critical(flow_apart_flats)
    {
      all.flats += mine.flats;
      all.lastStart = std::max(all.lastStart, mine.lastStart);
      all.wroteElev = all.wroteElev || mine.wroteElev;
      all.wroteAspect = all.wroteAspect || mine.wroteAspect;
      all.reports.insert(all.reports.end(), mine.reports.begin(), mine.reports.end());
    }
  });
  // Reports in the scan's order (those of one flat stay in theirs).
  std::stable_sort(all.reports.begin(), all.reports.end(),
                   [](const FlatReport& x, const FlatReport& y) { return x.scan < y.scan; });
  return all;
}

// Whether Flow can find directions ahead of its scan: every grid in memory,
// no direction that depends on a neighbour's (kept directions refuse
// returning facets), no debug dumps of the working grids, square cells for
// the smoothed aspect.
bool CanScanAhead(DEM_type& dem, const FlowRunSettingsType& settings, bool withD8Aspect) {
  if (dem.elev.onDisk || dem.aspect.onDisk || !dem.elev.hasValues() || !dem.aspect.hasValues()) return false;
  if (withD8Aspect && (settings.d8Aspect.onDisk || !settings.d8Aspect.hasValues())) return false;
  if (settings.useExistingFlowDirections || DebugDEM()) return false;
  if (!settings.dinfOnly && dem.elev.dx != dem.elev.dy) return false;
  return dem.elev.ncols == dem.aspect.ncols && dem.elev.nrows == dem.aspect.nrows;
}

int32_t FlowAhead(DEM_type& dem, FlowRunSettingsType& settings, bool withD8Aspect) {
  AheadScan a{.dem = dem, .settings = settings, .withD8Aspect = withD8Aspect, .ncols = dem.elev.ncols,
              .nrows = dem.elev.nrows, .nodata = GetNodataR4(dem.elev), .aspectNodata = GetNodataR4(dem.aspect),
              .elevView = {}, .aspectView = {}, .marks = {}, .angles = {}, .d8Angles = {}};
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

  window_pass::ForRowRanges(1, a.nrows, true, [&](int32_t lo, int32_t hi) { ScanAhead(a, lo, hi); });

  // Flats (and the cells left to the scan) in scan order, on this thread.
  int32_t flats = 0;
  FlatWork work;
  WaitingDirections ahead{
      .angles = a.angles.data(), .waiting = a.marks.data(), .ncols = a.ncols, .nrows = a.nrows, .work = &work};
  ScanContext x{dem, settings, withD8Aspect, a.nodata, a.elevView, a.aspectView, flats, &ahead};
  int64_t lastScanned = -1;  // the last cell taken here that sets the elevations' status
  bool smoothedInScan = false;
  // Flats apart from the others first, on all threads; a scan that meets a
  // cell left to it (kInScan, which reports) keeps every flat to itself.
  BandFlats apart;
  if (!a.anyInScan && ThreadsAvailable() > 1) apart = DrainApartFlats(a);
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
      for (int32_t col = 1; col <= a.ncols; ++col, ++i) {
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

}  // namespace

void Flow(DEM_type& dem) {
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

  const bool ahead = CanScanAhead(dem, settings, withD8Aspect);
  if (ahead) {
    flats = FlowAhead(dem, settings, withD8Aspect);
  } else {
    ScanContext x{dem, settings, withD8Aspect, nodata, elevView, aspectView, flats, nullptr};
    for (int32_t row = 1; row <= dem.elev.nrows; ++row) {
      for (int32_t col = 1; col <= dem.elev.ncols; ++col) {
        const float t = elevAt(col, row);
        if (t == nodata) {
          setAspect(col, row, aspectNodata);
          continue;
        }
        if (t >= 0.0f || aspectAt(col, row) >= 0.0f) continue;
        ScanCell(x, {col, row}, t);
      }
    }
  }

  if (withD8Aspect) {
    if (ahead) {
      CellView<float> d8View;
      d8View.Bind(settings.d8Aspect);
      window_pass::ForRowRanges(1, dem.elev.nrows, true, [&](int32_t lo, int32_t hi) {
        for (int32_t row = lo; row <= hi; ++row) {
          for (int32_t col = 1; col <= dem.elev.ncols; ++col) {
            const float a = aspectAt(col, row);
            float& d = d8View.At({col, row});
            if (a != aspectNodata && (d != d ? kNoFlowAngle : d) < 0.0f) d = a;
          }
        }
      });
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
