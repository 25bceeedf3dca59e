/*
 * Tables of inputs and expected results pin down three text rules: blanks are trimmed per side,
 * comparison overlooks blanks at the end, and fixed lengths come from cutting or padding.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

namespace stormreach {
namespace {

TEST(Text, TrimsBlanksOnTheAskedSides) {
  struct Case {
    const char* in;
    const char* right;
    const char* left;
    const char* both;
  };
  const Case cases[] = {
      {"  ab c  ", "  ab c", "ab c  ", "ab c"},
      {"abc", "abc", "abc", "abc"},
      {"    ", "", "", ""},
      {"", "", "", ""},
      {"\tx ", "\tx", "\tx ", "\tx"},  // only blanks are trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TrimRight(c.in), c.right);
    EXPECT_EQ(TrimLeft(c.in), c.left);
    EXPECT_EQ(Trim(c.in), c.both);
  }
}

TEST(Text, SameTextIgnoresOnlyTrailingBlanks) {
  EXPECT_TRUE(SameText("UNIX", "UNIX   "));
  EXPECT_TRUE(SameText("", "   "));
  // A leading blank is part of the text, and so is letter case, so neither pair matches.
  EXPECT_FALSE(SameText(" UNIX", "UNIX"));
  EXPECT_FALSE(SameText("unix", "UNIX"));
  EXPECT_FALSE(SameText("UNI", "UNIX"));
}

TEST(Text, CutAndPadGiveFixedLengths) {
  EXPECT_EQ(CutText("abcdef", 4), "abcd");
  EXPECT_EQ(CutText("ab", 4), "ab");
  // PadText works both ways: two characters gain two blanks to reach 4, while six are cut to the
  // first 4.
  EXPECT_EQ(PadText("ab", 4), "ab  ");
  EXPECT_EQ(PadText("abcdef", 4), "abcd");
}

}  // namespace
}  // namespace stormreach
