/*
 * Checks that MaskOcean turns low ground cut off from land into nodata, first against an
 * independent SciPy labelling on both storage kinds, then on small hand-written grids. These tests
 * build a DEM from row-major heights and a coastline from x, y lists, run MaskOcean and read the
 * cells back in the same order, so results compare index by index. The labelling trades raw files
 * with a Python script in a temporary folder. A last test covers a coastline that cannot be
 * rasterized.
 */
#include "dem/editing/ocean_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dem/editing/editing_test_support.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "table/rasterize/rasterize.h"

namespace stormreach {
namespace {

using test_support::TempFolder;

using grid_test::kNd;

// Land as an independent labeller sees it: 4-connected regions of the cells
// that have an elevation and are not coastline; land are the regions holding
// a cell above the threshold or touching a coastline cell above it (a start
// of its own), and those start cells. Everything else with a height goes.
constexpr const char* kLabeller = R"(import sys
import numpy as np
from scipy import ndimage
folder, nrows, ncols, min_elev = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
elev = np.fromfile(folder + '/elev.raw', dtype=np.float32).reshape(nrows, ncols)
coast = np.fromfile(folder + '/coast.raw', dtype=np.uint8).reshape(nrows, ncols) > 0
has = elev > np.float32(-9999)
start = has & (elev > np.float32(min_elev))
labels, _ = ndimage.label(has & ~coast, structure=ndimage.generate_binary_structure(2, 1))
ids = set(labels[start & ~coast].tolist())
for r, c in zip(*np.nonzero(start & coast)):
    for dr, dc in ((0, 1), (-1, 0), (0, -1), (1, 0)):
        if 0 <= r + dr < nrows and 0 <= c + dc < ncols:
            ids.add(int(labels[r + dr, c + dc]))
ids.discard(0)
land = start | np.isin(labels, list(ids))
np.where(has & ~land, np.float32(-9999), elev).astype(np.float32).tofile(folder + '/expected.raw')
)";

LineVectorType Coastline(const std::vector<std::vector<double>>& xy) { return editing_test::Lines(xy); }

// The grid comes first because the header takes its column and row counts from it. Column c then
// spans x from 10(c - 1) to 10c.
void MakeDem(DEM_type& dem, int32_t ncols, const std::vector<float>& rows, bool onDisk = false) {
  grid_test::MakeGrid(dem.elev, ncols, rows, onDisk);
  dem.SetGridHeader(dem.elev.ncols, dem.elev.nrows, 0.0, 0.0, {.cellsize = 10.0});
}

// Row by row from the top, the layout of the rows given to MakeDem: in a 6-column grid, index 8 is
// column 3 of row 2.
std::vector<float> GridCells(R4Grid_type& g) {
  std::vector<float> v;
  for (int32_t r = 1; r <= g.nrows; ++r)
    for (int32_t c = 1; c <= g.ncols; ++c) v.push_back(ExtractR4ValueColRow(g, c, r));
  return v;
}

class MaskOceanComparison : public grid_test::InMemoryAndOnDiskTest {
 protected:
  // Probes once, before the suite's first test, whether Python can import SciPy, since the
  // expected grid comes from it. Without SciPy the suite fails rather than being skipped.
  static void SetUpTestSuite() {
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import scipy.ndimage' > /dev/null 2>&1"), 0)
        << "SciPy is needed: scripts/install-deps.sh --with-test-tools installs python3-scipy";
  }
};

// Rolling seeded terrain sloping up to the east, with scattered nodata
// cells; one coastline crosses the grid, another stops halfway down it.
TEST_P(MaskOceanComparison, MatchesALabellingOfTheCellsBetweenCoastlines) {
  const int32_t ncols = 70, nrows = 55;
  std::mt19937 random(2024u);
  std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
  std::uniform_int_distribution<int> pick(0, 29);
  std::vector<float> rows;
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      rows.push_back(pick(random) == 0 ? kNd
                                       : 12.0f * std::sin(c / 6.0f) + 9.0f * std::cos(r / 4.0f) +
                                             0.6f * (c - 25) + noise(random));
  DEM_type dem;
  MakeDem(dem, ncols, rows, onDisk());
  // The grid is 550 m high, so y = 551 and y = -1 lie just outside it and the first line leaves no
  // gap at either edge. The second ends at y = 300, 25 rows down, with open ground below its tip.
  LineVectorType coast = Coastline({{250, 551, 300, 400, 220, 250, 330, -1},  // top to bottom
                                    {480, 551, 430, 380, 500, 300}});       // stops inside
  const float minElev = 18.0f;

  TempFolder dir;
  I4Grid_type coastGrid;
  // The labeller receives the coastline already burnt into cells, so the script does no line
  // drawing of its own.
  Rasterize(coast, coastGrid, {.burnValue = 1, .gridTemplate = &dem.elev});
  ASSERT_EQ(coastGrid.status, 0);
  std::vector<uint8_t> coastCells;
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c) coastCells.push_back(ExtractI4ValueColRow(coastGrid, c, r) >= 1);
  // Each temporary stream closes at the end of its statement, so the data is on file before Python
  // starts.
  std::ofstream(dir / "elev.raw", std::ios::binary).write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size() * 4));
  std::ofstream(dir / "coast.raw", std::ios::binary).write(reinterpret_cast<const char*>(coastCells.data()), static_cast<std::streamsize>(coastCells.size()));
  std::ofstream(dir / "label.py") << kLabeller;
  const std::string run = "/usr/bin/python3 " + (dir / "label.py") + " " + dir.path() + " " + std::to_string(nrows) + " " +
                          std::to_string(ncols) + " " + std::to_string(minElev);
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  std::ifstream in(dir / "expected.raw", std::ios::binary);
  std::vector<float> expected(rows.size());
  in.read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(expected.size() * 4));
  // A short read sets failbit, so this also catches a script that wrote too few cells.
  ASSERT_TRUE(in.good());

  MaskOcean(dem, coast, minElev);
  const std::vector<float> got = GridCells(dem.elev);
  // Agreement alone would also hold if neither side removed anything, so cells that had a height
  // and lost it are counted too.
  int masked = 0;
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k], expected[k]) << "cell " << k % ncols + 1 << "," << k / ncols + 1;
    masked += got[k] == kNd && rows[k] != kNd;
  }
  EXPECT_GT(masked, 200);  // the western sea went
}

INSTANTIATE_TEST_SUITE_P(Storage, MaskOceanComparison, ::testing::Bool(), grid_test::StorageName);

// 6 x 4 cells of 10 m; the coastline runs down column 3 (x = 25).
TEST(MaskOcean, SmallCoasts) {
  struct Case {
    const char* name;
    std::vector<float> rows;
    std::vector<std::vector<double>> coast;
    float minElev;
    std::vector<float> expected;
  };
  constexpr float X = kNd;
  const std::vector<std::vector<double>> down = {{25, 41, 25, -1}};
  const std::vector<float> seaAndLand = {
      1, 1, 2, 9, 9, 9,
      1, 1, 2, 9, X, 9,
      1, 5, 2, 9, 9, 9,
      1, 1, 2, 9, 9, 9};
  // In the third case the line ends at y = 15, inside row 3, so the 2 in row 4 is no coastline
  // cell and links the 9s to the 1s. In the fourth, 7 is above the threshold of 4 and starts land
  // on both sides, while the other coastline cells, at 2, go.
  const Case cases[] = {
      {"the low island beyond the coast goes, and the coastline with it", seaAndLand, down, 6.0f,
       {X, X, X, 9, 9, 9,
        X, X, X, 9, X, 9,
        X, X, X, 9, 9, 9,
        X, X, X, 9, 9, 9}},
      {"nothing above the threshold", seaAndLand, down, 20.0f, std::vector<float>(24, X)},
      {"a coastline stopping short lets the land round its end", seaAndLand, {{25, 41, 25, 15}}, 6.0f,
       {1, 1, X, 9, 9, 9,
        1, 1, X, 9, X, 9,
        1, 5, X, 9, 9, 9,
        1, 1, 2, 9, 9, 9}},
      {"a high coastline cell spreads land to both sides",
       {1, 1, 2, 0, 0, 0,
        1, 1, 2, 0, 0, 0,
        1, 1, 7, 0, 0, 0,
        1, 1, 2, 0, 0, 0},
       down, 4.0f,
       {1, 1, X, 0, 0, 0,
        1, 1, X, 0, 0, 0,
        1, 1, 7, 0, 0, 0,
        1, 1, X, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DEM_type dem;
    MakeDem(dem, 6, c.rows);
    LineVectorType coast = Coastline(c.coast);
    MaskOcean(dem, coast, c.minElev);
    EXPECT_EQ(GridCells(dem.elev), c.expected);
  }
}

TEST(MaskOcean, ACoastlineThatCannotBeRasterizedIsReported) {
  DEM_type dem;  // no elevations were read: there is no grid to burn the coast into
  // Starting from 0 means the -1 checked below can only come from the call.
  dem.status = 0;
  LineVectorType coast = Coastline({{25, 41, 25, -1}});
  const std::string screen = grid_test::ScreenOutput([&] { MaskOcean(dem, coast, 1.0f); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(screen.find("Error rasterizing coastline"), std::string::npos) << screen;
}

}  // namespace
}  // namespace stormreach
