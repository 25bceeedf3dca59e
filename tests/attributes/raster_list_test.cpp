// The RASTER LIST block: entries, their options, categories and the records
// they add.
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

// Reads RASTER LIST blocks and checks both results: the entries stored in the rasters vector and
// the attribute records those entries add. The two are tied together by one-based indices, so the
// tests compare an entry's attributeIndex with the position of its record. The fixture writes two
// empty rasters before each test and holds the vector and node flag that Read fills. Later tests
// cover placement around other blocks, a parameterized table of failures, and the rule that a
// filled vector refuses another block.
class RasterListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"precip", "landuse"}) {
      test_support::WriteFile(folder / (std::string(name) + ".flt"), "");
      test_support::WriteFile(folder / (std::string(name) + ".hdr"), "");
    }
  }
  // Does not add an extension, so callers can try a name both with and without ".flt".
  std::string Raster(const std::string& name) const { return folder / name; }

  test_support::TempFolder folder;
  std::vector<RasterListType> rasters;
  bool needNodes = false;
};

TEST_F(RasterListTest, AnEntryTakesItsOptionsFromTheFileLineAndTheLinesAfterIt) {
  // A line with nothing before its colon carries on the options of the entry above it. The line
  // with an unknown keyword is skipped, so its LEN = 3 must not replace the 9 set earlier.
  const auto result = Read({"RASTER LIST:", "FILE: " + Raster("precip.flt") + ", FIELDNAME = PPT, DOWNSTREAM MEAN",
                            "   : BUFFER = 30, LEN = 9, NODATA = -1, CATEGORICAL, RIGHT",
                            "   : MAX GAP = 2.5, LAMBDA = 0.25, TABLE NAME = t.csv, ATTRIBUTE NAME = A",
                            "   : EXCLUDE, GREATER THAN ZERO, DO NODES, PER AREA, RASTERTABLE",
                            "UNKNOWN KEYWORD: LEN = 3", "END LIST:"},
                           &rasters, &needNodes);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(needNodes);
  // LEN changes only the part before the point, so 12.5 becomes 9.5; the decimal count keeps its
  // default of 5.
  EXPECT_EQ(DescribeAll(result.attributes), (Lines{"PPT R4 9.5 -1 cnoNR--"}));
  ASSERT_EQ(rasters.size(), 1u);
  const RasterListType& e = rasters[0];
  // The ".flt" ending is dropped before the name is stored.
  EXPECT_EQ(e.file, Raster("precip"));
  EXPECT_EQ(e.fieldName, "PPT");
  EXPECT_EQ(e.attributeIndex, (std::vector<int32_t>{1}));
  // One option sets three flags, and it also switches off contributing, which otherwise stays on.
  EXPECT_TRUE(e.downstream && e.downstreamMean && e.mean);
  EXPECT_FALSE(e.contributing);
  EXPECT_FLOAT_EQ(e.bufferWidth, 30.0f);
  EXPECT_FLOAT_EQ(e.nodata, -1.0f);
  // RIGHT does not clear both: the two flags are expected to be set together.
  EXPECT_TRUE(e.categorical && e.right && e.both && !e.left);
  EXPECT_DOUBLE_EQ(e.maxGap, 2.5);
  EXPECT_DOUBLE_EQ(e.lambda, 0.25);
  EXPECT_EQ(e.tableName, "t.csv");
  EXPECT_EQ(e.attributeName, "A");
  EXPECT_TRUE(e.rasterTable && e.excludeChannels && e.greaterThanZero && e.doNodes && e.perArea);
  // MAX GAP begins with the letters of MAX; a loose search for that word would switch this flag
  // on.
  EXPECT_FALSE(e.maximum);
}

// One bare option word and the four flags the entry should hold after it is read.
struct BareWordCase {
  const char* word;
  bool contributing, downstream, maximum, mean;
};

TEST_F(RasterListTest, OnlyTheFirstMatchingBareWordTestApplies) {
  // The longer words show the order of the tests. DOWNSTREAM MAX sets downstream but not maximum,
  // because the search stops at the first match. LOCAL alone clears contributing, while LOCAL
  // CONTRIBUTING AREA leaves it on. PROPORTION sets mean, and MAXIMUM keeps contributing beside
  // it.
  for (const BareWordCase& c : {BareWordCase{"LOCAL CONTRIBUTING AREA", true, false, false, false},
                                BareWordCase{"DOWNSTREAM MAX", false, true, false, false},
                                BareWordCase{"LOCAL", false, false, false, false},
                                BareWordCase{"PROPORTION", true, false, false, true},
                                BareWordCase{"MAXIMUM", true, false, true, false}}) {
    // The vector outlives the loop pass, so without this the entry read from position 0 would be
    // the one of the previous case.
    rasters.clear();
    const auto result = Read({"RASTERS:", "FILE: " + Raster("precip") + ", OUT FIELD = P, " + c.word, "END LIST:"},
                             &rasters);
    ASSERT_EQ(result.status, 0) << c.word << result.output;
    const RasterListType& e = rasters.at(0);
    EXPECT_EQ(e.contributing, c.contributing) << c.word;
    EXPECT_EQ(e.downstream, c.downstream) << c.word;
    EXPECT_EQ(e.maximum, c.maximum) << c.word;
    EXPECT_EQ(e.mean, c.mean) << c.word;
  }
}

TEST_F(RasterListTest, CategoriesWithoutACountRunToTheirEndLine) {
  // A category may be written as a value and a name or with VALUE and FIELD NAME options, and the
  // keywords match in any letter case. The lake mask is named only after the block has ended, so
  // LAKE RESET cannot be settled until the whole input has been read.
  const auto result = Read({"Raster List:", "FILE: " + Raster("landuse"), "CAT LIST:",
                            "4, FOREST COVER", "VALUE = 7, FIELD NAME = URBAN, LEN = 6, deccnt = 1",
                            "9, WATER, LAKE RESET = yes, NODATA = 0", "END CAT LIST:", "END RASTER LIST:",
                            "LAKE MASK: lakes.flt"},
                           &rasters);
  ASSERT_EQ(result.status, 0) << result.output;
  // FOREST COVER is cut at the blank and gives FOREST. LEN = 6 with deccnt = 1 gives 6.1, and
  // NODATA = 0 stays with WATER alone. LAKE comes last, added because of LAKE RESET.
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"FOREST R4 12.5 -9999 cnoNR--", "URBAN R4 6.1 -9999 cnoNR--", "WATER R4 12.5 0 cnoNR--",
                   "LAKE R4 12.5 -9999 cn----- {FILE = lakes}"}));
  const RasterListType& e = rasters.at(0);
  EXPECT_EQ(e.numCategories, 3);
  EXPECT_EQ(e.categoryValues, (std::vector<int32_t>{4, 7, 9}));
  EXPECT_EQ(e.attributeIndex, (std::vector<int32_t>{1, 2, 3}));
  // The option stood on a single category line but applies to the whole entry.
  EXPECT_TRUE(e.lakeReset);
}

TEST_F(RasterListTest, CountedCategoriesMaxValueIncludeAreaAndSeveralEntries) {
  const auto result = Read({"LAKE FILE: lakes", "RASTER LIST:", "FILE: " + Raster("landuse"), "CAT LIST: 2",
                            "1, A", "2, B", "END CAT LIST:", "MAX VALUE: FIELD = LU_MAX",
                            "INCLUDE AREA: OUT FIELD = LU_AREA, len = 8, DecCnt = 2, No Data = -5",
                            "FILE: " + Raster("precip") + ", LAKE RESET, ADD CHANNEL WIDTH",
                            "OUTPUT FIELD: PPT", "FILE: *precip_*.flt, FIELDNAME = WILD, LAKE RESET",
                            "END LIST:"},
                           &rasters, &needNodes);
  ASSERT_EQ(result.status, 0) << result.output;
  // An entry's extra records come before those of the next entry: WIDTH from ADD CHANNEL WIDTH and
  // LAKE from LAKE RESET follow PPT. WILD asks for LAKE RESET too, but LAKE is already present and
  // is not added again.
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"A R4 12.5 -9999 cnoNR--", "B R4 12.5 -9999 cnoNR--", "LU_MAX R4 12.5 -9999 cnoNR--",
                   "LU_AREA R4 8.2 -5 cnoNR--", "PPT R4 12.5 -9999 cnoNR--", "WIDTH R4 12.5 -9999 cn-NR--",
                   "LAKE R4 12.5 -9999 cn----- {FILE = lakes}", "WILD R4 12.5 -9999 cnoNR--"}));
  ASSERT_EQ(rasters.size(), 3u);
  // A and B take positions 1 and 2, so the MAX VALUE record is 3 and the INCLUDE AREA record is 4.
  // PPT of the next entry is therefore 5.
  EXPECT_EQ(rasters[0].maxValueIndex, 3);
  EXPECT_TRUE(rasters[0].maximum);
  EXPECT_EQ(rasters[0].includeAreaIndex, 4);
  EXPECT_EQ(rasters[1].attributeIndex, (std::vector<int32_t>{5}));
  // No file of this name exists, yet the entry is accepted; a plain name would be refused with
  // "Cannot find flt raster".
  EXPECT_EQ(rasters[2].file, "*precip_*");  // "*" is part of the name, never expanded
  // No entry asks for DO NODES here, and the flag is still expected to be set.
  EXPECT_TRUE(needNodes);
}

TEST_F(RasterListTest, BlocksAfterTheAttributeListAreReadAndAnEmptyBlockChangesNothing) {
  const auto empty = Read({"RASTER LIST:", "END LIST:"}, &rasters, &needNodes);
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(rasters.empty());
  EXPECT_FALSE(needNodes);
  const auto result = Read({"ATTRIBUTE LIST:", "X:", "END:", "RASTER LIST:",
                            "FILE: " + Raster("precip") + ", FIELDNAME = PPT", "END LIST:"},
                           &rasters);
  EXPECT_EQ(test_support::Names(result.attributes), (Lines{"X", "PPT"}));
  // X holds position 1, so the index counts all attribute records and not just those made by
  // rasters.
  EXPECT_EQ(rasters.at(0).attributeIndex, (std::vector<int32_t>{2}));
}

// One failing input and a fragment of its report. The label becomes part of the test name, so it
// must be unique and made of letters, digits or underscores.
struct RasterErrorCase {
  const char* label;
  Lines lines;  // "@" stands for the folder of the test rasters
  const char* message;
};

// Deriving from the raster fixture gives each case its own folder with precip and landuse in it,
// so a case fails for its stated reason and not for an absent file.
class RasterListErrors : public RasterListTest, public ::testing::WithParamInterface<RasterErrorCase> {};

TEST_P(RasterListErrors, AreReportedAndKeepTheEntriesRead) {
  Lines lines = GetParam().lines;
  for (std::string& line : lines) {
    const std::size_t at = line.find('@');
    if (at != std::string::npos) line.replace(at, 1, folder.path() + "/");
  }
  const auto result = Read(lines, &rasters, &needNodes);
  EXPECT_EQ(result.status, -1);
  // A failed read hands back no attributes, even where a record had been named before the error,
  // as with FIELDNAME = X ahead of a bad BUFFER.
  EXPECT_TRUE(result.attributes.empty());
  EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
}

// Many cases leave out END LIST because the read must stop at the faulty line. Order matters in
// some: LEN ahead of FIELDNAME has no record to change, and a second CAT LIST or FIELDNAME line
// comes after fields already exist. The overlong names use 300 characters against the limit of
// 256. Messages are matched letter for letter, so their spelling has to follow the program's
// output.
INSTANTIATE_TEST_SUITE_P(
    Cases, RasterListErrors,
    ::testing::Values(
        RasterErrorCase{"NoField", {"RASTER LIST:", "FILE: @precip", "END LIST:"}, "Missing rasterList field name"},
        RasterErrorCase{"MissingRaster", {"RASTER LIST:", "FILE: @absent.flt, FIELDNAME = X", "END LIST:"},
                        "Cannot find flt raster "},
        RasterErrorCase{"BadBuffer", {"RASTER LIST:", "FILE: @precip, FIELDNAME = X, BUFFER = wide"},
                        "Error reading buffer width for "},
        RasterErrorCase{"BadLength", {"RASTER LIST:", "FILE: @precip, FIELDNAME = X, LEN = 2.5"},
                        "Error reading field length"},
        RasterErrorCase{"BufferNotFinite", {"RASTER LIST:", "FILE: @precip, FIELDNAME = X, BUFFER = inf"},
                        "Error reading buffer width for "},
        RasterErrorCase{"BadMaxGap", {"RASTER LIST:", "FILE: @precip, FIELDNAME = X, MAXGAP = x"}, "Error reading MAXGAP"},
        RasterErrorCase{"BadLambda", {"RASTER LIST:", "FILE: @precip, FIELDNAME = X, DECAY RATE = x"},
                        "Error reading LAMBDA for raster table"},
        RasterErrorCase{"LengthBeforeAnyRecord", {"RASTER LIST:", "FILE: @precip, LEN = 8, FIELDNAME = X"},
                        "Raster list option LEN has no output field to apply to"},
        RasterErrorCase{"BadCategoryCount", {"RASTER LIST:", "FILE: @landuse", "CAT LIST: many"},
                        "Error reading number of categories in "},
        RasterErrorCase{"CategoriesCutShort", {"RASTER LIST:", "FILE: @landuse", "CAT LIST: 3", "1, A"},
                        "Error reading CAT LIST"},
        // A field name cut at 256 characters would name another field; a
        // file name keeps its own report.
        RasterErrorCase{"OverlongFieldOption",
                        {"RASTER LIST:", "FILE: @precip, FIELDNAME = " + std::string(300, 'x'), "END LIST:"},
                        "Value of FILE longer than 256 characters"},
        RasterErrorCase{"OverlongFieldLine",
                        {"RASTER LIST:", "FILE: @precip", "OUTPUT FIELD: " + std::string(300, 'x'), "END LIST:"},
                        "Value of OUTPUT FIELD longer than 256 characters"},
        RasterErrorCase{"OverlongFieldWithoutKeyword",
                        {"RASTER LIST:", "FILE: @precip", "FIELDNAME = " + std::string(300, 'x'), "END LIST:"},
                        "Value of RASTER LIST longer than 256 characters"},
        RasterErrorCase{"OverlongCategoryField",
                        {"RASTER LIST:", "FILE: @landuse", "CAT LIST: 1", "1, " + std::string(300, 'w'),
                         "END CAT LIST:", "END LIST:"},
                        "Value of CAT LIST longer than 256 characters"},
        RasterErrorCase{"OverlongFileName", {"RASTER LIST:", "FILE: @" + std::string(300, 'p'), "END LIST:"},
                        "File name too long, refused"},
        // Refused before anything is made from the count.
        RasterErrorCase{"CategoryCountBeyondTheLines",
                        {"RASTER LIST:", "FILE: @landuse", "CAT LIST: 1000000000", "1, A", "END CAT LIST:"},
                        "Error reading CAT LIST"},
        RasterErrorCase{"BadCategoryValue", {"RASTER LIST:", "FILE: @landuse", "CAT LIST: 1", "one, A"},
                        "Error reading category value for rasterList"},
        RasterErrorCase{"BadCategoryLength", {"RASTER LIST:", "FILE: @landuse", "CAT LIST: 1", "1, A, LEN = x"},
                        "Error reading field length for raster list"},
        RasterErrorCase{"SecondCategoryList",
                        {"RASTER LIST:", "FILE: @landuse", "CAT LIST: 1", "1, A", "CAT LIST: 1", "2, B"},
                        "CAT LIST after the output fields of raster"},
        RasterErrorCase{"SecondFieldLine", {"RASTER LIST:", "FILE: @landuse", "FIELDNAME: A", "FIELDNAME: B"},
                        "follows fields already named"},
        RasterErrorCase{"FieldLineWithoutName", {"RASTER LIST:", "FILE: @landuse", "FIELDNAME:"},
                        "Input file, missing argument for keyword FIELDNAME"},
        RasterErrorCase{"IncludeAreaWithoutArguments", {"RASTER LIST:", "FILE: @landuse", "INCLUDE AREA:"},
                        "Input file, missing argument for keyword INCLUDE AREA"},
        RasterErrorCase{"IncludeAreaBadNodata",
                        {"RASTER LIST:", "FILE: @landuse", "INCLUDE AREA: OUT FIELD = A, nodata = x"},
                        "Error reading nodata vlaue for raster list"},
        RasterErrorCase{"LakeResetWithoutMask", {"RASTER LIST:", "FILE: @landuse, FIELDNAME = A, LAKE RESET"},
                        "Missing lake mask file name"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RasterListTest, ASecondBlockWithRastersIsRefusedAndKeepsTheFirst) {
  const Lines block{"RASTER LIST:", "FILE: " + Raster("precip") + ", FIELDNAME = PPT", "END LIST:"};
  Lines lines = block;
  lines.insert(lines.end(), block.begin(), block.end());
  // Both blocks are valid alone. The second is refused because the vector already holds the entry
  // of the first, which must survive with its size still 1.
  const auto result = Read(lines, &rasters);
  EXPECT_EQ(result.status, -1);
  EXPECT_NE(result.output.find("Unable to allocate memory for object\n rasterlist"), std::string::npos)
      << result.output;
  EXPECT_EQ(rasters.size(), 1u);
}

TEST_F(RasterListTest, AnyKeywordNamingAFileStartsAnEntry) {
  // The entries are counted and read with the same test, so a file line in
  // another spelling never leaves the count and the entries apart.
  const auto result = Read({"RASTER LIST:", "FILE: " + Raster("precip") + ", FIELDNAME = A",
                            "TABLE FILE: " + Raster("landuse") + ", FIELDNAME = B", "END LIST:"},
                           &rasters);
  // TABLE FILE differs from the FILE spelling above it, yet it has to open a second entry and not
  // be skipped like an unknown keyword.
  ASSERT_EQ(result.status, 0) << result.output;
  ASSERT_EQ(rasters.size(), 2u);
  EXPECT_EQ(rasters[1].file, Raster("landuse"));
}

TEST_F(RasterListTest, RastersNeedTheRasterListArgument) {
  // The block itself is valid, but no vector is passed to receive its entries. That has to end in
  // an error, since dropping them silently would leave PPT without a source.
  const auto result = Read({"RASTER LIST:", "FILE: " + Raster("precip") + ", FIELDNAME = PPT", "END LIST:"});
  EXPECT_EQ(result.status, -1);
  EXPECT_NE(result.output.find("Missing rasterlist argument"), std::string::npos);
}

}  // namespace
}  // namespace stormreach
