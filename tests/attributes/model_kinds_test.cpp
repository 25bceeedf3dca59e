// Width-probability models, overlays, gradient breaks, barriers and fish-model
// measures.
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
using test_support::Shapes;

// Feeds short ATTRIBUTE LIST blocks to Read and compares the status, the report text and the
// attribute records that come back. Shapes turns each record into one text line, so a whole
// expected list and its order are checked in a single comparison, while Names looks at the record
// names alone. Failing reads are expected to give -1 and a known fragment of the output.
TEST(ModelKinds, WidthProbabilityBlockGivesEachEquationToTheRecordBeforeIt) {
  const auto result = Read({"ATTRIBUTE LIST:", "WIDTH PROBABILITY: MAX AREA = 0", "INTERCEPT: 1.5",
                            "TERM: FIELD = a, COEF = 2, FIELD = b, EXPONENT = 0.5", "END:",
                            "LEVEL: L = 1, NAME = P1", "TERM: ATTRIBUTE = a", "FINAL: NAME = P2", "PROB: P = PC",
                            "a:", "b:", "END:"});
  ASSERT_EQ(result.status, 0) << result.output;
  // Fields a and b are named in TERM lines and again as lines of their own, yet the list holds
  // each once, behind the records of the block itself.
  EXPECT_EQ(Shapes(result.attributes),
            (Lines{"EXPECTED WIDTH R4 12.5 -9999 cnoNR--", "WIDTH PROBABILITY [P1] R4 12.5 -9999 cnoNR--",
                   "WIDTH PROBABILITY [P2] R4 12.5 -9999 cnoNR--", "CLASS PROBABILITY [PC] R4 12.5 -9999 cnoNR--",
                   "a R4 12.5 -9999 cnoNR--", "b R4 12.5 -9999 cnoNR--"}));
  const EquationType& expected = result.attributes[0].equation;
  EXPECT_FLOAT_EQ(expected.intercept, 1.5f);
  // Both FIELD options of one TERM line share a single term. COEF and EXPONENT belong to the FIELD
  // before them, and whichever is left out counts as 1: a gets coefficient 2 and exponent 1, b
  // gets 1 and 0.5.
  ASSERT_EQ(expected.terms.size(), 1u);
  ASSERT_EQ(expected.terms[0].fields.size(), 2u);
  EXPECT_FLOAT_EQ(expected.terms[0].fields[0].coef, 2.0f);
  EXPECT_FLOAT_EQ(expected.terms[0].fields[0].exponent, 1.0f);
  EXPECT_FLOAT_EQ(expected.terms[0].fields[1].coef, 1.0f);
  EXPECT_FLOAT_EQ(expected.terms[0].fields[1].exponent, 0.5f);
  EXPECT_EQ(result.attributes[1].args, (Lines{"L = 1", "NAME = P1"}));
  EXPECT_EQ(result.attributes[1].equation.terms.at(0).fields.at(0).name, "a");
  // MAX AREA = 0 counts as given, so the notice about a missing maximum must not appear.
  EXPECT_EQ(result.output.find("MAX AREA"), std::string::npos);
}

TEST(ModelKinds, WidthProbabilityReports) {
  auto result = Read({"ATTRIBUTE LIST:", "WIDTH PROBABILITY: CLASS FIELD = CP", "PROB: P = PC", "END:"});
  EXPECT_EQ(result.status, 0);
  // CLASS FIELD on the opening line and the PROB line each add a CLASS PROBABILITY record. A
  // missing MAX AREA is only a notice, so the status stays 0.
  EXPECT_EQ(Names(result.attributes), (Lines{"EXPECTED WIDTH", "CLASS PROBABILITY", "CLASS PROBABILITY"}));
  EXPECT_NE(result.output.find(" MAX AREA for WIDTH PROBABILITY has not been specified"), std::string::npos);
  const std::pair<Lines, const char*> cases[] = {
      {{"WIDTH PROBABILITY: MAX AREA = 1", "TERM: COEF = 2"}, "TERM option COEF comes before any FIELD"},
      {{"WIDTH PROBABILITY: MAX AREA = 1", "LEVEL: L = 1"}, "Input file, missing argument for keyword LEVEL"},
      {{"WIDTH PROBABILITY: MAX AREA = 1", "INTERCEPT: x"}, "Error reading INTERCEPT for EXPECTED WIDTH"},
      {{"WIDTH PROBABILITY: MAX AREA = 1", "TERM: FIELD = a, EXPONENT = e"}, "Error reading EXPONENT value for a"},
      {{"WIDTH PROBABILITY: MAX AREA = 1", "END:"}, "Error reading EQUATION inputs"},
  };
  for (const auto& [lines, message] : cases) {
    // The last case brings an END of its own, which closes the equation before any input for it
    // was read; the END appended here would otherwise be the only one.
    Lines file{"ATTRIBUTE LIST:"};
    file.insert(file.end(), lines.begin(), lines.end());
    file.push_back("END:");
    result = Read(file);
    EXPECT_EQ(result.status, -1) << message;
    EXPECT_NE(result.output.find(message), std::string::npos) << message << result.output;
  }
}

TEST(ModelKinds, OverlayNeedsItsRaster) {
  test_support::TempFolder folder;
  test_support::WriteFile(folder / "r.flt", "");  // no header beside it
  test_support::WriteFile(folder / "ok.flt", "");
  test_support::WriteFile(folder / "ok.hdr", "");
  // A raster counts as found only when the .hdr stands beside the .flt, even if both are empty.
  // The blanks around OV are trimmed off.
  EXPECT_EQ(Shapes(Read({"ATTRIBUTE LIST:", "OVERLAY: FIELD NAME =  OV , GRID = " + folder.path() + "/ok.flt", "END:"})
                       .attributes),
            (Lines{"OVERLAY [OV] R4 12.5 -9999 cnoNR--"}));
  const auto result = Read({"ATTRIBUTE LIST:", "OVERLAY: FIELD = OV, RASTER = " + folder.path() + "/r.flt", "END:"});
  EXPECT_EQ(result.status, -1);
  EXPECT_NE(result.output.find(" Attribute OVERLAY, cannot find GRID"), std::string::npos) << result.output;
}

TEST(ModelKinds, BreaksBarriersAndFishMeasures) {
  const auto result = Read({"ATTRIBUTE LIST:", "GRAD BREAK: UPGRAD FIELD = U, DOWNGRAD FIELD = D, FIXED LENGTH = 3, OUTPUT FIELD = DD",
                            "WDFW BARRIER: NODE FIELD = N, OUTNODE, OUTREACH = no",
                            "FRANSEN ET AL FISH MODEL: Yval, OUTPUT FIELD = YV, Ysum",
                            "LOOK AHEAD: MY OUTPUT FIELD = LA, OUTPUT FIELD = X", "END:"});
  ASSERT_EQ(result.status, 0) << result.output;
  // OUTPUT FIELD also reaches the input named just before it: DD goes to D and YV to Yval, while U
  // and Ysum stay without one. LOOK AHEAD ends up with X, not with the LA of MY OUTPUT FIELD.
  EXPECT_EQ(Shapes(result.attributes),
            (Lines{"GRADIENT BREAK [DD] R4 12.5 -9999 cnoNR--", "U R4 12.5 -9999 cnoNR--", "D [DD] R4 12.5 -9999 cnoN---",
                   "WDFW BARRIER C  12.5 -9999 cn-----", "N C  12.5 -9999 cnoN---",
                   "FRANSEN ET AL FISH MODEL [YV] I4 1.0 -9999 cnoNR--", "Yval [YV] R4 12.5 -9999 cnoN---",
                   "Ysum R4 12.5 -9999 cnoN---", "LOOK AHEAD [X] R4 12.5 -9999 cnoNR--"}));
  const auto failed = Read({"ATTRIBUTE LIST:", "GRADIENT BREAK: OUTPUT FIELD = G", "END:"});
  EXPECT_EQ(failed.status, -1);
  EXPECT_NE(failed.output.find(" GRADIENT BREAK, no method specified"), std::string::npos);
}

}  // namespace
}  // namespace stormreach
