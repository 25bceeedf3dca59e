/*
 * Checks how a DEM works out its names and header. ResolveDEMFile starts from whatever is set, a
 * DEM file, a reference DEM file or a folder with an identifier, fills in the remaining names and
 * reads the raster's header; resolveName then builds the names of derived rasters from the
 * reference folder and identifier. The tests set just the starting fields, call one step and
 * compare the rest. Others cover the length-scale tag, unit conversion of the header and how much
 * the reset calls clear.
 */
#include "dem/dem_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dem/dem_test_support.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"

namespace stormreach {
namespace {

using dem_test::MakeSurface;
using test_support::TempFolder;

// A DEM folder holding rasters written with the system's own writer.
class DemFolder : public ::testing::Test {
 protected:
  // A 6 x 4 raster of cell size 10 at (1000, 2000) holding col + 10 row.
  void WriteRaster(const std::string& name, float nodataCell = 0.0f) {
    R4Grid_type grid;
    // A cell holds its distance east plus its distance north of the corner: (2, 1), at (1010,
    // 2030), holds 40. The tests here look at names and headers, so these values matter little.
    MakeSurface(grid, 6, 4, 10.0, [](double x, double y) { return (x - 1000.0) + y - 2000.0; },
                1000.0, 2000.0);
    // Zero, the default, means that no cell is replaced.
    if (nodataCell != 0.0f) SetR4CellColRow(grid, 1, 1, nodataCell);
    WritefltR4(grid, folder_ / name);
    ASSERT_EQ(grid.status, 0);
  }
  std::string Folder() const { return folder_.path() + "/"; }
  TempFolder folder_;
  DEM_type dem_;
};

TEST_F(DemFolder, ResolveFromTheFileNameAlone) {
  WriteRaster("elev_b1");
  dem_.demFile = Folder() + "elev_b1";
  dem_.ResolveDEMFile();
  EXPECT_EQ(dem_.status, 0);
  EXPECT_EQ(dem_.path, Folder());
  EXPECT_EQ(dem_.refPath, Folder());
  // With the file name alone given, the data and reference identifiers follow the DEM's own.
  for (const std::string* id : {&dem_.demID, &dem_.dataID, &dem_.refDemID, &dem_.refDataID}) {
    EXPECT_EQ(*id, "b1");
  }
  EXPECT_EQ(dem_.refDemFile, dem_.demFile);
  EXPECT_TRUE(dem_.HeaderIsSet());
  EXPECT_EQ(dem_.ncols, 6);
  EXPECT_EQ(dem_.nrows, 4);
  EXPECT_DOUBLE_EQ(dem_.x0, 1000.0);
}

TEST_F(DemFolder, ResolveFromFolderAndIdentifier) {
  WriteRaster("elev_b1");
  dem_.path = folder_.path();  // without its final separator
  dem_.demID = "b1";
  dem_.ResolveDEMFile({.halfCellShift = true});
  EXPECT_EQ(dem_.status, 0);
  EXPECT_EQ(dem_.path, Folder());
  EXPECT_EQ(dem_.demFile, Folder() + "elev_b1");
  // The shift moves the reference points from cell corners to cell centres, half of 10: x0 becomes
  // 1005, and ymax is the centre of the top row, 2000 + 3 x 10 + 5.
  EXPECT_DOUBLE_EQ(dem_.x0, 1005.0);
  EXPECT_DOUBLE_EQ(dem_.ymax, 2000.0 + 30.0 + 5.0);
  EXPECT_DOUBLE_EQ(dem_.dx, 10.0);
}

// The identifier comes from the file's own name: a folder holding "_" or a
// name without "_" does not drag the folder into it.
TEST_F(DemFolder, IdentifierIsTakenFromTheBaseName) {
  struct Case {
    std::string subfolder, file, id;
  };
  // The identifier is what follows the last "_", hence "dem" and not "my_dem"; a base name without
  // one is used whole.
  const std::vector<Case> cases = {{"my_data/", "elev_my_dem", "dem"},
                                   {"my_data/", "terrain", "terrain"},
                                   {"plain/", "terrain", "terrain"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subfolder + c.file);
    std::filesystem::create_directories(Folder() + c.subfolder);
    DEM_type dem;
    dem.demFile = Folder() + c.subfolder + c.file;
    ::testing::internal::CaptureStdout();
    dem.ResolveDEMFile();  // no raster there: the header read fails after the names
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(dem.status, -1);
    EXPECT_EQ(dem.demID, c.id);
    EXPECT_EQ(dem.path, Folder() + c.subfolder);
  }
}

// A DEM (or reference DEM) named without a folder lies in the current folder:
// it derives the same names as when named with "./".
TEST_F(DemFolder, ANameWithoutAFolderIsInTheCurrentFolder) {
  WriteRaster("elev_b1");
  WriteRaster("grad_10_b1");
  // The relative names below are found only while the current folder is the fixture's.
  const test_support::WorkingFolderScope scope(folder_.path());
  for (const bool reference : {false, true}) {
    for (const std::string name : {"elev_b1", "./elev_b1"}) {
      SCOPED_TRACE(name + (reference ? " as the reference DEM" : ""));
      DEM_type dem;
      (reference ? dem.refDemFile : dem.demFile) = name;
      dem.ResolveDEMFile();
      EXPECT_EQ(dem.status, 0);
      EXPECT_EQ(dem.path, "./");
      EXPECT_EQ(dem.refPath, "./");
      EXPECT_EQ(dem.refDataID, "b1");
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(dem.resolveName("grad_10_"), "./grad_10_b1");
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
  }
}

TEST_F(DemFolder, ResolveFromTheReferenceDemAndFailures) {
  WriteRaster("elev_ref7");
  dem_.refDemFile = Folder() + "elev_ref7";
  dem_.ResolveDEMFile();
  EXPECT_EQ(dem_.status, 0);
  EXPECT_EQ(dem_.demFile, dem_.refDemFile);
  EXPECT_EQ(dem_.demID, "ref7");
  EXPECT_EQ(dem_.refDataID, "ref7");
  EXPECT_EQ(dem_.refPath, Folder());

  DEM_type nothing;
  ::testing::internal::CaptureStdout();
  nothing.ResolveDEMFile();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("DEM FILE unresolved"), std::string::npos);
  EXPECT_EQ(nothing.status, -1);
  EXPECT_FALSE(nothing.HeaderIsSet());

  DEM_type missing;
  missing.demFile = Folder() + "elev_none";
  ::testing::internal::CaptureStdout();
  missing.ResolveDEMFile();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("readheader failed for DEM"),
            std::string::npos);
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.refDataID, "none");  // the names are complete all the same
}

TEST(DemNames, LengthScaleTag) {
  // Zero and the negative scale give a bare "_". Others are rounded with halves going up, 2.5 to
  // 3, and must fit three characters: 999 does, while 999.5 rounds to 1000 and becomes asterisks.
  const std::vector<std::pair<double, std::string>> cases = {
      {-9999.0, "_"}, {0.0, "_"},       {0.3, "0_"},     {2.5, "3_"},
      {10.0, "10_"},  {999.0, "999_"}, {999.5, "***_"}, {1500.0, "***_"}};
  for (const auto& [scale, tag] : cases) {
    DEM_type dem;
    dem.SetLengthScale(scale);
    EXPECT_EQ(dem.LengthScaleTag(), tag) << scale;
  }
}

TEST_F(DemFolder, ResolveNameUsesTheReferenceFolderOnly) {
  WriteRaster("grad_10_x");
  DEM_type dem;
  dem.refPath = Folder();
  // Decoys: a name built from path or dataID would differ from the expected one, so the checks
  // show that only refPath and refDataID are used.
  dem.path = "/elsewhere/";
  dem.dataID = "b1";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(dem.resolveName("grad_10_"), "");  // blank reference identifiers
  const std::string blankReport = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(blankReport.find("Cannot find requested raster file"), std::string::npos);
  dem.refDataID = "x";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(dem.resolveName("grad_10_"), Folder() + "grad_10_x");
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Cannot find"), std::string::npos);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(dem.resolveName("ang_"), Folder() + "ang_x");  // missing: reported, still returned
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Cannot find requested raster file"),
            std::string::npos);
}

TEST(DemHeader, FeetMetresAreaAndReset) {
  DEM_type dem;
  EXPECT_FALSE(dem.HeaderIsSet());
  CreateGridHeader(dem, 4, 3, 100.0, 200.0, {.cellsize = 10.0});
  dem.DEMHeaderToMeters();
  EXPECT_TRUE(dem.fromFeet);
  EXPECT_DOUBLE_EQ(dem.cellsize, 10.0 * 0.3048);
  EXPECT_DOUBLE_EQ(dem.dx, dem.cellsize);
  EXPECT_DOUBLE_EQ(dem.dy, dem.cellsize);
  Grid_header& asHeader = dem;
  // The round trip restores the coordinates, x0 to 100 and the top row's corner to 200 + 2 x 10 =
  // 220, but fromFeet stays true and units reads 'm', so neither field tells that the header is in
  // feet again.
  asHeader.ConvertHeaderToFeet();  // the DEM's own conversion, through the base
  EXPECT_NEAR(dem.x0, 100.0, 1e-9);
  EXPECT_NEAR(dem.ymax, 220.0, 1e-9);
  EXPECT_TRUE(dem.fromFeet);
  EXPECT_EQ(dem.units, 'm');

  dem.cellsize = 30.0;
  // 30 x 30 = 900 square metres, divided by a million.
  EXPECT_NEAR(dem.CellAreaKm2(), 0.0009, 1e-15);

  dem.path = "/d/";
  dem.demID = "b1";
  dem.dataID = "b1";
  dem.len_scale = 15.0;
  MakeSurface(dem.elev, 3, 3, 1.0, [](double, double) { return 1.0; });
  MakeSurface(dem.prof, 3, 3, 1.0, [](double, double) { return 1.0; });
  // The reset is partial. A caller reusing the DEM must not expect prof, dataID or len_scale to be
  // cleared along with the header, elevations, path and demID.
  ResetDEM(dem);
  EXPECT_FALSE(dem.HeaderIsSet());
  EXPECT_FALSE(hasDataR4(dem.elev));
  EXPECT_TRUE(hasDataR4(dem.prof));  // left as it is
  EXPECT_EQ(dem.path, "");
  EXPECT_EQ(dem.demID, "");
  EXPECT_EQ(dem.dataID, "b1");
  EXPECT_EQ(dem.len_scale, 15.0);

  dem.demFile = "/d/elev_b1";
  dem.refDemFile = "/d/elev_b1";
  dem.refDemID = "b1";
  // Blanks the two file names but not the reference identifier.
  dem.ClearDEMfileNames();
  EXPECT_EQ(dem.demFile, "");
  EXPECT_EQ(dem.refDemFile, "");
  EXPECT_EQ(dem.refDemID, "b1");
}

TEST_F(DemFolder, ReadDEMHeader) {
  WriteRaster("elev_b1");
  dem_.path = Folder();
  dem_.demID = "b1";
  // Builds demFile from path, "elev_" and demID, so both must be set beforehand.
  dem_.ReadDEMHeader();
  EXPECT_EQ(dem_.status, 0);
  EXPECT_EQ(dem_.demFile, Folder() + "elev_b1");
  EXPECT_EQ(dem_.ncols, 6);

  DEM_type unset;
  ::testing::internal::CaptureStdout();
  unset.ReadDEMHeader();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Path and/or DEM ID not set"),
            std::string::npos);
  EXPECT_EQ(unset.status, -1);

  // A long name is looked for as it is, not cut short.
  const std::string deep = Folder() + std::string(120, 'd') + "/";
  // The folder exists but holds no raster, so the report must quote the whole name, 120-letter
  // folder included.
  std::filesystem::create_directories(deep);
  DEM_type far;
  far.path = deep;
  far.demID = "b1";
  ::testing::internal::CaptureStdout();
  far.ReadDEMHeader();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(deep + "elev_b1.hdr not found"), std::string::npos);
  EXPECT_EQ(far.status, -1);
}

}  // namespace
}  // namespace stormreach
