#include "dem/conditioning/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dem/conditioning/driver_test_support.h"
#include "dem/conditioning/force_flow.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/messages.h"
#include "foundation/temp_folder.h"
#include "grid/directions.h"
#include "grid/grid_test_support.h"
#include "grid/io/flt_write.h"
#include "grid/io/raster_read.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

using driver_test::Cells;
using driver_test::kNd;
using driver_test::MakeElevationDem;
using driver_test::MakeGrid;
using grid_test::ScreenOutput;

constexpr int32_t kCols = 40, kRows = 30;

// A rough valley falling south toward a row of outlets (elevation 0) along
// the bottom edge, with seeded noise that leaves pits and flats to drain,
// and a nodata corner.
std::vector<float> RoughValley(uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(0.0f, 3.0f);
  std::vector<float> z;
  for (int32_t r = 1; r <= kRows; ++r)
    for (int32_t c = 1; c <= kCols; ++c) {
      if (r == kRows) {
        z.push_back(0.0f);
      } else if (c <= 2 && r <= 2) {
        z.push_back(kNd);
      } else {
        z.push_back(std::round((5.0f + 0.8f * static_cast<float>(kRows - r) +
                                0.3f * std::fabs(static_cast<float>(c) - 20.0f) + noise(random)) * 10000.0f) /
                    10000.0f);
      }
    }
  return z;
}

ChannelMaskType RasterChannel(const std::string& file) {
  ChannelMaskType mask;
  mask.file = file;
  mask.digDepth = 2.0f;
  mask.radius = 25.0f;
  mask.maxSlope = 1.0f;
  mask.initAll = true;
  return mask;
}

class FlowDirectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFlowRunSettings();
    input_ = RoughValley(20);
    MakeElevationDem(dem_, kCols, input_);
    MakeGrid(dem_.plan, kCols, std::vector<float>(input_.size(), 0.0f));
    MakeGrid(dem_.grad, kCols, std::vector<float>(input_.size(), 0.05f));
  }
  void TearDown() override { ResetFlowRunSettings(); }

  // A channel down the middle of the valley, column 20, rows 3 to 28.
  std::string ChannelRaster() {
    I4Grid_type mask;
    MakeGrid(mask, kCols, std::vector<int32_t>(input_.size(), 0));
    for (int32_t r = 3; r <= 28; ++r) SetI4Cell(mask, 20, r, 1);
    WritefltI4(mask, folder_ / "channel");
    return folder_ / "channel";
  }

  std::string Run(const std::optional<std::string>& filled = std::nullopt) {
    return ScreenOutput([&] { FlowDirection(dem_, filled); });
  }

  // Every data cell reaches an outlet, nodata or the grid's edge through the
  // neighbours its flow angle sends water to (those within an eighth of a
  // turn of the angle).
  void ExpectEveryCellDrains() {
    const auto z = Cells(dem_.elev);
    const auto a = Cells(dem_.aspect);
    const auto at = [](int32_t c, int32_t r) { return static_cast<size_t>((r - 1) * kCols + c - 1); };
    const auto inside = [](int32_t c, int32_t r) { return c >= 1 && c <= kCols && r >= 1 && r <= kRows; };
    const auto sendsTo = [&](int32_t c, int32_t r, Compass to) {
      const float angle = a[at(c, r)];
      float gap = std::fabs(angle - AzimuthR4(to));
      gap = std::min(gap, kTwoPiR4 - gap);
      return angle >= 0.0f && gap < kQuarterPiR4 - 1e-6f;
    };
    std::vector<int8_t> drains(input_.size(), 0);
    std::deque<std::pair<int32_t, int32_t>> queue;
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c) {
        bool sink = z[at(c, r)] == 0.0f || z[at(c, r)] == kNd;
        for (Compass to : kAllCompass)
          sink = sink || (!inside(c + ColStep(to), r + RowStep(to)) && sendsTo(c, r, to));
        if (sink) {
          drains[at(c, r)] = 1;
          queue.emplace_back(c, r);
        }
      }
    while (!queue.empty()) {
      const auto [c, r] = queue.front();
      queue.pop_front();
      for (Compass from : kAllCompass) {
        const int32_t nc = c + ColStep(from), nr = r + RowStep(from);
        if (!inside(nc, nr) || drains[at(nc, nr)] || !sendsTo(nc, nr, Opposite(from))) continue;
        drains[at(nc, nr)] = 1;
        queue.emplace_back(nc, nr);
      }
    }
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c)
        EXPECT_TRUE(drains[at(c, r)]) << c << ", " << r << ": angle " << a[at(c, r)];
  }

  test_support::TempFolder folder_;
  std::vector<float> input_;
  DEM_type dem_;
};

TEST_F(FlowDirectionTest, DrainsEveryCellAndTakesTheSwalesOutAgain) {
  FlowRunSettings().channelMasks.push_back(RasterChannel(ChannelRaster()));
  Run();
  ASSERT_EQ(dem_.status, 0);
  ExpectEveryCellDrains();
  const auto z = Cells(dem_.elev);
  // Painted cells are given their positive elevations back; nodata stays.
  for (size_t i = 0; i < z.size(); ++i) {
    if (input_[i] == kNd)
      EXPECT_EQ(z[i], kNd) << i;
    else
      EXPECT_GE(z[i], 0.0f) << i;
  }
  // The channel's cells are forced initiation cells; the swale grid is gone.
  const auto marks = Cells(FlowRunSettings().initMask);
  EXPECT_EQ(marks[static_cast<size_t>(9 * kCols + 19)], 3);
  EXPECT_FALSE(hasDataR4(dem_.bcon));
}

TEST_F(FlowDirectionTest, UnderD8RoutingTheSwalesStay) {
  // A DEM that needs no draining: a plane falling south to its outlet row.
  std::vector<float> plane;
  for (int32_t r = 1; r <= kRows; ++r)
    for (int32_t c = 1; c <= kCols; ++c) plane.push_back(r == kRows ? 0.0f : static_cast<float>(kRows - r) * 2.0f);
  input_ = plane;
  FlowRunSettings().channelMasks.push_back(RasterChannel(ChannelRaster()));
  for (const bool d8 : {false, true}) {
    ScreenOutput([&] { MakeElevationDem(dem_, kCols, plane); });
    FlowRunSettings().d8Routing = d8;
    Run();
    ASSERT_EQ(dem_.status, 0);
    // Mid-channel cell (20, 15): dug by 2 m plus a quarter and 25 m x 0.05.
    const float z = ExtractR4ValueColRow(dem_.elev, 20, 15);
    if (d8)
      EXPECT_LT(z, plane[static_cast<size_t>(14 * kCols + 19)] - 2.0f);
    else
      EXPECT_NEAR(z, plane[static_cast<size_t>(14 * kCols + 19)], 1e-4f);
  }
}

TEST_F(FlowDirectionTest, ElevationsAreRoundedToTheMillimetreBeforeDraining) {
  std::vector<float> plane;
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 1; c <= 4; ++c) plane.push_back(r == 4 ? 0.0f : 10.0f * static_cast<float>(4 - r) + 0.1236f);
  plane[5] = 20.1234f;
  ScreenOutput([&] {
    MakeElevationDem(dem_, 4, plane);
    MakeGrid(dem_.plan, 4, std::vector<float>(16, 0.0f));
  });
  Run();
  ASSERT_EQ(dem_.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.elev, 2, 2), std::round(20.1234f * 1000.0f) / 1000.0f);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.elev, 1, 4), 0.0f);
}

TEST_F(FlowDirectionTest, TheFilledDEMIsWrittenInTheUnshiftedDatum) {
  dem_.elevShift = 100.0f;
  Run(folder_ / "filled");
  ASSERT_EQ(dem_.status, 0);
  R4Grid_type filled;
  ReadGrid(filled, folder_ / "filled");
  ASSERT_EQ(filled.status, 0);
  const auto f = Cells(filled);
  const auto z = Cells(dem_.elev);
  EXPECT_EQ(f[0], -9999.0f);  // the nodata corner
  EXPECT_EQ(f[static_cast<size_t>(10 * kCols + 10)], z[static_cast<size_t>(10 * kCols + 10)] + 100.0f);
}

// A cell without data is -9999 in the raster whether the DEM marked it by
// its nodata value or by NaN.
TEST_F(FlowDirectionTest, TheFilledDEMMarksNaNCellsAsNodata) {
  ScreenOutput([&] { SetR4CellColRow(dem_.elev, 10, 5, std::nanf("")); });
  Run(folder_ / "filled");
  ASSERT_EQ(dem_.status, 0);
  R4Grid_type filled;
  ReadGrid(filled, folder_ / "filled");
  ASSERT_EQ(filled.status, 0);
  EXPECT_EQ(GetNodataR4(filled), -9999.0f);
  EXPECT_EQ(ExtractR4ValueColRow(filled, 10, 5), -9999.0f);
  EXPECT_EQ(ExtractR4ValueColRow(filled, 1, 1), -9999.0f);
}

// An elevation too large to be counted in millimetres in 4-byte reals is
// kept as it is by the rounding, never made infinite.
TEST_F(FlowDirectionTest, ElevationsBeyondMillimetresAreNotRoundedToInfinity) {
  std::vector<float> plane;
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 1; c <= 4; ++c) plane.push_back(r == 4 ? 0.0f : 10.0f * static_cast<float>(4 - r));
  plane[0] = 3.0e38f;
  ScreenOutput([&] {
    MakeElevationDem(dem_, 4, plane);
    MakeGrid(dem_.plan, 4, std::vector<float>(16, 0.0f));
  });
  Run();
  ASSERT_EQ(dem_.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.elev, 1, 1), 3.0e38f);
}

// A run must leave every cell with data directed; cells without data (the
// nodata value or NaN) need no direction. The report counts the cells and
// names the first in row order.
TEST(EveryDataCellDirected, FindsCellsWithDataLeftWithoutADirection) {
  struct Case {
    const char* what;
    std::vector<float> aspect;
    bool directed;
    const char* report;
  };
  const float n = std::nanf("");
  // Elevations: a nodata cell at (1, 1), a NaN cell at (2, 1) and an
  // outlet at (3, 2).
  const std::vector<float> z = {kNd, n, 5, 5, 5, 0};
  const Case cases[] = {
      {"every data cell directed", {-1, -1, 0, 1, 2, -1}, true, ""},
      {"two left without", {0, 0, -1, 1, kNd, 1}, false, "left without a flow direction: 2"},
      {"a NaN direction is none", {0, 0, 0, 1, n, 1}, false, "The first at column 2, row 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DEM_type dem;
    MakeElevationDem(dem, 3, z);
    MakeGrid(dem.aspect, 3, c.aspect);
    bool directed = false;
    const std::string out = ScreenOutput([&] { directed = EveryDataCellDirected(dem); });
    EXPECT_EQ(directed, c.directed);
    EXPECT_NE(out.find(c.report), std::string::npos) << out;
    if (c.directed) {
      EXPECT_EQ(out, "");
    }
  }
}

TEST_F(FlowDirectionTest, AFailedLaterStepLeavesTheElevationsAsTheyCameIn) {
  // The swales are dug, the DEM drained and given directions, and then the
  // filled DEM cannot be written (a folder stands where its header goes): an
  // error, and the DEM as it was.
  FlowRunSettings().channelMasks.push_back(RasterChannel(ChannelRaster()));
  std::filesystem::create_directory(folder_ / "filled.hdr");
  const std::string out = Run(folder_ / "filled");
  EXPECT_EQ(dem_.status, -1);
  EXPECT_NE(out.find("Flood time"), std::string::npos) << out;
  EXPECT_NE(out.find("filled.hdr"), std::string::npos) << out;
  const auto z = Cells(dem_.elev);
  ASSERT_EQ(z.size(), input_.size());
  EXPECT_EQ(std::memcmp(z.data(), input_.data(), z.size() * sizeof(float)), 0);
}

// A conditioned-DEM name that can hold no raster is refused before any work
// (no draining, no timing line), with the DEM as it came in and nothing
// written: one that is a folder ("d/", ".", "d/.", which would give hidden
// files such as "d/..flt") in the words the keyword readers use, one in a
// folder that does not exist by that folder. A blank name asks for no
// raster, and the run goes on without one.
TEST_F(FlowDirectionTest, ConditionedDEMNamesThatCannotHoldARasterAreRefusedBeforeAnyWork) {
  const struct {
    std::string name;
    std::string message;  // empty: the run goes on
  } cases[] = {
      {"", ""},
      {"d/", "Not a file name (empty, a folder or holding a NUL byte): d/"},
      {".", "Not a file name (empty, a folder or holding a NUL byte): ."},
      {"d/.", "Not a file name (empty, a folder or holding a NUL byte): d/."},
      {"missing/filled", "Folder missing does not exist"},
      {"d/missing/filled", "Folder d/missing does not exist"},
  };
  test_support::WorkingFolderScope inFolder(folder_.path());
  std::filesystem::create_directory("d");
  for (const char* hidden : {".flt", ".hdr", "d/.flt", "..flt", "d/..flt"}) test_support::WriteFile(hidden, "earlier");
  const auto before = test_support::TreeContents(folder_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    ResetFlowRunSettings();
    DEM_type dem;
    ScreenOutput([&] {
      MakeElevationDem(dem, kCols, input_);
      MakeGrid(dem.plan, kCols, std::vector<float>(input_.size(), 0.0f));
    });
    const std::string out = ScreenOutput([&] { FlowDirection(dem, c.name); });
    EXPECT_EQ(test_support::TreeContents(folder_.path()), before);
    if (c.message.empty()) {
      EXPECT_EQ(dem.status, 0) << out;
      continue;
    }
    EXPECT_EQ(dem.status, -1);
    EXPECT_NE(out.find(" " + c.message + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Flood time"), std::string::npos) << out;
    EXPECT_EQ(Cells(dem.elev), input_);
  }
}

TEST_F(FlowDirectionTest, ForcedLinesAfterwardsFlowCellToCell) {
  FlowRunSettings().channelMasks.push_back(RasterChannel(ChannelRaster()));
  Run();
  ASSERT_EQ(dem_.status, 0);
  LineVectorType lines = newLineVectorObject(1);
  // A line across the valley's west side, falling toward the channel.
  lines.setSegmentXY(1, std::vector<double>{55, 145, 185}, std::vector<double>{205, 175, 125});
  lines.WriteShapefile(folder_ / "lines");
  ScreenOutput([&] { ForceFlowAlongLines(dem_, folder_ / "lines"); });
  ASSERT_EQ(dem_.status, 0);
  std::vector<LineCell> chain;
  SegmentCells(dem_, 55, 205, 145, 175, chain);
  SegmentCells(dem_, 145, 175, 185, 125, chain);
  chain.erase(std::unique(chain.begin(), chain.end()), chain.end());
  const float high = ExtractR4ValueColRow(dem_.elev, chain.front().col, chain.front().row);
  const float low = ExtractR4ValueColRow(dem_.elev, chain.back().col, chain.back().row);
  if (low > high) std::reverse(chain.begin(), chain.end());
  for (size_t j = 0; j + 1 < chain.size(); ++j) {
    const int32_t code = NearestD8Code(ExtractR4ValueColRow(dem_.aspect, chain[j].col, chain[j].row));
    const Compass to = ToCompass(kD8Codes, code);
    EXPECT_EQ(chain[j].col + ColStep(to), chain[j + 1].col) << j;
    EXPECT_EQ(chain[j].row + RowStep(to), chain[j + 1].row) << j;
  }
}

TEST_F(FlowDirectionTest, APreferentialFlowRasterOfAnotherExtentStopsTheRun) {
  I4Grid_type other;
  MakeGrid(other, 5, std::vector<int32_t>(25, 1));
  WritefltI4(other, folder_ / "paths");
  FlowRunSettings().selectiveEnforcement = true;
  FlowRunSettings().preferentialFlowRaster = folder_ / "paths";
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        WriteMessage({.unit = 0, .toScreen = true});
        FlowDirection(dem_);
      },
      ::testing::ExitedWithCode(1), "Preferential flow raster and DEM have different extent(.|\n)*PROGRAM ABORTED");
}

// The same run with the DEM and its work grids in scratch files gives the
// same elevations and directions, bit for bit, and the same restore on failure.
TEST_F(FlowDirectionTest, ScratchFilesGiveTheSameRun) {
  grid_test::ScratchFolder scratch;
  FlowRunSettings().channelMasks.push_back(RasterChannel(ChannelRaster()));
  Run();
  ASSERT_EQ(dem_.status, 0);
  const std::vector<float> z = Cells(dem_.elev), a = Cells(dem_.aspect);
  std::filesystem::create_directory(folder_ / "filled.hdr");  // the filled DEM's write fails
  for (const bool fail : {false, true}) {
    DEM_type disk;
    ScreenOutput([&] {
      MakeElevationDem(disk, kCols, input_, 10.0, /*onDisk=*/true);
      MakeGrid(disk.plan, kCols, std::vector<float>(input_.size(), 0.0f));
      MakeGrid(disk.grad, kCols, std::vector<float>(input_.size(), 0.05f));
      ResetFlowRunSettings();
      FlowRunSettings().channelMasks.push_back(RasterChannel(folder_ / "channel"));
      FlowDirection(disk, fail ? std::optional<std::string>(folder_ / "filled") : std::nullopt);
    });
    ASSERT_TRUE(disk.elev.onDisk);
    EXPECT_EQ(disk.status, fail ? -1 : 0);
    EXPECT_EQ(Cells(disk.elev), fail ? input_ : z);
    if (!fail) {
      EXPECT_EQ(Cells(disk.aspect), a);
    }
  }
}

TEST(DigIt, LowersAndRaisesDataCellsByTheirSwaleDepth) {
  DEM_type dem;
  MakeElevationDem(dem, 3, {10, kNd, 5, 4, 3, 2});
  R4Grid_type chan;
  MakeGrid(chan, 3, std::vector<float>{1, 1, 0, 0.5f, -1, 2});
  dig_it(dem, chan);
  EXPECT_EQ(dem.status, 0);
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{9, kNd, 5, 3.5f, 3, 0}));
  undig_it(dem, chan);
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{10, kNd, 5, 4, 3, 2}));
}

}  // namespace
}  // namespace stormreach
