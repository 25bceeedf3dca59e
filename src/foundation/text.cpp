/*
 * Only the space character counts as a blank here, so tabs and line ends survive trimming and take
 * part in comparison. The functions read views and return new strings that do not depend on the
 * input's storage. IsOneOf goes through SameText, so both are case-sensitive.
 */
#include "foundation/text.h"

#include <cctype>

namespace stormreach {

std::string TrimRight(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

std::string TrimLeft(std::string_view s) {
  size_t start = s.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(s.substr(start));
}

std::string Trim(std::string_view s) {
  size_t start = s.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::string();
  size_t end = s.find_last_not_of(' ');
  return std::string(s.substr(start, end - start + 1));
}

bool SameText(std::string_view a, std::string_view b) {
  size_t endA = a.find_last_not_of(' ');
  size_t endB = b.find_last_not_of(' ');
  // Both views are cut after their last nonblank: "AB  " equals "AB", " AB" does not, and an
  // all-blank text equals an empty one.
  a = endA == std::string_view::npos ? std::string_view() : a.substr(0, endA + 1);
  b = endB == std::string_view::npos ? std::string_view() : b.substr(0, endB + 1);
  return a == b;
}

std::string CutText(std::string_view s, size_t length) {
  return std::string(s.substr(0, length));
}

std::string UpperCase(std::string_view s) {
  std::string upper(s);
  // toupper is undefined for negative char values, hence the step through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string PadText(std::string_view s, size_t length) {
  std::string result(s.substr(0, length));
  result.resize(length, ' ');
  return result;
}

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (SameText(text, word)) return true;
  }
  return false;
}

}  // namespace stormreach
