// libFuzzer target of the whole stormreach program: the bytes are the run's
// keyword input file, and the program's own entry runs it end to end (input
// stage, raster preparation, traces, outputs and logs) in a scratch folder
// holding a tiny DEM and a few rasters the keywords may name, with the grids
// in memory or in scratch files. Any file must end in an exit status or in
// one of the run's deliberate fatal stops; never in a crash, a leak, an
// overflow, a hang or an allocation sized by a number from the file.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "app/run.h"
#include "foundation/messages.h"
#include "foundation/process.h"
#include "foundation/scratch.h"
#include "grid/grid.h"
#include "keyword_fuzz_support.h"

namespace {

using keyword_fuzz::WriteText;

constexpr const char* kInputFile = "input.txt";
constexpr int32_t kSize = 8;  // columns and rows of every raster here

// Writes name.flt and name.hdr: kSize x kSize cells of 10 m, row 1 north.
void WriteRaster(const std::string& name, const std::function<float(int32_t, int32_t)>& value) {
  std::vector<float> cells;
  for (int32_t row = 1; row <= kSize; ++row) {
    for (int32_t col = 1; col <= kSize; ++col) cells.push_back(value(col, row));
  }
  keyword_fuzz::WriteBytes(name + ".flt", reinterpret_cast<const uint8_t*>(cells.data()),
                           cells.size() * sizeof(float));
  WriteText(name + ".hdr", "ncols 8\nnrows 8\nxllcorner 1000\nyllcorner 2000\ncellsize 10\n"
                           "NODATA_value -9999\nbyteorder LSBFIRST\n");
}

// The tiny DEM and the rasters a file may name as inputs, named as the run
// derives its own (length scale 20), so that a run may also meet its output
// names taken by inputs. The work of a trace grows exponentially with its
// reach only along paths that come back; here none does, whatever raster a
// file takes for the aspects: the DEM falls east and a little north (its own
// aspects send flow east), the aspect raster sends it east, the gradients
// read as aspects send it north, and the DEM's elevations and the contour
// widths, read as aspects, lie beyond every direction's window and send it
// nowhere. Every path thus leaves the DEM within its width, and a huge
// DURATION or MAX DISTANCE costs no more than the DEM holds. (At a length
// scale below half a cell two corner cells' own aspects send half their
// weight to each other: a path round them fades to 0 within a few dozen
// turns, where it ends.)
void MakeFixture() {
  WriteRaster("elev_hill", [](int32_t c, int32_t r) {
    return 130.0f - 3.0f * static_cast<float>(c) - 0.1f * static_cast<float>(c * c) +
           0.5f * static_cast<float>(r);
  });
  WriteRaster("grad_20_hill", [](int32_t c, int32_t r) {
    return 0.3f + 0.02f * static_cast<float>(c) - 0.01f * static_cast<float>(r);
  });
  WriteRaster("aspect_20_hill", [](int32_t c, int32_t r) {
    if (c == 4 && r == 5) return -9999.0f;  // a cell without a flow direction
    return 1.5708f + 0.05f * static_cast<float>(c - r);
  });
  WriteRaster("bcon_20_hill", [](int32_t c, int32_t) { return 9.0f + static_cast<float>(c); });
}

std::set<std::string>& FixtureNames() {
  static std::set<std::string> names;
  return names;
}

// Back to the folder and process state a fresh run meets: files a run made
// are removed and the fixture is written again (a run may write over a
// raster it does not read), so that every case runs alone; the scratch
// folder and the log unit a stopped run left behind are forgotten.
void ResetForNextRun() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = entry.path().filename().string();
    if (FixtureNames().count(name) == 0) std::filesystem::remove_all(entry.path(), ec);
  }
  MakeFixture();
  stormreach::ForgetScratchPath();
  stormreach::WriteMessage({.unit = 0});
}

// Names in a file are opened relative to the working folder, so a name with
// a folder separator or a parent step could make a run write outside the
// scratch folder (over any file of the user's that the fuzzer happens to
// name). Such a case is skipped whole: looking for the bytes anywhere in the
// file is simpler than finding the names, and costs only comments and values
// that would hold them.
bool MayNameOutsideFolder(std::string_view text) {
  return text.find('/') != std::string_view::npos || text.find("..") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!keyword_fuzz::EnterScratchFolder("/tmp/stormreach_fuzz_program_XXXXXX")) return 1;
  stormreach::SetFlushToZero();  // as the program's main does
#ifdef _OPENMP
  // Two threads still split the traces into bands; more would only contend
  // for the cores with the other targets fuzz.sh runs beside this one.
  omp_set_num_threads(2);
#endif
  MakeFixture();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    FixtureNames().insert(entry.path().filename().string());
  }
  FixtureNames().insert(kInputFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (MayNameOutsideFolder(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  keyword_fuzz::WriteBytes(kInputFile, data, size);
  // Files of odd length run with every grid in a scratch file, as a DEM too
  // large for memory would: the grids' file storage and the tracers that walk
  // it are fuzzed beside the in-memory ones.
  if (size % 2 == 1) stormreach::SetGridMemoryLimit(0);
  keyword_fuzz::RunReader([] {
    std::istringstream console;
    stormreach::RunProgram(std::string(kInputFile), console);
  });
  stormreach::SetGridMemoryLimit();
  ResetForNextRun();
  return 0;
}
