// Reading and writing one cell of a typed grid, by column and row or by map
// coordinates. In memory a call is one bounds test and one array access; on
// disk it switches the scratch file to the cell view when needed and moves the
// cell's one record. A cell outside the grid is never touched: getters give
// their outside value, setters refuse it (status -1, with their report).
// Setters set status -1 on entry and 0 on success.
// May stop the process (exit status 1): when a scratch transfer of an on-disk cell fails.
#pragma once

#include <cstdint>

#include "grid/grid.h"
#include "grid/scratch_storage.h"

namespace stormreach {

// Whether (col, row) lies in 1..ncols, 1..nrows.
inline bool IsInGrid(const Grid_header& grid, int32_t col, int32_t row) noexcept {
  return col >= 1 && col <= grid.ncols && row >= 1 && row <= grid.nrows;
}

namespace grid_cells {

// Whether an in-memory grid holds cell (col, row) of its header's extent.
template <class T>
inline bool InMemoryCell(const TypedGrid<T>& grid, int32_t col, int32_t row) noexcept {
  return grid.isStoredCell(col, row) && col <= grid.ncols && row <= grid.nrows;
}

// Cold paths, out of line.
// Reads an on-disk cell; a failed read writes the failure lines naming
// `source` and stops the process.
template <class T>
T ReadDiskCellOrStop(TypedGrid<T>& grid, int32_t col, int32_t row, const char* source);
// Any cell write that is not a plain in-memory store: outside cells are
// refused (reported under source/text when source is not null), on-disk cells
// written (a failed write is fatal). Sets status.
template <class T>
void SetCellSlow(TypedGrid<T>& grid, int32_t col, int32_t row, T value, const char* source,
                 const char* text);

// The getter core: the outside value for cells outside the grid, else the cell.
template <class T>
inline T GetCell(TypedGrid<T>& grid, int32_t col, int32_t row, T outside, const char* source) {
  if (!grid.onDisk) [[likely]] {
    return InMemoryCell(grid, col, row) ? grid.cell(col, row) : outside;
  }
  if (!IsInGrid(grid, col, row)) return outside;
  return ReadDiskCellOrStop(grid, col, row, source);
}

// The setter core.
template <class T>
inline void SetCell(TypedGrid<T>& grid, int32_t col, int32_t row, T value, const char* source,
                    const char* text) {
  if (!grid.onDisk && InMemoryCell(grid, col, row)) [[likely]] {
    grid.cell(col, row) = value;
    grid.status = 0;
    return;
  }
  SetCellSlow(grid, col, row, value, source, text);
}

}  // namespace grid_cells

// ---- getters by column and row ----

// The cell as it is stored, a NaN included; the grid's nodata outside it.
// For readers that treat a NaN on their own, the same in memory and on disk.
inline float StoredR4Value(R4Grid_type& grid, int32_t col, int32_t row) {
  return grid_cells::GetCell(grid, col, row, GetNodataR4(grid),
                             "ExtractR4ValueColRow in Grid_module");
}
// A NaN cell reads as the grid's nodata.
inline float ExtractR4ValueColRow(R4Grid_type& grid, int32_t col, int32_t row) {
  const float v = StoredR4Value(grid, col, row);
  return v != v ? GetNodataR4(grid) : v;
}
inline double extractR8ValueColRow(R8Grid_type& grid, int32_t col, int32_t row) {
  return grid_cells::GetCell(grid, col, row, GetNodataR8(grid),
                             "extractR8ValueColRow in Grid_Module");
}
inline int32_t ExtractI4ValueColRow(I4Grid_type& grid, int32_t col, int32_t row) {
  return grid_cells::GetCell(grid, col, row, GetNodataI4(grid),
                             "ExtractI4ValueColRow in Grid_Module");
}
// `outside` is returned for a cell outside the grid, whatever the grid's nodata.
inline int64_t ExtractI8ValueColRow(I8Grid_type& grid, int32_t col, int32_t row,
                                    int64_t outside = -9999) {
  return grid_cells::GetCell(grid, col, row, outside, "ExtractI8ValueColRow in Grid_Module");
}
// -9 for a cell outside the grid and for a failed scratch read (reported, not
// fatal): unlike the grid's nodata 0, it tells "no cell" from "empty cell".
int8_t ExtractI1ValueFromDisk(I1Grid_type& grid, int32_t col, int32_t row);
inline int8_t ExtractI1ValueColRow(I1Grid_type& grid, int32_t col, int32_t row) {
  if (!grid.onDisk) [[likely]] {
    return grid_cells::InMemoryCell(grid, col, row) ? grid.cell(col, row) : int8_t{-9};
  }
  return ExtractI1ValueFromDisk(grid, col, row);
}

// ---- setters by column and row ----

inline void SetR4CellColRow(R4Grid_type& grid, int32_t col, int32_t row, float value) {
  grid_cells::SetCell(grid, col, row, value, "SetR4CellColRow in Grid_Module",
                      "Location outside of grid extent");
}
inline void SetR8Cell(R8Grid_type& grid, int32_t col, int32_t row, double value) {
  grid_cells::SetCell(grid, col, row, value, "SetR8Cell in Grid_Module",
                      "Location outside grid extent");
}
inline void SetI4Cell(I4Grid_type& grid, int32_t col, int32_t row, int32_t value) {
  grid_cells::SetCell(grid, col, row, value, "SetI4Cell in Grid_Module", "Location out of range");
}
inline void SetI8CellColRow(I8Grid_type& grid, int32_t col, int32_t row, int64_t value) {
  grid_cells::SetCell(grid, col, row, value, "SetI8CellColRow in Grid_Module",
                      "Location outside grid extent");
}
// A cell outside the grid is refused without a report.
inline void SetI1CellColRow(I1Grid_type& grid, int32_t col, int32_t row, int8_t value) {
  grid_cells::SetCell<int8_t>(grid, col, row, value, nullptr, nullptr);
}

// ---- by map coordinates (the cell that GetColRow finds) ----

void SetR4CellXY(R4Grid_type& grid, double x, double y, float value);
void SetI4CellXY(I4Grid_type& grid, double x, double y, int32_t value);
void SetI8CellXY(I8Grid_type& grid, double x, double y, int64_t value);
// -9999 for a point outside the box of reference points (x0..xmax, y0..ymax).
int32_t ExtractI4ValueXY(I4Grid_type& grid, double x, double y);
int64_t ExtractI8ValueXY(I8Grid_type& grid, double x, double y);

}  // namespace stormreach
