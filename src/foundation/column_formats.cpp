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

// The first keyword line only fixes the number of columns n; its own values are not classified.
// Each later line hands its arguments to one ColumnFormat per column, and the outputs are filled
// from these once all lines are read.
void InputFileType::FindFormats(std::vector<int32_t>& length, std::vector<std::string>& dataType,
                                std::vector<int32_t>& decCnt) {
  const int32_t savedLine = CurrentLine();
  SetLine();
  std::vector<std::string> args;
  GetKeyword(nullptr, &args);
  if (status != 0) return;  // no keyword line: status stays -1
  const size_t n = args.size();
  if (n == 0) return;  // status 0, outputs untouched

  // Stands as the failure result until the last line of the function, so a failed allocation
  // returns with -1.
  status = -1;
  std::vector<ColumnFormat> columns;
  try {
    length.assign(n, 0);
    dataType.assign(n, std::string(kTypeUndetermined));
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
    // A line with too many or too few arguments adds to no column, since its values could not be
    // matched to columns by position.
    if (args.size() != n) {
      WriteFreeLine(kScreenUnit, "WARNING Missing fields, line " + FreeFormat(lineNumber));
      continue;
    }
    for (size_t k = 0; k < n; ++k) columns[k].Add(args[k]);
  }

  for (size_t k = 0; k < n; ++k) {
    ColumnFormat& column = columns[k];
    column.Finish();
    length[k] = column.length;
    dataType[k] = column.dataType;
    decCnt[k] = column.decCnt;
  }
  currentLine = savedLine;
  // The read that ended the loop may have left a nonzero status, which here only means that the
  // lines ran out.
  status = 0;
}

// Widens the column's type and never narrows it: integer, then R4, then R8, with text final. The
// items "12", "3.25" and "7" give I4, then R4 with 2 decimals, and the "7" changes neither. Blank
// items count for nothing, not even for the length, while text columns still grow in length.
void ColumnFormat::Add(std::string_view item) {
  const ItemClass seen = ClassifyItem(item);
  if (seen.kind == ItemKind::Blank) return;
  length = std::max(length, seen.length);
  if (dataType == kTypeText) return;
  switch (seen.kind) {
    case ItemKind::Text:
      SetTypeCode(dataType, kTypeText);
      break;
    case ItemKind::Real:
      // Once R8, a column stays R8 even when shorter reals follow.
      SetTypeCode(dataType,
                  seen.length > kLongestR4Text || dataType == kTypeR8 ? kTypeR8 : kTypeR4);
      decCnt = std::max(decCnt, seen.decimals);
      break;
    case ItemKind::Integer:
      if (dataType.front() == 'R') break;  // a real column holds integers as they are
      SetTypeCode(dataType, kTypeI4);
      decCnt = 0;
      largest = std::max(largest, seen.integer);
      smallest = std::min(smallest, seen.integer);
      break;
    case ItemKind::Blank:
      break;
  }
}

// Has to run after the last Add. A column holding 5 and 3000000000 becomes I8, as the larger value
// is above 2147483647.
void ColumnFormat::Finish() {
  // Integers count only through their extremes: a column needs 8 bytes when
  // either end leaves the 4-byte range.
  if (dataType == kTypeI4 && (NeedsI8(largest) || NeedsI8(smallest))) {
    SetTypeCode(dataType, kTypeI8);
  }
}

}  // namespace stormreach
