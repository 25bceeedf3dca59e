// Deviation from the mean over bands of rows (grid/ops/row_band.h): the rows a
// window can reach are held once each, padded so that no window needs a
// bounds test, the padding holding nodata. Each window is summed once in
// double precision as departures from its centre value, so a window of equal
// values gives a spread of exactly 0 and stays nodata.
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

struct WindowSums {
  double d[4] = {0.0, 0.0, 0.0, 0.0};   // departures from the centre value
  double dd[4] = {0.0, 0.0, 0.0, 0.0};  // their squares
  int64_t n[4] = {0, 0, 0, 0};
};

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
  // Adds the counted cells of row offset j, column offsets -w..w around
  // `col`, to `sums` as departures from `centre`.
  void AddRow(int32_t j, int32_t col, int32_t w, double centre, WindowSums& sums) const {
    const float* v = values_.Row(j) + col - w;
    const int32_t count = 2 * w + 1;
    if (restriction_) {
      const R* r = restriction_->Row(j) + col - w;
      const R rn = restrictionNodata_;
      Add(v, count, centre, sums, [r, rn](int32_t k) { return r[k] != rn; });
    } else {
      Add(v, count, centre, sums, [](int32_t) { return true; });
    }
  }
  bool Counts(int32_t col) const {
    WindowSums one;
    AddRow(0, col, 0, 0.0, one);
    return one.n[0] > 0;
  }
  float Value(int32_t col) const { return values_.Row(0)[col]; }

 private:
  // Four running sums in turn keep the additions independent of one another.
  template <class Allowed>
  void Add(const float* v, int32_t count, double centre, WindowSums& sums, Allowed allowed) const {
    double d0 = sums.d[0], d1 = sums.d[1], d2 = sums.d[2], d3 = sums.d[3];
    double q0 = sums.dd[0], q1 = sums.dd[1], q2 = sums.dd[2], q3 = sums.dd[3];
    int64_t n0 = sums.n[0], n1 = sums.n[1], n2 = sums.n[2], n3 = sums.n[3];
    const float nodata = nodata_;
    auto one = [&](int32_t k, double& d, double& q, int64_t& n) {
      const float x = v[k];
      const bool counted = (x != nodata) & (x == x) & allowed(k);
      const double e = counted ? static_cast<double>(x) - centre : 0.0;
      d += e;
      q += e * e;
      n += counted;
    };
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
      one(k, d0, q0, n0);
      one(k + 1, d1, q1, n1);
      one(k + 2, d2, q2, n2);
      one(k + 3, d3, q3, n3);
    }
    for (; k < count; ++k) one(k, d0, q0, n0);
    sums.d[0] = d0, sums.d[1] = d1, sums.d[2] = d2, sums.d[3] = d3;
    sums.dd[0] = q0, sums.dd[1] = q1, sums.dd[2] = q2, sums.dd[3] = q3;
    sums.n[0] = n0, sums.n[1] = n1, sums.n[2] = n2, sums.n[3] = n3;
  }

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
  std::vector<float> out(static_cast<size_t>(input.ncols));
  for (int32_t row = 1; row <= input.nrows; ++row) {
    cells.MoveTo(row);
    std::fill(out.begin(), out.end(), nodata);
    for (int32_t col = 1; col <= input.ncols; ++col) {
      if (!cells.Counts(col)) continue;
      const double z = static_cast<double>(cells.Value(col));
      WindowSums sums;
      for (int32_t j = -half; j <= half; ++j) cells.AddRow(j, col, widths[static_cast<size_t>(j + half)], z, sums);
      const int64_t n = sums.n[0] + sums.n[1] + sums.n[2] + sums.n[3];
      if (n <= 1) continue;
      const double d = (sums.d[0] + sums.d[1]) + (sums.d[2] + sums.d[3]);
      const double dd = (sums.dd[0] + sums.dd[1]) + (sums.dd[2] + sums.dd[3]);
      const double departure = d / static_cast<double>(n);  // mean - z
      const double squares = std::max(dd - d * departure, 0.0);
      const double sd = std::sqrt(squares / static_cast<double>(n - 1));
      if (sd > 0.0) out[static_cast<size_t>(col - 1)] = static_cast<float>(-departure / sd);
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
