/*
 * Changes a cell on the basis of its old value, by adding or subtracting an amount or by forcing
 * it to zero or below. AddCellSlow checks the cell, switches an on-disk grid to cell access, then
 * reads with GetOld and writes with Store, whose overloads choose the getter and setter for the
 * grid's type; the outcome is left in grid.status. The two negative setters do their own reading
 * and writing and leave status alone for in-memory cells. Reading and writing are separate steps,
 * so two threads must not update the same cell at once.
 */
#include "grid/cell_update.h"

#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach {

namespace {

// The class's getter and setter by column and row, as the updates use them.
float GetOld(R4Grid_type& g, int32_t c, int32_t r) { return ExtractR4ValueColRow(g, c, r); }
double GetOld(R8Grid_type& g, int32_t c, int32_t r) { return extractR8ValueColRow(g, c, r); }
int8_t GetOld(I1Grid_type& g, int32_t c, int32_t r) { return ExtractI1ValueColRow(g, c, r); }
int32_t GetOld(I4Grid_type& g, int32_t c, int32_t r) { return ExtractI4ValueColRow(g, c, r); }
int64_t GetOld(I8Grid_type& g, int32_t c, int32_t r) { return ExtractI8ValueColRow(g, c, r); }
int16_t GetOld(I2Grid_type& g, int32_t c, int32_t r) {
  return grid_cells::GetCell(g, c, r, GetNodataI2(g), "AddColRowI2 in Grid_Module");
}

void Store(R4Grid_type& g, int32_t c, int32_t r, float v) { SetR4CellColRow(g, c, r, v); }
void Store(R8Grid_type& g, int32_t c, int32_t r, double v) { SetR8Cell(g, c, r, v); }
void Store(I1Grid_type& g, int32_t c, int32_t r, int8_t v) { SetI1CellColRow(g, c, r, v); }
void Store(I4Grid_type& g, int32_t c, int32_t r, int32_t v) { SetI4Cell(g, c, r, v); }
void Store(I8Grid_type& g, int32_t c, int32_t r, int64_t v) { SetI8CellColRow(g, c, r, v); }
// With null texts a refused cell would go unreported.
void Store(I2Grid_type& g, int32_t c, int32_t r, int16_t v) {
  grid_cells::SetCell<int16_t>(g, c, r, v, nullptr, nullptr);
}

// -|v| without overflow at the type's lowest value.
template <class T>
T NegativeOf(T v) {
  // Turns 5 into -5 and leaves 0 and -5 as they are, so a second call changes nothing. Negating
  // only positive values matters at the bottom of the range: -2147483648 has no positive int32_t
  // counterpart.
  return v > 0 ? static_cast<T>(-v) : v;
}

}  // namespace

namespace grid_cells {

template <class T>
void AddCellSlow(TypedGrid<T>& grid, int32_t col, int32_t row, T value, bool subtract,
                 const char* source) {
  grid.status = -1;
  // A cell outside the grid is ignored without a report; the caller can tell only by the status of
  // -1.
  if (grid.onDisk ? !IsInGrid(grid, col, row) : !InMemoryCell(grid, col, row)) return;
  if (grid.onDisk) {
    // This call sets status anew, so it must be tested before any record is moved.
    grid.SetCellAccess();
    if (grid.status != 0) {
      Report(source, "setCellAccess failed");
      return;
    }
  }
  // Nodata gets no special treatment: the amount is added to whatever the getter returns. In a
  // float grid a NaN cell reads as nodata, so the sum starts from that value.
  const T old = GetOld(grid, col, row);
  Store(grid, col, row, subtract ? WrappingDifference(old, value) : WrappingSum(old, value));
  if (grid.status != 0) return;
  grid.status = 0;
}

#define STORMREACH_ADD_INSTANTIATE(T) \
  template void AddCellSlow<T>(TypedGrid<T>&, int32_t, int32_t, T, bool, const char*);
STORMREACH_ADD_INSTANTIATE(float)
STORMREACH_ADD_INSTANTIATE(double)
STORMREACH_ADD_INSTANTIATE(int8_t)
STORMREACH_ADD_INSTANTIATE(int16_t)
STORMREACH_ADD_INSTANTIATE(int32_t)
STORMREACH_ADD_INSTANTIATE(int64_t)
#undef STORMREACH_ADD_INSTANTIATE

}  // namespace grid_cells

// The false selects adding. The source text is used only when the switch to cell access fails.
void AddR8(R8Grid_type& grid, int32_t col, int32_t row, double value) {
  grid_cells::AddCellSlow(grid, col, row, value, false, "AddR8 in Grid_Module");
}

void AddColRowI1(I1Grid_type& grid, int32_t col, int32_t row, int8_t value) {
  grid_cells::AddCellSlow(grid, col, row, value, false, "AddColRowI1 in Grid_Module");
}

void AddColRowI4(I4Grid_type& grid, int32_t col, int32_t row, int32_t value) {
  grid_cells::AddCellSlow(grid, col, row, value, false, "AddColRowI4 in Grid_Module");
}

void AddColRowI8(I8Grid_type& grid, int32_t col, int32_t row, int64_t value) {
  // Reports under the 4-byte member's name, as it always has.
  grid_cells::AddCellSlow(grid, col, row, value, false, "AddColRowI4 in Grid_Module");
}

void SetI8Negative(I8Grid_type& grid, int32_t col, int32_t row) {
  constexpr const char* kSource = "SetI8Negative in Grid_Module";
  if (!IsInGrid(grid, col, row)) {
    Report(kSource, "Cell outside grid extent");
    return;
  }
  if (!grid.onDisk) {
    // A cell can lie within the header's extent and still not be held in memory; it is then
    // skipped silently.
    if (grid.isStoredCell(col, row)) grid.cell(col, row) = NegativeOf(grid.cell(col, row));
    return;
  }
  int64_t old = 0;
  const int err = ReadScratchCell(grid, col, row, &old);
  // A failed read is reported and the cell keeps its value, while a failed write below stops the
  // process.
  if (err != 0) {
    Report(kSource, "Error reading from scratch file");
    WriteMessage("  File: " + TrimRight(grid.scratchFile()));
    WriteMessage("  Error: ", {.i4Value = err});
    return;
  }
  const int64_t value = NegativeOf(old);
  const int werr = WriteScratchCell(grid, col, row, &value);
  if (werr != 0) StopWithReport(ScratchFailure(grid, "SetI8Negative in Grid_Module", false, werr));
}

// Differs from SetI8Negative in two ways: a cell outside the grid is ignored without a report, and
// a failed read stops the process just as a failed write does.
void SetI4Negative(I4Grid_type& grid, int32_t col, int32_t row) {
  if (!IsInGrid(grid, col, row)) return;
  if (!grid.onDisk) {
    if (grid.isStoredCell(col, row)) grid.cell(col, row) = NegativeOf(grid.cell(col, row));
    return;
  }
  int32_t old = 0;
  const int err = ReadScratchCell(grid, col, row, &old);
  if (err != 0) StopWithReport(ScratchFailure(grid, "SetI4Negative in Grid_Module", true, err));
  const int32_t value = NegativeOf(old);
  const int werr = WriteScratchCell(grid, col, row, &value);
  if (werr != 0) StopWithReport(ScratchFailure(grid, "SetI4Negative in Grid_Module", false, werr));
}

}  // namespace stormreach
