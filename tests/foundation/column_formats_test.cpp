// The column-format scan of comma-separated tables held as keyword lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/input_file.h"
#include "foundation/input_file_lines.h"

namespace stormreach {
namespace {

InputFileType Table(std::vector<std::string> lines) {
  return test_support::FromLines(std::move(lines));
}

struct Column {
  int32_t length;
  std::string dataType;
  int32_t decCnt;
  // The defaulted comparison lets whole vectors of columns be checked in one EXPECT_EQ.
  bool operator==(const Column&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a mismatching column as
// (3, "I4", 0) rather than as raw bytes.
void PrintTo(const Column& c, std::ostream* os) {
  *os << "(" << c.length << ", \"" << c.dataType << "\", " << c.decCnt << ")";
}

// Joins the three parallel arrays filled by FindFormats into one row per column. The loop runs
// over length and indexes the other two unchecked, so they must come back at least as long.
std::vector<Column> Scan(InputFileType& file) {
  std::vector<int32_t> length;
  std::vector<std::string> dataType;
  std::vector<int32_t> decCnt;
  file.FindFormats(length, dataType, decCnt);
  std::vector<Column> columns;
  for (size_t k = 0; k < length.size(); ++k) columns.push_back({length[k], dataType[k], decCnt[k]});
  return columns;
}

TEST(FindFormats, TypesEachColumnFromItsItems) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<Column> expected;
  };
  // The first line of a case is the header, which does not count towards the width: "share" has
  // five letters, yet its column is 4 wide because of "2.50". The decimal count is the number of
  // characters after the point, exponent included, so "1.5E3" gives 3. A column with only null
  // items stays "U " with length 0.
  const Case cases[] = {
      {{"id, share, name", "1, 2.50, x", "300, 4, y"},
       {{3, "I4", 0}, {4, "R4", 2}, {1, "C ", 0}}},
      {{"v", "12.5", "123456.78", "1.5"}, {{9, "R8", 2}}},
      {{"v", "1", "3000000000"}, {{10, "I8", 0}}},
      {{"v", "-5", "-2147483648"}, {{11, "I4", 0}}},
      {{"v", "-5", "-3000000000"}, {{11, "I8", 0}}},  // would wrap in 4 bytes
      {{"v", "1.5E3"}, {{5, "R4", 3}}},
      {{"v", "1.5e3"}, {{5, "C ", 0}}},
      {{"v", "3", "2020-01-05", "7"}, {{10, "C ", 0}}},  // a date is text, not garbage
      {{"v", "E"}, {{1, "C ", 0}}},
      {{"v", "1-2"}, {{3, "C ", 0}}},
      {{"v", "12345678901234567890"}, {{20, "C ", 0}}},
      // The ladder only climbs: integers in a real column, anything in a text one.
      {{"v", "1", "1.5", "12345.789", "3"}, {{9, "R8", 3}}},
      {{"v", "x", "1", "1.25"}, {{4, "C ", 0}}},
      {{"v", "1.5", "3000000000"}, {{10, "R4", 1}}},
      {{"a, b", "1,", "2,"}, {{1, "I4", 0}, {0, "U ", 0}}},
  };
  for (const Case& c : cases) {
    InputFileType file = Table(c.lines);
    EXPECT_EQ(Scan(file), c.expected) << c.lines[1];
    EXPECT_EQ(file.status, 0);
  }
}

TEST(FindFormats, SkipsRecordsWithOtherFieldCountsWithAWarning) {
  InputFileType file = Table({
      "x, y, t",
      "1, 2, 3",
      "# a comment and a blank line draw no warning",
      "",
      "1.5, 2, 3, 4",
      "1, 2.5",
      "1, abc, 10:30",  // the text before ":" is taken for a keyword
      "10, 20, 30",
  });
  ::testing::internal::CaptureStdout();
  const std::vector<Column> columns = Scan(file);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " WARNING Missing fields, line            5\n"
            " WARNING Missing fields, line            6\n"
            " WARNING Missing fields, line            7\n");
  EXPECT_EQ(columns, (std::vector<Column>{{2, "I4", 0}, {2, "I4", 0}, {2, "I4", 0}}));
}

TEST(FindFormats, ALineWithoutArgumentsEndsTheRecords) {
  // Reading on to "abc" would make this a text column of width 3, so I4 with width 1 shows that
  // the scan stopped.
  InputFileType file = Table({"v", "1", "END LIST:", "abc"});
  EXPECT_EQ(Scan(file), (std::vector<Column>{{1, "I4", 0}}));
}

TEST(FindFormats, KeepsTheReadPosition) {
  InputFileType file = Table({"a, b", "1, 2", "3, 4", "5, 6"});
  std::vector<std::string> args;
  // These two reads consume the header and the first record, which leaves "3, 4" as the next line
  // to come back after the scan.
  file.GetKeyword(nullptr, &args);
  file.GetKeyword(nullptr, &args);
  Scan(file);
  EXPECT_EQ(file.status, 0);
  file.GetKeyword(nullptr, &args);
  EXPECT_EQ(args, (std::vector<std::string>{"3", "4"}));
}

TEST(FindFormats, FilesWithoutColumns) {
  // Marker values that a scan would not produce; they are not reset between calls, so the later
  // check for "XX" covers the first two files together.
  std::vector<int32_t> length{7};
  std::vector<std::string> dataType{"XX"};
  std::vector<int32_t> decCnt{7};

  InputFileType empty = Table({"", "# only a comment"});
  empty.FindFormats(length, dataType, decCnt);
  EXPECT_EQ(empty.status, -1);

  InputFileType noColumns = Table({"HEADER:", "1, 2"});
  noColumns.FindFormats(length, dataType, decCnt);
  EXPECT_EQ(noColumns.status, 0);
  EXPECT_EQ(dataType, std::vector<std::string>{"XX"});  // untouched

  InputFileType headerOnly = Table({"a, b"});
  headerOnly.FindFormats(length, dataType, decCnt);
  EXPECT_EQ(headerOnly.status, 0);
  EXPECT_EQ(dataType, (std::vector<std::string>{"U ", "U "}));
  EXPECT_EQ(length, (std::vector<int32_t>{0, 0}));
}

}  // namespace
}  // namespace stormreach
