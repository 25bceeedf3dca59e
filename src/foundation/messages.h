// The message writer and the error handler: the one road by which the system
// tells the user about a run. WriteMessage writes a line to the run log
// (flushed at once) and/or the screen; HandleError collects the lines of a
// failure in the caller's ErrorRecord, prints, keeps or discards them, and
// stops the process on a fatal end (exit status 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stormreach {

// Pending lines of one routine's report; each line is at most 256 characters.
struct ErrorRecord {
  bool msgPresent = false;
  std::vector<std::string> lines;
};

struct WriteMessageOptions {
  std::optional<int32_t> unit{};  // becomes the log unit
  std::optional<bool> toScreen{};
  // At most one value is appended: the first present in this order.
  std::optional<int32_t> i4Value{};
  std::optional<int64_t> i8Value{};
  std::optional<float> r4Value{};
  std::optional<double> r8Value{};
};
void WriteMessage(std::string_view message, const WriteMessageOptions& options = {});
void WriteMessage(const WriteMessageOptions& options);  // settings only, no message

struct HandleErrorOptions {  // the handler's optional arguments, in their order
  std::optional<int32_t> code{};
  std::optional<std::string> calledFrom{};  // "routine in Module"
  std::optional<std::string> fileName{};
  std::optional<bool> isWarning{};
  std::optional<int32_t> lineNo{};
  std::optional<std::string> objectName{};
  std::optional<std::string> custom1{}, custom2{}, custom3{};
  std::optional<bool> abort{}, printNow{}, discard{}, abortAlways{};
  std::optional<int32_t> unit{};
};
// e.g. HandleError(rec, {.code = 1, .calledFrom = "fsize in Utilities", .fileName = name});
void HandleError(ErrorRecord& record, const HandleErrorOptions& options = {});

// How a layer reports a failure. Report prints one report at once through
// the handler with a fresh record, so no lines stay pending between routines:
//   Report({.code = 2, .calledFrom = kSource, .fileName = path});
//   Report(kSource, "Cellsize not specified");  // "ERROR: <source>", then the text
// A failure the run cannot survive ends in StopWithReport: the report's lines
// (with .abort = true also "PROGRAM ABORTED", and "RETURN CODE = -1" on .unit),
// then every unit is flushed and the process exits with status 1. The short
// form names the source and one line and ends with "PROGRAM ABORTED".
void Report(const HandleErrorOptions& options);
void Report(std::string_view source, std::string_view text);
[[noreturn]] void StopWithReport(const HandleErrorOptions& options);
[[noreturn]] void StopWithReport(std::string_view source, std::string_view text);

// Writes every pending line through WriteMessage, then clears the record.
void PrintErrorMessages(ErrorRecord& record);
void AddErrorLine(std::string_view line, ErrorRecord& record);  // note: text first
void ResetError(ErrorRecord& record);
bool ErrorPresent(const ErrorRecord& record);
// Joins the pending lines into `text`, whose size is the caller's length
// (the result is blank-padded to it). `lineEnd` "UNIX" separates lines with
// LF, "MAC" with CR, anything else (default "PC") with CR LF.
void GetErrorMessages(const ErrorRecord& record, std::string& text,
                      const std::optional<std::string>& lineEnd = std::nullopt);

[[noreturn]] void AbortProgram();  // "PROGRAM ABORTED", then exit status 1
// Reports a failed read of `fileName` with its read status, then stops.
[[noreturn]] void ReportReadError(int32_t code, std::string_view fileName);
void SetLogUnit(int32_t unit);  // remembered only; the log unit is set through WriteMessage

// The message-writer settings, for tests and diagnostics.
int32_t MessageLogUnit();
bool MessageToScreen();

}  // namespace stormreach
