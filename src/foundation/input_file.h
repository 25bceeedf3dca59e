// Keyword input files: a text file held in memory as lines, walked keyword
// line by keyword line. A keyword line is "KEYWORD: arg1, arg2, ..."; the
// object only splits lines, and each reader decides which keywords it accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stormreach {

// Longest line held; a longer line read from a file is cut here (and
// reported), unless the file is loaded with its lines whole.
inline constexpr std::size_t kInputLineLength = 4096;
// Most arguments delivered for one keyword line; the rest are dropped (and reported).
inline constexpr std::size_t kMaxKeywordArgs = 500;
// Longest keyword or argument text; longer ones are cut.
inline constexpr std::size_t kKeywordArgLength = 256;

// Optional parts of a composed line (InputFileType::AddLine).
struct AddLineOptions {
  std::optional<std::string> keyword = {};
  std::optional<std::vector<std::string>> args = {};  // an empty list counts as absent
  std::optional<std::string> comment = {};
  std::optional<int32_t> atLine = {};  // replace this line (1..numLines) instead of appending
};

// A keyword file in memory. Plain value type: copying copies the lines.
// Lines are kept without trailing blanks, which carry no meaning.
class InputFileType {
 public:
  int32_t status = 0;       // 0 success, -1 failure or end of file
  int32_t currentLine = 0;  // last line read; 0 = before the first
  int32_t numLines = 0;
  int32_t unit = 0;  // unit of the object's file while it is open
  // Set by GetKeyword when the line delivered had a keyword or argument
  // longer than kKeywordArgLength, delivered cut: a caller taking a name
  // from it must refuse it rather than open another file.
  bool argumentCut = false;
  // Set with argumentCut when the value was cut because its whole line was
  // longer than kInputLineLength: the end of the line, and with it the end
  // of the value (or all of it), never reached the object.
  bool lineCut = false;
  char keyChar = ':';
  char commentChar = '#';
  char delimiter = ',';
  std::string fileLabel;
  std::string fileName;
  std::vector<std::string> lines;  // lines[0] is line 1
  // Line numbers (ascending) of the lines held shorter than they were written,
  // cut at kInputLineLength when read from the file or composed.
  std::vector<int32_t> cutLines;

  // Number of lines held.
  int32_t NumLines() const;

  // Keyword lines (neither blank nor comment) after the current position; the
  // position is kept and status is left at -1 (the end-of-file read).
  int32_t CountKeywords();

  // Next keyword line: its keyword (blank when the line has none) and its
  // arguments (empty when it has none). Each output may be null. status 0 when
  // a line was delivered, -1 at the end of the file or when no lines are held.
  void GetKeyword(std::string* keyword = nullptr, std::vector<std::string>* args = nullptr,
                  int32_t* lineNumber = nullptr);
  void GetKeywordArgs(std::string* keyword = nullptr, std::vector<std::string>* args = nullptr);

  // Composes "KEYWORD: a, b # comment" and appends it or replaces line atLine.
  void AddLine(const AddLineOptions& options = {});

  // Positions so that the next GetKeyword starts at line n; rewinds when n is
  // absent or outside 1..numLines.
  void SetLine(std::optional<int32_t> n = std::nullopt);

  // Ends the object: optionally saves (the choice is remembered process-wide
  // for later calls without one), closes its file and drops the lines.
  void Close(std::optional<bool> save = std::nullopt);
  void CloseInput();

  // Drops the lines; the file name is kept.
  void Clear();

  // A default object holding a copy of the lines only (with the marks of
  // those that were cut).
  InputFileType Copy() const;

  // Writes the lines to fileName, leaving out the ascending line numbers in omit.
  void Save(std::span<const int32_t> omit = {});

  // (The instruction-list reader is a member too; it is declared here by the
  // module that implements it.)

  // Layout of a comma-separated table held as keyword lines, for a reader
  // about to create its fields: the first keyword line names the n columns,
  // every further one is a record (a record with other than n fields draws a
  // console warning and is skipped; the scan ends at the end of the file or
  // at a line without arguments). Per column (element 0 is column 1): the
  // longest item, its type code ("U " when no item was seen, else "I4",
  // "I8", "R4", "R8" or "C ", a column only moving up that ladder) and the
  // most characters after a decimal point. status 0 with the read position
  // unchanged; -1 when the file holds no keyword line. A first line without
  // arguments leaves the outputs untouched (status 0).
  void FindFormats(std::vector<int32_t>& length, std::vector<std::string>& dataType,
                   std::vector<int32_t>& decCnt);

  int32_t CurrentLine() const;

  // Steps back one line, so the next GetKeyword examines the last line read again.
  void BackUp();

  // Keyword lines from the current position up to one whose keyword contains
  // "END LIST". Found: position restored, status 0. Not found: count to the end
  // of the file, position at the end, status -1.
  void ListLength(int32_t& count);

  // Writes the lines to the named file; status -1 when none are held or the
  // file cannot be opened.
  void writeAscii(const std::string& fileName);
};

// Names are never cut. A keyword line whose argument was longer than
// kKeywordArgLength reaches its reader cut (argumentCut), and a name (or
// number) taken from it would name another file than the one meant. Every
// reader refuses such a line with this text, which names the keyword:
// "Value of <keyword> longer than 256 characters", or, when the line itself
// was cut at kInputLineLength before its values ended (no comment character
// after the keyword survived the cut), "Value of <keyword> cut with its line
// at 4096 characters"; nothing when the line just delivered by `file` is whole.
std::optional<std::string> CutValueRefusal(const InputFileType& file, std::string_view keyword);

// A keyword line written without its colon: GetKeyword finds no keyword in
// it, and a reader that passed it over would run without the setting the user
// wrote and report success. Readers refuse it with these texts instead.
struct MissingColon {
  std::string keyword;  // the reader's keyword the line begins with
  std::string message;  // "Keyword without its colon: " and the line
  std::string remedy;   // "Write it as " and the line with its colon
};

// For the line `file` delivered last through GetKeyword, with `keyword` as it
// came: when it came without a keyword and the line begins with one of
// `keywords` (the longest that fits) followed by nothing, a blank, a tab,
// "=" or ";", the refusal, its remedy written with the colon in place of the
// separator; nothing otherwise (a line with its keyword, a keyword in other
// letters, or a longer word that merely begins like one).
std::optional<MissingColon> KeywordWithoutColon(const InputFileType& file, std::string_view keyword,
                                                std::span<const std::string_view> keywords);

// Longest keyword-file name NewInputFile takes; a longer one is refused.
inline constexpr std::size_t kInputFileNameLength = 512;

struct NewInputFileOptions {
  std::optional<bool> newFile = {};
  std::optional<char> keyChar = {}, commentChar = {}, delimiter = {};
  // Every line held whole, whatever its length: for a text that is copied
  // and never split into keywords (a projection file, whose WKT may be one
  // line of several thousand characters; cut, it is no projection at all).
  std::optional<bool> wholeLines = {};
};

// Loads a keyword file (or starts an empty one when newFile is true). The
// result's status is 0 on success and -1 when the file is missing, empty or
// unreadable, or its name (trailing blanks dropped) is longer than
// kInputFileNameLength (reported: a cut name would open another file).
InputFileType NewInputFile(const std::string& fileName, const NewInputFileOptions& options = {});

}  // namespace stormreach
