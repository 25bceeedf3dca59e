#include "grid/io/raster_header.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/grid.h"
#include "grid/grid_visit.h"

namespace stormreach {

namespace {

constexpr const char* kReadHeaderSource = "ReadHeader in Grid_Module";
constexpr const char* kWriteHeaderSource = "WriteGridHeader in Grid_Module";

// Longest file name the header routines hold.
constexpr size_t kNameLength = 256;

// A header as it is read: the header's own fields, and where the file puts
// the lower-left corner (the corner itself, or the centre of the lower-left
// cell, as ESRI ASCII grids may give it).
struct HeaderRead {
  Grid_header& header;
  bool xCorner = false, yCorner = false;
  std::optional<double> xCentre{}, yCentre{};
};

// How a recognised keyword stores its value; false when the value does not
// convert.
struct KeywordRule {
  std::vector<const char*> spellings;
  const char* badValueText;  // nullptr: the value always converts
  std::function<bool(HeaderRead&, const std::string&)> store;
};

template <class V>
std::function<bool(HeaderRead&, const std::string&)> StoreInto(V Grid_header::*field,
                                                               bool HeaderRead::*given = nullptr) {
  return [field, given](HeaderRead& read, const std::string& text) {
    V value{};
    if (!ParseFreeItem(text, value)) return false;
    read.header.*field = value;
    if (given != nullptr) read.*given = true;
    return true;
  };
}

// A cell size must be a finite number: an infinite or NaN one would pass
// every later test and fail far from its cause.
std::function<bool(HeaderRead&, const std::string&)> StoreFinite(double Grid_header::*field) {
  return [field](HeaderRead& read, const std::string& text) {
    double value = 0.0;
    if (!ParseFreeItem(text, value) || !std::isfinite(value)) return false;
    read.header.*field = value;
    return true;
  };
}

std::function<bool(HeaderRead&, const std::string&)> StoreCentre(
    std::optional<double> HeaderRead::*centre) {
  return [centre](HeaderRead& read, const std::string& text) {
    double value = 0.0;
    if (!ParseFreeItem(text, value)) return false;
    read.*centre = value;
    return true;
  };
}

const std::vector<KeywordRule>& KeywordRules() {
  static const std::vector<KeywordRule> rules = {
      {{"NCOLS", "ncols"}, "Error reading NCOLS in ", StoreInto(&Grid_header::ncols)},
      {{"NROWS", "nrows"}, "Error reading NROWS in ", StoreInto(&Grid_header::nrows)},
      {{"XLLCORNER", "xllcorner", "XMIN", "xmin"}, "Error reading XLLCORNER in ",
       StoreInto(&Grid_header::x0, &HeaderRead::xCorner)},
      {{"YLLCORNER", "yllcorner", "YMIN", "ymin"}, "Error reading YLLCORNER in ",
       StoreInto(&Grid_header::y0, &HeaderRead::yCorner)},
      {{"XLLCENTER", "xllcenter"}, "Error reading XLLCENTER in ", StoreCentre(&HeaderRead::xCentre)},
      {{"YLLCENTER", "yllcenter"}, "Error reading YLLCENTER in ", StoreCentre(&HeaderRead::yCentre)},
      {{"CELLSIZE", "cellsize"}, "Error reading CELLSIZE in ", StoreFinite(&Grid_header::cellsize)},
      {{"X CELLSIZE", "XCELLSIZE"}, "Error reading X CELLSIZE in ", StoreFinite(&Grid_header::dx)},
      {{"Y CELLSIZE", "YCELLSIZE"}, "Error reading Y CELLSIZE in ", StoreFinite(&Grid_header::dy)},
      {{"NODATA", "nodata", "NO DATA", "no data", "NO_DATA", "NoData", "NODATA VALUE",
        "nodata value", "NODATA_VALUE"},
       "Error reading NODATA in ", StoreInto(&Grid_header::nodata)},
      {{"# FILETYPE", "# filetype", "# FILE TYPE", "#_FILE_TYPE"}, nullptr,
       [](HeaderRead& read, const std::string& text) {
         read.header.fileType = PadText(text.substr(0, std::min<size_t>(text.size(), 2)), 2);
         return true;
       }},
      {{"# BITDEPTH", "# BIT DEPTH", "# bitdepth", "#_BIT_DEPTH"}, "Error reading BITDEPTH in ",
       StoreInto(&Grid_header::bitDepth)},
  };
  return rules;
}

const KeywordRule* FindRule(const std::string& keyword) {
  const std::string key = TrimRight(keyword);
  for (const KeywordRule& rule : KeywordRules()) {
    for (const char* spelling : rule.spellings) {
      if (key == spelling) return &rule;
    }
  }
  return nullptr;
}

void ResetHeaderNumbers(Grid_header& header) {
  header.ncolsSet = true;
  header.nrowsSet = true;
  header.ncols = -9999;
  header.nrows = -9999;
  header.x0 = header.y0 = header.xmax = header.ymax = -9999.0;
  header.cellsize = header.dx = header.dy = -9999.0;
  header.nodata = -9999.0f;
}

// The report text of a header that gives no grid: no columns, no rows or no
// cell size (an empty file among them). nullptr when it gives one.
const char* MissingGridText(const Grid_header& header) {
  if (header.ncols < 1) return "Error reading NCOLS in ";
  if (header.nrows < 1) return "Error reading NROWS in ";
  if (!(header.cellsize > 0.0) && !(header.dx > 0.0 && header.dy > 0.0)) {
    return "Error reading CELLSIZE in ";
  }
  return nullptr;
}

void DeriveCellSizes(Grid_header& header) {
  if (header.cellsize > 0.0) {
    header.dx = header.cellsize;
    header.dy = header.cellsize;
  } else if (header.dx > 0.0 && header.dy > 0.0) {
    // Only a cell width and height: the nominal size is their mean, as for a
    // grid created with two cell sizes.
    header.cellsize = (header.dx + header.dy) / 2.0;
  }
}

// The lower-left corner, from the corner keys or half a cell from the centre
// of the lower-left cell (the corner keys win when a file gives both). The
// report text when the file gives neither: a raster placed at the reset
// -9999 would land every output far from its DEM.
const char* SettleCorner(HeaderRead& read) {
  Grid_header& header = read.header;
  if (!read.xCorner) {
    if (!read.xCentre) return "No lower-left corner (XLLCORNER, XMIN or XLLCENTER) in ";
    header.x0 = *read.xCentre - header.dx / 2.0;
  }
  if (!read.yCorner) {
    if (!read.yCentre) return "No lower-left corner (YLLCORNER, YMIN or YLLCENTER) in ";
    header.y0 = *read.yCentre - header.dy / 2.0;
  }
  return nullptr;
}

void DeriveFarEdges(Grid_header& header) {
  // In double: a count of INT_MIN read from a file must not overflow.
  header.xmax = header.x0 + (static_cast<double>(header.ncols) - 1.0) * header.dx;
  header.ymax = header.y0 + (static_cast<double>(header.nrows) - 1.0) * header.dy;
}

// The header file's path for a raster name: only a trailing ".hdr" is the
// header's extension; elsewhere (a folder "run.hdr_v2") it is part of the
// name, and cutting there would read the header of another raster.
std::string HeaderBaseName(std::string_view fileName) {
  std::string name = TrimRight(fileName);
  if (std::string_view(name).ends_with(".hdr")) {
    name = TrimLeft(std::string_view(name).substr(0, name.size() - 4));
  }
  return TrimRight(name);
}

// The nodata text of line 6 for the grid's dynamic type (an 8-character layout
// whose trailing blanks are dropped).
std::string NodataText(Grid_header& grid) {
  std::string text;
  const bool typed = VisitGrid(grid, [&](auto& g) {
    using T = GridElement<decltype(g)>;
    if constexpr (std::is_floating_point_v<T>) {
      text = FormatFixedField(GridNodata(g), 8, 1);
    } else {
      constexpr int kWidth = sizeof(T) == 4 ? 8 : sizeof(T) == 1 ? 4 : 6;
      text = FormatIntegerField(GridNodata(g), kWidth);
    }
  });
  if (!typed) {
    Report(kWriteHeaderSource, "Unknown grid type");
    text = FormatFixedField(grid.nodata, 8, 1);
  }
  return TrimRight(text);
}

// Provenance texts are 25-character fields: a longer text is cut there.
constexpr size_t kProvenanceLength = 25;

std::string ProvenanceText(const std::string& text) {
  return TrimRight(CutText(text, kProvenanceLength));
}

// A report into the caller's record when it keeps one, else printed at once.
void ReportInto(ErrorRecord* record, const HandleErrorOptions& report) {
  if (record != nullptr) {
    HandleError(*record, report);
  } else {
    Report(report);
  }
}

void AddProvenanceLines(const ProvenanceRecord& p, std::vector<std::string>& lines) {
  const std::string createdOn = ProvenanceText(p.createdOn);
  const std::string version = ProvenanceText(p.version);
  const std::string compiledOn = ProvenanceText(p.compiledOn);
  if (!createdOn.empty()) lines.push_back("#  Created on: " + createdOn);
  lines.push_back("#  Created by: " + ProvenanceText(p.createdBy));
  if (!version.empty()) lines.push_back("#     Version: " + version);
  if (!compiledOn.empty()) lines.push_back("# Compiled on: " + compiledOn);
}

}  // namespace

bool HeaderPair::ValueAlone() const {
  return std::all_of(rest.begin(), rest.end(), [](const std::string& item) { return item.empty(); });
}

int WalkHeaderPairs(int32_t unit, const std::function<bool(const HeaderPair&)>& take) {
  HeaderPair pair;
  std::vector<std::string> items;
  std::string line;
  int readError = 0;
  while ((readError = ReadTextLine(unit, line)) == 0) {
    const std::vector<std::string> more = SplitFreeItems(line);
    if (more.empty()) continue;
    const std::string text = Trim(line);
    pair.line = pair.line.empty() ? text : pair.line + " " + text;
    items.insert(items.end(), more.begin(), more.end());
    if (items.size() < 2) continue;
    pair.key = items[0];
    pair.value = items[1];
    pair.rest.assign(items.begin() + 2, items.end());
    if (!take(pair)) return 0;
    pair.line.clear();
    items.clear();
  }
  return readError;
}

namespace {
bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

std::string DecimalCommaHint(const HeaderPair& pair) {
  if (pair.rest.empty() || !IsDigits(pair.rest.front())) return {};
  std::string_view whole = pair.value;
  if (!whole.empty() && (whole.front() == '-' || whole.front() == '+')) whole.remove_prefix(1);
  if (!IsDigits(whole) || pair.line.find(pair.value + "," + pair.rest.front()) == std::string::npos) {
    return {};
  }
  return "A decimal comma? Numbers take a decimal point: " + pair.value + "." + pair.rest.front();
}

std::string FormatIntegerField(int64_t value, int width) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%*lld", width, static_cast<long long>(value));
  return buffer;
}

std::string FormatFixedField(double value, int width, int decimals) {
  if (std::isnan(value)) return PadText("", width > 3 ? width - 3 : 0) + "NaN";
  if (std::isinf(value)) {
    std::string text = value < 0 ? "-Infinity" : "Infinity";
    return text.size() < static_cast<size_t>(width) ? PadText("", width - text.size()) + text
                                                    : text;
  }
  // Large enough for any finite double in fixed point.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
  return buffer;
}

int32_t BodyElementBytes(std::string_view code) {
  if (code == "R4" || code == "I4") return 4;
  if (code == "R8" || code == "I8") return 8;
  if (code == "I2") return 2;
  if (code == "I1") return 1;
  return 0;
}

std::string ExactFixedField(double value, int width, int decimals) {
  // Enough decimals for 17 significant digits of the smallest double, which
  // always read back as the value written.
  constexpr int kMostDecimals = 345;
  std::string text = FormatFixedField(value, width, decimals);
  if (!std::isfinite(value)) return text;
  for (int more = decimals; more < kMostDecimals; ++more) {
    double written = 0.0;
    if (ParseFreeItem(Trim(text), written) && written == value) break;
    text = FormatFixedField(value, width, more + 1);
  }
  return text;
}

std::optional<std::endian> BodyByteOrder(std::string_view fileName, const char* source) {
  const std::string hdrPath = HeaderBaseName(fileName) + ".hdr";
  const int32_t unit = GetFreeUnit();
  if (OpenTextUnit(unit, hdrPath, FileStatus::Old, FileAction::Read) != 0) {
    Report({.code = 1, .calledFrom = source, .fileName = hdrPath});
    return std::nullopt;
  }
  UnitCloser closer(unit);
  // Each BYTEORDER line read, and what it says; a file that gives the body
  // two orders cannot be read in either.
  std::optional<std::pair<std::endian, std::string>> first;
  std::optional<std::string> unknown, contradicting;
  WalkHeaderPairs(unit, [&](const HeaderPair& pair) {
    if (UpperCase(TrimRight(pair.key)) != "BYTEORDER") return true;
    const std::string word = UpperCase(TrimRight(pair.value));
    std::endian order = std::endian::little;
    if (pair.ValueAlone() && (word == "LSBFIRST" || word == "I")) {
      order = std::endian::little;
    } else if (pair.ValueAlone() && (word == "MSBFIRST" || word == "M")) {
      order = std::endian::big;
    } else {
      unknown = pair.line;
      return false;
    }
    if (!first) {
      first = {order, pair.line};
    } else if (first->first != order) {
      contradicting = pair.line;
      return false;
    }
    return true;
  });
  if (unknown) {
    Report({.calledFrom = source,
            .fileName = hdrPath,
            .custom1 = "Unknown byte order: " + *unknown,
            .custom2 = "Byte orders read: LSBFIRST (or I) and MSBFIRST (or M)"});
    return std::nullopt;
  }
  if (contradicting) {
    Report({.calledFrom = source,
            .fileName = hdrPath,
            .custom1 = "Two different byte orders: " + first->second,
            .custom2 = "and: " + *contradicting});
    return std::nullopt;
  }
  return first ? first->first : std::endian::little;
}

std::string CellsizeHeaderText(double cellsize, int width, int decimals) {
  std::string text = ExactFixedField(cellsize, width, decimals);
  double written = 0.0;
  if (!ParseFreeItem(Trim(text), written) || !(written > 0.0)) return {};
  return text;
}

void ReportUnwritableCellsize(double cellsize, const char* source, const std::string& hdrPath,
                              ErrorRecord* record) {
  ReportInto(record, {.calledFrom = source,
                      .fileName = hdrPath,
                      .custom1 = "Cell size no header can hold: " + Trim(FreeFormat(cellsize))});
}

bool StageProjection(const Grid_header& grid, const std::string& base, StagedFiles& staged,
                     const char* source, ErrorRecord* record) {
  const std::string prjPath = base + ".prj";
  int refusal = 0;
  if (grid.prj.NumLines() > 0) {
    const std::string temporary = staged.Stage(prjPath, &refusal);
    InputFileType text = grid.prj;  // writing sets its status; the grid's stays
    if (refusal == 0) text.writeAscii(temporary);
    if (refusal == 0 && text.status == 0) return true;
  } else {
    // Only a file is another raster's projection text (the reader takes no
    // folder for one); it goes with the set it described.
    if (!FileExists(prjPath) || (refusal = staged.StageRemoval(prjPath)) == 0) return true;
  }
  ReportInto(record, {.code = 4,
                      .calledFrom = source,
                      .fileName = prjPath,
                      .custom1 = "Error writing projection file for " + base});
  return false;
}

void ReadHeader(Grid_header& header, std::string_view fileName) {
  header.status = -1;
  const std::string name = HeaderBaseName(fileName);
  const std::string hdrPath = name + ".hdr";

  // A cut name would read another raster's header than the one named.
  if (name.size() > kNameLength) {
    Report({.calledFrom = kReadHeaderSource,
                         .fileName = hdrPath,
                         .custom1 = "File name longer than 256 characters"});
    return;
  }
  const int32_t unit = GetFreeUnit();
  if (OpenTextUnit(unit, hdrPath, FileStatus::Old, FileAction::Read) != 0) {
    Report({.code = 1, .calledFrom = kReadHeaderSource, .fileName = hdrPath});
    return;
  }
  UnitCloser closer(unit);

  ResetHeaderNumbers(header);
  HeaderRead read{header};
  const KeywordRule* badValue = nullptr;
  HeaderPair badPair;
  // Items are taken whole, not cut to a fixed length: the writers put down
  // numbers wider than their field in full, and a cut one would read back as
  // another number. A value is one item: "cellsize 10,5" taken as 10 would
  // put every cell in the wrong place without a word.
  const int readError = WalkHeaderPairs(unit, [&](const HeaderPair& pair) {
    const KeywordRule* rule = FindRule(pair.key);
    // The file type is stored as it stands, whatever follows it.
    const bool oneValue = rule == nullptr || rule->badValueText == nullptr || pair.ValueAlone();
    if (rule != nullptr && (!oneValue || !rule->store(read, pair.value))) {
      badValue = rule;
      badPair = pair;
    }
    return badValue == nullptr;
  });
  if (badValue != nullptr) {
    const std::string hint = DecimalCommaHint(badPair);
    Report({.calledFrom = kReadHeaderSource,
            .custom1 = badValue->badValueText + hdrPath,
            .custom2 = "Line: " + badPair.line,
            .custom3 = hint.empty() ? std::nullopt : std::optional<std::string>(hint)});
    return;
  }
  closer.Close();
  // The end of the file ends the pairs; a failed read is not taken for it.
  if (readError != kEndOfFile) {
    Report({.code = 3, .calledFrom = kReadHeaderSource, .fileName = hdrPath});
    return;
  }

  // A header without a grid is no raster: read as one, every caller would
  // go on with -9999 columns and rows.
  if (const char* missing = MissingGridText(header); missing != nullptr) {
    Report(kReadHeaderSource, std::string(missing) + hdrPath);
    return;
  }
  DeriveCellSizes(header);
  if (const char* missing = SettleCorner(read); missing != nullptr) {
    Report(kReadHeaderSource, std::string(missing) + hdrPath);
    return;
  }
  DeriveFarEdges(header);
  // Finite numbers whose far edges are not (a cell size of 1e308 over three
  // columns) give no grid either.
  if (!std::isfinite(header.xmax) || !std::isfinite(header.ymax)) {
    Report(kReadHeaderSource, "Error reading CELLSIZE in " + hdrPath);
    return;
  }
  const std::string prjPath = name + ".prj";
  if (FileExists(prjPath)) header.prj = NewInputFile(prjPath, {.wholeLines = true});
  header.status = 0;
}

std::optional<HeaderEntry> DeclaredNodata(std::string_view fileName) {
  const int32_t unit = GetFreeUnit();
  if (OpenTextUnit(unit, HeaderBaseName(fileName) + ".hdr", FileStatus::Old, FileAction::Read) !=
      0) {
    return std::nullopt;
  }
  UnitCloser closer(unit);
  std::optional<HeaderEntry> declared;
  WalkHeaderPairs(unit, [&](const HeaderPair& pair) {
    std::string bare = UpperCase(pair.key);
    std::erase_if(bare, [](char c) { return c == '_' || c == ' '; });
    if (bare == "NODATA" || bare == "NODATAVALUE") declared = HeaderEntry{TrimRight(pair.key), pair.value};
    return true;
  });
  return declared;
}

void WriteGridHeader(Grid_header& grid, std::string_view fileName,
                     const std::optional<ProvenanceRecord>& provenance) {
  StagedFiles staged;
  WriteGridHeader(grid, fileName, provenance, staged);
  if (grid.status != 0) return;
  std::string failed;
  if (staged.Commit(&failed) != 0) {
    grid.status = -1;
    Report({.code = 4, .calledFrom = kWriteHeaderSource, .fileName = failed});
  }
}

void WriteGridHeader(Grid_header& grid, std::string_view fileName,
                     const std::optional<ProvenanceRecord>& provenance, StagedFiles& staged) {
  grid.status = -1;
  double x0 = grid.x0;
  double y0 = grid.y0;
  double cellsize = grid.cellsize;
  if (grid.fromFeet) {
    x0 *= kHeaderFeetPerMetre;
    y0 *= kHeaderFeetPerMetre;
    cellsize *= kHeaderFeetPerMetre;
  }

  const std::string base = TrimRight(fileName);
  const std::string hdrPath = base + ".hdr";
  // The cell size goes down with nine decimals, or as many more as it needs
  // to read back; the corners keep nine, a billionth of a map unit. A cell
  // size that is not a positive finite number gives a header no reader
  // takes, so the raster is not written at all.
  const std::string cellsizeText = CellsizeHeaderText(cellsize, 20, 9);
  if (cellsizeText.empty()) {
    ReportUnwritableCellsize(cellsize, kWriteHeaderSource, hdrPath);
    return;
  }
  const int32_t unit = GetFreeUnit();
  if (OpenTextUnit(unit, staged.Stage(hdrPath), FileStatus::Replace, FileAction::Write) != 0) {
    Report({.code = 2, .calledFrom = kWriteHeaderSource, .fileName = hdrPath});
    return;
  }
  UnitCloser closer(unit);

  // Every line but the empty ones is a free-format line (one leading blank).
  std::vector<std::string> lines = {
      "NCOLS " + FormatIntegerField(grid.ncols, 8),
      "NROWS " + FormatIntegerField(grid.nrows, 8),
      "XLLCORNER " + TrimLeft(FormatFixedField(x0, 20, 9)),
      "YLLCORNER " + TrimLeft(FormatFixedField(y0, 20, 9)),
      "CELLSIZE " + cellsizeText,
      "NODATA_VALUE " + NodataText(grid),
      "BYTEORDER     LSBFIRST",
      "",
      "#_FILE_TYPE R4",
      "#_BIT_DEPTH 32",
      "",
  };
  if (!TrimRight(grid.provenance.createdBy).empty()) {
    AddProvenanceLines(grid.provenance, lines);
  } else if (provenance) {
    AddProvenanceLines(*provenance, lines);
  }

  int error = 0;
  for (const std::string& line : lines) {
    error = line.empty() ? WriteTextLine(unit, line) : WriteFreeLine(unit, line);
    if (error != 0) break;
  }
  const int closeError = closer.Close();
  if (error != 0 || closeError != 0) {
    Report({.code = 4, .calledFrom = kWriteHeaderSource, .fileName = hdrPath});
    return;
  }

  // A projection file that could not be written leaves the raster incomplete:
  // a failure like any other output file, not a success.
  if (!StageProjection(grid, base, staged, kWriteHeaderSource)) return;
  grid.status = 0;
}

}  // namespace stormreach
