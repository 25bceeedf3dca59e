// The reader frame: global keywords, the two passes, the field options, the
// equations and the completion of the list.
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
using test_support::ReadPrintingToStderr;

// Checks how the reader treats a whole instruction file. Keywords outside a list block change the
// settings returned by AttributeReaderState, the blocks themselves become records, and options,
// equations and prerequisites are then applied to those records. Most faults give status -1 and an
// empty list, while some end the process and are tested in a child. Smoothing settings outlive a
// call, so a test that sets them has to end by reading zeros, or later tests in the same process
// would find an extra WIDTH record.
TEST(ReadListGlobals, OnlyGlobalKeywordsGiveAnEmptyListAndSetTheSettings) {
  bool needNodes = false;
  // The DEM name is split in two: "/data/dem/elev_abc" gives the folder "/data/dem/" and the ID
  // "abc", the part after the underscore. The Path line leaves that folder as it is, and the lake
  // mask loses its .flt ending.
  const auto result = Read({"DEM FILE: /data/dem/elev_abc", "LAKE MASK: FILE = /data/lakes.flt", "Path: ignored"},
                           nullptr, &needNodes);
  // A file without a list block is valid and gives no records.
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.attributes.empty());
  EXPECT_FALSE(needNodes);
  const AttributeReaderSettings& s = AttributeReaderState();
  EXPECT_EQ(s.dataPath, "/data/dem/");
  EXPECT_EQ(s.demID, "abc");
  EXPECT_EQ(s.lakeMaskFile, "/data/lakes");
}

TEST(ReadListGlobals, ASmoothingWindowAsksForAChannelWidth) {
  const auto result = Read({"SMOOTHING WINDOW: CHANNEL WIDTHS = 2.5, MAX PASSES = 3"});
  // The width is needed to turn a window given in channel widths into a length, so it is added
  // even though no list was opened. Its o flag is clear because nobody asked for it as output.
  EXPECT_EQ(test_support::DescribeAll(result.attributes), (Lines{"WIDTH R4 12.5 -9999 cn-NR--"}));
  const AttributeReaderSettings& s = AttributeReaderState();
  EXPECT_FLOAT_EQ(s.smoothingWidths, 2.5f);
  EXPECT_EQ(s.smoothingPasses, 3);
  // Both values have to go back to zero, since either one would be carried into the next read.
  Read({"SMOOTHING WINDOW: MAX PASS = 0, CHANNEL WIDTHS = 0"});
}

TEST(ReadListGlobals, TextsAreBlankedEachCallWhileSmoothingCarriesOver) {
  Read({"SMOOTHING WINDOW: MAX PASS = 2", "DATA ID: xyz", "PATH: DIR = /data"});
  EXPECT_EQ(AttributeReaderState().dataPath, "/data");  // the value part; nothing appended
  EXPECT_EQ(AttributeReaderState().demID, "xyz");
  // A SMOOTHING WINDOW line without arguments changes nothing, so the 2 passes of the first read
  // remain. The folder from that read is gone, and a DEM name without an underscore serves as the
  // ID in full.
  Read({"DEM: elev", "SMOOTHING WINDOW:"});
  EXPECT_EQ(AttributeReaderState().dataPath, "");
  EXPECT_EQ(AttributeReaderState().demID, "elev");
  EXPECT_EQ(AttributeReaderState().smoothingPasses, 2);
  // A window kept from an earlier file still asks for a channel width.
  const auto result = Read({"ATTRIBUTE LIST:", "MY FIELD:", "END:"});
  // MY FIELD does not depend on the width, which is therefore added at the end of the list and not
  // ahead of a record.
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"MY FIELD R4 12.5 -9999 cnoNR--", "WIDTH R4 12.5 -9999 cn-NR--"}));
  Read({"SMOOTHING WINDOW: MAX PASS = 0, CHANNEL WIDTHS = 0"});
}

TEST(ReadListFrame, ClipBasinRecordsComeFirstAndBothListSpellingsOpenTheBlock) {
  // Both basin lines stand after the first block, one of them at the very end of the file, yet
  // their records lead the list in file order. The two blocks are joined into one list, also in
  // file order.
  const auto result = Read({"Attribute List:", "MY FIELD: LEN = 8", "END LIST:", "CLIPBASIN: basin.shp",
                            "ATTRIBUTE LIST:", "OTHER:", "End:", "CLIP BASIN: FILE = b2, ID"});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"CLIP BASIN I4 12.0 -9999 cnoNR-- {basin.shp}",
                   "CLIP BASIN I4 12.0 -9999 cnoNR-- {FILE = b2} {ID}",
                   "MY FIELD R4 8.5 -9999 cnoNR-- {LEN = 8}", "OTHER R4 12.5 -9999 cnoNR--"}));
}

TEST(ReadListFrame, AnAllocatedListIsReplacedAndTheRecordsOwnTheirArguments) {
  InputFileType file = test_support::FromLines({"ATTRIBUTE LIST:", "A: x", "END:"});
  // Starts with three blank records and calls ReadList directly, because Read begins with an empty
  // list and could not show that old contents are dropped.
  std::vector<AttributeType> list(3);
  ReadList(file, list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].args, (Lines{"x"}));
  EXPECT_EQ(file.status, 0);
}

TEST(ReadListFrame, TheListGrowsPastAnyFixedNumberOfRecords) {
  Lines lines{"ATTRIBUTE LIST:"};
  // Every line gives one plain record, so the size and the last name together show that none was
  // lost on the way.
  for (int i = 1; i <= 300; ++i) lines.push_back("FIELD" + std::to_string(i) + ":");
  lines.push_back("END:");
  const auto result = Read(lines);
  ASSERT_EQ(result.status, 0);
  ASSERT_EQ(result.attributes.size(), 300u);
  EXPECT_EQ(result.attributes.back().name, "FIELD300");
}

struct ErrorCase {
  // Becomes the last part of the test's name, so it has to be unique within the table and made of
  // letters, digits and underscores only, as GoogleTest requires.
  const char* label;
  Lines lines;
  // Searched for anywhere in the printed text, so it may be just the part of the report that tells
  // one cause from another.
  const char* message;
};

// Holds no state of its own; the case arrives through GetParam.
class ReadListErrors : public ::testing::TestWithParam<ErrorCase> {};

// A caller must not be left with half a list: records made before the fault are dropped, and
// needNodes keeps the false it had before the call.
TEST_P(ReadListErrors, AreReportedAndLeaveNoList) {
  bool needNodes = false;
  const auto result = Read(GetParam().lines, nullptr, &needNodes);
  EXPECT_EQ(result.status, -1);
  EXPECT_TRUE(result.attributes.empty());
  EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
  EXPECT_FALSE(needNodes);
}

// The cases cover missing arguments, blocks that are never closed, values that are not numbers,
// and texts that are too long. Integer options refuse 10.5 and 2.5, and an empty value after "="
// is refused too. The exponent 1e39 is a well-formed number but lies above the largest float,
// about 3.4e38. In a TERM, COEF belongs to the field named before it, so one that comes first has
// nothing to apply to. The 300-character texts exceed the limit of 256, and they are refused
// instead of being cut. The function at the end turns each label into a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadListErrors,
    ::testing::Values(
        ErrorCase{"PathWithoutArgument", {"DATA PATH:"}, "Input file, missing argument for keyword DATA PATH"},
        ErrorCase{"ClipBasinWithoutArgument", {"CLIP BASIN:"}, "Input file, missing argument for keyword CLIP BASIN"},
        ErrorCase{"ElevationDifferenceWithoutArgument",
                  {"ATTRIBUTE LIST:", "ELEVATION DIFFERENCE:", "END:"},
                  "Input file; missing argument for ELEVATION DIFFERENCE"},
        ErrorCase{"NoEndLine", {"ATTRIBUTE LIST:", "A:"}, "ERROR: ReadList in Utilities\n Error reading attribute list"},
        ErrorCase{"LengthNotInteger", {"ATTRIBUTE LIST:", "A: LENGTH = 10.5", "END:"}, "Error reading field length"},
        ErrorCase{"LengthEmpty", {"ATTRIBUTE LIST:", "A: LEN =", "END:"}, "Error reading field length"},
        ErrorCase{"DecimalsNotNumber", {"ATTRIBUTE LIST:", "A: decCnt = x", "END:"}, "Error reading field decCnt"},
        ErrorCase{"NodataNotNumber", {"ATTRIBUTE LIST:", "A: NO DATA = none", "END:"}, "Error reading field nodata"},
        ErrorCase{"EquationUnended", {"ATTRIBUTE LIST:", "D: EQUATION", "INTERCEPT: 1", "END:"}, "Error reading EQUATION inputs"},
        ErrorCase{"InterceptNotNumber",
                  {"ATTRIBUTE LIST:", "D: EQUATION", "CONSTANT: x", "END EQUATION:", "END:"},
                  "Error reading INTERCEPT for D"},
        ErrorCase{"InterceptWithoutValue",
                  {"ATTRIBUTE LIST:", "D: EQUATION", "INTERCEPT:", "END EQUATION:", "END:"},
                  "Error reading INTERCEPT for D"},
        ErrorCase{"BaseNotInteger",
                  {"ATTRIBUTE LIST:", "D: EQUATION", "TERM: FIELD = AREA, BASE = 2.5", "END EQUATION:", "END:"},
                  "Error reading BASE value for AREA"},
        ErrorCase{"CoefNotNumber",
                  {"ATTRIBUTE LIST:", "D: EQUATION", "TERM: FIELD = AREA, COEF = x", "END EQUATION:", "END:"},
                  "Error reading COEF value for AREA"},
        ErrorCase{"ExponentNotNumber",
                  {"ATTRIBUTE LIST:", "D: EQUATION", "TERM: ATTRIBUTE = AREA, EXPONENT = ", "END EQUATION:", "END:"},
                  "Error reading EXPONENT value for AREA"},
        ErrorCase{"CoefBeforeAnyField",
                  {"ATTRIBUTE LIST:", "D: EQUATION", "TERM: COEF = 2, FIELD = AREA", "END EQUATION:", "END:"},
                  "TERM option COEF comes before any FIELD of the term for D"},
        ErrorCase{"UserLengthNotInteger", {"ATTRIBUTE LIST:", "MY F: Len = 8.5", "END:"}, "Error reading field length for MY F"},
        ErrorCase{"UserDecimalsNotInteger", {"ATTRIBUTE LIST:", "MY F: DECCNT = a", "END:"}, "Error reading field deccnt for MY F"},
        // Integer, decimal and exponent notation only: a non-finite word is no number.
        ErrorCase{"NodataNotFinite", {"ATTRIBUTE LIST:", "A: NODATA = nan", "END:"}, "Error reading field nodata"},
        ErrorCase{"InterceptInfinite",
                  {"ATTRIBUTE LIST:", "D: EQUATION", "INTERCEPT: inf", "END EQUATION:", "END:"},
                  "Error reading INTERCEPT for D"},
        ErrorCase{"ExponentBeyondRange",
                  {"ATTRIBUTE LIST:", "D: EQUATION", "TERM: FIELD = AREA, EXPONENT = 1e39", "END EQUATION:", "END:"},
                  "Error reading EXPONENT value for AREA"},
        ErrorCase{"TreeHeightNotFinite",
                  {"ATTRIBUTE LIST:", "WOOD ACCUMULATION TYPES: TREE HEIGHT = nan", "END:"},
                  "Error reading TREE HEIGHT for WOOD ACCUMULATION TYPES"},
        ErrorCase{"OverlongFolder", {"DATA PATH: /" + std::string(300, 'p') + "/"},
                  "Value of DATA PATH longer than 256 characters"},
        ErrorCase{"OverlongFileName",
                  {"LAKE MASK: FILE = /" + std::string(300, 'a')},
                  "File name too long, refused"},
        // A field name or alias cut at 256 characters would name another field.
        ErrorCase{"OverlongFieldName", {"ATTRIBUTE LIST:", std::string(300, 'F') + ":", "END:"},
                  "FFFF... longer than 256 characters"},
        ErrorCase{"OverlongAlias", {"ATTRIBUTE LIST:", "A: FIELD NAME = " + std::string(300, 'a'), "END:"},
                  "Value of A longer than 256 characters"},
        ErrorCase{"OverlongAliasOfAKind",
                  {"ATTRIBUTE LIST:", "WIDTH PROBABILITY: CLASS FIELD = " + std::string(300, 'c'), "PROB: P = PC",
                   "END:"},
                  "Value of WIDTH PROBABILITY longer than 256 characters"},
        ErrorCase{"OverlongClassAlias",
                  {"ATTRIBUTE LIST:", "WIDTH PROBABILITY: CLASS FIELD = CP", "PROB: P = " + std::string(300, 'p'),
                   "END:"},
                  "Value of PROB longer than 256 characters"},
        ErrorCase{"OverlongTermField",
                  {"ATTRIBUTE LIST:", "D: EQUATION", "TERM: FIELD = " + std::string(300, 't'), "END EQUATION:",
                   "END:"},
                  "Value of TERM longer than 256 characters"}),
    [](const auto& info) { return std::string(info.param.label); });

// Names and aliases up to the argument length are taken whole.
TEST(ReadListFrame, NamesAndAliasesUpToTheLimitAreTakenWhole) {
  // Exactly at the limit, where the table above uses 300 characters to go past it.
  const std::string name(256, 'N');
  // The limit applies to the whole argument, keyword included: "FIELD NAME = " takes 13
  // characters, which leaves 243 for the alias.
  const std::string alias(256 - std::string("FIELD NAME = ").size(), 'a');
  const auto result = Read({"ATTRIBUTE LIST:", name + ":", "B: FIELD NAME = " + alias, "END:"});
  ASSERT_EQ(result.status, 0) << result.output;
  ASSERT_EQ(result.attributes.size(), 2u);
  EXPECT_EQ(result.attributes[0].name, name);
  EXPECT_EQ(result.attributes[1].alias, alias);
}

// These faults exit with code 1 instead of setting a status. Each read happens in the child
// process of EXPECT_EXIT, so this process keeps its smoothing settings and needs no reset
// afterwards.
TEST(ReadListFatal, SmoothingValuesThatAreNoNumbersStopTheProgram) {
  EXPECT_EXIT(ReadPrintingToStderr({"SMOOTHING WINDOW: MAX PASSES = 2.5"}), ::testing::ExitedWithCode(1),
              "^ Input file, error reading SMOOTHING WINDOW MAX PASS\n PROGRAM ABORTED");
  EXPECT_EXIT(ReadPrintingToStderr({"SMOOTHING WINDOW: CHANNEL WIDTHS = wide"}), ::testing::ExitedWithCode(1),
              "^ Input file, error reading SMOOTHING WINDOW CHANNEL WIDTHS\n PROGRAM ABORTED");
  EXPECT_EXIT(ReadPrintingToStderr({"SMOOTHING WINDOW: CHANNEL WIDTHS = inf"}), ::testing::ExitedWithCode(1),
              "^ Input file, error reading SMOOTHING WINDOW CHANNEL WIDTHS\n PROGRAM ABORTED");
}

// ------------------------------------------------------------- equations

TEST(ReadListEquations, TheBlockIsStoredInOrderAndTheLineKeepsItsArguments) {
  // Lines between the EQUATION line and END EQUATION belong to DENSITY and do not become records.
  // The unknown line among them is passed over, and a TERM without arguments still counts as a
  // term. That makes three records and three terms.
  const auto result = Read({"ATTRIBUTE LIST:", "AREA:", "SLOPE:", "DENSITY: EQUATION, EQUATION2",
                            "INTERCEPT: 0.5", "TERM: FIELD = AREA, EXPONENT = 0.5, FIELD = SLOPE, COEF = 2",
                            "TERM: ATTRIBUTE = SLOPE, BASE = 10", "TERM:", "SOMETHING ELSE: 1",
                            "END EQUATION:", "END:"});
  ASSERT_EQ(result.status, 0) << result.output;
  // Stops the test if the list differs, because the references below depend on DENSITY being at
  // index 2.
  ASSERT_EQ(Names(result.attributes), (Lines{"AREA", "SLOPE", "DENSITY"}));
  const AttributeType& density = result.attributes[2];
  EXPECT_EQ(density.args, (Lines{"EQUATION", "EQUATION2"}));
  const EquationType& eq = density.equation;
  EXPECT_FLOAT_EQ(eq.intercept, 0.5f);
  ASSERT_EQ(eq.terms.size(), 3u);
  ASSERT_EQ(eq.terms[0].fields.size(), 2u);
  const EquationFieldType& area = eq.terms[0].fields[0];
  const EquationFieldType& slope = eq.terms[0].fields[1];
  // An option applies to the field named last before it. EXPONENT = 0.5 therefore goes to AREA and
  // COEF = 2 to SLOPE, and what is not given stays at 1 for both coefficient and exponent.
  EXPECT_EQ(area.name, "AREA");
  EXPECT_FLOAT_EQ(area.coef, 1.0f);
  EXPECT_FLOAT_EQ(area.exponent, 0.5f);
  EXPECT_EQ(slope.name, "SLOPE");
  EXPECT_FLOAT_EQ(slope.coef, 2.0f);
  EXPECT_FLOAT_EQ(slope.exponent, 1.0f);
  // Neither field was given a BASE, so both keep the default of 0.
  EXPECT_EQ(area.base + slope.base, 0);
  ASSERT_EQ(eq.terms[1].fields.size(), 1u);
  EXPECT_EQ(eq.terms[1].fields[0].base, 10);
  EXPECT_TRUE(eq.terms[2].fields.empty());
}

TEST(ReadListEquations, AFactorMayNameAnAliasSetByAFieldOption) {
  // The factor matches the output name AREA_KM, while the record itself has another name. Fields
  // of an equation are thus looked up by alias as well as by name.
  const auto result = Read({"ATTRIBUTE LIST:", "CONTRIBUTING AREA: FIELDNAME = AREA_KM", "D: EQUATION",
                            "TERM: FIELD = AREA_KM", "END EQUATION:", "END:"});
  EXPECT_EQ(result.status, 0);
}

TEST(ReadListEquations, AFactorNamingNoAttributeStopsTheProgram) {
  // AREA is in the list and passes; SLOPE is not, so the report names SLOPE. An unknown factor
  // ends the process, unlike a malformed number in the same block.
  EXPECT_EXIT(ReadPrintingToStderr({"ATTRIBUTE LIST:", "AREA:", "D: EQUATION",
                                    "TERM: FIELD = AREA, FIELD = SLOPE", "END EQUATION:", "END:"}),
              ::testing::ExitedWithCode(1),
              "^ Cannot find required field for equation\n   Field name: SLOPE\n PROGRAM ABORTED");
}

// --------------------------------------------------------- field options

struct OptionCase {
  const char* label;
  std::string line;
  const char* expected;
  // Follows the N flag in this table: true where the record is put out by node, false where
  // OUTFLAG or OUTNODE has cleared that.
  bool needNodes;
};

// Holds no state of its own; line and expected text come from GetParam.
class ReadListFieldOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ReadListFieldOptions, ShapeTheRecordAfterTheWholeFileIsRead) {
  bool needNodes = false;
  const auto result = Read({"ATTRIBUTE LIST:", GetParam().line, "END:"}, nullptr, &needNodes);
  ASSERT_EQ(result.status, 0) << result.output;
  ASSERT_EQ(result.attributes.size(), 1u);
  std::string got = test_support::Describe(result.attributes[0]);
  // The arguments stay attached to the record after they have been used, so they are cut off
  // before the comparison.
  got = got.substr(0, got.find(" {"));
  EXPECT_EQ(got, GetParam().expected);
  EXPECT_EQ(needNodes, GetParam().needNodes);
}

// A plain field starts as R4 12.5 with nodata -9999 and cnoNR--, and each case shows what its
// options change. A bare word such as POSITIVE ONLY sets its flag, yes and .true. count as true,
// and an empty value counts as false. OUTFLAG = NO wins over the OUTNODE that follows it and
// clears N and R as well. A quoted argument keeps its leading blank and so matches no option,
// which leaves the length at 12. Of two LEN options the later one holds, giving 6.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadListFieldOptions,
    ::testing::Values(
        OptionCase{"Shape", "F: LEN = 9, DecCnt = 2, NO_DATA = -1, TYPE = INT4", "F I4 9.2 -1 cnoNR--", true},
        OptionCase{"BlanksAroundEquals", "F: LENGTH = 7", "F R4 7.5 -9999 cnoNR--", true},
        OptionCase{"LeadingBlankIsNoOption", "F: \" LENGTH = 7\"", "F R4 12.5 -9999 cnoNR--", true},
        OptionCase{"LowerCaseTypeIsKept", "F: TYPE = i4", "F i4 12.5 -9999 cnoNR--", true},
        OptionCase{"CharType", "F: type = CHAR", "F C  12.5 -9999 cnoNR--", true},
        OptionCase{"Real8Type", "F: Type = REAL8", "F R8 12.5 -9999 cnoNR--", true},
        OptionCase{"Alias", "F: OUT FIELD = SHORT", "F [SHORT] R4 12.5 -9999 cnoNR--", true},
        OptionCase{"BareWords", "F: POSITIVE ONLY, NO NEGATIVES", "F R4 12.5 -9999 cnoNRpz", true},
        OptionCase{"NamedFlags", "F: POSITIVE ONLY = yes, NO NEGATIVES = .true., OUTREACH = F",
                   "F R4 12.5 -9999 cnoN-pz", true},
        OptionCase{"NoOutputClearsNodeAndReach", "F: OUTFLAG = NO, OUTNODE", "F R4 12.5 -9999 cn-----", false},
        OptionCase{"EmptyOutflagIsFalse", "F: OUTFLAG =", "F R4 12.5 -9999 cn-----", false},
        OptionCase{"NodeOutputWithoutNodes", "F: OUTNODE = no", "F R4 12.5 -9999 cno-R--", false},
        OptionCase{"LaterOptionWins", "F: LEN = 5, LEN = 6", "F R4 6.5 -9999 cnoNR--", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ReadListFieldOptions, ARecordWithoutArgumentsKeepsItsKindsFields) {
  bool needNodes = false;
  // F has an argument but no output, while G has node output but no argument. Neither of them
  // therefore asks for nodes.
  const auto result = Read({"ATTRIBUTE LIST:", "F: OUTFLAG = F", "G:", "END:"}, nullptr, &needNodes);
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"F R4 12.5 -9999 cn----- {OUTFLAG = F}", "G R4 12.5 -9999 cnoNR--"}));
  EXPECT_FALSE(needNodes);  // G was not visited by the option pass
}

// ------------------------------------------------------------ completion

TEST(ReadListCompletion, MaximumDownstreamGradientAddsAGradientOnce) {
  // GRADIENT stands before X, so the first list is completed when its block closes and not at the
  // end of the file. Closing the second block finds the gradient already there and adds nothing.
  const auto result = Read({"ATTRIBUTE LIST:", "MAXIMUM DOWNSTREAM GRADIENT:", "END:", "ATTRIBUTE LIST:", "X:", "END:"});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"MAXDWNGRAD R4 12.5 -9999 cnoNR--",
                   "GRADIENT R4 15.6 -9999 cn-NR--", "X R4 12.5 -9999 cnoNR--"}));
  const std::string line = "Maximum downstream gradient based on default gradient length scales";
  // First and last position agree only if the line is not repeated; the check after it makes sure
  // that the line was printed at all.
  EXPECT_EQ(result.output.find(line), result.output.rfind(line));
  EXPECT_NE(result.output.find(line), std::string::npos);
}

TEST(ReadListCompletion, PrecipitationWarningOnlyForARecordWithoutArguments) {
  // A flow line with no precipitation line in the list causes the insertion. The inserted record
  // has no arguments and so names no raster, which brings the warning.
  const auto result = Read({"ATTRIBUTE LIST:", "MEAN ANNUAL FLOW:", "END:"});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("MEAN ANNUAL PRECIP needed for MEAN ANNUAL FLOW, added to attribute list"),
            std::string::npos);
  EXPECT_NE(result.output.find(" WARNING: MEAN ANNUAL PRECIP may need a precip raster"), std::string::npos);
  // The warning leaves the read successful, and status 0 goes with it.
  EXPECT_EQ(result.output.find("ERROR:"), std::string::npos);
}

TEST(ReadListCompletion, AzimuthNeedsBothComponentFields) {
  const Lines base{"ATTRIBUTE LIST:", "SIN_A:", "COS_A:"};
  // Builds a complete block around one azimuth line on a fresh copy of the base. Both component
  // fields are thus always in the list, and only the arguments of that line decide the outcome.
  auto with = [&](const std::string& line) {
    Lines lines = base;
    lines.push_back(line);
    lines.push_back("END:");
    return lines;
  };
  EXPECT_EQ(Read(with("MEAN AZIMUTH: SIN FIELD = SIN_A, COS FIELD = COS_A")).status, 0);
  EXPECT_EXIT(ReadPrintingToStderr(with("MEAN AZIMUTH: SIN FIELD = SIN_A")), ::testing::ExitedWithCode(1),
              "^ Missing SIN or COS FIELD for MEAN AZIMUTH\n PROGRAM ABORTED");
  // NONE in place of a field name has the same effect as leaving the argument out. The order of
  // the two arguments does not matter.
  EXPECT_EXIT(ReadPrintingToStderr(with("MEAN AZIMUTH: COS FIELD = COS_A, SIN FIELD = NONE")),
              ::testing::ExitedWithCode(1), "Missing SIN or COS FIELD for MEAN AZIMUTH");
}

}  // namespace
}  // namespace stormreach
