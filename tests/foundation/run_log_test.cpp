/*
 * Starts logs in a temporary folder and compares the screen text and the files with what is
 * expected. startLogFile writes a header, copies the input below it and registers the unit; from
 * then on WriteMessage reaches both screen and log. CopyLogFile reads that log back into a second
 * file while it stays open for more messages. The registration is shared by the whole process, so
 * the fixture undoes it after each test. The clock tests need no log: they format fixed readings
 * first, then use the live clock.
 */
#include "foundation/run_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>

#include "foundation/messages.h"
#include "foundation/temp_folder.h"
#include "foundation/text.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

// Holds one log per test. The unit number passes from startLogFile through logUnit_ to the test
// body and then to TearDown.
class RunLogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Unregister and close any log a test started, so later tests write to the screen only.
    WriteMessage({.unit = 0, .toScreen = true});
    // Zero means that no log was started or that the start failed, so there is nothing to close.
    // Unregistering comes first, so no message can go to a closed unit.
    if (logUnit_ > 0) CloseUnit(logUnit_);
  }

  std::string Path(const std::string& name) const { return temp_ / name; }
  // Returns the full path, so a test can create an input and pass it on in one expression.
  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    test_support::WriteFile(Path(name), bytes);
    return Path(name);
  }
  static std::string ReadFile(const std::string& path) { return test_support::ReadFile(path); }

  // Starts a log quietly; returns what went to the screen.
  std::string StartLog(const std::string& input, const StartLogFileOptions& options = {}) {
    ::testing::internal::CaptureStdout();
    // The blanks after the program name are deliberate: the header must read " Stormreach log
    // file", without them.
    startLogFile(logUnit_, Path("run.log"), "Stormreach  ", input, options);
    return ::testing::internal::GetCapturedStdout();
  }

  test_support::TempFolder temp_;
  // Written by startLogFile: above 0 for an open log, 0 after a failure.
  int32_t logUnit_ = 0;
};

// The lines, each ended by a line feed.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Both rules are 62 characters wide in a log's header; the copy's heading for a second log uses 73
// instead.
const std::string kEquals(62, '=');
const std::string kDashes(62, '-');
const std::string kTrailer =
    " ====================End Input File==========================\n \n"
    " Program runtime output follows\n \n";

TEST_F(RunLogTest, HeaderHoldsProgramTextsAndTheInputFile) {
  // One input covers four cases of the copying: trailing blanks and carriage returns are dropped,
  // an empty line becomes a single blank, an ordinary line gains a leading blank, and a line of
  // 600 characters is cut to 512.
  const std::string input =
      WriteFile("in.txt", "DEM: /d/dem   \r\n\r\n# note\r\n" + std::string(600, 'x') + "\n");
  const std::string screen =
      StartLog(input, {.startText = "January 8, 2023 at 2:05 PM" + std::string(24, ' '),
                       .version = "0.1.0  ",
                       .compiled = "2026-12-16"});
  ASSERT_GT(logUnit_, 0);
  EXPECT_EQ(screen,
            " Log file: " + Path("run.log") + "\n");  // the header itself stays off the screen
  EXPECT_EQ(MessageLogUnit(), logUnit_);
  EXPECT_TRUE(MessageToScreen());

  // From now on messages reach the log.
  ::testing::internal::CaptureStdout();
  WriteMessage("after the header");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " after the header\n");

  // The version, the compile date and the start time each get a line of their own because they
  // were given; their trailing blanks are gone. The message written after the start follows the
  // trailer directly.
  EXPECT_EQ(ReadFile(Path("run.log")),
            Lines({" Stormreach log file", "   Version 0.1.0", "   Compiled 2026-12-16",
                   "   Started January 8, 2023 at 2:05 PM", " " + kEquals, " Input file: " + input,
                   "   copied below", " " + kDashes, " DEM: /d/dem", " ", " # note",
                   " " + std::string(512, 'x')}) +
                kTrailer + " after the header\n");
}

// With no options the three optional header lines are left out altogether, not written empty. An
// empty input is no error: the trailer follows the dashes at once.
TEST_F(RunLogTest, BareHeaderAndEmptyInput) {
  StartLog(WriteFile("empty.txt", ""));
  ASSERT_GT(logUnit_, 0);
  EXPECT_EQ(ReadFile(Path("run.log")),
            Lines({" Stormreach log file", " " + kEquals, " Input file: " + Path("empty.txt"),
                   "   copied below", " " + kDashes}) +
                kTrailer);
}

TEST_F(RunLogTest, FailuresLeaveNoUnitAndNoRegisteredLog) {
  // Taken before either failure, so that the same number coming back at the end shows that no unit
  // was left open.
  const int32_t freeUnit = GetFreeUnit();
  ::testing::internal::CaptureStdout();
  // A value that the call would not return by itself, so the 0 below must have been set by the
  // failure.
  int32_t unit = -5;
  // Neither the log's folder nor the input exists. Only the log is reported, so the failure to
  // open it ends the start before the input matters.
  startLogFile(unit, Path("no/such/run.log"), "Stormreach", Path("in.txt"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR: startLogFile in Utilities module\n Unable to open log file " +
                Path("no/such/run.log") + "\n");
  EXPECT_EQ(unit, 0);

  // Here the log opens and the input does not, so the failure comes after part of the header is
  // written. The unit must be closed and unregistered again, but the file stays.
  const std::string screen = StartLog(Path("missing.txt"));
  EXPECT_EQ(screen,
            " ERROR: startLogFile in Utilities module\n"
            " Unable to reopen input file for copying to log file\n");
  EXPECT_EQ(logUnit_, 0);
  EXPECT_EQ(GetFreeUnit(), freeUnit);
  EXPECT_EQ(MessageLogUnit(), 0);
  // The first 20 characters are exactly the title line without its line feed.
  EXPECT_EQ(ReadFile(Path("run.log")).substr(0, 20),
            " Stormreach log file");  // partial header kept
}

// Reading this file fails at once (EIO), though it opens.
const std::string kUnreadable = "/proc/self/mem";

TEST_F(RunLogTest, AnInputThatFailsToReadIsReportedAsAReadError) {
  const std::string screen = StartLog(kUnreadable);
  // The error goes to the screen only: the log compared below has the header and trailer with
  // nothing between them. The usual line naming the log still follows, since the start goes on.
  EXPECT_EQ(screen, " ERROR: startLogFile in Utilities module\n Error in reading file\n FILE: " +
                        kUnreadable + "\n Log file: " + Path("run.log") + "\n");
  ASSERT_GT(logUnit_, 0);  // the log goes on without the lines it could not read
  EXPECT_EQ(MessageLogUnit(), logUnit_);
  EXPECT_EQ(ReadFile(Path("run.log")),
            Lines({" Stormreach log file", " " + kEquals, " Input file: " + kUnreadable,
                   "   copied below", " " + kDashes}) +
                kTrailer);
}

TEST_F(RunLogTest, CopyGainsOneBlankAndAppendsASecondLog) {
  StartLog(WriteFile("in.txt", "A: 1\n"));
  ASSERT_GT(logUnit_, 0);
  ::testing::internal::CaptureStdout();
  WriteMessage("message one");
  // The second log's line ends in a carriage return and a line feed, and has one leading blank. In
  // the copy it must have two leading blanks and a plain line feed.
  const int32_t status = CopyLogFile(logUnit_, Path("copy.log"),
                                     {.otherLog = WriteFile("other.log", " earlier run\r\n")});
  // Written after the copy to show that reading the log back has not moved the place where it is
  // continued.
  WriteMessage("message two");
  const std::string screen = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(screen, " message one\n Created log file " + Path("copy.log") + "\n message two\n");

  // Each log line, trimmed, gains one leading blank; blank lines stay one blank.
  const std::string log = ReadFile(Path("run.log"));
  // The expected copy is built from the log itself by the same rule: " A: 1" becomes "  A: 1",
  // while " " is trimmed to nothing and gets its one blank back.
  std::string expected;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // The log was read after both later messages, but the copy was made before them, so the
    // expectation must end here.
    if (line.starts_with(" Created log file")) break;  // written after the copy
    expected += " " + TrimRight(line) + "\n";
  }
  expected += std::string(73, '=') + "\n  Original Kestrel log file\n" + std::string(73, '-') +
              "\n  earlier run\n";
  EXPECT_EQ(ReadFile(Path("copy.log")), expected);
  // Checks the built expectation against fixed text, so that a slip in the loop above cannot agree
  // with the same slip in the copy.
  EXPECT_NE(expected.find("\n  A: 1\n  ====================End Input File=========================="
                          "\n \n  Program runtime output follows\n \n  message one\n"),
            std::string::npos);
  // The log goes on at its end after the copy.
  EXPECT_TRUE(
      log.ends_with(" message one\n Created log file " + Path("copy.log") + "\n message two\n"));
}

TEST_F(RunLogTest, MissingSecondLogIsSkippedSilently) {
  StartLog(WriteFile("in.txt", "A: 1\n"));
  ::testing::internal::CaptureStdout();
  // A second log that does not exist still counts as success. Its heading is written all the same,
  // with nothing below it.
  EXPECT_EQ(CopyLogFile(logUnit_, Path("copy.log"), {.otherLog = Path("none.log")}), 0);
  ::testing::internal::GetCapturedStdout();
  const std::string copy = ReadFile(Path("copy.log"));
  EXPECT_TRUE(copy.ends_with("  Program runtime output follows\n \n" + std::string(73, '=') +
                             "\n  Original Kestrel log file\n" + std::string(73, '-') + "\n"))
      << copy;
}

TEST_F(RunLogTest, FailedCopyIsReportedAndReturnsFailure) {
  StartLog(WriteFile("in.txt", "A: 1\n"));
  // Saved so that the log can be compared with its old content plus the error report.
  const std::string before = ReadFile(Path("run.log"));
  ::testing::internal::CaptureStdout();
  const int32_t status = CopyLogFile(logUnit_, Path("no/such/copy.log"));
  const std::string screen = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, -1);
  // The unit number reported is the one the failed open tried. It is free again afterwards, so
  // GetFreeUnit gives the same number here.
  EXPECT_EQ(screen, " ERROR: CopyLogFile\n Error opening log file for " + Path("no/such/copy.log") +
                        "\n  Unit number: " + std::to_string(GetFreeUnit()) +
                        "\n  Error code: " + std::to_string(ENOENT) + "\n");
  EXPECT_EQ(ReadFile(Path("run.log")),
            before + screen);  // reported into the log, which is untouched

  // A log that cannot be read back gives no copy to rely on.
  const int32_t unreadable = GetFreeUnit();
  // The open succeeds and the first read fails, which brings CopyLogFile to its read error rather
  // than to its check of the unit.
  ASSERT_EQ(OpenTextUnit(unreadable, kUnreadable, FileStatus::Old, FileAction::Read), 0);
  // Taken while the unreadable unit is open, so it is the number the copy's own file would use and
  // must give back.
  const int32_t freeUnit = GetFreeUnit();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(CopyLogFile(unreadable, Path("copy.log")), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR: CopyLogFile in Utilities\n Error in reading file\n FILE: " + kUnreadable +
                "\n");
  EXPECT_EQ(GetFreeUnit(), freeUnit) << "no unit left open";
  CloseUnit(unreadable);
  // The failed copy may have left this file. It has to be gone before the checks below that an
  // invalid unit creates none.
  std::filesystem::remove(Path("copy.log"));

  // Zero is no unit at all, and the free number is a unit with nothing open on it. Both are
  // refused before the target file is created.
  for (const int32_t unit : {0, GetFreeUnit()}) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(CopyLogFile(unit, Path("copy.log")), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " ERROR: CopyLogFile in Utilities\n Invalid unit number\n");
    EXPECT_FALSE(test_support::FileExists(Path("copy.log")));
  }
}

TEST(RunClock, FormatsDateTextsOnATwelveHourClock) {
  struct Case {
    ClockReading reading;
    bool longForm;
    std::string text;
  };
  // Hour 0 reads 12 AM, 12 stays 12 PM, and 14 becomes 2 PM. The long form adds seconds and
  // milliseconds padded with blanks to widths 2 and 3, so 7 and 45 give ": 7: 45". The fourth
  // number, 60 in one case, does not show in the text.
  const Case cases[] = {
      {{2023, 1, 8, 0, 0, 30, 0, 0}, false, "January 8, 2023 at 12:30 AM"},
      {{2023, 1, 8, 0, 12, 0, 0, 0}, false, "January 8, 2023 at 12:00 PM"},
      {{2023, 1, 8, 0, 13, 7, 0, 0}, false, "January 8, 2023 at 1:07 PM"},
      {{2024, 9, 30, 60, 11, 59, 0, 0}, false, "September 30, 2024 at 11:59 AM"},
      {{2023, 1, 8, 0, 14, 5, 7, 45}, true, "January 8, 2023 at 2:05: 7: 45 PM"},
      {{2023, 12, 31, 0, 23, 59, 59, 999}, true, "December 31, 2023 at 11:59:59:999 PM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateText(c.reading, c.longForm), c.text);
  }
  // Stamps keep the 24-hour clock. The year and the minute have two digits with a leading zero
  // (2009 gives 09), while day, hour and second are not padded.
  EXPECT_EQ(FormatStamp({2023, 1, 8, 0, 14, 5, 9, 0}), "Jan_8_23_14_05_9");
  EXPECT_EQ(FormatStamp({2009, 11, 21, 0, 0, 0, 10, 0}), "Nov_21_09_0_00_10");
}

TEST(RunClock, StartAndEndGoToTheScreen) {
  std::string dateText;
  std::string stamp;
  ::testing::internal::CaptureStdout();
  // A full stamp such as Jan_8_23_14_05_9 has 16 characters, so a length of 10 has to shorten it.
  DateTimeStamp({.restart = true, .dateText = &dateText, .stamp = &stamp, .stampLength = 10});
  const std::string start = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(start, " Started " + dateText + "\n \n");
  EXPECT_THAT(dateText, ::testing::MatchesRegex("[A-Z][a-z]+ [0-9]+, [0-9]{4} at [0-9]+:[0-9]{2} [AP]M"));
  EXPECT_EQ(stamp.size(), 10u);

  ::testing::internal::CaptureStdout();
  // Relies on the start recorded by the call above. The end repeats that start in the long form,
  // and dateText now receives the end's text instead.
  DateTimeStamp({.done = true, .dateText = &dateText});
  const std::string end = ::testing::internal::GetCapturedStdout();
  // (GoogleTest's expressions are POSIX ones, where '.' also takes a line end.)
  EXPECT_THAT(end, ::testing::MatchesRegex(" Started [^\n]* at [0-9 ]+:[0-9]{2}:[0-9 ]{2}:[0-9 ]{3} [AP]M\n"
                                           " Done    [^\n]*\n"));
  // The label with its blanks is 9 characters long, so the rest is the date text alone.
  EXPECT_EQ(end.substr(end.find(" Done    ") + 9), dateText + "\n");

  // restart wins over done; without either a start is recorded too.
  for (const DateTimeStampOptions& options :
       {DateTimeStampOptions{.restart = true, .done = true}, DateTimeStampOptions{}}) {
    ::testing::internal::CaptureStdout();
    DateTimeStamp(options);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().substr(0, 9), " Started ");
    ::testing::internal::CaptureStdout();
    // This call needs the start just made, and it ends it so that the next round begins with none
    // recorded. An end prints a Started line too, so the Done line is what tells them apart.
    DateTimeStamp({.restart = false});  // a start is recorded, so this ends
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(" Done    "), std::string::npos);
  }
}

}  // namespace
}  // namespace stormreach
