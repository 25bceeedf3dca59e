// The distance-weighted mean filter at a point and over a grid, checked
// against planes (which a symmetric window reproduces) and noisy planes.
#include "grid/ops/wd_mean_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "build_info.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "grid/ops/ops_test_support.h"
#include "window_test_support.h"

namespace stormreach {
namespace {

using grid_test::ScreenOutput;
using grid_test::Cells;
using window_test::FillGrid;

constexpr float kNone = -9999.0f;

// A plane with every value above 0: z rises 3 per column and falls 2 per row.
float Plane(int32_t col, int32_t row) { return 200.0f + 3.0f * col - 2.0f * row; }

// Map coordinates of the centre of cell (col, row) of a grid with 10 m cells
// and its corner at (0, 0).
double CentreX(int32_t col) { return (col - 0.5) * 10.0; }
double CentreY(const Grid_header& g, int32_t row) { return (g.nrows - row + 0.5) * 10.0; }

// Each test starts from window arrays of its own parameters (never from a file).
class WDMeanTest : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseFilterArrays(); }
  void TearDown() override { ReleaseFilterArrays(); }
  static void Init(float radius, int32_t alphaFit = 0, int32_t alphaMean = 0) {
    ReleaseFilterArrays();
    ScreenOutput([&] {
      Init_WD_mean(10.0, {.radius = radius, .alphaFit = alphaFit, .alphaMean = alphaMean});
    });
  }
  static size_t WindowCells() {
    const int32_t side = FilterArrays()->side();
    return static_cast<size_t>(side * side);
  }
  grid_test::ScratchFolder scratch_;
};

// ---- at a point ----

// The plane through the qualifying cells is the grid's own plane, in the
// middle of the grid and at a corner where the window is clipped: mean plus
// fitted value gives z at every qualifying cell and the residuals vanish.
TEST_F(WDMeanTest, AtPointReproducesAPlane) {
  R4Grid_type grid;
  FillGrid(grid, 15, 15, Plane);
  Init(30.0f);
  const FilterWindowArrays& a = *FilterArrays();
  for (const auto& [col, row] : {std::pair{8, 8}, {1, 1}, {15, 4}}) {
    SCOPED_TRACE(testing::Message() << "cell " << col << "," << row);
    std::vector<float> fitted(WindowCells()), residual(WindowCells());
    float mean = 0.0f;
    WDMeanAtPoint(CentreX(col), CentreY(grid, row), grid,
                  {.fittedOut = fitted, .meanOut = &mean, .residualOut = residual});
    if (col == 8) {
      EXPECT_NEAR(mean, Plane(8, 8), 1e-3);  // a symmetric window's mean
    }
    int qualifying = 0;
    for (int32_t j = -3; j <= 3; ++j) {
      for (int32_t i = -3; i <= 3; ++i) {
        const size_t k = a.at(i, j);
        const bool inGrid = IsInGrid(grid, col + i, row + j);
        if (inGrid && a.fitWeight[k] > 0.0) {
          ++qualifying;
          EXPECT_NEAR(mean + fitted[k], Plane(col + i, row + j), 2e-3) << i << "," << j;
          EXPECT_NEAR(residual[k], 0.0f, 2e-3) << i << "," << j;
        } else {
          EXPECT_EQ(residual[k], kNone) << i << "," << j;
        }
      }
    }
    EXPECT_GT(qualifying, 3);
  }
}

// Where nothing can be fitted the caller's arrays stay -9999; the mean is 0
// when no cell qualifies and the qualifying cells' mean otherwise. Cells on
// one line fix no plane: the solver's report is heeded, not its leftovers.
TEST_F(WDMeanTest, AtPointWithNothingToFit) {
  struct Case {
    const char* name;
    std::function<float(int32_t, int32_t)> value;
    double x, y;
    float mean;
  };
  const double x8 = CentreX(8), y8 = (15 - 8 + 0.5) * 10.0;
  const Case cases[] = {
      {"outside the grid", Plane, -50.0, y8, 0.0f},
      {"centre is 0", [](int32_t c, int32_t r) { return c == 8 && r == 8 ? 0.0f : Plane(c, r); },
       x8, y8, 0.0f},
      {"centre is nodata",
       [](int32_t c, int32_t r) { return c == 8 && r == 8 ? kNone : Plane(c, r); }, x8, y8, 0.0f},
      {"only the centre qualifies", [](int32_t c, int32_t r) { return c == 8 && r == 8 ? 7.5f : kNone; },
       x8, y8, 7.5f},
      {"flat neighbourhood", [](int32_t, int32_t) { return 42.0f; }, x8, y8, 42.0f},
      {"one row of data", [](int32_t c, int32_t r) { return r == 8 ? Plane(c, r) : kNone; }, x8, y8,
       Plane(8, 8)},
      {"one column of data", [](int32_t c, int32_t r) { return c == 8 ? Plane(c, r) : 0.0f; }, x8,
       y8, Plane(8, 8)},
      {"one diagonal of data", [](int32_t c, int32_t r) { return c == r ? Plane(c, r) : -1.0f; },
       x8, y8, Plane(8, 8)},
  };
  Init(30.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R4Grid_type grid;
    FillGrid(grid, 15, 15, c.value);
    std::vector<float> fitted(WindowCells(), 1.0f), residual(WindowCells(), 1.0f);
    float mean = -1.0f;
    WDMeanAtPoint(c.x, c.y, grid, {.fittedOut = fitted, .meanOut = &mean, .residualOut = residual});
    EXPECT_NEAR(mean, c.mean, 1e-3);
    for (size_t k = 0; k < fitted.size(); ++k) {
      ASSERT_EQ(fitted[k], kNone) << k;
      ASSERT_EQ(residual[k], kNone) << k;
    }
  }
}

// The cell factor multiplies the flags: zeros leave nothing to count, and
// fractions weight the sum while the count is their truncated total.
TEST_F(WDMeanTest, AtPointCellFactor) {
  R4Grid_type grid;
  FillGrid(grid, 9, 9, [](int32_t c, int32_t r) { return static_cast<float>(c + 10 * r); });
  Init(10.0f);  // centre and its four edge neighbours
  const FilterWindowArrays& a = *FilterArrays();
  const double x = CentreX(5), y = CentreY(grid, 5);

  std::vector<float> zeros(WindowCells(), 0.0f);
  float mean = -1.0f;
  WDMeanAtPoint(x, y, grid, {.meanOut = &mean, .cellFactor = zeros});
  EXPECT_EQ(mean, 0.0f);

  std::vector<float> halves(WindowCells(), 0.5f);  // five flags of 0.5: count 2
  WDMeanAtPoint(x, y, grid, {.meanOut = &mean, .cellFactor = halves});
  const double sum = 0.5 * (55 + 54 + 56 + 45 + 65);
  EXPECT_NEAR(mean, sum / 2.0, 1e-4);

  std::vector<float> offCentre(WindowCells(), 1.0f);  // the east neighbour left out
  offCentre[a.at(1, 0)] = 0.0f;
  std::vector<float> residual(WindowCells());
  WDMeanAtPoint(x, y, grid, {.meanOut = &mean, .residualOut = residual, .cellFactor = offCentre});
  EXPECT_NEAR(mean, (55 + 54 + 45 + 65) / 4.0, 1e-4);
  EXPECT_EQ(residual[a.at(1, 0)], kNone);
  EXPECT_NE(residual[a.at(-1, 0)], kNone);
}

// Caller arrays must span the window of the arrays in force.
TEST_F(WDMeanTest, AtPointRefusesArraysOfAnotherSize) {
  R4Grid_type grid;
  FillGrid(grid, 9, 9, Plane);
  Init(30.0f);
  std::vector<float> small(9, 1.0f);
  float mean = -1.0f;
  const std::string out = ScreenOutput([&] {
    WDMeanAtPoint(CentreX(5), CentreY(grid, 5), grid, {.meanOut = &mean, .residualOut = small});
  });
  EXPECT_NE(out.find("Window array does not match"), std::string::npos) << out;
  EXPECT_EQ(mean, 0.0f);
  EXPECT_EQ(small, std::vector<float>(9, 1.0f));
}

// ---- over a grid ----

// A symmetric window's area-weighted mean of a plane is its centre value, so
// the interior is left as it was (up to rounding), and so is a constant grid.
TEST_F(WDMeanTest, GridKeepsAnInteriorPlaneAndAConstant) {
  R4Grid_type plane, out;
  FillGrid(plane, 21, 19, Plane);
  Init(30.0f);
  WDMeanGrid(plane, out);
  ASSERT_TRUE(HasData(out));
  for (int32_t r = 4; r <= 16; ++r) {
    for (int32_t c = 4; c <= 18; ++c) {
      EXPECT_NEAR(ExtractR4ValueColRow(out, c, r), Plane(c, r), 1e-3) << c << "," << r;
    }
  }
  EXPECT_GT(std::fabs(ExtractR4ValueColRow(out, 1, 1) - Plane(1, 1)), 0.5f);  // clipped window

  R4Grid_type constant, constantOut;
  FillGrid(constant, 9, 9, [](int32_t, int32_t) { return 12.5f; });
  WDMeanGrid(constant, constantOut);
  EXPECT_EQ(Cells(constantOut), Cells(constant));
}

// On a noisy plane the filtered grid comes nearer the plane as the circle grows.
TEST_F(WDMeanTest, GridErrorFallsWithTheRadius) {
  std::mt19937 random(15);
  std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
  std::vector<float> noisy(60 * 60);
  for (float& v : noisy) v = noise(random);
  R4Grid_type grid;
  FillGrid(grid, 60, 60, [&](int32_t c, int32_t r) {
    return Plane(c, r) + noisy[static_cast<size_t>((r - 1) * 60 + (c - 1))];
  });
  auto rmsError = [&](R4Grid_type& g) {
    double sum = 0.0;
    int count = 0;
    for (int32_t r = 11; r <= 50; ++r) {
      for (int32_t c = 11; c <= 50; ++c, ++count) {
        const double e = ExtractR4ValueColRow(g, c, r) - Plane(c, r);
        sum += e * e;
      }
    }
    return std::sqrt(sum / count);
  };
  double previous = rmsError(grid);
  for (const float radius : {15.0f, 30.0f, 60.0f, 100.0f}) {
    SCOPED_TRACE(radius);
    Init(radius);
    R4Grid_type out;
    WDMeanGrid(grid, out);
    const double error = rmsError(out);
    EXPECT_LT(error, 0.8 * previous);
    previous = error;
  }
  EXPECT_LT(previous, 0.15);
}

// Cells below 0 are neither filtered nor used; 0 is a value like any other.
// A lone data cell has nothing to differ from and is kept.
TEST_F(WDMeanTest, GridQualifyingCells) {
  R4Grid_type grid, out;
  FillGrid(grid, 5, 5, [](int32_t c, int32_t r) {
    if (r == 1 && c == 1) return 8.0f;  // alone among nodata
    if (r <= 2 || c <= 2) return kNone;
    return (c == 4 && r == 4) ? 0.0f : 9.0f;
  });
  Init(10.0f);
  WDMeanGrid(grid, out);
  EXPECT_EQ(ExtractR4ValueColRow(out, 1, 1), 8.0f);
  EXPECT_EQ(ExtractR4ValueColRow(out, 2, 2), kNone);
  EXPECT_GT(ExtractR4ValueColRow(out, 4, 4), 0.0f);  // 0 drawn up by its neighbours
  EXPECT_LT(ExtractR4ValueColRow(out, 4, 3), 9.0f);  // a neighbour drawn down by the 0
  const double w = std::sqrt(3.0) / 2 - 0.5;          // the edge neighbours' weight
  EXPECT_NEAR(ExtractR4ValueColRow(out, 4, 4), 4 * w * 9.0 / (1 + 4 * w), 1e-5);
}

// With alphaFit the residuals of the plane weight the mean. A plane that fits
// every cell exactly (a slope of 2 across symmetric weights solves without
// rounding) leaves a largest residual of 0: the cell keeps its value (no 0/0). Cells on one line (a grid of one row) fix no plane: the area weights
// alone then decide, exactly as without the fit.
TEST_F(WDMeanTest, GridRobustWeightsEdgeCases) {
  R4Grid_type plane, planeOut;
  FillGrid(plane, 7, 7, [](int32_t c, int32_t) { return 100.0f + 2.0f * c; });
  Init(10.0f, 2, 0);
  WDMeanGrid(plane, planeOut);
  for (int32_t r = 2; r <= 6; ++r) {
    for (int32_t c = 2; c <= 6; ++c) {
      const float v = ExtractR4ValueColRow(planeOut, c, r);
      EXPECT_EQ(v, ExtractR4ValueColRow(plane, c, r));
    }
  }

  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(1.0f, 50.0f);
  std::vector<float> cells(40);
  for (float& v : cells) v = value(random);
  R4Grid_type line;
  FillGrid(line, 40, 1, [&](int32_t c, int32_t) { return cells[static_cast<size_t>(c - 1)]; });
  R4Grid_type fitted, plain;
  Init(40.0f, 2, 1);
  WDMeanGrid(line, fitted);
  Init(40.0f, 0, 0);
  WDMeanGrid(line, plain);
  EXPECT_EQ(Cells(fitted), Cells(plain));
  EXPECT_NE(Cells(plain), Cells(line));
}

// Planes at map coordinates: the values are large, so the fit's residuals
// are round-off rather than exact zeros; they still count as a perfect fit,
// and every cell, at the edges too, keeps its value.
TEST_F(WDMeanTest, GridRobustWeightsKeepPlanesAtMapCoordinates) {
  struct Case {
    const char* name;
    double a, b, z0;  // z = z0 + a * x + b * y at the cell's reference point
    float radius;
    int32_t alphaFit, alphaMean;
  };
  const Case cases[] = {
      {"gentle", 0.013, -0.007, 0.0, 30.0f, 1, 0},
      {"steep", 0.37, 0.11, -150000.0, 25.0f, 2, 1},
      {"level", 0.0, 0.0, 1234.5, 30.0f, 2, 0},
      {"one way", 0.0, 0.021, 0.0, 45.0f, 3, 2},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    R4Grid_type grid, out;
    CreateGrid(grid, {.ncols = 14, .nrows = 12, .x0 = 499930.0, .y0 = 500040.0, .cellsize = 10.0});
    ASSERT_EQ(grid.status, 0);
    for (int32_t r = 1; r <= grid.nrows; ++r) {
      for (int32_t c = 1; c <= grid.ncols; ++c) {
        double x = 0.0, y = 0.0;
        grid.GetXY(c, r, x, y);
        SetR4CellColRow(grid, c, r, static_cast<float>(t.z0 + t.a * x + t.b * y));
      }
    }
    Init(t.radius, t.alphaFit, t.alphaMean);
    WDMeanGrid(grid, out);
    for (int32_t r = 1; r <= grid.nrows; ++r) {
      for (int32_t c = 1; c <= grid.ncols; ++c) {
        EXPECT_NEAR(ExtractR4ValueColRow(out, c, r), ExtractR4ValueColRow(grid, c, r), 1e-4)
            << c << "," << r;
      }
    }
  }
}

// The robust weights pull a cell away from an outlier in its window.
TEST_F(WDMeanTest, GridRobustWeightsDiscountAnOutlier) {
  auto spike = [](int32_t c, int32_t r) { return (c == 6 && r == 5) ? 500.0f : Plane(c, r); };
  R4Grid_type grid;
  FillGrid(grid, 11, 11, spike);
  R4Grid_type plain, robust;
  Init(25.0f, 0, 0);
  WDMeanGrid(grid, plain);
  Init(25.0f, 2, 1);
  WDMeanGrid(grid, robust);
  const float truth = Plane(5, 5);
  EXPECT_LT(std::fabs(ExtractR4ValueColRow(robust, 5, 5) - truth),
            0.25f * std::fabs(ExtractR4ValueColRow(plain, 5, 5) - truth));
}

// The result does not depend on the threads nor on where the grids live; the
// progress line comes before rows 500 and 1000.
TEST_F(WDMeanTest, GridSameOnAnyThreadsAndStorageWithProgress) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-5.0f, 100.0f);  // some cells below 0
  std::vector<float> cells(23 * 1000);
  for (float& v : cells) v = value(random);
  auto fill = [&](int32_t c, int32_t r) { return cells[static_cast<size_t>((r - 1) * 23 + (c - 1))]; };
  Init(35.0f, 2, 1);

  R4Grid_type grid, one;
  FillGrid(grid, 23, 1000, fill);
  std::string progress;
  {
    window_test::ThreadCount threads(1);
    progress = ScreenOutput([&] { WDMeanGrid(grid, one); });
  }
  EXPECT_EQ(progress,
            "   At row          500 out of         1000\n"
            "   At row         1000 out of         1000\n");

  R4Grid_type many;
  {
    window_test::ThreadCount threads(window_test::kManyThreads);
    ScreenOutput([&] { WDMeanGrid(grid, many); });
  }
  const std::vector<float> expected = Cells(one);
  EXPECT_EQ(Cells(many), expected);

  R4Grid_type onDisk, diskOut;
  FillGrid(onDisk, 23, 1000, fill, true);
  FillGrid(diskOut, 23, 1000, fill, true);  // an output that holds values keeps skipped cells
  ScreenOutput([&] { WDMeanGrid(onDisk, diskOut); });
  ASSERT_TRUE(diskOut.onDisk);
  EXPECT_EQ(Cells(diskOut), expected);
}

// Neighbouring cells are computed side by side: shifting the grid by one
// column (a nodata column in front) moves every cell to another place in its
// group, and no result may change by as much as a bit.
TEST_F(WDMeanTest, GridSameWhereverACellFallsInItsGroup) {
  std::mt19937 random(21);
  std::uniform_real_distribution<float> value(-10.0f, 300.0f);
  std::vector<float> cells(37 * 9);
  for (float& v : cells) v = value(random);
  auto at = [&](int32_t c, int32_t r) { return cells[static_cast<size_t>((r - 1) * 37 + (c - 1))]; };
  R4Grid_type grid, shifted;
  FillGrid(grid, 37, 9, at);
  FillGrid(shifted, 38, 9, [&](int32_t c, int32_t r) { return c == 1 ? kNone : at(c - 1, r); });
  Init(30.0f);
  R4Grid_type out, shiftedOut;
  WDMeanGrid(grid, out);
  WDMeanGrid(shifted, shiftedOut);
  for (int32_t r = 1; r <= 9; ++r) {
    for (int32_t c = 1; c <= 37; ++c) {
      ASSERT_EQ(ExtractR4ValueColRow(shiftedOut, c + 1, r), ExtractR4ValueColRow(out, c, r))
          << c << "," << r;
    }
  }
}

// Without window arrays the filter sets them up from the cell size alone.
TEST_F(WDMeanTest, FiltersInitialiseThemselves) {
  EXPECT_EQ(FilterArrays(), nullptr);
  R4Grid_type grid;
  FillGrid(grid, 5, 5, Plane);
  test_support::TempFolder folder;
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  test_support::WriteFile(build_info::kFilterParameterFile, " 20\n 0\n 0\n");
  float mean = 0.0f;
  ScreenOutput([&] { WDMeanAtPoint(CentreX(3), CentreY(grid, 3), grid, {.meanOut = &mean}); });
  std::filesystem::current_path(saved);
  ASSERT_NE(FilterArrays(), nullptr);
  EXPECT_EQ(FilterArrays()->halfWidth, 2);
  EXPECT_NEAR(mean, Plane(3, 3), 1e-4);
}

}  // namespace
}  // namespace stormreach
