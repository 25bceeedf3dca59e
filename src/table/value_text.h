// Numbers in table texts: the first free-format item of a text read as a
// number, and numbers written as the texts the table writers put in files.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/free_format.h"
#include "foundation/number_notation.h"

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
// when there is none, it is not in number notation, or it is not a finite T
// (an integer with a point or an exponent, a real beyond T's range).
template <class T>
bool ParseFirstItem(std::string_view text, T& value) {
  std::string_view item = FirstFreeItem(text);
  // Words such as "nan" or "inf", which the conversions would take, are not
  // numbers in a table. The exponent letter may be D as well as E.
  if (ScanNumberNotation(item) == NumberNotation::None) return false;
  if (item.front() == '+') item.remove_prefix(1);
  T parsed{};
  const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), parsed);
  if (ec == std::errc() && end == item.data() + item.size()) {
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(parsed)) return false;
    }
    value = parsed;
    return true;
  }
  if constexpr (std::is_floating_point_v<T>) {
    T converted{};
    if (!ParseFreeItem(item, converted) || !std::isfinite(converted)) return false;  // the D exponent
    value = converted;
    return true;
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

// Room for the fixed-point text of any finite double with up to 20 decimals.
inline constexpr size_t kRealTextCapacity = 400;

// The fixed-point text of a finite real with `decimals` (0..20) digits after
// the point: always a point ("12." without decimals), a zero before it below
// 1, no blanks. `out` holds kRealTextCapacity characters. Returns the length.
inline size_t FixedPointText(double value, int32_t decimals, char* out) {
  const auto [end, ec] = std::to_chars(out, out + kRealTextCapacity - 1, value,
                                       std::chars_format::fixed, decimals);
  if (ec != std::errc()) return 0;
  size_t n = static_cast<size_t>(end - out);
  if (decimals == 0) out[n++] = '.';
  return n;
}

// The text of a real in a field `width` characters wide with `decimals`
// digits after the point: the fixed-point text when it fits; else the value
// rounded to as many decimals as fit, down to the whole number without its
// point. 0 when not even the whole number fits, or the value is not finite:
// such a value has no text of that width. `out` holds kRealTextCapacity
// characters.
inline size_t RealFieldText(double value, int32_t decimals, size_t width, char* out) {
  if (!std::isfinite(value)) return 0;
  size_t n = FixedPointText(value, decimals, out);
  if (n == 0 || n <= width) return n;
  const size_t whole = static_cast<size_t>(std::find(out, out + n, '.') - out);
  if (whole > width) return 0;  // rounding never shortens the integer part
  // Rounding up may lengthen the integer part (9.99 to 10.0): then one decimal less.
  for (int32_t d = std::min<int32_t>(decimals, static_cast<int32_t>(width - whole) - 1); d >= 0; --d) {
    n = FixedPointText(value, d, out);
    if (n <= width) return n;
  }
  const auto [end, ec] = std::to_chars(out, out + kRealTextCapacity - 1, value,
                                       std::chars_format::fixed, 0);
  if (ec != std::errc() || static_cast<size_t>(end - out) > width) return 0;
  return static_cast<size_t>(end - out);
}

// Real fields are written with 0 to 20 decimals. A field with another count
// (a dBASE descriptor byte of 0xFF reads as -1) has no text for any of its
// values: the writers refuse it with this report's text rather than write
// every value blank.
inline bool WritableDecimals(int32_t decimals) { return decimals >= 0 && decimals <= 20; }
inline std::string DecimalCountRefusal(const std::string& field, int32_t decimals) {
  return "Decimal count of field " + field + " cannot be written: " + std::to_string(decimals);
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
