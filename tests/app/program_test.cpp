// End-to-end runs of the stormreach binary on small rasters in a fresh
// folder: exact output values in both modes, the specific area, the derived
// rasters and their log copies, every refusal with its message and exit
// status, the failed write, and which files a run leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "app/tracers.h"
#include "app_fixtures.h"
#include "dem/contour_dinf.h"
#include "foundation/process.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using app_test::Exists;
using app_test::FilesIn;
using app_test::Filled;
using app_test::Raster;
using app_test::ReadRaster;
using app_test::ReadText;
using app_test::RunProgramIn;
using app_test::RunResult;
using app_test::TempFolder;
using app_test::WriteRaster;
using app_test::WriteText;

using app_test::kEast;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A number written so that reading it back gives the same 4-byte real.
std::string Exact(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// A folder with a DEM ("elev_fix", nodata -32768 in its header), a scratch
// folder and the input file "run.txt", run by `program`.
class Job {
 public:
  explicit Job(int32_t ncols = 5, int32_t nrows = 1, std::string program = STORMREACH_BINARY)
      : program_(std::move(program)) {
    Raster dem = Filled(ncols, nrows, 100.0f);
    dem.nodata = -32768.0f;
    WriteRaster(dir / "elev_fix", dem);
    std::filesystem::create_directory(dir / "scratch");
  }
  RunResult Run(const std::string& lines) {
    WriteText(dir / "run.txt", lines);
    return RunProgramIn(dir.path(), "run.txt", "", program_);
  }
  std::vector<std::string> ScratchFiles() const { return FilesIn(dir / "scratch"); }

  TempFolder dir;
  static constexpr const char* kHead = "DEM: elev_fix\nSCRATCH DIRECTORY: scratch\n";

 private:
  std::string program_;
};

// Successful runs that also run with the build that keeps every grid in a
// scratch file, and must give the same values there.
class ProgramRun : public ::testing::TestWithParam<bool> {
 protected:
  static std::string Program() {
    return GetParam() ? STORMREACH_ON_DISK_BINARY : STORMREACH_BINARY;
  }
};

std::vector<float> Row(const Raster& r, int32_t row) {
  std::vector<float> out;
  for (int32_t col = 1; col <= r.ncols; ++col) out.push_back(r.at(col, row));
  return out;
}

// ---- successful runs -------------------------------------------------------

TEST(Program, DistanceRunWritesExactCountsRasterHeaderAndLog) {
  Job job(5, 2);
  // Row 1 drains east; in row 2 only the first cell has a flow direction.
  Raster aspect = Filled(5, 2, -9999.0f);
  for (int32_t col = 1; col <= 5; ++col) aspect.values[col - 1] = kEast;
  aspect.values[5] = kEast;
  WriteRaster(job.dir / "ang_fix", aspect);

  // A gradient raster is of no use to a run by distance: it is not read.
  const RunResult r = job.Run(std::string(Job::kHead) +
                              "INPUT ASPECT RASTER: ang_fix.flt\n"
                              "INPUT GRADIENT RASTER: ang_fix\n"
                              "MAX DISTANCE: 25\n"
                              "OUTPUT RASTER: out\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Raster out = ReadRaster(job.dir / "out");
  EXPECT_EQ(Row(out, 1), (std::vector<float>{0, 1, 2, 2, 2}));
  // A cell without a flow direction ends at -9999 even when weight reached it.
  EXPECT_EQ(Row(out, 2), (std::vector<float>{0, -9999, -9999, -9999, -9999}));
  // The header declares what the cells hold, not the DEM's nodata.
  EXPECT_EQ(out.nodata, -9999.0f);
  const std::string header = ReadText(job.dir / "out.hdr");
  EXPECT_TRUE(Contains(header, "Created by: Stormreach")) << header;

  // The log copy: every log line with one more leading blank, ending with the
  // CPU line; the scratch log is gone.
  const std::string log = ReadText(job.dir / "out.log");
  EXPECT_EQ(log.rfind("  Stormreach log file\n", 0), 0u) << log;
  EXPECT_TRUE(Contains(log,
                       "\n  Program runtime output follows\n \n"
                       "  Scratch directory: scratch/\n \n"
                       "  DEM: elev_fix\n    Ncols = 5\n    Nrows = 2\n"
                       "    Cellsize = 10.0000000000000\n"
                       "    Length scale = -9999.00000000000\n \n"
                       "  Horizontal flow distance (m) = 25.00000\n"
                       "  Reading Aspect raster\n    ang_fix\n"
                       "  Accumulating\n"
                       "  Estimated path steps: 14\n"
                       "  Estimated tracing time (seconds): "))
      << log;
  // The estimate's time is measured, then the CPU line.
  EXPECT_TRUE(Contains(log, "\n  CPU seconds: ")) << log;
  EXPECT_EQ(log.back(), '\n');
  EXPECT_EQ(log.find('\n', log.find("CPU seconds: ")), log.size() - 1) << log;
  // Console-only lines stay out of the log.
  for (const char* line : {"Created log file", "Log file: ", "Program Stormreach", "Done    "}) {
    EXPECT_FALSE(Contains(log, line)) << line;
  }
  EXPECT_TRUE(job.ScratchFiles().empty());
  EXPECT_TRUE(Contains(r.output, "Created log file out.log"));
}

TEST_P(ProgramRun, TimeRunTakesFullStepsThenAFractionalOne) {
  Job job(5, 1, Program());
  WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
  WriteRaster(job.dir / "grad_fix", Filled(5, 1, 1.0f));
  const float dt = 10.0f / HorizontalSpeed(1.0f, 2.0f);
  const float duration = dt + dt / 2.0f;
  const RunResult r = job.Run(std::string(Job::kHead) +
                              "INPUT ASPECT RASTER: ang_fix\n"
                              "INPUT GRADIENT RASTER: grad_fix\n"
                              "DURATION: " + Exact(duration) + "\n"
                              "CONDUCTIVITY: 2\n"
                              "OUTPUT ACCUMULATION RASTER: result = out.flt\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const float fraction = 1.0f * (duration - dt) / dt;
  const float third = ((0.0f + fraction) + 1.0f) + 1.0f;
  EXPECT_EQ(Row(ReadRaster(job.dir / "out"), 1),
            (std::vector<float>{1.0f, 2.0f, third, third, third}));
  EXPECT_TRUE(Contains(r.output, "Reading Gradient raster\n   grad_fix\n"));
  EXPECT_FALSE(Contains(r.output, "Creating"));
}

TEST_P(ProgramRun, SpecificAreaDividesByPositiveContourLengthWithACap) {
  Job job(5, 1, Program());
  WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
  Raster bcon = Filled(5, 1, 2.0f);
  bcon.values = {2.0f, 2.0f, 0.0f, -9999.0f, 1.0e-7f};
  WriteRaster(job.dir / "bcon_fix", bcon);
  const RunResult r = job.Run(std::string(Job::kHead) +
                              "INPUT ASPECT RASTER: ang_fix\n"
                              "INPUT BCON RASTER: bcon_fix\n"
                              "MAX DISTANCE: 25\n"
                              "SPECIFIC:\n"
                              "OUTPUT RASTER: out\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Counts 0 1 2 2 2; a contour length of 0 or nodata keeps the count.
  EXPECT_EQ(Row(ReadRaster(job.dir / "out"), 1),
            (std::vector<float>{0.0f, 0.5f, 2.0f, 2.0f, 1.0e6f}));
  EXPECT_TRUE(Contains(r.output, "Specific contributing area will be output"));
}

// A plane falling to the east: computed aspect east, gradient 0.5, and every
// computed raster written with its log copy (bcon's without an extension).
TEST_P(ProgramRun, ComputedRastersAreWrittenUnderTheirTaggedNames) {
  Job job(5, 1, Program());
  std::filesystem::create_directory(job.dir / "a");
  std::filesystem::create_directory(job.dir / "b");
  Raster plane = Filled(7, 7, 0.0f);
  for (int32_t row = 1; row <= 7; ++row) {
    for (int32_t col = 1; col <= 7; ++col) plane.values[(row - 1) * 7 + col - 1] = 100.0f - 5.0f * col;
  }
  plane.nodata = -32768.0f;
  plane.values[0] = -32768.0f;  // an empty cell in the DEM's own nodata
  WriteRaster(job.dir / "a/elev_first", plane);
  WriteRaster(job.dir / "b/elev_plane", plane);
  // The second DEM line replaces the first DEM's folder and identifier.
  const RunResult r = job.Run(
      "DEM: a/elev_first\nDEM: b/elev_plane\nSCRATCH DIRECTORY: scratch\n"
      "LENGTH SCALE: 10.9\nDURATION: 5\nCONDUCTIVITY: 3\nSPECIFIC:\n"
      "OUTPUT RASTER: out\nOUTPUT GRAD RASTER:\nOUTPUT ASPECT RASTER: yes\nOUTPUT BCON RASTER:\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, "Creating gradient and aspect grids"));
  EXPECT_TRUE(Contains(r.output, "Creating bcon raster"));
  EXPECT_EQ(FilesIn(job.dir / "b"),
            (std::vector<std::string>{"aspect_10_plane.flt", "aspect_10_plane.hdr",
                                      "aspect_10_plane.log", "bcon_10_plane", "bcon_10_plane.flt",
                                      "bcon_10_plane.hdr", "elev_plane.flt", "elev_plane.hdr",
                                      "grad_10_plane.flt", "grad_10_plane.hdr",
                                      "grad_10_plane.log"}));
  EXPECT_EQ(FilesIn(job.dir / "a").size(), 2u);
  const Raster aspect = ReadRaster(job.dir / "b/aspect_10_plane");
  const Raster grad = ReadRaster(job.dir / "b/grad_10_plane");
  EXPECT_NEAR(aspect.at(4, 4), kEast, 1e-5f);
  EXPECT_NEAR(grad.at(4, 4), 0.5f, 1e-5f);
  EXPECT_LT(aspect.at(1, 1), 0.0f);
  EXPECT_EQ(ReadRaster(job.dir / "out").at(1, 1), -9999.0f);
  EXPECT_GE(ReadRaster(job.dir / "out").at(4, 4), 1.0f);
  // The gradient's log copy holds the log up to the moment it was written.
  const std::string gradLog = ReadText(job.dir / "b/grad_10_plane.log");
  EXPECT_TRUE(Contains(gradLog, "Creating gradient and aspect grids"));
  EXPECT_FALSE(Contains(gradLog, "Accumulating"));
  EXPECT_TRUE(Exists(job.dir / "out.log"));
}

// Two cells whose aspects point straight at each other pass the whole weight
// back and forth. With a limit far beyond the grid the run still ends: a
// branch that comes back to its own path stops there, so each cell gets the
// other's weight once (and, by time, its own). The run tells of the two
// cells where branches stopped, on the console and in the log beside the
// output.
TEST(Program, LoopOfFlowDirectionsWithALimitFarBeyondTheGridEndsAndIsTold) {
  constexpr float kWest = static_cast<float>(3 * std::numbers::pi / 2);
  const std::string limits[] = {"DURATION: 1e9\nCONDUCTIVITY: 2\n", "MAX DISTANCE: 1e30\n"};
  for (const std::string& limit : limits) {
    Job job(2, 1);
    Raster aspect = Filled(2, 1, kEast);
    aspect.values[1] = kWest;
    WriteRaster(job.dir / "ang_fix", aspect);
    WriteRaster(job.dir / "grad_fix", Filled(2, 1, 1.0f));
    const std::string input = std::string(Job::kHead) +
                              "INPUT ASPECT RASTER: ang_fix\nINPUT GRADIENT RASTER: grad_fix\n" +
                              "OUTPUT RASTER: out\n";
    const RunResult r = job.Run(input + limit);
    ASSERT_EQ(r.exitCode, 0) << limit << r.output;
    const bool byTime = limit[0] == 'D';
    for (const float v : Row(ReadRaster(job.dir / "out"), 1)) {
      EXPECT_EQ(v, byTime ? 2.0f : 1.0f) << limit;
    }
    const std::string told =
        "Flow loops: at 2 cells a branch of a trace came back to its own path and stopped there";
    EXPECT_TRUE(Contains(r.output, told)) << r.output;
    EXPECT_TRUE(Contains(r.output, "INPUT ASPECT RASTER:, avoids it)")) << r.output;
    EXPECT_TRUE(Contains(ReadText(job.dir / "out.log"), told));
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, ProgramRun, ::testing::Bool(), grid_test::StorageName);

// Limits that move no weight are valid: a negative duration leaves every
// start cell with its own weight, a negative distance leaves every cell at 0.
// A length scale wider than the DEM is shrunk to it by the surface metrics.
TEST(Program, LimitsThatMoveNoWeight) {
  struct Case {
    std::string limits;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"DURATION: -2\nCONDUCTIVITY: 1\n", {1, 1, 1, 1, 1}},
      {"MAX DISTANCE: -5\n", {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Job job;
    WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
    WriteRaster(job.dir / "grad_fix", Filled(5, 1, 1.0f));
    const RunResult r = job.Run(std::string(Job::kHead) +
                                "INPUT ASPECT RASTER: ang_fix\nINPUT GRADIENT RASTER: grad_fix\n" +
                                c.limits + "OUTPUT RASTER: out\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Row(ReadRaster(job.dir / "out"), 1), c.expected) << c.limits;
  }
  Job wide(7, 7);
  const RunResult r = wide.Run(std::string(Job::kHead) +
                               "LENGTH SCALE: 1e30\nMAX DISTANCE: 5\nOUTPUT RASTER: out\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Long reaches on a plane draining half east and half south-east: every
// start cell's paths split at every step, so the cells far down receive
// many tiny arrivals on top of large totals. The output must agree with an
// 8-byte sum of the same traces (weights and travel in 4-byte reals, in each
// path's order), worked out here by walking every path of every start cell.
struct PlaneSum {
  int32_t ncols, nrows;
  bool byTime;
  float limit, dtEast, dtSouthEast, shareEast, shareSouthEast;
  std::vector<double> totals;
  void Walk(int32_t col, int32_t row, float w, float t) {
    for (const bool east : {false, true}) {  // south-east is direction 4, east 5
      const int32_t c = col + 1, r = row + (east ? 0 : 1);
      const float dt = east ? dtEast : dtSouthEast;
      const float s = east ? shareEast : shareSouthEast;
      const float arrival = t + dt;
      float w2 = s * w;
      bool full = arrival <= limit;
      if (!full) {
        if (!byTime || !(t < limit)) continue;
        w2 = s * w * (limit - t) / dt;
      }
      if (c > ncols || r > nrows || w2 == 0.0f) continue;
      totals[static_cast<size_t>(r - 1) * ncols + (c - 1)] += w2;
      if (full) Walk(c, r, w2, arrival);
    }
  }
};

TEST(Program, LongReachesAgreeWithAnEightByteSumOfTheSameTraces) {
  constexpr int32_t kCols = 45, kRows = 4;
  const float aspect = static_cast<float>(5 * std::numbers::pi / 8);
  struct Case {
    const char* limits;
    bool byTime;
    float limit;
  };
  const Case cases[] = {
      {"MAX DISTANCE: 305\n", false, 305.0f},
      {"DURATION: 96\nCONDUCTIVITY: 2\n", true, 96.0f},
      {"DURATION: 290\nCONDUCTIVITY: 2\n", true, 290.0f},
  };
  // Gradient 1 and conductivity 2: about 1 m an hour.
  const float theta = std::atan(1.0f);
  const float speed = std::sin(theta) * 2.0f * std::cos(theta);
  const float diagonal = 10.0f * 1.4142135f;
  for (const Case& c : cases) {
    Job job(kCols, kRows);
    WriteRaster(job.dir / "ang_fix", Filled(kCols, kRows, aspect));
    WriteRaster(job.dir / "grad_fix", Filled(kCols, kRows, 1.0f));
    const RunResult r = job.Run(std::string(Job::kHead) +
                                "INPUT ASPECT RASTER: ang_fix\nINPUT GRADIENT RASTER: grad_fix\n" +
                                c.limits + "OUTPUT RASTER: out\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(Contains(r.output, "Flow loops")) << r.output;
    PlaneSum sum{kCols,
                 kRows,
                 c.byTime,
                 c.limit,
                 c.byTime ? 10.0f / speed : 10.0f,
                 c.byTime ? diagonal / speed : diagonal,
                 DinfShare(aspect, 5),
                 DinfShare(aspect, 4),
                 std::vector<double>(kCols * kRows, 0.0)};
    for (int32_t row = 1; row <= kRows; ++row) {
      for (int32_t col = 1; col <= kCols; ++col) {
        if (c.byTime) sum.totals[static_cast<size_t>(row - 1) * kCols + (col - 1)] += 1.0;
        sum.Walk(col, row, 1.0f, 0.0f);
      }
    }
    const Raster out = ReadRaster(job.dir / "out");
    double largest = 0.0;
    for (int32_t row = 1; row <= kRows; ++row) {
      for (int32_t col = 1; col <= kCols; ++col) {
        const double expected = sum.totals[static_cast<size_t>(row - 1) * kCols + (col - 1)];
        largest = std::max(largest, expected);
        EXPECT_NEAR(out.at(col, row), expected, 1e-6 * std::max(1.0, expected))
            << c.limits << "column " << col << ", row " << row;
      }
    }
    EXPECT_GT(largest, 6.0) << c.limits;  // long reaches indeed
  }
}

// A keyword the program does not know is warned about on the console and in
// the log, and the run goes on; a byte-order mark before the first keyword
// is not part of it.
TEST(Program, UnknownKeywordsAreWarnedAboutAndByteOrderMarkSkipped) {
  Job job;
  WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
  const RunResult r = job.Run("\xEF\xBB\xBF" + std::string(Job::kHead) +
                              "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 25\n"
                              "DURATON: 5\nOUTPUT RASTER: out\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, "\n Unknown keyword ignored: DURATON\n")) << r.output;
  EXPECT_TRUE(Contains(ReadText(job.dir / "out.log"), "Unknown keyword ignored: DURATON"));
  EXPECT_FALSE(Contains(r.output, "Unknown keyword ignored: \xEF")) << r.output;
}

// ---- finding the input file --------------------------------------------------

TEST(Program, InputFileFromPromptDefaultAndTestList) {
  Job job;
  WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
  const std::string input = std::string(Job::kHead) +
                            "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 15\nOUTPUT RASTER: out\n";
  WriteText(job.dir / "run.txt", input);
  WriteText(job.dir / "stormreach_input.txt", input);

  struct Case {
    std::string arguments, console, expectedLine;
    bool prompted;
  };
  const Case cases[] = {
      {"", "run.txt\n", "Input file: run.txt", true},             // typed at the prompt
      {"x", "", "Input file: stormreach_input.txt", false},        // one character: the default file
      {"", "  test\n", "Input file: run.txt", true},              // the test list names the file
      {std::string(257, 'a'), "run.txt\n", "Input file: run.txt", true},  // too long to take
  };
  WriteText(job.dir / "stormreach_testlist.txt", "run.txt\nignored.txt\n");
  for (const Case& c : cases) {
    const RunResult r = RunProgramIn(job.dir.path(), c.arguments, c.console);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, c.expectedLine)) << r.output;
    EXPECT_EQ(Contains(r.output, "Input file (full path): "), c.prompted);
    EXPECT_EQ(Row(ReadRaster(job.dir / "out"), 1), (std::vector<float>{0, 1, 1, 1, 1}));
  }
}

// ---- refusals --------------------------------------------------------------

struct Refusal {
  const char* name;
  std::string input;             // the input file after the DEM and scratch lines
  std::vector<std::string> messages;  // in this order
  std::vector<std::string> absent = {};  // lines the refusal must not write
};

TEST(Program, RefusalsStopWithTheirMessagesAndStatusOne) {
  const std::string aspect = "INPUT ASPECT RASTER: ang_fix\n";
  const std::string out = "OUTPUT RASTER: out\n";
  const Refusal cases[] = {
      {"missing DEM file", "DEM: nothere\nMAX DISTANCE: 5\n" + out,
       {"Error finding DEM", "Error reading input file", "PROGRAM ABORTED"}},
      {"both limits, distance second", "DURATION: 1\nMAX DISTANCE: 5\n" + out,
       {"Cannot have both MAX DISTANCE and DURATION + CONDUCTIVITY", "Error reading input file"}},
      {"both limits, distance first", "MAX DISTANCE: 5\nCONDUCTIVITY: 1\n" + out,
       {"Cannot have both DURATION + CONDUCTIVITY and MAX DISTANCE", "Error reading input file"}},
      // Values read but not usable are refused by what is wrong with them.
      {"negative conductivity", "CONDUCTIVITY: -1\nDURATION: 1\n" + out,
       {"CONDUCTIVITY -1 is negative: a conductivity is 0 or more metres per hour",
        "Error reading input file"},
       {"Error reading CONDUCTIVITY"}},
      {"distance beyond 4-byte reals", aspect + "MAX DISTANCE: 1e40\n" + out,
       {"MAX DISTANCE 1e40 is beyond the largest 4-byte real, 3.40282347e+38",
        "Error reading input file"},
       {"Error reading MAX DISTANCE"}},
      {"duration beyond 4-byte reals, negative", aspect + "DURATION: -4E39\nCONDUCTIVITY: 1\n" + out,
       {"DURATION -4E39 is beyond the largest 4-byte real", "Error reading input file"},
       {"Error reading DURATION"}},
      {"duration not a number", "DURATION: soon\nCONDUCTIVITY: 1\n" + out,
       {"Error reading DURATION", "Error reading input file"}},
      {"distance not finite", "MAX DISTANCE: Infinity\n" + out,
       {"Error reading MAX DISTANCE", "Error reading input file"}},
      {"distance without argument", "MAX DISTANCE:\n" + out,
       {"Error reading MAX DISTANCE", "Error reading input file"}},
      {"length scale not a number", "LENGTH SCALE: ten\nMAX DISTANCE: 5\n" + out,
       {"Error reading LENGTH SCALE", "Error reading input file"}},
      {"length scale not finite", "LENGTH SCALE: Infinity\nMAX DISTANCE: 5\n" + out,
       {"Error reading LENGTH SCALE", "Error reading input file"}},
      {"length scale beyond 4-byte reals", "LENGTH SCALE: 1e300\nMAX DISTANCE: 5\n" + out,
       {"LENGTH SCALE 1e300 is beyond the largest 4-byte real, 3.40282347e+38",
        "Error reading input file"},
       {"Error reading LENGTH SCALE"}},
      {"missing input aspect", "INPUT ASPECT RASTER: nothere.flt\nMAX DISTANCE: 5\n" + out,
       {"FILE: nothere", "Cannot find INPUT ASPECT RASTER", "Error reading input file"}},
      {"output keyword without argument", aspect + "MAX DISTANCE: 5\nOUTPUT RASTER:\n",
       {"Error reading OUTPUT RASTER", "Error reading input file"}},
      // Names the extension rule leaves as a folder: the output would be the
      // hidden files ".flt" and ".hdr" in it.
      {"output name a folder", aspect + "MAX DISTANCE: 5\nOUTPUT RASTER: scratch/\n",
       {"Error reading OUTPUT RASTER\n Not a file name (empty, a folder or holding a NUL byte): scratch/\n",
        "Error reading input file"}},
      {"output name a folder once its extension goes",
       aspect + "MAX DISTANCE: 5\nOUTPUT RASTER: scratch/..flt\n",
       {"Error reading OUTPUT RASTER\n Not a file name (empty, a folder or holding a NUL byte): scratch/..flt\n",
        "Error reading input file"}},
      // A NUL byte would cut the name there for the system: "out" would be
      // written, a file no check was asked about.
      {"output name holding a NUL byte",
       aspect + "MAX DISTANCE: 5\nOUTPUT RASTER: out" + std::string(1, '\0') + "x\n",
       {"Error reading OUTPUT RASTER\n Not a file name (empty, a folder or holding a NUL byte): out",
        "Error reading input file"}},
      {"scratch keyword without argument", aspect + "MAX DISTANCE: 5\nSCRATCH DIRECTORY:\n" + out,
       {"Error reading SCRATCH DIRECTORY", "Error reading input file"}},
      {"unreadable elevations and gradient",
       "DEM: broken\nINPUT GRADIENT RASTER: broken\nDURATION: 1\nCONDUCTIVITY: 1\n" + aspect + out,
       {"Error reading DEM", "Reading Gradient raster\n   broken\n",
        "FILE: broken\n Error reading Gradient raster", "Error reading input rasters",
        "PROGRAM ABORTED"}},
      {"no output raster", aspect + "MAX DISTANCE: 5\n", {"Output raster not specified"}},
      {"no mode", aspect + out,
       {"ByTime or ByDistance not specified", "Error reading input rasters"}},
      {"mode keyword in other letter case", aspect + "Max Distance: 5\n" + out,
       {"ByTime or ByDistance not specified", "Error reading input rasters"}},
      {"no length scale for a computed aspect", "MAX DISTANCE: 5\n" + out,
       {"LENGTH SCALE not given: the run computes its gradient, aspect or contour length at "
        "the length scale, in metres",
        "PROGRAM ABORTED"}},
      {"length scale 0 for a computed aspect", "LENGTH SCALE: 0\nMAX DISTANCE: 5\n" + out,
       {"LENGTH SCALE 0 is not above 0: the run computes its gradient, aspect or contour length "
        "at the length scale, in metres",
        "PROGRAM ABORTED"},
       {"Error reading LENGTH SCALE"}},
      {"negative length scale for a computed gradient",
       aspect + "LENGTH SCALE: -20\nDURATION: 1\nCONDUCTIVITY: 1\n" + out,
       {"LENGTH SCALE -20 is not above 0", "PROGRAM ABORTED"}, {"Creating"}},
      {"aspect of another size", "INPUT ASPECT RASTER: small\nMAX DISTANCE: 5\n" + out,
       {"Reading Aspect raster", "Error reading Aspect raster", "Error reading input rasters"}},
      {"bcon of another size", aspect + "INPUT BCON RASTER: small\nSPECIFIC:\nMAX DISTANCE: 5\n" + out,
       {"Reading Bcon raster", "Error reading Bcon raster", "PROGRAM ABORTED"},
       {"FILE: small"}},
      {"cells not square for a computed aspect",
       "DEM: skew\nLENGTH SCALE: 10\nMAX DISTANCE: 5\n" + out,
       {"FILE: skew", "Gradient and aspect need square DEM cells", "PROGRAM ABORTED"}},
      {"output over the DEM", aspect + "MAX DISTANCE: 5\nOUTPUT RASTER: elev_fix.flt\n",
       {"FILE: elev_fix\n The output raster would overwrite the DEM\n"
        " Same file: elev_fix.flt and elev_fix.flt\n",
        "PROGRAM ABORTED"}},
      {"output over an input raster", aspect + "MAX DISTANCE: 5\nOUTPUT RASTER: ./ang_fix\n",
       {"The output raster would overwrite the input aspect raster\n"
        " Same file: ./ang_fix.flt and ang_fix.flt\n"}},
      {"output over a hard link of an input raster",
       aspect + "MAX DISTANCE: 5\nOUTPUT RASTER: linked\n",
       {"The output raster would overwrite the input aspect raster\n"
        " Same file: linked.flt and ang_fix.flt\n"}},
      // The first 256 characters name "ang_fix" followed by blanks: a cut
      // value would run on another raster than the one named.
      {"input name longer than an argument may be",
       "INPUT ASPECT RASTER: ang_fix" + std::string(250, ' ') + "x\nMAX DISTANCE: 5\n" + out,
       {"Value of INPUT ASPECT RASTER longer than 256 characters", "Error reading input file"},
       {"Reading Aspect raster"}},
      {"output name longer than an argument may be",
       aspect + "MAX DISTANCE: 5\nOUTPUT RASTER: " + std::string(297, 'o') + "\n",
       {"Value of OUTPUT RASTER longer than 256 characters", "Error reading input file"}},
      // The line is cut at 4096 characters inside the blanks before the
      // name: the value left is empty and the default name must not be used.
      {"output name beyond the line limit",
       aspect + "MAX DISTANCE: 5\nOUTPUT RASTER:" + std::string(4090, ' ') + "out\n",
       {"Value of OUTPUT RASTER cut with its line at 4096 characters", "Error reading input file"},
       {"Accumulating"}},
      {"output folder missing", aspect + "MAX DISTANCE: 5\nOUTPUT RASTER: missing/out\n",
       {"FILE: missing/out\n Error writing output raster\n Folder missing does not exist\n",
        "PROGRAM ABORTED"},
       {"Accumulating"}},
      // A time limit needs both its values: one missing would run as 0, and
      // the run would look like any other.
      {"duration without conductivity", aspect + "DURATION: 4\n" + out,
       {"CONDUCTIVITY not given: a time limit takes both DURATION and CONDUCTIVITY",
        "Error reading input file"},
       {"Scratch directory"}},
      {"conductivity with a misspelt duration", aspect + "CONDUCTIVITY: 10\nDURATON: 4\n" + out,
       {"DURATION not given: a time limit takes both DURATION and CONDUCTIVITY",
        "Unknown keyword ignored: DURATON", "Error reading input file"},
       {"Scratch directory"}},
      // A keyword without its colon is refused, naming the line and how to
      // write it: ignored, the run would go on without the setting.
      {"conductivity without its colon", aspect + "DURATION: 4\nCONDUCTIVITY 10\n" + out,
       {"Keyword without its colon: CONDUCTIVITY 10\n Write it as CONDUCTIVITY: 10\n",
        "CONDUCTIVITY not given", "Error reading input file"}},
      // "=", ";", blanks or a tab in the colon's place: the hint drops them.
      {"distance with a semicolon", aspect + "MAX DISTANCE;100\n" + out,
       {"Keyword without its colon: MAX DISTANCE;100\n Write it as MAX DISTANCE: 100\n",
        "Error reading input file"},
       {"Unknown keyword"}},
      {"distance with an equals sign", aspect + "MAX DISTANCE=100\n" + out,
       {"Keyword without its colon: MAX DISTANCE=100\n Write it as MAX DISTANCE: 100\n",
        "Error reading input file"}},
      {"distance with an equals sign between blanks", aspect + "MAX DISTANCE = 100\n" + out,
       {"Write it as MAX DISTANCE: 100\n", "Error reading input file"}},
      {"distance with a tab", aspect + "MAX DISTANCE\t100\n" + out,
       {"Write it as MAX DISTANCE: 100\n", "Error reading input file"}},
      {"output raster with a semicolon", aspect + "MAX DISTANCE: 5\nOUTPUT RASTER ; out\n",
       {"Write it as OUTPUT RASTER: out\n", "Error reading input file"}},
      {"specific without its colon", aspect + "MAX DISTANCE: 5\nSPECIFIC\n" + out,
       {"Keyword without its colon: SPECIFIC\n Write it as SPECIFIC:\n",
        "Error reading input file"},
       {"Unknown keyword", "Accumulating"}},
      // A second number where one is taken: a decimal comma, or two values.
      {"decimal comma", aspect + "DURATION: 4,8\nCONDUCTIVITY: 1\n" + out,
       {"Error reading DURATION\n One number expected, found 4 followed by 8 (decimals are "
        "written with a point)\n",
        "Error reading input file"},
       {"Scratch directory"}},
      {"decimal comma in the conductivity", aspect + "DURATION: 4\nCONDUCTIVITY: 0,5\n" + out,
       {"Error reading CONDUCTIVITY\n One number expected, found 0 followed by 5",
        "Error reading input file"}},
      {"two numbers for the distance", aspect + "MAX DISTANCE: metres = 5 6\n" + out,
       {"Error reading MAX DISTANCE\n One number expected, found 5 followed by 6",
        "Error reading input file"}},
      {"two numbers for the length scale", "LENGTH SCALE: 20 30\nMAX DISTANCE: 5\n" + out,
       {"Error reading LENGTH SCALE\n One number expected, found 20 followed by 30",
        "Error reading input file"}},
      // A header that does not place the DEM: every output would land at -9999.
      {"DEM header without a corner", "DEM: nocorner\n" + aspect + "MAX DISTANCE: 5\n" + out,
       {"No lower-left corner (XLLCORNER, XMIN or XLLCENTER) in nocorner.hdr", "Error finding DEM",
        "Error reading input file"}},
  };
  for (const Refusal& c : cases) {
    Job job;
    WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
    WriteRaster(job.dir / "small", Filled(4, 1, 1.0f));
    WriteRaster(job.dir / "broken", Filled(5, 1, 100.0f));
    WriteText(job.dir / "broken.flt", "");  // a header without its cells
    WriteRaster(job.dir / "skew", Filled(5, 1, 100.0f));
    WriteText(job.dir / "skew.hdr",
              "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\nXCELLSIZE 10\nYCELLSIZE 5\n");
    WriteRaster(job.dir / "nocorner", Filled(5, 1, 100.0f));
    WriteText(job.dir / "nocorner.hdr", "ncols 5\nnrows 1\ncellsize 10\nNODATA_value -9999\n");
    std::filesystem::create_hard_link(job.dir / "ang_fix.flt", job.dir / "linked.flt");
    const RunResult r = job.Run(std::string(Job::kHead) + c.input);
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.output;
    // The program's own reports are their text alone, without a source line.
    EXPECT_FALSE(Contains(r.output, "in Stormreach")) << c.name << "\n" << r.output;
    size_t at = 0;
    for (const std::string& message : c.messages) {
      const size_t found = r.output.find(message, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": " << message << "\n" << r.output;
      if (found != std::string::npos) at = found;
    }
    for (const std::string& line : c.absent) {
      EXPECT_FALSE(Contains(r.output, line)) << c.name << ": " << line << "\n" << r.output;
    }
    EXPECT_FALSE(Exists(job.dir / "out.flt")) << c.name;
    EXPECT_FALSE(Exists(job.dir / "out.log")) << c.name;
    EXPECT_EQ(ReadRaster(job.dir / "ang_fix").values.size(), 5u) << c.name;
    EXPECT_EQ(ReadRaster(job.dir / "elev_fix").values.size(), 5u) << c.name;
  }
}

// An aspect above a full turn is refused as one in degrees (gdaldem writes
// degrees): the run names how many cells, the first of them, and the unit.
// Rounding, NaN, nodata and cells without a direction are not looked at,
// and such a run goes on.
TEST(Program, AspectAboveAFullTurnIsRefused) {
  const float turn = static_cast<float>(2.0 * std::numbers::pi);
  struct Case {
    const char* name;
    std::vector<float> values;  // 5 x 2, row 1 first
    std::string refusal;  // empty: the run goes on
  };
  const Case cases[] = {
      {"degrees", {1, 2, 3, -9999, 0.5f, -9999, 90, 180, 359.5f, 6.3f},
       "Aspect raster values above 2 pi at 4 of 10 cells, the first at column 2, row 2: 90\n"},
      {"infinity", {1, 1, 1, 1, 1, 1, 1, 1, 1, std::numeric_limits<float>::infinity()},
       "Aspect raster values above 2 pi at 1 of 10 cells, the first at column 5, row 2: inf\n"},
      {"a full turn as rounded, NaN, nodata and no direction",
       {turn, std::nextafter(turn, 10.0f), std::nanf(""), -9999, -1, 0, 1, 2, 3, 4}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job(5, 2);
    Raster aspect = Filled(5, 2, 0.0f);
    aspect.values = c.values;
    WriteRaster(job.dir / "ang_deg", aspect);
    const RunResult r = job.Run(std::string(Job::kHead) +
                                "INPUT ASPECT RASTER: ang_deg\nMAX DISTANCE: 25\nOUTPUT RASTER: out\n");
    if (c.refusal.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_TRUE(Exists(job.dir / "out.flt"));
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Contains(r.output, "Reading Aspect raster\n   ang_deg\n FILE: ang_deg\n " + c.refusal +
                                       " Aspects are radians clockwise from north: see \"Aspect from "
                                       "gdaldem\" in the README for a gdaldem aspect, which is in degrees\n"
                                       " Error reading input rasters\n"))
        << r.output;
    EXPECT_FALSE(Contains(r.output, "Error reading Aspect raster")) << r.output;
    EXPECT_FALSE(Exists(job.dir / "out.flt"));
  }
}

// The README's command that turns a gdaldem aspect (degrees, -9999 on flats)
// into one a run takes, as written there (only its input is gdaldem's EHdr
// output instead of a GeoTIFF): radians of the same directions, the flats
// still without one, and a run that takes the result.
TEST(Program, TheReadmesCommandTurnsAGdaldemAspectIntoOneTheRunTakes) {
  if (std::system("command -v gdaldem >/dev/null 2>&1 && command -v gdal_translate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GDAL's tools are not installed";
  }
  const std::string readme = ReadText(std::string(STORMREACH_SOURCE_DIR) + "/README.md");
  const size_t from = readme.find("    gdal_translate -q -of VRT -ot Float32 -scale");
  ASSERT_NE(from, std::string::npos);
  std::string command = readme.substr(from, readme.find("\n\n", from) - from);
  command.replace(command.find("aspect_deg.tif"), 14, "aspect_deg.flt");

  Job job(12, 9);
  Raster dem = Filled(12, 9, 0.0f);
  for (int32_t row = 1; row <= 9; ++row) {
    for (int32_t col = 1; col <= 12; ++col) {
      const bool flat = col >= 4 && col <= 6 && row >= 4 && row <= 6;
      dem.values[(row - 1) * 12 + col - 1] =
          flat ? 150.0f : 200.0f - 3.0f * col - 1.5f * row + 4.0f * std::sin(col * 0.7f) * std::cos(row * 0.5f);
    }
  }
  WriteRaster(job.dir / "elev_fix", dem);
  const std::string inFolder = "cd '" + job.dir.path() + "' && ";
  ASSERT_EQ(std::system((inFolder + "gdaldem aspect -q -compute_edges -of EHdr elev_fix.flt aspect_deg.flt").c_str()), 0);
  ASSERT_EQ(std::system((inFolder + command).c_str()), 0) << command;

  const Raster degrees = ReadRaster(job.dir / "aspect_deg");
  const Raster radians = ReadRaster(job.dir / "aspect_mydem");
  ASSERT_EQ(radians.values.size(), degrees.values.size());
  EXPECT_EQ(radians.at(5, 5), -9999.0f) << "the flat's centre";
  for (size_t i = 0; i < degrees.values.size(); ++i) {
    const float d = degrees.values[i];
    const float expected = d == -9999.0f ? d : static_cast<float>(d * std::numbers::pi / 180.0);
    EXPECT_NEAR(radians.values[i], expected, 1.0e-5f) << "cell " << i;  // GDAL scales in 4 bytes
  }
  const RunResult r = job.Run(std::string(Job::kHead) +
                              "INPUT ASPECT RASTER: aspect_mydem\nMAX DISTANCE: 50\nOUTPUT RASTER: out\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Runs that go on but say what they take otherwise, on the console and in
// the log: a nodata line the header reader does not take (its cells are
// routed as terrain), and cells that look like degrees (taken as metres).
TEST(Program, WarningsNameWhatTheRunTakesAsItIs) {
  const std::string place = "ncols 5\nnrows 1\nxllcorner 1000\nyllcorner 2000\n";
  const std::string recipe = "\n   See \"Bringing in a DEM\" in the README\n";
  struct Case {
    const char* name;
    std::string header;
    std::string prj;  // none when empty
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"GDAL's nodata line", place + "cellsize 10\nNODATA_value -32768\n", "",
       {" Warning: the DEM's header line NODATA_value -32768 is not read: only -9999 (or a "
        "NODATA_VALUE, NODATA or nodata line) marks cells without data\n"
        "   Cells holding -32768, taken as elevations: 2" + recipe}},
      {"GDAL's float nodata line", place + "cellsize 10\nnodata_VALUE -3.4028234663852886e+38\n",
       "",
       {"header line nodata_VALUE -3.4028234663852886e+38 is not read",
        "Cells holding -3.40282347e+38, taken as elevations: 0"}},
      {"nodata line read", place + "cellsize 10\nNODATA_VALUE -32768\n", "", {}},
      {"GDAL's nodata line at -9999", place + "cellsize 10\nNODATA_value -9999\n", "", {}},
      {"cells below a hundredth", place + "cellsize 0.0002777\n", "",
       {" Warning: the DEM's cells look like degrees: cell size 0.0002777, projection no .prj "
        "file\n   The cell size, LENGTH SCALE and MAX DISTANCE are taken as metres" + recipe}},
      {"geographic projection file", place + "cellsize 10\n",
       "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
       "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]\n",
       {" Warning: the DEM's cells look like degrees: cell size 10, projection GEOGCS \"WGS 84\" "
        "(geographic)\n"}},
      {"geographic projection in keyword form", place + "cellsize 0.5\n",
       "Projection    GEOGRAPHIC\nDatum         WGS84\nUnits         DD\n",
       {"cell size 0.5, projection Projection GEOGRAPHIC (geographic)"}},
      {"projected projection file", place + "cellsize 10\n",
       "PROJCS[\"WGS 84 / UTM zone 10N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"]],"
       "UNIT[\"metre\",1]]\n",
       {}},
  };
  for (const Case& c : cases) {
    Job job;
    Raster dem = Filled(5, 1, 100.0f);
    dem.values[1] = dem.values[3] = -32768.0f;
    WriteRaster(job.dir / "elev_fix", dem);
    WriteText(job.dir / "elev_fix.hdr", c.header);
    if (!c.prj.empty()) WriteText(job.dir / "elev_fix.prj", c.prj);
    WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
    const RunResult r = job.Run(std::string(Job::kHead) +
                                "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 25\nOUTPUT RASTER: out\n");
    ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
    const std::string log = ReadText(job.dir / "out.log");
    for (const std::string& message : c.messages) {
      EXPECT_TRUE(Contains(r.output, message)) << c.name << ": " << message << "\n" << r.output;
      EXPECT_TRUE(Contains(log, message.substr(0, message.find('\n')))) << c.name << "\n" << log;
    }
    if (c.messages.empty()) {
      EXPECT_FALSE(Contains(r.output, "Warning")) << c.name << r.output;
    }
  }
}

// A header that gives the centre of the lower-left cell (as ESRI ASCII grids
// may) places the run half a cell from it; and every digit of a length scale
// of 100 or more names the derived rasters, so two scales never share files.
TEST(Program, CentreOfTheCornerCellAndWholeLengthScales) {
  Job job(7, 7);
  Raster plane = Filled(7, 7, 0.0f);
  for (int32_t row = 1; row <= 7; ++row) {
    for (int32_t col = 1; col <= 7; ++col) plane.values[(row - 1) * 7 + col - 1] = 100.0f - 5.0f * col;
  }
  WriteRaster(job.dir / "elev_fix", plane);
  WriteText(job.dir / "elev_fix.hdr",
            "ncols 7\nnrows 7\nxllcenter 505\nyllcenter 1005\ncellsize 10\n");
  for (const char* scale : {"100", "250.7"}) {
    const RunResult r = job.Run(std::string(Job::kHead) + "LENGTH SCALE: " + scale +
                                "\nDURATION: 2\nCONDUCTIVITY: 3\nOUTPUT GRAD RASTER:\n"
                                "OUTPUT ASPECT RASTER:\nOUTPUT RASTER: out\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  for (const char* name : {"grad_100_fix", "aspect_100_fix", "grad_250_fix", "aspect_250_fix"}) {
    EXPECT_TRUE(Exists(job.dir / (std::string(name) + ".flt"))) << name;
    EXPECT_TRUE(Exists(job.dir / (std::string(name) + ".log"))) << name;
  }
  EXPECT_FALSE(Exists(job.dir / "grad_**_fix.flt"));
  const std::string header = ReadText(job.dir / "out.hdr");
  EXPECT_TRUE(Contains(header, "XLLCORNER 500.000000000\n")) << header;
  EXPECT_TRUE(Contains(header, "YLLCORNER 1000.000000000\n")) << header;
  EXPECT_TRUE(Contains(ReadText(job.dir / "grad_250_fix.hdr"), "XLLCORNER 500.000000000\n"));
}

TEST(Program, RefusalsBeforeTheInputFileIsRead) {
  struct Case {
    std::string arguments, console, message;
    const char* testList = nullptr;  // contents of the test-list file, when there is one
  };
  const Case cases[] = {
      {"x", "", "Cannot find input file"},
      {"test", "", "Cannot find test.txt file"},
      {"test", "", "Error reading test.txt file", ""},
      {"", "", "Cannot find input file"},  // nothing typed (end of input)
      {"nothere.txt", "", "FILE: nothere.txt\n Cannot find input file\n"},
      {"folder", "", "FILE: folder\n Cannot find input file\n"},
      {"", "folder\n", "FILE: folder\n Cannot find input file\n"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "folder");
    if (c.testList) WriteText(dir / "stormreach_testlist.txt", c.testList);
    const RunResult r = RunProgramIn(dir.path(), c.arguments, c.console);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Contains(r.output, c.message)) << r.output;
    EXPECT_FALSE(Contains(r.output, "Error finding DEM")) << r.output;
    EXPECT_TRUE(Contains(r.output, "PROGRAM ABORTED")) << r.output;
  }
}

TEST(Program, ScratchFolderThatCannotBeUsedIsFatal) {
  Job job;
  WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
  const RunResult r = job.Run(
      "DEM: elev_fix\nSCRATCH DIRECTORY: no/such/folder\nINPUT ASPECT RASTER: ang_fix\n"
      "MAX DISTANCE: 5\nOUTPUT RASTER: out\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.output, "Scratch directory: no/such/folder/\n")) << r.output;
  EXPECT_TRUE(Contains(r.output, "Error accessing scratch directory")) << r.output;
}

// An output folder that cannot take the output stops the run before the
// accumulation; the run's log stays in the scratch folder.
TEST(Program, UnwritableOutputFolderStopsBeforeAccumulating) {
  Job job;
  WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
  std::filesystem::create_directory(job.dir / "locked");
  std::filesystem::permissions(job.dir / "locked", std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_exec);
  // A folder closed to its owner is still open to root; /sys is not.
  const std::string folder = access((job.dir / "locked").c_str(), W_OK) == 0 ? "/sys" : "locked";
  const RunResult r = job.Run(std::string(Job::kHead) +
                              "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 5\n"
                              "OUTPUT RASTER: " + folder + "/out\n");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Contains(r.output, " Error writing output raster\n Folder " + folder +
                                     ": Permission denied\n"))
      << r.output;
  EXPECT_FALSE(Contains(r.output, "Accumulating"));
  const std::vector<std::string> scratch = job.ScratchFiles();
  ASSERT_EQ(scratch.size(), 1u);
  EXPECT_EQ(scratch[0].rfind("Stormreach_", 0), 0u);
  const std::string log = ReadText(job.dir / ("scratch/" + scratch[0]));
  EXPECT_TRUE(Contains(log, "Error writing output raster")) << log;
}

// A folder in the place of a file of the output raster stops the run before
// the accumulation, as a folder it cannot write does: the earlier output stays
// whole and the message names the file.
TEST(Program, FolderInThePlaceOfAnOutputFileStopsBeforeAccumulating) {
  for (const std::string blocked : {".flt", ".hdr"}) {
    Job job;
    WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
    WriteText(job.dir / "out.flt", "earlier body");
    WriteText(job.dir / "out.hdr", "earlier header");
    std::filesystem::remove(job.dir / ("out" + blocked));
    std::filesystem::create_directory(job.dir / ("out" + blocked));
    const RunResult r = job.Run(std::string(Job::kHead) +
                                "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 5\nOUTPUT RASTER: out\n");
    EXPECT_EQ(r.exitCode, 1) << blocked << r.output;
    EXPECT_TRUE(Contains(r.output, "out" + blocked + ": Is a directory\n")) << blocked << r.output;
    EXPECT_FALSE(Contains(r.output, "Accumulating")) << blocked;
    const std::string other = blocked == ".flt" ? ".hdr" : ".flt";
    EXPECT_EQ(ReadText(job.dir / ("out" + other)),
              other == ".flt" ? "earlier body" : "earlier header") << blocked;
  }
}

// A run's output carries the DEM's projection, or none: an earlier output's
// projection file (another projection) does not stay beside a rewritten
// raster, where the reader would attach it to the new grid.
TEST(Program, RewrittenOutputCarriesTheDemsProjectionOrNone) {
  for (const bool demProjection : {false, true}) {
    Job job;
    WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
    if (demProjection) WriteText(job.dir / "elev_fix.prj", "GEOGCS[\"WGS 84\"]\n");
    WriteText(job.dir / "out.prj", "PROJCS[\"UTM 10N\"]\n");
    const RunResult r = job.Run(std::string(Job::kHead) +
                                "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 5\nOUTPUT RASTER: out\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    if (demProjection) {
      EXPECT_EQ(ReadText(job.dir / "out.prj"), "GEOGCS[\"WGS 84\"]\n");
    } else {
      EXPECT_FALSE(Exists(job.dir / "out.prj"));
    }
    EXPECT_TRUE(Exists(job.dir / "out.flt"));
    EXPECT_TRUE(Exists(job.dir / "out.hdr"));
  }
}

// A DEM whose header declares a big-endian body (as GDAL writes one) runs as
// the same DEM written little-endian: its cells without data stay without
// data. Its one-line projection text of over 4096 characters reaches the
// output whole, and an output name with a dot three characters before its
// end but a folder separator after it ("./xt", "sub/../xt") is a name of its
// own, not a name with an extension to remove.
TEST(Program, BigEndianDemLongProjectionAndDottedOutputNames) {
  Job job;
  Raster dem = Filled(5, 1, 100.0f);
  dem.values = {130.0f, 120.0f, -9999.0f, 110.0f, 100.0f};
  WriteRaster(job.dir / "elev_fix", dem);
  WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
  std::filesystem::create_directory(job.dir / "sub");
  const std::string input = "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 5\n";
  RunResult r = job.Run(std::string(Job::kHead) + input + "OUTPUT RASTER: little\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Raster little = ReadRaster(job.dir / "little");

  std::string body = ReadText(job.dir / "elev_fix.flt");
  for (size_t at = 0; at < body.size(); at += 4) std::reverse(body.begin() + at, body.begin() + at + 4);
  WriteText(job.dir / "elev_fix.flt", body);
  WriteText(job.dir / "elev_fix.hdr",
            "ncols 5\nnrows 1\nxllcorner 1000.0\nyllcorner 2000.0\ncellsize 10\nNODATA_VALUE -9999\n"
            "BYTEORDER      M\n");
  std::string wkt = "GEOGCRS[\"WGS 84\",";
  while (wkt.size() < 5000) wkt += "USAGE[SCOPE[\"unknown\"],AREA[\"World\"]],";
  WriteText(job.dir / "elev_fix.prj", wkt + "ID[\"EPSG\",4979]]\n");
  for (const char* name : {"./xt", "sub/../yt"}) {
    SCOPED_TRACE(name);
    r = job.Run(std::string(Job::kHead) + input + "OUTPUT RASTER: " + name + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string written = job.dir / std::filesystem::path(name).filename().string();
    EXPECT_EQ(ReadRaster(written).values, little.values);
    EXPECT_EQ(ReadText(written + ".prj"), ReadText(job.dir / "elev_fix.prj"));
  }
  EXPECT_EQ(FilesIn(job.dir / "sub"), std::vector<std::string>{}) << "no hidden files in sub";
}

// Every file a run will write (the output raster with its log copy, each
// derived raster with its own) is checked before the first trace against
// every other and against every file the run reads (the DEM, the input
// rasters, the keyword file), under any spelling, and each is checked
// writable. A refusal names both files, or the file and the reason, exits 1
// and writes nothing: the inputs stay byte for byte. The DEM is named without
// a folder, so the rasters derived from it are named in "./".
TEST(Program, FilesTheRunWritesAreCheckedBeforeAnyWork) {
  const std::string derived = "LENGTH SCALE: 10\nDURATION: 1\nCONDUCTIVITY: 1\nSPECIFIC:\n";
  struct Case {
    std::string what;
    std::string keywordFile;  // the run's keyword file, in the job's folder
    std::string lines;        // after the DEM and scratch lines
    std::vector<std::string> messages;
    std::vector<std::string> folders = {};  // made in the place of a file first
    bool demProjection = false;
  };
  std::vector<Case> cases;
  const std::string gradOut = "OUTPUT GRAD RASTER:\n";
  for (const std::string spelling : {"grad_10_fix", "./grad_10_fix.flt", "sub/../grad_10_fix"}) {
    cases.push_back({"output over the gradient raster as " + spelling, "run.txt",
                     derived + gradOut + "OUTPUT RASTER: " + spelling + "\n",
                     {"The output raster would overwrite the gradient raster\n Same file: "}});
  }
  cases.push_back({"output over the aspect raster, absolute", "run.txt",
                   derived + "OUTPUT ASPECT RASTER:\nOUTPUT RASTER: <dir>/aspect_10_fix\n",
                   {"The output raster would overwrite the aspect raster\n"}});
  cases.push_back({"output over the bcon raster's log copy", "run.txt",
                   derived + "OUTPUT BCON RASTER:\nOUTPUT RASTER: bcon_10_fix.log\n",
                   {"The output raster would overwrite the bcon raster\n"}});
  for (const std::string extension : {".hdr", ".prj", ".flt"}) {
    cases.push_back({"keyword file kwo" + extension, "kwo" + extension,
                     "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 5\nOUTPUT RASTER: kwo\n",
                     {"FILE: kwo\n The output raster would overwrite the keyword file\n Same file: kwo" +
                      extension + " and kwo" + extension + "\n"}});
  }
  cases.push_back({"keyword file kwo.log", "kwo.log",
                   "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 5\nOUTPUT RASTER: ./kwo\n",
                   {"FILE: ./kwo.log\n The log copy of the output raster would overwrite the keyword file\n"}});
  cases.push_back({"keyword file beside a derived raster", "grad_10_fix.log", derived + gradOut + "OUTPUT RASTER: out\n",
                   {"The log copy of the gradient raster would overwrite the keyword file\n"}});
  const std::string aspectRun = "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 5\nOUTPUT RASTER: out\n";
  cases.push_back({"log copy a folder", "run.txt", aspectRun,
                   {"FILE: out.log\n Error writing output raster\n File out.log: Is a directory\n"}, {"out.log"}});
  cases.push_back({"projection a folder, with a projection to write", "run.txt", aspectRun,
                   {"FILE: out\n Error writing output raster\n File out.prj: Is a directory\n"}, {"out.prj"}, true});
  cases.push_back({"derived raster a folder", "run.txt", derived + "OUTPUT ASPECT RASTER:\nOUTPUT RASTER: out\n",
                   {"FILE: ./aspect_10_fix\n Error writing aspect raster\n File ./aspect_10_fix.flt: Is a directory\n"},
                   {"aspect_10_fix.flt"}});
  cases.push_back({"derived raster's log copy a folder", "run.txt", derived + gradOut + "OUTPUT RASTER: out\n",
                   {"Error writing gradient raster\n File ./grad_10_fix.log: Is a directory\n"}, {"grad_10_fix.log"}});
  cases.push_back({"bcon log copy a folder", "run.txt", derived + "OUTPUT BCON RASTER:\nOUTPUT RASTER: out\n",
                   {"FILE: ./bcon_10_fix\n Error writing bcon\n File ./bcon_10_fix: Is a directory\n"}, {"bcon_10_fix"}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job(7, 7);
    std::filesystem::create_directory(job.dir / "sub");
    WriteRaster(job.dir / "ang_fix", Filled(7, 7, kEast));
    if (c.demProjection) WriteText(job.dir / "elev_fix.prj", "GEOGCS[\"WGS 84\"]\n");
    for (const std::string& folder : c.folders) std::filesystem::create_directory(job.dir / folder);
    std::string lines = std::string(Job::kHead) + c.lines;
    if (const size_t at = lines.find("<dir>"); at != std::string::npos) lines.replace(at, 5, job.dir.path());
    WriteText(job.dir / c.keywordFile, lines);
    std::map<std::string, std::string> before;
    for (const std::string& name : FilesIn(job.dir.path())) {
      if (!std::filesystem::is_directory(job.dir / name)) before[name] = ReadText(job.dir / name);
    }
    const RunResult r = RunProgramIn(job.dir.path(), c.keywordFile);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    for (const std::string& message : c.messages) EXPECT_TRUE(Contains(r.output, message)) << message << r.output;
    EXPECT_TRUE(Contains(r.output, "PROGRAM ABORTED")) << r.output;
    EXPECT_FALSE(Contains(r.output, "Creating")) << r.output;
    std::map<std::string, std::string> after;
    for (const std::string& name : FilesIn(job.dir.path())) {
      if (!std::filesystem::is_directory(job.dir / name)) after[name] = ReadText(job.dir / name);
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(job.ScratchFiles().size(), 1u);  // the run's log, which tells why
  }
}

// Another letter case is another file on Linux: such a run goes on.
TEST(Program, AnotherLetterCaseIsAnotherFile) {
  Job job(7, 7);
  const RunResult r = job.Run(std::string(Job::kHead) +
                              "LENGTH SCALE: 10\nDURATION: 1\nCONDUCTIVITY: 1\nOUTPUT GRAD RASTER:\n"
                              "OUTPUT RASTER: Grad_10_fix\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Exists(job.dir / "grad_10_fix.flt"));
  EXPECT_TRUE(Exists(job.dir / "Grad_10_fix.flt"));
  EXPECT_NE(ReadText(job.dir / "grad_10_fix.flt"), ReadText(job.dir / "Grad_10_fix.flt"));
}

// Runs started within the same second keep separate scratch logs.
TEST(Program, ConcurrentRunsDoNotShareAScratchLog) {
  Job job;
  WriteRaster(job.dir / "ang_fix", Filled(5, 1, kEast));
  WriteText(job.dir / "run.txt", std::string(Job::kHead) +
                                     "INPUT ASPECT RASTER: ang_fix\nMAX DISTANCE: 5\n"
                                     "OUTPUT RASTER: missing/out\n");
  const std::string command = "cd '" + job.dir.path() + "' && for i in 1 2 3; do '" +
                              STORMREACH_BINARY "' run.txt > /dev/null 2>&1 & done; wait";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(job.ScratchFiles().size(), 3u);
}

struct StopThrown {};

// A caller outlives a fatal stop through a stop hook that throws. Whether the
// run stops before any grid exists or after the DEM was read, the caller's
// process then ends normally: its exit releases nothing the unwound run left.
TEST(ProgramInProcess, ACallerOutlivesAFatalStopThroughAThrowingHook) {
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"stopped before any grid", "DEM: nothere\nMAX DISTANCE: 5\nOUTPUT RASTER: out\n"},
      {"stopped with the DEM read",
       "INPUT ASPECT RASTER: small\nMAX DISTANCE: 5\nOUTPUT RASTER: out\n"},
  };
  for (const Case& c : cases) {
    Job job;
    WriteRaster(job.dir / "small", Filled(4, 1, 1.0f));
    WriteText(job.dir / "run.txt", std::string(Job::kHead) + c.input);
    EXPECT_EXIT(
        {
          if (chdir(job.dir.path().c_str()) != 0) std::exit(3);
          SetStopHook([] { throw StopThrown{}; });
          std::istringstream console;
          bool stopped = false;
          try {
            RunProgram(std::string("run.txt"), console);
          } catch (const StopThrown&) {
            stopped = true;
          }
          std::exit(stopped ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

}  // namespace
}  // namespace stormreach
