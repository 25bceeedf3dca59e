#include "dem/accumulation/calibrate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "foundation/free_format.h"
#include "foundation/temp_folder.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "grid/io/raster_read.h"

namespace stormreach {
namespace {

using grid_test::ScreenOutput;
using test_support::ReadFile;
using test_support::TempFolder;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "threshold , density" of one table row.
std::pair<double, double> Row(const std::string& line) {
  const size_t comma = line.find(',');
  return {std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1))};
}

// DEM "c1": 4 x 2 cells of 10 m with its areas and gradients in memory; Smin
// 0.2, exponent 1, no specific area.
class CalibrateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFlowRunSettings();
    FlowRunSettingsType& s = FlowRunSettings();
    s.lowGradientUpperLimit = 0.2f;
    s.highGradientLowerLimit = 0.5f;
    s.slopeExponent = 1.0f;
    s.gradientLength = 15.0f;
    dem.SetGridHeader(4, 2, 0.0, 0.0, {.cellsize = 10.0});
    dem.path = folder.path() + "/";
    dem.demID = "c1";
  }
  void TearDown() override { ResetFlowRunSettings(); }
  void Load(const std::vector<float>& area, const std::vector<float>& grad) {
    grid_test::MakeGrid(dem.DA, 4, area);
    grid_test::MakeGrid(dem.grad, 4, grad);
  }
  std::vector<std::string> Table() { return Lines(ReadFile(folder / "areathreshold_c1.csv")); }

  TempFolder folder;
  DEM_type dem;
};

TEST_F(CalibrateRun, IndexRasterAndChannelDensitiesOfBothClasses) {
  // Index g * a * 100 m2: 10 (bin 10), 40 (bin 16), 1.1 (bin 0), 5e7 (bin 76,
  // beyond the table), 5e4 (bin 46), 30 (bin 14), none, 3e4 (bin 44). The
  // second cell's gradient equals Smin: gentle.
  Load({1, -2, 0.011f, 1e6f, 1000, 1, 1, 1000}, {0.1f, 0.2f, 1.0f, 0.5f, 0.5f, 0.3f, -1, 0.3f});
  Calibrate(dem);
  ASSERT_EQ(dem.status, 0);

  R4Grid_type index;
  ReadGrid(index, folder / "threshold_c1");
  ASSERT_EQ(index.status, 0);
  const float expected[] = {10, 40, 1.1f, 5e7f, 5e4f, 30, -9999, 3e4f};
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(ExtractR4ValueColRow(index, i % 4 + 1, i / 4 + 1), expected[i], 1e-5 * std::fabs(expected[i]));
  }

  const auto lines = Table();
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[0], " input path: " + folder.path() + "/");
  EXPECT_EQ(lines[1], " DEM ID    : c1");
  EXPECT_EQ(lines[2], " NOT using specific area");
  EXPECT_EQ(lines[3], " Smin: " + FreeFormat(0.2f));
  EXPECT_EQ(lines[6], " Accumulation length scale: " + FreeFormat(20.0f));  // two cells
  EXPECT_EQ(lines[7], " Gradient length scale: " + FreeFormat(15.0f));
  EXPECT_EQ(lines[9], " Slopes greater than smin");
  EXPECT_EQ(lines[10], " AREA,CHANNEL_DENSITY");
  // Steep class: 4 cells in the table, 4e-4 km2; rows from bin 46 to -10.
  const double steepFactor = 10.0 * 0.0012071068 / 4e-4;
  const size_t steepRows = 46 + 10 + 1;
  ASSERT_GE(lines.size(), 11 + steepRows + 3 + 1);
  const auto first = Row(lines[11]);
  EXPECT_NEAR(first.first, std::pow(10.0, 4.6), 0.05);
  EXPECT_NEAR(first.second, steepFactor, 1e-4);
  EXPECT_NEAR(Row(lines[11 + 2]).second, 2 * steepFactor, 1e-4);  // bin 44
  const auto last = Row(lines[11 + steepRows - 1]);
  EXPECT_NEAR(last.first, 0.1, 1e-7);
  EXPECT_NEAR(last.second, 4 * steepFactor, 1e-3);
  size_t at = 11 + steepRows;
  EXPECT_EQ(lines[at], "");
  EXPECT_EQ(lines[at + 1], " Slopes less than smin");
  // Gentle class: 2 cells; rows from bin 16 to -10.
  const double gentleFactor = 10.0 * 0.001207106886024073 / 2e-4;
  ASSERT_EQ(lines.size(), at + 3 + 27);
  EXPECT_NEAR(Row(lines[at + 3]).second, gentleFactor, 1e-4);
  EXPECT_NEAR(Row(lines[at + 3 + 6]).second, 2 * gentleFactor, 1e-4);  // bin 10
  for (size_t i = at + 4; i < lines.size(); ++i) {
    EXPECT_GE(Row(lines[i]).second, Row(lines[i - 1]).second) << "densities never fall";
  }
  // The printed densities are count x factor, the factor formed first (single
  // precision for the steep class, double for the gentle one); forming
  // count x cellsize x constant / area instead moves the last digit here.
  const auto density = [](const std::string& line) { return TrimRight(line.substr(line.find(',') + 1)); };
  const float steepF = 10.0f * 0.0012071068f / (4.0f * 100.0f / 1e6f);
  const float gentleF = static_cast<float>(10.0 * 0.001207106886024073 /
                                           static_cast<double>(2.0f * 100.0f / 1e6f));
  EXPECT_EQ(density(lines[11 + 46 - 14]), TrimRight(FreeFormat(3.0f * steepF)));  // bin 14
  EXPECT_EQ(density(lines[11 + 46 + 10]), TrimRight(FreeFormat(4.0f * steepF)));  // bin -10
  EXPECT_EQ(density(lines[at + 3]), TrimRight(FreeFormat(1.0f * gentleF)));      // bin 16
  EXPECT_EQ(density(lines.back()), TrimRight(FreeFormat(2.0f * gentleF)));       // bin -10
}

TEST_F(CalibrateRun, SpecificAreaAndAnEmptyClass) {
  FlowRunSettingsType& s = FlowRunSettings();
  s.useSpecificArea = true;
  Load({4, 4, 4, 4, 4, 4, 4, 4}, std::vector<float>(8, 0.1f));
  // Contour lengths of 0 count as one cell width: 4 cells x 10 m / 1 = 40 m.
  grid_test::MakeGrid(dem.bcon, 4, std::vector<float>{2, 0, 2, 2, 2, 2, 2, 2});
  Calibrate(dem);
  ASSERT_EQ(dem.status, 0);
  const auto lines = Table();
  EXPECT_EQ(lines[2], " Using specific area");
  EXPECT_EQ(lines[11], "  No DEM cells had a slope greater than " + FreeFormat(0.2f));
  // Indices 0.1 x 20 = 2 (bin 3) for seven cells, 4 (bin 6) for one.
  const double factor = 10.0 * 0.001207106886024073 / 8e-4;
  EXPECT_NEAR(Row(lines[15]).first, std::pow(10.0, 0.6), 1e-5);
  EXPECT_NEAR(Row(lines[15]).second, factor, 1e-4);
  EXPECT_NEAR(Row(lines[18]).second, 8 * factor, 1e-4);
}

TEST_F(CalibrateRun, AnIndexRasterThatWouldReplaceAnInputIsRefusedButTheTableIsWritten) {
  Load({1, 1, 1, 1, 1, 1, 1, 1}, std::vector<float>(8, 0.5f));
  dem.demFile = folder / "threshold_c1";
  const std::string out = ScreenOutput([&] { Calibrate(dem); });
  EXPECT_EQ(dem.status, 0);
  EXPECT_NE(out.find("Output would overwrite the DEM raster "), std::string::npos) << out;
  EXPECT_FALSE(test_support::FileExists(folder / "threshold_c1.flt"));
  EXPECT_FALSE(Table().empty());
}

}  // namespace
}  // namespace stormreach
