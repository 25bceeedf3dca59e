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

// The folder of a file name, up to and including its last separator; blank
// when the name has none.
inline std::string FolderOf(std::string_view name) {
  const std::string trimmed = TrimRight(name);
  return trimmed.substr(0, BaseNameStart(trimmed));
}

}  // namespace stormreach::dem_names
