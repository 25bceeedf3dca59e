/*
 * Tests CategoricalAccumulator, which gives each cell one count per category of the cells draining
 * through it, the cell itself included. A class grid and a map from class value to category go in;
 * the vectors come out in a CategoryArray or a binary file, and failure shows as status -1 on the
 * DEM plus a printed report. The fixture tests use a row of five cells small enough to work out by
 * hand, or borrow its map and scratch folder. The two tests at the end use larger grids and check
 * against weighted runs and against known totals. Tests that change the process-wide memory or
 * file-size limit put it back before they check results.
 */
#include "dem/accumulation/categorical_accumulation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../../grid/grid_test_support.h"
#include "../dem_test_support.h"
#include "dem/accumulation/weighted_accumulation.h"
#include "weighted_test_support.h"

namespace stormreach {
namespace {

using accumulation_test::CodeAzimuth;
using accumulation_test::FillOnDem;
using accumulation_test::SerpentineCodes;
using accumulation_test::SetDemHeader;
using grid_test::ScratchFolder;
using grid_test::ScreenOutput;

using dem_test::kEast;

// Reads raw floats until a read comes up short. A missing file therefore gives an empty vector,
// which fails a comparison with the expected values instead of stopping the test.
std::vector<float> ReadFloats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> values;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
  return values;
}

// Five cells in a row, each flowing east into the next; classes 5, 4, 3, 0
// and 3, the last cell without a flow angle. Classes 3..6 map to categories
// 1, 1, 2, 3 (class 6 unused, N = 3).
class CategoricalRow : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDemHeader(dem_, 5, 1);
    FillOnDem(dem_.aspect, dem_, {kEast, kEast, kEast, kEast, -1.0f});
    FillOnDem(classes_, dem_, {5, 4, 3, 0, 3});
  }
  // A test that returns early from an ASSERT could leave the memory limit at 0, so it is lifted
  // here as well, before the next test creates its grids.
  void TearDown() override { SetGridMemoryLimit(); }
  // Uses the fixture's map for classes 3..6; the outcome is left in dem_.status.
  void Run(const CategoricalAccumulatorOptions& options) {
    CategoricalAccumulator(dem_, classes_, 3, 6, map_, options);
  }
  // Class 5 (category 2) passes into category 1 cells; class 0 counts
  // nowhere but passes on; the cell without a flow angle keeps zeros.
  const std::vector<float> expected_{0, 1, 0, 1, 1, 0, 2, 1, 0, 2, 1, 0, 0, 0, 0};
  DEM_type dem_;
  I4Grid_type classes_;
  // Indexed by class value minus the first class: class 5 takes map_[5 - 3] = 2.
  const std::vector<int32_t> map_{1, 1, 2, 3};
  ScratchFolder folder_;
};

// The same vectors must come out whichever output is asked for, and a file request leaves the
// array unallocated even when both are given.
TEST_F(CategoricalRow, ArrayFileAndFallbackHoldTheSameVectors) {
  struct Mode {
    const char* name;
    bool withArray, withFile, memoryShort;
  };
  const Mode modes[] = {
      {"array", true, false, false},
      {"array and file", true, true, false},
      {"file", false, true, false},
      {"array falls back to the file", true, true, true},
  };
  for (const Mode& mode : modes) {
    const std::string path = folder_.path() + "/cat.bin";
    // Removes the file of the previous mode, so that a run that writes nothing cannot pass on old
    // content.
    std::filesystem::remove(path);
    // A limit of 0 leaves no room for the array, which forces the fallback; nullopt sets no limit.
    SetGridMemoryLimit(mode.memoryShort ? std::optional<int64_t>(0) : std::nullopt);
    CategoryArray cat;
    // The two trailing blanks must be dropped from the name, because the file is read back from
    // the path without them.
    Run({.outfile = mode.withFile ? std::optional<std::string>(path + "  ") : std::nullopt,
         .catAccum = mode.withArray ? &cat : nullptr});
    SetGridMemoryLimit();
    ASSERT_EQ(dem_.status, 0) << mode.name;
    if (mode.withFile) {
      EXPECT_EQ(ReadFloats(path), expected_) << mode.name;
      EXPECT_FALSE(cat.allocated()) << mode.name;
    } else {
      ASSERT_TRUE(cat.allocated());
      std::vector<float> got;
      // Collects cell by cell with the category running fastest, the order of the values in the
      // file, so one expected vector serves both outputs.
      for (int32_t c = 1; c <= 5; ++c) {
        for (int32_t m = 1; m <= 3; ++m) got.push_back(cat.at(c, 1, m));
      }
      EXPECT_EQ(got, expected_);
    }
  }
}

// Each case must set status -1, name the offending value or argument, and leave no file behind.
TEST_F(CategoricalRow, InputBreakingTheClassMapIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::vector<int32_t> classes;
    std::vector<int32_t> map;
    int32_t first, last;
    const char* report;
  };
  // The bounds 3..6 call for 6 - 3 + 1 = 4 map entries, so a map of two is too short. Class 4
  // reads entry 4 - 3 = 1, which is the 0 in the third case. The last case uses only class 0, so
  // that no class value can be refused before the empty map is.
  const Case cases[] = {
      {"class above the map", {5, 4, 7, 0, 3}, {1, 1, 2, 3}, 3, 6,
       "Class value outside firstValue..lastValue: 7"},
      {"class below the map", {5, 2, 3, 0, 3}, {1, 1, 2, 3}, 3, 6,
       "Class value outside firstValue..lastValue: 2"},
      {"category 0 for a used class", {5, 4, 3, 0, 3}, {1, 0, 2, 3}, 3, 6,
       "classMap gives no category of 1 or more for class value 4"},
      {"map shorter than its bounds", {5, 4, 3, 0, 3}, {1, 1}, 3, 6,
       "classMap must hold one category for each class value firstValue..lastValue"},
      {"no category at all", {0, 0, 0, 0, 0}, {0, 0, 0, 0}, 3, 6,
       "classMap holds no category of 1 or more"},
  };
  const std::string path = folder_.path() + "/refused.bin";
  for (const Case& c : cases) {
    FillOnDem(classes_, dem_, c.classes);
    const std::string out = ScreenOutput(
        [&] { CategoricalAccumulator(dem_, classes_, c.first, c.last, c.map, {.outfile = path}); });
    EXPECT_EQ(dem_.status, -1) << c.name;
    EXPECT_NE(out.find(c.report), std::string::npos) << c.name << "\n" << out;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
  }
}

// Covers three failures: no output requested, an array that does not fit with no file to fall back
// on, and a file in a folder that does not exist.
TEST_F(CategoricalRow, MissingOutputsAndUnwritableFilesFailTheCall) {
  std::string out = ScreenOutput([&] { Run({}); });
  EXPECT_NE(out.find("Missing required argument outfile"), std::string::npos);
  EXPECT_EQ(dem_.status, -1);

  // With only the array requested, the shortage must produce two reports: the failed allocation
  // and the need for an outfile.
  SetGridMemoryLimit(0);
  CategoryArray cat;
  out = ScreenOutput([&] { Run({.catAccum = &cat}); });
  SetGridMemoryLimit();
  EXPECT_NE(out.find("Insufficient memory for catAccum"), std::string::npos);
  EXPECT_NE(out.find("Require outfile argument"), std::string::npos);

  out = ScreenOutput([&] { Run({.outfile = folder_.path() + "/no/such/folder/cat.bin"}); });
  EXPECT_NE(out.find("File could not be opened for write-access"), std::string::npos);
  EXPECT_EQ(dem_.status, -1);
}

TEST_F(CategoricalRow, AFailedRecordWriteFailsTheCallAndKeepsTheEarlierFile) {
  const std::string path = folder_.path() + "/cat.bin";
  { std::ofstream(path) << "earlier result"; }
  // 40 x 10 cells of 3 categories take 4800 bytes; writes beyond 4096 bytes
  // fail (EFBIG) while the limit holds.
  DEM_type dem;
  SetDemHeader(dem, 40, 10);
  CreateGrid(dem.aspect, {.gridTemplate = &dem, .initialValue = kEast});
  I4Grid_type classes;
  CreateGrid(classes, {.gridTemplate = &dem, .initialValue = 3.0f});
  struct rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process. Ignoring it lets the oversized write return an
  // error that the accumulator can report.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string out = ScreenOutput(
      [&] { CategoricalAccumulator(dem, classes, 3, 6, map_, {.outfile = path}); });
  // Restored before the checks, so that the limit does not apply to anything the test run itself
  // writes to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find("Error in writing to file"), std::string::npos) << out;
  std::ifstream in(path);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "earlier result");
  // Exactly one entry may remain in the folder: the earlier file, with no partial output beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(CategoricalRow, ReportsTheFileSizeOfNCategoriesPerCell) {
  DEM_type big;
  SetDemHeader(big, 1000, 1000);
  I4Grid_type classes;
  CreateGrid(classes, {.gridTemplate = &big, .initialValue = 0.0f});
  CreateGrid(big.aspect, {.gridTemplate = &big, .initialValue = -1.0f});
  // N is the highest category in the map, not its length: this single entry gives four values per
  // cell. 1000 x 1000 cells x 4 values x 4 bytes = 16,000,000 bytes, and divided by 2^30 that is
  // 0.0149 Gbytes.
  const std::vector<int32_t> map{4};
  const std::string line = ScreenOutput([&] {
    CategoricalAccumulator(big, classes, 1, 1, map, {.outfile = folder_.path() + "/size.bin"});
  });
  EXPECT_NE(line.find("output filesize (Gbytes): 0.149011611938477E-01"), std::string::npos)
      << line;
}

// Outside check: each category's vectors equal a weighted D-infinity
// accumulation of that category's indicator grid.
TEST(CategoricalAccumulation, EqualsOneIndicatorWeightedRunPerCategory) {
  const int32_t n = 50;
  DEM_type dem;
  SetDemHeader(dem, n, n);
  const std::vector<float> z = dem_test::NoisyCone(n, 7);
  FillOnDem(dem.elev, dem, z);
  std::vector<float> angles(z.size());
  std::vector<int32_t> classes(z.size());
  std::mt19937 random(3);
  for (int32_t r = 1; r <= n; ++r) {
    for (int32_t c = 1; c <= n; ++c) {
      const size_t i = static_cast<size_t>((r - 1) * n + c - 1);
      // Results below -1 are raised to -1, the value used here for a cell without a flow angle.
      angles[i] = std::max(dem.DinfAngle(c, r), -1.0f);
      classes[i] = static_cast<int32_t>(random() % 5);  // 0..4; 0 counts nowhere
    }
  }
  FillOnDem(dem.aspect, dem, angles);
  I4Grid_type classGrid;
  FillOnDem(classGrid, dem, classes);
  // Classes 2 and 4 share category 1, so the run must also merge classes, not just separate them.
  const std::vector<int32_t> map{2, 1, 3, 1};  // classes 1..4
  CategoryArray cat;
  CategoricalAccumulator(dem, classGrid, 1, 4, map, {.catAccum = &cat});
  ASSERT_EQ(dem.status, 0);
  ASSERT_EQ(cat.categories(), 3);

  for (int32_t m = 1; m <= 3; ++m) {
    std::vector<float> indicator(z.size());
    for (size_t i = 0; i < z.size(); ++i) {
      // The test for class 1 or more has to come first: class 0 would otherwise index the map at
      // -1.
      indicator[i] = classes[i] >= 1 && map[static_cast<size_t>(classes[i] - 1)] == m ? 1.0f : 0.0f;
    }
    R4Grid_type in, accum;
    FillOnDem(in, dem, indicator);
    accumulator(dem, {.ingrid = &in, .accum = &accum});
    ASSERT_EQ(accum.status, 0);
    for (int32_t r = 1; r <= n; ++r) {
      for (int32_t c = 1; c <= n; ++c) {
        // Cells without a flow angle keep zeros in the categorical result, so only cells with one
        // are compared.
        if (angles[static_cast<size_t>((r - 1) * n + c - 1)] < 0.0f) continue;
        const float want = ExtractR4ValueColRow(accum, c, r);
        // The tolerance is relative plus a small absolute part, which keeps it above zero where a
        // category has no cells upstream.
        ASSERT_NEAR(cat.at(c, r, m), want, 1e-5f * want + 1e-5f) << c << "," << r << " m " << m;
      }
    }
  }
}

// One flow path through 4 million cells, two categories: no recursion along it.
TEST(CategoricalAccumulation, SerpentineBasinOfMillionsOfCells) {
  const int32_t n = 2000;
  DEM_type dem;
  SetDemHeader(dem, n, n);
  const std::vector<int32_t> codes = SerpentineCodes(n, n);
  std::vector<float> angles(codes.size());
  std::vector<int32_t> classes(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    angles[i] = CodeAzimuth(codes[i]);
    // Every fourth cell in row order gets class 2, giving 1,000,000 cells of class 2 and 3,000,000
    // of class 1. The path's last cell has index 1999 x 2000 = 3,998,000, a multiple of 4, hence
    // class 2.
    classes[i] = i % 4 == 0 ? 2 : 1;
  }
  FillOnDem(dem.aspect, dem, angles);
  I4Grid_type classGrid;
  FillOnDem(classGrid, dem, classes);
  const std::vector<int32_t> map{1, 2};
  CategoryArray cat;
  CategoricalAccumulator(dem, classGrid, 1, 2, map, {.catAccum = &cat});
  ASSERT_EQ(dem.status, 0);
  // (2, n) collects every cell but the path's last one, (1, n), of class 2.
  EXPECT_EQ(cat.at(2, n, 1), 3000000.0f);
  // Exact comparison works because a float holds every whole number up to 2^24 = 16,777,216.
  EXPECT_EQ(cat.at(2, n, 2), 1000000.0f - 1.0f);
}

}  // namespace
}  // namespace stormreach
