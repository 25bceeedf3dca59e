// Channel and valley geometry, area, distance, gradient, curvature and
// along-network kinds: their fields and the prerequisites they insert.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "attributes/attribute_test_support.h"

namespace stormreach {
namespace {

using test_support::DescribeAll;
using test_support::Names;
using test_support::Read;
using Lines = std::vector<std::string>;
using test_support::Block;
using test_support::Shapes;
using test_support::ReadPrintingToStderr;

// Reads attribute blocks and compares the whole resulting list, because the position of an
// inserted prerequisite matters as much as its presence. A kind puts the records it needs ahead of
// its own, unless they are already in the list or a recognised line further down supplies them; a
// few additions follow the record instead. Refused lines either return status -1 with a printed
// report or end the process. The second kind of refusal is run in a child process and matched on
// stderr.
TEST(GeometryKinds, PlainKindsTakeTheirCanonicalFields) {
  // Fourteen lines give fifteen records: MAXDOWNGRAD also brings a GRADIENT, which goes to the end
  // of the list with its o flag clear. ELEVATION DIFFERENCE has an argument because the reader
  // refuses it without one.
  const auto result = Read(Block({"WIDTH_M:", "CHANNEL DEPTH:", "DRAINAGE AREA:", "ELEV:", "LENGTH:",
                                  "N_CHAN:", "DISTANCE TO OCEAN:", "ToMouth_m:", "ToSource_m:",
                                  "ELEVATION DIFFERENCE: TO SOURCE", "MAXDOWNGRAD:", "FLOW DIRECTION:",
                                  "UPSTREAM MEAN:", "CONFLUENCE:"}));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(Shapes(result.attributes),
            (Lines{"WIDTH R4 12.4 -9999 cnoNR--", "DEPTH R4 12.4 -9999 cnoNR--", "AREA_KM2 R8 15.4 -9999 cnoNR--",
                   "ELEV_M R4 12.5 -9999 cnoNR--", "LENGTH_M R4 12.5 -9999 cnoNR--",
                   "NUM_CHAN R8 12.9 -9999 cnoNR--", "ToOutletKm R8 12.5 -9999 cnoNR--",
                   "ToMouth_km R8 12.5 -9999 cnoNR--", "ToSourceKm R8 12.5 -9999 cnoNR--",
                   "ELEVATION DIFFERENCE R4 12.5 -9999 cnoNR--", "MAXDWNGRAD R4 12.5 -9999 cnoNR--",
                   "FLOW_DIR [FLOW_DIR] R4 12.5 -9999 cnoNR--", "UPSTREAM MEAN R4 12.5 -9999 c-o-R--",
                   "CONFLUENCE R4 12.5 -9999 cnoNR--", "GRADIENT R4 15.6 -9999 cn-NR--"}));
}

TEST(GeometryKinds, ValleyWidthInsertsDepthThenWidthAheadOfItself) {
  // The inserted pair takes 12.5 as its size, not the 12.4 of a written WIDTH_M or CHANNEL DEPTH
  // line, and the argument stays with the valley record.
  const auto result = Read(Block({"VALLEY WIDTH LEFT: CHANNEL DEPTHS = 3"}));
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"DEPTH R4 12.5 -9999 cn-NR--", "WIDTH R4 12.5 -9999 cn-NR--",
                   "VALWIDL R4 12.5 -9999 cnoNR-- {CHANNEL DEPTHS = 3}"}));
  // Three valley lines share the one pair put ahead of the first. The WIDTH_M line does not
  // prevent that insertion and still adds its own record, so WIDTH appears twice; the CHANNEL
  // WIDTH spelling in the next check does prevent it.
  EXPECT_EQ(Names(Read(Block({"VAL_R:", "VAL_WID:", "VALLEY_WIDTH:", "WIDTH_M:"})).attributes),
            (Lines{"DEPTH", "WIDTH", "VALWIDR", "VALWID", "VALWID", "WIDTH"}));
  // A WIDTH line anywhere in the list is known from the first pass.
  EXPECT_EQ(Names(Read(Block({"VAL_L:", "CHANNEL WIDTH:"})).attributes), (Lines{"DEPTH", "VALWIDL", "WIDTH"}));
}

TEST(GeometryKinds, ValleyFloorMaskOutputs) {
  bool needNodes = false;
  auto result = Read(Block({"VALLEY FLOOR MASK: OUTPUT FILE = vm, ELEVATION = 2"}), nullptr, &needNodes);
  ASSERT_EQ(result.status, 0) << result.output;
  // With only a file name the mask record has o set but neither N nor R, and it still asks for
  // nodes.
  EXPECT_EQ(Shapes(result.attributes),
            (Lines{"DEPTH R4 12.5 -9999 cn-NR--", "WIDTH R4 12.5 -9999 cn-NR--", "VALWIDM R4 12.5 -9999 cno----"}));
  EXPECT_TRUE(needNodes);
  result = Read(Block({"VALLEYFLOORMASK: OUTPUT FIELD = VM, NUMDEPTHS = 4, OUTPUT = BY REACH"}));
  // The prerequisites come first, so the mask's own record is the last one. Its OUTPUT FIELD name
  // is kept as the alias.
  EXPECT_EQ(Shapes(result.attributes).back(), "VALWIDM [VM] R4 12.5 -9999 cn-----");
}

TEST(GeometryKinds, ValleyFloorMaskRefusals) {
  // Each line runs into one refusal. The line with OUTPUT = CHANNEL gives neither elevation nor
  // depths, yet the report is about the output field, so that conflict is found before the missing
  // measure.
  const std::pair<const char*, const char*> cases[] = {
      {"VALLEY FLOOR MASK: OUTPUT FILE = vm, NUMDEPTHS = x", "Error reading number of channel depths for valley width"},
      {"VALLEY FLOOR MASK: OUTPUT FILE = vm, Elevation = high", "Error reading elevation above channel for valley width"},
      {"VALLEY FLOOR MASK: OUTPUT, ELEVATION = 2", "VALLEY FLOOR MASK, OUTPUT by CHANNEL or by REACH?"},
      {"VALLEY FLOOR MASK: ELEVATION = 2", "Valley floor mask must specify an output data field name and/or output file name"},
      {"VALLEY FLOOR MASK: OUTPUT FIELD = V, OUTPUT = CHANNEL",
       "To write valley-mask width to output field, cannot use OUTPUT = CHANNEL ID"},
      {"VALLEY FLOOR MASK: OUTFILE = vm", "VALLEY FLOOR MASK, need to specify either elevation or number of channel depths"},
  };
  for (const auto& [line, message] : cases) {
    const auto result = Read(Block({line}));
    EXPECT_EQ(result.status, -1) << line;
    EXPECT_NE(result.output.find(std::string(" ERROR: ReadList in Utilities\n ") + message), std::string::npos)
        << line << result.output;
  }
}

TEST(GeometryKinds, SlopeIndexAndFittedElevationBringTheirOwnPrerequisites) {
  // Unlike the width and depth pair, the elevation difference is inserted again for the second
  // index line. A line in the list that already measures from the source, as in the next check,
  // makes the insertion unnecessary.
  auto result = Read(Block({"SLK INDEX: W = 1", "SLK_INDEX:"}));
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"ELEVATION DIFFERENCE R4 12.5 -9999 cnoNR-- {TO SOURCE} {FROM MIDPOINT}",
                   "SLK_INDEX R4 12.5 -9999 cnoNR-- {W = 1}",
                   "ELEVATION DIFFERENCE R4 12.5 -9999 cnoNR-- {TO SOURCE} {FROM MIDPOINT}",
                   "SLK_INDEX R4 12.5 -9999 cnoNR--"}));
  EXPECT_EQ(Names(Read(Block({"SLK INDEX:", "ELEVATION DIFFERENCE: FROM = ToSource"})).attributes),
            (Lines{"SLK_INDEX", "ELEVATION DIFFERENCE"}));
  // The inserted gradient takes over the arguments of the FitElev line, so LEN = 9 gives both
  // records 9.5. The CHANNEL GRADIENT line does not replace it, whereas the GRADIENT line in the
  // next check does.
  result = Read(Block({"FitElev: LEN = 9", "CHANNEL GRADIENT:"}));
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"GRADIENT R4 9.5 -9999 cnoNR-- {LEN = 9}", "FitElev R4 9.5 -9999 cnoNR-- {LEN = 9}",
                   "GRADIENT R4 12.5 -9999 cnoNR--"}));
  EXPECT_EQ(Names(Read(Block({"FIT ELEV:", "GRADIENT: DELTA ELEVATION"})).attributes),
            (Lines{"FitElev", "GRADIENT", "DELTA_ELEV"}));
  // DELTA ELEVATION works as the value of an argument as well as a bare word, and its record
  // follows the gradient.
  EXPECT_EQ(Shapes(Read(Block({"GRADIENT: X = DELTA ELEVATION"})).attributes),
            (Lines{"GRADIENT R4 12.5 -9999 cnoNR--", "DELTA_ELEV R4 8.3 -9999 cnoNR--"}));
}

TEST(GeometryKinds, CurvatureLocalElevationAndSinuosityNeedWidthAndDepth) {
  // A fixed length frees the curvature from needing WIDTH. LOCAL ELEVATION then adds only DEPTH.
  EXPECT_EQ(Names(Read(Block({"PLAN CURVATURE: FIXED LENGTH = 50", "LOCAL ELEVATION:", "PLAN SUM:"})).attributes),
            (Lines{"PLAN_CURV", "DEPTH", "LOCAL_ELEV", "PLAN_SUM"}));
  EXPECT_EQ(Names(Read(Block({"PLAN CURVATURE:", "LOCAL ELEVATION:", "SINUOSITY:"})).attributes),
            (Lines{"WIDTH", "PLAN_CURV", "DEPTH", "LOCAL_ELEV", "SINUOSITY"}));
  EXPECT_EQ(Names(Read(Block({"SINUOSITY:"})).attributes), (Lines{"WIDTH", "SINUOSITY"}));
  // Order counts here: the curvature line has to come before PLAN SUM. It is neither inserted nor
  // looked for further down.
  const auto result = Read(Block({"PLAN SUM:", "PLAN CURVATURE:"}));
  EXPECT_EQ(result.status, -1);
  EXPECT_NE(result.output.find("ERROR: ReadList in Utilities\n PLAN SUM requires PLAN CURVATURE"), std::string::npos);
}

TEST(GeometryKinds, DownstreamMaximumIsByNodeOrByReach) {
  bool needNodes = false;
  auto result = Read(Block({"DOWNSTREAM MAX: OUTPUT = By Node"}), nullptr, &needNodes);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(needNodes);
  result = Read(Block({"DOWNSTREAM MAXIMUM: BY REACH"}));
  EXPECT_EQ(Shapes(result.attributes), (Lines{"DOWNSTREAM MAXIMUM R4 12.5 -9999 c-o-R--"}));
  // The match is on the words BY NODE or BY REACH, and BY NODES is neither. The process then exits
  // with code 1 instead of returning a status.
  EXPECT_EXIT(ReadPrintingToStderr(Block({"DOWNSTREAM MAX: BY NODES"})), ::testing::ExitedWithCode(1),
              "DOWNSTREAM MAXIMUM - need to specify BY NODE or BY REACH\n PROGRAM ABORTED");
  EXPECT_EXIT(ReadPrintingToStderr(Block({"DOWNSTREAM MAX:"})), ::testing::ExitedWithCode(1),
              "^ Input file, missing arguments for DOWNSTREAM MAX\n PROGRAM ABORTED");
}

}  // namespace
}  // namespace stormreach

namespace stormreach {
namespace {

// The index adds WIDTH, DEPTH and a VALWID measured at a height above the channel. That height
// comes from the line's own arguments, or is 5 channel depths when they give none that can be
// used.
TEST(ValleyIndexKinds, InsertTheChannelAndValleyMeasuresTheyCompare) {
  bool needNodes = false;
  auto result = Read(Block({"VWI:"}), nullptr, &needNodes);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"WIDTH R4 12.5 -9999 cn-NR--", "DEPTH R4 12.5 -9999 cn-NR--",
                   "VALWID R4 12.5 -9999 cn----- {CHANNEL DEPTHS = 5.00}", "VWI [VWI] R4 9.3 -9999 cnoNR--"}));
  EXPECT_TRUE(needNodes);
  // An elevation counts only when it is above zero: 0 gives way to the 3 depths beside it, and -1
  // falls back to the default 5. The value is written with two decimals in six places, so 1000.00,
  // which needs seven, turns into six asterisks.
  const std::pair<const char*, const char*> texts[] = {
      {"VALLEY WIDTH INDEX: ELEVATION = 2.5", "ELEVATION = 2.50"},
      {"VWI: ELEV = 0, CHAN DEPTHS = 3", "CHANNEL DEPTHS = 3.00"},
      {"VWI: ELEVATION = -1", "CHANNEL DEPTHS = 5.00"},
      {"VWI: ELEVATION = 1000", "ELEVATION = ******"},
  };
  for (const auto& [line, text] : texts) {
    result = Read(Block({line, "VWI:"}));
    // Three prerequisites and two index records make five, which shows that the second VWI line
    // adds nothing more. It also guards the index 2 used below, where VALWID stands.
    ASSERT_EQ(result.attributes.size(), 5u) << line;
    EXPECT_EQ(result.attributes[2].args, (Lines{text})) << line;
  }
  needNodes = false;
  result = Read(Block({"VALLEY CONSTRAINT:"}), nullptr, &needNodes);
  EXPECT_EQ(Shapes(result.attributes).back(), "VALLEY CONSTRAINT [VALLEY_CON] C  13.5 -9999 cnoNR--");
  EXPECT_EQ(Names(result.attributes), (Lines{"WIDTH", "DEPTH", "GRADIENT", "VALWID", "VALLEY CONSTRAINT"}));
  EXPECT_FALSE(needNodes);
  // With a VALLEY WIDTH line further down, only WIDTH goes ahead of the constraint. DEPTH is
  // inserted later, for the valley width itself.
  EXPECT_EQ(Names(Read(Block({"VALLEY CONSTRAINT:", "VALLEY WIDTH:"})).attributes),
            (Lines{"WIDTH", "VALLEY CONSTRAINT", "DEPTH", "VALWID"}));
  // The constraint reads its height arguments as the index does, so the report speaks of a VWI
  // argument.
  result = Read(Block({"VALLEY CONSTRAINT: ELEVATION = high"}));
  EXPECT_NE(result.output.find("Input file, error reading VWI argument for ELEVATION"), std::string::npos);
  result = Read(Block({"VWI: CHANNEL DEPTHS = many"}));
  EXPECT_NE(result.output.find("Input file, error reading VWI argument for CHANNEL DEPTHS"), std::string::npos);
}

}  // namespace
}  // namespace stormreach
