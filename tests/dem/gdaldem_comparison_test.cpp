// Gradient and aspect at a length scale of one cell against an independent
// implementation: GDAL's gdaldem with the Zevenbergen-Thorne algorithm.
//
// What differs by design: gdaldem takes the slope from the four cardinal
// neighbours alone. Here, at L = cell size, the axis estimate uses the same
// four neighbours, but it is averaged with a diagonal estimate from samples
// on a circle of radius L (interpolated bilinearly between cells, not the
// diagonal cells at L times root 2), in gradient and in aspect. On smooth
// terrain the two agree closely; they are not identical.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dem/dem_test_support.h"
#include "dem/surface_metrics.h"
#include "foundation/temp_folder.h"
#include "grid/io/flt_write.h"

namespace stormreach {
namespace {

using dem_test::AngleGap;
using dem_test::kPi;
using dem_test::MakeSurface;

bool HaveGdaldem() { return std::system("command -v gdaldem > /dev/null 2>&1") == 0; }

// The 4-byte body of a raster that gdaldem wrote as EHdr (top row first).
std::vector<float> ReadBody(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

// Gentle realistic relief: three smooth hills on a tilted plain.
double Hills(double x, double y) {
  auto hill = [&](double cx, double cy, double height, double width) {
    const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return height * std::exp(-r2 / (2.0 * width * width));
  };
  return 200.0 + 0.02 * x - 0.01 * y + hill(250, 300, 80, 120) + hill(550, 500, 120, 160) +
         hill(400, 150, 40, 90);
}

TEST(GdaldemComparison, GradientAndAspectAgreeInTheInterior) {
  if (!HaveGdaldem()) GTEST_SKIP() << "gdaldem is not installed";
  test_support::TempFolder folder;
  constexpr int32_t n = 80;
  constexpr double cell = 10.0;
  R4Grid_type dem;
  MakeSurface(dem, n, n, cell, Hills);
  WritefltR4(dem, folder / "hills");
  ASSERT_EQ(dem.status, 0);

  const std::string dir = folder.path();
  for (const std::string product : {"slope", "aspect"}) {
    const std::string command = "gdaldem " + product + " -q -alg ZevenbergenThorne -of EHdr '" +
                                dir + "/hills.flt' '" + dir + "/" + product + ".bil'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::vector<float> slope = ReadBody(folder / "slope.bil");
  const std::vector<float> aspect = ReadBody(folder / "aspect.bil");
  ASSERT_EQ(slope.size(), static_cast<size_t>(n * n));
  ASSERT_EQ(aspect.size(), static_cast<size_t>(n * n));

  double worstSlope = 0.0, worstAspect = 0.0, sumSlope = 0.0;
  int compared = 0;
  for (int32_t row = 3; row <= n - 2; ++row) {
    for (int32_t col = 3; col <= n - 2; ++col) {
      float gradient = 0.0f, ours = 0.0f;
      SurfaceMetricsOptions o;
      o.col = col;
      o.row = row;
      o.gradient = &gradient;
      o.aspect = &ours;
      surfaceMetricsZTC(dem, static_cast<float>(cell), o);
      ASSERT_EQ(dem.status, 0);
      const size_t i = static_cast<size_t>((row - 1) * n + (col - 1));
      const double slopeGap = std::fabs(std::atan(gradient) * 180.0 / kPi - slope[i]);
      worstSlope = std::max(worstSlope, slopeGap);
      sumSlope += slopeGap;
      if (gradient > 0.02f) {  // aspect is only meaningful where the ground slopes
        const double gap = std::fabs(AngleGap(ours, aspect[i] * kPi / 180.0)) * 180.0 / kPi;
        worstAspect = std::max(worstAspect, gap);
      }
      ++compared;
    }
  }
  EXPECT_LT(worstSlope, 0.1) << "degrees";
  EXPECT_LT(sumSlope / compared, 0.03) << "degrees";
  EXPECT_LT(worstAspect, 1.5) << "degrees";
}

}  // namespace
}  // namespace stormreach
