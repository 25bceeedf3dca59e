#include "grid/ops/grid_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/nearly_equal.h"
#include "grid/ops/grid_extremes.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {


constexpr float kNoValue = -9999.0f;
constexpr int32_t kDefaultBins = 10000;

// Which data cells a quantile counts.
struct Counted {
  float nodata;
  std::optional<float> above;
  bool operator()(float v) const { return v != nodata && (!above || v > *above); }
};

// Appends the counted cells of a row to data[m..]; the new m. Out of line
// for the reason given at AddDataCells below.
[[gnu::noinline]] int64_t Gather(std::span<const float> row, const Counted& counted,
                                 std::vector<float>& data, int64_t m) {
  const auto end = static_cast<int64_t>(data.size());
  float* out = data.data();
  for (const float v : row) {
    if (counted(v) && m < end) out[m++] = v;
  }
  return m;
}

void FillNoValue(std::span<const float> quantiles, std::span<float> values) {
  const size_t n = std::min(quantiles.size(), values.size());
  std::fill_n(values.begin(), n, kNoValue);
}

// ---- exact quantiles ----

// Where fraction q falls among m sorted values: s(k), or s(k) + f (s(k+1) - s(k)).
struct Position {
  int64_t k = 1;  // from 1
  bool between = false;
  float f = 0.0f;
};

Position PositionOf(float q, int64_t m) {
  const double x = static_cast<double>(q) * static_cast<double>(m);
  Position p;
  // Below 1 (and NaN) is the first value, at or past m the last; a position
  // below 2 takes no part of the second value.
  if (!(x >= 1.0)) return p;
  if (x >= static_cast<double>(m)) {
    p.k = m;
    return p;
  }
  p.k = static_cast<int64_t>(x);
  if (p.k == 1) return p;
  const double f = x - static_cast<double>(p.k);
  if (NearlyEqualR8(f, 0.0)) return p;
  p.between = true;
  p.f = static_cast<float>(f);
  return p;
}

// The order statistics a set of positions needs, out of data[0..m) whose
// NaN values sort after every number. Few positions are selected in linear
// time each; many make one full sort cheaper.
class OrderStatistics {
 public:
  OrderStatistics(std::vector<float>& data, int64_t m, const std::vector<int64_t>& wanted)
      : data_(data) {
    const auto begin = data.begin();
    numbers_ = std::partition(begin, begin + m, [](float v) { return v == v; }) - begin;
    std::vector<int64_t> picks;
    for (const int64_t i : wanted) {
      if (i < numbers_) picks.push_back(i);
    }
    std::sort(picks.begin(), picks.end());
    picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
    constexpr size_t kSelectionsBeforeSort = 16;
    if (picks.size() > kSelectionsBeforeSort) {
      std::sort(begin, begin + numbers_);
      return;
    }
    // Everything before `from` is already no greater than what follows it.
    auto from = begin;
    for (const int64_t i : picks) {
      std::nth_element(from, begin + i, begin + numbers_);
      from = begin + i + 1;
    }
  }
  // s(i), i from 0.
  float operator[](int64_t i) const {
    return i < numbers_ ? data_[static_cast<size_t>(i)] : std::numeric_limits<float>::quiet_NaN();
  }

 private:
  std::vector<float>& data_;
  int64_t numbers_ = 0;
};

// False when the data values cannot be held (the caller turns to the histogram).
bool ExactQuantiles(R4Grid_type& grid, int64_t dataCells, const Counted& counted,
                    std::span<const float> quantiles, std::span<float> values) {
  constexpr const char* kSource = "quantileR4 in Grid_Module";
  std::vector<float> data;
  const int64_t bytes = dataCells * static_cast<int64_t>(sizeof(float));
  if (bytes > AvailableMachineMemory() || !row_pass::AllocateBuffer(data, dataCells, nullptr, nullptr)) {
    return false;
  }
  int64_t m = 0;
  if (VisitRows({.source = kSource, .bufferName = "gridRow"},
                [&](std::span<const float> row) { m = Gather(row, counted, data, m); },
                grid) != 0) {
    return true;  // reported; values stay unwritten
  }
  if (m == 0) {
    FillNoValue(quantiles, values);
    return true;
  }
  const size_t n = std::min(quantiles.size(), values.size());
  std::vector<Position> positions(n);
  std::vector<int64_t> wanted;
  for (size_t i = 0; i < n; ++i) {
    positions[i] = PositionOf(quantiles[i], m);
    wanted.push_back(positions[i].k - 1);
    if (positions[i].between) wanted.push_back(positions[i].k);
  }
  const OrderStatistics s(data, m, wanted);
  for (size_t i = 0; i < n; ++i) {
    const Position& p = positions[i];
    const float low = s[p.k - 1];
    values[i] = p.between ? low + p.f * (s[p.k] - low) : low;
  }
  return true;
}

// ---- quantiles from a histogram ----

// Index j (0..last) of the last edge at or below v: 0 at or below the first
// edge, `last` at or above the last one.
template <class R, class V>
size_t LocateEdge(const std::vector<R>& edges, V v) {
  const size_t last = edges.size() - 1;
  if (v <= edges[0]) return 0;
  if (v >= edges[last]) return last;
  return static_cast<size_t>(std::upper_bound(edges.begin(), edges.end(), v) - edges.begin()) - 1;
}

void HistogramQuantiles(R4Grid_type& grid, int64_t dataCells, int32_t requestedBins,
                        const Counted& counted, std::span<const float> quantiles,
                        std::span<float> values, const QuantileR4Options& options) {
  constexpr const char* kSource = "quantileR4 in Grid_Module";
  float lo = MinR4(grid);
  if (counted.above && *counted.above > lo) lo = *counted.above;
  const float hi = MaxR4(grid);
  if (!(lo <= hi)) lo = hi;  // no cell above the nodata: one empty range
  const int64_t n = std::min<int64_t>(requestedBins, dataCells);
  const float width = (hi - lo) / static_cast<float>(n);

  std::vector<float> bins;
  std::vector<int64_t> counts;
  if (!row_pass::AllocateBuffer(bins, n + 1, kSource, "bins") ||
      !row_pass::AllocateBuffer(counts, n + 1, kSource, "bins")) {
    return;
  }
  for (int64_t i = 0; i <= n; ++i) bins[static_cast<size_t>(i)] = static_cast<float>(i) * width + lo;
  if (VisitRows({.source = kSource, .bufferName = "rarray"},
                [&](std::span<const float> row) {
                  for (const float v : row) {
                    if (counted(v) && v == v) ++counts[LocateEdge(bins, v)];
                  }
                },
                grid) != 0) {
    return;
  }
  for (size_t j = 1; j < counts.size(); ++j) counts[j] += counts[j - 1];
  const int64_t total = counts.back();
  if (total == 0) {
    FillNoValue(quantiles, values);
    return;
  }
  std::vector<double> cumulative;
  if (!row_pass::AllocateBuffer(cumulative, n + 1, kSource, "cumulative")) return;
  for (size_t j = 0; j < counts.size(); ++j) {
    cumulative[j] = static_cast<double>(counts[j]) / static_cast<double>(total);
  }

  const size_t last = static_cast<size_t>(n);
  const size_t count = std::min(quantiles.size(), values.size());
  for (size_t i = 0; i < count; ++i) {
    const double q = quantiles[i];
    size_t j = LocateEdge(cumulative, q);
    // The first bin from j on that holds cells.
    while (j < last && !(cumulative[j + 1] > cumulative[j])) ++j;
    if (j == last) {
      values[i] = hi;
    } else if (j == 0) {
      values[i] = lo;
    } else {
      // f is a fraction of all counted cells, so with many bins the value
      // stays close to the bin's lower edge.
      const float f = static_cast<float>(q - cumulative[j]);
      const float d = bins[j + 1] - bins[j];
      values[i] = NearlyEqualR4(d, 0.0f) ? bins[j] : bins[j] + f * d;
    }
  }
  if (options.bins != nullptr && options.cumulative != nullptr) {
    *options.bins = bins;
    options.cumulative->assign(cumulative.begin(), cumulative.end());
  }
}

// Row kernels of the mean, out of line: inlined into a pass that also reads
// scratch records, the running sums are spilled to memory at every cell.
[[gnu::noinline]] void AddDataCells(std::span<const float> row, float nd, double& sum,
                                    int64_t& count) {
  double s = sum;
  int64_t n = 0;
  for (const float v : row) {
    if (v != nd) {
      s += static_cast<double>(v);
      ++n;
    }
  }
  sum = s;
  count += n;
}

// Squares taken in 4-byte reals, summed in 8-byte ones.
[[gnu::noinline]] void AddSquares(std::span<const float> row, float nd, float mean,
                                  double& squares) {
  double s = squares;
  for (const float v : row) {
    if (v != nd) {
      const float d = v - mean;
      s += static_cast<double>(d * d);
    }
  }
  squares = s;
}

[[gnu::noinline]] int64_t CountDataCells(std::span<const float> row, float nd) {
  int64_t n = 0;
  for (const float v : row) n += v != nd;
  return n;
}

}  // namespace

int64_t CountDataR4(R4Grid_type& grid) {
  const float nd = GetNodataR4(grid);
  int64_t total = 0;
  if (VisitRows({.source = "CountDataR4 in Grid_Module"},
                [&](std::span<const float> row) { total += CountDataCells(row, nd); },
                grid) != 0) {
    return -9999;
  }
  return total;
}

void meanR4(R4Grid_type& grid, float& mean, const MeanR4Options& options) {
  constexpr const char* kSource = "meanR4 in Grid_Module";
  mean = kNoValue;
  if (options.variance != nullptr) *options.variance = kNoValue;
  if (options.stdDev != nullptr) *options.stdDev = kNoValue;
  const float nd = GetNodataR4(grid);
  int64_t count = 0;
  double sum = 0.0;
  if (VisitRows({.source = kSource, .bufferName = "rarray"},
                [&](std::span<const float> row) { AddDataCells(row, nd, sum, count); },
                grid) != 0) {
    return;
  }
  if (count == 0) {  // no data cells: 0 / 0, which a caller tells from any value
    mean = std::numeric_limits<float>::quiet_NaN();
    if (options.variance != nullptr) *options.variance = mean;
    if (options.stdDev != nullptr) *options.stdDev = mean;
    return;
  }
  const float m = static_cast<float>(sum / static_cast<double>(count));
  mean = m;
  if (options.variance == nullptr && options.stdDev == nullptr) return;
  double squares = 0.0;
  VisitRows({.source = kSource, .bufferName = "rarray"},
            [&](std::span<const float> row) { AddSquares(row, nd, m, squares); },
            grid);
  const float variance = static_cast<float>(squares / static_cast<double>(count));
  if (options.variance != nullptr) *options.variance = variance;
  if (options.stdDev != nullptr) *options.stdDev = std::sqrt(variance);
}

void quantileR4(R4Grid_type& grid, std::span<const float> quantiles, std::span<float> values,
                const QuantileR4Options& options) {
  if (options.bins != nullptr) options.bins->clear();
  if (options.cumulative != nullptr) options.cumulative->clear();
  const Counted counted{GetNodataR4(grid), options.minValue};
  const int64_t dataCells = CountDataR4(grid);
  if (dataCells <= 0) {
    FillNoValue(quantiles, values);
    return;
  }
  const bool binsGiven = options.nbins && *options.nbins >= 1;
  if (!binsGiven && !options.useHistogram.value_or(false) &&
      ExactQuantiles(grid, dataCells, counted, quantiles, values)) {
    return;
  }
  HistogramQuantiles(grid, dataCells, binsGiven ? *options.nbins : kDefaultBins, counted,
                     quantiles, values, options);
}

}  // namespace stormreach
