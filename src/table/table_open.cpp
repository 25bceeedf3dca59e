// Making tables: from dBASE and comma-separated files, from attribute lists,
// or empty.
#include "table/table_open.h"

#include <sys/stat.h>

#include <cmath>
#include <new>

#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/number_text.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "table/csv_read.h"
#include "table/dbf_format.h"
#include "table/value_text.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "NewDataTable in TabularDataModule";

void Refuse(const std::string& text) { Report(kSource, text); }

void DbfWarning(const std::string& warning, const std::string& name) {
  WriteMessage("WARNING InitDBFfileFromDisk: " + warning);
  WriteMessage("  File: " + name);
}

// Loads the whole file into table.dbfBytes through a direct unit.
bool LoadImage(DataTableType& table, const std::string& name) {
  const int64_t size = fsize(name);
  if (size < 1) {
    Refuse("fsize returned zero file length for " + name);
    return false;
  }
  try {
    table.dbfBytes.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = kSource, .fileName = name, .objectName = "dbf file array"});
    return false;
  }
  table.unit = GetFreeUnit();
  if (OpenDirectUnit(table.unit, name, size, FileStatus::Old, FileAction::Read) != 0) {
    Report({.code = 1, .calledFrom = kSource, .fileName = name});
    return false;
  }
  const int error = ReadRecord(table.unit, 1, table.dbfBytes.data());
  CloseUnit(table.unit);
  if (error != 0) {
    Report({.code = 3, .calledFrom = kSource, .fileName = name});
    return false;
  }
  return true;
}

// Tables are read from regular files only: a folder or device named like a
// table is refused before it is opened (opening a pipe would wait for a writer).
bool ExistsButNotRegular(const std::string& name) {
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

void OpenDbf(DataTableType& table, const std::string& name) {
  if (ExistsButNotRegular(name)) {
    Report({.code = 1, .calledFrom = kSource, .fileName = name});
    return;
  }
  if (!LoadImage(table, name)) return;
  ReadDbfImage(table, std::move(table.dbfBytes), name);
}

// The whole text of a regular file, without a UTF-8 byte-order mark; false
// for a file that is missing, not regular, empty or unreadable.
bool ReadWholeFile(const std::string& name, std::string& text) {
  struct stat st{};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int32_t unit = GetFreeUnit();
  if (OpenDirectUnit(unit, name, 1, FileStatus::Old, FileAction::Read) != 0) return false;
  int64_t size = 0;
  bool ok = UnitFileSize(unit, size) == 0 && size > 0;
  if (ok) {
    try {
      text.assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  ok = ok && ReadBytes(unit, 0, text.data(), size) == 0;
  CloseUnit(unit);
  if (!ok) return false;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return !text.empty();
}

// Stores item `text` of a numeric column; an empty item leaves the value as
// it is, as a null item of a free-format read does.
template <class T>
bool StoreNumber(DataTableType& table, int32_t i, int64_t r, const std::string& text) {
  if (text.empty()) return true;
  T value{};
  if (!ParseFirstItem(text, value)) return false;
  if constexpr (std::is_same_v<T, int32_t>) table.WriteI4Value(i, r, value);
  if constexpr (std::is_same_v<T, int64_t>) table.WriteI8Value(i, r, value);
  if constexpr (std::is_same_v<T, float>) table.WriteR4Value(i, r, value);
  if constexpr (std::is_same_v<T, double>) table.WriteR8Value(i, r, value);
  return true;
}

void OpenCsv(DataTableType& table, const std::string& name) {
  std::string text;
  if (!ReadWholeFile(name, text)) {
    Refuse("NewInputFile failed for " + name);
    return;
  }
  ReadCsvText(table, text, name);
}
}  // namespace

void ReadDbfImage(DataTableType& table, std::vector<uint8_t> image, const std::string& name) {
  table.status = -1;
  table.dbfBytes = std::move(image);
  DbfLayout layout;
  std::string problem;
  if (!ParseDbfHeader(table.dbfBytes, layout, problem)) {
    Report({.code = 1000, .calledFrom = kSource, .fileName = name, .custom1 = problem});
    table.dbfBytes.clear();
    return;
  }
  if (layout.recordLength < 1) {
    DbfWarning("input file has zero record length", name);
    table.dbfBytes.clear();
    return;
  }
  table.nfields = 0;
  table.fields.clear();
  table.recordLength = layout.recordLength;
  table.numRecords = layout.numRecords;
  if (table.numRecords == 0) DbfWarning("input file has no records", name);
  table.dataStart = layout.headerLength + 1;
  table.AddField(layout.fields);
  ReadDBFrecords(table);
  table.dbfBytes.clear();
  table.dbfBytes.shrink_to_fit();
  table.status = 0;
}


void ReadCsvText(DataTableType& table, std::string_view text, const std::string& name) {
  table.status = -1;
  const CsvRecords split = SplitCsvRecords(text);
  const std::vector<std::vector<std::string>>& records = split.records;
  if (split.openQuote) Refuse("Quote not closed before the end of " + name);
  if (records.empty() || records.front().empty()) {
    Refuse("NewInputFile unable to read header line for " + name);
    return;
  }
  const std::vector<std::string>& header = records.front();
  const size_t n = header.size();
  std::vector<ColumnFormat> columns(n);
  uint64_t missing = 0;  // values of short lines that the file does not hold
  for (size_t line = 1; line < records.size(); ++line) {
    const std::vector<std::string>& items = records[line];
    if (items.size() != n) {
      WriteFreeLine(kScreenUnit, "WARNING Missing fields, line " +
                                     FreeFormat(static_cast<int32_t>(line + 1)));
    }
    if (items.size() < n) missing += n - items.size();
    for (size_t k = 0; k < std::min(n, items.size()); ++k) columns[k].Add(items[k]);
  }
  // A short line leaves its missing fields at their initial values. Those
  // values cost memory without a byte in the file: a wide header over many
  // short lines would ask for a table growing with the square of the file.
  if (missing > text.size()) {
    Refuse("Lines lack more fields than the file has bytes: " + name);
    return;
  }
  std::vector<AttributeType> list(n);
  for (size_t k = 0; k < n; ++k) {
    ColumnFormat& column = columns[k];
    column.Finish();
    // A real beyond the 4-byte range (or too small for it) needs 8 bytes; so
    // does one that 4 bytes hold only as a subnormal number, with fewer
    // digits than it was given and lost wherever subnormals are flushed to zero.
    if (column.dataType == kTypeR4) {
      for (size_t line = 1; line < records.size(); ++line) {
        const std::vector<std::string>& items = records[line];
        float single = 0;
        double wide = 0;
        if (k >= items.size() || items[k].empty()) continue;
        const bool fits = ParseFirstItem(items[k], single) && std::fpclassify(single) != FP_SUBNORMAL;
        if (!fits && ParseFirstItem(items[k], wide)) {
          column.dataType = kTypeR8;
          break;
        }
      }
    }
    list[k].name = header[k];
    list[k].length = column.length;
    list[k].dataType = column.dataType;
    list[k].decCnt = column.decCnt;
  }
  table.nfields = 0;
  table.fields.clear();
  table.numRecords = static_cast<int64_t>(records.size()) - 1;
  table.AddField(list);

  // An item that reads as no number of its column's type (a real beyond the
  // 8-byte range) is reported and leaves that value as no data; the rest of
  // the table is read.
  for (int64_t r = 1; r <= table.numRecords; ++r) {
    const std::vector<std::string>& items = records[static_cast<size_t>(r)];
    for (int32_t i = 1; i <= table.nfields && static_cast<size_t>(i) <= items.size(); ++i) {
      const std::string& item = items[static_cast<size_t>(i - 1)];
      const std::string& code = table.Field(i).dataType;
      bool ok = true;
      if (code == "I4") ok = StoreNumber<int32_t>(table, i, r, item);
      else if (code == "I8") ok = StoreNumber<int64_t>(table, i, r, item);
      else if (code == "R4") ok = StoreNumber<float>(table, i, r, item);
      else if (code == "R8") ok = StoreNumber<double>(table, i, r, item);
      else if (code == "C ") table.WriteCharValue(i, r, item);
      if (!ok) {
        Report({.code = 1000,
                .calledFrom = kSource,
                .custom1 = "Error reading field " + TrimRight(table.Field(i).name),
                .custom2 = "Record " + std::to_string(r) + ": " + item});
      }
    }
  }
  table.status = 0;
}


void NewDataTable(DataTableType& table, const NewDataTableOptions& options) {
  if (options.fileName) {
    table.status = -1;
    const std::string trimmed = TrimRight(*options.fileName);
    const std::string extension = trimmed.size() >= 3 ? trimmed.substr(trimmed.size() - 3) : trimmed;
    const std::string name = Trim(trimmed);
    if (extension == "dbf") {
      OpenDbf(table, name);
    } else if (extension == "csv") {
      OpenCsv(table, name);
    } else {
      Refuse("Unknown file type: " + extension);
    }
    return;
  }
  if (options.attributeList) {
    table.status = -1;
    if (options.attributeList->empty()) {
      Refuse("Attribute list has zero entries");
      return;
    }
    if (options.numRecords) table.numRecords = *options.numRecords;
    table.AddField(*options.attributeList);
    table.status = 0;
    return;
  }
  table.nfields = 0;  // fields the object holds stay in place
  table.numRecords = options.numRecords.value_or(0);
  table.dataStart = 0;
  table.status = 0;
}

}  // namespace stormreach
