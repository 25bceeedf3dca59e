// Reading dBASE III images: the header and field descriptors, and the records
// into typed value arrays.
#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "table/dbf_format.h"
#include "table/table_open.h"
#include "table/value_text.h"

namespace stormreach {
namespace {

uint32_t U16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }

// The type code of a descriptor's letter, length and decimal count.
std::string TypeCode(char letter, int32_t length, int32_t decimals) {
  switch (letter) {
    case 'F':
    case 'O':
      return length < 9 ? "R4" : "R8";
    case 'N':
      if (decimals == 0) return length < 10 ? "I4" : "I8";
      return length < 9 ? "R4" : "R8";
    case 'C':
    case 'D':
      return "C ";
    default:
      return std::string{letter, '\0'};  // no values are read for it
  }
}

bool IsNumericLetter(char letter) { return letter == 'N' || letter == 'F' || letter == 'O'; }

std::string NulsAsBlanks(std::string text) {
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

}  // namespace

bool ParseDbfHeader(std::span<const uint8_t> image, DbfLayout& layout, std::string& problem) {
  const auto size = static_cast<int64_t>(image.size());
  if (size < kDbfHeaderBytes + 1) {
    problem = "File too short for a dBASE header";
    return false;
  }
  const uint8_t* b = image.data();
  const int64_t declared = U32(b + 4);
  layout.headerLength = static_cast<int32_t>(U16(b + 8));
  layout.recordLength = static_cast<int32_t>(U16(b + 10));
  if (layout.recordLength < 1) return true;  // the caller warns about it
  if (layout.headerLength < kDbfHeaderBytes + 1) {
    problem = "Header length below 33 bytes";
    return false;
  }
  if (layout.headerLength > size) {
    problem = "Header length beyond the end of the file";
    return false;
  }

  layout.fields.clear();
  int64_t fieldBytes = 0;
  for (int64_t at = kDbfHeaderBytes; at + kDbfDescriptorBytes <= layout.headerLength &&
                                     b[at] != kDbfTerminator;
       at += kDbfDescriptorBytes) {
    const uint8_t* d = b + at;
    AttributeType field;
    field.name.assign(reinterpret_cast<const char*>(d), 10);
    const char letter = static_cast<char>(d[11]);
    if (IsNumericLetter(letter)) {
      field.length = d[16];
      field.decCnt = static_cast<int8_t>(d[17]);
    } else {  // a character field's length may run on into byte 17
      field.length = static_cast<int32_t>(U16(d + 16));
      field.decCnt = 0;
    }
    if (field.length == 0) {
      // Zero-width fields would cost a value per record without a byte in the file.
      problem = "Field of zero width: " + TrimRight(NulsAsBlanks(field.name));
      return false;
    }
    field.dataType = TypeCode(letter, field.length, field.decCnt);
    fieldBytes += field.length;
    layout.fields.push_back(std::move(field));
  }
  // Records are read at the offsets the field lengths give; when they do not
  // make up the record length, those offsets are not the file's.
  if (fieldBytes + 1 != layout.recordLength) {
    problem = "Field lengths do not add up to the record length";
    return false;
  }
  // Only whole records that the file holds are read, whatever the header says.
  int64_t held = (size - layout.headerLength) / layout.recordLength;
  // A record starts with its deletion flag; the end-of-file marker never does, and in a
  // table without fields (records of the flag alone) it would otherwise count as a record.
  if (held > 0 && b[layout.headerLength + (held - 1) * layout.recordLength] == kDbfEndOfFile) {
    --held;
  }
  layout.numRecords = declared == 0 ? held : std::min(declared, held);
  return true;
}

void ReadDBFrecords(DataTableType& table) {
  enum List { kI4, kI8, kR4, kR8, kText, kKept, kLists };
  struct Column {
    int32_t field;
    int64_t offset;  // from the record's flag byte
    int32_t length;
  };
  std::vector<Column> lists[kLists];
  try {
    int64_t offset = 1;
    for (int32_t i = 1; i <= table.nfields; ++i) {
      const FieldContent& f = table.Field(i);
      const std::string code = Trim(f.dataType);
      const Column column{i, offset, f.length};
      offset += f.length;
      if (code == "I4") lists[kI4].push_back(column);
      else if (code == "I8") lists[kI8].push_back(column);
      else if (code == "R4") lists[kR4].push_back(column);
      else if (code == "R8") lists[kR8].push_back(column);
      else if (IsCharacterType(code)) lists[kText].push_back(column);
      else if (KeepsFileBytes(f)) lists[kKept].push_back(column);
    }
    for (const Column& c : lists[kKept]) {
      table.Field(c.field).chars.assign(static_cast<size_t>(std::max<int64_t>(table.numRecords, 0)), std::string());
    }
  } catch (const std::bad_alloc&) {
    StopWithReport({.code = 200, .objectName = "dbf index arrays", .abortAlways = true});
  }

  const uint8_t* image = table.dbfBytes.data();
  const auto imageSize = static_cast<int64_t>(table.dbfBytes.size());
  auto parseNumbers = [&](const std::vector<Column>& list, int64_t r, const uint8_t* record,
                          auto valuesOf) {
    for (const Column& c : list) {
      const uint8_t* p = record + c.offset;
      bool allNul = true;
      bool highOrNul = true;
      bool anyHigh = false;
      for (int32_t k = 0; k < c.length; ++k) {
        allNul &= p[k] == 0;
        highOrNul &= p[k] == 0 || p[k] >= 128;
        anyHigh |= p[k] >= 128;
      }
      auto& values = valuesOf(table.Field(c.field));
      auto& value = values[static_cast<size_t>(r - 1)];
      if (allNul) {
        value = 0;
        continue;
      }
      if (highOrNul && anyHigh) continue;
      const std::string_view text(reinterpret_cast<const char*>(p), static_cast<size_t>(c.length));
      if (text.find_first_not_of(' ') == std::string_view::npos) continue;  // keeps its fill
      if (!ParseStoredNumber(text, value)) {
        const std::string number = r > 9999999 ? std::string(7, '*') : std::to_string(r);
        WriteFreeLine(kScreenUnit, "NonFatal ERROR dbf record " +
                                       std::string(7 - number.size(), ' ') + number + ", " +
                                       TrimRight(table.Field(c.field).name) + ": " +
                                       TrimRight(text));
      }
    }
  };

  for (int64_t r = 1; r <= table.numRecords; ++r) {
    const int64_t start = table.dataStart - 1;  // 0-based flag byte
    if (start < 0 || start + table.recordLength > imageSize) break;
    const uint8_t* record = image + start;
    parseNumbers(lists[kI4], r, record, [](FieldContent& f) -> auto& { return f.I4; });
    parseNumbers(lists[kI8], r, record, [](FieldContent& f) -> auto& { return f.I8; });
    parseNumbers(lists[kR4], r, record, [](FieldContent& f) -> auto& { return f.R4; });
    parseNumbers(lists[kR8], r, record, [](FieldContent& f) -> auto& { return f.R8; });
    for (const Column& c : lists[kText]) {
      const auto n = static_cast<size_t>(std::min<int32_t>(c.length, kFieldTextLength));
      std::string_view text(reinterpret_cast<const char*>(record + c.offset), n);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      table.Field(c.field).chars[static_cast<size_t>(r - 1)].assign(text);
    }
    for (const Column& c : lists[kKept]) {
      table.Field(c.field).chars[static_cast<size_t>(r - 1)].assign(
          reinterpret_cast<const char*>(record + c.offset), static_cast<size_t>(c.length));
    }
    table.dataStart += table.recordLength;
  }
}

}  // namespace stormreach
