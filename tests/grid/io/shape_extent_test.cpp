/*
 * Checks how the bounding box in a shapefile's header becomes a grid extent on the cells of a DEM.
 * The fixture sets up the DEM header and writes bare 100-byte shapefile headers, enough because
 * only the box is needed. Two entry points are compared: GetShapefileExtent fills a header that
 * must not have a size yet, and ExtentFromShapefile returns a new one. A refusal prints its
 * reason, which the tests capture, and leaves the size unset.
 */
#include "grid/io/shape_extent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "grid/io/raster_test_files.h"

namespace stormreach {
namespace {

using test_support::LittleEndianBytes;
using test_support::Printed;
using test_support::TempFolder;
using test_support::WriteFile;

class ShapeExtentTest : public ::testing::Test {
 protected:
  // DEM: x0 1000, y0 5000, 10 m cells, 20 columns and rows (xmax 1190, ymax 5190).
  void SetUp() override {
    // The DEM's corner and cell size define the lattice onto which every box below is snapped.
    CreateGridHeaderOptions size;
    size.cellsize = 10.0;
    CreateGridHeader(dem_, 20, 20, 1000.0, 5000.0, size);
  }

  // A main-file header of 100 bytes with the bounding box at byte 36.
  std::string Shapefile(double xmin, double ymin, double xmax, double ymax) {
    // Each call overwrites the same lines.shp and returns the same name, so a name kept from an
    // earlier call reads the latest box.
    std::string bytes(36, '\0');
    bytes += LittleEndianBytes<double>({xmin, ymin, xmax, ymax});
    bytes += std::string(32, '\0');
    WriteFile(dir_ / "lines.shp", bytes);
    return dir_ / "lines";
  }

  TempFolder dir_;
  Grid_header dem_;
};

TEST_F(ShapeExtentTest, BoxOnTheDemsCellsReachingOneCellBeyond) {
  const std::string shp = Shapefile(1012.0, 5003.0, 1047.0, 5021.0);
  ErrorRecord record;
  Grid_header h;
  // Lower edges go down to a cell corner, 1012 to 1010. Upper edges go to the next corner, 1047 to
  // 1050, which is the corner of the last column, so the count is (1050 - 1010) / 10 + 1 = 5.
  GetShapefileExtent(h, dem_, shp, record);
  ASSERT_TRUE(h.ncolsSet);
  EXPECT_DOUBLE_EQ(h.x0, 1010.0);
  EXPECT_DOUBLE_EQ(h.xmax, 1050.0);
  EXPECT_EQ(h.ncols, 5);  // columns from 1010, 1020, 1030, 1040, 1050
  EXPECT_DOUBLE_EQ(h.y0, 5000.0);
  EXPECT_DOUBLE_EQ(h.ymax, 5030.0);
  EXPECT_EQ(h.nrows, 4);
  EXPECT_DOUBLE_EQ(h.dx, 10.0);

  const Grid_header fresh = ExtentFromShapefile(shp, dem_, record);
  EXPECT_EQ(fresh.ncols, 5);
  EXPECT_DOUBLE_EQ(fresh.x0, 1010.0);
  EXPECT_FALSE(record.msgPresent);
}

TEST_F(ShapeExtentTest, BufferGrowsTheBoxWithinTheDem) {
  const std::string shp = Shapefile(1012.0, 5003.0, 1047.0, 5021.0);
  ErrorRecord record;
  Grid_header h;
  // The buffer is added after snapping: 1010 - 25 = 985, held at the DEM's 1000, and 1050 + 25 =
  // 1075, which need not be a cell corner.
  GetShapefileExtent(h, dem_, shp, record, 25.0);
  EXPECT_DOUBLE_EQ(h.x0, 1000.0);  // max(985, 1000)
  EXPECT_DOUBLE_EQ(h.xmax, 1075.0);
  EXPECT_DOUBLE_EQ(h.y0, 5000.0);

  // Rewrites the file that shp already names, so the returned name is not needed.
  Shapefile(1100.0, 5100.0, 1500.0, 5500.0);
  Grid_header clipped;
  GetShapefileExtent(clipped, dem_, shp, record, 5.0);
  EXPECT_DOUBLE_EQ(clipped.xmax, 1190.0);  // the left edge of the DEM's last column
  EXPECT_DOUBLE_EQ(clipped.ymax, 5190.0);
  // The left edge is 1100 - 5 = 1095, so (1190 - 1095) / 10 + 1 = 10.5, cut to 10.
  EXPECT_EQ(clipped.ncols, 10);
}

TEST_F(ShapeExtentTest, BoxLeftOfTheOriginIsTruncatedTowardIt) {
  const std::string shp = Shapefile(995.0, 5020.0, 1013.0, 5030.0);
  ErrorRecord record;
  Grid_header h;
  // 995 is -0.5 cells from the origin and truncates to 0, giving 1000; rounding down would give
  // 990, outside the DEM.
  GetShapefileExtent(h, dem_, shp, record);
  EXPECT_DOUBLE_EQ(h.x0, 1000.0);
  EXPECT_DOUBLE_EQ(h.xmax, 1020.0);
}

TEST_F(ShapeExtentTest, RefusalsLeaveTheSizeUnset) {
  ErrorRecord record;
  const std::string east = Shapefile(3000.0, 5000.0, 3100.0, 5100.0);
  Grid_header h;
  // The rows do overlap here; the box is refused for its columns alone, since 3000 - 10 is still
  // far beyond 1190.
  std::string out = Printed([&] { GetShapefileExtent(h, dem_, east, record, 10.0); });
  EXPECT_FALSE(h.ncolsSet);
  EXPECT_NE(out.find("SUBROUTINE GetShapefileExtent in MODULE G"), std::string::npos) << out;
  EXPECT_NE(out.find("Shapefile does not overlap DEM"), std::string::npos) << out;
  EXPECT_NE(out.find("Ensure that coordinate systems and datums match"), std::string::npos) << out;

  // Without a buffer the box is not held within the DEM, so one far away is refused too.
  const std::string far = Shapefile(9.0e6, 9.0e6, 9.1e6, 9.1e6);
  Grid_header unbuffered;
  out = Printed([&] { GetShapefileExtent(unbuffered, dem_, far, record); });
  EXPECT_FALSE(unbuffered.ncolsSet);
  EXPECT_NE(out.find("Shapefile does not overlap DEM"), std::string::npos) << out;

  Grid_header fromFunction;
  out = Printed([&] { fromFunction = ExtentFromShapefile(east, dem_, record, 10.0); });
  EXPECT_FALSE(fromFunction.ncolsSet);
  EXPECT_NE(out.find("FUNCTION ExtentFromShapefile in MODULE Grid_Modul"), std::string::npos);

  Grid_header existing;
  // Having dimensions is what makes a header count as existing, so only the message is checked
  // here and not ncolsSet.
  existing.SetDimensions(1, 1);
  out = Printed([&] { GetShapefileExtent(existing, dem_, east, record); });
  EXPECT_NE(out.find("Newgrid already exists"), std::string::npos) << out;

  Grid_header missing;
  out = Printed([&] { GetShapefileExtent(missing, dem_, dir_ / "none", record); });
  EXPECT_FALSE(missing.ncolsSet);
  EXPECT_NE(out.find("File could not be opened for read-access"), std::string::npos) << out;
  // The caller gives the name without extension; the message shows the .shp added to it.
  EXPECT_NE(out.find(dir_ / "none.shp"), std::string::npos) << out;

  // A header box that is not finite never turns into a size of its own: a
  // NaN places the shapefile nowhere and an unbounded box reaches beyond the
  // DEM, both refused like a box beside it; held within the DEM by a buffer,
  // an unbounded box covers the DEM.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  for (const auto& box : std::vector<std::vector<double>>{
           {nan, 5000, 1100, 5100}, {1000, 5000, 1100, nan}, {-inf, -inf, inf, inf}, {1000, 5000, inf, 5100}}) {
    const std::string odd = Shapefile(box[0], box[1], box[2], box[3]);
    // Looking at the first and last value is enough, because the boxes above have a NaN in no
    // other place.
    const bool unbounded = !std::isnan(box[0]) && !std::isnan(box[3]);
    for (const std::optional<double> buffer : {std::optional<double>{}, std::optional<double>{10.0}}) {
      // Must be new in each pass, since a header that already has a size is refused. fromFunction
      // can be reused because it is assigned whole.
      Grid_header filled;
      out = Printed([&] {
        GetShapefileExtent(filled, dem_, odd, record, buffer);
        fromFunction = ExtentFromShapefile(odd, dem_, record, buffer);
      });
      const std::string what = std::to_string(box[0]) + " " + std::to_string(box[3]) + (buffer ? " buffered" : "");
      // The buffer brings the infinite edges back to the DEM's, so the counts stay finite and no
      // larger than the DEM's.
      if (unbounded && buffer) {
        EXPECT_EQ(filled.xmax, dem_.xmax) << what;
        EXPECT_LE(filled.ncols, dem_.ncols) << what;
        EXPECT_LE(fromFunction.ncols, dem_.ncols) << what;
        continue;
      }
      EXPECT_FALSE(filled.ncolsSet) << what;
      EXPECT_FALSE(fromFunction.ncolsSet) << what;
      EXPECT_NE(out.find("Shapefile does not overlap DEM"), std::string::npos) << what << out;
    }
  }

  // The box takes bytes 36 to 67, so a file of 60 bytes ends just before its fourth value.
  WriteFile(dir_ / "short.shp", std::string(60, '\0'));
  Grid_header shortFile;
  out = Printed([&] { shortFile = ExtentFromShapefile(dir_ / "short", dem_, record); });
  EXPECT_FALSE(shortFile.ncolsSet);
  EXPECT_NE(out.find("Error in reading file"), std::string::npos) << out;
}

}  // namespace
}  // namespace stormreach
