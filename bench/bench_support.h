// Helpers shared by the benchmark programs.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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

// Peak resident memory of the process: reset to the current size, read after.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline int64_t PeakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}
inline int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

}  // namespace stormreach::bench
