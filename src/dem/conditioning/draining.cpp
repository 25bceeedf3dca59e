#include "dem/conditioning/draining.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/free_format.h"
#include "foundation/nearly_equal.h"
#include "foundation/scratch.h"
#include "foundation/units.h"
#include "grid/io/flt_write.h"
#include "grid/ops/grid_copy.h"
#include "grid/ops/grid_extremes.h"
#include "grid/ops/masks.h"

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
  for (int32_t row = 1; row <= state.elev.nrows; ++row) {
    for (int32_t col = 1; col <= state.elev.ncols; ++col) {
      if (state.Z({col, row}) == 0.0f) return true;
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

// Raises every interior data cell lower than all its neighbours to the lowest
// of them; with existing directions only cells without one, and directions are
// taken from outlets and from cells touching a cell without one. False after
// a reported failure.
bool FillOneCellPits(DrainState& state, bool useExisting) {
  WriteMessage("Filling one-cell pits");
  DEM_type& dem = state.dem;
  R4Grid_type copy;
  cloneR4(state.elev, copy);
  if (copy.status != 0) return false;  // the clone has reported
  Debug("Cloned DEM%elev");
  state.Bind();
  if (useExisting && !hasDataR4(dem.aspect)) {
    dem.GetAspect();
    if (dem.aspect.status != 0) {
      Report(kFloodSource, "GetAspect failed");
      return false;
    }
  }
  CellView<float> view;
  view.Bind(copy);
  for (int32_t row = 2; row <= state.elev.nrows - 1; ++row) {
    for (int32_t col = 2; col <= state.elev.ncols - 1; ++col) {
      float z = view.Bound() ? view.At({col, row}) : ExtractR4ValueColRow(copy, col, row);
      if (z != z) z = GetNodataR4(copy);
      if (z == 0.0f) {
        if (useExisting) SetR4CellColRow(dem.aspect, col, row, -1.0f);
        continue;
      }
      if (!state.IsData(z)) continue;  // a cell without data is never raised into one
      if (useExisting && ExtractR4ValueColRow(dem.aspect, col, row) >= 0.0f) continue;
      const float m = LowestNeighbour(copy, view, {col, row});
      if (m > z) state.SetZ({col, row}, m);
    }
  }
  if (useExisting) {
    // A direction survives only where the whole 3x3 window has one.
    cloneR4(dem.aspect, copy);
    EachCell(dem.aspect, [&](GridCell cell) {
      if (!(ExtractR4ValueColRow(copy, cell.col, cell.row) >= 0.0f)) return;
      const std::array<float, 9> window = ExtractR4Neighborhood(copy, cell.col, cell.row);
      for (float a : window) {
        if (a < 0.0f) {
          SetR4CellColRow(dem.aspect, cell.col, cell.row, -1.0f);
          return;
        }
      }
    });
  }
  DestroyGrid(copy);
  Debug("DestroyGrid for DEM%elev clone");
  return true;
}

// The steepest lower neighbour (by at least 9e-5); near-equal drops go to
// the larger plan curvature, then to a side neighbour. With `markedOnly`
// only neighbours without a direction count. 0 when none, and for nodata.
int32_t DownhillCode(DrainState& state, GridCell cell, float raw, const std::array<float, 8>& around,
                     bool markedOnly) {
  if (!state.IsData(raw)) return 0;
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

// Cells next to an outlet start painted and point into it; every other data
// cell points to its downhill neighbour (when it has one). With existing
// directions, cells keep theirs and start painted. Without them every data
// cell is looked at, so the cells beside an outlet are listed in `sides` on
// the way (row order); with them `sides` is left alone.
void AssignWorkCodes(DrainState& state, bool useExisting, std::vector<GridCell>& sides) {
  DEM_type& dem = state.dem;
  if (useExisting) {
    EachCell(state.elev, [&](GridCell cell) {
      const float a = ExtractR4ValueColRow(dem.aspect, cell.col, cell.row);
      if (!(a >= 0.0f)) return;
      const int32_t code = NearestD8Code(a);
      if (code < 1) return;
      state.SetCode(cell, code);
      state.SetZ(cell, -std::fabs(state.Z(cell)));
    });
  }
  auto assign = [&](GridCell cell) {
    const float z = state.Z(cell);
    if (z == 0.0f || !state.IsData(z)) return;
    if (useExisting && !(z > 0.0f && ExtractR4ValueColRow(dem.aspect, cell.col, cell.row) < 0.0f)) return;
    const std::array<float, 8> around = state.Neighbours(cell);
    const int32_t f = OutletCode(around);
    if (f != 0) {
      if (!useExisting) sides.push_back(cell);
      state.SetZ(cell, -std::fabs(z));
      state.SetCode(cell, f);
    } else {
      state.SetCode(cell, DownhillCode(state, cell, z, around, useExisting));
    }
  };
  if (useExisting || !state.elevView.Bound() || !state.codeView.Bound()) {
    EachCell(state.elev, assign);
    return;
  }
  // Grids in memory: interior cells read their neighbours in place through
  // precomputed offsets; border cells take the general route. Row order is
  // kept, so `sides` lists the same cells in the same order.
  const int32_t ncols = state.elev.ncols, nrows = state.elev.nrows;
  const int64_t stride = state.elevView.stride;
  const int64_t codeStride = state.codeView.stride;
  std::array<int64_t, 8> offset;
  for (size_t k = 0; k < 8; ++k) offset[k] = kD8Row[k] * stride + kD8Col[k];
  const float nodata = state.nodata;
  for (int32_t row = 1; row <= nrows; ++row) {
    if (row == 1 || row == nrows || ncols < 3) {
      for (int32_t col = 1; col <= ncols; ++col) assign({col, row});
      continue;
    }
    assign({1, row});
    float* z0 = state.elevView.origin + static_cast<int64_t>(row) * stride;
    int32_t* c0 = state.codeView.origin + static_cast<int64_t>(row) * codeStride;
    for (int32_t col = 2; col < ncols; ++col) {
      float* centre = z0 + col;
      float z = *centre;
      if (z != z) z = nodata;
      if (z == 0.0f || z == nodata) continue;
      std::array<float, 8> around;
      for (size_t k = 0; k < 8; ++k) {
        const float v = centre[offset[k]];
        around[k] = v != v ? nodata : v;
      }
      const int32_t f = OutletCode(around);
      if (f != 0) {
        sides.push_back({col, row});
        *centre = -std::fabs(z);
        c0[col] = f;
        continue;
      }
      bool tied = false;
      const int32_t code = SteepestDrop(std::fabs(z), around, nodata, tied);
      c0[col] = tied ? DownhillCode(state, {col, row}, z, around, false) : code;
    }
    assign({ncols, row});
  }
}

// The data cells beside an outlet, in row order. Painting and carving never
// make or remove an outlet, so the list holds for the whole run.
std::vector<GridCell> OutletSides(DrainState& state) {
  std::vector<GridCell> sides;
  EachCell(state.elev, [&](GridCell cell) {
    const float z = state.Z(cell);
    if (z != 0.0f && state.IsData(z) && OutletCode(state.Neighbours(cell)) != 0) sides.push_back(cell);
  });
  return sides;
}

void PaintFromOutlets(DrainState& state, const std::vector<GridCell>& sides) {
  state.edge.clear();
  for (const GridCell cell : sides) {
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

// Marks what drains and reports the first data cell that does not.
bool AllCellsDrain(DrainState& state, const std::vector<GridCell>& sides) {
  WriteMessage("Checking that all cells drain");
  R4Grid_type drained;
  CreateGrid(drained, {.gridTemplate = &state.elev, .nodata = -9999.0f, .initialValue = 0.0f});
  if (drained.status != 0) {
    Report(kFloodSource, "CreateGrid failed for drained");
    return false;
  }
  R4Mask(drained, state.elev);
  markDrained(state, drained, sides);
  CellView<float> marks;
  marks.Bind(drained);
  for (int32_t row = 1; row <= state.elev.nrows; ++row) {
    for (int32_t col = 1; col <= state.elev.ncols; ++col) {
      const float z = state.Z({col, row});
      if (z == 0.0f || !state.IsData(z)) continue;
      const float mark = marks.Bound() ? marks.At({col, row}) : ExtractR4ValueColRow(drained, col, row);
      if (mark == kDrainedMark) continue;
      double x = 0.0, y = 0.0;
      state.elev.GetXY(col, row, x, y);
      Report({.calledFrom = kFloodSource,
              .custom1 = "Not every cell drains to an outlet",
              .custom2 = "failure at " + FreeFormat(col) + FreeFormat(row),
              .custom3 = "x,y: " + FreeFormat(x) + FreeFormat(y)});
      ClearUndrainedMarks(drained);
      WriteFailureRasters(state, drained);
      return false;
    }
  }
  DestroyGrid(drained);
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

void pushEdge(DrainState& state) {
  for (const GridCell cell : state.edge) {
    for (const float v : state.Neighbours(cell)) {
      if (state.Unpainted(v)) {
        state.heap.InsertMinHeap(cell.col, cell.row, std::fabs(state.Z(cell)));
        break;
      }
    }
  }
}

void markDrained(DrainState& state, R4Grid_type& drained, const std::vector<GridCell>& sides) {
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
  for (const GridCell cell : sides) mark(cell, kDrainedMark);
  // Each cell's chain is walked down only until it meets a cell already
  // settled, and every cell on the way takes the answer: each cell is walked
  // once. Cells on the walk hold kUndrainedMark meanwhile, so a chain that
  // loops back into itself ends there, undrained.
  std::vector<GridCell> path;
  for (int32_t row = 1; row <= state.elev.nrows; ++row) {
    for (int32_t col = 1; col <= state.elev.ncols; ++col) {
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
        const int32_t code = state.Code(cell);
        if (code < 1 || code > 8) break;
        cell = D8Neighbour(cell, code);
        if (!state.InGrid(cell)) break;
      }
      for (const GridCell p : path) mark(p, answer);
    }
  }
}

void Flood(DEM_type& dem) { FloodKeepingCodes(dem, nullptr); }

void FloodKeepingCodes(DEM_type& dem, I4Grid_type* codesOut) {
  dem.status = -1;
  if (dem.elev.onDisk) {
    dem.elev.SetCellAccess();
    if (dem.elev.status != 0) {
      Report(kFloodSource, "elev%setCellAccess failed");
      return;
    }
  }
  DrainState state(dem);
  state.Bind();
  if (!HasOutlet(state)) {
    Report(kFloodSource, "The DEM has no outlet (no cell of elevation 0), so nothing can drain");
    return;
  }
  const bool useExisting = FlowRunSettings().useExistingFlowDirections;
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
  CreateGrid(state.codes, {.gridTemplate = &dem.elev, .initialValue = 0.0f});
  if (state.codes.status != 0) {
    Report(kFloodSource, "CreateGrid failed for D8");
    return;
  }
  Debug("CreateGrid for D8");
  state.Bind();
  std::vector<GridCell> sides;
  AssignWorkCodes(state, useExisting, sides);
  if (useExisting) sides = OutletSides(state);
  PaintFromOutlets(state, sides);

  CarveDepressions(state);
  lastPassagesCarved = state.passagesCarved;
  SetPositiveI4(state.codes);
  state.edge = {};
  state.heap.ClearMinHeap();
  // A painting that ran out of memory leaves cells unmarked: no check can
  // pass it as drained.
  if (state.paintFailed) return;

  if (!AllCellsDrain(state, sides)) {
    dem.status = -1;
    return;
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
