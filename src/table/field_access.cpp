// Moving values between a table and its caller: whole fields (no conversion)
// and single values (converted between the caller's and the field's type
// where a conversion is defined).
#include <cmath>
#include <limits>
#include <new>

#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "table/data_table.h"
#include "table/value_text.h"

namespace stormreach {
namespace {

// These three texts are shared by the single-value readers and writers, so a given failure reads
// the same whichever method met it; the source name passed along with the text tells them apart.
constexpr const char* kIncorrectType = "Incorrect data type";
constexpr const char* kFieldRange = "Field number out of range";
constexpr const char* kRecordRange = "Record number out of range";
// An "I8" value cannot be given as a 4-byte integer without changing it.
constexpr const char* kOutside4Bytes = "Value outside the 4-byte integer range";

// Integrality tolerances of reals read into integers; the 8-byte one is the
// 4-byte real nearest to 1e-8, widened.
constexpr float kTolR4 = 1e-7f;
// The widened constant is about 9.99999994e-9, slightly below 1e-8, so a double whose fraction is
// exactly 1e-8 already counts as not whole.
constexpr double kTolR8 = static_cast<double>(1e-8f);

// Guards the narrowing casts in ReadI4Value and WriteI8Value. Both bounds are inclusive:
// 2147483647 passes and 2147483648 does not.
bool Fits4(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Whether a real, truncated toward zero, lies in the range of T (NaN never does).
template <class T, class R>
bool TruncationFits(R x) {
  // The margin of one on each side admits values whose fraction is lost in the cast. For a double
  // going to int32_t the open bounds are -2147483649 and 2147483648, so 2147483647.9 passes and
  // 2147483648.0 fails. A conversion outside the range would be undefined behaviour, which is why
  // the callers ask before they cast.
  return x > static_cast<R>(std::numeric_limits<T>::min()) - R(1) &&
         x < static_cast<R>(std::numeric_limits<T>::max()) + R(1) &&
         // the upper bound of int64 is not exact in a real: stay below 2^63
         (sizeof(T) < 8 || x < static_cast<R>(9.2233720368547758e18));
}

// A real read as an integer: whole within the tolerance, or refused. The
// tolerance is one-sided in the direction of the value, so -17.5 is refused
// like 17.5 rather than silently truncated to -17.
template <class T, class R>
bool RealToInteger(R x, R tol, T& out) {
  // Truncation goes toward zero, so only an excess away from zero is forgiven: as doubles,
  // 17.000000001 gives 17, while 16.999999999 truncates to 16, differs by almost 1 and is refused.
  const R t = std::trunc(x);
  // The comparison is written as a negated "less than" so that NaN, and an infinity (whose
  // difference from itself is NaN), fail it and are refused. On refusal `out` is left untouched;
  // the readers put the missing value there themselves.
  if (!(std::fabs(x - t) < tol) || !TruncationFits<T>(t)) return false;
  out = static_cast<T>(t);
  return true;
}

// Ties an element type to the type code whose array holds it. The general template has no body, so
// using the whole-field helpers with an element type other than the five below fails at link time
// instead of picking a wrong array.
template <class T>
bool WholeFieldMatches(const FieldContent& f);
template <> bool WholeFieldMatches<int32_t>(const FieldContent& f) { return f.dataType == "I4"; }
template <> bool WholeFieldMatches<int64_t>(const FieldContent& f) { return f.dataType == "I8"; }
template <> bool WholeFieldMatches<float>(const FieldContent& f) { return f.dataType == "R4"; }
template <> bool WholeFieldMatches<double>(const FieldContent& f) { return f.dataType == "R8"; }
// The first character alone decides here, whereas the numeric readers compare the full
// two-character code "C ".
template <> bool WholeFieldMatches<std::string>(const FieldContent& f) {
  return !f.dataType.empty() && f.dataType[0] == 'C';
}

// Picks the array without looking at the field's type code, so WholeFieldMatches has to be asked
// first; otherwise the array returned may be one the field does not use.
template <class T> std::vector<T>& Values(FieldContent& f);
template <> std::vector<int32_t>& Values<int32_t>(FieldContent& f) { return f.I4; }
template <> std::vector<int64_t>& Values<int64_t>(FieldContent& f) { return f.I8; }
template <> std::vector<float>& Values<float>(FieldContent& f) { return f.R4; }
template <> std::vector<double>& Values<double>(FieldContent& f) { return f.R8; }
template <> std::vector<std::string>& Values<std::string>(FieldContent& f) { return f.chars; }

// Filled by position in the calls below. `typeWord` appears in the type mismatch report, `object`
// in the report of a failed allocation.
struct WholeFieldNames {
  const char* source;
  const char* typeWord;  // INT4, INT8, REAL4, REAL8, CHAR
  const char* object;
};

// For a field DEPTH read as 4-byte integers the text is "Field DEPTH does not match data vector
// type (INT4)".
std::string TypeMismatch(const FieldContent& f, const char* typeWord) {
  return "Field " + TrimRight(f.name) + " does not match data vector type (" + typeWord + ")";
}

// Common body of the four public whole-field readers. It leaves the table's status alone, and on
// failure `result` is not cleared, so a caller that must tell a failed read from a good one should
// pass in an empty vector and test it afterwards.
template <class T>
void ReadWholeField(const DataTableType& table, int32_t i, std::vector<T>& result,
                    const WholeFieldNames& names) {
  // An unknown field number is passed over without a report, unlike in the single-value methods.
  if (!table.ValidField(i)) return;
  // The cast is there because Values takes a non-const reference; nothing is written through it,
  // and the method must stay that way since the table is const.
  FieldContent& f = const_cast<FieldContent&>(table.Field(i));
  if (!WholeFieldMatches<T>(f)) {
    Report(names.source, TypeMismatch(f, names.typeWord));
    return;
  }
  const std::vector<T>& values = Values<T>(f);
  // A field added while the table had no records holds no values; `result` then keeps what it had.
  if (values.empty()) return;
  try {
    // `result` takes the length of the field's array, which is below numRecords when the table
    // grew after the field was added. Index it by its own size, not by the record count.
    result.assign(values.begin(), values.end());
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = names.source, .objectName = names.object});
  }
}

// Common body of the public whole-field writers. Status is -1 from the first line and becomes 0 on
// the last, so each early return in between reports failure through it.
template <class T>
void WriteWholeField(DataTableType& table, int32_t i, std::span<const T> data,
                     const WholeFieldNames& names) {
  table.status = -1;
  if (!table.ValidField(i)) return;
  // One value per record is required, neither more nor fewer. This keeps the written array in step
  // with the records, and since the array is replaced as a whole, a field that held too few values
  // is complete afterwards.
  if (static_cast<int64_t>(data.size()) != table.numRecords) {
    Report(names.source, "Input data array is incorrect length");
    return;
  }
  FieldContent& f = table.Field(i);
  if (!WholeFieldMatches<T>(f)) {
    Report(names.source, TypeMismatch(f, names.typeWord));
    return;
  }
  try {
    std::vector<T>& values = Values<T>(f);
    values.assign(data.begin(), data.end());
    if constexpr (std::is_same_v<T, std::string>) {
      for (std::string& s : values) {
        // Longer texts are shortened without a report and the write still succeeds: a text of 300
        // characters keeps its first 256.
        if (s.size() > kFieldTextLength) s.resize(kFieldTextLength);
      }
    }
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = names.source, .objectName = names.object});
    return;
  }
  table.status = 0;
}

// The shared range tests of the single-value operations: the field number
// first, then the record number.
// A record beyond the field's own values (the table grew after the field was
// added) is out of range as well, never read past the array.
int64_t ValueCount(const DataTableType& t, const FieldContent& f) {
  // Looks at the one array the type code selects, because the others are empty for that field.
  const std::string& code = f.dataType;
  if (code == "I4") return static_cast<int64_t>(f.I4.size());
  if (code == "I8") return static_cast<int64_t>(f.I8.size());
  if (code == "R4") return static_cast<int64_t>(f.R4.size());
  if (code == "R8") return static_cast<int64_t>(f.R8.size());
  if (IsCharacterType(code)) return static_cast<int64_t>(f.chars.size());
  // Answering with the record count lets CheckRange pass, so the caller reaches its own type test.
  // For a logical field read from a dBASE file, record 3 of 10 is reported as an incorrect data
  // type, not as a record out of range.
  return t.numRecords;  // no values: the type is what gets reported
}

enum class Range { Ok, BadField, BadRecord };
// The field number must be tested first, since Field(i) indexes the vector without a check. In a
// table of 12 records, a field holding 10 values answers BadRecord for record 11.
Range CheckRange(const DataTableType& t, int32_t i, int64_t r) {
  if (!t.ValidField(i)) return Range::BadField;
  if (!t.ValidRecord(r) || r > ValueCount(t, t.Field(i))) return Range::BadRecord;
  return Range::Ok;
}
// Turns the result of CheckRange into a report and a yes or no. ReadR4Value and WriteR4Value call
// CheckRange directly instead, because they print further details with the report.
bool RangeOk(const DataTableType& t, int32_t i, int64_t r, const char* source) {
  switch (CheckRange(t, i, r)) {
    case Range::BadField: Report(source, kFieldRange); return false;
    case Range::BadRecord: Report(source, kRecordRange); return false;
    case Range::Ok: break;
  }
  return true;
}

// Valid after a passed range test: record 0 would wrap around to the largest size_t.
size_t At(int64_t r) { return static_cast<size_t>(r - 1); }

}  // namespace

// ---- whole fields

void DataTableType::ReadI4Field(std::vector<int32_t>& result, const FieldSelect& select) const {
  // A given number wins over a name even when it is out of range; the name is not tried then. With
  // neither given the number is 0, which ReadWholeField rejects silently. The other three readers
  // choose alike.
  const int32_t i = select.fieldNum ? *select.fieldNum
                    : select.fieldName ? FieldByTrimmedName(*select.fieldName) : 0;
  ReadWholeField(*this, i, result, {"ReadI4Field in DataTableModule", "INT4", "I4data"});
}
void DataTableType::ReadI8Field(std::vector<int64_t>& result, const FieldSelect& select) const {
  const int32_t i = select.fieldNum ? *select.fieldNum
                    : select.fieldName ? FieldByTrimmedName(*select.fieldName) : 0;
  ReadWholeField(*this, i, result, {"ReadI8Field in DataTableModule", "INT8", "I8data"});
}
void DataTableType::ReadR4Field(std::vector<float>& result, const FieldSelect& select) const {
  const int32_t i = select.fieldNum ? *select.fieldNum
                    : select.fieldName ? FieldByTrimmedName(*select.fieldName) : 0;
  ReadWholeField(*this, i, result, {"ReadR4Field in DataTableModule", "REAL4", "R4data"});
}
void DataTableType::ReadR8Field(std::vector<double>& result, const FieldSelect& select) const {
  const int32_t i = select.fieldNum ? *select.fieldNum
                    : select.fieldName ? FieldByTrimmedName(*select.fieldName) : 0;
  ReadWholeField(*this, i, result, {"ReadR8Field in DataTableModule", "REAL8", "R8data"});
}

void DataTableType::WriteI4Field(std::span<const int32_t> data, int32_t i) {
  WriteWholeField(*this, i, data, {"WriteI4Field in DataTableModul", "INT4", "I4 array"});
}
void DataTableType::WriteI8Field(std::span<const int64_t> data, int32_t i) {
  WriteWholeField(*this, i, data, {"WriteI8Field in DataTableModul", "INT8", "I8 array"});
}
void DataTableType::WriteR4Field(std::span<const float> data, int32_t i) {
  WriteWholeField(*this, i, data, {"WriteR4Field in DataTableModul", "REAL4", "R4 array"});
}
void DataTableType::WriteR8Field(std::span<const double> data, int32_t i) {
  WriteWholeField(*this, i, data, {"WriteR8Field in DataTableModul", "REAL8", "R8 array"});
}
void DataTableType::WriteCharField(std::span<const std::string> data, int32_t i) {
  WriteWholeField(*this, i, data, {"WriteCharField in DataTableModul", "CHAR", "Char array"});
}

// ---- single values: readers

void DataTableType::ReadI4Value(int32_t i, int64_t r, int32_t& value) const {
  static constexpr const char* kSource = "ReadI4Value in DataTableModule ";
  // The method is const and cannot set status, so a failure shows in the value -9999 and the
  // report. A stored -9999 looks the same to the caller.
  if (!RangeOk(*this, i, r, kSource)) {
    value = kMissingValue;
    return;
  }
  const FieldContent& f = Field(i);
  const std::string& code = f.dataType;
  bool ok = true;
  if (code == "I4") {
    value = f.I4[At(r)];
  } else if (code == "I8") {
    const int64_t v = f.I8[At(r)];
    // Has its own report and returns at once, so the type message at the end is not added. A
    // stored 3000000000 comes back as -9999.
    if (!Fits4(v)) {
      value = kMissingValue;
      Report(kSource, kOutside4Bytes);
      return;
    }
    value = static_cast<int32_t>(v);
  } else if (code == "C ") {
    // Text that does not parse as an integer ends up in the shared type report below.
    ok = ParseFirstItem(f.chars[At(r)], value);
  } else if (code == "R8") {
    // A fraction and a whole value beyond 4 bytes are refused alike: 17.5 and 3e9 both give -9999
    // with the type message, although 3e9 in an "I8" field gets the range message.
    ok = RealToInteger(f.R8[At(r)], kTolR8, value);
  } else if (code == "R4") {
    ok = RealToInteger(f.R4[At(r)], kTolR4, value);
  } else {
    ok = false;
  }
  if (!ok) {
    value = kMissingValue;
    Report(kSource, kIncorrectType);
  }
}

void DataTableType::ReadI8Value(int32_t i, int64_t r, int64_t& value) const {
  static constexpr const char* kSource = "ReadI8Value in DataTableModule";
  if (!RangeOk(*this, i, r, kSource)) {
    value = kMissingValue;
    return;
  }
  const FieldContent& f = Field(i);
  const std::string& code = f.dataType;
  bool ok = true;
  if (code == "I4") {
    value = f.I4[At(r)];
  } else if (code == "I8") {
    value = f.I8[At(r)];
  } else if (code == "C ") {
    // This failure is reported with the offending text, and the return keeps the general type
    // report from following it.
    if (!ParseFirstItem(f.chars[At(r)], value)) {
      value = kMissingValue;
      Report({.calledFrom = kSource, .custom1 = "Error reading string " + TrimRight(f.chars[At(r)])});
    }
    return;
  } else if (code == "R8") {
    ok = RealToInteger(f.R8[At(r)], kTolR8, value);
  } else if (code == "R4") {
    ok = RealToInteger(f.R4[At(r)], kTolR4, value);
  } else {
    ok = false;
  }
  if (!ok) {
    value = kMissingValue;
    Report(kSource, kIncorrectType);
  }
}

void DataTableType::ReadR4Value(int32_t i, int64_t r, float& value) const {
  static constexpr const char* kSource = "ReadR4Value in DataTableModule ";
  // Set before the checks so that each failing path below, the unsupported type included, leaves
  // -9999.0 behind.
  value = static_cast<float>(kMissingValue);
  switch (CheckRange(*this, i, r)) {
    case Range::BadField:
      Report(kSource, kFieldRange);
      WriteFreeLine(kScreenUnit, "ifield =  " + FreeFormat(i));
      WriteFreeLine(kScreenUnit, "nfields = " + FreeFormat(nfields));
      return;
    case Range::BadRecord:
      Report(kSource, kRecordRange);
      WriteFreeLine(kScreenUnit, "irec =       " + FreeFormat(r));
      WriteFreeLine(kScreenUnit, "numRecords = " + FreeFormat(numRecords));
      return;
    case Range::Ok:
      break;
  }
  const FieldContent& f = Field(i);
  const std::string& code = f.dataType;
  if (code == "I4") {
    value = static_cast<float>(f.I4[At(r)]);
  } else if (code == "I8") {
    // Integers above 2^24 may be rounded to the nearest float: 16777217 reads as 16777216.
    value = static_cast<float>(f.I8[At(r)]);
  } else if (code == "R4") {
    value = f.R4[At(r)];
  } else if (code == "R8") {
    value = static_cast<float>(f.R8[At(r)]);
  } else {
    // Texts land here too: the real readers do not parse them, while the two integer readers do.
    Report(kSource, "Incorrect data type " + TrimRight(code));
  }
}

void DataTableType::ReadR8Value(int32_t i, int64_t r, double& value) const {
  static constexpr const char* kSource = "ReadR8Value in DataTableModule ";
  value = kMissingValue;
  if (!RangeOk(*this, i, r, kSource)) return;
  const FieldContent& f = Field(i);
  const std::string& code = f.dataType;
  if (code == "I4") {
    value = f.I4[At(r)];
  } else if (code == "I8") {
    // Exact up to 2^53; beyond it the value is rounded, so 9007199254740993 reads as
    // 9007199254740992.
    value = static_cast<double>(f.I8[At(r)]);
  } else if (code == "R4") {
    value = f.R4[At(r)];
  } else if (code == "R8") {
    value = f.R8[At(r)];
  } else {
    Report(kSource, "Incorrect data type " + TrimRight(code));
  }
}

void DataTableType::ReadCharValue(int32_t i, int64_t r, std::string& value,
                                  std::optional<size_t> length) {
  static constexpr const char* kSource = "ReadCharValue in DataTableModule";
  // Cleared first, so an error leaves an empty text and not the caller's earlier one.
  value.clear();
  if (!RangeOk(*this, i, r, kSource)) {
    // Errors set status, but success does not reset it to 0. A caller judging this read by status
    // has to set it to 0 beforehand, or it may see an earlier operation's -1.
    status = -1;
    return;
  }
  const FieldContent& f = Field(i);
  if (f.dataType.empty() || f.dataType[0] != 'C') {
    Report(kSource, kIncorrectType);
    WriteMessage("  Data type = " + f.dataType);
    status = -1;
    return;
  }
  value = f.chars[At(r)];
  // Shortens but does not pad: a text of 5 characters asked for with length 8 stays at 5.
  if (length && value.size() > *length) value.resize(*length);
}

// ---- single values: writers

void DataTableType::WriteI4Value(int32_t i, int64_t r, int32_t value) {
  static constexpr const char* kSource = "WriteI4Value in DataTableModule";
  // As in the other single-value writers, status stays -1 on each early return, and the stored
  // value is then unchanged.
  status = -1;
  if (!RangeOk(*this, i, r, kSource)) return;
  FieldContent& f = Field(i);
  const std::string& code = f.dataType;
  if (code == "I4") {
    f.I4[At(r)] = value;
  } else if (code == "I8") {
    f.I8[At(r)] = value;
  } else if (code == "R4") {
    f.R4[At(r)] = static_cast<float>(value);
  } else if (code == "R8") {
    f.R8[At(r)] = value;
  } else {
    // Text fields are refused as well; the numeric writers do not format numbers into texts.
    Report(kSource, kIncorrectType);
    return;
  }
  status = 0;
}

void DataTableType::WriteI8Value(int32_t i, int64_t r, int64_t value) {
  static constexpr const char* kSource = "WriteI8Value in DataTableModule";
  status = -1;
  if (!RangeOk(*this, i, r, kSource)) return;
  FieldContent& f = Field(i);
  const std::string& code = f.dataType;
  if (code == "I4") {
    // Refused instead of wrapped: 3000000000 leaves the "I4" value as it was and status at -1.
    if (!Fits4(value)) {
      Report(kSource, kOutside4Bytes);
      return;
    }
    f.I4[At(r)] = static_cast<int32_t>(value);
  } else if (code == "I8") {
    f.I8[At(r)] = value;
  } else if (code == "R4") {
    f.R4[At(r)] = static_cast<float>(value);
  } else if (code == "R8") {
    f.R8[At(r)] = static_cast<double>(value);
  } else {
    Report(kSource, "Incorrect data type " + code);
    return;
  }
  status = 0;
}

void DataTableType::WriteR4Value(int32_t i, int64_t r, float value) {
  static constexpr const char* kSource = "WriteR4Value in DataTableModule";
  status = -1;
  switch (CheckRange(*this, i, r)) {
    case Range::BadField:
      Report(kSource, kFieldRange);
      WriteMessage("Requested field number:", {.i4Value = i});
      return;
    case Range::BadRecord:
      Report(kSource, kRecordRange);
      return;
    case Range::Ok:
      break;
  }
  FieldContent& f = Field(i);
  const std::string& code = f.dataType;
  // The test for wholeness is exact here, without the tolerance the integer readers allow. NaN
  // differs from itself and so is not whole; an infinity equals its truncation but fails the range
  // test.
  const float t = std::trunc(value);
  // Integer fields take only whole values of the 4-byte range.
  const bool whole = value == t && TruncationFits<int32_t>(t);
  if (code == "I4" && whole) {
    f.I4[At(r)] = static_cast<int32_t>(t);
  } else if (code == "I8" && whole) {
    f.I8[At(r)] = static_cast<int64_t>(t);
  } else if (code == "R4") {
    f.R4[At(r)] = value;
  } else if (code == "R8") {
    f.R8[At(r)] = value;
  } else {
    // Reached also when the type is right but the value is not: 2.5 written to an "I4" field falls
    // through the chain and is reported as an incorrect data type.
    Report(kSource, kIncorrectType);
    return;
  }
  status = 0;
}

void DataTableType::WriteR8Value(int32_t i, int64_t r, double value) {
  static constexpr const char* kSource = "WriteR8Value in DataTableModule";
  status = -1;
  if (!RangeOk(*this, i, r, kSource)) return;
  FieldContent& f = Field(i);
  const std::string& code = f.dataType;
  // Unlike WriteR4Value, which refuses fractions for integer fields, this method rounds them: 2.5
  // is stored as 3 and -2.5 as -3.
  const double nearest = std::round(value);  // halves away from zero
  // The range is tested after rounding, since rounding can leave it: 2147483647.4 becomes
  // 2147483647 and is stored, 2147483647.5 becomes 2147483648 and is refused. NaN is refused here
  // too.
  if (code == "I4" && TruncationFits<int32_t>(nearest)) {
    f.I4[At(r)] = static_cast<int32_t>(nearest);
  } else if (code == "I8" && TruncationFits<int64_t>(nearest)) {
    f.I8[At(r)] = static_cast<int64_t>(nearest);
  } else if (code == "R4") {
    f.R4[At(r)] = static_cast<float>(value);
  } else if (code == "R8") {
    f.R8[At(r)] = value;
  } else {
    Report(kSource, kIncorrectType);
    return;
  }
  status = 0;
}

void DataTableType::WriteCharValue(int32_t i, int64_t r, std::string_view value) {
  static constexpr const char* kSource = "WriteCharValue in DataTableModule";
  status = -1;
  if (!RangeOk(*this, i, r, kSource)) return;
  FieldContent& f = Field(i);
  if (f.dataType.empty() || f.dataType[0] != 'C') {
    Report(kSource, kIncorrectType);
    return;
  }
  f.chars[At(r)] = CutText(value, kFieldTextLength);
  status = 0;
}

// ---- copies between tables

namespace {

// The target holds every field of the source, with the same type codes.
bool FieldsMatch(const DataTableType& source, const DataTableType& target) {
  // Fields are paired by number and names are not compared. Extra fields at the end of the target
  // are allowed, and both copy operations leave them as they are.
  if (target.nfields < source.nfields) return false;
  for (int32_t i = 1; i <= source.nfields; ++i) {
    if (source.Field(i).dataType != target.Field(i).dataType) return false;
  }
  return true;
}

// Applies `f` to the value arrays of field i of the source and the target
// that the source's type code selects; true for a code without values.
template <class F>
bool ForTypedArrays(const FieldContent& from, FieldContent& to, F&& f) {
  // The source's code selects the array on both sides, which is right only once FieldsMatch has
  // confirmed equal codes. Answering true for other codes lets CopyRecordValues skip such a field
  // instead of failing the whole record.
  const std::string& code = from.dataType;
  if (code == "I4") return f(from.I4, to.I4);
  if (code == "I8") return f(from.I8, to.I8);
  if (code == "R4") return f(from.R4, to.R4);
  if (code == "R8") return f(from.R8, to.R8);
  if (code == "C ") return f(from.chars, to.chars);
  return true;
}

}  // namespace

bool DataTableType::CopyFieldDefs(DataTableType& target) const {
  // Tested before the first assignment, so a refused copy leaves the target as it was. The answer
  // is the return value alone; neither table's status changes.
  if (!FieldsMatch(*this, target)) return false;
  for (int32_t i = 1; i <= nfields; ++i) {
    const FieldContent& from = Field(i);
    FieldContent& to = target.Field(i);
    to.name = from.name;
    to.alias = from.alias;
    // The dBASE writer prefers a positive dbfLength, which is not copied, so for an ordinary field
    // this width counts there when the target's dbfLength is 0 or less.
    to.width = from.width;
    to.length = from.length;
    to.decCnt = from.decCnt;
    to.outFlag = from.outFlag;
    to.outReach = from.outReach;
    to.outNode = from.outNode;
  }
  return true;
}

bool DataTableType::CopyRecordValues(int64_t record, DataTableType& target,
                                     int64_t targetRecord) const {
  // Passing the record test does not yet prove that each field holds a value for it; the first
  // loop below settles that.
  if (!ValidRecord(record) || !target.ValidRecord(targetRecord) || !FieldsMatch(*this, target)) {
    return false;
  }
  const size_t from = static_cast<size_t>(record - 1), to = static_cast<size_t>(targetRecord - 1);
  // Every value is checked to exist before any is copied.
  for (int32_t i = 1; i <= nfields; ++i) {
    // A field that is shorter than its table stops the copy here. Testing and copying in a single
    // loop would leave the target record half changed when a later field turned out to be short.
    const bool present = ForTypedArrays(Field(i), target.Field(i), [&](const auto& a, auto& b) {
      return from < a.size() && to < b.size();
    });
    if (!present) return false;
  }
  for (int32_t i = 1; i <= nfields; ++i) {
    ForTypedArrays(Field(i), target.Field(i), [&](const auto& a, auto& b) {
      // The types agree because both arrays come from the same branch of ForTypedArrays, so the
      // value is copied without conversion.
      b[to] = a[from];
      return true;
    });
  }
  return true;
}

}  // namespace stormreach
