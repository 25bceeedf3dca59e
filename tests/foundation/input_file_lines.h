// A keyword file held in memory, straight from its lines, for tests of the
// line readers without a file on disk.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/input_file.h"

namespace stormreach::test_support {

inline InputFileType FromLines(std::vector<std::string> lines) {
  InputFileType file;
  file.lines = std::move(lines);
  file.numLines = static_cast<int32_t>(file.lines.size());
  return file;
}

}  // namespace stormreach::test_support
