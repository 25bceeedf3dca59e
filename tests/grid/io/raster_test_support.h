// Shared fixtures of the raster-file tests: a fresh folder per test, raw
// bodies and header texts written byte for byte, and file contents read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/temp_folder.h"
#include "grid/grid.h"
#include "grid/io/raster_test_files.h"
#include "grid/row_access.h"

namespace stormreach::testing_support {

// A fresh folder per test, removed with its contents afterwards.
class RasterFolderTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_ / name; }

  test_support::TempFolder folder_;
};

// While it lives no file may grow past `bytes`, as on a full disk: a larger
// write fails (the signal it would raise is ignored). Console output is not
// captured meanwhile, since the capture is itself a file.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// Names of the files in a folder, sorted.
inline std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline void WriteText(const std::string& path, const std::string& text) {
  test_support::WriteFile(path, text);
}

inline std::string ReadText(const std::string& path) { return test_support::ReadFile(path); }

// Values as a little-endian body.
template <class V>
void WriteBody(const std::string& path, const std::vector<V>& values) {
  test_support::WriteFile(path, test_support::LittleEndianBytes(values));
}

template <class V>
std::vector<V> ReadBody(const std::string& path) {
  return test_support::ValuesFromBytes<V>(test_support::ReadFile(path));
}

// A minimal ASCII header; extra lines (file type, bit depth) appended as given.
inline std::string HeaderText(int32_t ncols, int32_t nrows, double x0, double y0, double cellsize,
                              const std::string& extra = "") {
  return "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows) +
         "\nxllcorner " + std::to_string(x0) + "\nyllcorner " + std::to_string(y0) +
         "\ncellsize " + std::to_string(cellsize) + "\nNODATA_value -9999\n" + extra;
}

// A grid in memory whose cell (col, row) holds f(col, row).
template <class T, class F>
void FillGrid(TypedGrid<T>& grid, int32_t ncols, int32_t nrows, double x0, double y0,
              double cellsize, F f, bool onDisk = false) {
  CreateGrid(grid, {.ncols = ncols, .nrows = nrows, .x0 = x0, .y0 = y0, .cellsize = cellsize,
                    .onDisk = onDisk});
  for (int32_t row = 1; row <= nrows; ++row) {
    std::vector<T> values(static_cast<size_t>(ncols));
    for (int32_t col = 1; col <= ncols; ++col) values[col - 1] = static_cast<T>(f(col, row));
    SetRowFrom<T>(grid, row, values);
  }
}

// A header of no typed grid class (the DEM and other extensions look like this).
class PlainHeader : public Grid_header {};

}  // namespace stormreach::testing_support
