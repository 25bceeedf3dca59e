// A flow-direction run as a caller makes it from the folder it works in: the
// DEM located by name (bare, "./", absolute), a keyword file and rasters on
// disk. A DEM named without a folder lies in the current folder, so every
// name derived from it (the kept flow directions, the accumulation) is found
// there and the guard keeps outputs off them. A keyword of the run written
// without its colon refuses the run instead of running without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dem/accumulation/accumulate_flow.h"
#include "dem/accumulation/accumulation_state.h"
#include "dem/conditioning/driver.h"
#include "dem/config/flow_run_test_support.h"
#include "dem/dem_test_support.h"
#include "foundation/arguments.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "grid/io/flt_write.h"

namespace stormreach {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr int32_t kCols = 8, kRows = 6;
constexpr int32_t kKeptCol = 4, kKeptRow = 3;  // a cell whose window keeps directions
constexpr float kSouth = 3.14159265f;  // radians clockwise from north

class BareNamesTest : public test_support::FlowRunTest {
 protected:
  BareNamesTest() : scope_(dir.path()) {
    // A plane falling east, 10 m cells: left alone every cell drains east.
    R4Grid_type elev;
    dem_test::MakeSurface(elev, kCols, kRows, 10.0, [](double x, double y) { return 200.0 - 0.2 * x + 0.01 * y; },
                          0.0, 0.0);
    WritefltR4(elev, "elev");
    // The kept directions send every cell south, across the fall.
    R4Grid_type kept;
    CreateGrid(kept, {.gridTemplate = &elev, .initialValue = kSouth});
    WritefltR4(kept, "ang_elev");
    EXPECT_EQ(elev.status + kept.status, 0);
  }
  void TearDown() override {
    ResetAccumulationState();
    test_support::FlowRunTest::TearDown();
  }

  // Every file of the folder with its bytes, less the keyword file.
  static std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name != "run.txt") files[name] = test_support::ReadFile(name);
    }
    return files;
  }

  // Locates the DEM under `demName` as a caller does and runs the keyword
  // run on it; what it printed.
  std::string Run(DEM_type& dem, const std::string& demName, const Lines& keywords) {
    ResetFlowRunSettings();
    std::string text;
    for (const std::string& line : test_support::Uniform(keywords)) text += line + "\n";
    test_support::WriteFile("run.txt", text);
    return grid_test::ScreenOutput([&] {
      dem.demFile = demName;
      dem.len_scale = 30.0;
      dem.ResolveDEMFile();
      if (dem.status == 0) InitFlowDirection(dem, "run.txt", 0);
    });
  }

  std::vector<std::string> DemNames() const { return {"elev", "./elev", dir / "elev"}; }

 private:
  test_support::WorkingFolderScope scope_;
};

TEST_F(BareNamesTest, TheKeptDirectionsAndTheAccumulationLieBesideTheDemHoweverItIsNamed) {
  for (const std::string& demName : DemNames()) {
    SCOPED_TRACE(demName);
    fs::remove("accum_elev.flt");
    DEM_type dem;
    std::string out = Run(dem, demName, {"USE EXISTING FLOW DIRECTIONS:"});
    ASSERT_EQ(dem.status, 0) << out;
    EXPECT_EQ(fs::path(dem.DerivedRasterName("ang_")).lexically_normal(),
              fs::path(dem.path + "ang_elev").lexically_normal());
    out = grid_test::ScreenOutput([&] { FlowDirection(dem); });
    ASSERT_EQ(dem.status, 0) << out;
    EXPECT_EQ(out.find("Cannot find"), std::string::npos) << out;
    // Left alone the cell would drain east: its kept direction was read.
    EXPECT_FLOAT_EQ(ExtractR4ValueColRow(dem.aspect, kKeptCol, kKeptRow), kSouth);
    out = grid_test::ScreenOutput([&] { AccumulateFlow(dem); });
    EXPECT_EQ(dem.status, 0) << out;
    EXPECT_TRUE(FltExists("accum_elev")) << out;
  }
}

// However the DEM and the output are spelled, an output over the kept
// directions is refused before any work, and the user's raster stays byte
// for byte.
TEST_F(BareNamesTest, AnOutputOverTheKeptDirectionsIsRefused) {
  const std::map<std::string, std::string> before = Files();
  const Lines outputs = {"OUTPUT GRADIENT RASTER", "OUTPUT PLAN CURVATURE RASTER", "OUTPUT FLOW ACCUMULATION RASTER"};
  const Lines spellings = {"ang_elev", "./ang_elev", "ang_elev.flt", dir / "ang_elev"};
  for (const std::string& demName : DemNames()) {
    for (const std::string& output : outputs) {
      for (const std::string& spelt : spellings) {
        SCOPED_TRACE(demName + ", " + output + ": " + spelt);
        DEM_type dem;
        const std::string out = Run(dem, demName, {"USE EXISTING FLOW DIRECTIONS:", output + ": " + spelt});
        EXPECT_EQ(dem.status, -1);
        EXPECT_NE(out.find(output + " would overwrite the existing flow direction raster "), std::string::npos)
            << out;
        EXPECT_EQ(out.find("Reading DEM"), std::string::npos) << out;
      }
    }
  }
  EXPECT_EQ(Files(), before);
}

// Written without its colon, the keyword would be passed over and the run
// would succeed without the kept directions; it is refused, naming the line
// and how to write it, and nothing is written.
TEST_F(BareNamesTest, AKeywordWithoutItsColonRefusesTheRun) {
  const std::map<std::string, std::string> before = Files();
  struct Case {
    std::string line, remedy;
  };
  const Case cases[] = {
      {"USE EXISTING FLOW DIRECTIONS", "USE EXISTING FLOW DIRECTIONS:"},
      {"USE EXISTING FLOW DIRECTIONS T", "USE EXISTING FLOW DIRECTIONS: T"},
      {"OUTPUT GRADIENT RASTER grad_out", "OUTPUT GRADIENT RASTER: grad_out"},
  };
  for (const std::string& demName : {std::string("elev"), dir / "elev"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(demName + ": " + c.line);
      DEM_type dem;
      const std::string out = Run(dem, demName, {c.line});
      EXPECT_EQ(dem.status, -1);
      EXPECT_NE(out.find(" Keyword without its colon: " + c.line + "\n Write it as " + c.remedy + "\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find(" Error with input file\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("Reading DEM"), std::string::npos) << out;
    }
  }
  EXPECT_EQ(Files(), before);
}

}  // namespace
}  // namespace stormreach
