/*
 * Sets a scratch folder and opens numbered files in it, all through OpenBinaryScratchFile, whose
 * options decide what a call does: a path sets the folder, a unit opens a file, and a name alone
 * only asks for the next name. The folder is shared by the whole process and must be set before a
 * file can be opened. The fixture therefore forgets it around each test and deletes the files
 * still open.
 */
#include "foundation/scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/messages.h"
#include "foundation/foundation_fixtures.h"
#include "foundation/temp_folder.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

using test_support::FileExists;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

using foundation_test::ScreenOutput;

// Every test starts as a run does: no scratch folder set.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override { ForgetScratchPath(); }
  void TearDown() override {
    // The true deletes the file with the close. This matters where a scratch file lies outside the
    // temporary folder.
    for (int32_t unit : units_) CloseUnit(unit, true);
    ForgetScratchPath();
  }
  // The slash is needed because file names are joined to the scratch path as they are.
  std::string Folder() const { return folder_.path() + "/"; }
  void SetFolder(const std::string& path, int32_t& status) {
    OpenBinaryScratchFile(status, {.scratchPath = path});
  }
  // Opens one scratch file the way the grid code does; returns its name.
  std::string OpenOne(int32_t& status, int64_t recordLength = 4) {
    int32_t unit = 0;
    std::string name;
    OpenBinaryScratchFile(status, {.unit = &unit, .fileName = &name, .recordLength = recordLength});
    // A failed open gives no unit to close, so only successful ones are kept for TearDown.
    if (status == 0) units_.push_back(unit);
    return name;
  }

  TempFolder folder_;
  std::vector<int32_t> units_;
};

TEST_F(Scratch, WithoutAFolderEveryOpenFails) {
  // The unit starts at 5 so that the -1 below is seen to come from the failed call.
  int32_t status = 0, unit = 5;
  std::string out = ScreenOutput([&] {
    OpenBinaryScratchFile(status, {.unit = &unit, .recordLength = 4});
  });
  EXPECT_EQ(out,
            " ERROR: OpenBinaryScratchFile in Utilities\n"
            " Scratch-file path has not been initialized\n");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(unit, -1);
}

TEST_F(Scratch, SettingAFolderLeavesNoTestFileBehind) {
  int32_t status = -7;
  // The leading blank must be dropped before the path is used and stored.
  EXPECT_EQ(ScreenOutput([&] { SetFolder(" " + Folder(), status); }), "");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ScratchPathIsSet());
  EXPECT_EQ(ScratchPath(), Folder());  // left-adjusted
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_F(Scratch, AUsersTestscratchfileIsNeitherReplacedNorDeleted) {
  // With the plain name and number 1 both taken, a trial file for checking the folder needs yet
  // another name. Number 2 must not remain either.
  WriteFile(Folder() + "testscratchfile", "my notes");
  WriteFile(Folder() + "testscratchfile1", "more notes");
  int32_t status = -7;
  SetFolder(Folder(), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(Folder() + "testscratchfile"), "my notes");
  EXPECT_EQ(ReadFile(Folder() + "testscratchfile1"), "more notes");
  EXPECT_FALSE(FileExists(Folder() + "testscratchfile2"));
}

TEST_F(Scratch, FilesTakeTheSmallestFreeNumberAndNeverReplaceOne) {
  WriteFile(Folder() + "Scratch0", "keep 0");
  WriteFile(Folder() + "Scratch2", "keep 2");
  int32_t status = -7;
  SetFolder(Folder(), status);
  ASSERT_EQ(status, 0);
  // Scratch0 and Scratch2 exist on disk, so the first gap is 1 and the next is 3. Records of 8
  // bytes hold one double.
  EXPECT_EQ(OpenOne(status, 8), Folder() + "Scratch1");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(OpenOne(status), Folder() + "Scratch3");
  EXPECT_EQ(ReadFile(Folder() + "Scratch0"), "keep 0");
  EXPECT_EQ(ReadFile(Folder() + "Scratch2"), "keep 2");

  // The file is open on its unit as a direct file with the asked records.
  ASSERT_EQ(units_.size(), 2u);
  EXPECT_EQ(UnitPath(units_[0]), Folder() + "Scratch1");
  EXPECT_EQ(RecordLength(units_[0]), 8);
  const double value = 2.5;
  double back = 0;
  // Record 2 is written without a record 1, which a file read and written in order would not
  // allow.
  EXPECT_EQ(WriteRecord(units_[0], 2, &value), 0);
  EXPECT_EQ(ReadRecord(units_[0], 2, &back), 0);
  EXPECT_EQ(back, 2.5);

  // A deleted file's number is taken again.
  CloseUnit(units_[0], true);
  // Its number may be given to the next file, and TearDown would then close that unit twice.
  units_.erase(units_.begin());
  EXPECT_EQ(OpenOne(status), Folder() + "Scratch1");
}

TEST_F(Scratch, AFolderWithoutItsSeparatorNamesSiblings) {
  int32_t status = -7;
  SetFolder(folder_.path(), status);
  ASSERT_EQ(status, 0);
  // A path ending in "x" gives "xScratch0", beside the folder instead of inside it.
  EXPECT_EQ(OpenOne(status), folder_.path() + "Scratch0");
}

TEST_F(Scratch, ARefusedFolderKeepsTheLastAcceptedOne) {
  int32_t status = -7;
  SetFolder(Folder(), status);
  ASSERT_EQ(status, 0);

  const std::string missing = Folder() + "missing/";
  EXPECT_EQ(ScreenOutput([&] { SetFolder(missing, status); }),
            " ERROR: OpenBinaryScratchFile in Utilities\n ScratchPath not found: " + missing +
                "\n");
  // A folder the system refuses gives its errno; one refused for its length gives -1.
  EXPECT_EQ(status, ENOENT);
  EXPECT_EQ(ScratchPath(), Folder());
  EXPECT_TRUE(ScratchPathIsSet());

  // The letters alone use up the whole limit, so the folder in front exceeds it however short the
  // temporary path is.
  const std::string tooLong = Folder() + std::string(kScratchPathLength, 'd') + "/";
  EXPECT_EQ(ScreenOutput([&] { SetFolder(tooLong, status); }),
            " ERROR: OpenBinaryScratchFile in Utilities\n"
            " ScratchPath longer than 120 characters: " + tooLong + "\n");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(ScratchPath(), Folder());

  // The refusals have changed nothing: the old folder still works and its numbering starts at 0.
  EXPECT_EQ(OpenOne(status), Folder() + "Scratch0");
  EXPECT_EQ(status, 0);
}

TEST_F(Scratch, AFailedFirstFolderLeavesNoneSet) {
  int32_t status = 0;
  ScreenOutput([&] { SetFolder(Folder() + "missing/", status); });
  EXPECT_EQ(status, ENOENT);
  EXPECT_FALSE(ScratchPathIsSet());
  // The status changes from ENOENT to -1, because this open fails for want of a folder before it
  // tries a file.
  ScreenOutput([&] { OpenOne(status); });
  EXPECT_EQ(status, -1);
}

TEST_F(Scratch, AFailedOpenReportsTheNameAndReturnsTheErrno) {
  int32_t status = -7;
  const std::string sub = Folder() + "sub/";
  std::filesystem::create_directory(sub);
  SetFolder(sub, status);
  ASSERT_EQ(status, 0);
  // The folder was accepted while it existed, so the failure can only show when a file is opened.
  std::filesystem::remove(sub);  // the folder vanishes during the run

  int32_t unit = 0;
  std::string out = ScreenOutput([&] {
    OpenBinaryScratchFile(status, {.unit = &unit, .recordLength = 4});
  });
  EXPECT_EQ(out,
            " ERROR: OpenBinaryScratchFile in Utilities\n"
            " File could not be opened for write-access\n"
            " FILE: " + sub + "Scratch0\n");
  EXPECT_EQ(status, ENOENT);
  EXPECT_EQ(unit, -1);
}

TEST_F(Scratch, WithoutAUnitOnlyTheNameIsGiven) {
  int32_t status = -7;
  SetFolder(Folder(), status);
  std::string name;
  // No file is created, so the number is not reserved and a later open could take the same name.
  OpenBinaryScratchFile(status, {.fileName = &name});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(name, Folder() + "Scratch0");
  EXPECT_FALSE(FileExists(name));
}

}  // namespace
}  // namespace stormreach
