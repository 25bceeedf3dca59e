// Water, lake, position and end-point kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attributes/attribute_test_support.h"
#include "foundation/temp_folder.h"

namespace stormreach {
namespace {

using test_support::DescribeAll;
using test_support::Read;
using Lines = std::vector<std::string>;
using test_support::Shapes;

// Checks which records the water, lake and position keywords produce, and when a landscape
// position line is refused. Each list goes through Read as a complete block; the first test
// compares the full record order, the second pairs one accepted line with a table of failing ones
// and their messages.
TEST(PlaceKinds, FieldsAndLakeDistanceCompanions) {
  bool needNodes = false;
  const auto result = Read({"ATTRIBUTE LIST:", "WATERMASK AREA:", "WATERMASK EDGE LENGTH:", "LAKE ID: GET DISTANCE",
                            "LAKE: GET DISTANCE = T", "DOWNSTREAM X:", "UPSTREAM Y:", "TYPE N:",
                            "POSITION: SEARCH RADIUS = 500", "LOCAL CONTRIBUTING AREA:", "END:"},
                           nullptr, &needNodes);
  ASSERT_EQ(result.status, 0) << result.output;
  // GET DISTANCE on the first lake line adds five companion records behind LAKE. The second lake
  // line asks for them again but adds only its own LAKE record: companions are not repeated, while
  // a record requested twice is kept twice.
  EXPECT_EQ(Shapes(result.attributes),
            (Lines{"WM_AREA R4 12.5 -9999 cnoNR--", "WM_EDGE R4 12.5 -9999 cnoNR--", "LAKE R4 12.5 -9999 cnoNR--",
                   "ToLakeUp_m R4 12.5 -9999 cnoNR--", "ToLakeDn_m R4 12.5 -9999 cnoNR--",
                   "MinToLake R4 12.5 -9999 cnoNR--", "NumLake_Up I4 12.0 -9999 cnoNR--",
                   "AreaLakeUp R4 12.5 -9999 cnoNR--", "LAKE R4 12.5 -9999 cnoNR--", "DOWN_X R8 12.5 -9999 cnoNR--",
                   "UP_Y R8 12.5 -9999 cnoNR--", "ChanType I4 2.5 -9999 cnoNR--",
                   "LAND_POS [POSITION] R4 8.5 -9999 cnoNR--", "AREA_ADJ R4 12.5 -9999 c-oNR--"}));
  EXPECT_TRUE(needNodes);
}

TEST(PlaceKinds, LandscapePositionNeedsARasterOrARadius) {
  test_support::TempFolder folder;
  for (const char* ext : {".flt", ".hdr"}) test_support::WriteFile(folder / (std::string("pos") + ext), "");
  EXPECT_EQ(Read({"ATTRIBUTE LIST:", "LANDSCAPE POSITION: INPUT GRID = " + folder.path() + "/pos.flt", "END:"}).status, 0);
  // A radius of 0 counts as no radius, so it gives the missing-argument error, whereas "far" fails
  // as an unreadable number. A file name holding "*" does not count as a raster either.
  const std::pair<std::string, std::string> cases[] = {
      {"LAND_POS:", "Input file, missing argument for keyword LAND_POS"},
      {"LAND_POS: DEM FILE = " + folder.path() + "/none", "Error reading input flt raster for LANDSCAPE POSITION"},
      {"LAND_POS: RADIUS = far", "Error reading RADIUS for LANDSCAPE POSITION"},
      {"LAND_POS: RADIUS = 0", "Error, missing arguments for LANDSCAPE POSITION"},
      {"LAND_POS: FILE = pos_*", "Error, missing arguments for LANDSCAPE POSITION"},
  };
  for (const auto& [line, message] : cases) {
    const auto result = Read({"ATTRIBUTE LIST:", line, "END:"});
    EXPECT_EQ(result.status, -1) << line;
    EXPECT_NE(result.output.find("ERROR: ReadList in Utilities\n " + message), std::string::npos) << line << result.output;
  }
}

}  // namespace
}  // namespace stormreach
