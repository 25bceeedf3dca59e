// Splitting comma-separated text into records and fields.
#include "table/csv_read.h"

namespace stormreach {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

CsvRecords SplitCsvRecords(std::string_view text) {
  CsvRecords result;
  std::vector<std::vector<std::string>>& records = result.records;
  std::vector<std::string> record;
  std::string field;
  bool fieldHasContent = false;  // something other than blanks since the last separator
  bool quoted = false;           // the field was quoted: its blanks are its own
  size_t quotedEnd = 0;          // length of a quoted field at its closing quote
  size_t pos = 0;
  const size_t n = text.size();

  auto endField = [&] {
    // Blanks before the separator are not part of the field, but those
    // within the quotes are.
    const size_t keep = quoted ? quotedEnd : 0;
    while (field.size() > keep && IsSpace(field.back())) field.pop_back();
    record.push_back(std::move(field));
    field.clear();
    fieldHasContent = false;
    quoted = false;
  };
  auto endRecord = [&] {
    const bool blankLine = record.empty() && !fieldHasContent && !quoted;
    if (!blankLine) {
      endField();
      records.push_back(std::move(record));
    }
    record.clear();
    field.clear();
    fieldHasContent = false;
    quoted = false;
  };

  while (pos < n) {
    const char c = text[pos];
    if (c == '"' && !fieldHasContent && !quoted) {
      quoted = true;
      field.clear();
      ++pos;
      bool closed = false;
      while (pos < n) {
        if (text[pos] == '"') {
          if (pos + 1 < n && text[pos + 1] == '"') {
            field.push_back('"');
            pos += 2;
            continue;
          }
          ++pos;
          closed = true;
          break;
        }
        field.push_back(text[pos++]);
      }
      if (!closed) result.openQuote = true;
      // Anything after the closing quote up to the separator is kept as it comes.
      quotedEnd = field.size();
      fieldHasContent = true;
      continue;
    }
    if (c == ',') {
      endField();
      ++pos;
      continue;
    }
    if (c == '\n' || c == '\r') {
      endRecord();
      if (c == '\r' && pos + 1 < n && text[pos + 1] == '\n') ++pos;
      ++pos;
      continue;
    }
    if (IsSpace(c) && !fieldHasContent) {
      ++pos;  // blanks before a field
      continue;
    }
    field.push_back(c);
    fieldHasContent = true;
    ++pos;
  }
  endRecord();
  return result;
}

}  // namespace stormreach
