// An output named like a file the run reads, or like another output, is
// refused before any work however either name is spelled: bare, with "./",
// through "sub/..", absolutely, through a linked folder, with an extension.
// Raster, shapefile and keyword-file inputs against raster and point
// shapefile outputs; the inputs stay byte for byte. Another letter case is
// another file on Linux, and that run goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dem/conditioning/driver.h"
#include "dem/config/flow_run_test_support.h"
#include "dem/editing/editing_test_support.h"
#include "grid/io/flt_write.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

using Lines = std::vector<std::string>;
using test_support::FlowRunTest;
using test_support::MakeDem;
using test_support::Uniform;

namespace fs = std::filesystem;

class OutputSpellingsTest : public FlowRunTest {
 protected:
  OutputSpellingsTest() : scope_(dir.path()) {
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir.path(), dir / "linked");
    MakeDem(dem, 3, 2, 10.0, {100, 110, 120, 130, 140, 150});
    WritefltR4(dem.elev, dir / "elev");
    LineVectorType line = editing_test::Lines({{5, 5, 25, 15}});
    for (const char* name : {"reservoir", "streams", "streams2"}) line.WriteShapefile(dir / name);
    R4Grid_type mask;
    CreateGrid(mask, {.gridTemplate = &dem.elev, .initialValue = 0.0f});
    WritefltR4(mask, dir / "mask");
  }

  // Every file of the test's folder with its bytes, less the keyword files
  // the runs write.
  std::map<std::string, std::string> DataFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name == "run.txt" || name.starts_with("kwfile.")) continue;
      files[name] = test_support::ReadFile(entry.path().string());
    }
    return files;
  }

  // A run of `keywords` from the keyword file `keywordFile` on the DEM named
  // `demFile`, then `then` on the DEM when the run went on; what it printed.
  std::string Run(const Lines& keywords, const std::string& keywordFile, const std::string& demFile,
                  const std::function<void(DEM_type&)>& then = nullptr) {
    ResetFlowRunSettings();
    DEM_type run;
    MakeDem(run, 3, 2, 10.0, {100, 110, 120, 130, 140, 150});
    run.path = dir / "";
    run.demID = "t";
    run.demFile = demFile;
    std::string text;
    for (const std::string& line : Uniform(keywords)) text += line + "\n";
    test_support::WriteFile(keywordFile, text);
    ::testing::internal::CaptureStdout();
    InitFlowDirection(run, keywordFile, 3);
    status = run.status;
    if (status == 0 && then) then(run);
    return ::testing::internal::GetCapturedStdout();
  }

  DEM_type dem;
  int32_t status = 0;

 private:
  test_support::WorkingFolderScope scope_;
};

// Spellings of <name> in the test's folder, which is the working folder,
// the last with the extension a keyword may carry and the reader drops (none
// for a file named whole).
std::vector<std::string> Spellings(const std::string& folder, const std::string& name, const std::string& extension) {
  std::vector<std::string> spellings = {"./" + name, "sub/../" + name, folder + "/" + name, "linked/" + name,
                                        "./linked/sub/../" + name};
  if (!extension.empty()) spellings.push_back(name + extension);
  return spellings;
}

TEST_F(OutputSpellingsTest, EverySpellingOfAnInputOrOutputIsRefusedBeforeAnyWork) {
  enum class Kind { kRaster, kShapefile, kDem, kKeywordFile };
  struct Input {
    std::string what;  // as the refusal names it
    std::string name;  // in the working folder, without extension
    Kind kind;
    std::function<Lines(const std::string&)> keywords = nullptr;  // naming it as spelt
  };
  const Input inputs[] = {
      {"the nodata mask raster", "mask", Kind::kRaster,
       [](const std::string& n) { return Lines{"NODATA MASK: FILE = " + n}; }},
      {"the nodata mask shapefile", "reservoir", Kind::kShapefile,
       [](const std::string& n) { return Lines{"NODATA MASK: FILE = " + n}; }},
      {"the channel mask shapefile", "reservoir", Kind::kShapefile,
       [](const std::string& n) { return Lines{"CHANNEL MASK: FILE = " + n}; }},
      {"the DEM raster", "elev", Kind::kDem},
      {"the keyword file", "kwfile", Kind::kKeywordFile},
  };
  struct Output {
    bool shapefile;
    std::function<Lines(const std::string&)> keywords;
  };
  const Output outputs[] = {
      {false, [](const std::string& n) { return Lines{"OUTPUT GRADIENT RASTER: " + n}; }},
      {false, [](const std::string& n) { return Lines{"OUTPUT FLOW ACCUMULATION RASTER: " + n}; }},
      {true, [](const std::string& n) { return Lines{"CHANNEL MASK: FILE = streams, TOP POINT, POINT FILE = " + n}; }},
  };
  const std::map<std::string, std::string> before = DataFiles();
  for (const Input& input : inputs) {
    // The DEM is named without extension by its caller, the keyword file whole.
    const std::string inputExtension = input.kind == Kind::kShapefile ? ".shp" : input.kind == Kind::kRaster ? ".flt" : "";
    for (const Output& output : outputs) {
      const std::string outputExtension = output.shapefile ? ".shp" : ".flt";
      // A keyword file shares a file with an output under one of the
      // output's own extensions.
      const std::string keywordExtension = output.shapefile ? ".dbf" : ".hdr";
      for (const bool outputSpelt : {true, false}) {
        const std::string plain = input.name;
        for (const std::string& spelt :
             Spellings(dir.path(), input.name, outputSpelt ? outputExtension : inputExtension)) {
          const std::string inputName = outputSpelt ? plain : spelt;
          const std::string outputName = outputSpelt ? spelt : plain;
          SCOPED_TRACE(input.what + " " + inputName + " and output " + outputName);
          Lines keywords = input.keywords ? input.keywords(inputName) : Lines{};
          for (const std::string& line : output.keywords(outputName)) keywords.push_back(line);
          const std::string out = Run(keywords,
                                      input.kind == Kind::kKeywordFile ? inputName + keywordExtension : "run.txt",
                                      input.kind == Kind::kDem ? inputName : "elev");
          EXPECT_EQ(status, -1);
          EXPECT_NE(out.find(" would overwrite " + input.what + " "), std::string::npos) << out;
          EXPECT_EQ(out.find("Reading DEM"), std::string::npos) << out;
        }
      }
    }
  }

  // Two outputs that are one file under two spellings: two rasters, or the
  // top points of two channel masks.
  for (const bool points : {false, true}) {
    for (const std::string& spelt : Spellings(dir.path(), "outx", points ? ".shp" : ".flt")) {
      SCOPED_TRACE(spelt);
      const std::string out =
          points ? Run({"CHANNEL MASK: FILE = streams, TOP POINT, POINT FILE = outx",
                        "CHANNEL MASK: FILE = streams2, TOP POINT, POINT FILE = " + spelt},
                       "run.txt", "elev")
                 : Run({"OUTPUT GRADIENT RASTER: outx", "OUTPUT PLAN CURVATURE RASTER: " + spelt}, "run.txt",
                       "elev");
      EXPECT_EQ(status, -1);
      EXPECT_NE(out.find(points ? " share one name\n" : " name the same raster\n"), std::string::npos) << out;
    }
  }
  std::map<std::string, std::string> after = DataFiles();
  EXPECT_EQ(after, before);
}

// Another letter case names other files: the runs go on, and write their
// outputs beside the inputs they leave as they were.
TEST_F(OutputSpellingsTest, AnotherLetterCaseIsAnotherFileAndRuns) {
  const std::map<std::string, std::string> before = DataFiles();
  struct Case {
    Lines keywords;
    std::string written;
  };
  const Case cases[] = {
      {{"NODATA MASK: FILE = mask", "OUTPUT GRADIENT RASTER: Mask"}, "Mask.flt"},
      {{"CHANNEL MASK: FILE = ./reservoir", "OUTPUT PLAN CURVATURE RASTER: linked/RESERVOIR"}, "RESERVOIR.flt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string out = Run(c.keywords, "run.txt", "elev");
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(test_support::FileExists(dir / c.written));
  }
  std::map<std::string, std::string> after = DataFiles();
  for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << name;
}

// The conditioned DEM a caller asks FlowDirection for is refused before any
// work under the name of a file the run reads (the DEM, a mask, the keyword
// file) or writes (the gradient, the accumulation), however it is spelled:
// the elevations come back as they were and the files stay byte for byte.
TEST_F(OutputSpellingsTest, TheConditionedDemGoesWhereNoFileOfTheRunIs) {
  struct Case {
    std::string filled;
    std::string refusal;  // empty: written
  };
  const Case cases[] = {
      {"elev", "would overwrite the DEM raster elev"},
      {"./elev", "would overwrite the DEM raster elev"},
      {"./mask", "would overwrite the nodata mask raster mask"},
      {"sub/../mask", "would overwrite the nodata mask raster mask"},
      {dir / "reservoir", "would overwrite the channel mask shapefile reservoir"},
      {"linked/reservoir", "would overwrite the channel mask shapefile reservoir"},
      {"./kwfile", "would overwrite the keyword file kwfile.hdr"},
      {"linked/grad", "would overwrite the gradient raster grad"},
      {"./accum_t", "would overwrite the flow accumulation raster " + dir / "accum_t"},
      {"filled", ""},
      {"Elev", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filled);
    const std::map<std::string, std::string> before = DataFiles();
    std::vector<float> entry, left;
    int32_t flowStatus = 1;
    const std::string out = Run(
        {"NODATA MASK: FILE = mask", "CHANNEL MASK: FILE = reservoir", "OUTPUT GRADIENT RASTER: grad"},
        "kwfile.hdr", "elev", [&](DEM_type& run) {
          entry = test_support::Cells(run.elev);
          FlowDirection(run, c.filled);
          flowStatus = run.status;
          left = test_support::Cells(run.elev);
        });
    ASSERT_EQ(status, 0) << out;
    std::map<std::string, std::string> after = DataFiles();
    if (c.refusal.empty()) {
      EXPECT_EQ(flowStatus, 0) << out;
      EXPECT_TRUE(test_support::FileExists(c.filled + ".flt"));
      continue;
    }
    EXPECT_EQ(flowStatus, -1);
    EXPECT_NE(out.find("The conditioned DEM raster " + c.refusal + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Flood time"), std::string::npos) << out;
    EXPECT_EQ(left, entry);
    after.erase("grad.flt");  // written by the run before the refusal
    after.erase("grad.hdr");
    for (const auto& [name, bytes] : after) EXPECT_EQ(before.at(name), bytes) << name;
  }
}

}  // namespace
}  // namespace stormreach
