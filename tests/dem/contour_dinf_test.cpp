#include "dem/contour_dinf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dem/dem_test_support.h"
#include "dem/dem_type.h"
#include "dem/surface_metrics.h"
#include "grid/cell_access.h"

namespace stormreach {
namespace {

using dem_test::kPi;
using dem_test::MakeSurface;
using dem_test::Plane;

struct ShareCase {
  float angle;
  int32_t k;
  float share;
  float tolerance;
};

TEST(DinfShare, WindowsOfTheEightDirections) {
  const float quarter = static_cast<float>(kPi / 4);
  const std::vector<ShareCase> cases = {
      {static_cast<float>(kPi / 2), 5, 1.0f, 0.0f},       // east, at its centre
      {static_cast<float>(kPi / 2), 6, 0.0f, 0.0f},       // open windows
      {static_cast<float>(kPi / 2), 4, 0.0f, 0.0f},
      {static_cast<float>(3 * kPi / 8), 5, 0.5f, 1e-6f},  // halfway east / north-east
      {static_cast<float>(3 * kPi / 8), 6, 0.5f, 1e-6f},
      {static_cast<float>(35 * kPi / 18), 7, 7.0f / 9.0f, 1e-5f},  // 350 degrees
      {static_cast<float>(35 * kPi / 18), 8, 2.0f / 9.0f, 1e-5f},
      {0.0f, 7, 1.0f, 0.0f},
      {0.0f, 8, 0.0f, 0.0f},
      {static_cast<float>(2 * kPi), 7, 1.0f, 0.0f},
      {-1.0f, 8, static_cast<float>((kPi / 2 - 1) / (kPi / 4)), 1e-6f},  // no rejection of -1
      {-1.0f, 7, 0.0f, 0.0f},
      {quarter * 5 + 1e-7f, 1, 0.0f, 0.0f},            // a share below 1e-6 snaps to 0
      {quarter * 6 - 1e-7f, 1, 1.0f, 0.0f},            // and one above 0.999999 to 1
      {1.0f, 0, 0.0f, 0.0f},                           // no such direction
      {1.0f, 9, 0.0f, 0.0f}};
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "angle " << c.angle << " k " << c.k);
    EXPECT_NEAR(DinfShare(c.angle, c.k), c.share, c.tolerance);
  }
  for (int32_t k = 1; k <= 8; ++k) EXPECT_EQ(DinfShare(-9999.0f, k), 0.0f);
}

// Whatever the angle, the shares of the eight directions add up to 1.
TEST(DinfShare, SharesOfAnyAngleAddUpToOne) {
  for (int i = 0; i <= 720; ++i) {
    const float angle = static_cast<float>(i * kPi / 360.0);
    float sum = 0.0f;
    int receivers = 0;
    for (int32_t k = 1; k <= 8; ++k) {
      const float share = DinfShare(angle, k);
      sum += share;
      receivers += share > 0.0f;
    }
    EXPECT_NEAR(sum, 1.0f, 2e-6f) << angle;
    EXPECT_LE(receivers, 2) << angle;
  }
}

TEST(DinfShare, ShareAndReceiver) {
  double share = -1.0;
  int32_t receiver = -1;
  DinfShareAndReceiver(static_cast<float>(3 * kPi / 8), 5, share, receiver);
  EXPECT_NEAR(share, 0.5, 1e-6);
  EXPECT_EQ(receiver, 2);  // north-east
  DinfShareAndReceiver(static_cast<float>(5 * kPi / 4 + 0.1), 1, share, receiver);
  EXPECT_NEAR(share, 0.1 / (kPi / 4), 1e-6);
  EXPECT_EQ(receiver, 6);  // south-west
  DinfShareAndReceiver(static_cast<float>(kPi / 2), 1, share, receiver);
  EXPECT_EQ(share, 0.0);
  EXPECT_EQ(receiver, 0);
}

TEST(CellIndex, RowMajorFromOne) {
  int64_t index8 = 0;
  int32_t index4 = 0;
  CellIndex8(index8, 3, 2, 10);
  CellIndex4(index4, 3, 2, 10);
  EXPECT_EQ(index8, 13);
  EXPECT_EQ(index4, 13);
  CellIndex8(index8, 50000, 50000, 50000);  // beyond 4-byte range
  EXPECT_EQ(index8, int64_t{49999} * 50000 + 50000);
  CellIndex4(index4, 50000, 50000, 50000);  // wraps in 4 bytes, without undefined overflow
  EXPECT_EQ(index4, static_cast<int32_t>(static_cast<uint32_t>(int64_t{49999} * 50000 + 50000)));
}

class DemOnSurface : public ::testing::Test {
 protected:
  void Build(int32_t n, const std::function<double(double, double)>& f) {
    MakeSurface(dem_.elev, n, n, 10.0, f);
    CreateGridHeader(dem_, n, n, 0.0, 0.0, {.cellsize = 10.0});
    dem_.nodata = -9999.0f;
  }
  DEM_type dem_;
};

TEST_F(DemOnSurface, DinfAngleOfPlanesPitsAndGaps) {
  Build(5, Plane(0.1, kPi / 4));  // falling toward the north-east
  EXPECT_NEAR(dem_.DinfAngle(3, 3), kPi / 4, 2e-5);  // elevations near 100 in 4 bytes
  Build(5, Plane(0.1, kPi / 2));  // due east: facet 2 wins the tie with facet 3
  EXPECT_NEAR(dem_.DinfAngle(3, 3), kPi / 2, 1e-6);
  Build(5, Plane(0.1, 1.2));
  EXPECT_NEAR(dem_.DinfAngle(3, 3), 1.2, 1e-5);

  Build(5, [](double x, double y) { return std::hypot(x - 20.0, y - 20.0); });  // a pit
  EXPECT_EQ(dem_.DinfAngle(3, 3), -9999.0f);
  // Toward a gap the angle is whole right angles of the single-precision pi/2.
  SetR4CellColRow(dem_.elev, 2, 3, -9999.0f);  // west neighbour missing
  EXPECT_EQ(dem_.DinfAngle(3, 3), 3.0f * 1.5707964f);
  SetR4CellColRow(dem_.elev, 2, 3, 5.0f);
  SetR4CellColRow(dem_.elev, 4, 4, -9999.0f);  // south-east diagonal missing
  EXPECT_EQ(dem_.DinfAngle(3, 3), 1.5707964f);
  EXPECT_EQ(dem_.DinfAngle(4, 4), -9999.0f);  // the cell itself is nodata
}

// Cells marked negative count by their magnitude; nodata is recognised by
// its raw value, not its magnitude.
TEST_F(DemOnSurface, DinfAngleComparesMagnitudes) {
  Build(5, Plane(0.1, kPi / 2));
  for (int32_t row = 1; row <= 5; ++row) {
    for (int32_t col = 1; col <= 5; ++col) {
      SetR4CellColRow(dem_.elev, col, row, -ExtractR4ValueColRow(dem_.elev, col, row));
    }
  }
  EXPECT_NEAR(dem_.DinfAngle(3, 3), kPi / 2, 1e-6);
}

// Parallel flow passes one cell width everywhere: given angles, or angles
// derived from a plane away from the border (where samples fall back on the
// border cells' own values).
TEST_F(DemOnSurface, ContourLengthOfAPlaneAndOfFlatGround) {
  Build(9, Plane(0.1, 2.0));
  R4Grid_type parallel;
  MakeSurface(parallel, 9, 9, 10.0, [](double, double) { return 2.0; });
  dem_.calcBcon(10.0f, &parallel);
  ASSERT_TRUE(hasDataR4(dem_.bcon));
  EXPECT_EQ(dem_.bcon.status, 0);
  for (int32_t row = 1; row <= 9; ++row) {
    for (int32_t col = 1; col <= 9; ++col) {
      EXPECT_NEAR(ExtractR4ValueColRow(dem_.bcon, col, row), 1.0f, 1e-6f) << col << "," << row;
    }
  }
  dem_.calcBcon(10.0f);  // overwrites the same grid
  for (int32_t row = 4; row <= 6; ++row) {
    for (int32_t col = 4; col <= 6; ++col) {
      EXPECT_NEAR(ExtractR4ValueColRow(dem_.bcon, col, row), 1.0f, 1e-4f) << col << "," << row;
    }
  }
  // Eight neighbours at one height: 1 whatever the flow angles say.
  Build(5, [](double, double) { return 20.0; });
  R4Grid_type angles;
  MakeSurface(angles, 5, 5, 10.0, [](double x, double y) { return std::fmod(x + y, 6.0); });
  SetR4CellColRow(angles, 1, 1, -9999.0f);
  DestroyGrid(dem_.bcon);
  dem_.calcBcon(10.0f, &angles);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.bcon, 3, 3), 1.0f);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.bcon, 1, 1), -9999.0f);  // no flow direction
}

// The neighbour on the right of the flow turning a quarter clockwise widens
// the contour by half a cell (the right group adds 2 to the ahead group's 4),
// whichever quarter the cell flows toward: the neighbours are turned to the
// cell's flow before the groups are formed.
TEST_F(DemOnSurface, ContourLengthTurnsNeighboursToTheFlow) {
  struct Quarter {
    float a0;
    int32_t rightCol, rightRow;  // the neighbour of (3, 3) on the right of the flow
  };
  const float half = static_cast<float>(kPi / 2);
  for (const Quarter& q : {Quarter{0.0f, 4, 3}, Quarter{half, 3, 4},
                           Quarter{static_cast<float>(kPi), 2, 3},
                           Quarter{static_cast<float>(3 * kPi / 2), 3, 2}}) {
    SCOPED_TRACE(q.a0);
    Build(5, Plane(0.1, 1.0));
    R4Grid_type angles;
    MakeSurface(angles, 5, 5, 10.0, [&](double, double) { return q.a0; });
    SetR4CellColRow(angles, q.rightCol, q.rightRow, q.a0 + half);
    dem_.calcBcon(10.0f, &angles);
    EXPECT_FLOAT_EQ(ExtractR4ValueColRow(dem_.bcon, 3, 3), 1.5f);
  }
}

// Flow spreading out (a cone) passes a wider contour than flow gathering in
// (a bowl); nodata cells keep their nodata.
TEST_F(DemOnSurface, ContourLengthOfDivergentAndConvergentFlow) {
  auto radius = [](double x, double y) { return std::hypot(x - 100.0, y - 100.0); };
  Build(21, [&](double x, double y) { return 500.0 - 0.5 * radius(x, y); });
  SetR4CellColRow(dem_.elev, 2, 2, -9999.0f);
  dem_.calcBcon(10.0f);
  const float cone = ExtractR4ValueColRow(dem_.bcon, 16, 11);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.bcon, 2, 2), -9999.0f);
  Build(21, [&](double x, double y) { return 500.0 + 0.5 * radius(x, y); });
  DestroyGrid(dem_.bcon);
  dem_.calcBcon(10.0f);
  const float bowl = ExtractR4ValueColRow(dem_.bcon, 16, 11);
  EXPECT_GT(cone, 1.0f);
  EXPECT_LT(bowl, 1.0f);
}

// Unequal cell sides: refused once, every cell left without a contour length.
TEST_F(DemOnSurface, ContourLengthRefusesUnequalCellSides) {
  Build(5, Plane(0.1, 2.0));
  dem_.elev.dy = 20.0;
  ::testing::internal::CaptureStdout();
  dem_.calcBcon(10.0f);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string line = "surfaceMetrics cannot use unequal cell dimensions";
  ASSERT_NE(out.find(line), std::string::npos);
  EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos);
  EXPECT_EQ(ExtractR4ValueColRow(dem_.bcon, 3, 3), -9999.0f);
}

}  // namespace
}  // namespace stormreach
