// The polyline, point and polygon shapefile readers. Each fills the vector's
// table from the ".dbf" (one geometry element per dBASE record) and walks the
// main file in memory; every count and length in it is checked against the
// bytes of its record before it is used.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <span>

#include "foundation/files.h"
#include "foundation/input_file.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/point_interpolation.h"
#include "table/shapefile.h"
#include "table/shapefile_image.h"
#include "table/table_open.h"

namespace stormreach {

namespace {

// A grid's geometry and units letter, taken into a line or polygon vector.
template <class Vector>
void TakeGridGeometry(Vector& v, const Grid_header& grid) {
  v.units = grid.units;
  v.ncols = grid.ncols;
  v.nrows = grid.nrows;
  v.xmin = grid.x0;
  v.xmax = grid.xmax;
  v.ymin = grid.y0;
  v.ymax = grid.ymax;
  v.cellsize = grid.cellsize;
}

// The grid a vector is read against: its geometry, and whether the shapefile's
// coordinates are in feet and must be converted (announced on the console).
template <class Vector>
bool TakeReadingGrid(Vector& v, const Grid_header* grid) {
  if (grid == nullptr) return false;
  TakeGridGeometry(v, *grid);
  if (grid->units != 'f') return false;
  std::cout << "  Shapefile is converted to meters internally\n";
  v.converted = true;
  return true;
}

struct PolyRecord {
  double box[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax
  std::vector<int32_t> starts;   // 0-based, as stored
  std::vector<double> x, y, z;
};

// Parts, points and (for Z types) z values of a Polyline/Polygon record;
// false when the counts ask for more than the record holds.
bool DecodePoly(ByteView& file, const ShapeRecord& rec, bool withZ, PolyRecord& out) {
  const int64_t at = rec.start;
  if (rec.bytes < 52) return false;
  for (int i = 0; i < 4; ++i) out.box[i] = file.F64LE(at + 12 + 8 * i);
  const int64_t parts = file.I32LE(at + 44);
  const int64_t points = file.I32LE(at + 48);
  if (parts < 0 || points < 0) return false;
  int64_t need = 52 + 4 * parts + 16 * points;
  if (withZ) need += 16 + 8 * points;
  if (need > rec.bytes) return false;
  out.starts.resize(static_cast<size_t>(parts));
  for (int64_t k = 0; k < parts; ++k) {
    out.starts[static_cast<size_t>(k)] = file.I32LE(at + 52 + 4 * k);
    if (out.starts[static_cast<size_t>(k)] < 0 || out.starts[static_cast<size_t>(k)] > points) return false;
  }
  const int64_t xy = at + 52 + 4 * parts;
  const uint8_t* xyBytes = file.Block(xy, 16 * points);
  if (xyBytes == nullptr) return false;
  out.x.resize(static_cast<size_t>(points));
  out.y.resize(static_cast<size_t>(points));
  for (size_t j = 0; j < static_cast<size_t>(points); ++j) {
    out.x[j] = GetF64LE(xyBytes + 16 * j);
    out.y[j] = GetF64LE(xyBytes + 16 * j + 8);
  }
  out.z.clear();
  if (withZ) {
    const uint8_t* zBytes = file.Block(xy + 16 * points + 16, 8 * points);
    if (zBytes == nullptr) return false;
    out.z.resize(static_cast<size_t>(points));
    for (size_t j = 0; j < static_cast<size_t>(points); ++j) out.z[j] = GetF64LE(zBytes + 8 * j);
  }
  return !file.overrun();
}

// Coordinates that are NaN or infinite place nothing anywhere, and grid cells
// cannot be taken from them: such a record is reported and left out, as if
// it were null.
bool AllFinite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}
void ReportNotFinite(const std::string& source, int64_t record) {
  Report({.code = 1000, .calledFrom = source, .custom1 = "Coordinates that are not finite: record skipped",
          .custom2 = "Record number: " + std::to_string(record)});
}

// The points of a Point or MultiPoint record: `count` x, y pairs at `xy`.
// `ok` is false when the record's bytes do not hold them; `finite` is false
// when a coordinate is not finite.
struct PointRecordCoordinates {
  bool ok = false;
  bool finite = true;
  int64_t count = 0;
  const uint8_t* xy = nullptr;
  double X(int64_t j) const { return GetF64LE(xy + 16 * j); }
  double Y(int64_t j) const { return GetF64LE(xy + 16 * j + 8); }
};

PointRecordCoordinates ReadPointRecord(ByteView& file, const ShapeRecord& header, bool multi) {
  PointRecordCoordinates r;
  r.count = !multi ? 1 : header.bytes >= 48 ? file.I32LE(header.start + 44) : -1;
  const int64_t first = multi ? 48 : 12;
  r.ok = r.count >= 0 && first + 16 * r.count <= header.bytes;
  r.xy = r.ok ? file.Block(header.start + first, 16 * r.count) : nullptr;
  r.ok = r.ok && (r.count == 0 || r.xy != nullptr);
  for (int64_t j = 0; r.ok && r.finite && j < 2 * r.count; ++j) r.finite = std::isfinite(GetF64LE(r.xy + 8 * j));
  return r;
}

// The coordinates of the records a reader takes (1 .. `records`, up to the
// first record it would refuse), leaving out null records and records with a
// coordinate that is not finite, as the readers do.
// The file is taken by value: a record it cannot read leaves the caller's
// view without an overrun mark, the reader reporting that record itself.
ShapeBox BoxOfRecords(ByteView file, int32_t type, int64_t records) {
  ShapeBox box;
  const bool points = type == kShapePoint || type == kShapePointZ || type == kShapePointM;
  const bool multi = type == kShapeMultiPoint;
  const bool withZ = type == kShapePolylineZ || type == kShapePolygonZ;
  PolyRecord poly;
  int64_t at = 100;
  for (int64_t irec = 1; irec <= records; ++irec) {
    ShapeRecord header;
    if (NextRecord(file, at, header) != RecordStep::kOk || header.number != irec) break;
    at += header.bytes;
    if (header.IsNull()) continue;
    if (points || multi) {
      const PointRecordCoordinates r = ReadPointRecord(file, header, multi);
      if (!r.ok) break;
      for (int64_t j = 0; r.finite && j < r.count; ++j) box.Add(r.X(j), r.Y(j));
    } else {
      if (!DecodePoly(file, header, withZ, poly)) break;
      if (!AllFinite(poly.x) || !AllFinite(poly.y)) continue;
      for (size_t j = 0; j < poly.x.size(); ++j) box.Add(poly.x[j], poly.y[j]);
    }
  }
  return box;
}

// The box of the main-file header (Xmin, Ymin, Xmax, Ymax, as stored). A
// header box with a value that is not finite, or with a minimum above its
// maximum, says nothing of where the records lie: a layer taken to lie in it
// would lose every record to the extent test. Such a box is taken as unknown
// and replaced by the box of the records themselves (the empty box that the
// writers store for a layer without coordinates, when no record has any).
ShapeBox HeaderBox(ByteView& file, int32_t type, int64_t records) {
  ShapeBox box;
  box.xmin = file.F64LE(36);
  box.ymin = file.F64LE(44);
  box.xmax = file.F64LE(52);
  box.ymax = file.F64LE(60);
  if (box.Usable()) return box;
  const ShapeBox fromRecords = BoxOfRecords(file, type, records);
  // The writers' own box for a layer without coordinates is no surprise.
  const auto same = [](const ShapeBox& a, const ShapeBox& b) {
    return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax;
  };
  if (!same(box, fromRecords) || !same(box, ShapeBox{})) {
    WriteMessage("  Shapefile header box is not usable: extent taken from the records");
  }
  return fromRecords;
}

// Whether the main file can hold a geometry for each of the table's
// `records` rows, before anything is sized from the table's count: the
// records it holds are counted (a record at least 12 bytes, so the count is
// bounded by the file) up to its end or the first record it does not hold
// whole. Main files whose records end with the file, short of the table's
// count, are refused with a report (false); `held` is what the readers size
// their vectors from, no more than the table's count. A record that breaks
// off is left for the reader to report where it meets it.
bool TableFitsMainFile(ByteView file, int64_t records, const std::string& source, int64_t& held) {
  int64_t count = 0;
  int64_t at = 100;
  ShapeRecord header;
  while (count < records && NextRecord(file, at, header) == RecordStep::kOk) {
    ++count;
    at += header.bytes;
  }
  held = count;
  if (count >= records || at < file.size()) return true;
  Report({.code = 1000, .calledFrom = source, .custom1 = "Error reading shapefile records",
          .custom2 = "The table has " + std::to_string(records) + " records, the main file " +
                     std::to_string(count)});
  return false;
}

void ReadPrj(DataTableType& table, const std::string& base) {
  const std::string path = ShapefilePart(base, ".prj");
  if (FileExists(path)) table.prj = NewInputFile(path, {.wholeLines = true});
}

bool OpenTable(DataTableType& table, const std::string& base, const std::string& source,
               std::optional<int32_t> code) {
  NewDataTable(table, {.fileName = base + ".dbf"});
  if (table.status == 0) return true;
  Report({.code = code, .calledFrom = source, .custom1 = "NewDataTable failed for " + base});
  return false;
}

// `blankIsAbsent`: a blank name counts as none given (polygons); otherwise it
// names no field and is reported (lines), even where a field has no alias.
bool FindIDfield(DataTableType& table, const std::optional<std::string>& name, const std::string& source,
                 const std::string& text, bool blankIsAbsent) {
  if (!name) return true;
  const bool blank = Trim(*name).empty();
  if (blank && blankIsAbsent) return true;
  const int32_t field = blank ? 0 : table.FieldNumber(Trim(*name));
  if (field < 1) {
    Report({.code = 1000, .calledFrom = source, .custom1 = text + TrimRight(*name)});
    return false;
  }
  table.IDfield = field;
  return true;
}

// Point i of a point layer is row i of its table. Where records are null,
// hold several points (MultiPoint) or lie outside the layer's box, the table
// is rebuilt so that row i is the dBASE row of the record point i came from
// (`rows`, from 1): the points of one MultiPoint share its row, and the row
// of a record that gave no point is left out.
void PairRowsWithPoints(DataTableType& table, const std::vector<int64_t>& rows) {
  const auto pick = [&rows](auto& column) {
    if (column.empty()) return;
    std::remove_reference_t<decltype(column)> picked;
    picked.reserve(rows.size());
    for (const int64_t r : rows) {
      picked.push_back(static_cast<size_t>(r) <= column.size() ? column[static_cast<size_t>(r - 1)]
                                                                : typename decltype(picked)::value_type{});
    }
    column = std::move(picked);
  };
  for (FieldContent& f : table.fields) {
    pick(f.I4);
    pick(f.I8);
    pick(f.R4);
    pick(f.R8);
    pick(f.chars);
  }
}

}  // namespace

// ---------------------------------------------------------------- polylines

void ReadPolylineShapefile(LineVectorType& lines, const std::string& fileName, const ReadPolylineOptions& o) {
  static const std::string kSource = "ReadPolylineShapefile in DataTableModule";
  lines.status = -1;
  const std::string base = TrimRight(fileName);
  const bool toMetres = TakeReadingGrid(lines, o.grid);
  float clipNodata = 0.0f;
  if (o.clipGrid) {
    TakeGridGeometry(lines, *o.clipGrid);
    clipNodata = GetNodataR4(*o.clipGrid);
  }
  if (lines.segment) {
    Report({.code = 200, .calledFrom = kSource, .objectName = "segment"});
    return;
  }
  if (!OpenTable(lines, base, kSource, std::nullopt)) return;
  lines.status = -1;
  for (FieldContent& f : lines.fields) f.outReach = true;
  if (!FindIDfield(lines, o.IDfieldName, kSource, "IDfieldName not found: ", false)) return;
  const std::string path = ShapefilePart(base, ".shp");
  LoadedFile bytes;
  if (!LoadMainFile(path, kSource, bytes)) return;
  ByteView file(bytes.bytes());
  const int32_t type = file.I32LE(32);
  if (type == kShapePolyline) {
    WriteMessage("  Reading Polyline Shapefile");
  } else if (type == kShapePolylineZ) {
    WriteMessage("  Reading PolylineZ shapefile");
  } else if (type == kShapePolylineM) {
    WriteMessage("  Reading PolylineM shapefile");
  } else {
    WriteMessage("  Unknown shapefile type: ", {.i4Value = type});
    return;
  }
  int64_t held = 0;
  if (!TableFitsMainFile(file, lines.numRecords, kSource, held)) {
    lines.DestroySegments();
    return;
  }
  lines.segment.emplace(static_cast<size_t>(held));
  const double xOff = o.xOffset.value_or(0.0), yOff = o.yOffset.value_or(0.0);
  const auto fx = [&](double v) { return toMetres ? (v + xOff) * kFeetToMetres : v + xOff; };
  const auto fy = [&](double v) { return toMetres ? (v + yOff) * kFeetToMetres : v + yOff; };
  if (o.grid) {
    const ShapeBox box = HeaderBox(file, type, lines.numRecords);
    const double bx0 = fx(box.xmin), by0 = fy(box.ymin);
    const double bx1 = fx(box.xmax), by1 = fy(box.ymax);
    if (bx0 >= o.grid->xmax || by0 >= o.grid->ymax || o.grid->x0 >= bx1 || o.grid->y0 >= by1) {
      Report({.code = 1000, .calledFrom = kSource, .custom1 = "Grid and shapefile do not overlap"});
      return;
    }
  }
  const int32_t xyDec = o.xyDecimals.value_or(0), zDec = o.zDecimals.value_or(0);
  int64_t nonNull = 0;
  int64_t at = 100;
  PolyRecord rec;
  std::vector<int32_t> keptBefore;
  for (int64_t irec = 1; irec <= lines.numRecords; ++irec) {
    ShapeRecord header;
    if (NextRecord(file, at, header) != RecordStep::kOk) {
      ReportBrokenShapefile(kSource, path, irec);
      lines.DestroySegments();
      return;
    }
    if (header.number != irec) {
      ReportRecordMismatch(kSource, header.number, irec);
      return;
    }
    at += header.bytes;
    if (header.IsNull()) continue;
    if (!DecodePoly(file, header, type == kShapePolylineZ, rec)) {
      ReportBrokenShapefile(kSource, path, irec);
      lines.DestroySegments();
      return;
    }
    if (!AllFinite(rec.x) || !AllFinite(rec.y)) {
      ReportNotFinite(kSource, irec);
      continue;
    }
    ++nonNull;
    // Keep the vertices on the grid (all without one); renumber the part starts.
    SegmentType kept;
    const size_t n = rec.x.size();
    kept.x.reserve(n);
    kept.y.reserve(n);
    if (o.grid) {
      kept.col.reserve(n);
      kept.row.reserve(n);
    }
    if (type == kShapePolylineZ) kept.z.reserve(n);
    keptBefore.resize(n + 1);
    for (size_t j = 0; j < n; ++j) {
      const double x = fx(rec.x[j]), y = fy(rec.y[j]);
      keptBefore[j] = static_cast<int32_t>(kept.x.size());
      int32_t col = 0, row = 0;
      if (o.clipGrid) {
        // A NaN value is not the nodata value, so it keeps the vertex.
        if (ExtractR4ValueXY(*o.clipGrid, x, y) == clipNodata) continue;
        o.clipGrid->GetColRow(x, y, col, row);
        if (col < 1 || col > o.clipGrid->ncols || row < 1 || row > o.clipGrid->nrows) continue;
      } else if (o.grid) {
        o.grid->GetColRow(x, y, col, row);
        const bool off = col < 1 || col > o.grid->ncols || row < 1 || row > o.grid->nrows;
        if (off && !o.keepOffGridVertices) continue;
      }
      if (o.grid) {
        kept.col.push_back(col);
        kept.row.push_back(row);
      }
      kept.x.push_back(RoundDecimals(x, xyDec));
      kept.y.push_back(RoundDecimals(y, xyDec));
      if (type == kShapePolylineZ) {
        kept.z.push_back(RoundDecimals(toMetres ? rec.z[j] * kFeetToMetres : rec.z[j], zDec));
      }
    }
    keptBefore[rec.x.size()] = static_cast<int32_t>(kept.x.size());
    if (kept.x.size() < 2) continue;
    if (rec.starts.empty()) {
      kept.parts.push_back(1);  // a record without parts is one part
    } else {
      // A part none of whose vertices was kept would start where the next
      // one does (or past the last vertex): it is dropped, so no part is
      // left without points.
      const int32_t keptCount = static_cast<int32_t>(kept.x.size());
      for (int32_t s : rec.starts) {
        const int32_t start = 1 + keptBefore[static_cast<size_t>(s)];
        if (start <= keptCount && (kept.parts.empty() || start > kept.parts.back())) kept.parts.push_back(start);
      }
      if (kept.parts.empty()) kept.parts.push_back(1);
    }
    lines.Segment(irec) = std::move(kept);
  }
  if (nonNull == 0) {
    Report({.code = 1000, .calledFrom = kSource, .custom1 = "No records within specified extent"});
    return;
  }
  ReadPrj(lines, base);
  lines.status = 0;
}

// ---------------------------------------------------------------- points

void ReadPointShapefile(PointVectorType& points, const std::string& fileName, const ReadPointOptions& o) {
  static const std::string kSource = "ReadPointShapefile in DataTableModule";
  points.status = -1;
  const std::string base = TrimRight(fileName);
  const bool toMetres = o.units ? *o.units == 'f' : (o.grid && o.grid->units == 'f');
  if (points.point) {
    Report({.code = 200, .calledFrom = kSource, .objectName = "self%point object array"});
    return;
  }
  if (!OpenTable(points, base, kSource, 1000)) return;
  for (FieldContent& f : points.fields) f.outFlag = f.outNode = true;
  points.status = -1;
  const std::string path = ShapefilePart(base, ".shp");
  LoadedFile bytes;
  if (!LoadMainFile(path, kSource, bytes)) return;
  ByteView file(bytes.bytes());
  const int32_t type = file.I32LE(32);
  if (type != kShapePoint && type != kShapeMultiPoint && type != kShapePointZ && type != kShapePointM) {
    Report({.code = 1000, .calledFrom = kSource, .custom1 = "unknown shapefile type " + std::to_string(type)});
    return;
  }
  const double factor = toMetres ? kFeetToMetres : 1.0;
  const ShapeBox box = HeaderBox(file, type, points.numRecords);
  const double x0 = box.xmin * factor, y0 = box.ymin * factor;
  const double x1 = box.xmax * factor, y1 = box.ymax * factor;
  points.xmin = x0;
  points.ymin = y0;
  points.xmax = x1;
  points.ymax = y1;
  std::vector<double> xs, ys;  // grows as needed: MultiPoint records may hold many points
  std::vector<int64_t> rows;   // the dBASE record each point came from
  int64_t irec = 0;
  const auto collect = [&](double x, double y) {
    x *= factor;
    y *= factor;
    if (x0 <= x && x <= x1 && y0 <= y && y <= y1) {
      xs.push_back(x);
      ys.push_back(y);
      rows.push_back(irec);
    }
  };
  int64_t at = 100;
  const int64_t dbfRecords = points.numRecords;
  for (irec = 1; irec <= dbfRecords; ++irec) {
    ShapeRecord header;
    bool ok = NextRecord(file, at, header) == RecordStep::kOk;
    if (ok && header.number != irec) {
      ReportRecordMismatch(kSource, header.number, irec);
      return;
    }
    if (ok && !header.IsNull()) {
      const PointRecordCoordinates r = ReadPointRecord(file, header, type == kShapeMultiPoint);
      ok = r.ok;
      if (ok && !r.finite) ReportNotFinite(kSource, irec);
      for (int64_t j = 0; ok && r.finite && j < r.count; ++j) collect(r.X(j), r.Y(j));
    }
    if (!ok) {
      ReportBrokenShapefile(kSource, path, irec);
      points.DestroyPoints();
      return;
    }
    at += header.bytes;
  }
  const int64_t n = static_cast<int64_t>(xs.size());
  bool oneRowEach = n == dbfRecords;
  for (int64_t i = 0; oneRowEach && i < n; ++i) oneRowEach = rows[static_cast<size_t>(i)] == i + 1;
  if (!oneRowEach) PairRowsWithPoints(points, rows);
  points.numRecords = n;
  points.point.emplace(static_cast<size_t>(n));
  for (int64_t i = 1; i <= n; ++i) {
    PointType& p = points.Point(i);
    p.x = xs[static_cast<size_t>(i - 1)];
    p.y = ys[static_cast<size_t>(i - 1)];
    if (o.grid) o.grid->GetColRow(p.x, p.y, p.col, p.row);
  }
  points.status = 0;
}

// ---------------------------------------------------------------- polygons

void ReadPolygonShapefile(PolyVectorType& polygons, const std::string& fileName, const ReadPolygonOptions& o) {
  static const std::string kSource = "ReadPolygonShapefile in DataTableModule";
  polygons.status = -1;
  const std::string base = TrimRight(fileName);
  const bool toMetres = TakeReadingGrid(polygons, o.grid);
  if (polygons.polygon) {
    Report({.code = 200, .calledFrom = kSource, .objectName = "polygon"});
    return;
  }
  if (!OpenTable(polygons, base, kSource, 1000)) return;
  polygons.status = -1;
  if (!FindIDfield(polygons, o.IDfieldName, kSource, "ID field name not found: ", true)) return;
  const std::string path = ShapefilePart(base, ".shp");
  LoadedFile bytes;
  if (!LoadMainFile(path, kSource, bytes)) return;
  ByteView file(bytes.bytes());
  const int32_t type = file.I32LE(32);
  if (type != kShapePolygon && type != kShapePolygonZ && type != kShapePolygonM) {
    Report({.code = 1000, .calledFrom = kSource, .custom1 = "Unknown shapefile type " + std::to_string(type)});
    return;
  }
  if (2 * static_cast<int64_t>(static_cast<uint32_t>(file.I32BE(24))) != file.size()) {
    Report({.code = 1000, .calledFrom = kSource, .custom1 = "File size discrepency"});
    return;
  }
  int64_t held = 0;
  if (!TableFitsMainFile(file, polygons.numRecords, kSource, held)) {
    polygons.DestroyPolygons();
    return;
  }
  polygons.polygon.emplace(static_cast<size_t>(held));
  const double factor = toMetres ? kFeetToMetres : 1.0;
  const double xOff = o.xOffset.value_or(0.0), yOff = o.yOffset.value_or(0.0);
  if (polygons.xmin == polygons.xmax) {
    const ShapeBox box = HeaderBox(file, type, polygons.numRecords);
    polygons.xmin = box.xmin * factor;
    polygons.ymin = box.ymin * factor;
    polygons.xmax = box.xmax * factor;
    polygons.ymax = box.ymax * factor;
  }
  polygons.xmin += xOff;
  polygons.xmax += xOff;
  polygons.ymin += yOff;
  polygons.ymax += yOff;
  const int32_t xyDec = o.xyDecimals.value_or(0), zDec = o.zDecimals.value_or(0);
  int64_t at = 100;
  PolyRecord rec;
  std::vector<int32_t> ringStarts;
  for (int64_t irec = 1; irec <= polygons.numRecords; ++irec) {
    ShapeRecord header;
    bool ok = NextRecord(file, at, header) == RecordStep::kOk;
    if (ok && header.number != irec) {
      ReportRecordMismatch(kSource, header.number, irec);
      return;
    }
    if (ok && !header.IsNull()) {
      ok = header.bytes >= 52;
      if (ok && file.I32LE(header.start + 48) > 0) {
        ok = DecodePoly(file, header, type == kShapePolygonZ, rec);
        const bool finite = ok && AllFinite(rec.box) && AllFinite(rec.x) && AllFinite(rec.y);
        if (ok && !finite) ReportNotFinite(kSource, irec);
        const bool rings = finite && RingStarts(rec.starts, static_cast<int64_t>(rec.x.size()), ringStarts);
        if (finite && !rings) ReportRingStarts(kSource, irec);
        if (rings) {
          PolygonType& p = polygons.Polygon(irec);
          p.x.resize(rec.x.size());
          p.y.resize(rec.y.size());
          for (size_t j = 0; j < rec.x.size(); ++j) {
            p.x[j] = RoundDecimals(rec.x[j] * factor + xOff, xyDec);
            p.y[j] = RoundDecimals(rec.y[j] * factor + yOff, xyDec);
          }
          p.ring = ringStarts;
          p.xmin = rec.box[0] * factor + xOff;
          p.ymin = rec.box[1] * factor + yOff;
          p.xmax = rec.box[2] * factor + xOff;
          p.ymax = rec.box[3] * factor + yOff;
          if (type == kShapePolygonZ) {
            p.z = rec.z;
            for (double& v : p.z) v = RoundDecimals(v, zDec);
          }
        }
      }
    }
    if (!ok) {
      ReportBrokenShapefile(kSource, path, irec);
      polygons.DestroyPolygons();
      return;
    }
    at += header.bytes;
  }
  // The projection is kept, so a polygon layer read and written again keeps it.
  ReadPrj(polygons, base);
  polygons.status = 0;
}

}  // namespace stormreach
