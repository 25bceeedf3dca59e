/*
 * Tests the flattening of water bodies at two levels: FlattenMaskRegion on one hand-made region,
 * and FlattenWaterMask3 on a whole DEM with a mask read from file. For the second, the fixture
 * turns a character picture into a sloping DEM and a mask raster and keeps the starting heights to
 * compare with the result. Switches, the combined mask and the initiation mask live in shared run
 * settings, which are reset around each of the fixture's tests and between runs that must not
 * affect each other. Flattening changes the DEM in place, so a rerun from the starting heights
 * needs a new Make.
 */
#include "dem/editing/water_flatten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../../grid/grid_test_support.h"
#include "dem/conditioning/run_settings.h"
#include "dem/editing/water_mask_test_support.h"
#include "grid/cell_access.h"
#include "grid/grid_header.h"
#include "grid/io/flt_write.h"
#include "table/rasterize/rasterize_test_support.h"

namespace stormreach {
namespace {

using grid_test::kNd;

// Region from (1, 1): four cells in the corner, one of them centre line (2),
// and (3, 3), which touches the centre-line cell only at a corner. The cells
// at column 5 are another water body. Elevation 10 x column + row.
struct RegionFixture {
  R4Grid_type elev;
  I4Grid_type mask;
  R4Grid_type dist;
  // The tests pass grids and then read elev and mask, so it has to work on these very grids. It
  // stands after them because members are initialised in declaration order.
  MaskRegionGrids grids{elev, mask, dist};

  RegionFixture() {
    const int32_t m[4][5] = {{1, 1, 0, 0, 0}, {1, 2, 0, 0, 1}, {0, 0, 1, 0, 1}, {0, 0, 0, 0, 0}};
    // Distances to the edge: 0 on the rim, 10 on the centre-line cell, and nodata at (3, 3), which
    // is in the region but has no distance.
    const float d[4][5] = {{0, 0, kNd, kNd, kNd}, {0, 10, kNd, kNd, 0}, {kNd, kNd, kNd, kNd, 0},
                           {kNd, kNd, kNd, kNd, kNd}};
    CreateGrid(elev, {.ncols = 5, .nrows = 4, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0, .nodata = kNd});
    CreateGrid(mask, {.gridTemplate = &elev});
    CreateGrid(dist, {.gridTemplate = &elev});
    for (int32_t r = 1; r <= 4; ++r) {
      for (int32_t c = 1; c <= 5; ++c) {
        SetR4CellColRow(elev, c, r, static_cast<float>(10 * c + r));
        SetI4Cell(mask, c, r, m[r - 1][c - 1]);
        SetR4CellColRow(dist, c, r, d[r - 1][c - 1]);
      }
    }
  }
};

TEST(FlattenMaskRegion, SetsOrLowersTheWholeRegionAndMarksItDone) {
  struct Case {
    const char* what;
    bool setToMinimum, incise;
    // (1,1) (2,1) (1,2) (2,2) centre line, (3,3) beyond the distances' reach
    float z[5];
  };
  // The five cells start at 11, 21, 12, 22 and 33, so the minimum is 11. Lowered without incising,
  // the centre line goes to 22 - 2 - 2 = 18. With incising, t replaces the first 2: the centre
  // line has t = 10 / 20, giving 22 - 0.5 - 2 = 19.5, and (3, 3) takes t = 1, giving 32.
  const Case cases[] = {
      {"set to minimum", true, false, {11, 11, 11, 9, 11}},
      {"lowered", false, false, {9, 19, 10, 18, 31}},
      // t = distance / 20; the centre line 2 more; a cell out of reach t = 1
      {"set to minimum, incised", true, true, {11, 11, 11, 8.5f, 10}},
      {"lowered, incised", false, true, {11, 21, 12, 19.5f, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegionFixture f;
    FlattenMaskRegion(f.grids, 1, 1, 2.0f, c.setToMinimum, c.incise, 1.0f / 20.0f);
    const int32_t cells[5][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}};
    for (int i = 0; i < 5; ++i) {
      EXPECT_FLOAT_EQ(ExtractR4ValueColRow(f.elev, cells[i][0], cells[i][1]), c.z[i]) << i;
      // The value -5 marks a cell as done, and finding it at (3, 3) shows that the region spreads
      // across corners as well as sides.
      EXPECT_EQ(ExtractI4ValueColRow(f.mask, cells[i][0], cells[i][1]), -5);
    }
    EXPECT_EQ(ExtractR4ValueColRow(f.elev, 5, 2), 52.0f);  // the other water body
    EXPECT_EQ(ExtractI4ValueColRow(f.mask, 5, 2), 1);
    EXPECT_EQ(ExtractR4ValueColRow(f.elev, 3, 1), 31.0f);  // dry
  }
}

// ---- the whole operation on a DEM and a mask raster ----

class FlattenWaterMask3Test : public testing::Test {
 protected:
  // The run settings outlive a test, so a mask or switch left by an earlier one must go before
  // this one starts.
  void SetUp() override {
    ResetFlowRunSettings();
    FlowRunSettings().useWaterMask = true;
  }
  void TearDown() override { ResetFlowRunSettings(); }

  // A sloping DEM of the picture's size with a little noise; '#' marks the
  // water mask written as a raster, 'n' a DEM nodata cell under the mask and
  // 'm' a mask cell holding the mask's own nodata.
  void Make(const std::vector<std::string>& picture, bool elevOnDisk = false) {
    nrows_ = static_cast<int32_t>(picture.size());
    ncols_ = static_cast<int32_t>(picture[0].size());
    CreateGridHeader(dem_, ncols_, nrows_, 0.0, 0.0, {.cellsize = 10.0});
    dem_.path = folder_.path() + "/";
    CreateGrid(dem_.elev, {.gridTemplate = &dem_, .nodata = kNd, .onDisk = elevOnDisk});
    I4Grid_type mask;
    CreateGrid(mask, {.gridTemplate = &dem_, .nodata = kNd, .initialValue = 0.0f});
    for (int32_t r = 1; r <= nrows_; ++r) {
      for (int32_t c = 1; c <= ncols_; ++c) {
        const char ch = picture[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
        // Heights are multiples of 0.25, which float holds exactly at this size, so tests can
        // compare with == after 2 or 4 is taken off. Cell (3, 3) gets 100 + 1.5 + 0.25 x (30 % 5)
        // = 101.5.
        const float z = 100.0f + 0.5f * static_cast<float>(c) + 0.25f * static_cast<float>((c * 7 + r * 3) % 5);
        SetR4CellColRow(dem_.elev, c, r, ch == 'n' ? kNd : z);
        // An 'n' cell is water in the mask but has no height; an 'm' cell is the reverse, a height
        // under mask nodata.
        SetI4Cell(mask, c, r, ch == 'm' ? -9999 : (ch == '#' || ch == 'n') ? 1 : 0);
      }
    }
    maskFile_ = folder_.path() + "/lake";
    WritefltI4(mask, maskFile_);
    ASSERT_EQ(mask.status, 0);
    before_ = Elevations();
  }
  std::vector<float> Elevations() {
    std::vector<float> z;
    for (int32_t r = 1; r <= nrows_; ++r) {
      for (int32_t c = 1; c <= ncols_; ++c) z.push_back(ExtractR4ValueColRow(dem_.elev, c, r));
    }
    return z;
  }
  float Before(int32_t c, int32_t r) { return before_[static_cast<size_t>((r - 1) * ncols_ + c - 1)]; }
  // Works on whatever dem_ holds now, so a second call without Make would start from flattened
  // heights.
  void Flatten(bool setToMinimum, bool incise = false, bool noInitiation = true) {
    FlattenWaterMask3(dem_, maskFile_, noInitiation, false, setToMinimum, 0, incise, 0.2f, 50.0f, 0.0f);
  }

  grid_test::ScratchFolder folder_;
  DEM_type dem_;
  std::string maskFile_;
  int32_t ncols_ = 0, nrows_ = 0;
  std::vector<float> before_;
};

// Water fills columns 3 to 12 of rows 2 to 7, apart from an 'n' at (7, 4) and an 'm' at (8, 7).
const std::vector<std::string> kLake = {
    "..............", "..##########..", "..##########..", "..####n#####..",
    "..##########..", "..##########..", "..#####m####..", "..............",
};

TEST_F(FlattenWaterMask3Test, SetToMinimumLeavesALevelLakeWithItsCentreLineLower) {
  Make(kLake);
  Flatten(true);
  ASSERT_EQ(dem_.status, 0);
  float lakeMin = 1e30f;
  for (int32_t r = 1; r <= nrows_; ++r) {
    for (int32_t c = 1; c <= ncols_; ++c) {
      const char ch = kLake[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      // Only '#' cells count, since an 'n' cell holds the nodata value, which would win as the
      // minimum. Cell (3, 3) is the lowest at 101.5, so the centre line is expected at 99.5.
      if (ch == '#') lakeMin = std::min(lakeMin, Before(c, r));
    }
  }
  int line = 0;
  I4Grid_type& combined = FlowRunSettings().combinedWaterMask;
  I1Grid_type& init = FlowRunSettings().initMask;
  for (int32_t r = 1; r <= nrows_; ++r) {
    for (int32_t c = 1; c <= ncols_; ++c) {
      SCOPED_TRACE(testing::Message() << c << "," << r);
      const char ch = kLake[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      const float z = ExtractR4ValueColRow(dem_.elev, c, r);
      if (ch == '#') {
        EXPECT_TRUE(z == lakeMin || z == lakeMin - 2.0f) << z;
        EXPECT_EQ(ExtractI1ValueColRow(init, c, r), z == lakeMin ? 0 : -1);
        line += z < lakeMin;
        EXPECT_NE(ExtractI4ValueColRow(combined, c, r), 0);
      } else {
        EXPECT_EQ(z, Before(c, r));  // dry, DEM nodata and mask nodata cells untouched
        EXPECT_EQ(ExtractI4ValueColRow(combined, c, r), 0);
        EXPECT_EQ(ExtractI1ValueColRow(init, c, r), 0);
      }
    }
  }
  // The checks above would also pass for a lake with no centre line, so at least one lower cell is
  // required.
  EXPECT_GT(line, 0);
  EXPECT_FALSE(hasDataI4(FlowRunSettings().waterMask));  // the working mask is released
}

TEST_F(FlattenWaterMask3Test, ElevationsInAScratchFileGiveTheSameResult) {
  Make(kLake);
  Flatten(false, true);
  const std::vector<float> inMemory = Elevations();
  ResetFlowRunSettings();
  FlowRunSettings().useWaterMask = true;
  Make(kLake, true);
  ASSERT_TRUE(dem_.elev.onDisk);
  Flatten(false, true);
  ASSERT_EQ(dem_.status, 0);
  EXPECT_EQ(Elevations(), inMemory);
  // By now before_ comes from the second Make, which writes the same heights as the first. The
  // check rules out two runs that agree because neither changed anything.
  EXPECT_NE(inMemory, before_);
}

TEST_F(FlattenWaterMask3Test, LoweringTakesTwoOffWaterAndFourOffTheCentreLine) {
  Make(kLake);
  Flatten(false);
  ASSERT_EQ(dem_.status, 0);
  for (int32_t r = 1; r <= nrows_; ++r) {
    for (int32_t c = 1; c <= ncols_; ++c) {
      const char ch = kLake[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      const float drop = Before(c, r) - ExtractR4ValueColRow(dem_.elev, c, r);
      if (ch == '#') {
        EXPECT_TRUE(drop == 2.0f || drop == 4.0f) << c << "," << r << " " << drop;
      } else {
        EXPECT_EQ(drop, 0.0f) << c << "," << r;
      }
    }
  }
}

// A channel one or two cells wide is all edge: its largest distance to the
// edge is 0, and incising must not turn its elevations into NaN.
TEST_F(FlattenWaterMask3Test, IncisingAChannelWithoutInteriorKeepsElevationsFinite) {
  // Each water cell borders a dry row, so its distance is 0 and the part of the drop that grows
  // with distance vanishes.
  Make({"..........", "##########", "##########", ".........."});
  Flatten(false, true);
  ASSERT_EQ(dem_.status, 0);
  for (int32_t r = 2; r <= 3; ++r) {
    for (int32_t c = 1; c <= ncols_; ++c) {
      const float z = ExtractR4ValueColRow(dem_.elev, c, r);
      ASSERT_TRUE(std::isfinite(z)) << c << "," << r;
      const float drop = Before(c, r) - z;
      EXPECT_TRUE(drop == 0.0f || drop == 2.0f) << drop;  // centre line: the fixed 2 only
    }
  }
}

TEST_F(FlattenWaterMask3Test, MaskMissingTheDemWarnsAndChangesNothing) {
  // Both water cells lie on DEM nodata, so the mask file does hold water, but none of it over a
  // height.
  Make({"......", "......", "..nn..", "......"});
  const std::string out = grid_test::ScreenOutput([&] { Flatten(true, false, false); });
  EXPECT_EQ(dem_.status, 0);
  EXPECT_NE(out.find("\n \n ****** WARNING: Watermask did not mask any portion of the DEM ******\n \n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Elevations(), before_);
  EXPECT_FALSE(hasDataI1(FlowRunSettings().initMask));  // neither initiation option asked
}

TEST_F(FlattenWaterMask3Test, SecondMaskAddsToWhatTheFirstLeft) {
  Make({"##......", "##......", "........", "......##", "......##"});
  Flatten(true);
  I4Grid_type& combined = FlowRunSettings().combinedWaterMask;
  EXPECT_NE(ExtractI4ValueColRow(combined, 1, 1), 0);
  // The second call reads another mask over the same DEM.
  I4Grid_type second;
  CreateGrid(second, {.gridTemplate = &dem_, .initialValue = 0.0f});
  SetI4Cell(second, 4, 3, 1);
  WritefltI4(second, folder_.path() + "/pond");
  // Called directly because Flatten reads maskFile_. The settings are not reset, so the combined
  // mask of the first call is there to be added to.
  FlattenWaterMask3(dem_, folder_.path() + "/pond", true, false, true, 0, false, 0.2f, 50.0f, 0.0f);
  EXPECT_EQ(dem_.status, 0);
  for (auto [c, r] : {std::pair{1, 1}, std::pair{8, 5}, std::pair{4, 3}}) {
    EXPECT_NE(ExtractI4ValueColRow(combined, c, r), 0) << c << "," << r;
  }
  EXPECT_EQ(ExtractI4ValueColRow(combined, 4, 1), 0);
}

// A polygon shapefile gives the same flattening as a raster of the cells it covers.
TEST_F(FlattenWaterMask3Test, PolygonMaskFlattensLikeTheRasterOfItsCells) {
  const std::vector<std::string> rectangle = {
      "..............", "..########....", "..########....", "..########....",
      "..########....", "..########....", "..########....", ".............."};
  Make(rectangle);
  Flatten(true);
  ASSERT_EQ(dem_.status, 0);
  const std::vector<float> fromRaster = Elevations();
  ASSERT_NE(fromRaster, before_);
  // Copied out, because the reset below clears the settings that hold the combined mask.
  std::vector<int32_t> combinedFromRaster;
  for (int32_t r = 1; r <= nrows_; ++r) {
    for (int32_t c = 1; c <= ncols_; ++c) {
      combinedFromRaster.push_back(ExtractI4ValueColRow(FlowRunSettings().combinedWaterMask, c, r));
    }
  }

  // Restores the starting heights. Make also points maskFile_ at the raster it writes, so the
  // switch to the polygon file has to come after it.
  Make(rectangle);
  ResetFlowRunSettings();
  FlowRunSettings().useWaterMask = true;
  // Cells of columns 3..10 and rows 2..7: x 20..100, y 10..70.
  PolyVectorType polygons = raster_test::MakePolys(
      {{{{20.0, 10.0}, {20.0, 70.0}, {100.0, 70.0}, {100.0, 10.0}}}}, {raster_test::IntField("ID")});
  polygons.WritePolygonShapefile(folder_.path() + "/lakepoly");
  ASSERT_EQ(polygons.status, 0);
  maskFile_ = folder_.path() + "/lakepoly";
  Flatten(true);
  ASSERT_EQ(dem_.status, 0);
  EXPECT_EQ(Elevations(), fromRaster);
  std::vector<int32_t> combined;
  for (int32_t r = 1; r <= nrows_; ++r) {
    for (int32_t c = 1; c <= ncols_; ++c) {
      combined.push_back(ExtractI4ValueColRow(FlowRunSettings().combinedWaterMask, c, r));
    }
  }
  EXPECT_EQ(combined, combinedFromRaster);
}

TEST_F(FlattenWaterMask3Test, MissingMaskFailsWithAReport) {
  Make({"....", "...."});
  const std::string out = grid_test::ScreenOutput([&] {
    FlattenWaterMask3(dem_, folder_.path() + "/nothing", true, false, true, 0, false, 0.2f, 50.0f, 0.0f);
  });
  EXPECT_EQ(dem_.status, -1);
  EXPECT_NE(out.find("FlattenWatermask in DEM_Module"), std::string::npos) << out;
  EXPECT_EQ(Elevations(), before_);
}

// Intermediate rasters: none unless asked; when asked, into the DEM's data
// folder, and never over the mask being read.
TEST_F(FlattenWaterMask3Test, IntermediateRastersOnlyWhenAskedAndNeverOverAnInput) {
  namespace fs = std::filesystem;
  const std::string folder = folder_.path() + "/";
  Make(kLake);
  Flatten(true);
  EXPECT_FALSE(fs::exists(folder + "waterMaskDistToEdge.flt"));

  Make(kLake);
  // Stays on for the third run below, since nothing resets the settings in between.
  FlowRunSettings().outputWaterMaskRasters = true;
  Flatten(true);
  for (const char* name : {"waterMaskDistToEdge", "waterMaskSlope", "watermaskval"}) {
    EXPECT_TRUE(fs::exists(folder + name + ".flt")) << name;
    EXPECT_TRUE(fs::exists(folder + name + ".hdr")) << name;
  }

  Make(kLake);
  // Gives the mask the name of an intermediate raster, replacing the one the previous run wrote,
  // so an unguarded write would land on the input.
  fs::rename(maskFile_ + ".flt", folder + "watermaskval.flt");
  fs::rename(maskFile_ + ".hdr", folder + "watermaskval.hdr");
  maskFile_ = folder + "watermaskval";
  const auto size = fs::file_size(maskFile_ + ".flt");
  // Taken after the renames; a rewrite with equal content would keep the size but move the write
  // time.
  const auto stamp = fs::last_write_time(maskFile_ + ".flt");
  Flatten(true);
  EXPECT_EQ(dem_.status, 0);
  EXPECT_EQ(fs::file_size(maskFile_ + ".flt"), size);
  EXPECT_EQ(fs::last_write_time(maskFile_ + ".flt"), stamp);
}

}  // namespace
}  // namespace stormreach
