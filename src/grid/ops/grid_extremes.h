// Extremes, counts and sign changes of the typed grids, over the whole grid
// or a rectangular window of it.
//
// Each extreme starts from a fixed value that takes part in every comparison,
// so it is also the answer when no cell counts: MaxI1 -15, MinI4 2147483647,
// maxI8 -9999, MinR4 3.4028235e38, MaxR4 -9999. A maximum is therefore never
// below its start value. A NaN cell never wins a comparison.
//
// Windows are clipped to the grid: cells outside it are never read or
// changed, and a window without cells gives the start value (extremes) or
// changes nothing (sign operations). A grid on disk is read one row record at
// a time; an extreme leaves its access view as it found it, MinMaxR4 and the
// sign operations leave it in row access.
#pragma once

#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

// Columns col1..col2 and rows row1..row2, both ends included, from 1.
struct CellWindow {
  int32_t col1 = 1;
  int32_t col2 = 0;
  int32_t row1 = 1;
  int32_t row2 = 0;
};

struct ExtremeWindowOptions {
  std::optional<CellWindow> window{};  // absent: the whole grid
};

// The largest cell, nodata cells included; start -15.
int32_t MaxI1(I1Grid_type& grid, const ExtremeWindowOptions& options = {});

struct MinI4Options {
  std::optional<CellWindow> window{};
  std::optional<bool> greaterThanZero{};  // true: cells > 0; else cells > the grid's nodata
};
// The smallest counting cell; start 2147483647.
int32_t MinI4(I4Grid_type& grid, const MinI4Options& options = {});

// The largest cell, nodata cells included; start -9999.
int32_t maxI4(I4Grid_type& grid, const ExtremeWindowOptions& options = {});
int64_t maxI8(I8Grid_type& grid, const ExtremeWindowOptions& options = {});

struct MinR4Options {
  std::optional<CellWindow> window{};
  // Absent: true exactly when greaterThan is given. True: cells > greaterThan
  // (0.0 when absent); false: cells > the grid's nodata.
  std::optional<bool> greaterThanZero{};
  std::optional<bool> IncludeNodata{};  // true: every cell counts
  std::optional<float> greaterThan{};
};
// The smallest counting cell; start 3.4028235e38. greaterThanZero and
// IncludeNodata both true ask for two different sets of cells: the call is
// refused ("Cannot specify greaterThanZero and IncludeNodata if nodata > 0.")
// and gives 0.0.
float MinR4(R4Grid_type& grid, const MinR4Options& options = {});

struct MaxR4Options {
  std::optional<CellWindow> window{};
  std::optional<float> lessThan{};  // given: only cells < lessThan count
};
// The largest counting cell (every cell, nodata included); start -9999.
float MaxR4(R4Grid_type& grid, const MaxR4Options& options = {});

struct MinMaxR4Options {
  std::optional<CellWindow> window{};
  std::optional<bool> greaterThanZero{};  // minimum over cells > 0
  std::optional<bool> IncludeNodata{};    // minimum over every cell
};
// minimum as MinR4 (without a value argument), maximum as MaxR4 without
// lessThan, in one pass. Both true options: refused as in MinR4, outputs unwritten.
void MinMaxR4(R4Grid_type& grid, float& minimum, float& maximum,
              const MinMaxR4Options& options = {});

// Nonzero cells of the whole grid, nodata cells included (a nodata of 0 is
// never counted, other nodata cells are).
int64_t CountNonzeroI4(I4Grid_type& grid);

// Sign operations: each bound separately. Absent bounds: first column and row
// 1; last column col1 when col1 is given (else ncols), last row row1 when row1
// is given (else nrows) -- so col1 alone is one column, col1 with row1 one cell.
struct SignWindow {
  std::optional<int32_t> col1{};
  std::optional<int32_t> col2{};
  std::optional<int32_t> row1{};
  std::optional<int32_t> row2{};
};
// cell := -|cell| (sign bit set, 0.0 becomes -0.0) on every cell, nodata included.
void SetNegativeR4(R4Grid_type& grid, const SignWindow& window = {});
// cell := -|cell| on cells that are not the nodata (the most negative value stays).
void SetNegativeI4(I4Grid_type& grid, const SignWindow& window = {});
// cell := |cell| (sign bit cleared) on cells that are not exactly the nodata.
void SetPositiveR4(R4Grid_type& grid, const SignWindow& window = {});
// cell := |cell| on cells that are not the nodata (the most negative value
// stays). Here an absent col2 / row2 means the last column / row.
void SetPositiveI4(I4Grid_type& grid, const SignWindow& window = {});
void SetPositiveI8(I8Grid_type& grid, const SignWindow& window = {});

}  // namespace stormreach
