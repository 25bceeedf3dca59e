// The column-format scan of a comma-separated table held as keyword lines.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "foundation/free_format.h"
#include "foundation/input_file.h"
#include "foundation/messages.h"
#include "foundation/number_text.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

constexpr std::string_view kUndetermined = "U ";

// What the scan has seen of one column so far.
struct ColumnScan {
  int32_t length = 0;
  std::string dataType{kUndetermined};
  int32_t decCnt = 0;
  // Integers count only through their extremes: a column needs 8 bytes when
  // either end leaves the 4-byte range.
  int64_t largest = 0;
  int64_t smallest = 0;
};

void AddItem(const std::string& item, ColumnScan& column) {
  const ItemClass seen = ClassifyItem(item);
  if (seen.kind == ItemKind::Blank) return;
  column.length = std::max(column.length, seen.length);
  if (column.dataType == kTypeText) return;
  switch (seen.kind) {
    case ItemKind::Text:
      column.dataType = kTypeText;
      break;
    case ItemKind::Real:
      column.dataType =
          seen.length > kLongestR4Text || column.dataType == kTypeR8 ? kTypeR8 : kTypeR4;
      column.decCnt = std::max(column.decCnt, seen.decimals);
      break;
    case ItemKind::Integer:
      if (column.dataType.front() == 'R') break;  // a real column holds integers as they are
      column.dataType = kTypeI4;
      column.decCnt = 0;
      column.largest = std::max(column.largest, seen.integer);
      column.smallest = std::min(column.smallest, seen.integer);
      break;
    case ItemKind::Blank:
      break;
  }
}

}  // namespace

void InputFileType::FindFormats(std::vector<int32_t>& length, std::vector<std::string>& dataType,
                                std::vector<int32_t>& decCnt) {
  const int32_t savedLine = CurrentLine();
  SetLine();
  std::vector<std::string> args;
  GetKeyword(nullptr, &args);
  if (status != 0) return;  // no keyword line: status stays -1
  const size_t n = args.size();
  if (n == 0) return;  // status 0, outputs untouched

  status = -1;
  std::vector<ColumnScan> columns;
  try {
    length.assign(n, 0);
    dataType.assign(n, std::string(kUndetermined));
    decCnt.assign(n, 0);
    columns.resize(n);
  } catch (const std::bad_alloc&) {
    Report({.code = 200,
            .calledFrom = "FindFormats in InputFileModule",
            .objectName = "length, dataType, decCnt arrays"});
    return;
  }

  int32_t lineNumber = 0;
  while (true) {
    GetKeyword(nullptr, &args, &lineNumber);
    if (status != 0 || args.empty()) break;
    if (args.size() != n) {
      WriteFreeLine(kScreenUnit, "WARNING Missing fields, line " + FreeFormat(lineNumber));
      continue;
    }
    for (size_t k = 0; k < n; ++k) AddItem(args[k], columns[k]);
  }

  for (size_t k = 0; k < n; ++k) {
    ColumnScan& column = columns[k];
    if (column.dataType == kTypeI4 && (NeedsI8(column.largest) || NeedsI8(column.smallest))) {
      column.dataType = kTypeI8;
    }
    length[k] = column.length;
    dataType[k] = column.dataType;
    decCnt[k] = column.decCnt;
  }
  currentLine = savedLine;
  status = 0;
}

}  // namespace stormreach
