// Whole runs on small DEMs held in memory: the surface grids, the repairs,
// the masks and the final elevation shift.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "dem/config/flow_run_test_support.h"
#include "dem/editing/editing_test_support.h"
#include "foundation/arguments.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "dem/conditioning/driver.h"
#include "dem/conditioning/search_points.h"
#include "dem/dem_test_support.h"
#include "grid/io/flt_write.h"
#include "table/byte_packer.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

using test_support::FlowRunTest;
using test_support::MakeDem;
using Lines = std::vector<std::string>;
using test_support::Uniform;


using test_support::Cells;

AttributeType IdField() {
  AttributeType id;
  id.name = "ID";
  id.dataType = "I4";
  id.length = 10;
  id.outFlag = id.outNode = id.outReach = true;
  return id;
}

class ConditioningRunTest : public FlowRunTest {
 protected:
  std::string Run(const Lines& lines) {
    const std::string path = test_support::WriteRunFile(dir, lines);
    ::testing::internal::CaptureStdout();
    InitFlowDirection(dem, path, 3);
    return ::testing::internal::GetCapturedStdout();
  }
  DEM_type dem;
};

TEST_F(ConditioningRunTest, TheShiftPutsTheLowestCellElevenAboveZeroAndNodataAtZero) {
  MakeDem(dem, 3, 2, 10.0, {120, 300, 900, -9999, 500, 200});
  const std::string out = Run(Uniform());
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{11, 191, 791, 0, 391, 91}));
  EXPECT_EQ(dem.elevShift, 109.0f);
  EXPECT_EQ(dem.shiftedMin, 11.0f);
  EXPECT_EQ(dem.elev.nodata, 0.0f);
  EXPECT_NE(out.find("  Minimum elevation = 120.0000\n  Maximum elevation = 900.0000\n\n  Elevation shift = 109.0000"),
            std::string::npos)
      << out;
  EXPECT_EQ(s.callerValue, 3);
}

// Elevations whose shift 4-byte reals cannot hold (the lowest cells would
// come out 0, as cells without data) or whose millimetres overflow are
// refused before anything is shifted, naming the range; large but holdable
// elevations (millimetres of a high mountain) still run.
TEST_F(ConditioningRunTest, ElevationsTheShiftCannotHoldAreRefused) {
  struct Case {
    const char* what;
    std::vector<float> z;
    const char* range;  // nullptr: the run goes on
  };
  const Case cases[] = {
      {"everywhere 1e30", std::vector<float>(6, 1e30f), "Elevations from 0.1000000E+31 to 0.1000000E+31"},
      {"a DEM scaled by 1e28", {1.2e30f, 3e30f, 9e30f, 1.2e30f, 5e30f, 2e30f}, "from 0.1200000E+31 to 0.9000000E+31"},
      {"one cell of 3e38", {120, 300, 3e38f, -9999, 500, 200}, "from 120.0000 to 0.3000000E+39"},
      {"millimetres of a mountain", {1200000, 3000000, 8848000, -9999, 500000, 200000}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DEM_type run;
    MakeDem(run, 3, 2, 10.0, c.z);
    const std::string path = test_support::WriteRunFile(dir, Uniform());
    ::testing::internal::CaptureStdout();
    InitFlowDirection(run, path, 3);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (c.range == nullptr) {
      ASSERT_EQ(run.status, 0) << out;
      EXPECT_EQ(ExtractR4ValueColRow(run.elev, 1, 2), 0.0f);
      EXPECT_EQ(ExtractR4ValueColRow(run.elev, 2, 2), 300011.0f);
      continue;
    }
    EXPECT_EQ(run.status, -1);
    EXPECT_NE(out.find(c.range), std::string::npos) << out;
    EXPECT_NE(out.find("cannot be held after the elevation shift"), std::string::npos) << out;
    EXPECT_EQ(out.find("Elevation shift ="), std::string::npos) << out;
    EXPECT_EQ(ExtractR4ValueColRow(run.elev, 1, 1), c.z[0]);  // not shifted
  }
}

TEST_F(ConditioningRunTest, ChannelMasksWidenTheShiftByTheirDigAndSlope) {
  MakeDem(dem, 3, 2, 10.0, {120, 300, 900, 130, 500, 200});
  test_support::MakeShapefile(dir, "streams");
  const std::string out = Run(Uniform({"CHANNEL MASK: FILE = " + dir / "streams" + ", DIG = 3, MAX SLOPE = 0.5"}));
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_EQ(dem.shiftedMin, 5.0f * 3.0f + 1.0f + 10.0f * 0.5f);
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 1, 1), 21.0f);
}

TEST_F(ConditioningRunTest, ZeroIsNodataLowerZerosAndNegativeValues) {
  MakeDem(dem, 3, 2, 10.0, {0, 50, 60, -0.5f, 40, -9999});
  std::string out = Run(Uniform({"SET NEGATIVE VALUES TO ZERO:", "ZERO IS NODATA:", "LOWER ZEROS:"}));
  ASSERT_EQ(dem.status, 0) << out;
  // -0.5 becomes 0, both zeros take the minimum above 0 (40) and end at 11.
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{11, 21, 31, 11, 11, 0}));
}

TEST_F(ConditioningRunTest, SurfaceGridsAreFilledAndWrittenWhereAsked) {
  std::vector<float> z;
  for (int r = 1; r <= 6; ++r) {
    for (int c = 1; c <= 6; ++c) z.push_back(static_cast<float>(200 - 2 * c));  // falls 0.2 per metre to the east
  }
  z[0] = -9999.0f;
  MakeDem(dem, 6, 6, 10.0, z, 20.0);
  const std::string out = Run(Uniform({"OUTPUT GRADIENT RASTER: " + dir / "grad.flt",
                                       "OUTPUT PLAN CURVATURE RASTER: " + dir / "plan"}));
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_NE(out.find(" Filling gradient and plan curvature grids\n   Length scale (m) = 20.00000\n"
                     "         Radius (m) = 10.00000"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" Created gradient raster\n"), std::string::npos);
  EXPECT_TRUE(FltExists(dir / "grad"));
  EXPECT_TRUE(FltExists(dir / "plan"));
  EXPECT_EQ(ExtractR4ValueColRow(dem.grad, 1, 1), -9999.0f);
  EXPECT_NEAR(ExtractR4ValueColRow(dem.grad, 3, 3), 0.2f, 1e-4f);
  EXPECT_NEAR(ExtractR4ValueColRow(dem.plan, 3, 3), 0.0f, 1e-4f);
}

// Every output the run writes (the gradient and plan curvature part way
// through the conditioning, the contour lengths and accumulation afterwards),
// named like any kind of file the run reads, raster or shapefile, would
// replace it; named like another output, one would replace the other. Each
// such name is refused before any work, naming the output and what the input
// is, and every input stays byte for byte: in memory and with every grid in a
// scratch file.
TEST_F(ConditioningRunTest, OutputsNamedLikeAnInputOrLikeEachOtherAreRefusedBeforeAnyWork) {
  const std::vector<std::string> outputs = {"OUTPUT GRADIENT RASTER", "OUTPUT PLAN CURVATURE RASTER",
                                            "OUTPUT BCONTOUR RASTER", "OUTPUT FLOW ACCUMULATION RASTER"};
  enum class Kind { kRaster, kShapefile, kWhole };
  struct Input {
    std::string what;  // as the refusal names it
    std::string name;  // the output's name: the input's, less a whole name's ".hdr"
    Kind kind;
    Lines keywords;  // the lines that make the run read it
  };
  const auto at = [this](const char* name) { return dir / name; };
  const std::string crit = ", CSV FILE = " + dir / "crit";
  const Input inputs[] = {
      {"the DEM raster", at("elev"), Kind::kRaster, {}},
      {"the existing flow direction raster", at("ang_t"), Kind::kRaster, {"USE EXISTING FLOW DIRECTIONS:"}},
      {"the local relief raster", at("relief"), Kind::kRaster, {"LOCAL RELIEF RASTER: " + at("relief")}},
      {"the criteria ID raster", at("ids"), Kind::kRaster, {"INITIATION CRITERIA: ID RASTER = " + at("ids") + crit}},
      {"the criteria ID shapefile", at("idpolys"), Kind::kShapefile,
       {"INITIATION CRITERIA: ID SHAPEFILE = " + at("idpolys") + ", ID FIELD = ID" + crit}},
      {"the nodata mask raster", at("nodata"), Kind::kRaster, {"NODATA MASK: FILE = " + at("nodata")}},
      {"the nodata mask shapefile", at("nodatapolys"), Kind::kShapefile, {"NODATA MASK: FILE = " + at("nodatapolys")}},
      {"the water mask raster", at("water"), Kind::kRaster, {"WATER MASK: FILE = " + at("water") + ", RADIUS = 5"}},
      {"the water mask shapefile", at("waterpolys"), Kind::kShapefile,
       {"WATER MASK: FILE = " + at("waterpolys") + ", RADIUS = 5"}},
      {"the channel mask raster", at("streams"), Kind::kRaster, {"CHANNEL MASK: FILE = " + at("streams")}},
      {"the channel mask shapefile", at("streamlines"), Kind::kShapefile, {"CHANNEL MASK: FILE = " + at("streamlines")}},
      {"the initiation area shapefile", at("initpolys"), Kind::kShapefile,
       {"INITIATION POLYGON FILE: " + at("initpolys")}},
      {"the no-initiation area raster", at("noinit"), Kind::kRaster, {"NO INITIATION RASTER: " + at("noinit")}},
      {"the lake shapefile", at("lakes"), Kind::kShapefile, {"LAKE: FILE = " + at("lakes")}},
      {"the hydroflatten lake shapefile", at("flatlakes"), Kind::kShapefile,
       {"HYDROFLATTEN LAKES: FILE = " + at("flatlakes")}},
      {"the preferential flow raster", at("paths"), Kind::kRaster, {"PREFERENTIAL FLOW RASTER: " + at("paths")}},
      {"the no-channel flow accumulation raster", at("nochannels"), Kind::kRaster,
       {"NO CHANNELS FLOW ACCUMULATION RASTER: " + at("nochannels")}},
      {"the coastline shapefile", at("coast"), Kind::kShapefile, {"COASTLINE FILE: " + at("coast")}},
      {"the drain point shapefile", at("drains"), Kind::kShapefile,
       {"CLOSED DEPRESSION DRAIN POINT FILE: " + at("drains")}},
      {"the road crossing shapefile", at("crossings"), Kind::kShapefile,
       {"ROAD CROSSING POINTS: FILE = " + at("crossings")}},
      {"the line excavation shapefile", at("cuts"), Kind::kShapefile, {"LINE EXCAVATE: FILE = " + at("cuts")}},
      {"the channel initiation point shapefile", at("heads"), Kind::kShapefile,
       {"CHANNEL INITIATION POINT FILE: " + at("heads")}},
      {"the keyword file", at("keywords"), Kind::kWhole, {}},
  };
  const auto fileOf = [](const Input& input) {
    return input.name + (input.kind == Kind::kShapefile ? ".shp" : input.kind == Kind::kRaster ? ".flt" : ".hdr");
  };

  // Two outputs under one name; the top points of a channel mask are a
  // shapefile the run writes too.
  struct Alike {
    Lines keywords;
    std::string report;
  };
  const std::string same = at("same");
  std::vector<Alike> alike;
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      alike.push_back({{outputs[i] + ": " + same, outputs[j] + ": " + same + ".flt"}, ""});
    }
  }
  alike.push_back({{"OUTPUT BCONTOUR RASTER: " + at("accum_t")},
                   "OUTPUT BCONTOUR RASTER and the flow accumulation raster name the same raster"});
  alike.push_back({{"CHANNEL MASK: FILE = " + at("streamlines") + ", TOP POINT, POINT FILE = " + same,
                    "OUTPUT PLAN CURVATURE RASTER: " + same},
                   "OUTPUT PLAN CURVATURE RASTER and the POINT FILE of channel mask " + at("streamlines") +
                       " share one name"});
  alike.push_back({{"CHANNEL MASK: FILE = " + at("streamlines") + ", TOP POINT, POINT FILE = " + at("heads"),
                    "CHANNEL INITIATION POINT FILE: " + at("heads")},
                   "The POINT FILE of channel mask " + at("streamlines") +
                       " would overwrite the channel initiation point shapefile " + at("heads")});

  for (const bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk ? "grids in scratch files" : "grids in memory");
    grid_test::ScratchFolder scratch;
    SetGridMemoryLimit(onDisk ? std::optional<int64_t>{0} : std::nullopt);
    DEM_type run;
    MakeDem(run, 3, 2, 10.0, {100, 110, 120, 130, 140, 150});
    ASSERT_EQ(run.elev.onDisk, onDisk);
    LineVectorType line = editing_test::Lines({{5, 5, 25, 15}});
    for (const Input& input : inputs) {
      if (input.kind == Kind::kRaster) WritefltR4(run.elev, input.name);
      if (input.kind == Kind::kShapefile) line.WriteShapefile(input.name);
      ASSERT_EQ(run.elev.status + line.status, 0) << input.name;
    }
    std::vector<std::string> before;
    for (const Input& input : inputs) before.push_back(test_support::ReadFile(fileOf(input)));

    // A run of `keywords` refused before any work with `report`, from the
    // keyword file `keywordFile`.
    const auto refused = [&](const Lines& keywords, const std::string& report, const std::string& keywordFile) {
      ResetFlowRunSettings();
      run.path = dir / "";
      run.demID = "t";
      run.demFile = at("elev");
      run.gradFile = run.planFile = run.bconFile = run.accumFile = "";  // the output names the DEM holds
      std::string text;
      for (const std::string& line : Uniform(keywords)) text += line + "\n";
      test_support::WriteFile(keywordFile, text);
      ::testing::internal::CaptureStdout();
      InitFlowDirection(run, keywordFile, 3);
      const std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(run.status, -1);
      EXPECT_EQ(test_support::ReadFile(keywordFile), text);
      EXPECT_NE(out.find(report + "\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("Reading DEM"), std::string::npos) << out;
      EXPECT_EQ(ExtractR4ValueColRow(run.elev, 1, 1), 100.0f);  // not shifted
    };
    for (const std::string& output : outputs) {
      for (const Input& input : inputs) {
        SCOPED_TRACE(output + " over " + input.what);
        Lines keywords = input.keywords;
        keywords.push_back(output + ": " + input.name);
        const bool whole = input.kind == Kind::kWhole;
        refused(keywords, output + " would overwrite " + input.what + " " + (whole ? fileOf(input) : input.name),
                whole ? fileOf(input) : dir / "run.txt");
      }
    }
    for (const Alike& c : alike) {
      SCOPED_TRACE(c.keywords.back());
      std::string report = c.report;
      if (report.empty()) {
        report = c.keywords[0].substr(0, c.keywords[0].find(':')) + " and " +
                 c.keywords[1].substr(0, c.keywords[1].find(':')) + " name the same raster";
      }
      refused(c.keywords, report, dir / "run.txt");
    }
    for (size_t k = 0; k < std::size(inputs); ++k) {
      if (inputs[k].kind != Kind::kWhole) {
        EXPECT_EQ(test_support::ReadFile(fileOf(inputs[k])), before[k]) << inputs[k].name;
      }
      if (inputs[k].kind != Kind::kRaster) {
        EXPECT_FALSE(FltExists(inputs[k].name)) << inputs[k].name;
      }
    }
    EXPECT_FALSE(FltExists(same));
    EXPECT_FALSE(ShapefileExists(same));
    SetGridMemoryLimit();
  }
}

TEST_F(ConditioningRunTest, DifferentLengthScalesFillTheGridsInTwoPasses) {
  MakeDem(dem, 4, 4, 10.0, std::vector<float>(16, 50.0f));
  const std::string out = Run(Uniform({"GRADIENT LENGTH SCALE: 20", "CURVATURE LENGTH SCALE: 40"}));
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_NE(out.find(" Filling gradient raster\n"), std::string::npos);
  EXPECT_NE(out.find(" Filling plan curvature raster\n   Length scale (m) = 40.00000"), std::string::npos);
}

TEST_F(ConditioningRunTest, RasterNodataMaskAndDrainPoints) {
  MakeDem(dem, 3, 2, 10.0, {100, 110, 120, 130, 140, 150});
  R4Grid_type mask;
  CreateGrid(mask, {.gridTemplate = &dem, .initialValue = 0.0f});
  SetR4CellColRow(mask, 2, 1, 1.0f);
  SetR4CellColRow(mask, 3, 2, 1.0f);
  WritefltR4(mask, dir / "mask");
  PointVectorType drains = newPointVectorObject(
      {.n = 1, .x = std::vector<double>{5.0}, .y = std::vector<double>{5.0}, .attributes = std::vector<AttributeType>{IdField()}});
  drains.WritePointShapefile(dir / "drains");  // a point in the cell (1, 2)
  const std::string out = Run(Uniform({"NODATA MASK: FILE = " + dir / "mask" + ", ELEVATION CUTOFF = 145",
                                       "CLOSED DEPRESSION DRAIN POINT FILE: " + dir / "drains"}));
  ASSERT_EQ(dem.status, 0) << out;
  // (2, 1) is masked and below the cutoff; (3, 2) is masked but not below it.
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{11, 0, 31, 0, 51, 61}));
  EXPECT_NE(out.find(" Using nodataMask " + dir / "mask"), std::string::npos);
  EXPECT_NE(out.find(" Using closed depression drain points from " + dir / "drains"), std::string::npos);
}

// Drain points from a file whose header box holds NaN (a box no point lies
// in) still reach the DEM: the points' own extent stands in for the box.
TEST_F(ConditioningRunTest, DrainPointsSurviveAHeaderBoxThatIsNotANumber) {
  MakeDem(dem, 3, 2, 10.0, {100, 110, 120, 130, 140, 150});
  PointVectorType drains = newPointVectorObject({.n = 2, .x = std::vector<double>{5.0, 25.0},
                                                 .y = std::vector<double>{5.0, 15.0},
                                                 .attributes = std::vector<AttributeType>{IdField()}});
  drains.WritePointShapefile(dir / "drains");  // points in the cells (1, 2) and (3, 1)
  std::string shp = test_support::ReadFile(dir / "drains.shp");
  for (int i = 0; i < 4; ++i) PutF64LE(reinterpret_cast<uint8_t*>(shp.data()) + 36 + 8 * i, std::nan(""));
  test_support::WriteFile(dir / "drains.shp", shp);
  const std::string out = Run(Uniform({"CLOSED DEPRESSION DRAIN POINT FILE: " + dir / "drains"}));
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{11, 21, 0, 0, 51, 61}));
}

TEST_F(ConditioningRunTest, HolesAreFilledBeforeTheShift) {
  MakeDem(dem, 3, 3, 10.0, {100, 110, 120, 130, -9999, 150, 160, 170, 180});
  const std::string out = Run(Uniform({"FILL DEM HOLES: MAXSIZE = 500"}));
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 2, 2), 100.0f - 89.0f);  // the rim's lowest, shifted
}

TEST_F(ConditioningRunTest, InitiationPointsAreMarkedAndCounted) {
  MakeDem(dem, 4, 3, 10.0, std::vector<float>(12, 100.0f));
  PointVectorType points = newPointVectorObject(
      {.n = 2, .x = std::vector<double>{10.0, 20.0}, .y = std::vector<double>{10.0, 0.0}, .attributes = std::vector<AttributeType>{IdField()}});
  points.WritePointShapefile(dir / "heads");  // on the reference points of cells (2, 2) and (3, 3)
  const std::string out = Run(Uniform({"CHANNEL INITIATION POINT FILE: " + dir / "heads",
                                       "CHANNEL INITIATION POINT FILE: FILE = " + dir / "heads" + ", ABOVE"}));
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_NE(out.find("  Number of points: 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Looking at or above each point\n"), std::string::npos);
  EXPECT_EQ(s.initPointTotal, 4);
  EXPECT_EQ(ExtractI1ValueColRow(s.initMask, 2, 2), kInitiationForced);
  EXPECT_EQ(ExtractI1ValueColRow(s.initMask, 3, 3), kInitiationForced);
  EXPECT_EQ(ExtractI1ValueColRow(s.initMask, 1, 1), 0);
}

TEST_F(ConditioningRunTest, AMissingInitiationPointFileEndsTheRun) {
  MakeDem(dem, 4, 3, 10.0, std::vector<float>(12, 100.0f));
  const std::string out = Run(Uniform({"CHANNEL INITIATION POINT FILE: " + dir / "none"}));
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find(" Input file: cannot find CHANNEL INITIATION POINT FILE\n File name: " + dir / "none"),
            std::string::npos)
      << out;
}

// One polygon over the box, with an ID field, written as a shapefile.
void WriteBox(const std::string& path, double x1, double y1, double x2, double y2) {
  PolyVectorType v;
  v.numRecords = 1;
  std::vector<AttributeType> attrs{IdField()};
  v.AddField(attrs, {.tag = 0});
  v.WriteI4Value(1, 1, 1);
  v.polygon.emplace(1);
  PolygonType& p = v.Polygon(1);
  p.x = {x1, x1, x2, x2, x1};
  p.y = {y1, y2, y2, y1, y1};
  p.ring = {0};
  p.z = {0, 0, 0, 0, 0};
  v.WritePolygonShapefile(path);
}

TEST_F(ConditioningRunTest, LakesAreFlattenedAndPolygonMasksApplied) {
  std::vector<float> z;
  for (int r = 1; r <= 6; ++r) {
    for (int c = 1; c <= 6; ++c) z.push_back(100.0f + 0.1f * static_cast<float>(c));  // gradient 0.01
  }
  MakeDem(dem, 6, 6, 10.0, z, 20.0);
  WriteBox(dir / "lake", 10.5, 30.5, 29.5, 49.5);   // cells (2..3, 2..3)
  WriteBox(dir / "land", 0.5, 10.5, 59.5, 59.5);    // every row but the last
  const std::string out = Run(Uniform({"HYDROFLATTEN LAKES: FILE = " + dir / "lake" + ", MAX SLOPE = 0.1",
                                       "NODATA MASK: " + dir / "land" + ", OUTSIDE"}));
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_NE(out.find(" Hydroflatting " + dir / "lake"), std::string::npos);
  const float shift = dem.elevShift;
  for (int32_t r : {2, 3}) {
    for (int32_t c : {2, 3}) EXPECT_NEAR(ExtractR4ValueColRow(dem.elev, c, r) + shift, 100.25f, 1e-4f) << c << "," << r;
  }
  EXPECT_NEAR(ExtractR4ValueColRow(dem.elev, 4, 2) + shift, 100.4f, 1e-4f);
  for (int32_t c = 1; c <= 6; ++c) EXPECT_EQ(ExtractR4ValueColRow(dem.elev, c, 6), 0.0f);  // outside the land
}

// The sea west of a coastline down x = 25 goes (nodata, 0 after the shift);
// the land east of it, higher than MIN ELEV, stays.
TEST_F(ConditioningRunTest, TheCoastlineMasksTheSea) {
  MakeDem(dem, 6, 2, 10.0, {1, 1, 2, 9, 9, 9, 1, 5, 2, 9, 9, 9});
  LineVectorType coast = editing_test::Lines({{25, 21, 25, -1}});
  coast.WriteShapefile(dir / "coast");
  ASSERT_EQ(coast.status, 0);
  const std::string out = Run(Uniform({"COASTLINE FILE: FILE = " + dir / "coast" + ", MIN ELEV = 6"}));
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_NE(out.find("Masking ocean"), std::string::npos) << out;
  EXPECT_EQ(Cells(dem.elev), (std::vector<float>{0, 0, 0, 11, 11, 11, 0, 0, 0, 11, 11, 11}));
}

// A line down a valley through a road fill: the fill is cut before the shift.
TEST_F(ConditioningRunTest, ExcavationLinesAreCutInKeywordOrder) {
  std::vector<float> z;
  for (int32_t row = 1; row <= 8; ++row) {
    for (int32_t col = 1; col <= 12; ++col) {
      z.push_back(100.0f - 2.0f * col + 5.0f * std::abs(row - 4) + (col == 6 && std::abs(row - 4) <= 1 ? 10.0f : 0.0f));
    }
  }
  z[7 * 12] = 10.0f;  // the DEM's lowest cell, away from the line
  MakeDem(dem, 12, 8, 10.0, z);
  LineVectorType line = editing_test::Lines({{15, 45, 60, 45.5, 105, 44}});
  line.WriteShapefile(dir / "cut");
  ASSERT_EQ(line.status, 0);
  const std::string out = Run(Uniform({"EXCAVATE LINE: FILE = " + dir / "cut" + ", RADIUS = 20"}));
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_NE(out.find("Excavating based on " + dir / "cut" + "\n   Buffer: 20.00000"), std::string::npos) << out;
  // The shift adds 1 (lowest cell 10 to 11); the 98 m crest of the fill comes down to the bed near 86.
  EXPECT_LT(ExtractR4ValueColRow(dem.elev, 6, 4), 88.0f);
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 6, 8), 100.0f - 12.0f + 20.0f + 1.0f);  // out of reach
}

TEST_F(ConditioningRunTest, NonSquareCellsAreRefusedOnce) {
  MakeDem(dem, 3, 2, 10.0, {100, 110, 120, 130, 140, 150});
  dem.elev.dy = 20.0;
  const std::string out = Run(Uniform());
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find("cells are not square"), std::string::npos) << out;
}

TEST_F(ConditioningRunTest, KeywordErrorsStopBeforeTheOptionLog) {
  MakeDem(dem, 3, 2, 10.0, {100, 110, 120, 130, 140, 150});
  const std::string out = Run({"SLOPE EXPONENT: steep"});
  EXPECT_EQ(dem.status, -1);
  EXPECT_EQ(out.find("DEM file:"), std::string::npos);
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 1, 1), 100.0f);
}

}  // namespace
}  // namespace stormreach

namespace stormreach {
namespace {

// A whole run on a realistic surface: a lake, road crossings and channel
// heads made here, the surface rasters written, then the flow directions
// computed from the settings the run left.
TEST_F(ConditioningRunTest, AWholeRunLeavesADemTheFlowDirectionsWorkOn) {
  std::vector<float> z = dem_test::NoisyCone(40, 7);
  for (int32_t i = 0; i < 40; ++i) {  // a border without data: the outlets
    for (size_t at : {size_t(i), size_t(39 * 40 + i), size_t(i * 40), size_t(i * 40 + 39)}) z[at] = -9999.0f;
  }
  MakeDem(dem, 40, 40, 10.0, z, 30.0);
  WriteBox(dir / "lake", 120.5, 120.5, 159.5, 159.5);
  PointVectorType points = newPointVectorObject({.n = 2, .x = std::vector<double>{100.0, 300.0},
                                                 .y = std::vector<double>{300.0, 100.0},
                                                 .attributes = std::vector<AttributeType>{IdField()}});
  points.WritePointShapefile(dir / "heads");
  points.WritePointShapefile(dir / "crossings");
  const std::string out =
      Run(Uniform({"HYDROFLATTEN LAKES: FILE = " + dir / "lake" + ", MAX SLOPE = 0.2",
                   "CHANNEL INITIATION POINT FILE: " + dir / "heads", "ROAD CROSSING POINTS: FILE = " + dir / "crossings",
                   "OUTPUT GRADIENT RASTER: " + dir / "grad", "OUTPUT PLAN CURVATURE RASTER: " + dir / "plan"}));
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_TRUE(FltExists(dir / "grad"));
  EXPECT_TRUE(FltExists(dir / "plan"));
  EXPECT_EQ(s.initPointTotal, 2);
  ::testing::internal::CaptureStdout();
  FlowDirection(dem);
  const std::string driver = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(dem.status, 0) << driver;
  EXPECT_TRUE(hasDataR4(dem.aspect));
  // The border without data is where the water leaves: every other cell,
  // flats beside the border included, has a direction.
  const float nodata = GetNodataR4(dem.elev);
  for (int32_t row = 1; row <= 40; ++row) {
    for (int32_t col = 1; col <= 40; ++col) {
      if (ExtractR4ValueColRow(dem.elev, col, row) == nodata) continue;
      EXPECT_GE(ExtractR4ValueColRow(dem.aspect, col, row), 0.0f) << col << ", " << row;
    }
  }
}

}  // namespace
}  // namespace stormreach
