// Smallest and largest values of a numeric field, and record filters.
#include "table/field_extremes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "foundation/messages.h"
#include "foundation/nearly_equal.h"
#include "foundation/text.h"

namespace stormreach {
namespace {

// Any finite value is at or below this start. Minimum returns it unchanged when the field is
// refused, the table is empty or no value exceeds nodata.
constexpr double kMinimumStart = std::numeric_limits<double>::max();
// Also the answer for a refused field or an empty table. Records holding -9999 cannot raise it, so
// Maximum needs no nodata test for them.
constexpr double kMaximumStart = -9999.0;

// A value of field i in record r, read by the reader of the field's own type.
double ValueInOwnType(const DataTableType& t, int32_t i, int64_t r) {
  const std::string& code = t.Field(i).dataType;
  if (code == "R4") {
    float v;
    t.ReadR4Value(i, r, v);
    return v;
  }
  if (code == "R8") {
    double v;
    t.ReadR8Value(i, r, v);
    return v;
  }
  if (code == "I8") {
    int64_t v;
    t.ReadI8Value(i, r, v);
    return static_cast<double>(v);
  }
  // Only I4 is left here, because ExtremeField has already refused codes other than the four.
  int32_t v;
  t.ReadI4Value(i, r, v);
  return v;
}

// The nodata value compared in the field's type: integers truncate it.
double NodataInType(float nodata, const std::string& code) {
  // With nodata -9999.5, an I4 record of -9999 is compared with -9999 and skipped; without
  // truncation it would pass as greater.
  if (code == "I4" || code == "I8") return std::trunc(static_cast<double>(nodata));
  return static_cast<double>(nodata);
}

}  // namespace

// Settles which field to scan from exactly one of number or name. Returns its number, or 0 once
// the reason is reported; callers must test for 0 before using the result with Field.
int32_t DataTableType::ExtremeField(const FieldSelect& select, std::string_view source) const {
  std::string src(source);
  if (select.fieldNum && select.fieldName) {
    Report(src, "Cannot have both fieldNum and fieldName arguments");
    return 0;
  }
  int32_t i = 0;
  if (select.fieldName) {
    i = FieldNumber(*select.fieldName);
    if (i == 0) {
      Report(src, "Field not found: " + TrimRight(*select.fieldName));
      return 0;
    }
  } else if (!select.fieldNum) {
    Report(src, "Missing required argument, fieldNum or fieldName");
    return 0;
  } else {
    i = *select.fieldNum;
    if (!ValidField(i)) {
      Report(src, "Specified field number is out of range");
      return 0;
    }
  }
  const std::string& code = Field(i).dataType;
  if (code != "R4" && code != "R8" && code != "I8" && code != "I4") {
    Report(src, "Unknown data type " + code);
    return 0;
  }
  return i;
}

double DataTableType::Minimum(const MinimumOptions& options) const {
  const int32_t i = ExtremeField({.fieldNum = options.fieldNum, .fieldName = options.fieldName},
                                 "Minimum in DataTableModule");
  if (i == 0) return kMinimumStart;
  const double nodata = NodataInType(options.nodata.value_or(-9999.0f), Field(i).dataType);
  double result = kMinimumStart;
  for (int64_t r = 1; r <= numRecords; ++r) {
    const double v = ValueInOwnType(*this, i, r);
    // The strict test drops everything at or below nodata, not just equal values, and NaN too.
    // With nodata -9999, the values -12000, -9999, 7 and 3 give 3.
    if (v > nodata) result = std::min(result, v);
  }
  return result;
}

double DataTableType::Maximum(const FieldSelect& select) const {
  const int32_t i = ExtremeField(select, "Maximum in DataTableModule");
  if (i == 0) return kMaximumStart;
  double result = kMaximumStart;
  // std::max keeps its first argument when the comparison is false, so a NaN value leaves the
  // running result alone.
  for (int64_t r = 1; r <= numRecords; ++r) result = std::max(result, ValueInOwnType(*this, i, r));
  return result;
}

void Rank(std::span<float> result, DataTableType& table, std::string_view fieldName,
          const RankOptions& options) {
  static constexpr const char* kSource = "Rank in DataTableModule";
  const auto n = static_cast<size_t>(std::max<int64_t>(table.numRecords, 0));
  // Filling comes before the checks, so each early return below still leaves the fill value; the
  // bound keeps a short span from being overrun.
  std::fill(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(std::min(n, result.size())),
            options.fill.value_or(-9999.0f));
  const int32_t field = table.FieldNumber(fieldName);
  if (field == 0) {
    Report(kSource, "Field name not found: " + TrimRight(fieldName));
    return;
  }
  // Runs parallel to options.filters, so index k finds both; names are looked up once rather than
  // per record.
  std::vector<int32_t> filterFields;
  for (const FieldFilterType& filter : options.filters) {
    const int32_t k = table.FieldNumber(filter.fieldName);
    if (k == 0) {
      Report(kSource, "Filter field name not found: " + TrimRight(filter.fieldName));
      return;
    }
    filterFields.push_back(k);
  }
  const std::string code = table.FieldType({.fieldNum = field});
  if (code != "R8" && code != "R4" && code != "I8" && code != "I4" && code != "C ") {
    Report(kSource, "Unknown data type: " + TrimRight(code));
    return;
  }
  // The filters are evaluated (their readers and comparisons report as they
  // always do), but no order is made: every record keeps the fill value.
  for (int64_t r = 1; r <= table.numRecords; ++r) {
    for (size_t k = 0; k < filterFields.size(); ++k) {
      const FieldFilterType& f = options.filters[k];
      const int32_t i = filterFields[k];
      // The filter's own dataType picks the reader and comparison, not the field's. An unlisted
      // type is noticed only when a record reaches it, so an empty table reports nothing for it.
      if (f.dataType == "I4") {
        int32_t v;
        table.ReadI4Value(i, r, v);
        isI4(v, f.test, f.I4value);
      } else if (f.dataType == "I8") {
        int64_t v;
        table.ReadI8Value(i, r, v);
        isI8(v, f.test, f.I8value);
      } else if (f.dataType == "R4") {
        float v;
        table.ReadR4Value(i, r, v);
        isR4(v, f.test, f.R4value);
      } else if (f.dataType == "R8") {
        double v;
        table.ReadR8Value(i, r, v);
        isR8(v, f.test, f.R8value);
      } else if (f.dataType == "C ") {
        std::string v;
        table.ReadCharValue(i, r, v);
        isChar(v, f.test, f.charValue);
      } else {
        Report(kSource, "Unknown filter type: " + TrimRight(f.dataType));
        return;
      }
    }
  }
}

}  // namespace stormreach
