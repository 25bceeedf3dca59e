#include "foundation/run_log.h"

#include <time.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

// Log lines are at most this long; longer input lines are cut when copied.
constexpr std::size_t kLogLineLength = 512;

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A month outside 1..12 (an end with no start ever recorded) names no month.
std::string_view MonthName(int32_t month, bool abbreviated) {
  if (month < 1 || month > 12) return {};
  const auto index = static_cast<std::size_t>(month - 1);
  return abbreviated ? kMonthAbbreviations[index] : kMonthNames[index];
}

struct RunClock {
  bool started = false;
  ClockReading start;
};
RunClock runClock;

// The errors of a line copy, kept apart so that each is reported against
// its own file (0 when none; the end of the source is not an error).
struct CopyResult {
  int readError = 0;
  int writeError = 0;
};

// Copies a text file line by line into `target` as free-format lines, each
// cut at the log's line length, up to the end of the source or the first
// failed read or write.
CopyResult CopyLines(int32_t source, int32_t target) {
  std::string line;
  int rc = 0;
  while ((rc = ReadTextLine(source, line)) == 0) {
    if (const int wrc = WriteFreeLine(target, TrimRight(CutText(line, kLogLineLength))); wrc != 0) {
      return {.writeError = wrc};
    }
  }
  return {.readError = rc == kEndOfFile ? 0 : rc};
}

// Writes lines as free-format lines; stops at the first failed write.
int WriteFreeLines(int32_t unit, std::initializer_list<std::string_view> lines) {
  for (const auto line : lines) {
    if (const int rc = WriteFreeLine(unit, line); rc != 0) return rc;
  }
  return 0;
}

std::string TwoDigits(int32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string RightAdjusted(int32_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*d", width, value);
  return buffer;
}

}  // namespace

void startLogFile(int32_t& unit, const std::string& logName, const std::string& programName,
                  const std::string& inputName, const StartLogFileOptions& options) {
  constexpr const char* kSource = "startLogFile in Utilities module";
  const std::string logPath = TrimRight(logName);
  unit = GetFreeUnit();
  if (OpenTextUnit(unit, logPath, FileStatus::Replace, FileAction::Write) != 0) {
    Report({.calledFrom = kSource, .custom1 = "Unable to open log file " + logPath});
    unit = 0;
    return;
  }

  // The header goes to the log unit itself, so none of it reaches the screen.
  const std::string inputPath = TrimRight(inputName);
  int rc = WriteFreeLine(unit, TrimRight(programName) + " log file");
  if (rc == 0 && options.version)
    rc = WriteFreeLine(unit, "  Version " + TrimRight(*options.version));
  if (rc == 0 && options.compiled)
    rc = WriteFreeLine(unit, "  Compiled " + TrimRight(*options.compiled));
  if (rc == 0 && options.startText)
    rc = WriteFreeLine(unit, "  Started " + TrimRight(*options.startText));
  if (rc == 0) {
    rc = WriteFreeLines(unit, {std::string(62, '='), "Input file: " + inputPath, "  copied below",
                               std::string(62, '-')});
  }

  if (rc == 0) {
    const int32_t inputUnit = GetFreeUnit();
    if (OpenTextUnit(inputUnit, inputPath, FileStatus::Old, FileAction::Read) != 0) {
      Report({.calledFrom = kSource,
              .custom1 = "Unable to reopen input file for copying to log file"});
      // The partial header stays on disk; the unit is released, since the
      // caller cannot close a log it was not given.
      CloseUnit(unit);
      unit = 0;
      return;
    }
    const CopyResult copied = CopyLines(inputUnit, unit);
    CloseUnit(inputUnit);
    rc = copied.writeError;
    if (copied.readError != 0) {
      // The log goes on with the lines read so far; the report says the
      // copy of the input is short.
      Report({.code = 3, .calledFrom = kSource, .fileName = inputPath});
    }
  }
  if (rc == 0) {
    rc = WriteFreeLines(unit, {"====================End Input File==========================", "",
                               "Program runtime output follows", ""});
  }
  if (rc == 0) rc = FlushUnit(unit);
  if (rc != 0) {
    Report({.code = 4, .calledFrom = kSource, .fileName = logPath});
    CloseUnit(unit);
    unit = 0;
    return;
  }

  // Only a complete header is registered, so no message lands inside it.
  WriteMessage({.unit = unit, .toScreen = true});
  SetLogUnit(unit);
  WriteFreeLine(kScreenUnit, "Log file: " + logPath);
}

int32_t CopyLogFile(int32_t unit, const std::string& newName, const CopyLogFileOptions& options) {
  // A unit that holds no open file has no log to copy either.
  if (unit < 1 || !IsUnitOpen(unit)) {
    Report({.calledFrom = "CopyLogFile in Utilities", .custom1 = "Invalid unit number"});
    return -1;
  }
  FlushUnit(unit);
  const std::string copyPath = TrimRight(newName);
  const int32_t copyUnit = GetFreeUnit();
  if (const int rc = OpenTextUnit(copyUnit, copyPath, FileStatus::Replace, FileAction::Write);
      rc != 0) {
    Report({.calledFrom = "CopyLogFile", .custom1 = "Error opening log file for " + copyPath});
    WriteMessage(" Unit number: ", {.i4Value = copyUnit});
    WriteMessage(" Error code: ", {.i4Value = rc});
    if (IsUnitOpen(copyUnit)) {
      if (const int closeRc = CloseUnit(copyUnit); closeRc != 0) {
        WriteMessage(" IOSTAT on close: ", {.i4Value = closeRc});
      }
    }
    return -1;
  }

  // The log is read through its own path on a unit of its own, so the log
  // unit keeps its place at the end and stays registered.
  const std::string logPath = UnitPath(unit);
  const int32_t logUnit = GetFreeUnit();
  if (OpenTextUnit(logUnit, logPath, FileStatus::Old, FileAction::Read) != 0) {
    CloseUnit(copyUnit);
    Report({.code = 1, .calledFrom = "CopyLogFile in Utilities", .fileName = logPath});
    return -1;
  }
  const CopyResult copied = CopyLines(logUnit, copyUnit);
  CloseUnit(logUnit);
  if (copied.readError != 0) {
    // A short copy must not pass for the log: the caller would drop the log itself.
    CloseUnit(copyUnit);
    Report({.code = 3, .calledFrom = "CopyLogFile in Utilities", .fileName = logPath});
    return -1;
  }
  int rc = copied.writeError;

  if (rc == 0 && options.otherLog) {
    // These three lines are written as they are, without the leading blank.
    const std::string upperRule(73, '=');
    const std::string lowerRule(73, '-');
    for (const std::string_view line :
         {std::string_view(upperRule), std::string_view("  Original Kestrel log file"),
          std::string_view(lowerRule)}) {
      if (rc == 0) rc = WriteTextLine(copyUnit, line);
    }
    // A second log that cannot be opened is skipped without a report.
    const int32_t otherUnit = GetFreeUnit();
    if (rc == 0 && OpenTextUnit(otherUnit, TrimRight(*options.otherLog), FileStatus::Old,
                                FileAction::Read) == 0) {
      rc = CopyLines(otherUnit, copyUnit).writeError;  // read as far as it reads, like its open
      CloseUnit(otherUnit);
    }
  }

  const int closeRc = CloseUnit(copyUnit);
  if (rc == 0) rc = closeRc;
  if (rc != 0) {
    Report({.code = 4, .calledFrom = "CopyLogFile in Utilities", .fileName = copyPath});
    return -1;
  }
  WriteMessage("Created log file " + copyPath);
  return 0;
}

ClockReading ReadClock() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceEpoch = now.time_since_epoch();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
  ClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.utcOffsetMinutes = static_cast<int32_t>(local.tm_gmtoff / 60);
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  reading.second = local.tm_sec;
  reading.millisecond = static_cast<int32_t>(millis < 0 ? millis + 1000 : millis);
  return reading;
}

std::string FormatDateText(const ClockReading& reading, bool longForm) {
  const bool pm = reading.hour >= 12;
  int32_t hour = reading.hour % 12;
  if (hour == 0) hour = 12;
  std::string time = RightAdjusted(hour, 2) + ":" + TwoDigits(reading.minute);
  if (longForm) {
    time.append(":").append(RightAdjusted(reading.second, 2));
    time.append(":").append(RightAdjusted(reading.millisecond, 3));
  }
  time += pm ? " PM" : " AM";

  return std::string(MonthName(reading.month, false)) + " " + Trim(RightAdjusted(reading.day, 2)) +
         ", " + Trim(RightAdjusted(reading.year, 4)) + " at " + Trim(time);
}

std::string FormatStamp(const ClockReading& reading) {
  return std::string(MonthName(reading.month, true)) + "_" + std::to_string(reading.day) + "_" +
         TwoDigits(reading.year % 100) + "_" + std::to_string(reading.hour) + "_" +
         TwoDigits(reading.minute) + "_" + std::to_string(reading.second);
}

void DateTimeStamp(const DateTimeStampOptions& options) {
  bool start = false;
  if (options.restart) {
    if (*options.restart) runClock.started = false;
    start = *options.restart || !runClock.started;
  } else if (options.done) {
    if (*options.done) runClock.started = true;
    start = !*options.done && !runClock.started;
  } else {
    runClock.started = false;
    start = true;
  }

  ClockReading reading;
  std::string dateText;
  if (start) {
    reading = ReadClock();
    dateText = FormatDateText(reading, false);
    WriteFreeLine(kScreenUnit, "Started " + dateText);
    WriteFreeLine(kScreenUnit, "");
    runClock.started = true;
    runClock.start = reading;
  } else {
    // The start is shown again in long form, from the start's own reading.
    WriteFreeLine(kScreenUnit, "Started " + FormatDateText(runClock.start, true));
    reading = ReadClock();
    dateText = FormatDateText(reading, true);
    WriteFreeLine(kScreenUnit, "Done    " + dateText);
  }

  if (options.dateText) *options.dateText = dateText;
  if (options.stamp) {
    *options.stamp = FormatStamp(reading);
    if (options.stampLength > 0) *options.stamp = PadText(*options.stamp, options.stampLength);
  }
}

}  // namespace stormreach
