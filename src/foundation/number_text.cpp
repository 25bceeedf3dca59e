#include "foundation/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/number_notation.h"
#include "foundation/text.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

constexpr int32_t kMaxDecimals = 20;

struct RealTextSource {
  const char* calledFrom;
  const char* limitText;  // the 4-byte form has long announced 15 decimals
};
constexpr RealTextSource kRealTextSp{"GetRealValue_sp in Utilities",
                                     "Currently handles up to 15 decimal places"};
constexpr RealTextSource kRealTextDp{"GetRealValue in Utilities",
                                     "Currently handles up to 20 decimal places"};

// Places `field` at the start of `text` when it fits in the text's length.
bool PlaceField(std::string_view field, std::string& text) {
  if (field.size() > text.size()) return false;
  text.replace(0, field.size(), field);
  return true;
}

void WriteRealText(double value, int32_t decimals, std::string& text,
                   const RealTextSource& source) {
  text.assign(text.size(), ' ');
  if (decimals < 0 || decimals > kMaxDecimals) {
    Report({.code = 1000, .calledFrom = source.calledFrom, .custom1 = source.limitText});
    return;
  }
  if (std::isfinite(value)) {
    // The largest double takes 309 digits, a sign, a point and 20 decimals.
    char field[400];
    const int n = std::snprintf(field, sizeof field, "%#.*f", static_cast<int>(decimals), value);
    if (n > 0 && PlaceField(std::string_view(field, static_cast<size_t>(n)), text)) return;
  }
  // A number that cannot be written reads as the tables' missing value.
  PlaceField("-9999." + std::string(static_cast<size_t>(decimals), '0'), text);
}

bool IsStrippedTail(char c) { return c == ' ' || c == '\t' || c == '\0'; }

}  // namespace

void GetRealValue_sp(float value, int32_t decimals, std::string& text) {
  WriteRealText(value, decimals, text, kRealTextSp);
}

void GetRealValue(double value, int32_t decimals, std::string& text) {
  WriteRealText(value, decimals, text, kRealTextDp);
}

ItemClass ClassifyItem(std::string_view text) {
  ItemClass result;
  size_t n = text.size();
  while (n > 0 && IsStrippedTail(text[n - 1])) --n;
  text = text.substr(0, n);
  result.length = static_cast<int32_t>(n);
  if (n == 0) return result;
  result.kind = ItemKind::Text;
  // The typing of table items knows the exponent in capitals only: "1e5" and "1D5" are text.
  const NumberNotation notation =
      ScanNumberNotation(text, {.lowerCaseExponent = false, .dExponentLetter = false});
  if (notation == NumberNotation::None) return result;  // a date such as 2020-01-05, a lone E, 1-2

  if (notation == NumberNotation::Integer) {
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);  // from_chars takes no plus sign
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                           result.integer);
    // Beyond the 8-byte range no integer field can hold it: it stays text.
    if (ec == std::errc() && end == digits.data() + digits.size()) result.kind = ItemKind::Integer;
    return result;
  }
  result.kind = ItemKind::Real;
  const size_t point = text.find('.');
  if (point != std::string_view::npos) result.decimals = static_cast<int32_t>(n - point - 1);
  return result;
}

void ClassifyText(std::string_view text, std::string& typeCode,
                  const ClassifyTextOptions& options) {
  const ItemClass item = ClassifyItem(text);
  if (options.decimals) *options.decimals = 0;
  if (options.length) *options.length = item.length;
  switch (item.kind) {
    case ItemKind::Blank:
      SetTypeCode(typeCode, kTypeBlank);
      break;
    case ItemKind::Text:
      SetTypeCode(typeCode, kTypeText);
      break;
    case ItemKind::Integer:
      // From 2147483647 up: the largest 4-byte value itself is typed I8 here.
      SetTypeCode(typeCode, item.integer >= INT32_MAX || NeedsI8(item.integer) ? kTypeI8 : kTypeI4);
      break;
    case ItemKind::Real:
      SetTypeCode(typeCode, item.length <= kLongestR4Text ? kTypeR4 : kTypeR8);
      if (options.decimals) *options.decimals = item.decimals;
      break;
  }
}

void LinearIndex8(int64_t& index, int32_t col, int32_t row, int32_t ncols) {
  index = (static_cast<int64_t>(row) - 1) * ncols + col;
}

void LinearIndex4(int32_t& index, int32_t col, int32_t row, int32_t ncols) {
  // Formed in 4 bytes; wraps (without undefined behaviour) past 2147483647.
  const uint32_t wrapped = (static_cast<uint32_t>(row) - 1u) * static_cast<uint32_t>(ncols) +
                           static_cast<uint32_t>(col);
  index = static_cast<int32_t>(wrapped);
}

bool ValuesEqual(const AnyValue& a, const AnyValue& b) {
  if (a.index() != b.index()) return false;
  if (const auto* text = std::get_if<std::string>(&a)) {
    return SameText(*text, std::get<std::string>(b));
  }
  return a == b;
}

void PrintValue(const AnyValue& a) {
  std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          WriteFreeLine(kScreenUnit, TrimRight(v));
        } else {
          WriteFreeLine(kScreenUnit, FreeFormat(v));
        }
      },
      a);
}

void CopyValue(AnyValue& dest, const AnyValue& src) { dest = src; }

void MissingArgument(std::string_view name) {
  StopWithReport({.custom1 = "Missing argument for " + TrimRight(CutText(name, 256)),
                  .abortAlways = true});
}

}  // namespace stormreach
