// The raster files the system writes, opened by another program: GDAL's
// command-line tools must see the size, corner, cell size, nodata and cell
// values that were written. The tools are run with fixed arguments on files
// the test made itself; the test is skipped where GDAL is not installed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "grid/io/bil.h"
#include "grid/io/flt_write.h"
#include "grid/io/idrisi.h"
#include "grid/io/int_write.h"
#include "grid/io/mosaic.h"
#include "grid/io/raster_header.h"
#include "grid/io/raster_read.h"
#include "grid/io/raster_test_files.h"
#include "grid/io/raster_test_support.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

using test_support::ReadFile;
using test_support::TempFolder;

bool ToolInstalled(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs the tool with exactly these arguments (no shell), its output and
// errors going to the given files. Returns the exit status, -1 if it did not run.
int RunTool(const std::vector<std::string>& args, const std::string& outPath,
            const std::string& errPath) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What GDAL sees in a raster, taken from its ASCII grid translation.
struct SeenRaster {
  int ncols = 0, nrows = 0;
  double x0 = NAN, y0 = NAN, cellsize = NAN;
  bool hasNodata = false;
  double nodata = NAN;
  std::vector<double> values;  // top row first
  std::string info;            // gdalinfo's text
};

class GdalInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolInstalled("gdalinfo") || !ToolInstalled("gdal_translate")) {
      GTEST_SKIP() << "GDAL's command-line tools are not installed";
    }
  }

  // Opens `raster` with GDAL; false (with the tool's errors) when it cannot.
  ::testing::AssertionResult See(const std::string& raster, SeenRaster& seen) {
    const std::string asc = dir_ / "seen.asc";
    const std::string out = dir_ / "tool.out", err = dir_ / "tool.err";
    if (RunTool({"gdalinfo", raster}, out, err) != 0) {
      return ::testing::AssertionFailure() << "gdalinfo " << raster << ": " << ReadFile(err);
    }
    seen.info = ReadFile(out);
    if (RunTool({"gdal_translate", "-q", "-of", "AAIGrid", raster, asc}, out, err) != 0) {
      return ::testing::AssertionFailure() << "gdal_translate " << raster << ": " << ReadFile(err);
    }
    std::istringstream in(ReadFile(asc));
    std::string key;
    while (in >> key) {
      for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (key == "ncols") in >> seen.ncols;
      else if (key == "nrows") in >> seen.nrows;
      else if (key == "xllcorner") in >> seen.x0;
      else if (key == "yllcorner") in >> seen.y0;
      else if (key == "cellsize") in >> seen.cellsize;
      else if (key == "nodata_value") seen.hasNodata = static_cast<bool>(in >> seen.nodata);
      else seen.values.push_back(std::strtod(key.c_str(), nullptr));  // also "nan", "-nan"
    }
    return ::testing::AssertionSuccess();
  }

  static void ExpectGeometry(const SeenRaster& seen, int ncols, int nrows, double x0, double y0,
                             double cellsize) {
    EXPECT_EQ(seen.ncols, ncols);
    EXPECT_EQ(seen.nrows, nrows);
    EXPECT_NEAR(seen.x0, x0, 1e-6);
    EXPECT_NEAR(seen.y0, y0, 1e-6);
    EXPECT_NEAR(seen.cellsize, cellsize, 1e-8);
  }

  template <class T>
  static void MakeGrid(TypedGrid<T>& grid, int ncols, int nrows, double x0, double y0,
                       double cellsize, const std::vector<std::vector<T>>& rows) {
    CreateGridOptions options;
    options.ncols = ncols;
    options.nrows = nrows;
    options.x0 = x0;
    options.y0 = y0;
    options.cellsize = cellsize;
    CreateGrid(grid, options);
    ASSERT_EQ(grid.status, 0);
    for (int r = 0; r < nrows; ++r) SetRowFrom<T>(grid, r + 1, rows[static_cast<size_t>(r)]);
  }

  TempFolder dir_;
};

TEST_F(GdalInteropTest, FloatRasterFromA4ByteRealGrid) {
  R4Grid_type grid;
  MakeGrid<float>(grid, 3, 2, 500000.0, 4000000.0, 10.0,
                  {{1.5f, -2.25f, 1e-3f}, {-9999.0f, 5e6f, 6.0f}});
  grid.provenance = {"stormreach", "0.1.0", "2026-12-16", "2026-12-16 21:00"};
  WritefltR4(grid, dir_ / "r4");
  ASSERT_EQ(grid.status, 0);
  SeenRaster seen;
  ASSERT_TRUE(See(dir_ / "r4.flt", seen));
  EXPECT_NE(seen.info.find("Type=Float32"), std::string::npos) << seen.info;
  ExpectGeometry(seen, 3, 2, 500000.0, 4000000.0, 10.0);
  EXPECT_TRUE(seen.hasNodata);
  EXPECT_EQ(seen.nodata, -9999.0);
  const std::vector<double> expected = {1.5, -2.25, double{1e-3f}, -9999.0, 5e6, 6.0};
  ASSERT_EQ(seen.values.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_FLOAT_EQ(static_cast<float>(seen.values[i]), static_cast<float>(expected[i])) << i;
  }
}

// The README's recipe for bringing any raster GDAL reads into the .flt/.hdr
// form: GDAL's EHdr body (4-byte reals, top row first, this machine's byte
// order) with the header keys of GDAL's ASCII grid.
TEST_F(GdalInteropTest, ReadmeRecipeBringsAGeoTiffIntoFltForm) {
  R4Grid_type grid;
  MakeGrid<float>(grid, 3, 2, 500000.0, 4000000.0, 10.0,
                  {{1.5f, -2.25f, 7.0f}, {-9999.0f, 5e6f, 6.0f}});
  WritefltR4(grid, dir_ / "src");
  ASSERT_EQ(grid.status, 0);
  const std::string out = dir_ / "tool.out", err = dir_ / "tool.err";
  ASSERT_EQ(RunTool({"gdal_translate", "-q", "-of", "GTiff", dir_ / "src.flt", dir_ / "in.tif"},
                    out, err), 0) << ReadFile(err);
  const std::string recipe =
      "gdal_translate -q -of EHdr -ot Float32 in.tif elev_mydem.flt && "
      "gdal_translate -q -of AAIGrid -ot Float32 in.tif elev_mydem.asc && "
      "grep -i '^[a-z]' elev_mydem.asc > elev_mydem.hdr && rm elev_mydem.asc";
  ASSERT_EQ(RunTool({"sh", "-c", "cd '" + dir_.path() + "' && " + recipe}, out, err), 0)
      << ReadFile(err);
  R4Grid_type read;
  ReadGrid(read, dir_ / "elev_mydem");
  ASSERT_EQ(read.status, 0);
  EXPECT_EQ(read.ncols, 3);
  EXPECT_EQ(read.nrows, 2);
  EXPECT_DOUBLE_EQ(read.x0, 500000.0);
  EXPECT_DOUBLE_EQ(read.cellsize, 10.0);
  EXPECT_EQ(read.nodata, -9999.0f);
  EXPECT_EQ(ExtractR4row(read, 1), (std::vector<float>{1.5f, -2.25f, 7.0f}));
  EXPECT_EQ(ExtractR4row(read, 2), (std::vector<float>{-9999.0f, 5e6f, 6.0f}));
}

TEST_F(GdalInteropTest, FloatRasterFromAnIntegerGridInFeet) {
  I4Grid_type grid;
  MakeGrid<int32_t>(grid, 2, 2, 304.8, 609.6, 3.048, {{7, -9999}, {-3, 16777216}});
  grid.fromFeet = true;  // the header file carries feet
  WritefltI4(grid, dir_ / "i4");
  ASSERT_EQ(grid.status, 0);
  SeenRaster seen;
  ASSERT_TRUE(See(dir_ / "i4.flt", seen));
  const double feet = 3.2808399200439453;
  ExpectGeometry(seen, 2, 2, 304.8 * feet, 609.6 * feet, 3.048 * feet);
  EXPECT_EQ(seen.nodata, -9999.0);
  EXPECT_EQ(seen.values, (std::vector<double>{7, -9999, -3, 16777216}));
}

TEST_F(GdalInteropTest, IntegerRasterGeometryAndNodata) {
  I4Grid_type grid;
  MakeGrid<int32_t>(grid, 3, 2, 100.0, 200.0, 5.0, {{1, 2, 3}, {-9999, 5, 6}});
  WriteIntI4(grid, dir_ / "i4");
  ASSERT_EQ(grid.status, 0);
  SeenRaster seen;
  ASSERT_TRUE(See(dir_ / "i4.int", seen));
  ExpectGeometry(seen, 3, 2, 100.0, 200.0, 5.0);
  EXPECT_EQ(seen.nodata, -9999.0);
  // The NBITS/PIXELTYPE lines tell GDAL the cells are signed 4-byte integers.
  EXPECT_EQ(seen.values, (std::vector<double>{1, 2, 3, -9999, 5, 6}));
}

TEST_F(GdalInteropTest, BilRasterOfClasses) {
  R4Grid_type grid;
  MakeGrid<float>(grid, 3, 2, 100.0, 200.0, 10.0, {{10.0f, 10.5f, 30.0f}, {30.5f, -9999.0f, 25.0f}});
  const std::vector<float> thresholds = {10.0f, 20.0f, 30.0f};
  Reclassify(grid, thresholds, dir_ / "classes");
  SeenRaster seen;
  ASSERT_TRUE(See(dir_ / "classes.bil", seen));
  ExpectGeometry(seen, 3, 2, 100.0, 200.0, 10.0);
  EXPECT_TRUE(seen.hasNodata);
  EXPECT_EQ(seen.nodata, 0.0);
  EXPECT_EQ(seen.values, (std::vector<double>{1, 2, 3, 0, 0, 3}));
}

TEST_F(GdalInteropTest, BilRasterOfSignedBytes) {
  I1Grid_type grid;
  MakeGrid<int8_t>(grid, 3, 2, -50.0, -20.0, 2.5, {{1, -2, 127}, {-128, 0, 5}});
  writeBIL(grid, dir_ / "bytes");
  SeenRaster seen;
  ASSERT_TRUE(See(dir_ / "bytes.bil", seen));
  ExpectGeometry(seen, 3, 2, -50.0, -20.0, 2.5);
  // Known difference: GDAL before 3.7 has no signed 8-bit type and shows a
  // negative byte v as v + 256; later versions show it as written.
  const std::vector<int> expected = {1, -2, 127, -128, 0, 5};
  ASSERT_EQ(seen.values.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((static_cast<int>(seen.values[i]) + 256) % 256, (expected[i] + 256) % 256) << i;
  }
}

// A rewrite at other dimensions that fails on a full disk (the new header
// would fit, its body does not) leaves the earlier raster as GDAL opened it.
TEST_F(GdalInteropTest, FailedBilRewriteLeavesTheEarlierRaster) {
  I1Grid_type grid;
  MakeGrid<int8_t>(grid, 3, 2, -50.0, -20.0, 2.5, {{1, 2, 3}, {4, 0, 5}});
  writeBIL(grid, dir_ / "bytes");
  ASSERT_EQ(grid.status, 0);
  I1Grid_type larger;
  CreateGrid(larger, {.ncols = 30, .nrows = 20, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  {
    testing_support::FileSizeLimit full(400);
    writeBIL(larger, dir_ / "bytes");
  }
  EXPECT_EQ(larger.status, -1);
  SeenRaster seen;
  ASSERT_TRUE(See(dir_ / "bytes.bil", seen));
  ExpectGeometry(seen, 3, 2, -50.0, -20.0, 2.5);
  EXPECT_EQ(seen.values, (std::vector<double>{1, 2, 3, 4, 0, 5}));
}

TEST_F(GdalInteropTest, IdrisiRasterOfFlowDirections) {
  I2Grid_type grid;
  MakeGrid<int16_t>(grid, 4, 3, 100.0, 200.0, 10.0,
                    {{1, 2, 4, 8}, {16, 32, 64, 128}, {-1, 1, 2, 4}});
  WriterstI2(grid, dir_ / "d8");
  ASSERT_EQ(grid.status, 0);
  SeenRaster seen;
  ASSERT_TRUE(See(dir_ / "d8.rst", seen));
  EXPECT_NE(seen.info.find("Type=Int16"), std::string::npos) << seen.info;
  ExpectGeometry(seen, 4, 3, 100.0, 200.0, 10.0);
  EXPECT_TRUE(seen.hasNodata);
  EXPECT_EQ(seen.nodata, -1.0);
  EXPECT_EQ(seen.values, (std::vector<double>{1, 2, 4, 8, 16, 32, 64, 128, -1, 1, 2, 4}));
}

// An arc-second grid (a one-degree tile's cells, its corner half a cell off
// the degree) in each header layout: GDAL finds the corner and cell size the
// grid holds, not ones rounded to the layout's decimals (five in an .int
// header, three in an IDRISI documentation file, which would move the cells
// by a good part of their width).
TEST_F(GdalInteropTest, ArcSecondGridsKeepTheirGeometryInEveryHeader) {
  const double cell = 1.0 / 3600, x0 = -123.0 - cell / 2, y0 = 45.0 - cell / 2;
  R4Grid_type r4;
  MakeGrid<float>(r4, 3, 2, x0, y0, cell, {{1, 2, 3}, {4, 5, 6}});
  WritefltR4(r4, dir_ / "arc");
  I4Grid_type i4;
  MakeGrid<int32_t>(i4, 3, 2, x0, y0, cell, {{1, 2, 3}, {4, 5, 6}});
  WriteIntI4(i4, dir_ / "arc_i4");
  I2Grid_type i2;
  MakeGrid<int16_t>(i2, 3, 2, x0, y0, cell, {{1, 2, 4}, {8, 16, 32}});
  WriterstI2(i2, dir_ / "arc_d8");
  ASSERT_EQ(r4.status + i4.status + i2.status, 0);
  for (const char* raster : {"arc.flt", "arc_i4.int", "arc_d8.rst"}) {
    SCOPED_TRACE(raster);
    SeenRaster seen;
    ASSERT_TRUE(See(dir_ / raster, seen));
    EXPECT_EQ(seen.ncols, 3);
    EXPECT_EQ(seen.nrows, 2);
    EXPECT_NEAR(seen.x0, x0, 1e-9);
    EXPECT_NEAR(seen.y0, y0, 1e-9);
    EXPECT_NEAR(seen.cellsize, cell, 1e-11);
  }
}

// A big-endian body, declared as GDAL declares it ("BYTEORDER M") or with the
// long spelling: GDAL and this system read the same values from it.
TEST_F(GdalInteropTest, BigEndianBodiesReadAsGdalReadsThem) {
  const std::vector<float> values = {1.5f, -2.25f, 3e9f, -9999.0f, 0.1f, 7.0f};
  std::string body = test_support::LittleEndianBytes(values);
  for (size_t at = 0; at < body.size(); at += 4) std::reverse(body.begin() + at, body.begin() + at + 4);
  for (const char* line : {"BYTEORDER      M", "byteorder     MSBFIRST"}) {
    SCOPED_TRACE(line);
    test_support::WriteFile(dir_ / "big.flt", body);
    test_support::WriteFile(dir_ / "big.hdr",
                            "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                            "NODATA_value -9999\n" + std::string(line) + "\n");
    SeenRaster seen;
    ASSERT_TRUE(See(dir_ / "big.flt", seen));
    R4Grid_type read;
    ReadGrid(read, dir_ / "big");
    ASSERT_EQ(read.status, 0);
    std::vector<float> ours = ExtractR4row(read, 1);
    const std::vector<float> second = ExtractR4row(read, 2);
    ours.insert(ours.end(), second.begin(), second.end());
    ASSERT_EQ(seen.values.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(static_cast<float>(seen.values[i]), ours[i]) << i;
      EXPECT_EQ(ours[i], values[i]) << i;
    }
  }
}

// GDAL's one-line WKT of EPSG:4979 is over 4096 characters: carried through a
// read and a write whole, GDAL still finds EPSG:4979 in the output's .prj
// (cut at 4096 characters it fails to load it).
TEST_F(GdalInteropTest, LongOneLineProjectionSurvivesAReadAndAWrite) {
  const std::string out = dir_ / "tool.out", err = dir_ / "tool.err";
  ASSERT_EQ(RunTool({"gdalsrsinfo", "-o", "wkt2", "--single-line", "EPSG:4979"}, out, err), 0)
      << ReadFile(err);
  const std::string wkt = ReadFile(out);
  ASSERT_GT(wkt.size(), 4096u);
  R4Grid_type grid;
  MakeGrid<float>(grid, 2, 2, -123.0, 45.0, 0.001, {{1, 2}, {3, 4}});
  WritefltR4(grid, dir_ / "in");
  ASSERT_EQ(grid.status, 0);
  test_support::WriteFile(dir_ / "in.prj", wkt);
  R4Grid_type read;
  ReadGrid(read, dir_ / "in");
  ASSERT_EQ(read.status, 0);
  WritefltR4(read, dir_ / "copy");
  ASSERT_EQ(read.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "copy.prj"), ReadFile(dir_ / "in.prj"));
  ASSERT_EQ(RunTool({"gdalsrsinfo", "-e", dir_ / "copy.prj"}, out, err), 0) << ReadFile(err);
  EXPECT_NE(ReadFile(out).find("EPSG:4979"), std::string::npos) << ReadFile(out);
}

// Two tiles cut by GDAL from a raster of a cell size that is not a round
// number (brought into .flt form by the README's recipe) carry GDAL's
// round-off in their corners: the east tile's last column lies a few 1e-11
// beyond the raster's xmax. Mosaicked on the raster they were cut from, every
// cell comes back in its place.
TEST_F(GdalInteropTest, TilesCutByGdalMosaicBackIntoTheirRaster) {
  constexpr int kCols = 40, kRows = 33;
  std::vector<std::vector<float>> rows(kRows);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) rows[r].push_back(static_cast<float>(100 * (c + 1) + r + 1));
  }
  R4Grid_type whole;
  MakeGrid<float>(whole, kCols, kRows, 500012.5, 4100000.25, 30.0000001, rows);
  WritefltR4(whole, dir_ / "whole");
  ASSERT_EQ(whole.status, 0);
  const std::string out = dir_ / "tool.out", err = dir_ / "tool.err";
  for (const auto& [tile, window] : {std::pair<std::string, std::string>{"west", "0 0 20 33"},
                                     std::pair<std::string, std::string>{"east", "20 0 20 33"}}) {
    const std::string recipe =
        "gdal_translate -q -of EHdr -ot Float32 -srcwin " + window + " whole.flt " + tile +
        ".flt && gdal_translate -q -of AAIGrid -ot Float32 -srcwin " + window + " whole.flt " +
        tile + ".asc && grep -i '^[a-z]' " + tile + ".asc > " + tile + ".hdr && rm " + tile +
        ".asc";
    ASSERT_EQ(RunTool({"sh", "-c", "cd '" + dir_.path() + "' && " + recipe}, out, err), 0)
        << ReadFile(err);
  }
  Grid_header tmpl;
  ReadHeader(tmpl, dir_ / "whole");
  ASSERT_EQ(tmpl.status, 0);
  R4Grid_type mosaic = MosaicR4({dir_ / "west", dir_ / "east"}, {.templateHeader = &tmpl});
  ASSERT_EQ(mosaic.status, 0);
  for (int r = 1; r <= kRows; ++r) {
    EXPECT_EQ(ExtractR4row(mosaic, r), rows[r - 1]) << "row " << r;
  }
}

}  // namespace
}  // namespace stormreach
