/*
 * Writes messages to the run log and the screen, and collects error reports line by line before
 * printing, keeping or discarding them. HandleError composes a report in an ErrorRecord,
 * PrintErrorMessages sends its lines through WriteMessage, and an abort option then stops the
 * program. The log unit and screen switch are process-wide and persist from one WriteMessage call
 * to the next, whereas error lines belong to the caller's record.
 */
#include "foundation/messages.h"

#include <algorithm>
#include <cstdio>

#include "foundation/free_format.h"
#include "foundation/process.h"
#include "foundation/text.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

constexpr size_t kMessageLength = 512;  // a message line is cut here
constexpr size_t kErrorLineLength = 256;

struct MessageWriterState {
  int32_t logUnit = 0;  // 0 or less: no run log
  bool toScreen = false;
  int32_t storedLogUnit = 0;  // SetLogUnit's copy, read by nobody
};
MessageWriterState gWriter;

// No operation of the system enables warnings: a warning that names its
// source is dropped together with the lines pending in its record.
constexpr bool kShowWarnings = false;

struct CodeText {
  int32_t code;
  const char* text;
};
constexpr CodeText kCodeTexts[] = {
    {0, "No errors"},
    {1, "File could not be opened for read-access"},
    {2, "File could not be opened for write-access"},
    {3, "Error in reading file"},
    {4, "Error in writing to file"},
    {5, "Error in reading file: EOR or EOF encountered"},
    {6, "File open for write-access could not be closed"},
    {7, "File open for read-access could not be closed"},
    {100, "Matrix apparently singular"},
    {101, "Matrix not positive definite"},
    {102, "Attempted division by zero"},
    {103, "Attempted logarithm of non-positive number"},
    {104, "Argument to exp function too large"},
    {105, "Attempted square root of negative number"},
    {200, "Unable to allocate memory for object"},
    {201, "Unable to deallocate memory for object"},
    {300, "Non-square matrix encountered; square expected"},
    {301, "Dimensions of matrix arguments not conformable"},
};

const char* CodeLine(int32_t code) {
  for (const CodeText& entry : kCodeTexts) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;  // the table is closed: other codes add no line
}

// When several values are set, the first in this order wins and the others are ignored.
std::string ValueText(const WriteMessageOptions& options) {
  if (options.i4Value) return Trim(FreeFormat(*options.i4Value));
  if (options.i8Value) return Trim(FreeFormat(*options.i8Value));
  if (options.r4Value) return Trim(FreeFormat(*options.r4Value));
  if (options.r8Value) return Trim(FreeFormat(*options.r8Value));
  return std::string();
}

bool HasValue(const WriteMessageOptions& options) {
  return options.i4Value || options.i8Value || options.r4Value || options.r8Value;
}

// The unit is taken first, so a call that registers a log does not also switch the screen on.
// Without a log, toScreen = false holds for that call only: the next one that leaves toScreen out
// turns the screen on again. Registering a log later does not turn the screen off.
void UpdateSettings(const WriteMessageOptions& options) {
  if (options.unit) gWriter.logUnit = *options.unit;
  if (options.toScreen) {
    gWriter.toScreen = *options.toScreen;
  } else if (gWriter.logUnit <= 0 && !gWriter.toScreen) {
    gWriter.toScreen = true;  // until a log is registered, messages reach the screen
  }
}

// The return code goes to the unit named in the options, while the abort line takes the usual
// message route.
[[noreturn]] void FatalEnd(const HandleErrorOptions& options) {
  if (options.unit && *options.unit > 0) WriteFreeLine(*options.unit, "RETURN CODE = -1");
  WriteMessage("PROGRAM ABORTED");
  StopProgram();
}

}  // namespace

// Changes the settings without writing a line.
void WriteMessage(const WriteMessageOptions& options) { UpdateSettings(options); }

void WriteMessage(std::string_view message, const WriteMessageOptions& options) {
  UpdateSettings(options);
  std::string line = TrimRight(CutText(message, kMessageLength));
  if (HasValue(options)) {
    // The second cut covers text and value together, so a message that already fills 512
    // characters loses its value.
    line = TrimRight(CutText(line + " " + ValueText(options), kMessageLength));
  }
  if (gWriter.logUnit > 0) {
    // Flushed line by line so that a stop or a crash leaves a complete log.
    WriteFreeLine(gWriter.logUnit, line);
    FlushUnit(gWriter.logUnit);
  }
  if (gWriter.toScreen) {
    std::fputc(' ', stdout);  // free-format lines start with one blank
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

// Lines must be added here rather than pushed directly, because ResetError clears a record only
// when msgPresent is set.
void AddErrorLine(std::string_view line, ErrorRecord& record) {
  record.lines.push_back(CutText(line, kErrorLineLength));
  record.msgPresent = true;
}

void ResetError(ErrorRecord& record) {
  if (!record.msgPresent) return;
  record.lines.clear();
  record.msgPresent = false;
}

bool ErrorPresent(const ErrorRecord& record) { return record.msgPresent; }

// Empties the record afterwards, so the same lines are not printed again with the next error.
void PrintErrorMessages(ErrorRecord& record) {
  for (const std::string& line : record.lines) WriteMessage(TrimRight(line));
  ResetError(record);
}

// Appends the lines in a fixed order behind any already pending in the record: source, code text,
// file, custom texts, line number, object name. Output, flushing and the abort follow, so lines
// that are printed come out before the program stops.
void HandleError(ErrorRecord& record, const HandleErrorOptions& options) {
  // Without calledFrom, isWarning has no effect and the report is handled as an error.
  const bool warning = options.calledFrom && options.isWarning.value_or(false);
  // This return also skips the flush and the abort options, so a dropped warning does not stop the
  // program.
  if (warning && !kShowWarnings) {
    record.lines.clear();
    record.msgPresent = false;
    return;
  }
  if (options.calledFrom) {
    AddErrorLine((warning ? "WARNING: " : "ERROR: ") + TrimRight(*options.calledFrom), record);
  }
  if (options.code) {
    if (const char* text = CodeLine(*options.code)) AddErrorLine(text, record);
  }
  if (options.fileName) AddErrorLine("FILE: " + TrimRight(*options.fileName), record);
  if (options.custom1) AddErrorLine(*options.custom1, record);
  if (options.custom2) AddErrorLine(*options.custom2, record);
  if (options.custom3) AddErrorLine(*options.custom3, record);
  if (options.lineNo) AddErrorLine("LINE: " + Trim(FreeFormat(*options.lineNo)), record);
  if (options.objectName) AddErrorLine(TrimRight(*options.objectName), record);

  // printNow takes precedence over discard. With printNow false the lines stay in the record for a
  // later call, even if discard is true; with neither option given they are printed.
  if (options.printNow) {
    if (*options.printNow) PrintErrorMessages(record);
  } else if (options.discard) {
    if (*options.discard) ResetError(record);
  } else {
    PrintErrorMessages(record);
  }
  if (options.unit && *options.unit > 0) FlushUnit(*options.unit);
  if (options.abort.value_or(false) || options.abortAlways.value_or(false)) FatalEnd(options);
}

// The incoming length of text is its capacity: the caller sizes it beforehand, and the result is
// blank-padded to that length. An empty text receives nothing. The record is left as it was.
void GetErrorMessages(const ErrorRecord& record, std::string& text,
                      const std::optional<std::string>& lineEnd) {
  // Only the first four characters of lineEnd count, and an unrecognised kind gets the PC
  // separator.
  const std::string kind = lineEnd ? CutText(*lineEnd, 4) : std::string("PC");
  std::string_view separator = "\r\n";
  if (SameText(kind, "UNIX")) {
    separator = "\n";
  } else if (SameText(kind, "MAC")) {
    separator = "\r";
  }
  const size_t length = text.size();
  text.assign(length, ' ');
  bool first = true;
  for (const std::string& line : record.lines) {
    size_t used = text.find_last_not_of(' ');
    used = used == std::string::npos ? 0 : used + 1;
    // Another line is started only while at least four places are free: with length 10, used = 6
    // goes on and used = 7 stops.
    if (used + 3 >= length) break;
    std::string chunk = first ? std::string() : std::string(separator);
    chunk += TrimRight(line);
    // Replaces as many characters as it copies, so the length never changes. With length 10 and
    // UNIX ends, "ABCDE" and "FGHIJ" give "ABCDE", a newline and "FGHI".
    text.replace(used, std::min(chunk.size(), length - used), chunk, 0, length - used);
    first = false;
  }
}

// The record lives only for this call, so lines kept back by printNow = false are lost on return.
void Report(const HandleErrorOptions& options) {
  ErrorRecord record;
  HandleError(record, options);
}

void Report(std::string_view source, std::string_view text) {
  Report({.calledFrom = std::string(source), .custom1 = std::string(text)});
}

// Does not return. With an abort option the stop happens inside Report, after "PROGRAM ABORTED";
// otherwise the program stops here without that line.
void StopWithReport(const HandleErrorOptions& options) {
  Report(options);
  StopProgram();  // reached only when the options asked for no abort
}

void StopWithReport(std::string_view source, std::string_view text) {
  StopWithReport({.calledFrom = std::string(source), .custom1 = std::string(text), .abort = true});
}

void AbortProgram() {
  WriteMessage("PROGRAM ABORTED");
  StopProgram();
}

// With no calledFrom the report has no "ERROR: " source line; the first custom text serves as its
// heading. The code is right-aligned in five places, so 29 gets three blanks in front.
void ReportReadError(int32_t code, std::string_view fileName) {
  char number[16];
  std::snprintf(number, sizeof number, "%5d", static_cast<int>(code));
  StopWithReport({.custom1 = "ERROR reading " + TrimRight(CutText(fileName, 256)),
                  .custom2 = std::string("  Code: ") + number,
                  .abortAlways = true});
}

// Does not redirect messages: the log unit in use changes only through the unit option of
// WriteMessage.
void SetLogUnit(int32_t unit) { gWriter.storedLogUnit = unit; }

int32_t MessageLogUnit() { return gWriter.logUnit; }
bool MessageToScreen() { return gWriter.toScreen; }

}  // namespace stormreach
