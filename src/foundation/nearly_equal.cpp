/*
 * Compares two values by an operator given as text. The public functions pass their operands, a
 * source name for error reports and an equality test to one template, which parses the operator
 * and applies it. Only "=" uses the supplied test; the four orderings are the built-in ones, so
 * tolerance plays no part in them.
 */
#include "foundation/nearly_equal.h"

#include <string>

#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach {
namespace {

enum class Operator { Equal, Greater, Less, LessEqual, GreaterEqual, Unknown };

// The operator of `op` (blanks around it ignored); an unknown one is
// reported under `source`.
Operator ParseOperator(std::string_view op, const char* source) {
  const std::string trimmed = Trim(op);
  if (trimmed == "=") return Operator::Equal;
  if (trimmed == ">") return Operator::Greater;
  if (trimmed == "<") return Operator::Less;
  if (trimmed == "<=") return Operator::LessEqual;
  if (trimmed == ">=") return Operator::GreaterEqual;
  // The report does not end the comparison: Unknown makes Apply return false.
  Report({.code = 1000,
          .calledFrom = source,
          .custom1 = "unknown comparison test: " + TrimRight(op),
          .printNow = true});
  return Operator::Unknown;
}

template <class T, class Equal>
bool Apply(std::string_view op, const char* source, const T& lhs, const T& rhs, Equal equal) {
  switch (ParseOperator(op, source)) {
    case Operator::Equal:
      return equal(lhs, rhs);
    case Operator::Greater:
      return lhs > rhs;
    case Operator::Less:
      return lhs < rhs;
    // Exact even for reals: with 1.0 + 1e-9 and 1.0, isR8 is true for "=" but false for "<=".
    case Operator::LessEqual:
      return lhs <= rhs;
    case Operator::GreaterEqual:
      return lhs >= rhs;
    case Operator::Unknown:
      break;
  }
  return false;
}

constexpr auto kExact = [](const auto& a, const auto& b) { return a == b; };

}  // namespace

bool isR8(double lhs, std::string_view op, double rhs) {
  // The lambda supplies NearlyEqualR8's default tolerance, which a plain function pointer would
  // lose.
  return Apply(op, "FUNCTION isR8 in MODULE Utiliti", lhs, rhs,
               [](double a, double b) { return NearlyEqualR8(a, b); });
}

bool isR4(float lhs, std::string_view op, float rhs) {
  return Apply(op, "FUNCTION isR4 in MODULE Utiliti", lhs, rhs,
               [](float a, float b) { return NearlyEqualR4(a, b); });
}

bool isI8(int64_t lhs, std::string_view op, int64_t rhs) {
  return Apply(op, "FUNCTION isI8 in MODULE Utiliti", lhs, rhs, kExact);
}

bool isI4(int32_t lhs, std::string_view op, int32_t rhs) {
  return Apply(op, "FUNCTION isI4 in MODULE Utiliti", lhs, rhs, kExact);
}

bool isChar(std::string_view lhs, std::string_view op, std::string_view rhs) {
  // The shorter text is padded with blanks; std::string orders by unsigned
  // character code, so letter case counts.
  const std::size_t length = lhs.size() > rhs.size() ? lhs.size() : rhs.size();
  // Equal lengths let exact equality ignore trailing blanks: "ab" and "ab  " both become four
  // characters.
  return Apply(op, "FUNCTION isChar in MODULE Utilities", PadText(lhs, length),
               PadText(rhs, length), kExact);
}

}  // namespace stormreach
