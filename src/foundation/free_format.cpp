#include "foundation/free_format.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/number_notation.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

std::string RightAlign(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// A real `width` characters wide with d significant digits: for 0 and for
// values that round (to d significant digits) into [0.1, 10^d) a fixed-point
// number with d significant digits followed by four blanks, otherwise
// 0.ddd...E+ee, the exponent in at least two digits.
// Rounding to d significant digits is done once, by the C library, so a
// carry into a new digit (9.9999999 -> 10.00000) moves the value into the
// right form.
std::string FormatG(double x, int digits, size_t width) {
  if (std::isnan(x)) return RightAlign("NaN", width);
  if (std::isinf(x)) return RightAlign(x < 0 ? "-Infinity" : "Infinity", width);
  const std::string trailing(4, ' ');
  if (x == 0.0) {  // also -0.0: written without a sign
    return RightAlign("0." + std::string(static_cast<size_t>(digits - 1), '0'), width - 4) +
           trailing;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, x);
  // buffer: [-]d.ddd...e[+-]xx
  const char* p = buffer;
  bool negative = *p == '-';
  if (negative) ++p;
  std::string mantissa;
  for (; *p != 'e'; ++p) {
    if (*p != '.') mantissa.push_back(*p);
  }
  int exponent = std::atoi(p + 1);
  int k = exponent + 1;  // value = 0.mantissa * 10^k
  std::string text = negative ? "-" : "";
  if (k >= 0 && k <= digits) {
    if (k == 0) {
      text += "0." + mantissa;
    } else {
      text += mantissa.substr(0, static_cast<size_t>(k)) + "." +
              mantissa.substr(static_cast<size_t>(k));
    }
    return RightAlign(text, width - 4) + trailing;
  }
  // A three-digit exponent (possible for 8-byte reals) keeps its "E", so the
  // text still reads back as a number.
  char expText[16];
  std::snprintf(expText, sizeof expText, "E%c%02d", k < 0 ? '-' : '+', std::abs(k));
  text += "0." + mantissa + expText;
  return RightAlign(text, width);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Stripped(std::string_view item) {
  while (!item.empty() && IsBlank(item.front())) item.remove_prefix(1);
  while (!item.empty() && IsBlank(item.back())) item.remove_suffix(1);
  return item;
}

// from_chars takes no plus sign; the item is a number already, so a plus
// never stands before another sign.
std::string_view WithoutPlus(std::string_view number) {
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  return number;
}

template <class T>
bool ParseInteger(std::string_view item, T& value) {
  item = Stripped(item);
  if (ScanNumberNotation(item) != NumberNotation::Integer) return false;
  item = WithoutPlus(item);
  T parsed{};
  auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), parsed);
  if (ec != std::errc() || end != item.data() + item.size()) return false;
  value = parsed;
  return true;
}

template <class T>
bool ParseReal(std::string_view item, T& value) {
  item = Stripped(item);
  // Only this notation is a real: the C++ parsers also take "nan", "inf" and
  // "infinity", which no keyword or table value may hold.
  if (ScanNumberNotation(item) == NumberNotation::None) return false;
  std::string text(WithoutPlus(item));
  for (char& c : text) {
    if (c == 'd' || c == 'D') c = 'E';  // D is an exponent letter here too
  }
  T parsed{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Out of range (beyond the type's largest value) is a read error, never an infinity.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace

std::string FreeFormat(int32_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%12" PRId32, v);
  return buffer;
}

std::string FreeFormat(int64_t v) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%22" PRId64, v);
  return buffer;
}

std::string FreeFormat(float v) { return FormatG(static_cast<double>(v), 7, 15); }

std::string FreeFormat(double v) { return FormatG(v, 15, 24); }

int WriteFreeLine(int32_t unit, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.push_back(' ');
  line.append(text);
  return WriteTextLine(unit, line);
}

std::vector<std::string> SplitFreeItems(std::string_view line) {
  std::vector<std::string> items;
  bool valueSinceComma = false;
  size_t pos = 0;
  const size_t n = line.size();
  while (pos < n) {
    if (IsBlank(line[pos])) {
      ++pos;
      continue;
    }
    if (line[pos] == ',') {
      if (!valueSinceComma) items.emplace_back();  // null item
      valueSinceComma = false;
      ++pos;
      continue;
    }
    std::string item;
    char quote = line[pos];
    if (quote == '\'' || quote == '"') {
      ++pos;
      while (pos < n) {
        if (line[pos] == quote) {
          if (pos + 1 < n && line[pos + 1] == quote) {
            item.push_back(quote);
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        item.push_back(line[pos++]);
      }
    } else {
      while (pos < n && !IsBlank(line[pos]) && line[pos] != ',') item.push_back(line[pos++]);
    }
    items.push_back(std::move(item));
    valueSinceComma = true;
  }
  return items;
}

int ReadFreeItems(int32_t unit, size_t count, std::vector<std::string>& items) {
  items.clear();
  std::string line;
  do {
    int error = ReadTextLine(unit, line);
    if (error != 0) return error;
    for (std::string& item : SplitFreeItems(line)) items.push_back(std::move(item));
  } while (items.size() < count);
  items.resize(count);
  return 0;
}

bool ParseFreeItem(std::string_view item, int32_t& value) { return ParseInteger(item, value); }
bool ParseFreeItem(std::string_view item, int64_t& value) { return ParseInteger(item, value); }
bool ParseFreeItem(std::string_view item, float& value) { return ParseReal(item, value); }
bool ParseFreeItem(std::string_view item, double& value) { return ParseReal(item, value); }
bool ParseFreeItem(std::string_view item, std::string& value) {
  value = std::string(item);
  return true;
}

}  // namespace stormreach
