/*
 * Checks how a text is recognised as an integer, a real or no number at all, under four settings
 * of the accepted exponent letters. The whole text must be a number: blanks at either end, a
 * second sign or point, and words such as "nan" are refused.
 */
#include "foundation/number_notation.h"

#include <gtest/gtest.h>

namespace stormreach {
namespace {

constexpr auto kNone = NumberNotation::None;
constexpr auto kInt = NumberNotation::Integer;
constexpr auto kReal = NumberNotation::Real;

// Each text under every set of exponent letters: E, e, D and d (the default),
// no D, no lower case, and the capital E alone.
TEST(ScanNumberNotation, EachExponentLetterOnlyWhereTaken) {
  // Each set names only what it switches off; the other letter option keeps its default, which is
  // on.
  const NumberNotationOptions noDExponent{.dExponentLetter = false};
  const NumberNotationOptions noLowerCase{.lowerCaseExponent = false};
  const NumberNotationOptions capitalEOnly{.lowerCaseExponent = false, .dExponentLetter = false};
  // The four results stand in the order of the checks below. A point makes a real when a digit
  // stands on at least one side of it, and an exponent makes a real even without a point. "2d2"
  // needs both options, since its letter is a D and in lower case, so it counts as a number only
  // in the first column.
  const struct {
    const char* text;
    NumberNotation all, withoutD, withoutLowerCase, capitalE;
  } cases[] = {
      // Integers and decimals do not depend on the exponent letters.
      {"0", kInt, kInt, kInt, kInt},
      {"-17", kInt, kInt, kInt, kInt},
      {"+17", kInt, kInt, kInt, kInt},
      {"5.", kReal, kReal, kReal, kReal},
      {".5", kReal, kReal, kReal, kReal},
      {"-.5", kReal, kReal, kReal, kReal},
      {"+1.25", kReal, kReal, kReal, kReal},
      // Exponents, by letter.
      {"1E5", kReal, kReal, kReal, kReal},
      {"-1.5E+3", kReal, kReal, kReal, kReal},
      {".5E-3", kReal, kReal, kReal, kReal},
      {"1e5", kReal, kReal, kNone, kNone},
      {"2.5D-1", kReal, kNone, kReal, kNone},
      {"2d2", kReal, kNone, kNone, kNone},
      // Never a number.
      {"", kNone, kNone, kNone, kNone},
      {"+", kNone, kNone, kNone, kNone},
      {"-", kNone, kNone, kNone, kNone},
      {".", kNone, kNone, kNone, kNone},
      {"-.", kNone, kNone, kNone, kNone},
      {"+-1", kNone, kNone, kNone, kNone},
      {"--1", kNone, kNone, kNone, kNone},
      {"E5", kNone, kNone, kNone, kNone},
      {".E5", kNone, kNone, kNone, kNone},
      {"1E", kNone, kNone, kNone, kNone},
      {"1E+", kNone, kNone, kNone, kNone},
      {"1E+-5", kNone, kNone, kNone, kNone},
      {"1E5.0", kNone, kNone, kNone, kNone},
      {"1.5.2", kNone, kNone, kNone, kNone},
      {"1-2", kNone, kNone, kNone, kNone},
      {"2020-01-05", kNone, kNone, kNone, kNone},
      {" 1", kNone, kNone, kNone, kNone},
      {"1 ", kNone, kNone, kNone, kNone},
      {"nan", kNone, kNone, kNone, kNone},
      {"inf", kNone, kNone, kNone, kNone},
      {"-Infinity", kNone, kNone, kNone, kNone},
      {"0x10", kNone, kNone, kNone, kNone},
      {"1f", kNone, kNone, kNone, kNone},
  };
  for (const auto& c : cases) {
    // Names the text in a failure message, because the four checks below look alike for every row.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ScanNumberNotation(c.text), c.all);
    EXPECT_EQ(ScanNumberNotation(c.text, noDExponent), c.withoutD);
    EXPECT_EQ(ScanNumberNotation(c.text, noLowerCase), c.withoutLowerCase);
    EXPECT_EQ(ScanNumberNotation(c.text, capitalEOnly), c.capitalE);
  }
}

}  // namespace
}  // namespace stormreach
