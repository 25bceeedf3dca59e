/*
 * Checks reads of a small float raster onto the cells of a reference header, for outputs of four
 * value types. The fixture writes the raster into a temporary folder; a test then builds a
 * reference, calls the typed readers and compares status, header and single cells. With a
 * reference the file is first read into a temporary grid and sampled from there; without one it
 * goes straight into the output. The choice between memory and disk outlives a call and carries
 * over to later reads of the same type.
 */
#include "grid/io/resampled_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/cell_access.h"
#include "grid/io/raster_test_files.h"

namespace stormreach {
namespace {

using test_support::Printed;
using test_support::TempFolder;

// A 4 x 4 raster of 10 m cells from (0, 0); cell (c, r) holds 10 r + c.
class ResampledReadTest : public ::testing::Test {
 protected:
  // Row 1 is written first and is the top row, so 11 has its lower-left corner at (0, 30) and 41
  // lies at the origin. The values let a failed check tell which cell was read instead.
  void SetUp() override {
    std::vector<float> values;
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 4; ++c) values.push_back(static_cast<float>(10 * r + c));
    }
    test_support::WriteFltRaster(dir_ / "dem", 4, 4, 0.0, 0.0, 10.0, values);
    // The name has no extension; the readers find the .flt and .hdr from it.
    file_ = dir_ / "dem";
  }

  // The readers take a pointer to this header, so keep the result in a local that lives through
  // the call.
  static Grid_header Reference(int32_t ncols, int32_t nrows, double x0, double y0,
                               double cellsize) {
    Grid_header h;
    CreateGridHeaderOptions options;
    options.cellsize = cellsize;
    CreateGridHeader(h, ncols, nrows, x0, y0, options);
    return h;
  }

  TempFolder dir_;
  std::string file_;
};

TEST_F(ResampledReadTest, ReferenceEqualToTheFileGivesTheFileCellForCell) {
  // Each sample point falls on a file cell's own corner, so interpolation has nothing to blend and
  // both types must give the stored value.
  const Grid_header ref = Reference(4, 4, 0.0, 0.0, 10.0);
  R4Grid_type r4;
  ReadR4GridFile(r4, file_, {.refGrid = &ref});
  I8Grid_type i8;
  ReadI8GridFile(i8, file_, {.refGrid = &ref});
  ASSERT_EQ(r4.status, 0);
  ASSERT_EQ(i8.status, 0);
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      EXPECT_FLOAT_EQ(ExtractR4ValueColRow(r4, c, r), 10.0f * r + c);
      EXPECT_EQ(ExtractI8ValueColRow(i8, c, r), 10 * r + c);
    }
  }
}

TEST_F(ResampledReadTest, FinerReferenceSamplesEachCellAtItsLowerLeftCorner) {
  // Cells of 5 m over the file and one 5 m column beyond its east edge.
  const Grid_header ref = Reference(9, 8, 0.0, 0.0, 5.0);
  // One reference serves all four reads, so differences in a row of the table come from the value
  // type or from noInterpolation alone.
  R4Grid_type bilinear, nearest;
  R8Grid_type r8;
  I4Grid_type i4;
  ReadR4GridFile(bilinear, file_, {.refGrid = &ref});
  ReadR4GridFile(nearest, file_, {.refGrid = &ref, .noInterpolation = true});
  ReadR8GridFile(r8, file_, {.refGrid = &ref});
  ReadI4GridFile(i4, file_, {.refGrid = &ref});
  ASSERT_EQ(bilinear.status, 0);
  EXPECT_EQ(bilinear.ncols, 9);
  EXPECT_DOUBLE_EQ(bilinear.cellsize, 5.0);

  struct Case {
    int col, row;  // output cell; its corner is ((col-1)*5, (8-row)*5)
    float r4, r4Nearest;
    double r8;
    int32_t i4;
  };
  // For (15, 15) the nearest file corners are 22 and 23 at y 20 and 32 and 33 at y 10, with mean
  // 27.5. Without interpolation the cell holding the point wins: column 2, row 3, so 32. I4 gives
  // that value too. R8 still blends 41 and 42 on the bottom row, but returns nodata past xmax,
  // which is 30, the corner of the last column.
  const std::vector<Case> cases = {
      {4, 5, 27.5f, 32.0f, 27.5, 32},          // (15, 15): midway between four cells
      {3, 5, 27.0f, 32.0f, 27.0, 32},          // (10, 15): between two rows
      {2, 8, 41.0f, 41.0f, 41.5, 41},          // (5, 0): border cell (R4 does not interpolate)
      {8, 1, 14.0f, 14.0f, -9999.0, -9999},    // (35, 35): beyond xmax for R8 and I4
      {9, 4, 24.0f, 24.0f, -9999.0, -9999},    // (40, 20): the file's east edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cell " << c.col << "," << c.row);
    EXPECT_FLOAT_EQ(ExtractR4ValueColRow(bilinear, c.col, c.row), c.r4);
    EXPECT_FLOAT_EQ(ExtractR4ValueColRow(nearest, c.col, c.row), c.r4Nearest);
    EXPECT_DOUBLE_EQ(extractR8ValueColRow(r8, c.col, c.row), c.r8);
    EXPECT_EQ(ExtractI4ValueColRow(i4, c.col, c.row), c.i4);
  }
}

TEST_F(ResampledReadTest, OutsideTheFileIsTheTemporaryGridsNodataNotTheReferences) {
  // Both columns start west of x 0, at -20 and -10, so no file cell covers them. The differing
  // nodata values show which header the fill came from.
  Grid_header ref = Reference(2, 1, -20.0, 0.0, 10.0);
  ref.nodata = -1.0f;
  R4Grid_type out;
  ReadR4GridFile(out, file_, {.refGrid = &ref});
  ASSERT_EQ(out.status, 0);
  EXPECT_FLOAT_EQ(out.nodata, -1.0f);  // the output takes the reference's header
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(out, 1, 1), -9999.0f);
}

TEST_F(ResampledReadTest, HalfCellOffsetMovesTheHeaderNotTheValues) {
  const Grid_header ref = Reference(4, 4, 0.0, 0.0, 10.0);
  R4Grid_type out;
  const std::string printed =
      Printed([&] { ReadR4GridFile(out, file_, {.refGrid = &ref, .offsetHalfCell = true}); });
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(printed, " Offsetting by half cellsize\n");
  // Half of 10 m is added to all four extents, so xmax goes from 30 to 35. Cell (1, 1) still holds
  // 11, since sampling uses the reference as it was before the shift.
  EXPECT_DOUBLE_EQ(out.x0, 5.0);
  EXPECT_DOUBLE_EQ(out.y0, 5.0);
  EXPECT_DOUBLE_EQ(out.xmax, 35.0);
  EXPECT_DOUBLE_EQ(out.ymax, 35.0);
  EXPECT_DOUBLE_EQ(out.cellsize, 10.0);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(out, 1, 1), 11.0f);
}

TEST_F(ResampledReadTest, ReferenceFromFeetMakesTheFileCountAsFeet) {
  // The file's header says 10; taken as feet it is 3.048 m, the reference's cell.
  Grid_header ref = Reference(4, 4, 0.0, 0.0, 3.048);
  ref.fromFeet = true;
  R4Grid_type out;
  // Were the file left at 10 m, all sixteen sample corners, at most 9.144, would lie in its
  // lower-left cell and could not give 32 and 14.
  ReadR4GridFile(out, file_, {.refGrid = &ref});
  ASSERT_EQ(out.status, 0);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(out, 2, 3), 32.0f);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(out, 4, 1), 14.0f);
}

TEST_F(ResampledReadTest, OnlyTheRealMemberReplacesAnExistingOutput) {
  std::vector<float> nines(16, 9.0f);
  test_support::WriteFltRaster(dir_ / "nines", 4, 4, 0.0, 0.0, 10.0, nines);
  const Grid_header ref = Reference(4, 4, 0.0, 0.0, 10.0);

  R4Grid_type r4;
  ReadR4GridFile(r4, file_, {.refGrid = &ref});
  // The same output is passed again without being released first; the R4 reader drops the old
  // cells and takes the new ones.
  ReadR4GridFile(r4, dir_ / "nines", {.refGrid = &ref});
  EXPECT_EQ(r4.status, 0);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(r4, 1, 1), 9.0f);

  I4Grid_type i4;
  ReadI4GridFile(i4, file_, {.refGrid = &ref});
  // The I4 reader refuses a filled output: status turns to -1, yet the cells of the earlier read
  // remain usable.
  const std::string out = Printed([&] { ReadI4GridFile(i4, dir_ / "nines", {.refGrid = &ref}); });
  EXPECT_EQ(i4.status, -1);
  EXPECT_NE(out.find("ReadI4GridFile in Grid_Module"), std::string::npos) << out;
  EXPECT_NE(out.find("Grid already exists"), std::string::npos) << out;
  EXPECT_EQ(ExtractI4ValueColRow(i4, 1, 1), 11);  // the first result stays
}

TEST_F(ResampledReadTest, StorageChoiceIsRememberedPerMember) {
  // Has to come before the first read with onDisk, so that the scratch file lies in this test's
  // own folder.
  test_support::UseScratchFolder(dir_.path());
  const Grid_header ref = Reference(4, 4, 0.0, 0.0, 10.0);
  R4Grid_type first, second;
  I4Grid_type other;
  ReadR4GridFile(first, file_, {.refGrid = &ref, .onDisk = true});
  // Leaving onDisk out means "as in the last read of this type", not "in memory". The I4 read
  // stays in memory because the choice was made for R4 only.
  ReadR4GridFile(second, file_, {.refGrid = &ref});
  ReadI4GridFile(other, file_, {.refGrid = &ref});
  EXPECT_TRUE(first.onDisk);
  EXPECT_TRUE(second.onDisk);
  EXPECT_FALSE(other.onDisk);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(second, 3, 2), 23.0f);

  R4Grid_type reset;
  // An explicit false overrides the remembered true.
  ReadR4GridFile(reset, file_, {.refGrid = &ref, .onDisk = false});
  EXPECT_FALSE(reset.onDisk);
}

TEST_F(ResampledReadTest, WithoutReferenceItIsAPlainRead) {
  R4Grid_type out;
  // Neither option has an effect without a reference: x0 stays 0 rather than 5. The full name with
  // .flt is accepted as well as the bare one.
  ReadR4GridFile(out, file_ + ".flt", {.offsetHalfCell = true, .noInterpolation = true});
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.ncols, 4);
  EXPECT_DOUBLE_EQ(out.x0, 0.0);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(out, 4, 4), 44.0f);
}

TEST_F(ResampledReadTest, UnreadableFilesAreReported) {
  const Grid_header ref = Reference(4, 4, 0.0, 0.0, 10.0);
  R8Grid_type withRef;
  // The message names the stage that failed: tempGrid for a read with a reference, outGrid for a
  // plain one. The output never gets a size here.
  std::string out = Printed([&] { ReadR8GridFile(withRef, dir_ / "none", {.refGrid = &ref}); });
  EXPECT_EQ(withRef.status, -1);
  EXPECT_FALSE(withRef.ncolsSet);
  EXPECT_NE(out.find("ReadGrid failed for tempGrid"), std::string::npos) << out;

  I8Grid_type plain;
  out = Printed([&] { ReadI8GridFile(plain, dir_ / "none"); });
  EXPECT_NE(plain.status, 0);
  EXPECT_NE(out.find("ReadGrid failed for outGrid"), std::string::npos) << out;

  // A header that promises more cells than the body holds.
  test_support::WriteFltRaster(dir_ / "short", 4000, 4000, 0.0, 0.0, 10.0, {1.0f, 2.0f});
  // The header asks for 16 million cells and the body holds two, so the failure comes from the
  // body and not from opening the file.
  R4Grid_type truncated;
  out = Printed([&] { ReadR4GridFile(truncated, dir_ / "short", {.refGrid = &ref}); });
  EXPECT_EQ(truncated.status, -1);
  EXPECT_NE(out.find("ReadGrid failed for tempGrid"), std::string::npos) << out;
}

}  // namespace
}  // namespace stormreach
