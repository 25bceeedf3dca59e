#include "grid/ops/grid_statistics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "grid/grid_test_support.h"
#include "grid/ops/grid_extremes.h"
#include "grid/ops/ops_test_support.h"

namespace stormreach {
namespace {

using grid_test::MakeGrid;
using ::testing::ElementsAre;

using grid_test::kNd;
using grid_test::kNaN;

class GridStatisticsTest : public grid_test::InMemoryAndOnDiskTest {
 protected:
  std::vector<float> Quantiles(R4Grid_type& grid, const std::vector<float>& fractions,
                               const QuantileR4Options& options = {}) {
    std::vector<float> values(fractions.size(), 12345.0f);
    quantileR4(grid, fractions, values, options);
    return values;
  }
};

TEST_P(GridStatisticsTest, CountAndMeanOfTheDataCells) {
  R4Grid_type grid;
  MakeGrid<float>(grid, 2, {kNd, 0.0f, 5.0f, kNaN}, onDisk());
  EXPECT_EQ(CountDataR4(grid), 3);
  if (onDisk()) {
    EXPECT_TRUE(grid.rowAccess());
  }

  R4Grid_type four;
  MakeGrid<float>(four, 3, {1.0f, kNd, 2.0f, 3.0f, 4.0f, kNd}, onDisk());
  float mean = 0.0f;
  float variance = 0.0f;
  float stdDev = 0.0f;
  meanR4(four, mean, {.variance = &variance, .stdDev = &stdDev});
  EXPECT_EQ(mean, 2.5f);
  EXPECT_EQ(variance, 1.25f);
  EXPECT_EQ(stdDev, std::sqrt(1.25f));

  // No data cells: 0 / 0, NaN in every output, never a value like -9999
  // that a grid could hold.
  R4Grid_type empty;
  MakeGrid<float>(empty, 2, {kNd, kNd}, onDisk());
  meanR4(empty, mean, {.variance = &variance, .stdDev = &stdDev});
  EXPECT_TRUE(std::isnan(mean));
  EXPECT_TRUE(std::isnan(variance));
  EXPECT_TRUE(std::isnan(stdDev));
}

// The ten data values 1..10, out of order, among nodata cells.
std::vector<float> OneToTen() {
  return {7.0f, kNd, 3.0f, 10.0f, 1.0f, 9.0f, kNd, 2.0f, 8.0f, 4.0f, 6.0f, 5.0f};
}

TEST_P(GridStatisticsTest, ExactQuantilesBySorting) {
  // On disk every grid lives in a scratch file; the sorted values are a
  // working array held in memory all the same, so the quantiles stay exact.
  const grid_test::AllGridsOnDiskScope scope(onDisk());
  R4Grid_type grid;
  MakeGrid<float>(grid, 4, OneToTen(), onDisk());
  std::vector<float> bins = {1.0f};
  std::vector<float> cumulative = {1.0f};
  // Positions below 2 give the smallest value, at or past m the largest.
  EXPECT_THAT(Quantiles(grid, {0.5f, 0.25f, 0.05f, 0.15f, 0.95f, 1.0f, 1.2f, -0.3f},
                        {.bins = &bins, .cumulative = &cumulative}),
              ElementsAre(5.0f, 2.5f, 1.0f, 1.0f, 9.5f, 10.0f, 10.0f, 1.0f));
  EXPECT_TRUE(bins.empty());
  EXPECT_TRUE(cumulative.empty());
  // minValue 3 counts 4..10 only (m = 7): position 3.5 -> 6.5.
  EXPECT_THAT(Quantiles(grid, {0.5f}, {.minValue = 3.0f}), ElementsAre(6.5f));

  // A NaN cell is data; it sorts after every number.
  R4Grid_type withNaN;
  MakeGrid<float>(withNaN, 5, {4.0f, kNaN, 2.0f, 1.0f, 3.0f}, onDisk());
  const std::vector<float> nanQuantiles = Quantiles(withNaN, {0.5f, 1.0f});
  EXPECT_EQ(nanQuantiles[0], 2.5f);
  EXPECT_TRUE(std::isnan(nanQuantiles[1]));
}

// Few fractions take a selection per value, many one full sort: both must
// give what a sort of the same values gives.
TEST_P(GridStatisticsTest, SelectionAndFullSortAgree) {
  std::mt19937 random(20261217);
  std::uniform_real_distribution<float> height(-50.0f, 900.0f);
  std::vector<float> cells(40 * 25);
  for (float& v : cells) v = random() % 17 == 0 ? kNd : height(random);
  R4Grid_type grid;
  MakeGrid<float>(grid, 40, cells, onDisk());
  std::vector<float> fractions;
  for (int i = 0; i <= 100; ++i) fractions.push_back(static_cast<float>(i) / 100.0f);
  const std::vector<float> together = Quantiles(grid, fractions);
  for (size_t i = 0; i < fractions.size(); ++i) {
    EXPECT_EQ(Quantiles(grid, {fractions[i]})[0], together[i]) << fractions[i];
  }
}

TEST_P(GridStatisticsTest, QuantilesFromAHistogram) {
  std::vector<float> cells;
  for (int i = 0; i <= 100; ++i) cells.push_back(static_cast<float>(100 - i));
  cells.push_back(kNd);
  R4Grid_type grid;
  MakeGrid<float>(grid, 6, cells, onDisk());
  std::vector<float> bins;
  std::vector<float> cumulative;
  const std::vector<float> values =
      Quantiles(grid, {1.0f, 0.5f, 0.0f}, {.nbins = 4, .bins = &bins, .cumulative = &cumulative});
  EXPECT_THAT(bins, ElementsAre(0.0f, 25.0f, 50.0f, 75.0f, 100.0f));
  // 25 cells in each of bins 0..3 (25 in bin 1, not 0), 100 alone in bin 4.
  EXPECT_THAT(cumulative, ElementsAre(25.0f / 101.0f, 50.0f / 101.0f, 75.0f / 101.0f,
                                      100.0f / 101.0f, 1.0f));
  EXPECT_EQ(values[0], 100.0f);  // the grid's maximum
  EXPECT_NEAR(values[1], 25.12f, 0.01f);  // just above the edge of the bin holding the median
  EXPECT_EQ(values[2], 0.0f);

  // No more bins than data cells.
  R4Grid_type ten;
  MakeGrid<float>(ten, 4, OneToTen(), onDisk());
  Quantiles(ten, {0.5f}, {.nbins = 1000, .bins = &bins, .cumulative = &cumulative});
  EXPECT_EQ(bins.size(), 11u);
  EXPECT_EQ(cumulative.back(), 1.0f);
  EXPECT_EQ(bins.front(), 1.0f);
}

// With no counted cell there is no quantile: -9999 in every entry, by either
// method, rather than a read past the data or a division by zero.
TEST_P(GridStatisticsTest, NoCountedCellsGiveNoValue) {
  R4Grid_type empty;
  MakeGrid<float>(empty, 2, {kNd, kNd}, onDisk());
  R4Grid_type low;
  MakeGrid<float>(low, 2, {1.0f, 2.0f}, onDisk());
  for (const bool histogram : {false, true}) {
    EXPECT_THAT(Quantiles(empty, {0.5f, 1.0f}, {.useHistogram = histogram}),
                ElementsAre(kNd, kNd));
    EXPECT_THAT(Quantiles(low, {0.5f}, {.useHistogram = histogram, .minValue = 5.0f}),
                ElementsAre(kNd));
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, GridStatisticsTest, ::testing::Bool(), grid_test::StorageName);

// ---- outside check: a realistic DEM against GDAL and a plain computation ----

// A 300 x 200 terrain at 10 m cells: a valley between two ridges, a cone,
// seeded roughness, a clipped corner of nodata and a few nodata pits.
std::vector<float> MakeTerrain(int32_t ncols, int32_t nrows) {
  std::mt19937 random(4242);
  std::normal_distribution<float> rough(0.0f, 1.5f);
  std::vector<float> z(static_cast<size_t>(ncols) * nrows);
  for (int32_t r = 0; r < nrows; ++r) {
    for (int32_t c = 0; c < ncols; ++c) {
      const double x = c * 10.0;
      const double y = r * 10.0;
      const double valley = 0.004 * std::pow(x - 1500.0 - 120.0 * std::sin(y / 300.0), 2.0) / 10.0;
      const double cone = 180.0 * std::max(0.0, 1.0 - std::hypot(x - 2300.0, y - 600.0) / 500.0);
      double h = 420.0 + 0.05 * y + valley + cone + 25.0 * std::sin(x / 170.0) * std::cos(y / 230.0);
      h += rough(random);
      z[static_cast<size_t>(r) * ncols + c] = c + r < 40 || (c * 7 + r * 13) % 997 == 0 ? kNd
                                                                                       : static_cast<float>(h);
    }
  }
  return z;
}

// Writes the cells as an EHdr float raster (little-endian, top row first).
void WriteFlt(const std::string& base, int32_t ncols, int32_t nrows, const std::vector<float>& z) {
  std::ofstream hdr(base + ".hdr");
  hdr << "ncols " << ncols << "\nnrows " << nrows << "\nxllcorner 0\nyllcorner 0\ncellsize 10\n"
      << "NODATA_value -9999\nbyteorder LSBFIRST\n";
  std::ofstream body(base + ".flt", std::ios::binary);
  body.write(reinterpret_cast<const char*>(z.data()),
             static_cast<std::streamsize>(z.size() * sizeof(float)));
}

// GDAL's view of the raster (Debian's python3-gdal): minimum, maximum, mean,
// standard deviation and the number of valid cells, then for each fraction q
// the range of the 1000-bucket histogram that holds the q m-th and the
// (q m + 1)-th smallest values.
std::vector<double> GdalStatistics(const std::string& folder, const std::string& raster,
                                   const std::vector<float>& fractions) {
  const std::string script = folder + "/gdal_stats.py";
  std::ofstream(script) << R"(import math, sys
from osgeo import gdal
dataset = gdal.Open(sys.argv[1])  # kept: the band lives only as long as it
band = dataset.GetRasterBand(1)
low, high, mean, std = band.ComputeStatistics(False)
n = 1000
counts = band.GetHistogram(low, high, n, 1, 0)
total = sum(counts)
print(repr(low), repr(high), repr(mean), repr(std), total)
width = (high - low) / n
def bucket(rank):
    seen = 0
    for i, c in enumerate(counts):
        seen += c
        if seen >= rank:
            return i
    return n - 1
for q in sys.argv[2:]:
    k = max(1, int(float(q) * total))
    print(repr(low + bucket(k) * width), repr(low + (bucket(min(k + 1, total)) + 1) * width))
)";
  std::string command = "/usr/bin/python3 '" + script + "' '" + raster + "'";
  for (const float q : fractions) command += " " + std::to_string(q);
  std::vector<double> numbers;
  FILE* out = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (out == nullptr) return numbers;
  double v = 0.0;
  while (std::fscanf(out, "%lf", &v) == 1) numbers.push_back(v);
  ::pclose(out);
  return numbers;
}

TEST(GridStatisticsOutsideCheck, RealisticDemAgreesWithGdalAndAPlainComputation) {
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'from osgeo import gdal' 2>/dev/null"), 0)
      << "python3-gdal is missing: scripts/install-deps.sh --with-test-tools installs it";
  grid_test::ScratchFolder folder;
  constexpr int32_t kCols = 300;
  constexpr int32_t kRows = 200;
  const std::vector<float> z = MakeTerrain(kCols, kRows);
  const std::string base = folder.path() + "/dem";
  WriteFlt(base, kCols, kRows, z);
  const std::vector<float> fractions = {0.1f, 0.25f, 0.5f, 0.9f, 0.99f};
  const std::vector<double> gdal = GdalStatistics(folder.path(), base + ".flt", fractions);
  ASSERT_EQ(gdal.size(), 5 + 2 * fractions.size());
  const double gdalMin = gdal[0], gdalMax = gdal[1], gdalMean = gdal[2], gdalStd = gdal[3];

  // The plain computation: the data cells in long double, sorted for quantiles.
  std::vector<float> data;
  for (const float v : z) {
    if (v != kNd) data.push_back(v);
  }
  std::sort(data.begin(), data.end());
  long double sum = 0.0L;
  for (const float v : data) sum += v;
  const double plainMean = static_cast<double>(sum / data.size());

  for (const bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk ? "on disk" : "in memory");
    R4Grid_type dem;
    MakeGrid<float>(dem, kCols, z, onDisk);
    const int64_t count = CountDataR4(dem);
    EXPECT_EQ(count, static_cast<int64_t>(data.size()));
    EXPECT_EQ(count, static_cast<int64_t>(gdal[4]));

    float low = 0.0f;
    float high = 0.0f;
    MinMaxR4(dem, low, high);
    EXPECT_EQ(low, static_cast<float>(gdalMin));
    EXPECT_EQ(high, static_cast<float>(gdalMax));

    float mean = 0.0f;
    float stdDev = 0.0f;
    meanR4(dem, mean, {.stdDev = &stdDev});
    EXPECT_NEAR(mean, gdalMean, 1e-6 * gdalMean);
    EXPECT_NEAR(mean, plainMean, 1e-6 * plainMean);
    EXPECT_NEAR(stdDev, gdalStd, 1e-5 * gdalStd);

    // Quantiles against the sorted cells (position x = q m, s(k) + f (s(k+1) -
    // s(k))) and within GDAL's histogram buckets of s(k) and s(k+1).
    std::vector<float> values(fractions.size());
    quantileR4(dem, fractions, values);
    std::vector<float> approximate(fractions.size());
    quantileR4(dem, fractions, approximate, {.useHistogram = true});
    for (size_t i = 0; i < fractions.size(); ++i) {
      const double x = static_cast<double>(fractions[i]) * data.size();
      const size_t k = static_cast<size_t>(x);
      const double plain = data[k - 1] + (x - k) * (data[k] - data[k - 1]);
      EXPECT_NEAR(values[i], plain, 1e-4 * plain) << fractions[i];
      EXPECT_GE(values[i], gdal[5 + 2 * i] - 1e-3) << fractions[i];
      EXPECT_LE(values[i], gdal[6 + 2 * i] + 1e-3) << fractions[i];
      // 10000 bins over the range: within a bin width or so.
      EXPECT_NEAR(approximate[i], plain, 2.0 * (high - low) / 10000.0) << fractions[i];
    }
  }
}

}  // namespace
}  // namespace stormreach
