// Pieces of DEM file names shared by the DEM's own location and the keyword
// readers (internal to the DEM layer).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/text.h"

namespace stormreach::dem_names {

inline bool IsBlank(std::string_view text) { return TrimRight(text).empty(); }

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Position just after the last folder separator (0 when there is none).
inline size_t BaseNameStart(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    if (IsSeparator(name[i - 1])) return i;
  }
  return 0;
}

// The folder of a file name, up to and including its last separator. A name
// without a folder lies in the current folder, "./": a blank folder would
// leave every name derived from the DEM's blank (the kept flow directions not
// found, and the guard that keeps outputs off them blind), where "elev" and
// "./elev" must locate the same rasters. Blank for a blank name.
inline std::string FolderOf(std::string_view name) {
  const std::string trimmed = TrimRight(name);
  if (trimmed.empty()) return trimmed;
  const size_t start = BaseNameStart(trimmed);
  return start == 0 ? std::string("./") : trimmed.substr(0, start);
}

}  // namespace stormreach::dem_names
