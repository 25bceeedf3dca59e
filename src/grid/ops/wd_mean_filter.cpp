// The two filters over the window arrays of filter_window.cpp.
//
// Only the cells of the circle (fitWeight > 0) can qualify, so every sum runs
// over the circle's cells, visited row by row as the window's own order
// visits them; the cells outside the circle would add exact zeros.
#include "grid/ops/wd_mean_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/ops/row_band.h"
#include "grid/window_access.h"

// LAPACK: symmetric indefinite solve (Bunch-Kaufman), column-major; the last
// argument is the hidden length of the character argument.
extern "C" void dsysv_(const char* uplo, const int* n, const int* nrhs, double* a, const int* lda,
                       int* ipiv, double* b, const int* ldb, double* work, const int* lwork,
                       int* info, size_t uploLength);

namespace stormreach {
namespace {

constexpr float kNoResult = -9999.0f;
constexpr int32_t kProgressRows = 500;
// Residuals up to this fraction of the largest fitted value are round-off:
// a few units in the last place of a 4-byte real, through the differences
// and the fit.
constexpr double kResidualRoundOff = 8.0 * std::numeric_limits<float>::epsilon();

// The circle's cells in window order, as row spans with their weights.
struct Disc {
  struct Span {
    int32_t j, iFirst, iLast;
  };
  std::vector<Span> spans;
  // Per cell, in the same order:
  std::vector<int32_t> i, j;
  std::vector<double> areaWeight, fitWeight, offsetX, offsetY;
  std::vector<double> fitWeightX, fitWeightY, fitWeightXX, fitWeightXY, fitWeightYY;
  size_t size() const { return i.size(); }
};

Disc DiscOf(const FilterWindowArrays& a) {
  Disc disc;
  const int32_t n = a.halfWidth;
  for (int32_t j = -n; j <= n; ++j) {
    int32_t first = n + 1, last = -n - 1;
    for (int32_t i = -n; i <= n; ++i) {
      if (a.fitWeight[a.at(i, j)] > 0.0) {
        first = std::min(first, i);
        last = std::max(last, i);
      }
    }
    if (first > last) continue;
    disc.spans.push_back({j, first, last});
    for (int32_t i = first; i <= last; ++i) {
      const size_t k = a.at(i, j);
      disc.i.push_back(i);
      disc.j.push_back(j);
      disc.areaWeight.push_back(a.areaWeight[k]);
      disc.fitWeight.push_back(a.fitWeight[k]);
      disc.offsetX.push_back(a.offsetX[k]);
      disc.offsetY.push_back(a.offsetY[k]);
      disc.fitWeightX.push_back(a.fitWeightX[k]);
      disc.fitWeightY.push_back(a.fitWeightY[k]);
      disc.fitWeightXX.push_back(a.fitWeightXX[k]);
      disc.fitWeightXY.push_back(a.fitWeightXY[k]);
      disc.fitWeightYY.push_back(a.fitWeightYY[k]);
    }
  }
  return disc;
}

struct Plane {
  double a = 0.0, b = 0.0, k = 0.0;  // v = a*i + b*j + k
  double at(double i, double j) const { return a * i + b * j + k; }
};

// The plane v = a*i + b*j + k that minimises sum fitWeight * q * (v - value)^2,
// given q and qv = q * value per circle cell. False when the normal equations
// fix no plane (the solver finds them singular, as for cells on one line);
// nothing is then formed from what the solver left.
bool FitPlane(const Disc& disc, const double* q, const double* qv, Plane& plane) {
  double sxx = 0.0, sxy = 0.0, sx = 0.0, syy = 0.0, sy = 0.0, s1 = 0.0;
  double bx = 0.0, by = 0.0, b1 = 0.0;
  for (size_t k = 0; k < disc.size(); ++k) {
    sxx += disc.fitWeightXX[k] * q[k];
    sxy += disc.fitWeightXY[k] * q[k];
    sx += disc.fitWeightX[k] * q[k];
    syy += disc.fitWeightYY[k] * q[k];
    sy += disc.fitWeightY[k] * q[k];
    s1 += disc.fitWeight[k] * q[k];
    bx += disc.fitWeightX[k] * qv[k];
    by += disc.fitWeightY[k] * qv[k];
    b1 += disc.fitWeight[k] * qv[k];
  }
  double matrix[9] = {sxx, sxy, sx, sxy, syy, sy, sx, sy, s1};  // symmetric: either order
  double rhs[3] = {bx, by, b1};
  constexpr int kWork = 64;
  const int n = 3, nrhs = 1, lda = 3, ldb = 3, lwork = kWork;
  int ipiv[3] = {0, 0, 0};
  int info = 0;
  double work[kWork];
  dsysv_("U", &n, &nrhs, matrix, &lda, ipiv, rhs, &ldb, work, &lwork, &info, 1);
  if (info != 0 || !std::isfinite(rhs[0]) || !std::isfinite(rhs[1]) || !std::isfinite(rhs[2])) {
    return false;
  }
  plane = {rhs[0], rhs[1], rhs[2]};
  return true;
}

// base^exponent by repeated squaring, as a real raised to an integer power.
double IntegerPower(double base, int32_t exponent) {
  double result = 1.0;
  for (uint32_t e = static_cast<uint32_t>(exponent); e != 0; e >>= 1) {
    if (e & 1u) result *= base;
    base *= base;
  }
  return result;
}

// ---- the point filter ----

bool SizeMatches(std::span<const float> array, size_t cells) {
  return array.empty() || array.size() == cells;
}

}  // namespace

void WDMeanAtPoint(double x, double y, R4Grid_type& grid, const WDMeanAtPointOptions& o) {
  if (FilterArrays() == nullptr) Init_WD_mean(grid.cellsize);
  if (o.meanOut != nullptr) *o.meanOut = 0.0f;
  const FilterWindowArrays* arrays = FilterArrays();
  if (arrays == nullptr) return;  // reported where they could not be had
  const int32_t n = arrays->halfWidth;
  const size_t cells = static_cast<size_t>(arrays->side()) * static_cast<size_t>(arrays->side());
  if (!SizeMatches(o.fittedOut, cells) || !SizeMatches(o.residualOut, cells) ||
      !SizeMatches(o.cellFactor, cells)) {
    Report("WDMeanAtPoint in Filters", "Window array does not match the filter's half-width");
    return;
  }
  std::fill(o.fittedOut.begin(), o.fittedOut.end(), kNoResult);
  std::fill(o.residualOut.begin(), o.residualOut.end(), kNoResult);

  int32_t col = 0, row = 0;
  grid.GetColRow(x, y, col, row);
  if (!(ExtractR4ValueColRow(grid, col, row) > 0.0f)) return;

  const int32_t c1 = std::max(1, col - n), c2 = std::min(grid.ncols, col + n);
  const int32_t r1 = std::max(1, row - n), r2 = std::min(grid.nrows, row + n);
  const std::vector<float> window = ExtractR4Window(grid, c1, c2, r1, r2);
  const int64_t width = static_cast<int64_t>(c2) - c1 + 1;

  const Disc disc = DiscOf(*arrays);
  std::vector<double> flag(disc.size(), 0.0), s(disc.size(), 0.0);
  double flagSum = 0.0;
  for (size_t k = 0; k < disc.size(); ++k) {
    const int32_t c = col + disc.i[k], r = row + disc.j[k];
    if (c < c1 || c > c2 || r < r1 || r > r2) continue;  // beyond the grid's edge
    const float v = window[static_cast<size_t>((r - r1) * width + (c - c1))];
    if (!(v > 0.0f) || !(disc.fitWeight[k] > 0.0)) continue;
    flag[k] = o.cellFactor.empty() ? 1.0 : static_cast<double>(o.cellFactor[arrays->at(disc.i[k], disc.j[k])]);
    s[k] = static_cast<double>(v) * flag[k];
    flagSum += flag[k];
  }
  const double count = std::trunc(flagSum);
  if (!(count > 0.0)) return;

  double sum = 0.0;
  for (size_t k = 0; k < disc.size(); ++k) sum += s[k];
  const double mean = sum / count;
  double largest = 0.0;
  for (size_t k = 0; k < disc.size(); ++k) {
    s[k] -= flag[k] * mean;
    largest = std::max(largest, std::fabs(s[k]));
  }
  if (o.meanOut != nullptr) *o.meanOut = static_cast<float>(mean);
  if (!(largest > 0.0)) return;

  Plane plane;
  if (!FitPlane(disc, flag.data(), s.data(), plane)) return;
  for (size_t k = 0; k < disc.size() && !o.residualOut.empty(); ++k) {
    if (flag[k] > 0.0) {
      o.residualOut[arrays->at(disc.i[k], disc.j[k])] =
          static_cast<float>(s[k] - plane.at(disc.offsetX[k], disc.offsetY[k]));
    }
  }
  for (size_t k = 0; k < o.fittedOut.size(); ++k) {
    o.fittedOut[k] = static_cast<float>(plane.at(arrays->offsetX[k], arrays->offsetY[k]));
  }
}

// ---- the grid filter ----

namespace {

struct GridFilter {
  const Disc& disc;
  int32_t alphaFit;
  int32_t alphaMean;
};

// Work arrays of one thread, one value per circle cell, made once per pass.
struct CellWork {
  explicit CellWork(size_t cells) : d(cells), flag(cells), q(cells), qd(cells), r(cells) {}
  std::vector<double> d, flag, q, qd, r;
  double meanWD = 0.0, meanW = 0.0;  // area-weighted sums of d and of the flags
};

// The final weighted mean of the departures d, weighted by the plane fit's
// residuals (the fit weighted by the departures from the area-weighted mean
// when alphaMean > 0). Each sum runs over the circle in window order. False
// when the cell is to be kept as it is.
bool RobustMeanOfDepartures(const GridFilter& f, float centre, CellWork& work, double& mean) {
  const Disc& disc = f.disc;
  const size_t cells = disc.size();
  const double* d = work.d.data();
  const double* flag = work.flag.data();
  double* q = work.q.data();  // u^2 * flag: the fit's weights
  double* qd = work.qd.data();
  double m0 = 0.0, largestE = 0.0;
  if (f.alphaMean > 0) {
    m0 = work.meanWD / work.meanW;
    for (size_t k = 0; k < cells; ++k) largestE = std::max(largestE, std::fabs(d[k] - m0) * flag[k]);
  }
  for (size_t k = 0; k < cells; ++k) {
    q[k] = flag[k];
    if (largestE > 0.0) {
      const double u = IntegerPower(1.0 - std::fabs(d[k] - m0) * flag[k] / largestE, f.alphaMean);
      q[k] = u * u * flag[k];
    }
    qd[k] = q[k] * d[k];  // d is 0 where flag is
  }

  Plane plane;
  const bool fitted = FitPlane(disc, q, qd, plane);
  double largestR = 0.0;
  if (fitted) {
    // The values are 4-byte reals: a residual within their round-off of the
    // fitted values is no departure, so a plane at large values (map
    // coordinates, high ground) fits as exactly as one near 0.
    double scale = 0.0;
    for (size_t k = 0; k < cells; ++k) {
      const double f = plane.at(disc.offsetX[k], disc.offsetY[k]);
      work.r[k] = flag[k] > 0.0 ? std::fabs(d[k] - f) : 0.0;
      if (flag[k] > 0.0) scale = std::max(scale, std::fabs(static_cast<double>(centre) + f));
    }
    const double roundOff = kResidualRoundOff * scale;
    for (size_t k = 0; k < cells; ++k) {
      if (work.r[k] <= roundOff) work.r[k] = 0.0;
      largestR = std::max(largestR, work.r[k]);
    }
    if (!(largestR > 0.0)) return false;  // the plane fits every cell: nothing to weight by
  }
  double sumWD = 0.0, sumW = 0.0;
  for (size_t k = 0; k < cells; ++k) {
    // Without a plane, the area weights alone.
    const double w = fitted ? disc.areaWeight[k] * IntegerPower(1.0 - work.r[k] / largestR, f.alphaFit) * flag[k]
                            : disc.areaWeight[k] * flag[k];
    sumWD += w * d[k];
    sumW += w;
  }
  if (!(sumW > 0.0)) return false;  // every qualifying cell had the largest residual
  mean = sumWD / sumW;
  return true;
}

// The area-weighted filter of cells col .. col + L - 1 into out[0 .. L - 1]
// (rows[j] is the band row at offset j, indexed by column): a cell below 0,
// or whose qualifying values all equal it, is kept. Per cell and circle cell:
//   d = (v >= 0 ? v - c : +0) as a double, sum w*d, sum (v >= 0 ? w : +0), sum |d|;
// a cell that does not qualify adds +0, which leaves a sum that started at +0
// unchanged, so the sums are those of the qualifying cells alone.
template <int L>
void AreaWeightedMeans(const Disc& disc, const float* const* rows, int32_t col, float* out);

template <>
void AreaWeightedMeans<1>(const Disc& disc, const float* const* rows, int32_t col, float* out) {
  const float c = rows[0][col];
  double sumWD = 0.0, sumW = 0.0, absSum = 0.0;  // absSum > 0: some value differs
  size_t k = 0;
  for (const Disc::Span& span : disc.spans) {
    const float* r = rows[span.j] + col;
    for (int32_t i = span.iFirst; i <= span.iLast; ++i, ++k) {
      if (!(disc.fitWeight[k] > 0.0)) continue;  // outside the circle
      const float v = r[i];
      const bool qualifies = v >= 0.0f;
      const double d = static_cast<double>(qualifies ? v - c : 0.0f);
      sumWD += disc.areaWeight[k] * d;
      sumW += qualifies ? disc.areaWeight[k] : 0.0;
      absSum += std::fabs(d);
    }
  }
  if (c >= 0.0f && absSum > 0.0) *out = c + static_cast<float>(sumWD / sumW);
}

constexpr int kLanes = 4;

// Four neighbouring cells at a time in SSE registers, each lane doing exactly
// the scalar arithmetic above, so the result does not depend on the grouping
// (the compiler does not vectorise the selects by itself).
template <>
void AreaWeightedMeans<kLanes>(const Disc& disc, const float* const* rows, int32_t col, float* out) {
#ifdef __SSE2__
  const __m128 c = _mm_loadu_ps(rows[0] + col);
  const __m128 zero = _mm_setzero_ps();
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(std::numeric_limits<int64_t>::max()));
  __m128d sumWD[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  __m128d sumW[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  __m128d absSum[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  size_t k = 0;
  for (const Disc::Span& span : disc.spans) {
    const float* r = rows[span.j] + col;
    for (int32_t i = span.iFirst; i <= span.iLast; ++i, ++k) {
      if (!(disc.fitWeight[k] > 0.0)) continue;
      const __m128 v = _mm_loadu_ps(r + i);
      const __m128 q = _mm_cmpge_ps(v, zero);                // all bits where v >= 0 (NaN not)
      const __m128 kept = _mm_and_ps(_mm_sub_ps(v, c), q);  // v - c or +0
      const __m128d d[2] = {_mm_cvtps_pd(kept), _mm_cvtps_pd(_mm_movehl_ps(kept, kept))};
      const __m128d mask[2] = {_mm_castps_pd(_mm_unpacklo_ps(q, q)),
                               _mm_castps_pd(_mm_unpackhi_ps(q, q))};
      const __m128d weight = _mm_set1_pd(disc.areaWeight[k]);
      for (int h = 0; h < 2; ++h) {
        sumWD[h] = _mm_add_pd(sumWD[h], _mm_mul_pd(weight, d[h]));
        sumW[h] = _mm_add_pd(sumW[h], _mm_and_pd(weight, mask[h]));
        absSum[h] = _mm_add_pd(absSum[h], _mm_and_pd(d[h], magnitude));
      }
    }
  }
  float centre[kLanes];
  double wd[kLanes], w[kLanes], differs[kLanes];
  _mm_storeu_ps(centre, c);
  for (int h = 0; h < 2; ++h) {
    _mm_storeu_pd(wd + 2 * h, sumWD[h]);
    _mm_storeu_pd(w + 2 * h, sumW[h]);
    _mm_storeu_pd(differs + 2 * h, absSum[h]);
  }
  for (int l = 0; l < kLanes; ++l) {
    if (centre[l] >= 0.0f && differs[l] > 0.0) out[l] = centre[l] + static_cast<float>(wd[l] / w[l]);
  }
#else
  for (int l = 0; l < kLanes; ++l) AreaWeightedMeans<1>(disc, rows, col + l, out + l);
#endif
}

// The robust filter of one cell: false when the cell is kept.
bool RobustMean(const GridFilter& f, const float* const* rows, int32_t col, float& value,
                CellWork& work) {
  const float c = value;
  if (!(c >= 0.0f)) return false;
  const Disc& disc = f.disc;
  double largest = 0.0, meanWD = 0.0, meanW = 0.0;
  size_t k = 0;
  for (const Disc::Span& span : disc.spans) {
    const float* r = rows[span.j] + col;
    for (int32_t i = span.iFirst; i <= span.iLast; ++i, ++k) {
      const float v = r[i];
      const bool qualifies = v >= 0.0f && disc.fitWeight[k] > 0.0;
      const double flag = qualifies ? 1.0 : 0.0;
      const double d = qualifies ? static_cast<double>(v - c) : 0.0;
      work.flag[k] = flag;
      work.d[k] = d;
      largest = std::max(largest, std::fabs(d));
      meanWD += disc.areaWeight[k] * d;
      meanW += disc.areaWeight[k] * flag;
    }
  }
  if (!(largest > 0.0)) return false;
  work.meanWD = meanWD;
  work.meanW = meanW;
  double mean = 0.0;
  if (!RobustMeanOfDepartures(f, c, work, mean)) return false;
  value = c + static_cast<float>(mean);
  return true;
}

// One output row (target[0] is column 1) from the band rows around it.
// Cells that are kept are left alone, or get the input's value when the
// output is a fresh copy of the input.
struct FilterRow {
  const GridFilter& f;
  int32_t cols;
  bool copyInput;
  CellWork work;

  void operator()(const float* const* rows, int32_t, float* target) {
    if (copyInput) std::copy(rows[0] + 1, rows[0] + 1 + cols, target);
    int32_t col = 1;
    if (f.alphaFit <= 0) {
      for (; col + kLanes - 1 <= cols; col += kLanes) {
        AreaWeightedMeans<kLanes>(f.disc, rows, col, target + (col - 1));
      }
      for (; col <= cols; ++col) AreaWeightedMeans<1>(f.disc, rows, col, target + (col - 1));
      return;
    }
    for (; col <= cols; ++col) {
      float value = rows[0][col];
      if (RobustMean(f, rows, col, value, work)) target[col - 1] = value;
    }
  }
};

void ReportProgress(int32_t row, int32_t nrows) {
  WriteFreeLine(kScreenUnit, "  At row " + FreeFormat(row) + " out of " + FreeFormat(nrows));
}

}  // namespace

void WDMeanGrid(R4Grid_type& input, R4Grid_type& output) {
  if (FilterArrays() == nullptr) Init_WD_mean(input.cellsize);
  const FilterWindowArrays* arrays = FilterArrays();
  if (arrays == nullptr) return;  // reported where they could not be had
  if (!HasData(input)) return;

  const bool copyInput = !HasData(output);
  if (copyInput) {
    CreateGrid(output, {.gridTemplate = &input});
    if (output.status != 0) return;
  }
  const Disc disc = DiscOf(*arrays);
  const GridFilter filter{disc, FilterSettings().alphaFit, FilterSettings().alphaMean};
  const int32_t n = arrays->halfWidth;
  // The filter writes the cells of the input that the output also has.
  const int32_t rows = std::min(input.nrows, output.nrows);
  const int32_t cols = std::min(input.ncols, output.ncols);
  // Filtering a grid into itself reads rows that other threads would be writing.
  const bool parallel = window_pass::InMemoryPass(input, output) && &input != &output;

  // Rows run in blocks that end before each multiple of 500, so that the
  // progress line comes before its row whatever the number of threads.
  // Cells beyond the grid's edge read as -infinity: they never qualify.
  for (int32_t first = 1; first <= rows;) {
    if (first % kProgressRows == 0) ReportProgress(first, input.nrows);
    const int32_t last = std::min(rows, (first / kProgressRows + 1) * kProgressRows - 1);
    window_pass::WindowPass(input, output, n, -std::numeric_limits<float>::infinity(), first, last,
                            parallel, "WDMeanGrid in Filters",
                            [&] { return FilterRow{filter, cols, copyInput, CellWork(disc.size())}; });
    first = last + 1;
  }
}

}  // namespace stormreach
