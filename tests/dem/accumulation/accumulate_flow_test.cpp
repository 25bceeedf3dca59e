/*
 * Runs AccumulateFlow on a 12-cell DEM and checks the files it leaves, an area raster and a binary
 * node file, along with the grids and settings that survive the call. The fixture writes an
 * elevation raster, loads the DEM from it and then fills directions, gradients, curvatures and a
 * mask with one forced channel head. Each test changes some of these inputs, runs the accumulation
 * and reads the results back from disk. Settings and accumulation state are shared outside the
 * fixture, so they are reset before and after each test. A run releases the curvature grid, so a
 * repeated run has to fill it again.
 */
#include "dem/accumulation/accumulate_flow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dem/accumulation/accumulation_state.h"
#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "dem/dem_test_support.h"
#include "grid/grid_test_support.h"
#include "grid/io/flt_write.h"
#include "grid/io/raster_read.h"

namespace stormreach {
namespace {

using grid_test::ScreenOutput;
using test_support::ReadFile;
using test_support::TempFolder;

using dem_test::kEast;

// Creates the grid on the geometry of "like" and fills it row by row; values must hold at least
// ncols x nrows entries. A failed ASSERT leaves only this helper, not the test that called it.
template <class T>
void Fill(TypedGrid<T>& grid, const Grid_header& like, const std::vector<T>& values) {
  CreateGrid(grid, {.gridTemplate = &like, .initialValue = 0.0f});
  ASSERT_EQ(grid.status, 0);
  for (int32_t i = 0; i < like.ncols * like.nrows; ++i) {
    // Columns and rows count from 1. With 4 columns, index 5 becomes column 5 % 4 + 1 = 2 and row
    // 5 / 4 + 1 = 2.
    grid_cells::SetCell<T>(grid, i % like.ncols + 1, i / like.ncols + 1, values[static_cast<size_t>(i)],
                           nullptr, nullptr);
  }
}

// A located DEM "v1" of 4 x 3 cells of 10 m at (1000, 2000), everything
// flowing east; no area-slope thresholds, so only forced heads start channels.
class AccumulateFlowRun : public ::testing::Test {
 protected:
  // The order matters: the raster must be on disk before the DEM can resolve and load it, and the
  // DEM must have its geometry before Fill can use it as a template for the other grids.
  void SetUp() override {
    ResetFlowRunSettings();
    ResetAccumulationState();
    R4Grid_type elev;
    CreateGrid(elev, {.ncols = 4, .nrows = 3, .x0 = 1000.0, .y0 = 2000.0, .cellsize = 10.0});
    // Elevation depends on the column only, 50, 49, 48 and 47 from west to east, which agrees with
    // the flow directions set below.
    for (int32_t i = 0; i < 12; ++i) SetR4CellColRow(elev, i % 4 + 1, i / 4 + 1, 50.0f - static_cast<float>(i % 4));
    WritefltR4(elev, folder / "elev_v1");
    ASSERT_EQ(elev.status, 0);
    dem.demFile = folder / "elev_v1";
    dem.ResolveDEMFile();
    ASSERT_EQ(dem.status, 0);
    dem.GetElev();
    ASSERT_EQ(dem.elev.status, 0);
    // The node file takes the elevations of the file, not of an edited DEM.
    for (int32_t i = 0; i < 12; ++i) SetR4CellColRow(dem.elev, i % 4 + 1, i / 4 + 1, 7.0f);
    Fill(dem.aspect, dem, std::vector<float>(12, kEast));
    Fill(dem.grad, dem, std::vector<float>(12, 0.2f));
    Fill(dem.plan, dem, std::vector<float>(12, 0.0f));
    FlowRunSettingsType& s = FlowRunSettings();
    InitiationCriteriaType c;
    c.lowGradient = 0.1f;
    c.highGradient = 0.3f;
    s.criteria = {c};
    // The one nonzero entry is index 5, column 2 of row 2, which is the forced channel head the
    // tests look for.
    Fill(s.initMask, dem, std::vector<int8_t>{0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0});
  }
  void TearDown() override {
    ResetFlowRunSettings();
    ResetAccumulationState();
  }

  // Reads the raster back from disk, so the tests see what was written and not what the DEM holds
  // in memory. The order is row by row, like the literals it is compared with. EXPECT is used
  // because ASSERT cannot stand in a function that returns a value.
  std::vector<float> AreaRaster() {
    R4Grid_type grid;
    ReadGrid(grid, folder / "accum_v1");
    EXPECT_EQ(grid.status, 0);
    std::vector<float> v;
    for (int32_t r = 1; r <= grid.nrows; ++r)
      for (int32_t c = 1; c <= grid.ncols; ++c) v.push_back(ExtractR4ValueColRow(grid, c, r));
    return v;
  }

  std::string NodeFile() { return ReadFile(folder / "basenode_v1.dat"); }

  // Reads one value from a node file of 28-byte records, with records counted from 1 and the
  // offset in bytes. Record 4 at offset 8 starts at byte 3 x 28 + 8 = 92. The string must reach
  // past the value read.
  template <class T>
  static T At(const std::string& bytes, int64_t record, size_t offset) {
    T value{};
    // Copying the bytes avoids a misaligned access: record 4 starts at byte 84, which is not a
    // multiple of 8, yet it begins with a double.
    std::memcpy(&value, bytes.data() + (record - 1) * 28 + static_cast<int64_t>(offset), sizeof value);
    return value;
  }

  TempFolder folder;
  DEM_type dem;
};

TEST_F(AccumulateFlowRun, WritesTheAreaRasterAndOneNodeRecordPerChannelCell) {
  // Takes the first cell of row 3 out of the flow. It becomes nodata in the area raster, and the
  // count along that row starts at 1 one column further east.
  dem.aspect.cell(1, 3) = -9999.0f;
  AccumulateFlow(dem);
  ASSERT_EQ(dem.status, 0);
  EXPECT_EQ(AreaRaster(), (std::vector<float>{1, 2, 3, 4,
                                              1, 2, 3, 4,
                                              -9999, 1, 2, 3}));
  // The forced cell (2,2) receives area and heads a channel down to (4,2).
  const std::string bytes = NodeFile();
  // Five header records come first, then one record for each of the three channel cells.
  ASSERT_EQ(bytes.size(), 8u * 28u);
  // The header holds the record length, the node count, a blank record, and then the x and y
  // ranges with their cell counts. The ranges run between the first and last cell positions, so
  // four columns of 10 m end at 1000 + 3 x 10 = 1030.
  EXPECT_EQ(At<int64_t>(bytes, 1, 0), 28);
  EXPECT_EQ(At<int64_t>(bytes, 2, 0), 3);
  EXPECT_EQ(bytes.substr(2 * 28, 28), std::string(28, '\0'));
  EXPECT_EQ(At<double>(bytes, 4, 0), 1000.0);
  EXPECT_EQ(At<double>(bytes, 4, 8), 1030.0);
  EXPECT_EQ(At<int32_t>(bytes, 4, 16), 4);
  EXPECT_EQ(At<double>(bytes, 5, 0), 2000.0);
  EXPECT_EQ(At<double>(bytes, 5, 8), 2020.0);
  EXPECT_EQ(At<int32_t>(bytes, 5, 16), 3);
  for (int32_t k = 0; k < 3; ++k) {
    const int64_t record = 6 + k;
    EXPECT_EQ(At<double>(bytes, record, 0), 1010.0 + 10.0 * k);
    EXPECT_EQ(At<double>(bytes, record, 8), 2010.0);
    EXPECT_EQ(At<int32_t>(bytes, record, 16), 1);  // east
    // Column 2 has 49 in the elevation file. The 7 that the fixture put into memory would show up
    // here if the nodes were taken from the loaded grid.
    EXPECT_EQ(At<float>(bytes, record, 20), 49.0f - static_cast<float>(k));
    EXPECT_EQ(At<float>(bytes, record, 24), 2.0f + static_cast<float>(k));
  }
  // The run frees the mask and the curvatures but keeps the gradients.
  EXPECT_FALSE(hasDataI1(FlowRunSettings().initMask));
  EXPECT_FALSE(hasDataR4(dem.plan));
  EXPECT_TRUE(hasDataR4(dem.grad));
}

TEST_F(AccumulateFlowRun, TheD8TracingModeTracesFromTheHeadsAndAccumulatesAgain) {
  // Reloads the file over the flat 7.0 surface from SetUp, so the elevations fall to the east
  // again.
  dem.GetElev({.overwrite = true});
  FlowRunSettingsType& s = FlowRunSettings();
  s.usePreferentialFlow = true;
  s.d8Coef = {1, 0, 0, 0, 0};
  AccumulateFlow(dem);
  ASSERT_EQ(dem.status, 0);
  // The second accumulation starts afresh. Areas added on top of those of the first pass would be
  // larger than these plain cell counts.
  EXPECT_EQ(AreaRaster(), (std::vector<float>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
  ASSERT_EQ(s.initPoints.size(), 1u);
  EXPECT_EQ(s.initPoints[0].col, 2);
  EXPECT_EQ(s.initPoints[0].row, 2);
  EXPECT_FALSE(hasDataR4(s.initPointGrid));
  // The head and the two cells its path entered are the channel of the
  // second pass.
  EXPECT_EQ(At<int64_t>(NodeFile(), 2, 0), 3);
}

TEST_F(AccumulateFlowRun, NoDirectionsGiveANodataRasterAndNoNodes) {
  Fill(dem.aspect, dem, std::vector<float>(12, -9999.0f));
  AccumulateFlow(dem, {.minShare = 0.1, .maxShare = 0.9, .planThreshold = 0.2f});
  ASSERT_EQ(dem.status, 0);
  EXPECT_EQ(AreaRaster(), std::vector<float>(12, -9999.0f));
  const std::string bytes = NodeFile();
  // Even without a node the file gets its five header records, with a count of 0.
  ASSERT_EQ(bytes.size(), 5u * 28u);
  EXPECT_EQ(At<int64_t>(bytes, 2, 0), 0);
  // The shares stay for later calls.
  EXPECT_EQ(AccumulationState().minShare, 0.1);
  EXPECT_EQ(AccumulationState().maxShare, 0.9);
  EXPECT_EQ(AccumulationState().planThreshold, 0.2f);
}

TEST_F(AccumulateFlowRun, RefusesToWriteOverAnInputRasterAndLeavesNoNodeFile) {
  const std::string before = ReadFile(folder / "elev_v1.flt");
  dem.accumFile = dem.demFile;
  const std::string out = ScreenOutput([&] { AccumulateFlow(dem); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find("Output would overwrite the DEM raster "), std::string::npos) << out;
  EXPECT_EQ(ReadFile(folder / "elev_v1.flt"), before);
  EXPECT_FALSE(std::filesystem::exists(folder / "basenode_v1.dat"));
  // Counting the folder's entries also catches a partly written or temporary file under any other
  // name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            2) << "only the elevation raster and its header";
}

TEST_F(AccumulateFlowRun, ContourLengthsGoToTheRememberedRasterAndAFailedWriteFailsTheCall) {
  FlowRunSettings().useSpecificArea = true;
  struct Case {
    std::string bconFile;  // as a failed GetBcon leaves it
    int32_t status;
    const char* report;
  };
  const Case cases[] = {
      {folder / "bcon_v1", 0, "Created contour length raster"},
      {folder / "no_such_folder/bcon_v1", -1, "WriteFlt failed for contour length grid"},
      {dem.demFile, -1, "Output would overwrite the DEM raster "},
  };
  const std::string elevation = ReadFile(folder / "elev_v1.flt");
  for (const Case& c : cases) {
    // Dropping the grid while setting its file name makes the run compute the contour lengths
    // itself, so each case reaches the write. The grid must be in memory afterwards even if that
    // write failed.
    DestroyGrid(dem.bcon);
    dem.bconFile = c.bconFile;
    const std::string out = ScreenOutput([&] { AccumulateFlow(dem); });
    EXPECT_EQ(dem.status, c.status) << c.bconFile << out;
    EXPECT_NE(out.find(c.report), std::string::npos) << out;
    ASSERT_TRUE(hasDataR4(dem.bcon));
    if (c.status == 0) {
      R4Grid_type written;
      ReadGrid(written, c.bconFile);
      ASSERT_EQ(written.status, 0);
      EXPECT_EQ(ExtractR4ValueColRow(written, 2, 2), ExtractR4ValueColRow(dem.bcon, 2, 2));
      // A positive length rules out that both sides agree merely because both hold nodata.
      EXPECT_GT(ExtractR4ValueColRow(written, 2, 2), 0.0f);
    }
    Fill(dem.plan, dem, std::vector<float>(12, 0.0f));  // released by every call
  }
  EXPECT_EQ(ReadFile(folder / "elev_v1.flt"), elevation);
}

TEST_F(AccumulateFlowRun, WithoutAnElevationFileTheNodesCannotBeWritten) {
  // With both names cleared there is no file to load. The elevations still in memory do not stand
  // in for it, so the call fails and leaves no node file.
  dem.demFile.clear();
  dem.refDemFile.clear();
  const std::string out = ScreenOutput([&] { AccumulateFlow(dem); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find("GetElev failed for DEM0"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(folder / "basenode_v1.dat"));
}

}  // namespace
}  // namespace stormreach
