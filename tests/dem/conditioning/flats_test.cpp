#include "dem/conditioning/flats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dem/conditioning/conditioning_test_support.h"
#include "dem/conditioning/kept_flow_reach.h"
#include "dem/conditioning/run_settings.h"
#include "grid/grid_test_support.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

using conditioning_test::kNd;
using conditioning_test::MakeDem;
using grid_test::ScreenOutput;

constexpr float kE = kHalfPiR4, kN = 0.0f, kW = 3 * kHalfPiR4, kS = kPiR4;
constexpr float kNoDirection = -9999.0f;

// A DEM with its aspects; marked cells are negative with no direction.
void MakeFlat(DEM_type& dem, int32_t ncols, const std::vector<float>& z, const std::vector<float>& aspects) {
  MakeDem(dem, ncols, z);
  for (size_t i = 0; i < aspects.size(); ++i) {
    SetR4CellColRow(dem.aspect, static_cast<int32_t>(i) % ncols + 1, static_cast<int32_t>(i) / ncols + 1, aspects[i]);
  }
}

// A one-cell flat flows into a level neighbour that flows elsewhere, passing
// over one that would send its flow straight back.
TEST(FlagFlat, PointsAOneCellFlatAtALevelNeighbourFlowingAway) {
  struct Case {
    const char* what;
    float eastAngle, northAngle;
    float expected;
  };
  const Case cases[] = {
      {"east flows on east", kE, kN, kE},
      {"east flows back: north", kW, kN, kN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DEM_type dem;
    MakeFlat(dem, 3, {9, 5, 9, 9, -5, 5, 9, 9, 9},
             {kNoDirection, c.northAngle, kNoDirection, kNoDirection, kNoDirection, c.eastAngle, kNoDirection, kNoDirection, kNoDirection});
    FlagFlat(dem, 2, 2);
    EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 2, 2), c.expected);
    EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 2, 2), 5.0f);
  }
}

// A one-cell pit with no way out is reported with its corner; its rasters
// are written only under debug, into the scratch folder.
TEST(FlagFlat, ReportsAOneCellPitThatCannotDrain) {
  grid_test::ScratchFolder scratch;
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    SetDebugDEM(debug);
    DEM_type dem;
    MakeFlat(dem, 3, {9, 9, 9, 9, -5, 9, 9, 9, 9}, std::vector<float>(9, kNoDirection));
    const std::string screen = ScreenOutput([&] { FlagFlat(dem, 2, 2); });
    EXPECT_NE(screen.find("Cannot drain one-cell flat"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Cell corner at"), std::string::npos) << screen;
    EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 2, 2), kNoDirection);
    EXPECT_EQ(std::filesystem::exists(scratch.path() + "/workingasp.flt"), debug);
  }
  SetDebugDEM(false);
}




// Follows the flat's directions from a cell until it leaves the flat; the
// cell where it leaves, or {0, 0} when the walk loops or stops.
GridCell LeaveFlat(DEM_type& dem, GridCell cell, float level) {
  for (int i = 0; i < 1000; ++i) {
    const int32_t code = NearestD8Code(ExtractR4ValueColRow(dem.aspect, cell.col, cell.row));
    if (code < 1) return {0, 0};
    const Compass p = ToCompass(kD8Codes, code);
    const GridCell next{cell.col + ColStep(p), cell.row + RowStep(p)};
    if (std::fabs(ExtractR4ValueColRow(dem.elev, next.col, next.row)) != level) return cell;
    cell = next;
  }
  return {0, 0};
}

// A flat whose only way out is one lower cell beside two of its rim cells:
// those flow into it and every other cell leads to them across the flat.
TEST(FlagFlat, DrainsAFlatThroughItsOnlyExit) {
  std::vector<float> z = {9, 9,  9,  9,  9,  9,  //
                          9, -5, -5, -5, -5, 9,  //
                          9, -5, -5, -5, -5, 9,  //
                          9, -5, -5, -5, -5, 3,  //
                          9, 9,  9,  9,  9,  9};
  DEM_type dem;
  MakeFlat(dem, 6, z, std::vector<float>(z.size(), kNoDirection));
  const std::string screen = ScreenOutput([&] { FlagFlat(dem, 2, 2); });
  EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 5, 4), kE);
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 5, 3), 3 * kPiR4 / 4);
  for (int32_t row = 2; row <= 4; ++row) {
    for (int32_t col = 2; col <= 5; ++col) {
      EXPECT_EQ(ExtractR4ValueColRow(dem.elev, col, row), 5.0f);
      const GridCell out = LeaveFlat(dem, {col, row}, 5.0f);
      EXPECT_TRUE(out.col == 5 && (out.row == 3 || out.row == 4)) << col << ", " << row;
    }
  }
}

// Exit cells: a level neighbour that already has a direction (not back into
// the cell) wins over a lower one; of two lower ones the gentler drop per distance wins; a
// neighbour of elevation 0 never joins the flat.
TEST(FlagFlat, SendsExitCellsToTheirGentlestWayOut) {
  {
    DEM_type dem;
    MakeFlat(dem, 4, {9, 9, 9, 9,  //
                      9, -5, -5, 5,  //
                      9, 9, 1, 9},
             {kNoDirection, kNoDirection, kNoDirection, kNoDirection, kNoDirection, kNoDirection, kNoDirection, kE, kNoDirection, kNoDirection, kNoDirection, kNoDirection});
    FlagFlat(dem, 2, 2);
    EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 3, 2), kE);  // level with a direction, over the drop south
  }
  {
    DEM_type dem;
    MakeFlat(dem, 4, {9, 9, 9, 9,  //
                      9, -5, -5, 5,  //
                      9, 9, 1, 9},
             {kNoDirection, kNoDirection, kNoDirection, kNoDirection, kNoDirection, kNoDirection, kNoDirection, kW, kNoDirection, kNoDirection, kNoDirection, kNoDirection});
    FlagFlat(dem, 2, 2);
    EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 3, 2), kS);  // the level one flows back: no loop of two
  }
  {
    DEM_type dem;
    MakeFlat(dem, 4, {9, 9, 9, 9,  //
                      9, -5, -5, 4,  //
                      9, 9, 9, 1},
             std::vector<float>(12, kNoDirection));
    FlagFlat(dem, 2, 2);
    EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 3, 2), kE);  // drop 1 east, not 4 / root 2 south-east
  }
  {
    DEM_type dem;
    MakeFlat(dem, 4, {9, 9, 9, 9,  //
                      9, -0.00001f, -0.00001f, 0,  //
                      9, 9, 9, 9},
             std::vector<float>(12, kNoDirection));
    ScreenOutput([&] { FlagFlat(dem, 2, 2); });
    EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 4, 2), 0.0f);  // the outlet stays out of the flat
    EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 4, 2), kNoDirection);
  }
}

// With a nodata value of 0, as a conditioning run leaves the DEM, cells
// without data are the outlets: a flat beside them drains into them, off the
// grid too; under nodata -9999 the same cells are walls.
TEST(FlagFlat, CellsWithoutDataAreOutletsWhenTheNodataIsZero) {
  const std::vector<float> z = {9, 9,  9,  9,  9,   //
                                0, -5, -5, -5, 9,   //
                                9, 9,  9,  9,  9};
  DEM_type dem;
  MakeFlat(dem, 5, z, std::vector<float>(z.size(), kNoDirection));
  dem.elev.nodata = 0.0f;
  const std::string screen = ScreenOutput([&] { FlagFlat(dem, 3, 2); });
  EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;
  for (int32_t col = 2; col <= 4; ++col) EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, col, 2), kW) << col;

  DEM_type edge;  // the way out is off the grid's west edge
  MakeFlat(edge, 4, {9, 9, 9, 9,  //
                     -5, -5, -5, 9,  //
                     9, 9, 9, 9},
           std::vector<float>(12, kNoDirection));
  edge.elev.nodata = 0.0f;
  ScreenOutput([&] { FlagFlat(edge, 2, 2); });
  // The gentlest drop off the edge is diagonal; the flat behind leads to it.
  EXPECT_FLOAT_EQ(ExtractR4ValueColRow(edge.aspect, 1, 2), 7 * kPiR4 / 4);
  for (int32_t col = 2; col <= 3; ++col) EXPECT_EQ(ExtractR4ValueColRow(edge.aspect, col, 2), kW) << col;

  DEM_type walled;
  MakeFlat(walled, 5, {9, 9, 9, 9, 9,  //
                       kNd, -5, -5, -5, 9,  //
                       9, 9, 9, 9, 9},
           std::vector<float>(15, kNoDirection));
  const std::string refused = ScreenOutput([&] { FlagFlat(walled, 3, 2); });
  EXPECT_NE(refused.find("unable to drain flat"), std::string::npos) << refused;
}

// Every rim cell drains however far below it its way out lies: off the grid
// (a run's missing cells are outlets at 0) or into a lower cell, by drops
// per unit distance of 9999 and more, as in DEMs in centimetres.
TEST(FlagFlat, DrainsRimCellsByDropsOfAnySize) {
  for (const float level : {5.0f, 20000.0f, 2.0e6f}) {
    SCOPED_TRACE(level);
    DEM_type edge;  // the way out is off the grid's west edge
    MakeFlat(edge, 4, {3e6f, 3e6f, 3e6f, 3e6f,  //
                       -level, -level, -level, 3e6f,  //
                       3e6f, 3e6f, 3e6f, 3e6f},
             std::vector<float>(12, kNoDirection));
    edge.elev.nodata = 0.0f;
    const std::string screen = ScreenOutput([&] { FlagFlat(edge, 2, 2); });
    EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;
    EXPECT_FLOAT_EQ(ExtractR4ValueColRow(edge.aspect, 1, 2), 7 * kPiR4 / 4);
    for (int32_t col = 2; col <= 3; ++col) EXPECT_EQ(ExtractR4ValueColRow(edge.aspect, col, 2), kW) << col;

    DEM_type inside;  // the way out is a cell far below, inside the grid
    MakeFlat(inside, 5, {3e6f, 3e6f, 3e6f, 3e6f, 3e6f,  //
                         3e6f, -level, -level, 1, 3e6f,  //
                         3e6f, 3e6f, 3e6f, 3e6f, 3e6f},
             std::vector<float>(15, kNoDirection));
    ScreenOutput([&] { FlagFlat(inside, 2, 2); });
    EXPECT_EQ(ExtractR4ValueColRow(inside.aspect, 3, 2), kE);
    EXPECT_EQ(ExtractR4ValueColRow(inside.aspect, 2, 2), kE);
  }
}

// Two rim cells each beside a level cell that keeps a direction into the
// other rim cell: neither may drain into it, or the four close a loop. A
// level 6 x 6 DEM, marked but for its cells at rows 3-4, column 5, which
// keep a direction east (or west) and stand at the level too; the rim of
// the grid, beside cells without data, is the way out.
TEST(FlagFlat, RimCellsDoNotDrainIntoFlowThatComesBack) {
  for (const float kept : {kE, kW}) {
    SCOPED_TRACE(kept);
    std::vector<float> z(36, -50.0f), a(36, kNoDirection);
    for (const int32_t row : {3, 4}) {
      z[static_cast<size_t>((row - 1) * 6 + 4)] = 50.0f;
      a[static_cast<size_t>((row - 1) * 6 + 4)] = kept;
    }
    DEM_type dem;
    MakeFlat(dem, 6, z, a);
    dem.elev.nodata = 0.0f;
    const std::string screen = ScreenOutput([&] { FlagFlat(dem, 1, 1); });
    EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;
    for (int32_t row = 1; row <= 6; ++row) {
      for (int32_t col = 1; col <= 6; ++col) {
        GridCell cell{col, row};
        int32_t steps = 0;
        while (cell.col >= 1 && cell.row >= 1 && cell.col <= 6 && cell.row <= 6 && steps <= 36) {
          const int32_t code = NearestD8Code(ExtractR4ValueColRow(dem.aspect, cell.col, cell.row));
          ASSERT_GE(code, 1) << cell.col << ", " << cell.row;
          const Compass p = ToCompass(kD8Codes, code);
          cell = {cell.col + ColStep(p), cell.row + RowStep(p)};
          ++steps;
        }
        EXPECT_LE(steps, 36) << "the flow of " << col << ", " << row << " never leaves the grid";
      }
    }
  }
}

// A one-cell flat F (10, at column 2, row 3) whose only lower neighbour K
// (8) keeps a direction north into X (12), which the run sent west into W
// (11), which it sent south into F: every way out of F comes back. V (west
// of F, beside W) at 10.5 flows off the grid; every other cell (20) too. W
// is turned toward V, and X keeps its sound direction; F then drains into
// K. With V at 12 flowing into W no way down exists: a passage is cut to
// the edge through V (lowered to F's level), never into a higher cell as it
// stands. With V kept at 12 flowing off the grid the passage ends at V, cut
// down to F's level with its direction and its mark kept. Both with the
// run's walk state and without.
TEST(FlagFlat, AFlatWhoseWaysOutComeBackDrainsItsRerouteDownhill) {
  struct Case {
    const char* what;
    float v, vAngle;
    bool vKept;
    float f, w, vAfter;  // F's and W's directions, V's elevation
  };
  const Case cases[] = {
      {"V below W: W turned toward V", 10.5f, kW, false, kE, 5 * kQuarterPiR4, 10.5f},
      {"V above W: a passage cut through V", 12.0f, kQuarterPiR4, false, kW, kS, 10.0f},
      {"V kept above F: the passage cut down over V", 12.0f, kW, true, kW, kS, 10.0f},
  };
  FlowRunSettings().useExistingFlowDirections = true;
  for (const Case& c : cases) {
    for (const bool runState : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (runState ? ", with the run's walk state" : ""));
      std::vector<float> z(20, 20.0f), a(20, kN);
      const auto at = [](int32_t col, int32_t row) { return static_cast<size_t>((row - 1) * 5 + col - 1); };
      for (int32_t col = 1; col <= 5; ++col) a[at(col, 4)] = kS;
      for (int32_t row = 2; row <= 3; ++row) a[at(4, row)] = a[at(5, row)] = kE;
      a[at(1, 2)] = kW;
      z[at(2, 3)] = -10.0f, a[at(2, 3)] = kNoDirection;  // F
      z[at(3, 3)] = -8.0f, a[at(3, 3)] = kN;             // K, kept
      z[at(3, 2)] = 12.0f, a[at(3, 2)] = kW;             // X
      z[at(2, 2)] = 11.0f, a[at(2, 2)] = kS;             // W
      z[at(1, 3)] = c.vKept ? -c.v : c.v, a[at(1, 3)] = c.vAngle;  // V
      DEM_type dem;
      MakeFlat(dem, 5, z, a);
      dem.elev.nodata = 0.0f;
      KeptFlowReach reach(5, 4);
      const KeptDirections withWalkState{&reach}, alone{};
      const std::string screen = ScreenOutput([&] { FlagFlat(dem, 2, 3, nullptr, runState ? &withWalkState : &alone); });
      EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;
      EXPECT_FLOAT_EQ(ExtractR4ValueColRow(dem.aspect, 2, 3), c.f);
      EXPECT_FLOAT_EQ(ExtractR4ValueColRow(dem.aspect, 2, 2), c.w);
      EXPECT_FLOAT_EQ(ExtractR4ValueColRow(dem.aspect, 3, 2), kW);
      EXPECT_FLOAT_EQ(ExtractR4ValueColRow(dem.aspect, 3, 3), kN);
      EXPECT_FLOAT_EQ(ExtractR4ValueColRow(dem.elev, 1, 3), c.vKept ? -c.vAfter : c.vAfter);
      if (c.vAfter != c.v) {  // the passage leaves the grid from V
        const int32_t code = NearestD8Code(ExtractR4ValueColRow(dem.aspect, 1, 3));
        ASSERT_GE(code, 1);
        EXPECT_EQ(ColStep(ToCompass(kD8Codes, code)), -1);
      }
      EXPECT_FLOAT_EQ(ExtractR4ValueColRow(dem.elev, 2, 3), 10.0f);
    }
  }
  ResetFlowRunSettings();
}

// A flat walled in by level cells without a direction has no exit: every
// cell is reported, keeps no direction, and under debug the run goes on
// (no one at the console) after the working grids reach the scratch folder.
TEST(FlagFlat, ReportsAFlatWithoutExit) {
  grid_test::ScratchFolder scratch;
  std::FILE* in = std::freopen("/dev/null", "r", stdin);
  ASSERT_NE(in, nullptr);
  SetDebugDEM(true);
  DEM_type dem;
  MakeFlat(dem, 4, {5, 5, 5, 5,  //
                    5, -5, -5, 5,  //
                    5, 5, 5, 5},
           std::vector<float>(12, kNoDirection));
  const std::string screen = ScreenOutput([&] { FlagFlat(dem, 2, 2); });
  SetDebugDEM(false);
  EXPECT_NE(screen.find("unable to drain flat"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Col, row:            2           2"), std::string::npos) << screen;
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 2, 2), kNoDirection);
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 3, 2), kNoDirection);
  for (const char* name : {"workingdem", "workingaspect", "away", "toward", "drained"}) {
    EXPECT_TRUE(std::filesystem::exists(scratch.path() + "/" + name + ".flt")) << name;
  }
}

}  // namespace
}  // namespace stormreach
