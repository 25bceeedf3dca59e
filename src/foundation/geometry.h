// Small geometric helpers: the angle between two undirected lines, rotations
// in two and three dimensions, the zenith and nadir angles along a profile
// seen from a viewpoint, and a bracketing search in an ascending table.
// Angles are radians.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace stormreach {

// The angle between two line directions in [0, pi): from 0 to pi/2.
float AxialAngleDiff(float a, float b);

// m holds a 2 x 2 matrix column by column. The pair turns (x, y) into
// (x cos t + y sin t, -x sin t + y cos t).
void RotationMatrix2(std::array<double, 4>& m, double theta);
void Rotate2(const std::array<double, 4>& m, double& x, double& y);

// R holds a 3 x 3 matrix row by row: the rotation by angle b about the
// horizontal axis whose direction is given by angle a (a from 0 up; the
// quadrant of a sets the signs of the axis components).
void RotationMatrix3(std::array<double, 9>& R, double a, double b);
void Rotate3(const std::array<double, 9>& R, std::array<double, 3>& v);

// Points first..last (1-based into dx, dy, dz) are offsets of profile points
// from a viewpoint. Finds the largest and smallest elevation-angle tangent
// dz / horizontal distance with about ten coarse samples and a full scan
// within one stride of each coarse extreme (an extreme elsewhere can be
// missed). zenith = pi/2 - atan(largest), nadir = pi/2 + atan(smallest);
// returns the zenith. Points straight above or below the viewpoint (horizontal
// distance 0) have no elevation angle and take no part.
double ProfileZenithNadir(int32_t first, int32_t last, std::span<const double> dx,
                          std::span<const double> dy, std::span<const double> dz, double& zenith,
                          double& nadir);

// Position k (1-based) in the ascending table(1..n) with table(k) <= x <=
// table(k + 1): 0 when x is below the table, n when above it; x equal to
// table(n) gives n - 1. A table of one entry gives 1 for x equal to it.
int32_t BracketR4(int32_t n, float x, std::span<const float> table);

}  // namespace stormreach
