#include "dem/editing/center_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "grid/cell_access.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

// The grids of a working set, cell size 10, nodata -9999, filled uniformly:
// every cell in reach (distance 5), no line, no descent direction.
struct WorkGrids {
  I4Grid_type mask;
  R4Grid_type dist;
  WaterMaskWork work{mask, dist};

  WorkGrids(int32_t ncols, int32_t nrows, float distance = 5.0f) {
    CreateGrid(mask, {.ncols = ncols, .nrows = nrows, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0,
                      .nodata = -9999.0f, .initialValue = 1.0f});
    CreateGrid(dist, {.gridTemplate = &mask, .nodata = -9999.0f, .initialValue = distance});
    CreateGrid(work.maskSlope, {.gridTemplate = &mask, .nodata = -9999.0f, .initialValue = 0.9f});
    CreateGrid(work.descentDir, {.gridTemplate = &mask, .nodata = -9999.0f, .initialValue = 0.0f});
    CreateGrid(work.centerLine, {.gridTemplate = &mask, .nodata = -9999.0f, .initialValue = 0.0f});
  }
  // Sets `centerLine` from a picture: '1' line, '.' 0, 'm' a mark of trace 7.
  void Lines(const std::vector<std::string>& picture) {
    for (int32_t r = 1; r <= mask.nrows; ++r) {
      for (int32_t c = 1; c <= mask.ncols; ++c) {
        const char ch = picture[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
        SetI4Cell(work.centerLine, c, r, ch == '1' ? 1 : ch == 'm' ? -7 : 0);
      }
    }
  }
  // The line cells (value 1 or more) as a picture.
  std::vector<std::string> LinePicture() {
    std::vector<std::string> rows;
    for (int32_t r = 1; r <= mask.nrows; ++r) {
      std::string line;
      for (int32_t c = 1; c <= mask.ncols; ++c) {
        line += ExtractI4ValueColRow(work.centerLine, c, r) >= 1 ? '1' : '.';
      }
      rows.push_back(line);
    }
    return rows;
  }
};

// From (3, 3) heading east: the fan is E, NE, SE, N, S in that order.
TEST(NextCenterStep, TakesTheLowestGradientInTheFanAndStopsAtTheReachOrALine) {
  struct Case {
    const char* what;
    int32_t descent;       // at (3, 3)
    int32_t blockCol, blockRow;
    float blockDist;       // distance written at the block cell (5 = none)
    int32_t blockLine;     // centre-line value written at the block cell
    int32_t expected;
  };
  const Case cases[] = {
      {"lowest gradient wins", 0, 1, 1, 5.0f, 0, 3},
      {"right angles to the descent refused; tie to the earlier", 1, 1, 1, 5.0f, 0, 2},
      {"a candidate out of reach stops the search", 0, 3, 4, -9999.0f, 0, 0},
      {"a candidate on a line stops the search", 1, 4, 4, 5.0f, 1, 0},
      {"a cell of this trace is skipped", 1, 4, 2, 5.0f, -7, 8},
      {"a cell of another trace is not", 1, 4, 2, 5.0f, -6, 2},
      {"a labelled piece is skipped", 1, 4, 2, 5.0f, 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkGrids g(5, 5);
    SetR4CellColRow(g.work.maskSlope, 4, 3, 0.5f);  // E
    SetR4CellColRow(g.work.maskSlope, 4, 2, 0.3f);  // NE
    SetR4CellColRow(g.work.maskSlope, 4, 4, 0.3f);  // SE
    SetR4CellColRow(g.work.maskSlope, 3, 2, 0.1f);  // N
    SetR4CellColRow(g.work.maskSlope, 3, 4, 0.2f);  // S
    SetI4Cell(g.work.descentDir, 3, 3, c.descent);
    SetR4CellColRow(g.dist, c.blockCol, c.blockRow, c.blockDist);
    SetI4Cell(g.work.centerLine, c.blockCol, c.blockRow, c.blockLine);
    EXPECT_EQ(NextCenterStep(g.work, 3, 3, 1, 7), c.expected);
  }
}

TEST(NextCenterStep, FirstStepSearchesAllEightDirectionsAndTheGridEndsTheReach) {
  WorkGrids g(5, 5);
  SetR4CellColRow(g.work.maskSlope, 2, 4, 0.05f);  // SW: behind an eastward heading
  EXPECT_EQ(NextCenterStep(g.work, 3, 3, 1, 1), 1);  // of equal gradients, straight on
  EXPECT_EQ(FirstCenterStep(g.work, 3, 3, 1), 6);
  EXPECT_EQ(NextCenterStep(g.work, 5, 3, 1, 1), 0);  // east of the last column: out of reach
}

TEST(RepairCenterLines, BridgesJoinsAndDropsPieces) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    float distance;  // everywhere
    int32_t minPatchCells;
  };
  const Case cases[] = {
      {"a one-cell gap in a row is bridged",
       {".......", ".......", ".11.11.", ".......", "......."},
       {".......", ".......", ".11111.", ".......", "......."}, 5.0f, 0},
      {"a gap out of reach is joined by the first connection pass, through every cell "
       "touching both pieces",
       {".......", ".......", ".11.11.", ".......", "......."},
       {".......", "...1...", ".11111.", "...1...", "......."}, -9999.0f, 0},
      {"pieces below the minimum size are dropped, at the minimum kept",
       {".........", ".1111....", ".........", ".........", ".11111...", "........."},
       {".........", ".........", ".........", ".........", ".11111...", "........."}, -9999.0f, 5},
      {"trace marks are cleared and never become line",
       {".......", ".mmm...", ".m1m...", ".mmm...", "......."},
       {".......", ".......", "..1....", ".......", "......."}, -9999.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkGrids g(static_cast<int32_t>(c.lines[0].size()), static_cast<int32_t>(c.lines.size()),
                c.distance);
    g.work.minPatchCells = c.minPatchCells;
    g.Lines(c.lines);
    RepairCenterLines(g.work);
    EXPECT_EQ(g.LinePicture(), c.expected);
  }
}

// Pieces two cells apart: joined where the zones nearest the middle of the
// water (the ridge of the distances, row 3) meet, and only there.
TEST(RepairCenterLines, JoinsPiecesAlongTheRidgeOfTheDistances) {
  WorkGrids g(9, 5, 2.9f);
  for (int32_t c = 1; c <= 9; ++c) SetR4CellColRow(g.dist, c, 3, 5.0f);
  g.Lines({".........", ".........", ".11..11..", ".........", "........."});
  RepairCenterLines(g.work);
  EXPECT_EQ(g.LinePicture(),
            (std::vector<std::string>{".........", ".........", ".111111..", ".........", "........."}));
}

TEST(LabelPatch, PaintsAPatchOfMillionsOfCellsWithoutDeepRecursion) {
  I4Grid_type line;
  CreateGrid(line, {.ncols = 2000, .nrows = 1500, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                    .nodata = -9999.0f, .initialValue = 1.0f});
  SetI4Cell(line, 1000, 1, 0);  // one hole; the rest is one 8-connected patch
  LabelPatch(line, 2000, 1500, 5);
  EXPECT_EQ(ExtractI4ValueColRow(line, 1, 1), 5);
  EXPECT_EQ(ExtractI4ValueColRow(line, 1000, 1), 0);
  EXPECT_EQ(ExtractI4ValueColRow(line, 1000, 2), 5);
}

TEST(LabelPatchListed, RecordsAtMostOneCellMoreThanTheMinimum) {
  struct Case {
    int32_t minPatchCells, count;
  };
  for (const Case& c : {Case{0, 1}, Case{3, 4}, Case{7, 7}, Case{10, 7}}) {
    I4Grid_type line;
    CreateGrid(line, {.ncols = 9, .nrows = 3, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                      .nodata = -9999.0f, .initialValue = 0.0f});
    for (int32_t col = 2; col <= 8; ++col) SetI4Cell(line, col, 2, 1);  // seven cells
    int32_t count = 0;
    std::vector<int32_t> cols, rows;
    LabelPatchListed(line, 5, 2, 3, c.minPatchCells, count, cols, rows);
    EXPECT_EQ(count, c.count) << c.minPatchCells;
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(rows[static_cast<size_t>(i)], 2);
      EXPECT_EQ(ExtractI4ValueColRow(line, cols[static_cast<size_t>(i)], 2), 3);
    }
    for (int32_t col = 2; col <= 8; ++col) EXPECT_EQ(ExtractI4ValueColRow(line, col, 2), 3);
  }
}

}  // namespace
}  // namespace stormreach
