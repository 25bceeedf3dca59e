#include "dem/conditioning/dem_hole_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dem/conditioning/driver_test_support.h"
#include "foundation/temp_folder.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using driver_test::Cells;
using driver_test::kNd;
using driver_test::MakeElevationDem;
using grid_test::ScreenOutput;

class DEMFillHolesTest : public grid_test::InMemoryAndOnDiskTest {};

// 10 m cells. A one-cell hole ringed by 10..17 (the diagonal 10 is the rim
// minimum); negatives on the east edge and an edge hole holding a negative
// and a value between nodata - 1 and nodata: all end as nodata.
TEST_P(DEMFillHolesTest, InteriorHolesTakeTheirRimMinimumAndTheRestBecomeNodata) {
  const std::vector<float> field = {
      20, 20, 20, 20, 20, 20, 20, 20,  //
      20, 10, 11, 12, 20, 0,  0,  0,   //
      20, 17, kNd, 13, 20, 0, -2, -1,  //
      20, 16, 15, 14, 20, 0,  0,  0,   //
      20, 20, 20, 20, 20, 20, 20, 20,  //
      20, 9,  20, 5,  -3, 20, 20, 20,  //
      20, 20, 20, 4,  -9999.5f, 20, 20, 20,  //
      20, 20, 20, 20, kNd, 20, 20, 20,
  };
  std::vector<float> expected = field;
  expected[2 * 8 + 2] = 10;
  expected[2 * 8 + 6] = expected[2 * 8 + 7] = kNd;
  expected[5 * 8 + 4] = kNd;
  expected[6 * 8 + 4] = kNd;
  DEM_type dem;
  MakeElevationDem(dem, 8, field, 10.0, onDisk());
  const std::string out = ScreenOutput([&] { FillHoles(dem); });
  EXPECT_EQ(dem.status, 0);
  EXPECT_EQ(Cells(dem.elev), expected);
  for (const char* line : {"Filling data holes in the DEM", "  nodata          = -9999.00000",
                           "  min_elev        = 0.00000", "  max_size (sq m) = 1000000",
                           "Number of holes filled: 1"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// Zero is usable land, so negatives ringed by zeros fill with 0.
TEST_P(DEMFillHolesTest, NegativesRingedByZeroAreFilledWithZero) {
  const std::vector<float> field = {
      5, 5, 5,  5,  5, 5,  //
      5, 0, 0,  0,  0, 5,  //
      5, 0, -2, -1, 0, 5,  //
      5, 0, 0,  0,  0, 5,  //
      5, 5, 5,  5,  5, 5,
  };
  std::vector<float> expected = field;
  expected[2 * 6 + 2] = expected[2 * 6 + 3] = 0.0f;
  DEM_type dem;
  MakeElevationDem(dem, 6, field, 10.0, onDisk());
  ScreenOutput([&] { FillHoles(dem); });
  EXPECT_EQ(Cells(dem.elev), expected);
}

TEST_P(DEMFillHolesTest, AHoleIsFilledOnlyBelowTheCellLimit) {
  // A two-cell hole under 10 m cells: the limit is max_size / 100 cells.
  const std::vector<float> field = {9, 9, 9, 9, 9, kNd, kNd, 9, 9, 9, 9, 9};
  struct Case {
    float maxSize;
    bool filled;
  };
  for (const Case& c : {Case{200.0f, false}, Case{300.0f, true}, Case{0.0f, true}, Case{-5.0f, true}}) {
    DEM_type dem;
    MakeElevationDem(dem, 4, field, 10.0, onDisk());
    ScreenOutput([&] { FillHoles(dem, {.max_size = c.maxSize}); });
    EXPECT_EQ(Cells(dem.elev)[5], c.filled ? 9.0f : kNd) << c.maxSize;
  }
  // Cells wider than ~816.5 m give a limit of 1 cell: nothing is filled.
  DEM_type wide;
  MakeElevationDem(wide, 4, field, 820.0, onDisk());
  const std::string out = ScreenOutput([&] { FillHoles(wide); });
  EXPECT_EQ(Cells(wide.elev)[5], kNd);
  EXPECT_NE(out.find("No data holes encountered"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Storage, DEMFillHolesTest, ::testing::Bool(), grid_test::StorageName);

// SciPy's view of the same holes: 8-connected labels of the cells without a
// usable elevation; each label off the edge and under the limit takes the
// minimum of the usable cells around it, every other one becomes nodata.
constexpr const char* kExpectedFill = R"(import sys
import numpy as np
from scipy import ndimage
path, nrows, ncols, limit, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
z = np.fromfile(path, dtype=np.float32).reshape(nrows, ncols)
hole = (z == -9999.0) | (z < 0.0)
labels, count = ndimage.label(hole, structure=np.ones((3, 3), dtype=bool))
result = z.copy()
for i in range(1, count + 1):
    cells = labels == i
    rows, cols = np.nonzero(cells)
    rim = ndimage.binary_dilation(cells, structure=np.ones((3, 3), dtype=bool)) & ~hole
    edge = rows.min() == 0 or cols.min() == 0 or rows.max() == nrows - 1 or cols.max() == ncols - 1
    if edge or cells.sum() >= limit or not rim.any():
        result[cells] = -9999.0
    else:
        result[cells] = z[rim].min()
result.astype(np.float32).tofile(out)
)";

TEST(DEMFillHolesComparison, MatchesScipyLabelsOnARandomDEMWithHoles) {
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import scipy.ndimage' > /dev/null 2>&1"), 0)
      << "SciPy is needed: scripts/install-deps.sh --with-test-tools installs python3-scipy";
  test_support::TempFolder folder;
  constexpr int32_t kCols = 90, kRows = 70;
  std::mt19937 random(20);
  std::uniform_real_distribution<float> land(1.0f, 300.0f);
  std::uniform_int_distribution<int32_t> pick(0, kCols * kRows - 1), radius(0, 4);
  std::vector<float> z(kCols * kRows);
  for (float& v : z) v = land(random);
  // Blobs of nodata and of negative land, of many sizes, some on the edge.
  for (int blob = 0; blob < 60; ++blob) {
    const int32_t at = pick(random), rr = radius(random);
    const float value = blob % 3 == 0 ? -5.0f : kNd;
    for (int32_t dr = -rr; dr <= rr; ++dr)
      for (int32_t dc = -rr; dc <= rr; ++dc) {
        const int32_t r = at / kCols + dr, c = at % kCols + dc;
        if (r >= 0 && r < kRows && c >= 0 && c < kCols && dr * dr + dc * dc <= rr * rr)
          z[static_cast<size_t>(r * kCols + c)] = value;
      }
  }
  std::ofstream(folder / "fill.py") << kExpectedFill;
  std::ofstream(folder / "z.f32", std::ios::binary)
      .write(reinterpret_cast<const char*>(z.data()), static_cast<std::streamsize>(z.size() * 4));
  // 10 m cells and 2000 m^2: holes of 20 cells or more stay nodata.
  const std::string command = "/usr/bin/python3 '" + (folder / "fill.py") + "' '" +
                              (folder / "z.f32") + "' " + std::to_string(kRows) + " " +
                              std::to_string(kCols) + " 20 '" + (folder / "want.f32") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(folder / "want.f32", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<float> want(bytes.size() / 4);
  std::memcpy(want.data(), bytes.data(), want.size() * 4);

  DEM_type dem;
  MakeElevationDem(dem, kCols, z, 10.0);
  ScreenOutput([&] { FillHoles(dem, {.max_size = 2000.0f}); });
  const std::vector<float> got = Cells(dem.elev);
  ASSERT_EQ(got.size(), want.size());
  int32_t differing = 0;
  for (size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i];
  EXPECT_EQ(differing, 0);
  EXPECT_NE(got, z);  // the fixture has holes to fill
}

}  // namespace
}  // namespace stormreach
