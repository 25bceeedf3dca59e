// Helpers shared by the benchmark programs.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "foundation/messages.h"
#include "foundation/scratch.h"
#include "foundation/units.h"

namespace stormreach::bench {

// One folder under /tmp for the whole benchmark program, removed when it ends.
inline const std::string& BenchFolder() {
  struct Remover {
    std::string path;
    ~Remover() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  };
  static Remover remover;
  static const std::string folder = [] {
    char pattern[] = "/tmp/stormreach_bench_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    remover.path = made != nullptr ? made : "";
    return remover.path;
  }();
  return folder;
}

// Makes the benchmark folder the scratch folder; with `quiet`, the scratch-file
// announcements go to a log on /dev/null instead of the screen.
inline const std::string& BenchScratchFolder(bool quiet) {
  static const std::string& folder = [quiet]() -> const std::string& {
    int32_t status = 0;
    OpenBinaryScratchFile(status, {.scratchPath = BenchFolder() + "/"});
    if (quiet) {
      const int32_t log = GetFreeUnit();
      OpenTextUnit(log, "/dev/null", FileStatus::Unknown, FileAction::Write);
      WriteMessage({.unit = log, .toScreen = false});
    }
    return BenchFolder();
  }();
  return folder;
}

}  // namespace stormreach::bench
