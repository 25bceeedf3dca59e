// One way through a grid's rows for the whole-grid operations of this layer.
// In memory a row is a view into the values array (no copy, padding skipped);
// on disk it is the row's record of the scratch file, read into or written
// from one buffer of ncols values, in the row view (switched to as needed).
// Every record transfer hands back its error so each operation can choose
// between its soft report and the fatal stop.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "grid/grid.h"
#include "grid/scratch_storage.h"

namespace stormreach::row_pass {

// Whether the grid has a header with cells and holds all of them (in memory
// or in its scratch file). Operations leave grids without cells alone.
template <class T>
bool HoldsCells(const TypedGrid<T>& grid) {
  if (!grid.ncolsSet || !grid.nrowsSet || grid.ncols < 1 || grid.nrows < 1) return false;
  if (grid.onDisk) return true;
  return grid.hasValues() && grid.storedCols() >= grid.ncols && grid.storedRows() >= grid.nrows;
}

// Cells 1..ncols of one row of a grid held in memory.
template <class T>
std::span<T> MemoryRow(TypedGrid<T>& grid, int32_t row) {
  return std::span<T>(&grid.cell(1, row), static_cast<size_t>(grid.ncols));
}

// The report of a row buffer that cannot be had: code 200 with the buffer's name.
inline void ReportBufferFailure(const char* source, const char* bufferName) {
  ErrorRecord record;
  HandleError(record, {.code = 200, .calledFrom = std::string(source),
                       .objectName = std::string(bufferName)});
}

// A buffer of n elements; false (after the report, when a source is given)
// when the memory cannot be had.
template <class T>
bool AllocateBuffer(std::vector<T>& buffer, int64_t n, const char* source, const char* name) {
  try {
    buffer.assign(static_cast<size_t>(n > 0 ? n : 0), T{});
  } catch (const std::bad_alloc&) {
    if (source != nullptr) ReportBufferFailure(source, name);
    return false;
  }
  return true;
}

// A grid's rows one at a time.
template <class T>
class Rows {
 public:
  explicit Rows(TypedGrid<T>& grid) : grid_(grid) {}

  // Takes the row buffer of a grid on disk; false (after the report, when a
  // source is given) when it cannot be had. A grid in memory needs none.
  bool Prepare(const char* source = nullptr, const char* bufferName = nullptr) {
    if (!grid_.onDisk) return true;
    return AllocateBuffer(buffer_, grid_.ncols, source, bufferName);
  }

  // The row to read or change in place. err: 0, or the failed read's error
  // (the buffer then holds what the read left).
  std::span<T> Read(int32_t row, int& err) {
    err = 0;
    if (!grid_.onDisk) return MemoryRow(grid_, row);
    err = ReadScratchRow(grid_, row, buffer_.data());
    return std::span<T>(buffer_);
  }

  // The row to fill without reading it first.
  std::span<T> Blank(int32_t row) {
    if (!grid_.onDisk) return MemoryRow(grid_, row);
    return std::span<T>(buffer_);
  }

  // Makes the last row handed out the grid's row `row` (a record write on
  // disk; in memory it is there already). 0, or the write's error.
  int Store(int32_t row) {
    if (!grid_.onDisk) return 0;
    return WriteScratchRow(grid_, row, buffer_.data());
  }

 private:
  TypedGrid<T>& grid_;
  std::vector<T> buffer_;
};

// The fatal end of a transfer that the operation has no softer answer for.
template <class T>
void StopOnFailedTransfer(TypedGrid<T>& grid, const char* source, bool reading, int err) {
  if (err != 0) StopOnScratchFailure(grid, std::string("ERROR: ") + source, reading, err);
}

}  // namespace stormreach::row_pass
