#include "dem/conditioning/force_flow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <utility>
#include <vector>

#include "dem/conditioning/driver_test_support.h"
#include "foundation/messages.h"
#include "foundation/temp_folder.h"
#include "grid/directions.h"
#include "grid/grid_test_support.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

using driver_test::Cells;
using driver_test::MakeElevationDem;
using driver_test::MakeGrid;
using Vertices = std::vector<std::pair<double, double>>;

constexpr float kNone = -1.0f;  // aspect before forcing

// A 12 x 10 DEM of 10 m cells rising northward and eastward from 1; its
// reference points run 0..110 in x and 0..90 in y.
class ForceFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<float> z;
    for (int32_t r = 1; r <= 10; ++r)
      for (int32_t c = 1; c <= 12; ++c) z.push_back(static_cast<float>(c + 2 * (10 - r)) + 1.0f);
    MakeElevationDem(dem_, 12, z);
    MakeGrid(dem_.aspect, 12, std::vector<float>(120, kNone));
  }

  // Writes the lines (one record each, parts given by `parts` per line) and forces flow.
  void Force(const std::vector<std::vector<Vertices>>& lines) {
    LineVectorType v = newLineVectorObject(static_cast<int32_t>(lines.size()));
    for (size_t r = 0; r < lines.size(); ++r) {
      std::vector<double> x, y;
      std::vector<int32_t> parts;
      for (const Vertices& part : lines[r]) {
        parts.push_back(static_cast<int32_t>(x.size()) + 1);
        for (const auto& [px, py] : part) {
          x.push_back(px);
          y.push_back(py);
        }
      }
      v.setSegmentXY(static_cast<int64_t>(r + 1), x, y);
      v.Segment(static_cast<int64_t>(r + 1)).parts = parts;
    }
    v.WriteShapefile(folder_ / "lines");
    ASSERT_EQ(v.status, 0);
    grid_test::ScreenOutput([&] { ForceFlowAlongLines(dem_, folder_ / "lines"); });
    EXPECT_EQ(dem_.status, 0);
  }

  float Aspect(int32_t col, int32_t row) { return ExtractR4ValueColRow(dem_.aspect, col, row); }

  // The cells of the chain from `start` following the forced directions.
  std::vector<std::pair<int32_t, int32_t>> Follow(int32_t col, int32_t row) {
    std::vector<std::pair<int32_t, int32_t>> path{{col, row}};
    while (Aspect(col, row) >= 0.0f && path.size() < 200) {
      const int32_t code = NearestD8Code(Aspect(col, row));
      const Compass to = ToCompass(kD8Codes, code);
      col += ColStep(to);
      row += RowStep(to);
      path.emplace_back(col, row);
    }
    return path;
  }

  test_support::TempFolder folder_;
  DEM_type dem_;
};

TEST_F(ForceFlowTest, FlowRunsFromTheHigherEndWhicheverWayTheLineWasDrawn) {
  // Row 5 (y 50..60) from column 2 to column 9: the DEM rises eastward, so
  // flow runs west and the west end keeps its direction.
  for (const Vertices& line : {Vertices{{15, 55}, {95, 55.5}}, Vertices{{95, 55.5}, {15, 55}}}) {
    grid_test::ScreenOutput([&] { SetUp(); });
    Force({{line}});
    for (int32_t c = 3; c <= 10; ++c) EXPECT_FLOAT_EQ(Aspect(c, 5), AzimuthR4(Compass::West)) << c;
    EXPECT_EQ(Aspect(2, 5), kNone);
  }
}

TEST_F(ForceFlowTest, EveryCellOfAMeanderingLineFlowsToTheNextCellAlongIt) {
  // Drawn from its low south-west end: north, east, south, east, south, back
  // west (not monotonic in x), east again and a long climb north.
  const Vertices line = {{5, 5},   {5, 75}, {45, 75},  {45, 35},
                         {75, 35}, {75, 15}, {65, 5}, {105, 12}, {105, 88}};
  Force({{line}});
  // The higher end is the last vertex's cell (11, 2); following the forced
  // directions from there must retrace the line back to (1, 10).
  const auto path = Follow(11, 2);
  EXPECT_EQ(path.back(), (std::pair<int32_t, int32_t>{1, 10}));
  for (size_t i = 1; i < path.size(); ++i) {
    EXPECT_LE(std::abs(path[i].first - path[i - 1].first), 1);
    EXPECT_LE(std::abs(path[i].second - path[i - 1].second), 1);
  }
  EXPECT_EQ(path.size(), 33u);  // every cell of the line, none skipped
}

TEST_F(ForceFlowTest, AGapBetweenPartsIsBridgedByTheLineWalk) {
  // Two parts of one record along row 8, with a gap of four columns.
  Force({{Vertices{{5, 25}, {25, 25.5}}, Vertices{{75, 25}, {105, 25.5}}}});
  for (int32_t c = 2; c <= 11; ++c) EXPECT_FLOAT_EQ(Aspect(c, 8), AzimuthR4(Compass::West)) << c;
  EXPECT_EQ(Aspect(1, 8), kNone);
}

TEST_F(ForceFlowTest, LinesWithoutExtentOrPartlyOutsideAreLeftAlone) {
  Force({{Vertices{{15, 15}, {15, 75}}},            // all x equal
         {Vertices{{15, 45}, {95, 45}}},            // all y equal
         {Vertices{{15, 15}, {115, 25}}},           // past xmax
         {Vertices{{15.2, 15.2}, {15.7, 15.9}}}});  // inside one cell: no step
  EXPECT_EQ(Cells(dem_.aspect), std::vector<float>(120, kNone));
}

TEST_F(ForceFlowTest, AnEndCellAtElevationZeroSkipsTheLine) {
  SetR4CellColRow(dem_.elev, 2, 5, 0.0f);
  Force({{Vertices{{15, 55}, {95, 55.5}}}});
  EXPECT_EQ(Cells(dem_.aspect), std::vector<float>(120, kNone));
}

TEST_F(ForceFlowTest, AnUnreadableShapefileStopsTheRun) {
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        WriteMessage({.unit = 0, .toScreen = true});
        ForceFlowAlongLines(dem_, folder_ / "missing");
      },
      ::testing::ExitedWithCode(1), "readPolylineShapefile failed for .*missing(.|\n)*PROGRAM ABORTED");
}

TEST(SegmentCells, CellsFromTheStartOfTheSegmentToItsEnd) {
  DEM_type dem;
  MakeElevationDem(dem, 12, std::vector<float>(120, 1.0f));
  std::vector<LineCell> cells{{7, 7}};  // appended to, never replaced
  SegmentCells(dem, 95, 85, 45, 85, cells);  // row 2, columns 10 down to 5
  const std::vector<LineCell> expected = {{7, 7}, {10, 2}, {9, 2}, {8, 2}, {7, 2}, {6, 2}, {5, 2}};
  EXPECT_EQ(cells, expected);
  SegmentCells(dem, 500, 500, 600, 600, cells);  // off the grid: nothing
  EXPECT_EQ(cells, expected);
}

}  // namespace
}  // namespace stormreach
