#include "grid/ops/grid_copy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "grid/grid_test_support.h"
#include "grid/ops/ops_test_support.h"

namespace stormreach {
namespace {

using grid_test::Cells;
using grid_test::MakeGrid;
using grid_test::ScreenOutput;

using grid_test::kNd;

class GridCopyTest : public grid_test::InMemoryAndOnDiskTest {};

// A clone carries the whole header and the values, wherever it is asked to
// live, and leaves the grid as it was (an on-disk grid in row access).
TEST_P(GridCopyTest, CloneCarriesHeaderAndValuesToEitherStorage) {
  R4Grid_type grid;
  MakeGrid<float>(grid, 3, {1.0f, kNd, 3.5f, -4.0f, 5.0f, 6.0f}, onDisk(), -1.0f);
  grid.units = 'f';
  grid.fromFeet = true;
  grid.provenance = {"maker", "v1", "today", "now"};
  grid.prj.lines = {"PROJCS[\"test\"]"};
  grid.prj.numLines = 1;
  ASSERT_TRUE(grid.onDisk == onDisk() && (!onDisk() || grid.cellAccess()));

  for (const std::optional<bool> where : {std::optional<bool>{}, std::optional<bool>{true},
                                          std::optional<bool>{false}}) {
    R4Grid_type clone;
    cloneR4(grid, clone, where);
    SCOPED_TRACE(where ? (*where ? "to disk" : "to memory") : "where the grid is");
    EXPECT_EQ(clone.status, 0);
    EXPECT_EQ(clone.onDisk, where.value_or(onDisk()));
    if (clone.onDisk) {
      EXPECT_TRUE(clone.rowAccess());
    }
    EXPECT_TRUE(SameGrid(clone, grid));
    EXPECT_EQ(clone.nodata, -1.0f);
    EXPECT_EQ(clone.units, 'f');
    EXPECT_TRUE(clone.fromFeet);
    EXPECT_EQ(clone.provenance.createdBy, "maker");
    EXPECT_EQ(clone.prj.NumLines(), 1);
    EXPECT_EQ(Cells(clone), Cells(grid));
  }
  if (onDisk()) {
    EXPECT_TRUE(grid.rowAccess());
  }
  EXPECT_EQ(Cells(grid), (std::vector<float>{1.0f, kNd, 3.5f, -4.0f, 5.0f, 6.0f}));
}

// Every element type clones the same way, across storages.
template <class T>
void ExpectCloneOfType(void (*clone)(TypedGrid<T>&, TypedGrid<T>&, std::optional<bool>),
                       bool fromDisk) {
  TypedGrid<T> grid;
  MakeGrid<T>(grid, 2, {T(1), T(-9999), T(7), T(8)}, fromDisk);
  TypedGrid<T> target;
  clone(grid, target, !fromDisk);
  EXPECT_EQ(target.status, 0);
  EXPECT_EQ(target.onDisk, !fromDisk);
  EXPECT_EQ(Cells(target), (std::vector<T>{T(1), T(-9999), T(7), T(8)}));
}

TEST_P(GridCopyTest, EveryCloneMemberCopiesItsType) {
  ExpectCloneOfType<float>(cloneR4, onDisk());
  ExpectCloneOfType<double>(cloneR8, onDisk());
  ExpectCloneOfType<int32_t>(cloneI4, onDisk());
  ExpectCloneOfType<int64_t>(cloneI8, onDisk());
}

// A target that still holds an on-disk grid gives its scratch file back
// before it becomes the clone, so no file is left behind.
TEST_P(GridCopyTest, CloneTargetOnDiskIsDestroyedFirst) {
  R4Grid_type grid;
  MakeGrid<float>(grid, 2, {1.0f, 2.0f}, onDisk());
  R4Grid_type target;
  MakeGrid<float>(target, 5, std::vector<float>(20, 9.0f), true);
  const int filesBefore = folder_.FileCount();
  const std::string oldFile = target.scratchFile();
  cloneR4(grid, target, false);
  EXPECT_EQ(target.status, 0);
  EXPECT_EQ(target.ncols, 2);
  EXPECT_EQ(target.nrows, 1);
  EXPECT_FALSE(target.onDisk);
  EXPECT_EQ(Cells(target), (std::vector<float>{1.0f, 2.0f}));
  EXPECT_FALSE(std::filesystem::exists(oldFile));
  EXPECT_EQ(folder_.FileCount(), filesBefore - 1);
}

TEST_P(GridCopyTest, CopyOverwritesValuesOfTheSameExtentOnly) {
  R4Grid_type grid;
  MakeGrid<float>(grid, 2, {0.0f, 0.0f, 0.0f, 0.0f}, onDisk(), 0.0f);
  R4Grid_type other;
  MakeGrid<float>(other, 2, {1.0f, kNd, 3.0f, 4.0f}, !onDisk());
  other.x0 = grid.x0 + 0.5e-4;  // 0 against a value below 1e-4: the same corner
  other.ymax = grid.ymax * (1.0 + 0.5e-4);
  R4GridCopy(grid, other);
  EXPECT_EQ(grid.status, 0);
  EXPECT_EQ(Cells(grid), (std::vector<float>{1.0f, kNd, 3.0f, 4.0f}));
  EXPECT_EQ(grid.nodata, 0.0f);  // the grid keeps its own nodata

  I4Grid_type narrow;
  MakeGrid<int32_t>(narrow, 1, {5, 6}, onDisk());
  I4Grid_type wide;
  MakeGrid<int32_t>(wide, 2, {1, 2, 3, 4}, onDisk());
  std::string screen = ScreenOutput([&] { I4GridCopy(narrow, wide); });
  EXPECT_NE(screen.find("I4GridCopy in Grid_Module"), std::string::npos);
  EXPECT_NE(screen.find("Grid extents do not match"), std::string::npos);
  EXPECT_EQ(narrow.status, -1);
  EXPECT_EQ(Cells(narrow), (std::vector<int32_t>{5, 6}));

  wide.x0 = 1.0;  // a corner 1 map unit away
  I4Grid_type same;
  MakeGrid<int32_t>(same, 2, {0, 0, 0, 0}, onDisk());
  ScreenOutput([&] { I4GridCopy(same, wide); });
  EXPECT_EQ(same.status, -1);
}

// A copy or a clone whose rows cannot be read says so in its status.
TEST(GridCopyFailureTest, LostSourceRowsAreReportedNotHidden) {
  grid_test::ScratchFolder folder;
  R4Grid_type source;
  MakeGrid<float>(source, 2, {1.0f, 2.0f, 3.0f, 4.0f}, true);
  grid_test::EmptyScratchFile(source);

  R4Grid_type copy;
  MakeGrid<float>(copy, 2, {0.0f, 0.0f, 0.0f, 0.0f}, true);
  std::string screen = ScreenOutput([&] { R4GridCopy(copy, source); });
  EXPECT_EQ(copy.status, -1);
  EXPECT_NE(screen.find("R4GridCopy in Grid_Module"), std::string::npos);
  EXPECT_EQ(Cells(copy), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));  // no half-read row

  R4Grid_type clone;
  screen = ScreenOutput([&] { cloneR4(source, clone, true); });
  EXPECT_EQ(clone.status, -1);
  EXPECT_NE(screen.find("cloneR4 in Grid_Modul"), std::string::npos);
}

// In-place arithmetic on grids of equal dimensions: exact nodata tests, and
// the product alone clears cells where only the other grid has no data.
TEST_P(GridCopyTest, InPlaceArithmeticByPosition) {
  const float nearNd = std::nextafter(kNd, 0.0f);  // not the nodata: a data cell
  const std::vector<float> gridCells = {10.0f, kNd, 4.0f, nearNd};
  const std::vector<float> otherCells = {3.0f, 5.0f, kNd, 1.0f};
  struct Case {
    const char* name;
    void (*op)(R4Grid_type&, R4Grid_type&);
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"multiply", MultiplyByGridR4, {30.0f, kNd, kNd, nearNd * 1.0f}},
      {"add", AddGridR4, {13.0f, kNd, 4.0f, nearNd + 1.0f}},
      {"subtract", SubtractGridR4, {7.0f, kNd, 4.0f, nearNd - 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R4Grid_type grid;
    MakeGrid<float>(grid, 2, gridCells, onDisk());
    R4Grid_type other;
    MakeGrid<float>(other, 2, otherCells, onDisk());
    other.x0 = 1000.0;  // same dimensions: combined by position whatever the corners
    c.op(grid, other);
    EXPECT_EQ(grid.status, 0);
    EXPECT_EQ(Cells(grid), c.expected);
    EXPECT_EQ(Cells(other), otherCells);
  }
}

// Grids of other dimensions meet at each cell's lower-left corner: a corner
// outside the other grid finds nodata there.
TEST_P(GridCopyTest, InPlaceArithmeticByCoordinates) {
  // Corners at x = 0, 10, 20, 30; the other grid covers x 0..20 (its last
  // column's right edge), its values standing at x = 0 and x = 10.
  const std::vector<float> gridCells = {1.0f, 2.0f, 3.0f, 4.0f};
  R4Grid_type other;
  MakeGrid<float>(other, 2, {5.0f, 7.0f}, onDisk());
  struct Case {
    const char* name;
    void (*op)(R4Grid_type&, R4Grid_type&);
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"multiply", MultiplyByGridR4, {5.0f, 14.0f, 21.0f, kNd}},
      {"add", AddGridR4, {6.0f, 9.0f, 10.0f, 4.0f}},
      {"subtract", SubtractGridR4, {-4.0f, -5.0f, -4.0f, 4.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R4Grid_type grid;
    MakeGrid<float>(grid, 4, gridCells, onDisk());
    c.op(grid, other);
    EXPECT_EQ(Cells(grid), c.expected);
  }
  // Near-equality here: a value within 1e-5 of the nodata counts as nodata.
  R4Grid_type grid;
  MakeGrid<float>(grid, 4, {kNd * (1.0f + 1e-6f), 2.0f, 3.0f, 4.0f}, onDisk());
  AddGridR4(grid, other);
  EXPECT_EQ(Cells(grid)[0], kNd * (1.0f + 1e-6f));
}

INSTANTIATE_TEST_SUITE_P(Storage, GridCopyTest, ::testing::Bool(), grid_test::StorageName);

}  // namespace
}  // namespace stormreach
