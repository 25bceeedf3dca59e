// Attribute kinds: canonical names and field shapes, argument checks and the
// prerequisites that a kind adds ahead of its own record.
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

// Feeds short instruction lists to the reader and compares the records it returns with one-line
// texts that hold name, type, size and flags. ReadList puts the path of the fixture's folder in
// place of "@" and passes the lines to Read, which gives back status, records and everything
// printed. SetUp has to write the input files first, because a FILE argument is refused when its
// file cannot be found. Notes and error reports are checked in the printed text.
class AttributeKinds : public ::testing::Test {
 protected:
  // Zero-byte files are enough for the FILE lines below to be accepted; without them those cases
  // would end with a "Cannot find" report.
  void SetUp() override {
    for (const char* ext : {".flt", ".hdr"}) test_support::WriteFile(folder / (std::string("ppt") + ext), "");
    for (const char* ext : {".shp", ".dbf", ".shx"}) {
      test_support::WriteFile(folder / (std::string("codes") + ext), "");
    }
  }
  // "@" in a line stands for the test folder.
  auto ReadList(Lines lines, bool* needNodes = nullptr) {
    // Works on a by-value copy, so the caller's texts keep their "@". Only the first "@" of a line
    // is replaced.
    for (std::string& line : lines) {
      const std::size_t at = line.find('@');
      if (at != std::string::npos) line.replace(at, 1, folder.path() + "/");
    }
    return Read(lines, nullptr, needNodes);
  }
  test_support::TempFolder folder;
};

struct KindCase {
  const char* line;
  Lines expected;  // records without their argument texts
  // Does not follow from the flags alone: CHANNELID and STRAHLER ORDER both show cnoNR--, yet the
  // first asks for nodes and the second does not.
  bool needNodes;
};

TEST_F(AttributeKinds, IdentifierOrderAndFlowKindsShapeTheirRecords) {
  const KindCase cases[] = {
      {"REACH ID:", {"REACH_ID I4 12.0 -9999 cno-R--"}, true},
      {"ID: OUTNODE", {"REACH_ID I4 12.0 -9999 cnoNR--"}, true},
      {"REACHID: OUTNODE = F", {"REACH_ID I4 12.0 -9999 cno-R--"}, true},
      {"REACH ID: OUTPUT = BY NODE", {"REACH_ID I4 12.0 -9999 cnoNR--"}, true},
      {"NODE ID:", {"NODE ID I4 12.0 -9999 cnoN---"}, false},
      {"CHANNELID:", {"CHANNEL_ID I4 12.0 -9999 cnoNR--"}, true},
      {"DOWN ID: LEN = 20", {"DOWNID I8 20.0 -9999 c-o-R--"}, false},
      {"REACHCODE: FILE = @codes.shp", {"REACHCODE C  14.0 -9999 cnoNR--"}, true},
      {"STRAHLER ORDER:", {"STRM_ORDER I4 12.0 -9999 cnoNR--"}, false},
      {"MEANPREC_M: FILE = @ppt.flt, FACTOR = 0.001, UNITS = mm", {"MEAN ANNUAL PRECIP R4 12.5 -9999 cnoNR--"}, true},
      {"MEANFLOWCMS: FILE = @ppt.flt",
       {"MEAN ANNUAL PRECIP R4 12.5 -9999 cn-NR--", "MEAN ANNUAL FLOW R4 12.4 -9999 cnoNR--"}, true},
  };
  for (const KindCase& c : cases) {
    bool needNodes = false;
    const auto result = ReadList({"ATTRIBUTE LIST:", c.line, "END:"}, &needNodes);
    ASSERT_EQ(result.status, 0) << c.line << result.output;
    Lines got = DescribeAll(result.attributes);
    // For a record without arguments find gives npos, and substr then keeps the whole text.
    for (std::string& text : got) text = text.substr(0, text.find(" {"));
    EXPECT_EQ(got, c.expected) << c.line;
    EXPECT_EQ(needNodes, c.needNodes) << c.line;
  }
}

TEST_F(AttributeKinds, PrerequisitesStandAheadOfTheRecordThatNeedsThemOnce) {
  // The inserted precipitation record has o clear, so it is calculated without being marked for
  // output. It goes after X and ahead of the first flow line, and the second flow line shares it.
  const auto result = ReadList({"ATTRIBUTE LIST:", "X:", "MEAN ANNUAL FLOW: LEN = 9", "MEANFLOWCMS:", "END:"});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"X R4 12.5 -9999 cnoNR--", "MEAN ANNUAL PRECIP R4 12.5 -9999 cn-NR--",
                   "MEAN ANNUAL FLOW R4 9.4 -9999 cnoNR-- {LEN = 9}", "MEAN ANNUAL FLOW R4 12.4 -9999 cnoNR--"}));
  const std::string note = "MEAN ANNUAL PRECIP needed for MEAN ANNUAL FLOW, added to attribute list";
  EXPECT_EQ(result.output.find(note), result.output.rfind(note));
}

TEST_F(AttributeKinds, APrecipitationLineLaterInTheListMeansNoneIsAdded) {
  const auto result = ReadList(
      {"ATTRIBUTE LIST:", "MEAN ANNUAL FLOW:", "MEAN ANNUAL PRECIPITATION: File = @ppt", "MEANPREC: UNIT = m",
       "MEAN ANNUAL PREC: units = inches", "END:"});
  ASSERT_EQ(result.status, 0) << result.output;  // a file named earlier in the call serves the later lines
  // Three spellings end in one canonical name, and the repeated kind is kept as three separate
  // records.
  EXPECT_EQ(test_support::Names(result.attributes),
            (Lines{"MEAN ANNUAL FLOW", "MEAN ANNUAL PRECIP", "MEAN ANNUAL PRECIP", "MEAN ANNUAL PRECIP"}));
  EXPECT_EQ(result.output.find("needed for MEAN ANNUAL FLOW"), std::string::npos);
}

TEST_F(AttributeKinds, ArgumentErrorsNameTheirCause) {
  // IN and meters are refused here, while inches, m and mm are accepted in other tests. The last
  // case fails although earlier cases named a file, so a file name does not carry over from one
  // call to the next.
  const std::pair<const char*, const char*> cases[] = {
      {"REACHCODE: FILE = @none.shp", "Cannot find reachCode file "},
      {"MEANPREC: FILE = @none.flt", "Cannot find precipitation file "},
      {"MEANPREC: FILE = @ppt, FACTOR = much", "Unable to read precip factor"},
      {"MEANPREC: FILE = @ppt, UNITS = IN", "Unknown precip units"},
      {"MEANPREC: FILE = @ppt, UNITS = meters", "Unknown precip units"},
      {"MEANPREC: FACTOR = 2", "Unable to read precipitation file name"},
  };
  for (const auto& [line, message] : cases) {
    const auto result = ReadList({"ATTRIBUTE LIST:", line, "END:"});
    EXPECT_EQ(result.status, -1) << line;
    EXPECT_NE(result.output.find(std::string(" ERROR: ReadList in Utilities\n ") + message), std::string::npos)
        << line << result.output;
  }
}

TEST_F(AttributeKinds, UserDefinedFieldsTakeTheirOwnOptionsBeforeTheCommonOnes) {
  // Types end up two characters wide: c becomes "C ", INT4 becomes I4, i4 stays as typed and Xyz
  // is cut to Xy. OUT FLAG = F clears N and R together with o.
  const auto result = ReadList({"ATTRIBUTE LIST:", "PLAIN:", "A: TYPE = c, Len = 8, NODEFLAG = F, CALCFLAG = no",
                                "B: TYPE = INT4, OUTPUT FIELD = BB, DecCnt = 1", "C: TYPE = i4, OUT FLAG = F",
                                "D: TYPE = Xyz, OUTREACH = no, OUTNODE = no", "END:"});
  ASSERT_EQ(result.status, 0) << result.output;
  Lines got = DescribeAll(result.attributes);
  for (std::string& text : got) text = text.substr(0, text.find(" {"));
  EXPECT_EQ(got, (Lines{"PLAIN R4 12.5 -9999 cnoNR--", "A C  8.5 -9999 -noNR--", "B [BB] I4 12.1 -9999 cnoNR--",
                        "C i4 12.5 -9999 cn-----", "D Xy 12.5 -9999 cno----"}));
}

}  // namespace
}  // namespace stormreach
