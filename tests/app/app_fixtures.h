// Helpers of the program's tests: a fresh temporary folder, small rasters
// written and read as .flt/.hdr files, and a run of the stormreach binary in
// a folder with its console output captured.
#pragma once

#include <stdlib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/temp_folder.h"

namespace stormreach::app_test {

// The aspect of a cell draining east.
inline constexpr float kEast = static_cast<float>(std::numbers::pi / 2);

using test_support::TempFolder;
inline void WriteText(const std::string& path, const std::string& contents) {
  test_support::WriteFile(path, contents);
}
inline std::string ReadText(const std::string& path) { return test_support::ReadFile(path); }
inline bool Exists(const std::string& path) { return test_support::FileExists(path); }

// Names of the files in a folder, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A raster of ncols x nrows 4-byte reals, row 1 (north) first.
struct Raster {
  int32_t ncols = 0;
  int32_t nrows = 0;
  double cellsize = 10.0;
  float nodata = -9999.0f;
  std::vector<float> values;
  float at(int32_t col, int32_t row) const {
    return values[static_cast<size_t>(row - 1) * ncols + (col - 1)];
  }
};

inline Raster Filled(int32_t ncols, int32_t nrows, float value, double cellsize = 10.0) {
  Raster r;
  r.ncols = ncols;
  r.nrows = nrows;
  r.cellsize = cellsize;
  r.values.assign(static_cast<size_t>(ncols) * nrows, value);
  return r;
}

// Writes name.flt and name.hdr (name without extension).
inline void WriteRaster(const std::string& name, const Raster& r) {
  std::ofstream hdr(name + ".hdr");
  hdr << "ncols " << r.ncols << "\nnrows " << r.nrows << "\nxllcorner 1000.0\nyllcorner 2000.0\n"
      << "cellsize " << r.cellsize << "\nNODATA_VALUE " << r.nodata << "\nbyteorder LSBFIRST\n";
  std::ofstream flt(name + ".flt", std::ios::binary);
  flt.write(reinterpret_cast<const char*>(r.values.data()),
            static_cast<std::streamsize>(r.values.size() * sizeof(float)));
}

// Reads name.flt with the dimensions of name.hdr.
inline Raster ReadRaster(const std::string& name) {
  Raster r;
  std::istringstream hdr(ReadText(name + ".hdr"));
  std::string key;
  while (hdr >> key) {
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "ncols") hdr >> r.ncols;
    else if (key == "nrows") hdr >> r.nrows;
    else if (key == "cellsize") hdr >> r.cellsize;
    else if (key == "nodata_value") hdr >> r.nodata;
  }
  const std::string body = ReadText(name + ".flt");
  r.values.resize(body.size() / sizeof(float));
  std::memcpy(r.values.data(), body.data(), r.values.size() * sizeof(float));
  return r;
}

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error
};

// Runs the program in `folder` with the given argument text (already quoted
// as the shell needs) and standard input.
// `program` is the binary to run: the ordinary build, or the one that keeps
// every grid in a scratch file (STORMREACH_ON_DISK_BINARY).
inline RunResult RunProgramIn(const std::string& folder, const std::string& arguments,
                              const std::string& input = "",
                              const std::string& program = STORMREACH_BINARY) {
  const std::string inputFile = folder + "/.stdin";
  const std::string outputFile = folder + "/.stdout";
  WriteText(inputFile, input);
  const std::string command = "cd '" + folder + "' && '" + program + "' " + arguments +
                              " < '" + inputFile + "' > '" + outputFile + "' 2>&1";
  const int status = std::system(command.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = ReadText(outputFile);
  std::filesystem::remove(inputFile);
  std::filesystem::remove(outputFile);
  // Under the sanitizers a fault in the program must not pass for a refusal
  // (both end with status 1).
  EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("runtime error:"), std::string::npos) << result.output;
  return result;
}

}  // namespace stormreach::app_test
