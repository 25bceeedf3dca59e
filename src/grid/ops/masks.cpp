/*
 * Sets cells of one grid to nodata where a second grid marks them as removed. The public functions
 * are thin wrappers that fix the grid's class and the name used in reports, while the templates do
 * the work. Dispatch picks one of three paths from the dimensions and the buffer distance: whole
 * rows matched by index, a disc searched around each candidate, or a single lookup by map
 * position. Each path first finds the mask's concrete class with ExactlyOf, and the outcome of the
 * row and buffer paths travels back through grid.status.
 */
#include "grid/ops/masks.h"

#include <algorithm>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/ops/cell_walk.h"
#include "grid/row_pass.h"
#include "grid/point_interpolation.h"
#include "grid/row_access.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

// The mask's class by its exact dynamic type; a class derived from a grid
// class is none of them.
template <class M>
TypedGrid<M>* ExactlyOf(Grid_header& grid) {
  // The exact typeid match is what makes the static_cast valid; a null result tells the caller to
  // try the next class.
  return typeid(grid) == typeid(TypedGrid<M>) ? static_cast<TypedGrid<M>*>(&grid) : nullptr;
}

// ---------------- by row ----------------

template <class M>
constexpr const char* MaskRowName() {
  // The name serves only to say which buffer failed in the report from MaskRows.
  if constexpr (std::is_same_v<M, double>)
    return "maskR8 array";
  else if constexpr (std::is_same_v<M, float>)
    return "maskR4 array";
  else if constexpr (std::is_same_v<M, int64_t>)
    return "maskI8 array";
  else if constexpr (std::is_same_v<M, int32_t>)
    return "maskI4 array";
  else if constexpr (std::is_same_v<M, int16_t>)
    return "maskI2 array";
  else
    return "maskI1 array";
}

// The value that marks a removed cell, in the mask's class.
template <class M>
M MaskedValue(TypedGrid<M>& mask, std::optional<float> maskValue) {
  // Without an explicit value the mask's own nodata decides.
  if (!maskValue) {
    if constexpr (std::is_same_v<M, int8_t>)
      return 0;  // a 1-byte grid's nodata
    else
      return GridNodata(mask);
  }
  // A NaN given for a floating-point mask removes no cell, since the later equality test fails for
  // NaN.
  if constexpr (std::is_floating_point_v<M>) {
    return static_cast<M>(*maskValue);
  } else if constexpr (std::is_same_v<M, int64_t>) {
    return RealToInteger<int64_t>(*maskValue, -9999);
  } else {
    // Through a 4-byte integer, then cut to the mask's low bytes.
    const auto wide = static_cast<uint32_t>(RealToInteger<int32_t>(*maskValue, -9999));
    // Going through unsigned types keeps just the low bits: 300 stays 300 in a 2-byte mask but
    // becomes 44 in a 1-byte one.
    return static_cast<M>(static_cast<std::make_unsigned_t<M>>(wide));
  }
}

// Rows 1..nrows: cells whose mask cell holds the masked value := nodata.
template <class T, class M>
void MaskRows(TypedGrid<T>& grid, TypedGrid<M>& mask, std::vector<T>& selfRow, T nodata,
              std::optional<float> maskValue, const char* source) {
  // Sized from the grid's row, which is right only because MaskByRow has already checked that both
  // grids have the same number of columns.
  std::vector<M> maskRow;
  if (!row_pass::AllocateBuffer(maskRow, static_cast<int64_t>(selfRow.size()), source,
                                MaskRowName<M>()))
    return;
  const M masked = MaskedValue(mask, maskValue);
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    // A row that cannot be read or stored ends the pass: storing a row that
    // was not read would overwrite the grid's cells with fill values.
    if (ExtractRowInto(grid, row, std::span<T>(selfRow), T{}) != 0) return;
    if (ExtractRowInto(mask, row, std::span<M>(maskRow), M{}) != 0) return;
    for (size_t c = 0; c < selfRow.size(); ++c) {
      // Exact equality in the mask's own type, without tolerance; cells that do not match keep the
      // value just read.
      if (maskRow[c] == masked) selfRow[c] = nodata;
    }
    // The row is stored even when none of its cells changed.
    if (SetRowFrom(grid, row, std::span<const T>(selfRow)) != 0) {
      grid.status = -1;
      return;
    }
  }
  // Reached only after the last row has been stored, so success is never reported for a pass cut
  // short by one of the returns above.
  grid.status = 0;
}

// Checks the dimensions, switches on-disk grids to row access, and hands over to MaskRows for the
// mask's class. The status starts at -1, so an early return counts as a failure without further
// bookkeeping.
template <class T>
void MaskByRow(TypedGrid<T>& grid, Grid_header& mask, const char* source,
               std::optional<float> maskValue = std::nullopt) {
  grid.status = -1;
  if (grid.ncols != mask.ncols || grid.nrows != mask.nrows) {
    return Report(source, "Mask grid does not match dimensions of input grid");
  }
  if (grid.onDisk) {
    grid.SetRowAccess();
    if (grid.status != 0) {
      grid.status = -1;
      return Report(source, "self%setRowAccess failed");
    }
    // The access switch has just left 0 here; going back to -1 keeps the later early returns
    // marked as failures.
    grid.status = -1;
  }
  if (mask.onDisk) {
    mask.SetRowAccess();
    if (mask.status != 0) return Report(source, "maskGrid%setRowAccess failed");
  }
  std::vector<T> selfRow;
  if (!row_pass::AllocateBuffer(selfRow, grid.ncols, source, "selfRow")) {
    return;
  }
  const T nodata = GridNodata(grid);
  // Returns whether the pointer matched a class, not whether the masking succeeded; the success is
  // in grid.status. A true result ends the chain of || below, so at most one pass runs.
  auto with = [&](auto* m) {
    if (m == nullptr) return false;
    MaskRows(grid, *m, selfRow, nodata, maskValue, source);
    return true;
  };
  if (with(ExactlyOf<double>(mask)) || with(ExactlyOf<float>(mask)) ||
      with(ExactlyOf<int64_t>(mask)) || with(ExactlyOf<int32_t>(mask)) ||
      with(ExactlyOf<int16_t>(mask)) || with(ExactlyOf<int8_t>(mask))) {
    return;
  }
  Report(source, "Unrecognized grid type");
}

// ---------------- with a buffer ----------------

template <class M>
M MaskValueAt(TypedGrid<M>& mask, double x, double y) {
  // The final branch serves 4-byte real masks. The branches are chosen at compile time, so a new
  // mask class needs its own branch here.
  if constexpr (std::is_same_v<M, int32_t>)
    return ExtractI4ValueXY(mask, x, y);
  else if constexpr (std::is_same_v<M, int64_t>)
    return ExtractI8ValueXY(mask, x, y);
  else
    return ExtractR4ValueXY(mask, x, y);
}

// Used for 4- and 8-byte integer masks only. Column and row bounds are inclusive, and NoDataNearby
// reads the result row by row with the column running fastest.
template <class M>
std::vector<M> MaskWindow(TypedGrid<M>& mask, int32_t c1, int32_t c2, int32_t r1, int32_t r2) {
  if constexpr (std::is_same_v<M, int32_t>)
    return ExtractI4Window(mask, c1, c2, r1, r2);
  else
    return ExtractI8Window(mask, c1, c2, r1, r2);
}

// The disc of radius R cells: element (i + R) + (j + R)(2R + 1) is 1 when
// i^2 + j^2 <= R^2, else 0; empty for a negative radius. False (after the
// report) when it cannot be had.
template <class M>
bool bufMask(std::vector<M>& disc, int32_t radius, const char* source) {
  disc.clear();
  if (radius < 0) return true;
  // Computed in 8 bytes: the largest radius MaskWithBuffer passes is 1073741823, whose width of
  // 2147483647 still has a square that fits in int64_t.
  const int64_t width = 2 * static_cast<int64_t>(radius) + 1;
  // Dividing the memory by the element size, instead of multiplying the count by it, keeps the
  // comparison from overflowing.
  if (width * width > AvailableMachineMemory() / static_cast<int64_t>(sizeof(M))) {
    row_pass::ReportBufferFailure(source, "bufMask");
    return false;
  }
  if (!row_pass::AllocateBuffer(disc, width * width, source, "bufMask")) {
    return false;
  }
  const int64_t r2 = static_cast<int64_t>(radius) * radius;
  for (int64_t j = -radius; j <= radius; ++j) {
    for (int64_t i = -radius; i <= radius; ++i) {
      // Only the ones are written, so the buffer has to arrive filled with zeros. For a radius of
      // 2 the disc is 5 by 5 with 13 ones; the corners, at 4 + 4 = 8 > 4, stay 0.
      if (i * i + j * j <= r2) disc[static_cast<size_t>((j + radius) * width + (i + radius))] = 1;
    }
  }
  return true;
}

// Whether the candidate on mask cell (mc, mr) is removed: its clipped window,
// weighted by the disc, holds nothing but the mask's nodata.
template <class M>
bool NoDataNearby(TypedGrid<M>& mask, const std::vector<M>& disc, int32_t radius, int32_t mc,
                  int32_t mr, M maskNodata) {
  // Widened to 8 bytes before adding the radius, which may be close to half the int32_t range.
  // With mc = 1 and radius 2 the columns run from 1 to 3 instead of -1 to 3.
  const int64_t c0 = std::max<int64_t>(int64_t{mc} - radius, 1);
  const int64_t c1 = std::min<int64_t>(int64_t{mc} + radius, mask.ncols);
  const int64_t r0 = std::max<int64_t>(int64_t{mr} - radius, 1);
  const int64_t r1 = std::min<int64_t>(int64_t{mr} + radius, mask.nrows);
  if (c1 < c0 || r1 < r0) return false;  // nothing of the mask within reach
  const std::vector<M> block = MaskWindow(mask, static_cast<int32_t>(c0), static_cast<int32_t>(c1),
                                          static_cast<int32_t>(r0), static_cast<int32_t>(r1));
  const int64_t width = 2 * static_cast<int64_t>(radius) + 1;
  // Runs through the clipped block without gaps, while the disc index below is worked out from the
  // offset to the centre. The two differ as soon as the window is clipped: at mc = 1 and radius 2
  // the first block column meets disc column 2.
  size_t e = 0;
  for (int64_t r = r0; r <= r1; ++r) {
    for (int64_t c = c0; c <= c1; ++c, ++e) {
      const M weight = disc[static_cast<size_t>((r - mr + radius) * width + (c - mc + radius))];
      // One differing product settles the answer, so the scan stops there and the cell is kept.
      if (static_cast<M>(weight * block[e]) != maskNodata) return false;
    }
  }
  return true;
}

// Looks the mask up once per grid cell and reads a window only for cells that fall on mask nodata.
// That window can hold (2R + 1)^2 values, so large radii over wide nodata areas dominate the
// running time.
template <class T, class M>
void MaskCellsNearNoData(TypedGrid<T>& grid, TypedGrid<M>& mask, const std::vector<M>& disc,
                         int32_t radius, T nodata) {
  const M maskNodata = GridNodata(mask);
  cell_walk::AccessorCells<T> cells(grid);
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    for (int32_t col = 1; col <= grid.ncols; ++col) {
      double x = 0.0, y = 0.0;
      grid.GetXY(col, row, x, y);
      // A cell lying on mask data is kept whatever surrounds it; the buffer can only spare cells,
      // never remove more of them.
      if (MaskValueAt(mask, x, y) != maskNodata) continue;
      if (radius < 0) continue;  // an empty disc reaches no mask cell
      int32_t mc = 0, mr = 0;
      // The mask may have another origin and cell size, so its column and row come from the map
      // position and not from the grid's indices.
      mask.GetColRow(x, y, mc, mr);
      if (NoDataNearby(mask, disc, radius, mc, mr, maskNodata))
        cells.Set(cells.At(col, row), nodata);
    }
  }
}

// Turns the distance into a radius in mask cells, builds the disc in the mask's integer type, and
// runs the search. For a distance of 100 and mask cells of 30, 3.33 rounds to 3 and the radius is
// 4.
template <class T>
void MaskWithBuffer(TypedGrid<T>& grid, Grid_header& mask, double bufferDistance,
                    const char* source) {
  grid.status = -1;
  const T nodata = GridNodata(grid);
  const int64_t n = cell_walk::RoundToWhole(bufferDistance / std::max(mask.dx, mask.dy));
  // The sum is formed in 8 bytes so that adding 1 cannot overflow, and the cap keeps 2R + 1 within
  // 4 bytes.
  const int32_t radius =
      static_cast<int32_t>(std::min<int64_t>(n + 1, std::numeric_limits<int32_t>::max() / 2));
  auto run = [&](auto* m) {
    using M = typename std::remove_pointer_t<decltype(m)>::value_type;
    std::vector<M> disc;
    // A disc that cannot be had returns with the status still -1.
    if (!bufMask<M>(disc, radius, source)) return;
    MaskCellsNearNoData<T, M>(grid, *m, disc, radius, nodata);
    grid.status = 0;
  };
  if (auto* m4 = ExactlyOf<int32_t>(mask)) return run(m4);
  if (auto* m8 = ExactlyOf<int64_t>(mask)) return run(m8);
  Report(source, "Mask type not supported");
}

// ---------------- dispatch ----------------

struct DispatchNames {
  // The operation named in reports, followed by the texts used when the row path or the buffer
  // path ends with a nonzero status.
  const char* source;
  const char* byRowFailed;
  const char* withBufferFailed;
};

// Cell by cell by map position, for the mask classes M1 and M2.
template <class T, class M1, class M2>
bool MaskByPosition(TypedGrid<T>& grid, Grid_header& mask) {
  // Returns true once the class fits, so a false result from the function means only that the mask
  // is neither M1 nor M2.
  auto run = [&](auto* m) {
    const T nodata = GridNodata(grid);
    const auto maskNodata = GridNodata(*m);
    cell_walk::AccessorCells<T> cells(grid);
    for (int32_t row = 1; row <= grid.nrows; ++row) {
      for (int32_t col = 1; col <= grid.ncols; ++col) {
        double x = 0.0, y = 0.0;
        grid.GetXY(col, row, x, y);
        if (MaskValueAt(*m, x, y) == maskNodata) cells.Set(cells.At(col, row), nodata);
      }
    }
    return true;
  };
  if (auto* m1 = ExactlyOf<M1>(mask)) return run(m1);
  if (auto* m2 = ExactlyOf<M2>(mask)) return run(m2);
  return false;
}

// The mask classes accepted depend on the path: the row path takes all six, the buffer path the
// two integer classes, and the position path just M1 and M2. The same mask can therefore work with
// equal dimensions and be refused with different ones.
template <class T, class M1, class M2, class ByRow, class WithBuffer>
void Dispatch(TypedGrid<T>& grid, Grid_header& mask, std::optional<double> bufferDistance,
              const DispatchNames& names, ByRow byRow, WithBuffer withBuffer) {
  // Measured in cells of the grid, whereas MaskWithBuffer measures in cells of the mask. A
  // distance of 10 on cells of 30 rounds to 0 and counts as no buffer.
  const int32_t bufferCells =
      bufferDistance ? cell_walk::RoundToWhole(*bufferDistance / std::max(grid.dx, grid.dy)) : 0;
  // Only the numbers of columns and rows are compared, not origin or cell size, so grids of equal
  // shape are matched by index even when they cover different places.
  if (grid.ncols == mask.ncols && grid.nrows == mask.nrows && bufferCells == 0) {
    byRow();
    if (grid.status != 0) Report(names.source, names.byRowFailed);
    return;
  }
  if (bufferCells > 0) {
    withBuffer();
    if (grid.status != 0) Report(names.source, names.withBufferFailed);
    return;
  }
  if (!MaskByPosition<T, M1, M2>(grid, mask)) Report(names.source, "Mask type not supported");
}

constexpr DispatchNames kR4Names{"R4Mask in Grid_Module", "MaskByRow failed",
                                 "MaskWithBuffer failed"};
// I8Mask reports under I4Mask's name: callers and logs know the one name.
constexpr DispatchNames kI4Names{"I4Mask in Grid_Module", "I4MaskByRow failed",
                                 "I4MaskWithBuffer failed"};

}  // namespace

void R4MaskByRow(R4Grid_type& grid, Grid_header& maskGrid) {
  MaskByRow(grid, maskGrid, "R4MaskByRow in Grid_Module");
}
void R8MaskByRow(R8Grid_type& grid, Grid_header& maskGrid, std::optional<float> maskValue) {
  MaskByRow(grid, maskGrid, "R8MaskByRow in Grid_Module", maskValue);
}
void I4MaskByRow(I4Grid_type& grid, Grid_header& maskGrid) {
  MaskByRow(grid, maskGrid, "I4MaskByRow in Grid_Module");
}
void I8MaskByRow(I8Grid_type& grid, Grid_header& maskGrid) {
  MaskByRow(grid, maskGrid, "I8MaskByRow in Grid_Module");
}

void R4MaskWithBuffer(R4Grid_type& grid, Grid_header& maskGrid, double bufferDistance) {
  MaskWithBuffer(grid, maskGrid, bufferDistance, "R4MaskWithBuffer in Grid_Module");
}
void I4MaskWithBuffer(I4Grid_type& grid, Grid_header& maskGrid, double bufferDistance) {
  MaskWithBuffer(grid, maskGrid, bufferDistance, "I4MaskWithBuffer in Grid_Module");
}
void I8MaskWithBuffer(I8Grid_type& grid, Grid_header& maskGrid, double bufferDistance) {
  MaskWithBuffer(grid, maskGrid, bufferDistance, "I8MaskWithBuffer in Grid_Module");
}

// The buffer callback may dereference bufferDistance because Dispatch calls it only for a positive
// cell count, which an absent distance cannot give.
void R4Mask(R4Grid_type& grid, Grid_header& maskGrid, std::optional<double> bufferDistance) {
  Dispatch<float, int32_t, int64_t>(
      grid, maskGrid, bufferDistance, kR4Names, [&] { R4MaskByRow(grid, maskGrid); },
      [&] { R4MaskWithBuffer(grid, maskGrid, *bufferDistance); });
}
void I4Mask(I4Grid_type& grid, Grid_header& maskGrid, std::optional<double> bufferDistance) {
  Dispatch<int32_t, float, int64_t>(
      grid, maskGrid, bufferDistance, kI4Names, [&] { I4MaskByRow(grid, maskGrid); },
      [&] { I4MaskWithBuffer(grid, maskGrid, *bufferDistance); });
}
void I8Mask(I8Grid_type& grid, Grid_header& maskGrid, std::optional<double> bufferDistance) {
  Dispatch<int64_t, int64_t, float>(
      grid, maskGrid, bufferDistance, kI4Names, [&] { I8MaskByRow(grid, maskGrid); },
      [&] { I8MaskWithBuffer(grid, maskGrid, *bufferDistance); });
}

}  // namespace stormreach
