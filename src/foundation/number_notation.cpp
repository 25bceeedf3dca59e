/*
 * Accepts a number in one left-to-right pass: a shared position moves past each optional part, and
 * the text counts only if that position ends up at its end.
 */
#include "foundation/number_notation.h"

#include <cstddef>

namespace stormreach {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSign(char c) { return c == '+' || c == '-'; }

bool IsExponentLetter(char c, const NumberNotationOptions& options) {
  if (c == 'E') return true;
  if (c == 'e') return options.lowerCaseExponent;
  if (c == 'D') return options.dExponentLetter;
  if (c == 'd') return options.dExponentLetter && options.lowerCaseExponent;
  return false;
}

}  // namespace

NumberNotation ScanNumberNotation(std::string_view text, const NumberNotationOptions& options) {
  size_t pos = 0;
  const size_t n = text.size();
  auto digits = [&] {
    const size_t from = pos;
    while (pos < n && IsDigit(text[pos])) ++pos;
    return pos - from;
  };
  if (pos < n && IsSign(text[pos])) ++pos;
  size_t mantissa = digits();
  bool real = false;
  if (pos < n && text[pos] == '.') {
    ++pos;
    mantissa += digits();
    real = true;
  }
  // Checked after both sides of the point, so "5." and ".5" pass while "", "+" and "." do not.
  if (mantissa == 0) return NumberNotation::None;
  if (pos < n && IsExponentLetter(text[pos], options)) {
    ++pos;
    if (pos < n && IsSign(text[pos])) ++pos;
    if (digits() == 0) return NumberNotation::None;
    real = true;
  }
  // Catches whatever no part consumed, such as the second sign in "1-2" or an exponent letter the
  // options refuse.
  if (pos != n) return NumberNotation::None;
  return real ? NumberNotation::Real : NumberNotation::Integer;
}

}  // namespace stormreach
