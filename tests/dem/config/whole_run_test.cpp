// Whole runs as a library caller makes them, on DEMs without nodata cells:
// the keyword run (InitFlowDirection), the flow directions (FlowDirection),
// then the flow accumulation (AccumulateFlow), in memory and with every grid
// in a scratch file. The checks hold whatever the terrain: every cell drains
// over the edge of the grid or into an outlet without a loop, and the flow
// accumulated over the run's directions loses and gains nothing.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dem/accumulation/accumulate_flow.h"
#include "dem/accumulation/accumulation_state.h"
#include "dem/accumulation/weighted_accumulation.h"
#include "dem/conditioning/driver.h"
#include "dem/conditioning/fractal_dem.h"
#include "dem/config/flow_run_test_support.h"
#include "dem/editing/editing_test_support.h"
#include "foundation/arguments.h"
#include "foundation/thread_scope.h"
#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid_test_support.h"
#include "grid/io/flt_write.h"
#include "grid/io/raster_read.h"
#include "table/rasterize/rasterize_test_support.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

using test_support::FlowRunTest;

using test_support::Cells;

// A seeded fractal surface with closed depressions, terraced to whole 8 m
// steps (plateaus and flats of every size) and dug with single-cell pits.
std::vector<float> TerracedFractal(uint32_t seed, int32_t side) {
  int32_t k = 6;  // a surface of 2^k + 1 cells a side, cut to `side`
  while ((1 << k) + 1 < side) ++k;
  std::vector<float> z = conditioning_test::FractalSurface(k, seed, side, 400.0, 120.0);
  for (float& v : z) v = 8.0f * std::round(v / 8.0f);
  for (int32_t i = 1; i <= 6; ++i) {
    const auto at = static_cast<size_t>((side / 7) * i * side + (side / 5) * (i % 4 + 1));
    z[at] -= 20.0f;
  }
  return z;
}

// The example DEM from the bundled generator, cut below its clipped north-west
// corner so that no cell lacks data.
bool WriteExampleDem(const std::string& name) {
  const std::string full = name + "_full";
  const std::string command = std::string(STORMREACH_EXAMPLE_DEM_MAKER) + " " + full + " 48 40 > /dev/null";
  if (std::system(command.c_str()) != 0) return false;
  R4Grid_type grid;
  ReadGrid(grid, full);
  if (grid.status != 0) return false;
  const int32_t skip = 7;  // the clipped corner lies within the top 12% of the rows
  R4Grid_type cut;
  CreateGrid(cut, {.ncols = grid.ncols, .nrows = grid.nrows - skip, .x0 = grid.x0, .y0 = grid.y0,
                   .cellsize = grid.cellsize});
  for (int32_t r = 1; r <= cut.nrows; ++r) {
    for (int32_t c = 1; c <= cut.ncols; ++c) {
      const float v = ExtractR4ValueColRow(grid, c, r + skip);
      if (v == GetNodataR4(grid)) return false;
      SetR4CellColRow(cut, c, r, v);
    }
  }
  WritefltR4(cut, name);
  return cut.status == 0;
}

bool WriteDem(const std::string& name, int32_t side, const std::vector<float>& z) {
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = side, .nrows = side, .x0 = 500000.0, .y0 = 4100000.0, .cellsize = 10.0});
  for (int32_t i = 0; i < side * side; ++i) SetR4CellColRow(grid, i % side + 1, i / side + 1, z[static_cast<size_t>(i)]);
  WritefltR4(grid, name);
  return grid.status == 0;
}

// The neighbours a D-infinity angle sends flow to, and their shares: one on
// a direction, else the two bracketing it in proportion to the angle.
struct Receiver {
  int32_t col, row;
  double share;
};
std::vector<Receiver> Receivers(int32_t col, int32_t row, float angle) {
  const double eighths = angle / kQuarterPi;
  const double nearest = std::round(eighths);
  auto at = [&](double m, double share) {
    const Compass p = CompassFromNorth(static_cast<int32_t>(m) % 8);
    return Receiver{col + ColStep(p), row + RowStep(p), share};
  };
  if (std::fabs(eighths - nearest) < 1e-5) return {at(nearest, 1.0)};
  const double lo = std::floor(eighths);
  return {at(lo, 1.0 - (eighths - lo)), at(lo + 1.0, eighths - lo)};
}

// What a run leaves, checked against the elevations it came in with (`entry`,
// the keyword run's output, whose nodata value is 0): every data cell that is
// not an outlet has a flow angle (and one in the second aspect grid when
// there is one); following the receivers from any cell ends beyond the edge
// or in an outlet without a loop; no cell rose, beyond the rounding to the
// millimetre, unless it was a one-cell pit (raised to at most its lowest
// neighbour); and the contributing areas of the run's angles add up, over
// the flow that leaves the data, to the number of data cells.
void ExpectSoundRun(DEM_type& dem, const std::vector<float>& entry) {
  const int32_t ncols = dem.elev.ncols, nrows = dem.elev.nrows;
  const float nodata = GetNodataR4(dem.elev);
  ASSERT_EQ(nodata, 0.0f);
  const std::vector<float> z = Cells(dem.elev), a = Cells(dem.aspect);
  R4Grid_type& second = FlowRunSettings().d8Aspect;
  const bool facetOnly = FlowRunSettings().dinfOnly;
  const std::vector<float> a8 = hasDataR4(second) ? Cells(second) : std::vector<float>{};
  auto idx = [ncols](int32_t c, int32_t r) { return static_cast<size_t>(r - 1) * static_cast<size_t>(ncols) + static_cast<size_t>(c - 1); };
  auto isData = [&](int32_t c, int32_t r) {
    return c >= 1 && r >= 1 && c <= ncols && r <= nrows && z[idx(c, r)] != nodata;
  };
  int32_t failures = 0;
  int64_t dataCells = 0;
  for (int32_t r = 1; r <= nrows && failures < 5; ++r) {
    for (int32_t c = 1; c <= ncols && failures < 5; ++c) {
      const size_t i = idx(c, r);
      if (entry[i] == nodata) {
        EXPECT_EQ(z[i], nodata) << c << ", " << r;
        continue;
      }
      ++dataCells;
      const bool directed = a[i] >= 0.0f && a[i] <= kTwoPiR4;
      // The second grid holds the cell's angle, or (smoothed aspects only)
      // an aspect at its own scale that flows into lower cells alone.
      bool second8 = a8.empty() || a8[i] == a[i];
      if (!second8 && !facetOnly && a8[i] >= 0.0f && a8[i] <= kTwoPiR4) {
        second8 = true;
        for (const Receiver& n : Receivers(c, r, a8[i])) {
          if (n.share >= 1e-6 && isData(n.col, n.row) && !(z[idx(n.col, n.row)] < z[i])) second8 = false;
        }
      }
      float lowest = 1e30f;
      for (Compass p : kAllCompass) {
        if (isData(c + ColStep(p), r + RowStep(p))) lowest = std::min(lowest, entry[idx(c + ColStep(p), r + RowStep(p))]);
      }
      const bool interior = c > 1 && r > 1 && c < ncols && r < nrows;
      const bool pit = interior && entry[i] < lowest;
      const bool notRaised = z[i] <= entry[i] + 5e-4f + 1e-6f * entry[i] || (pit && z[i] <= lowest + 5e-4f);
      EXPECT_TRUE(directed && second8 && notRaised)
          << "cell " << c << ", " << r << ": angle " << a[i] << (a8.empty() ? "" : ", second angle ")
          << (a8.empty() ? 0.0f : a8[i]) << ", elevation " << entry[i] << " -> " << z[i];
      if (!(directed && second8 && notRaised)) ++failures;
    }
  }
  ASSERT_EQ(failures, 0);

  // Every walk along the receivers ends; marks: 1 on the current path, 2 done.
  std::vector<int8_t> mark(z.size(), 0);
  struct Frame {
    int32_t col, row;
    std::vector<Receiver> next;
    size_t k;
  };
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      if (!isData(c, r) || mark[idx(c, r)] != 0) continue;
      std::vector<Frame> stack{{c, r, Receivers(c, r, a[idx(c, r)]), 0}};
      mark[idx(c, r)] = 1;
      while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.k == top.next.size()) {
          mark[idx(top.col, top.row)] = 2;
          stack.pop_back();
          continue;
        }
        const Receiver n = top.next[top.k++];
        if (n.share < 1e-6 || !isData(n.col, n.row)) continue;  // beyond the edge, or an outlet
        const int8_t m = mark[idx(n.col, n.row)];
        ASSERT_NE(m, 1) << "the flow from " << top.col << ", " << top.row << " loops back through " << n.col
                        << ", " << n.row;
        if (m == 2) continue;
        mark[idx(n.col, n.row)] = 1;
        stack.push_back({n.col, n.row, Receivers(n.col, n.row, a[idx(n.col, n.row)]), 0});
      }
    }
  }

  R4Grid_type area;
  grid_test::ScreenOutput([&] { accumulator(dem, {.DA = &area}); });
  ASSERT_EQ(area.status, 0);
  const std::vector<float> da = Cells(area);
  double leaving = 0.0;
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      if (!isData(c, r)) continue;
      for (const Receiver& n : Receivers(c, r, a[idx(c, r)])) {
        if (!isData(n.col, n.row)) leaving += n.share * da[idx(c, r)];
      }
    }
  }
  EXPECT_NEAR(leaving, static_cast<double>(dataCells), 1e-4 * static_cast<double>(dataCells));
}

// Writes a DEM under `name` with `write` and reads it as the run's DEM, of
// length scale `lenScale`; false when either fails.
bool WriteAndReadDem(DEM_type& dem, const std::string& name, double lenScale, const std::function<bool()>& write) {
  bool written = false;
  grid_test::ScreenOutput([&] {
    written = write();
    dem.demFile = name;
    dem.len_scale = lenScale;
    dem.ResolveDEMFile();
    dem.GetElev();
  });
  return written && dem.elev.status == 0;
}

struct WholeRunCase {
  const char* what;
  uint32_t seed;  // 0: the example DEM
  int32_t side;   // of a fractal
  bool onDisk;
  std::vector<std::string> keywords;  // beyond the thresholds
};

class WholeRunTest : public FlowRunTest {
 protected:
  void TearDown() override {
    SetGridMemoryLimit();
    ResetAccumulationState();
    FlowRunTest::TearDown();
  }
};

TEST_F(WholeRunTest, RunsDrainEveryCellAndAccumulateWithoutLoss) {
  const WholeRunCase cases[] = {
      {"example DEM", 0, 0, false, {}},
      {"example DEM, smoothed aspect, second aspect scale, on disk", 0, 0, true,
       {"USE SMOOTHED ASPECT: LENGTH SCALE = 30", "D8 COEFFICIENTS: SLOPE = 1, ASPECT = 1",
        "D8 LENGTH SCALES: ASPECT = 50"}},
      {"terraced fractal", 11, 57, false, {}},
      {"terraced fractal, on disk", 12, 45, true, {}},
      {"terraced fractal, smoothed aspect", 13, 61, false, {"USE SMOOTHED ASPECT: LENGTH SCALE = 30"}},
      {"terraced fractal, D8 routing with a second aspect scale", 14, 50, false,
       {"D8 COEFFICIENTS: SLOPE = 1, ASPECT = 1", "D8 LENGTH SCALES: ASPECT = 50"}},
  };
  int32_t number = 0;
  for (const WholeRunCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "run" + std::to_string(++number);
    ResetFlowRunSettings();
    ResetAccumulationState();
    grid_test::ScratchFolder scratch;
    SetGridMemoryLimit(c.onDisk ? std::optional<int64_t>{0} : std::nullopt);
    const std::string name = dir / ("elev_" + id);
    DEM_type dem;
    ASSERT_TRUE(WriteAndReadDem(dem, name, 30.0, [&] {
      return c.seed == 0 ? WriteExampleDem(name) : WriteDem(name, c.side, TerracedFractal(c.seed, c.side));
    }));
    ASSERT_EQ(dem.elev.onDisk, c.onDisk);

    const std::string runFile = test_support::WriteRunFile(dir, test_support::Uniform(c.keywords));
    std::string out = grid_test::ScreenOutput([&] { InitFlowDirection(dem, runFile, 0); });
    ASSERT_EQ(dem.status, 0) << out;
    const std::vector<float> entry = Cells(dem.elev);
    out = grid_test::ScreenOutput([&] { FlowDirection(dem); });
    ASSERT_EQ(dem.status, 0) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    const bool secondScale = c.keywords.size() > 0 && c.keywords.back().starts_with("D8 LENGTH SCALES");
    EXPECT_EQ(hasDataR4(FlowRunSettings().d8Aspect), secondScale);
    ExpectSoundRun(dem, entry);

    out = grid_test::ScreenOutput([&] { AccumulateFlow(dem); });
    EXPECT_EQ(dem.status, 0) << out;
    EXPECT_TRUE(FltExists(dir / ("accum_" + id))) << out;
  }
}

// ---- runs one after another in one process, and criteria tables in scratch files

// A DEM of `side` x `side` cells of `cellsize` metres.
bool WriteDemOfCellSize(const std::string& name, int32_t side, const std::vector<float>& z, double cellsize) {
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = side, .nrows = side, .x0 = 500000.0, .y0 = 4100000.0, .cellsize = cellsize});
  for (int32_t i = 0; i < side * side; ++i) SetR4CellColRow(grid, i % side + 1, i / side + 1, z[static_cast<size_t>(i)]);
  WritefltR4(grid, name);
  return grid.status == 0;
}

// Criteria IDs on a DEM's grid: 1 on the western half, 2 on the eastern.
bool WriteCriteriaIds(const std::string& name, int32_t side, double cellsize) {
  R4Grid_type ids;
  CreateGrid(ids, {.ncols = side, .nrows = side, .x0 = 500000.0, .y0 = 4100000.0, .cellsize = cellsize});
  for (int32_t r = 1; r <= side; ++r) {
    for (int32_t c = 1; c <= side; ++c) SetR4CellColRow(ids, c, r, c <= side / 2 ? 1.0f : 2.0f);
  }
  WritefltR4(ids, name);
  return ids.status == 0;
}

constexpr const char* kTwoZoneCriteria =
    "ID, LowGradient, HighGradient, SlopeExponent, SlopeAreaLow, SlopeAreaHigh, PlanLow, PlanHigh, MinLengthLow, "
    "MinLengthHigh\n"
    "1, 0.2, 0.4, 2, 20, 40, -1, -1, 40, 40\n"
    "2, 0.1, 0.3, 2, 10, 30, -1, -1, 30, 30\n";

// What a whole run leaves: the keyword run's log, the conditioned elevations
// and, when it accumulates, the bytes of the area raster and the node file.
struct WholeRunOutputs {
  int32_t status = -1;
  std::string log;
  std::vector<float> elevations;
  std::string area, nodes;
};

WholeRunOutputs RunWhole(const test_support::TempFolder& dir, const std::string& id, const std::vector<std::string>& keywords,
                         bool accumulate) {
  WholeRunOutputs out;
  DEM_type dem;
  if (!WriteAndReadDem(dem, dir / ("elev_" + id), 30.0, [] { return true; })) return out;  // written by the caller
  const std::string runFile = test_support::WriteRunFile(dir, keywords);
  out.log = grid_test::ScreenOutput([&] { InitFlowDirection(dem, runFile, 0); });
  if (dem.status != 0) return out;
  out.elevations = Cells(dem.elev);
  std::string later = grid_test::ScreenOutput([&] { FlowDirection(dem); });
  if (dem.status != 0) {
    out.log += later;
    return out;
  }
  if (accumulate) {
    later = grid_test::ScreenOutput([&] { AccumulateFlow(dem); });
    if (dem.status != 0) {
      out.log += later;
      return out;
    }
    out.area = test_support::ReadFile(dir / ("accum_" + id + ".flt"));
    out.nodes = test_support::ReadFile(dir / ("basenode_" + id + ".dat"));
  }
  out.status = 0;
  return out;
}

// A whole run with accumulation from the settings at program start, with
// every grid in memory or in a scratch file.
WholeRunOutputs RunWholeAfresh(const test_support::TempFolder& dir, const std::string& id,
                               const std::vector<std::string>& keywords, bool onDisk) {
  ResetFlowRunSettings();
  ResetAccumulationState();
  grid_test::ScratchFolder scratch;
  SetGridMemoryLimit(onDisk ? std::optional<int64_t>{0} : std::nullopt);
  WholeRunOutputs out = RunWhole(dir, id, keywords, true);
  SetGridMemoryLimit();
  return out;
}

// A program conditions one DEM after another in one process. The second DEM
// (20 m cells, smoothed aspect at its default length, channel heads from a
// point file) comes out byte for byte as it does alone, after a first DEM of
// 10 m cells whose run had a criteria table, a channel mask, road crossings,
// lakes and channel heads on its own grid, and was not accumulated (so its
// initiation mask was left behind).
TEST_F(WholeRunTest, ASecondDemInTheSameProcessComesOutAsItDoesAlone) {
  const double x0 = 500000.0, y0 = 4100000.0;
  bool written = false;
  grid_test::ScreenOutput([&] {
    written = WriteDemOfCellSize(dir / "elev_first", 45, TerracedFractal(21, 45), 10.0) &&
              WriteDemOfCellSize(dir / "elev_second", 40, TerracedFractal(22, 40), 20.0) &&
              WriteCriteriaIds(dir / "ids_first", 45, 10.0);
  });
  ASSERT_TRUE(written);
  test_support::WriteFile(dir / "criteria.csv", kTwoZoneCriteria);
  LineVectorType stream = editing_test::Lines({{x0 + 25, y0 + 425, x0 + 225, y0 + 225, x0 + 425, y0 + 25}});
  stream.WriteShapefile(dir / "stream");
  ASSERT_EQ(stream.status, 0);
  PointVectorType firstHeads = newPointVectorObject(
      {.n = 2, .x = std::vector<double>{x0 + 105, x0 + 305}, .y = std::vector<double>{y0 + 305, y0 + 105}});
  firstHeads.WritePointShapefile(dir / "heads_first");
  firstHeads.WritePointShapefile(dir / "crossings");
  PointVectorType secondHeads = newPointVectorObject(
      {.n = 3, .x = std::vector<double>{x0 + 210, x0 + 610, x0 + 410}, .y = std::vector<double>{y0 + 610, y0 + 210, y0 + 410}});
  secondHeads.WritePointShapefile(dir / "heads_second");

  const std::vector<std::string> second = test_support::Uniform(
      {"USE SMOOTHED ASPECT:", "CHANNEL INITIATION POINT FILE: " + dir / "heads_second"});
  const WholeRunOutputs alone = RunWhole(dir, "second", second, true);
  ASSERT_EQ(alone.status, 0) << alone.log;
  EXPECT_NE(alone.log.find("  Smoothing length (m) = 40.00000\n"), std::string::npos) << alone.log;
  EXPECT_GT(alone.nodes.size(), 5u * 28u);  // channel cells beyond the five header records

  ResetFlowRunSettings();
  ResetAccumulationState();
  const WholeRunOutputs first = RunWhole(
      dir, "first",
      test_support::Uniform({"USE SMOOTHED ASPECT:",
                             "INITIATION CRITERIA: ID RASTER = " + dir / "ids_first" + ", CSV FILE = " + dir / "criteria",
                             "CHANNEL MASK: FILE = " + dir / "stream" + ", DIG = 3",
                             "ROAD CROSSING POINTS: FILE = " + dir / "crossings", "LAKE: FILE = " + dir / "crossings",
                             "CHANNEL INITIATION POINT FILE: " + dir / "heads_first"}),
      false);
  ASSERT_EQ(first.status, 0) << first.log;
  ASSERT_NE(first.log.find("  Number of points: 2\n"), std::string::npos) << first.log;

  const WholeRunOutputs after = RunWhole(dir, "second", second, true);
  ASSERT_EQ(after.status, 0) << after.log;
  EXPECT_EQ(after.log, alone.log);
  EXPECT_TRUE(after.elevations == alone.elevations);
  EXPECT_TRUE(after.area == alone.area);
  EXPECT_TRUE(after.nodes == alone.nodes);
}

// A run with a criteria table gives the same areas and channel cells with
// every grid in a scratch file as in memory.
TEST_F(WholeRunTest, ACriteriaTableRunInScratchFilesGivesWhatItGivesInMemory) {
  bool written = false;
  grid_test::ScreenOutput([&] {
    written = WriteDemOfCellSize(dir / "elev_zones", 45, TerracedFractal(23, 45), 10.0) &&
              WriteCriteriaIds(dir / "ids", 45, 10.0);
  });
  ASSERT_TRUE(written);
  test_support::WriteFile(dir / "criteria.csv", kTwoZoneCriteria);
  const std::vector<std::string> keywords = test_support::Uniform(
      {"INITIATION CRITERIA: ID RASTER = " + dir / "ids" + ", CSV FILE = " + dir / "criteria"});
  std::vector<WholeRunOutputs> runs;
  for (const bool onDisk : {false, true}) {
    runs.push_back(RunWholeAfresh(dir, "zones", keywords, onDisk));
    ASSERT_EQ(runs.back().status, 0) << (onDisk ? "in scratch files\n" : "in memory\n") << runs.back().log;
    EXPECT_EQ(FlowRunSettings().criteria.size(), 2u);
  }
  EXPECT_TRUE(runs[1].elevations == runs[0].elevations);
  EXPECT_TRUE(runs[1].area == runs[0].area);
  EXPECT_TRUE(runs[1].nodes == runs[0].nodes);
  EXPECT_GT(runs[0].nodes.size(), 5u * 28u);  // channel cells beyond the five header records
}

// A run that names all four of its output rasters, beside a criteria ID
// raster, a nodata-mask raster and a channel-mask raster, writes each output
// under its own name and leaves every input byte for byte as it was: the same
// keyword file run again gives the same channels and areas. In memory and
// with every grid in a scratch file.
TEST_F(WholeRunTest, ARunWithNamedOutputsLeavesItsMaskAndIdRastersAsTheyWere) {
  constexpr int32_t kSide = 45;
  bool written = false;
  grid_test::ScreenOutput([&] {
    written = WriteDemOfCellSize(dir / "elev_named", kSide, TerracedFractal(24, kSide), 10.0) &&
              WriteCriteriaIds(dir / "ids", kSide, 10.0);
    R4Grid_type nodata, streams;
    for (R4Grid_type* grid : {&nodata, &streams}) {
      CreateGrid(*grid, {.ncols = kSide, .nrows = kSide, .x0 = 500000.0, .y0 = 4100000.0, .cellsize = 10.0,
                         .initialValue = 0.0f});
    }
    for (int32_t r = 1; r <= kSide; ++r) {
      for (int32_t c = 1; c <= kSide; ++c) {
        if (r <= 6 && c <= 6) SetR4CellColRow(nodata, c, r, 1.0f);  // the north-west corner
        if (c == r) SetR4CellColRow(streams, c, r, 1.0f);          // a diagonal channel
      }
    }
    WritefltR4(nodata, dir / "nodata");
    WritefltR4(streams, dir / "streams");
    written = written && nodata.status == 0 && streams.status == 0;
  });
  ASSERT_TRUE(written);
  test_support::WriteFile(dir / "criteria.csv", kTwoZoneCriteria);
  const std::vector<std::string> inputs = {dir / "elev_named.flt", dir / "ids.flt", dir / "nodata.flt",
                                           dir / "streams.flt", dir / "criteria.csv"};
  std::vector<std::string> before;
  for (const std::string& file : inputs) before.push_back(test_support::ReadFile(file));
  const std::vector<std::string> keywords = test_support::Uniform(
      {"INITIATION CRITERIA: ID RASTER = " + dir / "ids" + ", CSV FILE = " + dir / "criteria",
       "NODATA MASK: FILE = " + dir / "nodata", "CHANNEL MASK: FILE = " + dir / "streams",
       "OUTPUT GRADIENT RASTER: " + dir / "grad_out", "OUTPUT PLAN CURVATURE RASTER: " + dir / "plan_out",
       "OUTPUT BCONTOUR RASTER: " + dir / "bcon_out", "OUTPUT FLOW ACCUMULATION RASTER: " + dir / "area_out"});
  for (const bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk ? "grids in scratch files" : "grids in memory");
    std::vector<WholeRunOutputs> runs;
    std::vector<std::string> areas;
    for (int32_t pass = 0; pass < 2; ++pass) {
      runs.push_back(RunWholeAfresh(dir, "named", keywords, onDisk));
      ASSERT_EQ(runs.back().status, 0) << runs.back().log;
      for (const char* output : {"grad_out", "plan_out", "bcon_out", "area_out"}) {
        EXPECT_TRUE(FltExists(dir / output)) << output;
      }
      areas.push_back(test_support::ReadFile(dir / "area_out.flt"));
      for (size_t k = 0; k < inputs.size(); ++k) EXPECT_TRUE(test_support::ReadFile(inputs[k]) == before[k]) << inputs[k];
    }
    EXPECT_GT(runs[0].nodes.size(), 5u * 28u);  // channel cells beyond the five header records
    EXPECT_TRUE(runs[1].nodes == runs[0].nodes);
    EXPECT_TRUE(areas[1] == areas[0]);
  }
}

}  // namespace
}  // namespace stormreach

namespace stormreach {
namespace {

// A grid of the polygon keyword runs, square, and the length scale of its
// runs.
struct RunGrid {
  double cellsize, x0, y0;
  int32_t side;
  double lenScale;
  Grid_header Header() const { return raster_test::Geometry(side, side, cellsize, x0, y0); }
};
// A cell size and corner that are not round numbers: a vertex put on a cell
// corner lands a rounding beside the cell line.
const RunGrid kOddGrid{89.994067349, 288776.250000803, 4259123.520000803, 60, 200.0};
// Drone or LiDAR cells of 0.1 m at map coordinates of millions of metres: a
// vertex on a cell line lands several billionths of a cell beside it.
const RunGrid kDroneGrid{0.1, 432100.3, 5123400.7, 150, 1.0};

bool WriteRunGridDem(const std::string& name, const RunGrid& g, const std::vector<float>& z) {
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = g.side, .nrows = g.side, .x0 = g.x0, .y0 = g.y0, .cellsize = g.cellsize});
  for (int32_t i = 0; i < g.side * g.side; ++i) {
    SetR4CellColRow(grid, i % g.side + 1, i / g.side + 1, z[static_cast<size_t>(i)]);
  }
  WritefltR4(grid, name);
  return grid.status == 0;
}

// The cells of columns c1..c2 and rows r1..r2 (past the grid where outside
// 1..side) as a ring on their corners, computed as a caller computes them;
// clockwise, or counter-clockwise for a hole.
struct CellRing {
  int32_t c1, c2, r1, r2;
  bool hole = false;
};
raster_test::Part RingOf(const RunGrid& g, const CellRing& k) {
  const double xa = g.x0 + (k.c1 - 1) * g.cellsize, xb = g.x0 + k.c2 * g.cellsize;
  const double ya = g.y0 + (g.side - k.r2) * g.cellsize, yb = g.y0 + (g.side - k.r1 + 1) * g.cellsize;
  raster_test::Part ring = {{xa, ya}, {xa, yb}, {xb, yb}, {xb, ya}};
  if (k.hole) std::reverse(ring.begin(), ring.end());
  return ring;
}
raster_test::Feature RingsOf(const RunGrid& g, const std::vector<CellRing>& rings) {
  raster_test::Feature f;
  for (const CellRing& k : rings) f.push_back(RingOf(g, k));
  return f;
}

// One polygon with an ID field, written as a shapefile.
void WritePolygonFile(const std::string& path, const raster_test::Feature& rings) {
  PolyVectorType v = raster_test::MakePolys({rings}, {raster_test::IntField("ID")});
  v.WriteI4Value(1, 1, 1);
  v.Polygon(1).z.assign(v.Polygon(1).x.size(), 0.0);
  v.WritePolygonShapefile(path);
}

// A mask of the grid's cells as a raster: 1 where `covered`, 0 elsewhere.
void WriteMaskRaster(const std::string& path, const RunGrid& g, const std::function<bool(int32_t, int32_t)>& covered) {
  R4Grid_type mask;
  CreateGrid(mask, {.ncols = g.side, .nrows = g.side, .x0 = g.x0, .y0 = g.y0, .cellsize = g.cellsize});
  for (int32_t r = 1; r <= g.side; ++r) {
    for (int32_t c = 1; c <= g.side; ++c) SetR4CellColRow(mask, c, r, covered(c, r) ? 1.0f : 0.0f);
  }
  WritefltR4(mask, path);
}

// A lake of about 170 cells in one piece, as a mask (row 1 first): an
// ellipse with a bay, a neck one cell wide and an island of one cell.
std::vector<uint8_t> LakeMask(int32_t side) {
  std::vector<uint8_t> mask(static_cast<size_t>(side * side), 0);
  const auto at = [&](int32_t c, int32_t r) -> uint8_t& { return mask[static_cast<size_t>((r - 1) * side + c - 1)]; };
  for (int32_t r = 1; r <= side; ++r) {
    for (int32_t c = 1; c <= side; ++c) {
      const double dx = (c - 61.5) / 10.0, dy = (r - 72.5) / 5.5;
      if (dx * dx + dy * dy < 1.0) at(c, r) = 1;
    }
  }
  for (int32_t r = 72; r <= 75; ++r) at(53, r) = at(54, r) = at(55, r) = 0;  // the bay
  for (int32_t c = 72; c <= 76; ++c) at(c, 72) = 1;                          // the neck
  at(64, 72) = 0;                                                            // the island
  return mask;
}

bool InCells(const CellRing& k, int32_t c, int32_t r) { return c >= k.c1 && c <= k.c2 && r >= k.r1 && r <= k.r2; }

int32_t NodesOfRun(const std::string& out) {
  const size_t at = out.find("NumNodes:");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 9);
}

// Polygon keywords burn exactly their cells, on a grid of an odd cell size
// and on sub-metre cells at map coordinates of millions of metres:
// cell-aligned polygons (a box, a ring around a hole, a polygonized lake)
// cover their cells, and a polygon reaching past every edge covers the
// whole grid. Each run goes whole, and is held against a run without
// polygons, or against the same run given the polygons' cells as a raster
// mask.
TEST_F(WholeRunTest, PolygonKeywordsCoverTheirCellsOnGridsOfOddAndSubMetreCells) {
  const CellRing box{21, 30, 26, 35}, outer{17, 34, 22, 37}, hole{23, 28, 27, 31, true};
  const CellRing beyond{-4, kOddGrid.side + 5, -4, kOddGrid.side + 5};
  const std::string boxFile = dir / "box", ringFile = dir / "ring", beyondFile = dir / "beyond";
  WritePolygonFile(boxFile, RingsOf(kOddGrid, {box}));
  WritePolygonFile(ringFile, RingsOf(kOddGrid, {outer, hole}));
  WritePolygonFile(beyondFile, RingsOf(kOddGrid, {beyond}));
  const auto inRing = [&](int32_t c, int32_t r) { return InCells(outer, c, r) && !InCells(hole, c, r); };
  const auto inBox = [&](int32_t c, int32_t r) { return InCells(box, c, r); };
  const auto nowhere = [](int32_t, int32_t) { return false; };

  // On the 0.1 m grid: three cells in a row, and the lake traced along its
  // cell sides, each also as a raster mask.
  const CellRing three{4, 6, 147, 147};
  const std::vector<uint8_t> lake = LakeMask(kDroneGrid.side);
  const auto inThree = [&](int32_t c, int32_t r) { return InCells(three, c, r); };
  const auto inLake = [&](int32_t c, int32_t r) { return lake[static_cast<size_t>((r - 1) * kDroneGrid.side + c - 1)] != 0; };
  const std::string threeFile = dir / "three", lakeFile = dir / "lake";
  WritePolygonFile(threeFile, RingsOf(kDroneGrid, {three}));
  WritePolygonFile(lakeFile, raster_test::PolygonizeMask(lake, kDroneGrid.Header()));
  WriteMaskRaster(dir / "three_cells", kDroneGrid, inThree);
  WriteMaskRaster(dir / "lake_cells", kDroneGrid, inLake);

  enum class Check { kNone, kMasked, kFlattened, kFewerNodes, kNoNodes, kSameNodes };
  struct Case {
    const char* what;
    const RunGrid* grid;
    std::vector<std::string> keywords;
    Check check;
    std::function<bool(int32_t, int32_t)> covered;
    bool onDisk = false;
    std::string sameAsMask = {};  // a raster mask whose run this run matches
  };
  const Case cases[] = {
      {"no polygons", &kOddGrid, {}, Check::kNone, nowhere},
      {"nodata mask, a box", &kOddGrid, {"NODATA MASK: FILE = " + boxFile}, Check::kMasked, inBox},
      {"nodata mask, a ring around a hole, on disk", &kOddGrid, {"NODATA MASK: FILE = " + ringFile}, Check::kMasked,
       inRing, true},
      {"nodata mask outside a polygon past every edge", &kOddGrid, {"NODATA MASK: FILE = " + beyondFile + ", OUTSIDE"},
       Check::kMasked, nowhere},
      {"hydroflattened lake, a box", &kOddGrid, {"HYDROFLATTEN LAKES: FILE = " + boxFile + ", MAX SLOPE = 100"},
       Check::kFlattened, inBox},
      {"no initiation in a ring around a hole", &kOddGrid, {"NO INITIATION POLYGON FILE: " + ringFile},
       Check::kFewerNodes, inRing},
      {"no initiation inside a polygon past every edge", &kOddGrid, {"NO INITIATION POLYGON FILE: " + beyondFile},
       Check::kNoNodes, nowhere},
      {"initiation inside a polygon past every edge", &kOddGrid, {"INITIATION POLYGON FILE: " + beyondFile},
       Check::kSameNodes, nowhere},
      {"0.1 m cells, no polygons", &kDroneGrid, {}, Check::kNone, nowhere},
      {"0.1 m cells, nodata mask, three cells", &kDroneGrid, {"NODATA MASK: FILE = " + threeFile}, Check::kMasked,
       inThree, false, dir / "three_cells"},
      {"0.1 m cells, nodata mask, a lake", &kDroneGrid, {"NODATA MASK: FILE = " + lakeFile}, Check::kMasked, inLake,
       false, dir / "lake_cells"},
      {"0.1 m cells, hydroflattened lake", &kDroneGrid, {"HYDROFLATTEN LAKES: FILE = " + lakeFile + ", MAX SLOPE = 100"},
       Check::kFlattened, inLake},
  };
  // The terrain of each grid; on the 0.1 m grid a relief of a few metres.
  const std::vector<float> oddZ = TerracedFractal(15, kOddGrid.side);
  std::vector<float> droneZ = TerracedFractal(16, kDroneGrid.side);
  for (float& v : droneZ) v = 100.0f + (v - 400.0f) / 100.0f;

  // What a whole run leaves: the conditioned elevations, the directions and
  // the contributing areas.
  struct Outcome {
    std::vector<float> entry, aspect;
    std::string area;
    int32_t nodes = -1;
  };
  int32_t number = 0;
  const auto runWhole = [&](const Case& c, const std::vector<std::string>& keywords) {
    const std::string id = "poly" + std::to_string(++number);
    Outcome o;
    ResetFlowRunSettings();
    ResetAccumulationState();
    grid_test::ScratchFolder scratch;
    SetGridMemoryLimit(c.onDisk ? std::optional<int64_t>{0} : std::nullopt);
    const std::string name = dir / ("elev_" + id);
    DEM_type dem;
    EXPECT_TRUE(WriteAndReadDem(dem, name, c.grid->lenScale,
                                [&] { return WriteRunGridDem(name, *c.grid, c.grid == &kOddGrid ? oddZ : droneZ); }));
    const std::string runFile = test_support::WriteRunFile(dir, test_support::Uniform(keywords));
    std::string out = grid_test::ScreenOutput([&] { InitFlowDirection(dem, runFile, 0); });
    EXPECT_EQ(dem.status, 0) << out;
    if (dem.status != 0) return o;
    o.entry = Cells(dem.elev);
    for (float& v : o.entry) v = v == 0.0f ? 0.0f : v - dem.elevShift;
    const std::vector<float> entry = Cells(dem.elev);
    out = grid_test::ScreenOutput([&] { FlowDirection(dem); });
    EXPECT_EQ(dem.status, 0) << out;
    if (dem.status != 0) return o;
    ExpectSoundRun(dem, entry);
    o.aspect = Cells(dem.aspect);
    out = grid_test::ScreenOutput([&] { AccumulateFlow(dem); });
    EXPECT_EQ(dem.status, 0) << out;
    o.nodes = NodesOfRun(out);
    o.area = test_support::ReadFile(dir / ("accum_" + id + ".flt"));
    return o;
  };

  std::map<const RunGrid*, Outcome> plain;  // the runs without polygons, less their shift
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = runWhole(c, c.keywords);
    const int32_t side = c.grid->side;
    ASSERT_EQ(run.entry.size(), static_cast<size_t>(side * side));
    if (c.check == Check::kNone) plain[c.grid] = run;
    const Outcome& without = plain[c.grid];

    int32_t wrong = 0;
    float level = 0.0f;
    for (int32_t r = 1; r <= side; ++r) {
      for (int32_t col = 1; col <= side; ++col) {
        const size_t i = static_cast<size_t>((r - 1) * side + col - 1);
        bool right = true;
        if (c.check == Check::kMasked) {
          right = (run.entry[i] == 0.0f) == c.covered(col, r);
        } else if (c.check == Check::kFlattened && c.covered(col, r)) {
          if (level == 0.0f) level = run.entry[i];
          right = run.entry[i] == level;
        } else {
          right = std::abs(run.entry[i] - without.entry[i]) <= 1e-3f;
        }
        if (!right && wrong++ < 4) ADD_FAILURE() << "cell " << col << ", " << r << ": " << run.entry[i];
      }
    }
    EXPECT_EQ(wrong, 0);

    if (c.check == Check::kNone) {
      EXPECT_GT(run.nodes, 0);
    } else if (c.check == Check::kFewerNodes) {
      EXPECT_GT(run.nodes, 0);
      EXPECT_LT(run.nodes, without.nodes);
    } else if (c.check == Check::kNoNodes) {
      EXPECT_EQ(run.nodes, 0);
    } else if (c.check == Check::kSameNodes) {
      EXPECT_EQ(run.nodes, without.nodes);
    }
    if (!c.sameAsMask.empty()) {
      const Outcome raster = runWhole(c, {"NODATA MASK: FILE = " + c.sameAsMask});
      EXPECT_TRUE(run.entry == raster.entry);
      EXPECT_TRUE(run.aspect == raster.aspect);
      EXPECT_TRUE(run.area == raster.area);
      EXPECT_EQ(run.nodes, raster.nodes);
    }
  }
}

}  // namespace
}  // namespace stormreach

namespace stormreach {
namespace {

bool WriteGrid(const std::string& name, int32_t ncols, int32_t nrows, const std::vector<float>& values) {
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = ncols, .nrows = nrows, .x0 = 500000.0, .y0 = 4100000.0, .cellsize = 10.0});
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      SetR4CellColRow(grid, c, r, values[static_cast<size_t>((r - 1) * ncols + c - 1)]);
    }
  }
  WritefltR4(grid, name);
  return grid.status == 0;
}

// A DEM and, when the run keeps existing directions, the aspect it keeps
// (-1 where a cell has none).
struct KeptRunCase {
  std::string what;
  int32_t ncols, nrows;
  std::vector<float> elevations;
  std::vector<float> aspect;  // empty: no existing directions
};

// What the keyword promises, and what holds for every direction the run
// works out itself, on the directions `a` and the conditioned elevations `z`
// a run with kept directions leaves: each cell whose whole 3x3 window keeps a
// direction (off the grid keeps none) leaves the run with its kept angle;
// every other cell sends its flow only to neighbours at or below its own
// level, or off the data (water never climbs where the run chose its way).
void ExpectKeptAnglesKeptAndNoComputedCellUphill(const KeptRunCase& c, const std::vector<float>& z,
                                                 const std::vector<float>& a) {
  const int32_t ncols = c.ncols, nrows = c.nrows;
  auto idx = [ncols](int32_t col, int32_t r) { return static_cast<size_t>((r - 1) * ncols + col - 1); };
  auto inside = [&](int32_t col, int32_t r) { return col >= 1 && r >= 1 && col <= ncols && r <= nrows; };
  auto windowKept = [&](int32_t col, int32_t r) {
    for (int32_t dr = -1; dr <= 1; ++dr) {
      for (int32_t dc = -1; dc <= 1; ++dc) {
        if (!inside(col + dc, r + dr) || !(c.aspect[idx(col + dc, r + dr)] >= 0.0f)) return false;
      }
    }
    return true;
  };
  int32_t changed = 0, uphill = 0;
  std::string first;
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t col = 1; col <= ncols; ++col) {
      const size_t i = idx(col, r);
      if (z[i] == 0.0f) continue;  // an outlet, or no data
      if (windowKept(col, r)) {
        if (a[i] != c.aspect[i] && changed++ == 0)
          first += "kept cell " + std::to_string(col) + ", " + std::to_string(r) + " turned; ";
        continue;
      }
      for (const Receiver& n : Receivers(col, r, a[i])) {
        if (n.share < 1e-6 || !inside(n.col, n.row) || z[idx(n.col, n.row)] <= z[i]) continue;
        if (uphill++ == 0)
          first += "cell " + std::to_string(col) + ", " + std::to_string(r) + " at " + std::to_string(z[i]) +
                   " sent up to " + std::to_string(z[idx(n.col, n.row)]) + "; ";
      }
    }
  }
  EXPECT_EQ(changed, 0) << first;
  EXPECT_EQ(uphill, 0) << first;
}

// For proving a change leaves every whole run's output as it was, bit for
// bit: with KEPT_RUN_DIGESTS naming a file, each run appends to it a line
// with its id and a digest (FNV-1a, 64 bits) of the directions and the
// conditioned elevations it leaves. Compare the files of two builds.
void AppendDigest(const std::string& id, const std::vector<float>& aspect, const std::vector<float>& z) {
  const char* name = std::getenv("KEPT_RUN_DIGESTS");
  if (name == nullptr) return;
  uint64_t h = 14695981039346656037ull;
  for (const std::vector<float>* v : {&aspect, &z}) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(v->data());
    for (size_t i = 0; i < v->size() * sizeof(float); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  }
  if (std::FILE* f = std::fopen(name, "a")) {
    std::fprintf(f, "%s %016llx\n", id.c_str(), static_cast<unsigned long long>(h));
    std::fclose(f);
  }
}

// How the kept angles reach FlowDirection: it reads the raster the DEM
// names, the caller reads it into memory first, or every grid of the run
// lives in a scratch file.
enum class KeptAngles { kNamedRaster, kReadByCaller, kScratchFiles };

// A whole run (keywords, directions, the checks of ExpectSoundRun, then the
// accumulation); the aspect it leaves, row 1 first, and the conditioned
// elevations in `conditioned` when given.
// `written`, when given, is the kept raster as written on disk, whose angles
// the run keeps as `c.aspect` holds them.
std::vector<float> RunWhole(const test_support::TempFolder& dir, const KeptRunCase& c,
                            const std::string& id, KeptAngles how = KeptAngles::kNamedRaster,
                            std::vector<float>* conditioned = nullptr,
                            const std::vector<float>* written = nullptr) {
  ResetFlowRunSettings();
  ResetAccumulationState();
  grid_test::ScratchFolder scratch;
  SetGridMemoryLimit(how == KeptAngles::kScratchFiles ? std::optional<int64_t>{0} : std::nullopt);
  const std::string name = dir / ("elev_" + id);
  DEM_type dem;
  const bool read = WriteAndReadDem(dem, name, 30.0, [&] {
    return WriteGrid(name, c.ncols, c.nrows, c.elevations) &&
           (c.aspect.empty() ||
            WriteGrid(dir / ("kept_" + id), c.ncols, c.nrows, written ? *written : c.aspect));
  });
  EXPECT_TRUE(read);
  if (!read) return {};
  std::vector<std::string> keywords;
  if (!c.aspect.empty()) {
    keywords.push_back("USE EXISTING FLOW DIRECTIONS:");
    dem.aspectFile = dir / ("kept_" + id);
  }
  const std::string runFile = test_support::WriteRunFile(dir, test_support::Uniform(keywords));
  std::string out = grid_test::ScreenOutput([&] { InitFlowDirection(dem, runFile, 0); });
  EXPECT_EQ(dem.status, 0) << out;
  if (dem.status != 0) return {};
  EXPECT_EQ(FlowRunSettings().useExistingFlowDirections, !c.aspect.empty());
  if (!c.aspect.empty() && how == KeptAngles::kReadByCaller) {
    out = grid_test::ScreenOutput([&] { dem.GetAspect(); });
    EXPECT_EQ(dem.aspect.status, 0) << out;
  }
  const std::vector<float> entry = Cells(dem.elev);
  out = grid_test::ScreenOutput([&] { FlowDirection(dem); });
  EXPECT_EQ(dem.status, 0) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  if (dem.status != 0) return {};
  ExpectSoundRun(dem, entry);
  const std::vector<float> aspect = Cells(dem.aspect);
  if (!c.aspect.empty()) ExpectKeptAnglesKeptAndNoComputedCellUphill(c, Cells(dem.elev), aspect);
  AppendDigest(id, aspect, Cells(dem.elev));
  if (conditioned != nullptr) *conditioned = Cells(dem.elev);
  out = grid_test::ScreenOutput([&] { AccumulateFlow(dem); });
  EXPECT_EQ(dem.status, 0) << out;
  return aspect;
}

// A level block of 6 x 6 cells whose rows 2-5, columns 4-6 keep a direction
// east or west: only the two cells of that block whose whole window keeps
// one stay kept, and the rim of the flat around them must not drain into
// them when their flow comes back into the flat.
std::vector<float> LevelBlockAspect(float angle) {
  std::vector<float> a(36, -1.0f);
  for (int32_t r = 2; r <= 5; ++r) {
    for (int32_t c = 4; c <= 6; ++c) a[static_cast<size_t>((r - 1) * 6 + c - 1)] = angle;
  }
  return a;
}

// Rows 1-50 a plateau at 20000 (centimetres), then 100 lower every row: the
// plateau's rim drains off the grid by drops far beyond 9999 per cell.
std::vector<float> CentimetrePlateau() {
  std::vector<float> z;
  for (int32_t r = 1; r <= 150; ++r) {
    for (int32_t c = 1; c <= 200; ++c) z.push_back(r <= 50 ? 20000.0f : 20000.0f - 100.0f * static_cast<float>(r - 50));
  }
  return z;
}

// A level 7 x 7 DEM at 20 with a hole draining north (column 4, rows 1-2
// at 5 and 6), kept directions north but for that column's rows 1-3. Row 5,
// columns 1-4, at 10, keeps west; the cell at column 6, row 5, at 9, keeps
// north-west, uphill into the cell at column 5, row 4, at 10, whose only
// lower neighbour it is: that cell must drain through its level neighbours.
KeptRunCase UphillIntoALevelCell() {
  KeptRunCase c{"kept direction uphill into a cell with level neighbours", 7, 7, std::vector<float>(49, 20.0f),
                std::vector<float>(49, 0.0f)};
  const auto at = [](int32_t col, int32_t row) { return static_cast<size_t>((row - 1) * 7 + col - 1); };
  c.elevations[at(4, 1)] = 5.0f;
  c.elevations[at(4, 2)] = 6.0f;
  for (int32_t row = 1; row <= 3; ++row) c.aspect[at(4, row)] = -1.0f;
  c.elevations[at(5, 4)] = 10.0f;
  c.elevations[at(6, 5)] = 9.0f;
  c.aspect[at(6, 5)] = 7.0f * kQuarterPiR4;
  for (int32_t col = 1; col <= 4; ++col) {
    c.elevations[at(col, 5)] = 10.0f;
    c.aspect[at(col, 5)] = 3.0f * kHalfPiR4;
  }
  return c;
}

TEST_F(WholeRunTest, KeptDirectionsAndSteepRimsLeaveNoLoopAndNoCellBehind) {
  std::vector<float> centimetres = TerracedFractal(15, 49);
  for (float& v : centimetres) v *= 100.0f;
  const KeptRunCase cases[] = {
      UphillIntoALevelCell(),
      {"level block keeping east", 6, 6, std::vector<float>(36, 50.0f), LevelBlockAspect(kHalfPiR4)},
      {"level block keeping west", 6, 6, std::vector<float>(36, 50.0f), LevelBlockAspect(3.0f * kHalfPiR4)},
      {"plateau in centimetres", 200, 150, CentimetrePlateau(), {}},
      {"terraced fractal in centimetres", 49, 49, centimetres, {}},
  };
  int32_t number = 0;
  for (const KeptRunCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunWhole(dir, c, "kept" + std::to_string(++number));
  }
}

// Elevations far above 1e30 but within what the elevation shift accepts:
// a 5 x 5 DEM at 1.1e30 with one corner at 100 drains every cell.
TEST_F(WholeRunTest, ElevationsNearTheTopOfTheAcceptedRangeAreAllDirected) {
  KeptRunCase c{"1.1e30 with a corner at 100", 5, 5, std::vector<float>(25, 1.1e30f), {}};
  c.elevations[0] = 100.0f;
  EXPECT_EQ(RunWhole(dir, c, "huge").size(), 25u);
}

// Kept angles no direction is written as: past a full turn (taken modulo a
// turn), NaN and the infinities (no kept direction, as -1 and any other
// negative value). A run keeping a block of each leaves, bit for bit, what
// the run keeping the angle as taken leaves, whether FlowDirection reads the
// raster, the caller reads it, or every grid lives in a scratch file.
TEST_F(WholeRunTest, KeptAnglesPastATurnNaNAndInfinitiesAreTakenOneWay) {
  constexpr int32_t kSide = 24;
  const float inf = std::numeric_limits<float>::infinity();
  const float odd[] = {7.0f,  static_cast<float>(4.0 * kPi + kHalfPi), 100.0f, 1e30f,
                       -7.0f, std::numeric_limits<float>::quiet_NaN(), inf,    -inf};
  std::vector<float> slope;  // falling north-west
  for (int32_t r = 1; r <= kSide; ++r) {
    for (int32_t col = 1; col <= kSide; ++col)
      slope.push_back(100.0f + 0.2f * static_cast<float>(r) + 0.1f * static_cast<float>(col));
  }
  int32_t number = 0;
  for (const float v : odd) {
    const float taken =
        std::isfinite(v)
            ? (v > 0.0f ? static_cast<float>(std::fmod(static_cast<double>(v), kTwoPi)) : v)
            : -1.0f;
    SCOPED_TRACE("kept " + std::to_string(v) + ", taken as " + std::to_string(taken));
    std::vector<float> written(kSide * kSide, -1.0f);
    for (int32_t r = 5; r <= 16; ++r) {
      for (int32_t col = 5; col <= 16; ++col)
        written[static_cast<size_t>((r - 1) * kSide + col - 1)] = v;
    }
    KeptRunCase c{"a block kept", kSide, kSide, slope, written};
    for (float& a : c.aspect) a = a == v || a != a ? taken : a;
    const std::string id = std::to_string(++number);
    std::vector<float> zTaken;
    const std::vector<float> asTaken =
        RunWhole(dir, c, "taken" + id, KeptAngles::kNamedRaster, &zTaken);
    ASSERT_EQ(asTaken.size(), static_cast<size_t>(kSide * kSide));
    for (const KeptAngles how :
         {KeptAngles::kNamedRaster, KeptAngles::kReadByCaller, KeptAngles::kScratchFiles}) {
      SCOPED_TRACE(how == KeptAngles::kScratchFiles   ? "scratch files"
                   : how == KeptAngles::kReadByCaller ? "read by caller"
                                                      : "read by the run");
      std::vector<float> z;
      const std::vector<float> got = RunWhole(
          dir, c, "odd" + id + "_" + std::to_string(static_cast<int>(how)), how, &z, &written);
      ASSERT_EQ(got.size(), asTaken.size());
      EXPECT_EQ(std::memcmp(got.data(), asTaken.data(), got.size() * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(z.data(), zTaken.data(), z.size() * sizeof(float)), 0);
    }
  }
}

// A kept raster that does not lie on the DEM's cells (another cell size,
// fewer rows or columns, a corner half a cell off) is refused as the run
// takes it in, before any work, naming both grids; the elevations stay as
// they came, in memory and in scratch files.
TEST_F(WholeRunTest, KeptRasterOnAnotherGridIsRefusedBeforeAnyWork) {
  struct OtherGrid {
    const char* what;
    int32_t ncols, nrows;
    double x0, y0, cellsize;
  };
  constexpr double kX0 = 500000.0, kY0 = 4100000.0;
  const OtherGrid others[] = {
      {"20 m cells", 33, 33, kX0, kY0, 20.0},
      {"a row fewer", 65, 64, kX0, kY0, 10.0},
      {"a column fewer", 64, 65, kX0, kY0, 10.0},
      {"half a cell east", 65, 65, kX0 + 5.0, kY0, 10.0},
  };
  std::vector<float> z;
  for (int32_t r = 1; r <= 65; ++r) {
    for (int32_t col = 1; col <= 65; ++col)
      z.push_back(100.0f + 0.2f * static_cast<float>(r) + 0.1f * static_cast<float>(col));
  }
  int32_t number = 0;
  for (const OtherGrid& o : others) {
    for (const bool onDisk : {false, true}) {
      SCOPED_TRACE(std::string(o.what) + (onDisk ? ", scratch files" : ", in memory"));
      ResetFlowRunSettings();
      SetGridMemoryLimit(onDisk ? std::optional<int64_t>{0} : std::nullopt);
      grid_test::ScratchFolder scratch;
      const std::string id = std::to_string(++number);
      const std::string name = dir / ("elev_other" + id), kept = dir / ("kept_other" + id);
      DEM_type dem;
      ASSERT_TRUE(WriteAndReadDem(dem, name, 30.0, [&] {
        R4Grid_type k;
        CreateGrid(k, {.ncols = o.ncols,
                       .nrows = o.nrows,
                       .x0 = o.x0,
                       .y0 = o.y0,
                       .cellsize = o.cellsize,
                       .initialValue = kQuarterPiR4});
        WritefltR4(k, kept);
        return k.status == 0 && WriteGrid(name, 65, 65, z);
      }));
      dem.aspectFile = kept;
      const std::string runFile =
          test_support::WriteRunFile(dir, test_support::Uniform({"USE EXISTING FLOW DIRECTIONS:"}));
      std::string out = grid_test::ScreenOutput([&] { InitFlowDirection(dem, runFile, 0); });
      ASSERT_EQ(dem.status, 0) << out;
      const std::vector<float> entry = Cells(dem.elev);
      out = grid_test::ScreenOutput([&] { FlowDirection(dem); });
      EXPECT_NE(dem.status, 0);
      EXPECT_NE(out.find("Kept flow directions " + kept + " ("), std::string::npos) << out;
      EXPECT_NE(out.find("do not lie on the DEM's grid"), std::string::npos) << out;
      EXPECT_NE(out.find("DEM " + name + " (65 columns, 65 rows, cell size 10"), std::string::npos)
          << out;
      EXPECT_EQ(out.find("Location outside of grid extent"), std::string::npos) << out;
      EXPECT_EQ(out.find("Filling one-cell pits"), std::string::npos) << out;
      const std::vector<float> after = Cells(dem.elev);
      ASSERT_EQ(after.size(), entry.size());
      EXPECT_EQ(std::memcmp(after.data(), entry.data(), after.size() * sizeof(float)), 0);
    }
  }
}

// A kept-direction grid that keeps no direction (every cell -1) runs as a
// run without kept directions does, to the same directions, and leaves the
// run's setting as the keywords set it.
TEST_F(WholeRunTest, KeptGridWithoutDirectionsRunsAsAPlainRun) {
  for (const uint32_t seed : {31u, 32u}) {
    SCOPED_TRACE(seed);
    KeptRunCase plain{"plain", 65, 65, TerracedFractal(seed, 65), {}};
    KeptRunCase none = plain;
    none.what = "nothing kept";
    none.aspect.assign(plain.elevations.size(), -1.0f);
    const std::vector<float> expected = RunWhole(dir, plain, "plain" + std::to_string(seed));
    const std::vector<float> got = RunWhole(dir, none, "none" + std::to_string(seed));
    EXPECT_TRUE(FlowRunSettings().useExistingFlowDirections);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(0, std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)));
  }
}

// A plane falling north (z = 100 + row + 0.01 col) whose kept raster sends
// rows and columns 5-35 east, across the slope: every one of the 841 cells
// whose whole window is kept (rows and columns 6-34) still flows east after
// the run, however the angles reach it.
TEST_F(WholeRunTest, KeptAnglesAcrossTheSlopeLeaveTheRunAsTheyCame) {
  KeptRunCase c{"plane falling north, kept east", 40, 40, {}, std::vector<float>(1600, -1.0f)};
  const auto inBand = [](int32_t i, int32_t lo, int32_t hi) { return i >= lo && i <= hi; };
  for (int32_t r = 1; r <= 40; ++r) {
    for (int32_t col = 1; col <= 40; ++col) {
      c.elevations.push_back(100.0f + static_cast<float>(r) + 0.01f * static_cast<float>(col));
      if (inBand(r, 5, 35) && inBand(col, 5, 35)) c.aspect[static_cast<size_t>((r - 1) * 40 + col - 1)] = kHalfPiR4;
    }
  }
  const std::pair<KeptAngles, const char*> ways[] = {{KeptAngles::kNamedRaster, "raster named by the DEM"},
                                                     {KeptAngles::kReadByCaller, "angles in memory"},
                                                     {KeptAngles::kScratchFiles, "grids in scratch files"}};
  int32_t number = 0;
  for (const auto& [how, what] : ways) {
    SCOPED_TRACE(what);
    const std::vector<float> a = RunWhole(dir, c, "plane" + std::to_string(++number), how);
    ASSERT_EQ(a.size(), 1600u);
    int32_t east = 0;
    for (int32_t r = 6; r <= 34; ++r) {
      for (int32_t col = 6; col <= 34; ++col) east += a[static_cast<size_t>((r - 1) * 40 + col - 1)] == kHalfPiR4;
    }
    EXPECT_EQ(east, 841);
  }
}

// A kept raster that cannot be read fails the run, which hands the DEM back
// as it came.
TEST_F(WholeRunTest, AKeptRasterThatCannotBeReadFailsTheRun) {
  ResetFlowRunSettings();
  const std::string name = dir / "elev_nokept";
  DEM_type dem;
  ASSERT_TRUE(WriteAndReadDem(dem, name, 30.0, [&] { return WriteDem(name, 33, TerracedFractal(5, 33)); }));
  dem.aspectFile = dir / "kept_nowhere";
  const std::string runFile = test_support::WriteRunFile(dir, test_support::Uniform({"USE EXISTING FLOW DIRECTIONS:"}));
  std::string out = grid_test::ScreenOutput([&] { InitFlowDirection(dem, runFile, 0); });
  ASSERT_EQ(dem.status, 0) << out;
  const std::vector<float> entry = Cells(dem.elev);
  out = grid_test::ScreenOutput([&] { FlowDirection(dem); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find("GetAspect failed"), std::string::npos) << out;
  EXPECT_TRUE(Cells(dem.elev) == entry);
}

int32_t DrawBetween(std::mt19937& rng, int32_t lo, int32_t hi) {
  return lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1));
}

// Three rectangles of 4 to 12 cells a side, each against an edge of the grid.
void RectanglesAtTheEdge(std::vector<float>& aspect, int32_t side, std::mt19937& rng) {
  for (int32_t hole = 0; hole < 3; ++hole) {
    const int32_t w = DrawBetween(rng, 4, 12), h = DrawBetween(rng, 4, 12), edge = DrawBetween(rng, 0, 3);
    int32_t c0 = DrawBetween(rng, 1, side - w + 1), r0 = DrawBetween(rng, 1, side - h + 1);
    if (edge == 0) r0 = 1;
    if (edge == 1) r0 = side - h + 1;
    if (edge == 2) c0 = 1;
    if (edge == 3) c0 = side - w + 1;
    for (int32_t r = r0; r < r0 + h; ++r) {
      for (int32_t col = c0; col < c0 + w; ++col) aspect[static_cast<size_t>((r - 1) * side + col - 1)] = -1.0f;
    }
  }
}

// Three round holes of radius 2 to 6 cells that touch no edge of the grid.
void DiscsInside(std::vector<float>& aspect, int32_t side, std::mt19937& rng) {
  for (int32_t hole = 0; hole < 3; ++hole) {
    const int32_t radius = DrawBetween(rng, 2, 6);
    const int32_t c0 = DrawBetween(rng, radius + 2, side - radius - 1);
    const int32_t r0 = DrawBetween(rng, radius + 2, side - radius - 1);
    for (int32_t r = r0 - radius; r <= r0 + radius; ++r) {
      for (int32_t col = c0 - radius; col <= c0 + radius; ++col) {
        if ((r - r0) * (r - r0) + (col - c0) * (col - c0) <= radius * radius) {
          aspect[static_cast<size_t>((r - 1) * side + col - 1)] = -1.0f;
        }
      }
    }
  }
}

// Keeps directions only inside round blobs (radius side / 50, at least 3
// cells) dropped until about half the grid is covered; -1 elsewhere.
void KeptInRoundBlobs(std::vector<float>& aspect, int32_t side, std::mt19937& rng) {
  const int32_t radius = std::max(side / 50, 3);
  std::vector<uint8_t> kept(aspect.size(), 0);
  size_t covered = 0;
  while (covered < kept.size() / 2) {
    const int32_t r0 = DrawBetween(rng, 1, side), c0 = DrawBetween(rng, 1, side);
    for (int32_t r = std::max(1, r0 - radius); r <= std::min(side, r0 + radius); ++r) {
      for (int32_t col = std::max(1, c0 - radius); col <= std::min(side, c0 + radius); ++col) {
        const auto i = static_cast<size_t>((r - 1) * side + col - 1);
        if ((r - r0) * (r - r0) + (col - c0) * (col - c0) > radius * radius || kept[i] != 0) continue;
        kept[i] = 1;
        ++covered;
      }
    }
  }
  for (size_t i = 0; i < aspect.size(); ++i) {
    if (kept[i] == 0) aspect[i] = -1.0f;
  }
}

// Every angle turned to the nearest of the eight neighbour directions (which
// may then lead uphill or round a loop), with round holes inside.
void SnappedToNeighboursWithDiscs(std::vector<float>& aspect, int32_t side, std::mt19937& rng) {
  for (float& v : aspect) {
    if (v >= 0.0f) v = std::fmod(std::round(v / kQuarterPiR4), 8.0f) * kQuarterPiR4;
  }
  DiscsInside(aspect, side, rng);
}

// About one cell in a hundred, each alone, left to the run (with the cells
// around it, whose windows it breaks).
void ScatteredSingleCells(std::vector<float>& aspect, int32_t side, std::mt19937& rng) {
  for (size_t i = 0; i < aspect.size() / 100; ++i) aspect[rng() % aspect.size()] = -1.0f;
  (void)side;
}

using CutHoles = void (*)(std::vector<float>& aspect, int32_t side, std::mt19937& rng);

struct OwnDirectionSize {
  int32_t side;
  std::vector<uint32_t> seeds;
};

// For each size and seed, a terraced fractal run with its own directions
// (from a plain run of it) kept but for the holes `cut` draws from the seed;
// every run must end with status 0 and sound (RunWhole checks both).
void RunOwnDirectionsWithHoles(const test_support::TempFolder& dir, const std::vector<OwnDirectionSize>& sizes,
                               CutHoles cut, const std::string& id) {
  int32_t number = 0;
  for (const OwnDirectionSize& size : sizes) {
    for (const uint32_t seed : size.seeds) {
      SCOPED_TRACE("side " + std::to_string(size.side) + ", seed " + std::to_string(seed));
      KeptRunCase c{"own directions", size.side, size.side, TerracedFractal(seed, size.side), {}};
      c.aspect = RunWhole(dir, c, id + "own" + std::to_string(++number));
      ASSERT_EQ(c.aspect.size(), static_cast<size_t>(size.side * size.side));
      std::mt19937 rng(seed);
      cut(c.aspect, size.side, rng);
      RunWhole(dir, c, id + "holes" + std::to_string(number));
    }
  }
}

// Kept directions next to the holes may point uphill into a cell whose every
// lower neighbour sends its flow back, and a flat's way out may lead into
// cells settled later, at three sizes.
TEST_F(WholeRunTest, OwnDirectionsWithHolesAtTheEdgeLeaveNoLoop) {
  RunOwnDirectionsWithHoles(dir, {{65, {21, 22, 23, 24, 25, 26}}, {129, {21, 22}}, {257, {21}}}, RectanglesAtTheEdge,
                            "edge");
}

// Holes inside the grid are ringed by kept cells, which start painted: the
// painting from the outlets reaches them only through kept cells whose flow
// reaches an outlet, and each hole is drained through one of them. (The
// draining tests make such a run on grids in scratch files.)
TEST_F(WholeRunTest, OwnDirectionsWithInteriorHolesLeaveNoLoop) {
  RunOwnDirectionsWithHoles(dir, {{65, {21, 22, 23}}, {129, {21, 22}}, {257, {21}}}, DiscsInside, "inner");
}

// Half the grid keeps its own directions in blobs, the rest is recomputed:
// a flat left waiting between blobs may find that cells settled before it
// drained toward it and now stand on its only ways out, so those are turned.
TEST_F(WholeRunTest, OwnDirectionsKeptInBlobsLeaveNoLoop) {
  RunOwnDirectionsWithHoles(dir, {{129, {23, 24, 25, 26}}, {257, {22}}}, KeptInRoundBlobs, "blobs");
}

// Every kept angle turned to a neighbour direction: a kept cell may now
// send its flow uphill or round into its own upstream.
TEST_F(WholeRunTest, OwnDirectionsTurnedToNeighbourDirectionsLeaveNoLoop) {
  RunOwnDirectionsWithHoles(dir, {{65, {21, 22, 23}}, {129, {1}}}, SnappedToNeighboursWithDiscs, "snapped");
}

// Flats left waiting between blobs of kept directions, and among scattered
// recomputed cells, whose every way out leads back: the cells around them
// are drained again, and none of those the run directs may then send its
// flow to a higher neighbour (RunWhole checks every computed direction).
// These seeds each sent some uphill before.
TEST_F(WholeRunTest, StuckFlatsAmongKeptDirectionsDrainWithoutSendingFlowUphill) {
  RunOwnDirectionsWithHoles(dir, {{129, {2, 5}}}, KeptInRoundBlobs, "stuckblobs");
  RunOwnDirectionsWithHoles(dir, {{257, {1}}}, ScatteredSingleCells, "stuckscattered");
}

// A 17 x 17 cut of a fractal (elevations to the decimetre) keeping the
// directions a plain run of the whole fractal gave it, in eighths of a turn,
// but for its centre cell (-1), whose window the run then recomputes. The
// centre's every lower neighbour leads through a carved passage into a kept
// cell that sends part of its flow uphill, back through a recomputed cell
// into the centre; the only ways out of that ring climb onto kept cells
// higher than the centre. The way down is cut over one of them, which keeps
// its direction, in memory and in scratch files alike.
const std::vector<float> kLostWayDownZ = {
  96.9, 96.6, 100.2, 91, 76.6, 74.4, 66.1, 69.3, 71.7, 73, 77.2, 70.6, 72.8, 79.9, 86.4, 80, 75.4,
  95.1, 89.9, 92.5, 87.5, 82.1, 78.9, 72.8, 65.4, 70.1, 69.2, 74.7, 79.4, 71.1, 82.2, 79.6, 80.2, 86.8,
  89.8, 90.5, 89.7, 80.4, 86.2, 82.9, 79.8, 65.2, 72.3, 65.8, 66.2, 73.9, 69.7, 75.8, 76.4, 79.4, 85.8,
  94.7, 90.5, 89.8, 85.8, 87.2, 87.3, 84.5, 72.9, 64.9, 63.7, 61.9, 63.5, 70.5, 75.6, 76.6, 78.1, 79.7,
  87.4, 89.1, 80.8, 81.6, 80, 80.9, 77.9, 74.2, 65.3, 70, 73.3, 59.8, 64.3, 70.6, 68.3, 70.8, 63.5,
  78.5, 88.9, 80.9, 79.3, 79.8, 80.5, 76.4, 67.2, 73.7, 71.4, 66.3, 67.2, 69.7, 66.2, 58, 70.4, 65.1,
  74, 80.5, 76.1, 76.1, 79.1, 78.5, 75.1, 69.9, 75.5, 64.5, 59.3, 55.3, 61.7, 64.2, 67, 69.2, 60.7,
  73, 76.3, 72.1, 74.2, 75.1, 75.3, 74.2, 79, 71.5, 61.8, 60.6, 62.2, 70.5, 64.5, 61.2, 63.5, 58,
  75.6, 75.8, 78, 77.8, 75.7, 80.5, 80, 72.7, 65.5, 55.5, 53.8, 67.7, 69.7, 64.5, 62.7, 62.1, 53.2,
  80.2, 76.5, 80.6, 84.1, 77.1, 82.7, 82.2, 71.5, 62.1, 62.8, 63.6, 63.3, 66.8, 62, 66.3, 66.3, 59.7,
  95.5, 85.2, 76.1, 84.6, 81.2, 78.8, 76.2, 76.4, 65.9, 68.7, 64.2, 56.9, 62.9, 69.6, 69.6, 60.8, 60.5,
  91.6, 79.7, 75.7, 79.6, 73.2, 70.9, 74.5, 71.8, 71.2, 67.6, 63.6, 62.4, 64.2, 62.8, 64.8, 67.3, 58.4,
  83.3, 85, 82.3, 76.6, 73.3, 64.7, 77, 66.9, 70.1, 67, 61.2, 67.1, 67.8, 68.4, 64.7, 69.7, 61.3,
  86.8, 94, 83.8, 75.5, 76.8, 73.5, 71.6, 70.6, 67.7, 68.8, 63.4, 65.1, 70.5, 67.2, 67.5, 63.5, 63.4,
  86.8, 85.1, 82.9, 72.8, 73, 74.4, 62.8, 58.3, 63.1, 70.8, 68.6, 62.9, 61.2, 61.4, 58.9, 62.3, 59.9,
  86.1, 84.4, 84.1, 78.1, 79.3, 77.1, 72, 71, 63.3, 73.6, 76.5, 69.4, 66.5, 59.4, 65.5, 62.9, 60,
  92.5, 93.9, 88, 84.2, 86.2, 77.2, 78.7, 75.4, 69.9, 70, 78.6, 76, 73.2, 65.1, 58, 65.3, 62.4,
};
const std::vector<float> kLostWayDownEighths = {
  3, 4, 0, 2, 2, 2, 2, 4, 0, 7, 2, 3, 4, 5.373, 0.876, 0, 2,
  4, 3, 3, 1, 0.48, 1, 2, 4, 6, 4, 4.066, 0, 4, 6, 4.215, 1, 0.22,
  5, 2, 2, 1, 0.848, 1, 2, 3, 3.724, 4, 4, 4.193, 5, 6, 5.53, 6, 3,
  4.826, 3, 4, 3.565, 4, 3.43, 1.143, 2.257, 2, 5, 6, 4, 5.719, 5, 4, 3.005, 3.835,
  4.382, 2, 3, 4, 5, 2.581, 3, 2, 5, 0, 0, 7, 6, 6, 4, 2, 2,
  5, 5.481, 3.992, 4, 5, 2.382, 2, 4, 0, 3, 4, 4, 4, 5, 5, 2.894, 3.86,
  4, 3, 4, 4, 4, 4, 4.682, 5, 6, 2, 4, 5, 6, 3, 4, 5, 4,
  7, 2, 5, 6, 6, 6, 3, 4, 2.862, 2, 5, 0, 0, 7, 6, 4, 5,
  0, 7, 0, 0, 0, 0, 7, 6, -1, 5, 6, 6, 1, 0, 0, 7, 0,
  1, 0, 7, 6, 0, 1, 0, 0, 7, 0, 0, 7, 2, 2, 1, 0, 7.137,
  0.306, 2, 0, 6, 3.649, 2, 1, 1, 0, 7, 2, 2, 1, 1, 0, 7, 4,
  2, 2, 0, 2.037, 2, 1, 3, 1, 0, 2.376, 2, 1, 0, 7, 1, 0, 7,
  1, 0.772, 2.711, 2, 2, 0, 2, 3, 2, 2, 1, 0, 7.421, 0, 7, 1.085, 0,
  0, 1.82, 2, 1, 0.639, 3, 4, 4, 1, 1.911, 0, 3.149, 4, 3.579, 4, 3.466, 1.291,
  2.464, 2, 2, 0, 7, 2, 2, 2, 2, 1, 0, 2, 3, 2, 2, 3, 1,
  2, 1, 1.1, 0, 0, 1, 0, 0, 0, 0, 7.191, 0.333, 2, 1, 0, 2, 0,
  0.338, 0.048, 1, 0, 2.291, 1, 0.198, 1, 0, 7, 6, 0.531, 1.214, 0, 7, 6, 0,
};

// Another such cut, of another fractal, as the rasters hold it (elevations
// in metres, kept angles in radians, -1 at the centre). Every kept cell
// whose flow leaves the ring round the centre stands higher than it, and so
// does the next cell on each of their ways: the passage is cut down along
// the flow of one of them until that flow lies no higher than the centre.
const std::vector<float> kCutAlongFlowZ = {
  188.279251, 185.490234, 187.473389, 189.341568, 192.932373, 191.587753, 194.405502, 197.379196, 192.529373,
  195.25415, 195.616882, 200.658279, 195.903549, 205.159958, 203.626862, 201.724518, 201.016251,
  192.226105, 193.423767, 190.15657, 187.056656, 190.744522, 193.232742, 190.341232, 190.263702, 191.434311,
  198.405838, 198.779984, 204.865707, 205.876572, 206.15892, 200.122269, 202.460114, 199.757538,
  197.001328, 195.000854, 192.013031, 194.12674, 190.877014, 190.333557, 187.542114, 190.590851, 190.791061,
  196.879654, 197.287415, 203.593414, 205.199921, 201.587723, 198.581055, 204.431549, 206.831894,
  196.680618, 195.538605, 200.513031, 192.678238, 191.033508, 186.940994, 186.545883, 196.722519, 196.512741,
  194.959961, 193.693344, 191.201538, 203.79718, 203.066544, 200.715134, 200.801178, 199.745651,
  202.551941, 205.787033, 204.464859, 199.950684, 196.552063, 193.416153, 198.024765, 194.142151, 195.695847,
  194.20932, 192.949051, 197.22316, 199.007492, 197.57515, 201.092651, 198.605972, 194.603638,
  207.494171, 203.660019, 200.148651, 201.851074, 198.8806, 201.385345, 200.274048, 198.815186, 195.272812,
  196.717117, 193.703308, 195.677872, 200.242813, 196.221909, 200.202911, 199.393768, 202.641418,
  203.193329, 200.394684, 199.679764, 199.275864, 203.603867, 203.473602, 196.821182, 191.454895, 188.221802,
  190.016968, 191.405518, 196.214142, 195.950027, 189.92366, 200.463501, 200.134033, 200.618896,
  198.954819, 194.3358, 200.516205, 202.573868, 197.603592, 199.013565, 197.805588, 194.761734, 189.775543,
  188.878632, 191.816467, 188.863632, 190.738632, 192.886597, 201.893372, 209.119736, 204.326904,
  206.308838, 208.847214, 201.35527, 197.84079, 196.628189, 197.575241, 200.190582, 194.896713, 192.069763,
  189.251328, 191.045425, 192.159317, 195.929489, 197.679474, 205.303879, 208.548553, 201.680054,
  199.408463, 203.912918, 197.41655, 194.116318, 196.457993, 198.725555, 195.552094, 198.471008, 189.662491,
  190.046173, 193.232895, 195.027267, 197.716827, 200.41922, 205.024399, 204.457565, 204.496155,
  194.134216, 198.531906, 201.015686, 195.923798, 199.225571, 202.089294, 199.540131, 195.40889, 194.779709,
  198.561218, 202.025177, 197.61116, 194.460098, 197.297897, 207.306015, 208.563644, 203.429916,
  192.681091, 199.386459, 196.469894, 193.533707, 199.577133, 194.220642, 202.724487, 203.486511, 200.726273,
  202.64006, 205.558899, 206.453568, 198.981461, 196.744141, 204.192093, 209.037735, 208.616577,
  192.977448, 201.137146, 196.459427, 196.355484, 197.648499, 196.81752, 203.260651, 204.044891, 208.796677,
  204.480591, 212.430038, 210.127365, 205.549271, 204.313934, 198.986801, 209.446793, 209.07518,
  196.129608, 197.769669, 196.789902, 196.400421, 196.125946, 197.322632, 198.74733, 198.479736, 206.725464,
  214.043381, 217.784653, 212.913879, 207.995987, 209.28508, 206.09964, 207.363754, 214.27037,
  202.688141, 198.374756, 196.259293, 197.657639, 200.068527, 195.565414, 196.873245, 196.832993, 208.667007,
  222.361084, 222.676773, 211.899017, 206.940536, 208.347046, 208.999146, 210.652634, 213.601898,
  207.651855, 204.082489, 199.388535, 199.054077, 203.134857, 193.841385, 195.643402, 198.783066, 207.575241,
  210.125565, 215.982315, 210.091965, 207.746201, 215.175583, 216.354446, 209.005646, 206.397736,
  215.31015, 206.753342, 207.655045, 203.440842, 210.353745, 205.537506, 205.45752, 200.169586, 202.50885,
  203.825623, 212.171936, 210.855652, 207.54776, 213.919434, 216.207016, 215.523132, 206.299088,
};
const std::vector<float> kCutAlongFlowAngles = {
  0, 1.57079637, 0, 3.14159274, 3.92699099, 0, 5.497787, 3.14159274, 3.92699099,
  4.71238899, 4.71238899, 0, 5.497787, 0, 5.497787, 2.3561945, 2.3561945,
  5.497787, 0.785398185, 0, 5.497787, 3.14159274, 3.92699099, 3.14159274, 3.92699099, 4.71238899,
  4.62042332, 0, 5.49349642, 0, 5.497787, 2.3561945, 1.57079637, 1.57079637,
  0, 1.01496863, 0.785398185, 0, 5.497787, 3.14159274, 3.92699099, 4.51777124, 5.497787,
  4.71238899, 2.93746352, 3.14159274, 3.92699099, 1.57079637, 1.57079637, 0.785398185, 2.72541237,
  3.92699099, 0.785398185, 0, 0.785398185, 0, 5.497787, 4.71238899, 4.71238899, 6.24824762,
  5.497787, 1.57079637, 3.92699075, 4.71238899, 3.14159274, 2.3561945, 3.14159274, 3.14159274,
  4.71238899, 0, 0.785398185, 0.222306341, 1.57079637, 0, 3.14159274, 3.92699099, 4.71238899,
  1.57079637, 3.14159274, 0, 5.497787, 2.3561945, 1.57079637, 3.92699075, 4.71238899,
  5.12175846, 1.70359087, 2.430516, 0.905780792, 0.785398185, 0, 5.497787, 3.14159274, 3.14159274,
  3.92699099, 3.14159274, 4.19779348, 2.3561945, 1.57079637, 3.92699075, 0, 0,
  3.14159274, 3.14159274, 3.92699099, 2.3561945, 3.14159274, 0.785398185, 0, 5.497787, 4.71238899,
  3.14159274, 2.3561945, 3.14159274, 1.57079637, 3.92699075, 0, 5.497787, 5.497787,
  3.92699099, 4.71238899, 2.3561945, 1.76470661, 3.14159274, 3.72363663, 0.785398185, -1, 0,
  5.497787, 1.57079637, 3.92699075, 4.71238899, 0, 5.497787, 0, 6.0755353,
  4.16804743, 0, 2.77921033, 3.14159274, 3.92699099, 2.3561945, 1.54530096, 2.27632546, 1.57079637,
  0, 5.497787, 0, 0, 5.497787, 5.27347183, 1.57079637, 0,
  3.42167091, 3.82680511, 1.57079637, 3.14159274, 4.71238899, 1.57079637, 0.785398185, 1.57079637, 0.785398185,
  0, 0, 5.497787, 5.497787, 3.7706356, 4.11675835, 0.785398185, 0,
  3.92699099, 4.39330006, 1.57079637, 3.14159274, 4.71238899, 3.14159274, 1.57079637, 0.785398185, 0,
  6.2381196, 5.93542814, 5.67631435, 5.497787, 4.71238899, 4.65709019, 0, 5.497787,
  4.71238899, 4.71238899, 1.57079637, 3.92699075, 4.71238899, 1.57079637, 0.785398185, 0.0777087137, 0,
  5.53568316, 0.785398185, 0.284293294, 0, 5.497787, 4.71238899, 3.92699099, 0,
  4.71238899, 4.74864721, 2.3561945, 3.14159274, 3.14159274, 3.92699075, 0, 3.14159274, 0,
  5.497787, 4.93997812, 0.785398185, 0.328267843, 0, 5.497787, 4.71238899, 3.92699099,
  4.71238899, 5.497787, 1.57079637, 3.92699075, 4.71238899, 3.14159274, 3.75095582, 3.14159274, 4.51522636,
  0, 5.497787, 1.16882753, 0.512108982, 0.785398185, 0, 5.497787, 4.71238899,
  5.66609049, 5.497787, 4.71238899, 0, 0, 5.497787, 4.71238899, 3.92699099, 4.71238899,
  4.85326385, 1.73690772, 1.57079637, 0, 0.785398185, 0, 5.91627693, 2.86307216,
  0.785398185, 0, 0, 5.497787, 1.57079637, 0, 4.71238899, 4.71238899, 4.93064833,
  3.34767151, 3.92699099, 1.57079637, 0, 4.71238899, 6.19476938, 1.60873795, 2.3561945,
  1.26823783, 0.785398185, 0.0405051932, 0, 0.785398185, 0, 6.27523899, 5.497787, 5.24763632,
  4.71238899, 4.71238899, 1.57079637, 0, 4.71238899, 0.785398185, 1.57079637, 1.57079637,
};

TEST_F(WholeRunTest, ASingleCellAmongKeptCellsWhoseWayDownWasLostDrains) {
  constexpr int32_t kSide = 17;
  KeptRunCase over{"single recomputed cell, cut over a kept cell", kSide, kSide, kLostWayDownZ, {}};
  for (const float e : kLostWayDownEighths) over.aspect.push_back(e >= 0.0f ? e * kQuarterPiR4 : -1.0f);
  const KeptRunCase along{"single recomputed cell, cut along a kept flow", kSide, kSide, kCutAlongFlowZ,
                          kCutAlongFlowAngles};
  for (const auto& [id, c] : {std::pair<std::string, KeptRunCase>{"over", over}, {"along", along}}) {
    for (const KeptAngles how : {KeptAngles::kNamedRaster, KeptAngles::kScratchFiles}) {
      SCOPED_TRACE(c.what + (how == KeptAngles::kNamedRaster ? ", in memory" : ", in scratch files"));
      const std::vector<float> aspect =
          RunWhole(dir, c, id + (how == KeptAngles::kNamedRaster ? "mem" : "scratch"), how);
      ASSERT_EQ(aspect.size(), static_cast<size_t>(kSide * kSide));
      EXPECT_GE(aspect[static_cast<size_t>(8 * kSide + 8)], 0.0f);
    }
  }
}

}  // namespace
}  // namespace stormreach


namespace stormreach {
namespace {

// Each way of cutting the kept grid, with the sizes and seeds the sweep
// below runs it at.
struct SweepKind {
  const char* what;
  CutHoles cut;
  std::vector<OwnDirectionSize> sizes;
};

// A seeded sweep over every kind of kept grid at 65 to 257 a side: each run
// ends with status 0, no loop, no undirected cell, its kept directions kept
// and no computed cell sent uphill on the conditioned DEM (RunWhole checks
// it all). Kept only in blobs and with scattered cells recomputed, the
// seeds drain stuck flats again in runs whose walks follow many remembered
// ends, so both meet in one run; the others follow the most remembered ends
// of their kind (snapped: one whose turned angles change the walks).
const SweepKind kSweepKinds[] = {
    {"edge", RectanglesAtTheEdge, {{65, {12}}}},
    {"inner", DiscsInside, {{65, {27}}}},
    {"blobs", KeptInRoundBlobs, {{65, {3}}, {129, {12}}}},
    {"snapped", SnappedToNeighboursWithDiscs, {{65, {15}}}},
    {"scattered", ScatteredSingleCells, {{257, {3}}}},
};

// The kept grids two ways of running are compared on: every kind of kept
// grid (the stuck-flat seeds carve on the way), a valley whose kept floor
// flows uphill into a cell settled last, and a block kept uphill whose flow
// comes back into the cells below it.
std::vector<std::pair<std::string, KeptRunCase>> KeptAgreementCases(const test_support::TempFolder& dir) {
  std::vector<std::pair<std::string, KeptRunCase>> cases;
  for (const SweepKind& k : kSweepKinds) {
    const int32_t side = 65;
    const uint32_t seed = k.sizes.front().seeds.front();
    KeptRunCase c{k.what, side, side, TerracedFractal(seed, side), {}};
    c.aspect = RunWhole(dir, c, std::string("agreeown") + k.what);
    EXPECT_EQ(c.aspect.size(), static_cast<size_t>(side * side));
    if (c.aspect.size() != static_cast<size_t>(side * side)) continue;
    std::mt19937 rng(seed);
    k.cut(c.aspect, side, rng);
    cases.emplace_back(k.what, c);
  }
  {
    KeptRunCase stuck{"stuck flat among blobs", 129, 129, TerracedFractal(2, 129), {}};
    stuck.aspect = RunWhole(dir, stuck, "agreestuckown");
    EXPECT_EQ(stuck.aspect.size(), static_cast<size_t>(129 * 129));
    std::mt19937 rng(2);
    KeptInRoundBlobs(stuck.aspect, 129, rng);
    cases.emplace_back("stuck", stuck);
  }
  {
    constexpr int32_t kSide = 48, kFloor = kSide / 2;
    KeptRunCase valley{"uphill valley", kSide, kSide, {}, std::vector<float>(kSide * kSide, -1.0f)};
    for (int32_t r = 0; r < kSide; ++r) {
      for (int32_t col = 0; col < kSide; ++col) {
        valley.elevations.push_back(100.0f + 0.05f * static_cast<float>(r) + 0.1f * static_cast<float>(std::abs(col - kFloor)));
        if (r < kSide - 1 && std::abs(col - kFloor) <= 1) valley.aspect[static_cast<size_t>(r * kSide + col)] = kPiR4;
      }
    }
    cases.emplace_back("valley", valley);
  }
  {
    // A slope falling north with a block of directions kept south, uphill:
    // the cells below the block flow into it and its flow comes back to them.
    constexpr int32_t kSide = 40;
    KeptRunCase block{"block kept uphill", kSide, kSide, {}, std::vector<float>(kSide * kSide, -1.0f)};
    for (int32_t r = 1; r <= kSide; ++r) {
      for (int32_t col = 1; col <= kSide; ++col) {
        block.elevations.push_back(100.0f + 0.1f * static_cast<float>(r) + 0.01f * static_cast<float>(col));
        if (r >= 10 && r <= 20 && col >= 10 && col <= 20) block.aspect[static_cast<size_t>((r - 1) * kSide + col - 1)] = kPiR4;
      }
    }
    cases.emplace_back("block", block);
  }
  return cases;
}

// A run with every grid in memory takes ways of its own (the draining codes
// cells side by side, the directions are found ahead on all threads, the
// one-thread scan only checks whether flow comes back); in scratch files
// every cell goes through the cell accessors, one at a time, in scan
// order. Both leave the same directions and elevations, bit for bit.
TEST_F(WholeRunTest, KeptRunsInMemoryAndInScratchFilesAgreeBitForBit) {
  for (const auto& [id, c] : KeptAgreementCases(dir)) {
    SCOPED_TRACE(c.what);
    std::vector<float> zMemory, zScratch;
    const std::vector<float> inMemory = RunWhole(dir, c, "agreemem" + id, KeptAngles::kNamedRaster, &zMemory);
    const std::vector<float> inScratch = RunWhole(dir, c, "agreescratch" + id, KeptAngles::kScratchFiles, &zScratch);
    ASSERT_EQ(inMemory.size(), static_cast<size_t>(c.ncols * c.nrows));
    ASSERT_EQ(inScratch.size(), inMemory.size());
    ASSERT_EQ(zScratch.size(), zMemory.size());
    int32_t differ = 0;
    for (size_t i = 0; i < inMemory.size(); ++i) {
      const bool same = std::memcmp(&inMemory[i], &inScratch[i], sizeof(float)) == 0 &&
                        std::memcmp(&zMemory[i], &zScratch[i], sizeof(float)) == 0;
      if (!same && differ++ == 0) {
        ADD_FAILURE() << "cell " << i % static_cast<size_t>(c.ncols) + 1 << ", " << i / static_cast<size_t>(c.ncols) + 1
                      << ": in memory " << inMemory[i] << " at " << zMemory[i] << ", in scratch files " << inScratch[i]
                      << " at " << zScratch[i];
      }
    }
    EXPECT_EQ(differ, 0);
  }
}

// The kept-direction run takes work ahead on all threads (the draining's
// row passes, the directions found ahead, the marks of flow sent up); on one
// thread it leaves the same directions and elevations, bit for bit, on the
// same kept grids.
TEST_F(WholeRunTest, KeptRunsOnOneThreadAndOnAllAgreeBitForBit) {
  const int all = omp_get_num_procs();
  for (const auto& [id, c] : KeptAgreementCases(dir)) {
    SCOPED_TRACE(c.what);
    std::vector<float> zOne, zAll, one, every;
    {
      const test_support::Threads scope(1);
      one = RunWhole(dir, c, "onethread" + id, KeptAngles::kNamedRaster, &zOne);
    }
    {
      const test_support::Threads scope(all);
      every = RunWhole(dir, c, "allthreads" + id, KeptAngles::kNamedRaster, &zAll);
    }
    ASSERT_EQ(one.size(), static_cast<size_t>(c.ncols * c.nrows));
    ASSERT_EQ(every.size(), one.size());
    ASSERT_EQ(zAll.size(), zOne.size());
    EXPECT_EQ(std::memcmp(one.data(), every.data(), one.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(zOne.data(), zAll.data(), zOne.size() * sizeof(float)), 0);
  }
}

// Tilted planes (no flat until the kept directions make one) with blocks of
// kept directions at any angle, uphill ones among them: runs in memory mark
// the cells flow sent up can reach and check only those; in scratch files
// every cell is checked. Both leave the same directions and elevations.
TEST_F(WholeRunTest, KeptBlocksOnSlopesAgreeInMemoryAndInScratchFiles) {
  constexpr int32_t kSide = 36;
  // (Among other seeds some blocks overlap and their kept directions send
  // flow round a loop of their own, which the run keeps as given.)
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    const auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const float down = uniform(0.05f, 0.2f) * (rng() % 2 == 0 ? 1.0f : -1.0f);
    const float across = uniform(-0.2f, 0.2f);
    KeptRunCase c{"slope " + std::to_string(seed), kSide, kSide, {}, std::vector<float>(kSide * kSide, -1.0f)};
    for (int32_t r = 1; r <= kSide; ++r) {
      for (int32_t col = 1; col <= kSide; ++col) {
        c.elevations.push_back(100.0f + down * static_cast<float>(r) + across * static_cast<float>(col));
      }
    }
    for (int32_t block = 0; block < 3; ++block) {
      const int32_t w = DrawBetween(rng, 4, 10), h = DrawBetween(rng, 4, 10);
      const int32_t c0 = DrawBetween(rng, 2, kSide - w), r0 = DrawBetween(rng, 2, kSide - h);
      const float angle = uniform(0.0f, kTwoPiR4 - 1e-3f);
      for (int32_t r = r0; r < r0 + h; ++r) {
        for (int32_t col = c0; col < c0 + w; ++col) c.aspect[static_cast<size_t>((r - 1) * kSide + col - 1)] = angle;
      }
    }
    SCOPED_TRACE(c.what);
    std::vector<float> zMemory, zScratch;
    const std::vector<float> inMemory = RunWhole(dir, c, "slopemem" + std::to_string(seed), KeptAngles::kNamedRaster, &zMemory);
    const std::vector<float> inScratch =
        RunWhole(dir, c, "slopescratch" + std::to_string(seed), KeptAngles::kScratchFiles, &zScratch);
    ASSERT_EQ(inMemory.size(), static_cast<size_t>(kSide * kSide));
    ASSERT_EQ(inScratch.size(), inMemory.size());
    EXPECT_EQ(std::memcmp(inMemory.data(), inScratch.data(), inMemory.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(zMemory.data(), zScratch.data(), zMemory.size() * sizeof(float)), 0);
  }
}

TEST_F(WholeRunTest, SeededKeptGridsOfEveryKindEndSound) {
  for (const SweepKind& k : kSweepKinds) {
    SCOPED_TRACE(k.what);
    RunOwnDirectionsWithHoles(dir, k.sizes, k.cut, std::string("sweep") + k.what);
  }
}

// The same sweep over many seeds, for a change to the kept-direction run:
// SWEEP_KIND (0-4, as in kSweepKinds), SWEEP_SIDE, SWEEP_FIRST and
// SWEEP_LAST pick the runs; one line per run says whether it held. Run with
// --gtest_also_run_disabled_tests.
TEST_F(WholeRunTest, DISABLED_WideSweepOfKeptGrids) {
  const auto setting = [](const char* name, int32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : fallback;
  };
  const SweepKind& k = kSweepKinds[std::clamp(setting("SWEEP_KIND", 0), 0, 4)];
  const int32_t side = setting("SWEEP_SIDE", 65);
  const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int32_t seed = setting("SWEEP_FIRST", 1); seed <= setting("SWEEP_LAST", 1); ++seed) {
    const int32_t before = result.total_part_count();
    RunOwnDirectionsWithHoles(dir, {{side, {static_cast<uint32_t>(seed)}}}, k.cut,
                              std::string(k.what) + std::to_string(seed));
    std::printf("SWEEP %s %d %d %s\n", k.what, side, seed, result.total_part_count() == before ? "ok" : "FAIL");
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace stormreach

namespace stormreach {
namespace {

// One whole run on rasters from disk, for trying a change over grids made
// elsewhere (fractals and kept grids of any size): KEPT_RUN_DEM names the
// DEM (without extension), KEPT_RUN_KEPT the kept directions when given,
// KEPT_RUN_OUT where the directions the run leaves are written when given,
// and KEPT_RUN_SCRATCH=1 puts every grid in a scratch file. RunWhole checks
// the run as for the seeded grids. Run with --gtest_also_run_disabled_tests.
TEST_F(WholeRunTest, DISABLED_KeptRunOnRastersFromDisk) {
  const auto setting = [](const char* name) {
    const char* text = std::getenv(name);
    return std::string(text != nullptr ? text : "");
  };
  const auto read = [](const std::string& name) {
    R4Grid_type grid;
    grid_test::ScreenOutput([&] { ReadGrid(grid, name); });
    return grid;
  };
  R4Grid_type z = read(setting("KEPT_RUN_DEM"));
  ASSERT_EQ(z.status, 0) << "KEPT_RUN_DEM";
  KeptRunCase c{"rasters from disk", z.ncols, z.nrows, Cells(z), {}};
  DestroyGrid(z);
  if (!setting("KEPT_RUN_KEPT").empty()) {
    R4Grid_type kept = read(setting("KEPT_RUN_KEPT"));
    ASSERT_EQ(kept.status, 0) << "KEPT_RUN_KEPT";
    c.aspect = Cells(kept);
  }
  const KeptAngles how = setting("KEPT_RUN_SCRATCH") == "1" ? KeptAngles::kScratchFiles : KeptAngles::kNamedRaster;
  const std::vector<float> aspect = RunWhole(dir, c, "fromdisk", how);
  const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
  std::printf("KEPT RUN %s\n", result.total_part_count() == 0 ? "ok" : "FAIL");
  if (!setting("KEPT_RUN_OUT").empty() && !aspect.empty()) {
    ASSERT_TRUE(WriteGrid(setting("KEPT_RUN_OUT"), c.ncols, c.nrows, aspect));
  }
}

}  // namespace
}  // namespace stormreach
