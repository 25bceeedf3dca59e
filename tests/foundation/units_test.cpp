/*
 * Opens, reads, writes and closes files through integer unit numbers, and checks both the returned
 * status and the bytes that end up in the file. Most tests take a number from GetFreeUnit, open it
 * as a text or direct unit inside a fresh temporary folder, and read the file back by its path.
 * Statuses are 0, an errno value or kEndOfFile. Buffered text has to be flushed or its unit closed
 * before the file is read by path. The table of open units is shared by the process, so a test
 * closes what it opened.
 */
#include "foundation/units.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/temp_folder.h"

namespace stormreach {
namespace {

using test_support::FileExists;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

TEST(Units, FreeUnitIsTheFirstNotOpen) {
  TempFolder folder;
  const int32_t first = GetFreeUnit();
  EXPECT_GE(first, 11);
  ASSERT_EQ(OpenTextUnit(first, folder / "a", FileStatus::Replace, FileAction::Write), 0);
  // The first number has to be open before the next search, since asking does not reserve it.
  const int32_t second = GetFreeUnit();
  EXPECT_GT(second, first);
  ASSERT_EQ(OpenTextUnit(second, folder / "b", FileStatus::Replace, FileAction::Write), 0);
  const int32_t third = GetFreeUnit();
  EXPECT_GT(third, second);
  EXPECT_FALSE(IsUnitOpen(third));
  EXPECT_TRUE(IsUnitOpen(second));
  EXPECT_EQ(UnitPath(second), folder / "b");
  EXPECT_EQ(CloseUnit(first), 0);
  EXPECT_EQ(GetFreeUnit(), first) << "a closed unit is handed out again";
  // The number in first is free again here, but the search begins at second, which is open, and so
  // gives third. That number was handed out before and never opened, which shows that a returned
  // number stays free until an open succeeds.
  EXPECT_EQ(GetFreeUnit(second), third) << "the search starts where asked";
  EXPECT_EQ(CloseUnit(second), 0);
  EXPECT_FALSE(IsUnitOpen(second));
  EXPECT_EQ(UnitPath(second), "");
}

TEST(Units, FailuresReturnTheErrnoOfTheFailedCall) {
  TempFolder folder;
  WriteFile(folder / "present", "abcd");
  const int32_t unit = GetFreeUnit();
  const std::string missing = folder / "missing", present = folder / "present";
  EXPECT_EQ(OpenDirectUnit(unit, missing, 4, FileStatus::Old, FileAction::Read), ENOENT);
  EXPECT_EQ(OpenDirectUnit(unit, present, 4, FileStatus::New, FileAction::Write), EEXIST);
  // Replace may create the file but not the folder above it, hence ENOENT.
  EXPECT_EQ(OpenTextUnit(unit, folder / "no/folder", FileStatus::Replace, FileAction::Write), ENOENT);
  EXPECT_EQ(OpenDirectUnit(unit, folder.path(), 1, FileStatus::Old, FileAction::Read), EISDIR);
  // The file exists and can be read, so EINVAL here comes from the record length of 0.
  EXPECT_EQ(OpenDirectUnit(unit, folder / "present", 0, FileStatus::Old, FileAction::Read), EINVAL);
  // None of the five failed opens may leave the unit half open; the two EBADF results below depend
  // on that.
  EXPECT_FALSE(IsUnitOpen(unit));
  std::string line;
  EXPECT_EQ(ReadTextLine(unit, line), EBADF) << "unit not open";
  EXPECT_EQ(CloseUnit(unit), EBADF);
  EXPECT_EQ(ReadFile(folder / "present"), "abcd");  // an exclusive create left it alone
}

TEST(Units, DirectRecordsAreNumberedFrom1AndShortRecordsAreEndOfFile) {
  TempFolder folder;
  const std::string path = folder / "direct.bin";
  const int32_t unit = GetFreeUnit();
  ASSERT_EQ(OpenDirectUnit(unit, path, 4, FileStatus::New, FileAction::ReadWrite), 0);
  const int32_t values[] = {10, 20, 30};
  // Record n starts at byte (n - 1) * length. With length 4, record 3 covers bytes 8 to 11 and
  // makes the file 12 bytes long, while bytes 4 to 7 stay unwritten until WriteBytes fills them
  // below.
  EXPECT_EQ(WriteRecord(unit, 3, &values[2]), 0);  // out of order: the gap reads as zeros
  EXPECT_EQ(WriteRecord(unit, 1, &values[0]), 0);
  int32_t value = -1;
  EXPECT_EQ(ReadRecord(unit, 3, &value), 0);
  EXPECT_EQ(value, 30);
  EXPECT_EQ(ReadRecord(unit, 2, &value), 0);
  EXPECT_EQ(value, 0);
  // Record 4 would start at byte 12, exactly the end of the file. Record 0 is a wrong number
  // instead, and gives EINVAL.
  EXPECT_EQ(ReadRecord(unit, 4, &value), kEndOfFile);
  EXPECT_EQ(ReadRecord(unit, 0, &value), EINVAL);

  // A row view over the same file without reopening it.
  ASSERT_EQ(SetRecordLength(unit, 8), 0);
  // The same 12 bytes are now cut in eights: record 1 joins the former records 1 and 2, giving 10
  // and 0, and record 2 starts at byte 8.
  EXPECT_EQ(RecordLength(unit), 8);
  int32_t pair[2] = {-1, -1};
  EXPECT_EQ(ReadRecord(unit, 1, pair), 0);
  EXPECT_EQ(pair[0], 10);
  EXPECT_EQ(pair[1], 0);
  EXPECT_EQ(ReadRecord(unit, 2, pair), kEndOfFile) << "only 4 of 8 bytes left";

  // WriteBytes and ReadBytes count bytes from 0, not records from 1, and ignore the record length
  // of 8. Offset 4 is the former record 2, so the 20 shows up as the second number of the pair.
  EXPECT_EQ(WriteBytes(unit, 4, &values[1], 4), 0);
  EXPECT_EQ(ReadBytes(unit, 0, pair, 8), 0);
  EXPECT_EQ(pair[1], 20);
  int64_t size = 0;
  EXPECT_EQ(UnitFileSize(unit, size), 0);
  // The last write fell inside the file, so the size is still the 3 * 4 bytes set by the first
  // record written.
  EXPECT_EQ(size, 12);
  EXPECT_EQ(CloseUnit(unit), 0);
  EXPECT_EQ(ReadFile(path).size(), 12u);
}

TEST(Units, ReadOnlyDirectUnitRefusesWrites) {
  TempFolder folder;
  WriteFile(folder / "r.bin", "abcd");
  const int32_t unit = GetFreeUnit();
  ASSERT_EQ(OpenDirectUnit(unit, folder / "r.bin", 2, FileStatus::Old, FileAction::Read), 0);
  // Writing against the open mode gives EBADF, while using a text call on a direct unit gives
  // EINVAL.
  EXPECT_EQ(WriteRecord(unit, 1, "zz"), EBADF);
  EXPECT_EQ(WriteTextLine(unit, "text"), EINVAL) << "not a text unit";
  CloseUnit(unit);
  EXPECT_EQ(ReadFile(folder / "r.bin"), "abcd");
}

TEST(Units, TextLinesAcceptLfAndCrLfAndAFinalLineWithoutEnd) {
  TempFolder folder;
  const std::string path = folder / "text.txt";
  WriteFile(path, "first\r\nsecond\n\nlast");
  const int32_t unit = GetFreeUnit();
  ASSERT_EQ(OpenTextUnit(unit, path, FileStatus::Old, FileAction::Read), 0);
  std::vector<std::string> lines;
  std::string line;
  int status;
  while ((status = ReadTextLine(unit, line)) == 0) lines.push_back(line);
  // The unterminated "last" is returned with status 0; the end is reported by the read after it.
  // The empty line in between counts as a line, not as the end.
  EXPECT_EQ(status, kEndOfFile);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "last"}));
  // The unit has already met the end of the file, so the rewind must clear that state as well as
  // move back.
  ASSERT_EQ(RewindUnit(unit), 0);
  ASSERT_EQ(ReadTextLine(unit, line), 0);
  EXPECT_EQ(line, "first");
  EXPECT_EQ(CloseUnit(unit), 0);
}

// A UTF-8 byte-order mark is skipped at the start of a file only, also after a rewind.
TEST(Units, TextLinesSkipAByteOrderMarkAtTheStart) {
  TempFolder folder;
  const std::string path = folder / "bom.txt";
  // The second mark opens a line but not the file, so its three bytes stay in the text. The hex
  // escapes stop at "n" and "k" because these are not hex digits; a word starting with a to f
  // would be drawn into the escape.
  WriteFile(path, "\xEF\xBB\xBFncols 5\r\n\xEF\xBB\xBFkept\n");
  const int32_t unit = GetFreeUnit();
  ASSERT_EQ(OpenTextUnit(unit, path, FileStatus::Old, FileAction::Read), 0);
  std::string line;
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(ReadTextLine(unit, line), 0);
    EXPECT_EQ(line, "ncols 5");
    ASSERT_EQ(ReadTextLine(unit, line), 0);
    EXPECT_EQ(line, "\xEF\xBB\xBFkept");
    ASSERT_EQ(RewindUnit(unit), 0);
  }
  EXPECT_EQ(CloseUnit(unit), 0);
}

TEST(Units, TextWritesReplaceOrAppend) {
  TempFolder folder;
  const std::string path = folder / "log.txt";
  WriteFile(path, "old contents\n");
  const int32_t unit = GetFreeUnit();
  ASSERT_EQ(OpenTextUnit(unit, path, FileStatus::Unknown, FileAction::Write), 0);
  EXPECT_EQ(WriteTextLine(unit, "one"), 0);
  EXPECT_EQ(FlushUnit(unit), 0);
  EXPECT_EQ(ReadFile(path), "one\n");  // flushed text is on disk
  ASSERT_EQ(CloseUnit(unit), 0);

  // Old with Write also starts from an empty file. Overwriting "one\n" in place with "1\n" would
  // leave "1\ne\n".
  ASSERT_EQ(OpenTextUnit(unit, path, FileStatus::Old, FileAction::Write), 0);
  EXPECT_EQ(WriteTextLine(unit, "1"), 0);
  ASSERT_EQ(CloseUnit(unit), 0);
  EXPECT_EQ(ReadFile(path), "1\n") << "no tail of the longer old line survives";

  WriteFile(path, "one\n");
  // The last argument asks for appending, which keeps the existing line.
  ASSERT_EQ(OpenTextUnit(unit, path, FileStatus::Old, FileAction::Write, true), 0);
  EXPECT_EQ(WriteTextLine(unit, "two"), 0);
  ASSERT_EQ(CloseUnit(unit), 0);
  EXPECT_EQ(ReadFile(path), "one\ntwo\n");

  // Opened for reading and writing, the file keeps its lines.
  ASSERT_EQ(OpenTextUnit(unit, path, FileStatus::Unknown, FileAction::ReadWrite), 0);
  std::string line;
  EXPECT_EQ(ReadTextLine(unit, line), 0);
  EXPECT_EQ(line, "one");
  ASSERT_EQ(CloseUnit(unit), 0);
  EXPECT_EQ(ReadFile(path), "one\ntwo\n");
}

TEST(Units, ReopeningAUnitClosesItsFormerFile) {
  TempFolder folder;
  const int32_t unit = GetFreeUnit();
  ASSERT_EQ(OpenTextUnit(unit, folder / "first", FileStatus::Replace, FileAction::Write), 0);
  ASSERT_EQ(WriteTextLine(unit, "kept"), 0);
  // No CloseUnit comes before this second open, so the open itself has to write out the pending
  // line and release the first file.
  ASSERT_EQ(OpenTextUnit(unit, folder / "second", FileStatus::Replace, FileAction::Write), 0);
  EXPECT_EQ(ReadFile(folder / "first"), "kept\n");  // flushed when it was closed
  EXPECT_EQ(UnitPath(unit), folder / "second");
  CloseUnit(unit);
}

TEST(Units, CloseWithDeleteRemovesTheFile) {
  TempFolder folder;
  const std::string path = folder / "scratch";
  const int32_t unit = GetFreeUnit();
  ASSERT_EQ(OpenDirectUnit(unit, path, 1, FileStatus::New, FileAction::ReadWrite), 0);
  // The open alone creates the file, before any record is written.
  ASSERT_TRUE(FileExists(path));
  EXPECT_EQ(CloseUnit(unit, true), 0);
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(IsUnitOpen(unit));
}

TEST(Units, CloserClosesOnLeavingItsScopeAndOnlyOnce) {
  TempFolder folder;
  const int32_t unit = GetFreeUnit();
  {
    ASSERT_EQ(OpenTextUnit(unit, folder / "a", FileStatus::Replace, FileAction::Write), 0);
    // The closer is made after the open has succeeded, and its destructor is what closes the unit
    // here. The file is read only after the block, when that close has written the line out.
    UnitCloser closer(unit);
    WriteTextLine(unit, "a");
  }
  EXPECT_FALSE(IsUnitOpen(unit));
  EXPECT_EQ(ReadFile(folder / "a"), "a\n");

  // Closed early, the closer leaves alone whatever opens on that number next.
  ASSERT_EQ(OpenDirectUnit(unit, folder / "b", 1, FileStatus::New, FileAction::ReadWrite), 0);
  {
    UnitCloser closer(unit);
    EXPECT_EQ(closer.Close(true), 0);
    EXPECT_FALSE(FileExists(folder / "b"));
    ASSERT_EQ(OpenTextUnit(unit, folder / "c", FileStatus::Replace, FileAction::Write), 0);
    // The closer has already done its work, so this call returns 0 without touching the unit,
    // which now holds "c". Its destructor must do the same, or the unit would be closed after the
    // block.
    EXPECT_EQ(closer.Close(), 0);
  }
  EXPECT_TRUE(IsUnitOpen(unit));
  CloseUnit(unit);
}

TEST(Units, FlushAllUnitsWritesPendingTextOfEveryUnit) {
  TempFolder folder;
  const int32_t first = GetFreeUnit();
  ASSERT_EQ(OpenTextUnit(first, folder / "a", FileStatus::Replace, FileAction::Write), 0);
  const int32_t second = GetFreeUnit();
  ASSERT_EQ(OpenTextUnit(second, folder / "b", FileStatus::Replace, FileAction::Write), 0);
  WriteTextLine(first, "a");
  WriteTextLine(second, "b");
  FlushAllUnits();
  // Both units are still open at this point, so the text can have reached the files only through
  // the flush.
  EXPECT_EQ(ReadFile(folder / "a"), "a\n");
  EXPECT_EQ(ReadFile(folder / "b"), "b\n");
  CloseUnit(first);
  CloseUnit(second);
}

}  // namespace
}  // namespace stormreach
