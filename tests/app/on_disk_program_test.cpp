// The program with every grid in a scratch file writes the same rasters, bit
// for bit, as the program with its grids in memory: runs by time and by
// distance, with computed and with given rasters, on rough terrain with
// empty cells (holding the nodata in effect, a value below it, or NaN). The
// on-disk build leaves no scratch file behind either.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/tracers.h"
#include "app_fixtures.h"
#include "foundation/units.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using app_test::FilesIn;
using app_test::ReadText;
using app_test::Raster;
using app_test::RunProgramIn;
using app_test::RunResult;
using app_test::TempFolder;
using app_test::WriteRaster;
using app_test::WriteText;

// Valleys and ridges with noise and a few empty cells in the DEM's nodata.
Raster RoughDem() {
  Raster dem;
  dem.ncols = 31;
  dem.nrows = 23;
  dem.nodata = -32768.0f;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(0.0f, 1.5f);
  std::uniform_int_distribution<int32_t> gap(0, 40);
  for (int32_t row = 1; row <= dem.nrows; ++row) {
    for (int32_t col = 1; col <= dem.ncols; ++col) {
      const double z = 200.0 + 2.0 * row + 12.0 * std::sin(col / 4.0) * std::cos(row / 6.0);
      dem.values.push_back(gap(random) == 0 ? dem.nodata : static_cast<float>(z) + noise(random));
    }
  }
  return dem;
}

struct Scenario {
  const char* name;
  const char* lines;  // after the DEM and scratch lines
  const char* demHeader = nullptr;  // replaces the DEM's header when given
  // With a header of its own: the value of its unread nodata line, held by
  // some cells, and the value the empty cells hold.
  float unreadNodata = 0.0f;
  float emptyCells = -9999.0f;
};

const Scenario kScenarios[] = {
    {"time, computed gradient and aspect",
     "LENGTH SCALE: 20\nDURATION: 3\nCONDUCTIVITY: 40\n"
     "OUTPUT GRAD RASTER:\nOUTPUT ASPECT RASTER:\nOUTPUT RASTER: out\n"},
    {"distance, specific area, computed aspect and contour length",
     "LENGTH SCALE: 20\nMAX DISTANCE: 90\nSPECIFIC:\n"
     "OUTPUT ASPECT RASTER:\nOUTPUT BCON RASTER:\nOUTPUT RASTER: out\n"},
    {"distance, given aspect",
     "INPUT ASPECT RASTER: given_aspect\nMAX DISTANCE: 60\nOUTPUT RASTER: out\n"},
    // A value of some cells declared as nodata in a line the header reader
    // does not take: counted in the warning, and routed as terrain, in both
    // builds.
    {"time, DEM placed by its corner cell's centre, GDAL's nodata line",
     "LENGTH SCALE: 20\nDURATION: 3\nCONDUCTIVITY: 40\nOUTPUT GRAD RASTER:\nOUTPUT RASTER: out\n",
     "ncols 31\nnrows 23\nxllcenter 1005\nyllcenter 2005\ncellsize 10\nNODATA_value 250\n", 250.0f},
    // Empty cells that are not the nodata in effect but not data either (below
    // it, or NaN): missing to every value taken between cells, in either
    // build, across circles of several cells.
    {"time, empty cells below the nodata in effect",
     "LENGTH SCALE: 40\nDURATION: 3\nCONDUCTIVITY: 40\n"
     "OUTPUT GRAD RASTER:\nOUTPUT ASPECT RASTER:\nOUTPUT RASTER: out\n",
     "ncols 31\nnrows 23\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nNODATA_value -32768\n",
     -32768.0f, -32768.0f},
    {"distance, specific area, empty cells holding NaN",
     "LENGTH SCALE: 30\nMAX DISTANCE: 90\nSPECIFIC:\n"
     "OUTPUT ASPECT RASTER:\nOUTPUT BCON RASTER:\nOUTPUT RASTER: out\n",
     "ncols 31\nnrows 23\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nNODATA_value -32768\n",
     -32768.0f, std::nanf("")},
};

// The rough DEM for a scenario: with a header of its own, its empty cells
// hold the scenario's value, and some cells the value of the unread line.
Raster ScenarioDem(const Scenario& s) {
  Raster dem = RoughDem();
  if (!s.demHeader) return dem;
  for (size_t i = 0; i < dem.values.size(); ++i) {
    if (dem.values[i] == dem.nodata) dem.values[i] = s.emptyCells;
    if (i % 97 == 0) dem.values[i] = s.unreadNodata;
  }
  dem.nodata = -9999.0f;
  return dem;
}

// Empty when the two rasters hold the same bytes (or, with a `relative`
// tolerance, values that differ by no more than that); else the first cell
// where they differ, with both values.
std::string FirstDifference(const std::string& onDisk, const std::string& inMemory,
                            double relative = 0.0) {
  if (ReadText(onDisk + ".flt") == ReadText(inMemory + ".flt")) return "";
  const Raster disk = app_test::ReadRaster(onDisk), memory = app_test::ReadRaster(inMemory);
  const size_t cells = std::min(disk.values.size(), memory.values.size());
  const auto same = [&](size_t i) {
    if (std::memcmp(&disk.values[i], &memory.values[i], sizeof(float)) == 0) return true;
    const double a = disk.values[i], b = memory.values[i];
    return relative > 0.0 && std::fabs(a - b) <= relative * std::max(1.0, std::fabs(b));
  };
  size_t i = 0;
  while (i < cells && same(i)) ++i;
  if (i == cells) return disk.values.size() == memory.values.size() ? "" : "sizes differ";
  const size_t ncols = static_cast<size_t>(std::max(memory.ncols, 1));
  return "cell (" + std::to_string(i % ncols + 1) + ", " + std::to_string(i / ncols + 1) +
         "): on disk " + std::to_string(disk.values[i]) + ", in memory " +
         std::to_string(memory.values[i]);
}

// Runs one scenario with one build in a fresh folder; returns the console output.
std::string RunScenario(const TempFolder& dir, const Scenario& s, const std::string& program,
                        const Raster& givenAspect) {
  WriteRaster(dir / "elev_rough", ScenarioDem(s));
  if (s.demHeader) WriteText(dir / "elev_rough.hdr", s.demHeader);
  WriteRaster(dir / "given_aspect", givenAspect);
  std::filesystem::create_directory(dir / "scratch");
  WriteText(dir / "run.txt",
            std::string("DEM: elev_rough\nSCRATCH DIRECTORY: scratch\n") + s.lines);
  const RunResult r = RunProgramIn(dir.path(), "run.txt", "", program);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(FilesIn(dir / "scratch").empty()) << "scratch files left by " << program;
  return r.output;
}

TEST(OnDiskProgram, WritesTheSameRastersAsTheInMemoryProgram) {
  // An aspect field with every direction and some cells without one.
  Raster givenAspect = RoughDem();
  for (size_t i = 0; i < givenAspect.values.size(); ++i) {
    givenAspect.values[i] = i % 17 == 0 ? -9999.0f : std::fmod(0.37f * static_cast<float>(i), 6.28f);
  }
  givenAspect.nodata = -9999.0f;
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    TempFolder inMemory, onDisk;
    const std::string memoryOutput = RunScenario(inMemory, s, STORMREACH_BINARY, givenAspect);
    const std::string diskOutput = RunScenario(onDisk, s, STORMREACH_ON_DISK_BINARY, givenAspect);
    EXPECT_EQ(memoryOutput.find("scratch file"), std::string::npos);
    EXPECT_NE(diskOutput.find("scratch file"), std::string::npos);
    if (s.demHeader) {
      const std::string count = "Cells holding " +
                                std::to_string(static_cast<int>(s.unreadNodata)) +
                                ", taken as elevations: ";
      const size_t at = memoryOutput.find(count);
      ASSERT_NE(at, std::string::npos) << memoryOutput;
      const std::string line = memoryOutput.substr(at, memoryOutput.find('\n', at) - at);
      EXPECT_NE(line, count + "0");
      EXPECT_NE(diskOutput.find(line + "\n"), std::string::npos) << line << "\n" << diskOutput;
      EXPECT_NE(ReadText(inMemory / "out.hdr").find("XLLCORNER 1000.000000000"), std::string::npos);
    }
    const std::vector<std::string> files = FilesIn(inMemory.path());
    EXPECT_EQ(FilesIn(onDisk.path()), files);
    int32_t rasters = 0;
    for (const std::string& file : files) {
      if (file.size() < 4 || file.substr(file.size() - 4) != ".flt") continue;
      ++rasters;
      const std::string name = file.substr(0, file.size() - 4);
      // With every grid in scratch files memory is short and the traces go
      // path by path; in memory the merged tracer may serve, whose totals
      // differ only by the order of addition. Every other raster is the same.
      const bool merged = name == "out" &&
                          memoryOutput.find("Tracing merged states") != std::string::npos;
      EXPECT_EQ(FirstDifference(onDisk / name, inMemory / name, merged ? 1e-6 : 0.0), "") << file;
    }
    EXPECT_GE(rasters, 3);  // the DEM, the result and a derived or given raster
    // Weight travelled: some cell gathered more than its own.
    const Raster out = app_test::ReadRaster(inMemory / "out");
    EXPECT_GT(*std::max_element(out.values.begin(), out.values.end()), 2.0f);
  }
}

// With every grid in a scratch file the accessor tracers serve. The progress
// lines a long run shows count the start cells (every cell with a flow
// direction, not the rows) and the path steps taken so far, both only ever
// growing; this build reports every few milliseconds.
TEST(OnDiskProgram, ProgressLinesCountStartCellsAndPathSteps) {
  TempFolder dir;
  Raster dem = RoughDem();
  WriteRaster(dir / "elev_rough", dem);
  std::filesystem::create_directory(dir / "scratch");
  WriteText(dir / "run.txt",
            "DEM: elev_rough\nSCRATCH DIRECTORY: scratch\nLENGTH SCALE: 20\nMAX DISTANCE: 90\n"
            "OUTPUT RASTER: out\n");
  const RunResult r = RunProgramIn(dir.path(), "run.txt", "", STORMREACH_WATCHED_ON_DISK_BINARY);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Raster out = app_test::ReadRaster(dir / "out");
  const int64_t startCells = std::count_if(out.values.begin(), out.values.end(),
                                           [](float v) { return v != -9999.0f; });
  ASSERT_GT(startCells, dem.nrows);

  const std::regex progress(R"( Traced [0-9.]+% \((\d+) of (\d+) start cells\), (\d+) path steps)");
  int64_t lines = 0, lastDone = 0, lastSteps = 0;
  std::istringstream console(r.output);
  for (std::string line; std::getline(console, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, progress)) continue;
    ++lines;
    const int64_t done = std::stoll(m[1]), total = std::stoll(m[2]), steps = std::stoll(m[3]);
    EXPECT_EQ(total, startCells) << line;
    EXPECT_GE(done, lastDone) << line;
    EXPECT_LE(done, total) << line;
    EXPECT_GE(steps, lastSteps) << line;
    lastDone = done;
    lastSteps = steps;
  }
  EXPECT_GT(lines, 0) << r.output;
  EXPECT_GT(lastSteps, lastDone) << r.output;  // paths of several steps from every start cell
  EXPECT_TRUE(FilesIn(dir / "scratch").empty());
}

// A write to a scratch file that fails, as on a full disk, stops the run
// whichever write it is: the DEM's cells, the computed rasters, the output
// grid, the 8-byte totals of the traces or the totals written back into the
// output grid. Each ends with status 1, the report naming the scratch file,
// and no output raster or log copy: a half-traced result never passes.
TEST(OnDiskProgram, EveryFailedScratchWriteStopsTheRunWithoutOutput) {
  TempFolder dir;
  Raster dem = RoughDem();
  dem.ncols = 4;  // small: the program runs once per write
  dem.nrows = 3;
  dem.values.resize(12);
  for (float& z : dem.values) z = std::max(z, 150.0f);  // no empty cells
  WriteRaster(dir / "elev_rough", dem);
  std::filesystem::create_directory(dir / "scratch");
  WriteText(dir / "run.txt",
            "DEM: elev_rough\nSCRATCH DIRECTORY: scratch\nLENGTH SCALE: 20\nDURATION: 3\n"
            "CONDUCTIVITY: 40\nOUTPUT RASTER: out\n");
  const auto run = [&dir] { return RunProgramIn(dir.path(), "run.txt", "", STORMREACH_FAILING_WRITE_BINARY); };

  setenv("STORMREACH_COUNT_SCRATCH_WRITES", "1", 1);
  const RunResult counted = run();
  unsetenv("STORMREACH_COUNT_SCRATCH_WRITES");
  ASSERT_EQ(counted.exitCode, 0) << counted.output;
  const std::string tag = " Scratch writes: ";
  const size_t at = counted.output.rfind(tag);
  ASSERT_NE(at, std::string::npos) << counted.output;
  const long writes = std::atol(counted.output.c_str() + at + tag.size());
  ASSERT_GT(writes, 12) << "the traces' totals are written to their scratch file";

  for (long n = 1; n <= writes; ++n) {
    SCOPED_TRACE("failed write " + std::to_string(n) + " of " + std::to_string(writes));
    for (const char* ending : {".flt", ".hdr", ".log"}) std::filesystem::remove(dir / ("out" + std::string(ending)));
    setenv("STORMREACH_FAIL_SCRATCH_WRITE", std::to_string(n).c_str(), 1);
    const RunResult r = run();
    unsetenv("STORMREACH_FAIL_SCRATCH_WRITE");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Error writing scratch file"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("File: scratch/Scratch"), std::string::npos) << r.output;
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"elev_rough.flt", "elev_rough.hdr", "run.txt", "scratch"}));
    if (HasFailure()) break;  // one failed write told is enough
  }
}

// An output grid in a scratch file is traced in a copy in memory when the
// copy fits, and the totals are written back. A write-back that fails (here
// its scratch file is lost while the traces run) leaves the grid's status -1:
// the run stops on it before any later write could clear it.
TEST(OnDiskWriteBack, AFailedWriteBackLeavesTheOutputGridFailed) {
  grid_test::ScratchFolder folder;
  R4Grid_type accum, aspect;
  CreateGrid(aspect, {.ncols = 8, .nrows = 6, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0,
                      .initialValue = app_test::kEast});
  CreateGrid(accum, {.ncols = 8, .nrows = 6, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0,
                     .initialValue = 0.0f, .onDisk = true});
  ASSERT_TRUE(accum.onDisk);
  TraceGrids grids{&accum, &aspect, nullptr};
  TraceLimits limits;
  limits.maxDistance = 25.0f;
  limits.stepLength = TraceStepLengths(10.0);
  std::atomic<bool> lost{false};
  TraceObserver observer;
  observer.progress = [&](int64_t, int64_t) {
    if (!lost.exchange(true)) CloseUnit(accum.scratchUnit(), true);
  };
  TraceAllCells(grids, limits, TraceMode::ByDistance, &observer);
  ASSERT_TRUE(lost);
  EXPECT_EQ(accum.status, -1);
}

}  // namespace
}  // namespace stormreach
