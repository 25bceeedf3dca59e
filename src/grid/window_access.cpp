/*
 * Reads and writes rectangular blocks of cells, 3x3 neighbourhoods and loose lists of cells, for
 * grids in memory or on disk. The public block calls only choose a cell type, a report name and a
 * rule; ReadBlock and UpdateBlock do the work and branch on onDisk. A disk grid is put in the cell
 * view and handled cell by cell, while a grid in memory is clipped to its stored cells and
 * accessed directly. A block reaching past the grid still has its inside part transferred, and the
 * grid's status then ends at -1.
 */
#include "grid/window_access.h"

#include <algorithm>
#include <cstring>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"

namespace stormreach {

namespace {

constexpr const char* kArrayMismatch = "Input array does not match window size";

// The names under which a class's single-cell accessors report.
struct CellNames {
  const char* getterSource;
  const char* setterSource;
  const char* setterText;
};

// Chosen at compile time from the cell type. The spellings differ between types and go into the
// reports as they stand. Types without a branch of their own get null setter names.
template <class T>
constexpr CellNames NamesOf() {
  if constexpr (std::is_same_v<T, float>)
    return {"ExtractR4ValueColRow in Grid_module", "SetR4CellColRow in Grid_Module",
            "Location outside of grid extent"};
  else if constexpr (std::is_same_v<T, double>)
    return {"extractR8ValueColRow in Grid_Module", "SetR8Cell in Grid_Module",
            "Location outside grid extent"};
  else if constexpr (std::is_same_v<T, int32_t>)
    return {"ExtractI4ValueColRow in Grid_Module", "SetI4Cell in Grid_Module",
            "Location out of range"};
  else if constexpr (std::is_same_v<T, int64_t>)
    return {"ExtractI8ValueColRow in Grid_Module", "SetI8CellColRow in Grid_Module",
            "Location outside grid extent"};
  else
    return {"ExtractI1ValueColRow in Grid_Module", nullptr, nullptr};
}

// Inclusive column and row bounds, which may reach outside the grid. Callers fill it by position,
// so the order c1, c2, r1, r2 matters. Reversed bounds make an empty block, not a negative size.
struct Block {
  int32_t c1, c2, r1, r2;
  int64_t width() const { return c2 < c1 ? 0 : static_cast<int64_t>(c2) - c1 + 1; }
  int64_t height() const { return r2 < r1 ? 0 : static_cast<int64_t>(r2) - r1 + 1; }
  int64_t size() const { return width() * height(); }
  // Element of cell (c, r) in the block array.
  int64_t element(int32_t c, int32_t r) const {
    // Arrays run row after row from the block's own corner. With columns 3..5 and rows 2..4, cell
    // (4, 3) is element (3 - 2) * 3 + (4 - 3) = 4.
    return (static_cast<int64_t>(r) - r1) * width() + (static_cast<int64_t>(c) - c1);
  }
  // An empty block counts as inside wherever its bounds lie.
  bool insideOf(const Grid_header& g) const {
    return size() == 0 || (c1 >= 1 && c2 <= g.ncols && r1 >= 1 && r2 <= g.nrows);
  }
};

// The part of a block that lies on cells held in memory: columns lo..hi of rows rlo..rhi.
struct Clip {
  int32_t lo, hi, rlo, rhi;
};
template <class T>
Clip ClipToStored(const TypedGrid<T>& g, const Block& b) {
  // The header's extent, within the values actually held.
  const int32_t cols = std::min(g.ncols, g.storedCols());
  const int32_t rows = std::min(g.nrows, g.storedRows());
  // A block wholly beside the grid gives lo > hi or rlo > rhi, so users must allow for an empty
  // range.
  return {std::max(b.c1, 1), std::min(b.c2, cols), std::max(b.r1, 1), std::min(b.r2, rows)};
}

// Reads one cell of a disk grid. Callers switch to the cell view beforehand, once for a whole
// block.
template <class T>
T DiskGet(TypedGrid<T>& g, int32_t c, int32_t r) {
  constexpr CellNames names = NamesOf<T>();
  if constexpr (std::is_same_v<T, float>) return ExtractR4ValueColRow(g, c, r);
  else
    return grid_cells::GetCell(g, c, r, GridNodata(g), names.getterSource);
}

// What the class's cell getter gives for a cell outside the grid: the grid's
// nodata, except the 8-byte getter's own -9999.
template <class T>
T OutsideValue(TypedGrid<T>& g) {
  if constexpr (std::is_same_v<T, int64_t>) return -9999;
  else return GridNodata(g);
}

// Fills the result with the outside value first, then copies over the cells that exist, so the
// array has the block's full size even when the block sticks out.
template <class T>
std::vector<T> ReadBlock(TypedGrid<T>& g, const Block& b) {
  std::vector<T> out(static_cast<size_t>(b.size()), OutsideValue(g));
  // An empty block returns here and leaves the grid's status as it was.
  if (b.size() == 0) return out;
  if (g.onDisk) {
    if (!g.cellAccess()) g.SetCellAccess();
    // Only cells of the grid are read; the rest of the block keeps nodata.
    const Block k{std::max(b.c1, 1), std::min(b.c2, g.ncols), std::max(b.r1, 1),
                  std::min(b.r2, g.nrows)};
    for (int32_t r = k.r1; r <= k.r2; ++r) {
      for (int32_t c = k.c1; c <= k.c2; ++c) out[b.element(c, r)] = DiskGet(g, c, r);
    }
  } else {
    const Clip k = ClipToStored(g, b);
    // For columns 0..3 of row 1 in a 10-column grid, lo is 1 and hi is 3: three values land in
    // elements 1 to 3, and element 0 keeps the outside value. The test on lo and hi keeps a
    // negative length away from memcpy.
    for (int32_t r = k.rlo; r <= k.rhi && k.lo <= k.hi; ++r) {
      std::memcpy(&out[b.element(k.lo, r)], &g.cell(k.lo, r),
                  static_cast<size_t>(k.hi - k.lo + 1) * sizeof(T));
    }
  }
  g.status = b.insideOf(g) ? 0 : -1;
  return out;
}

// Each cell of the block: newValue(old, element, out) says whether to store `out`.
// `source` names the operation's reports; with `alwaysSwitch` the switch to the
// cell view is made (and checked) on every call, as the block writes do.
template <class T, class NewValue>
void UpdateBlock(TypedGrid<T>& g, const Block& b, int64_t arraySize, const char* source,
                 bool alwaysSwitch, bool readsOld, NewValue newValue) {
  // A negative arraySize means the operation has no array. Otherwise the sizes must agree before
  // any cell is touched, because the rules index their array by element number without a check of
  // their own.
  if (arraySize >= 0 && arraySize != b.size()) {
    g.status = -1;
    Report(source, kArrayMismatch);
    return;
  }
  if (b.size() == 0) return;
  const bool inside = b.insideOf(g);
  if (g.onDisk) {
    if (alwaysSwitch || !g.cellAccess()) {
      g.SetCellAccess();
      // SetCellAccess sets the status on every path, so it tells here whether the switch worked.
      if (alwaysSwitch && g.status != 0) {
        Report(source, "setCellAccess failed");
        return;
      }
    }
    constexpr CellNames names = NamesOf<T>();
    // 64-bit counters: a block may end at the largest column number.
    for (int64_t r = b.r1; r <= b.r2; ++r) {
      for (int64_t c = b.c1; c <= b.c2; ++c) {
        const auto cc = static_cast<int32_t>(c), rr = static_cast<int32_t>(r);
        // With readsOld false a disk grid passes T{} as the old value, saving a read per cell,
        // while a grid in memory passes the real one. A rule that looks at the old value must
        // therefore ask for readsOld.
        const T old = readsOld ? DiskGet(g, cc, rr) : T{};
        T value{};
        // A rule that returns false leaves the cell unwritten, which on disk also saves the
        // transfer.
        if (newValue(old, b.element(cc, rr), value)) {
          grid_cells::SetCell(g, cc, rr, value, names.setterSource, names.setterText);
        }
      }
    }
  } else {
    const Clip k = ClipToStored(g, b);
    for (int32_t r = k.rlo; r <= k.rhi; ++r) {
      T* row = &g.cell(1, r);
      for (int32_t c = k.lo; c <= k.hi; ++c) {
        T value{};
        if (newValue(row[c - 1], b.element(c, r), value)) row[c - 1] = value;
      }
    }
  }
  // Set last, so it speaks for the whole block and not for the last cell handled.
  g.status = inside ? 0 : -1;
}

template <class T>
void WriteBlock(TypedGrid<T>& g, const Block& b, std::span<const T> values, const char* source) {
  UpdateBlock(g, b, static_cast<int64_t>(values.size()), source, true, false,
              [&](T, int64_t k, T& out) {
                out = values[static_cast<size_t>(k)];
                return true;
              });
}

// Cells outside the grid, or not stored, read as the grid's nodata, for 8-byte grids too, unlike
// the -9999 of ReadBlock. Around the corner cell (1, 1) of a larger grid, five of the nine values
// are nodata.
template <class T>
std::array<T, 9> ReadNeighbourhood(TypedGrid<T>& g, int32_t col, int32_t row) {
  std::array<T, 9> out;
  const T nd = GridNodata(g);
  out.fill(nd);
  if (g.onDisk && !g.cellAccess()) g.SetCellAccess();
  for (int32_t j = -1; j <= 1; ++j) {
    for (int32_t i = -1; i <= 1; ++i) {
      // Widened before adding, so a column or row at the end of the 4-byte range can't overflow.
      const int64_t c = static_cast<int64_t>(col) + i;
      const int64_t r = static_cast<int64_t>(row) + j;
      if (c < 1 || c > g.ncols || r < 1 || r > g.nrows) continue;
      const auto cc = static_cast<int32_t>(c), rr = static_cast<int32_t>(r);
      // WindowPosition counts from 1, the array from 0.
      out[static_cast<size_t>(WindowPosition(i, j) - 1)] =
          g.onDisk ? DiskGet(g, cc, rr) : (g.isStoredCell(cc, rr) ? g.cell(cc, rr) : nd);
    }
  }
  return out;
}

}  // namespace

std::vector<float> ExtractR4Window(R4Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2) {
  return ReadBlock(g, {c1, c2, r1, r2});
}
std::vector<double> ExtractR8Window(R8Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2) {
  return ReadBlock(g, {c1, c2, r1, r2});
}
std::vector<int32_t> ExtractI4Window(I4Grid_type& g, int32_t c1, int32_t c2, int32_t r1,
                                     int32_t r2) {
  return ReadBlock(g, {c1, c2, r1, r2});
}
std::vector<int64_t> ExtractI8Window(I8Grid_type& g, int32_t c1, int32_t c2, int32_t r1,
                                     int32_t r2) {
  return ReadBlock(g, {c1, c2, r1, r2});
}

void setWindowR4(R4Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 std::span<const float> values) {
  WriteBlock(g, {c1, c2, r1, r2}, values, "setWindowR4 in Grid_Module ");
}
void setWindowR8(R8Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 std::span<const double> values) {
  WriteBlock(g, {c1, c2, r1, r2}, values, "setWindowR8 in Grid_Module ");
}
void setWindowI4(I4Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 std::span<const int32_t> values) {
  WriteBlock(g, {c1, c2, r1, r2}, values, "setWindowI4 in Grid_Module ");
}
void setWindowI8(I8Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 std::span<const int64_t> values) {
  WriteBlock(g, {c1, c2, r1, r2}, values, "setWindowI8 in Grid_Module ");
}
void setWindowI1(I1Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 std::span<const int8_t> values) {
  WriteBlock(g, {c1, c2, r1, r2}, values, "setWindowI1 in Grid_Module ");
}

// Multiplies each cell by its array element. A size mismatch is reported under the name
// setWindowR8.
void MultiplyWindowR8(R8Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                      std::span<const double> values) {
  UpdateBlock(g, {c1, c2, r1, r2}, static_cast<int64_t>(values.size()),
              "setWindowR8 in Grid_Module ", true, true, [&](double old, int64_t k, double& out) {
                out = old * values[static_cast<size_t>(k)];
                return true;
              });
}

// Keeps the larger of the cell and its array element: an old 5 becomes 7 for a 7, and stays
// unwritten for a 5 or less.
void setWindowMaxI4(I4Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                    std::span<const int32_t> values) {
  UpdateBlock(g, {c1, c2, r1, r2}, static_cast<int64_t>(values.size()),
              "setWindowI4 in Grid_Module ", true, true, [&](int32_t old, int64_t k, int32_t& out) {
                out = values[static_cast<size_t>(k)];
                return out > old;
              });
}

// Takes no array, hence the -1 that turns the size check off.
void SetI8WindowValue(I8Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                      int64_t value) {
  UpdateBlock(g, {c1, c2, r1, r2}, -1, "SetI8WindowValue in Grid_Module", false, false,
              [&](int64_t, int64_t, int64_t& out) {
                out = value;
                return true;
              });
}

// Zero and negative elements act as a mask: their cells keep what they hold.
void SetI4WindowPositive(I4Grid_type& g, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                         std::span<const int32_t> values) {
  UpdateBlock(g, {c1, c2, r1, r2}, static_cast<int64_t>(values.size()),
              "SetI4WindowPositive in Grid_Module", false, false,
              [&](int32_t, int64_t k, int32_t& out) {
                out = values[static_cast<size_t>(k)];
                return out > 0;
              });
}

// Cells outside the grid are skipped and turn the final status to -1, but the rest of the list is
// still written. A failed disk write goes to the fatal report. An empty list gives status 0.
void SetR4CellList(R4Grid_type& g, std::span<const GridCell> cells, float value) {
  bool allInside = true;
  if (g.onDisk && !g.cellAccess()) g.SetCellAccess();
  for (const GridCell& cell : cells) {
    if (!IsInGrid(g, cell.col, cell.row)) {
      allInside = false;
      continue;
    }
    if (g.onDisk) {
      const int err = WriteScratchCell(g, cell.col, cell.row, &value);
      if (err != 0) StopWithReport(ScratchFailure(g, "SetR4CellList in Grid_Module", false, err));
    } else if (g.isStoredCell(cell.col, cell.row)) {
      g.cell(cell.col, cell.row) = value;
    } else {
      allInside = false;
    }
  }
  g.status = allInside ? 0 : -1;
}

std::array<float, 9> ExtractR4Neighborhood(R4Grid_type& g, int32_t col, int32_t row) {
  return ReadNeighbourhood(g, col, row);
}
std::array<int32_t, 9> ExtractI4Neighborhood(I4Grid_type& g, int32_t col, int32_t row) {
  return ReadNeighbourhood(g, col, row);
}
std::array<int64_t, 9> ExtractI8Neighborhood(I8Grid_type& g, int32_t col, int32_t row) {
  return ReadNeighbourhood(g, col, row);
}

}  // namespace stormreach
