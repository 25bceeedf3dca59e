// Raster header files (.hdr) and projection files (.prj).
//
// A raster is stored as a body of fixed-size values (.flt or .int), a text
// header giving its geometry and nodata value, and an optional projection text
// that is carried through untouched. Bodies have no header of their own: nrows
// records of ncols values, top row first, least significant byte first as
// written here (a header may declare the other order for a body written
// elsewhere; the readers take either).
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/messages.h"
#include "grid/grid_header.h"

namespace stormreach {

class StagedFiles;

// Raster headers of a grid that came from feet are written in feet: x0, y0 and
// the cell size times this factor (the 4-byte rounding of 1 / 0.3048, as stored
// headers have always carried it).
inline constexpr double kHeaderFeetPerMetre = 3.2808399200439453;

// Fills `header` from fileName + ".hdr" and, when it exists, fileName + ".prj".
// A name ending in ".hdr" names the same header; a ".hdr" elsewhere in the
// name (a folder "run.hdr_v2") is part of it. Every number is reset to -9999
// first; units, fromFeet, provenance, fileType and bitDepth keep their values
// unless the file sets them. The lower-left corner comes from XLLCORNER/XMIN
// and YLLCORNER/YMIN or, failing those, from XLLCENTER and YLLCENTER, the
// centre of the lower-left cell, half a cell in from the corner (each key in
// upper or lower case). status: 0 after a complete read, -1 after a reported
// failure (missing file, a value that does not convert or has more after it
// on its line, such as "cellsize 10,5" with its decimal comma, reported by
// that keyword and the line, or a header without columns, rows, a positive
// cell size or a corner, reported by that keyword).
void ReadHeader(Grid_header& header, std::string_view fileName);

// `value` in fixed point right-aligned in `width` characters, with
// `decimals` decimals when they hold it and as many more as it needs to read
// back as the same number otherwise (a one-arc-second cell, 1/3600 of a
// degree, is not 0.00028): a header never moves a grid's geometry. A width is
// a minimum, as for FormatFixedField.
std::string ExactFixedField(double value, int width, int decimals);

// One (keyword, value) pair of a header file: the next two free-format
// values (blanks and commas separate them; empty lines are skipped), the
// items that follow the value on its line, and the text of the line, trimmed
// (of both lines, joined by a blank, when the value is on the next line).
struct HeaderPair {
  std::string key, value;
  std::vector<std::string> rest;
  std::string line;

  // Whether the value stands alone on its line: "cellsize 10,5" is not 10,
  // and "byteorder MSBFIRST junk" not MSBFIRST. Empty items (",,") are
  // nothing.
  bool ValueAlone() const;
};

// Hands each pair of an open header file (a text unit) to `take`. Stops when
// `take` returns false (result 0), at the end of the file (kEndOfFile) or at
// a failed read (its error).
int WalkHeaderPairs(int32_t unit, const std::function<bool(const HeaderPair&)>& take);

// The hint for a pair whose number was written with a decimal comma ("10,5",
// which reads as the two values 10 and 5); empty for any other pair.
std::string DecimalCommaHint(const HeaderPair& pair);

// A key of a header file and its value, as written.
struct HeaderEntry {
  std::string key, value;
};

// The nodata value a header file declares, under a key of any letter case
// ("NODATA_value", as GDAL writes it, "NoData_Value", ...): the last such
// line. ReadHeader takes only some spellings of that key, so a caller
// compares this with the nodata it read to find a declaration it did not
// take. Nothing when the file declares none or cannot be read.
std::optional<HeaderEntry> DeclaredNodata(std::string_view fileName);

// The byte order of the body of the raster `fileName`, from its header's
// BYTEORDER line (the key and its value in any letter case): LSBFIRST or I
// for least significant byte first, as every writer here writes, MSBFIRST or
// M for most significant byte first, as GDAL writes big-endian bodies; least
// significant first when the header has no such line. Nothing after a report
// under `source` that names the line, when its value is not one of these
// words alone ("MSBFIRST junk" among them: a body read in a guessed order
// would give wrong values without a word), that names both lines when two
// give different orders (repeating one order is fine), or that names the
// header when it cannot be read.
std::optional<std::endian> BodyByteOrder(std::string_view fileName, const char* source);

// The cell size as a header writes it (ExactFixedField); empty when it would
// not read back as a positive number (zero, negative or not finite), a header
// no reader takes, so the raster must not be written.
std::string CellsizeHeaderText(double cellsize, int width, int decimals);
// Reports such a cell size under `source` (into `record` when given).
void ReportUnwritableCellsize(double cellsize, const char* source, const std::string& hdrPath,
                              ErrorRecord* record = nullptr);

// Stages the projection file of the raster `base` (base + ".prj") in
// `staged` with the rest of its files: the grid's projection text when it
// holds lines, otherwise the removal of an earlier raster's projection file,
// which a reader would attach to the new grid. False after a report under
// `source` (into `record` when given): a folder or read-only file in its
// place, a failed write.
bool StageProjection(const Grid_header& grid, const std::string& base, StagedFiles& staged,
                     const char* source, ErrorRecord* record = nullptr);

// Writes fileName + ".hdr" and fileName + ".prj" (StageProjection: the
// grid's projection text, or an earlier one removed when it holds none). The nodata layout follows the grid's dynamic type. A grid from feet
// is written in feet while the header in memory keeps metres. `provenance` is
// used only when the grid's own createdBy is blank. status: 0 once the header
// file is written, -1 when it could not be created or written.
void WriteGridHeader(Grid_header& grid, std::string_view fileName,
                     const std::optional<ProvenanceRecord>& provenance = std::nullopt);
// The same, with the header (and projection) written under temporary names
// staged in `staged`, for a writer that moves them into place together with
// the body it wrote.
void WriteGridHeader(Grid_header& grid, std::string_view fileName,
                     const std::optional<ProvenanceRecord>& provenance, StagedFiles& staged);

// Bytes per value of a raster body element type code ("R4", "I2", ...);
// 0 for a code that names no element type.
int32_t BodyElementBytes(std::string_view fileTypeCode);

// Explicit layouts of header values. A field width is a minimum: a number
// wider than its field is written in full, so that it can be read back.
// Integer right-aligned in `width` characters.
std::string FormatIntegerField(int64_t value, int width);
// Fixed point with `decimals` decimals right-aligned in `width` characters.
std::string FormatFixedField(double value, int width, int decimals);

}  // namespace stormreach
