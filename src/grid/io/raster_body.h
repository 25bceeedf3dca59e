// Raster bodies: rows of fixed-size values, least significant byte first, moved
// between a file and typed grids several whole rows per system call.
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

#include <new>
#include <string_view>
#include <vector>

#include "foundation/messages.h"
#include "foundation/units.h"
#include "grid/grid.h"
#include "grid/row_pass.h"

namespace stormreach {

// Bytes moved per system call when a body is read or written (at least one row).
inline constexpr int64_t kBodyChunkBytes = int64_t{4} << 20;

inline int64_t RowsPerChunk(int64_t rowBytes, int64_t rows) {
  if (rowBytes <= 0) return 1;
  return std::clamp<int64_t>(kBodyChunkBytes / rowBytes, 1, std::max<int64_t>(rows, 1));
}

// Values read from a body in `bodyOrder` (little-endian as written here; a
// header may declare big-endian) into the host's order: swapped in place
// when the two differ.
template <class V>
void SwapBodyOrder(std::span<V> values, std::endian bodyOrder = std::endian::little) {
  if constexpr (sizeof(V) > 1) {
    if (bodyOrder == std::endian::native) return;
    for (V& v : values) {
      unsigned char bytes[sizeof(V)];
      std::memcpy(bytes, &v, sizeof(V));
      std::reverse(bytes, bytes + sizeof(V));
      std::memcpy(&v, bytes, sizeof(V));
    }
  } else {
    (void)values;
    (void)bodyOrder;
  }
}

// The nearest 4-byte real; beyond its range an infinity of the same sign.
inline float NarrowToFloat(double v) {
  // Values from FLT_MAX plus half its last place upward round to infinity.
  constexpr double kOverflow = static_cast<double>(FLT_MAX) + 0x1p103;
  if (v >= kOverflow) return std::numeric_limits<float>::infinity();
  if (v <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// One body value converted to a grid's element type. Reals go to integers
// truncated toward zero (NaN gives `nanValue`, values beyond the range
// saturate); an 8-byte integer going to 4 bytes keeps its low 32 bits;
// integers go to reals by value.
template <class T, class B>
T ConvertBodyValue(B v, T nanValue) {
  if constexpr (std::is_same_v<T, B>) {
    (void)nanValue;
    return v;
  } else if constexpr (std::is_floating_point_v<T>) {
    (void)nanValue;
    if constexpr (std::is_same_v<T, float> && std::is_same_v<B, double>) return NarrowToFloat(v);
    else return static_cast<T>(v);
  } else if constexpr (std::is_floating_point_v<B>) {
    return RealToInteger<T>(static_cast<double>(v), nanValue);
  } else {
    (void)nanValue;
    if constexpr (sizeof(T) < sizeof(B)) {
      using U = std::make_unsigned_t<T>;
      return static_cast<T>(static_cast<U>(v));  // low-order bytes
    } else {
      return static_cast<T>(v);
    }
  }
}

template <class T, class B>
void ConvertBodyValues(std::span<const B> in, std::span<T> out, T nanValue) {
  const size_t n = std::min(in.size(), out.size());
  if constexpr (std::is_same_v<T, B>) {
    (void)nanValue;
    std::memcpy(out.data(), in.data(), n * sizeof(T));
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = ConvertBodyValue<T, B>(in[i], nanValue);
  }
}

// WriteGridBody's answer when its buffers cannot be had.
inline constexpr int kBodyNoMemory = -1000;

// Writes the grid's rows 1..nrows (columns 1..ncols) as records of Out to the
// direct unit, several rows per system call. An on-disk grid must be in the row
// view; a failed scratch read is fatal (reported under `source`). Returns 0,
// kBodyNoMemory, or the error of the failed write.
template <class Out, class T>
int WriteGridBody(const TypedGrid<T>& grid, int32_t unit, const char* source) {
  const int64_t cols = grid.ncols;
  const int64_t rowBytes = cols * static_cast<int64_t>(sizeof(Out));
  const int64_t chunkRows = RowsPerChunk(rowBytes, grid.nrows);
  const bool direct = std::is_same_v<Out, T> && std::endian::native == std::endian::little &&
                      !grid.onDisk && grid.rowStride() == cols;
  if (direct) {
    // The values already are the body: write them as they lie.
    for (int32_t row = 1; row <= grid.nrows;) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunkRows, grid.nrows - row + 1));
      const int rc = WriteBytes(unit, (row - 1) * rowBytes, grid.data() + grid.index(1, row),
                                n * rowBytes);
      if (rc != 0) return rc;
      row += n;
    }
    return 0;
  }
  std::vector<Out> chunk;
  try {
    chunk.resize(static_cast<size_t>(chunkRows * cols));
  } catch (const std::bad_alloc&) {
    return kBodyNoMemory;
  }
  int writeError = 0;
  int64_t firstRow = 1;  // of the rows gathered in the chunk
  int64_t gathered = 0;
  // No buffer name: a row buffer that cannot be had is the caller's report.
  const int32_t status = VisitRows(
      {.source = source, .bufferName = nullptr},
      [&](std::span<const T> values, int32_t row) {
        Out* target = chunk.data() + gathered * cols;
        if constexpr (std::is_same_v<Out, float> && std::is_same_v<T, double>) {
          for (int64_t c = 0; c < cols; ++c) target[c] = NarrowToFloat(values[c]);
        } else {
          for (int64_t c = 0; c < cols; ++c) target[c] = static_cast<Out>(values[c]);
        }
        if (++gathered < chunkRows && row < grid.nrows) return true;
        SwapBodyOrder(std::span<Out>(chunk.data(), static_cast<size_t>(gathered * cols)));
        writeError = WriteBytes(unit, (firstRow - 1) * rowBytes, chunk.data(), gathered * rowBytes);
        firstRow += gathered;
        gathered = 0;
        return writeError == 0;
      },
      grid);
  if (writeError != 0) return writeError;
  return status == 0 ? 0 : kBodyNoMemory;
}

}  // namespace stormreach
