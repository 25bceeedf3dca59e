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
// All grid access goes through the cell accessors, so the grids may live in
// scratch files.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dem/conditioning/min_heap.h"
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

struct DrainState {
  explicit DrainState(DEM_type& d) : dem(d), elev(d.elev), nodata(GetNodataR4(d.elev)) {}
  DrainState(const DrainState&) = delete;
  DrainState& operator=(const DrainState&) = delete;

  DEM_type& dem;
  R4Grid_type& elev;
  float nodata;
  I4Grid_type codes;            // the D8 work grid, on the DEM's header
  std::vector<GridCell> edge;   // painted cells, in the order painted
  MinHeapType heap;             // border cells of the painted area
  ErrorRecord errors;
  int32_t passagesCarved = 0;
  bool paintFailed = false;  // a ring could not grow: the painting is incomplete

  CellView<float> elevView;
  CellView<int32_t> codeView;
  int32_t codeOutside = 0;

  // Binds the direct views to the grids held in memory; call again after
  // the work grid is created or replaced.
  void Bind() {
    elevView.Bind(elev);
    codeView.Bind(codes);
    codeOutside = GetNodataI4(codes);
  }
  float Z(GridCell c) {
    if (!elevView.Bound()) return ExtractR4ValueColRow(elev, c.col, c.row);
    if (!elevView.Inside(c)) return nodata;
    const float v = elevView.At(c);
    return v != v ? nodata : v;
  }
  void SetZ(GridCell c, float v) {
    if (elevView.Bound() && elevView.Inside(c)) {
      elevView.At(c) = v;
    } else {
      SetR4CellColRow(elev, c.col, c.row, v);
    }
  }
  // The values of the eight neighbours, by code, as Z reads them.
  std::array<float, 8> Neighbours(GridCell cell) {
    std::array<float, 8> around;
    if (elevView.Bound() && cell.col > 1 && cell.row > 1 && static_cast<uint32_t>(cell.col) < elevView.ncols &&
        static_cast<uint32_t>(cell.row) < elevView.nrows) {
      // Inside the border every neighbour is on the grid: read them in place.
      const float* centre = &elevView.At(cell);
      for (size_t k = 0; k < 8; ++k) {
        const float v = centre[kD8Row[k] * elevView.stride + kD8Col[k]];
        around[k] = v != v ? nodata : v;
      }
      return around;
    }
    for (int32_t k = 1; k <= 8; ++k) around[static_cast<size_t>(k - 1)] = Z(D8Neighbour(cell, k));
    return around;
  }
  int32_t Code(GridCell c) {
    if (!codeView.Bound()) return ExtractI4ValueColRow(codes, c.col, c.row);
    return codeView.Inside(c) ? codeView.At(c) : codeOutside;
  }
  int32_t CodeSize(GridCell c) { return std::abs(Code(c)); }
  void SetCode(GridCell c, int32_t code) {
    if (codeView.Bound() && codeView.Inside(c)) {
      codeView.At(c) = code;
    } else {
      SetI4Cell(codes, c.col, c.row, code);
    }
  }
  bool IsData(float raw) const { return raw != nodata; }
  bool Unpainted(float raw) const { return raw > 0.0f && raw != nodata; }
  bool InGrid(GridCell c) const { return IsInGrid(elev, c.col, c.row); }
};

// Two elevations within 9e-5 of each other count as one level.
inline bool SameLevel(float a, float b) { return std::fabs(a - b) < 9e-5f; }

// Flood, handing the work codes (all positive) to `codesOut` on success
// instead of releasing them; null: released.
void FloodKeepingCodes(DEM_type& dem, I4Grid_type* codesOut);

// Paints the seed and every cell whose work codes lead into it through cells
// not yet painted, ring by ring, appending each to `state.edge` (the seed
// first, a seed painted before is listed again). Flats met on the way are
// gathered and drained (collect_flat). A ring that cannot grow is reported,
// leaves the DEM's status -1 and sets `paintFailed`.
void paint(DrainState& state, GridCell seed);

// Gathers the flat of the painted cell `seed`: every cell connected to it at
// its level (within 9e-5, the seed's level throughout) whose code is not yet
// negative. Members leave with their codes negated; members that had none
// are drained across the flat (drain_flat).
void collect_flat(DrainState& state, GridCell seed);

// Gives every member of a gathered flat whose code is 0 a negated code toward
// a member of smaller drained value (distance to the draining members counted
// twice, plus distance from higher terrain). A member that cannot be drained
// keeps 0 and is reported ("unable to drain flat").
void drain_flat(DrainState& state, const std::vector<GridCell>& members);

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
void markDrained(DrainState& state, R4Grid_type& drained, const std::vector<GridCell>& sides);

// The carving stage: takes border cells from the heap lowest first and cuts a
// passage from each into the unpainted neighbour it drops into most steeply,
// then paints from the passage's end, until the heap is empty.
void CarveDepressions(DrainState& state);

// The code of the unpainted neighbour the spill cell drops into most steeply
// (the least steep rise when all lie higher); a later side neighbour of
// nearly the same drop replaces a diagonal choice. 0 when there is none.
int32_t EntryCode(DrainState& state, GridCell spill);

// Cuts one passage: reverses the work codes from `entry` down to the bottom of
// its depression, sets that chain to the bottom's level, and lowers `spill`
// and the cells below it to the carve level while they lie higher. Returns the
// cell where the lowering stopped (painting starts there).
GridCell carve(DrainState& state, GridCell spill, GridCell entry);

}  // namespace stormreach
