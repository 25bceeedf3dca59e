// Making a table: from a dBASE (".dbf") or comma-separated (".csv") file,
// from an attribute list with a record count, or with no fields at all. The
// table is built in the caller's object, so a vector's attribute part is
// filled in place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "table/data_table.h"

namespace stormreach {

struct NewDataTableOptions {
  std::optional<std::string> fileName{};  // ends in "dbf" or "csv" (lower case)
  std::optional<std::span<const AttributeType>> attributeList{};
  std::optional<int64_t> numRecords{};
};

// With fileName: the file's fields and records (status 0, or -1 after a
// report). Else with attributeList: one field per attribute, numRecords
// values each at the field's initial value. Else: no fields, numRecords records.
// May stop the process (exit status 1): as ReadDBFrecords may (dbf_format.h).
void NewDataTable(DataTableType& table, const NewDataTableOptions& options);

// The two file branches on contents already in memory (`name` is used in
// reports only): a dBASE image, and the text of a comma-separated file (a
// UTF-8 byte-order mark already removed). Status as NewDataTable's.
void ReadDbfImage(DataTableType& table, std::vector<uint8_t> image, const std::string& name);
void ReadCsvText(DataTableType& table, std::string_view text, const std::string& name);

// The parts of a loaded dBASE image the table is made from.
struct DbfLayout {
  int64_t numRecords = 0;
  int32_t headerLength = 0;
  int32_t recordLength = 0;
  std::vector<AttributeType> fields;
};
// Reads the header and descriptors of a dBASE image without trusting its
// counts: the descriptors end at the terminator (and within the header), the
// record count is clamped to the records the image holds, and the field
// lengths, none of them 0, must make up the record length. False, with
// `problem` set, for an image that cannot be read so (a header below 33
// bytes included).
bool ParseDbfHeader(std::span<const uint8_t> image, DbfLayout& layout, std::string& problem);

}  // namespace stormreach
