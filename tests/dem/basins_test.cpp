#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dem/dem_test_support.h"
#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::InMemoryAndOnDiskTest;
using grid_test::MakeGrid;
using grid_test::ScreenOutput;
using grid_test::StorageName;
using dem_test::Values;

using dem_test::SetDemHeader;

struct Extent {
  int32_t minCol = -1, maxCol = -1, minRow = -1, maxRow = -1;
  BasinExtent out() { return {&minCol, &maxCol, &minRow, &maxRow}; }
  bool operator==(const Extent&) const = default;
};

// Every cell drains to (4,3):
//   E E S W
//   N W S W
//   E E E .
const std::vector<int32_t> kCodes = {1, 1, 7, 5, 3, 5, 7, 5, 1, 1, 1, 0};

class BasinD8Storage : public InMemoryAndOnDiskTest {};

TEST_P(BasinD8Storage, MarksEveryCellWhosePathReachesThePourPoint) {
  DEM_type dem;
  SetDemHeader(dem, 4, 3);
  MakeGrid(dem.D8, 4, kCodes, onDisk());
  I4Grid_type basin;  // created by the first call
  Extent e;
  dem.delineateBasinD8(basin, 1, {.col = 3, .row = 2}, e.out());
  ASSERT_EQ(dem.status, 0);
  EXPECT_EQ(e, (Extent{1, 4, 1, 2}));
  dem.delineateBasinD8(basin, 2, {.col = 2, .row = 3}, e.out());
  EXPECT_EQ(e, (Extent{1, 2, 3, 3}));
  EXPECT_EQ(Values(basin), (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 0, 0}));
  // Inside the first basin with its value: nothing new, extent the pour point.
  dem.delineateBasinD8(basin, 1, {.col = 1, .row = 2}, e.out());
  EXPECT_EQ(e, (Extent{1, 1, 2, 2}));
  // Nothing drains into (2,2): the pour point alone.
  I4Grid_type alone;
  double x = 0.0, y = 0.0;
  dem.GetXY(2, 2, x, y);
  dem.delineateBasinD8(alone, 5, {.x = x + 1.0, .y = y + 1.0}, e.out());
  EXPECT_EQ(e, (Extent{2, 2, 2, 2}));
  EXPECT_EQ(Values(alone), (std::vector<int32_t>{0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0}));
}

TEST_P(BasinD8Storage, DownhillLowersReceiversToTheirInflow) {
  struct Case {
    std::vector<float> before, after;
  };
  const Case cases[] = {
      {{5, 7, 6}, {5, 5, 5}},
      {{5, -1, 6}, {5, -1, 6}},  // -1 does not lower its receiver; 5 cannot lower -1
  };
  for (const Case& c : cases) {
    DEM_type dem;
    SetDemHeader(dem, 3, 1);
    MakeGrid(dem.elev, 3, c.before, onDisk());
    I4Grid_type codes;
    MakeGrid(codes, 3, std::vector<int32_t>{1, 1, 1}, onDisk());  // the last drains off the grid
    dem.downhill(codes);
    EXPECT_EQ(Values(dem.elev), c.after);
  }
}

TEST_P(BasinD8Storage, ShiftElevMovesTheLowestToOne) {
  struct Case {
    bool positiveOnly;
    std::vector<float> before, after;
    float shift;
  };
  const Case cases[] = {
      {false, {50, 60, -9999, 0}, {51, 61, 0, 1}, -1.0f},
      {false, {50, 60, -9999, 70}, {1, 11, 0, 21}, 49.0f},
      {true, {50, 60, -9999, 0}, {1, 11, 0, 0}, 49.0f},
  };
  for (const Case& c : cases) {
    DEM_type dem;
    SetDemHeader(dem, 2, 2);
    MakeGrid(dem.elev, 2, c.before, onDisk());
    dem.shiftElev(c.positiveOnly);
    EXPECT_EQ(dem.elevShift, c.shift);
    EXPECT_EQ(dem.shiftedMin, 1.0f);
    EXPECT_EQ(Values(dem.elev), c.after);
    EXPECT_EQ(dem.elev.nodata, 0.0f);
  }
}

// Near 1e30 a shift by (lowest - 1) leaves the lowest cells at 0, as if they
// had no data: such elevations are refused and left as they are.
TEST_P(BasinD8Storage, ShiftElevRefusesElevationsItCannotHold) {
  DEM_type dem;
  SetDemHeader(dem, 2, 2);
  const std::vector<float> before{1e30f, 2e30f, -9999, 1e30f};
  MakeGrid(dem.elev, 2, before, onDisk());
  const std::string out = grid_test::ScreenOutput([&] { dem.shiftElev(); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find("cannot be held after the elevation shift"), std::string::npos) << out;
  EXPECT_EQ(Values(dem.elev), before);
}

INSTANTIATE_TEST_SUITE_P(Storage, BasinD8Storage, ::testing::Bool(), StorageName);

TEST(Basins, PourPointsAreSettledOrRefused) {
  struct Case {
    PourPoint pour;
    const char* report;
  };
  const Case cases[] = {
      {{.x = 5.0}, "Need both x and y arguments"},
      {{.col = 2}, "Need both column and row arguments"},
      {{}, "Pour point not specified"},
      {{.col = 5, .row = 1}, "Pour point lies outside the grid"},
      {{.x = 5.0, .y = 45.0}, "Pour point lies outside the grid"},
  };
  for (const Case& c : cases) {
    DEM_type dem;
    SetDemHeader(dem, 4, 3);
    MakeGrid(dem.D8, 4, kCodes);
    MakeGrid(dem.aspect, 4, std::vector<float>(12, 0.0f));
    I4Grid_type basin;
    const std::string d8 = ScreenOutput([&] { dem.delineateBasinD8(basin, 1, c.pour); });
    EXPECT_EQ(dem.status, -1);
    EXPECT_NE(d8.find(c.report), std::string::npos) << d8;
    EXPECT_FALSE(hasDataI4(basin));
    const std::string dinf = ScreenOutput([&] { dem.delineateBasin({.pour = c.pour}); });
    EXPECT_EQ(dem.status, -1);
    EXPECT_NE(dinf.find(c.report), std::string::npos) << dinf;
  }
}

TEST(Basins, D8BasinReportsWhenNoDirectionsCanBeHad) {
  DEM_type dem;
  SetDemHeader(dem, 3, 3);
  I4Grid_type basin;
  const std::string out = ScreenOutput([&] { dem.delineateBasinD8(basin, 1, {.col = 1, .row = 1}); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find("GetD8 failed"), std::string::npos);
}

// A serpentine path through every cell of a 1000 x 1000 grid: a basin and a
// flow path one million cells long, far beyond what recursion would survive.
TEST(Basins, MillionCellPathNeedsNoCallStack) {
  const int32_t n = 1000;
  DEM_type dem;
  SetDemHeader(dem, n, n);
  CreateGrid(dem.D8, {.gridTemplate = &dem});
  for (int32_t r = 1; r <= n; ++r) {
    const bool east = r % 2 == 1;
    for (int32_t c = 1; c <= n; ++c) {
      const bool turn = east ? c == n : c == 1;
      SetI4Cell(dem.D8, c, r, turn ? 7 : (east ? 1 : 5));  // the last cell drains off the grid
    }
  }
  I4Grid_type basin;
  Extent e;
  const int32_t endCol = n % 2 == 1 ? n : 1;
  dem.delineateBasinD8(basin, 3, {.col = endCol, .row = n}, e.out());
  ASSERT_EQ(dem.status, 0);
  EXPECT_EQ(e, (Extent{1, n, 1, n}));
  int64_t marked = 0;
  for (int32_t v : Values(basin)) marked += v == 3;
  EXPECT_EQ(marked, int64_t{n} * n);

  // The source at (1,1) is the lowest cell: downhill carries it to the outlet.
  CreateGrid(dem.elev, {.gridTemplate = &dem, .initialValue = 10.0f});
  SetR4CellColRow(dem.elev, 1, 1, 5.0f);
  dem.downhill(dem.D8);
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, endCol, n), 5.0f);
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, n / 2, n / 2), 5.0f);
}

// Outside check: on a noisy DEM with steepest-descent codes, each basin is
// exactly the set of cells whose D8 path, followed step by step, reaches the
// pour point.
TEST(Basins, D8BasinEqualsTheCellsWhosePathReachesThePourPoint) {
  const int32_t n = 80;
  DEM_type dem;
  SetDemHeader(dem, n, n);
  MakeGrid(dem.elev, n, dem_test::NoisyCone(n, 7));
  CreateGrid(dem.D8, {.gridTemplate = &dem});
  for (int32_t r = 1; r <= n; ++r) {
    for (int32_t c = 1; c <= n; ++c) SetI4Cell(dem.D8, c, r, dem.SteepestD8(c, r));
  }
  // Where the path from `c, r` ends (a cell without a lower neighbour or the
  // last cell before the border); steepest descent never loops.
  auto follow = [&](int32_t c, int32_t r, int32_t pc, int32_t pr) {
    while (true) {
      if (c == pc && r == pr) return true;
      const int32_t code = ExtractI4ValueColRow(dem.D8, c, r);
      if (!IsCode(kD8Codes, code)) return false;
      c += ColStep(ToCompass(kD8Codes, code));
      r += RowStep(ToCompass(kD8Codes, code));
      if (!IsInGrid(dem, c, r)) return false;
    }
  };
  const int32_t pours[][2] = {{n / 2, n / 2}, {n / 2 + 7, n / 2 - 3}, {5, 40}, {n - 3, n - 2}};
  int32_t value = 1;
  for (const auto& p : pours) {
    I4Grid_type basin;
    dem.delineateBasinD8(basin, value, {.col = p[0], .row = p[1]});
    ASSERT_EQ(dem.status, 0);
    int64_t cells = 0;
    for (int32_t r = 1; r <= n; ++r) {
      for (int32_t c = 1; c <= n; ++c) {
        const bool reaches = follow(c, r, p[0], p[1]);
        cells += reaches;
        EXPECT_EQ(ExtractI4ValueColRow(basin, c, r) == value, reaches) << c << "," << r;
      }
    }
    EXPECT_GE(cells, 1);
    ++value;
  }
}

// D-infinity basin of the centre of a 3 x 3 grid, weights written out.
TEST(Basins, DinfTakesInNeighboursSendingHalfTheirFlow) {
  const float pi = kPiR4;
  DEM_type dem;
  SetDemHeader(dem, 3, 3);
  MakeGrid(dem.aspect, 3,
           std::vector<float>{7 * pi / 4,              // NW: flows away
                              pi + pi / 10,            // N: share 0.6 to the centre
                              5 * pi / 4 - pi / 6,     // NE: 1/3 to the centre, 2/3 to the east cell
                              pi / 2, -1.0f, 3 * pi / 2,  // W and E point at the centre
                              -1.0f, 6.2f, -1.0f});    // S: just west of north
  I4Grid_type basin;
  MakeGrid(basin, 3, std::vector<int32_t>(9, 0));
  R4Grid_type weights;
  Extent e;
  int32_t area = -1;
  dem.delineateBasin({.pour = {.col = 2, .row = 2}, .basin = &basin, .basinValue = 4,
                      .weights = &weights, .extent = e.out(), .area = &area});
  ASSERT_EQ(dem.status, 0);
  const std::vector<float> expected = {0, 0.6f, 2.0f / 3, 1, 1, 1, 0, 1 - 0.0831853f / (pi / 4), 0};
  const std::vector<float> got = Values(weights);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-4) << i;
  EXPECT_EQ(Values(basin), (std::vector<int32_t>{0, 4, 4, 4, 4, 4, 0, 4, 0}));
  EXPECT_EQ(e, (Extent{1, 3, 1, 3}));
  EXPECT_EQ(area, 0);

  // Without a basin grid no cell is counted: the extent keeps its starting
  // values; an area, measured by the basin grid's cells, is refused.
  R4Grid_type again;
  dem.delineateBasin({.pour = {.col = 2, .row = 2}, .weights = &again, .extent = e.out()});
  ASSERT_EQ(dem.status, 0);
  EXPECT_EQ(Values(again), got);
  constexpr int32_t kNone = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(e, (Extent{kNone, -9999, kNone, -9999}));
  const std::string out = ScreenOutput([&] { dem.delineateBasin({.pour = {.col = 2, .row = 2}, .area = &area}); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find("Basin area needs the basin grid"), std::string::npos) << out;
}

TEST(Basins, DinfAreaInWholeSquareKilometres) {
  // 15000 cells of 10 m in one row, all flowing east: 1.5 km2 gives 1.
  const int32_t n = 15000;
  DEM_type dem;
  SetDemHeader(dem, n, 1);
  CreateGrid(dem.aspect, {.gridTemplate = &dem, .initialValue = kPiR4 / 2});
  I4Grid_type basin;
  CreateGrid(basin, {.gridTemplate = &dem, .initialValue = 0.0f});
  R4Grid_type weights;
  int32_t area = -1;
  dem.delineateBasin({.pour = {.col = n, .row = 1}, .basin = &basin, .basinValue = 1,
                      .weights = &weights, .area = &area});
  ASSERT_EQ(dem.status, 0);
  EXPECT_EQ(area, 1);
  // Each cell is counted once: border positions are skipped, never clamped.
  for (float w : Values(weights)) ASSERT_EQ(w, 1.0f);
}

}  // namespace
}  // namespace stormreach
