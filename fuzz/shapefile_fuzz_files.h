// The files around a fuzzed main file: a temporary layer name whose ".dbf"
// is a valid table of three records (numeric field "ID" = 1, 2, 3), and the
// writing of the fuzzed bytes as its ".shp". Reports go to /dev/null:
// thousands of them a second only slow the run.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_files {

inline std::string& Base() {
  static std::string base;
  return base;
}

inline bool WriteBytes(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A dBASE III table with one numeric field "ID" (width 4) and records 1, 2, 3.
inline bool WriteTable(const std::string& path) {
  std::string b(32, '\0');
  b[0] = 3;
  b[4] = 3;           // records
  b[8] = 65;          // header bytes: 32 + one descriptor + terminator
  b[10] = 5;          // record bytes: flag + 4
  std::string d(32, '\0');
  d[0] = 'I';
  d[1] = 'D';
  d[11] = 'N';
  d[16] = 4;
  b += d;
  b += '\x0D';
  b += "    1    2    3";
  b += '\x1A';
  return WriteBytes(path, b.data(), b.size());
}

// Makes the layer's folder and table; 0 on success, for LLVMFuzzerInitialize.
inline int StartLayer(const char* kind) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  std::string folder = std::string("/tmp/stormreach_fuzz_") + kind + "_XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return 1;
  Base() = folder + "/layer";
  std::atexit([] {
    std::remove((Base() + ".shp").c_str());
    std::remove((Base() + ".dbf").c_str());
    for (const char* extension : {".shp", ".shx", ".dbf", ".prj"}) {
      std::remove((Base() + "_out" + extension).c_str());  // a layer written back
    }
    rmdir(Base().substr(0, Base().rfind('/')).c_str());
  });
  return WriteTable(Base() + ".dbf") ? 0 : 1;
}

// The fuzzed bytes as the layer's main file (aborts when they cannot be written).
inline void WriteMainFile(const uint8_t* data, size_t size) {
  if (!WriteBytes(Base() + ".shp", data, size)) std::abort();
}

}  // namespace fuzz_files
