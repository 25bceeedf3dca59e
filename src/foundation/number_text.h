// Numbers as text: reals written as fixed-point field texts for the table
// writers, the typing of a text as an integer, a real or plain text (the
// type codes of table fields), and small utilities on values of any type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace stormreach {

// Writes `value` into `text`, whose size is the caller's field length L: the
// shortest fixed-point form with `decimals` digits after the point (always a
// point, a zero before it for magnitudes below 1), left-adjusted and padded
// with blanks. A value that does not fit (or is not finite) gives -9999 with
// the point and `decimals` zeros; when even that does not fit (L < decimals
// + 6) the text stays blank. Decimals outside 0..20 are reported and leave
// the text blank.
void GetRealValue_sp(float value, int32_t decimals, std::string& text);
void GetRealValue(double value, int32_t decimals, std::string& text);

// What a table item holds, once trailing blanks, tabs and NULs are gone.
// Only a text made of "-+E0123456789." can be a number, and then only when
// it reads as one: [sign] digits [. digits] [E [sign] digits], with digits
// on at least one side of the point. Anything else, including integers
// beyond the 8-byte range, is text.
enum class ItemKind { Blank, Integer, Real, Text };
struct ItemClass {
  ItemKind kind = ItemKind::Blank;
  int32_t length = 0;    // characters left after stripping
  int32_t decimals = 0;  // reals: characters after the first point (exponent included)
  int64_t integer = 0;   // integers: the value
};
ItemClass ClassifyItem(std::string_view text);

// Type codes of table fields.
inline constexpr std::string_view kTypeBlank = "  ";
inline constexpr std::string_view kTypeI4 = "I4";
inline constexpr std::string_view kTypeI8 = "I8";
inline constexpr std::string_view kTypeR4 = "R4";
inline constexpr std::string_view kTypeR8 = "R8";
inline constexpr std::string_view kTypeText = "C ";

// Sets a type code into a field's text. The code is made a string and moved
// in: assigned straight from a view (or a C string), GCC 12 at -O3 warns of
// overlapping copies (-Wrestrict) that cannot happen, a known false positive.
inline void SetTypeCode(std::string& text, std::string_view code) { text = std::string(code); }

// The longest real text still typed "R4"; longer ones are "R8".
inline constexpr int32_t kLongestR4Text = 8;

// The type of a column not yet seen with a value.
inline constexpr std::string_view kTypeUndetermined = "U ";

// The format a column of table items takes, item by item: the longest item,
// its type code ("U " until a value is seen, then "I4", "I8", "R4", "R8" or
// "C ", a column only moving up that ladder) and the most decimals seen.
struct ColumnFormat {
  int32_t length = 0;
  std::string dataType{kTypeUndetermined};
  int32_t decCnt = 0;
  int64_t largest = 0;
  int64_t smallest = 0;
  void Add(std::string_view item);
  void Finish();  // after the last item: an integer column beyond 4 bytes is "I8"
};

// Whether an integer needs 8 bytes in a field typed from its items.
inline bool NeedsI8(int64_t v) { return v > INT32_MAX || v < INT32_MIN; }

struct ClassifyTextOptions {
  int32_t* decimals = nullptr;  // reals: characters after the first point
  int32_t* length = nullptr;    // length without trailing blanks, tabs and NULs
};
// typeCode: "I4", "I8" (2147483647 and up, or below -2147483648), "R4", "R8"
// (more than 8 characters), "C " for text, two blanks for an empty text.
void ClassifyText(std::string_view text, std::string& typeCode,
                  const ClassifyTextOptions& options = {});

// Column-first position from 1 of cell (col, row) in a grid of ncols
// columns: (row - 1) * ncols + col. The 4-byte form holds only while the
// product fits in 4 bytes (it wraps beyond).
void LinearIndex8(int64_t& index, int32_t col, int32_t row, int32_t ncols);
void LinearIndex4(int32_t& index, int32_t col, int32_t row, int32_t ncols);

// A value of any of the five field types.
using AnyValue = std::variant<std::string, double, float, int64_t, int32_t>;

// Equal only when of the same type: texts ignoring trailing blanks, numbers
// exactly (no tolerance; a NaN equals nothing).
bool ValuesEqual(const AnyValue& a, const AnyValue& b);
// One free-format line on the screen; a text without its trailing blanks.
void PrintValue(const AnyValue& a);
// dest becomes a copy of src, of src's type (a text keeps its length).
void CopyValue(AnyValue& dest, const AnyValue& src);

// Reports "Missing argument for <name>" and ends the run (exit status 1).
[[noreturn]] void MissingArgument(std::string_view name);

}  // namespace stormreach
