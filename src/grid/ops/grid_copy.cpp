/*
 * Clones grids, copies cells between grids of the same extent, and adds, subtracts or multiplies
 * one grid into another in place. Clones and copies go row by row, through memory rows or scratch
 * file records depending on where each grid lives. Both hold the receiving grid's status at -1
 * while rows are moving and set it to 0 only once every row has arrived. The in-place arithmetic
 * pairs cells by position in the array when the dimensions agree, and by map coordinates
 * otherwise.
 */
#include "grid/ops/grid_copy.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/nearly_equal.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/point_interpolation.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

using row_pass::HoldsCells;
using row_pass::Rows;

// A failed record transfer that the operation reports and survives.
void ReportTransfer(const char* source, const Grid_header& grid, const char* text) {
  Report({.calledFrom = source, .fileName = TrimRight(grid.scratchFile()), .custom1 = text});
}

// Takes a message number instead of a text; CopyGrid passes 3 for a failed read and 4 for a failed
// store.
void ReportTransferCode(const char* source, const Grid_header& grid, int32_t code) {
  Report({.code = code, .calledFrom = source, .fileName = TrimRight(grid.scratchFile())});
}

// ---- clones ----

struct CloneTexts {
  const char* source;
  const char* bufferName;
  // This text and the next serve only the disk-to-disk clone; the other routes hand a failed
  // transfer to StopOnFailedTransfer.
  const char* readFailure;
  const char* writeFailure;
};

template <class T>
void CopyRowsFromMemory(TypedGrid<T>& grid, TypedGrid<T>& target, const char* source) {
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    const std::span<const T> from = row_pass::MemoryRow(grid, row);
    if (!target.onDisk) {
      std::copy(from.begin(), from.end(), row_pass::MemoryRow(target, row).begin());
    } else {
      // Nothing is returned to CloneGrid, which sets status 0 as soon as this function ends, so a
      // failed record write has to be dealt with here.
      row_pass::StopOnFailedTransfer(target, source, false,
                                     WriteScratchRow(target, row, from.data()));
    }
  }
}

// Target status -1 until every row is there.
template <class T>
void CopyRowsFromDisk(TypedGrid<T>& grid, TypedGrid<T>& target, const CloneTexts& texts) {
  // Whole records are read below, so the source must be in row access first. It is not switched
  // back afterwards.
  if (!grid.rowAccess()) {
    grid.SetRowAccess();
    if (grid.status != 0) {
      Report(texts.source, "setRowAccess failed");
      return;
    }
  }
  if (!target.onDisk) {
    // Each record goes straight into the target's row.
    for (int32_t row = 1; row <= grid.nrows; ++row) {
      row_pass::StopOnFailedTransfer(
          grid, texts.source, true,
          ReadScratchRow(grid, row, row_pass::MemoryRow(target, row).data()));
    }
    target.status = 0;
    return;
  }
  // With both grids on disk, one row buffer carries each record across. Each early return from
  // here on leaves the target at status -1, with the rows before the failure already written.
  std::vector<T> buffer;
  if (!row_pass::AllocateBuffer(buffer, grid.ncols, texts.source, texts.bufferName)) return;
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    if (ReadScratchRow(grid, row, buffer.data()) != 0) {
      ReportTransfer(texts.source, grid, texts.readFailure);
      return;
    }
    if (WriteScratchRow(target, row, buffer.data()) != 0) {
      ReportTransfer(texts.source, target, texts.writeFailure);
      return;
    }
  }
  target.status = 0;
}

template <class T>
void CloneGrid(TypedGrid<T>& grid, TypedGrid<T>& target, std::optional<bool> onDisk,
               const CloneTexts& texts) {
  // This test must stay ahead of DestroyGrid: with one object in both roles, the source's cells
  // would be destroyed before they could be copied. The onDisk choice has no effect in this case.
  if (&grid == &target) {  // already its own clone
    target.status = 0;
    return;
  }
  // A target that still holds a grid gives its storage back first, so that
  // its scratch file is deleted rather than left behind.
  if (target.ncolsSet || target.scratchUnit() > 0 || target.hasValues()) DestroyGrid(target);
  target = TypedGrid<T>();
  // Without an explicit choice the clone is stored the way the source is; a source on disk with
  // onDisk false gives a clone in memory.
  CreateGrid(target, {.gridTemplate = &grid, .onDisk = onDisk.value_or(grid.onDisk)});
  if (target.status != 0) {
    Report(texts.source, "CreateGrid failed for clone");
    return;
  }
  // CreateGrid left 0 here, which would already read as success. A source without cells therefore
  // ends as a created target with status -1.
  target.status = -1;
  if (!HoldsCells(grid)) return;
  if (grid.onDisk) {
    CopyRowsFromDisk(grid, target, texts);
    return;
  }
  CopyRowsFromMemory(grid, target, texts.source);
  target.status = 0;
}

// ---- copies ----

template <class T>
void CopyGrid(TypedGrid<T>& grid, TypedGrid<T>& other, const char* source) {
  grid.status = -1;
  if (&grid == &other) {
    grid.status = 0;
    return;
  }
  if (!SameGrid(grid, other)) {
    Report(source, "Grid extents do not match");
    return;
  }
  if (!HoldsCells(grid) || !HoldsCells(other)) return;
  Rows<T> from(other);
  Rows<T> to(grid);
  if (!from.Prepare(source, "row") || !to.Prepare(source, "row")) return;
  // A failed row does not end the loop. If row 7 of 100 cannot be read, the other 99 are still
  // copied, row 7 is not stored, and the final status is -1.
  bool complete = true;
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    int err = 0;
    const std::span<const T> values = from.Read(row, err);
    if (err != 0) {  // a half-read row is not stored
      ReportTransferCode(source, other, 3);
      complete = false;
      continue;
    }
    const std::span<T> out = to.Blank(row);
    std::copy(values.begin(), values.end(), out.begin());
    if (to.Store(row) != 0) {
      ReportTransferCode(source, grid, 4);
      complete = false;
    }
  }
  grid.status = complete ? 0 : -1;
}

// ---- in-place arithmetic ----

enum class WhereOtherLacksData { KeepCell, SetNodata };

// Nodata is matched exactly here, while the coordinate route uses NearlyEqualR4.
template <class Op>
void CombineByRows(R4Grid_type& grid, R4Grid_type& other, Op op, WhereOtherLacksData lacking,
                   const char* source) {
  const float nd = GetNodataR4(grid);
  const float otherNd = other.nodata;
  const bool clears = lacking == WhereOtherLacksData::SetNodata;
  ChangeRowsInPlace(
      grid, {.source = source, .bufferName = "rowArray"},
      [=](std::span<float> a, std::span<const float> b) {
        const size_t n = a.size();
        for (size_t k = 0; k < n; ++k) {
          const float v = a[k];
          const float w = b[k];
          const bool gridData = v != nd;
          // Three outcomes: both have data, the operation applies; only the grid has data, the
          // cell is cleared or kept as `lacking` says; the grid has none, its nodata stays. A cell
          // of 5 over missing data stays 5 when adding and becomes nodata when multiplying.
          a[k] = gridData && w != otherNd ? op(v, w) : (gridData && clears ? nd : v);
        }
      },
      other);
}

// The slow case: grids of other dimensions meet at each cell's map point.
template <class Op>
void CombineByCoordinates(R4Grid_type& grid, R4Grid_type& other, Op op,
                          WhereOtherLacksData lacking) {
  const float nd = GetNodataR4(grid);
  const float otherNd = other.nodata;
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    for (int32_t col = 1; col <= grid.ncols; ++col) {
      const float v = ExtractR4ValueColRow(grid, col, row);
      // Cells without data are skipped before any lookup in the other grid, so they stay as they
      // are.
      if (NearlyEqualR4(v, nd)) continue;
      double x = 0.0;
      double y = 0.0;
      grid.GetXY(col, row, x, y);
      const float w = ExtractR4ValueXY(other, x, y);
      if (!NearlyEqualR4(w, otherNd)) {
        SetR4CellColRow(grid, col, row, op(v, w));
      } else if (lacking == WhereOtherLacksData::SetNodata) {
        SetR4CellColRow(grid, col, row, nd);
      }
    }
  }
}

// Only the dimensions choose the route: grids of equal size are paired by column and row without
// comparing their corners or cell sizes. If either grid has no cells, nothing is changed or
// reported here.
template <class Op>
void CombineInPlace(R4Grid_type& grid, R4Grid_type& other, Op op, WhereOtherLacksData lacking,
                    const char* source) {
  if (!HoldsCells(grid) || !HoldsCells(other)) return;
  if (grid.ncols == other.ncols && grid.nrows == other.nrows) {
    CombineByRows(grid, other, op, lacking, source);
  } else {
    CombineByCoordinates(grid, other, op, lacking);
  }
}

}  // namespace

void cloneR4(R4Grid_type& grid, R4Grid_type& target, std::optional<bool> onDisk) {
  CloneGrid(grid, target, onDisk,
            {"cloneR4 in Grid_Modul", "r4Array", "Error reading r4array", "Error writing r4array"});
}

void cloneR8(R8Grid_type& grid, R8Grid_type& target, std::optional<bool> onDisk) {
  CloneGrid(grid, target, onDisk,
            {"cloneR8 in Grid_Modul", "r8Array", "Error reading r8array", "Error writing r8array"});
}

void cloneI4(I4Grid_type& grid, I4Grid_type& target, std::optional<bool> onDisk) {
  CloneGrid(grid, target, onDisk,
            {"cloneI4 in Grid_Modul", "i4Array", "Error reading i4array", "Error writing i4array"});
}

void cloneI8(I8Grid_type& grid, I8Grid_type& target, std::optional<bool> onDisk) {
  CloneGrid(grid, target, onDisk,
            {"cloneI8 in Grid_Modul", "i8Array", "Error reading i8array", "Error writing i8array"});
}

// The first argument receives the cells and the second supplies them, the reverse of the clone
// functions.
void R4GridCopy(R4Grid_type& grid, R4Grid_type& other) {
  CopyGrid(grid, other, "R4GridCopy in Grid_Module");
}

void I4GridCopy(I4Grid_type& grid, I4Grid_type& other) {
  CopyGrid(grid, other, "I4GridCopy in Grid_Module");
}

// A missing factor leaves no known product, so the cell becomes nodata.
void MultiplyByGridR4(R4Grid_type& grid, R4Grid_type& other) {
  CombineInPlace(grid, other, [](float a, float b) { return a * b; },
                 WhereOtherLacksData::SetNodata, "MultiplyByGridR4 in Grid_Module");
}

// A missing addend counts as nothing to add: 12 plus a nodata cell stays 12.
void AddGridR4(R4Grid_type& grid, R4Grid_type& other) {
  CombineInPlace(grid, other, [](float a, float b) { return a + b; },
                 WhereOtherLacksData::KeepCell, "AddGridR4 in Grid_Module");
}

void SubtractGridR4(R4Grid_type& grid, R4Grid_type& other) {
  CombineInPlace(grid, other, [](float a, float b) { return a - b; },
                 WhereOtherLacksData::KeepCell, "SubtractGridR4 in Grid_Module");
}

}  // namespace stormreach
