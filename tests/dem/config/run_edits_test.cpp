// The run's own edits: lake regions flattened to their mean, wide zero
// fills turned to nodata, and cuts at the points of an excavation table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dem/config/flow_run_test_support.h"
#include "grid/cell_access.h"

namespace stormreach {
namespace {

using test_support::FlowRunTest;
using test_support::MakeDem;

using test_support::Cells;

void MakeI4(I4Grid_type& grid, const Grid_header& like, const std::vector<int32_t>& values) {
  CreateGrid(grid, {.gridTemplate = &like, .initialValue = 0.0f});
  for (int32_t r = 1; r <= grid.nrows; ++r) {
    for (int32_t c = 1; c <= grid.ncols; ++c) SetI4Cell(grid, c, r, values[static_cast<size_t>((r - 1) * grid.ncols + c - 1)]);
  }
}

// ---------------------------------------------------------------- lakes

class FloodEdgeRegionTest : public FlowRunTest {
 protected:
  // 4 x 3: two lakes touching only at a corner, the steep cell (3, 1) and a
  // nodata lake cell (1, 1).
  void SetUp() override {
    FlowRunTest::SetUp();
    MakeDem(dem, 4, 3, 10.0, {-9999, 20, 30, 5,  //
                              10, 30, 7, 7,      //
                              1, 2, 3, 4});
    CreateGrid(dem.grad, {.gridTemplate = &dem, .initialValue = 0.01f});
    SetR4CellColRow(dem.grad, 3, 1, 0.5f);
    MakeI4(lake, dem, {1, 1, 1, 0,  //
                       1, 1, 0, 1,  //
                       0, 0, 0, 0});
  }
  DEM_type dem;
  I4Grid_type lake;
};

TEST_F(FloodEdgeRegionTest, FlattensTheConnectedLowCellsToTheirMean) {
  FloodEdgeRegion(dem, lake, 0.1f, 2, 1);
  // Cells (2,1), (1,2), (2,2) average 20; the steep cell keeps 30; the
  // corner-touching cell (4,2) is another region.
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{-9999, 20, 30, 5, 20, 20, 7, 7, 1, 2, 3, 4}));
  EXPECT_EQ(ExtractI4ValueColRow(lake, 3, 1), -1);
  EXPECT_EQ(ExtractI4ValueColRow(lake, 1, 1), 1);  // nodata never enters
  EXPECT_EQ(ExtractI4ValueColRow(lake, 4, 2), 1);
}

TEST_F(FloodEdgeRegionTest, ANodataSeedAndAOneCellLakeChangeNothing) {
  FloodEdgeRegion(dem, lake, 0.1f, 1, 1);
  EXPECT_EQ(ExtractI4ValueColRow(lake, 1, 1), 1);
  FloodEdgeRegion(dem, lake, 0.1f, 4, 2);  // at the edge: positions beyond it are ignored
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 4, 2), 7.0f);
  EXPECT_EQ(ExtractI4ValueColRow(lake, 4, 2), -1);
}

// ---------------------------------------------------------------- zero scan

struct ZeroCase {
  const char* label;
  float radius;  // metres on 10 m cells
  std::vector<float> before, after;
};
void PrintTo(const ZeroCase& c, std::ostream* os) { *os << c.label; }

class CheckZerosCases : public FlowRunTest, public ::testing::WithParamInterface<ZeroCase> {};

TEST_P(CheckZerosCases, KeepZerosNearDataOnly) {
  DEM_type dem;
  MakeDem(dem, 5, 3, 10.0, GetParam().before);
  checkZeros(GetParam().radius, dem.elev);
  EXPECT_EQ(dem.elev.status, 0);
  EXPECT_EQ(Cells(dem.elev), GetParam().after);
}

constexpr float N = -9999.0f;
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckZerosCases,
    ::testing::Values(
        ZeroCase{"EdgeNeighbourKeepsCornerDoesNot", 12.0f,
                 {0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0},
                 {N, 0, N, N, N, 0, 5, 0, N, N, N, 0, N, N, N}},
        ZeroCase{"RadiusOfTwoCells", 20.0f,
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3},
                 {N, N, N, N, 0, N, N, N, 0, 0, N, N, 0, 0, -3}},
        // A disc wider than the grid reaches the same cells as one as wide as
        // the grid: the far corner is within reach, and the work stays small.
        ZeroCase{"RadiusFarBeyondTheGrid", 1.0e8f,
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4},
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
        ZeroCase{"LargestRadius", 3.4e38f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N}},
        ZeroCase{"NodataNeverKeepsAZero", 12.0f, {0, N, 0, 0, 0, N, N, N, 0, 0, 0, 0, 0, 0, 0},
                 {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FlowRunTest, ZeroScanWritesTheGridsOwnNodata) {
  DEM_type dem;
  MakeDem(dem, 3, 1, 10.0, {0, 0, 7});
  dem.elev.SetNodata(-1.0f);
  checkZeros(10.0f, dem.elev);
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{-1, 0, 7}));
  dem.elev.SetNodata(0.0f);  // zeros are nodata themselves: nothing changes
  SetR4CellColRow(dem.elev, 1, 1, 0.0f);
  checkZeros(10.0f, dem.elev);
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{0, 0, 7}));
}

// ---------------------------------------------------------------- excavation table

class ExcavateTest : public FlowRunTest {
 protected:
  void SetUp() override {
    FlowRunTest::SetUp();
    // 3 x 2 of 10 m cells from (0, 0): row 1 is y 10..20.
    MakeDem(dem, 3, 2, 10.0, {5, 50, 50, 50, -9999, 50});
  }
  std::string Table(const std::string& text) {
    test_support::WriteFile(dir / "cuts.csv", text);
    return dir / "cuts.csv";
  }
  DEM_type dem;
};

TEST_F(ExcavateTest, CutsInFileOrderNeverBelowZero) {
  ::testing::internal::CaptureStdout();
  Excavate(dem, Table("ID, X, Y, CUT, NOTE\n"
                      "1, 15, 15, 2, a\n"
                      "\n# skipped\n"
                      "2, 15, 15, 3, twice\n"
                      "3, 5, 15, 8, deeper than the cell\n"
                      "4, 25, 5, -4, raises\n"
                      "5, 15, 5, 1, nodata stays\n"
                      "6, 95, 5, 1, outside\n"));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{0, 45, 50, 50, -9999, 54}));
}

TEST_F(ExcavateTest, AcceptsTheValueHeadingAndSkipsAMissingFile) {
  Excavate(dem, Table("x, y, VALUE\n25, 15, 10\n"));
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 3, 1), 40.0f);
  ::testing::internal::CaptureStdout();
  Excavate(dem, dir / "absent.csv");
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("ERROR: Excavate in Corvex\n NewInputFile failed for"),
            std::string::npos);
}

using ExcavateDeathTest = ExcavateTest;

TEST_F(ExcavateDeathTest, AMissingFieldOrAnUnreadableValueStopsTheProgram) {
  EXPECT_EXIT(Excavate(dem, Table("X, Y, cut\n1, 1, 1\n")), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Excavate(dem, Table("X, Y, CUT\n15, 15, 1\n15, north, 1\n")), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace stormreach
