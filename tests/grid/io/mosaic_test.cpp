#include "grid/io/mosaic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "grid/cell_access.h"
#include "grid/io/raster_header.h"
#include "grid/io/raster_test_files.h"

namespace stormreach {
namespace {

using test_support::Printed;
using test_support::TempFolder;
using test_support::WriteFltRaster;

class MosaicTest : public ::testing::Test {
 protected:
  // A raster of ncols x nrows 10 m cells at (x0, y0), every cell `value`.
  std::string Flat(const std::string& name, int ncols, int nrows, double x0, double y0,
                   float value) {
    WriteFltRaster(dir_ / name, ncols, nrows, x0, y0, 10.0,
                   std::vector<float>(static_cast<size_t>(ncols * nrows), value));
    return dir_ / name;
  }
  TempFolder dir_;
};

TEST_F(MosaicTest, UnionOfSideBySideFiles) {
  const std::vector<std::string> names = {Flat("west", 10, 10, 0.0, 0.0, 1.0f),
                                          Flat("east", 10, 10, 100.0, 0.0, 2.0f)};
  R4Grid_type m = MosaicR4(names);
  ASSERT_EQ(m.status, 0);
  EXPECT_EQ(m.ncols, 20);
  EXPECT_EQ(m.nrows, 10);
  EXPECT_DOUBLE_EQ(m.x0, 0.0);
  EXPECT_DOUBLE_EQ(m.y0, 0.0);
  EXPECT_FLOAT_EQ(m.nodata, -9999.0f);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(m, 10, 10), 1.0f);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(m, 11, 1), 2.0f);
}

// A tile whose extent is not a whole number of cells in binary (x0 1.1 with
// 0.3-unit cells) gives a mosaic of its own size holding every cell, each in
// its place, and nothing reported as outside the mosaic.
TEST_F(MosaicTest, EveryTileCellFallsInsideTheUnion) {
  std::vector<float> values(25);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i + 1);
  for (const double cellsize : {0.3, 0.1, 0.7, 10.0}) {
    for (int k = 0; k < 20; ++k) {
      const double x0 = 1.1 + 0.1 * k, y0 = -3.3 + 0.7 * k;
      WriteFltRaster(dir_ / "tile", 5, 5, x0, y0, cellsize, values);
      R4Grid_type m;
      const std::string out = Printed([&] { m = MosaicR4({dir_ / "tile"}); });
      const std::string label = std::to_string(x0) + " " + std::to_string(y0) + " " +
                                std::to_string(cellsize);
      ASSERT_EQ(m.status, 0) << label;
      EXPECT_EQ(out, "") << label;
      ASSERT_EQ(m.ncols, 5) << label;
      ASSERT_EQ(m.nrows, 5) << label;
      for (int32_t row = 1; row <= 5; ++row) {
        for (int32_t col = 1; col <= 5; ++col) {
          EXPECT_EQ(ExtractR4ValueColRow(m, col, row), values[(row - 1) * 5 + col - 1])
              << label << " cell " << col << "," << row;
        }
      }
    }
  }
}

// Rounding outward adds at most one column and row, however small the
// cells: a tolerance in map units would add ten thousand of each here. Cells
// this small cannot be placed (the placement's tolerance spans many of them,
// and every corner would land cells away from its own): the mosaic fails
// and says so, rather than losing the data with status 0.
TEST_F(MosaicTest, TinyCellsDoNotGrowTheMosaic) {
  test_support::WriteFile(dir_ / "tiny.flt", test_support::LittleEndianBytes<float>(
                                                 std::vector<float>(6, 1.0f)));
  test_support::WriteFile(dir_ / "tiny.hdr", "ncols 3\nnrows 2\nxllcorner -9999\nyllcorner 0\n"
                                             "cellsize 1e-12\n");
  R4Grid_type m;
  const std::string out = Printed([&] { m = MosaicR4({dir_ / "tiny"}); });
  EXPECT_LE(m.ncols, 4);
  EXPECT_LE(m.nrows, 3);
  EXPECT_EQ(m.status, -1);
  EXPECT_NE(out.find("Mosaic cells of 1e-8 map units or less cannot be placed"), std::string::npos)
      << out;
}

// Whether a tile's cells can be placed depends on the mosaic's cells: tiles
// of cells below the placement tolerance go into a template of ordinary
// cells (all in one cell here), while a template of such cells refuses any tile.
TEST_F(MosaicTest, CellsBelowThePlacementToleranceOnlyInAnOrdinaryMosaic) {
  const std::vector<float> values = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  test_support::WriteFile(dir_ / "tiny.flt", test_support::LittleEndianBytes<float>(values));
  test_support::WriteFile(dir_ / "tiny.hdr", "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 0\n"
                                             "cellsize 1e-9\n");
  struct Case {
    const char* what;
    double templateCell;
    int32_t status;
  };
  for (const Case& c : {Case{"ordinary template", 10.0, 0}, Case{"tiny template", 5e-9, -1}}) {
    Grid_header tmpl;
    CreateGridHeaderOptions size;
    size.cellsize = c.templateCell;
    CreateGridHeader(tmpl, 4, 4, 10.0, 0.0, size);
    R4Grid_type m;
    const std::string out =
        Printed([&] { m = MosaicR4({dir_ / "tiny"}, {.templateHeader = &tmpl, .useMax = true}); });
    EXPECT_EQ(m.status, c.status) << c.what << out;
    if (c.status == 0) {
      EXPECT_EQ(ExtractR4ValueColRow(m, 1, 4), 6.0f) << c.what;
      EXPECT_EQ(out, "") << c.what;
    } else {
      EXPECT_NE(out.find("cannot be placed"), std::string::npos) << c.what << out;
    }
  }
}

// Tiles cut from a raster of a non-round cell size carry round-off in their
// headers: here the east tile's last corner lies 5.8e-11 beyond the raster's
// xmax and the west tile's y0 7e-15 below the raster's. Mosaicked on the
// raster itself, every cell comes back in its place; a tile lying a whole
// cell beyond the template still loses what lies beyond.
TEST_F(MosaicTest, TilesWithHeaderRoundOffKeepEveryCellOnTheirTemplate) {
  constexpr int32_t kCols = 40, kRows = 33;
  constexpr double kCell = 30.0000001, kX0 = 12.5, kY0 = 0.25;
  auto value = [](int32_t col, int32_t row) { return static_cast<float>(100 * col + row); };
  // Columns first..last of every row, under a header with the given corner.
  auto writeTile = [&](const std::string& name, int32_t first, int32_t last, double x0,
                       double y0) {
    std::vector<float> cells;
    for (int32_t row = 1; row <= kRows; ++row) {
      for (int32_t col = first; col <= last; ++col) cells.push_back(value(col, row));
    }
    char header[256];
    std::snprintf(header, sizeof header,
                  "ncols %d\nnrows %d\nxllcorner %.17g\nyllcorner %.17g\ncellsize %.17g\n"
                  "NODATA_VALUE -9999\n",
                  last - first + 1, kRows, x0, y0, kCell);
    test_support::WriteFile(dir_ / (name + ".hdr"), header);
    test_support::WriteFile(dir_ / (name + ".flt"), test_support::LittleEndianBytes(cells));
    return dir_ / name;
  };
  const std::string whole = writeTile("whole", 1, kCols, kX0, kY0);
  const std::string west = writeTile("west", 1, 20, kX0, kY0 - 7e-15);
  const std::string east = writeTile("east", 21, kCols, kX0 + 20 * kCell + 5.8e-11, kY0);
  Grid_header tmpl;
  ReadHeader(tmpl, whole);
  ASSERT_EQ(tmpl.status, 0);
  ASSERT_GT(kX0 + 20 * kCell + 5.8e-11 + 19 * kCell, tmpl.xmax);  // the round-off is there
  ASSERT_LT(kY0 - 7e-15, tmpl.y0);

  for (const MosaicR4Options& rule :
       {MosaicR4Options{.templateHeader = &tmpl}, MosaicR4Options{.templateHeader = &tmpl,
                                                                 .useMax = true}}) {
    R4Grid_type m;
    const std::string out = Printed([&] { m = MosaicR4({west, east}, rule); });
    ASSERT_EQ(m.status, 0) << out;
    EXPECT_EQ(out, "");
    int32_t lost = 0;
    for (int32_t row = 1; row <= kRows; ++row) {
      for (int32_t col = 1; col <= kCols; ++col) {
        if (ExtractR4ValueColRow(m, col, row) != value(col, row)) ++lost;
      }
    }
    EXPECT_EQ(lost, 0);
  }

  // A whole cell beyond the west and south edges is outside: the tile's
  // first column and last row are left out, the rest is placed.
  const std::string beyond = writeTile("beyond", 1, 2, kX0 - kCell, kY0 - kCell);
  R4Grid_type m;
  const std::string out = Printed([&] { m = MosaicR4({beyond}, {.templateHeader = &tmpl}); });
  ASSERT_EQ(m.status, 0) << out;
  EXPECT_EQ(ExtractR4ValueColRow(m, 1, kRows), value(2, kRows - 1));
  EXPECT_EQ(ExtractR4ValueColRow(m, 2, kRows), -9999.0f);
  EXPECT_EQ(ExtractR4ValueColRow(m, 1, 2), value(2, 1));
  EXPECT_EQ(ExtractR4ValueColRow(m, 1, 1), -9999.0f);  // no tile row reaches the top
}

TEST_F(MosaicTest, OverlapRules) {
  // Three one-cell-overlapping rasters at negative coordinates: the cell at
  // (-10, -10) is covered by all three.
  const std::vector<std::string> names = {Flat("a", 2, 2, -20.0, -20.0, 1.0f),
                                          Flat("b", 2, 2, -10.0, -10.0, 2.0f),
                                          Flat("c", 1, 1, -10.0, -10.0, 6.0f)};
  struct Case {
    const char* rule;
    MosaicR4Options options;
    float shared;   // the cell all three cover
    float eastTop;  // a cell only b reaches
  };
  const std::vector<Case> cases = {
      {"max", {.useMax = true}, 6.0f, 2.0f},
      {"min", {.useMin = true}, 1.0f, 2.0f},
      {"mean", {}, 3.0f, 2.0f},
      {"useMean", {.useMean = true}, 3.0f, 2.0f},
      {"useMax false is the mean, useMin ignored", {.useMax = false, .useMin = true}, 3.0f, 2.0f},
      {"mean of a mosaic on disk", {.onDisk = true}, 3.0f, 2.0f},
  };
  test_support::UseScratchFolder(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    R4Grid_type m = MosaicR4(names, c.options);
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.onDisk, c.options.onDisk.value_or(false));
    ASSERT_EQ(m.ncols, 3);
    EXPECT_DOUBLE_EQ(m.x0, -20.0);
    int32_t col = 0, row = 0;
    m.GetColRow(-10.0, -10.0, col, row);
    EXPECT_FLOAT_EQ(ExtractR4ValueColRow(m, col, row), c.shared);
    EXPECT_FLOAT_EQ(ExtractR4ValueColRow(m, 3, 1), c.eastTop);
    EXPECT_FLOAT_EQ(ExtractR4ValueColRow(m, 3, 3), -9999.0f);  // no file reaches it
  }
}

TEST_F(MosaicTest, NodataCellsNeitherOverwriteNorJoin) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::string> names = {Flat("a", 2, 1, 0.0, 0.0, 4.0f),
                                          Flat("b", 2, 1, 0.0, 0.0, -9999.0f),
                                          Flat("c", 2, 1, 0.0, 0.0, nan)};
  R4Grid_type m = MosaicR4(names);
  ASSERT_EQ(m.status, 0);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(m, 1, 1), 4.0f);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(m, 2, 1), 4.0f);
}

TEST_F(MosaicTest, TemplateGivesGeometryAndNodataAndDropsCellsBeyondIt) {
  Grid_header tmpl;
  CreateGridHeaderOptions size;
  size.cellsize = 10.0;
  CreateGridHeader(tmpl, 2, 2, 0.0, 0.0, size);
  tmpl.nodata = -1.0f;
  // Cell sizes are not compared with a template.
  WriteFltRaster(dir_ / "fine", 2, 2, 10.0, 10.0, 5.0, {7.0f, 8.0f, 9.0f, 5.0f});
  const std::vector<std::string> names = {Flat("big", 4, 4, 0.0, 0.0, 3.0f), dir_ / "fine"};
  R4Grid_type m = MosaicR4(names, {.templateHeader = &tmpl, .useMax = true});
  ASSERT_EQ(m.status, 0);
  EXPECT_EQ(m.ncols, 2);
  EXPECT_EQ(m.nrows, 2);
  EXPECT_FLOAT_EQ(m.nodata, -1.0f);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(m, 1, 2), 3.0f);
  // Of the fine raster's corners only (10, 10) lies within the template's bounds.
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(m, 2, 1), 9.0f);
}

TEST_F(MosaicTest, FailuresGiveStatusMinusOne) {
  const std::string good = Flat("good", 2, 2, 0.0, 0.0, 1.0f);
  WriteFltRaster(dir_ / "coarse", 1, 1, 0.0, 0.0, 20.0, {1.0f});

  R4Grid_type differentCells;
  std::string out = Printed([&] { differentCells = MosaicR4({good, dir_ / "coarse"}); });
  EXPECT_EQ(differentCells.status, -1);
  EXPECT_NE(out.find("Cell size differs from the first raster's"), std::string::npos) << out;
  EXPECT_NE(out.find(dir_ / "coarse"), std::string::npos) << out;

  Printed([&] { EXPECT_EQ(MosaicR4({good, dir_ / "none"}).status, -1); });

  // A header that promises far more cells than its body holds is refused
  // before the union is built.
  WriteFltRaster(dir_ / "lie", 100000, 100000, 0.0, 0.0, 10.0, {1.0f});
  out = Printed([&] { EXPECT_EQ(MosaicR4({good, dir_ / "lie"}).status, -1); });
  EXPECT_NE(out.find("Error in reading file: EOR or EOF encountered"), std::string::npos) << out;

  // The header is there but the body is not: the merge stops with -1.
  Grid_header tmpl;
  CreateGridHeaderOptions size;
  size.cellsize = 10.0;
  CreateGridHeader(tmpl, 2, 2, 0.0, 0.0, size);
  test_support::WriteFile(dir_ / "headless.hdr", test_support::ReadFile(good + ".hdr"));
  R4Grid_type missingBody;
  Printed([&] { missingBody = MosaicR4({good, dir_ / "headless"}, {.templateHeader = &tmpl}); });
  EXPECT_EQ(missingBody.status, -1);
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(missingBody, 1, 1), 1.0f);  // placed before the failure

  out = Printed([&] { EXPECT_EQ(MosaicR4({}).status, -1); });
  EXPECT_NE(out.find("No raster files to merge"), std::string::npos) << out;
  // With a template an empty list gives the template's grid, all nodata.
  R4Grid_type blank;
  out = Printed([&] { blank = MosaicR4({}, {.templateHeader = &tmpl}); });
  EXPECT_EQ(blank.status, 0) << out;
  ASSERT_EQ(blank.ncols, 2);
  for (int32_t row = 1; row <= 2; ++row) {
    for (int32_t col = 1; col <= 2; ++col) {
      EXPECT_EQ(ExtractR4ValueColRow(blank, col, row), GetNodataR4(blank));
    }
  }

  test_support::WriteFile(dir_ / "rect.flt", test_support::LittleEndianBytes<float>({1.0f}));
  test_support::WriteFile(dir_ / "rect.hdr",
                          "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\nXCELLSIZE 10\nYCELLSIZE 20\n");
  out = Printed([&] {
    EXPECT_EQ(MosaicR4({good, dir_ / "rect"}, {.templateHeader = &tmpl}).status, -1);
  });
  EXPECT_NE(out.find("Input grid has unequal cellsize"), std::string::npos) << out;
}

}  // namespace
}  // namespace stormreach
