/*
 * Checks how a DEM fetches its rasters from disk: which file name is chosen, whether a grid
 * already held is kept, and what status and printed message follow a failure. The fixture first
 * writes an elevation raster and resolves the DEM from it; a test then writes further rasters,
 * calls a reader and looks at one known cell. That cell, (2, 1), holds 12 times the raster's
 * scale, so its value tells which file was read. The DEM's readers keep a grid they hold, so it
 * has to be freed before another name is tried.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dem/dem_test_support.h"
#include "dem/dem_type.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"

namespace stormreach {
namespace {

using dem_test::MakeSurface;
using test_support::TempFolder;

// A located DEM "b1" (6 x 4 cells of 10 at (1000, 2000)) in a fresh folder.
class DemReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteRaster("elev_b1", 1.0f);
    dem_.demFile = folder_ / "elev_b1";
    dem_.ResolveDEMFile();
    ASSERT_EQ(dem_.status, 0);
  }
  // Cells hold scale x (col + 10 row); the top-left cell holds -9999.
  void WriteRaster(const std::string& name, float scale, int32_t ncols = 6,
                   double cellsize = 10.0) {
    R4Grid_type grid;
    MakeSurface(grid, ncols, 4, cellsize,
                [=](double x, double y) {
                  // x and y are the cell's lower-left corner, and rows count down from the top:
                  // cell (2, 1) lies at (1010, 2030), which gives 2 + 10 x (4 - 3) = 12 before
                  // scaling.
                  return scale * ((x - 1000.0) / 10.0 + 1.0 + 10.0 * (4.0 - (y - 2000.0) / 10.0));
                },
                1000.0, 2000.0);
    SetR4CellColRow(grid, 1, 1, -9999.0f);
    WritefltR4(grid, folder_ / name);
    ASSERT_EQ(grid.status, 0);
  }
  // Runs `call` and returns what it printed.
  template <class F>
  std::string Printed(F call) {
    ::testing::internal::CaptureStdout();
    call();
    return ::testing::internal::GetCapturedStdout();
  }
  TempFolder folder_;
  DEM_type dem_;
};

TEST_F(DemReaders, ElevationIsReadOnceUnlessOverwritten) {
  dem_.GetElev();
  ASSERT_EQ(dem_.status, 0);
  EXPECT_EQ(dem_.elev.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.elev, 2, 1), 12.0f);
  // A value the file does not hold marks the grid in memory, so a second read would show as 12
  // coming back.
  SetR4CellColRow(dem_.elev, 2, 1, 0.5f);
  dem_.GetElev();
  EXPECT_EQ(ExtractR4ValueColRow(dem_.elev, 2, 1), 0.5f);  // kept, not read again
  dem_.GetElev({.overwrite = true});
  EXPECT_EQ(dem_.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.elev, 2, 1), 12.0f);
}

TEST_F(DemReaders, ElevationInFeetBecomesMetres) {
  dem_.units = 'f';
  dem_.GetElev();
  // Only real elevations are converted, 12 feet to 3.6576 metres; scaling the nodata value too
  // would turn it into an ordinary number.
  EXPECT_EQ(ExtractR4ValueColRow(dem_.elev, 2, 1), 12.0f * 0.3048f);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.elev, 1, 1), -9999.0f);
}

TEST_F(DemReaders, ElevationNameChoiceAndFailures) {
  WriteRaster("elev_other", 2.0f);
  dem_.refDemFile = folder_ / "elev_other";  // preferred over the DEM's own file
  dem_.GetElev();
  EXPECT_EQ(ExtractR4ValueColRow(dem_.elev, 2, 1), 24.0f);

  // A grid still held would be kept and the new name never tried.
  DestroyGrid(dem_.elev);
  // A blank name counts as a name given: there is no fallback to refDemFile, which still names a
  // readable raster.
  const std::string blank = Printed([&] { dem_.GetElev({.fileName = ""}); });
  EXPECT_NE(blank.find("Cannot find elevation grid"), std::string::npos);
  EXPECT_EQ(dem_.status, -1);
  EXPECT_FALSE(hasDataR4(dem_.elev));

  WriteRaster("elev_fine", 1.0f, 6, 5.0);  // clipped, but on cells of its own size
  const std::string wide = Printed([&] { dem_.GetElev({.fileName = folder_ / "elev_fine"}); });
  EXPECT_NE(wide.find("Elevation raster has different extent than DEM"), std::string::npos);
  EXPECT_EQ(dem_.status, -1);
  EXPECT_EQ(dem_.elev.status, 0);  // read all the same

  DestroyGrid(dem_.elev);
  const std::string missing =
      Printed([&] { dem_.GetElev({.fileName = folder_ / "elev_none"}); });
  EXPECT_NE(missing.find("ReadGrid failed for " + (folder_ / "elev_none")), std::string::npos);
  EXPECT_EQ(dem_.status, -1);
}

// Derived rasters are found by prefix, length-scale tag and identifier; the
// name used is remembered, so a freed grid is read again from the same file.
TEST_F(DemReaders, DerivedRastersByNameAndRemembered) {
  WriteRaster("grad_30_b1", 0.5f);
  WriteRaster("ang_b1", 0.25f);
  dem_.SetLengthScale(30.4);
  const std::string out = Printed([&] { dem_.GetGrad(); });
  EXPECT_NE(out.find("Subroutine GetGrad: reading gradient file"), std::string::npos);
  ASSERT_EQ(dem_.status, 0);
  EXPECT_EQ(dem_.gradFile, folder_ / "grad_30_b1");
  EXPECT_EQ(ExtractR4ValueColRow(dem_.grad, 2, 1), 6.0f);

  // Frees the cells but leaves gradFile in place, which the next read relies on.
  dem_.DestroyDEMGrid("grad");
  EXPECT_FALSE(hasDataR4(dem_.grad));
  dem_.SetLengthScale(-9999.0);  // would resolve "grad__b1", but the name is remembered
  dem_.GetGrad();
  EXPECT_EQ(dem_.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.grad, 2, 1), 6.0f);

  // A blank name given blanks the remembered one: resolved again by the DEM's names.
  DestroyGrid(dem_.grad);
  Printed([&] { dem_.GetGrad({.fileName = ""}); });
  EXPECT_EQ(dem_.gradFile, folder_ / "grad__b1");
  EXPECT_EQ(dem_.status, -1);

  dem_.GetAspect();
  EXPECT_EQ(dem_.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.aspect, 2, 1), 3.0f);
}

TEST_F(DemReaders, MissingDerivedRastersAreReported) {
  dem_.SetLengthScale(10.0);
  const std::string bcon = Printed([&] { dem_.GetBcon(); });
  EXPECT_NE(bcon.find("ReadGrid failed for " + (folder_ / "bcon_10_b1")), std::string::npos);
  EXPECT_EQ(dem_.status, -1);

  const std::string prof = Printed([&] { dem_.GetProf(); });
  EXPECT_NE(prof.find("Cannot find profile curvature raster file"), std::string::npos);
  EXPECT_EQ(dem_.status, -1);
  EXPECT_EQ(dem_.prof.status, 0);  // curvature readers start their grid at 0

  DEM_type unlocated;
  const std::string area = Printed([&] { unlocated.GetArea(); });
  EXPECT_NE(area.find("Cannot find area raster file"), std::string::npos);
  EXPECT_EQ(unlocated.status, -1);
}

TEST_F(DemReaders, DestroyByKey) {
  WriteRaster("accum_b1", 1.0f);
  // Three keys stand for one grid. Each round can read it again because the round before has freed
  // it.
  for (const char* key : {"DA", "area", "accum"}) {
    dem_.GetArea();
    ASSERT_TRUE(hasDataR4(dem_.DA));
    dem_.DestroyDEMGrid(key);
    EXPECT_FALSE(hasDataR4(dem_.DA)) << key;
  }
  dem_.GetElev();
  const std::string unknown = Printed([&] { dem_.DestroyDEMGrid("Elev"); });
  EXPECT_NE(unknown.find("Unknown DEM grid type: Elev"), std::string::npos);
  EXPECT_TRUE(hasDataR4(dem_.elev));
  // Trailing blanks in a key are ignored, otherwise this one would be reported as unknown.
  EXPECT_EQ(Printed([&] { dem_.DestroyDEMGrid("bcon  "); }), "");  // nothing held, nothing said
}

TEST_F(DemReaders, PinRaster) {
  R4Grid_type pin;
  // Zero counts as an unset length scale. The grid belongs to the caller, so failure is reported
  // in its own status.
  dem_.SetLengthScale(0.0);
  EXPECT_NE(Printed([&] { dem_.GetPin(pin); }).find("DEM length scale unknown"),
            std::string::npos);
  EXPECT_EQ(pin.status, -1);

  // 29.6 rounds to 30, so the name sought is pin_30_b1, which is written only after this first
  // failure.
  dem_.SetLengthScale(29.6);
  EXPECT_NE(Printed([&] { dem_.GetPin(pin); }).find("Cannot find pin_ID grid"),
            std::string::npos);

  WriteRaster("pin_30_b1", 1.0f);
  dem_.GetPin(pin);
  EXPECT_EQ(pin.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(pin, 2, 1), 12.0f);

  // Five columns against the DEM's six. pin still holds the earlier raster, yet it is read anew,
  // unlike the DEM's own grids.
  WriteRaster("pin_7_b1", 1.0f, 5);
  dem_.SetLengthScale(7.0);
  EXPECT_NE(Printed([&] { dem_.GetPin(pin); }).find("Pin and DEM size do not match"),
            std::string::npos);
  EXPECT_EQ(pin.status, -1);
}

}  // namespace
}  // namespace stormreach
