// The point, polyline and polygon shapefile writers.
#include <algorithm>
#include <new>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/sorting.h"
#include "foundation/text.h"
#include "table/shapefile.h"
#include "table/shapefile_image.h"

namespace stormreach {

namespace {

// Record numbers of the flagged features, in ascending ID order (stable)
// when the table has an ID field, else in record order.
template <class Flagged>
std::vector<int64_t> WritingOrder(const DataTableType& table, bool byID, Flagged flagged) {
  std::vector<int64_t> records;
  for (int64_t r = 1; r <= table.numRecords; ++r) {
    if (flagged(r)) records.push_back(r);
  }
  if (!byID || records.empty()) return records;
  std::vector<int64_t> ids(records.size());
  for (size_t i = 0; i < records.size(); ++i) table.ReadI8Value(table.IDfield, records[i], ids[i]);
  std::vector<int64_t> order(records.size());
  IndexSortI8(ids, order);
  std::vector<int64_t> sorted(records.size());
  for (size_t i = 0; i < records.size(); ++i) sorted[i] = records[static_cast<size_t>(order[i] - 1)];
  return sorted;
}

// Whether the record's ID (when the table has an ID field) allows writing it.
bool IdAllowsWriting(const DataTableType& table, int64_t r) {
  if (table.IDfield < 1) return true;
  int64_t id = -9999;
  table.ReadI8Value(table.IDfield, r, id);
  return id >= 1;
}

void PutParts(uint8_t* p, std::span<const int32_t> starts) {
  for (size_t i = 0; i < starts.size(); ++i) PutI32LE(p + 4 * i, starts[i]);
}

// Box, counts, part starts and x/y pairs of a Polyline or Polygon record.
uint8_t* PutPolyBody(uint8_t* record, int32_t shapeType, const ShapeBox& box,
                     std::span<const int32_t> starts, std::span<const double> x,
                     std::span<const double> y) {
  PutI32LE(record + 8, shapeType);
  PutF64LE(record + 12, box.xmin);
  PutF64LE(record + 20, box.ymin);
  PutF64LE(record + 28, box.xmax);
  PutF64LE(record + 36, box.ymax);
  PutI32LE(record + 44, static_cast<int32_t>(starts.size()));
  PutI32LE(record + 48, static_cast<int32_t>(x.size()));
  PutParts(record + 52, starts);
  uint8_t* p = record + 52 + 4 * starts.size();
  for (size_t i = 0; i < x.size(); ++i, p += 16) {
    PutF64LE(p, x[i]);
    PutF64LE(p + 8, y[i]);
  }
  return p;
}

// Range and values of a z or measure block.
uint8_t* PutRangeAndValues(uint8_t* p, std::span<const double> v, double& lo, double& hi) {
  double vmin = kHugeReal, vmax = -kHugeReal;
  for (double a : v) {
    vmin = std::min(vmin, a);
    vmax = std::max(vmax, a);
  }
  PutF64LE(p, vmin);
  PutF64LE(p + 8, vmax);
  p += 16;
  for (double a : v) {
    PutF64LE(p, a);
    p += 8;
  }
  lo = std::min(lo, vmin);
  hi = std::max(hi, vmax);
  return p;
}

// The 1-based starts of the parts that are written: the first part starts at
// vertex 1, and a part that would hold no vertex (a start not beyond the
// previous one, or past the last vertex) is left out, since readers take a
// part without points for a corrupt file. A line without parts is one part.
std::vector<int32_t> WrittenPartStarts(const SegmentType& s) {
  std::vector<int32_t> starts{1};
  const int32_t n = s.NumVertices();
  for (size_t k = 1; k < s.parts.size(); ++k) {
    if (s.parts[k] > starts.back() && s.parts[k] <= n) starts.push_back(s.parts[k]);
  }
  return starts;
}

// Range and values of a record's n measures; those the polygon lacks are
// written as no data (below -1e38 for every shapefile reader) and left out
// of the ranges. A record without any measure has no-data for its range.
uint8_t* PutMeasures(uint8_t* p, std::span<const double> m, size_t n, double& lo, double& hi) {
  constexpr double kNoMeasure = -1.0e39;
  const size_t have = std::min(m.size(), n);
  if (have == n) return PutRangeAndValues(p, m.first(n), lo, hi);
  double vmin = kHugeReal, vmax = -kHugeReal;
  for (const double a : m.first(have)) {
    vmin = std::min(vmin, a);
    vmax = std::max(vmax, a);
  }
  if (have == 0) vmin = vmax = kNoMeasure;
  PutF64LE(p, vmin);
  PutF64LE(p + 8, vmax);
  p += 16;
  for (size_t i = 0; i < n; ++i, p += 8) PutF64LE(p, i < have ? m[i] : kNoMeasure);
  if (have > 0) {
    lo = std::min(lo, vmin);
    hi = std::max(hi, vmax);
  }
  return p;
}

ShapeBox BoxOf(std::span<const double> x, std::span<const double> y) {
  ShapeBox box;
  for (size_t i = 0; i < x.size(); ++i) box.Add(x[i], y[i]);
  return box;
}

void Fold(ShapeBox& file, const ShapeBox& record) {
  file.Add(record.xmin, record.ymin);
  file.Add(record.xmax, record.ymax);
}

}  // namespace

// ---------------------------------------------------------------- points

void PointVectorType::WritePointShapefile(const std::string& fileName, const WritePointShapefileOptions& o) {
  static const std::string kSource = "WritePointShapefile in DataTableModule";
  status = -1;
  if (o.prj) prj = *o.prj;
  const std::string base = TrimRight(fileName);
  const bool isFlag = o.isFlag.value_or(false);
  const bool shift = o.withOffset.value_or(false);
  std::vector<int64_t> records;
  if (point) {
    for (int64_t r = 1; r <= numRecords && r <= static_cast<int64_t>(point->size()); ++r) {
      if (!isFlag || Point(r).flag) records.push_back(r);
    }
  }
  const int64_t n = static_cast<int64_t>(records.size());
  constexpr int64_t kPointRecordBytes = 28;
  if (100 + kPointRecordBytes * n > kMaxShapefileBytes) {
    Report({.code = 1000, .calledFrom = kSource, .custom1 = "shpFileSize exceeds 4-byte integer limit"});
    WriteMessage("shpFileSize: ", {.i8Value = 100 + kPointRecordBytes * n});
    WriteMessage("limit      ::", {.i8Value = kMaxShapefileBytes});
    return;
  }
  ShapeImageWriter image;
  if (!image.Start(100 + kPointRecordBytes * n, n, kShapePoint, kSource, "shapefile component file shp")) {
    return;
  }
  ShapeBox box;
  for (int64_t r : records) {
    const PointType& p = Point(r);
    const double x = shift ? p.x + p.dx : p.x;
    const double y = shift ? p.y + p.dy : p.y;
    uint8_t* record = image.AddRecord(kPointRecordBytes);
    PutI32LE(record + 8, kShapePoint);
    PutF64LE(record + 12, x);
    PutF64LE(record + 20, y);
    box.Add(x, y);
  }
  image.SetBox(box);
  StagedFiles staged;  // main file, index, table and projection replace the old ones together
  if (!image.WriteFiles(base, kSource, staged)) return;
  WriteDBFOptions dbf{.isFlag = isFlag, .nodeOnly = true, .allFields = o.allFields};
  if (!WriteShapefileTables(*this, base, kSource, dbf, staged)) {
    status = -1;
    return;
  }
  status = 0;
}

// ---------------------------------------------------------------- polylines

void LineVectorType::WriteShapefile(const std::string& fileName, const WriteLineShapefileOptions& o) {
  if (o.prj) prj = *o.prj;
  WriteLines(fileName, o, false);
}

void LineVectorType::WritePolylineZShapefile(const std::string& fileName, const WriteLineShapefileOptions& o) {
  WriteLines(fileName, o, true);
}

void LineVectorType::WriteLines(const std::string& fileName, const WriteLineShapefileOptions& o, bool withZ) {
  static const std::string kSource = "WriteShapefile in DataTableModule";
  status = -1;
  const std::string base = TrimRight(fileName);
  const bool isFlag = o.isFlag.value_or(false);
  const bool reverse = o.reverse.value_or(false);
  // A line is writable when it has vertices (with as many y, and z for
  // PolylineZ) and an ID of 1 or more when the table has an ID field.
  const auto writable = [&](int64_t r) {
    const SegmentType& s = Segment(r);
    return !s.x.empty() && s.y.size() >= s.x.size() && (!withZ || s.z.size() >= s.x.size()) &&
           IdAllowsWriting(*this, r);
  };
  if (segment) {
    for (int64_t r = 1; r <= numRecords && r <= static_cast<int64_t>(segment->size()); ++r) {
      SegmentType& s = Segment(r);
      if (isFlag && !(s.flag & 1)) continue;
      s.flag = writable(r) ? -1 : 0;
    }
  }
  const bool byID = IDfield > 0 && !isFlag;
  const std::vector<int64_t> order = WritingOrder(*this, byID, [&](int64_t r) { return FeatureFlagged(r); });
  int64_t shpBytes = 100;
  for (int64_t r : order) {
    const SegmentType& s = Segment(r);
    const int64_t parts = static_cast<int64_t>(WrittenPartStarts(s).size());
    shpBytes += (withZ ? 68 : 52) + 4 * parts + (withZ ? 24 : 16) * static_cast<int64_t>(s.x.size());
  }
  ShapeImageWriter image;
  if (!image.Start(shpBytes, static_cast<int64_t>(order.size()), withZ ? kShapePolylineZ : kShapePolyline,
                   kSource, "shapefile component files")) {
    return;
  }
  ShapeBox file;
  if (withZ) {
    file.zmin = kHugeReal;
    file.zmax = -kHugeReal;
  }
  std::vector<double> x, y, z;
  std::vector<int32_t> starts;
  for (int64_t r : order) {
    const SegmentType& s = Segment(r);
    const size_t n = s.x.size();
    x.assign(s.x.begin(), s.x.end());
    y.assign(s.y.begin(), s.y.begin() + static_cast<std::ptrdiff_t>(n));
    z.assign(withZ ? s.z.begin() : s.z.end(), withZ ? s.z.begin() + static_cast<std::ptrdiff_t>(n) : s.z.end());
    if (s.x2.size() >= n && s.y2.size() >= n) {
      for (size_t i = 0; i < n; ++i) {
        x[i] += s.x2[i];
        y[i] += s.y2[i];
      }
    }
    if (converted) {
      for (double& v : x) v *= kMetresToFeetR4;
      for (double& v : y) v *= kMetresToFeetR4;
      for (double& v : z) v *= kMetresToFeetR4;
    }
    if (withZ) {
      const int32_t dxy = o.xyDecimals.value_or(0), dz = o.zDecimals.value_or(0);
      for (double& v : x) v = RoundDecimals(v, dxy);
      for (double& v : y) v = RoundDecimals(v, dxy);
      for (double& v : z) v = RoundDecimals(v, dz);
    }
    // 0-based part starts of the written vertex order; the stored parts count from 1.
    const std::vector<int32_t> partStarts = WrittenPartStarts(s);
    const int64_t parts = static_cast<int64_t>(partStarts.size());
    starts.assign(1, 0);
    if (!reverse) {
      for (int64_t k = 2; k <= parts; ++k) starts.push_back(partStarts[static_cast<size_t>(k - 1)] - 1);
    } else {
      std::reverse(x.begin(), x.end());
      std::reverse(y.begin(), y.end());
      std::reverse(z.begin(), z.end());
      for (int64_t k = parts; k >= 2; --k) {
        starts.push_back(static_cast<int32_t>(n) - partStarts[static_cast<size_t>(k - 1)] + 1);
      }
    }
    const int64_t recordBytes = (withZ ? 68 : 52) + 4 * parts + (withZ ? 24 : 16) * static_cast<int64_t>(n);
    const ShapeBox box = BoxOf(x, y);
    uint8_t* record = image.AddRecord(recordBytes);
    uint8_t* end = PutPolyBody(record, withZ ? kShapePolylineZ : kShapePolyline, box, starts, x, y);
    if (withZ) PutRangeAndValues(end, z, file.zmin, file.zmax);
    Fold(file, box);
  }
  image.SetBox(file);
  StagedFiles staged;  // main file, index, table and projection replace the old ones together
  if (!image.WriteFiles(base, kSource, staged)) return;
  WriteDBFOptions dbf{.reachOnly = true, .nodataValue = o.nodata};
  if (byID) {
    dbf.recIndex = order;
  } else {
    dbf.isFlag = true;
  }
  if (withZ) dbf.allFields = o.allFields.value_or(false);
  if (!WriteShapefileTables(*this, base, kSource, dbf, staged)) {
    status = -1;
    return;
  }
  status = 0;
}

// ---------------------------------------------------------------- polygons

void PolyVectorType::WritePolygonShapefile(const std::string& fileName, const WritePolygonShapefileOptions& o) {
  WritePolygons(fileName, o, false);
}

void PolyVectorType::WritePolygonZShapefile(const std::string& fileName, const WritePolygonShapefileOptions& o) {
  WritePolygons(fileName, o, true);
}

void PolyVectorType::WritePolygons(const std::string& fileName, const WritePolygonShapefileOptions& o,
                                   bool withZ) {
  const std::string kSource = withZ ? "WritePolygonZShapefile in DataTableModule"
                                    : "WritePolygonShapefile in DataTableModule";
  status = -1;
  const std::string base = TrimRight(fileName);
  const bool isFlag = o.isFlag.value_or(false);
  // A polygon whose ring starts cannot be read as rings is reported and
  // left out; rings without vertices are not written.
  std::vector<int32_t> rings;
  const auto writable = [&](int64_t r) {
    const PolygonType& p = Polygon(r);
    if (!RingStarts(p.ring, static_cast<int64_t>(p.x.size()), rings)) {
      ReportRingStarts(kSource, r);
      return false;
    }
    return !rings.empty() && !p.x.empty() && p.y.size() >= p.x.size() &&
           (!withZ || p.z.size() >= p.x.size()) && IdAllowsWriting(*this, r);
  };
  if (polygon) {
    for (int64_t r = 1; r <= numRecords && r <= static_cast<int64_t>(polygon->size()); ++r) {
      PolygonType& p = Polygon(r);
      if (isFlag && !p.flag) continue;
      p.flag = writable(r);
    }
  }
  const std::vector<int64_t> order =
      WritingOrder(*this, IDfield > 0, [&](int64_t r) { return FeatureFlagged(r); });
  // Measures go into every record, or none: the vector's first polygon
  // decides. A written polygon without measures for all its vertices gets
  // the format's no-data measure for the missing ones.
  const bool measures = withZ && HasPolygon(1) && !Polygon(1).m.empty();
  const int64_t fixed = withZ ? (measures ? 84 : 68) : 52;
  const int64_t perVertex = withZ ? (measures ? 32 : 24) : 16;
  int64_t shpBytes = 100;
  for (int64_t r : order) {
    RingStarts(Polygon(r).ring, static_cast<int64_t>(Polygon(r).x.size()), rings);
    shpBytes += fixed + 4 * static_cast<int64_t>(rings.size()) + perVertex * static_cast<int64_t>(Polygon(r).x.size());
  }
  ShapeImageWriter image;
  const int32_t shapeType = withZ ? kShapePolygonZ : kShapePolygon;
  if (!image.Start(shpBytes, static_cast<int64_t>(order.size()), shapeType, kSource,
                   "shapefile component files")) {
    return;
  }
  ShapeBox file;
  if (withZ) {
    file.zmin = kHugeReal;
    file.zmax = -kHugeReal;
    if (measures) {
      file.mmin = kHugeReal;
      file.mmax = -kHugeReal;
    }
  }
  std::vector<double> x, y;
  for (int64_t r : order) {
    PolygonType& p = Polygon(r);
    const size_t n = p.x.size();
    if (withZ) {  // rounded in place: the vector keeps what was written
      for (double& v : p.x) v = RoundDecimals(v, o.xyDecimals.value_or(0));
      for (double& v : p.y) v = RoundDecimals(v, o.xyDecimals.value_or(0));
      for (double& v : p.z) v = RoundDecimals(v, o.zDecimals.value_or(0));
    }
    x.assign(p.x.begin(), p.x.end());
    y.assign(p.y.begin(), p.y.begin() + static_cast<std::ptrdiff_t>(n));
    if (converted) {
      for (double& v : x) v *= kMetresToFeetR4;
      for (double& v : y) v *= kMetresToFeetR4;
    }
    const ShapeBox box = BoxOf(x, y);
    RingStarts(p.ring, static_cast<int64_t>(n), rings);
    const int64_t recordBytes = fixed + 4 * static_cast<int64_t>(rings.size()) + perVertex * static_cast<int64_t>(n);
    uint8_t* record = image.AddRecord(recordBytes);
    uint8_t* end = PutPolyBody(record, shapeType, box, rings, x, y);
    if (withZ) end = PutRangeAndValues(end, std::span<const double>(p.z).first(n), file.zmin, file.zmax);
    if (measures) PutMeasures(end, p.m, n, file.mmin, file.mmax);
    Fold(file, box);
  }
  image.SetBox(file);
  StagedFiles staged;  // main file, index, table and projection replace the old ones together
  if (!image.WriteFiles(base, kSource, staged)) return;
  WriteDBFOptions dbf{.fifth = true, .nodataValue = o.nodata, .recIndex = order};
  if (withZ) dbf.allFields = o.allFields.value_or(false);
  if (!WriteShapefileTables(*this, base, kSource, dbf, staged)) {
    status = -1;
    return;
  }
  status = 0;
}

}  // namespace stormreach
