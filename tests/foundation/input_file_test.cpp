/*
 * Exercises the in-memory keyword file from splitting single lines up to loading, saving and
 * closing on disk. The parsing, position and composing tests build their objects from literal
 * lines and touch no disk, while those on the fixture put real files in a temporary folder and
 * pass the paths on. One object's state ties its calls together: currentLine counts the lines
 * already consumed, so each read continues after the previous one, and status is 0 after success
 * and -1 after a failure or at the end of the lines. Reports go to standard output, so tests that
 * expect one capture it around the call. Unit numbers are shared between files, which is why
 * several tests look at the free unit before and after.
 */
#include "foundation/input_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/input_file_lines.h"
#include "foundation/temp_folder.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

// GoogleTest builds a new fixture object for each TEST_F, so temp_ exists before the test body
// starts and is destroyed after it ends.
class InputFileTest : public ::testing::Test {
 protected:
  // Only composes the name and creates nothing, so tests also use it for files that must not
  // exist, such as none.txt.
  std::string Path(const std::string& name) const { return temp_ / name; }
  // Returns the full path so that writing a file can be nested directly in the NewInputFile call
  // that reads it.
  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    test_support::WriteFile(Path(name), bytes);
    return Path(name);
  }
  static std::string ReadFile(const std::string& path) { return test_support::ReadFile(path); }

  test_support::TempFolder temp_;
};

using test_support::FromLines;

// One input line with the keyword and arguments expected from it. An empty keyword means that none
// was recognised, in which case the text of the line, if it has any, is expected in args.
struct SplitCase {
  std::string line;
  std::string keyword;
  std::vector<std::string> args;
};

// Only the first key character splits, so "A: b:c" keeps "b:c" whole, and an "=" before it means
// the line has no keyword at all. Empty arguments count between, before and after delimiters, but
// not between the last delimiter and a comment: "a," gives two arguments, and "a, b, # note" gives
// two as well, not three.
TEST(GetKeyword, SplitsLinesIntoKeywordAndArguments) {
  const std::vector<SplitCase> cases = {
      {"KEY:", "KEY", {}},
      {"KEY: a,", "KEY", {"a", ""}},
      {"KEY: ,a", "KEY", {"", "a"}},
      {"KEY: a,,b", "KEY", {"a", "", "b"}},
      {"KEY: a, b, # note", "KEY", {"a", "b"}},
      {"DEM: /data/dem, #old", "DEM", {"/data/dem"}},
      {"DEM: /my data/dem", "DEM", {"/my data/dem"}},
      {"A: b:c", "A", {"b:c"}},
      {"x = 1: y", "", {"x = 1: y"}},
      {"file=/data/x", "", {"file=/data/x"}},
      {"no keyword here, second", "", {"no keyword here", "second"}},
      // Quotes protect delimiters and stay part of the argument.
      {"LIST: \"a,b\",c", "LIST", {"\"a,b\"", "c"}},
      {"LIST: c, \"a,b\"", "LIST", {"c", "\"a,b\""}},
      // The comment character ends the arguments even inside quotes.
      {"LIST: \"a # b\",c", "LIST", {"\"a"}},
      // A quote inside an argument protects too, up to its closing quote.
      {"LIST: a, b\"c,d\"", "LIST", {"a", "b\"c,d\""}},
      // An unbalanced quote protects nothing.
      {"LIST: \"a,b", "LIST", {"\"a", "b"}},
      // Tabs and blanks around arguments go; inner blanks and case stay.
      {"  Key Word :\tOne Two ,\t three\t", "Key Word", {"One Two", "three"}},
      {"KEY:\t# note", "KEY", {}},
      // Leading tab: not a comment line, a keyword line without keyword or arguments.
      {"\t# note", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    InputFileType file = FromLines({c.line});
    // Both outputs start with old content, so a GetKeyword that merely appended, or left them
    // alone when it found nothing, would fail on cases such as "KEY:".
    std::string keyword = "stale";
    std::vector<std::string> args = {"stale"};
    file.GetKeyword(&keyword, &args);
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(keyword, c.keyword);
    EXPECT_EQ(args, c.args);
  }
}

// The three special characters are fields of the object, so they can be changed after the lines
// are in place; they take effect when a line is read, not when it is stored.
TEST(GetKeyword, HonoursItsSpecialCharacters) {
  InputFileType file = FromLines({"! skipped", "key> a; b ! c; d", "x=1> y"});
  file.keyChar = '>';
  file.commentChar = '!';
  file.delimiter = ';';
  std::string keyword;
  std::vector<std::string> args;
  file.GetKeyword(&keyword, &args);
  EXPECT_EQ(keyword, "key");
  EXPECT_EQ(args, (std::vector<std::string>{"a", "b"}));  // the comment character never sticks
  file.GetKeyword(&keyword, &args);
  EXPECT_EQ(keyword, "");  // "=" before the key character
  EXPECT_EQ(args, (std::vector<std::string>{"x=1> y"}));
}

TEST(GetKeyword, CutsLongArgumentsAndKeywords) {
  const std::string longText(300, 'k');
  // The short second argument shows that cutting the first one does not shift or lose what follows
  // its delimiter.
  InputFileType file = FromLines({longText + ": " + std::string(300, 'a') + ", b"});
  std::string keyword;
  std::vector<std::string> args;
  file.GetKeyword(&keyword, &args);
  EXPECT_EQ(keyword, std::string(kKeywordArgLength, 'k'));
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], std::string(kKeywordArgLength, 'a'));
  EXPECT_EQ(args[1], "b");
  EXPECT_TRUE(file.argumentCut);

  // A value of exactly the limit, and trailing blanks past it, are whole.
  file = FromLines({"KEY: " + std::string(kKeywordArgLength, 'a') + std::string(20, ' ') + "# c",
                    "OTHER: " + std::string(kKeywordArgLength + 1, 'a'), "LAST: x"});
  // One entry for each line above. The first value fits once its trailing blanks are gone, the
  // second is one character too long, and the third shows that argumentCut is set anew by every
  // read instead of staying true.
  const bool expected[] = {false, true, false};
  for (const bool cut : expected) {
    file.GetKeyword(&keyword, &args);
    EXPECT_EQ(file.argumentCut, cut) << keyword;
  }
}

// Too many arguments is reported but is no failure: status stays 0 and the first 500 values are
// kept. A caller that needs them all cannot rely on status to notice the loss.
TEST(GetKeyword, DropsArgumentsBeyondTheTableAndReportsTheLine) {
  std::string line = "MANY:";
  for (int i = 1; i <= 600; ++i) line += " v" + std::to_string(i) + ",";
  InputFileType file = FromLines({"# first", line, "NEXT: x"});
  std::vector<std::string> args;
  int32_t lineNumber = 0;
  ::testing::internal::CaptureStdout();
  // The keyword output may be null when only the arguments are wanted. The line number counts from
  // 1 and includes comment lines, so the long line is number 2.
  file.GetKeyword(nullptr, &args, &lineNumber);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(file.status, 0);
  ASSERT_EQ(args.size(), kMaxKeywordArgs);
  EXPECT_EQ(args.front(), "v1");
  EXPECT_EQ(args.back(), "v500");
  EXPECT_NE(out.find("ERROR: GetKeyword in InputFileModule"), std::string::npos);
  EXPECT_NE(out.find("More than 500 arguments"), std::string::npos);
  EXPECT_NE(out.find("LINE: 2"), std::string::npos);
  // Reading goes on normally after the long line.
  std::string keyword;
  file.GetKeyword(&keyword, &args, &lineNumber);
  EXPECT_EQ(keyword, "NEXT");
  EXPECT_EQ(lineNumber, 3);
}

TEST(GetKeyword, SkipsCommentsAndBlanksAndStopsAtTheEnd) {
  InputFileType file = FromLines({"   # comment", "", "     ", "A: 1", "# trailing", "  "});
  std::string keyword;
  std::vector<std::string> args;
  int32_t lineNumber = 0;
  file.GetKeyword(&keyword, &args, &lineNumber);
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(keyword, "A");
  EXPECT_EQ(lineNumber, 4);
  EXPECT_EQ(file.CurrentLine(), 4);

  // Only a comment and a blank line are left, so this read runs off the end. It clears the
  // outputs, sets status to -1 and gives the number of lines, 6, as the line number.
  file.GetKeyword(&keyword, &args, &lineNumber);
  EXPECT_EQ(file.status, -1);
  EXPECT_EQ(keyword, "");
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(lineNumber, 6);
  EXPECT_EQ(file.currentLine, file.numLines);
  file.GetKeyword(&keyword, &args);  // stays at the end
  EXPECT_EQ(file.status, -1);
  EXPECT_EQ(file.currentLine, 6);
}

// A default-constructed object behaves like a file already read to its end, and old output values
// must not survive the failed read.
TEST(GetKeyword, WithoutLinesFailsAndClearsItsOutputs) {
  InputFileType file;
  std::string keyword = "stale";
  std::vector<std::string> args = {"stale"};
  file.GetKeyword(&keyword, &args);
  EXPECT_EQ(file.status, -1);
  EXPECT_EQ(keyword, "");
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(file.currentLine, 0);
}

// SetLine(n) places the position so that the next GetKeyword starts at line n, which means
// currentLine becomes n - 1. Zero, a number past the last line and no number at all each rewind to
// the start.
TEST(InputFilePosition, SetLineAndBackUp) {
  InputFileType file = FromLines({"A: 1", "B: 2", "C: 3"});
  std::string keyword;
  for (const auto n :
       {std::optional<int32_t>(0), std::optional<int32_t>(4), std::optional<int32_t>()}) {
    file.currentLine = 2;
    file.SetLine(n);
    EXPECT_EQ(file.currentLine, 0);
  }
  file.SetLine(2);
  file.GetKeyword(&keyword);
  EXPECT_EQ(keyword, "B");
  // Steps back over the line just consumed, so the next read returns B a second time.
  file.BackUp();
  file.GetKeyword(&keyword);
  EXPECT_EQ(keyword, "B");
}

// Counting reads from the current position to the end, then restores currentLine but not status,
// which stays at -1. That -1 is the normal outcome here and does not mean the count failed.
TEST(InputFilePosition, CountKeywordsKeepsThePosition) {
  InputFileType file = FromLines({"A: 1", "# c", "B: 2", "C:", "# c", "D: x", "E"});
  EXPECT_EQ(file.CountKeywords(), 5);
  EXPECT_EQ(file.currentLine, 0);
  EXPECT_EQ(file.status, -1);
  file.SetLine(3);
  EXPECT_EQ(file.CountKeywords(), 4);
  EXPECT_EQ(file.currentLine, 2);
}

// The count starts after the current position, skips comments and leaves out the closing line.
// Here it takes ENTRY 1, ENTRY 2, the "END LIST 3" line and ENTRY 3, then stops at "MY END LIST:",
// because the keyword only has to contain END LIST. The position then returns to where it was, so
// the entries can be read next.
TEST(InputFilePosition, ListLengthCountsUpToEndList) {
  InputFileType file = FromLines({"BLOCK: start", "ENTRY: 1", "# c", "ENTRY: 2", "END LIST 3",
                                  "ENTRY: 3", "MY END LIST:", "AFTER: x"});
  std::string keyword;
  file.GetKeyword(&keyword);  // the block's first line
  int32_t count = -7;
  file.ListLength(count);
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(count, 4);  // a line holding END LIST without ":" does not end the block
  EXPECT_EQ(file.currentLine, 1);
  file.GetKeyword(&keyword);
  EXPECT_EQ(keyword, "ENTRY");

  // Without a closing line the count runs to the end of the file. It then includes each line read,
  // status is -1, and the position stays at the end instead of being restored.
  InputFileType open = FromLines({"ENTRY: 1", "ENTRY: 2", "end list:"});
  open.ListLength(count);
  EXPECT_EQ(open.status, -1);
  EXPECT_EQ(count, 3);  // matched in upper case only
  EXPECT_EQ(open.currentLine, 3);
}

TEST(AddLine, ComposesAppendsAndReplaces) {
  InputFileType file;
  file.AddLine(
      {.keyword = "DEM  ", .args = std::vector<std::string>{"a  ", "b"}, .comment = "note"});
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.numLines, 1);
  EXPECT_EQ(file.currentLine, 1);
  EXPECT_EQ(file.lines[0], "DEM: a, b # note");

  // Without a keyword the line starts with a blank and has no key character, so the values stand
  // alone.
  file.AddLine({.args = std::vector<std::string>{"x", "y"}});
  file.AddLine({.keyword = "ONLY"});
  file.AddLine({.comment = "c"});
  EXPECT_EQ(file.lines, (std::vector<std::string>{"DEM: a, b # note", " x, y", "ONLY:", " # c"}));
  EXPECT_EQ(file.currentLine, 4);

  // Replacing a line leaves both the position and the line count alone, whereas appending moves
  // currentLine to the new last line.
  file.currentLine = 1;
  file.AddLine({.keyword = "NEW", .args = std::vector<std::string>{"1"}, .atLine = 2});
  EXPECT_EQ(file.lines[1], "NEW: 1");
  EXPECT_EQ(file.numLines, 4);
  EXPECT_EQ(file.currentLine, 1);

  file.AddLine({.keyword = "BAD", .atLine = 5});  // no such line: nothing changes
  EXPECT_EQ(file.status, -1);
  EXPECT_EQ(file.numLines, 4);

  // A composed line reads back as it was composed.
  file.SetLine();
  std::string keyword;
  std::vector<std::string> args;
  file.GetKeyword(&keyword, &args);
  EXPECT_EQ(keyword, "DEM");
  EXPECT_EQ(args, (std::vector<std::string>{"a", "b"}));
}

// Position, status, name and special characters return to their defaults in the copy. A copy of a
// file read with "=" as its key character therefore expects ":" until keyChar is set again.
TEST(InputFileCopy, CopiesOnlyTheLines) {
  InputFileType file = FromLines({"A: 1", "B: 2"});
  file.fileName = "/x/y";
  file.keyChar = '=';
  file.currentLine = 2;
  file.status = -1;
  const InputFileType copy = file.Copy();
  EXPECT_EQ(copy.lines, file.lines);
  EXPECT_EQ(copy.numLines, 2);
  EXPECT_EQ(copy.fileName, "");
  EXPECT_EQ(copy.keyChar, ':');
  EXPECT_EQ(copy.currentLine, 0);
  EXPECT_EQ(copy.status, 0);
  EXPECT_EQ(InputFileType().Copy().NumLines(), 0);
}

TEST_F(InputFileTest, LoadsLfAndCrlfFilesAsBlankPaddedLines) {
  // Mixes both line endings on purpose. Carriage returns and trailing blanks go, the empty third
  // line stays so that line numbers match the file, and the last line counts although no newline
  // ends it.
  const std::string path =
      WriteFile("in.txt", "# run\r\nDEM: /d/dem.flt   \r\n\r\nSCALE: 15\nLAST");
  // Comparing the free unit before and after shows that loading closes the file again; the object
  // then works from memory alone.
  const int32_t freeUnit = GetFreeUnit();
  InputFileType file = NewInputFile(path);
  ASSERT_EQ(file.status, 0);
  EXPECT_EQ(file.numLines, 5);
  EXPECT_EQ(file.NumLines(), 5);
  EXPECT_EQ(file.lines,
            (std::vector<std::string>{"# run", "DEM: /d/dem.flt", "", "SCALE: 15", "LAST"}));
  EXPECT_EQ(file.fileName, path);
  EXPECT_EQ(file.unit, 0);
  EXPECT_EQ(GetFreeUnit(), freeUnit);
  EXPECT_EQ(file.currentLine, 0);

  std::string keyword;
  std::vector<std::string> args;
  file.GetKeyword(&keyword, &args);
  EXPECT_EQ(keyword, "DEM");
  EXPECT_EQ(args, (std::vector<std::string>{"/d/dem.flt"}));
}

// A file holding one blank line is not an empty file: loading succeeds, and only the first read
// reports that there is nothing.
TEST_F(InputFileTest, OneBlankLineLoadsButHoldsNoKeyword) {
  InputFileType file = NewInputFile(WriteFile("blank.txt", "    \n"));
  ASSERT_EQ(file.status, 0);
  EXPECT_EQ(file.numLines, 1);
  file.GetKeyword();
  EXPECT_EQ(file.status, -1);
}

TEST_F(InputFileTest, BadFilesFailWithTheirReports) {
  const int32_t freeUnit = GetFreeUnit();
  // Missing: a dropped warning, so only the status tells.
  ::testing::internal::CaptureStdout();
  // Silent, unlike the cases below, so a caller that wants the user to know must check status
  // itself.
  InputFileType missing = NewInputFile(Path("none.txt"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.numLines, 0);

  // Empty: reported, and its unit is released.
  const std::string empty = WriteFile("empty.txt", "");
  ::testing::internal::CaptureStdout();
  InputFileType emptyFile = NewInputFile(empty);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR: NewInputFile in InputFileModule\n Input file is empty\n");
  EXPECT_EQ(emptyFile.status, -1);
  EXPECT_EQ(emptyFile.unit, 0);
  EXPECT_EQ(GetFreeUnit(), freeUnit);

  // A folder cannot be read as a keyword file.
  ::testing::internal::CaptureStdout();
  // The padding after the name is stripped before the file is opened, as the path in the report
  // shows.
  InputFileType folder = NewInputFile(temp_.path() + "   ");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR NewInputFile, Cannot open " + temp_.path() + "\n");
  EXPECT_EQ(folder.status, -1);
  EXPECT_EQ(folder.unit, freeUnit) << "the unit that was tried";
  EXPECT_FALSE(IsUnitOpen(freeUnit));
  // The unit number is still recorded after the failed open, so Close has to find out whether the
  // unit really holds a file before closing it.
  folder.Close(false);  // closes nothing: the unit holds no file
  EXPECT_EQ(folder.unit, 0);
}

// A name is never cut: the first 512 characters here name an existing file.
TEST_F(InputFileTest, OverlongNamesAreRefused) {
  // Each pass adds 100 characters, so a folder shorter than 400 ends between 400 and 499. That
  // leaves 13 to 112 characters for the file name, which brings the whole path to exactly 512 with
  // no single component overlong.
  std::string folder = Path("");
  while (folder.size() < 400) folder += std::string(99, 'd') + "/";
  std::filesystem::create_directories(folder);
  const std::string name = folder + std::string(512 - folder.size(), 'k');
  ASSERT_EQ(name.size(), 512u);
  test_support::WriteFile(name, "A: 1\n");
  ::testing::internal::CaptureStdout();
  // Trailing blanks do not count towards the limit, so this name still has 512 characters and
  // opens.
  InputFileType whole = NewInputFile(name + "   ");
  InputFileType cut = NewInputFile(name + "x");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(cut.status, -1);
  EXPECT_EQ(cut.numLines, 0);
  EXPECT_NE(out.find(" ERROR: NewInputFile in InputFileModule\n File name longer than 512 characters, refused: "),
            std::string::npos)
      << out;
}

TEST_F(InputFileTest, OverlongLinesAreCutAndReported) {
  const std::string longLine = "KEY: " + std::string(5000, 'x');
  const std::string path = WriteFile("long.txt", "A: 1\n" + longLine + "\nB: 2\n");
  ::testing::internal::CaptureStdout();
  InputFileType file = NewInputFile(path);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(file.status, 0);
  ASSERT_EQ(file.numLines, 3);
  EXPECT_EQ(file.lines[1], longLine.substr(0, kInputLineLength));
  EXPECT_EQ(file.lines[2], "B: 2");
  EXPECT_NE(out.find("Line longer than 4096 characters"), std::string::npos);
  EXPECT_NE(out.find("LINE: 2"), std::string::npos);
}

// A value that the line limit cut (or dropped) reaches its reader marked as
// cut, so that no name is taken from what is left; a cut inside a comment, or
// in blanks after the last character, loses no value.
TEST_F(InputFileTest, ValuesCutWithTheirLineAreMarkedCut) {
  const std::string pad(kInputLineLength, ' ');
  // A line of exactly the limit, of values no longer than an argument may be.
  std::string full = "LIST: ";
  while (full.size() + 202 < kInputLineLength) full += std::string(200, 'x') + ", ";
  // With the limit at 4096, the loop stops at 6 + 20 * 202 = 4046 characters, and this last value
  // of 50 fills the line to the limit exactly.
  full += std::string(kInputLineLength - full.size(), 'y');
  struct Case {
    const char* name;
    std::string line;
    bool cut;
  };
  // The order matters: the cases become consecutive lines of one file and are read back by the
  // same loop order, one GetKeyword each. The comment case stays unmarked because its "#" lies
  // within the part that is kept.
  const Case cases[] = {
      {"name beyond the limit", "OUTPUT RASTER:" + pad + "out", true},
      {"name across the limit", "OUTPUT RASTER: " + std::string(kInputLineLength, 'o'), true},
      {"second value across the limit",
       "LIST: a, " + std::string(200, 'b') + "," + pad + "c", true},
      {"cut inside a comment", "OUTPUT RASTER: out # " + std::string(kInputLineLength, 'c'), false},
      {"blanks past the limit", full + pad, false},
      {"exactly the limit", full, false},
  };
  std::string text;
  for (const Case& c : cases) text += c.line + "\n";
  text += "NEXT: x\n";
  ::testing::internal::CaptureStdout();
  InputFileType file = NewInputFile(WriteFile("cut.txt", text));
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(file.status, 0);
  std::string keyword;
  for (const Case& c : cases) {
    file.GetKeyword(&keyword);
    ASSERT_EQ(file.status, 0) << c.name;
    EXPECT_EQ(file.argumentCut, c.cut) << c.name;
    // CutValueRefusal turns the mark into a message naming the keyword and gives no value when the
    // line was whole, so a reader can refuse a shortened name instead of using it.
    EXPECT_EQ(CutValueRefusal(file, keyword),
              c.cut ? std::optional<std::string>("Value of " + keyword +
                                                 " cut with its line at 4096 characters")
                    : std::nullopt)
        << c.name;
  }
  file.GetKeyword(&keyword);  // the mark belongs to its line alone
  EXPECT_EQ(keyword, "NEXT");
  EXPECT_FALSE(file.argumentCut);

  // A copy keeps the marks; a line composed beyond the limit is marked, and
  // replacing it with a whole one clears the mark.
  InputFileType copy = file.Copy();
  copy.SetLine(1);
  copy.GetKeyword();
  EXPECT_TRUE(copy.argumentCut);
  InputFileType composed;
  // The blanks lead the value, so they are not trimmed as trailing ones would be, and they push
  // "out" past the line limit.
  composed.AddLine({.keyword = "OUTPUT RASTER", .args = std::vector<std::string>{pad + "out"}});
  composed.SetLine();
  composed.GetKeyword();
  EXPECT_TRUE(composed.argumentCut);
  composed.AddLine({.keyword = "OUTPUT RASTER", .args = std::vector<std::string>{"out"}, .atLine = 1});
  composed.SetLine();
  composed.GetKeyword();
  EXPECT_FALSE(composed.argumentCut);
}

TEST_F(InputFileTest, NewFileStartsEmptyAndWarnsWhenTheFileExists) {
  const std::string path = WriteFile("old.txt", "A: 1\n");
  ::testing::internal::CaptureStdout();
  // Starting a new file ignores what is on disk: the existing line is not loaded, and the warning
  // leaves status at 0. Options that are not given keep their defaults, as commentChar does.
  InputFileType file = NewInputFile(path, {.newFile = true, .keyChar = '=', .delimiter = ';'});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " NewInputFile WARNING: input file already exists\n " + path + "\n");
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.numLines, 0);
  EXPECT_EQ(file.fileName, path);
  EXPECT_EQ(file.keyChar, '=');
  EXPECT_EQ(file.commentChar, '#');
  EXPECT_EQ(file.delimiter, ';');

  // Nothing is created on disk at this point; a file appears only once the object is saved.
  InputFileType fresh = NewInputFile(Path("fresh.txt"), {.newFile = true});
  EXPECT_EQ(fresh.status, 0);
  EXPECT_FALSE(test_support::FileExists(Path("fresh.txt")));
}

TEST_F(InputFileTest, SaveWritesLinesWithoutLeadingBlankAndOmitsLines) {
  InputFileType file = FromLines({"L1   ", "L2", "L3", "L4", "L5"});
  file.fileName = Path("out.txt");
  // Line numbers to leave out, counted from 1, so L2 and L4 are missing from the saved file.
  const std::vector<int32_t> omit = {2, 4};
  file.Save(omit);
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(ReadFile(Path("out.txt")), "L1\nL3\nL5\n");
  // Save keeps the number of the unit it used although that unit is closed again. Code that sees a
  // nonzero unit must not conclude that it is open.
  EXPECT_GE(file.unit, 11);
  EXPECT_FALSE(IsUnitOpen(file.unit));

  // The omission held for that one call: the object still has all five lines, and this save
  // replaces the shorter file.
  file.Save();
  EXPECT_EQ(ReadFile(Path("out.txt")), "L1\nL2\nL3\nL4\nL5\n");

  file.fileName = Path("no/such/folder/out.txt");
  ::testing::internal::CaptureStdout();
  file.Save();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR InputUnit%Save; unable to open file " + file.fileName + "\n");
  EXPECT_EQ(file.status, -1);
}

// Unlike Save, this takes its target as an argument and leaves the object's own fileName and unit
// untouched.
TEST_F(InputFileTest, WriteAsciiWritesTheLinesToAnyFile) {
  InputFileType file = FromLines({"PROJCS[\"x\"]  ", "", "UNIT[1]"});
  file.fileName = "kept";
  file.writeAscii(Path("a.prj"));
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(ReadFile(Path("a.prj")), "PROJCS[\"x\"]\n\nUNIT[1]\n");
  EXPECT_EQ(file.fileName, "kept");
  EXPECT_EQ(file.unit, 0);

  // Without lines it fails before creating anything, so no empty file is left behind.
  InputFileType none;
  none.writeAscii(Path("none.prj"));
  EXPECT_EQ(none.status, -1);
  EXPECT_FALSE(test_support::FileExists(Path("none.prj")));

  ::testing::internal::CaptureStdout();
  file.writeAscii(Path("no/such/a.prj"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR: writeAscii in inputFileModule\n Unable to open output file\n");
  EXPECT_EQ(file.status, -1);
}

// The choice is remembered across objects, not within one: second has never been closed before,
// yet it saves because first did. Calling CloseInput without a choice therefore depends on
// whichever close came earlier.
TEST_F(InputFileTest, CloseRemembersTheSaveChoice) {
  InputFileType first = FromLines({"A: 1"});
  first.fileName = Path("first.txt");
  first.fileLabel = "label";
  first.currentLine = 1;
  first.Close(true);
  EXPECT_EQ(ReadFile(Path("first.txt")), "A: 1\n");
  // Closing empties the object after the save, so its lines and name are gone and it cannot be
  // saved again as it was.
  EXPECT_EQ(first.numLines, 0);
  EXPECT_TRUE(first.lines.empty());
  EXPECT_EQ(first.currentLine, 0);
  EXPECT_EQ(first.unit, 0);
  EXPECT_EQ(first.fileName, "");
  EXPECT_EQ(first.fileLabel, "");

  InputFileType second = FromLines({"B: 2"});
  second.fileName = Path("second.txt");
  second.CloseInput();  // no choice given: the last one (save) holds
  EXPECT_EQ(ReadFile(Path("second.txt")), "B: 2\n");

  InputFileType third = FromLines({"C: 3"});
  third.fileName = Path("third.txt");
  third.Close(false);
  EXPECT_FALSE(test_support::FileExists(Path("third.txt")));
}

// After a save the object holds only a number, and another file may have been opened on it since.
// Close must not take that number as proof that the open file is its own.
TEST_F(InputFileTest, CloseLeavesAUnitReusedByAnotherFileOpen) {
  InputFileType file = FromLines({"A: 1"});
  file.fileName = Path("saved.txt");
  file.Save();
  const int32_t kept = file.unit;
  ASSERT_FALSE(IsUnitOpen(kept));
  ASSERT_EQ(OpenTextUnit(kept, Path("other.txt"), FileStatus::Replace, FileAction::Write), 0);
  file.Close(false);
  EXPECT_TRUE(IsUnitOpen(kept));
  EXPECT_EQ(file.unit, 0);
  // The test opened this unit itself and has to release it, or it would stay open for the tests
  // that follow.
  CloseUnit(kept);
}

}  // namespace
}  // namespace stormreach
