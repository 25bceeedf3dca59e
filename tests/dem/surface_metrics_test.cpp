#include "dem/surface_metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dem/dem_test_support.h"
#include "foundation/scratch.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/point_interpolation.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

using dem_test::AngleGap;
using dem_test::kPi;
using dem_test::MakeSurface;
using dem_test::Plane;

using dem_test::kCell;

struct Results {
  float gradient = 1e30f, plan = 1e30f, profile = 1e30f, aspect = 1e30f;
  float flowAngle = 1e30f, width = 1e30f;
  int32_t steepest = -5;
};

// Everything at one cell; `extra` may ask for options beyond the results.
Results MetricsAt(R4Grid_type& grid, float L, int32_t col, int32_t row,
                  SurfaceMetricsOptions extra = {}, bool withFlowAngle = true) {
  Results r;
  extra.col = col;
  extra.row = row;
  extra.gradient = &r.gradient;
  extra.planCurvature = &r.plan;
  extra.profileCurvature = &r.profile;
  extra.aspect = &r.aspect;
  extra.steepestDirection = &r.steepest;
  if (withFlowAngle) extra.flowAngle = &r.flowAngle;
  extra.widthFactor = &r.width;
  surfaceMetricsZTC(grid, L, extra);
  return r;
}

struct PlaneCase {
  double degrees;           // downslope azimuth
  int32_t steepest;         // code 1 east .. 8 south-east
  double widthFactor;       // cell widths across the flow
};

// Planes in every octant and on every axis: the circle stencil is exact on a
// plane, so gradient and aspect come back as built and curvatures vanish;
// the D-infinity angle follows the plane, its width |cos| + |sin|.
TEST(SurfaceMetrics, PlanesAtKnownSlopesAndAspects) {
  const std::vector<PlaneCase> cases = {
      {0, 3, 1.0},    {22.5, 3, 0},   {45, 2, 0},  {67.5, 2, 0},   {90, 1, 1.0},
      {112.5, 8, 0},  {135, 8, 0},    {157.5, 7, 0}, {180, 7, 1.0}, {202.5, 6, 0},
      {225, 6, 0},    {247.5, 5, 0},  {270, 5, 1.0}, {292.5, 4, 0}, {315, 4, 0},
      {337.5, 3, 0},  {350, 3, 0},    {30, 3, 0}};
  for (const PlaneCase& c : cases) {
    SCOPED_TRACE(c.degrees);
    const double az = c.degrees * kPi / 180.0;
    R4Grid_type grid;
    MakeSurface(grid, 11, 11, kCell, Plane(0.25, az));
    for (float L : {10.0f, 20.0f}) {
      const Results r = MetricsAt(grid, L, 6, 6);
      EXPECT_EQ(grid.status, 0);
      EXPECT_NEAR(r.gradient, 0.25, 1e-5);
      EXPECT_NEAR(AngleGap(r.aspect, az), 0.0, 2e-5);
      EXPECT_GE(r.aspect, 0.0f);
      EXPECT_LE(r.aspect, static_cast<float>(2 * kPi));
      EXPECT_NEAR(r.plan, 0.0, 1e-5);
      EXPECT_NEAR(r.profile, 0.0, 1e-5);
      EXPECT_NEAR(AngleGap(r.flowAngle, az), 0.0, 2e-5);
      EXPECT_NEAR(r.width, std::fabs(std::cos(az)) + std::fabs(std::sin(az)), 1e-5);
      if (std::fmod(c.degrees, 45.0) == 0.0) {
        EXPECT_EQ(r.steepest, c.steepest);
      }
    }
  }
}

// Gradient, aspect and the four curvatures follow their formulas bit for bit
// in 8-byte arithmetic from the circle samples (the single-precision right
// angle only where the northward rise is 0), rounded once to 4 bytes. The
// samples come from the grid's own point getter.
TEST(SurfaceMetrics, MainResultsAreExactToTheirFormulas) {
  R4Grid_type grid;
  MakeSurface(grid, 12, 12, kCell, [](double x, double y) {
    return 300.0 + 0.003 * x * x - 0.002 * x * y + 0.0015 * y * y + 0.07 * x;
  });
  const double pi = 3.14159265358979323846, s = 1.0 / 1.4142135623730951;
  const double offsets[10][2] = {{0, 0},   {-s, s}, {0, 1},  {s, s},  {-1, 0},
                                 {0, 0},   {1, 0},  {-s, -s}, {0, -1}, {s, -s}};
  auto dir = [&](double u, double v) {
    const double a = v == 0.0 ? static_cast<double>(1.5707964f) : std::atan(std::fabs(u / v));
    if (v < 0.0) return u > 0.0 ? 2.0 * pi - a : a;
    return u > 0.0 ? pi + a : pi - a;
  };
  for (float L : {10.0f, 25.0f}) {
    for (auto [col, row] : {std::pair{5, 6}, std::pair{7, 4}, std::pair{6, 8}}) {
      SCOPED_TRACE(::testing::Message() << "L " << L << " cell " << col << "," << row);
      double x = 0.0, y = 0.0, z[10];
      grid.GetXY(col, row, x, y);
      for (int i = 1; i <= 9; ++i) {
        z[i] = ExtractR4ValueXY(grid, x + offsets[i][0] * L, y + offsets[i][1] * L);
      }
      const double centre = z[5];
      for (int i = 1; i <= 9; ++i) z[i] = (z[i] - centre) / L;
      const double p = (z[6] - z[4]) / 2, q = (z[2] - z[8]) / 2, a = (z[3] - z[7]) / 2,
                   b = (z[9] - z[1]) / 2, r = (z[4] + z[6]) / 2, t = (z[2] + z[8]) / 2,
                   sxy = (z[3] + z[7] - z[1] - z[9]) / 2, G = p * p + q * q;
      const double plan = 2 * (q * q * r + p * p * t - p * q * sxy) / (L * G);
      const double profile = 2 * (p * p * r + q * q * t + p * q * sxy) / (L * G);
      const double C = dir(p, q);
      double D = dir(b, a) + pi / 4;
      if (D > 2 * pi) D -= 2 * pi;
      double mean = (C + D) / 2;
      if (std::fabs(D - C) > pi) {
        mean = (std::min(C, D) + 2 * pi + std::max(C, D)) / 2;
        if (mean > 2 * pi) mean -= 2 * pi;
      }

      float gradient, aspect, planC, profileC, normPlan, normProfile;
      SurfaceMetricsOptions o;
      o.col = col;
      o.row = row;
      o.gradient = &gradient;
      o.aspect = &aspect;
      o.planCurvature = &planC;
      o.profileCurvature = &profileC;
      o.normPlanCurvature = &normPlan;
      o.normProfileCurvature = &normProfile;
      surfaceMetricsZTC(grid, L, o);
      ASSERT_EQ(grid.status, 0);
      EXPECT_EQ(gradient, static_cast<float>((std::sqrt(p * p + q * q) + std::sqrt(a * a + b * b)) / 2));
      EXPECT_EQ(aspect, static_cast<float>(mean));
      EXPECT_EQ(planC, static_cast<float>(plan));
      EXPECT_EQ(profileC, static_cast<float>(profile));
      EXPECT_EQ(normPlan, static_cast<float>(plan / std::pow(1 + G, 1.5)));
      EXPECT_EQ(normProfile, static_cast<float>(profile / std::sqrt(1 + G)));
    }
  }
}

// Due north the axis estimate is 0 and the diagonal one 2 pi: the circular
// mean keeps 2 pi rather than averaging to south.
TEST(SurfaceMetrics, NorthFacingAspectWrapsToTwoPi) {
  R4Grid_type grid;
  MakeSurface(grid, 7, 7, kCell, Plane(0.1, 0.0));
  const Results r = MetricsAt(grid, 10.0f, 4, 4);
  EXPECT_NEAR(r.aspect, 2 * kPi, 1e-6);
}

TEST(SurfaceMetrics, FlatNeighbourhood) {
  R4Grid_type grid;
  MakeSurface(grid, 7, 7, kCell, [](double, double) { return 50.0; });
  const Results r = MetricsAt(grid, 10.0f, 4, 4);
  EXPECT_EQ(r.gradient, 0.0f);
  EXPECT_EQ(r.plan, 0.0f);
  EXPECT_EQ(r.profile, 0.0f);
  // A direction, never a negative marker: pi - A and pi - A + pi/4 averaged,
  // with A the single-precision right angle.
  const double A = static_cast<double>(1.5707964f);
  EXPECT_EQ(r.aspect, static_cast<float>(((kPi - A) + (kPi - A + kPi / 4)) / 2));
  EXPECT_NEAR(r.aspect, 5 * kPi / 8, 1e-6);
  EXPECT_EQ(r.flowAngle, -1.0f);             // no facet drains
  EXPECT_EQ(r.width, 1.0f);
  EXPECT_EQ(r.steepest, 0);
}

// On a cone the flow runs away from the apex and contours diverge (negative
// plan curvature); in a bowl they converge.
TEST(SurfaceMetrics, ConeAndBowl) {
  const double cx = 100.0, cy = 100.0;
  auto radius = [=](double x, double y) { return std::hypot(x - cx, y - cy); };
  struct Shape {
    double sign;  // +1 cone, -1 bowl
    double aspectEastFlank;
  };
  for (const Shape shape : {Shape{1.0, kPi / 2}, Shape{-1.0, 3 * kPi / 2}}) {
    R4Grid_type grid;
    MakeSurface(grid, 21, 21, kCell,
                [&](double x, double y) { return 500.0 - shape.sign * 0.5 * radius(x, y); });
    // Column 17, row 11: 60 m due east of the apex.
    const Results r = MetricsAt(grid, 10.0f, 17, 11);
    EXPECT_NEAR(r.gradient, 0.5, 0.02);
    EXPECT_NEAR(AngleGap(r.aspect, shape.aspectEastFlank), 0.0, 1e-5);
    EXPECT_LT(shape.sign * r.plan, 0.0f);
  }
}

// At the DEM's lower-left cell the west and south samples are off the grid:
// opposite samples are reflected through the centre, and where both of a
// pair are missing the centre value stands in. The slope stays of the
// terrain's order (the border cell's own value stands in for its diagonal
// samples, so it is not exact) instead of jumping toward a value made from
// nodata. The same holds beside a hole with missing cells on both sides.
TEST(SurfaceMetrics, MissingSamplesOnBothSidesUseTheCentre) {
  const double az = kPi;  // rising northward
  struct Where {
    const char* name;
    int32_t col, row;
    std::vector<std::pair<int32_t, int32_t>> holes;
  };
  const std::vector<Where> places = {{"lower-left cell", 1, 9, {}},
                                     {"hole east and west", 5, 5, {{4, 5}, {6, 5}}}};
  for (const Where& w : places) {
    SCOPED_TRACE(w.name);
    R4Grid_type grid;
    MakeSurface(grid, 9, 9, kCell, Plane(0.2, az));
    for (auto [c, r] : w.holes) SetR4CellColRow(grid, c, r, -9999.0f);
    const Results r = MetricsAt(grid, 10.0f, w.col, w.row, {}, false);
    EXPECT_EQ(grid.status, 0);
    EXPECT_GT(r.gradient, 0.05f);
    EXPECT_LT(r.gradient, 0.3f);
    EXPECT_LT(std::fabs(AngleGap(r.aspect, az)), kPi / 4);
  }
}

// Near the west edge a long radius shrinks by whole cells until every sample
// holds data (two cell sizes from the third column).
TEST(SurfaceMetrics, RadiusShrinksByWholeCellsNearTheEdge) {
  R4Grid_type grid;
  MakeSurface(grid, 15, 15, kCell,
              [](double x, double y) { return 100.0 + 0.001 * x * x + 0.02 * x * y / 10.0; });
  const Results atTwo = MetricsAt(grid, 20.0f, 3, 8);
  const Results atOne = MetricsAt(grid, 10.0f, 3, 8);
  for (float L : {30.0f, 50.0f}) {
    const Results shrunk = MetricsAt(grid, L, 3, 8);
    EXPECT_EQ(shrunk.gradient, atTwo.gradient);
    EXPECT_EQ(shrunk.aspect, atTwo.aspect);
    EXPECT_EQ(shrunk.plan, atTwo.plan);
  }
  EXPECT_NE(atOne.plan, atTwo.plan);
  // A length scale far wider than the grid shrinks to the same circle, and
  // does so at once rather than one cell per pass.
  const Results absurd = MetricsAt(grid, 1e30f, 3, 8);
  EXPECT_EQ(absurd.gradient, atTwo.gradient);
  EXPECT_EQ(absurd.aspect, atTwo.aspect);
}

// Cells marked by a negative sign count by their magnitude when asked; the
// next call without the option sees the signs again.
TEST(SurfaceMetrics, MagnitudeOptionAndItsReset) {
  R4Grid_type plane, marked;
  MakeSurface(plane, 9, 9, kCell, Plane(0.2, kPi / 2));
  MakeSurface(marked, 9, 9, kCell, Plane(0.2, kPi / 2));
  for (int32_t row = 4; row <= 6; ++row) {
    SetR4CellColRow(marked, 6, row, -ExtractR4ValueColRow(marked, 6, row));
  }
  SurfaceMetricsOptions magnitude;
  magnitude.useMagnitude = true;
  const Results byMagnitude = MetricsAt(marked, 10.0f, 5, 5, magnitude);
  const Results reference = MetricsAt(plane, 10.0f, 5, 5);
  EXPECT_NEAR(byMagnitude.gradient, reference.gradient, 1e-6);
  EXPECT_NEAR(byMagnitude.aspect, reference.aspect, 1e-6);
  const Results signed_ = MetricsAt(marked, 10.0f, 5, 5);
  EXPECT_GT(std::fabs(signed_.gradient - reference.gradient), 1.0f);
}

// Mirroring is steered by mirrorHighest whenever it is given.
TEST(SurfaceMetrics, MirrorHighestFalseDisablesMirroring) {
  R4Grid_type grid;
  MakeSurface(grid, 9, 9, kCell,
              [](double x, double y) { return 100.0 + 0.002 * x * x - 0.001 * y * y + 0.01 * x; });
  const Results plain = MetricsAt(grid, 10.0f, 5, 5);
  SurfaceMetricsOptions off;
  off.mirrorHighest = false;
  off.mirrorLowest = true;
  const Results disabled = MetricsAt(grid, 10.0f, 5, 5, off);
  EXPECT_EQ(disabled.gradient, plain.gradient);
  EXPECT_EQ(disabled.aspect, plain.aspect);
  SurfaceMetricsOptions lowest;
  lowest.mirrorLowest = true;
  const Results mirrored = MetricsAt(grid, 10.0f, 5, 5, lowest);
  EXPECT_NE(mirrored.gradient, plain.gradient);
}

// A return without a computation leaves no stale value from an earlier call:
// every requested result is the nodata value.
TEST(SurfaceMetrics, EarlyReturnsWriteNodataResults) {
  R4Grid_type grid;
  MakeSurface(grid, 7, 7, kCell, Plane(0.2, 1.0));
  SetR4CellColRow(grid, 2, 2, -9999.0f);
  const Results before = MetricsAt(grid, 10.0f, 5, 5);
  ASSERT_EQ(grid.status, 0);
  ASSERT_NE(before.aspect, kMetricsNodata);
  const Results atHole = MetricsAt(grid, 10.0f, 2, 2);
  EXPECT_EQ(grid.status, -1);
  for (float v : {atHole.gradient, atHole.plan, atHole.profile, atHole.aspect, atHole.flowAngle,
                  atHole.width}) {
    EXPECT_EQ(v, kMetricsNodata);
  }
  EXPECT_EQ(atHole.steepest, 0);
}

// A square-stencil sample on nodata gives the angle toward it and width 1.
TEST(SurfaceMetrics, FlowAngleTowardAMissingSample) {
  R4Grid_type grid;
  MakeSurface(grid, 7, 7, kCell, Plane(0.2, 1.0));
  SetR4CellColRow(grid, 5, 4, -9999.0f);  // east of (4, 4)
  const Results r = MetricsAt(grid, 10.0f, 4, 4);
  EXPECT_EQ(grid.status, -1);
  EXPECT_NEAR(r.flowAngle, kPi / 2, 1e-6);
  EXPECT_EQ(r.width, 1.0f);
  EXPECT_NE(r.aspect, kMetricsNodata);  // computed before the resampling
}

TEST(SurfaceMetrics, UnequalCellSidesRefusedAndReportedOnce) {
  R4Grid_type grid;
  CreateGridOptions options;
  options.ncols = 5;
  options.nrows = 5;
  options.x0 = 0.0;
  options.y0 = 0.0;
  options.dx = 10.0;
  options.dy = 20.0;
  options.initialValue = 1.0f;
  CreateGrid(grid, options);
  ::testing::internal::CaptureStdout();
  Results r1 = MetricsAt(grid, 10.0f, 3, 3);
  Results r2 = MetricsAt(grid, 10.0f, 2, 2);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(grid.status, -1);
  EXPECT_EQ(r1.aspect, kMetricsNodata);
  EXPECT_EQ(r2.gradient, kMetricsNodata);
  const std::string line = "surfaceMetrics cannot use unequal cell dimensions";
  const size_t first = out.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find(line, first + 1), std::string::npos);
  EXPECT_EQ(PlanXY(grid, 10.0f, 15.0, 15.0), 0.0f);
  EXPECT_EQ(LocalRelief(grid, 20.0, 15.0, 15.0), kMetricsNodata);
}

TEST(SurfaceMetrics, MapPointAndPlanXY) {
  const double cx = 100.0, cy = 100.0;
  R4Grid_type grid;
  MakeSurface(grid, 21, 21, kCell,
              [=](double x, double y) { return 500.0 - 0.5 * std::hypot(x - cx, y - cy); });
  double x = 0.0, y = 0.0;
  grid.GetXY(15, 8, x, y);
  float byPoint = 0.0f, byCell = 0.0f;
  SurfaceMetricsOptions point;
  point.x = x;
  point.y = y;
  point.planCurvature = &byPoint;
  surfaceMetricsZTC(grid, 20.0f, point);
  SurfaceMetricsOptions cell;
  cell.col = 15;
  cell.row = 8;
  cell.planCurvature = &byCell;
  surfaceMetricsZTC(grid, 20.0f, cell);
  EXPECT_EQ(byPoint, byCell);
  EXPECT_NEAR(PlanXY(grid, 20.0f, x, y), byCell * 400.0f, 1e-3f);
  EXPECT_EQ(PlanXY(grid, 20.0f, -50.0, -50.0), kMetricsNodata);
}

// A DEM kept in a scratch file gives the results it gives in memory.
TEST(SurfaceMetrics, GridOnDiskAgreesWithMemory) {
  test_support::TempFolder folder;
  int32_t status = -1;
  OpenBinaryScratchFileOptions scratch;
  scratch.scratchPath = folder.path() + "/";
  OpenBinaryScratchFile(status, scratch);
  ASSERT_EQ(status, 0);
  R4Grid_type memory;
  MakeSurface(memory, 9, 9, kCell,
              [](double x, double y) { return 100.0 + 0.002 * x * x - 0.001 * x * y; });
  R4Grid_type disk;
  CreateGridOptions options;
  options.gridTemplate = &memory;
  options.onDisk = true;
  CreateGrid(disk, options);
  ASSERT_TRUE(disk.onDisk);
  for (int32_t row = 1; row <= 9; ++row) {
    SetR4row(disk, row, ExtractR4row(memory, row));
  }
  for (int32_t cell : {1, 3, 5}) {
    const Results m = MetricsAt(memory, 20.0f, cell, cell + 2);
    const Results d = MetricsAt(disk, 20.0f, cell, cell + 2);
    EXPECT_EQ(m.gradient, d.gradient);
    EXPECT_EQ(m.aspect, d.aspect);
    EXPECT_EQ(m.plan, d.plan);
    EXPECT_EQ(m.flowAngle, d.flowAngle);
  }
  EXPECT_TRUE(disk.cellAccess());
  DestroyGrid(disk);
  ForgetScratchPath();
}

TEST(SteepestDirR4, NearTieGoesToTheCardinalStep) {
  R4Grid_type grid;
  MakeSurface(grid, 3, 3, 1.0, [](double, double) { return 10.0; });
  SetR4CellColRow(grid, 3, 2, 9.0f);                // east, 1.0 lower
  SetR4CellColRow(grid, 3, 1, 10.0f - 1.4142135f);  // north-east, same drop per cell
  EXPECT_EQ(SteepestDirR4(grid, 2, 2), 1);
  SetR4CellColRow(grid, 1, 3, 5.0f);  // south-west, much steeper
  EXPECT_EQ(SteepestDirR4(grid, 2, 2), 6);
}

// Raw values are tested against nodata before magnitudes are compared.
TEST(SteepestDirR4, NodataIsNeverAnElevation) {
  R4Grid_type grid;
  MakeSurface(grid, 3, 3, 1.0, [](double, double) { return -9999.0; });
  EXPECT_EQ(SteepestDirR4(grid, 2, 2), 0);  // the cell itself is nodata
  SetR4CellColRow(grid, 2, 2, -12000.0f);   // a marked cell of magnitude 12000
  SetR4CellColRow(grid, 2, 1, 11000.0f);    // north
  EXPECT_EQ(SteepestDirR4(grid, 2, 2), 3);
  EXPECT_EQ(SteepestDirR4(grid, 1, 1), 0);  // no lower neighbour
}

TEST(Evans3x3, PlaneFlatAndNodataWindows) {
  R4Grid_type grid;
  MakeSurface(grid, 5, 5, kCell, [](double x, double) { return 0.3 * x; });
  float aspect = 0, gradient = 0, plan = 1, profile = 1, minimum = 1, maximum = 1;
  Evans3x3Options o;
  o.aspectDegrees = &aspect;
  o.gradient = &gradient;
  o.planCurvature = &plan;
  o.profileCurvature = &profile;
  o.minimumCurvature = &minimum;
  o.maximumCurvature = &maximum;
  Evans3x3(grid, 3, 3, o);
  EXPECT_NEAR(gradient, 0.3, 1e-6);
  EXPECT_NEAR(aspect, 270.0, 1e-4);
  EXPECT_EQ(plan, 0.0f);
  EXPECT_EQ(profile, 0.0f);
  EXPECT_NEAR(minimum, 0.0, 1e-6);
  EXPECT_NEAR(maximum, 0.0, 1e-6);

  R4Grid_type flat;
  MakeSurface(flat, 5, 5, kCell, [](double, double) { return 7.0; });
  Evans3x3(flat, 3, 3, o);
  EXPECT_EQ(gradient, 0.0f);
  EXPECT_EQ(aspect, -9999.0f);
  EXPECT_EQ(plan, -9999.0f);

  Evans3x3(grid, 1, 3, o);  // the window leaves the grid
  EXPECT_EQ(gradient, -9999.0f);
  EXPECT_EQ(aspect, -9999.0f);
}

TEST(LocalRelief, StandardisedAgainstTheCircle) {
  R4Grid_type grid;
  MakeSurface(grid, 9, 9, kCell, [](double x, double y) { return 2.0 * x + y; });
  double x = 0, y = 0;
  grid.GetXY(5, 5, x, y);
  // The symmetric circle around a plane's point averages to the point itself.
  EXPECT_NEAR(LocalRelief(grid, 25.0, x, y), 0.0, 1e-5);
  // A peak stands above its surroundings.
  SetR4CellColRow(grid, 5, 5, 1000.0f);
  EXPECT_GT(LocalRelief(grid, 25.0, x, y), 2.0f);
  // Two data cells or fewer within the radius give nodata.
  R4Grid_type sparse;
  MakeSurface(sparse, 9, 9, kCell, [](double, double) { return -9999.0; });
  SetR4CellColRow(sparse, 5, 5, 3.0f);
  SetR4CellColRow(sparse, 6, 5, 4.0f);
  EXPECT_EQ(LocalRelief(sparse, 25.0, x, y), kMetricsNodata);
  // Every cell alike: no spread to standardise by, nodata rather than 0/0.
  R4Grid_type level;
  MakeSurface(level, 9, 9, kCell, [](double, double) { return 5.0; });
  EXPECT_EQ(LocalRelief(level, 25.0, x, y), kMetricsNodata);
}

}  // namespace
}  // namespace stormreach
