// Wood accumulation types, elevation drop, smoothed profile and surface metrics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attributes/attribute_test_support.h"
#include "foundation/temp_folder.h"

namespace stormreach {
namespace {

using test_support::DescribeAll;
using test_support::Names;
using test_support::Read;
using Lines = std::vector<std::string>;
using test_support::Block;
using test_support::Shapes;

TEST(SurfaceKinds, WoodTypesTakeASuffixFromTheTreeHeight) {
  // The line asks only for wood types, but the expected list starts with a WIDTH record placed
  // ahead of them. Its flags have a dash where the five wood records have an o.
  auto result = Read(Block({"WOOD ACCUMULATION TYPES: TREE HEIGHT = 45"}));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(Shapes(result.attributes),
            (Lines{"WIDTH R4 12.5 -9999 cn-NR--", "Margin [Margin_45] R4 8.5 -9999 cnoNR--",
                   "Partial [Partial_45] R4 8.5 -9999 cnoNR--", "Span [Span_45] R4 8.5 -9999 cnoNR--",
                   "Single [Single_45] R4 8.5 -9999 cnoNR--", "Wd_Type [Wd_Type_45] C  12.0 -9999 cnoNR--"}));
  // A height is rounded to a whole number, with the half going up here: 44.5 gives 45. Two digits
  // get a leading underscore, three digits do not. A given SUFFIX is used as it stands, and a line
  // with neither height nor suffix falls back to VAR.
  const std::pair<const char*, const char*> suffixes[] = {{"TREE HEIGHT = 44.5", "Span_45"},
                                                          {"TREE HEIGHT = 150", "Span150"},
                                                          {"SUFFIX = abcd", "Spanabcd"},
                                                          {"X = 1", "SpanVAR"}};
  for (const auto& [argument, alias] : suffixes) {
    // WIDTH is now requested explicitly and must not be added a second time. Span is therefore
    // still at index 3, after WIDTH, Margin and Partial; a duplicate WIDTH would push it to 4.
    result = Read(Block({"WIDTH:", std::string("WOOD ACCUMULATION TYPE: ") + argument}));
    ASSERT_EQ(result.status, 0) << argument << result.output;
    EXPECT_EQ(result.attributes.at(3).alias, alias) << argument;
  }
}

TEST(SurfaceKinds, WoodTypeRefusals) {
  test_support::TempFolder folder;
  // The three companion files have to exist so that the cases using trees.shp get past the file
  // check and reach the later refusals about the ID field and the double height source.
  for (const char* ext : {".shp", ".dbf", ".shx"}) test_support::WriteFile(folder / (std::string("trees") + ext), "");
  const std::string trees = "TREE HEIGHT SHAPEFILE = " + folder.path() + "/trees.shp";
  // The cases also fix the order of the checks. The line naming the shapefile "none" lacks an ID
  // field too, but the missing file is what gets reported.
  const std::pair<std::string, std::string> cases[] = {
      {"WOOD ACCUMULATION TYPE:", "Input file, missing argument for keyword WOOD ACCUMULATION TYPE"},
      {"WOOD ACCUMULATION TYPE: TREE HEIGHT = 0", "TREE HEIGHT must be > zero for WOOD ACCUMULATION TYPES"},
      {"WOOD ACCUMULATION TYPE: TREE HEIGHT = abc", "Error reading TREE HEIGHT for WOOD ACCUMULATION TYPES"},
      {"WOOD ACCUMULATION TYPE: TREE HEIGHT SHAPEFILE = none",
       "Cannot find TREE HEIGHT SHAPEFILE for WOOD ACCUMULATION TYPES\n File: none"},
      {"WOOD ACCUMULATION TYPE: TREE HEIGHT RASTER = none.flt",
       "Cannot find TREE HEIGHT RASTER for WOOD ACCUMULATION TYPES\n File: none.flt"},
      {"WOOD ACCUMULATION TYPE: " + trees, "Need ID field name for TREE HEIGHT SHAPEFILE"},
      {"WOOD ACCUMULATION TYPE: " + trees + ", SHAPEFILE ID FIELD = ID, TREE HEIGHT = 30",
       "Specify either a constant TREE HEIGHT or a TREE HEIGHT SHAPEFILE, not both"},
  };
  for (const auto& [line, message] : cases) {
    const auto result = Read(Block({line}));
    EXPECT_EQ(result.status, -1) << line;
    EXPECT_NE(result.output.find("ERROR: ReadList in Utilities\n " + message), std::string::npos) << line << result.output;
  }
  // The shapefile and its ID field carry over to later lines of the file.
  EXPECT_EQ(Read(Block({"WOOD ACCUMULATION TYPE: " + trees + ", SHAPEFILE ID FIELD = ID",
                        "WOOD ACCUMULATION TYPE: SUFFIX = _b"}))
                .status,
            0);
  // Neither line is wrong by itself. The constant height of the second meets the shapefile
  // remembered from the first, which gives the same conflict as naming both on one line.
  EXPECT_EQ(Read(Block({"WOOD ACCUMULATION TYPE: " + trees + ", SHAPEFILE ID FIELD = ID",
                        "WOOD ACCUMULATION TYPE: TREE HEIGHT = 30"}))
                .status,
            -1);
}

TEST(SurfaceKinds, DropProfileAndSurfaceMetrics) {
  bool needNodes = false;
  // Two drops share a single NODE SLOPE record, placed before the first of them. The flag starts
  // as false, so the check below proves that reading the list is what sets it.
  auto result = Read(Block({"ELEVATION DROP:", "ELEVATION DROP:"}), nullptr, &needNodes);
  EXPECT_EQ(Names(result.attributes), (Lines{"NODE SLOPE", "ELEVATION DROP", "ELEVATION DROP"}));
  EXPECT_TRUE(needNodes);
  // Each line yields two records, the smoothed profile and its gradient. The second line uses the
  // short spellings GRAD FIELD and OUT FIELD; its trailing GRADIENT FIELD has no value and neither
  // replaces the name g2 nor adds a third record.
  result = Read(Block({"SMOOTH PROFILE: OUTPUT FIELD = sprof, GRADIENT FIELD = sgrad",
                       "SMOOTH PROFILE: GRAD FIELD = g2, OUT FIELD = a2, GRADIENT FIELD"}));
  EXPECT_EQ(Shapes(result.attributes),
            (Lines{"SMOOTH PROFILE [sprof] R4 12.5 -9999 cnoNR--", "sgrad R4 12.8 -9999 cnoNR--",
                   "SMOOTH PROFILE [a2] R4 12.5 -9999 cnoNR--", "g2 [a2] R4 12.8 -9999 cnoNR--"}));
  // INCISION appears twice, once with a name and once bare. The result is still one SURF_INCIS
  // record and it keeps the alias inc. MIN RADIUS is an option, so it adds no record of its own.
  result = Read(Block({"SURFACE METRICS: PROFILE = prf, INCISION = inc, HORIZONTAL = hor, PLAN = pln, INCISION, MIN RADIUS = 5"}));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(Shapes(result.attributes),
            (Lines{"SURFACE METRICS R4 12.5 -9999 cnoNR--", "SURF_PROF [prf] R4 12.8 -9999 cnoNR--",
                   "SURF_INCIS [inc] R4 12.4 -9999 cnoNR--", "SURF_HORIZ [hor] R4 12.8 -9999 cnoNR--",
                   "SURF_PLAN [pln] R4 12.8 -9999 cnoNR--"}));
  // As with the other options, the message carries the long name even if the line used a short
  // one, so MIN RADIUS is reported as MINIMUM RADIUS.
  for (const auto& [line, message] :
       {std::pair<const char*, const char*>{"SURFACE METRICS: MIN RADIUS = x", "Error reading MINIMUM RADIUS for SURFACE METRICS"},
        {"SURFACE METRICS: MAX RADIUS = x", "Error reading MAXIMUM RADIUS for SURFACE METRICS"},
        {"SURFACE METRICS: INNER = x", "Error reading INNER WIDTHS for SURFACE METRICS"},
        {"SURFACE METRICS: OUTER WIDTHS =", "Error reading OUTER WIDTHS for SURFACE METRICS"}}) {
    result = Read(Block({line}));
    EXPECT_EQ(result.status, -1) << line;
    EXPECT_NE(result.output.find(message), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace stormreach
