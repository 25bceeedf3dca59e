// Deviation from the mean over bands of rows (grid/ops/row_band.h): the rows a
// window can reach are held once each, padded so that no window needs a
// bounds test, the padding holding nodata. Each window is summed twice in
// double precision: the mean, then the squared departures from it.
#include "dem/editing/deviation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/messages.h"
#include "grid/ops/row_band.h"
#include "grid/row_access.h"
#include "grid/row_pass.h"

namespace stormreach {

namespace {

const char kSource[] = "DeviationFromMean in DEM_Module";

// Nearest whole number of cells, halves away from zero, held in 0..limit
// (a negative or NaN radius gives 0: no window then holds two cells).
int32_t RadiusInCells(double radius, double cellsize, int32_t limit) {
  const double r = std::round(radius / cellsize);
  if (!(r > 0.0)) return 0;
  return r >= static_cast<double>(limit) ? limit : static_cast<int32_t>(r);
}

// For each row offset j (-half..half), the largest column offset w with
// w^2 + j^2 <= r^2, at most `widest` (offsets beyond the grid reach no cell).
std::vector<int32_t> DiscHalfWidths(int64_t r, int32_t half, int32_t widest) {
  std::vector<int32_t> w;
  for (int64_t j = -half; j <= half; ++j) {
    int64_t i = static_cast<int64_t>(std::sqrt(static_cast<double>(r * r - j * j)));
    while (i * i + j * j > r * r) --i;
    while ((i + 1) * (i + 1) + j * j <= r * r) ++i;
    w.push_back(static_cast<int32_t>(std::min<int64_t>(i, widest)));
  }
  return w;
}

// The cells that count: input data (a NaN counts as nodata) where the
// restriction grid, when there is one, holds data.
template <class R>
class CountedCells {
 public:
  CountedCells(R4Grid_type& input, TypedGrid<R>* restriction, int32_t half, int32_t pad)
      : nodata_(GetNodataR4(input)), values_(input, half, pad, nodata_, kSource) {
    if (restriction != nullptr) {
      restrictionNodata_ = GridNodata(*restriction);
      restriction_.emplace(*restriction, half, pad, restrictionNodata_, kSource);
    }
  }
  void MoveTo(int32_t row) {
    values_.MoveTo(row);
    if (restriction_) restriction_->MoveTo(row);
  }
  // Calls visit(value) for every counted cell of row offset j, column
  // offsets -w..w around `col`.
  template <class Visit>
  void ForRow(int32_t j, int32_t col, int32_t w, Visit&& visit) const {
    const float* v = values_.Row(j) + col;
    const R* r = restriction_ ? restriction_->Row(j) + col : nullptr;
    for (int32_t i = -w; i <= w; ++i) {
      if (v[i] != nodata_ && v[i] == v[i] && (r == nullptr || r[i] != restrictionNodata_)) visit(v[i]);
    }
  }
  bool Counts(int32_t col) const {
    bool counts = false;
    ForRow(0, col, 0, [&](float) { counts = true; });
    return counts;
  }
  float Value(int32_t col) const { return values_.Row(0)[col]; }

 private:
  float nodata_;
  window_pass::RowBand<float> values_;
  R restrictionNodata_{};
  std::optional<window_pass::RowBand<R>> restriction_;
};

template <class R>
R4Grid_type Deviation(R4Grid_type& input, double radius, TypedGrid<R>* restriction) {
  R4Grid_type result;
  result.status = -1;
  if (!row_pass::HoldsCells(input)) return result;
  if (restriction != nullptr &&
      (restriction->ncols != input.ncols || restriction->nrows != input.nrows ||
       !row_pass::HoldsCells(*restriction))) {
    Report(kSource, "Restriction grid does not match the input grid");
    return result;
  }
  CreateGrid(result, {.gridTemplate = &input});
  if (result.status != 0) return result;

  const int32_t r = RadiusInCells(radius, input.cellsize, std::max(input.ncols, input.nrows));
  const int32_t half = std::min(r, input.nrows - 1);
  const int32_t pad = std::min(r, input.ncols - 1);
  const std::vector<int32_t> widths = DiscHalfWidths(r, half, pad);
  const float nodata = GetNodataR4(input);

  CountedCells<R> cells(input, restriction, half, pad);
  auto forDisc = [&](int32_t col, auto&& visit) {
    for (int32_t j = -half; j <= half; ++j) cells.ForRow(j, col, widths[static_cast<size_t>(j + half)], visit);
  };
  std::vector<float> out(static_cast<size_t>(input.ncols));
  for (int32_t row = 1; row <= input.nrows; ++row) {
    cells.MoveTo(row);
    std::fill(out.begin(), out.end(), nodata);
    for (int32_t col = 1; col <= input.ncols; ++col) {
      if (!cells.Counts(col)) continue;
      double sum = 0.0;
      int64_t n = 0;
      forDisc(col, [&](float v) {
        sum += static_cast<double>(v);
        ++n;
      });
      if (n <= 1) continue;
      const double mean = sum / static_cast<double>(n);
      double squares = 0.0;
      forDisc(col, [&](float v) { squares += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean); });
      const double sd = std::sqrt(squares / static_cast<double>(n - 1));
      if (sd > 0.0) out[static_cast<size_t>(col - 1)] = static_cast<float>((cells.Value(col) - mean) / sd);
    }
    if (SetR4row(result, row, out) != 0) {
      result.status = -1;
      return result;
    }
  }
  result.status = 0;
  return result;
}

}  // namespace

R4Grid_type DeviationFromMean(R4Grid_type& input, double radius) {
  return Deviation<float>(input, radius, nullptr);
}
R4Grid_type DeviationFromMean(R4Grid_type& input, double radius, R4Grid_type& restriction) {
  return Deviation(input, radius, &restriction);
}
R4Grid_type DeviationFromMean(R4Grid_type& input, double radius, I4Grid_type& restriction) {
  return Deviation(input, radius, &restriction);
}

}  // namespace stormreach
