// Numbers in table texts: the first free-format item of a text read as a
// number, and numbers written as the texts the table writers put in files.
#pragma once

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/free_format.h"

namespace stormreach {

// The first free-format item: leading blanks skipped, ending at a blank, a
// comma or a slash.
inline std::string_view FirstFreeItem(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && text[begin] == ' ') ++begin;
  size_t end = begin;
  while (end < text.size() && text[end] != ' ' && text[end] != ',' && text[end] != '/') ++end;
  return text.substr(begin, end - begin);
}

// The first item of `text` read as a value of T; false (value unchanged)
// when there is none or it is not a T. Plain digits take the quick road.
template <class T>
bool ParseFirstItem(std::string_view text, T& value) {
  std::string_view item = FirstFreeItem(text);
  if (item.empty()) return false;
  if (item.front() == '+') item.remove_prefix(1);
  T parsed{};
  const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), parsed);
  if (ec == std::errc() && end == item.data() + item.size()) {
    value = parsed;
    return true;
  }
  if constexpr (std::is_floating_point_v<T>) {
    return ParseFreeItem(item, value);  // Fortran's D exponent and the like
  } else {
    return false;
  }
}

// As ParseFirstItem, but an integer may also be written as a whole real with
// a point and zero decimals ("12." or "12.00"), the form dBASE writers give
// real columns without decimals.
template <class T>
bool ParseStoredNumber(std::string_view text, T& value) {
  if (ParseFirstItem(text, value)) return true;
  if constexpr (std::is_integral_v<T>) {
    std::string_view item = FirstFreeItem(text);
    const size_t point = item.find('.');
    if (point == std::string_view::npos || point == 0) return false;
    if (item.find_first_not_of('0', point + 1) != std::string_view::npos) return false;
    return ParseFirstItem(item.substr(0, point), value);
  }
  return false;
}

// A real as the fixed-point text of a field `width` characters wide with
// `decimals` digits after the point (always a point; a zero before it below
// 1), the same text as GetRealValue gives: a value that does not fit, or is
// not finite, gives -9999 with the point and the decimals, and when even that
// does not fit the text is empty. `out` holds at least width characters;
// decimals are 0..20. Returns the length.
inline size_t RealFieldText(double value, int32_t decimals, size_t width, char* out) {
  char buffer[400];
  if (std::isfinite(value)) {
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer - 1, value,
                                         std::chars_format::fixed, decimals);
    if (ec == std::errc()) {
      size_t n = static_cast<size_t>(end - buffer);
      if (decimals == 0) buffer[n++] = '.';
      if (n <= width) {
        std::memcpy(out, buffer, n);
        return n;
      }
    }
  }
  const size_t n = 6 + static_cast<size_t>(decimals);
  if (n > width) return 0;
  std::memcpy(out, "-9999.", 6);
  std::memset(out + 6, '0', static_cast<size_t>(decimals));
  return n;
}

// The marker of a missing number: a negative whole number made only of 9s
// (-9, -99, -999, -9999, ...). Other negative multiples of 9 are data.
inline bool IsNodataMarker(double value) {
  if (!(value < 0) || value != std::trunc(value) || value < -1e18) return false;
  auto v = static_cast<int64_t>(-value);
  while (v >= 10 && v % 10 == 9) v /= 10;
  return v == 9;
}

// Decimal text of an integer into `out` (at least 20 characters); its length.
inline size_t IntegerText(int64_t v, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + 24, v).ptr - out);
}

}  // namespace stormreach
