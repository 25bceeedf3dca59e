// The option checks and the option log that follow the keyword loop: the
// DEM lines, the defaults that depend on the cell size, the checks that stop
// a run, and the uniform initiation criteria.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dem/config/flow_run_test_support.h"

namespace stormreach {
namespace {

using test_support::FlowRunTest;
using test_support::MakeFlatDem;
using test_support::ReadAndCheck;
using Lines = std::vector<std::string>;
using test_support::Uniform;


// Each search begins where the previous match ended, so the listed texts must be printed in this
// order, though other text may stand between them. ASSERT_NE leaves only this helper: the calling
// test carries on after a failure here.
void ExpectInOrder(const std::string& output, const Lines& lines) {
  size_t from = 0;
  for (const std::string& line : lines) {
    const size_t at = output.find(line, from);
    ASSERT_NE(at, std::string::npos) << "missing: " << line << "\nprinted:\n" << output;
    // Stepping past the match, not just to its start, makes a text listed twice need two separate
    // printings. The buffer radius test relies on this for its two equal cell counts.
    from = at + line.size();
  }
}

TEST_F(FlowRunTest, AUniformRunLogsTheDemAndCompletesTheDefaults) {
  DEM_type dem;
  MakeFlatDem(dem);
  // The limits are given crosswise, 0.5 for low and 0.2 for high. The log and the stored criteria
  // are both expected in ascending order, 0.2 then 0.5.
  const auto r = ReadAndCheck(dir, Uniform({"LOW GRADIENT UPPER LIMIT: 0.5", "HIGH GRADIENT LOWER LIMIT: 0.2"}), dem);
  ASSERT_TRUE(r.goesOn) << r.output;
  ExpectInOrder(r.output, {" DEM file: memory_dem\n", " 4 columns\n", " 3 rows\n", " Cellsize = 10.00000\n",
                           " DEM units = meters\n", " Using specific contributing area\n", "   nodata = -9999.00000\n",
                           " Zero elevation values included\n", " D-infinity flow directions\n",
                           " Using spatially uniform initiation criteria\n", " No inner initiation point buffer applied\n",
                           " Low-gradient cutoff                    : 0.2000000\n",
                           " High-gradient cutoff                   : 0.5000000\n",
                           " Closed depressions will be drained by carving\n"});
  EXPECT_EQ(s.smoothLength, 20.0f);  // twice the cell size
  EXPECT_EQ(s.smoothHalfLength, 10.0f);
  EXPECT_EQ(s.curvatureLength, 30.0f);  // the DEM's length scale
  // Half of the 30 m scale, as the smoothing half length above is half of 20 m.
  EXPECT_EQ(s.gradientHalfLength, 15.0f);
  EXPECT_EQ(s.slopeExponent, 2.0f);
  EXPECT_EQ(s.cutLength, 50.0f);
  EXPECT_EQ(s.cutDepth, 5.0f);
  EXPECT_EQ(s.d8PlanLength, 30.0f);
  EXPECT_EQ(s.d8AspectHalfLength, 10.0f);
  // An ASSERT, because taking element 0 of an empty list below would be undefined behaviour.
  ASSERT_EQ(s.criteria.size(), 1u);
  EXPECT_EQ(s.criteriaRow.RowOf(1), 1);
  const InitiationCriteriaType& c = s.criteria[0];
  EXPECT_EQ(c.lowGradient, 0.2f);
  EXPECT_EQ(c.highGradient, 0.5f);
  EXPECT_EQ(c.minLengthLow, 50.0f);
  // Only one flow length, 50, is given for both ends of the gradient range, so the threshold does
  // not change with gradient and its rate is 0.
  EXPECT_EQ(c.minLengthRate, 0.0f);
  EXPECT_FLOAT_EQ(c.planRate, 0.0f);
}

// A rate is a high-minus-low difference divided by the gradient span, as the next test works out
// for accumRate. With both limits at 0.3 the span is 0, and flow lengths of 50 and 90 would give
// 40 / 0. The run must go on with zero rates instead of storing an infinity or a NaN.
TEST_F(FlowRunTest, EqualGradientLimitsGiveZeroRatesWithAWarning) {
  DEM_type dem;
  MakeFlatDem(dem);
  const auto r = ReadAndCheck(dir, Uniform({"LOW GRADIENT UPPER LIMIT: 0.3", "HIGH GRADIENT LOWER LIMIT: 0.3",
                                            "MINIMUM THRESHOLD FLOW LENGTH, HIGH GRADIENT: 90",
                                            "PLAN CURVATURE THRESHOLD HIGH GRADIENT: 0.1"}),
                              dem);
  ASSERT_TRUE(r.goesOn) << r.output;
  EXPECT_NE(r.output.find("threshold rates set to 0"), std::string::npos);
  const InitiationCriteriaType& c = s.criteria.at(0);
  for (float rate : {c.minLengthRate, c.accumRate, c.localReliefRate, c.planRate}) {
    EXPECT_TRUE(std::isfinite(rate));
    EXPECT_EQ(rate, 0.0f);
  }
}

// The area thresholds are entered in square metres but stored as cell counts. The log has to show
// the figure the user typed, so printing comes before the conversion.
TEST_F(FlowRunTest, LocalReliefAreasAreConvertedAfterTheyAreLogged) {
  DEM_type dem;
  MakeFlatDem(dem);
  const auto r = ReadAndCheck(
      dir, Uniform({"USE SPECIFIC DRAINAGE AREA: F", "LOCAL RELIEF THRESHOLD: LOW = 2, HIGH = 4, ACCUM LOW = 5000, ACCUM HIGH = 9000",
                    "LOW GRADIENT UPPER LIMIT: 0.1", "HIGH GRADIENT LOWER LIMIT: 0.3"}),
      dem);
  ASSERT_TRUE(r.goesOn) << r.output;
  ExpectInOrder(r.output, {" NOT using specific contributing area\n", "   Area threshold                       : 5000.000\n"});
  // 5000 m2 over 100 m2 per cell gives 50 cells.
  EXPECT_EQ(s.criteria.at(0).accumLow, 50.0f);  // cells of 100 m2
  // The rate is built from the converted areas: 9000 m2 is 90 cells, and 40 cells over a gradient
  // span of 0.3 - 0.1 is about 200. The float comparison allows for the rounding in that span.
  EXPECT_FLOAT_EQ(s.criteria.at(0).accumRate, (90.0f - 50.0f) / 0.2f);
}

TEST_F(FlowRunTest, FeetAreConvertedBeforeTheCellSizeIsUsed) {
  DEM_type dem;
  test_support::MakeDem(dem, 4, 3, 3.0, std::vector<float>(12, 100.0f));
  // Set after MakeDem, which marks the DEM as metres and would undo an earlier assignment.
  dem.units = 'f';
  const auto r = ReadAndCheck(dir, Uniform({"INITIATION POINT BUFFER: INNER = 2, OUTER = 3, AREA OVERRIDE = 2"}), dem);
  ASSERT_TRUE(r.goesOn) << r.output;
  ExpectInOrder(r.output, {" DEM units = feet\n", " All values in Sallow_parameters file are metric units\n"});
  // A 3 ft cell is 0.9144 m, and twice that is 1.8288 m.
  EXPECT_FLOAT_EQ(s.smoothLength, static_cast<float>(2.0 * 3.0 * 0.3048));
  // Using the raw cell size of 3 would give one cell for both radii. With 0.9144 m cells, 2 m is
  // 2.19 cells and 3 m is 3.28, which round up to 3 and 4.
  EXPECT_EQ(s.initBufferInner, 3);  // 2 m over 0.9144 m cells, rounded up
  EXPECT_EQ(s.initBufferOuter, 4);
}

TEST_F(FlowRunTest, InitiationBufferCellsAndOverrides) {
  DEM_type dem;
  MakeFlatDem(dem);
  auto r = ReadAndCheck(dir, Uniform({"INITIATION POINT BUFFER: INNER = 25, OUTER = 30, AREA OVERRIDE = 2000"}), dem);
  ASSERT_TRUE(r.goesOn) << r.output;
  // 25 m is 2.5 cells and rounds up to 3, while 30 m is exactly 3 cells and gains nothing from the
  // rounding.
  EXPECT_EQ(s.initBufferInner, 3);
  EXPECT_EQ(s.initBufferOuter, 3);
  // The override is an area, so it is divided by the 100 m2 of a cell: 2000 becomes 20.
  EXPECT_EQ(s.areaOverride, 20.0f);
  ExpectInOrder(r.output, {"  Area override (m2) = 2000.000\n", "    In DEM cells = 20.00000\n", "  No local relief override\n"});

  ResetFlowRunSettings();  // the override is kept between runs
  // An outer radius needs an area or a local relief override to go with it. With neither, the
  // check stops the run.
  r = ReadAndCheck(dir, Uniform({"INITIATION POINT BUFFER: OUTER = 30"}), dem);
  EXPECT_FALSE(r.goesOn);
  ExpectInOrder(r.output, {" No overrides specified for the outer initiation buffer\n", " Error with inputs\n"});
}

TEST_F(FlowRunTest, InitiationBufferRadiiBeyondTheGridCountAsItsDiagonal) {
  DEM_type dem;
  MakeFlatDem(dem);  // 4 x 3 cells: the diagonal is 5 cells
  // Over 10 m cells, 3e10 m is 3e9 cells, already more than a 32-bit integer holds, and 1e300 is
  // far beyond that. The limit must therefore apply before the value becomes an integer, since an
  // out-of-range conversion is undefined in C++.
  const auto r = ReadAndCheck(
      dir, Uniform({"INITIATION POINT BUFFER: INNER = 3e10, OUTER = 1e300, LOCAL RELIEF OVERRIDE = 2"}), dem);
  ASSERT_TRUE(r.goesOn) << r.output;
  EXPECT_EQ(s.initBufferInner, 5);
  EXPECT_EQ(s.initBufferOuter, 5);
  ExpectInOrder(r.output, {"Initiation point buffer, inner radius (m) = ", "  Number of DEM cells = 5\n",
                           "Initiation point buffer, outer radius (m) = ", "  Number of DEM cells = 5\n"});
}

// The initiation mask is made from the header before the DEM is read: a
// header that promises more than its body holds is refused before that.
TEST_F(FlowRunTest, AHeaderIsCheckedAgainstItsBodyBeforeGridsAreMadeFromIt) {
  test_support::MakeShapefile(dir, "pts");
  // Writes a header and a body of the chosen length under one base name, and returns the path
  // without extension, the form demFile takes. The body is just zero bytes, as its length is what
  // the cases vary.
  const auto writeDem = [&](const std::string& base, const std::string& dims, size_t bodyBytes) {
    test_support::WriteFile(dir / (base + ".hdr"), dims +
                                                       "xllcorner 0\nyllcorner 0\ncellsize 10\n"
                                                       "NODATA_value -9999\nbyteorder LSBFIRST\n");
    test_support::WriteFile(dir / (base + ".flt"), std::string(bodyBytes, '\0'));
    return dir / base;
  };
  // The initiation point file is what makes the run build initMask, the grid that would be sized
  // from the header.
  const Lines keywords = Uniform({"CHANNEL INITIATION POINT FILE: " + dir / "pts"});
  // At 4 bytes a value, a 4 x 3 grid needs 48 bytes, so 44 is one value short. The first case
  // promises 40 GB and holds a single value, so a mask allocated before the check would be
  // enormous.
  const struct {
    const char* what;
    std::string dims;
    size_t bodyBytes;
    bool goesOn;
  } cases[] = {
      {"a body of one value under a header of 10^10 cells", "ncols 100000\nnrows 100000\n", 4, false},
      {"a body one value short", "ncols 4\nnrows 3\n", 44, false},
      {"a body that matches", "ncols 4\nnrows 3\n", 48, true},
  };
  int32_t number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFlowRunSettings();
    // This DEM gets a file name but no grid in memory, so its dimensions have to come from the
    // header on disk.
    DEM_type dem;
    dem.demFile = writeDem("elev_" + std::to_string(++number), c.dims, c.bodyBytes);
    // Without a length scale the program would exit, as the last test shows, before the case could
    // report anything.
    dem.len_scale = 30.0;
    const auto r = ReadAndCheck(dir, keywords, dem);
    EXPECT_EQ(r.goesOn, c.goesOn) << r.output;
    // A refused run must leave no mask behind, which shows that the refusal came before the grid
    // was made.
    EXPECT_EQ(hasDataI1(s.initMask), c.goesOn);
    EXPECT_EQ(r.output.find("DEM body is shorter than its header says") != std::string::npos, !c.goesOn)
        << r.output;
  }
}

TEST_F(FlowRunTest, CellSizeValuesWaitForTheHeader) {
  DEM_type dem;
  MakeFlatDem(dem);
  test_support::MakeShapefile(dir, "water");
  test_support::MakeShapefile(dir, "pts");
  const auto r = ReadAndCheck(dir,
                              Uniform({"WATER MASK: " + dir / "water" + ", RADIUS = 5, MINIMUM PATCH SIZE = 149",
                                       "WATER MASK: " + dir / "water" + ", RADIUS = 5, MINIMUM PATCH SIZE = 150",
                                       "WATER MASK: " + dir / "water" + ", RADIUS = 5, MINIMUM PATCH SIZE = 0",
                                       "WATER MASK: " + dir / "water" + ", RADIUS = 5, MINIMUM PATCH SIZE = 1000",
                                       "CHANNEL INITIATION POINT FILE: " + dir / "pts"}),
                              dem);
  ASSERT_TRUE(r.goesOn) << r.output;
  std::vector<int32_t> cells;
  // The masks keep the order of their keywords, so the counts below can be matched to them one by
  // one.
  for (const WaterMaskType& mask : r.values.waterMasks) cells.push_back(mask.minPatchSize);
  // In cells of 100 m2, 149 is 1.49 and rounds to 1, while 150 is 1.5 and rounds to 2. A size of 0
  // is raised to one cell, and 1000 gives 10.
  EXPECT_EQ(cells, (std::vector<int32_t>{1, 2, 1, 10}));
  ASSERT_TRUE(hasDataI1(s.initMask));
  EXPECT_EQ(s.initMask.ncols, 4);
}

TEST_F(FlowRunTest, ChannelMasksSetTheDigLimitsAndTheirChecksStopTheRun) {
  DEM_type dem;
  MakeFlatDem(dem);
  test_support::MakeShapefile(dir, "streams");
  const std::string mask = "CHANNEL MASK: FILE = " + dir / "streams";
  auto r = ReadAndCheck(dir, Uniform({mask + ", DIG = 3, MAX SLOPE = 0.5, INIT", mask + ", DIG = 1, DIRECTIONAL, UPSTREAM"}), dem);
  ASSERT_TRUE(r.goesOn) << r.output;
  // The limit is the largest dig depth over the masks, 3 from the first and 1 from the second, so
  // a later, smaller value must not replace it.
  EXPECT_EQ(s.maxDigDepth, 3.0f);
  EXPECT_EQ(s.maxMaskSlope, 0.5f);
  ExpectInOrder(r.output, {" Dig value (m): 3.000000\n", "  Allow initiation\n", " Directional enforcement going upstream\n"});

  ResetFlowRunSettings();
  r = ReadAndCheck(dir, Uniform({mask + ", SELECTIVE, TOP POINT", mask + ", TOP DIRECTIONAL"}), dem);
  EXPECT_FALSE(r.goesOn);
  // Three complaints from two masks come before the closing error: the checks carry on past the
  // first problem and stop the run at the end.
  ExpectInOrder(r.output, {"Cannot use TOP POINT with selective enforcement", "Selective Enforcement List not provided",
                           "For TOP POINT DIRECTIONAL, you need to specify DIRECTIONAL flow lines", "Error with inputs"});
}

TEST_F(FlowRunTest, PreferentialFlowNeedsItsLengthScales) {
  DEM_type dem;
  MakeFlatDem(dem);
  auto r = ReadAndCheck(dir, Uniform({"D8 COEFFICIENTS: PLAN = 1"}), dem);
  EXPECT_FALSE(r.goesOn);
  // The default of 30 is logged, yet the run stops: a nonzero plan coefficient needs its length
  // scale given explicitly.
  ExpectInOrder(r.output, {" Plan Curvature: 30.00000\n", "Length scale for plan curvature not specified", "Error with inputs"});

  ResetFlowRunSettings();
  // A coefficient of 0 makes no such demand, so this run goes on without a plan length scale.
  r = ReadAndCheck(dir, Uniform({"D8 COEFFICIENTS: PLAN = 0", "USE SMOOTHED ASPECT: LENGTH SCALE = 40"}), dem);
  ASSERT_TRUE(r.goesOn) << r.output;
  ExpectInOrder(r.output, {"  Smoothing length (m) = 40.00000\n", " based on four factors\n"});
  EXPECT_EQ(s.d8AspectLength, 40.0f);
  EXPECT_EQ(s.d8AspectHalfLength, 20.0f);
}

TEST_F(FlowRunTest, MissingThresholdsStopOrAreWaived) {
  DEM_type dem;
  MakeFlatDem(dem);
  // Only the flow length is given here, without the area-slope thresholds that Uniform would add.
  auto r = ReadAndCheck(dir, {"MINIMUM THRESHOLD FLOW LENGTH: 50"}, dem);
  EXPECT_FALSE(r.goesOn);
  EXPECT_NE(r.output.find("ERROR: InitFlowDirection in DEM_Module\n Required threshold parameter missing"), std::string::npos);

  ResetFlowRunSettings();
  for (const char* waiver : {"CALIBRATE:", "NO CHANNELS:"}) {
    ResetFlowRunSettings();
    // The waiver is the only keyword line, so the thresholds checked below must have been filled
    // in by the run.
    r = ReadAndCheck(dir, {waiver}, dem);
    ASSERT_TRUE(r.goesOn) << r.output;
    EXPECT_EQ(s.slopeAreaLow, 999999.0f);
    EXPECT_EQ(s.planThresholdHighGradient, 999999.0f);
    EXPECT_EQ(r.output.find("Low-gradient cutoff"), std::string::npos);
  }
}

TEST_F(FlowRunTest, CoastlineWithoutMinimumElevationUsesSeaLevel) {
  DEM_type dem;
  MakeFlatDem(dem);
  test_support::MakeShapefile(dir, "coast");
  const auto r = ReadAndCheck(dir, Uniform({"COASTLINE FILE: " + dir / "coast"}), dem);
  ASSERT_TRUE(r.goesOn) << r.output;
  EXPECT_EQ(*r.values.coastMinElev, 0.0f);
  EXPECT_NE(r.output.find("Coastline MIN ELEV not given: using 0.0 (sea level)"), std::string::npos);
}

TEST_F(FlowRunTest, ASecondRunReplacesTheCriteriaOfTheFirst) {
  DEM_type dem;
  MakeFlatDem(dem);
  ASSERT_TRUE(ReadAndCheck(dir, Uniform({"LOW GRADIENT UPPER LIMIT: 0.1"}), dem).goesOn);
  // There is no reset between the two runs, so criteria appended instead of replaced would show up
  // as a second entry.
  ASSERT_TRUE(ReadAndCheck(dir, Uniform({"LOW GRADIENT UPPER LIMIT: 0.2"}), dem).goesOn);
  ASSERT_EQ(s.criteria.size(), 1u);
  EXPECT_EQ(s.criteria[0].lowGradient, 0.2f);
}

// A program conditions one DEM after another in one process: the second run
// logs and sets exactly what it does when it runs alone, whatever the first
// DEM (10 m cells) and its keywords left behind.
TEST_F(FlowRunTest, ASecondRunOnAnotherDemStartsFromTheDefaults) {
  for (const char* name : {"streams", "lake", "keep_out", "only_here", "crossings", "pts"}) {
    test_support::MakeShapefile(dir, name);
  }
  const Lines second = Uniform({"USE SMOOTHED ASPECT:", "CHANNEL INITIATION POINT FILE: " + dir / "pts"});
  DEM_type alone;
  test_support::MakeDem(alone, 5, 2, 20.0, std::vector<float>(10, 50.0f));
  const auto fresh = ReadAndCheck(dir, second, alone);
  ASSERT_TRUE(fresh.goesOn) << fresh.output;
  // Twice this DEM's 20 m cell. A length left over from 10 m cells would read 20, which makes this
  // line sensitive to carried-over state.
  EXPECT_NE(fresh.output.find("  Smoothing length (m) = 40.00000\n"), std::string::npos) << fresh.output;

  ResetFlowRunSettings();
  DEM_type first;
  MakeFlatDem(first);
  // Turns on many options that the second run leaves out, so that anything surviving from this run
  // becomes visible in the log or the settings.
  const auto r1 = ReadAndCheck(dir,
                               Uniform({"USE SMOOTHED ASPECT:", "CHANNEL MASK: FILE = " + dir / "streams" + ", DIG = 4",
                                        "LAKE: FILE = " + dir / "lake", "NO INITIATION POLYGON FILE: " + dir / "keep_out",
                                        "INITIATION POLYGON FILE: " + dir / "only_here",
                                        "ROAD CROSSING POINTS: FILE = " + dir / "crossings",
                                        "LOCAL RELIEF THRESHOLD: LOW = 2, HIGH = 5, ACCUM LOW = 100, ACCUM HIGH = 50",
                                        "INITIATION POINT BUFFER: INNER = 30", "D8 COEFFICIENTS: SLOPE = 1",
                                        "DECAY: CONDUCTIVITY = 1, PROPORTION = 0.5, DURATION = 2",
                                        "CHANNEL INITIATION POINT FILE: " + dir / "pts"}),
                               first);
  ASSERT_TRUE(r1.goesOn) << r1.output;

  DEM_type next;
  test_support::MakeDem(next, 5, 2, 20.0, std::vector<float>(10, 50.0f));
  // Deliberately not preceded by a reset: the reader itself has to clear what the first run left.
  const auto r2 = ReadAndCheck(dir, second, next);
  ASSERT_TRUE(r2.goesOn) << r2.output;
  EXPECT_EQ(r2.output, fresh.output);
  // These settings are checked directly, as a leftover need not show in the printed lines.
  EXPECT_TRUE(s.channelMasks.empty() && s.lakeFiles.empty() && s.initFiles.empty() && s.noInitFiles.empty());
  EXPECT_FALSE(s.useRoadCrossings || s.useLocalRelief || s.usePreferentialFlow);
  EXPECT_EQ(s.maxDigDepth, 0.0f);
  ASSERT_TRUE(hasDataI1(s.initMask));
  EXPECT_EQ(s.initMask.ncols, 5);  // on the second DEM's grid
  EXPECT_EQ(s.initMask.cellsize, 20.0);
}

using FlowRunDeathTest = FlowRunTest;

// EXPECT_EXIT runs its statement in a child process, so the exit, and the output capture it leaves
// open, do not touch this one. GoogleTest also runs suites whose names end in DeathTest ahead of
// the others.
TEST_F(FlowRunDeathTest, MissingFlowLengthsOrLengthScalesStopTheProgram) {
  DEM_type dem;
  MakeFlatDem(dem);
  EXPECT_EXIT(ReadAndCheck(dir, {"AREA SLOPE THRESHOLD LOW GRADIENT: 1", "AREA SLOPE THRESHOLD HIGH GRADIENT: 2"}, dem),
              ::testing::ExitedWithCode(1), "");
  DEM_type noScale;
  // The length scale of -9999 is the one thing wrong here, since Uniform supplies the required
  // thresholds.
  test_support::MakeDem(noScale, 2, 2, 10.0, std::vector<float>(4, 1.0f), -9999.0);
  EXPECT_EXIT(ReadAndCheck(dir, Uniform(), noScale), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace stormreach
