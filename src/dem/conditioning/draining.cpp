#include "dem/conditioning/draining.h"

#include <omp.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/kept_directions.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/free_format.h"
#include "foundation/nearly_equal.h"
#include "foundation/scratch.h"
#include "foundation/units.h"
#include "foundation/vector_lanes.h"
#include "grid/io/flt_write.h"
#include "grid/ops/grid_copy.h"
#include "grid/ops/grid_extremes.h"
#include "grid/ops/masks.h"
#include "grid/ops/row_band.h"

namespace stormreach {

namespace {

int32_t lastPassagesCarved = 0;

void Debug(const char* line) {
  if (DebugDEM()) WriteMessage(line);
}

// Outlets are looked for side neighbours first.
constexpr int32_t kOutletSearch[8] = {1, 3, 5, 7, 2, 4, 6, 8};

template <typename Visit>
void EachCell(const Grid_header& grid, Visit visit) {
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    for (int32_t col = 1; col <= grid.ncols; ++col) visit(GridCell{col, row});
  }
}

// FlatNeighbour on neighbour values already read.
int32_t OutletCode(const std::array<float, 8>& around) {
  for (int32_t k : kOutletSearch) {
    if (around[static_cast<size_t>(k - 1)] == 0.0f) return k;
  }
  return 0;
}

// Whether any cell can drain at all: a cell of elevation 0, or, when the
// nodata value is 0, the edge itself, since every neighbour beyond the grid
// then reads 0 and is an outlet (as OutletCode and FlatNeighbour see it).
bool HasOutlet(DrainState& state) {
  if (state.nodata == 0.0f && state.elev.nrows > 0 && state.elev.ncols > 0) return true;
  for (int32_t row = 1; row <= state.nrows; ++row) {
    for (int32_t col = 1; col <= state.ncols; ++col) {
      if (state.Z(state.Index({col, row})) == 0.0f) return true;
    }
  }
  return false;
}

// The smallest of the eight neighbours' values in `copy` (an interior cell).
float LowestNeighbour(R4Grid_type& copy, const CellView<float>& view, GridCell cell) {
  float m = 1.0e30f;
  if (view.Bound()) {
    // In memory: read in place, keeping the running minimum in a register.
    const float nodata = GetNodataR4(copy);
    const float* centre = &view.At(cell);
    for (size_t k = 0; k < 8; ++k) {
      float v = centre[kD8Row[k] * view.stride + kD8Col[k]];
      if (v != v) v = nodata;
      if (v < m) m = v;
    }
    return m;
  }
  for (int32_t k = 1; k <= 8; ++k) {
    const GridCell n = D8Neighbour(cell, k);
    float v = view.Bound() ? view.At(n) : ExtractR4ValueColRow(copy, n.col, n.row);
    if (v != v) v = GetNodataR4(copy);  // as the cell accessor reads a NaN
    if (v < m) m = v;
  }
  return m;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Whether the processor and the system run AVX (and wide lanes are
// allowed): the passes over every cell then take eight cells a lane-step
// instead of four.
bool WideLanes() { return UseAvxLanes(); }

// Eight values, a NaN read as `nd`.
__attribute__((target("avx"))) inline __m256 ReadWide(const float* p, __m256 nd) {
  const __m256 v = _mm256_loadu_ps(p);
  const __m256 nan = _mm256_cmp_ps(v, v, _CMP_UNORD_Q);
  return _mm256_or_ps(_mm256_and_ps(nan, nd), _mm256_andnot_ps(nan, v));
}

// The four-cell pit lanes of FillOneCellPits eight cells at a time, with
// the very same operations lane by lane, on the interior columns from 2 of
// one row (`centre` its column 0 in the input, `out` in the work copy).
// Returns the first column left for narrower lanes.
__attribute__((target("avx"))) int32_t PitsOfRowWide(const float* centre, int64_t stride, float* out,
                                                    int32_t ncols, float copyNodata, float nodata) {
  const __m256 nd = _mm256_set1_ps(copyNodata);
  const __m256 zero = _mm256_setzero_ps();
  int32_t col = 2;
  for (; col + 7 <= ncols - 1; col += 8) {
    const __m256 z = ReadWide(centre + col, nd);
    __m256 m = _mm256_set1_ps(1.0e30f);
    for (size_t k = 0; k < 8; ++k) m = _mm256_min_ps(ReadWide(centre + col + kD8Row[k] * stride + kD8Col[k], nd), m);
    const __m256 raise = _mm256_andnot_ps(
        _mm256_or_ps(_mm256_cmp_ps(z, zero, _CMP_EQ_OQ), _mm256_cmp_ps(z, _mm256_set1_ps(nodata), _CMP_EQ_OQ)),
        _mm256_cmp_ps(m, z, _CMP_GT_OS));
    const __m256 kept = _mm256_loadu_ps(out + col);
    _mm256_storeu_ps(out + col, _mm256_or_ps(_mm256_and_ps(raise, m), _mm256_andnot_ps(raise, kept)));
  }
  return col;
}
#endif

// A kept direction of `aspect` survives only where its whole 3 x 3 window
// has one (cells off the grid read as `nodata`); every other cell turns -1.
// The cells that lose theirs are found first (one bit each, rows apart in
// whole words), then turned.
void ErodeKeptDirections(const CellView<float>& aspect, float nodata) {
  const auto nrows = static_cast<int32_t>(aspect.nrows), ncols = static_cast<int32_t>(aspect.ncols);
  const auto words = static_cast<size_t>(ncols + 63) / 64;
  std::vector<uint64_t> lost(words * static_cast<size_t>(nrows), 0);
  const auto word = [&](GridCell c) -> uint64_t& {
    return lost[static_cast<size_t>(c.row - 1) * words + static_cast<size_t>(c.col - 1) / 64];
  };
  const auto bit = [](GridCell c) { return uint64_t{1} << (static_cast<uint32_t>(c.col - 1) % 64); };
#pragma omp parallel for schedule(static)
  for (int32_t row = 1; row <= nrows; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      const float a = aspect.At({col, row});
      if (!((a != a ? nodata : a) >= 0.0f)) continue;
      bool whole = true;
      for (int32_t dr = -1; dr <= 1 && whole; ++dr) {
        for (int32_t dc = -1; dc <= 1 && whole; ++dc) {
          const GridCell n{col + dc, row + dr};
          whole = !((aspect.Inside(n) ? aspect.At(n) : nodata) < 0.0f);
        }
      }
      if (!whole) word({col, row}) |= bit({col, row});
    }
  }
#pragma omp parallel for schedule(static)
  for (int32_t row = 1; row <= nrows; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      if ((word({col, row}) & bit({col, row})) != 0) aspect.At({col, row}) = -1.0f;
    }
  }
}

// Raises every interior data cell lower than all its neighbours to the lowest
// of them; with existing directions only cells without one, and directions are
// taken from outlets and from cells touching a cell without one. False after
// a reported failure.
bool FillOneCellPits(DrainState& state, bool useExisting) {
  WriteMessage("Filling one-cell pits");
  DEM_type& dem = state.dem;
  // The pits are found on the values as they were on entry: in work mode the
  // DEM's grid still holds them, otherwise a copy of it is read.
  R4Grid_type clone;
  if (!state.work) {
    cloneR4(state.elev, clone);
    if (clone.status != 0) return false;  // the clone has reported
  }
  R4Grid_type& copy = state.work ? state.elev : clone;
  Debug("Cloned DEM%elev");
  // Handed in or read here, the kept grid is taken in (a second time after
  // the driver did, which changes nothing): no stage below reads past it.
  if (useExisting && TakeInKeptDirections(dem, kFloodSource, "GetAspect failed") != 0) return false;
  CellView<float> view;
  view.Bind(copy);
  const float copyNodata = GetNodataR4(copy);
  CellView<float> aspectView;
  if (useExisting) aspectView.Bind(dem.aspect);
  const bool keptInMemory = useExisting && state.work && aspectView.Bound();
  const float aspectNodata = useExisting ? GetNodataR4(dem.aspect) : 0.0f;
  bool outletsCleared = false;
  if (state.work && (!useExisting || keptInMemory)) {
    // Pits are found on the input and raised in the work copy: rows apart.
    // With kept directions a row's cells are then put back where they keep
    // one, and outlets lose theirs: each cell touches only itself.
    std::vector<float> rowBefore;
#pragma omp parallel for schedule(static) firstprivate(rowBefore) reduction(|| : outletsCleared)
    for (int32_t row = 2; row <= state.nrows - 1; ++row) {
      float* workRow = state.z.data() + state.Index({0, row});
      if (keptInMemory) rowBefore.assign(workRow, workRow + state.ncols + 1);
      int32_t col = 2;
#if defined(__SSE2__)
      // Four cells at a time: the same running minimum, neighbour by
      // neighbour in code order, and the same compares.
      const float* centre = &view.At({0, row});
      float* out = state.z.data() + state.Index({0, row});
#if defined(__x86_64__) && defined(__GNUC__)
      if (WideLanes()) col = PitsOfRowWide(centre, view.stride, out, state.ncols, copyNodata, state.nodata);
#endif
      const __m128 nd = _mm_set1_ps(copyNodata);
      const __m128 zero = _mm_setzero_ps();
      auto read = [&](const float* p) {
        const __m128 v = _mm_loadu_ps(p);
        const __m128 nan = _mm_cmpunord_ps(v, v);
        return _mm_or_ps(_mm_and_ps(nan, nd), _mm_andnot_ps(nan, v));
      };
      for (; col + 3 <= state.ncols - 1; col += 4) {
        const __m128 z = read(centre + col);
        __m128 m = _mm_set1_ps(1.0e30f);
        for (size_t k = 0; k < 8; ++k) m = _mm_min_ps(read(centre + col + kD8Row[k] * view.stride + kD8Col[k]), m);
        const __m128 raise = _mm_andnot_ps(_mm_or_ps(_mm_cmpeq_ps(z, zero), _mm_cmpeq_ps(z, _mm_set1_ps(state.nodata))),
                                           _mm_cmpgt_ps(m, z));
        const __m128 kept = _mm_loadu_ps(out + col);
        _mm_storeu_ps(out + col, _mm_or_ps(_mm_and_ps(raise, m), _mm_andnot_ps(raise, kept)));
      }
#endif
      for (; col <= state.ncols - 1; ++col) {
        float z = view.At({col, row});
        if (z != z) z = copyNodata;
        if (z == 0.0f || !state.IsData(z)) continue;
        const float m = LowestNeighbour(copy, view, {col, row});
        if (m > z) state.z[static_cast<size_t>(state.Index({col, row}))] = m;
      }
      for (col = 2; keptInMemory && col <= state.ncols - 1; ++col) {
        float& a = aspectView.At({col, row});
        const float z = view.At({col, row});
        if ((z != z ? copyNodata : z) == 0.0f) {
          a = -1.0f;
          outletsCleared = true;
        } else if ((a != a ? aspectNodata : a) >= 0.0f) {
          workRow[col] = rowBefore[static_cast<size_t>(col)];
        }
      }
    }
    if (outletsCleared) dem.aspect.status = 0;
  }
  // Otherwise cell by cell through the accessors, in row order.
  const bool inPlace = state.work && (!useExisting || keptInMemory);
  for (int32_t row = 2; row <= state.nrows - 1 && !inPlace; ++row) {
    for (int32_t col = 2; col <= state.ncols - 1; ++col) {
      float z = view.Bound() ? view.At({col, row}) : ExtractR4ValueColRow(copy, col, row);
      if (z != z) z = copyNodata;
      if (z == 0.0f) {
        if (useExisting) SetR4CellColRow(dem.aspect, col, row, -1.0f);
        continue;
      }
      if (!state.IsData(z)) continue;  // a cell without data is never raised into one
      if (useExisting && ExtractR4ValueColRow(dem.aspect, col, row) >= 0.0f) continue;
      const float m = LowestNeighbour(copy, view, {col, row});
      if (m > z) state.SetZ(state.Index({col, row}), m);
    }
  }
  if (keptInMemory) {
    ErodeKeptDirections(aspectView, aspectNodata);
  } else if (useExisting) {
    // A direction survives only where the whole 3x3 window has one.
    R4Grid_type before;
    cloneR4(dem.aspect, before);
    EachCell(dem.aspect, [&](GridCell cell) {
      if (!(ExtractR4ValueColRow(before, cell.col, cell.row) >= 0.0f)) return;
      const std::array<float, 9> window = ExtractR4Neighborhood(before, cell.col, cell.row);
      for (float a : window) {
        if (a < 0.0f) {
          SetR4CellColRow(dem.aspect, cell.col, cell.row, -1.0f);
          return;
        }
      }
    });
    DestroyGrid(before);
  }
  if (!state.work) DestroyGrid(clone);
  Debug("DestroyGrid for DEM%elev clone");
  return true;
}

// The steepest lower neighbour (by at least 9e-5); near-equal drops go to
// the larger plan curvature, then to a side neighbour. With `markedOnly`
// only neighbours without a direction count. 0 when none, and for nodata.
int32_t DownhillCode(DrainState& state, CellIndex index, float raw, const std::array<float, 8>& around,
                     bool markedOnly) {
  if (!state.IsData(raw)) return 0;
  const GridCell cell = state.Cell(index);
  const float z = std::fabs(raw);
  int32_t choice = 0;
  float bestDrop = -999.0f;
  float bestPlan = -999.0f;  // changed by the curvature tie-break only
  for (int32_t k = 1; k <= 8; ++k) {
    const GridCell n = D8Neighbour(cell, k);
    const float rawW = around[static_cast<size_t>(k - 1)];
    if (!state.IsData(rawW)) continue;
    const float w = std::fabs(rawW);
    if (SameLevel(w, z) || w > z) continue;
    if (markedOnly && !(ExtractR4ValueColRow(state.dem.aspect, n.col, n.row) < 0.0f)) continue;
    const float s = (z - w) / D8Length(k);
    if (s > bestDrop) {
      choice = k;
      bestDrop = s;
    } else if (NearlyEqualR4(s, bestDrop)) {
      const float p = ExtractR4ValueColRow(state.dem.plan, n.col, n.row);
      if (p > bestPlan) {
        choice = k;
        bestPlan = p;
      } else if (NearlyEqualR4(p, bestPlan) && D8Length(choice) > D8Length(k)) {
        choice = k;
      }
    }
  }
  return choice;
}

// DownhillCode for an interior cell without existing directions, with no
// branch on the data: every candidate's drop is taken and the steepest kept
// by selects. A drop that does not beat the best but may be nearly equal to
// it (a superset of the near-equality test, as both drops are positive)
// hands the cell to DownhillCode, whose tie rules read the plan curvature.
int32_t SteepestDrop(float z, const std::array<float, 8>& around, float nodata, bool& tied) {
  int32_t choice = 0;
  float bestDrop = -999.0f;
  bool maybeTie = false;
  for (int32_t k = 1; k <= 8; ++k) {
    const float rawW = around[static_cast<size_t>(k - 1)];
    const float w = std::fabs(rawW);
    const bool lower = rawW != nodata && !SameLevel(w, z) && !(w > z);
    const float s = (z - w) / D8Length(k);
    const bool better = lower && s > bestDrop;
    maybeTie |= lower && !better && (s == bestDrop || std::fabs(s - bestDrop) <= 2e-5f * std::fmax(s, bestDrop));
    choice = better ? k : choice;
    bestDrop = better ? s : bestDrop;
  }
  tied = maybeTie;
  return choice;
}

// Work mode: the code of one data cell (not an outlet) from the values
// around it as they are now; a cell beside an outlet is listed in `sides`,
// pointed into it and negated (by the caller, when `negate` is false).
void WorkCodeOfCell(DrainState& state, GridCell cell, std::vector<CellIndex>& sides, bool negate) {
  const CellIndex i = state.Index(cell);
  float* centre = state.z.data() + i;
  const float z = *centre;
  const bool kept = state.keptAspect.Bound();
  // With kept directions only cells without one (not yet painted) are coded.
  if (kept && !(z > 0.0f && !(state.KeptAngle(cell) >= 0.0f))) return;
  std::array<float, 8> around;
  for (size_t k = 0; k < 8; ++k) around[k] = centre[state.step[k]];
  const int32_t f = OutletCode(around);
  if (f != 0) {
    sides.push_back(i);
    if (negate) *centre = -std::fabs(z);
    state.code[static_cast<size_t>(i)] = static_cast<int8_t>(f);
    return;
  }
  bool tied = false;
  const int32_t code = SteepestDrop(std::fabs(z), around, state.nodata, tied);
  // Among neighbours without a kept direction the steepest drop is the same
  // unless it leads to a kept one (the same candidates and drops compared).
  const bool apart = tied || (kept && code != 0 && state.KeptAngle(D8Neighbour(cell, code)) >= 0.0f);
  state.code[static_cast<size_t>(i)] = static_cast<int8_t>(apart ? DownhillCode(state, i, z, around, kept) : code);
}

// Work mode with kept directions in memory: every cell with a kept
// direction takes its code and starts painted (negated) and kept ahead.
// Each cell touches only itself: rows apart.
void TakeKeptCodes(DrainState& state) {
#pragma omp parallel for schedule(static)
  for (int32_t row = 1; row <= state.nrows; ++row) {
    for (int32_t col = 1; col <= state.ncols; ++col) {
      const float a = state.KeptAngle({col, row});
      if (!(a >= 0.0f)) continue;
      const int32_t code = NearestD8Code(a);
      if (code < 1) continue;
      const CellIndex i = state.Index({col, row});
      state.code[static_cast<size_t>(i)] = static_cast<int8_t>(code);
      state.z[static_cast<size_t>(i)] = -std::fabs(state.z[static_cast<size_t>(i)]);
      state.keptAhead[static_cast<size_t>(i)] = 1;
    }
  }
}

// Stores the codes of `count` cells from `first` worked out side by side:
// cells whose `skip` bit is set are left alone, those whose `apart` bit is
// set go through the full tie rules of WorkCodeOfCell.
void StoreLaneCodes(DrainState& state, GridCell firstCell, int32_t count, int skip, int apart, const int32_t* choices,
                    std::vector<CellIndex>& sides) {
  const CellIndex first = state.Index(firstCell);
  const bool kept = state.keptAspect.Bound();
  for (int32_t j = 0; j < count; ++j) {
    if ((skip >> j) & 1) continue;
    const CellIndex i = first + j;
    const GridCell cell{firstCell.col + j, firstCell.row};
    // With kept directions a cell with one keeps its code, and a choice
    // that leads to one is made again among the others.
    if ((apart >> j) & 1 || (kept && choices[j] != 0 && state.KeptAngle(D8Neighbour(cell, choices[j])) >= 0.0f)) {
      WorkCodeOfCell(state, cell, sides, false);
    } else if (!kept || (state.z[static_cast<size_t>(i)] > 0.0f && !(state.KeptAngle(cell) >= 0.0f))) {
      state.code[static_cast<size_t>(i)] = static_cast<int8_t>(choices[j]);
    }
  }
}

// Work mode: the codes of one row, its cells beside an outlet appended to
// `sides` in column order. With `lanes`, four cells at a time take their
// steepest drop together (the same arithmetic, lane by lane); a cell beside
// an outlet or with a drop nearly tied goes the one-cell way, and cells
// beside an outlet are left for the caller to negate.
#if defined(__x86_64__) && defined(__GNUC__)
// The lanes of WorkCodesOfRow eight cells at a time, on processors with
// AVX: each lane takes the very operations of the four-cell lanes (the same
// compares, the same division), so the codes are the same bits. Returns the
// first column left for narrower lanes.
__attribute__((target("avx"))) int32_t WorkCodesOfRowWide(DrainState& state, int32_t row,
                                                         std::vector<CellIndex>& sides) {
  const CellIndex first = state.Index({0, row});
  const float* zRow = state.z.data() + first;
  const __m256 zero = _mm256_setzero_ps();
  const __m256 nd = _mm256_set1_ps(state.nodata);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 level = _mm256_set1_ps(9e-5f);
  const __m256 near = _mm256_set1_ps(2e-5f);
  alignas(32) int32_t choices[8];
  int32_t col = 1;
  for (; col + 7 <= state.ncols; col += 8) {
    const float* c = zRow + col;
    const __m256 raw = _mm256_loadu_ps(c);
    const int skip = _mm256_movemask_ps(
        _mm256_or_ps(_mm256_cmp_ps(raw, zero, _CMP_EQ_OQ), _mm256_cmp_ps(raw, nd, _CMP_EQ_OQ)));
    if (skip == 0xff) continue;
    const __m256 z = _mm256_and_ps(raw, magnitude);
    __m256 best = _mm256_set1_ps(-999.0f);
    __m256 choice = zero;  // the codes' bits
    __m256 special = zero;
    for (int32_t k = 1; k <= 8; ++k) {
      const __m256 v = _mm256_loadu_ps(c + state.step[static_cast<size_t>(k - 1)]);
      special = _mm256_or_ps(special, _mm256_cmp_ps(v, zero, _CMP_EQ_OQ));
      const __m256 w = _mm256_and_ps(v, magnitude);
      const __m256 same = _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(w, z), magnitude), level, _CMP_LT_OS);
      const __m256 lower = _mm256_andnot_ps(_mm256_or_ps(same, _mm256_cmp_ps(w, z, _CMP_GT_OS)),
                                            _mm256_cmp_ps(v, nd, _CMP_NEQ_UQ));
      const __m256 s = _mm256_div_ps(_mm256_sub_ps(z, w), _mm256_set1_ps(D8Length(k)));
      const __m256 better = _mm256_and_ps(lower, _mm256_cmp_ps(s, best, _CMP_GT_OS));
      const __m256 tie = _mm256_or_ps(
          _mm256_cmp_ps(s, best, _CMP_EQ_OQ),
          _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(s, best), magnitude), _mm256_mul_ps(near, _mm256_max_ps(s, best)),
                        _CMP_LE_OS));
      special = _mm256_or_ps(special, _mm256_andnot_ps(better, _mm256_and_ps(lower, tie)));
      choice = _mm256_or_ps(_mm256_and_ps(better, _mm256_castsi256_ps(_mm256_set1_epi32(k))),
                            _mm256_andnot_ps(better, choice));
      best = _mm256_or_ps(_mm256_and_ps(better, s), _mm256_andnot_ps(better, best));
    }
    _mm256_store_ps(reinterpret_cast<float*>(choices), choice);
    StoreLaneCodes(state, {col, row}, 8, skip, _mm256_movemask_ps(special), choices, sides);
  }
  return col;
}
#endif

void WorkCodesOfRow(DrainState& state, int32_t row, std::vector<CellIndex>& sides, bool lanes) {
  const CellIndex first = state.Index({0, row});
  const float* zRow = state.z.data() + first;
  const float nodata = state.nodata;
  int32_t col = 1;
#if defined(__x86_64__) && defined(__GNUC__)
  if (lanes && WideLanes()) col = WorkCodesOfRowWide(state, row, sides);
#endif
#if defined(__SSE2__)
  if (lanes) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 nd = _mm_set1_ps(nodata);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 level = _mm_set1_ps(9e-5f);
    const __m128 near = _mm_set1_ps(2e-5f);
    alignas(16) int32_t choices[4];
    for (; col + 3 <= state.ncols; col += 4) {
      const float* c = zRow + col;
      const __m128 raw = _mm_loadu_ps(c);
      const int skip = _mm_movemask_ps(_mm_or_ps(_mm_cmpeq_ps(raw, zero), _mm_cmpeq_ps(raw, nd)));
      if (skip == 0xf) continue;
      const __m128 z = _mm_and_ps(raw, magnitude);
      __m128 best = _mm_set1_ps(-999.0f);
      __m128i choice = _mm_setzero_si128();
      __m128 special = zero;  // beside an outlet, or a drop nearly tied
      for (int32_t k = 1; k <= 8; ++k) {
        const __m128 v = _mm_loadu_ps(c + state.step[static_cast<size_t>(k - 1)]);
        special = _mm_or_ps(special, _mm_cmpeq_ps(v, zero));
        const __m128 w = _mm_and_ps(v, magnitude);
        const __m128 same = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(w, z), magnitude), level);
        const __m128 lower = _mm_andnot_ps(_mm_or_ps(same, _mm_cmpgt_ps(w, z)), _mm_cmpneq_ps(v, nd));
        const __m128 s = _mm_div_ps(_mm_sub_ps(z, w), _mm_set1_ps(D8Length(k)));
        const __m128 better = _mm_and_ps(lower, _mm_cmpgt_ps(s, best));
        const __m128 tie = _mm_or_ps(
            _mm_cmpeq_ps(s, best),
            _mm_cmple_ps(_mm_and_ps(_mm_sub_ps(s, best), magnitude), _mm_mul_ps(near, _mm_max_ps(s, best))));
        special = _mm_or_ps(special, _mm_andnot_ps(better, _mm_and_ps(lower, tie)));
        const __m128i take = _mm_castps_si128(better);
        choice = _mm_or_si128(_mm_and_si128(take, _mm_set1_epi32(k)), _mm_andnot_si128(take, choice));
        best = _mm_or_ps(_mm_and_ps(better, s), _mm_andnot_ps(better, best));
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(choices), choice);
      StoreLaneCodes(state, {col, row}, 4, skip, _mm_movemask_ps(special), choices, sides);
    }
  }
#else
  (void)lanes;
#endif
  for (; col <= state.ncols; ++col) {
    const float z = zRow[col];
    if (z == 0.0f || z == nodata) continue;
    WorkCodeOfCell(state, {col, row}, sides, !lanes);
  }
}

// Cells next to an outlet start painted and point into it; every other data
// cell points to its downhill neighbour (when it has one). With existing
// directions, cells keep theirs and start painted. Without them every data
// cell is looked at, so the cells beside an outlet are listed in `sides` on
// the way (row order); with them `sides` is left alone.
void AssignWorkCodes(DrainState& state, bool useExisting, std::vector<CellIndex>& sides) {
  DEM_type& dem = state.dem;
  // Work mode with kept directions in memory: the kept cells take their
  // codes, then the others are coded as without them, among neighbours
  // without a kept direction; `sides` is then left to OutletSides.
  if (useExisting && state.work) state.keptAspect.Bind(dem.aspect);
  if (state.keptAspect.Bound()) {
    state.keptAspectNodata = GetNodataR4(dem.aspect);
    TakeKeptCodes(state);
  } else if (useExisting) {
    EachCell(state.elev, [&](GridCell cell) {
      const float a = ExtractR4ValueColRow(dem.aspect, cell.col, cell.row);
      if (!(a >= 0.0f)) return;
      const int32_t code = NearestD8Code(a);
      if (code < 1) return;
      const CellIndex i = state.Index(cell);
      state.SetCode(i, code);
      state.SetZ(i, -std::fabs(state.Z(i)));
      state.keptAhead[static_cast<size_t>(i)] = 1;
    });
  }
  if ((useExisting && !state.keptAspect.Bound()) || !state.work) {
    EachCell(state.elev, [&](GridCell cell) {
      const CellIndex i = state.Index(cell);
      const float z = state.Z(i);
      if (z == 0.0f || !state.IsData(z)) return;
      if (useExisting && !(z > 0.0f && ExtractR4ValueColRow(dem.aspect, cell.col, cell.row) < 0.0f)) return;
      const std::array<float, 8> around = state.Neighbours(i);
      const int32_t f = OutletCode(around);
      if (f != 0) {
        if (!useExisting) sides.push_back(i);
        state.SetZ(i, -std::fabs(z));
        state.SetCode(i, f);
      } else {
        state.SetCode(i, DownhillCode(state, i, z, around, useExisting));
      }
    });
    return;
  }
  // Work mode: every cell reads its neighbours in place (the ring around
  // the grid is nodata). A cell beside an outlet is negated as it is coded,
  // which a later neighbour can tell only when the negated value is the
  // nodata value; short of such a value the rows are independent, and are
  // coded in bands on all threads, `sides` gathered band by band in row
  // order. Otherwise one thread codes them in row order.
  const float nodata = state.nodata;
  bool ordered = false;
  if (nodata != 0.0f) {
    const float flipped = -nodata;
    const float* z = state.z.data();
    const auto cells = static_cast<int64_t>(state.z.size());
#pragma omp parallel for schedule(static) reduction(|| : ordered)
    for (int64_t i = 0; i < cells; ++i) ordered = ordered || z[i] == flipped;
  }
  ordered = ordered || state.dem.plan.onDisk;  // ties read the plan curvature cell by cell
  if (ordered) {
    for (int32_t row = 1; row <= state.nrows; ++row) WorkCodesOfRow(state, row, sides, false);
    state.keptAspect = {};
    return;
  }
  const std::vector<CellIndex> found = window_pass::GatherRows<CellIndex>(
      1, state.nrows, true, [&](int32_t row, std::vector<CellIndex>& mine) { WorkCodesOfRow(state, row, mine, true); });
  sides.insert(sides.end(), found.begin(), found.end());
  for (const CellIndex i : sides) state.z[static_cast<size_t>(i)] = -std::fabs(state.z[static_cast<size_t>(i)]);
  state.keptAspect = {};
}

// Whether a cell is one OutletSides lists.
bool IsOutletSide(DrainState& state, CellIndex i) {
  const float z = state.Z(i);
  if (z == 0.0f || !state.IsData(z)) return false;
  const std::array<float, 8> around = state.Neighbours(i);
  if (OutletCode(around) == 0) return false;
  return !(state.KeptAhead(i) && around[static_cast<size_t>(state.CodeSize(i) - 1)] != 0.0f);
}

// The data cells that drain straight into an outlet, in row order: every
// cell beside one but a kept cell whose kept direction leads elsewhere (its
// flow goes that way, and drains only if that way does). Painting and
// carving never make or remove an outlet, so the list holds for the whole
// run.
std::vector<CellIndex> OutletSides(DrainState& state) {
  std::vector<CellIndex> sides;
  if (state.work) {
    // Each row on its own, gathered in row order; only cells next to a 0
    // (an outlet, or the ring when the nodata value is 0) are looked at.
    return window_pass::GatherRows<CellIndex>(1, state.nrows, true, [&](int32_t row, std::vector<CellIndex>& mine) {
      const float* above = state.z.data() + state.Index({0, row - 1});
      const float* here = above + state.width;
      const float* below = here + state.width;
      const auto zeroAt = [&](int32_t c) { return above[c] == 0.0f || here[c] == 0.0f || below[c] == 0.0f; };
      bool near = zeroAt(0) || zeroAt(1);
      for (int32_t col = 1; col <= state.ncols; ++col) {
        near = near || zeroAt(col + 1);
        if (near && IsOutletSide(state, state.Index({col, row}))) mine.push_back(state.Index({col, row}));
        near = zeroAt(col) || zeroAt(col + 1);
      }
    });
  }
  EachCell(state.elev, [&](GridCell cell) {
    const CellIndex i = state.Index(cell);
    if (IsOutletSide(state, i)) sides.push_back(i);
  });
  return sides;
}

void PaintFromOutlets(DrainState& state, const std::vector<CellIndex>& sides) {
  state.edge.clear();
  for (const CellIndex cell : sides) {
    paint(state, cell);
    if (state.paintFailed) return;
  }
  pushEdge(state);
}

// The debug raster shows 1 for drained cells and 0 for the others.
void ClearUndrainedMarks(R4Grid_type& drained) {
  EachCell(drained, [&](GridCell cell) {
    if (ExtractR4ValueColRow(drained, cell.col, cell.row) == kUndrainedMark) {
      SetR4CellColRow(drained, cell.col, cell.row, 0.0f);
    }
  });
}

// Debug rasters of a failed check go to the scratch folder.
void WriteFailureRasters(DrainState& state, R4Grid_type& drained) {
  if (!DebugDEM() || !ScratchPathIsSet()) return;
  const std::string folder = ScratchPath();
  WritefltR4(drained, folder + "drained");
  WritefltI4(state.codes, folder + "d8drained");
  WritefltR4(state.elev, folder + "demdrained");
}

// Why the flow of an undrained cell never reaches an outlet when kept
// directions are to blame, else "": one walk along the codes from it, made
// only once the check has failed. Carving drains every closed depression
// that borders a cell known to drain, so a depression still undrained is
// ringed by cells without data and kept cells whose flow never reaches an
// outlet; and a loop of kept cells cannot be opened without changing one.
std::string KeptDirectionsReason(DrainState& state, GridCell start) {
  if (state.keptAhead.empty()) return "";
  const auto at = [&](CellIndex i) {
    const GridCell c = state.Cell(i);
    return FreeFormat(c.col) + FreeFormat(c.row);
  };
  CellIndex cell = state.Index(start);
  bool kept = false;
  const int64_t cells = static_cast<int64_t>(state.ncols) * state.nrows;
  for (int64_t steps = 0; steps <= cells; ++steps) {
    kept = kept || state.KeptAhead(cell);
    const int32_t code = state.CodeSize(cell);
    if (code == 0) {
      if (!state.Unpainted(state.Z(cell))) return "";
      return "Its flow ends at" + at(cell) +
             " in a closed depression ringed only by cells without data and by kept directions that never reach "
             "an outlet";
    }
    const CellIndex next = state.Neighbour(cell, code);
    if (!state.InGrid(next) || !state.IsData(state.Z(next))) return "";
    cell = next;
  }
  // More steps than cells: `cell` lies on a loop, named by its first cell
  // in row order.
  if (!kept) return "";
  CellIndex on = cell, first = cell;
  do {
    if (!state.KeptAhead(on)) return "";
    first = std::min(first, on);
    on = state.Neighbour(on, state.CodeSize(on));
  } while (on != cell);
  return "Its flow goes round a loop of kept directions through" + at(first);
}

void ReportUndrained(DrainState& state, GridCell cell) {
  double x = 0.0, y = 0.0;
  state.elev.GetXY(cell.col, cell.row, x, y);
  ErrorRecord record;
  HandleError(record, {.calledFrom = kFloodSource,
                       .custom1 = "Not every cell drains to an outlet",
                       .custom2 = "failure at " + FreeFormat(cell.col) + FreeFormat(cell.row),
                       .custom3 = "x,y: " + FreeFormat(x) + FreeFormat(y),
                       .printNow = false});
  const std::string reason = KeptDirectionsReason(state, cell);
  if (!reason.empty()) AddErrorLine(reason, record);
  PrintErrorMessages(record);
}

// Marks what drains and reports the first data cell that does not.
bool AllCellsDrain(DrainState& state, const std::vector<CellIndex>& sides) {
  WriteMessage("Checking that all cells drain");
  R4Grid_type drained;
  CreateGrid(drained, {.gridTemplate = &state.elev, .nodata = -9999.0f, .initialValue = 0.0f});
  if (drained.status != 0) {
    Report(kFloodSource, "CreateGrid failed for drained");
    return false;
  }
  R4Mask(drained, state.elev);
  markDrained(state, drained, sides);
  for (int32_t row = 1; row <= state.nrows; ++row) {
    for (int32_t col = 1; col <= state.ncols; ++col) {
      const float z = state.Z(state.Index({col, row}));
      if (z == 0.0f || !state.IsData(z)) continue;
      if (ExtractR4ValueColRow(drained, col, row) == kDrainedMark) continue;
      ReportUndrained(state, {col, row});
      ClearUndrainedMarks(drained);
      WriteFailureRasters(state, drained);
      return false;
    }
  }
  DestroyGrid(drained);
  WriteMessage("DEM is fully drained");
  return true;
}

// AllCellsDrain in work mode, on the work codes (made positive) and their
// inflow bits: the same answers and report, the debug rasters made only when
// a check fails.
bool AllWorkCellsDrain(DrainState& state, const std::vector<CellIndex>& sides) {
  WriteMessage("Checking that all cells drain");
  // One bit a cell of the widened grid, set for a cell the walk below may
  // not enter: the ring, cells holding the nodata value (not NaN: masked
  // off, as the mask of the elevations does to an elevation-shaped grid),
  // and every cell found to drain. A data cell drains when its bit is set.
  // (A bit a cell keeps the walk's reads within a grid a thirty-second the
  // size of the elevations.)
  const auto cells = static_cast<int64_t>(state.z.size());
  std::vector<uint64_t> closed;
  try {
    closed.resize(static_cast<size_t>(cells / 64 + 1));
  } catch (const std::bad_alloc&) {
    Report(kFloodSource, "CreateGrid failed for drained");
    return false;
  }
  auto masked = [&](GridCell c) {
    const float raw = state.elev.cell(c.col, c.row);
    return state.z[static_cast<size_t>(state.Index(c))] == state.nodata && raw == raw;
  };
  const auto words = static_cast<int64_t>(closed.size());
#pragma omp parallel for schedule(static)
  for (int64_t w = 0; w < words; ++w) {
    const int64_t first = w * 64, last = std::min(first + 64, cells);
    const float* z = state.z.data() + first;
    // The cells holding the nodata value, a bit each; only they can be closed.
    uint64_t candidates = 0;
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128 nd = _mm_set1_ps(state.nodata);
    for (; first + i + 4 <= last; i += 4) {
      candidates |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(z + i), nd))) << i;
    }
#endif
    for (; first + i < last; ++i) candidates |= static_cast<uint64_t>(z[i] == state.nodata) << i;
    uint64_t bits = 0;
    for (; candidates != 0; candidates &= candidates - 1) {
      const int k = std::countr_zero(candidates);
      const GridCell c = state.Cell(first + k);
      const bool ring = c.row < 1 || c.row > state.nrows || c.col < 1 || c.col > state.ncols;
      if (ring || masked(c)) bits |= uint64_t{1} << k;
    }
    closed[static_cast<size_t>(w)] = bits;
  }
  for (const CellIndex cell : sides) closed[static_cast<size_t>(cell >> 6)] |= uint64_t{1} << (cell & 63);
  // A cell drains when its chain of codes reaches a cell beside an outlet
  // through open cells (a chain that meets a masked cell, a cell without a
  // code or the ring, or loops, does not): the cells that drain are those
  // reached upstream from the cells beside an outlet along the inflow bits,
  // never entering a closed cell. A chain never branches downstream, so
  // every open cell is reached from one cell only and walks from different
  // cells never meet: threads share them out (their bits set word-wise
  // atomically, as neighbours share words), and a walk whose list of cells
  // to go grows long (a large basin) hands the older half, nearest its
  // outlet, to another thread. Cells never reached stay open: undrained.
  constexpr size_t kHandOver = 2048;
  const bool shared = omp_get_max_threads() > 1;
  struct Walk {
    DrainState& state;
    std::vector<uint64_t>& closed;
    bool shared;
    // Closes cell n; false when it was closed already.
    bool Close(CellIndex n) const {
      uint64_t& word = closed[static_cast<size_t>(n >> 6)];
      const uint64_t bit = uint64_t{1} << (n & 63);
      if (shared) return (std::atomic_ref<uint64_t>(word).fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
      if ((word & bit) != 0) return false;
      word |= bit;
      return true;
    }
    void operator()(std::vector<CellIndex> stack) const {
      while (!stack.empty()) {
        const CellIndex cell = stack.back();
        stack.pop_back();
        for (uint32_t into = state.inflow[static_cast<size_t>(cell)]; into != 0; into &= into - 1) {
          const CellIndex n = cell + state.step[static_cast<size_t>(std::countr_zero(into))];
          if (!Close(n)) continue;
          stack.push_back(n);
          // Cells below the top of the list wait a while: their inflow
          // bits are asked for now.
          __builtin_prefetch(state.inflow.data() + n);
        }
        if (shared && stack.size() >= kHandOver) {
          const auto half = static_cast<std::ptrdiff_t>(stack.size() / 2);
          std::vector<CellIndex> older(stack.begin(), stack.begin() + half);
          stack.erase(stack.begin(), stack.begin() + half);
          const Walk& walk = *this;
#pragma omp task firstprivate(older)
          walk(std::move(older));
        }
      }
    }
  };
  const Walk walk{state, closed, shared};
  constexpr size_t kSidesATask = 64;
  if (!shared) {
    walk(std::vector<CellIndex>(sides.begin(), sides.end()));
  } else {
#pragma omp parallel
#pragma omp single
    for (size_t s = 0; s < sides.size(); s += kSidesATask) {
      const auto from = static_cast<std::ptrdiff_t>(s);
      const auto to = static_cast<std::ptrdiff_t>(std::min(sides.size(), s + kSidesATask));
#pragma omp task
      walk(std::vector<CellIndex>(sides.begin() + from, sides.begin() + to));
    }
  }
  auto drains = [&](CellIndex i) { return ((closed[static_cast<size_t>(i >> 6)] >> (i & 63)) & 1u) != 0; };
  // The first data cell in row order that does not drain, looked for in
  // bands of rows.
  int32_t firstRow = state.nrows + 1;
#pragma omp parallel for schedule(static) reduction(min : firstRow)
  for (int32_t row = 1; row <= state.nrows; ++row) {
    if (row >= firstRow) continue;
    const CellIndex first = state.Index({0, row});
    for (int32_t col = 1; col <= state.ncols; ++col) {
      const auto i = static_cast<size_t>(first + col);
      const float z = state.z[i];
      if (z == 0.0f || !state.IsData(z) || drains(first + col)) continue;
      firstRow = row;
      break;
    }
  }
  for (int32_t row = firstRow; row <= state.nrows; ++row) {
    for (int32_t col = 1; col <= state.ncols; ++col) {
      const CellIndex i = state.Index({col, row});
      const float z = state.z[static_cast<size_t>(i)];
      if (z == 0.0f || !state.IsData(z) || drains(i)) continue;
      ReportUndrained(state, {col, row});
      if (DebugDEM() && ScratchPathIsSet()) {
        R4Grid_type drained;
        CreateGrid(drained, {.gridTemplate = &state.elev, .nodata = -9999.0f, .initialValue = 0.0f});
        if (drained.status != 0) return false;
        EachCell(drained, [&](GridCell c) {
          if (masked(c)) {
            SetR4CellColRow(drained, c.col, c.row, -9999.0f);
          } else if (drains(state.Index(c))) {
            SetR4CellColRow(drained, c.col, c.row, 1.0f);
          }
        });
        state.StoreElevations();
        if (state.StoreCodes()) WriteFailureRasters(state, drained);
      }
      return false;
    }
  }
  WriteMessage("DEM is fully drained");
  return true;
}

}  // namespace

int32_t FlatNeighbour(DEM_type& dem, int32_t col, int32_t row) {
  for (int32_t k : kOutletSearch) {
    const GridCell n = D8Neighbour({col, row}, k);
    if (ExtractR4ValueColRow(dem.elev, n.col, n.row) == 0.0f) return k;
  }
  return 0;
}

int32_t PassagesCarved() { return lastPassagesCarved; }

bool DrainState::StartKept() {
  try {
    keptAhead.assign(static_cast<size_t>((static_cast<int64_t>(nrows) + 2) * width), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool DrainState::StartWork() {
  if (elev.onDisk || !elev.hasValues()) return false;
  try {
    const auto cells = static_cast<size_t>((static_cast<int64_t>(nrows) + 2) * width);
    z.resize(cells);
    code.resize(cells);
    inflow.resize(cells);
  } catch (const std::bad_alloc&) {
    WorkVector<float>().swap(z);
    WorkVector<int8_t>().swap(code);
    WorkVector<uint8_t>().swap(inflow);
    return false;
  }
  // Every widened row written once, rows apart: the ring nodata and code 0.
#pragma omp parallel for schedule(static)
  for (int32_t row = 0; row <= nrows + 1; ++row) {
    float* out = z.data() + Index({0, row});
    std::fill_n(code.data() + Index({0, row}), width, int8_t{0});
    std::fill_n(inflow.data() + Index({0, row}), width, uint8_t{0});
    if (row == 0 || row == nrows + 1) {
      std::fill_n(out, width, nodata);
      continue;
    }
    const float* in = &elev.cell(1, row);
    out[0] = nodata;
    for (int32_t col = 0; col < ncols; ++col) out[col + 1] = in[col] != in[col] ? nodata : in[col];
    out[width - 1] = nodata;
  }
  work = true;
  return true;
}

void DrainState::StoreElevations() {
  if (!work || z.empty()) return;
#pragma omp parallel for schedule(static)
  for (int32_t row = 1; row <= nrows; ++row) {
    float* out = &elev.cell(1, row);
    const float* in = z.data() + Index({1, row});
    for (int32_t col = 0; col < ncols; ++col) {
      if (out[col] == out[col]) out[col] = in[col];  // a NaN cell was never changed
    }
  }
}

void DrainState::BuildInflow() {
  // Each cell gathers its own bits from its neighbours' codes: rows apart.
#pragma omp parallel for schedule(static)
  for (int32_t row = 1; row <= nrows; ++row) {
    const CellIndex first = Index({0, row});
    int32_t col = 1;
#if defined(__SSE2__)
    // Sixteen cells at a time: a neighbour's code of either sign matched
    // byte by byte.
    for (; col + 15 <= ncols; col += 16) {
      const int8_t* at = code.data() + first + col;
      __m128i bits = _mm_setzero_si128();
      for (int32_t k = 1; k <= 8; ++k) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + step[static_cast<size_t>(k - 1)]));
        const __m128i match = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(D8Back(k)))),
                                           _mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(-D8Back(k)))));
        bits = _mm_or_si128(bits, _mm_and_si128(match, _mm_set1_epi8(static_cast<char>(1u << (k - 1)))));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(inflow.data() + first + col), bits);
    }
#endif
    for (; col <= ncols; ++col) {
      const int8_t* around = code.data() + first + col;
      uint32_t bits = 0;
      for (int32_t k = 1; k <= 8; ++k) {
        const int32_t c = around[step[static_cast<size_t>(k - 1)]];
        bits |= static_cast<uint32_t>(c == D8Back(k) || c == -D8Back(k)) << (k - 1);
      }
      inflow[static_cast<size_t>(first + col)] = static_cast<uint8_t>(bits);
    }
  }
}

bool DrainState::StoreCodes() {
  CreateGrid(codes, {.gridTemplate = &elev, .initialValue = 0.0f});
  if (codes.status != 0) {
    Report(kFloodSource, "CreateGrid failed for D8");
    return false;
  }
#pragma omp parallel for schedule(static)
  for (int32_t row = 1; row <= nrows; ++row) {
    int32_t* out = &codes.cell(1, row);
    const int8_t* in = code.data() + Index({1, row});
    for (int32_t col = 0; col < ncols; ++col) out[col] = in[col];
  }
  return true;
}

bool DrainState::CreateCodes() {
  CreateGrid(codes, {.gridTemplate = &elev, .initialValue = 0.0f});
  if (codes.status != 0) {
    Report(kFloodSource, "CreateGrid failed for D8");
    return false;
  }
  return true;
}

void pushEdge(DrainState& state) {
  const std::vector<CellIndex>& edge = state.edge;
  for (size_t e = 0; e < edge.size(); ++e) {
    const CellIndex cell = edge[e];
    if (state.work && e + 8 < edge.size()) state.Prefetch(edge[e + 8]);
    if (state.BordersUnpainted(cell)) state.HeapInsert(cell, std::fabs(state.Z(cell)));
  }
}

void markDrained(DrainState& state, R4Grid_type& drained, const std::vector<CellIndex>& sides) {
  CellView<float> marks;
  marks.Bind(drained);
  auto markOf = [&](GridCell c) {
    return marks.Bound() ? marks.At(c) : ExtractR4ValueColRow(drained, c.col, c.row);
  };
  auto mark = [&](GridCell c, float value) {
    if (marks.Bound()) {
      marks.At(c) = value;
    } else {
      SetR4CellColRow(drained, c.col, c.row, value);
    }
  };
  for (const CellIndex cell : sides) mark(state.Cell(cell), kDrainedMark);
  // Each cell's chain is walked down only until it meets a cell already
  // settled, and every cell on the way takes the answer: each cell is walked
  // once. Cells on the walk hold kUndrainedMark meanwhile, so a chain that
  // loops back into itself ends there, undrained.
  std::vector<GridCell> path;
  for (int32_t row = 1; row <= state.nrows; ++row) {
    for (int32_t col = 1; col <= state.ncols; ++col) {
      path.clear();
      GridCell cell{col, row};
      float answer = kUndrainedMark;
      while (true) {
        const float m = markOf(cell);
        if (m != 0.0f) {
          answer = m == kDrainedMark ? kDrainedMark : kUndrainedMark;
          break;
        }
        mark(cell, kUndrainedMark);
        path.push_back(cell);
        const int32_t code = state.Code(state.Index(cell));
        if (code < 1 || code > 8) break;
        cell = D8Neighbour(cell, code);
        if (!IsInGrid(state.elev, cell.col, cell.row)) break;
      }
      for (const GridCell p : path) mark(p, answer);
    }
  }
}

void Flood(DEM_type& dem, const KeptDirections* kept) { FloodKeepingCodes(dem, nullptr, kept); }

namespace {

// Work mode: the codes of every cell made positive, except a value equal to
// the nodata of the codes' grid, as on that grid.
void MakeWorkCodesPositive(DrainState& state) {
  const int32_t nd = RealToInteger<int32_t>(state.elev.nodata, -9999);
  int8_t* code = state.code.data();
  const auto cells = static_cast<int64_t>(state.code.size());
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < cells; ++i) {
    if (code[i] < 0 && code[i] != nd) code[i] = static_cast<int8_t>(-code[i]);
  }
}

// Writes the work elevations back to the DEM however Flood ends.
struct StoreOnExit {
  DrainState& state;
  ~StoreOnExit() { state.StoreElevations(); }
};

}  // namespace

void FloodKeepingCodes(DEM_type& dem, I4Grid_type* codesOut, const KeptDirections* kept) {
  dem.status = -1;
  if (dem.elev.onDisk) {
    dem.elev.SetCellAccess();
    if (dem.elev.status != 0) {
      Report(kFloodSource, "elev%setCellAccess failed");
      return;
    }
  }
  DrainState state(dem);
  state.StartWork();
  StoreOnExit store{state};
  if (!HasOutlet(state)) {
    Report(kFloodSource, "The DEM has no outlet (no cell of elevation 0), so nothing can drain");
    return;
  }
  const bool useExisting = kept != nullptr;
  if (!FillOneCellPits(state, useExisting)) return;

  if (!hasDataR4(dem.plan)) {
    dem.GetPlan();
    if (dem.status != 0) {
      Report(kFloodSource, "Plan curvature file not found");
      return;
    }
    dem.status = -1;
    Debug("Read existing plan curvature file");
  }

  WriteMessage("Flooding DEM");
  if (!state.work && !state.CreateCodes()) return;
  Debug("CreateGrid for D8");
  std::vector<CellIndex> sides;
  if (useExisting && !state.StartKept()) {
    Report({.code = 200, .calledFrom = kFloodSource, .objectName = "kept directions"});
    return;
  }
  AssignWorkCodes(state, useExisting, sides);
  if (state.work) state.BuildInflow();
  if (useExisting) sides = OutletSides(state);
  PaintFromOutlets(state, sides);

  CarveDepressions(state);
  lastPassagesCarved = state.passagesCarved;
  if (state.work) {
    MakeWorkCodesPositive(state);
  } else {
    SetPositiveI4(state.codes);
  }
  state.edge = {};
  state.ring = {};
  state.hold = {};
  state.members = {};
  state.HeapClear();
  // A painting that ran out of memory leaves cells unmarked: no check can
  // pass it as drained.
  if (state.paintFailed) return;

  if (!(state.work ? AllWorkCellsDrain(state, sides) : AllCellsDrain(state, sides))) {
    dem.status = -1;
    return;
  }
  WorkVector<uint8_t>().swap(state.inflow);
  state.keptAhead = {};
  if (state.work) {
    state.StoreElevations();
    WorkVector<float>().swap(state.z);
    if (codesOut != nullptr && !state.StoreCodes()) return;
  }
  if (codesOut != nullptr) {
    *codesOut = std::move(state.codes);
  } else {
    DestroyGrid(state.codes);
    Debug("DestroyGrid for D8");
  }
  WriteMessage("Drainage passages carved: ", {.i4Value = state.passagesCarved});
  WriteFreeLine(kScreenUnit, std::string(45, '-'));
  dem.status = 0;
}

}  // namespace stormreach
