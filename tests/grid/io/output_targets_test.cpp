// Outputs that may not be written. The raster writers put their files in
// place by renaming temporary files over them, which the permission bits of
// the old file do not stop: each target is checked first, and a read-only
// body, header or projection file of an earlier raster is refused, with
// every file of that raster left as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/input_file.h"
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

// A 2 x 1 grid whose cells hold `value`, with a projection text.
template <class T>
void MakeGrid(TypedGrid<T>& grid, int value) {
  static InputFileType prj = [] {
    InputFileType text;
    text.AddLine({.args = std::vector<std::string>{"PROJCS[\"local\"]"}});
    return text;
  }();
  CreateGrid(grid, {.ncols = 2, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                    .initialValue = static_cast<float>(value), .prj = &prj});
  grid.status = 0;
}

struct Writer {
  const char* name;
  std::vector<std::string> extensions;  // the files it writes
  std::function<int32_t(const std::string& base, int value)> write;  // the grid's status
};

template <class G, class F>
Writer MakeWriter(const char* name, std::vector<std::string> extensions, F write) {
  return {name, std::move(extensions), [write](const std::string& base, int value) {
            G grid;
            MakeGrid(grid, value);
            write(grid, base);
            return grid.status;
          }};
}

TEST(OutputTargets, ReadOnlyFileOfAnEarlierRasterIsRefusedAndKept) {
  const std::vector<Writer> writers = {
      MakeWriter<R4Grid_type>("WritefltR4", {".flt", ".hdr", ".prj"},
                              [](R4Grid_type& g, const std::string& b) { WritefltR4(g, b); }),
      MakeWriter<I4Grid_type>("WriteIntI4", {".int", ".hdr"},
                              [](I4Grid_type& g, const std::string& b) { WriteIntI4(g, b); }),
      MakeWriter<I1Grid_type>("writeBIL", {".bil", ".hdr"},
                              [](I1Grid_type& g, const std::string& b) { writeBIL(g, b); }),
      MakeWriter<I2Grid_type>("WriterstI2", {".rst", ".rdc"},
                              [](I2Grid_type& g, const std::string& b) { WriterstI2(g, b); }),
  };
  // The expected report of each refused file.
  const auto expectedText = [](const std::string& writer, const std::string& extension) {
    if (extension == ".prj") return std::string("Error writing projection file for ");
    if (writer == "WritefltR4" && extension == ".hdr") return std::string("writeHeader failed");
    if (writer == "writeBIL") return std::string("writeBIL failed");
    return std::string("File could not be opened for write-access");
  };

  for (const Writer& writer : writers) {
    for (const std::string& readOnly : writer.extensions) {
      TempFolder dir;
      ::chmod(dir.path().c_str(), 0777);  // the unprivileged user writes here too
      const std::string base = dir / "out";
      const std::string label = std::string(writer.name) + " " + readOnly;
      UnprivilegedScope unprivileged;
      ASSERT_EQ(writer.write(base, 1), 0) << label;
      std::vector<std::string> before;
      for (const std::string& e : writer.extensions) before.push_back(ReadFile(base + e));
      ::chmod((base + readOnly).c_str(), 0444);
      if (::faccessat(AT_FDCWD, (base + readOnly).c_str(), W_OK, AT_EACCESS) == 0) {
        GTEST_SKIP() << "permission bits do not stop this process from writing";
      }

      int32_t status = 0;
      const std::string out = Printed([&] { status = writer.write(base, 2); });
      EXPECT_EQ(status, -1) << label;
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

// A target whose name is as long as the folder takes (255 characters with
// the writer's longest extension) is written staged as it would be written
// directly: the temporary name beside it is shortened to fit, every file is
// complete and no temporary file is left.
TEST(OutputTargets, NamesAsLongAsTheFolderTakesAreWrittenStaged) {
  const std::vector<Writer> writers = {
      MakeWriter<R4Grid_type>("WritefltR4", {".flt", ".hdr", ".prj"},
                              [](R4Grid_type& g, const std::string& b) { WritefltR4(g, b); }),
      MakeWriter<I4Grid_type>("WriteIntI4", {".int", ".hdr"},
                              [](I4Grid_type& g, const std::string& b) { WriteIntI4(g, b); }),
      MakeWriter<I2Grid_type>("WriterstI2", {".rst", ".rdc"},
                              [](I2Grid_type& g, const std::string& b) { WriterstI2(g, b); }),
  };
  for (const Writer& writer : writers) {
    for (const size_t length : {size_t{240}, size_t{251}}) {
      TempFolder dir;
      const std::string base = dir / std::string(length, 'n');
      const std::string label = std::string(writer.name) + " " + std::to_string(length);
      int32_t status = -1;
      const std::string out = Printed([&] { status = writer.write(base, 3); });
      EXPECT_EQ(status, 0) << label << "\n" << out;
      for (const std::string& e : writer.extensions) {
        EXPECT_FALSE(ReadFile(base + e).empty()) << label << ": " << e;
      }
      EXPECT_EQ(testing_support::FileNamesIn(dir.path()).size(), writer.extensions.size())
          << label << ": temporary files left";
    }
  }
}

// A header that would not read back is a failed write: the .flt header holds
// the cell size with nine decimals and the .int header with five, so a cell
// size that rounds to 0 there is refused, with a message and no file, while
// the smallest that survives is written and reads back.
TEST(OutputTargets, CellSizesTheHeaderCannotHoldFailTheWrite) {
  struct Case {
    const char* writer;
    double cellsize;
    bool written;
  };
  const Case cases[] = {
      {"WritefltR4", 1e-9, true},  {"WritefltR4", 4e-10, false},
      {"WriteIntI4", 1e-5, true},  {"WriteIntI4", 4e-6, false},
      {"WriteGridInt", 1e-5, true}, {"WriteGridInt", 4e-6, false},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.writer) + " " + std::to_string(c.cellsize);
    TempFolder dir;
    const std::string base = dir / "small";
    CreateGridOptions options{.ncols = 2, .nrows = 1, .x0 = 0.0, .y0 = 0.0,
                              .cellsize = c.cellsize, .initialValue = 1.0f};
    int32_t status = 0;
    std::string out;
    if (std::string(c.writer) == "WritefltR4") {
      R4Grid_type grid;
      CreateGrid(grid, options);
      out = Printed([&] { WritefltR4(grid, base); });
      status = grid.status;
    } else {
      I4Grid_type grid;
      CreateGrid(grid, options);
      out = Printed([&] {
        if (std::string(c.writer) == "WriteIntI4") {
          WriteIntI4(grid, base);
        } else {
          ErrorRecord record;
          WriteGridInt(grid, base, record);
        }
      });
      status = grid.status;
    }
    if (c.written) {
      EXPECT_EQ(status, 0) << label << "\n" << out;
      Grid_header back;
      ReadHeader(back, base);
      EXPECT_EQ(back.status, 0) << label;
      EXPECT_GT(back.cellsize, 0.0) << label;
    } else {
      EXPECT_EQ(status, -1) << label;
      EXPECT_NE(out.find("Cell size lost in the header's"), std::string::npos) << label << out;
      EXPECT_TRUE(testing_support::FileNamesIn(dir.path()).empty()) << label;
    }
  }
}

}  // namespace
}  // namespace stormreach
