// Local derivatives of an elevation surface held in a 4-byte grid, at one
// cell or one map point: gradient, aspect, curvatures, steepest direction,
// D-infinity flow angle and width factor; plan curvature at a point, local
// relief, the steepest lower neighbour and the Evans-Young 3x3 derivatives.
//
// Angles are azimuths of the downslope direction in radians clockwise from
// north, 0 to 2 pi (Evans3x3 alone reports degrees). A cell's value stands at
// its lower-left corner; samples are taken with the bilinear point getter on
// a circle of radius L around the point. Grids must have square cells.
#pragma once

#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

// The value every requested real result holds after a return without a
// computation (nodata cell, missing centre, unequal cell sides).
inline constexpr float kMetricsNodata = -9999.0f;

struct SurfaceMetricsOptions {
  std::optional<double> x{}, y{};        // a map point ...
  std::optional<int32_t> col{}, row{};   // ... or a cell (wins when both given)
  float* gradient = nullptr;         // tangent of the slope
  float* planCurvature = nullptr;
  float* profileCurvature = nullptr;
  float* normPlanCurvature = nullptr;
  float* normProfileCurvature = nullptr;
  float* aspect = nullptr;           // 5 pi/8 on a flat neighbourhood
  int32_t* steepestDirection = nullptr;  // 1 east .. 8 south-east, 0 none
  float* widthFactor = nullptr;      // cell widths across the flow
  float* flowAngle = nullptr;        // D-infinity angle on the square stencil, -1 none
  std::optional<bool> useMagnitude{};  // compare elevations by magnitude
  std::optional<bool> mirrorHighest{};
  std::optional<bool> mirrorLowest{};
};

// grid.status: 0 after a complete computation, -1 otherwise. Every requested
// result is written on every call: after a return without a computation the
// real results hold kMetricsNodata and steepestDirection 0.
void surfaceMetricsZTC(R4Grid_type& grid, float lengthScale, const SurfaceMetricsOptions& options);

// The aspect surfaceMetricsZTC gives cell (col, row) comparing elevations by
// magnitude (kMetricsNodata without a computation), for passes that read one
// grid held in memory from several threads: nothing shared is written (not
// grid.status, not the point getter's remembered setting, which must already
// read absolute values). Cells must be square.
float SharedMagnitudeAspect(R4Grid_type& grid, float lengthScale, int32_t col, int32_t row);

// The whole-grid pass: gradient and/or aspect of every cell of `grid` that
// holds data, into grids already created on its geometry (null: not wanted).
// A cell the metrics cannot handle keeps what its grids held (nodata when
// fresh), so that it is never taken for a flow direction. A grid of unequal
// cell sides is refused once and nothing is filled.
struct SurfaceMetricsRastersOptions {
  R4Grid_type* gradient = nullptr;
  R4Grid_type* aspect = nullptr;
};
void SurfaceMetricsRasters(R4Grid_type& grid, float lengthScale,
                           const SurfaceMetricsRastersOptions& rasters);

// Plan curvature times L squared at (x, y); -9999 when the centre is missing,
// 0 (status -1) for unequal cell sides.
float PlanXY(R4Grid_type& grid, float lengthScale, double x, double y);

// Elevation at (x, y) in standard deviations above the mean of the data cells
// within `radius`; -9999 with two or fewer data cells or unequal cell sides.
float LocalRelief(R4Grid_type& grid, double radius, double x, double y);

// Code 1 east .. 8 south-east of the steepest lower neighbour by magnitude
// (a near tie goes to the cardinal step); 0 when none or the cell is nodata.
int32_t SteepestDirR4(R4Grid_type& grid, int32_t col, int32_t row);

struct Evans3x3Options {
  float* aspectDegrees = nullptr;
  float* gradient = nullptr;
  float* planCurvature = nullptr;
  float* tangentialCurvature = nullptr;
  float* planTerm = nullptr;
  float* profileCurvature = nullptr;
  float* profileTerm = nullptr;
  float* minimumCurvature = nullptr;
  float* maximumCurvature = nullptr;
  float* maxPrincipalCurvature = nullptr;
};
// Derivatives of the quadratic fitted to the cell's 3x3 window; curvatures
// are multiplied by the cell size. Every result -9999 when the window holds nodata.
void Evans3x3(R4Grid_type& grid, int32_t col, int32_t row, const Evans3x3Options& options);

}  // namespace stormreach
