// The zero scan when its mask cannot be had: the failure is reported, the
// elevation grid's status says so and no cell is changed; a conditioning run
// ends there with the DEM's status -1 and none of its later steps done.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dem/config/flow_run_test_support.h"
#include "failing_allocation.h"
#include "grid/cell_access.h"

namespace stormreach {
namespace {

using test_support::FailAllocationsOfSize;
using test_support::FailedAllocations;
using test_support::FlowRunTest;
using test_support::MakeDem;

// 101 x 99 cells of 10 m: the scan's mask is one byte a cell, 9999 bytes,
// a size nothing else in the run asks for. Data (and one negative cell) in
// the first three columns, zeros everywhere else, most of them far from data.
constexpr int32_t kCols = 101, kRows = 99;
constexpr size_t kMaskBytes = static_cast<size_t>(kCols) * kRows;

void MakeZeroFilledDem(DEM_type& dem) {
  std::vector<float> z(kMaskBytes, 0.0f);
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t c = 0; c < 3; ++c) z[static_cast<size_t>(r * kCols + c)] = 50.0f + static_cast<float>(r + c);
  }
  z[1] = -5.0f;
  MakeDem(dem, kCols, kRows, 10.0, z);
}

std::vector<float> Cells(R4Grid_type& grid) {
  std::vector<float> out;
  for (int32_t r = 1; r <= grid.nrows; ++r) {
    for (int32_t c = 1; c <= grid.ncols; ++c) out.push_back(ExtractR4ValueColRow(grid, c, r));
  }
  return out;
}

std::string Printed(const std::function<void()>& call) {
  ::testing::internal::CaptureStdout();
  call();
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(FlowRunTest, ZeroScanWithoutItsMaskReportsAndChangesNothing) {
  DEM_type dem;
  MakeZeroFilledDem(dem);
  const std::vector<float> before = Cells(dem.elev);
  const int64_t failedBefore = FailedAllocations();
  const std::string out = Printed([&] {
    FailAllocationsOfSize fail(kMaskBytes);
    checkZeros(15.0f, dem.elev);
  });
  EXPECT_EQ(FailedAllocations() - failedBefore, 1);  // the mask, and nothing else
  EXPECT_EQ(dem.elev.status, -1);
  EXPECT_NE(out.find("ERROR: InitFlowDirection in DEM_Module\n Unable to allocate memory for object\n checkZeros mask"),
            std::string::npos)
      << out;
  EXPECT_EQ(Cells(dem.elev), before);

  // With its mask the same scan turns the far zeros to nodata.
  dem.elev.status = 0;
  checkZeros(15.0f, dem.elev);
  EXPECT_EQ(dem.elev.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, kCols, kRows), -9999.0f);
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 4, 1), 0.0f);  // next to data
}

TEST_F(FlowRunTest, ConditioningRunEndsWhenTheZeroScanCannotGetItsMask) {
  DEM_type dem;
  MakeZeroFilledDem(dem);
  const std::vector<float> before = Cells(dem.elev);
  const std::string path = test_support::WriteRunFile(
      dir, test_support::Uniform({"SET ZERO TO NODATA: 15", "SET NEGATIVE VALUES TO ZERO:"}));
  const int64_t failedBefore = FailedAllocations();
  const std::string out = Printed([&] {
    FailAllocationsOfSize fail(kMaskBytes);
    InitFlowDirection(dem, path, 0);
  });
  EXPECT_EQ(FailedAllocations() - failedBefore, 1);
  EXPECT_EQ(dem.status, -1) << out;
  EXPECT_NE(out.find("checkZeros mask"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR: InitFlowDirection in DEM_Module\n checkZeros failed"), std::string::npos) << out;
  // The later steps did not run: the negative cell is not raised to 0 and no
  // shift is applied; the scan itself changed nothing.
  EXPECT_EQ(Cells(dem.elev), before);
  EXPECT_EQ(dem.elev.nodata, -9999.0f);
}

}  // namespace
}  // namespace stormreach
