// Flow directions across a flat: a connected group of cells at one level that
// still wait for a direction (negated elevation, negative aspect), found from
// one of them that has no lower neighbour.
//
// The whole flat gets its positive elevations back. Rim cells that can flow
// out (to a lower neighbour, or to a level one that already has a direction
// and sends nothing back) point there; every other cell follows the drained
// surface of the flat (flat_gradients.h) toward them. Cells that cannot be
// drained keep their angle and are reported; under the DEM module's debug
// switch the working grids go to the scratch folder.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dem/conditioning/flat_gradients.h"
#include "dem/conditioning/kept_state.h"
#include "dem/dem_type.h"

namespace stormreach {

// A cell as a flat reads it: on the grid with data, its elevation and its aspect.
struct FlatCellRead {
  bool cell;
  float z, aspect;
};

// Work arrays for draining flats one after another, kept between flats so
// that a scan over many small flats does not allocate for each.
struct FlatWork {
  std::vector<GridCell> flat, edge, hold;
  std::vector<std::array<FlatCellRead, 8>> around;  // each member's neighbours, as it was grown from
  std::vector<FlatClass> classes;
  FlatSurface surface;
  FlatSurfaceWork surfaceWork;
};

// A report a flat drained away from the scan's thread would have made; it is
// made later, in the scan's order, by MakeFlatReport.
struct FlatReport {
  enum Kind : uint8_t { kNoMemory, kOneCell, kCannotDrain, kUnableToDrain };
  int64_t scan = 0;  // the start cell of the flat
  GridCell cell{};
  Kind kind = kNoMemory;
};
void MakeFlatReport(DEM_type& dem, const FlatReport& report);

// Directions a scan of the grid found ahead of its place but has not written
// yet. Cell i (row-major from 0) waits while waiting[i] is not 0, its angle
// in angles[i]. To a flat drained when the scan stands at cell `scan`, a
// waiting cell before it reads as already written (that angle and its
// positive elevation) and one after it as still marked; a waiting cell that
// joins the flat stops waiting, since the scan would pass it by.
//
// While a flat is drained its members hold kFlatMember in `waiting` and
// their list position in `angles` (neither is needed for a member any more),
// which indexes the flat without a grid of its own; `waiting` is 0 again after.
struct WaitingDirections {
  float* angles = nullptr;
  uint8_t* waiting = nullptr;
  int32_t ncols = 0, nrows = 0;
  int64_t scan = 0;
  FlatWork* work = nullptr;  // reused between flats when set
  // When set, flats are drained on a thread of their own: their reports are
  // kept here instead of made, and whether a flat stored into the elevations
  // or the aspects is noted below instead of in the grids' statuses.
  std::vector<FlatReport>* reports = nullptr;
  bool wroteElev = false, wroteAspect = false;
};
inline constexpr uint8_t kFlatMember = 0x80;

// Drains the flat of the marked cell (col, row) of `dem.elev`, writing angles
// (radians clockwise from north) into `dem.aspect`. Leaves the DEM's status alone.
// With kept directions in force (`kept`; by default as the run settings
// say), the flat never drains into flow that comes back to it (walked with
// the run's walk state when `kept` holds one, else with one made for this
// flat, holding only the cells its walks pass), and a flat of one cell
// that has no level neighbour to drain into takes its gentlest lower
// neighbour whose flow does not come back, as a rim cell of a larger flat
// does. A flat whose every way out comes back has the cells around it that
// the run directed turned, each only toward a neighbour no higher than
// itself, or failing that a passage cut (cells lowered) through them; only a
// flat left without either is reported.
// May stop the process: under the debug switch, at a terminal prompt answered other than "g".
void FlagFlat(DEM_type& dem, int32_t col, int32_t row, WaitingDirections* ahead = nullptr,
              const KeptDirections* kept = KeptDirectionsInSettings());

}  // namespace stormreach
