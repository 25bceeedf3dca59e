// Text helpers for blank-padded texts: trimming, comparison that ignores
// trailing blanks, and cutting to a fixed length.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace stormreach {

std::string TrimRight(std::string_view s);  // drop trailing blanks
std::string TrimLeft(std::string_view s);   // drop leading blanks
std::string Trim(std::string_view s);       // drop both
bool SameText(std::string_view a, std::string_view b);  // equal ignoring trailing blanks
std::string CutText(std::string_view s, size_t length);  // at most `length` characters
std::string UpperCase(std::string_view s);  // ASCII letters in upper case
// `s` cut or padded with blanks to exactly `length` characters.
std::string PadText(std::string_view s, size_t length);
// `text` is one of `words` (SameText); keyword readers match option words so.
bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words);

}  // namespace stormreach
