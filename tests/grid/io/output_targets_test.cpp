// Outputs that may not be written. The raster writers put their files in
// place by renaming temporary files over them, which the permission bits of
// the old file do not stop: each target is checked first, and a read-only
// body, header or projection file of an earlier raster is refused, with
// every file of that raster left as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/arguments.h"
#include "foundation/input_file.h"
#include "foundation/text.h"
#include "foundation/unprivileged_scope.h"
#include "grid/io/bil.h"
#include "grid/io/flt_write.h"
#include "grid/io/idrisi.h"
#include "grid/io/int_write.h"
#include "grid/io/raster_header.h"
#include "grid/io/raster_test_files.h"
#include "grid/io/raster_test_support.h"

namespace stormreach {
namespace {

using test_support::Printed;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::UnprivilegedScope;
using test_support::WorkingFolderScope;

// A (value + 1) x 1 grid whose cells hold `value`, with a projection text
// (unless `projection` is false): each value gives other files.
template <class T>
void MakeGrid(TypedGrid<T>& grid, int value, bool projection = true) {
  static InputFileType prj = [] {
    InputFileType text;
    text.AddLine({.args = std::vector<std::string>{"PROJCS[\"local\"]"}});
    return text;
  }();
  CreateGrid(grid, {.ncols = value + 1, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                    .initialValue = static_cast<float>(value),
                    .prj = projection ? &prj : nullptr});
  grid.status = 0;
}

struct Writer {
  const char* name;
  std::vector<std::string> extensions;  // the files it writes
  // Writes MakeGrid's grid; returns its status.
  std::function<int32_t(const std::string& base, int value, bool projection)> write;
  bool setsStatus = true;  // else failures show only in the report
};

template <class G, class F>
Writer MakeWriter(const char* name, std::vector<std::string> extensions, F write) {
  return {name, std::move(extensions), [write](const std::string& base, int value, bool projection) {
            G grid;
            MakeGrid(grid, value, projection);
            write(grid, base);
            return grid.status;
          }};
}

// Every raster writer, with the files of its set.
std::vector<Writer> AllRasterWriters() {
  // This one reports its failures but sets no status.
  const auto withoutStatus = [](Writer writer) {
    writer.setsStatus = false;
    return writer;
  };
  return {
      MakeWriter<R4Grid_type>("WritefltR4", {".flt", ".hdr", ".prj"},
                              [](R4Grid_type& g, const std::string& b) { WritefltR4(g, b); }),
      MakeWriter<R8Grid_type>("WritefltR8", {".flt", ".hdr", ".prj"},
                              [](R8Grid_type& g, const std::string& b) { WritefltR8(g, b); }),
      MakeWriter<I8Grid_type>("WritefltI8", {".flt", ".hdr", ".prj"},
                              [](I8Grid_type& g, const std::string& b) { WritefltI8(g, b); }),
      MakeWriter<I4Grid_type>("WritefltI4", {".flt", ".hdr", ".prj"},
                              [](I4Grid_type& g, const std::string& b) { WritefltI4(g, b); }),
      MakeWriter<I2Grid_type>("WritefltI2", {".flt", ".hdr", ".prj"},
                              [](I2Grid_type& g, const std::string& b) { WritefltI2(g, b); }),
      MakeWriter<I1Grid_type>("WritefltI1", {".flt", ".hdr", ".prj"},
                              [](I1Grid_type& g, const std::string& b) { WritefltI1(g, b); }),
      MakeWriter<I8Grid_type>("WriteIntI8", {".int", ".hdr", ".prj"},
                              [](I8Grid_type& g, const std::string& b) { WriteIntI8(g, b); }),
      MakeWriter<I4Grid_type>("WriteIntI4", {".int", ".hdr", ".prj"},
                              [](I4Grid_type& g, const std::string& b) { WriteIntI4(g, b); }),
      MakeWriter<I2Grid_type>("WriteGridInt", {".int", ".hdr", ".prj"},
                              [](I2Grid_type& g, const std::string& b) {
                                ErrorRecord record;
                                WriteGridInt(g, b, record);
                              }),
      MakeWriter<I1Grid_type>("writeBIL", {".bil", ".hdr", ".prj"},
                              [](I1Grid_type& g, const std::string& b) { writeBIL(g, b); }),
      withoutStatus(MakeWriter<I1Grid_type>(
          "writeBILheader", {".hdr", ".prj"},
          [](I1Grid_type& g, const std::string& b) { writeBILheader(g, b); })),
      MakeWriter<I2Grid_type>("WriterstI2", {".rst", ".rdc"},
                              [](I2Grid_type& g, const std::string& b) { WriterstI2(g, b); }),
  };
}

// A folder in the place of any one file of a raster's set: no file can take
// its place, so the write fails before any file of the set is replaced. The
// earlier set stays whole, the folder stays a folder, no temporary file is
// left, and the report names the file that failed (and no other file of the
// set).
TEST(OutputTargets, FolderInThePlaceOfAnyFileKeepsTheEarlierSetWhole) {
  for (const Writer& writer : AllRasterWriters()) {
    for (const std::string& blocked : writer.extensions) {
      TempFolder dir;
      const std::string base = dir / "out";
      const std::string label = std::string(writer.name) + " " + blocked;
      ASSERT_EQ(writer.write(base, 1, true), 0) << label;
      std::filesystem::remove(base + blocked);
      std::filesystem::create_directory(base + blocked);
      std::vector<std::string> before;
      for (const std::string& e : writer.extensions) {
        before.push_back(e == blocked ? std::string() : ReadFile(base + e));
      }

      int32_t status = 0;
      const std::string out = Printed([&] { status = writer.write(base, 2, true); });
      if (writer.setsStatus) {
        EXPECT_EQ(status, -1) << label << "\n" << out;
      }
      EXPECT_NE(out.find("FILE: " + base + blocked + "\n"), std::string::npos) << label << "\n" << out;
      for (size_t i = 0; i < writer.extensions.size(); ++i) {
        const std::string& e = writer.extensions[i];
        if (e == blocked) continue;
        EXPECT_EQ(ReadFile(base + e), before[i]) << label << ": " << e << " replaced";
        EXPECT_EQ(out.find("FILE: " + base + e + "\n"), std::string::npos)
            << label << ": the report names " << e << "\n" << out;
      }
      EXPECT_TRUE(std::filesystem::is_directory(base + blocked)) << label;
      EXPECT_EQ(testing_support::FileNamesIn(dir.path()).size(), writer.extensions.size())
          << label << ": temporary files left";
    }
  }
}

// A name that is empty or a folder ("", "d/", ".", "d/.") names no raster:
// with its extensions added it would give hidden files (".flt", "d/..flt").
// Every writer refuses it with the words the keyword readers use for such a
// name, and writes, replaces and removes nothing: not the hidden files of
// those names left by an earlier run, nor anything else in the folder.
TEST(OutputTargets, NamesThatNameNoFileAreRefusedAndNothingIsWritten) {
  for (const Writer& writer : AllRasterWriters()) {
    for (const std::string name : {"", "d/", ".", "d/."}) {
      const std::string label = std::string(writer.name) + " \"" + name + "\"";
      TempFolder dir;
      WorkingFolderScope inDir(dir.path());
      std::filesystem::create_directory("d");
      for (const std::string& e : writer.extensions) test_support::WriteFile(name + e, "earlier " + e);
      const auto before = test_support::TreeContents(dir.path());

      int32_t status = 0;
      const std::string out = Printed([&] { status = writer.write(name, 1, true); });
      if (writer.setsStatus) {
        EXPECT_EQ(status, -1) << label << "\n" << out;
      }
      EXPECT_NE(out.find(TrimRight(kNotAFileName + name) + "\n"), std::string::npos) << label << "\n" << out;
      EXPECT_EQ(test_support::TreeContents(dir.path()), before) << label;
    }
  }
}

TEST(OutputTargets, ReadOnlyFileOfAnEarlierRasterIsRefusedAndKept) {
  // The expected report of each refused file.
  const auto expectedText = [](const std::string& writer, const std::string& extension) {
    if (extension == ".prj") return std::string("Error writing projection file for ");
    if (writer.starts_with("Writeflt") && extension == ".hdr") {
      return std::string("writeHeader failed");
    }
    if (writer == "writeBIL") return std::string("writeBIL failed");
    return std::string("File could not be opened for write-access");
  };

  for (const Writer& writer : AllRasterWriters()) {
    for (const std::string& readOnly : writer.extensions) {
      TempFolder dir;
      ::chmod(dir.path().c_str(), 0777);  // the unprivileged user writes here too
      const std::string base = dir / "out";
      const std::string label = std::string(writer.name) + " " + readOnly;
      UnprivilegedScope unprivileged;
      ASSERT_EQ(writer.write(base, 1, true), 0) << label;
      std::vector<std::string> before;
      for (const std::string& e : writer.extensions) before.push_back(ReadFile(base + e));
      ::chmod((base + readOnly).c_str(), 0444);
      if (::faccessat(AT_FDCWD, (base + readOnly).c_str(), W_OK, AT_EACCESS) == 0) {
        GTEST_SKIP() << "permission bits do not stop this process from writing";
      }

      int32_t status = 0;
      const std::string out = Printed([&] { status = writer.write(base, 2, true); });
      if (writer.setsStatus) {
        EXPECT_EQ(status, -1) << label;
      }
      EXPECT_NE(out.find(expectedText(writer.name, readOnly)), std::string::npos)
          << label << "\n" << out;
      for (size_t i = 0; i < writer.extensions.size(); ++i) {
        EXPECT_EQ(ReadFile(base + writer.extensions[i]), before[i])
            << label << ": " << writer.extensions[i] << " replaced";
      }
      EXPECT_EQ(testing_support::FileNamesIn(dir.path()).size(), writer.extensions.size())
          << label << ": temporary files left";
    }
  }
}

// A raster rewritten from a grid without projection text takes the earlier
// raster's projection file with it, in the same replacement: a reader would
// otherwise attach the earlier projection to the new grid. Written again with
// a text, the file is back. A folder of that name is no projection file and
// stays; an IDRISI raster has no projection file and leaves one beside it
// (another raster's) alone.
TEST(OutputTargets, RewriteWithoutProjectionTakesTheEarlierOneAway) {
  for (const Writer& writer : AllRasterWriters()) {
    TempFolder dir;
    const std::string base = dir / "out";
    const std::string label = writer.name;
    const bool bil = std::string(writer.name).starts_with("writeBIL");
    const auto projectionLines = [&] {
      Grid_header back;
      if (bil) {
        ReadBILHeader(back, base);
      } else {
        ReadHeader(back, base);
      }
      EXPECT_EQ(back.status, 0) << label;
      return back.prj.NumLines();
    };
    const bool hasProjection =
        std::find(writer.extensions.begin(), writer.extensions.end(), ".prj") !=
        writer.extensions.end();
    ASSERT_EQ(writer.write(base, 1, true), 0) << label;
    if (!hasProjection) {
      test_support::WriteFile(base + ".prj", "PROJCS[\"other\"]\n");
      ASSERT_EQ(writer.write(base, 2, false), 0) << label;
      EXPECT_EQ(ReadFile(base + ".prj"), "PROJCS[\"other\"]\n") << label;
      continue;
    }
    ASSERT_EQ(projectionLines(), 1) << label;

    ASSERT_EQ(writer.write(base, 2, false), 0) << label;
    EXPECT_FALSE(std::filesystem::exists(base + ".prj")) << label;
    EXPECT_EQ(projectionLines(), 0) << label;
    EXPECT_EQ(testing_support::FileNamesIn(dir.path()).size(), writer.extensions.size() - 1)
        << label;

    ASSERT_EQ(writer.write(base, 1, true), 0) << label;
    EXPECT_EQ(projectionLines(), 1) << label;

    std::filesystem::remove(base + ".prj");
    std::filesystem::create_directory(base + ".prj");
    ASSERT_EQ(writer.write(base, 2, false), 0) << label;
    EXPECT_TRUE(std::filesystem::is_directory(base + ".prj")) << label;
  }
}

// A target whose name is as long as the folder takes (255 characters with
// the writer's longest extension) is written staged as it would be written
// directly: the temporary name beside it is shortened to fit, every file is
// complete and no temporary file is left.
TEST(OutputTargets, NamesAsLongAsTheFolderTakesAreWrittenStaged) {
  for (const Writer& writer : AllRasterWriters()) {
    // A BIL header's whole path is held in 256 characters, less than these.
    if (std::string_view(writer.name).starts_with("writeBIL")) continue;
    for (const size_t length : {size_t{240}, size_t{251}}) {
      TempFolder dir;
      const std::string base = dir / std::string(length, 'n');
      const std::string label = std::string(writer.name) + " " + std::to_string(length);
      int32_t status = -1;
      const std::string out = Printed([&] { status = writer.write(base, 3, true); });
      EXPECT_EQ(status, 0) << label << "\n" << out;
      for (const std::string& e : writer.extensions) {
        EXPECT_FALSE(ReadFile(base + e).empty()) << label << ": " << e;
      }
      EXPECT_EQ(testing_support::FileNamesIn(dir.path()).size(), writer.extensions.size())
          << label << ": temporary files left";
    }
  }
}

// A header keeps a grid's geometry: the cell size goes down in each
// header's layout where it fits (nine decimals in a .flt header, five in an
// .int header, three in an IDRISI documentation file) and with as many more
// decimals as it needs to read back otherwise, so an arc-second cell does not
// drift across a tile. Only a cell size no header can hold (not a positive
// number) fails the write, with a message and no file.
TEST(OutputTargets, CellSizesAreWrittenToReadBackAndOnlyUnwritableOnesFail) {
  struct Case {
    const char* writer;
    double cellsize;
    const char* text;  // the cell size as written; nullptr: refused
  };
  const Case cases[] = {
      {"WritefltR4", 10.0, "10.000000000"},
      {"WritefltR4", 1.0 / 3600, "0.0002777777777777778"},
      {"WritefltR4", 4e-10, "0.0000000004"},
      {"WritefltR4", 0.0, nullptr},
      {"WriteIntI4", 10.0, "10.00000"},
      {"WriteIntI4", 1.0 / 3600, "0.0002777777777777778"},
      {"WriteIntI4", 1.0 / 1200, "0.0008333333333333334"},
      {"WriteIntI4", -1.0, nullptr},
      {"WriteGridInt", 1.0 / 3600, "0.0002777777777777778"},
      {"WriteGridInt", 0.0, nullptr},
      {"WriterstI2", 10.0, "10.000"},
      {"WriterstI2", 1.0 / 3600, "0.0002777777777777778"},
      {"WriterstI2", 0.0, nullptr},
  };
  for (const Case& c : cases) {
    const std::string writer = c.writer;
    const std::string label = writer + " " + std::to_string(c.cellsize);
    TempFolder dir;
    const std::string base = dir / "cells";
    const CreateGridOptions options{.ncols = 2, .nrows = 1, .x0 = 0.0, .y0 = 0.0,
                                    .cellsize = 1.0, .initialValue = 1.0f};
    // The cell size is set after the grid is made, so that sizes no grid
    // should have reach the writers too.
    const auto sized = [&](Grid_header& grid) {
      grid.cellsize = grid.dx = grid.dy = c.cellsize;
      grid.xmax = grid.x0 + c.cellsize;
    };
    int32_t status = 0;
    std::string out;
    if (writer == "WritefltR4") {
      R4Grid_type grid;
      CreateGrid(grid, options);
      sized(grid);
      out = Printed([&] { WritefltR4(grid, base); });
      status = grid.status;
    } else if (writer == "WriterstI2") {
      I2Grid_type grid;
      CreateGrid(grid, options);
      sized(grid);
      out = Printed([&] { WriterstI2(grid, base); });
      status = grid.status;
    } else {
      I4Grid_type grid;
      CreateGrid(grid, options);
      sized(grid);
      out = Printed([&] {
        if (writer == "WriteIntI4") {
          WriteIntI4(grid, base);
        } else {
          ErrorRecord record;
          WriteGridInt(grid, base, record);
        }
      });
      status = grid.status;
    }
    if (c.text == nullptr) {
      EXPECT_EQ(status, -1) << label;
      EXPECT_NE(out.find("Cell size no header can hold"), std::string::npos) << label << out;
      EXPECT_TRUE(testing_support::FileNamesIn(dir.path()).empty()) << label;
      continue;
    }
    EXPECT_EQ(status, 0) << label << "\n" << out;
    if (writer == "WriterstI2") {
      const std::string doc = ReadFile(base + ".rdc");
      const size_t at = doc.find("\nresolution  : ");
      ASSERT_NE(at, std::string::npos) << label << "\n" << doc;
      const size_t from = at + 15;
      EXPECT_EQ(Trim(doc.substr(from, doc.find('\n', from) - from)), c.text) << label << "\n" << doc;
      continue;
    }
    EXPECT_NE(ReadFile(base + ".hdr").find(std::string(" ") + c.text + "\n"), std::string::npos)
        << label << "\n" << ReadFile(base + ".hdr");
    Grid_header back;
    ReadHeader(back, base);
    EXPECT_EQ(back.status, 0) << label;
    EXPECT_EQ(back.cellsize, c.cellsize) << label;
  }
}

}  // namespace
}  // namespace stormreach
