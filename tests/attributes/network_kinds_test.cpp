// The index-curve attribute with the curve prerequisites of the list, and the
// road, channel-network and junction kinds.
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

// Reads attribute lists that depend on other files, such as index curves and road shapefiles, and
// checks the records, their order and the error reports. Each test first writes its files into the
// fixture's temporary folder, then passes bare list lines to ReadList, which fills in the folder
// path, adds the opening and END lines and hands the block to Read. Much of what is checked is
// which prerequisite records are inserted ahead of the one that uses them, and that those already
// present are not repeated.
class NetworkKinds : public ::testing::Test {
 protected:
  // "@" in a line stands for the test folder.
  auto ReadList(Lines lines, bool* needNodes = nullptr) {
    for (std::string& line : lines) {
      // Only the first "@" is replaced, so a line can name one file in the folder.
      const std::size_t at = line.find('@');
      if (at != std::string::npos) line.replace(at, 1, folder.path() + "/");
    }
    Lines block{"ATTRIBUTE LIST:"};
    block.insert(block.end(), lines.begin(), lines.end());
    block.push_back("END:");
    return Read(block, nullptr, needNodes);
  }
  void Curves(const std::string& name, const std::string& text) { test_support::WriteFile(folder / name, text); }
  void Shapefile(const std::string& name) {
    // The files are empty: the reader is expected to find the shapefile by its three parts, not to
    // need their content.
    for (const char* ext : {".shp", ".dbf", ".shx"}) test_support::WriteFile(folder / (name + ext), "");
  }
  test_support::TempFolder folder;
};

TEST_F(NetworkKinds, IndexCurvesInsertWhatTheirCurvesUseAheadOfIp) {
  // Each curve gives its break count and then that many pairs: two for WIDTH, one for GRADIENT and
  // none for the second WIDTH. The "#" line between curves has to be skipped, or it would be taken
  // for the next curve's keyword.
  Curves("c.txt", "INDEX CURVES: 3\nWIDTH: 2\n1, 0\n2, 1\n# note\nGRADIENT: 1\n0.1, 1\nWIDTH: 0\n");
  const auto result = ReadList({"IP: INDEX FILE = @c.txt, SUFFIX = _A", "IP: INDEX CURVE FILE = @c.txt"});
  ASSERT_EQ(result.status, 0) << result.output;
  Lines got = DescribeAll(result.attributes);
  // WIDTH is used by two curves and by both IP lines but is inserted once. The second IP line
  // gives no SUFFIX and is still expected to carry the IP_A of the first.
  EXPECT_EQ(got, (Lines{"WIDTH R4 12.5 -9999 cn-NR--", "GRADIENT R4 15.5 -9999 cn-NR--",
                        "MAXDWNGRAD R4 12.5 -9999 cn-NR--",
                        "IP [IP_A] R4 7.4 -9999 cnoNR-- {INDEX FILE = " + folder.path() + "/c.txt} {SUFFIX = _A}",
                        "IP [IP_A] R4 7.4 -9999 cnoNR-- {INDEX CURVE FILE = " + folder.path() + "/c.txt}"}));
}

TEST_F(NetworkKinds, ValleyWidthIndexCurvesAtTheLineAndAtTheEndOfTheBlock) {
  Curves("v.txt", "INDEX CURVES: 2\nVWI: 0\nMEANANNCMS: 0\n");
  bool needNodes = false;
  auto result = ReadList({"WIDTH:", "DEPTH:", "IP: INDEX FILE = @v.txt"}, &needNodes);
  ASSERT_EQ(result.status, 0) << result.output;
  // WIDTH and DEPTH are already listed, so only GRADIENT, VALWID and MEAN ANNUAL FLOW are
  // inserted, directly ahead of IP. The later read without those two lines must reach the same
  // order.
  EXPECT_EQ(Names(result.attributes), (Lines{"WIDTH", "DEPTH", "GRADIENT", "VALWID", "MEAN ANNUAL FLOW", "IP"}));
  EXPECT_EQ(result.attributes[3].args, (Lines{"CHANNEL DEPTHS = 5"}));
  // The end of the block finds every curve's attributes present: nothing more.
  result = ReadList({"IP: INDEX FILE = @v.txt"});
  EXPECT_EQ(Names(result.attributes), (Lines{"WIDTH", "DEPTH", "GRADIENT", "VALWID", "MEAN ANNUAL FLOW", "IP"}));
}

TEST_F(NetworkKinds, IndexCurveFileErrors) {
  Curves("bad.txt", "INDEX CURVE: 1\n");
  Curves("count.txt", "INDEX CURVES: x\n");
  // WIDTH announces three breaks but one pair follows, so the read of the breaks runs out of
  // lines.
  Curves("short.txt", "INDEX CURVES: 2\nWIDTH: 3\n1, 1\n");
  const std::pair<std::string, std::string> cases[] = {
      {"IP: SUFFIX = _B", "IP Index file not specified"},
      {"IP: INDEX FILE = @none.txt", "IP index curve not found: " + folder.path() + "/none.txt"},
      {"IP: INDEX FILE = @bad.txt", "Error reading IP index curve file " + folder.path() + "/bad.txt\n   Keyword = INDEX CURVE"},
      {"IP: INDEX FILE = @count.txt", "IP index file, error reading number of curves"},
      {"IP: INDEX FILE = @short.txt", "IP index file, error reading number of breaks"},
  };
  for (const auto& [line, message] : cases) {
    const auto result = ReadList({line});
    EXPECT_EQ(result.status, -1) << line;
    EXPECT_NE(result.output.find(message), std::string::npos) << line << result.output;
  }
}

TEST_F(NetworkKinds, RoadDensityOutputsTakeSlotsInArgumentOrder) {
  Shapefile("roads");
  bool needNodes = false;
  // LEFT = F asks for nothing and takes no slot. The second line names no shapefile and still
  // reads, although the same omission in a list of its own is an error. AREA_KM2 is inserted once
  // for both lines.
  auto result = ReadList({"ROAD DENSITY: UPSTREAM, DOWNSTREAM = yes, LEFT = F, ROADX SHAPEFILE = @roads.shp",
                          "ROAD DENSITY: DOWNSTREAM, LOCAL, BY REACH = F"},
                         &needNodes);
  ASSERT_EQ(result.status, 0) << result.output;
  Lines got = DescribeAll(result.attributes);
  // Cuts off the argument text, leaving the name, format and flags to compare.
  for (std::string& text : got) text = text.substr(0, text.find(" {"));
  EXPECT_EQ(got, (Lines{"AREA_KM2 R4 12.5 -9999 cn-NR--", "UpRoadDen R4 12.5 -9999 c-o-R--",
                        "DwnRoadDen R4 12.5 -9999 c-o-R--", "DwnRoadDen R4 12.5 -9999 cnoNR--",
                        "LocRoadDen R4 12.5 -9999 cnoNR--"}));
  EXPECT_TRUE(needNodes);  // node output of the second line
  // The .shp ending may be left out. With no output option there is a single ROAD DENSITY record
  // and no AREA_KM2 ahead of it.
  result = ReadList({"ROAD DENSITY: ROADX SHAPEFILE = @roads"});
  EXPECT_EQ(Names(result.attributes), (Lines{"ROAD DENSITY"}));
}

TEST_F(NetworkKinds, RoadDensityNeedsARoadShapefile) {
  Shapefile("roadX_abc");
  // No road file is named here: the ending "_abc" of the DEM name leads to roadX_abc. Without the
  // DEM line, the last case below fails.
  EXPECT_EQ(Read({"DEM FILE: " + folder.path() + "/elev_abc", "ATTRIBUTE LIST:", "ROAD DENSITY: RIGHT SIDE", "END:"})
                .status,
            0);
  const std::pair<const char*, const char*> cases[] = {
      {"ROAD DENSITY:", "Input file, missing argument for keyword ROAD DENSITY"},
      {"ROAD DENSITY: RIGHT, SEGMENT SHAPEFILE = @none", "Cannot find road shapefile "},
      {"ROAD DENSITY: RIGHT", "ROADX SHAPEFILE not specified"},
  };
  for (const auto& [line, message] : cases) {
    const auto result = ReadList({line});
    EXPECT_EQ(result.status, -1) << line;
    EXPECT_NE(result.output.find(std::string("ERROR: ReadList in Utilities\n ") + message), std::string::npos)
        << line << result.output;
  }
}

TEST_F(NetworkKinds, ChannelJunctionAndBarrierKinds) {
  bool needNodes = false;
  auto result = ReadList({"CHANNEL DENSITY:", "JUNCTION DENSITY:", "BARRIERS:", "JUNCTION EFFECTS: CONSTRAINED VWI = 8"},
                         &needNodes);
  ASSERT_EQ(result.status, 0) << result.output;
  Lines got = DescribeAll(result.attributes);
  for (std::string& text : got) text = text.substr(0, text.find(" {"));
  // CHANNEL DENSITY brings UPCHANLEN and JUNCTION EFFECTS brings AREA_KM2, each placed just before
  // the record that needs it.
  EXPECT_EQ(got, (Lines{"UPCHANLEN R4 12.5 -9999 cn-NR--", "CHAN_DEN R4 12.5 -9999 cnoNR--",
                        "CONF_DEN R4 12.5 -9999 cnoNR--", "BARRIER I4 12.0 -9999 cnoNR--",
                        "AREA_KM2 R4 12.5 -9999 cn-NR--", "JunctEff R4 8.5 -9999 cnoNR--"}));
  EXPECT_TRUE(needNodes);
  needNodes = false;
  result = ReadList({"CUMULATIVE UPSTREAM CHANNEL LENGTH:", "CHANNEL DENSITY:"}, &needNodes);
  // The cumulative length line already supplies UPCHANLEN, so CHANNEL DENSITY must not add a
  // second one.
  EXPECT_EQ(Names(result.attributes), (Lines{"UPCHANLEN", "CHAN_DEN"}));
  // With no unconstrained value given, 8 was accepted above and 9 is refused here, so the default
  // lies at 8 or more but below 9. The value 7.5 fails while being read, before any comparison of
  // the two limits.
  for (const auto& [line, message] :
       {std::pair<const char*, const char*>{"TRIBUTARY EFFECTS: CONSTRAINED VWI = 9",
                                            "VWI for unconstrained must be >= that for constrained"},
        {"TRIBUTARY EFFECTS: CONSTRAINED = x", "Error reading VWI value for CONSTRAINED channels"},
        {"TRIBUTARY EFFECTS: VWI UNCONSTRAINED = 7.5", "Error reading VWI value for UNCONSTRAINED channels"}}) {
    result = ReadList({line});
    EXPECT_EQ(result.status, -1) << line;
    EXPECT_NE(result.output.find(message), std::string::npos) << line << result.output;
  }
}

}  // namespace
}  // namespace stormreach
