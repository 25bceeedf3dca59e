// One file under every spelling: a file that exists and one that does not
// yet (an output), each named bare, with "./", through "sub/..", absolutely,
// through a linked folder and by a hard link, while another letter case is
// another file.
#include "foundation/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/temp_folder.h"

namespace stormreach {
namespace {

using test_support::TempFolder;
using test_support::WorkingFolderScope;
using test_support::WriteFile;

class FileIdentityTest : public ::testing::Test {
 protected:
  FileIdentityTest() : scope_(folder.path()) {
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_directory(folder / "data");
    std::filesystem::create_directory_symlink(folder / "data", folder / "linked");
    WriteFile(folder / "data/x.flt", "cells");
  }
  // Spellings of data/<name> from the working folder `folder`.
  std::vector<std::string> Spellings(const std::string& name) const {
    return {"data/" + name,        "./data/" + name,       "sub/../data/" + name, "data/./" + name,
            folder / "data/" + name, "linked/" + name,     "./linked/../linked/" + name,
            folder / "sub/../linked/" + name};
  }

  TempFolder folder;

 private:
  WorkingFolderScope scope_;
};

TEST_F(FileIdentityTest, EverySpellingOfOneFileIsThatFileWhetherItExistsOrNot) {
  for (const std::string name : {"x.flt", "new.flt"}) {
    const std::vector<std::string> spellings = Spellings(name);
    const std::string normal = NormalPath(spellings.front());
    EXPECT_EQ(normal, folder / "data/" + name);
    for (const std::string& a : spellings) {
      EXPECT_EQ(NormalPath(a), normal) << a;
      for (const std::string& b : spellings) EXPECT_TRUE(SameFile(a, b)) << a << " and " << b;
    }
    // Another letter case, another folder, another name: other files.
    for (const std::string& other : std::vector<std::string>{"data/X.flt", "Data/x.flt", "sub/" + name, "data/" + name + "x"}) {
      EXPECT_FALSE(SameFile("data/" + name, other)) << name << " and " << other;
    }
  }
  std::filesystem::create_hard_link(folder / "data/x.flt", folder / "sub/hard.flt");
  EXPECT_TRUE(SameFile("sub/hard.flt", "./linked/x.flt"));
  EXPECT_FALSE(SameFile("", ""));
}

TEST_F(FileIdentityTest, SharedFileComparesEveryMemberOfBothSets) {
  // A raster named like a shapefile shares only its projection file.
  const std::vector<std::string> raster = RasterFiles("./linked/x");
  const std::vector<std::string> shapefile = ShapefileFiles(folder / "data/x");
  const auto shared = SharedFile(raster, shapefile);
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(shared->first, "./linked/x.prj");
  EXPECT_EQ(shared->second, folder / "data/x.prj");
  EXPECT_FALSE(SharedFile(RasterFiles("data/x"), RasterFiles("data/X")));
  EXPECT_FALSE(SharedFile(RasterFiles("data/x"), std::vector<std::string>{"data/x"}));
  EXPECT_TRUE(SharedFile(RasterFiles("data/x"), std::vector<std::string>{"sub/../data/x.hdr"}));

  // Shapefile parts are found in the letter case that exists, as readers
  // find them, so the upper-case files of an input are its files.
  WriteFile(folder / "data/poly.SHP", "");
  WriteFile(folder / "data/poly.DBF", "");
  EXPECT_EQ(ShapefileFiles("data/poly"),
            (std::vector<std::string>{"data/poly.SHP", "data/poly.shx", "data/poly.DBF", "data/poly.prj"}));
  EXPECT_EQ(RasterAndShapefileFiles("p"),
            (std::vector<std::string>{"p.flt", "p.hdr", "p.prj", "p.shp", "p.shx", "p.dbf"}));
  EXPECT_TRUE(SharedFile(std::vector<std::string>{"./linked/poly.SHP"}, ShapefileFiles("data/poly")));
}

}  // namespace
}  // namespace stormreach
