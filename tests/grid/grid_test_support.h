// Shared pieces of the grid tests: a scratch folder per test, screen capture
// of the message writer, and small grids built from written-out values.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/scratch.h"
#include "grid/cell_access.h"
#include "grid/grid.h"

namespace stormreach::grid_test {

// The nodata value of the tests' small grids.
inline constexpr float kNd = -9999.0f;

// What the message writer puts on the screen while `action` runs.
inline std::string ScreenOutput(const std::function<void()>& action) {
  WriteMessage({.unit = 0, .toScreen = true});
  ::testing::internal::CaptureStdout();
  action();
  std::string out = ::testing::internal::GetCapturedStdout();
  WriteMessage({.toScreen = false});
  return out;
}

// A fresh folder set as the scratch folder, removed (with any files) after.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/stormreach_grid_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
    int32_t status = 0;
    OpenBinaryScratchFile(status, {.scratchPath = path_ + "/"});
    EXPECT_EQ(status, 0);
  }
  ~ScratchFolder() {
    ForgetScratchPath();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  int FileCount() const {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_)) ++n;
    return n;
  }

 private:
  std::string path_;
};

// A typed test over the six element types, with a scratch folder.
template <class T>
class EveryElementTypeTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
};
using ElementTypes = ::testing::Types<float, double, int8_t, int16_t, int32_t, int64_t>;

// A test that runs once with its grids in memory and once on disk.
class InMemoryAndOnDiskTest : public ::testing::TestWithParam<bool> {
 protected:
  bool onDisk() const { return GetParam(); }
  ScratchFolder folder_;
};
// Every grid created while it lives goes to a scratch file (a grid memory cap
// of 0), as in a run whose grids do not fit in memory; the cap is lifted after.
class AllGridsOnDiskScope {
 public:
  explicit AllGridsOnDiskScope(bool onDisk) : onDisk_(onDisk) {
    if (onDisk_) SetGridMemoryLimit(0);
  }
  ~AllGridsOnDiskScope() {
    if (onDisk_) SetGridMemoryLimit();
  }
  AllGridsOnDiskScope(const AllGridsOnDiskScope&) = delete;
  AllGridsOnDiskScope& operator=(const AllGridsOnDiskScope&) = delete;

 private:
  bool onDisk_;
};

inline std::string StorageName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "OnDisk" : "InMemory";
}

// A grid of ncols x rows.size()/ncols cells with x0 = y0 = 0 and cell size 10,
// filled row by row (row 1 first) with `rows`.
template <class T>
void MakeGrid(TypedGrid<T>& grid, int32_t ncols, const std::vector<T>& rows, bool onDisk = false,
              float nodata = -9999.0f) {
  const auto nrows = static_cast<int32_t>(rows.size()) / ncols;
  CreateGrid(grid, {.ncols = ncols, .nrows = nrows, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0,
                    .nodata = nodata, .onDisk = onDisk});
  ASSERT_EQ(grid.status, 0);
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      grid_cells::SetCell<T>(grid, c, r, rows[static_cast<size_t>((r - 1) * ncols + (c - 1))],
                             nullptr, nullptr);
      ASSERT_EQ(grid.status, 0);
    }
  }
}

}  // namespace stormreach::grid_test
