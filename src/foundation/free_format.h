// Free-format text: the one formatter of values written without an explicit
// layout, and the reader of free-format items.
//
// Every free-format text line starts with one blank. Integers are
// right-aligned in 12 characters (8-byte integers in 22); a 4-byte real is
// written 15 characters wide with 7 significant digits and an 8-byte real 24
// wide with 15 (fixed point for 0 and for magnitudes from 0.1 up to 10^digits,
// followed by four blanks; otherwise 0.ddd...E+ee).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stormreach {

std::string FreeFormat(int32_t v);  // right-aligned in 12
std::string FreeFormat(int64_t v);  // right-aligned in 22
std::string FreeFormat(float v);    // 1.0 -> "   1.000000    ", 1e8 -> "  0.1000000E+09"
std::string FreeFormat(double v);   // 1.0 -> "    1.00000000000000    "

// Writes " " + text + "\n" to the unit (kScreenUnit: standard output).
// Returns 0 or the errno of the failed write.
int WriteFreeLine(int32_t unit, std::string_view text);

// Splits one line into free-format items: items are separated by blanks,
// commas or the line end; blanks around a comma belong to the separator, so
// "1, 2" holds two items while "1,,2" holds an empty (null) item between
// them. A quoted item ('...' or "...") may hold blanks and commas; its
// quotes are removed and a doubled quote inside stands for one quote.
std::vector<std::string> SplitFreeItems(std::string_view line);

// Reads `count` free-format items from a text unit, continuing over as many
// lines as needed, starting at the next line; the rest of the last line read
// is skipped. Returns 0, kEndOfFile when the file ends first, or an errno.
int ReadFreeItems(int32_t unit, size_t count, std::vector<std::string>& items);

// Converts one free-format item; false when the item is not a valid value
// of the type (the value is then unchanged). An integer is written in
// integer notation; a real in integer, decimal or exponent notation (the
// exponent letter may also be D or d, as in "2.5D-1") and must be finite: "nan", "inf" and a
// value beyond the type's range are not numbers.
bool ParseFreeItem(std::string_view item, int32_t& value);
bool ParseFreeItem(std::string_view item, int64_t& value);
bool ParseFreeItem(std::string_view item, float& value);
bool ParseFreeItem(std::string_view item, double& value);
bool ParseFreeItem(std::string_view item, std::string& value);

// Reads values in order from the free-format items of one line: a null item
// leaves its value unchanged. False
// when the line holds fewer items than values or an item does not convert.
template <class... Values>
bool ParseFreeLine(std::string_view line, Values&... values) {
  const std::vector<std::string> items = SplitFreeItems(line);
  if (items.size() < sizeof...(Values)) return false;
  size_t next = 0;
  auto parseOne = [&](auto& value) {
    const std::string& item = items[next++];
    return item.empty() || ParseFreeItem(item, value);
  };
  return (parseOne(values) && ...);
}

}  // namespace stormreach
