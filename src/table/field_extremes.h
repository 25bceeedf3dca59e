// Record filters over a table's fields (Rank). Minimum and Maximum of a
// numeric field are members of DataTableType.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "table/data_table.h"

namespace stormreach {

// One record filter: the field's value, read in `dataType`, compared as the
// left operand with the value of that type by `test` ("=", ">", "<", "<=", ">=").
struct FieldFilterType {
  std::string fieldName;  // name or alias
  std::string dataType = "R4";  // "I4", "I8", "R4", "R8" or "C "
  std::string test = "=";
  int32_t I4value = 0;
  int64_t I8value = 0;
  float R4value = 0.0f;
  double R8value = 0.0;
  std::string charValue;
};

struct RankOptions {
  std::span<const FieldFilterType> filters{};
  std::optional<float> fill{};  // -9999 when absent
};

// Fills result[0..numRecords) with the fill value, then checks the field and
// evaluates the filters for every record; no record gets another value.
// `result` holds at least numRecords elements.
void Rank(std::span<float> result, DataTableType& table, std::string_view fieldName,
          const RankOptions& options = {});

}  // namespace stormreach
