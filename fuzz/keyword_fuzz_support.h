// Shared frame of the keyword-file fuzz targets: a scratch folder that is the
// working folder (so that names in a fuzzed file can find the few files made
// there), the console sent to /dev/null, and the deliberate fatal stops of
// the readers caught instead of ending the process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "foundation/process.h"
#include "foundation/units.h"

namespace keyword_fuzz {

// Thrown by the stop hook: a reader stopped the program on purpose.
struct FatalStop {};

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Makes the scratch folder the working folder; false when it cannot be made.
inline bool EnterScratchFolder(const char* pattern) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return false;
  std::string folder = pattern;
  if (::mkdtemp(folder.data()) == nullptr) return false;
  if (::chdir(folder.c_str()) != 0) return false;
  static std::string made;
  made = folder;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  stormreach::SetStopHook([] { throw FatalStop{}; });
  return true;
}

// Runs `read`; a deliberate stop ends it early. Units a stopped reader left
// open are closed (the stop would have closed them by ending the process);
// a reader that returned normally must have closed its own, or the target
// aborts.
template <class Read>
void RunReader(Read&& read) {
  const int32_t firstFree = stormreach::GetFreeUnit();
  bool stopped = false;
  try {
    read();
  } catch (const FatalStop&) {
    stopped = true;
  }
  for (int32_t unit = firstFree; unit < firstFree + 64; ++unit) {
    if (!stormreach::IsUnitOpen(unit)) continue;
    if (!stopped) std::abort();  // a reader left its file open
    stormreach::CloseUnit(unit);
  }
}

}  // namespace keyword_fuzz
