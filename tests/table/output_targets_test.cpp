// Table files that may not be written. The table writers put a file in place
// by renaming a temporary file over it, which the permission bits of the old
// file do not stop: a read-only table of an earlier run is refused and kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/arguments.h"
#include "foundation/temp_folder.h"
#include "foundation/text.h"
#include "foundation/unprivileged_scope.h"
#include "table/data_table.h"
#include "table/vectors.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::Console;
using test_support::MakeTable;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::OutAttr;
using test_support::UnprivilegedScope;
using test_support::WorkingFolderScope;

// A table of two records whose ID field holds `first` and `first` + 1.
DataTableType TwoRecords(int32_t first) {
  AttributeType id = Attr("ID", "I4", 10, 0);
  id.outFlag = id.outNode = id.outReach = true;
  DataTableType t = MakeTable(2, {id});
  t.WriteI4Field(std::vector<int32_t>{first, first + 1}, 1);
  return t;
}

TEST(TableOutputTargets, ReadOnlyTableOfAnEarlierRunIsRefusedAndKept) {
  const struct {
    const char* writer;
    const char* extension;
    std::function<void(DataTableType&, const std::string&)> write;
    std::vector<std::string> report;  // lines the refusal prints
  } cases[] = {
      {"dBASE", ".dbf", [](DataTableType& t, const std::string& base) { t.writeDBFfile(base); },
       {"Error opening dbf file", "Error code: " + std::to_string(EACCES)}},
      {"CSV", ".csv", [](DataTableType& t, const std::string& base) { t.SaveCSV(base); },
       {"File could not be opened for write-access"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    TempFolder dir;
    ::chmod(dir.path().c_str(), 0777);  // the unprivileged user writes here too
    const std::string base = dir / "out";
    const std::string path = base + c.extension;
    UnprivilegedScope unprivileged;
    DataTableType earlier = TwoRecords(1);
    c.write(earlier, base);
    ASSERT_EQ(earlier.status, 0);
    const std::string before = ReadFile(path);
    ::chmod(path.c_str(), 0444);
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
      GTEST_SKIP() << "permission bits do not stop this process from writing";
    }

    DataTableType later = TwoRecords(7);
    const std::string out = Console([&] { c.write(later, base); });
    EXPECT_EQ(later.status, -1);
    for (const std::string& line : c.report) EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(ReadFile(path), before) << "replaced";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "temporary files left";
  }
}

// A shapefile name that is empty or a folder ("", "d/", ".", "d/.") would
// give hidden files (".shp", "d/..dbf"): it is refused with the words the
// keyword readers use for such a name, and nothing in the folder is written,
// replaced or removed (hidden files of those names from an earlier run
// among them).
TEST(TableOutputTargets, PointShapefileNamesThatNameNoFileAreRefused) {
  for (const std::string name : {"", "d/", ".", "d/."}) {
    SCOPED_TRACE("\"" + name + "\"");
    TempFolder dir;
    WorkingFolderScope inDir(dir.path());
    std::filesystem::create_directory("d");
    for (const char* e : {".shp", ".shx", ".dbf", ".prj"}) test_support::WriteFile(name + e, "earlier");
    const auto before = test_support::TreeContents(dir.path());
    PointVectorType points = newPointVectorObject(
        {.n = 2, .x = std::vector<double>{1, 2}, .y = std::vector<double>{3, 4},
         .attributes = std::vector<AttributeType>{OutAttr("ID", "I4", 2)}});
    points.prj.AddLine({.args = std::vector<std::string>{"PROJCS[\"local\"]"}});
    const std::string out = Console([&] { points.WritePointShapefile(name); });
    EXPECT_EQ(points.status, -1);
    EXPECT_NE(out.find(TrimRight(kNotAFileName + name) + "\n"), std::string::npos) << out;
    EXPECT_EQ(test_support::TreeContents(dir.path()), before);
  }
}

}  // namespace
}  // namespace stormreach
