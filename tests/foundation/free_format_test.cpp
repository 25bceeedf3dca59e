/*
 * Pins the free-format text layer in both directions: numbers become fixed-width text, lines are
 * split into items, items are parsed into typed values, and lines go to a unit and come back. The
 * layout tests compare whole strings, blanks included, because width and alignment are part of the
 * result. Parsing is checked first on single items, then on whole lines, and the last test joins
 * both directions through a file.
 */
#include "foundation/free_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/temp_folder.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

TEST(FreeFormat, IntegersAreRightAlignedIn12Or22) {
  // The argument's type picks the width, 12 for four bytes and 22 for eight, which is why the
  // literals are typed. The longest values, 11 and 20 characters with their sign, still leave one
  // and two blanks in front, so adjacent fields do not run together.
  EXPECT_EQ(FreeFormat(int32_t{42}), "          42");
  EXPECT_EQ(FreeFormat(int32_t{-3}), "          -3");
  EXPECT_EQ(FreeFormat(std::numeric_limits<int32_t>::min()), " -2147483648");
  EXPECT_EQ(FreeFormat(int64_t{42}), std::string(20, ' ') + "42");
  EXPECT_EQ(FreeFormat(std::numeric_limits<int64_t>::min()), "  -9223372036854775808");
}

TEST(FreeFormat, FloatIs15WideWith7Digits) {
  struct Case {
    float value;
    const char* text;
  };
  // The fixed form shows seven significant digits and then four blanks where an exponent would
  // stand: 12.5 becomes 12.50000 and 0.5 becomes 0.5000000. The exponent form keeps its mantissa
  // between 0.1 and 1, so 1.0e7 reads 0.1000000E+08. Negative zero loses its sign, and 1.0e-45f
  // shows other digits than its literal because the nearest float is about 1.401298E-45.
  const Case cases[] = {
      {1.0f, "   1.000000    "},
      {12.5f, "   12.50000    "},
      {0.5f, "  0.5000000    "},
      {0.1f, "  0.1000000    "},           // lower end of the fixed form
      {0.0f, "   0.000000    "},
      {-0.0f, "   0.000000    "},
      {-1.0f, "  -1.000000    "},
      {-123456.7f, "  -123456.7    "},
      {9999999.0f, "   9999999.    "},       // largest value in fixed form
      {1.0e7f, "  0.1000000E+08"},          // at 10^7 the exponent form starts
      {1.0e8f, "  0.1000000E+09"},
      {0.05f, "  0.5000000E-01"},
      {0.099999994f, "  0.9999999E-01"},    // just below 0.1
      {-0.099999994f, " -0.9999999E-01"},
      {1.9999999f, "   2.000000    "},      // rounding carries into the units digit
      {3.4028235e38f, "  0.3402823E+39"},
      {1.0e-45f, "  0.1401298E-44"},        // subnormal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FreeFormat(c.value), c.text);
  }
}

TEST(FreeFormat, DoubleIs24WideWith15Digits) {
  struct Case {
    double value;
    const char* text;
  };
  // The total width stays 24 in both forms: a three-digit exponent takes one of the leading blanks
  // instead of widening the field.
  const Case cases[] = {
      {1.0, "    1.00000000000000    "},
      {0.0, "    0.00000000000000    "},
      {-2.5e-5, "  -0.250000000000000E-04"},
      {1.0e15, "   0.100000000000000E+16"},
      {999999999999999.0, "    999999999999999.    "},
      // Rounding to 15 digits carries into a new digit and changes the form.
      {999999999999999.9, "   0.100000000000000E+16"},
      {0.09999999999999999, "   0.100000000000000    "},
      {1.0e300, "  0.100000000000000E+301"},  // three-digit exponent keeps its E
      {-1.0e-300, " -0.100000000000000E-299"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FreeFormat(c.value), c.text);
  }
}

TEST(FreeFormat, NotANumberAndInfinitiesAreWrittenAsWords) {
  const float inf = std::numeric_limits<float>::infinity();
  // The words are right-aligned in the same widths as numbers, 15 for float and 24 for double, so
  // columns stay lined up.
  EXPECT_EQ(FreeFormat(std::numeric_limits<float>::quiet_NaN()), "            NaN");
  EXPECT_EQ(FreeFormat(inf), "       Infinity");
  EXPECT_EQ(FreeFormat(-inf), "      -Infinity");
  EXPECT_EQ(FreeFormat(-std::numeric_limits<double>::infinity()),
            std::string(15, ' ') + "-Infinity");
}

TEST(FreeFormat, SplitsItemsOnBlanksCommasAndKeepsQuotedBlanks) {
  using Items = std::vector<std::string>;
  struct Case {
    const char* line;
    Items items;
  };
  // Blanks around a comma belong to that one separator, while a comma with nothing before it
  // yields an empty item. A trailing comma adds no item and a blank line has none. Quotes are
  // removed, and a doubled quote inside them stands for one.
  const Case cases[] = {
      {"1 2  3", {"1", "2", "3"}},
      {"1, 2 ,3", {"1", "2", "3"}},
      {"1,,3", {"1", "", "3"}},       // two commas: a null item between
      {",1", {"", "1"}},
      {"1,2,", {"1", "2"}},           // the line end closes the last item
      {"'a b', \"c,d\" e", {"a b", "c,d", "e"}},
      {"'it''s'", {"it's"}},
      {"   ", {}},
      {"\t7\t8", {"7", "8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitFreeItems(c.line), c.items);
  }
}

TEST(FreeFormat, ParsesItemsOfEachType) {
  int32_t i4 = 0;
  int64_t i8 = 0;
  float r4 = 0;
  double r8 = 0;
  EXPECT_TRUE(ParseFreeItem("+42", i4));
  EXPECT_EQ(i4, 42);
  EXPECT_TRUE(ParseFreeItem("-9223372036854775808", i8));
  EXPECT_EQ(i8, std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(ParseFreeItem("1.5E3", r4));
  EXPECT_EQ(r4, 1500.0f);
  EXPECT_TRUE(ParseFreeItem("2.5D-1", r8));  // D as the exponent letter
  EXPECT_EQ(r8, 0.25);
  EXPECT_TRUE(ParseFreeItem("  0.1000000E+09", r4));  // our own output reads back
  EXPECT_EQ(r4, 1.0e8f);

  // Invalid items leave the value unchanged.
  i4 = 7;
  EXPECT_FALSE(ParseFreeItem("1.5", i4));
  EXPECT_FALSE(ParseFreeItem("", i4));
  EXPECT_FALSE(ParseFreeItem("99999999999", i4));
  EXPECT_FALSE(ParseFreeItem("12abc", i4));
  EXPECT_EQ(i4, 7);
  r8 = 3;
  EXPECT_FALSE(ParseFreeItem("x", r8));
  EXPECT_EQ(r8, 3.0);
}

// Integer, decimal and exponent notation only: whatever else the C++
// parsers take (non-finite words, hexadecimal, a second sign) is no number,
// and neither is a value beyond the type's range.
TEST(FreeFormat, RealsAreFiniteAndInPlainNotation) {
  for (const char* item : {"nan", "NaN", "-nan", "nan(1)", "inf", "-inf", "+inf", "Infinity",
                           "INFINITY", "0x10", "0x1p3", "+-1", "--1", ".", "-.", "1e", "1e+",
                           "E5", "1.5.2", "1 2", "1e400"}) {
    SCOPED_TRACE(item);
    // Starts from 3 for each item, so a parser that stored a partial result before refusing, such
    // as 1.5 from "1.5.2", would be caught.
    double r8 = 3;
    EXPECT_FALSE(ParseFreeItem(item, r8));
    EXPECT_EQ(r8, 3.0);
  }
  float r4 = 3;
  EXPECT_FALSE(ParseFreeItem("1e39", r4));  // finite as a double, not as a float
  EXPECT_EQ(r4, 3.0f);
  int32_t i4 = 7;
  for (const char* item : {"+-1", "-+1", "inf", "0x10", "-"}) {
    SCOPED_TRACE(item);
    EXPECT_FALSE(ParseFreeItem(item, i4));
  }
  // The variable is not reset inside the loop, so this one check covers the five refused items.
  EXPECT_EQ(i4, 7);

  // Digits may be absent on one side of the point but not on both: "-5." and ".5" pass here, while
  // "." is refused above.
  const struct {
    const char* item;
    double value;
  } plain[] = {{"5", 5.0}, {"-5.", -5.0}, {".5", 0.5}, {"+.5e1", 5.0}, {"1e-2", 0.01},
               {"2d2", 200.0}, {"-1.25E+2", -125.0}};
  for (const auto& c : plain) {
    SCOPED_TRACE(c.item);
    double r8 = 0;
    EXPECT_TRUE(ParseFreeItem(c.item, r8));
    EXPECT_EQ(r8, c.value);
  }
}

TEST(FreeFormat, ParsesALineIntoValuesInOrder) {
  int32_t cols = -1;
  double cellsize = -1;
  std::string name = "unchanged";
  float nodata = 0;
  // The name is passed twice on purpose: it first takes the label "ncols" and is then overwritten
  // by 'a b', because values are stored from left to right.
  EXPECT_TRUE(ParseFreeLine("ncols 12, 2.5D0 'a b' -9999", name, cols, cellsize, name, nodata));
  EXPECT_EQ(cols, 12);
  EXPECT_EQ(cellsize, 2.5);
  EXPECT_EQ(name, "a b");
  EXPECT_EQ(nodata, -9999.0f);
  // The second comma closes a null item, so this line supplies two items for two values; "8" below
  // supplies one and is refused.
  EXPECT_TRUE(ParseFreeLine("7,,", cols, cellsize));  // a null item keeps the value
  EXPECT_EQ(cols, 7);
  EXPECT_EQ(cellsize, 2.5);
  EXPECT_FALSE(ParseFreeLine("8", cols, cellsize)) << "too few items";
  EXPECT_FALSE(ParseFreeLine("x 1", cols, cellsize)) << "not an integer";
}

TEST(FreeFormat, WritesLinesWithALeadingBlankAndReadsItemsAcrossLines) {
  test_support::TempFolder folder;
  const std::string path = folder / "values.txt";
  const int32_t unit = GetFreeUnit();
  ASSERT_EQ(OpenTextUnit(unit, path, FileStatus::Replace, FileAction::Write), 0);
  // The writer puts one blank before the text, so the 5, right-aligned in 12, lands in column 13.
  EXPECT_EQ(WriteFreeLine(unit, FreeFormat(int32_t{5}) + FreeFormat(2.5f)), 0);
  EXPECT_EQ(WriteFreeLine(unit, "6"), 0);
  EXPECT_EQ(WriteFreeLine(unit, "7 8 9"), 0);
  // The file has to be closed before the same unit number is opened again for reading.
  ASSERT_EQ(CloseUnit(unit), 0);
  EXPECT_EQ(test_support::ReadFile(path), "            5   2.500000    \n 6\n 7 8 9\n");

  ASSERT_EQ(OpenTextUnit(unit, path, FileStatus::Old, FileAction::Read), 0);
  std::vector<std::string> items;
  // The first line holds two items, so the third has to come from the line with 6.
  ASSERT_EQ(ReadFreeItems(unit, 3, items), 0);  // continues onto the second line
  EXPECT_EQ(items, (std::vector<std::string>{"5", "2.500000", "6"}));
  ASSERT_EQ(ReadFreeItems(unit, 1, items), 0);  // the rest of "7 8 9" is skipped
  EXPECT_EQ(items, std::vector<std::string>{"7"});
  // Had 8 and 9 been kept for later, this read would return 8 instead of reaching the end of the
  // file.
  EXPECT_EQ(ReadFreeItems(unit, 1, items), kEndOfFile);
  CloseUnit(unit);
}

}  // namespace
}  // namespace stormreach
