#include "foundation/poly_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "foundation/messages.h"

// LAPACK's least-squares driver (reference LAPACK, Fortran calling
// convention: everything by address, the length of the character argument
// passed last).
extern "C" void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a,
                       const int* lda, double* b, const int* ldb, double* work, const int* lwork,
                       int* info, std::size_t transLength);

namespace stormreach {
namespace {

constexpr const char* kFitPolySource = "FitPoly in Utilities";
constexpr const char* kAzimuthSource = "AzimuthDeg in Utilities";
constexpr const char* kTooFewPoints = "Not enough points to fit polynomial";
constexpr int32_t kSingularMatrix = 100;
// 180 / pi as a 4-byte real: azimuths have always been formed with this factor.
constexpr double kDegreesPerRadian = static_cast<double>(57.29578f);

// x to an integer power by repeated squaring, as compilers form x**i.
template <class T>
T IntegerPower(T x, int32_t power) {
  T result = 1;
  while (power > 0) {
    if (power & 1) result *= x;
    x *= x;
    power >>= 1;
  }
  return result;
}

template <class T>
void PowerMatrix(std::vector<T>& a, int32_t order, std::span<const T> x) {
  const size_t n = x.size();
  const size_t columns = order < 0 ? 0 : static_cast<size_t>(order) + 1;
  a.assign(n * columns, T(1));
  for (size_t k = 1; k < columns; ++k) {
    for (size_t i = 0; i < n; ++i) a[k * n + i] = IntegerPower(x[i], static_cast<int32_t>(k));
  }
}

// Least squares of b on the n x p matrix a (column by column, overwritten).
// False when dgels reports a failure (an exact zero on the diagonal of its
// triangular factor: a matrix without full rank).
bool SolveLeastSquares(std::vector<double>& a, std::vector<double>& b, int n, int p) {
  const int nrhs = 1;
  int info = 0;
  int lwork = -1;
  double workSize = 0.0;
  dgels_("N", &n, &p, &nrhs, a.data(), &n, b.data(), &n, &workSize, &lwork, &info, 1);
  if (info != 0) return false;
  lwork = std::max(1, static_cast<int>(workSize));
  std::vector<double> work(static_cast<size_t>(lwork));
  dgels_("N", &n, &p, &nrhs, a.data(), &n, b.data(), &n, work.data(), &lwork, &info, 1);
  return info == 0;
}

// Fits v as a polynomial of degree `order` in u; reports under `source`.
// With fewer points than coefficients the degree drops to one below the
// number of points (three points at any higher degree give the least-squares
// line); one point fits only a constant.
void FitPoints(std::span<const double> u, std::span<const double> v, int32_t order,
               std::vector<double>& coef, const char* source) {
  coef.clear();
  const int n = static_cast<int>(u.size());
  int64_t p = static_cast<int64_t>(order) + 1;
  if (order < 0 || (n < p && n < 2)) {
    Report({.code = 1000, .calledFrom = source, .custom1 = kTooFewPoints});
    return;
  }
  if (n < p) p = n - 1;
  std::vector<double> a;
  PowerMatrix(a, static_cast<int32_t>(p - 1), u);
  std::vector<double> b(v.begin(), v.end());
  if (!SolveLeastSquares(a, b, n, static_cast<int>(p))) {
    Report({.code = kSingularMatrix, .calledFrom = source});
    return;
  }
  coef.assign(b.begin(), b.begin() + p);
}

// The points first..last of x and y, or false (reported) when the stretch
// lies outside the arrays. An empty stretch (last < first) is not refused here.
bool StretchOf(int32_t first, int32_t last, std::span<const double> x, std::span<const double> y,
               int32_t lowerBound, const char* source, std::span<const double>& xs,
               std::span<const double>& ys) {
  if (last < first) {
    xs = ys = {};
    return true;
  }
  const int64_t begin = static_cast<int64_t>(first) - lowerBound;
  const int64_t end = static_cast<int64_t>(last) - lowerBound + 1;
  if (begin < 0 || end > static_cast<int64_t>(std::min(x.size(), y.size()))) {
    Report({.calledFrom = source, .custom1 = "Points lie outside the arrays"});
    return false;
  }
  xs = x.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
  ys = y.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
  return true;
}

double Range(std::span<const double> v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return *hi - *lo;
}

}  // namespace

void FitPoly(int32_t first, int32_t last, std::span<const double> x, std::span<const double> y,
             int32_t order, std::vector<double>& coef, int32_t lowerBound) {
  coef.clear();
  std::span<const double> xs, ys;
  if (!StretchOf(first, last, x, y, lowerBound, kFitPolySource, xs, ys)) return;
  FitPoints(xs, ys, order, coef, kFitPolySource);
}

float AzimuthDeg(int32_t first, int32_t last, std::span<const double> x,
                 std::span<const double> y, int32_t order, int32_t lowerBound) {
  std::span<const double> xs, ys;
  if (!StretchOf(first, last, x, y, lowerBound, kAzimuthSource, xs, ys)) return 0.0f;
  if (xs.empty()) {
    Report({.code = 1000, .calledFrom = kAzimuthSource, .custom1 = kTooFewPoints});
    return 0.0f;
  }
  std::vector<double> px(xs.begin(), xs.end());
  std::vector<double> py(ys.begin(), ys.end());
  if (first <= 0 && last >= 0) {  // the point numbered 0 becomes the origin
    const double x0 = x[static_cast<size_t>(-lowerBound)];
    const double y0 = y[static_cast<size_t>(-lowerBound)];
    for (double& v : px) v -= x0;
    for (double& v : py) v -= y0;
  }
  const double xRange = Range(px);
  const double yRange = Range(py);
  const bool northward = py.back() > py.front();
  const bool eastward = px.back() > px.front();
  if (xRange == 0.0) return northward ? 0.0f : 180.0f;
  const float preliminary = yRange == 0.0 ? (eastward ? 90.0f : 270.0f) : 0.0f;

  const bool alongY = yRange > xRange;
  std::vector<double> coef;
  if (alongY) {
    FitPoints(py, px, order, coef, kAzimuthSource);
  } else {
    FitPoints(px, py, order, coef, kAzimuthSource);
  }
  if (coef.empty()) return preliminary;
  const double slope = coef.size() > 1 ? coef[1] : 0.0;  // a constant has no slope
  float angle;
  if (alongY) {
    angle = static_cast<float>(std::atan(slope) * kDegreesPerRadian);
    if (py.front() > py.back()) angle += 180.0f;
  } else {
    angle = static_cast<float>(90.0 - std::atan(slope) * kDegreesPerRadian);
    if (px.front() > px.back()) angle += 180.0f;
  }
  if (angle < 0.0f) angle += 360.0f;
  return angle;
}

double PolyHorner(double x, std::span<const double> coef) {
  if (coef.empty()) return 0.0;
  double value = coef.back();
  for (size_t k = coef.size() - 1; k-- > 0;) value = value * x + coef[k];
  return value;
}

double PolyValue(std::span<const double> coef, double x) {
  if (coef.empty()) return 0.0;
  double value = coef[0];
  for (size_t i = 1; i < coef.size(); ++i) {
    value += coef[i] * IntegerPower(x, static_cast<int32_t>(i));
  }
  return value;
}

void PowerMatrixR4(std::vector<float>& a, int32_t order, std::span<const float> x) {
  PowerMatrix(a, order, x);
}

void PowerMatrixR8(std::vector<double>& a, int32_t order, std::span<const double> x) {
  PowerMatrix(a, order, x);
}

}  // namespace stormreach
