#include "grid/io/raster_read.h"

#include <bit>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/grid.h"
#include "grid/grid_visit.h"
#include "grid/io/raster_body.h"
#include "grid/io/raster_header.h"
#include "grid/io/read_window.h"
#include "grid/row_pass.h"

namespace stormreach {

namespace {

constexpr const char* kSource = "ReadGrid in Grid_Module";
constexpr size_t kNameLength = 256;

// The body's size without a report: a body that cannot be measured is
// refused later, in the words of the step that needs its size.
int64_t FileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// Removes `lower` or `upper` (exactly those spellings) from the end of name.
void StripExactExtension(std::string& name, std::string_view lower, std::string_view upper) {
  if (name.size() < lower.size()) return;
  const std::string_view tail = std::string_view(name).substr(name.size() - lower.size());
  if (tail == lower || tail == upper) name.resize(name.size() - lower.size());
}

// Which body file to open: the extension found, or empty.
std::string FindBodyExtension(bool realGrid, std::string& name) {
  if (realGrid) {
    StripExactExtension(name, ".flt", ".FLT");
    if (FileExists(name + ".flt") && FileExists(name + ".hdr")) return ".flt";
    return {};
  }
  StripExactExtension(name, ".int", ".INT");
  if (FileExists(name + ".int")) return ".int";
  if (FileExists(name + ".flt")) return ".flt";
  return {};
}

// Refuses a header whose dimensions or cell size cannot describe a raster, so
// that nothing is derived from, or allocated for, a lie in the header.
bool HeaderIsUsable(const Grid_header& header, const std::string& hdrPath) {
  const char* bad = nullptr;
  if (header.ncols <= 0) bad = "Error reading NCOLS in ";
  else if (header.nrows <= 0) bad = "Error reading NROWS in ";
  else if (!(header.dx > 0.0) || !(header.dy > 0.0)) bad = "Error reading CELLSIZE in ";
  if (bad == nullptr) return true;
  Report({.code = 3,
          .calledFrom = kSource,
          .fileName = hdrPath,
          .custom1 = std::string(bad) + hdrPath});
  return false;
}

// Settles bitDepth (from the body's size when the header gives none) and a
// missing file type. False after a report.
bool SettleBitDepthAndType(Grid_header& header, const std::string& name,
                           const std::string& extension, int64_t bodyBytes) {
  if (header.bitDepth == 0) {
    const int64_t bytesPerCell = bodyBytes / header.ncols / header.nrows;
    if (bytesPerCell == 4) {
      header.bitDepth = 32;
    } else if (bytesPerCell == 8) {
      header.bitDepth = 64;
    } else {
      Report({.calledFrom = kSource, .fileName = name, .custom1 = "Unknown bit depth"});
      return false;
    }
  }
  if (TrimRight(header.fileType).empty()) {
    const int32_t depth = header.bitDepth;
    const char* code = nullptr;
    if (extension == ".flt") {
      code = depth == 32 ? "R4" : depth == 64 ? "R8" : nullptr;
    } else {
      code = depth == 32   ? "I4"
             : depth == 64 ? "I8"
             : depth == 16 ? "I2"
             : depth == 8  ? "I1"
                           : nullptr;
    }
    if (code == nullptr) {
      Report(kSource, "Unknown file type");
      return false;
    }
    header.fileType = code;
  }
  return true;
}

int64_t RecordBytes(const Grid_header& header) {
  const int64_t bytesPerCell = header.bitDepth < 1 ? 4 : header.bitDepth / 8;
  return static_cast<int64_t>(header.ncols) * bytesPerCell;
}

// The body must hold nrows full records.
bool BodyIsLongEnough(const Grid_header& header, int64_t bodyBytes, const std::string& bodyPath) {
  const int64_t record = RecordBytes(header);
  int64_t needed = 0;
  if (!__builtin_mul_overflow(record, static_cast<int64_t>(header.nrows), &needed) &&
      bodyBytes >= needed) {
    return true;
  }
  Report({.code = 5,
          .calledFrom = kSource,
          .fileName = bodyPath,
          .custom1 = "Raster file is shorter than its header says"});
  return false;
}

// The element type of the body (step of the selection table); empty after a report.
std::string SelectBodyCode(const Grid_header& header) {
  const int64_t record = RecordBytes(header);
  const int64_t n = header.ncols;
  const std::string type = PadText(header.fileType, 2).substr(0, 2);
  if (type == "I " || type == "IN") {
    if (record == 8 * n) return "I8";
    if (record == 4 * n) return "I4";
    if (record == 2 * n) return "I2";
    if (record == n) return "I1";
    Report(kSource, "Unrecognized raster file type");
    return {};
  }
  const int32_t bytes = BodyElementBytes(type);
  if (bytes == 0) {
    Report(kSource, "Unrecognized raster file type: " + type);
    return {};
  }
  if (record != bytes * n) {
    Report(kSource, "grid header file type and bit depth do not match");
    return {};
  }
  return type;
}

// Gives the grid its values in memory, or a scratch file (announced) when it
// is to be on disk or its values do not fit. False after a reported failure.
bool ProvideValues(Grid_header& grid, std::string_view fileName, bool cellAccess) {
  constexpr std::string_view kMemoryShort[] = {
      "ReadGrid: unable to allocate memory for grid; using scratch space"};
  const StorageOutcome storage = ProvideStorage(grid, {.memoryShortLines = kMemoryShort});
  if (storage == StorageOutcome::InMemory) return true;
  if (storage != StorageOutcome::OnDisk) {
    Report(kSource, "OpenBinaryScratchFile failed for " + TrimRight(fileName));
    return false;
  }
  WriteMessage("ReadGrid: created scratch file: " + TrimRight(grid.scratchFile()));
  WriteMessage("  For file: " + TrimRight(fileName));
  WriteMessage(cellAccess ? "  CellAccess" : "  RowAccess");
  WriteMessage("  Unit: ", {.i4Value = grid.scratchUnit()});
  return true;
}

// Reads the body, one chunk of whole records per system call, converts each
// record to T and stores it as a grid row. Rows the window leaves out, and
// columns outside it, hold -9999 of T.
template <class T, class B>
class BodyReader {
 public:
  BodyReader(TypedGrid<T>& grid, int32_t unit, int32_t fileCols, std::string bodyPath,
             std::endian order)
      : grid_(grid), unit_(unit), fileCols_(fileCols), bodyPath_(std::move(bodyPath)),
        order_(order) {}

  bool Read(const RasterReadWindow& w) {
    const int64_t recordBytes = static_cast<int64_t>(fileCols_) * sizeof(B);
    const int32_t fileRows = w.fileRow2 - w.fileRow1 + 1;
    const int64_t chunkRows = RowsPerChunk(recordBytes, fileRows);
    if constexpr (std::is_same_v<T, B>) {
      if (w.straight && !grid_.onDisk && grid_.rowStride() == fileCols_) {
        return ReadStraightIntoValues(recordBytes, chunkRows);
      }
    }
    const T nanValue = GridNodata(grid_);
    std::vector<B> chunk;
    if (!Allocate(chunk, static_cast<size_t>(chunkRows * fileCols_))) return false;
    // Rows and columns outside the window hold -9999 of T.
    const bool padded = !w.straight;
    const int32_t cols = w.gridCol2 - w.gridCol1 + 1;
    int64_t chunkFirst = 0, chunkCount = 0;  // window rows (from 0) held in the chunk
    const std::string bufferName = BufferName();
    const int32_t status = CombineRows(
        grid_, {.source = kSource, .bufferName = bufferName.c_str()},
        [&](std::span<T> out, int32_t row) {
          if (padded) std::fill(out.begin(), out.end(), static_cast<T>(-9999));
          const int64_t k = int64_t{row} - w.gridRow1;
          if (k < 0 || k >= fileRows) return true;
          if (k >= chunkFirst + chunkCount) {
            chunkFirst = k;
            chunkCount = std::min<int64_t>(chunkRows, fileRows - k);
            const int64_t offset = (w.fileRow1 - 1 + k) * recordBytes;
            if (!ReadChunk(chunk.data(), offset, chunkCount * recordBytes)) return false;
            SwapBodyOrder(std::span<B>(chunk.data(), static_cast<size_t>(chunkCount * fileCols_)),
                          order_);
          }
          const B* record = chunk.data() + (k - chunkFirst) * fileCols_;
          std::span<const B> in(record + (w.fileCol1 - 1), static_cast<size_t>(cols));
          ConvertBodyValues<T, B>(in, out.subspan(w.gridCol1 - 1, cols), nanValue);
          return true;
        });
    return status == 0;
  }

 private:
  TypedGrid<T>& grid_;
  int32_t unit_;
  int32_t fileCols_;
  std::string bodyPath_;
  std::endian order_;

  // A body of the grid's own element type, read whole chunks at a time
  // straight into the grid's values: no copy in between.
  bool ReadStraightIntoValues(int64_t recordBytes, int64_t chunkRows) {
    for (int32_t row = 1; row <= grid_.nrows;) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunkRows, grid_.nrows - row + 1));
      T* target = grid_.data() + grid_.index(1, row);
      if (!ReadChunk(target, static_cast<int64_t>(row - 1) * recordBytes, n * recordBytes)) {
        return false;
      }
      SwapBodyOrder(std::span<T>(target, static_cast<size_t>(n) * fileCols_), order_);
      row += n;
    }
    return true;
  }

  bool ReadChunk(void* target, int64_t offset, int64_t bytes) {
    const int rc = ReadBytes(unit_, offset, target, bytes);
    if (rc == 0) return true;
    Report({.code = rc == kEndOfFile ? 5 : 3, .calledFrom = kSource, .fileName = bodyPath_});
    return false;
  }

  static std::string BufferName() {
    if constexpr (std::is_same_v<T, float>) return "r4InRow array";
    else if constexpr (std::is_same_v<B, float>) return std::is_same_v<T, double> ? "r4InRow" : "R4InRow";
    else if constexpr (std::is_same_v<B, double>) return std::is_same_v<T, double> ? "r8InRow" : "R8InRow";
    else if constexpr (std::is_same_v<B, int64_t>) return "I8InRow";
    else if constexpr (std::is_same_v<B, int32_t>) return "I4InRow";
    else if constexpr (std::is_same_v<B, int16_t>) return "I2InRow";
    else return "I1InRow";
  }

  template <class V>
  static bool Allocate(std::vector<V>& buffer, size_t count) {
    try {
      buffer.resize(count);
      return true;
    } catch (const std::bad_alloc&) {
      Report({.code = 200, .calledFrom = kSource, .objectName = BufferName()});
      return false;
    }
  }
};

// Where the values lie in the body file, and in which byte order.
struct BodyFile {
  int32_t unit;
  int32_t cols;
  const std::string& path;
  std::endian order;
};

template <class T, class B>
bool ReadBodyAs(TypedGrid<T>& grid, const BodyFile& body, const RasterReadWindow& window) {
  BodyReader<T, B> reader(grid, body.unit, body.cols, body.path, body.order);
  return reader.Read(window);
}

template <class T>
bool ReadBody(TypedGrid<T>& grid, const std::string& code, const BodyFile& body,
              const RasterReadWindow& window) {
  if (code == "R4") return ReadBodyAs<T, float>(grid, body, window);
  if (code == "R8") return ReadBodyAs<T, double>(grid, body, window);
  if (code == "I8") return ReadBodyAs<T, int64_t>(grid, body, window);
  if (code == "I4") return ReadBodyAs<T, int32_t>(grid, body, window);
  if (code == "I2") return ReadBodyAs<T, int16_t>(grid, body, window);
  return ReadBodyAs<T, int8_t>(grid, body, window);
}

// Steps from the values on: storage, the body, the rows.
template <class T>
void FillGrid(TypedGrid<T>& grid, std::string_view fileName, const std::string& bodyPath,
              const std::string& code, int64_t recordBytes, int32_t fileCols, std::endian order,
              const RasterReadWindow& window, const ReadGridOptions& options) {
  if (std::is_integral_v<T> && code == "I1") {
    Report(kSource, "Unsupported grid type for this operation");
    return;
  }
  if (!ProvideValues(grid, fileName, options.cellAccess.value_or(false))) return;

  const int32_t unit = GetFreeUnit();
  if (OpenDirectUnit(unit, bodyPath, recordBytes, FileStatus::Old, FileAction::Read) != 0) {
    Report({.code = 1, .calledFrom = kSource, .fileName = bodyPath});
    return;
  }
  UnitCloser closer(unit);
  if (!ReadBody(grid, code, BodyFile{unit, fileCols, bodyPath, order}, window)) return;
  if (options.cellAccess.value_or(false)) grid.SetCellAccess();
  grid.status = 0;
}

}  // namespace

void ReadGrid(Grid_header& grid, std::string_view fileName, const ReadGridOptions& options) {
  grid.status = -1;
  std::string name = Trim(fileName);
  if (name.empty()) {
    Report(kSource, "No file name provided");
    return;
  }
  // A cut name would read another raster than the one named.
  if (name.size() > kNameLength) {
    Report(kSource, "File name longer than 256 characters: " + name);
    return;
  }
  bool realGrid = false;
  if (!VisitGrid(grid, [&](auto& typed) {
        realGrid = std::is_floating_point_v<GridElement<decltype(typed)>>;
      })) {
    Report(kSource, "Unknown grid type");
    return;
  }
  const std::string extension = FindBodyExtension(realGrid, name);
  if (extension.empty()) {
    Report(kSource, "Cannot find raster file " + name);
    return;
  }
  const std::string bodyPath = name + extension;

  Grid_header header;
  ReadHeader(header, name);
  // A header that could not be read whole has been reported by ReadHeader;
  // its far edges and cell sizes were never derived, so nothing is read by it.
  if (header.status != 0) return;
  if (!HeaderIsUsable(header, name + ".hdr")) return;
  const std::optional<std::endian> order = BodyByteOrder(name, kSource);
  if (!order) return;
  const int64_t bodyBytes = FileBytes(bodyPath);
  if (!SettleBitDepthAndType(header, name, extension, bodyBytes)) return;

  if (grid.ncolsSet) DestroyGrid(grid);
  grid.SetDimensions(0, 0);
  grid.onDisk = options.onDisk.value_or(false);

  const int32_t fileCols = header.ncols;
  RasterReadWindow window;
  if (options.clipGrid == nullptr) {
    TakeGeometry(grid, header, header.ncols, header.nrows);
    window.fileCol2 = window.gridCol2 = header.ncols;
    window.fileRow2 = window.gridRow2 = header.nrows;
  } else {
    const std::string failure = ComputeReadWindow(header, *options.clipGrid, grid, window);
    if (!failure.empty()) {
      Report(kSource, failure);
      return;
    }
  }
  if (header.prj.NumLines() > 0) grid.prj = header.prj.Copy();

  // The element type is settled against the bit depth before the body's
  // size is measured against both.
  const std::string code = SelectBodyCode(header);
  if (code.empty()) return;
  const int64_t recordBytes = RecordBytes(header);
  if (!BodyIsLongEnough(header, bodyBytes, bodyPath)) return;

  VisitGrid(grid, [&](auto& typed) {
    // Bodies are read into the 4- and 8-byte grids only.
    if constexpr (sizeof(GridElement<decltype(typed)>) >= 4) {
      FillGrid(typed, fileName, bodyPath, code, recordBytes, fileCols, *order, window, options);
    } else {
      Report(kSource, "Not implemented for this grid type");
    }
  });
}

}  // namespace stormreach
