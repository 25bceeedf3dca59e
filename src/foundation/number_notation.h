// The one scanner of numbers written as text: integer, decimal and exponent
// notation, [sign] digits [. digits] [exponent letter [sign] digits], with a
// digit on at least one side of the point. Words such as "nan" or "inf",
// hexadecimal and a second sign, which the C++ conversions would take, are
// no number. Readers differ only in which exponent letters they take.
#pragma once

#include <string_view>

namespace stormreach {

struct NumberNotationOptions {
  bool lowerCaseExponent = true;  // "1e5" beside "1E5"
  bool dExponentLetter = true;    // "1D5" beside "1E5" (and "1d5" with lower case)
};

enum class NumberNotation {
  None,     // not a number
  Integer,  // [sign] digits
  Real,     // with a point or an exponent
};

// The whole of `text` must be the number: no blanks around it.
NumberNotation ScanNumberNotation(std::string_view text, const NumberNotationOptions& options = {});

}  // namespace stormreach
