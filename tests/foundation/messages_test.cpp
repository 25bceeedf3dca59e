/*
 * Checks where message lines go and how error lines are collected, printed and followed by the end
 * of the program. The message settings outlast a single test, so the fixture puts them back before
 * and after each of its tests. Screen output is captured from stdout, and the run log is read back
 * from a file in the test's own folder. Calls that end the process run in a child process; the
 * parent checks the exit status and then reads the files the child wrote.
 */
#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/temp_folder.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

using test_support::ReadFile;
using test_support::TempFolder;

// GoogleTest allows one stdout capture at a time, so the action must not start its own, and it
// must return for the capture to end.
std::string CapturedStdout(const std::function<void()>& action) {
  ::testing::internal::CaptureStdout();
  action();
  return ::testing::internal::GetCapturedStdout();
}

TEST(MessageWriter, BeforeAnySettingMessagesGoToTheScreen) {
  // A fresh process: the first message turns the screen on by itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child answers through its exit status: 0 when the screen is on and no log unit is set, 2
  // otherwise.
  EXPECT_EXIT(
      {
        WriteMessage("hello");
        std::exit(MessageToScreen() && MessageLogUnit() == 0 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// Each test starts with no run log and the screen on, and leaves it so.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override { WriteMessage({.unit = 0, .toScreen = true}); }
  void TearDown() override {
    // The log is taken out of the settings before its unit is closed, so no later message is sent
    // to a closed unit.
    WriteMessage({.unit = 0, .toScreen = true});
    if (logUnit_ > 0) CloseUnit(logUnit_);
  }
  // Registers a run log in the test's folder, as the log opener does.
  void StartLog(bool toScreen) {
    logUnit_ = GetFreeUnit();
    ASSERT_EQ(OpenTextUnit(logUnit_, LogPath(), FileStatus::Replace, FileAction::Write), 0);
    // Reached only when the open returned 0, since a failed ASSERT returns from this helper first.
    WriteMessage({.unit = logUnit_, .toScreen = toScreen});
  }
  std::string LogPath() const { return folder_ / "run.log"; }

  // Destroyed after TearDown has run, so the log is closed before the folder object goes.
  TempFolder folder_;
  // Stays 0 in tests that open no log; TearDown then has nothing to close.
  int32_t logUnit_ = 0;
};

TEST_F(Messages, LinesGoToTheLogFlushedAndToTheScreenAsSet) {
  StartLog(false);
  EXPECT_EQ(CapturedStdout([] { WriteMessage("log only"); }), "");
  EXPECT_EQ(ReadFile(LogPath()), " log only\n");  // on disk at once, no close needed
  // Leaving out the unit changes the screen setting alone: the next line still reaches the log.
  WriteMessage({.toScreen = true});
  EXPECT_EQ(CapturedStdout([] { WriteMessage("both   "); }), " both\n");
  EXPECT_EQ(ReadFile(LogPath()), " log only\n both\n");
}

TEST_F(Messages, AppendsTheFirstValueGivenLeftAdjusted) {
  struct Case {
    WriteMessageOptions options;
    const char* line;
  };
  // One blank separates the text from the value. The eight-byte 1.0e20 is written with a leading
  // zero, as 0.1 times ten to the 21st, while the four-byte 1.0 gets six plain decimals.
  const Case cases[] = {
      {{.i4Value = -3}, " Cells: -3\n"},
      {{.i4Value = 7, .r8Value = 2.5}, " Cells: 7\n"},  // only the integer
      {{.i8Value = 12345678901}, " Cells: 12345678901\n"},
      {{.r4Value = 1.0f}, " Cells: 1.000000\n"},
      {{.r8Value = 1.0e20}, " Cells: 0.100000000000000E+21\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapturedStdout([&] { WriteMessage("Cells:", c.options); }), c.line);
  }
}

TEST_F(Messages, LongMessagesAreCutAt512AndLoseTheirValue) {
  // The text alone passes 512 characters, so the value behind it falls away entirely.
  const std::string message(600, 'x');
  EXPECT_EQ(CapturedStdout([&] { WriteMessage(message, {.i4Value = 42}); }),
            " " + std::string(512, 'x') + "\n");
  // 510 characters and the separating blank make 511, which leaves room for one digit of 42. The
  // blank at the start of the line is not counted in the 512.
  const std::string fits(510, 'y');
  EXPECT_EQ(CapturedStdout([&] { WriteMessage(fits, {.i4Value = 42}); }),
            " " + fits + " 4\n");  // the value is cut with the line
}

TEST_F(Messages, HandleErrorWritesItsLinesInTheFixedOrder) {
  ErrorRecord record;
  const std::string out = CapturedStdout([&] {
    HandleError(record, {.code = 1,
                         .calledFrom = "fsize in Utilities   ",
                         .fileName = "dem.flt  ",
                         .lineNo = 42,
                         .objectName = "grid  ",
                         .custom1 = "first",
                         .custom2 = "second",
                         .custom3 = "third"});
  });
  // The line number and the object name come after the three custom texts, although the options
  // name them earlier. Blanks at the end of the source, file and object names are dropped.
  EXPECT_EQ(out,
            " ERROR: fsize in Utilities\n"
            " File could not be opened for read-access\n"
            " FILE: dem.flt\n"
            " first\n second\n third\n"
            " LINE: 42\n"
            " grid\n");
  // Printing empties the record.
  EXPECT_FALSE(ErrorPresent(record));
}

TEST_F(Messages, CodesOutsideTheTableAddNoLine) {
  ErrorRecord record;
  EXPECT_EQ(CapturedStdout([&] {
              HandleError(record, {.code = 1000, .calledFrom = "X in Y", .custom1 = "text"});
            }),
            " ERROR: X in Y\n text\n");
  // Code 301 does have a text, and without a source no ERROR line precedes it.
  EXPECT_EQ(CapturedStdout([&] { HandleError(record, {.code = 301}); }),
            " Dimensions of matrix arguments not conformable\n");
}

TEST_F(Messages, LinesAreCutAt256) {
  ErrorRecord record;
  // Holding the print back leaves the line in the record, where its length can be checked
  // directly.
  HandleError(record, {.custom1 = std::string(300, 'a'), .printNow = false});
  ASSERT_EQ(record.lines.size(), 1u);
  EXPECT_EQ(record.lines[0], std::string(256, 'a'));
}

TEST_F(Messages, PrintNowAndDiscardDecideTheOutputStep) {
  ErrorRecord record;
  // Kept lines come out before the new ones at the next print.
  EXPECT_EQ(CapturedStdout([&] {
              // printNow = false outweighs discard = true: the line is neither printed nor
              // dropped.
              HandleError(record, {.custom1 = "kept", .printNow = false, .discard = true});
            }),
            "");
  EXPECT_TRUE(ErrorPresent(record));
  EXPECT_EQ(CapturedStdout([&] {
              // An explicit discard = false keeps the lines too, even with printNow left out.
              HandleError(record, {.custom1 = "also kept", .discard = false});
            }),
            "");
  // With neither option given, the record is printed, oldest line first, and emptied.
  EXPECT_EQ(CapturedStdout([&] { HandleError(record, {.custom1 = "now"}); }),
            " kept\n also kept\n now\n");
  EXPECT_FALSE(ErrorPresent(record));

  HandleError(record, {.custom1 = "dropped", .printNow = false});
  // discard = true with printNow left out drops the new line together with the one kept before.
  EXPECT_EQ(CapturedStdout([&] { HandleError(record, {.custom1 = "gone", .discard = true}); }), "");
  EXPECT_FALSE(ErrorPresent(record));
  EXPECT_TRUE(record.lines.empty());
}

TEST_F(Messages, WarningsWithASourceAreDroppedWithThePendingLines) {
  ErrorRecord record;
  HandleError(record, {.custom1 = "pending", .printNow = false});
  EXPECT_EQ(CapturedStdout([&] {
              // If the abort flag were acted on, the process would end here and the checks below
              // would not run.
              HandleError(record, {.calledFrom = "W in M", .isWarning = true, .custom1 = "x",
                                   .abort = true});  // not even a fatal flag is looked at
            }),
            "");
  EXPECT_FALSE(ErrorPresent(record));
  EXPECT_TRUE(record.lines.empty());
  // Without a source the warning flag is not consulted.
  EXPECT_EQ(CapturedStdout([&] { HandleError(record, {.isWarning = true, .custom1 = "shown"}); }),
            " shown\n");
}

TEST_F(Messages, RecordOperations) {
  ErrorRecord record;
  EXPECT_FALSE(ErrorPresent(record));
  AddErrorLine("one   ", record);
  AddErrorLine("two", record);
  EXPECT_TRUE(ErrorPresent(record));
  // Printing clears the record, while ResetError further down clears it without any output.
  EXPECT_EQ(CapturedStdout([&] { PrintErrorMessages(record); }), " one\n two\n");
  EXPECT_FALSE(ErrorPresent(record));
  AddErrorLine("three", record);
  ResetError(record);
  EXPECT_FALSE(ErrorPresent(record));
  EXPECT_TRUE(record.lines.empty());
}

TEST_F(Messages, GetErrorMessagesJoinsLinesWithTheAskedLineEnd) {
  ErrorRecord record;
  AddErrorLine("A", record);
  AddErrorLine("B", record);
  struct Case {
    std::optional<std::string> lineEnd;
    size_t length;
    std::string text;
  };
  // The text has a fixed length and is filled up with blanks. With L as the characters written so
  // far, B enters at length 5 because 1 + 3 = 4 stays below 5; at length 3 even A is left out,
  // because 0 + 3 reaches 3.
  const Case cases[] = {
      {std::nullopt, 10, "A\r\nB      "},
      {"UNIX", 10, "A\nB       "},
      {"UNIXLIKE", 10, "A\nB       "},  // only the first four characters count
      {"MAC", 10, "A\rB       "},
      {"unix", 10, "A\r\nB      "},   // exact in case
      {std::nullopt, 4, "A   "},       // no room: L + 3 reaches the length
      {std::nullopt, 5, "A\r\nB "},
      {std::nullopt, 3, "   "},
  };
  for (const Case& c : cases) {
    // The question marks would show any position that the call failed to overwrite.
    std::string text(c.length, '?');
    GetErrorMessages(record, text, c.lineEnd);
    EXPECT_EQ(text, c.text) << c.lineEnd.value_or("(none)") << " " << c.length;
  }
  EXPECT_TRUE(ErrorPresent(record)) << "the record is not cleared";
}

TEST_F(Messages, FatalEndWritesReturnCodeAndAbortedThenExitsWith1) {
  StartLog(false);
  const std::string callerFile = folder_ / "caller.txt";
  // The error lines and the closing line go to the log, whereas the unit passed in the options
  // receives only the return code.
  EXPECT_EXIT(
      {
        const int32_t unit = GetFreeUnit();
        OpenTextUnit(unit, callerFile, FileStatus::Replace, FileAction::Write);
        ErrorRecord record;
        HandleError(record, {.calledFrom = "R in M", .custom1 = "failed", .abort = true,
                             .unit = unit});
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(LogPath()), " ERROR: R in M\n failed\n PROGRAM ABORTED\n");
  EXPECT_EQ(ReadFile(callerFile), " RETURN CODE = -1\n");
}

TEST_F(Messages, FatalEndWithKeptLinesOrWithoutUnitWritesOnlyAborted) {
  StartLog(false);
  // The text "pending" is held back by printNow = false and is lost with the process; abortAlways
  // still ends the program. Unit 0 means there is no caller's file for a return code.
  EXPECT_EXIT(
      {
        ErrorRecord record;
        HandleError(record, {.custom1 = "pending", .printNow = false, .abortAlways = true,
                             .unit = 0});
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(LogPath()), " PROGRAM ABORTED\n");
}

TEST_F(Messages, ReportPrintsAtOnceAndKeepsNothingPending) {
  // The second report does not repeat the lines of the first, which shows that nothing was left
  // over between the calls.
  EXPECT_EQ(CapturedStdout([] {
              Report({.code = 2, .calledFrom = "W in M", .fileName = "out.flt  "});
              Report("X in Y  ", "text");
            }),
            " ERROR: W in M\n"
            " File could not be opened for write-access\n"
            " FILE: out.flt\n"
            " ERROR: X in Y\n"
            " text\n");
}

TEST_F(Messages, StopWithReportEndsWithStatus1AbortedOnlyWhenAsked) {
  StartLog(false);
  // Both calls exit with status 1; the abort flag only adds the closing line.
  EXPECT_EXIT(StopWithReport({.calledFrom = "R in M", .custom1 = "lost"}),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(LogPath()), " ERROR: R in M\n lost\n");
  EXPECT_EXIT(StopWithReport({.calledFrom = "R in M", .custom1 = "bad", .abort = true}),
              ::testing::ExitedWithCode(1), "");
  // The first child's lines are still in the log, so this reading holds both reports.
  EXPECT_EQ(ReadFile(LogPath()),
            " ERROR: R in M\n lost\n"
            " ERROR: R in M\n bad\n PROGRAM ABORTED\n");
}

TEST_F(Messages, AbortProgramAndReportReadErrorStopWithStatus1) {
  StartLog(false);
  EXPECT_EXIT(AbortProgram(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(LogPath()), " PROGRAM ABORTED\n");
  // The file name loses its trailing blanks, and the closing line is written without a separate
  // call to AbortProgram.
  EXPECT_EXIT(ReportReadError(29, "dem.flt   "), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(LogPath()),
            " PROGRAM ABORTED\n"
            " ERROR reading dem.flt\n"
            "   Code:    29\n"
            " PROGRAM ABORTED\n");
}

}  // namespace
}  // namespace stormreach
