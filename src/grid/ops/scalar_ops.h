// In-place operations of the typed grids with a scalar and on single cells:
// scalar arithmetic on the data cells, replacing the nodata marker, capping,
// filling, absolute values, and the logarithm of the positive cells.
//
// A data cell is one whose stored value is not exactly the grid's nodata in
// the grid's element type (no tolerance; NaN counts as data). Grids in memory
// are changed in their values array; grids on disk are worked one row record
// at a time and are left in row access (single-cell members: cell access).
#pragma once

#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

// cell := cell x value on data cells. status -1 on entry, 0 on completion.
void scalarMultiplyR4(R4Grid_type& grid, float value);
void scalarMultiplyR8(R8Grid_type& grid, double value);
// cell := cell + value on data cells. status -1, then 0.
void scalarAddR4(R4Grid_type& grid, float value);
// cell := value - cell / cell - value on data cells. status -1, then 0.
void ValueMinusR8Grid(R8Grid_type& grid, double value);
void R8GridMinusValue(R8Grid_type& grid, double value);

struct ValueMinusR4GridOptions {
  // Present (whatever its value): only cells greater than 0 change, with no
  // nodata test; zero and negative cells, a negative nodata included, keep
  // their values. Callers rely on presence alone switching this on.
  std::optional<bool> positiveOnly{};
};
void ValueMinusR4Grid(R4Grid_type& grid, float value, const ValueMinusR4GridOptions& options = {});

// cell := cell / value on data cells; with a value of 0 they become nodata.
void scalarDivideR4(R4Grid_type& grid, float value);

struct ResetNodataValueR4Options {
  std::optional<float> oldNodata{};       // default: the grid's nodata on entry
  std::optional<bool> setHeaderNodata{};  // false keeps the header's nodata
};
// Every cell <= the old marker becomes newValue; then the header's nodata
// becomes newValue (unless setHeaderNodata is false).
void resetNodataValueR4(R4Grid_type& grid, float newValue, const ResetNodataValueR4Options& options = {});

struct ResetNodataValueR8Options {
  std::optional<float> oldNodata{};
};
void resetNodataValueR8(R8Grid_type& grid, float newValue, const ResetNodataValueR8Options& options = {});

// One cell := cell x factor, nodata or not. A cell outside the grid changes
// nothing and leaves status -1 without a report.
void multiplyCellR4(R4Grid_type& grid, int32_t col, int32_t row, float factor);
void multiplyCellR8(R8Grid_type& grid, int32_t col, int32_t row, double factor);

// Every cell, nodata included: cell := min(cell, value) (NaN becomes value).
void SetToMinR4(R4Grid_type& grid, float value);
// One cell of a grid in memory := max(cell, value) (NaN becomes value).
// A cell outside the grid or a grid on disk is left alone.
void MaxCellR4(R4Grid_type& grid, int32_t col, int32_t row, float value);

// Data cells := their absolute value.
void AbsValI8(I8Grid_type& grid);
void AbsValI4(I4Grid_type& grid);

// Data cells := value (default 0); nodata cells keep the nodata value.
void SetDataCellsI4(I4Grid_type& grid, int32_t value = 0);
// Cells <= 0 := the grid's nodata (NaN stays).
void SetNonPositiveToNodataR4(R4Grid_type& grid);
// Every cell := value (default 0), nodata included.
void SetAllR4(R4Grid_type& grid, float value = 0.0f);

struct ZeroToNodataR4Options {
  std::optional<bool> negativeToZero{};
};
// |cell| < 1e-4 := -9999.0 (the constant, not the header's nodata); then,
// with negativeToZero true, every negative cell := 0. Grids in memory or on disk.
void ZeroToNodataR4(R4Grid_type& grid, const ZeroToNodataR4Options& options = {});

// Fills `result` (created anew on the input's header, its nodata included):
// ln(cell) where cell > 0, else the constant -9999.0.
void PositiveOnlyR4(R4Grid_type& grid, R4Grid_type& result);

}  // namespace stormreach
