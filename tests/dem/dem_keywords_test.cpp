/*
 * Checks how keyword text becomes a located DEM through two entry points: GetInput fills a DEM
 * passed to it, from a named file or a console prompt, and GetDEM returns a new one. The tests
 * write their keywords into a temporary folder that already holds a small raster, run a reader
 * with its screen output captured, and then check the status, the completed names and the
 * messages. All keyword text goes to one file name, so a reader has to finish before the next text
 * is written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "dem/dem_keywords.h"
#include "dem/dem_test_support.h"
#include "foundation/temp_folder.h"
#include "grid/grid_test_support.h"
#include "grid/io/flt_write.h"

namespace stormreach {
namespace {

using dem_test::MakeSurface;
using dem_test::Plane;
using grid_test::ScreenOutput;
using test_support::TempFolder;
using test_support::WriteFile;

// A folder holding the raster elev_b1 (3 x 2 cells of 10 at (1000, 2000))
// and keyword files written by each test.
class DemKeywords : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test reads a raster that was
  // not written.
  void SetUp() override {
    R4Grid_type grid;
    MakeSurface(grid, 3, 2, 10.0, Plane(0.1, 1.0), 1000.0, 2000.0);
    grid.nodata = 0.0f;  // the header's nodata is replaced by -9999
    WritefltR4(grid, folder_ / "elev_b1");
    ASSERT_EQ(grid.status, 0);
  }
  // Each call replaces input.txt and returns its full name, ready to hand to a reader or to type
  // at the prompt.
  std::string Keywords(const std::string& text) {
    const std::string name = folder_ / "input.txt";
    WriteFile(name, text);
    return name;
  }
  // The slash at the end matters: the readers join folder and file name as they stand, without
  // adding a separator.
  std::string dir() const { return folder_.path() + "/"; }
  TempFolder folder_;
};

TEST_F(DemKeywords, GetInputCompletesTheNamesFromTheDemFile) {
  DEM_type dem;
  ErrorRecord record;
  const std::string input = Keywords("DEM FILE: " + dir() + "elev_b1\n");
  const std::string out = ScreenOutput([&] { GetInput(dem, record, {.fileName = input}); });
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_EQ(dem.path, dir());
  // The identifier follows the first "_" of the whole name, as these files
  // have always been read.
  const std::string whole = dir() + "elev_b1";
  // The expected identifier is computed because the temporary folder's own name may hold an
  // underscore: /tmp/a_b/elev_b1 would give "b/elev_b1", not "b1".
  EXPECT_EQ(dem.demID, whole.substr(whole.find('_') + 1));
  EXPECT_EQ(dem.refPath, dir());
  EXPECT_EQ(dem.refDemFile, whole);
  EXPECT_EQ(dem.refDemID, "");  // the reference completion stops at the folder
  EXPECT_EQ(dem.ncols, 3);
  EXPECT_EQ(dem.nodata, -9999.0f);
  EXPECT_NE(out.find("DEM units = meters"), std::string::npos);
  EXPECT_NE(out.find("Setting nodata to -9999."), std::string::npos);
}

TEST_F(DemKeywords, GetInputJoinsFolderAndIdentifierAsGiven) {
  struct Case {
    std::string keywords;
    int32_t status;
    std::string demFile, refDemFile;
  };
  // The second row leaves out the slash after the folder, so the joined name runs folder and
  // "elev_b1" together and no header is found. The third shows that a reference folder and
  // identifier build their own name, /ref/ plus "elev_" plus r2, and that the status stays 0
  // although the test creates nothing there.
  const Case cases[] = {
      {"PATH: " + dir() + "\nDEM ID: b1\n", 0, dir() + "elev_b1", dir() + "elev_b1"},
      {"PATH: " + folder_.path() + "\nDEM ID: b1\n", -1, folder_.path() + "elev_b1", ""},
      {"DEM FILE: " + dir() + "elev_b1\nREFERENCE PATH: /ref/\nREFERENCE ID: r2\n", 0,
       dir() + "elev_b1", "/ref/elev_r2"},
  };
  for (const Case& c : cases) {
    DEM_type dem;
    ErrorRecord record;
    const std::string input = Keywords(c.keywords);
    const std::string out = ScreenOutput([&] { GetInput(dem, record, {.fileName = input}); });
    EXPECT_EQ(dem.status, c.status) << c.keywords;
    EXPECT_EQ(dem.demFile, c.demFile);
    // A failing row has no reference name to compare; it must instead report the joined name it
    // could not open.
    if (c.status == 0) EXPECT_EQ(dem.refDemFile, c.refDemFile);
    else EXPECT_NE(out.find("readheader failed for " + c.demFile), std::string::npos) << out;
  }
}

TEST_F(DemKeywords, GetDEMFillsANewDemFromFolderOrReference) {
  DEM_type fromPath;
  // The keyword is written DEMID here and DEM ID elsewhere; both spellings must be accepted.
  // Unlike GetInput given a DEM FILE, this route also fills the reference identifier.
  ScreenOutput([&] { fromPath = GetDEM(Keywords("PATH: " + dir() + "\nDEMID: b1\nDATA ID: d\n")); });
  ASSERT_EQ(fromPath.status, 0);
  EXPECT_EQ(fromPath.demFile, dir() + "elev_b1");
  EXPECT_EQ(fromPath.refDemFile, dir() + "elev_b1");
  EXPECT_EQ(fromPath.refPath, dir());
  EXPECT_EQ(fromPath.refDemID, "b1");
  EXPECT_EQ(fromPath.dataID, "d");

  DEM_type fromReference;
  // With only a reference given, the DEM takes its file name from it. The path stays empty, and
  // that must not be reported as a missing PATH.
  const std::string out = ScreenOutput(
      [&] { fromReference = GetDEM(Keywords("REFERENCE DEM: " + dir() + "elev_b1\n")); });
  ASSERT_EQ(fromReference.status, 0) << out;
  EXPECT_EQ(fromReference.demFile, dir() + "elev_b1");
  EXPECT_EQ(fromReference.path, "");
  EXPECT_EQ(out.find("Path not specified"), std::string::npos);
}

TEST_F(DemKeywords, GetDEMReadsOneFreeFormatValue) {
  struct Case {
    std::string keywords, path;
    const char* report;
  };
  // An unquoted value ends at its first blank, so /my data/ is read as /my, while quotes keep it
  // whole. Every row fails, and the path left in the DEM shows how much of the value was taken.
  const Case cases[] = {
      {"PATH: /my data/\nDEM ID: b1\n", "/my", "readheader failed"},
      {"PATH: '/my data/'\nDEM ID: b1\n", "/my data/", "readheader failed"},
      {"PATH:\nDEM ID: b1\n", "", "Error reading PATH in "},
      {"# nothing about the DEM\nOTHER: 1\n", "", "Path not specified"},
      {"PATH: /x/\n", "/x/", "DEM ID not specified"},
  };
  for (const Case& c : cases) {
    DEM_type dem;
    const std::string out = ScreenOutput([&] { dem = GetDEM(Keywords(c.keywords)); });
    EXPECT_EQ(dem.status, -1) << c.keywords;
    EXPECT_EQ(dem.path, c.path) << c.keywords;
    EXPECT_NE(out.find(c.report), std::string::npos) << out;
  }
}

// A value longer than a keyword line delivers reaches the reader cut; here
// the first 256 characters name an existing DEM, which must not be read in
// place of the one named.
TEST_F(DemKeywords, NamesCutToFitAreRefused) {
  // The folder, the 5 characters of "elev_" and the padding add up to exactly 256: a folder of 20
  // characters gets 231 letters n. The subtraction is unsigned, so the folder must not exceed 251
  // characters.
  const std::string name = dir() + "elev_" + std::string(256 - dir().size() - 5, 'n');
  ASSERT_EQ(name.size(), 256u);
  R4Grid_type grid;
  MakeSurface(grid, 3, 2, 10.0, Plane(0.1, 1.0), 1000.0, 2000.0);
  ScreenOutput([&] { WritefltR4(grid, name); });
  ASSERT_EQ(grid.status, 0);
  // At 258 characters, its first 256 are exactly the raster written above, so a silent cut would
  // succeed with the wrong DEM.
  const std::string tooLong = name + "_2";

  DEM_type dem;
  ErrorRecord record;
  std::string out = ScreenOutput([&] { GetInput(dem, record, {.fileName = Keywords("DEM FILE: " + tooLong + "\n")}); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_EQ(dem.ncols, 0) << "no header was read";
  EXPECT_NE(out.find(" Value of DEM FILE longer than 256 characters"), std::string::npos) << out;

  out = ScreenOutput([&] { dem = GetDEM(Keywords("REFERENCE DEM: " + tooLong + "\n")); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find(" Value of REFERENCE DEM longer than 256 characters"), std::string::npos) << out;
  EXPECT_EQ(out.find("Ncols"), std::string::npos) << out;

  // The name that fits is read.
  out = ScreenOutput([&] { dem = GetDEM(Keywords("REFERENCE DEM: " + name + "\n")); });
  EXPECT_EQ(dem.status, 0) << out;
}

// A header that gives no grid (here an empty one) is refused, not taken for
// a DEM of -9999 columns and rows.
TEST_F(DemKeywords, GetDEMRefusesAHeaderWithoutAGrid) {
  // The header exists, so the failure comes from its missing NCOLS entry and not from a file that
  // cannot be found.
  WriteFile(folder_ / "elev_e1.hdr", "");
  DEM_type dem;
  const std::string out =
      ScreenOutput([&] { dem = GetDEM(Keywords("PATH: " + dir() + "\nDEM ID: e1\n")); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find("Error reading NCOLS in " + dir() + "elev_e1.hdr"), std::string::npos) << out;
  EXPECT_NE(out.find("readheader failed"), std::string::npos) << out;
}

TEST_F(DemKeywords, UnitLetters) {
  struct Case {
    const char* value;
    char units;
    double cellsize;
    const char* line;
  };
  // Feet are converted to metres, 10 x 0.3048 = 3.048, and dx has to follow cellsize. The capital
  // F is not recognised: it is reported, and the DEM stays in metres with its size of 10
  // unchanged.
  const Case cases[] = {
      {"feet", 'f', 10.0 * 0.3048, "Cellsize (m) = "},
      {"F", 'm', 10.0, "Unknown DEM units: F"},
      {"meters", 'm', 10.0, "DEM units = meters"},
  };
  for (const Case& c : cases) {
    DEM_type dem;
    ErrorRecord record;
    const std::string input =
        Keywords("DEM FILE: " + dir() + "elev_b1\nDEM UNITS: " + c.value + "\n");
    const std::string out = ScreenOutput([&] { GetInput(dem, record, {.fileName = input}); });
    EXPECT_EQ(dem.units, c.units) << c.value;
    EXPECT_DOUBLE_EQ(dem.cellsize, c.cellsize);
    EXPECT_DOUBLE_EQ(dem.dx, c.cellsize);
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
}

TEST_F(DemKeywords, PromptAsksAgainAndGivesUpAtTheEndOfInput) {
  const std::string input = Keywords("DEM FILE: " + dir() + "elev_b1\n");
  DEM_type dem;
  ErrorRecord record;
  // The first name typed does not exist, so success proves that the prompt asked again and took
  // the second line.
  std::istringstream typed(dir() + "missing.txt\n" + input + "\n");
  ScreenOutput([&] { GetInput(dem, record, {.console = &typed}); });
  EXPECT_EQ(dem.status, 0);

  DEM_type none;
  // With no second line to read, a prompt that only repeated its question would never return; it
  // has to stop with status -1.
  std::istringstream nothing(dir() + "missing.txt\n");  // then the input ends
  std::string out;
  ::testing::internal::CaptureStdout();
  GetInput(none, record, {.console = &nothing});
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(none.status, -1);
  EXPECT_NE(out.find("Try retyping the name"), std::string::npos);
  EXPECT_NE(out.find("No input file"), std::string::npos);
}

TEST_F(DemKeywords, GetInputStopsWithoutADemFile) {
  const std::string input = Keywords("OTHER: 1\n");
  // A missing DEM FILE ends the program with code 1 instead of setting a status, so the call runs
  // in a child process. Death tests match their pattern against standard error only, which is why
  // standard output is redirected there first.
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        WriteMessage({.unit = 0, .toScreen = true});
        DEM_type dem;
        ErrorRecord record;
        GetInput(dem, record, {.fileName = input});
      },
      ::testing::ExitedWithCode(1), "DEM FILE not specified in .*input.txt");
}

}  // namespace
}  // namespace stormreach
