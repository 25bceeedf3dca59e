// Deviation from the mean over a band of rows: the rows a window can reach are
// held once each, padded so that no window needs a bounds test, with NaN in
// every position that does not count (input nodata, a restricted cell, beyond
// the edge). Each window is summed twice in double precision: the mean, then
// the squared departures from it.
#include "dem/editing/deviation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "foundation/messages.h"
#include "grid/row_access.h"
#include "grid/row_pass.h"

namespace stormreach {

namespace {

const char kSource[] = "DeviationFromMean in DEM_Module";
constexpr float kNotCounted = std::numeric_limits<float>::quiet_NaN();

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

// Marks restricted cells of one row; no restriction grid marks nothing.
template <class R>
void MarkRestricted(TypedGrid<R>* restriction, int32_t row, std::vector<R>& buffer,
                    std::span<float> cells) {
  if (restriction == nullptr) return;
  row_pass::CopyRow(*restriction, row, std::span<R>(buffer), kSource);
  const R nodata = GridNodata(*restriction);
  for (size_t c = 0; c < cells.size(); ++c) {
    if (buffer[c] == nodata) cells[c] = kNotCounted;
  }
}

// The rows centre - half .. centre + half of the counted values, in a ring.
template <class R>
class CountedRows {
 public:
  CountedRows(R4Grid_type& input, TypedGrid<R>* restriction, int32_t half, int32_t pad)
      : input_(input),
        restriction_(restriction),
        nodata_(GetNodataR4(input)),
        pad_(pad),
        width_(static_cast<int64_t>(input.ncols) + 2 * static_cast<int64_t>(pad)),
        slots_(2 * half + 1),
        half_(half),
        held_(static_cast<size_t>(slots_), 0),
        values_(static_cast<size_t>(width_ * slots_), kNotCounted),
        restrictionRow_(restriction != nullptr ? static_cast<size_t>(input.ncols) : 0) {}

  void MoveTo(int32_t centre) {
    for (int32_t row = centre - half_; row <= centre + half_; ++row) Load(row);
  }
  // Column 1 of `row`; columns 1 - pad .. ncols + pad may be read.
  const float* Row(int32_t row) const { return values_.data() + Slot(row) * width_ + pad_ - 1; }

 private:
  int64_t Slot(int32_t row) const {
    const int32_t s = row % slots_;
    return s < 0 ? s + slots_ : s;
  }
  void Load(int32_t row) {
    const int64_t slot = Slot(row);
    if (held_[static_cast<size_t>(slot)] == row) return;
    held_[static_cast<size_t>(slot)] = row;
    float* start = values_.data() + slot * width_;
    std::fill(start, start + width_, kNotCounted);
    if (row < 1 || row > input_.nrows) return;
    const std::span<float> cells(start + pad_, static_cast<size_t>(input_.ncols));
    row_pass::CopyRow(input_, row, cells, kSource);
    for (float& v : cells) {
      if (v == nodata_) v = kNotCounted;
    }
    MarkRestricted(restriction_, row, restrictionRow_, cells);
  }

  R4Grid_type& input_;
  TypedGrid<R>* restriction_;
  float nodata_;
  int32_t pad_;
  int64_t width_;
  int32_t slots_;
  int32_t half_;
  std::vector<int32_t> held_;  // row 0 is never loaded, so 0 means "none yet"
  std::vector<float> values_;
  std::vector<R> restrictionRow_;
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

  CountedRows<R> band(input, restriction, half, pad);
  std::vector<float> out(static_cast<size_t>(input.ncols));
  for (int32_t row = 1; row <= input.nrows; ++row) {
    band.MoveTo(row);
    std::fill(out.begin(), out.end(), nodata);
    for (int32_t col = 1; col <= input.ncols; ++col) {
      const float z = band.Row(row)[col];
      if (z != z) continue;  // nodata or restricted
      double sum = 0.0;
      int64_t n = 0;
      for (int32_t j = -half; j <= half; ++j) {
        const int32_t w = widths[static_cast<size_t>(j + half)];
        const float* v = band.Row(row + j) + col;
        for (int32_t i = -w; i <= w; ++i) {
          if (v[i] == v[i]) {
            sum += static_cast<double>(v[i]);
            ++n;
          }
        }
      }
      if (n <= 1) continue;
      const double mean = sum / static_cast<double>(n);
      double squares = 0.0;
      for (int32_t j = -half; j <= half; ++j) {
        const int32_t w = widths[static_cast<size_t>(j + half)];
        const float* v = band.Row(row + j) + col;
        for (int32_t i = -w; i <= w; ++i) {
          if (v[i] == v[i]) {
            const double d = static_cast<double>(v[i]) - mean;
            squares += d * d;
          }
        }
      }
      const double sd = std::sqrt(squares / static_cast<double>(n - 1));
      if (sd > 0.0) out[static_cast<size_t>(col - 1)] = static_cast<float>((z - mean) / sd);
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
