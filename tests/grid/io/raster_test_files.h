// Small raster files written byte by byte, so that a test of a reader does not
// lean on the writers under test, and helpers to look at what was written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/scratch.h"
#include "foundation/temp_folder.h"

namespace stormreach::test_support {

// Little-endian bytes of each value, in order.
template <class T>
std::string LittleEndianBytes(const std::vector<T>& values) {
  std::string bytes;
  for (const T& v : values) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));  // the test hosts are little-endian
    bytes.append(reinterpret_cast<const char*>(raw), sizeof(T));
  }
  return bytes;
}

template <class T>
std::vector<T> ValuesFromBytes(const std::string& bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// A .flt body with a plain .hdr beside it: base + ".flt", base + ".hdr".
inline void WriteFltRaster(const std::string& base, int ncols, int nrows, double x0, double y0,
                           double cellsize, const std::vector<float>& values,
                           const std::string& extraHeaderLines = "") {
  WriteFile(base + ".flt", LittleEndianBytes(values));
  WriteFile(base + ".hdr", "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows) +
                               "\nxllcorner " + std::to_string(x0) + "\nyllcorner " +
                               std::to_string(y0) + "\ncellsize " + std::to_string(cellsize) +
                               "\nNODATA_VALUE -9999\n" + extraHeaderLines);
}

// The lines of a text file, without their line ends.
inline std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = ReadFile(path), line;
  for (char ch : text) {
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += ch;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Makes `folder` the scratch folder of grids kept on disk.
inline void UseScratchFolder(const std::string& folder) {
  int32_t status = 0;
  OpenBinaryScratchFileOptions options;
  options.scratchPath = folder;
  OpenBinaryScratchFile(status, options);
  ASSERT_EQ(status, 0);
}

// Runs `action` and returns what it printed on standard output.
template <class F>
std::string Printed(F&& action) {
  ::testing::internal::CaptureStdout();
  action();
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace stormreach::test_support
