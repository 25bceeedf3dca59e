// The filter's window weights and where its parameters come from: the call,
// the parameter file in the folder of the run, or the console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "build_info.h"
#include "foundation/temp_folder.h"
#include "grid/grid_test_support.h"
#include "grid/ops/wd_mean_filter.h"

namespace stormreach {
namespace {

using grid_test::ScreenOutput;

double Weight(int32_t i, int32_t j) {
  const FilterWindowArrays* a = FilterArrays();
  return a->areaWeight[a->at(i, j)];
}

// Each test starts without window arrays and runs in a fresh folder of its own,
// the folder in which the parameter file is looked for.
class FilterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseFilterArrays();
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    ReleaseFilterArrays();
  }
  static std::string ParameterFile() { return build_info::kFilterParameterFile; }

  test_support::TempFolder folder_;
  std::filesystem::path saved_;
};

// Radii in cells against the half-width and the weights the geometry gives:
// the edge neighbour at rc = 1 holds sqrt(3)/2 - 1/2 of its area, a cell whose
// four corners are inside weighs 1 although its centre is not 0.707 inside.
TEST_F(FilterWindowTest, AreaWeightsOfTheCircle) {
  struct Case {
    float radius;  // metres, on 10 m cells
    int32_t halfWidth;
    int32_t i, j;
    double weight;
  };
  const Case cases[] = {
      {10.0f, 1, 0, 0, 1.0},  {10.0f, 1, 1, 0, std::sqrt(3.0) / 2 - 0.5},
      {10.0f, 1, 1, 1, 0.0},  {15.0f, 2, 1, 0, 0.9142},
      {15.0f, 2, 1, 1, 0.4179}, {15.0f, 2, 2, 0, 0.0},
      {26.0f, 3, 2, 0, 1.0},  {26.0f, 3, 2, 1, 0.8521},
      {26.0f, 3, 3, 0, 0.0},  {0.0f, 1, 0, 0, 1.0},
      {0.0f, 1, 1, 0, 0.0},   {14.9f, 1, 1, 0, 0.9036},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " cell " << c.i << "," << c.j);
    ReleaseFilterArrays();
    int32_t n = 0;
    ScreenOutput([&] {
      Init_WD_mean(10.0, {.radius = c.radius, .halfWidthOut = &n, .alphaFit = 0, .alphaMean = 0});
    });
    EXPECT_EQ(n, c.halfWidth);
    ASSERT_NE(FilterArrays(), nullptr);
    // Every image of the cell under sign changes and swaps weighs the same.
    for (const auto& [i, j] : {std::pair{c.i, c.j}, {-c.i, c.j}, {c.i, -c.j}, {-c.i, -c.j},
                               {c.j, c.i}, {-c.j, -c.i}}) {
      EXPECT_NEAR(Weight(i, j), c.weight, 2e-4) << "image " << i << "," << j;
    }
  }
}

// The fit's per-cell terms are the weights times the offsets, zero outside.
TEST_F(FilterWindowTest, FitTermsFollowTheWeights) {
  ScreenOutput([] { Init_WD_mean(10.0, {.radius = 26.0f, .alphaFit = 0, .alphaMean = 0}); });
  const FilterWindowArrays& a = *FilterArrays();
  for (int32_t j = -3; j <= 3; ++j) {
    for (int32_t i = -3; i <= 3; ++i) {
      const size_t k = a.at(i, j);
      const bool within = i * i + j * j <= 2.6 * 2.6;
      const double w2 = a.areaWeight[k] * a.areaWeight[k];
      EXPECT_EQ(a.fitWeight[k], w2);
      EXPECT_EQ(a.offsetX[k], within ? i : 0);
      EXPECT_EQ(a.offsetY[k], within ? j : 0);
      EXPECT_DOUBLE_EQ(a.fitWeightXY[k], within ? w2 * i * j : 0.0);
      EXPECT_DOUBLE_EQ(a.fitWeightYY[k], within ? w2 * j * j : 0.0);
    }
  }
}

// A radius given as a 4-byte real is widened, so the echo shows its double value.
TEST_F(FilterWindowTest, EchoesTheParametersOnTheConsole) {
  const std::string out = ScreenOutput(
      [] { Init_WD_mean(10.0, {.radius = 12.3f, .alphaFit = 2, .alphaMean = 1}); });
  EXPECT_NE(out.find(" Radius:             12.3000001907349"), std::string::npos) << out;
  EXPECT_NE(out.find(" Alpha fit:                 2"), std::string::npos) << out;
  EXPECT_NE(out.find(" Alpha mean:                1"), std::string::npos) << out;
  EXPECT_EQ(FilterSettings().radius, static_cast<double>(12.3f));
}

// While arrays exist a new call is reported and the arrays, with the radius
// and half-width that describe them, stay; the caller learns that half-width.
TEST_F(FilterWindowTest, ExistingArraysStayWithTheirHalfWidth) {
  ScreenOutput([] { Init_WD_mean(10.0, {.radius = 30.0f, .alphaFit = 0, .alphaMean = 0}); });
  const FilterWindowArrays* before = FilterArrays();
  int32_t n = 0;
  const std::string out = ScreenOutput([&] {
    Init_WD_mean(10.0, {.radius = 80.0f, .halfWidthOut = &n, .alphaFit = 2, .alphaMean = 1});
  });
  EXPECT_NE(out.find("Unable to allocate memory for object"), std::string::npos) << out;
  EXPECT_NE(out.find("Global arrays"), std::string::npos) << out;
  EXPECT_EQ(n, 3);
  EXPECT_EQ(FilterArrays(), before);
  EXPECT_EQ(FilterArrays()->halfWidth, 3);
  EXPECT_EQ(FilterSettings().radius, 30.0);
  EXPECT_EQ(FilterSettings().alphaFit, 2);
}

// Without arguments the file of the run's folder is read, trailers and all.
TEST_F(FilterWindowTest, ReadsTheParameterFileOfTheRunFolder) {
  test_support::WriteFile(ParameterFile(),
                          "   25.0000000000000        , radius (m)\r\n"
                          "           2   , alpha fit\n           1   , alpha mean\n");
  int32_t n = 0;
  ScreenOutput([&] { Init_WD_mean(10.0, {.halfWidthOut = &n}); });
  EXPECT_EQ(FilterSettings().radius, 25.0);
  EXPECT_EQ(FilterSettings().alphaFit, 2);
  EXPECT_EQ(FilterSettings().alphaMean, 1);
  EXPECT_EQ(n, 3);  // 2.5 cells round up
}

// Without a file the console is asked; its answers are saved and read back.
TEST_F(FilterWindowTest, PromptsAndSavesWhenThereIsNoFile) {
  std::istringstream answers("40\n\n 3\n0, extra\n");
  std::streambuf* saved = std::cin.rdbuf(answers.rdbuf());
  const std::string out = ScreenOutput([] { Init_WD_mean(10.0); });
  std::cin.rdbuf(saved);
  EXPECT_NE(out.find("Radius: Alpha fit: Alpha mean: "), std::string::npos) << out;
  EXPECT_EQ(FilterSettings().radius, 40.0);
  EXPECT_EQ(FilterSettings().alphaFit, 3);
  EXPECT_EQ(FilterSettings().alphaMean, 0);

  ASSERT_TRUE(test_support::FileExists(ParameterFile()));
  ReleaseFilterArrays();
  std::istringstream none("");
  saved = std::cin.rdbuf(none.rdbuf());
  ScreenOutput([] { Init_WD_mean(10.0); });  // from the saved file: no prompt reads
  std::cin.rdbuf(saved);
  EXPECT_EQ(FilterSettings().radius, 40.0);
  EXPECT_EQ(FilterSettings().alphaFit, 3);
  EXPECT_EQ(FilterSettings().alphaMean, 0);
}

// Input that ends, or answers and file values that are not numbers, stop the
// run with a message (exit status 1) rather than asking forever.
TEST_F(FilterWindowTest, UnreadableParametersStopTheRun) {
  struct Case {
    const char* name;
    const char* fileText;  // null: no parameter file
    const char* console;
    const char* message;
  };
  const Case cases[] = {
      {"console ends", nullptr, "40\n2\n", "Console input ended before the filter parameters"},
      {"console not a number", nullptr, "forty\n", "Cannot read a number for Radius:"},
      {"file value not a number", " 40 , radius (m)\n two , alpha fit\n 0\n", "",
       "Error in reading file"},
      {"file too short", " 40 , radius (m)\n", "", "EOR or EOF encountered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ParameterFile());
    if (c.fileText != nullptr) test_support::WriteFile(ParameterFile(), c.fileText);
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the messages go to the screen
          std::istringstream console(c.console);
          std::cin.rdbuf(console.rdbuf());
          WriteMessage({.unit = 0, .toScreen = true});
          Init_WD_mean(10.0);
        },
        ::testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
}  // namespace stormreach
