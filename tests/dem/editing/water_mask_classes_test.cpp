#include "dem/editing/water_mask_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../../grid/grid_test_support.h"
#include "dem/editing/water_mask_test_support.h"
#include "foundation/thread_scope.h"
#include "grid/cell_access.h"

namespace stormreach {
namespace {

using water_test::MaskFixture;
using water_test::Picture;

// All water but one dry cell in the middle; the grid's border is no edge
// (outside cells read as the mask's nodata, -9999), so the eight neighbours
// of the dry cell are the only edge cells.
const std::vector<std::string> kDryCentre = {
    "###########", "###########", "###########", "###########", "###########",
    "#####.#####", "###########", "###########", "###########", "###########",
    "###########"};

TEST(DistancesToEdge, MeasureToTheNearestEdgeCellWithinTheWindow) {
  struct Case {
    float radius;
    int32_t col, row;
    float expected;
  };
  const float s2 = std::sqrt(2.0f), s5 = std::sqrt(5.0f), s8 = std::sqrt(8.0f);
  const Case cases[] = {
      // radius 25, cell size 10: R = 2, a 7 x 7 window, farthest 10 sqrt(18)
      {25.0f, 6, 6, -9999.0f},      // the dry cell
      {25.0f, 7, 7, 0.0f},          // an edge cell
      {25.0f, 8, 8, 10.0f * s2},    // one step diagonally from edge cell (7, 7)
      {25.0f, 9, 8, 10.0f * s5},    // two columns and one row away
      {25.0f, 9, 9, 10.0f * s8},
      {25.0f, 10, 10, -9999.0f},    // three and three away: the window's corner
      {25.0f, 11, 6, -9999.0f},     // four columns away: beyond the window
      // radius below one cell: R = 0, a 3 x 3 window, farthest 10 sqrt(2)
      {5.0f, 8, 6, 10.0f},
      {5.0f, 8, 8, -9999.0f},       // reached only diagonally
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " cell " << c.col << "," << c.row);
    MaskFixture f;
    f.Build(kDryCentre);
    f.Classify(c.radius);
    EXPECT_FLOAT_EQ(ExtractR4ValueColRow(f.dist, c.col, c.row), c.expected);
  }
}

TEST(ReachInCells, TruncatesAndNeverExceedsTheGrid) {
  EXPECT_EQ(ReachInCells(25.0f, 10.0, 50, 50), 2);
  EXPECT_EQ(ReachInCells(9.99f, 10.0, 50, 50), 0);
  EXPECT_EQ(ReachInCells(0.0f, 10.0, 50, 50), 0);
  EXPECT_EQ(ReachInCells(1.0e9f, 1.0, 40, 70), 70);
}

TEST(DistanceMatrix, IsTheSameOnOneThreadAndOnSeveral) {
  std::vector<float> one, several;
  {
    const test_support::Threads scope(1);
    one = DistanceMatrix(37, 2.5);
  }
  {
    const test_support::Threads scope(8);
    several = DistanceMatrix(37, 2.5);
  }
  EXPECT_EQ(one, several);
  EXPECT_FLOAT_EQ(one.front(), std::sqrt(2.0f * 38 * 38) * 2.5f);
  EXPECT_EQ(one[one.size() / 2], 0.0f);
}

// A seeded blob of lakes: the classification (mask, distances, initiation
// codes) is identical with one thread and with eight, and with the mask in a
// scratch file.
std::vector<std::string> RandomLakes(uint32_t seed, int32_t n) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::pair<double, double>> centres;
  for (int i = 0; i < 6; ++i) centres.emplace_back(u(random) * n, u(random) * n);
  std::vector<std::string> picture(static_cast<size_t>(n), std::string(static_cast<size_t>(n), '.'));
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      for (const auto& [x, y] : centres) {
        const double wobble = 2.0 * std::sin(c * 0.7) * std::cos(r * 0.5);
        if (std::hypot(c - x, (r - y) * 1.6) < 9.0 + wobble) picture[static_cast<size_t>(r)][static_cast<size_t>(c)] = '#';
      }
    }
  }
  return picture;
}

struct Classified {
  std::vector<std::string> mask;
  std::vector<float> dist;
  std::vector<int8_t> init;
};

Classified ClassifyLakes(uint32_t seed, int threads, bool onDisk) {
  MaskFixture f;
  {
    const test_support::Threads scope(threads);
    f.Build(RandomLakes(seed, 60), onDisk);
    f.Classify(45.0f, 0.2f, 3);
  }
  Classified out{Picture(f.mask), {}, {}};
  for (int32_t r = 1; r <= f.dist.nrows; ++r) {
    for (int32_t c = 1; c <= f.dist.ncols; ++c) {
      out.dist.push_back(ExtractR4ValueColRow(f.dist, c, r));
      out.init.push_back(ExtractI1ValueColRow(f.initMask, c, r));
    }
  }
  return out;
}

class BuildMaskAgreement : public testing::TestWithParam<uint32_t> {
 protected:
  grid_test::ScratchFolder folder_;
};

TEST_P(BuildMaskAgreement, OneThreadEightThreadsAndOnDiskAgree) {
  const Classified one = ClassifyLakes(GetParam(), 1, false);
  const Classified eight = ClassifyLakes(GetParam(), 8, false);
  const Classified disk = ClassifyLakes(GetParam(), 8, true);
  EXPECT_EQ(one.mask, eight.mask);
  EXPECT_EQ(one.dist, eight.dist);
  EXPECT_EQ(one.init, eight.init);
  EXPECT_EQ(one.mask, disk.mask);
  EXPECT_EQ(one.dist, disk.dist);
  int lineCells = 0;
  for (const std::string& row : one.mask) lineCells += static_cast<int>(std::count(row.begin(), row.end(), 'X'));
  EXPECT_GT(lineCells, 0);  // the lakes do get centre lines
}
INSTANTIATE_TEST_SUITE_P(Seeds, BuildMaskAgreement, testing::Values(1u, 7u, 42u));

TEST(BuildMask, MaskWithoutWaterEndsEmptyAndStillReportsEveryStage) {
  MaskFixture f;
  f.Build({".....", ".....", "....."});
  const std::string out = grid_test::ScreenOutput([&] { f.Classify(25.0f); });
  EXPECT_EQ(Picture(f.mask), (std::vector<std::string>{".....", ".....", "....."}));
  for (int32_t r = 1; r <= 3; ++r) {
    for (int32_t c = 1; c <= 5; ++c) EXPECT_EQ(ExtractR4ValueColRow(f.dist, c, r), -9999.0f);
  }
  for (const char* line : {"Flagging edges", "Connecting disconnected patches, first pass",
                           "Connecting disconnected patches, 2nd pass",
                           "Reclassifiying mask pixel values"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
}

// Channels one cell wide: every water cell is an edge cell, and the pattern
// rules give the interior cells the centre line; the outer rows and columns
// never get one.
TEST(BuildMask, OneCellWideChannelsGetTheirWholeInteriorAsCentreLine) {
  struct Case {
    const char* what;
    std::vector<std::string> picture, expected;
  };
  const Case cases[] = {
      {"east-west", {".......", ".......", "#######", ".......", "......."},
       {".......", ".......", "oXXXXXo", ".......", "......."}},
      {"north-south", {"..#..", "..#..", "..#..", "..#..", "..#.."},
       {"..o..", "..X..", "..X..", "..X..", "..o.."}},
      {"diagonal", {"#....", ".#...", "..#..", "...#.", "....#"},
       {"o....", ".X...", "..X..", "...X.", "....o"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MaskFixture f;
    f.Build(c.picture);
    f.Classify(25.0f);
    EXPECT_EQ(Picture(f.mask), c.expected);
  }
}

TEST(BuildMask, InitiationCodesGoOnTheCentreLineOnly) {
  struct Case {
    bool noInitiation, forceInitiation;
    int8_t code;
  };
  for (const Case& c : {Case{true, false, -1}, Case{false, true, 3}, Case{true, true, -1},
                        Case{false, false, 0}}) {
    MaskFixture f;
    f.Build({".......", "#######", "......."});
    f.Classify(25.0f, 0.0f, 0, c.noInitiation, c.forceInitiation);
    EXPECT_EQ(ExtractI1ValueColRow(f.initMask, 4, 2), c.code);  // centre line
    EXPECT_EQ(ExtractI1ValueColRow(f.initMask, 1, 2), 0);       // ordinary water
    EXPECT_EQ(ExtractI1ValueColRow(f.initMask, 4, 1), 0);       // dry
  }
}

TEST(BuildMask, MinimumWidthDropsCentreLinesCloserToTheEdge) {
  MaskFixture f;
  f.Build({".......", ".......", "#######", ".......", "......."});
  f.Classify(25.0f, 0.0f, 0, true, false, 5.0f);
  EXPECT_EQ(Picture(f.mask), (std::vector<std::string>{".......", ".......", "ooooooo", ".......", "......."}));
  EXPECT_EQ(ExtractI1ValueColRow(f.initMask, 4, 3), 0);
}

// A long lake: the centre line runs along its middle row (with short arms
// toward the corners, where the ridge of the distances forks), never on the
// bank.
TEST(BuildMask, LongLakeGetsACentreLineAlongItsMiddle) {
  MaskFixture f;
  f.Build({"........................", "..####################..", "..####################..",
           "..####################..", "..####################..", "..####################..",
           "..####################..", "..####################..", "........................"});
  f.Classify(60.0f, 0.0f, 3);
  const std::vector<std::string> picture = Picture(f.mask);
  EXPECT_NE(picture[4].find("XXXXXXXXXXXXXXXX"), std::string::npos) << testing::PrintToString(picture);
  for (int32_t r = 1; r <= 9; ++r) {
    for (int32_t c = 1; c <= 24; ++c) {
      if (picture[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] != 'X') continue;
      EXPECT_GT(ExtractR4ValueColRow(f.dist, c, r), 0.0f) << c << "," << r;
    }
  }
}

}  // namespace
}  // namespace stormreach
