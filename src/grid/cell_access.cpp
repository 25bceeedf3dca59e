/*
 * Does the part of cell access that the header's inline functions leave over: transfers to and
 * from the scratch file, refused writes, and access by map coordinates. GetCell and SetCell settle
 * in-memory hits themselves and call in here otherwise; the coordinate forms find column and row
 * with GetColRow and then use those same paths. A failed transfer stops the process, except in
 * ExtractI1ValueFromDisk, which reports it and returns -9.
 */
#include "grid/cell_access.h"

#include "foundation/messages.h"

namespace stormreach {

namespace grid_cells {

// Makes no bounds test of its own; GetCell has checked the cell against the grid's extent before
// calling.
template <class T>
T ReadDiskCellOrStop(TypedGrid<T>& grid, int32_t col, int32_t row, const char* source) {
  T value{};
  const int err = ReadScratchCell(grid, col, row, &value);
  if (err != 0) StopWithReport(ScratchFailure(grid, source, true, err));
  return value;
}

template <class T>
void SetCellSlow(TypedGrid<T>& grid, int32_t col, int32_t row, T value, const char* source,
                 const char* text) {
  grid.status = -1;
  // On disk the header's extent decides alone; in memory the array must hold the cell as well. A
  // refused cell leaves status at -1.
  const bool inside = grid.onDisk ? IsInGrid(grid, col, row) : InMemoryCell(grid, col, row);
  if (!inside) {
    if (source != nullptr) Report(source, text);
    return;
  }
  if (!grid.onDisk) {
    grid.cell(col, row) = value;
  } else {
    const int err = WriteScratchCell(grid, col, row, &value);
    if (err != 0) {
      StopWithReport(ScratchFailure(
          grid, source != nullptr ? source : "SetI1CellColRow in Grid_Module", false, err));
    }
  }
  grid.status = 0;
}

// The template bodies are visible only in this file, so other files can link just the cell types
// listed here; a new type needs its own line.
#define STORMREACH_CELL_INSTANTIATE(T)                                                        \
  template T ReadDiskCellOrStop<T>(TypedGrid<T>&, int32_t, int32_t, const char*);            \
  template void SetCellSlow<T>(TypedGrid<T>&, int32_t, int32_t, T, const char*, const char*);
STORMREACH_CELL_INSTANTIATE(float)
STORMREACH_CELL_INSTANTIATE(double)
STORMREACH_CELL_INSTANTIATE(int8_t)
STORMREACH_CELL_INSTANTIATE(int16_t)
STORMREACH_CELL_INSTANTIATE(int32_t)
STORMREACH_CELL_INSTANTIATE(int64_t)
#undef STORMREACH_CELL_INSTANTIATE

}  // namespace grid_cells

int8_t ExtractI1ValueFromDisk(I1Grid_type& grid, int32_t col, int32_t row) {
  constexpr int8_t kNoCell = -9;
  // ExtractI1ValueColRow passes on-disk cells along untested, so the extent is checked here.
  if (!IsInGrid(grid, col, row)) return kNoCell;
  int8_t value = 0;
  const int err = ReadScratchCell(grid, col, row, &value);
  if (err != 0) {
    Report(ScratchFailure(grid, "ExtractI1ValueColRow in Grid_Module", true, err));
    return kNoCell;
  }
  return value;
}

namespace {

// The setters by coordinates: status -1 on entry, then the cell GetColRow finds.
template <class T>
void SetCellXY(TypedGrid<T>& grid, double x, double y, T value, const char* source,
               const char* text) {
  grid.status = -1;
  // Zero lies outside 1..ncols and 1..nrows, so values that GetColRow left unchanged would be
  // refused by SetCell.
  int32_t col = 0, row = 0;
  grid.GetColRow(x, y, col, row);
  grid_cells::SetCell(grid, col, row, value, source, text);
}

// The point getters without interpolation accept the closed box of reference points.
template <class T>
bool InReferenceBox(const TypedGrid<T>& grid, double x, double y) {
  return !(x < grid.x0 || x > grid.xmax || y < grid.y0 || y > grid.ymax);
}

}  // namespace

void SetR4CellXY(R4Grid_type& grid, double x, double y, float value) {
  SetCellXY(grid, x, y, value, "SetR4CellXY in Grid_Module", "Location outside of grid extent");
}

void SetI4CellXY(I4Grid_type& grid, double x, double y, int32_t value) {
  SetCellXY(grid, x, y, value, "SetI4Cell in Grid_Module", "Location out of range");
}

void SetI8CellXY(I8Grid_type& grid, double x, double y, int64_t value) {
  SetCellXY(grid, x, y, value, "SetI8CellXY in Grid_Module", "Location outside grid extent");
}

int32_t ExtractI4ValueXY(I4Grid_type& grid, double x, double y) {
  // This -9999 is for points outside the box. A point inside it whose cell falls outside the grid
  // gets the grid's own nodata instead.
  if (!InReferenceBox(grid, x, y)) return -9999;
  int32_t col = 0, row = 0;
  grid.GetColRow(x, y, col, row);
  return ExtractI4ValueColRow(grid, col, row);
}

int64_t ExtractI8ValueXY(I8Grid_type& grid, double x, double y) {
  if (!InReferenceBox(grid, x, y)) return -9999;
  int32_t col = 0, row = 0;
  grid.GetColRow(x, y, col, row);
  return ExtractI8ValueColRow(grid, col, row);
}

}  // namespace stormreach
