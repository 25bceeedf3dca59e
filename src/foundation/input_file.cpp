#include "foundation/input_file.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>

#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

constexpr const char* kNewInputFileSource = "NewInputFile in InputFileModule";
constexpr const char* kGetKeywordSource = "GetKeyword in InputFileModule";

// Remembered save choice of Close: a Close without an argument repeats the
// last one given.
bool saveOnClose = false;

bool IsTabOrNul(char c) { return c == '\t' || c == '\0'; }

// Characters dropped from the end of an argument: blanks, tabs, NULs, "#"
// (whatever the comment character is) and the comment character itself, which
// otherwise would stay at the end of a line's last argument.
bool IsArgumentTail(char c, char commentChar) {
  return c == ' ' || c == '\t' || c == '\0' || c == '#' || c == commentChar;
}

// Position (from 1) of the first `c` at or after 1-based position `from`, 0 when absent.
std::size_t FindFrom(const std::string& s, char c, std::size_t from = 1) {
  if (from > s.size()) return 0;
  const auto pos = s.find(c, from - 1);
  return pos == std::string::npos ? 0 : pos + 1;
}

// Character at 1-based position `pos`; beyond the text it is a blank, as in a
// blank-padded line.
char CharAt(const std::string& s, std::size_t pos) {
  return pos >= 1 && pos <= s.size() ? s[pos - 1] : ' ';
}

void WriteConsole(std::string_view text) { WriteFreeLine(kScreenUnit, text); }

bool IsOpenOnFile(int32_t unit, const std::string& fileName) {
  if (unit < 1 || !IsUnitOpen(unit)) return false;
  std::error_code ec;
  return std::filesystem::equivalent(UnitPath(unit), fileName, ec);
}

// Splits the arguments of a work line that starts at 1-based position p + 1.
// Returns false when the argument table overflowed (the extra ones are dropped).
bool SplitArguments(std::string work, std::size_t p, char commentChar, char delimiter,
                    std::vector<std::string>& found, bool& cut) {
  const auto append = [&found, &cut](std::string argument) {
    if (found.size() == kMaxKeywordArgs) return false;
    argument = TrimRight(argument);
    if (argument.size() > kKeywordArgLength) cut = true;
    found.push_back(TrimRight(CutText(argument, kKeywordArgLength)));
    return true;
  };
  std::size_t lastDelim = 0;
  while (true) {
    work = Trim(p < work.size() ? std::string_view(work).substr(p) : std::string_view());
    if (!work.empty() && work[0] == commentChar) return true;
    while (!work.empty() && IsTabOrNul(work[0])) work = TrimLeft(std::string_view(work).substr(1));

    std::size_t cPos = FindFrom(work, commentChar);
    if (cPos == 0) {
      if (work.empty()) {
        if (lastDelim > 0 && !append(std::string())) return false;
        break;
      }
      std::size_t last = work.size();
      while (last >= 1 && IsTabOrNul(work[last - 1])) --last;
      cPos = last + 1;
    }
    if (cPos == 1) break;

    std::size_t dPos = FindFrom(work, delimiter);
    const std::size_t qPos = FindFrom(work, '"');
    if (qPos > 0 && qPos < dPos) {
      std::size_t closing = FindFrom(work, '"', qPos + 1);
      if (closing == 0) closing = qPos;
      dPos = FindFrom(work, delimiter, closing + 1);
    }

    bool lastArgument = false;
    std::size_t end = dPos == 0 ? 0 : dPos - 1;
    if (dPos == 0 || dPos - 1 >= cPos) {
      lastArgument = true;
      end = cPos;
    }
    while (end >= 2 && IsArgumentTail(CharAt(work, end), commentChar)) --end;

    if (!append(end < 1 ? std::string() : work.substr(0, std::min(end, work.size())))) return false;

    if (lastArgument) break;
    lastDelim = dPos;
    p = dPos;
  }
  return true;
}

bool HoldsLine(const std::vector<int32_t>& lineNumbers, int32_t lineNo) {
  return std::binary_search(lineNumbers.begin(), lineNumbers.end(), lineNo);
}

// Marks line lineNo as cut (or whole), keeping the list ascending.
void MarkCut(std::vector<int32_t>& lineNumbers, int32_t lineNo, bool cut) {
  const auto at = std::lower_bound(lineNumbers.begin(), lineNumbers.end(), lineNo);
  const bool marked = at != lineNumbers.end() && *at == lineNo;
  if (cut && !marked) lineNumbers.insert(at, lineNo);
  if (!cut && marked) lineNumbers.erase(at);
}

}  // namespace

int32_t InputFileType::NumLines() const { return lines.empty() ? 0 : numLines; }

int32_t InputFileType::CountKeywords() {
  const int32_t start = currentLine;
  int32_t count = 0;
  while (true) {
    GetKeyword();
    if (status != 0) break;
    ++count;
  }
  currentLine = start;
  return count;
}

void InputFileType::GetKeyword(std::string* keyword, std::vector<std::string>* args,
                               int32_t* lineNumber) {
  status = -1;
  argumentCut = false;
  lineCut = false;
  // Outputs never keep a previous line's values, so a caller that overlooks
  // the status does not act on stale arguments.
  if (keyword) keyword->clear();
  if (args) args->clear();
  // Guards against a numLines set by hand beyond the lines actually held.
  const int32_t held =
      numLines <= 0
          ? 0
          : static_cast<int32_t>(std::min(static_cast<std::size_t>(numLines), lines.size()));
  if (held == 0) return;

  std::string work;
  while (true) {
    ++currentLine;
    if (currentLine > held) {
      currentLine = held;
      return;
    }
    if (lineNumber) *lineNumber = currentLine;
    work = TrimLeft(lines[static_cast<std::size_t>(currentLine) - 1]);
    if (!work.empty() && work[0] != commentChar) break;
  }
  work = TrimRight(work);

  const std::size_t eqPos = FindFrom(work, '=');
  const std::size_t keyPos = FindFrom(work, keyChar);
  std::size_t p = 0;
  if (keyPos > 0 && (eqPos == 0 || keyPos < eqPos)) {
    const std::string key = TrimRight(work.substr(0, keyPos - 1));
    if (key.size() > kKeywordArgLength) argumentCut = true;
    if (keyword) *keyword = TrimRight(CutText(key, kKeywordArgLength));
    p = keyPos;
  }

  std::vector<std::string> found;
  // Reported only where a caller receives the shortened list, not on every
  // read-ahead that merely counts lines.
  if (!SplitArguments(work, p, commentChar, delimiter, found, argumentCut) && args != nullptr) {
    Report({.calledFrom = kGetKeywordSource,
                         .fileName = fileName,
                         .lineNo = currentLine,
                         .custom1 = "More than 500 arguments; the rest are ignored"});
  }
  // A line cut at the line limit lost the end of its last value unless the
  // cut fell in a comment; a comment character anywhere after the keyword
  // ends the values, as when they were split above.
  if (HoldsLine(cutLines, currentLine) &&
      work.find(commentChar, p) == std::string::npos) {
    argumentCut = true;
    lineCut = true;
  }
  if (args) *args = std::move(found);
  status = 0;
}

void InputFileType::GetKeywordArgs(std::string* keyword, std::vector<std::string>* args) {
  GetKeyword(keyword, args);
}

void InputFileType::AddLine(const AddLineOptions& options) {
  status = -1;
  if (options.atLine && (*options.atLine < 1 || *options.atLine > numLines ||
                         static_cast<std::size_t>(*options.atLine) > lines.size())) {
    return;
  }

  std::string line;
  if (options.keyword) line = TrimRight(*options.keyword) + keyChar;
  if (options.args && !options.args->empty()) {
    const auto& args = *options.args;
    for (std::size_t i = 0; i < args.size(); ++i) {
      line = TrimRight(line) + ' ' + TrimRight(args[i]);
      if (i + 1 < args.size()) line += delimiter;
    }
  }
  if (options.comment) line = TrimRight(line) + " # " + TrimRight(*options.comment);
  line = TrimRight(line);
  const bool cut = line.size() > kInputLineLength;
  line = TrimRight(CutText(line, kInputLineLength));

  if (options.atLine) {
    lines[static_cast<std::size_t>(*options.atLine) - 1] = std::move(line);
    MarkCut(cutLines, *options.atLine, cut);
  } else {
    lines.resize(static_cast<std::size_t>(numLines));
    lines.push_back(std::move(line));
    numLines = static_cast<int32_t>(lines.size());
    currentLine = numLines;
    // Marks of lines dropped by the resize above go with them.
    while (!cutLines.empty() && cutLines.back() >= numLines) cutLines.pop_back();
    if (cut) cutLines.push_back(numLines);
  }
  status = 0;
}

void InputFileType::SetLine(std::optional<int32_t> n) {
  currentLine = (n && *n >= 1 && *n <= numLines) ? *n - 1 : 0;
}

void InputFileType::Close(std::optional<bool> save) {
  if (save) saveOnClose = *save;
  if (saveOnClose) Save();
  // Only a unit still open on this object's file is ours to close: the number
  // kept after a save may since have been given to another file.
  if (IsOpenOnFile(unit, fileName)) CloseUnit(unit);
  fileLabel.clear();
  fileName.clear();
  lines.clear();
  cutLines.clear();
  numLines = 0;
  currentLine = 0;
  unit = 0;
}

void InputFileType::CloseInput() { Close(); }

void InputFileType::Clear() {
  lines.clear();
  cutLines.clear();
  numLines = 0;
  currentLine = 0;
}

InputFileType InputFileType::Copy() const {
  InputFileType copy;
  if (!lines.empty()) {
    copy.lines = lines;
    copy.cutLines = cutLines;
    copy.numLines = numLines;
  }
  return copy;
}

namespace {

// Writes the lines, trimmed and without a leading blank, leaving out the
// ascending line numbers of `omit`. Returns 0 or the error of the failed write.
int WriteLines(int32_t unit, const std::vector<std::string>& lines, std::span<const int32_t> omit) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto lineNo = static_cast<int32_t>(i + 1);
    if (next < omit.size() && omit[next] == lineNo) {
      ++next;
      continue;
    }
    if (const int rc = WriteTextLine(unit, TrimRight(lines[i])); rc != 0) return rc;
  }
  return 0;
}

}  // namespace

void InputFileType::Save(std::span<const int32_t> omit) {
  status = -1;
  const std::string name = TrimRight(fileName);
  if (!IsOpenOnFile(unit, name)) {
    unit = GetFreeUnit();
    if (OpenTextUnit(unit, name, FileStatus::Replace, FileAction::Write) != 0) {
      WriteConsole("ERROR InputUnit%Save; unable to open file " + name);
      return;
    }
  }
  const int rc = WriteLines(unit, lines, omit);
  const int closeRc = CloseUnit(unit);
  if (rc != 0 || closeRc != 0) {
    Report({.code = 4, .calledFrom = "Save in InputFileModule", .fileName = name});
    return;
  }
  status = 0;
}

int32_t InputFileType::CurrentLine() const { return currentLine; }

void InputFileType::BackUp() {
  if (currentLine > 0) --currentLine;
}

void InputFileType::ListLength(int32_t& count) {
  status = -1;
  const int32_t start = currentLine;
  count = 0;
  std::string keyword;
  while (true) {
    GetKeyword(&keyword);
    if (status != 0) return;  // end of file: position stays at the end
    if (keyword.find("END LIST") != std::string::npos) break;
    ++count;
  }
  currentLine = start;
  status = 0;
}

void InputFileType::writeAscii(const std::string& name) {
  status = -1;
  if (lines.empty()) return;
  const std::string path = TrimRight(name);
  const int32_t outUnit = GetFreeUnit();
  if (OpenTextUnit(outUnit, path, FileStatus::Replace, FileAction::Write) != 0) {
    Report(
        {.calledFrom = "writeAscii in inputFileModule", .custom1 = "Unable to open output file"});
    return;
  }
  const int rc = WriteLines(outUnit, lines, {});
  const int closeRc = CloseUnit(outUnit);
  if (rc != 0 || closeRc != 0) {
    Report({.code = 4, .calledFrom = "writeAscii in inputFileModule", .fileName = path});
    return;
  }
  status = 0;
}

std::optional<std::string> CutValueRefusal(const InputFileType& file, std::string_view keyword) {
  if (!file.argumentCut) return std::nullopt;
  if (file.lineCut) {
    return "Value of " + TrimRight(keyword) + " cut with its line at " +
           std::to_string(kInputLineLength) + " characters";
  }
  return "Value of " + TrimRight(keyword) + " longer than " + std::to_string(kKeywordArgLength) +
         " characters";
}

std::optional<MissingColon> KeywordWithoutColon(const InputFileType& file, std::string_view keyword,
                                                std::span<const std::string_view> keywords) {
  const int32_t number = file.currentLine;
  if (!TrimRight(keyword).empty() || number < 1 || static_cast<std::size_t>(number) > file.lines.size()) {
    return std::nullopt;
  }
  const std::string line = Trim(file.lines[static_cast<std::size_t>(number) - 1]);
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  const auto isSeparator = [](char c) { return c == '=' || c == ';'; };
  std::string_view found;
  for (const std::string_view candidate : keywords) {
    if (candidate.size() <= found.size() || !line.starts_with(candidate)) continue;
    const std::string_view rest = std::string_view(line).substr(candidate.size());
    if (rest.empty() || isBlank(rest.front()) || isSeparator(rest.front())) found = candidate;
  }
  if (found.empty()) return std::nullopt;
  // The value as it should follow the colon: the separator written in its
  // place goes (after a colon "=100" would read as a name and a value, and
  // ";100" as no number at all).
  std::string_view value = std::string_view(line).substr(found.size());
  const auto skipBlanks = [&] {
    while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
  };
  skipBlanks();
  if (!value.empty() && isSeparator(value.front())) {
    value.remove_prefix(1);
    skipBlanks();
  }
  return MissingColon{.keyword = std::string(found),
                      .message = "Keyword without its colon: " + line,
                      .remedy = "Write it as " + std::string(found) + file.keyChar +
                                (value.empty() ? "" : " " + std::string(value))};
}

InputFileType NewInputFile(const std::string& fileName, const NewInputFileOptions& options) {
  InputFileType file;
  file.status = -1;
  const std::string name = TrimRight(fileName);
  if (name.size() > kInputFileNameLength) {
    Report({.calledFrom = kNewInputFileSource,
            .custom1 = "File name longer than " + std::to_string(kInputFileNameLength) +
                       " characters, refused: " + name.substr(0, 64) + "..."});
    return file;
  }
  const bool newFile = options.newFile.value_or(false);

  std::error_code ec;
  const bool exists = std::filesystem::exists(name, ec);
  if (exists && newFile) {
    WriteConsole("NewInputFile WARNING: input file already exists");
    WriteConsole(name);
  }
  if (!exists && !newFile) {
    Report(
        {.calledFrom = kNewInputFileSource, .isWarning = true, .custom1 = "  Cannot find " + name});
    return file;
  }
  file.fileName = name;

  if (!newFile) {
    // A folder opens on some systems but never reads as lines.
    const int32_t unit = GetFreeUnit();
    file.unit = unit;  // after a failed open it names the unit that was tried
    if (std::filesystem::is_directory(name, ec) ||
        OpenTextUnit(unit, name, FileStatus::Old, FileAction::Read) != 0) {
      WriteConsole("ERROR NewInputFile, Cannot open " + name);
      return file;
    }

    std::string line;
    std::vector<int32_t> cutLines;
    int rc = 0;
    try {
      while ((rc = ReadTextLine(unit, line)) == 0) {
        // Blanks past the limit carry no meaning and lose nothing.
        line = TrimRight(line);
        if (line.size() > kInputLineLength && !options.wholeLines.value_or(false)) {
          line.resize(kInputLineLength);
          cutLines.push_back(static_cast<int32_t>(file.lines.size() + 1));
        }
        file.lines.push_back(TrimRight(line));
      }
    } catch (const std::bad_alloc&) {
      file.lines.clear();
      file.lines.shrink_to_fit();
      CloseUnit(unit);
      file.unit = 0;
      WriteConsole("ERROR NewInputFile; cannot allocate memory to hold file contents");
      return file;
    }
    CloseUnit(unit);
    file.unit = 0;

    if (rc != kEndOfFile) {
      // A read that fails before the end would silently shorten the run's input.
      file.lines.clear();
      Report({.code = 3, .calledFrom = kNewInputFileSource, .fileName = name});
      return file;
    }
    if (file.lines.empty()) {
      Report({.calledFrom = kNewInputFileSource, .custom1 = "Input file is empty"});
      return file;
    }
    for (const int32_t lineNo : cutLines) {
      Report({.calledFrom = kNewInputFileSource,
              .fileName = name,
              .lineNo = lineNo,
              .custom1 = "Line longer than 4096 characters; cut at 4096"});
    }
    file.numLines = static_cast<int32_t>(file.lines.size());
    file.cutLines = std::move(cutLines);
  }
  file.currentLine = 0;

  if (options.keyChar) file.keyChar = *options.keyChar;
  if (options.commentChar) file.commentChar = *options.commentChar;
  if (options.delimiter) file.delimiter = *options.delimiter;
  file.status = 0;
  return file;
}

}  // namespace stormreach
