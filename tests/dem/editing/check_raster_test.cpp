/*
 * Checks that the name for a check raster lies in the DEM's folder, or in the scratch folder when
 * no path is set, and comes back empty when it would name the DEM's own or reference elevations.
 */
#include "dem/editing/check_raster.h"

#include <gtest/gtest.h>

#include <string>

#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

TEST(CheckRasterName, BesideTheDemButNeverOverItsElevations) {
  grid_test::ScratchFolder scratch;
  DEM_type dem;
  EXPECT_EQ(CheckRasterName(dem, "crossingChk"), scratch.path() + "/crossingChk");  // no DEM folder yet
  dem.path = "/data/dem/";
  EXPECT_EQ(CheckRasterName(dem, "lineExcavateChk"), "/data/dem/lineExcavateChk");
  // Three spellings of one file; comparing plain strings would catch just the first.
  for (const std::string elevation : {"/data/dem/lineExcavateChk", "/data/dem/lineExcavateChk.flt",
                                      "/data/dem/../dem/lineExcavateChk"}) {
    dem.demFile = elevation;
    std::string name = "unset";
    const std::string screen = grid_test::ScreenOutput([&] { name = CheckRasterName(dem, "lineExcavateChk"); });
    EXPECT_EQ(name, "") << elevation;
    EXPECT_NE(screen.find("Check raster not written over the DEM"), std::string::npos);
  }
  dem.demFile.clear();
  dem.refDemFile = "/data/dem/crossingChk";
  EXPECT_EQ(CheckRasterName(dem, "crossingChk"), "");
}

}  // namespace
}  // namespace stormreach
