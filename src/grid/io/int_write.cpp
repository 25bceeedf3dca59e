#include "grid/io/int_write.h"

#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/grid_visit.h"
#include "grid/io/raster_body.h"
#include "grid/io/raster_header.h"

namespace stormreach {

namespace {

constexpr const char* kGridIntSource = "SUBROUTINE WriteGridInt in MODULE Grid_Modul";

// The header lines of an .int raster: an explicit layout, so no leading blank.
// Element-type lines that GIS readers of this header dialect understand
// (they ignore FILETYPE/BIT DEPTH and would otherwise guess the cells' type from
// the body's size); the system's own header reader ignores them.
template <class T>
std::vector<std::string> WithElementType(std::vector<std::string> lines) {
  lines.push_back("NBITS " + std::to_string(8 * sizeof(T)));
  lines.push_back("PIXELTYPE SIGNEDINT");
  return lines;
}

std::vector<std::string> IntHeaderLines(const Grid_header& grid, double x0, double y0,
                                        double cellsize, const std::string& nodataText,
                                        const std::vector<std::string>& typeLines) {
  std::vector<std::string> lines = {
      "NCOLS " + FormatIntegerField(grid.ncols, 8),
      "NROWS " + FormatIntegerField(grid.nrows, 8),
      "XLLCORNER " + ExactFixedField(x0, 15, 5),
      "YLLCORNER " + ExactFixedField(y0, 15, 5),
      "CELLSIZE " + CellsizeHeaderText(cellsize, 15, 5),
      "NODATA_VALUE " + TrimRight(nodataText),
      "BYTEORDER     LSBFIRST",
  };
  lines.insert(lines.end(), typeLines.begin(), typeLines.end());
  lines.push_back("");
  lines.push_back("");
  return lines;
}

// Whether the header can hold the cell size (five decimals, or as many more
// as it needs to read back): one that is not a positive finite number would
// give a header no reader takes, so the raster is not written at all
// (reported under `source`, into `record` when given).
bool CellsizeFitsHeader(double cellsize, const char* source, const std::string& hdrPath,
                        ErrorRecord* record = nullptr) {
  if (!CellsizeHeaderText(cellsize, 15, 5).empty()) return true;
  ReportUnwritableCellsize(cellsize, source, hdrPath, record);
  return false;
}

// Writes the lines under a temporary name staged for `target`. 0, or the
// error of the failed open (openFailed true) or write.
int WriteTextFile(const std::string& target, StagedFiles& staged,
                  const std::vector<std::string>& lines, bool& openFailed) {
  const int32_t unit = GetFreeUnit();
  int openError = 0;
  const std::string temporary = staged.Stage(target, &openError);
  if (openError == 0) {
    openError = OpenTextUnit(unit, temporary, FileStatus::Replace, FileAction::Write);
  }
  openFailed = openError != 0;
  if (openFailed) return openError;
  int error = 0;
  for (const std::string& line : lines) {
    error = WriteTextLine(unit, line);
    if (error != 0) break;
  }
  const int closeError = CloseUnit(unit);
  return error != 0 ? error : closeError;
}

// Creates the body file with one grid row per record: its unit, or -1 after
// reporting the failed open under `source` (and the open's error number after
// `errorLabel`).
template <class T>
int32_t OpenIntBody(const TypedGrid<T>& grid, const std::string& bodyPath, const char* source,
                    const char* errorLabel, ErrorRecord& record, StagedFiles& staged) {
  const int32_t unit = GetFreeUnit();
  int openError = 0;
  const std::string temporary = staged.Stage(bodyPath, &openError);
  if (openError == 0) {
    openError = OpenDirectUnit(unit, temporary,
                               static_cast<int64_t>(grid.ncols) * sizeof(T), FileStatus::Replace,
                               FileAction::Write);
  }
  if (openError == 0) return unit;
  HandleError(record, {.code = 2, .calledFrom = source, .fileName = bodyPath});
  WriteMessage(errorLabel, {.i4Value = openError});
  return -1;
}

struct IntWriterTexts {
  const char* source;
  const char* unequalCells;
  const char* bufferName;
  const char* fileTypeLine;
  const char* bitDepthLine;
  bool headerOpenErrorCode;  // also reports the open's error number
};

template <class T>
constexpr IntWriterTexts TextsOf() {
  if constexpr (std::is_same_v<T, int64_t>) {
    return {"WriteIntI8 in Grid_Modul",
            "WriteIntI8 cannot properly write raster with unequal cell dimensions", "I8Array",
            "FILETYPE I8", "BITDEPTH 64", false};
  } else {
    return {"WriteIntI4 in Grid_Modul",
            "WriteIntI4 cannot properly write raster with unequal cell dimensions", "I4Array",
            "FILETYPE I4", "BIT DEPTH 32", true};
  }
}

template <class T>
void WriteIntOwnWidth(TypedGrid<T>& grid, std::string_view fileName) {
  constexpr IntWriterTexts texts = TextsOf<T>();
  grid.status = -1;
  if (grid.dx != grid.dy) WriteMessage(texts.unequalCells);
  if (!HasData(grid)) {
    Report({.calledFrom = texts.source, .custom1 = "Grid does not exist"});
    return;
  }

  const std::string base = TrimRight(fileName);
  const std::string bodyPath = base + ".int";
  const double headerCellsize =
      grid.fromFeet ? grid.cellsize * kHeaderFeetPerMetre : grid.cellsize;
  if (!CellsizeFitsHeader(headerCellsize, texts.source, base + ".hdr")) return;
  StagedFiles staged;  // body, header and projection replace the old files together
  ErrorRecord record;
  const int32_t unit = OpenIntBody(grid, bodyPath, texts.source, "Error code: ", record, staged);
  if (unit < 0) return;
  if (grid.onDisk && !grid.rowAccess()) {
    grid.SetRowAccess();
    const bool switched = grid.status == 0;
    grid.status = -1;
    if (!switched) {
      HandleError(record, {.code = 1, .calledFrom = texts.source,
                           .fileName = TrimRight(grid.scratchFile())});
      CloseUnit(unit);
      return;
    }
  }
  const int bodyError = WriteGridBody<T>(grid, unit, texts.source);
  const int closeError = CloseUnit(unit);
  if (bodyError == kBodyNoMemory) {
    Report({.code = 200, .calledFrom = texts.source, .objectName = texts.bufferName});
    return;
  }
  if (bodyError != 0 || closeError != 0) {
    Report({.code = 4, .calledFrom = texts.source, .fileName = bodyPath});
    return;
  }

  double x0 = grid.x0, y0 = grid.y0, cellsize = grid.cellsize;
  if (grid.fromFeet) {
    x0 *= kHeaderFeetPerMetre;
    y0 *= kHeaderFeetPerMetre;
    cellsize *= kHeaderFeetPerMetre;
  }
  const std::string hdrPath = base + ".hdr";
  bool openFailed = false;
  const int error = WriteTextFile(
      hdrPath, staged,
      IntHeaderLines(grid, x0, y0, cellsize, FormatFixedField(grid.nodata, 8, 1),
                     WithElementType<T>({texts.fileTypeLine, texts.bitDepthLine})),
      openFailed);
  if (error != 0) {
    Report({.code = openFailed ? 2 : 4, .calledFrom = texts.source, .fileName = hdrPath});
    if (openFailed && texts.headerOpenErrorCode) WriteMessage("Error code: ", {.i4Value = error});
    return;
  }
  if (!StageProjection(grid, base, staged, texts.source)) return;
  if (std::string failed; staged.Commit(&failed) != 0) {
    HandleError(record, {.code = 4, .calledFrom = texts.source, .fileName = failed});
    return;
  }
  grid.status = 0;
}

// The nodata of WriteGridInt: truncated toward zero and kept in the grid's
// width (its low-order bytes; 4 bytes for an 8-byte grid), free-format.
template <class T>
std::string GridIntNodataText(float nodata) {
  const int32_t whole = RealToInteger<int32_t>(nodata, -9999);
  int32_t kept = whole;
  if constexpr (sizeof(T) < sizeof(int32_t)) {
    using U = std::make_unsigned_t<T>;
    kept = static_cast<T>(static_cast<U>(static_cast<uint32_t>(whole)));
  }
  return TrimRight(FreeFormat(kept));
}

// Leaves grid.status at -1 (set by WriteGridInt) unless every file was
// written and moved into place.
template <class T>
void WriteGridIntOf(TypedGrid<T>& grid, std::string_view fileName, ErrorRecord& record,
                    std::optional<float> nodata) {
  if (!HasData(grid)) {
    HandleError(record, {.calledFrom = kGridIntSource, .custom1 = "Grid does not exist"});
    return;
  }
  const std::string base = TrimRight(fileName);
  const std::string bodyPath = base + ".int";
  if (!CellsizeFitsHeader(grid.cellsize, kGridIntSource, base + ".hdr", &record)) return;
  StagedFiles staged;  // body, header and projection replace the old files together
  const int32_t unit =
      OpenIntBody(grid, bodyPath, kGridIntSource, "  Error code: ", record, staged);
  if (unit < 0) return;
  // A grid held in a scratch file is written row by row from that file.
  if (grid.onDisk && !grid.rowAccess()) {
    grid.SetRowAccess();
    const bool switched = grid.status == 0;
    grid.status = -1;
    if (!switched) {
      HandleError(record, {.code = 1, .calledFrom = kGridIntSource,
                           .fileName = TrimRight(grid.scratchFile())});
      CloseUnit(unit);
      return;
    }
  }
  const int bodyError = WriteGridBody<T>(grid, unit, "WriteGridInt in Grid_Modul");
  const std::string nodataText =
      GridIntNodataText<T>(nodata ? *nodata : static_cast<float>(GridNodata(grid)));
  const int closeError = CloseUnit(unit);
  if (bodyError == kBodyNoMemory) {
    HandleError(record, {.code = 200, .calledFrom = kGridIntSource, .objectName = "row buffer"});
    return;
  }
  if (bodyError != 0 || closeError != 0) {
    HandleError(record, {.code = 4, .calledFrom = kGridIntSource, .fileName = bodyPath});
    return;
  }

  const std::string hdrPath = base + ".hdr";
  bool openFailed = false;
  const int error = WriteTextFile(
      hdrPath, staged,
      IntHeaderLines(grid, grid.x0, grid.y0, grid.cellsize, nodataText,
                     WithElementType<T>({"FILETYPE  INT"})),
      openFailed);
  if (error != 0) {
    HandleError(record, {.code = openFailed ? 2 : 4, .calledFrom = kGridIntSource,
                         .fileName = hdrPath});
    return;
  }
  if (!StageProjection(grid, base, staged, kGridIntSource, &record)) return;
  if (std::string failed; staged.Commit(&failed) != 0) {
    HandleError(record, {.code = 4, .calledFrom = kGridIntSource, .fileName = failed});
    return;
  }
  grid.status = 0;
}

}  // namespace

void WriteIntI8(I8Grid_type& grid, std::string_view fileName) { WriteIntOwnWidth(grid, fileName); }

void WriteIntI4(I4Grid_type& grid, std::string_view fileName) { WriteIntOwnWidth(grid, fileName); }

void WriteGridInt(Grid_header& grid, std::string_view fileName, ErrorRecord& record,
                  std::optional<float> nodata) {
  grid.status = -1;
  if (grid.dx != grid.dy) WriteMessage("WriteGridInt cannot write raster with unequal pixel dimensions");
  // Only the 4-byte real grid is named as the wrong kind; an 8-byte one is
  // reported as an undefined type.
  const char* refusal = "Grid type not defined";
  VisitGrid(grid, [&](auto& typed) {
    using T = GridElement<decltype(typed)>;
    if constexpr (std::is_integral_v<T>) {
      WriteGridIntOf(typed, fileName, record, nodata);
      refusal = nullptr;
    } else if constexpr (std::is_same_v<T, float>) {
      refusal = "WriteGridInt requires integer grid type";
    }
  });
  if (refusal != nullptr) HandleError(record, {.calledFrom = kGridIntSource, .custom1 = refusal});
}

}  // namespace stormreach
