// Comma-separated records as RFC 4180 has them: fields separated by commas,
// a quoted field may hold commas, quotes (doubled) and line ends. Blanks
// around an unquoted field and before a quoted one are not part of it, so the
// blank that begins each line this system writes reads as nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stormreach {

struct CsvRecords {
  std::vector<std::vector<std::string>> records;
  bool openQuote = false;  // a quote still open at the end: its field took the rest of the text
};
// Splits `text` (a whole file, a UTF-8 byte-order mark already removed) into
// records of fields; blank lines are skipped. LF and CRLF line ends.
CsvRecords SplitCsvRecords(std::string_view text);

}  // namespace stormreach
