#include "dem/conditioning/channel_mask_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dem/conditioning/driver_test_support.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/temp_folder.h"
#include "grid/grid_test_support.h"
#include "grid/io/flt_write.h"
#include "table/table_test_support.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

using driver_test::Cells;
using driver_test::MakeElevationDem;
using driver_test::MakeGrid;
using grid_test::ScreenOutput;

constexpr int32_t kCellsPerSide = 9;  // 9 x 9 cells of 10 m; reference points 0..80

// A channel mask of `file` with its defaults, changed by `set`.
template <class Set>
ChannelMaskType Mask(const std::string& file, Set set) {
  ChannelMaskType mask;
  mask.file = file;
  set(mask);
  return mask;
}
ChannelMaskType Mask(const std::string& file) {
  return Mask(file, [](ChannelMaskType&) {});
}

size_t At(int32_t col, int32_t row) { return static_cast<size_t>((row - 1) * kCellsPerSide + col - 1); }

class ChannelMaskPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFlowRunSettings();
    MakeElevationDem(dem_, kCellsPerSide, std::vector<float>(kCellsPerSide * kCellsPerSide, 100.0f));
    MakeGrid(dem_.grad, kCellsPerSide, std::vector<float>(kCellsPerSide * kCellsPerSide, 0.05f));
    MakeGrid(dem_.plan, kCellsPerSide, std::vector<float>(kCellsPerSide * kCellsPerSide, 0.0f));
    MakeGrid(chan_, kCellsPerSide, std::vector<float>(kCellsPerSide * kCellsPerSide, 0.0f));
  }
  void TearDown() override { ResetFlowRunSettings(); }

  // A raster mask with the given cells set to `value`.
  std::string RasterMask(const std::string& name, std::vector<std::pair<int32_t, int32_t>> cells,
                         int32_t value = 1) {
    I4Grid_type mask;
    MakeGrid(mask, kCellsPerSide, std::vector<int32_t>(kCellsPerSide * kCellsPerSide, 0));
    for (const auto& [c, r] : cells) SetI4Cell(mask, c, r, value);
    WritefltI4(mask, folder_ / name);
    EXPECT_EQ(mask.status, 0);
    return folder_ / name;
  }

  int32_t Run(bool& swaled, std::string* out = nullptr) {
    int32_t status = 0;
    const std::string text = ScreenOutput([&] { status = ChannelMaskPass(dem_, chan_, nullptr, swaled); });
    if (out != nullptr) *out = text;
    return status;
  }

  test_support::TempFolder folder_;
  DEM_type dem_;
  R4Grid_type chan_;
};

TEST_F(ChannelMaskPassTest, SwaleDepthsFallWithDistanceAndStopAtSteepCells) {
  // Radius 30 m over 10 m cells (R = 3), dig 2 m, gradient 0.05: a target
  // at distance d cells gets (1 - d / 3) x (10 x 0.05 + 2), a mask cell 0.5 more.
  SetR4CellColRow(dem_.grad, 4, 5, 0.2f);  // above the maximum slope: never dug
  FlowRunSettings().channelMasks.push_back(Mask(RasterMask("mask", {{5, 5}}), [](ChannelMaskType& m) {
    m.digDepth = 2.0f;
    m.radius = 30.0f;
    m.maxSlope = 0.1f;
  }));
  bool swaled = false;
  ASSERT_EQ(Run(swaled), 0);
  EXPECT_TRUE(swaled);
  const std::vector<float> chan = Cells(chan_);
  EXPECT_FLOAT_EQ(chan[At(5, 5)], 3.0f);
  EXPECT_FLOAT_EQ(chan[At(6, 5)], 5.0f / 3.0f);
  EXPECT_FLOAT_EQ(chan[At(7, 7)], (1.0f - std::sqrt(8.0f) / 3.0f) * 2.5f);
  EXPECT_EQ(chan[At(8, 5)], 0.0f);  // three cells away: outside the radius
  EXPECT_EQ(chan[At(4, 5)], 0.0f);
}

TEST_F(ChannelMaskPassTest, MasksMarkInitiationAndDirectionsLaterMasksOverwritingMarks) {
  FlowRunSettingsType& run = FlowRunSettings();
  run.channelMasks.push_back(Mask(RasterMask("a", {{2, 2}, {3, 2}}, 4), [](ChannelMaskType& m) {
    m.directional = true;
    m.initAll = true;
  }));
  run.channelMasks.push_back(Mask(RasterMask("b", {{3, 2}, {4, 2}}, 7), [](ChannelMaskType& m) {
    m.directional = true;
    m.init = true;
  }));
  bool swaled = false;
  ASSERT_EQ(Run(swaled), 0);
  const std::vector<int8_t> marks = Cells(run.initMask);
  EXPECT_EQ(marks[At(2, 2)], 3);
  EXPECT_EQ(marks[At(3, 2)], 1);  // the later mask turns a forced mark into an allowed one
  EXPECT_EQ(marks[At(4, 2)], 1);
  const std::vector<int32_t> codes = Cells(run.dirGrid);
  EXPECT_EQ(codes[At(2, 2)], 4);
  EXPECT_EQ(codes[At(3, 2)], 7);  // the larger code
  EXPECT_EQ(codes[At(5, 5)], 0);
}

TEST_F(ChannelMaskPassTest, WaterCutsTheMaskAndDropsTheShortSectionsItLeaves) {
  FlowRunSettingsType& run = FlowRunSettings();
  run.useWaterMask = true;
  // A line along row 5 cut by water at column 4: two cells stay west of the
  // cut, four east. A minimum of 30 m (3 cells) from another mask drops the west part.
  std::vector<int32_t> water(kCellsPerSide * kCellsPerSide, 0);
  water[At(4, 5)] = 1;
  MakeGrid(run.combinedWaterMask, kCellsPerSide, water);
  run.channelMasks.push_back(Mask(RasterMask("m", {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}),
                                  [](ChannelMaskType& m) { m.initAll = true; }));
  run.channelMasks.push_back(Mask("unused", [](ChannelMaskType& m) {
    m.minLength = 30.0f;
    m.fullEnforce = true;
  }));
  bool swaled = false;
  ASSERT_EQ(Run(swaled), 0);
  const std::vector<int8_t> marks = Cells(run.initMask);
  for (int32_t c = 2; c <= 8; ++c) EXPECT_EQ(marks[At(c, 5)], c >= 5 ? 3 : 0) << c;
}

TEST(RemoveSmallSections, DropsEightConnectedSectionsBelowTheMinimum) {
  // Sections: 3 cells (kept at minimum 3), 2 cells diagonal (dropped), one
  // cell of a negative raster value (dropped), and 4 cells (kept).
  I4Grid_type mask;
  MakeGrid(mask, 6, std::vector<int32_t>{1, 1, 1, 0, 0, 0,  //
                                         0, 0, 0, 0, 0, 2,  //
                                         0, 0, 0, 0, 2, 0,  //
                                         -5, 0, 0, 0, 0, 0,  //
                                         0, 0, 3, 3, 3, 3});
  RemoveSmallSections(mask, 3);
  EXPECT_EQ(Cells(mask), (std::vector<int32_t>{1, 1, 1, 0, 0, 0,  //
                                               0, 0, 0, 0, 0, 0,  //
                                               0, 0, 0, 0, 0, 0,  //
                                               0, 0, 0, 0, 0, 0,  //
                                               0, 0, 3, 3, 3, 3}));
  I4Grid_type untouched;
  MakeGrid(untouched, 2, std::vector<int32_t>{1, 0, 0, 0});
  RemoveSmallSections(untouched, 0);
  EXPECT_EQ(Cells(untouched), (std::vector<int32_t>{1, 0, 0, 0}));
}

TEST_F(ChannelMaskPassTest, TopPointsBecomeForcedInitiationCellsAndAPointShapefile) {
  LineVectorType lines = newLineVectorObject(1);
  lines.setSegmentXY(1, std::vector<double>{15, 65}, std::vector<double>{45, 45});  // row 4, columns 2..7
  lines.WriteShapefile(folder_ / "channels");
  ASSERT_EQ(lines.status, 0);
  FlowRunSettings().channelMasks.push_back(Mask(folder_ / "channels", [this](ChannelMaskType& m) {
    m.topPoint = true;
    m.pointFile = folder_ / "tops";
  }));
  bool swaled = true;
  std::string out;
  ASSERT_EQ(Run(swaled, &out), 0);
  EXPECT_FALSE(swaled);  // top-point masks dig nothing
  std::vector<int8_t> expected(kCellsPerSide * kCellsPerSide, 0);
  expected[At(2, 5)] = expected[At(7, 5)] = 3;  // nearest cells of the points (10, 40) and (60, 40)
  EXPECT_EQ(Cells(FlowRunSettings().initMask), expected);
  EXPECT_NE(out.find("Number of points: 2"), std::string::npos) << out;
  EXPECT_EQ(Cells(chan_), std::vector<float>(kCellsPerSide * kCellsPerSide, 0.0f));
  const std::string info = test_support::RunTool("ogrinfo -al " + (folder_ / "tops.shp"));
  for (const char* line : {"Geometry: Point", "Feature Count: 2", "POINT (10 40)", "POINT (60 40)"})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
}

// A line that starts beyond the west edge is walked from where it enters:
// every cell it crosses on the DEM is a mask cell.
TEST_F(ChannelMaskPassTest, LinesCrossingTheEdgeKeepTheirEdgeCells) {
  LineVectorType lines = newLineVectorObject(1);
  lines.setSegmentXY(1, std::vector<double>{-25, 30}, std::vector<double>{50, 50});  // row 4, to column 4
  lines.WriteShapefile(folder_ / "across");
  ASSERT_EQ(lines.status, 0);
  FlowRunSettings().channelMasks.push_back(Mask(folder_ / "across", [](ChannelMaskType& m) { m.initAll = true; }));
  bool swaled = false;
  std::string out;
  ASSERT_EQ(Run(swaled, &out), 0) << out;
  std::vector<int8_t> expected(kCellsPerSide * kCellsPerSide, 0);
  for (int32_t col = 1; col <= 4; ++col) expected[At(col, 4)] = 3;
  EXPECT_EQ(Cells(FlowRunSettings().initMask), expected) << out;
}

TEST_F(ChannelMaskPassTest, FailuresAreReported) {
  FlowRunSettingsType& run = FlowRunSettings();
  bool swaled = false;
  std::string out;
  run.channelMasks.push_back(Mask(folder_ / "nothing"));
  EXPECT_EQ(Run(swaled, &out), -1);
  EXPECT_NE(out.find("File could not be opened for read-access"), std::string::npos) << out;
  EXPECT_NE(out.find("ChannelMask file " + (folder_ / "nothing")), std::string::npos) << out;

  // A water mask in force without the combined water mask is reported, not read.
  run.channelMasks.assign(1, Mask(RasterMask("m", {{5, 5}})));
  run.useWaterMask = true;
  EXPECT_EQ(Run(swaled, &out), -1);
  EXPECT_NE(out.find("no combined water mask"), std::string::npos) << out;

  // A mask off the DEM's data is reported and the pass goes on.
  run.useWaterMask = false;
  run.channelMasks.assign(1, Mask(RasterMask("empty", {})));
  EXPECT_EQ(Run(swaled, &out), 0);
  EXPECT_TRUE(swaled);
  EXPECT_NE(out.find("Channel mask does not overlap DEM"), std::string::npos) << out;
}

}  // namespace
}  // namespace stormreach
