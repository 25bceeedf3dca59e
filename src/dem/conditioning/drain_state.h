// The work state of one draining run (Flood) and the routines that share it:
// upstream painting with its flats, the edge pushes, the drainage check and
// the carving of passages out of closed depressions. Flood (draining.h) is
// the entry point; this header exists so that each stage can also be run on
// a hand-made state.
//
// Elevations carry the painting in their sign: a positive value is a cell not
// yet known to drain, a negative one a painted cell (its elevation is the
// magnitude), exactly 0 an outlet. A raw value equal to the grid's nodata is
// no cell at all: it is never painted, entered, coded or carved.
//
// Work codes are D8 codes (1 east, counter-clockwise to 8 south-east; 0
// none); a flat gathered by the painting holds its members' codes negated
// until the carving stage ends, so every walk along codes takes magnitudes.
// A DEM held in memory is drained on a work copy of its elevations and a
// byte grid of codes (work mode); one in a scratch file through the cell
// accessors of its grids, so nothing of its size is held in memory.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "dem/conditioning/kept_state.h"
#include "dem/conditioning/min_heap.h"
#include "dem/conditioning/work_memory.h"
#include "dem/dem_type.h"
#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"
#include "grid/window_access.h"

namespace stormreach {

inline constexpr char kFloodSource[] = "Flood in DEM_Module";

// Steps, back codes and lengths of the D8 codes, indexed by code - 1.
inline constexpr std::array<int32_t, 8> kD8Col = ColSteps(kD8Codes);
inline constexpr std::array<int32_t, 8> kD8Row = RowSteps(kD8Codes);
inline constexpr std::array<int32_t, 8> kD8Back = [] {
  std::array<int32_t, 8> back{};
  for (int32_t k = 1; k <= 8; ++k) back[static_cast<size_t>(k - 1)] = OppositeCode(kD8Codes, k);
  return back;
}();
inline constexpr std::array<float, 8> kD8Length = [] {
  std::array<float, 8> length{};
  for (int32_t k = 1; k <= 8; ++k) length[static_cast<size_t>(k - 1)] = StepLengthR4(ToCompass(kD8Codes, k));
  return length;
}();

inline GridCell D8Neighbour(GridCell cell, int32_t code) {
  return {cell.col + kD8Col[static_cast<size_t>(code - 1)],
          cell.row + kD8Row[static_cast<size_t>(code - 1)]};
}
// The code that a neighbour reached by `code` holds when it drains back.
inline int32_t D8Back(int32_t code) { return kD8Back[static_cast<size_t>(code - 1)]; }
inline float D8Length(int32_t code) { return kD8Length[static_cast<size_t>(code - 1)]; }

// Direct reads and writes of a grid held in memory (cells outside the grid
// read as `outside`); unbound for a grid in a scratch file, whose cells go
// through the cell accessors instead.
template <class T>
struct CellView {
  T* origin = nullptr;  // cell (0, 0) of the values in memory
  int64_t stride = 0;
  uint32_t ncols = 0, nrows = 0;

  void Bind(TypedGrid<T>& grid) {
    origin = grid.onDisk || !grid.hasValues() ? nullptr : grid.data() + grid.index(0, 0);
    stride = grid.rowStride();
    ncols = static_cast<uint32_t>(grid.ncols);
    nrows = static_cast<uint32_t>(grid.nrows);
  }
  bool Bound() const { return origin != nullptr; }
  bool Inside(GridCell c) const {
    return static_cast<uint32_t>(c.col) - 1u < ncols && static_cast<uint32_t>(c.row) - 1u < nrows;
  }
  T& At(GridCell c) const { return origin[static_cast<int64_t>(c.row) * stride + c.col]; }
};

// Cells of a draining run are addressed by their flat position in the grid
// widened by one cell on every side: (col, row) is row * (ncols + 2) + col,
// so every neighbour of a grid cell has a position, and the ring around the
// grid reads as nodata.
using CellIndex = int64_t;

// Two elevations within 9e-5 of each other count as one level.
inline bool SameLevel(float a, float b) { return std::fabs(a - b) < 9e-5f; }

// Buffers of drain_flat kept between flats: a run meets many flats of a few
// cells each, which then cost no allocation.
struct FlatScratch {
  std::vector<int32_t> index;  // 1 + member position over the flat's widened bounding box, else 0
  std::vector<int32_t> place;  // each member's place in `index`
  std::vector<int8_t> kind;    // each member's FlatClass
  std::vector<int32_t> fromHigh, toOutlet, drained, front, next;
};

struct DrainState {
  explicit DrainState(DEM_type& d)
      : dem(d),
        elev(d.elev),
        nodata(GetNodataR4(d.elev)),
        ncols(d.elev.ncols),
        nrows(d.elev.nrows),
        width(static_cast<int64_t>(d.elev.ncols) + 2) {
    for (size_t k = 0; k < 8; ++k) step[k] = kD8Row[k] * width + kD8Col[k];
  }
  DrainState(const DrainState&) = delete;
  DrainState& operator=(const DrainState&) = delete;

  DEM_type& dem;
  R4Grid_type& elev;
  float nodata;
  int32_t ncols, nrows;
  int64_t width;                  // ncols + 2
  std::array<int64_t, 8> step{};  // position offsets of the neighbours, by code - 1
  I4Grid_type codes;              // the D8 work grid on the DEM's header (grids mode)
  std::vector<CellIndex> edge;    // painted cells, in the order painted
  IndexedMinHeap heap;            // border cells of the painted area
  MinHeapType wideHeap;           // the same, for grids too wide for 4-byte positions
  ErrorRecord errors;
  int32_t passagesCarved = 0;
  bool paintFailed = false;  // a ring could not grow: the painting is incomplete

  // Work mode: the elevations (a NaN read as nodata) and the codes held in
  // memory over the widened grid, the ring nodata and code 0. Otherwise
  // (grids mode) every access goes through the cell accessors of `elev` and
  // `codes`, so the grids may live in scratch files.
  WorkVector<float> z;
  WorkVector<int8_t> code;
  // Work mode: bit k - 1 of a cell's byte is set while its neighbour by code
  // k holds a code (either sign) that points back into it, so painting finds
  // the cells draining into a cell without reading its neighbours' codes.
  WorkVector<uint8_t> inflow;
  bool work = false;
  // Kept directions in force: one byte a cell of the widened grid, set for a
  // cell that keeps its direction until the painting first reaches it along
  // the codes. Such a cell starts painted, so only this tells whether its
  // flow is yet known to reach an outlet; the painting then goes on
  // upstream through it and lists it, so closed depressions bordering it
  // get border cells. Empty otherwise.
  std::vector<uint8_t> keptAhead;
  // Work mode while codes are assigned with kept directions in memory: the
  // kept directions (unbound otherwise).
  CellView<float> keptAspect;
  float keptAspectNodata = 0.0f;
  // A kept direction as the cell accessor reads it (a NaN as nodata).
  float KeptAngle(GridCell c) const {
    const float a = keptAspect.At(c);
    return a != a ? keptAspectNodata : a;
  }
  // Rings of the painting and members of a flat, kept between calls.
  std::vector<CellIndex> ring, hold, members;
  FlatScratch flat;

  CellIndex Index(GridCell c) const { return static_cast<int64_t>(c.row) * width + c.col; }
  GridCell Cell(CellIndex i) const {
    return {static_cast<int32_t>(i % width), static_cast<int32_t>(i / width)};
  }
  CellIndex Neighbour(CellIndex i, int32_t code) const { return i + step[static_cast<size_t>(code - 1)]; }
  // The inflow bit a cell with `code` sets in the cell it points to.
  static uint8_t InflowBit(int32_t code) { return static_cast<uint8_t>(1u << (D8Back(code) - 1)); }
  // Work mode: the inflow bits of every cell from the codes.
  void BuildInflow();
  bool NarrowHeap() const { return (static_cast<int64_t>(nrows) + 2) * width <= int64_t{UINT32_MAX}; }

  // Takes the elevations and codes into memory (work mode): the codes start
  // at 0, or at those of `codes` when it holds values. False (grids mode
  // kept) when the memory cannot be had or a grid lives in a scratch file.
  bool StartWork();
  // Work mode: writes the elevations back to the DEM (cells that hold NaN
  // keep it) and releases them.
  void StoreElevations();
  // Work mode: the codes as an I4 grid on the DEM's header in `codes`.
  bool StoreCodes();
  // Grids mode over a new work grid of codes (all 0); false after a report.
  bool CreateCodes();

  float Z(CellIndex i) {
    if (work) return z[static_cast<size_t>(i)];
    const GridCell c = Cell(i);
    return ExtractR4ValueColRow(elev, c.col, c.row);
  }
  void SetZ(CellIndex i, float v) {
    if (work) {
      z[static_cast<size_t>(i)] = v;
    } else {
      const GridCell c = Cell(i);
      SetR4CellColRow(elev, c.col, c.row, v);
    }
  }
  // Work mode: asks for the cache lines of a cell's 3 x 3 window and its
  // inflow bits ahead of their use (a list of cells is walked in order).
  void Prefetch(CellIndex i) const {
    const float* centre = z.data() + i;
    __builtin_prefetch(centre - width - 1);
    __builtin_prefetch(centre - 1);
    __builtin_prefetch(centre + width - 1);
    __builtin_prefetch(inflow.data() + i);
  }
  // The values of the eight neighbours, by code, as Z reads them.
  std::array<float, 8> Neighbours(CellIndex i) {
    std::array<float, 8> around;
    if (work) {
      const float* centre = z.data() + i;
      for (size_t k = 0; k < 8; ++k) around[k] = centre[step[k]];
      return around;
    }
    for (int32_t k = 1; k <= 8; ++k) around[static_cast<size_t>(k - 1)] = Z(Neighbour(i, k));
    return around;
  }
  int32_t Code(CellIndex i) {
    if (work) return code[static_cast<size_t>(i)];
    const GridCell c = Cell(i);
    return ExtractI4ValueColRow(codes, c.col, c.row);
  }
  int32_t CodeSize(CellIndex i) { return std::abs(Code(i)); }
  void SetCode(CellIndex i, int32_t value) {
    if (work) {
      int8_t& c = code[static_cast<size_t>(i)];
      const int32_t before = std::abs(c), after = std::abs(value);
      if (before != after) {
        if (before >= 1 && before <= 8) inflow[static_cast<size_t>(Neighbour(i, before))] &= static_cast<uint8_t>(~InflowBit(before));
        if (after >= 1 && after <= 8) inflow[static_cast<size_t>(Neighbour(i, after))] |= InflowBit(after);
      }
      c = static_cast<int8_t>(value);
    } else {
      const GridCell c = Cell(i);
      SetI4Cell(codes, c.col, c.row, value);
    }
  }
  // Kept directions in force: every cell starts not kept (all 0); false
  // when the memory cannot be had.
  bool StartKept();
  bool KeptAhead(CellIndex i) const { return !keptAhead.empty() && keptAhead[static_cast<size_t>(i)] != 0; }
  // Whether the painting reaches a kept cell for the first time; it is
  // reached from then on.
  bool ReachKept(CellIndex i) {
    if (!KeptAhead(i)) return false;
    keptAhead[static_cast<size_t>(i)] = 0;
    return true;
  }
  bool IsData(float raw) const { return raw != nodata; }
  bool Unpainted(float raw) const { return raw > 0.0f && raw != nodata; }
#if defined(__SSE2__)
  // Work mode: whether a lane test holds for any of the eight neighbours,
  // in three loads of four cells and without a branch per neighbour: the
  // row above from column -1, the cell's row from column -1, the row below
  // from column -2 (so no load passes the last cell of the widened grid).
  template <class Test>
  bool AnyAround(CellIndex i, Test test) const {
    const float* c = z.data() + i;
    auto lanes = [&](const float* p) { return _mm_movemask_ps(test(_mm_loadu_ps(p))); };
    return ((lanes(c - width - 1) & 0b0111) | (lanes(c - 1) & 0b0101) | (lanes(c + width - 2) & 0b1110)) != 0;
  }
#endif
  // Whether any of the eight neighbours is unpainted (Unpainted on each).
  bool BordersUnpainted(CellIndex i) {
#if defined(__SSE2__)
    if (work) {
      const __m128 zero = _mm_setzero_ps(), nd = _mm_set1_ps(nodata);
      return AnyAround(i, [&](__m128 v) { return _mm_and_ps(_mm_cmpgt_ps(v, zero), _mm_cmpneq_ps(v, nd)); });
    }
#endif
    for (const float v : Neighbours(i)) {
      if (Unpainted(v)) return true;
    }
    return false;
  }
  // Whether any of the eight neighbours holds data at the level `level`
  // (SameLevel on its raw value, sign included: an unpainted cell; the
  // lanes take the same difference, magnitude and compare).
  bool LevelAround(CellIndex i, float level) {
#if defined(__SSE2__)
    if (work) {
      const __m128 nd = _mm_set1_ps(nodata), at = _mm_set1_ps(level), near = _mm_set1_ps(9e-5f);
      const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
      return AnyAround(i, [&](__m128 v) {
        return _mm_and_ps(_mm_cmpneq_ps(v, nd), _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(v, at), magnitude), near));
      });
    }
#endif
    for (const float v : Neighbours(i)) {
      if (IsData(v) && SameLevel(v, level)) return true;
    }
    return false;
  }
  bool InGrid(CellIndex i) const {
    const GridCell c = Cell(i);
    return IsInGrid(elev, c.col, c.row);
  }

  void HeapInsert(CellIndex i, float key) {
    if (NarrowHeap()) {
      heap.Insert(static_cast<uint32_t>(i), key);
    } else {
      const GridCell c = Cell(i);
      wideHeap.InsertMinHeap(c.col, c.row, key);
    }
  }
  bool HeapPop(CellIndex& i) {
    if (NarrowHeap()) {
      uint32_t cell = 0;
      if (!heap.Pop(cell)) return false;
      i = cell;
      return true;
    }
    GridCell c;
    if (!wideHeap.PopMinHeap(c.col, c.row)) return false;
    i = Index(c);
    return true;
  }
  void HeapClear() {
    heap.Clear();
    wideHeap.ClearMinHeap();
  }
};


// Flood, handing the work codes (all positive) to `codesOut` on success
// instead of releasing them; null: released. Kept directions in force as
// `kept` says (by default as the run settings say).
void FloodKeepingCodes(DEM_type& dem, I4Grid_type* codesOut,
                       const KeptDirections* kept = KeptDirectionsInSettings());

// Paints the seed and every cell whose work codes lead into it through cells
// not yet painted (or kept cells not yet reached, which stay as they are),
// ring by ring, appending each to `state.edge` (the seed first, a seed
// painted before is listed again). Flats met on the way are
// gathered and drained (collect_flat). A ring that cannot grow is reported,
// leaves the DEM's status -1 and sets `paintFailed`.
void paint(DrainState& state, CellIndex seed);

// Gathers the flat of the painted cell `seed`: every cell connected to it at
// its level (within 9e-5, the seed's level throughout) whose code is not yet
// negative. Members leave with their codes negated; members that had none
// are drained across the flat (drain_flat).
void collect_flat(DrainState& state, CellIndex seed);

// Gives every member of a gathered flat whose code is 0 a negated code toward
// a member of smaller drained value (distance to the draining members counted
// twice, plus distance from higher terrain). A member that cannot be drained
// keeps 0 and is reported ("unable to drain flat").
void drain_flat(DrainState& state, const std::vector<GridCell>& members);
// drain_flat on members given by position.
void DrainFlatMembers(DrainState& state, const std::vector<CellIndex>& members);

// Inserts into the heap, keyed by elevation magnitude, every listed cell that
// borders a cell not yet painted.
void pushEdge(DrainState& state);

// Marks of the drainage check: a data cell of `drained` starts at 0.
inline constexpr float kDrainedMark = 1.0f;
inline constexpr float kUndrainedMark = 2.0f;

// Marks with kDrainedMark in `drained` every listed cell beside an outlet and
// every cell whose chain of work codes leads into one of them through data
// cells (marked 0); every other such cell gets kUndrainedMark. Cells not at 0
// (nodata) stop a chain. Linear time, no recursion: chains of any length.
void markDrained(DrainState& state, R4Grid_type& drained, const std::vector<CellIndex>& sides);

// The carving stage: takes border cells from the heap lowest first and cuts a
// passage from each into the unpainted neighbour it drops into most steeply,
// then paints from the passage's end, until the heap is empty.
void CarveDepressions(DrainState& state);

// The code of the unpainted neighbour the spill cell drops into most steeply
// (the least steep rise when all lie higher); a later side neighbour of
// nearly the same drop replaces a diagonal choice. 0 when there is none.
int32_t EntryCode(DrainState& state, CellIndex spill);

// Cuts one passage: reverses the work codes from `entry` down to the bottom of
// its depression, sets that chain to the bottom's level, and lowers `spill`
// and the cells below it to the carve level while they lie higher. Returns the
// cell where the lowering stopped (painting starts there).
CellIndex carve(DrainState& state, CellIndex spill, CellIndex entry);

}  // namespace stormreach
