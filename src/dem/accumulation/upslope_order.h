// The order in which accumulations pass totals downslope: every cell passes
// its total only after everything that drains into it has arrived.
//
// In: a routing (D8 codes or D-infinity flow angles) that says, for each
// cell, whether it has a flow direction and which neighbours receive from it,
// with what share. Out: one call of pass(from, to, share) per donor-receiver
// pair, donors complete. Cells are numbered i = (row - 1) * ncols + (col - 1).
//
// Method: count each cell's donors, then release the cells without pending
// donors from an explicit stack (Kahn's topological order). Nothing recurses,
// so a basin of any size needs only the default stack. The working grid
// (receivers and pending donors of a cell side by side, 2 bytes per cell) is
// an ordinary grid, so it goes to a scratch file when memory is short; grids
// held in memory are read straight from their buffers.
// Cells on a cycle of directions never become complete: they keep what their
// upslope trees gave them and pass nothing on.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dem/contour_dinf.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"
#include "grid/ops/row_band.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace stormreach::upslope {

// One grid's values by cell number, in two forms with the same calls. The
// walks are compiled once for each: FlatValues reads an unpadded grid held in
// memory straight from its buffer (the fast path, no per-cell test of where
// the grid lives); CellValues goes through the cell accessors, so grids in
// scratch files work too.
template <class T>
class FlatValues {
 public:
  FlatValues() = default;
  explicit FlatValues(TypedGrid<T>& grid) : flat_(grid.data() + grid.index(1, 1)) {}
  bool present() const { return flat_ != nullptr; }
  T Get(int64_t i) const { return flat_[i]; }
  void Set(int64_t i, T value) { flat_[i] = value; }

 private:
  T* flat_ = nullptr;
};

template <class T>
class CellValues {
 public:
  CellValues() = default;
  explicit CellValues(TypedGrid<T>& grid) : grid_(&grid), ncols_(grid.ncols) {}
  bool present() const { return grid_ != nullptr; }
  T Get(int64_t i) const {
    const int32_t col = static_cast<int32_t>(i % ncols_) + 1;
    const int32_t row = static_cast<int32_t>(i / ncols_) + 1;
    if constexpr (std::is_same_v<T, int8_t>) {
      return ExtractI1ValueColRow(*grid_, col, row);
    } else {
      return grid_cells::GetCell(*grid_, col, row, GridNodata(*grid_), "CellValues");
    }
  }
  void Set(int64_t i, T value) {
    const int32_t col = static_cast<int32_t>(i % ncols_) + 1;
    const int32_t row = static_cast<int32_t>(i / ncols_) + 1;
    grid_cells::SetCell<T>(*grid_, col, row, value, nullptr, nullptr);
  }

 private:
  TypedGrid<T>* grid_ = nullptr;
  int64_t ncols_ = 1;
};

template <class T, bool kFlat>
using Values = std::conditional_t<kFlat, FlatValues<T>, CellValues<T>>;

// True for an unpadded grid held in memory (and for an absent one, which is
// never read).
template <class T>
bool IsFlat(const TypedGrid<T>& grid) {
  return !grid.onDisk && grid.hasValues() && grid.padCells() == 0 && grid.rowStride() == grid.ncols &&
         grid.storedRows() >= grid.nrows;
}
template <class T>
bool IsFlat(const TypedGrid<T>* grid) {
  return grid == nullptr || IsFlat(*grid);
}

// Calls run(std::true_type) when every grid given is flat, else
// run(std::false_type); run compiles its walk with Values<T, flat>.
template <class Run, class... Grids>
bool WithValues(Run&& run, const Grids&... grids) {
  if ((IsFlat(grids) && ...)) return run(std::true_type{});
  return run(std::false_type{});
}

// Cells per piece of work in the gatherings: long runs per thread, since
// threads on neighbouring rows would keep taking each other's cache lines as
// chains and walks cross into the next rows.
inline int64_t GatherChunk(int64_t cells) {
#ifdef _OPENMP
  const int64_t threads = omp_get_max_threads();
#else
  const int64_t threads = 1;
#endif
  return std::max<int64_t>(cells / (8 * threads), int64_t{1} << 16);
}

// Inserts (key, point) into the first n entries of `donors`, kept in rising
// order of key (equal keys keep their arrival order); n grows by one. A cell
// has at most eight donors, so a plain insertion is the quickest sort.
template <class Key, size_t N>
void InsertDonorByKey(std::array<std::pair<Key, int32_t>, N>& donors, size_t& n, Key key,
                      int32_t point) {
  size_t at = n++;
  while (at > 0 && donors[at - 1].first > key) {
    donors[at] = donors[at - 1];
    --at;
  }
  donors[at] = {key, point};
}

// A cell's receivers packed in one int: compass index + 1 of the first in
// bits 0-3 and of the second in bits 4-7 (0: none); kNoFlow for a cell
// without a flow direction. Plain integers stay in registers on the hot path.
inline constexpr int32_t kNoFlow = -1;

// Grid size and neighbour steps shared by the routings.
struct Neighbours {
  explicit Neighbours(const Grid_header& grid) : ncols(grid.ncols), nrows(grid.nrows) {
    for (const Compass c : kAllCompass) {
      const auto k = static_cast<size_t>(CompassIndex(c));
      colStep[k] = ColStep(c);
      rowStep[k] = RowStep(c);
      offset[k] = rowStep[k] * static_cast<int64_t>(ncols) + colStep[k];
    }
  }
  int64_t Offset(Compass to) const { return offset[static_cast<size_t>(CompassIndex(to))]; }
  // kEdge false: the caller knows the cell lies inside the grid's border, so
  // every neighbour exists.
  template <bool kEdge = true>
  bool HasNeighbour(int32_t col, int32_t row, Compass to) const {
    if constexpr (!kEdge) return true;
    const auto k = static_cast<size_t>(CompassIndex(to));
    const int32_t c = col + colStep[k], r = row + rowStep[k];
    return c >= 1 && c <= ncols && r >= 1 && r <= nrows;
  }
  int32_t ncols, nrows;
  // Steps by compass index, held here so that the hot loops read them from
  // the routing instead of rebuilding a table per call.
  std::array<int32_t, kCompassPoints> colStep{}, rowStep{};
  std::array<int64_t, kCompassPoints> offset{};
};

// Routing by D8 codes (1 east .. 8 south-east): a cell flows when its code is
// at least 1; it passes everything to the neighbour its code names, when that
// lies in the grid and flows itself.
template <bool kFlat>
class D8Routing : public Neighbours {
 public:
  static constexpr bool kFlatValues = kFlat;
  explicit D8Routing(I4Grid_type& codes) : Neighbours(codes), codes_(codes) {}
  bool Flows(int64_t i) const { return codes_.Get(i) >= 1; }
  template <bool kEdge = true>
  int32_t Route(int64_t i, int32_t col, int32_t row) const {
    const int32_t code = codes_.Get(i);
    if (code < 1) return kNoFlow;
    if (!IsCode(kD8Codes, code)) return 0;
    const Compass to = ToCompass(kD8Codes, code);
    if (!HasNeighbour<kEdge>(col, row, to) || !Flows(i + Offset(to))) return 0;
    return CompassIndex(to) + 1;
  }
  float ReceiverShare(int64_t, Compass) const { return 1.0f; }

 private:
  Values<int32_t, kFlat> codes_;
};

// Routing by D-infinity flow angles (radians clockwise from north; negative:
// no direction): a cell passes to the one or two neighbours bracketing its
// angle the share DinfShare gives, when they lie in the grid and flow.
template <bool kFlat>
class DinfRouting : public Neighbours {
 public:
  static constexpr bool kFlatValues = kFlat;
  explicit DinfRouting(R4Grid_type& angles) : Neighbours(angles), angles_(angles) {
    // Division is monotone, so each test below on a quotient holds from one
    // exact dividend on; finding those dividends once lets the donor count
    // compare instead of divide, with the same outcome for every angle.
    for (int32_t m = 1; m <= 16; ++m) {
      eighthStart_[static_cast<size_t>(m)] = FirstValue<float>([m](float a) { return static_cast<double>(a) / kQuarterPi >= m; });
    }
    eighthStart_[17] = std::numeric_limits<float>::quiet_NaN();  // no angle, not even infinity, is past 16
    minDistance_ = FirstValue<double>([](double d) {
      double f = d / kQuarterPi;
      f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
      return static_cast<float>(f) >= 1e-6f;  // DinfShare's cut to 0
    });
    FindShareLimits();
  }
  bool Flows(int64_t i) const { return angles_.Get(i) >= 0.0f; }
  template <bool kEdge = true>
  int32_t Route(int64_t i, int32_t col, int32_t row) const {
    const float angle = angles_.Get(i);
    if (!(angle >= 0.0f)) return kNoFlow;
    // Only the two directions bracketing the angle can have a share (DinfShare,
    // the one rule, decides). Should rounding put the angle in the eighth next
    // to its own, the direction left out lies within an ulp of the window
    // edge, where the share is cut to 0 anyway. Within an eighth the first
    // direction keeps a share up to one angle and the second has one from
    // another, found once, so the route costs two comparisons.
    const auto m = static_cast<size_t>(Eighth(angle));
    const int32_t first = Receiver<kEdge>(i, col, row, angle < firstUntil_[m], m);
    const int32_t second = Receiver<kEdge>(i, col, row, angle >= secondFrom_[m], m + 1);
    return first != 0 ? first | (second << 4) : second;  // chosen, not branched on
  }
  // DinfShare of cell i towards a receiver Route gave it, whose angle therefore
  // lies inside the window of `to` with a share of at least 1e-6: the same
  // operations on the same values, with the window chosen from a table and
  // every choice made by a mask instead of a branch. A third of the
  // D-infinity walk's time went to mispredicted branches in the general
  // DinfShare, since which side of a window's centre an angle lies on, and
  // whether it is cut to 1, follow no pattern along the walk.
  float ReceiverShare(int64_t i, Compass to) const {
    const float angle = angles_.Get(i);
#if defined(__SSE2__)
    const Window& w = kWindows[static_cast<size_t>(CompassIndex(to))];
    __m128d b = _mm_set_sd(static_cast<double>(angle));
    // Windows straddling north take angles past pi on -pi..pi.
    b = _mm_sub_sd(b, _mm_and_pd(_mm_cmpgt_sd(b, _mm_set_sd(kPi)), _mm_set_sd(w.wrap)));
    const __m128d below = _mm_cmplt_sd(b, _mm_set_sd(w.centre));
    const __m128d distance = _mm_or_pd(_mm_and_pd(below, _mm_sub_sd(b, _mm_set_sd(w.lower))),
                                       _mm_andnot_pd(below, _mm_sub_sd(_mm_set_sd(w.upper), b)));
    __m128d f = _mm_div_sd(distance, _mm_set_sd(kQuarterPi));
    f = _mm_max_sd(_mm_min_sd(f, _mm_set_sd(1.0)), _mm_setzero_pd());
    __m128 share = _mm_cvtsd_ss(_mm_setzero_ps(), f);
    share = _mm_andnot_ps(_mm_cmplt_ss(share, _mm_set_ss(1e-6f)), share);
    const __m128 one = _mm_cmpgt_ss(share, _mm_set_ss(0.999999f));
    share = _mm_or_ps(_mm_and_ps(one, _mm_set_ss(1.0f)), _mm_andnot_ps(one, share));
    return _mm_cvtss_f32(share);
#else
    return DinfShare(angle, DinfNumber(to));
#endif
  }
  static int32_t DinfNumber(Compass to) { return kDinfNumber[static_cast<size_t>(CompassIndex(to))]; }

  // floor(min(angle / (pi/4), 16)) for an angle of at least 0: a product
  // guesses it to within one, the exact starts of the eighths settle it.
  // The guess is wrong only a few ulps from an eighth's start, so a branch
  // on that is always predicted and the route's table and neighbour reads
  // start from the guess at once instead of waiting on the check (a sixth
  // of the D-infinity donor count's time).
  int32_t Eighth(float angle) const {
    const auto guess = static_cast<int32_t>(std::min(angle * static_cast<float>(1.0 / kQuarterPi), 16.0f));
    const auto g = static_cast<size_t>(guess);
    const bool below = angle < eighthStart_[g], above = angle >= eighthStart_[g + 1];
    if (below || above) [[unlikely]] {
      return guess - static_cast<int32_t>(below) + static_cast<int32_t>(above);
    }
    return guess;
  }
  // DinfShare(angle, k) > 0, without its division.
  bool HasShare(float angle, int32_t k) const {
    using namespace dinf_windows;
    const double b = WindowAngle(angle, k);
    const auto j = static_cast<size_t>(k);
    const double upper = kBound[j], centre = kBound[j + 1], lower = kBound[j + 2];
    if (!(lower < b && b < upper)) return false;
    const double distance = b < centre ? b - lower : upper - b;
    return distance >= minDistance_;
  }

 private:
  // The least non-negative value for which a monotone test holds (the test
  // must fail at 0 and hold at 1e30), by bisection over the bit patterns,
  // whose order is the order of the values.
  template <class Real, class Test>
  static Real FirstValue(Test test) {
    using Bits = std::conditional_t<sizeof(Real) == 4, uint32_t, uint64_t>;
    Bits lo = 0, hi = std::bit_cast<Bits>(static_cast<Real>(1e30));
    while (hi - lo > 1) {
      const Bits mid = lo + (hi - lo) / 2;
      (test(std::bit_cast<Real>(mid)) ? hi : lo) = mid;
    }
    return std::bit_cast<Real>(hi);
  }
  // Compass index + 1 of the neighbour m eighths clockwise from north when it
  // has a share (`share`), lies in the grid and flows; else 0.
  template <bool kEdge>
  int32_t Receiver(int64_t i, int32_t col, int32_t row, bool share, size_t m) const {
    const Compass to = kFromNorth[m];
    // Both tests are cheap: evaluating both avoids a hard-to-predict branch.
    const unsigned inside =
        static_cast<unsigned>(share) & static_cast<unsigned>(HasNeighbour<kEdge>(col, row, to));
    const bool receives = inside != 0 && Flows(i + Offset(to));
    return receives ? CompassIndex(to) + 1 : 0;
  }
  // The least value in [lo, hi) for which a test holds that fails and then
  // holds across the range; hi when it never holds.
  template <class Test>
  static float FirstIn(float lo, uint32_t hiBits, Test test) {
    uint32_t a = std::bit_cast<uint32_t>(lo), b = hiBits;
    if (a >= b || test(lo)) return lo;
    while (b - a > 1) {  // test fails at a; holds at b or b is the end
      const uint32_t mid = a + (b - a) / 2;
      (test(std::bit_cast<float>(mid)) ? b : a) = mid;
    }
    return std::bit_cast<float>(b);
  }
  // Per eighth m: angles below firstUntil_[m] give the direction m eighths
  // from north a share, angles from secondFrom_[m] on the next one.
  void FindShareLimits() {
    const uint32_t pastInfinity = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity()) + 1;
    for (size_t m = 0; m <= 16; ++m) {
      const float lo = eighthStart_[m];
      const uint32_t hi = m < 16 ? std::bit_cast<uint32_t>(eighthStart_[m + 1]) : pastInfinity;
      const int32_t k1 = DinfNumber(kFromNorth[m]), k2 = DinfNumber(kFromNorth[m + 1]);
      firstUntil_[m] = FirstIn(lo, hi, [&](float a) { return !HasShare(a, k1); });
      secondFrom_[m] = FirstIn(lo, hi, [&](float a) { return HasShare(a, k2); });
    }
  }
  std::array<float, 17> firstUntil_{}, secondFrom_{};
  // eighthStart_[m]: the least angle in eighth m (m = 1..16; 0 at 0, and
  // none past 16).
  std::array<float, 18> eighthStart_{};
  double minDistance_ = 0.0;
  // The compass point m eighths clockwise from north, for every eighth an
  // angle up to 2 pi (clamped at 16) and the one after it can fall in.
  static constexpr std::array<Compass, 18> kFromNorth = [] {
    std::array<Compass, 18> points{};
    for (int32_t m = 0; m < 18; ++m) points[static_cast<size_t>(m)] = CompassFromNorth(m);
    return points;
  }();
  static constexpr std::array<int32_t, kCompassPoints> kDinfNumber = [] {
    std::array<int32_t, kCompassPoints> numbers{};
    for (const Compass c : kAllCompass) numbers[static_cast<size_t>(CompassIndex(c))] = FromCompass(kDinfDirections, c);
    return numbers;
  }();
  // Each direction's window (bounds as DinfShare takes them) by compass
  // index, and what an angle past pi loses for it (2 pi for the windows
  // straddling north, else 0).
  struct Window {
    double upper, centre, lower, wrap;
  };
  static constexpr std::array<Window, kCompassPoints> kWindows = [] {
    std::array<Window, kCompassPoints> windows{};
    for (const Compass c : kAllCompass) {
      const int32_t k = FromCompass(kDinfDirections, c);
      const auto j = static_cast<size_t>(k);
      windows[static_cast<size_t>(CompassIndex(c))] = {dinf_windows::kBound[j], dinf_windows::kBound[j + 1],
                                                       dinf_windows::kBound[j + 2], k > 6 ? 2.0 * kPi : 0.0};
    }
    return windows;
  }();
  Values<float, kFlat> angles_;
};

// The working grid of one ordering, 2 bytes per cell: the cell's receivers
// packed in the low byte (compass index + 1 in each half; 0 none) and its
// pending donors in the high byte, so the walk reads and marks a cell in one
// place. A cell is -1 once complete, or when it has no direction.
using OrderGrid = I2Grid_type;
inline constexpr int32_t kOneDonor = 256;
inline constexpr int16_t kComplete = -1;

// Creates the working grid on `geometry`; false when it cannot be made.
inline bool CreateOrderGrid(OrderGrid& grid, const Grid_header& geometry) {
  CreateGrid(grid, {.gridTemplate = &geometry, .initialValue = 0.0f, .cellAccess = true});
  return grid.status == 0;
}

// Whether a grid of this size is worth counting on several threads (and
// they are to be had).
inline bool UseThreads(int32_t ncols, int32_t nrows) {
#ifdef _OPENMP
  return nrows > 1 && static_cast<int64_t>(ncols) * nrows >= (int64_t{1} << 14) && omp_get_max_threads() > 1;
#else
  (void)ncols;
  (void)nrows;
  return false;
#endif
}

// Fills the working grid for a walk: each cell's receivers in the low byte
// and its number of donors in the high byte; kComplete for a cell without a
// flow direction, for which noFlow(i) is called. Each cell adds itself to its
// receivers' counts.
//
// Grids in memory on several threads are counted in row bands, each band by
// one thread: a count in a band's first or last row can also be raised from
// the next band, so there (and only there) the additions are atomic. The
// counts are sums, the same in any order; noFlow is then called from any
// thread, each cell once.
template <class Routing, class NoFlow>
void CountDonors(const Routing& routing, OrderGrid& grid, NoFlow& noFlow, int32_t oneDonor = kOneDonor) {
  const int32_t ncols = routing.ncols, nrows = routing.nrows;
  const std::array<int64_t, kCompassPoints>& offset = routing.offset;
  const std::array<int32_t, kCompassPoints>& rowStep = routing.rowStep;
  // Rows lo..hi; add(j, delta, shared) raises cell j, `shared` when the cell
  // lies on a band's edge.
  const auto countRows = [&](int32_t lo, int32_t hi, auto&& set, auto&& add) {
    int64_t i = static_cast<int64_t>(lo - 1) * ncols;
    for (int32_t row = lo; row <= hi; ++row) {
      const bool edgeRow = row == 1 || row == nrows;
      const bool sharedRow = row == lo || row == hi;
      for (int32_t col = 1; col <= ncols; ++col, ++i) {
        // Inside the border no neighbour test is needed.
        const int32_t packed = edgeRow || col == 1 || col == ncols ? routing.template Route<true>(i, col, row)
                                                                   : routing.template Route<false>(i, col, row);
        if (packed == kNoFlow) {
          set(i, kComplete, sharedRow);  // no donor counts it: donors pass only to cells that flow
          noFlow(i);
          continue;
        }
        for (int32_t half = 0; half < 2; ++half) {
          const int32_t point = ((packed >> (4 * half)) & 0xF) - 1;
          if (point < 0) break;
          const int32_t to = row + rowStep[static_cast<size_t>(point)];
          add(i + offset[static_cast<size_t>(point)], oneDonor, to <= lo || to >= hi);
        }
        add(i, packed, sharedRow);
      }
    }
  };
  if constexpr (Routing::kFlatValues) {
    if (UseThreads(ncols, nrows)) {
      int16_t* const state = grid.data() + grid.index(1, 1);
      window_pass::ForRowRanges(1, nrows, true, [&](int32_t lo, int32_t hi) {
        countRows(
            lo, hi,
            [state](int64_t j, int16_t value, bool shared) {
              if (shared) {
                std::atomic_ref<int16_t>(state[j]).store(value, std::memory_order_relaxed);
              } else {
                state[j] = value;
              }
            },
            [state](int64_t j, int32_t delta, bool shared) {
              if (shared) {
                std::atomic_ref<int16_t>(state[j]).fetch_add(static_cast<int16_t>(delta),
                                                             std::memory_order_relaxed);
              } else {
                state[j] = static_cast<int16_t>(state[j] + delta);
              }
            });
      });
      return;
    }
  }
  Values<int16_t, Routing::kFlatValues> state(grid);
  countRows(
      1, nrows, [&state](int64_t j, int16_t value, bool) { state.Set(j, value); },
      [&state](int64_t j, int32_t delta, bool) { state.Set(j, static_cast<int16_t>(state.Get(j) + delta)); });
}

// VisitUpslopeFirst's walk, on a working grid whose donors are counted.
template <class Routing, class Pass>
bool WalkUpslopeFirst(const Routing& routing, OrderGrid& grid, const char* source, Pass& pass) {
  Values<int16_t, Routing::kFlatValues> state(grid);
  const int32_t ncols = routing.ncols, nrows = routing.nrows;
  const std::array<int64_t, kCompassPoints>& offset = routing.offset;

  std::vector<int64_t> stack;
  try {
    stack.reserve(1000);
    const int64_t cells = static_cast<int64_t>(ncols) * nrows;
    for (int64_t start = 0; start < cells; ++start) {
      const int16_t first = state.Get(start);
      if (first < 0 || first >= kOneDonor) continue;
      // A released receiver is taken next at once; only a second one waits
      // on the stack (a D8 walk never touches it).
      int64_t u = start;
      int32_t packed = first;
      while (true) {
        state.Set(u, kComplete);
        int64_t next = -1;
        int32_t nextPacked = 0;  // kept from the count just written, not read back
        for (int32_t half = 0; half < 2; ++half) {
          const int32_t point = ((packed >> (4 * half)) & 0xF) - 1;
          if (point < 0) break;
          const Compass to = static_cast<Compass>(point);
          const int64_t j = u + offset[static_cast<size_t>(point)];
          if (!pass(u, j, routing.ReceiverShare(u, to))) return false;
          const int16_t left = static_cast<int16_t>(state.Get(j) - kOneDonor);
          state.Set(j, left);
          if (left >= kOneDonor) continue;
          if (next < 0) {
            next = j;
            nextPacked = left & 0xFF;
          } else {
            stack.push_back(j);
          }
        }
        if (next >= 0) {
          u = next;
          packed = nextPacked;
        } else if (!stack.empty()) {
          u = stack.back();
          stack.pop_back();
          packed = state.Get(u) & 0xFF;
        } else {
          break;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = source, .objectName = "holdCell"});
    return false;
  }
  return true;
}

// Calls pass(from, to, share) for every donor-receiver pair, upslope first;
// the working grid is read as the routing reads its grid (flat only when
// WithValues found both flat). A pass returning false ends the visit (the
// pass has reported why). Starts are released in row-major order. Returns
// false after such a pass, or after reporting a stack that could not grow
// (code 200, object "holdCell", under `source`). noFlow(i) is called for each
// cell without a flow direction while donors are counted, so that a caller
// marking such cells needs no pass of its own over the grid (from several
// threads when the grids are in memory: it may change only cell i's values).
template <class Routing, class Pass, class NoFlow>
bool VisitUpslopeFirst(const Routing& routing, OrderGrid& grid, const char* source, Pass&& pass,
                       NoFlow&& noFlow) {
  CountDonors(routing, grid, noFlow);
  return WalkUpslopeFirst(routing, grid, source, pass);
}

template <class Routing, class Pass>
bool VisitUpslopeFirst(const Routing& routing, OrderGrid& grid, const char* source, Pass&& pass) {
  return VisitUpslopeFirst(routing, grid, source, pass, [](int64_t) {});
}

// ---- the same passes on all threads ----
//
// Each receiver's total is a sum whose terms must come in the order above,
// so the threads reproduce that order instead of the walk itself. The walk
// releases the starts one after another, and a cell is completed in the walk
// of the latest start among its donors (the walk that completes its last
// donor goes on into it at once). A D8 walk is a single chain that never
// completes two donors of one cell, so numbering each cell by that start
// orders every cell's donors as the walk passes them. The totals are then
// gathered on all threads in any order that has every donor complete first:
// a cell with one donor takes its pass from it at once, a cell with more
// takes its donors' passes sorted by start. One run finds the starts and the
// totals together, at about two and a half times the walk's cost per cell
// (the donors' totals are read again when gathered, and counted
// atomically), and the D8 accumulations gather so on several threads. A
// D-infinity walk may complete two donors of one cell, so its order would
// also need each cell's place within its walk: a gathering with places took
// three runs and about three and a half times the walk's cost, which an idle
// 8-core machine barely repaid and a busy one did not, so the D-infinity
// accumulations walk on one thread, their donors counted on all. (Walking
// independent parts of the flow on different threads would keep every
// cell's order too, but on the fractal DEMs one weakly connected part of the
// D-infinity routing holds 99.7-99.9% of the flowing cells.)
namespace gather {

// The working grid's cell during a gathering: receivers in the low byte
// (0xFF: no direction), a count of donors in bits 8-11, the number of donors
// in bits 12-15.
inline constexpr uint16_t kNoRoute = 0xFF;
inline constexpr uint16_t kCountOne = 0x100;
inline constexpr uint16_t kDonorOne = 0x1000;
inline int32_t Count(uint16_t v) { return (v >> 8) & 0xF; }
inline int32_t Donors(uint16_t v) { return v >> 12; }

}  // namespace gather

// GatherUpslopeFirst for a routing with one receiver per cell (D8). The walk
// on one thread is then a chain from each start in turn, and a cell is
// completed by the chain of the latest start among the cells draining into
// it: the start whose chain passes a donor's total on is the latest start
// upslope of that donor, and every donor of a cell comes from another
// chain. So each receiver takes its donors' passes sorted by that start.
// One run on all threads finds the starts and the totals together: each
// thread follows chains from the starts of its rows; a receiver with one
// donor is passed to at once, one with more counts its donors down
// (atomically) and the thread that brings the last one gathers them all,
// sorted. Cells on a cycle of directions are never reached; a last pass
// gives each of them its complete donors' passes, sorted the same way.
template <class Routing, class Pass, class NoFlow>
int32_t GatherOneReceiver(const Routing& routing, OrderGrid& grid, Pass& pass, NoFlow& noFlow) {
  const int32_t ncols = routing.ncols, nrows = routing.nrows;
  const int64_t cells = static_cast<int64_t>(ncols) * nrows;
  if (cells <= 0) return 1;
  if (cells > std::numeric_limits<int32_t>::max()) return -1;
  // The start whose chain completes each cell, set as it completes (the
  // array is not cleared: only complete cells are read).
  const std::unique_ptr<void, void (*)(void*)> startOf(AllocateLargeBlock(static_cast<size_t>(cells) * 4),
                                                       std::free);
  if (startOf == nullptr) return -1;
  int32_t* const start = static_cast<int32_t*>(startOf.get());

  // Receivers in the low byte (0xFF: no direction), donors not yet complete
  // in bits 8-11 and all donors in bits 12-15.
  CountDonors(routing, grid, noFlow, gather::kCountOne | gather::kDonorOne);
  int16_t* const state = grid.data() + grid.index(1, 1);
  const auto load = [state](int64_t k) {
    return static_cast<uint16_t>(std::atomic_ref<int16_t>(state[k]).load(std::memory_order_relaxed));
  };
  const std::array<int64_t, kCompassPoints>& offset = routing.offset;

  // Cell j's passes from its donors that `taken` accepts, in the order of
  // their starts; false when a pass fails. `latest` gets the last start.
  // Donors are the neighbours whose receiver is j; a neighbour across the
  // east or west edge lies at the far end of another row, where no receiver
  // points off the grid, so only rows are checked.
  const auto passSorted = [&](int64_t j, auto&& taken, int32_t& latest) {
    std::array<std::pair<int32_t, int32_t>, kCompassPoints> donors;  // start, point from the donor
    size_t n = 0;
    for (int32_t p = 0; p < kCompassPoints; ++p) {
      const int64_t k = j + offset[static_cast<size_t>(p)];
      if (k < 0 || k >= cells) continue;
      const int32_t back = (p + 4) % kCompassPoints;
      if ((load(k) & 0xFF) != back + 1 || !taken(k)) continue;
      InsertDonorByKey(donors, n, start[k], back);
    }
    for (size_t m = 0; m < n; ++m) {
      const Compass to = static_cast<Compass>(donors[m].second);
      const int64_t k = j - offset[static_cast<size_t>(donors[m].second)];
      if (!pass(k, j, routing.ReceiverShare(k, to))) return false;
    }
    if (n > 0) latest = donors[n - 1].first;
    return true;
  };

  std::atomic<bool> stopped{false};
  const int64_t chunk = GatherChunk(cells);
#pragma omp parallel for schedule(dynamic, 1)
  for (int64_t first = 0; first < cells; first += chunk) {
    if (stopped.load(std::memory_order_relaxed)) continue;
    const int64_t last = std::min(cells, first + chunk);
    for (int64_t s = first; s < last; ++s) {
      const uint16_t v = load(s);
      if ((v & 0xFF) == gather::kNoRoute || (v >> 12) != 0) continue;
      start[s] = static_cast<int32_t>(s);
      int64_t u = s;
      int32_t packed = v & 0xFF;
      while (packed != 0) {
        const int32_t point = (packed & 0xF) - 1;
        const int64_t j = u + offset[static_cast<size_t>(point)];
        const uint16_t w = load(j);
        if ((w >> 12) == 1) {
          // Its one donor: no other thread changes it.
          std::atomic_ref<int16_t>(state[j]).store(static_cast<int16_t>(w - gather::kCountOne),
                                                   std::memory_order_relaxed);
          if (!pass(u, j, routing.ReceiverShare(u, static_cast<Compass>(point)))) {
            stopped.store(true);
            break;
          }
          start[j] = start[u];
        } else {
          const uint16_t before = static_cast<uint16_t>(
              std::atomic_ref<int16_t>(state[j]).fetch_sub(gather::kCountOne, std::memory_order_acq_rel));
          if (gather::Count(before) != 1) break;
          if (!passSorted(j, [](int64_t) { return true; }, start[j])) {
            stopped.store(true);
            break;
          }
        }
        u = j;
        packed = w & 0xFF;
      }
    }
  }
  if (stopped.load()) return 0;
  // Cells left with donors not complete (on a cycle of directions).
  std::atomic<bool> failed{false};
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < cells; ++i) {
    const uint16_t v = load(i);
    if ((v & 0xFF) == gather::kNoRoute || gather::Count(v) == 0) continue;
    const auto complete = [&](int64_t k) { return gather::Count(load(k)) == 0; };
    int32_t latest = 0;
    if (!failed.load(std::memory_order_relaxed) && !passSorted(i, complete, latest)) failed.store(true);
  }
  return failed.load() ? 0 : 1;
}

// The calls VisitUpslopeFirst makes for a routing with one receiver per cell
// (D8), pass(from, to, share) for every donor-receiver pair with each
// receiver's calls in the same order, made on all threads: a receiver's calls
// come together, once all its donors are complete, on one thread (calls for
// different receivers run at the same time, so a pass may change only the
// receiver's values and read only the donor's). noFlow(i) as there, from any
// thread. For routings over grids held in memory with fewer than 2^31 cells.
// Returns 1 when done, 0 after a pass returned false, -1 when the working
// arrays cannot be had (nothing done yet: the caller walks on one thread).
template <class Routing, class Pass, class NoFlow>
int32_t GatherUpslopeFirst(const Routing& routing, OrderGrid& grid, Pass&& pass, NoFlow&& noFlow) {
  static_assert(Routing::kFlatValues, "the threads read the grids in place");
  return GatherOneReceiver(routing, grid, pass, noFlow);
}

}  // namespace stormreach::upslope
