// The keyword loop of a flow-direction run: one keyword file per case, with
// the lines it must print, whether the run may go on, and the settings and
// values it must leave.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dem/accumulation/accumulation_state.h"
#include "dem/config/flow_run_test_support.h"
#include "dem/dem_type.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

using test_support::FlowRunTest;
using test_support::MakeRasterFiles;
using test_support::MakeShapefile;
using test_support::ReadKeywords;
using Lines = std::vector<std::string>;
using Check = std::function<void(const FlowRunSettingsType&, const FlowRunValues&)>;

// The type is named here before it is defined so that the printing overload below can be declared
// ahead of it. Googletest finds that overload by argument-dependent lookup, because it sits in the
// same namespace as the type; without it a failing parameter would be shown as raw bytes.
struct KeywordCase;
void PrintTo(const KeywordCase& c, std::ostream* os);

// The cases fill this aggregate by position in braces, so the order of the fields is part of the
// format: a field added or moved in the middle shifts the meaning of the entries below. New fields
// belong at the end, with a default.
struct KeywordCase {
  const char* label;
  Lines lines;     // "@" stands for the test's folder followed by "/"
  bool goesOn;     // no error: the run may go on
  // These are substrings rather than whole lines, and other output may stand between them. An
  // empty list therefore makes no claim about what is printed, not even that nothing is.
  Lines messages;  // printed, in this order
  // A case may leave this out, as the default does nothing. It also runs for refused runs, which
  // lets a case state what a bad line left behind in the settings.
  Check check = [](const FlowRunSettingsType&, const FlowRunValues&) {};
};

void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.label; }

// Files the cases name: shapefiles lines, pts, lakes, coast, crossings, ids;
// rasters mask_r, pref, ids_r, relief.
class KeywordCases : public FlowRunTest, public ::testing::WithParamInterface<KeywordCase> {
 protected:
  // The base SetUp goes first, and the files are then made in dir. The names carry no extension
  // here, while the cases write them both ways, such as @lakes and @lakes.shp. A name that a case
  // expects to be missing (nolake, gone, not_there) must not be added to these lists.
  void SetUp() override {
    FlowRunTest::SetUp();
    for (const char* base : {"lines", "pts", "lakes", "coast", "crossings", "ids"}) MakeShapefile(dir, base);
    for (const char* base : {"mask_r", "pref", "ids_r", "relief"}) MakeRasterFiles(dir, base);
    // A heading row alone will do, since the cases test that the table is found under its name and
    // not what it holds. The extension is part of that name: EXCAVATE FILE with @cuts is expected
    // to be refused.
    test_support::WriteFile(dir / "cuts.csv", "X, Y, CUT\n");
  }
  // Both the keyword lines and the expected messages go through here, so a message that quotes a
  // path matches what was written to the keyword file. With the folder /tmp/t, "FILE = @lakes.shp"
  // becomes "FILE = /tmp/t/lakes.shp". The loop variable is a copy because the case itself is
  // const.
  Lines Expand(const Lines& lines) const {
    Lines out;
    for (std::string line : lines) {
      // The search goes on after the mark just replaced, so a line may hold several, as the
      // CHANNEL MASK GRID line does with POINT FILE = @tops.shp and FILE = @mask_r.
      for (size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at + 1)) {
        line.replace(at, 1, dir.path() + "/");
      }
      out.push_back(line);
    }
    return out;
  }
};

// One body serves the whole table: write the expanded lines as a keyword file, run the loop on it,
// then compare the verdict, the printed text, the way the run stopped, and last the settings and
// values. The instantiations below supply the cases by theme.
TEST_P(KeywordCases, ReadAsWritten) {
  const KeywordCase& c = GetParam();
  const auto result = ReadKeywords(dir, Expand(c.lines));
  // This is an expectation and not an assertion, so a wrong verdict still lets the messages be
  // compared, and the printed output is attached to the failure.
  EXPECT_EQ(result.goesOn, c.goesOn) << result.output;
  size_t from = 0;
  for (std::string message : Expand(c.messages)) {
    const size_t at = result.output.find(message, from);
    // The test has to end here when a message is missing, because the next start position would be
    // computed from npos. The case's own check is then not run.
    ASSERT_NE(at, std::string::npos) << "missing: " << message << "\nprinted:\n" << result.output;
    // The next search starts behind this match, which enforces the order of the messages and keeps
    // one printed text from satisfying two entries.
    from = at + message.size();
  }
  // There are two ways to refuse a run. Most bad lines set the error flag and let the loop read
  // on, and the closing line "Error with input file" follows at the end. A few stop at once, with
  // the flag still 0 and no closing line. The comparison ties that line to a refused run whose
  // flag is set, so it must also be absent when the run may go on.
  const bool stoppedAfterLoop = result.output.find("Error with input file") != std::string::npos;
  EXPECT_EQ(stoppedAfterLoop, !c.goesOn && result.errorFlag != 0);
  // The settings are fetched after the run from the shared accessor, while the values come from
  // the result of this one call.
  c.check(FlowRunSettings(), result.values);
}

// The punctuation matters: this form has a semicolon after "Input file", whereas several messages
// that follow kWithSource have a comma there. The two wordings are not interchangeable, so a new
// case must copy the one its keyword prints.
std::string MissingArgument(const std::string& keyword) { return "Input file; missing argument for keyword " + keyword; }
// The text ends in a newline and is joined to the message, so a case that uses it also requires
// the message to stand on the very next line. Messages listed without it leave open whether this
// heading is printed.
const std::string kWithSource = "ERROR: InitFlowDirection in DEM_Module\n";

// The lambda at the end makes the label the test's name, so labels must be unique within an
// instantiation and hold letters and digits without spaces. TwoBadNumbersBothReported shows that
// an unreadable number does not end the loop: the second line is still read and reported, and one
// closing line follows both.
INSTANTIATE_TEST_SUITE_P(
    General, KeywordCases,
    ::testing::Values(
        KeywordCase{"NoKeywordLines", {"# only a comment", ""}, true, {}},
        KeywordCase{"DebugForms",
                    {"debug: T", "debug", "DEBUG: T"},
                    true,
                    {" DEBUG is ON"},
                    [](const FlowRunSettingsType&, const FlowRunValues&) { EXPECT_TRUE(DebugDEM()); }},
        KeywordCase{"DebugOff", {"DEBUG: F"}, true, {}, [](auto&, auto&) { EXPECT_FALSE(DebugDEM()); }},
        KeywordCase{"LastLineWins",
                    {"NO CHANNELS: T", "NO CHANNELS: F", "USE EXISTING FLOW DIRECTIONS:"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, const FlowRunValues& v) {
                      // The second NO CHANNELS line overrides the T of the first, so repeated
                      // lines for a plain switch do not add up.
                      EXPECT_FALSE(v.noChannels);
                      // Nothing follows the colon in this line, and the switch is on: for a
                      // keyword of this kind, naming it is enough.
                      EXPECT_TRUE(s.useExistingFlowDirections);
                    }},
        KeywordCase{"TwoBadNumbersBothReported",
                    {"SLOPE EXPONENT: x", "GRADIENT LENGTH SCALE: y"},
                    false,
                    {"Input file; Error reading SLOPE EXPONENT", "Error reading GRADIENT LENGTH SCALE",
                     "Error with input file"}}),
    [](const auto& info) { return std::string(info.param.label); });

// A line that begins with a keyword of the run but lacks its colon is refused
// with how to write it (the longest keyword it begins with); other lines
// without a keyword, and keywords in other letters, are passed over.
std::string WithoutColon(const std::string& line, const std::string& remedy) {
  // The two lines are matched as one text, so the remedy must directly follow the report. The
  // report quotes the line without its leading blanks but otherwise as written, tab included. The
  // remedy puts a colon and one blank where the separator was: both "NO CHANNELS\tT" and "SLOPE
  // EXPONENT = 2" lose theirs, while a trailing "# upper" is kept.
  return " Keyword without its colon: " + line + "\n Write it as " + remedy + "\n";
}
// LongestKeywordNamed guards keywords that begin with another keyword: matched by the shorter NO
// CHANNELS, the accum_x line would be given a remedy for the wrong setting. NotAKeywordOfTheRun
// guards the other end: DEBUGGING and "LAKES of the valley" start with the letters of DEBUG and
// LAKE, but the word goes on, so they are passed over.
INSTANTIATE_TEST_SUITE_P(
    MissingColon, KeywordCases,
    ::testing::Values(
        KeywordCase{"BareKeyword", {"DEBUG"}, false, {WithoutColon("DEBUG", "DEBUG:"), "Error with input file"}},
        KeywordCase{"EveryLineReported",
                    {"  NO CHANNELS\tT", "SLOPE EXPONENT = 2", "LAKE: @lakes", "LOW GRADIENT UPPER LIMIT 0.3 # upper"},
                    false,
                    {WithoutColon("NO CHANNELS\tT", "NO CHANNELS: T"),
                     WithoutColon("SLOPE EXPONENT = 2", "SLOPE EXPONENT: 2"),
                     WithoutColon("LOW GRADIENT UPPER LIMIT 0.3 # upper", "LOW GRADIENT UPPER LIMIT: 0.3 # upper"),
                     "Error with input file"},
                    [](const FlowRunSettingsType& s, const FlowRunValues& v) {
                      // The refused line is reported but not applied, although it says T and its
                      // meaning is plain.
                      EXPECT_FALSE(v.noChannels);
                      EXPECT_EQ(s.lakeFiles.size(), 1u);  // the lines with colons are still read
                    }},
        KeywordCase{"LongestKeywordNamed",
                    {"NO CHANNELS FLOW ACCUMULATION RASTER accum_x",
                     "MINIMUM THRESHOLD FLOW LENGTH, LOW GRADIENT 50"},
                    false,
                    {WithoutColon("NO CHANNELS FLOW ACCUMULATION RASTER accum_x",
                                  "NO CHANNELS FLOW ACCUMULATION RASTER: accum_x"),
                     WithoutColon("MINIMUM THRESHOLD FLOW LENGTH, LOW GRADIENT 50",
                                  "MINIMUM THRESHOLD FLOW LENGTH, LOW GRADIENT: 50")}},
        KeywordCase{"NotAKeywordOfTheRun",
                    {"debug", "DEBUGGING", "LAKES of the valley", "# USE EXISTING FLOW DIRECTIONS", "Notes = none"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, auto&) { EXPECT_TRUE(s.lakeFiles.empty()); }}),
    [](const auto& info) { return std::string(info.param.label); });

// In SetZeroWithoutRadiusStopsAtOnce the bad SLOPE EXPONENT line is there as a probe. Had the loop
// reached it, the error flag would be set as in TwoBadNumbersBothReported, so the flag of 0 shows
// that reading ended at the first line.
INSTANTIATE_TEST_SUITE_P(
    ZerosAndHoles, KeywordCases,
    ::testing::Values(
        KeywordCase{"SetZeroWithoutRadiusStopsAtOnce",
                    {"SET ZERO TO NODATA:", "SLOPE EXPONENT: x"},
                    false,
                    {kWithSource + " SET ZERO TO NODATA, missing RADIUS argument"},
                    [](auto&, const FlowRunValues& v) { EXPECT_EQ(v.errorFlag, 0); }},
        KeywordCase{"ZeroHandling",
                    {"SET ZERO TO NODATA: 0", "ZERO IS NODATA:", "LOWER ZEROS: no", "SET NEGATIVE VALUES TO ZERO: yes"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, const FlowRunValues& v) {
                      // A radius of 0 is a proper argument. It must be kept apart from a missing
                      // one, which stops the run in the case above.
                      EXPECT_EQ(v.zeroRadius, 0.0f);
                      EXPECT_TRUE(v.zeroIsNodata);
                      // The words no and yes are accepted for switches as well as F and T. With
                      // the next check this covers both directions.
                      EXPECT_FALSE(s.lowerZeros);
                      EXPECT_TRUE(s.negativeToZero);
                    }},
        KeywordCase{"FloodZeroWithBothCoordinates",
                    {"FLOOD ZERO TO NODATA: X = 15.5, Y = 2e1, Z = 3"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, const FlowRunValues& v) {
                      // The unknown option Z = 3 on the same line neither refuses it nor disturbs
                      // the two coordinates.
                      EXPECT_TRUE(s.floodZeroToNodata);
                      EXPECT_EQ(*v.floodZeroX, 15.5);
                      // The line writes 2e1, so this checks that exponent notation is read in
                      // full: stopping at the e would give 2 instead of 20.
                      EXPECT_EQ(*v.floodZeroY, 20.0);
                    }},
        KeywordCase{"FloodZeroNeedsBothCoordinates",
                    {"FLOOD ZERO TO NODATA: X = 15"},
                    false,
                    {"FLOOD ZERO TO NODATA needs both X and Y"}},
        KeywordCase{"FloodZeroBadY", {"FLOOD ZERO TO NODATA: X = 1, Y = north"}, false,
                    {" Error reading Y for SET ZERO TO NODATA"}},
        KeywordCase{"FillHolesDefaultsAndReset",
                    {"FILL DEM HOLES: MAXSIZE = 500, NODATA = -1", "FILL HOLES:"},
                    true,
                    {},
                    [](auto&, const FlowRunValues& v) {
                      // Naming the keyword without an argument turns the filling on. FILL DEM
                      // HOLES and FILL HOLES write the same settings, which is why the second line
                      // can undo the first.
                      EXPECT_TRUE(v.fillHoles);
                      // The earlier line set 500 here and -1 for the nodata value. The bare line
                      // puts both back to their defaults, so each line of this keyword starts
                      // afresh and does not build on the one before.
                      EXPECT_EQ(v.fillMaxSize, 1.0e6f);
                      EXPECT_EQ(v.fillNodata, -9999.0f);
                      EXPECT_EQ(v.fillMinElev, 0.0f);
                    }},
        KeywordCase{"FillHolesFalse", {"FILL DEM HOLES: FALSE, MIN ELEV = 3"}, true, {},
                    [](auto&, const FlowRunValues& v) {
                      // FALSE switches the filling off, yet the rest of the line is still read, as
                      // the minimum elevation of 3 below shows.
                      EXPECT_FALSE(v.fillHoles);
                      EXPECT_EQ(v.fillMinElev, 3.0f);
                    }},
        KeywordCase{"FillHolesBadSize", {"FILL DEM HOLES: MAXSIZE = big"}, false,
                    {kWithSource + " Input file FILL DEM HOLES: cannot read maxSize value"}},
        KeywordCase{"TwoLakes",
                    {"HYDROFLATTEN LAKES: FILE = @lakes.shp, MAX SLOPE = 0.05", "HYDROFLATTEN LAKES: FILE = @lakes"},
                    true,
                    {},
                    [](auto&, const FlowRunValues& v) {
                      // The size is asserted and not merely expected, because the lines below
                      // index into the list and would read past its end if an entry were missing.
                      // The other list checks do the same. The two lines name one shapefile with
                      // and without .shp, and both add an entry.
                      ASSERT_EQ(v.lakeFlattenList.size(), 2u);
                      EXPECT_EQ(v.lakeFlattenList[0].maxSlope, 0.05f);
                      // The second line gives no slope and gets 0, not the 0.05 of the line
                      // before: options belong to their own line.
                      EXPECT_EQ(v.lakeFlattenList[1].maxSlope, 0.0f);
                    }},
        KeywordCase{"LakeMissing", {"HYDROFLATTEN LAKES: FILE = @nolake", "HYDROFLATTEN LAKES:"}, false,
                    {" Cannot find lake shapefile @nolake", MissingArgument("HYDROFLATTEN LAKES")}},
        KeywordCase{"NodataMaskWordsApplyInOrder",
                    {"NODATA MASK: @lakes, OUTSIDE", "NODATA MASK: OUTSIDE, FILE = @mask_r.flt",
                     "NODATA MASK: @mask_r, ELEVATION CUTOFF = 100, INSIDE = no"},
                    true,
                    {},
                    [](auto&, const FlowRunValues& v) {
                      ASSERT_EQ(v.nodataMasks.size(), 3u);
                      // The name @lakes has no extension, so the kind of mask has to be found from
                      // the files present. Only a shapefile was made under that name.
                      EXPECT_TRUE(v.nodataMasks[0].isShapefile);
                      // OUTSIDE stands after the file here and holds. In the next line it stands
                      // before the file and is undone.
                      EXPECT_FALSE(v.nodataMasks[0].inside);
                      EXPECT_FALSE(v.nodataMasks[1].isShapefile);
                      EXPECT_TRUE(v.nodataMasks[1].inside);  // a raster FILE means inside again
                      // This is again a raster, but INSIDE = no comes after its name, so nothing
                      // later on the line turns the mask back.
                      EXPECT_FALSE(v.nodataMasks[2].inside);
                      EXPECT_EQ(v.nodataMasks[2].elevationCutoff, 100.0f);
                    }},
        KeywordCase{"NodataMaskMissing", {"NODATA MASK: @nothing.shp", "NODATA MASK:"}, false,
                    {kWithSource + " Cannot find nodata mask @nothing.shp",
                     kWithSource + " Input file, missing argument for keyword NODATA MASK"}}),
    [](const auto& info) { return std::string(info.param.label); });

// CrossingsWithoutArgumentsGoOn and CrossingFileNamedMustExist form a pair. A crossing keyword
// without an argument prints its message but does not refuse the run, and a bare name that does
// not exist passes at this stage. The same name given through FILE = is looked for and refused.
INSTANTIATE_TEST_SUITE_P(
    ExcavationAndCrossings, KeywordCases,
    ::testing::Values(
        KeywordCase{"TwoExcavationLines",
                    {"EXCAVATE LINE: @lines, RADIUS = 12, DEBUG = T", "LINE EXCAVATE: FILE = @lines.shp, DEBUG = F"},
                    true,
                    {},
                    [](auto&, const FlowRunValues& v) {
                      // The files and radii are parallel lists, matched by index. Both lines must
                      // add to both lists, even when a line gives no radius, or the later entries
                      // would pair up wrongly.
                      ASSERT_EQ(v.lineExcavateFiles.size(), 2u);
                      EXPECT_EQ(v.lineExcavateRadii[0], 12.0f);
                      // A line without RADIUS stores 0 to hold its place, and does not repeat the
                      // 12 of the first line.
                      EXPECT_EQ(v.lineExcavateRadii[1], 0.0f);
                      // One flag serves both lines, and the DEBUG = F of the second does not clear
                      // what the first one set.
                      EXPECT_TRUE(v.lineExcavateDebug);
                    }},
        KeywordCase{"ExcavationLineWithoutFile", {"LINE EXCAVATE: RADIUS = 5"}, false,
                    {kWithSource + " LINE EXCAVATE file not specified"}},
        KeywordCase{"CrossingsWithoutArgumentsGoOn",
                    {"ROAD CROSSING POINTS:", "CROSSING FILE: @not_there, INNER = 20, Ditch = 4, DEBUG = y"},
                    true,
                    {MissingArgument("ROAD CROSSING POINTS")},
                    [](const FlowRunSettingsType& s, auto&) {
                      EXPECT_TRUE(s.useRoadCrossings);
                      EXPECT_EQ(s.roadCrossingInnerRadius, 20.0f);
                      // No line gives an outer radius, so this is the value the run starts with.
                      EXPECT_EQ(s.roadCrossingOuterRadius, 50.0f);
                      // The option is written Ditch, so mixed letters are accepted for this name.
                      // That does not hold for options in general: the FileOptions cases refuse
                      // File and file.
                      EXPECT_EQ(s.roadCrossingDitchRadius, 4.0f);
                      EXPECT_TRUE(s.roadCrossingDebug);
                    }},
        KeywordCase{"CrossingFileNamedMustExist", {"ROAD CROSSING FILE: FILE = @not_there"}, false,
                    {" Cannot find CROSSING POINT SHAPEFILE @not_there"}},
        KeywordCase{"CrossingRadiusKeywords",
                    {"ROAD CROSSING OUTER RADIUS: 70", "ROAD CROSSING INNER RADIUS: wide", "ROAD CROSSING DITCH RADIUS:"},
                    false,
                    {"Input file; Error reading ROAD CROSSING INNER RADIUS", MissingArgument("ROAD CROSSING DITCH RADIUS")},
                    [](const FlowRunSettingsType& s, auto&) {
                      // The unreadable inner radius and the missing ditch radius are on the lines
                      // after this one; good lines are applied even when the run is refused.
                      EXPECT_EQ(s.roadCrossingOuterRadius, 70.0f);
                      // The word "wide" cannot be read as a number, so the starting value of 25
                      // must survive and not be replaced by 0 or a partial result.
                      EXPECT_EQ(s.roadCrossingInnerRadius, 25.0f);
                    }},
        KeywordCase{"ExcavateFileIsTheTableAsNamed", {"EXCAVATE FILE: @cuts.csv"}, true, {},
                    [](const FlowRunSettingsType& s, auto&) {
                      EXPECT_TRUE(s.useExcavateFile);
                      // Only the last 8 characters are compared, the length of "cuts.csv", since
                      // the folder in front differs from run to run. The extension stays on here,
                      // unlike the drain point file further down, which loses its .shp. A name
                      // shorter than 8 characters would make substr throw, which also fails the
                      // test.
                      EXPECT_EQ(s.excavateFile.substr(s.excavateFile.size() - 8), "cuts.csv");
                    }},
        KeywordCase{"ExcavateFileMissing", {"EXCAVATE FILE: @cuts", "EXCAVATE FILE:"}, false,
                    {" Cannot file EXCAVATE FILE @cuts", MissingArgument("EXCAVATE FILE")}}),
    [](const auto& info) { return std::string(info.param.label); });

// In WaterMaskNeedsRadiusAndFile the misspelt PRECLUD matches no option word, so it is taken as
// the file name, and both that and the missing radius are reported. ChannelMaskErrors shows that a
// mask is still added when its file is missing and its radius unreadable: the entry at index 0
// exists and keeps the default radius of 25.
INSTANTIATE_TEST_SUITE_P(
    Masks, KeywordCases,
    ::testing::Values(
        KeywordCase{"WaterMaskWordsInOrder",
                    {"WATER MASK: @lakes, RADIUS = 20, FORCE INITIATION, PRECLUDE, SET TO MINIMUM ELEVATION, "
                     "LOWER ELEV, MINIMUM PATCH SIZE = 150, INCISE TO CENTER"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, const FlowRunValues& v) {
                      EXPECT_TRUE(s.useWaterMask);
                      ASSERT_EQ(v.waterMasks.size(), 1u);
                      const WaterMaskType& m = v.waterMasks[0];
                      // FORCE INITIATION and PRECLUDE stand on one line and both flags end up set;
                      // neither word cancels the other at this stage.
                      EXPECT_TRUE(m.forceInitiation && m.precludeInitiation && m.inciseToCenter);
                      // The line asks for SET TO MINIMUM ELEVATION, but LOWER ELEV and INCISE TO
                      // CENTER come after it and the flag must end false. The order of the words
                      // is what this case tests, so do not rearrange them.
                      EXPECT_FALSE(m.setToMinimum);
                      EXPECT_EQ(*m.minPatchArea, 150.0f);  // cells once the cell size is known
                      EXPECT_EQ(m.bufferRadius, 20.0f);
                    }},
        KeywordCase{"WaterMaskNeedsRadiusAndFile", {"WATERMASK: PRECLUD"}, false,
                    {" MASK RADIUS for WATER MASK is not specified", " Cannot find watermask file PRECLUD"}},
        KeywordCase{"WaterMaskWithoutArguments", {"WATERMASK FILE:"}, false, {MissingArgument("WATERMASK FILE")},
                    [](const FlowRunSettingsType& s, auto&) { EXPECT_FALSE(s.useWaterMask); }},
        KeywordCase{"ChannelMaskDefaults", {"CHANNEL MASK: FILE = @lines, streams_ignored"}, true, {},
                    [](const FlowRunSettingsType& s, auto&) {
                      // The stray word streams_ignored after the file name is neither an option
                      // nor a second file: there is still one mask and no error.
                      ASSERT_EQ(s.channelMasks.size(), 1u);
                      const ChannelMaskType& m = s.channelMasks[0];
                      // The line gives no numbers, so this and the next two checks pin the
                      // defaults. Changing one of them alters the result of runs whose keyword
                      // files leave the option out.
                      EXPECT_EQ(m.digDepth, 2.0f);
                      EXPECT_EQ(m.radius, 25.0f);
                      EXPECT_EQ(m.maxSlope, 0.1f);
                      EXPECT_FALSE(m.init || m.directional || m.selective || m.topPoint);
                    }},
        KeywordCase{"ChannelMaskWordsAndNames",
                    {"CHANNEL MASK FILE: FULL ENFORCE, FILE = @mask_r",
                     "CHANNEL MASK GRID: TOP DIRECTIONAL, INIT, INIT = F, Dig = 3, MAX SLOPE = 0.5, POINT FILE = @tops.shp, "
                     "FILE = @mask_r"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, auto&) {
                      ASSERT_EQ(s.channelMasks.size(), 2u);
                      const ChannelMaskType& a = s.channelMasks[0];
                      // The single phrase FULL ENFORCE turns on four flags, with initiation and
                      // direction implied by it. It stands before FILE, so reading the file name
                      // must not reset them.
                      EXPECT_TRUE(a.fullEnforce && a.initAll && a.init && a.directional);
                      EXPECT_FALSE(a.upstream);
                      const ChannelMaskType& b = s.channelMasks[1];
                      // TOP DIRECTIONAL sets two flags, just as FULL ENFORCE sets several. The
                      // point file @tops.shp named on this line was not made in SetUp, so its
                      // existence is not required when the keyword is read.
                      EXPECT_TRUE(b.topPoint && b.topDirectional);
                      // INIT turns the flag on and INIT = F later on the line turns it off again,
                      // so the last mention counts.
                      EXPECT_FALSE(b.init);
                      EXPECT_EQ(b.digDepth, 3.0f);
                      EXPECT_EQ(b.maxSlope, 0.5f);
                    }},
        KeywordCase{"ChannelMaskErrors", {"CHANNEL MASK: FILE = @none, RADIUS = wide", "CHANNEL MASK SHAPEFILE:"}, false,
                    {kWithSource + " Cannot find channel mask file @none",
                     kWithSource + " Input file; Error reading RADIUS value for channel mask",
                     kWithSource + " Input file, missing argument for keyword CHANNEL MASK SHAPEFILE"},
                    [](const FlowRunSettingsType& s, auto&) { EXPECT_EQ(s.channelMasks.at(0).radius, 25.0f); }}),
    [](const auto& info) { return std::string(info.param.label); });

// ArgumentOneKeywordsNeedTheArgument lists its messages in the order of its lines, and the search
// depends on that: a keyword added in the middle needs its message at the same place. In
// DecayNeedsAllThree two of the three coefficients are given, which is refused instead of filling
// in the third.
INSTANTIATE_TEST_SUITE_P(
    Routing, KeywordCases,
    ::testing::Values(
        KeywordCase{"SelectiveEnforcementBuffer", {"SELECTIVE ENFORCEMENT: BUFFER = 30"}, true, {},
                    [](const FlowRunSettingsType& s, auto&) {
                      // A buffer alone is enough to turn the option on; the raster name stays
                      // empty and is not demanded.
                      EXPECT_TRUE(s.selectiveEnforcement);
                      EXPECT_EQ(s.selectiveBuffer, 30.0);
                      EXPECT_TRUE(s.preferentialFlowRaster.empty());
                    }},
        KeywordCase{"SelectiveEnforcementBadBufferIsReported", {"SELECTIVE ENFORCEMENT: @pref, BUFFER = x"}, false,
                    {" Error reading BUFFER for SELECTIVE ENFORCEMENT", "Error with input file"},
                    [](auto&, const FlowRunValues& v) { EXPECT_EQ(v.errorFlag, -1); }},
        KeywordCase{"PreferentialFlowRaster", {"PREFERENTIAL FLOW RASTER: @pref.flt"}, true, {},
                    [](const FlowRunSettingsType& s, auto&) { EXPECT_TRUE(s.usePreferentialFlow); }},
        KeywordCase{"ArgumentOneKeywordsNeedTheArgument",
                    {"PREFERENTIAL FLOW RASTER:", "NO CHANNELS FLOW ACCUMULATION RASTER:", "CURVATURE LENGTH SCALE:",
                     "PLAN CURVATURE LENGTH SCALE:", "GRADIENT LENGTH SCALE:", "OUTPUT GRADIENT RASTER:",
                     "OUTPUT PLAN CURVATURE RASTER:", "OUTPUT FLOW ACCUMULATION RASTER:", "OUTPUT BCONTOUR RASTER:",
                     "CLOSED DEPRESSION DRAIN POINT FILE:"},
                    false,
                    {MissingArgument("PREFERENTIAL FLOW RASTER"), MissingArgument("NO CHANNELS FLOW ACCUMULATION RASTER"),
                     MissingArgument("CURVATURE LENGTH SCALE"), MissingArgument("PLAN CURVATURE LENGTH SCALE"),
                     MissingArgument("GRADIENT LENGTH SCALE"), MissingArgument("OUTPUT GRADIENT RASTER"),
                     MissingArgument("OUTPUT PLAN CURVATURE RASTER"), MissingArgument("OUTPUT FLOW ACCUMULATION RASTER"),
                     MissingArgument("OUTPUT BCONTOUR RASTER"), MissingArgument("CLOSED DEPRESSION DRAIN POINT FILE")}},
        KeywordCase{"NdviAndSpecificArea", {"NDVI RASTER:", "USE SPECIFIC CONTRIBUTING AREA: no"}, true, {},
                    [](const FlowRunSettingsType& s, auto&) {
                      EXPECT_TRUE(s.useNdvi);
                      // The bare keyword is accepted and leaves the name empty. This differs from
                      // a line that has arguments but no recognised file option: "NDVI RASTER:
                      // file = @pref" is refused further down.
                      EXPECT_TRUE(s.ndviFile.empty());
                      EXPECT_FALSE(s.useSpecificArea);
                    }},
        KeywordCase{"D8CoefficientsStartFromZero",
                    {"D8 COEFFICIENTS: SLOPE = 2, ASPECT = 1", "D8 COEFFICIENTS: PLAN = 1, CURV = 5",
                     "D8 LENGTH SCALES: PLAN = 60, ASPECT = x"},
                    false,
                    {" Error reading D8 LENGTH SCALES for ASPECT"},
                    [](const FlowRunSettingsType& s, auto&) {
                      // The first line set SLOPE to 2 and ASPECT to 1. The second starts again
                      // from five zeros, so just its PLAN = 1 remains, at index 1. Its CURV = 5
                      // matches no coefficient name and leaves no trace.
                      EXPECT_EQ(s.d8Coef, (std::array<float, 5>{0.0f, 1.0f, 0.0f, 0.0f, 0.0f}));
                      EXPECT_EQ(s.d8PlanLength, 60.0f);
                      // The half length is derived when the line is read, here 60 / 2 = 30. The
                      // full and half values must be changed together.
                      EXPECT_EQ(s.d8PlanHalfLength, 30.0f);
                      // ASPECT = x is unreadable, so its half length stays 0 while the PLAN value
                      // from the same line is kept.
                      EXPECT_EQ(s.d8AspectHalfLength, 0.0f);
                    }},
        KeywordCase{"DecayNeedsAllThree", {"DECAY: CONDUCTIVITY = 0.5, DURATION = 24"}, false,
                    {" DECAY - need to specify all three coefficients"}},
        KeywordCase{"SmoothedAspectAndLengthScales",
                    {"USE SMOOTHED ASPECT: LENGTH SCALE = 15", "PLAN CURVATURE LENGTH SCALE: 40", "GRADIENT LENGTH SCALE: L = 20"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, auto&) {
                      EXPECT_FALSE(s.dinfOnly);
                      EXPECT_EQ(s.smoothLength, 15.0f);
                      // The longer keyword PLAN CURVATURE LENGTH SCALE writes this same setting,
                      // so it has to be recognised although the name CURVATURE LENGTH SCALE is
                      // contained in it.
                      EXPECT_EQ(s.curvatureLength, 40.0f);
                      // The value is written "L = 20", so the number is also found behind a name
                      // and an equals sign, not just directly after the colon.
                      EXPECT_EQ(s.gradientLength, 20.0f);
                    }}),
    [](const auto& info) { return std::string(info.param.label); });

// CriteriaNeedAnIdSource expects the keyword spelt INTITIATION in the message. The texts are
// compared letter by letter, so the message and the case can only be changed together.
INSTANTIATE_TEST_SUITE_P(
    Initiation, KeywordCases,
    ::testing::Values(
        KeywordCase{"ThresholdMissingArgumentWithSource", {"AREA SLOPE THRESHOLD LOW GRADIENT:"}, false,
                    {kWithSource + " Input file, missing argument for keyword AREA SLOPE THRESHOLD LOW GRADIENT"}},
        KeywordCase{"FlowLengths",
                    {"MINIMUM THRESHOLD FLOW LENGTH: 50", "MINIMUM THRESHOLD FLOW LENGTH, HIGH GRADIENT: 100",
                     "MINIMUM THRESHOLD FLOW LENGTH, LOW GRADIENT: short"},
                    true,  // the low-gradient form's failure is left to the check after the loop
                    {"Input file; Error reading MINIMUM THRESHOLD FLOW LENGTH"},
                    [](const FlowRunSettingsType& s, auto&) {
                      // This 50 comes from the general keyword on the first line. The low-gradient
                      // line holds "short", which cannot be read, and must leave that value in
                      // place.
                      EXPECT_EQ(s.minLengthLow, 50.0f);
                      // The high-gradient line comes after the general one and replaces its 50
                      // with 100.
                      EXPECT_EQ(s.minLengthHigh, 100.0f);
                    }},
        KeywordCase{"CriteriaNeedAnIdSource", {"INITIATION CRITERIA: CSV FILE = crit"}, false,
                    {" Missing required file for INTITIATION CRITERIA"}},
        KeywordCase{"CriteriaWithShapefile", {"INITIATION CRITERIA: ID SHAPEFILE = @ids, CSV FILE = crit.csv"}, true, {},
                    [](const FlowRunSettingsType& s, auto&) {
                      EXPECT_TRUE(s.useCriteriaTable);
                      // The line names crit.csv, and the setting holds the name without its
                      // extension. Code that opens the table has to take that into account.
                      EXPECT_EQ(s.criteriaCsvFile, "crit");
                      EXPECT_TRUE(s.criteriaIdField.empty());
                    }},
        KeywordCase{"BufferAndRelief",
                    {"INITIATION POINT BUFFER: INNER = 25, OUTER RADIUS = 60, AREA OVERRIDE = 2000",
                     "DEV THRESHOLD LOW GRADIENT: 3.5, AREA = 20000", "LOCAL RELIEF RASTER: FILE = @relief"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, auto&) {
                      // INNER is written without RADIUS and OUTER with it, so the short and the
                      // long option names are both covered.
                      EXPECT_EQ(s.initBufferInnerRadius, 25.0);
                      EXPECT_EQ(s.initBufferOuterRadius, 60.0);
                      EXPECT_EQ(s.areaOverride, 2000.0f);
                      EXPECT_TRUE(s.useLocalRelief);
                      // The threshold keyword carries two settings: its first argument, 3.5, is
                      // the relief limit, and AREA = 20000 goes to the accumulation limit checked
                      // below.
                      EXPECT_EQ(s.localReliefLow, 3.5f);
                      EXPECT_EQ(s.accumLow, 20000.0f);
                    }},
        KeywordCase{"ReliefRasterMissing", {"LOCAL RELIEF FILE: @gone"}, false,
                    {" Input file, Error: cannot find LOCAL RELIEF RASTER\n   @gone"}},
        KeywordCase{"InitiationPointFiles",
                    {"CHANNEL INITIATION POINT FILE: @pts, RADIUS = 30, ABOVE", "CHANNEL INITIATION POINT FILE: FILE NAME = @pts"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, const FlowRunValues& v) {
                      // The two lines name the same file and still give two entries; duplicates
                      // are not merged, so each entry keeps its own radius and direction.
                      ASSERT_EQ(v.initPointFiles.size(), 2u);
                      EXPECT_EQ(v.initPointFiles[0].radius, 30.0f);
                      EXPECT_TRUE(v.initPointFiles[0].lookAbove);
                      // ABOVE on the first line does not carry over to the second, which starts
                      // with its own defaults.
                      EXPECT_FALSE(v.initPointFiles[1].lookAbove);
                      EXPECT_TRUE(v.needInitMask);
                      EXPECT_FALSE(hasDataI1(s.initMask));  // made once the header is known
                    }},
        KeywordCase{"InitiationAreasAppendEvenWhenMissing",
                    {"NO INITIATION POLYGON FILE: @gone", "INITIATION RASTER: @mask_r", "NO INITIATION RASTER:"},
                    false,
                    {" Input File: Cannot find noinitfile @gone", " Input file: missing arguments for NO INITIATION RASTER"},
                    [](const FlowRunSettingsType& s, auto&) {
                      // The polygon file is missing and the run is refused, but its name has
                      // already been added. The count of 1 also shows that the later line without
                      // an argument adds no blank entry.
                      EXPECT_EQ(s.noInitFiles.size(), 1u);
                      EXPECT_EQ(s.initFiles.size(), 1u);
                    }},
        KeywordCase{"Lakes",
                    {"LAKE: lakes_a, ALLOW INITIATION = no", "LAKE FILE: ALLOW, c", "LAKE POLYGON FILE: PRECLUDE = F, FILE = b"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, auto&) {
                      // These names belong to no files made in SetUp, so their existence is not
                      // tested here. In "ALLOW, c" the option word comes before the name and must
                      // not be mistaken for it.
                      EXPECT_EQ(s.lakeFiles, (Lines{"lakes_a", "c", "b"}));
                      // The list runs parallel to the file names and holds the opposite of ALLOW:
                      // "ALLOW INITIATION = no" gives true, while a plain ALLOW and PRECLUDE = F
                      // both give false.
                      EXPECT_EQ(s.lakePreclude, (std::vector<bool>{true, false, false}));
                    }}),
    [](const auto& info) { return std::string(info.param.label); });

// A keyword that names a file and whose line gives none is refused by name
// when it is read (instead of a blank name failing a later step); an option
// name in other letters is named as the likely slip.
INSTANTIATE_TEST_SUITE_P(
    FileOptions, KeywordCases,
    ::testing::Values(
        KeywordCase{"LakeFlatteningOptionInSmallLetters", {"HYDROFLATTEN LAKES: file = @lakes, MAX SLOPE = 0.1"}, false,
                    {" Input file: missing file option FILE for keyword HYDROFLATTEN LAKES\n"
                     " Option names are matched in capitals: file is not FILE\n"}},
        KeywordCase{"LakeOptionInMixedLetters", {"LAKE: File = @lakes, ALLOW"}, false,
                    {" Input file: missing file option FILE for keyword LAKE\n"
                     " Option names are matched in capitals: File is not FILE\n"}},
        KeywordCase{"WaterMaskOptionInSmallLetters", {"WATER MASK: file = @lakes, RADIUS = 5"}, false,
                    {" Input file: missing file option FILE for keyword WATER MASK\n"
                     " Option names are matched in capitals: file is not FILE\n"}},
        KeywordCase{"InitiationPointsOptionInMixedLetters", {"CHANNEL INITIATION POINT FILE: File Name = @pts, RADIUS = 5"},
                    false,
                    {" Input file: missing file option FILE for keyword CHANNEL INITIATION POINT FILE\n"
                     " Option names are matched in capitals: File Name is not FILE NAME\n"}},
        KeywordCase{"CrossingsOptionInSmallLetters", {"ROAD CROSSING FILE: shapefile = @crossings"}, false,
                    {" Input file: missing file option FILE for keyword ROAD CROSSING FILE\n"
                     " Option names are matched in capitals: shapefile is not SHAPEFILE\n"}},
        KeywordCase{"NdviOptionInSmallLetters", {"NDVI RASTER: file = @pref"}, false,
                    {" Input file: missing file option FILE for keyword NDVI RASTER\n"}},
        KeywordCase{"NodataMaskWithoutFile", {"NODATA MASK: OUTSIDE, ELEVATION CUTOFF = 5"}, false,
                    {" Input file: missing file option FILE for keyword NODATA MASK\n Error with input file"}},
        KeywordCase{"ChannelMaskWithoutFile", {"CHANNEL MASK: DIG = 3"}, false,
                    {" Input file: missing file option FILE for keyword CHANNEL MASK\n Error with input file"}}),
    [](const auto& info) { return std::string(info.param.label); });

// CoastlineWithoutArguments reports twice, and the second message ends in a line with a single
// blank because the name printed there is empty. CoastlineBadMinElevStopsAtOnce uses the same
// probe as the zero-radius case: the bad exponent behind it must not set the error flag.
INSTANTIATE_TEST_SUITE_P(
    CoastAndOutputs, KeywordCases,
    ::testing::Values(
        KeywordCase{"CoastlineWithoutArguments", {"COASTLINE FILE:"}, false,
                    {" FILE not specified for COASTLINE", " Cannot find COASTLINE FILE\n \n"}},
        KeywordCase{"CoastlineBadMinElevStopsAtOnce", {"COASTLINE FILE: @coast, MIN ELEV = abc", "SLOPE EXPONENT: x"},
                    false, {" Error reading MIN ELEV for COASTLINE FILE"},
                    [](auto&, const FlowRunValues& v) { EXPECT_EQ(v.errorFlag, 0); }},
        KeywordCase{"Coastline", {"COASTLINE FILE: FILE = @coast.shp, MINIMUM ELEVATION = -2"}, true, {},
                    [](const FlowRunSettingsType& s, const FlowRunValues& v) {
                      EXPECT_FALSE(s.coastlineFile.empty());
                      // A limit below zero is valid for a coast, so the minus sign has to be read
                      // and not refused.
                      EXPECT_EQ(*v.coastMinElev, -2.0f);
                    }},
        KeywordCase{"CutSizeNamesAreExact", {"CORVEX EXCAVATE: length = 20, Depth = 3"}, true, {},
                    [](const FlowRunSettingsType& s, auto&) {
                      // The option is written "length" in small letters and matches nothing, so
                      // the setting stays 0 and no error is raised. Depth, beside it, is
                      // recognised.
                      EXPECT_EQ(s.cutLength, 0.0f);
                      EXPECT_EQ(s.cutDepth, 3.0f);
                    }},
        KeywordCase{"OutputsAndDrains",
                    {"OUTPUT INTERMEDIATE WATER MASK RASTERS: no", "CLOSED DEPRESSION DRAIN POINT FILE: @pts.shp"},
                    true,
                    {},
                    [](const FlowRunSettingsType& s, auto&) {
                      // The keyword itself switches the output on; the "no" behind it does not
                      // switch it off.
                      EXPECT_TRUE(s.outputWaterMaskRasters);
                      EXPECT_EQ(s.drainPointFile.substr(s.drainPointFile.size() - 3), "pts");
                    }}),
    [](const auto& info) { return std::string(info.param.label); });

// Numbers are finite, in integer, decimal or exponent notation, and fit
// their setting; a value longer than an argument may be is refused, never
// taken cut.
INSTANTIATE_TEST_SUITE_P(
    Refusals, KeywordCases,
    ::testing::Values(
        KeywordCase{"ThresholdNotFinite", {"SLOPE EXPONENT: nan"}, false,
                    {kWithSource + " Input file; Error reading SLOPE EXPONENT"}},
        KeywordCase{"FlowLengthNotFinite", {"MINIMUM THRESHOLD FLOW LENGTH: NaN"}, false,
                    {kWithSource + " Input file; Error reading MINIMUM THRESHOLD FLOW LENGTH"},
                    [](const FlowRunSettingsType& s, auto&) { EXPECT_EQ(s.minLengthHigh, -1.0f); }},
        KeywordCase{"BufferRadiusInfinite", {"INITIATION POINT BUFFER: INNER = inf, OUTER = 30"}, false,
                    {kWithSource + " Input file: Error reading INITIATION POINT BUFFER, INNER RADIUS"}},
        KeywordCase{"BufferRadiusBeyondAnyReal", {"INITIATION POINT BUFFER: OUTER RADIUS = 1e309"}, false,
                    {kWithSource + " Input file: Error reading INITIATION POINT BUFFER, OUTER RADIUS"}},
        KeywordCase{"PointRadiusInfinite", {"CHANNEL INITIATION POINT FILE: @pts, RADIUS = -infinity"}, false,
                    {" Input file: error reading RADIUS for CHANNEL INITIATION POINT FILE\n"},
                    [](auto&, const FlowRunValues& v) {
                      // The point file is still entered although its radius is refused, so the
                      // entry exists and can be examined.
                      ASSERT_EQ(v.initPointFiles.size(), 1u);
                      // The text "-infinity" must leave the starting value of 0 behind, not a
                      // negative or infinite radius that later distance tests would take up.
                      EXPECT_EQ(v.initPointFiles[0].radius, 0.0f);
                    }},
        KeywordCase{"PointRadiusBeyondFourBytes", {"CHANNEL INITIATION POINT FILE: @pts, RADIUS = 1e39"}, false,
                    {" Input file: error reading RADIUS for CHANNEL INITIATION POINT FILE\n"}},
        KeywordCase{"ZeroRadiusNotFinite", {"SET ZERO TO NODATA: inf"}, false,
                    {kWithSource + " Error reading ZERO RADIUS"}},
        KeywordCase{"CoordinateNotFinite", {"FLOOD ZERO TO NODATA: X = nan, Y = 5"}, false,
                    {" Error reading X for SET ZERO TO NODATA\n"}},
        KeywordCase{"NameLongerThanAnArgument", {"CHANNEL MASK: FILE = @lines" + std::string(300, 'x')}, false,
                    {" Value of CHANNEL MASK longer than 256 characters\n", "Error with input file"},
                    [](const FlowRunSettingsType& s, auto&) { EXPECT_TRUE(s.channelMasks.empty()); }}),
    [](const auto& info) { return std::string(info.param.label); });

// Here the first 256 characters of the value name an existing raster: the
// line is refused rather than read under that other name.
TEST_F(FlowRunTest, ANameCutToFitIsNotOpened) {
  // The name is padded to 256 characters in all, folder and separator included: a prefix of 20
  // characters gets 236 times the letter r. The temporary folder's path must be shorter than 256,
  // as the subtraction is unsigned and would wrap round.
  const std::string name = dir / std::string(256 - (dir / "").size(), 'r');
  // This guards the setup: at any other length the cut would not fall exactly at the end of the
  // existing raster's name, and the test would pass without proving anything.
  ASSERT_EQ(name.size(), 256u);
  // The helper takes the folder and the base name separately, so the prefix is taken off again.
  test_support::MakeRasterFiles(dir, name.substr((dir / "").size()));
  // The value is 262 characters long, the 256 of the existing raster plus the 6 of "_other". Cut
  // at 256 it would open that raster without an error, which is why refusing by length has to come
  // before looking for the file.
  const auto result = ReadKeywords(dir, {"LOCAL RELIEF RASTER: " + name + "_other"});
  EXPECT_FALSE(result.goesOn);
  EXPECT_NE(result.output.find(" Value of LOCAL RELIEF RASTER longer than 256 characters\n"), std::string::npos)
      << result.output;
  // Neither the full name nor its first 256 characters may be left in the setting.
  EXPECT_EQ(FlowRunSettings().localReliefFile, "");
}

TEST_F(FlowRunTest, AMissingKeywordFileIsReportedWithItsName) {
  DEM_type dem;
  FlowRunValues values;
  ::testing::internal::CaptureStdout();
  // The name is passed with two trailing blanks, and the message below is expected without them,
  // so they are trimmed before the name is used in the report. The loop is called directly here
  // because the helper ReadKeywords is given lines and not the name of an absent file.
  EXPECT_FALSE(ReadFlowRunKeywords(dem, dir / "absent.txt  ", 0, values));
  const std::string output = ::testing::internal::GetCapturedStdout();
  // The division sign binds tighter than the plus, so the folder is first joined with
  // "absent.txt\n" and the result then added to the message. The newline right after the name is
  // what proves that the blanks are gone.
  EXPECT_NE(output.find("ERROR: InitFlowDirection in DEM_Module\n NewInputFile failed for " + dir / "absent.txt\n"),
            std::string::npos)
      << output;
  // The failure is passed on in two ways, by the return value and by the status of the object, and
  // callers may look at either.
  EXPECT_EQ(dem.status, -1);
}

TEST_F(FlowRunTest, NothingOfOneRunCarriesIntoTheNextWhileEntrySettingsTakeTheirRunStartValues) {
  test_support::MakeShapefile(dir, "lines");
  // This first run moves a range of settings away from their starting values: a list, optional
  // coordinates, a number and switches in both directions. Its result is not needed; what matters
  // is what it could leave behind.
  ReadKeywords(dir, {"CHANNEL MASK: FILE = " + dir / "lines", "FLOOD ZERO TO NODATA: X = 1, Y = 2",
                     "USE SPECIFIC DRAINAGE AREA: F", "LAKE: a", "ROAD CROSSING INNER RADIUS: 9", "LOWER ZEROS:"});
  // The channel mask line is repeated on purpose. Lists are appended to, so without a reset
  // between the runs the second would hold two masks.
  const auto second = ReadKeywords(dir, {"CHANNEL MASK: FILE = " + dir / "lines"});
  ASSERT_TRUE(second.goesOn);
  EXPECT_EQ(s.channelMasks.size(), 1u);
  EXPECT_TRUE(s.lakeFiles.empty());
  EXPECT_FALSE(s.floodZeroToNodata);
  // The coordinates must be absent again, not merely 0, since 0 could be a real coordinate.
  EXPECT_FALSE(second.values.floodZeroX.has_value());
  // The first run set 9, and 25 is the value a run starts with. Clearing the setting to 0 would be
  // wrong, as a reset here means going back to the defaults.
  EXPECT_EQ(s.roadCrossingInnerRadius, 25.0f);
  // This switch starts as true and the one below as false, so a reset that turned all switches off
  // would fail here.
  EXPECT_TRUE(s.useSpecificArea);
  EXPECT_FALSE(s.lowerZeros);
}

// The one exception: the routing shares an accumulation call set are no run
// settings, and a later keyword run leaves them as they are.
TEST_F(FlowRunTest, TheAccumulationSharesOutliveAKeywordRun) {
  // Both shares are set before the run, to values that the checks at the end can recognise.
  AccumulationState().minShare = 0.1;
  AccumulationState().planThreshold = 0.2f;
  const auto run = ReadKeywords(dir, test_support::Uniform());
  // The shares are copied out so that the state can be reset before the first assertion. If the
  // assertion came first, a failed run would leave the test early and hand the changed shares to
  // the tests after it.
  const double minShare = AccumulationState().minShare;
  const float planThreshold = AccumulationState().planThreshold;
  ResetAccumulationState();
  ASSERT_TRUE(run.goesOn) << run.output;
  EXPECT_EQ(minShare, 0.1);
  EXPECT_EQ(planThreshold, 0.2f);
}

// Output names that the extension rule leaves empty or as a folder: each
// output would be written nowhere, without a word, or as hidden files in the
// folder ("sub/..flt"). Each is refused, naming the keyword and the name; a
// dot three characters from the end with a separator after it ("./xt")
// starts no extension, so that name is taken as it stands.
INSTANTIATE_TEST_SUITE_P(
    OutputNames, KeywordCases,
    ::testing::Values(
        KeywordCase{"OutputRasterNamesAFolder",
                    {"OUTPUT GRADIENT RASTER: @", "OUTPUT PLAN CURVATURE RASTER: @sub/.flt",
                     "OUTPUT BCONTOUR RASTER: @sub/..flt", "OUTPUT FLOW ACCUMULATION RASTER: FILE = .flt"},
                    false,
                    {" Error reading OUTPUT GRADIENT RASTER: Not a file name (empty, a folder or holding a NUL byte): @\n",
                     " Error reading OUTPUT PLAN CURVATURE RASTER: Not a file name (empty, a folder or holding a NUL byte): @sub/.flt\n",
                     " Error reading OUTPUT BCONTOUR RASTER: Not a file name (empty, a folder or holding a NUL byte): @sub/..flt\n",
                     " Error reading OUTPUT FLOW ACCUMULATION RASTER: Not a file name (empty, a folder or holding a NUL byte): .flt\n",
                     "Error with input file"}},
        KeywordCase{"PointFileNamesAFolder", {"CHANNEL MASK: FILE = @lines, POINT FILE = @sub/"}, false,
                    {kWithSource + " Error reading CHANNEL MASK POINT FILE: Not a file name (empty, a folder or holding a NUL byte): @sub/\n"},
                    [](const FlowRunSettingsType&, const FlowRunValues& v) { EXPECT_EQ(v.errorFlag, -1); }},
        KeywordCase{"DottedNamesWithoutExtension",
                    {"OUTPUT GRADIENT RASTER: ./xt", "OUTPUT PLAN CURVATURE RASTER: @sub/../pt",
                     "CHANNEL MASK: FILE = @lines, POINT FILE = ./pt"},
                    true, {},
                    [](const FlowRunSettingsType& s, auto&) {
                      // In "./pt" three characters follow the dot, the length of an extension.
                      // Cutting there would leave an empty name and refuse the line, so the
                      // separator behind the dot has to be noticed.
                      EXPECT_EQ(s.channelMasks.at(0).pointFile, "./pt");
                    }}),
    [](const auto& info) { return std::string(info.param.label); });

// A channel-mask shapefile without a line is said to be empty when the
// keyword is read (it used to surface as a grid and shapefile that do not overlap).
TEST_F(FlowRunTest, AnEmptyChannelMaskShapefileIsSaidToBeEmpty) {
  LineVectorType none;
  none.numRecords = 0;
  // The segments are present but hold nothing, so what gets written is a shapefile with no lines,
  // not an object without data.
  none.segment.emplace();
  none.WriteShapefile(dir / "no_streams");
  ASSERT_EQ(none.status, 0);
  // Reading the count back makes sure that the file exists and is truly empty. Otherwise the
  // refusal below could come from a missing or broken file.
  ASSERT_EQ(NumRecordsInShapefile(dir / "no_streams"), 0);
  const auto r = ReadKeywords(dir, {"CHANNEL MASK: FILE = " + dir / "no_streams"});
  EXPECT_FALSE(r.goesOn);
  // The message has to name the file and give the reason, because a bare refusal would not tell an
  // empty shapefile from one that cannot be found.
  EXPECT_NE(r.output.find("Channel mask shapefile " + dir / "no_streams" + " is empty: it holds no lines"),
            std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace stormreach
