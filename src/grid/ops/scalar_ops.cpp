/*
 * Changes grid cells by rules that look at one value at a time, so no result depends on a
 * neighbouring cell. Whole-grid operations hand a row rule to one of two drivers:
 * ChangeRowsInPlace, or ChangeRowsThroughAccessors, which copies each row into a buffer, applies
 * the rule and writes the row back. Most arithmetic rules pass through ForDataCells, which leaves
 * nodata alone. The driver also decides what the caller finds in the grid's status, so exchanging
 * one for the other changes more than speed.
 */
#include "grid/ops/scalar_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/row_access.h"
#include "grid/row_pass.h"
#include "grid/scratch_storage.h"

namespace stormreach {
namespace {

// Exactly representable as a float, so equality tests against it are reliable. It is written
// whatever nodata the header holds.
constexpr float kFixedNodata = -9999.0f;

// A pass over a grid in memory that leaves its status as it was.
template <class T, class RowOp>
void ChangeMemoryRowsKeepingStatus(TypedGrid<T>& grid, const char* source, RowOp op) {
  // Saved before the pass and put back without a condition, so a caller cannot read the outcome of
  // the pass from status.
  const int32_t status = grid.status;
  ChangeRowsInPlace(grid, {.source = source}, op);
  grid.status = status;
}

// The "row getter and setter" pattern: every row, in memory or on disk, goes
// through the grid's row getter and row setter; status is what the setter leaves.
template <class T, class RowOp, class Setter>
void ChangeRowsThroughAccessors(TypedGrid<T>& grid, std::vector<T>& buffer, RowOp op,
                                Setter setRow) {
  // The buffer must hold ncols values before the call, because its full length is the row handed
  // to the getter, the rule and the setter. Each row is written back before the next is read. A
  // grid with no rows leaves the loop, and so the status, untouched.
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    ExtractRowInto(grid, row, std::span<T>(buffer), static_cast<T>(-9999));
    op(std::span<T>(buffer));
    setRow(grid, row, std::span<const T>(buffer));
  }
}

// NaN differs from everything, so NaN cells are passed to the change. The result is not compared
// with nd: with nd -9999, adding -1 to a cell of -9998 stores -9999, and the next pass skips that
// cell as nodata.
template <class T, class Value>
void ForDataCells(std::span<T> row, T nd, Value change) {
  for (T& v : row) {
    if (v != nd) v = change(v);
  }
}

}  // namespace

void scalarMultiplyR4(R4Grid_type& grid, float value) {
  const float nd = GetNodataR4(grid);
  ChangeRowsInPlace(grid,
                    {.source = "scalarMultiplyR4 in Grid_Module",
                     .switchText = "SetRowAccess failed",
                     .bufferName = "r4array"},
                    [&](std::span<float> row) {
                      ForDataCells(row, nd, [&](float v) { return v * value; });
                    });
}

void scalarMultiplyR8(R8Grid_type& grid, double value) {
  const double nd = GetNodataR8(grid);
  ChangeRowsInPlace(grid,
                    {.source = "scalarMultiplyR8 in Grid_Module",
                     .switchText = "SetRowAccess failed",
                     .bufferName = "r8array"},
                    [&](std::span<double> row) {
                      ForDataCells(row, nd, [&](double v) { return v * value; });
                    });
}

void scalarAddR4(R4Grid_type& grid, float value) {
  const float nd = GetNodataR4(grid);
  ChangeRowsInPlace(grid,
                    {.source = "scalarAddR4 in Grid_Module",
                     .switchText = "SetRowAccess failed",
                     .bufferName = "r4array"},
                    [&](std::span<float> row) {
                      ForDataCells(row, nd, [&](float v) { return v + value; });
                    });
}

// The cell is the subtrahend: with value 10 a cell of 3 becomes 7, while R8GridMinusValue turns
// the same cell into -7.
void ValueMinusR8Grid(R8Grid_type& grid, double value) {
  const double nd = GetNodataR8(grid);
  ChangeRowsInPlace(grid,
                    {.source = "ValueMinusR8Grid in Grid_Module",
                     .switchText = "setRowAccess failed",
                     .bufferName = "rarray"},
                    [&](std::span<double> row) {
                      ForDataCells(row, nd, [&](double v) { return value - v; });
                    });
}

void R8GridMinusValue(R8Grid_type& grid, double value) {
  const double nd = GetNodataR8(grid);
  ChangeRowsInPlace(grid,
                    {.source = "R8GridMinusValue in Grid_Module",
                     .switchText = "setRowAccess failed",
                     .bufferName = "rarray"},
                    [&](std::span<double> row) {
                      ForDataCells(row, nd, [&](double v) { return v - value; });
                    });
}

void ValueMinusR4Grid(R4Grid_type& grid, float value, const ValueMinusR4GridOptions& options) {
  const float nd = GetNodataR4(grid);
  // Testing the value instead of its presence would change the result for callers that pass false.
  const bool positiveOnly = options.positiveOnly.has_value();
  ChangeRowsInPlace(grid,
                    {.source = "ValueMinusR4Grid in Grid_Module",
                     .switchText = "setRowAccess failed",
                     .bufferName = "rarray"},
                    [&](std::span<float> row) {
                      if (positiveOnly) {
                        // No nodata test here: a positive nodata changes too.
                        for (float& v : row) {
                          // Results may fall to zero or below: value 5 turns a cell of 8 into -3.
                          // A NaN fails the test and stays.
                          if (v > 0.0f) v = value - v;
                        }
                      } else {
                        ForDataCells(row, nd, [&](float v) { return value - v; });
                      }
                    });
}

void scalarDivideR4(R4Grid_type& grid, float value) {
  const float nd = GetNodataR4(grid);
  // This allocation throws when memory runs out, before any cell has changed; the nodata resets
  // below report the failure and return instead.
  std::vector<float> buffer(static_cast<size_t>(grid.ncols > 0 ? grid.ncols : 0));
  ChangeRowsThroughAccessors(
      grid, buffer,
      [&](std::span<float> row) {
        // A quotient by 0 has no value: the data cells become nodata rather
        // than infinities and NaNs that later passes would take for data.
        ForDataCells(row, nd, [&](float v) { return value != 0.0f ? v / value : nd; });
      },
      [](R4Grid_type& g, int32_t r, std::span<const float> v) { SetR4row(g, r, v); });
}

// The old marker works as an upper bound, not as an exact match. With an old marker of -9999,
// cells of -9999 and -10000 both become newValue and -9998 stays, so valid data must lie above the
// marker. NaN cells fail the comparison and are kept.
void resetNodataValueR4(R4Grid_type& grid, float newValue, const ResetNodataValueR4Options& options) {
  const float oldMarker = options.oldNodata.value_or(grid.nodata);
  std::vector<float> buffer;
  if (!row_pass::AllocateBuffer(buffer, grid.ncols, "resetNodataValueR4 in Grid_Module", "thisRow")) return;
  ChangeRowsThroughAccessors(
      grid, buffer,
      [&](std::span<float> row) {
        for (float& v : row) {
          if (v <= oldMarker) v = newValue;
        }
      },
      [](R4Grid_type& g, int32_t r, std::span<const float> v) { SetR4row(g, r, v); });
  // Comes after the rows, so the early return on a failed buffer leaves both cells and header as
  // they were.
  if (options.setHeaderNodata.value_or(true)) grid.nodata = newValue;
}

void resetNodataValueR8(R8Grid_type& grid, float newValue, const ResetNodataValueR8Options& options) {
  // The marker is a float widened to double, which can differ from the same decimal written as a
  // double. A marker of 0.1 widens to about 0.1000000015, so a cell holding the double 0.1 lies
  // below it and is replaced.
  const double oldMarker = static_cast<double>(options.oldNodata.value_or(grid.nodata));
  const double stored = static_cast<double>(newValue);
  std::vector<double> buffer;
  if (!row_pass::AllocateBuffer(buffer, grid.ncols, "resetNodataValueR8 in Grid_Module", "thisRow")) return;
  ChangeRowsThroughAccessors(
      grid, buffer,
      [&](std::span<double> row) {
        for (double& v : row) {
          if (v <= oldMarker) v = stored;
        }
      },
      [](R8Grid_type& g, int32_t r, std::span<const double> v) { SetR8Row(g, r, v); });
  grid.nodata = newValue;
}

// Status starts at -1 so that an early return reads as failure. With no nodata test, a marker of
// -9999 times 2 is stored as -19998 and no longer matches the header, so callers must leave out
// nodata cells themselves.
void multiplyCellR4(R4Grid_type& grid, int32_t col, int32_t row, float factor) {
  grid.status = -1;
  if (!IsInGrid(grid, col, row)) return;
  if (grid.onDisk) {
    grid.SetCellAccess();
    if (grid.status != 0) {
      Report("multiplyCellR4 in Grid_Module", "setCellAccess failed");
      return;
    }
  }
  SetR4CellColRow(grid, col, row, ExtractR4ValueColRow(grid, col, row) * factor);
  grid.status = 0;
}

void multiplyCellR8(R8Grid_type& grid, int32_t col, int32_t row, double factor) {
  grid.status = -1;
  if (!IsInGrid(grid, col, row)) return;
  // The switch to cell access precedes the read and the write, so a failed switch ends the call
  // with the cell unchanged.
  if (grid.onDisk) {
    grid.SetCellAccess();
    if (grid.status != 0) {
      Report("multiplyCellR8 in Grid_Module", "setCellAccess failed");
      return;
    }
  }
  SetR8Cell(grid, col, row, extractR8ValueColRow(grid, col, row) * factor);
  grid.status = 0;
}

// A nodata below the cap survives, while one above it is lost: with value 100, -9999 stays but a
// marker of 99999 becomes 100. If value itself is NaN, every cell becomes NaN.
void SetToMinR4(R4Grid_type& grid, float value) {
  ChangeRowsInPlace(grid,
                    {.source = "SetToMinR4 in Grid_Module",
                     .switchText = "setRowAccess failed",
                     .bufferName = "rowArray"},
                    [&](std::span<float> row) {
                      for (float& v : row) v = v < value ? v : value;  // NaN becomes value
                    });
}

// Nodata takes part in the comparison, so a cell of -9999 raised with 0.5 becomes 0.5 and counts
// as data from then on. Status is not touched on either path.
void MaxCellR4(R4Grid_type& grid, int32_t col, int32_t row, float value) {
  if (grid.onDisk || !grid_cells::InMemoryCell(grid, col, row)) return;
  float& v = grid.cell(col, row);
  v = v > value ? v : value;  // NaN becomes value
}

namespace {

// Data cells of an integer grid := op(cell); status as the setter leaves it
// (a grid in memory keeps its previous status).
template <class T, class Op, class Setter>
void ChangeIntegerDataCells(TypedGrid<T>& grid, T nd, const char* source, const char* bufferName,
                            Op op, Setter setRow) {
  // In memory neither the setter nor the buffer is used; the rule works on the row itself.
  if (!grid.onDisk) {
    ChangeMemoryRowsKeepingStatus(grid, source, [&](std::span<T> row) { ForDataCells(row, nd, op); });
    return;
  }
  std::vector<T> buffer;
  // A buffer name asks for a reported failure that leaves the grid unchanged. A null name means no
  // report, and a failed allocation throws.
  if (bufferName != nullptr) {
    if (!row_pass::AllocateBuffer(buffer, grid.ncols, source, bufferName)) return;
  } else {
    buffer.assign(static_cast<size_t>(grid.ncols > 0 ? grid.ncols : 0), T{});
  }
  ChangeRowsThroughAccessors(
      grid, buffer, [&](std::span<T> row) { ForDataCells(row, nd, op); }, setRow);
}

// The absolute value; the most negative integer has no positive counterpart
// and is kept as it is rather than overflowing.
template <class T>
T AbsoluteInteger(T v) {
  if (v == std::numeric_limits<T>::min()) return v;
  return v < 0 ? static_cast<T>(-v) : v;
}

}  // namespace

// Skipping nodata matters here: a marker of -9999 would otherwise turn into 9999 and pass for
// data. With a positive marker such as 5, a data cell of -5 becomes 5 and joins the nodata cells.
void AbsValI8(I8Grid_type& grid) {
  ChangeIntegerDataCells(grid, GetNodataI8(grid), "AbsValI8 in Grid_Module", "i8row",
                         AbsoluteInteger<int64_t>,
                         [](I8Grid_type& g, int32_t r, std::span<const int64_t> v) {
                           SetI8row(g, r, v);
                         });
}

void AbsValI4(I4Grid_type& grid) {
  ChangeIntegerDataCells(grid, GetNodataI4(grid), "AbsValI4 in Grid_Module", "i8row",
                         AbsoluteInteger<int32_t>,
                         [](I4Grid_type& g, int32_t r, std::span<const int32_t> v) {
                           SetI4row(g, r, v);
                         });
}

void SetDataCellsI4(I4Grid_type& grid, int32_t value) {
  if (grid.onDisk) grid.SetRowAccess();  // as the row getter would; its outcome is not examined
  ChangeIntegerDataCells(grid, GetNodataI4(grid), "SetDataCellsI4 in Grid_Module", nullptr,
                         [&](int32_t) { return value; },
                         [](I4Grid_type& g, int32_t r, std::span<const int32_t> v) {
                           SetI4row(g, r, v);
                         });
}

// No separate nodata test is needed: a negative marker is overwritten with itself, and a positive
// one fails the comparison.
void SetNonPositiveToNodataR4(R4Grid_type& grid) {
  const float nd = GetNodataR4(grid);
  std::vector<float> buffer(static_cast<size_t>(grid.ncols > 0 ? grid.ncols : 0));
  ChangeRowsThroughAccessors(
      grid, buffer,
      [&](std::span<float> row) {
        for (float& v : row) {
          if (v <= 0.0f) v = nd;
        }
      },
      [](R4Grid_type& g, int32_t r, std::span<const float> v) { SetR4row(g, r, v); });
}

// Rows are still read before being overwritten, because the shared driver fetches each one first.
void SetAllR4(R4Grid_type& grid, float value) {
  std::vector<float> buffer(static_cast<size_t>(grid.ncols > 0 ? grid.ncols : 0));
  ChangeRowsThroughAccessors(
      grid, buffer,
      [&](std::span<float> row) {
        for (float& v : row) v = value;
      },
      [](R4Grid_type& g, int32_t r, std::span<const float> v) { SetR4row(g, r, v); });
}

void ZeroToNodataR4(R4Grid_type& grid, const ZeroToNodataR4Options& options) {
  const bool negativeToZero = options.negativeToZero.value_or(false);
  // The bound is strict and NaN passes through unchanged. With negativeToZero, the row 0.00005,
  // -3, 2 becomes -9999, -3, 2 and then 0, 0, 2; a negative nodata ends as 0 too.
  auto change = [&](std::span<float> row) {
    for (float& v : row) {
      if (std::fabs(v) < 1.0e-4f) v = kFixedNodata;
    }
    // After the step above, so the cells just marked become 0 as well.
    if (negativeToZero) {
      for (float& v : row) {
        if (v < 0.0f) v = 0.0f;
      }
    }
  };
  if (!grid.onDisk) {
    ChangeMemoryRowsKeepingStatus(grid, "ZeroToNodataR4 in Grid_Module", change);
    return;
  }
  // On disk the same rule goes row by row through the row accessors, keeping
  // the status as it was.
  const int32_t status = grid.status;
  std::vector<float> buffer(static_cast<size_t>(grid.ncols > 0 ? grid.ncols : 0));
  ChangeRowsThroughAccessors(
      grid, buffer, change,
      [](R4Grid_type& g, int32_t r, std::span<const float> v) { SetR4row(g, r, v); });
  grid.status = status;
}

// The result is created before the first input row is read, so the two arguments must be different
// grids. Logarithms are taken in the buffer, leaving the input's cells unchanged. A cell of 1
// gives 0 and one of 0.5 about -0.693, so zero and negative results are valid data; NaN fails the
// test and becomes -9999.
void PositiveOnlyR4(R4Grid_type& grid, R4Grid_type& result) {
  CreateGridOptions onInput;
  onInput.gridTemplate = &grid;
  CreateGrid(result, onInput);
  std::vector<float> buffer(static_cast<size_t>(grid.ncols > 0 ? grid.ncols : 0));
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    ExtractRowInto(grid, row, std::span<float>(buffer), kFixedNodata);
    for (float& v : buffer) v = v > 0.0f ? std::log(v) : kFixedNodata;
    SetR4row(result, row, std::span<const float>(buffer));
  }
}

}  // namespace stormreach
