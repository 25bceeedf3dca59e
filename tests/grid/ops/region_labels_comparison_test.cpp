// Connected regions of the local relief of a realistic DEM against an independent labeller:
// scipy.ndimage.label with the same connectivity (edge neighbours for the
// flood fills, edge and corner neighbours for the threshold regions).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "grid/io/raster_read.h"
#include "grid/ops/flood_fill.h"
#include "grid/ops/regions.h"
#include "grid/ops/smoothing.h"

namespace stormreach {
namespace {

// Reads the mask as one byte per cell, row by row, and writes int32 labels in the same order.
// Connectivity 4 joins cells across edges only; other values join corners too. The argument order
// must match the command built in Labels.
constexpr const char* kLabeller = R"(import sys
import numpy as np
from scipy import ndimage
path, nrows, ncols, connectivity, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
mask = np.fromfile(path, dtype=np.uint8).reshape(nrows, ncols)
structure = ndimage.generate_binary_structure(2, 1 if connectivity == 4 else 2)
labels, count = ndimage.label(mask, structure=structure)
labels.astype(np.int32).tofile(out)
)";

// Gives each test its own DEM and relief field. Above cuts the field into a 0/1 mask at a level
// from Quantile, and Labels passes that mask to SciPy, whose regions serve as the reference for
// the grid operations.
class RegionLabelsComparison : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Tries the import with the same interpreter path that Labels runs, so a missing SciPy is
    // reported here by name and not as a failed labelling.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import scipy.ndimage' > /dev/null 2>&1"), 0)
        << "SciPy is needed: scripts/install-deps.sh --with-test-tools installs python3-scipy";
  }

  void SetUp() override {
    const std::string name = folder_ / "dem";
    const std::string make = std::string(STORMREACH_EXAMPLE_DEM_MAKER) + " '" + name + "' 320 260";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    ReadGrid(dem_, name + ".flt");
    ASSERT_EQ(dem_.status, 0);
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before Python opens it.
    std::ofstream(folder_ / "label.py") << kLabeller;
    // Local relief (the DEM above its smoothed self): knolls and ridges break
    // up into many regions of all sizes, as terrain features do.
    R4Grid_type smooth;
    // SmoothR4 changes its grid in place, so it works on a copy; the raw elevations are still
    // needed for the difference below.
    CopyOf(dem_, smooth);
    SmoothR4(smooth, 2);
    // Starting from a copy of the DEM leaves its nodata cells in place, since the subtraction
    // skips them.
    CopyOf(dem_, field_);
    for (int32_t r = 1; r <= dem_.nrows; ++r)
      for (int32_t c = 1; c <= dem_.ncols; ++c)
        if (dem_.cell(c, r) != dem_.nodata) field_.cell(c, r) = dem_.cell(c, r) - smooth.cell(c, r);
  }

  static void CopyOf(R4Grid_type& from, R4Grid_type& to) {
    CreateGrid(to, {.gridTemplate = &from});
    for (int32_t r = 1; r <= from.nrows; ++r)
      for (int32_t c = 1; c <= from.ncols; ++c) to.cell(c, r) = from.cell(c, r);
  }

  // The cells of the DEM at or above `threshold`.
  std::vector<uint8_t> Above(float threshold) {
    // Row 1 comes first, so cell (c, r) sits at index (r - 1) * ncols + c - 1. The labeller and
    // the comparisons rely on this order. The threshold applies to the relief in field_, and
    // nodata cells give 0.
    std::vector<uint8_t> mask;
    for (int32_t r = 1; r <= dem_.nrows; ++r)
      for (int32_t c = 1; c <= dem_.ncols; ++c) {
        const float v = ExtractR4ValueColRow(field_, c, r);
        mask.push_back(v != field_.nodata && v >= threshold ? 1 : 0);
      }
    return mask;
  }

  // The elevation below which `share` of the data cells lie.
  float Quantile(double share) {
    std::vector<float> v;
    for (int32_t r = 1; r <= dem_.nrows; ++r)
      for (int32_t c = 1; c <= dem_.ncols; ++c)
        if (field_.cell(c, r) != field_.nodata) v.push_back(field_.cell(c, r));
    // Puts the value of that rank in its sorted place without sorting the rest: with share 0.75
    // and 1000 data cells it is index 750. The share must stay below 1 and there must be a data
    // cell, or the index passes the end.
    std::nth_element(v.begin(), v.begin() + static_cast<long>(share * v.size()), v.end());
    return v[static_cast<size_t>(share * v.size())];
  }

  // SciPy's labels of the mask (0 outside it).
  std::vector<int32_t> Labels(const std::vector<uint8_t>& mask, int connectivity) {
    std::ofstream(folder_ / "mask.u8", std::ios::binary)
        .write(reinterpret_cast<const char*>(mask.data()),
               static_cast<std::streamsize>(mask.size()));
    // Rows go before columns here, as the script reshapes to (nrows, ncols). The quotes keep a
    // path with spaces in one piece.
    const std::string command = "/usr/bin/python3 '" + std::string(folder_ / "label.py") + "' '" +
                                std::string(folder_ / "mask.u8") + "' " +
                                std::to_string(dem_.nrows) + " " + std::to_string(dem_.ncols) +
                                " " + std::to_string(connectivity) + " '" +
                                std::string(folder_ / "labels.i32") + "'";
    // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded and
    // the function goes on.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(folder_ / "labels.i32", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int32_t> labels(bytes.size() / sizeof(int32_t));
    std::memcpy(labels.data(), bytes.data(), labels.size() * sizeof(int32_t));
    return labels;
  }

  test_support::TempFolder folder_;
  R4Grid_type dem_;
  // The DEM minus its smoothed copy; thresholds and masks come from this grid, while dem_ supplies
  // the size.
  R4Grid_type field_;
};

// Two labellings describe the same regions when their labels map one to one.
::testing::AssertionResult SamePartition(const std::vector<int32_t>& ours,
                                         const std::vector<int32_t>& theirs) {
  if (ours.size() != theirs.size()) return ::testing::AssertionFailure() << "sizes differ";
  // Both directions are needed. With ours 1, 2 and theirs 3, 3 the forward map finds no conflict,
  // and only the backward map shows that one region was split in two.
  std::map<int32_t, int32_t> forward, backward;
  for (size_t i = 0; i < ours.size(); ++i) {
    // Label 0 means outside in both lists and must fall on the same cells; it takes no part in the
    // pairing.
    if ((ours[i] == 0) != (theirs[i] == 0)) return ::testing::AssertionFailure() << "cell " << i;
    if (ours[i] == 0) continue;
    // emplace keeps an existing entry and returns it, so this either records a new pair or checks
    // the cell against the earlier one.
    if (forward.emplace(ours[i], theirs[i]).first->second != theirs[i] ||
        backward.emplace(theirs[i], ours[i]).first->second != ours[i]) {
      return ::testing::AssertionFailure() << "regions differ at cell " << i;
    }
  }
  return ::testing::AssertionSuccess() << forward.size() << " regions";
}

// Labels the zero cells of a grid region by region, seeding each fill at the
// first unlabelled zero cell in row order.
template <class T, class Fill>
std::vector<int32_t> FloodLabels(const std::vector<uint8_t>& mask, int32_t ncols, int32_t nrows,
                                 Fill fill) {
  TypedGrid<T> g;
  CreateGrid(g, {.ncols = ncols, .nrows = nrows, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0});
  // Region cells start as 0 and the others as -1, which leaves the positive numbers free for
  // labels. A mask row 1 0 1 becomes 0 -1 0, is filled to 1 -1 2 and is returned as 1 0 2.
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      g.cell(c, r) = mask[static_cast<size_t>((r - 1) * ncols + c - 1)] ? T{0} : T{-1};
  int32_t next = 0;
  // A fill must overwrite its whole region, so a zero met later belongs to a new one. Cells that a
  // fill missed would get a second label, and SamePartition would then fail. Labels start at 1
  // because 0 still means unlabelled.
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      if (g.cell(c, r) == T{0}) fill(g, c, r, ++next);
  std::vector<int32_t> labels;
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      labels.push_back(g.cell(c, r) > T{0} ? static_cast<int32_t>(g.cell(c, r)) : 0);
  return labels;
}

TEST_F(RegionLabelsComparison, FloodFillsFindTheEdgeConnectedRegions) {
  // A share of 0.3 leaves about 70 percent of the data cells in the mask and 0.8 about 20 percent,
  // so the fills meet both dense and sparse masks.
  for (const double share : {0.3, 0.5, 0.8}) {
    const std::vector<uint8_t> mask = Above(Quantile(share));
    const std::vector<int32_t> theirs = Labels(mask, 4);
    const int32_t nc = dem_.ncols, nr = dem_.nrows;
    EXPECT_TRUE(SamePartition(FloodLabels<int32_t>(mask, nc, nr,
                                                   [](auto& g, int32_t c, int32_t r, int32_t v) {
                                                     Flood_I4queue(g, c, r, v);
                                                   }),
                              theirs))
        << share;
    // FloodLabels builds a new grid on each call, so this fill starts from the same unlabelled
    // cells as the one before.
    EXPECT_TRUE(SamePartition(
        FloodLabels<int32_t>(mask, nc, nr,
                             [](auto& g, int32_t c, int32_t r, int32_t v) { FloodI4(g, c, r, v); }),
        theirs))
        << share;
    EXPECT_TRUE(SamePartition(FloodLabels<int64_t>(mask, nc, nr,
                                                   [](auto& g, int32_t c, int32_t r, int32_t v) {
                                                     Flood_I8queue(g, c, r, v);
                                                   }),
                              theirs))
        << share;
    EXPECT_TRUE(SamePartition(FloodLabels<float>(mask, nc, nr,
                                                 [](auto& g, int32_t c, int32_t r, int32_t v) {
                                                   // Labels pass through float here and back to
                                                   // int32_t; whole numbers up to 16777216 survive that
                                                   // exactly.
                                                   Flood_R4queue(g, c, r, static_cast<float>(v));
                                                 }),
                              theirs))
        << share;
  }
}

// Kept regions: the corner-connected components above the threshold with
// more than n cells (greaterThanR4) or at least m cells (FlagThreshold).
TEST_F(RegionLabelsComparison, ThresholdRegionsAreTheCornerConnectedComponents) {
  for (const double share : {0.6, 0.75, 0.9}) {
    const float threshold = Quantile(share);
    const std::vector<uint8_t> mask = Above(threshold);
    const std::vector<int32_t> theirs = Labels(mask, 8);
    std::map<int32_t, int64_t> size;
    for (const int32_t l : theirs) size[l] += 1;
    // Label 0 has an entry of its own, so more than three entries means at least three regions.
    ASSERT_GT(size.size(), 3u) << "the threshold should leave several regions";

    // Regions must have more than n cells to stay: one of 3 cells goes, one of 4 is kept.
    constexpr int32_t n = 3;  // minArea of 2.5 cells rounds to 3
    R4Grid_type patches;
    // greaterThanR4 writes its result into the grid it is given, and field_ is needed unchanged
    // for FlagThreshold and the next share.
    CopyOf(field_, patches);
    greaterThanR4(patches, threshold, 2.5 * dem_.cellsize * dem_.cellsize, 0.0);
    ASSERT_EQ(patches.status, 0);

    // This limit is inclusive, unlike n: a region of 4 cells stays in patches but is not flagged,
    // and one of 5 cells passes both.
    constexpr int32_t m = 5;  // minSize of five cell sides
    I4Grid_type flags;
    grid_test::ScreenOutput([&] {
      FlagThreshold(field_, flags, threshold,
                    {.minSize = 5.0f * static_cast<float>(dem_.cellsize)});
    });
    ASSERT_EQ(flags.status, 0);

    int64_t kept = 0;
    for (int32_t r = 1; r <= dem_.nrows; ++r) {
      for (int32_t c = 1; c <= dem_.ncols; ++c) {
        const int32_t label = theirs[static_cast<size_t>((r - 1) * dem_.ncols + c - 1)];
        const bool big = label != 0 && size[label] > n;
        // Comparing two truth values tests both directions: a kept cell that is not 0 fails, and
        // so does a 0 outside the kept regions.
        ASSERT_EQ(ExtractR4ValueColRow(patches, c, r) == 0.0f, big) << c << "," << r;
        ASSERT_EQ(ExtractI4ValueColRow(flags, c, r) == 1, label != 0 && size[label] >= m)
            << c << "," << r;
        kept += big ? 1 : 0;
      }
    }
    int64_t small = 0;
    // Counts regions, while kept counts cells. Both must be above 0, otherwise the size limit
    // would have been tested from one side only.
    for (const auto& [label, cells] : size) small += label != 0 && cells <= n ? 1 : 0;
    EXPECT_GT(kept, 0) << share;
    EXPECT_GT(small, 0) << share << ": some regions should be small enough to go";
  }
}

}  // namespace
}  // namespace stormreach
