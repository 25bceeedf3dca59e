// Polynomials: least-squares fits through a stretch of points (LAPACK's
// dgels), the azimuth of a polyline stretch from such a fit, evaluation, and
// the matrix of powers a fit is built on.
//
// A polynomial is its coefficients, constant first: coef[k] multiplies x to
// the power k. Points are two arrays x and y; a stretch is given by the
// indices of its first and last point in the caller's numbering, where
// `lowerBound` is the index of x[0] (1 by default; a stretch centred on a
// point numbered 0 passes a negative lower bound).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace stormreach {

// Fits a polynomial of degree `order` to the points first..last by least
// squares. On success coef holds order + 1 coefficients; with n points and
// n < order + 1, n - 1 coefficients (a lower degree). Reported, with coef
// left empty: a negative order or, for a degree of 1 or more, fewer than two
// points ("Not enough points to fit polynomial"), a stretch outside the
// arrays, and a matrix that LAPACK finds without full rank (code 100,
// "Matrix apparently singular").
void FitPoly(int32_t first, int32_t last, std::span<const double> x, std::span<const double> y,
             int32_t order, std::vector<double>& coef, int32_t lowerBound = 1);

// Direction of the stretch first..last in degrees clockwise from north
// (0 to 360), from the slope at the coordinate origin of a polynomial fit of
// degree `order` (y in x, or x in y when the stretch runs more north-south).
// When the stretch holds the point numbered 0, the points are first moved so
// that it lies at the origin. A vertical stretch gives 0 (north) or 180
// without a fit; when the fit is refused the result is 90 or 270 for an
// east-west stretch and 0 otherwise.
float AzimuthDeg(int32_t first, int32_t last, std::span<const double> x,
                 std::span<const double> y, int32_t order, int32_t lowerBound = 1);

// The polynomial at x: by Horner's rule, and term by term with integer
// powers. 0 for an empty coefficient list.
double PolyHorner(double x, std::span<const double> coef);
double PolyValue(std::span<const double> coef, double x);

// The n x (order + 1) matrix of powers of the n values x, stored column by
// column (column k, from 0, starts at a[k * n] and holds x to the power k).
void PowerMatrixR4(std::vector<float>& a, int32_t order, std::span<const float> x);
void PowerMatrixR8(std::vector<double>& a, int32_t order, std::span<const double> x);

}  // namespace stormreach
