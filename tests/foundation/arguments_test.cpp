/*
 * Checks how argument text is split and read, and how a data set is found on disk. The text checks
 * mostly run tables of input and expected result, and name the input in a failure. One feeds what
 * GetArgFileName leaves into NamesAFile, since cutting an extension can turn a name into a folder.
 * The lookup tests build their files in the fixture's temporary folder, adding parts until the set
 * is complete.
 */
#include "foundation/arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/temp_folder.h"

namespace stormreach {
namespace {

namespace fs = std::filesystem;

TEST(SplitCondition, SplitsNameOperatorAndValue) {
  struct Case {
    std::string text, name, value, op;
  };
  // An operator at the very start gives no name and stays in the value, so ">5" yields value ">5"
  // and op ">". Text without an operator leaves op alone, whereas "x=>5" empties it.
  const Case cases[] = {
      {"x>=5", "x", "5", ">="},    {"x > 5", "x", "5", ">"},
      {"x=5", "x", "5", "="},      {"x<= 10", "x", "10", "<="},
      {"5", "", "5", "unchanged"}, {">5", "", ">5", ">"},
      {"x=>5", "x=", ">5", ""},    {"FILE = /d/a b.flt  ", "FILE", "/d/a b.flt", "="},
      {"=5", "", "=5", "="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The stale texts show that name and value are overwritten even when the result is empty.
    std::string name = "stale", value = "stale", op = "unchanged";
    SplitCondition(c.text, name, value, &op);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(op, c.op);

    std::string argName, argValue;
    SplitArgument(c.text, argName, argValue);
    EXPECT_EQ(argName, c.name);
    EXPECT_EQ(argValue, c.value);
  }
}

TEST(SplitCondition, CutsNameAndValueAt256) {
  std::string name, value;
  SplitArgument(std::string(300, 'n') + "=" + std::string(300, 'v'), name, value);
  EXPECT_EQ(name, std::string(256, 'n'));
  EXPECT_EQ(value, std::string(256, 'v'));
  // Without an equals sign the whole text is the value, and the same limit holds.
  SplitArgument(std::string(300, 'w'), name, value);
  EXPECT_EQ(value, std::string(256, 'w'));
}

TEST(GetArgFileName, TakesTheNameAfterEqualsWithoutExtension) {
  // An extension is a dot with exactly three characters after it: "dem.tif2" and "dem.tf" stay
  // whole, while "a.b.c" loses ".b.c".
  const std::pair<std::string, std::string> cases[] = {
      {"FILE = /data/dem.flt", "/data/dem"},
      {"   /data/dem   ", "/data/dem"},
      {"dem.tif2", "dem.tif2"},
      {"dem.tf", "dem.tf"},
      {"a.b.c", "a"},
      {".flt", ""},
      {"x=", ""},
      // A dot three characters from the end with a separator after it starts
      // no extension: these name the file xt.
      {"./xt", "./xt"},
      {"sub/../xt", "sub/../xt"},
      {"FILE=a.b/c", "a.b/c"},
      {"c:\\x.y\\ab", "c:\\x.y\\ab"},
      {"sub/..flt", "sub/."},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(GetArgFileName(text), expected) << text;
}

// What the extension rule leaves of an output name must name a file: an empty
// name or a folder would write nothing or hidden files ("sub/..flt").
TEST(NamesAFile, RefusesEmptyNamesAndFolders) {
  const std::pair<const char*, bool> cases[] = {
      {"xt", true},   {"./xt", true}, {"sub/../xt", true}, {"/data/out", true}, {".hidden", true},
      {"", false},    {"  ", false},  {".", false},        {"..", false},       {"sub/.", false},
      {"sub/..", false}, {"sub/", false}, {"c:\\out\\", false},
  };
  // The explicit length keeps the NUL bytes in the string; without it the text would end at "area"
  // and pass as a plain name.
  EXPECT_FALSE(NamesAFile(std::string("area\0\0\1TPUT", 10))) << "a NUL byte would cut the name";
  for (const auto& [name, names] : cases) EXPECT_EQ(NamesAFile(name), names) << name;
  // The first three shrink to an empty name, "sub/" and "sub/.", none of which names a file.
  for (const char* text : {".flt", "sub/.flt", "sub/..flt", "out/"}) {
    EXPECT_FALSE(NamesAFile(GetArgFileName(text))) << text;
  }
}

class FileLookupTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return temp_ / name; }
  // A single byte will do, because the lookups tested here accept files that hold no real data.
  void Touch(const std::string& name) const { test_support::WriteFile(Path(name), "x"); }
  void MakeFolder(const std::string& name) const { fs::create_directory(Path(name)); }
  test_support::TempFolder temp_;
};

TEST_F(FileLookupTest, FltExistsNeedsBodyAndHeader) {
  Touch("dem.flt");
  for (const char* name : {"dem", "dem.flt", "dem.hdr"}) {
    EXPECT_FALSE(FltExists(Path(name))) << name;
  }
  Touch("dem.hdr");
  for (const char* name : {"dem", "dem.flt", "dem.hdr"}) {
    EXPECT_TRUE(FltExists("  " + Path(name) + "  ")) << name;
  }
  Touch("only.hdr");
  EXPECT_FALSE(FltExists(Path("only")));
}

TEST_F(FileLookupTest, ShapefileExistsNeedsAllThreeComponents) {
  Touch("roads.shp");
  Touch("roads.dbf");
  EXPECT_FALSE(ShapefileExists(Path("roads")));
  Touch("roads.shx");
  EXPECT_TRUE(ShapefileExists(Path("roads")));
  EXPECT_TRUE(ShapefileExists(Path("roads.shp")));
  EXPECT_TRUE(ShapefileExists(Path("roads.SHP") + "  "));
  EXPECT_FALSE(ShapefileExists(Path("roads.dbf")));  // looks for roads.dbf.shp
  EXPECT_FALSE(ShapefileExists("abc"));
  // All three names exist this time, so the refusal can only come from their being folders.
  for (const char* name : {"folder.shp", "folder.dbf", "folder.shx"}) MakeFolder(name);
  EXPECT_FALSE(ShapefileExists(Path("folder")));  // folders are not files
}

TEST(IsTrue, ReadsYesAndTrueSpellings) {
  // Leading blanks and one leading dot are skipped, but "..t" below is refused, and so is the
  // digit 1.
  for (const char* text : {"T", "true", "Y", "yes", ".TRUE.", ".true.", "  t"}) {
    EXPECT_TRUE(IsTrue(text)) << text;
  }
  for (const char* text : {"F", "N", "no", ".FALSE.", "1", "0", "", "   ", ".", "..t"}) {
    EXPECT_FALSE(IsTrue(text)) << text;
  }
}

}  // namespace
}  // namespace stormreach
