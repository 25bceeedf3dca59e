/*
 * Checks two ways of finding the ends of lines drawn in a 5 x 5 integer mask: one follows
 * direction codes and keeps cells without inflow, the other looks only at how the occupied
 * neighbours lie around a cell. Each case goes through one runner, which builds the DEM and the
 * mask, calls the chosen search, turns the returned points back into cells and compares them with
 * the expected list.
 */
#include "dem/conditioning/top_points.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dem/conditioning/driver_test_support.h"

namespace stormreach {
namespace {

using driver_test::kNd;
using driver_test::MakeElevationDem;
using driver_test::MakeGrid;
using Cell = std::pair<int32_t, int32_t>;

// The cells (column, row) of the points, from their reference points on the
// 10 m grid of MakeGrid.
std::vector<Cell> CellsOf(const PointVectorType& points, const Grid_header& grid) {
  std::vector<Cell> cells;
  // Point records are numbered from 1, so the last one is numRecords itself.
  for (int64_t r = 1; r <= points.numRecords; ++r) {
    double x = 0.0, y = 0.0;
    points.GetPointXY(r, x, y);
    int32_t col = 0, row = 0;
    grid.GetColRow(x, y, col, row);
    cells.emplace_back(col, row);
  }
  return cells;
}

// The comparison with expected is ordered, so its cells must be listed as the searches return
// them: row by row from row 1, west to east within a row.
struct TopCase {
  const char* what;
  std::vector<int32_t> mask;  // 5 x 5, row 1 first
  std::vector<Cell> expected;
  std::vector<float> elev{};  // default: 1 everywhere
  // Reaches GetTopPoints only; the directional search takes no such argument.
  bool doEdges = false;
};

void RunCases(std::initializer_list<TopCase> cases, bool directional) {
  for (const TopCase& c : cases) {
    DEM_type dem;
    MakeElevationDem(dem, 5, c.elev.empty() ? std::vector<float>(25, 1.0f) : c.elev);
    I4Grid_type mask;
    MakeGrid(mask, 5, c.mask);
    // Copied before the call so that the check after it can show that the search left the caller's
    // mask unchanged.
    const std::vector<int32_t> before = driver_test::Cells(mask);
    const PointVectorType points =
        directional ? GetDirectionalTopPoints(mask, dem) : GetTopPoints(mask, dem, c.doEdges);
    EXPECT_EQ(CellsOf(points, mask), c.expected) << c.what;
    EXPECT_EQ(driver_test::Cells(mask), before) << c.what;
  }
}

// The cases fix these codes: 1 is east, 3 north, 5 west, 6 south-west, 7 south and 8 south-east.
// In the junction case, 8 at (2, 2) and 6 at (4, 2) both lead to (3, 3), which therefore has
// inflow, and its 7 leads on to (3, 4); only the two upper cells are heads. In the closed cycle,
// (2, 2), (3, 2), (3, 3) and (2, 3) each receive flow from the one before, so none qualifies.
TEST(GetDirectionalTopPoints, HeadsOfCodedLines) {
  RunCases(
      {
          {"a line coded east: only its west end", {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {{2, 2}}},
          {"two heads join; the junction has inflow",
           {0, 0, 0, 0, 0,  //
            0, 8, 0, 6, 0,  //
            0, 0, 7, 0, 0,  //
            0, 0, 7, 0, 0,  //
            0, 0, 0, 0, 0},
           {{2, 2}, {4, 2}}},
          {"an isolated coded cell", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {{3, 3}}},
          {"a closed cycle has no head", {0, 0, 0, 0, 0, 0, 1, 7, 0, 0, 0, 3, 5, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {}},
          {"a two-cell cycle has no head either", {0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {}},
          {"codes above 8 are no code: no head, no inflow", {0, 0, 0, 0, 0, 0, 9, 1, 1, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {{3, 2}}},
          {"a head on nodata elevation is none, and its next cell has inflow",
           {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {},
           {1, 1, 1, 1, 1, 1, kNd, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
          {"edge cells have three occupied neighbours off the grid (nodata -9999)",
           {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {}},
      },
      true);
}

// A cell is an end when its occupied neighbours form a single run of one or two around it. With
// (2, 2), (3, 2) and (3, 3) set, the first has neighbours east and south-east, adjacent across the
// wrap, so it counts; (3, 2) has west and south with a gap between them, so it does not. In the
// last two cases the nodata elevation at (1, 2) touches (2, 2) but not (4, 2), so doEdges decides
// only the former.
TEST(GetTopPoints, LineEnds) {
  RunCases(
      {
          {"both ends of a straight line", {0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {{2, 2}, {4, 2}}},
          {"an isolated cell has no run", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {}},
          {"two neighbours side by side form one run; three are too many",
           {0, 0, 0, 0, 0,  //
            0, 1, 1, 1, 0,  //
            0, 0, 1, 0, 0,  //
            0, 0, 0, 0, 0,  //
            0, 0, 0, 0, 0},
           {{2, 2}, {4, 2}}},
          {"a run through the south-east wraps to the east",
           {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {{2, 2}, {3, 3}}},
          {"a line end on the grid's border", {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {{3, 1}, {3, 3}}},
          {"beside nodata elevation: only with doEdges (off)",
           {0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {{4, 2}},
           {1, 1, 1, 1, 1, kNd, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
          {"beside nodata elevation: only with doEdges (on)",
           {0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           {{2, 2}, {4, 2}},
           {1, 1, 1, 1, 1, kNd, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
           true},
      },
      false);
}

}  // namespace
}  // namespace stormreach
