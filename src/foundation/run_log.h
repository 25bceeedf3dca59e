// The run log (a header holding the program's texts and a copy of the input
// file, then every message of the run) and the run clock (start and end
// stamps on the console).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace stormreach {

struct StartLogFileOptions {
  std::optional<std::string> startText = {};  // the date text from DateTimeStamp
  std::optional<std::string> version = {};
  std::optional<std::string> compiled = {};
};

// Creates the log (replacing any file of that name), writes its header with a
// copy of the input file and registers it with the message writer. unit
// receives the log's unit, or 0 on failure.
void startLogFile(int32_t& unit, const std::string& logName, const std::string& programName,
                  const std::string& inputName, const StartLogFileOptions& options = {});

struct CopyLogFileOptions {
  std::optional<std::string> otherLog = {};  // a second log appended after the copy
};

// Copies the open log to newName. Returns 0 when the copy was written in full,
// -1 otherwise (reported); keep the log itself whenever it is not 0. The log
// stays open, positioned at its end and registered.
int32_t CopyLogFile(int32_t unit, const std::string& newName,
                    const CopyLogFileOptions& options = {});

// One reading of the local clock.
struct ClockReading {
  int32_t year = 0, month = 0, day = 0, utcOffsetMinutes = 0;
  int32_t hour = 0, minute = 0, second = 0, millisecond = 0;
};
ClockReading ReadClock();

// "January  8, 2023 at  2:05 PM" style date text of a reading; the long form
// adds seconds and milliseconds ("2:05: 7: 45 PM").
std::string FormatDateText(const ClockReading& reading, bool longForm);
// "Jan_8_23_14_05_9" style stamp of a reading.
std::string FormatStamp(const ClockReading& reading);

struct DateTimeStampOptions {
  std::optional<bool> restart = {};
  std::optional<bool> done = {};
  std::string* dateText = nullptr;  // out: this call's date text
  std::string* stamp = nullptr;     // out: this call's stamp
  std::size_t stampLength = 0;      // cut or blank-pad the stamp to this; 0 keeps it whole
};

// Records a start (prints "Started ..." on the console) or an end (prints the
// recorded start and "Done    ..."); see the options for which.
void DateTimeStamp(const DateTimeStampOptions& options = {});

}  // namespace stormreach
