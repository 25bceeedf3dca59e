#include "foundation/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/foundation_fixtures.h"
#include "foundation/temp_folder.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

using foundation_test::ScreenOutput;

TEST(Files, FsizeGivesTheSizeOrMinusOneWithAReport) {
  TempFolder folder;
  WriteFile(folder / "one", "x");
  WriteFile(folder / "many", std::string(100000, 'z'));
  WriteFile(folder / "empty", "");
  int64_t size = 0;
  EXPECT_EQ(ScreenOutput([&] { size = fsize(folder / "one"); }), "");
  EXPECT_EQ(size, 1);
  EXPECT_EQ(fsize(folder / "many   "), 100000);  // trailing blanks do not count

  struct Failure {
    std::string name;
    std::string message;
  };
  const Failure failures[] = {
      {folder / "empty", "Error reading file "},
      {folder / "missing", "Error opening file "},
      {folder.path(), "Error opening file "},  // a folder is not a file
  };
  for (const Failure& f : failures) {
    EXPECT_EQ(ScreenOutput([&] { size = fsize(f.name); }),
              " ERROR: fsize in Utilities\n " + f.message + f.name + "\n");
    EXPECT_EQ(size, -1) << f.name;
  }
}

TEST(Files, FsizeByUnitCountsWholeFourByteRecords) {
  TempFolder folder;
  WriteFile(folder / "ten", std::string(10, 'a'));
  WriteFile(folder / "empty", "");
  const int32_t unit = GetFreeUnit();
  ASSERT_EQ(OpenDirectUnit(unit, folder / "ten", 4, FileStatus::Old, FileAction::Read), 0);
  EXPECT_EQ(fsizeByUnit(unit), 8);
  EXPECT_TRUE(IsUnitOpen(unit)) << "the caller's unit stays open";
  CloseUnit(unit);
  EXPECT_EQ(fsizeByUnit(unit), 0) << "no file on the unit";
  ASSERT_EQ(OpenDirectUnit(unit, folder / "empty", 4, FileStatus::Old, FileAction::Read), 0);
  EXPECT_EQ(fsizeByUnit(unit), 0);
  CloseUnit(unit);
  // With longer records it counts records, not bytes: records 1..3 of 8 bytes
  // start within the 20-byte file, each with four bytes to read.
  WriteFile(folder / "twenty", std::string(20, 'b'));
  ASSERT_EQ(OpenDirectUnit(unit, folder / "twenty", 8, FileStatus::Old, FileAction::Read), 0);
  EXPECT_EQ(fsizeByUnit(unit), 12);
  CloseUnit(unit);

  int64_t size = 0;
  EXPECT_EQ(ScreenOutput([&] { size = fsizeByUnit(0); }),
            " ERROR: fsizeByUnit in Utilities\n nonzero unit number must be provided\n");
  EXPECT_EQ(size, -1);
  WriteFile(folder / "two", "ab");
  ASSERT_EQ(OpenDirectUnit(unit, folder / "two", 4, FileStatus::Old, FileAction::Read), 0);
  EXPECT_EQ(ScreenOutput([&] { size = fsizeByUnit(unit); }),
            " ERROR: fsizeByUnit in Utilities\n Error reading file for unit " +
                std::to_string(unit) + "\n");
  EXPECT_EQ(size, -1);
  CloseUnit(unit);
  // A 1-byte record cannot hold the integer read from it.
  ASSERT_EQ(OpenDirectUnit(unit, folder / "ten", 1, FileStatus::Old, FileAction::Read), 0);
  EXPECT_EQ(ScreenOutput([&] { size = fsizeByUnit(unit); }),
            " ERROR: fsizeByUnit in Utilities\n Error reading file for unit " +
                std::to_string(unit) + "\n");
  EXPECT_EQ(size, -1);
  CloseUnit(unit);
}

TEST(Files, LoadShapefileLoadsTheAskedComponentsUnchanged) {
  TempFolder folder;
  const std::string shpBytes("\x00\x00\x27\x0a\xff\x01", 6);
  WriteFile(folder / "roads.shp", shpBytes);
  WriteFile(folder / "roads.shx", "index");
  const int32_t freeUnit = GetFreeUnit(10);
  std::vector<int8_t> shp, shx, dbf{1, 2, 3};
  int32_t status = 99;
  EXPECT_EQ(ScreenOutput([&] { Load_shapefile(folder / "roads", status, {.shp = &shp}); }), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(shp.begin(), shp.end()), shpBytes);

  // A missing .dbf stops the load before the .shp is read.
  shp.clear();
  const std::string out = ScreenOutput(
      [&] { Load_shapefile(folder / "roads", status, {.shp = &shp, .dbf = &dbf, .shx = &shx}); });
  EXPECT_EQ(out, " ERROR: fsize in Utilities\n Error opening file " + folder / "roads.dbf\n" +
                     " ERROR: Load_shapefile in Utilities\n fsize returned zero file length for " +
                     folder / "roads\n");
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(shp.empty());
  EXPECT_TRUE(shx.empty());

  EXPECT_EQ(ScreenOutput([&] { Load_shapefile(folder / "roads", status); }),
            " ERROR: Load_shapefile in Utilities\n No shapefile components specified\n");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(GetFreeUnit(10), freeUnit) << "no unit left open";
}

TEST(Files, CopyFileCopiesBytesAndReportsEachFailure) {
  TempFolder folder;
  const int32_t freeUnit = GetFreeUnit();
  const std::string bytes("log\r\nline\0two", 13);
  WriteFile(folder / "source", bytes);
  WriteFile(folder / "target", "an older and longer target file");
  ErrorRecord record;
  EXPECT_EQ(ScreenOutput([&] { CopyFile(folder / "source", folder / "target", record); }), "");
  EXPECT_EQ(ReadFile(folder / "target"), bytes);
  EXPECT_FALSE(ErrorPresent(record));

  struct Failure {
    std::string source, target, lines;
  };
  const Failure failures[] = {
      {folder / "missing", folder / "t2",
       " ERROR: fsize in Utilities\n Error opening file " + folder / "missing\n" +
           " ERROR: CopyFile in Utilities\n fsize returned zero file length for " +
           folder / "missing\n"},
      {folder / "source", folder / "no/such/t",
       " ERROR: CopyFile in Utilities\n File could not be opened for write-access\n FILE: " +
           folder / "no/such/t\n"},
      // The write itself fails: a full device.
      {folder / "source", "/dev/full",
       " ERROR: CopyFile in Utilities\n Error in writing to file\n FILE: /dev/full\n"},
  };
  for (const Failure& f : failures) {
    EXPECT_EQ(ScreenOutput([&] { CopyFile(f.source, f.target, record); }), f.lines);
    EXPECT_FALSE(ErrorPresent(record)) << "printed and cleared by default";
  }
  EXPECT_FALSE(test_support::FileExists(folder / "t2"));
  EXPECT_EQ(GetFreeUnit(), freeUnit) << "no unit left open";
}

TEST(Files, PathHelpers) {
  struct Case {
    const char* path;
    const char* folder;
    const char* fileName;
    const char* baseName;
  };
  const Case cases[] = {
      {"/data/dem.flt", "/data", "dem.flt", "dem"},
      {"dem.flt", "", "dem.flt", "dem"},
      {"/data/", "/data", "/data/", ""},
      {"/dem.flt", "", "dem.flt", "dem"},  // a separator in the first position gives no folder
      {"c:\\data\\dem.flt", "c:\\data", "dem.flt", "dem"},  // names written on Windows
      {"/a/b.c/dem.tiff", "/a/b.c", "dem.tiff", "dem.tiff"},
      {"  /x/y.bil  ", "  /x", "y.bil", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetFolder(c.path), c.folder);
    EXPECT_EQ(GetFileName(c.path), c.fileName);
    EXPECT_EQ(GetBaseName(c.path), c.baseName);
  }
}

TEST(Files, StripExtensionAndAddBackslash) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case strips[] = {{"dem.flt", "dem"},   {"dem.tiff", "dem.tiff"}, {"dem", "dem"},
                         {" dem.flt ", "dem"}, {".flt", ""},             {"a.b", "a.b"}};
  for (const Case& c : strips) {
    std::string name = c.in;
    StripExtension(name);
    EXPECT_EQ(name, c.out) << c.in;
  }
  const Case folders[] = {{" /data", "/data/"}, {"/data/", "/data/"}, {"/a/b", "/a/b/"},
                          {"   ", ""},          {"", ""}};
  for (const Case& c : folders) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
}

TEST(Files, TifExistsLooksForTheTifBesideTheName) {
  TempFolder folder;
  WriteFile(folder / "dem.tif", "II*");
  EXPECT_TRUE(TifExists(folder / "dem.flt"));
  EXPECT_TRUE(TifExists(folder / "dem"));
  EXPECT_FALSE(TifExists(folder / "other.flt"));
  std::filesystem::create_directory(folder / "dir.tif");
  EXPECT_FALSE(TifExists(folder / "dir")) << "a folder is not a file";
  EXPECT_TRUE(FileExists(folder / "dem.tif"));
  EXPECT_FALSE(FileExists(folder.path()));
}

// Every name in a folder, hidden ones included, sorted: a commit leaves no
// temporary or kept file behind.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A raster's set staged over an earlier one (body and header replaced, the
// projection removed, a new index file added), then broken between staging
// and commit the ways a later move can fail. A set is in place whole or not
// at all: a failed move takes back the files already moved, puts every
// earlier file back and names the target that failed.
TEST(StagedFiles, ASetIsCommittedWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::function<void(const TempFolder&, const std::vector<std::string>& temporaries)> spoil;
    int error;
    const char* failed;
  };
  const auto folderAt = [](const char* file) {
    return [file](const TempFolder& dir, const std::vector<std::string>&) {
      std::filesystem::remove(dir / file);
      std::filesystem::create_directory(dir / file);
    };
  };
  const Case cases[] = {
      {"nothing spoiled", [](const TempFolder&, const std::vector<std::string>&) {}, 0, ""},
      {"first temporary gone",
       [](const TempFolder&, const std::vector<std::string>& t) { std::remove(t[0].c_str()); },
       ENOENT, "a.flt"},
      {"header temporary gone",
       [](const TempFolder&, const std::vector<std::string>& t) { std::remove(t[1].c_str()); },
       ENOENT, "a.hdr"},
      {"folder made at the new index", folderAt("a.idx"), EISDIR, "a.idx"},
      {"folder made at the projection", folderAt("a.prj"), EISDIR, "a.prj"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    for (const char* old : {"a.flt", "a.hdr", "a.prj"}) WriteFile(dir / old, std::string("old ") + old);
    std::vector<std::string> temporaries;
    int error = 0;
    {
      StagedFiles staged;
      for (const char* target : {"a.flt", "a.hdr", "a.idx"}) {
        temporaries.push_back(staged.Stage(dir / target));
        WriteFile(temporaries.back(), std::string("new ") + target);
      }
      ASSERT_EQ(staged.StageRemoval(dir / "a.prj"), 0);
      c.spoil(dir, temporaries);
      std::string failed;
      error = staged.Commit(&failed);
      EXPECT_EQ(error, c.error) << c.name;
      if (error != 0) {
        EXPECT_EQ(failed, dir / c.failed) << c.name;
      }
    }
    if (error == 0) {
      EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"a.flt", "a.hdr", "a.idx"}));
      for (const char* target : {"a.flt", "a.hdr", "a.idx"}) {
        EXPECT_EQ(ReadFile(dir / target), std::string("new ") + target);
      }
      continue;
    }
    for (const char* old : {"a.flt", "a.hdr"}) {
      EXPECT_EQ(ReadFile(dir / old), std::string("old ") + old) << c.name;
    }
    std::vector<std::string> expected = {"a.flt", "a.hdr", "a.prj"};
    if (std::string(c.failed) == "a.idx") expected.insert(expected.begin() + 2, "a.idx");  // the folder made there
    EXPECT_EQ(NamesIn(dir.path()), expected) << c.name;
    if (std::string(c.failed) != "a.prj") {
      EXPECT_EQ(ReadFile(dir / "a.prj"), "old a.prj") << c.name;
    }
  }
}

// Files left at hidden names (by an earlier process with the same id that
// died within a commit) may be the only copy of an earlier result: neither a
// temporary nor a kept earlier file takes such a name over, and the commit
// goes on under names of its own.
TEST(StagedFiles, HiddenNamesNeverTakeOverAFile) {
  TempFolder dir;
  for (const char* old : {"a.flt", "a.hdr", "a.prj"}) WriteFile(dir / old, std::string("old ") + old);
  StagedFiles staged;
  const std::string first = staged.Stage(dir / "a.flt");
  WriteFile(first, "new a.flt");
  // ".a.flt.<process>.<counter>.part": the names that come next are known.
  const std::string stem = first.substr(0, first.size() - std::string(".part").size());
  const size_t dot = stem.find_last_of('.');
  const std::string process = std::to_string(::getpid());
  const int64_t counter = std::stoll(stem.substr(dot + 1));
  std::vector<std::string> leftovers;
  for (int64_t k = counter + 1; k <= counter + 12; ++k) {
    for (const char* name : {".a.flt", ".a.hdr", ".a.prj"}) {
      for (const char* ending : {".part", ".kept"}) {
        leftovers.push_back(dir / (std::string(name) + "." + process + "." + std::to_string(k) + ending));
        WriteFile(leftovers.back(), "leftover " + leftovers.back());
      }
    }
  }
  const std::string header = staged.Stage(dir / "a.hdr");
  EXPECT_EQ(std::find(leftovers.begin(), leftovers.end(), header), leftovers.end());
  WriteFile(header, "new a.hdr");
  ASSERT_EQ(staged.StageRemoval(dir / "a.prj"), 0);
  EXPECT_EQ(staged.Commit(), 0);
  EXPECT_EQ(ReadFile(dir / "a.flt"), "new a.flt");
  EXPECT_EQ(ReadFile(dir / "a.hdr"), "new a.hdr");
  EXPECT_FALSE(test_support::FileExists(dir / "a.prj"));
  for (const std::string& leftover : leftovers) EXPECT_EQ(ReadFile(leftover), "leftover " + leftover);
  EXPECT_EQ(NamesIn(dir.path()).size(), leftovers.size() + 2) << "nothing else left behind";
}

// A folder cannot take a staged file's place: it is refused when staged,
// before anything is written, and so is its removal; a missing file's
// removal stages nothing.
TEST(StagedFiles, FolderTargetsAreRefusedWhenStaged) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "x.hdr");
  StagedFiles staged;
  int refusal = 0;
  EXPECT_EQ(staged.Stage(dir / "x.hdr", &refusal), "");
  EXPECT_EQ(refusal, EISDIR);
  EXPECT_EQ(StagingRefusal(dir / "x.hdr"), EISDIR);
  EXPECT_EQ(staged.StageRemoval(dir / "x.hdr"), EISDIR);
  EXPECT_EQ(staged.StageRemoval(dir / "missing.prj"), 0);
  EXPECT_EQ(staged.Commit(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x.hdr"));
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"x.hdr"});
}

// A name holding a NUL byte would reach the system cut at the NUL, naming
// another file: "x\0y" would write or remove "x". Such a target is refused
// when staged, and a file at the cut name is left alone.
TEST(StagedFiles, NamesHoldingANulByteAreRefused) {
  TempFolder dir;
  const std::string cut = dir / "x";
  const std::string named = cut + std::string(1, '\0') + "y";
  WriteFile(cut, "earlier");
  StagedFiles staged;
  int refusal = 0;
  EXPECT_EQ(staged.Stage(named, &refusal), "");
  EXPECT_EQ(refusal, EINVAL);
  EXPECT_EQ(staged.Stage(named + ".hdr", &refusal), "");
  EXPECT_EQ(refusal, EINVAL);
  EXPECT_EQ(staged.StageRemoval(named), EINVAL);
  EXPECT_EQ(staged.Commit(), 0);
  EXPECT_EQ(ReadFile(cut), "earlier");
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace stormreach
