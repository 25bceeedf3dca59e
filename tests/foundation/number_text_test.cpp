/*
 * Checks the conversion between values and text: writing reals into a field of fixed width,
 * finding the type of a text, and comparing, copying and printing values of mixed types. It also
 * covers the row-wise cell index and the stop on a missing argument. Expected errors are read from
 * captured stdout, except for the stop, which runs in a child process and is read from a log file.
 */
#include "foundation/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "foundation/messages.h"
#include "foundation/temp_folder.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

using test_support::ReadFile;
using test_support::TempFolder;

// The length of the text passed in is the width of the field. It starts full of "#", so any
// position left unwritten shows in the comparison.
std::string RealText(double value, int32_t decimals, size_t length = 25) {
  std::string text(length, '#');
  GetRealValue(value, decimals, text);
  return text;
}

// The text must not be longer than the length, as the unsigned subtraction would wrap around.
std::string Padded(const std::string& s, size_t length = 25) {
  return s + std::string(length - s.size(), ' ');
}

TEST(GetRealValue, WritesTheShortestFixedFormLeftAdjusted) {
  struct Case {
    double value;
    int32_t decimals;
    size_t length;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A value that does not fit gives way to -9999 with the same decimals, and the field stays blank
  // if that does not fit either. 123456.50 needs 9 places, so a field of 8 gets -9999.00; 12345.50
  // and -9999.00 both need 8, so a field of 7 stays blank. In 25 places -9999 has room for 19
  // decimals but not for 20.
  const Case cases[] = {
      {3.14159, 2, 25, "3.14"},
      {3.14159, 0, 25, "3."},  // the point stays with no decimals
      {42.0, 0, 25, "42."},
      {0.5, 2, 25, "0.50"},
      {-0.25, 3, 25, "-0.250"},
      {-1234.5678, 1, 25, "-1234.6"},
      {1.0e30, 2, 25, "-9999.00"},  // too wide: the missing-value text
      {nan, 1, 25, "-9999.0"},
      {1234.5, 2, 7, "1234.50"},  // exactly fills the field
      {123456.5, 2, 8, "-9999.00"},
      {12345.5, 2, 7, ""},  // neither the value nor -9999.00 fits
      {1.0, 19, 25, "1.0000000000000000000"},
      {1.0e30, 19, 25, "-9999.0000000000000000000"},
      {1.0e30, 20, 25, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RealText(c.value, c.decimals, c.length), Padded(c.expected, c.length))
        << c.value << " with " << c.decimals << " decimals in " << c.length;
  }
}

TEST(GetRealValue, FourByteFormWritesTheFloatsOwnValue) {
  std::string text(25, ' ');
  // The float nearest to 0.1 lies slightly above it, and the ninth decimal shows this.
  GetRealValue_sp(0.1f, 9, text);
  EXPECT_EQ(text, Padded("0.100000001"));
  GetRealValue_sp(0.1f, 16, text);  // accepted although the message announces 15
  EXPECT_EQ(text, Padded("0.1000000014901161"));
}

TEST(GetRealValue, DecimalsOutsideZeroToTwentyAreReportedAndLeaveTheTextBlank) {
  // Filled beforehand so that the blanks expected below must come from the call itself.
  std::string text(25, '#');
  ::testing::internal::CaptureStdout();
  GetRealValue_sp(1.0f, 21, text);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR: GetRealValue_sp in Utilities\n Currently handles up to 15 decimal places\n");
  EXPECT_EQ(text, std::string(25, ' '));

  text.assign(25, '#');
  ::testing::internal::CaptureStdout();
  GetRealValue(1.0, -1, text);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR: GetRealValue in Utilities\n Currently handles up to 20 decimal places\n");
  EXPECT_EQ(text, std::string(25, ' '));
}

TEST(ClassifyText, TypesIntegersRealsAndText) {
  struct Case {
    std::string text;
    std::string type;
    int32_t decimals;
    int32_t length;
  };
  // I4 ends at 2147483646 on the positive side, one below the largest int32_t, but reaches the
  // smallest one, -2147483648. Nine digits make 123456.789 an R8, while the seven of 12345.78 stay
  // R4. Decimals count every character after the point, so "1.5E3" has 3. The length leaves out
  // trailing blanks, tabs and null characters, and a lower-case exponent makes the text "C ".
  const Case cases[] = {
      {"12", "I4", 0, 2},
      {"+7", "I4", 0, 2},
      {"2147483646", "I4", 0, 10},
      {"2147483647", "I8", 0, 10},
      {"3000000000", "I8", 0, 10},
      {"-2147483648", "I4", 0, 11},
      {"-2147483649", "I8", 0, 11},  // an I4 field would wrap it
      {"1.25", "R4", 2, 4},
      {"123456.789", "R8", 3, 10},
      {"12345.78", "R4", 2, 8},
      {".5", "R4", 1, 2},
      {"5.", "R4", 0, 2},
      {"1.5E3", "R4", 3, 5},  // the exponent counts among the decimals
      {"-1.5E-03", "R4", 5, 8},
      {"1E5", "R4", 0, 3},
      {"12\t", "I4", 0, 2},
      {std::string("7 \0\t", 4), "I4", 0, 1},
      {"12a", "C ", 0, 3},
      {"1.5e3", "C ", 0, 5},
      {" 5", "C ", 0, 2},
      // Made of number characters, but no number:
      {"2020-01-05", "C ", 0, 10},
      {"E", "C ", 0, 1},
      {"1-2", "C ", 0, 3},
      {"-", "C ", 0, 1},
      {".", "C ", 0, 1},
      {"1.2.3", "C ", 0, 5},
      {"1E", "C ", 0, 2},
      {"E5", "C ", 0, 2},
      {"1.5E3.2", "C ", 0, 7},
      {"99999999999999999999", "C ", 0, 20},  // beyond any integer field
      {"", "  ", 0, 0},
      {"  \t", "  ", 0, 0},
  };
  for (const Case& c : cases) {
    // Start values that no case expects, so an output the call leaves unset fails the check.
    std::string type = "xx";
    int32_t decimals = -1;
    int32_t length = -1;
    ClassifyText(c.text, type, {.decimals = &decimals, .length = &length});
    EXPECT_EQ(type, c.type) << '"' << c.text << '"';
    EXPECT_EQ(decimals, c.decimals) << '"' << c.text << '"';
    EXPECT_EQ(length, c.length) << '"' << c.text << '"';
  }
}

TEST(LinearIndex, CountsAlongRowsFromOne) {
  int64_t index8 = 0;
  int32_t index4 = 0;
  // Row 2 of 10 columns starts after 10 cells, so column 3 gives 10 + 3 = 13.
  LinearIndex8(index8, 3, 2, 10);
  LinearIndex4(index4, 3, 2, 10);
  EXPECT_EQ(index8, 13);
  EXPECT_EQ(index4, 13);
  // 99999 full rows of 100000 cells and one more give 9999900001.
  LinearIndex8(index8, 1, 100000, 100000);  // beyond 4 bytes
  EXPECT_EQ(index8, 9999900001);
}

TEST(ValuesEqual, OnlyValuesOfOneTypeCompare) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(ValuesEqual(AnyValue(int32_t{1}), AnyValue(int64_t{1})));
  EXPECT_FALSE(ValuesEqual(AnyValue(1.0), AnyValue(1.0f)));
  EXPECT_TRUE(ValuesEqual(AnyValue(int64_t{5}), AnyValue(int64_t{5})));
  EXPECT_FALSE(ValuesEqual(AnyValue(2.0), AnyValue(2.0 + 1e-15)));  // no tolerance
  EXPECT_FALSE(ValuesEqual(AnyValue(nan), AnyValue(nan)));
  // Trailing blanks do not count in a comparison, but leading ones do.
  EXPECT_TRUE(ValuesEqual(AnyValue(std::string("abc")), AnyValue(std::string("abc   "))));
  EXPECT_FALSE(ValuesEqual(AnyValue(std::string("abc")), AnyValue(std::string(" abc"))));

  AnyValue copy = int32_t{0};
  // The copy takes over the type as well as the value, replacing the integer held before, and
  // keeps the trailing blanks.
  CopyValue(copy, AnyValue(std::string("ab  ")));
  EXPECT_EQ(std::get<std::string>(copy), "ab  ");
}

TEST(PrintValue, WritesOneFreeFormatLine) {
  ::testing::internal::CaptureStdout();
  PrintValue(AnyValue(std::string("name   ")));
  PrintValue(AnyValue(int32_t{42}));
  PrintValue(AnyValue(1.0f));
  // Text loses its trailing blanks, whereas the real keeps the blanks that end its field.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " name\n           42\n    1.000000    \n");
}

TEST(MissingArgument, ReportsTheNameAndStopsWithStatus1) {
  TempFolder folder;
  const std::string logPath = folder / "run.log";
  // The child is forked, so it writes to the folder this test made.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The log is opened and registered inside the child, so the message settings of this process
  // stay as they were.
  EXPECT_EXIT(
      {
        const int32_t unit = GetFreeUnit();
        OpenTextUnit(unit, logPath, FileStatus::Replace, FileAction::Write);
        WriteMessage({.unit = unit, .toScreen = false});
        MissingArgument("DEM file   ");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(logPath), " Missing argument for DEM file\n PROGRAM ABORTED\n");
}

}  // namespace
}  // namespace stormreach
