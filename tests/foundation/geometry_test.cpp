#include "foundation/geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace stormreach {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(Geometry, AxialAngleDiffIsTheAngleBetweenLines) {
  EXPECT_FLOAT_EQ(AxialAngleDiff(0.1f, 3.0f), 3.1415927f - 2.9f);
  EXPECT_FLOAT_EQ(AxialAngleDiff(3.0f, 0.1f), 3.1415927f - 2.9f);
  EXPECT_EQ(AxialAngleDiff(1.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(AxialAngleDiff(0.2f, 0.5f), 0.3f);
}

TEST(Geometry, RotationsTurnPointsAsStated) {
  std::array<double, 4> m{};
  RotationMatrix2(m, kPi / 2);
  double x = 1.0, y = 0.0;
  Rotate2(m, x, y);
  EXPECT_NEAR(x, 0.0, 1e-15);
  EXPECT_NEAR(y, -1.0, 1e-15);
  x = 0.0;
  y = 1.0;
  Rotate2(m, x, y);
  EXPECT_NEAR(x, 1.0, 1e-15);
  EXPECT_NEAR(y, 0.0, 1e-15);

  std::array<double, 9> R{};
  for (const double a : {0.3, 2.0, 4.0, 5.5}) {
    RotationMatrix3(R, a, 0.0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], i % 4 == 0 ? 1.0 : 0.0, 1e-15) << a << " " << i;
  }
  // The axis for a in each quadrant, read back as the vector the rotation
  // keeps; a half turn about it reverses every vector across it.
  struct Case {
    double a, ux, uy;
  };
  const Case cases[] = {{0.5, std::sin(0.5), -std::cos(0.5)},
                        {2.0, -std::sin(2.0), std::cos(2.0)},
                        {4.0, std::sin(4.0), -std::cos(4.0)},
                        {5.0, -std::sin(5.0), std::cos(5.0)}};
  for (const Case& c : cases) {
    RotationMatrix3(R, c.a, kPi);
    std::array<double, 3> axis = {c.ux, c.uy, 0.0};
    Rotate3(R, axis);
    EXPECT_NEAR(axis[0], c.ux, 1e-12) << c.a;
    EXPECT_NEAR(axis[1], c.uy, 1e-12) << c.a;
    std::array<double, 3> up = {0.0, 0.0, 2.0};
    Rotate3(R, up);
    EXPECT_NEAR(up[2], -2.0, 1e-12) << c.a;
  }
  RotationMatrix3(R, 0.0, kPi / 2);  // a quarter turn about (0, -1, 0) takes up to -x
  std::array<double, 3> v = {0.0, 0.0, 1.0};
  Rotate3(R, v);
  EXPECT_NEAR(v[0], -1.0, 1e-15);
  EXPECT_NEAR(v[1], 0.0, 1e-15);
  EXPECT_NEAR(v[2], 0.0, 1e-15);
}

TEST(Geometry, ProfileZenithNadir) {
  // Thirty points eastward, one metre apart.
  std::vector<double> dx(30), dy(30, 0.0), dz(30, 0.0);
  for (int i = 0; i < 30; ++i) dx[i] = i + 1.0;
  double zenith = 0.0, nadir = 0.0;
  EXPECT_DOUBLE_EQ(ProfileZenithNadir(1, 30, dx, dy, dz, zenith, nadir), kPi / 2);
  EXPECT_DOUBLE_EQ(zenith, kPi / 2);
  EXPECT_DOUBLE_EQ(nadir, kPi / 2);

  // The stride is 3, so points 1, 4, 7, ..., 28 are the coarse samples. Points
  // 7 and 19 are the coarse extremes; the scan within one stride of them finds
  // the true ones beside them.
  dz[6] = 0.7;    // point 7: tangent 0.1
  dz[7] = 8.0;    // point 8: tangent 1 -> zenith pi/4
  dz[18] = -1.9;  // point 19: tangent -0.1
  dz[19] = -20;   // point 20: tangent -1 -> nadir pi/4
  ProfileZenithNadir(1, 30, dx, dy, dz, zenith, nadir);
  EXPECT_DOUBLE_EQ(zenith, kPi / 4);
  EXPECT_DOUBLE_EQ(nadir, kPi / 4);

  // Points straight above or below the viewpoint (the first, the last, and
  // one in a local scan) have no elevation angle and are passed over;
  // counted, they would give a zenith or a nadir of 0.
  dx[0] = 0.0;
  dz[0] = 5.0;
  dx[29] = 0.0;
  dz[29] = -4.0;
  dx[8] = 0.0;
  dz[8] = 3.0;
  ProfileZenithNadir(1, 30, dx, dy, dz, zenith, nadir);
  EXPECT_DOUBLE_EQ(zenith, kPi / 4);
  EXPECT_DOUBLE_EQ(nadir, kPi / 4);
  EXPECT_FALSE(std::isnan(zenith) || std::isnan(nadir));
}

TEST(Geometry, BracketR4FindsTheInterval) {
  const std::vector<float> table = {1, 2, 4, 8};
  struct Case {
    float x;
    int32_t k;
  };
  const Case cases[] = {{0.5f, 0}, {1.0f, 1}, {3.0f, 2}, {4.0f, 3}, {8.0f, 3}, {9.0f, 4}};
  for (const Case& c : cases) EXPECT_EQ(BracketR4(4, c.x, table), c.k) << c.x;
  // One entry: below, equal (the search must end), above.
  const std::vector<float> one = {5.0f};
  EXPECT_EQ(BracketR4(1, 4.0f, one), 0);
  EXPECT_EQ(BracketR4(1, 5.0f, one), 1);
  EXPECT_EQ(BracketR4(1, 6.0f, one), 1);
  EXPECT_EQ(BracketR4(0, 6.0f, {}), 0);
}

}  // namespace
}  // namespace stormreach
