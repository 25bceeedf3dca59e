#include "dem/editing/excavation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "dem/editing/editing_test_support.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

using test_support::TempFolder;

constexpr int32_t kCols = 12, kRows = 8;
constexpr double kCell = 10.0;

// A valley along row 4 falling 2 per column eastward, its sides rising 5 per
// row, with a 10 m road fill across it at column 6. Lower-left corner (x0, y0).
void MakeValley(DEM_type& dem, double x0 = 0.0, double y0 = 0.0, float shift = 0.0f) {
  dem.SetGridHeader(kCols, kRows, x0, y0, {.cellsize = kCell});
  CreateGrid(dem.elev, {.gridTemplate = &dem});
  ASSERT_EQ(dem.elev.status, 0);
  for (int32_t row = 1; row <= kRows; ++row) {
    for (int32_t col = 1; col <= kCols; ++col) {
      const float dam = col == 6 && std::abs(row - 4) <= 1 ? 10.0f : 0.0f;
      SetR4CellColRow(dem.elev, col, row, 100.0f - 2.0f * col + 5.0f * std::abs(row - 4) + dam + shift);
    }
  }
}

void WriteLines(const std::string& name, const std::vector<std::vector<double>>& xy) {
  LineVectorType lines = editing_test::Lines(xy);
  lines.WriteShapefile(name);
  ASSERT_EQ(lines.status, 0);
}

std::vector<float> Elevations(DEM_type& dem) {
  std::vector<float> v;
  for (int32_t row = 1; row <= kRows; ++row)
    for (int32_t col = 1; col <= kCols; ++col) v.push_back(ExtractR4ValueColRow(dem.elev, col, row));
  return v;
}

float At(const std::vector<float>& v, int32_t col, int32_t row) { return v[static_cast<size_t>((row - 1) * kCols + col - 1)]; }

// The bed along row 4 from column 2 (elevation 96) to the low point at
// column 11, whose neighbourhood holds 76: no anchor between, so the bed runs
// straight from 94 - 0.1 (the first cell's neighbourhood minimum less 0.1) to
// 76 over 9 cell widths.
float ValleyBed(int32_t col) { return 93.9f - static_cast<float>(col - 2) * (93.9f - 76.0f) / 9.0f; }

class ExcavateLineTest : public ::testing::Test {
 protected:
  std::vector<float> Excavate(DEM_type& dem, float radius, const std::vector<std::vector<double>>& lines,
                              bool debug = false) {
    WriteLines(dir / "lines", lines);
    dem.path = dir.path() + "/";
    std::vector<float> before = Elevations(dem);
    screen = grid_test::ScreenOutput([&] { ExcavateLine(dem, dir / "lines", radius, -9999.0f, debug); });
    EXPECT_EQ(dem.status, 0);
    return before;
  }
  TempFolder dir;
  std::string screen;
};

// With no radius only the line cells between the first cell and the low
// point go down, each onto the bed; the fill at column 6 is cut through.
// Walking the line from its low end, or on a grid west and south of the
// origin, changes nothing.
TEST_F(ExcavateLineTest, LowersTheLineCellsOntoAStraightBed) {
  struct Case {
    const char* name;
    double x0, y0;
    std::vector<double> line;
  };
  const Case cases[] = {
      {"down the valley", 0.0, 0.0, {15, 45, 60, 45.5, 105, 44}},
      {"up the valley", 0.0, 0.0, {105, 44, 60, 45.5, 15, 45}},
      {"negative coordinates", -500.0, -300.0, {-485, -255, -440, -254.5, -395, -256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DEM_type dem;
    MakeValley(dem, c.x0, c.y0);
    const std::vector<float> before = Excavate(dem, 0.0f, {c.line});
    const std::vector<float> after = Elevations(dem);
    for (int32_t row = 1; row <= kRows; ++row) {
      for (int32_t col = 1; col <= kCols; ++col) {
        if (row == 4 && col >= 3 && col <= 10) {
          EXPECT_NEAR(At(after, col, row), ValleyBed(col), 1e-4) << col;
        } else {
          EXPECT_EQ(At(after, col, row), At(before, col, row)) << col << "," << row;
        }
      }
    }
  }
}

// A radius of two cells: the cut fades to the sides, nothing rises, nothing
// goes below the low point's 76 or changes beyond the radius of every line
// cell, and a nodata cell within reach keeps its value.
TEST_F(ExcavateLineTest, TheCutFadesWithinTheRadiusAndSparesNodata) {
  DEM_type dem;
  MakeValley(dem);
  SetR4CellColRow(dem.elev, 7, 6, -9999.0f);
  const std::vector<float> before = Excavate(dem, 20.0f, {{15, 45, 60, 45.5, 105, 44}}, true);
  const std::vector<float> after = Elevations(dem);
  for (int32_t row = 1; row <= kRows; ++row) {
    for (int32_t col = 1; col <= kCols; ++col) {
      const float b = At(before, col, row), a = At(after, col, row);
      EXPECT_LE(a, b);
      const bool reached = std::abs(row - 4) <= 2;  // cut cells are columns 3..10 of row 4
      if (!reached || b == -9999.0f) {
        EXPECT_EQ(a, b) << col << "," << row;
      } else if (a < b) {
        EXPECT_GE(a, 76.0f);
      }
    }
  }
  EXPECT_NEAR(At(after, 6, 4), ValleyBed(6), 1e-4);
  // Beside the fill's crest, half the crest's cut: share 1 - 10 / 20.
  EXPECT_NEAR(At(after, 6, 3), At(before, 6, 3) - 0.5f * (At(before, 6, 4) - ValleyBed(6)), 1e-4);
  EXPECT_TRUE(test_support::FileExists(dir / "lineExcavateChk.flt"));
  EXPECT_NE(screen.find("Created flt raster " + dir.path() + "/lineExcavateChk"), std::string::npos) << screen;
}

TEST_F(ExcavateLineTest, LinesThatAreLeftAlone) {
  struct Case {
    const char* name;
    float shift;
    std::vector<double> line;
  };
  const Case cases[] = {
      {"exactly east-west", 0.0f, {15, 45, 105, 45}},
      {"reaching the outer column", 0.0f, {15, 45, 60, 45.5, 115, 44}},
      {"starting below 0", -200.0f, {15, 45, 60, 45.5, 105, 44}},
      {"low point at its second cell", 0.0f, {45, 45, 55, 44, 58, 43}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DEM_type dem;
    MakeValley(dem, 0.0, 0.0, c.shift);
    const std::vector<float> before = Excavate(dem, 20.0f, {c.line});
    EXPECT_EQ(Elevations(dem), before);
  }
}

TEST(ExcavateLineStops, WhenTheShapefileCannotBeRead) {
  TempFolder dir;
  DEM_type dem;
  MakeValley(dem);
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        WriteMessage({.unit = 0, .toScreen = true});
        ExcavateLine(dem, dir / "missing", 0.0f, -9999.0f, false);
      },
      ::testing::ExitedWithCode(1), "readPolylineShapefile failed for .*missing");
}

TEST(ExcavationTransition, ShareOfTheCutByOffset) {
  // Radius 0 becomes one cell: only the centre.
  const std::vector<float> one = ExcavationTransition(1, 10.0, 10.0f);
  EXPECT_EQ(one, (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
  // 2.5 cells rounds to 3.
  const std::vector<float> t = ExcavationTransition(3, 10.0, 25.0f);
  auto at = [&](int32_t i, int32_t j) { return t[static_cast<size_t>((j + 3) * 7 + i + 3)]; };
  EXPECT_FLOAT_EQ(at(1, 0), 0.6f);
  EXPECT_FLOAT_EQ(at(0, -2), 0.2f);
  EXPECT_EQ(at(3, 0), 0.0f);
  EXPECT_EQ(at(2, 2), 0.0f);
}

TEST(ExcavationBed, FallsInStraightRunsBetweenAnchors) {
  // Position 3 is an anchor: the fall from it to the low point is gentler
  // than from the start and than from the next cell.
  const std::vector<float> bed = ExcavationBed({0, 1, 2, 3, 4, 5}, {100, 99.9f, 95, 94.9f, 94.8f, 90},
                                               {99, 95, 94.9f, 94.8f, 90, 90}, 90.0f);
  const std::vector<float> expected = {98.9f, 96.85f, 94.8f, 93.2f, 91.6f, 90.0f};
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(bed[k], expected[k], 1e-4) << k;
}

}  // namespace
}  // namespace stormreach
