// Point, line and polygon vectors: attribute tables whose record i is also
// geometry element i (a point, a segment of one or more parts, a polygon of
// one or more rings). Records and geometry elements are numbered from 1; the
// arrays are held from 0, so element i lives at [i - 1]. Arrays that may be
// absent are held empty or, where "absent" and "empty" differ, as optional.
//
// Conventions kept for the callers: polygon ring starts are 0-based (as in a
// shapefile's parts list), segment part starts are 1-based. Every getter or
// setter that takes an index checks it: out of range it answers its missing
// value (-9999, -1 or 0 as listed) or leaves the status -1 and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "grid/grid_header.h"
#include "table/data_table.h"

namespace stormreach {

// The feet/metres factors are the single-precision values widened to double,
// so lines converted and written back reproduce the stored figures.
inline constexpr double kFeetToMetresR4 = static_cast<double>(0.3048f);    // 0.30480000376701355
inline constexpr double kMetresToFeetR4 = static_cast<double>(3.28084f);   // 3.2808399200439453
inline constexpr double kFeetToMetres = 0.3048;                            // readers
inline constexpr double kHugeReal = 1.7976931348623157e308;

// v rounded to d decimals, halves away from zero; d below 1, or a product
// v * 10^d outside the 8-byte integer range, leaves v unchanged.
double RoundDecimals(double v, int32_t d);

// ---------------------------------------------------------------- points
struct PointType {
  int32_t col = -9999;
  int32_t row = -9999;
  std::vector<int64_t> linksA;
  std::vector<int64_t> linksB;
  int64_t value = -9999;
  double x = 0.0, y = 0.0;
  double dx = 0.0, dy = 0.0;
  bool flag = false;
};

struct PointExtentType {
  int32_t reserved[4] = {0, 0, 0, 0};
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
};

struct WritePointShapefileOptions {
  std::optional<bool> withOffset{};
  std::optional<bool> isFlag{};
  std::optional<bool> allFields{};
  std::optional<InputFileType> prj{};
};

class PointVectorType : public DataTableType {
 public:
  std::optional<std::vector<PointType>> point;
  int32_t reserved[4] = {0, 0, 0, 0};
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;

  bool HasFeatureFlags() const override { return point.has_value(); }
  bool FeatureFlagged(int64_t r) const override { return HasPoint(r) && Point(r).flag; }
  bool SetFeatureFlag(int64_t r, bool flag) override;

  bool HasPoint(int64_t r) const {
    return point && r >= 1 && r <= static_cast<int64_t>(point->size()) && r <= numRecords;
  }
  PointType& Point(int64_t r) { return (*point)[static_cast<size_t>(r - 1)]; }
  const PointType& Point(int64_t r) const { return (*point)[static_cast<size_t>(r - 1)]; }

  int32_t GetPointCol(int64_t r) const { return HasPoint(r) ? Point(r).col : -9999; }
  int32_t GetPointRow(int64_t r) const { return HasPoint(r) ? Point(r).row : -9999; }
  void WritePointShapefile(const std::string& fileName, const WritePointShapefileOptions& o = {});
  void SetPointXY(int64_t r, double x, double y);
  void SetPointOffset(int64_t r, double dx, double dy);
  void SetPointColRow(int64_t r, int32_t col, int32_t row);
  void GetPointXY(int64_t r, double& x, double& y, std::optional<bool> withOffset = {}) const;
  void SetPointValue(int64_t r, int64_t value);
  void AddPointLinkA(int64_t r, int64_t link);
  void AddPointLinkB(int64_t r, int64_t link);
  int64_t GetPointLinkA(int64_t r, std::optional<int32_t> k = {}) const;
  int64_t GetPointLinkB(int64_t r, std::optional<int32_t> k = {}) const;
  int32_t NumPointLinksA(int64_t r) const;
  int64_t GetPointValue(int64_t r) const { return HasPoint(r) ? Point(r).value : -9999; }
  void SetAllPointFlags(bool flag);
  void SetPointFlag(int64_t r, bool flag);
  bool GetPointFlag(int64_t r) const { return HasPoint(r) && Point(r).flag; }
  PointExtentType GetPointExtent() const;
  void DestroyPoints();
  bool PointsAllocated() const { return point.has_value(); }

 private:
  void CreatePointsIfAbsent();
  void AddLink(int64_t r, int64_t link, bool listA);
};

struct NewPointVectorOptions {
  std::optional<int64_t> n{};
  std::optional<std::vector<double>> x{};
  std::optional<std::vector<double>> y{};
  std::optional<std::vector<AttributeType>> attributes{};
  const PointVectorType* source = nullptr;
};
PointVectorType newPointVectorObject(const NewPointVectorOptions& options = {});

// ---------------------------------------------------------------- lines
// Further copies that `Vertices` can deliver beside x and y: the per-vertex
// offsets (x2 and y2 together) and the elevations. Each comes back empty
// when the segment has none.
struct VertexArrays {
  std::vector<double>* x2 = nullptr;
  std::vector<double>* y2 = nullptr;
  std::vector<double>* z = nullptr;
};

// One vertex's values that `GetVertex` delivers: each group whose first
// member is given (x with y, x2 with y2, col with row, z).
struct VertexValues {
  double* x = nullptr;
  double* y = nullptr;
  double* x2 = nullptr;
  double* y2 = nullptr;
  int32_t* col = nullptr;
  int32_t* row = nullptr;
  float* z = nullptr;
};

struct SegmentType {
  std::vector<int32_t> parts;  // 1-based start of each part in x/y
  std::vector<int32_t> col, row;
  std::vector<int64_t> listA, listB;
  std::vector<double> x, y, x2, y2, z;
  int32_t flag = 0;

  int32_t NumVertices() const { return static_cast<int32_t>(x.size()); }
  int32_t NumParts() const { return static_cast<int32_t>(parts.size()); }
  float Length() const;
  // Copies of x, y (plus x2, y2 when offset and present); empty without vertices.
  void Vertices(std::vector<double>& xs, std::vector<double>& ys, bool offset = false) const;
  void Vertices(std::vector<double>& xs, std::vector<double>& ys, bool offset,
                const VertexArrays& more) const;
};

struct WriteLineShapefileOptions {
  std::optional<int32_t> nodata{};
  std::optional<bool> isFlag{};
  std::optional<bool> reverse{};
  std::optional<InputFileType> prj{};          // plain polylines only
  std::optional<int32_t> xyDecimals{};         // PolylineZ only
  std::optional<int32_t> zDecimals{};          // PolylineZ only
  std::optional<bool> allFields{};             // PolylineZ only
};

class LineVectorType : public DataTableType {
 public:
  int32_t ncols = 0, nrows = 0;
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0, cellsize = 0.0;
  bool converted = false;
  char units = 'm';
  std::optional<std::vector<SegmentType>> segment;

  bool HasFeatureFlags() const override { return segment.has_value(); }
  bool FeatureFlagged(int64_t r) const override { return HasSegment(r) && (Segment(r).flag & 1); }
  bool SetFeatureFlag(int64_t r, bool flag) override;

  bool HasSegment(int64_t r) const {
    return segment && r >= 1 && r <= numRecords && r <= static_cast<int64_t>(segment->size());
  }
  SegmentType& Segment(int64_t r) { return (*segment)[static_cast<size_t>(r - 1)]; }
  const SegmentType& Segment(int64_t r) const { return (*segment)[static_cast<size_t>(r - 1)]; }

  void ConvertToMeters();
  void initializeSegments(std::optional<int64_t> n = {});
  void setSegmentXY(int64_t r, std::span<const double> x, std::span<const double> y,
                    std::optional<std::span<const double>> x2 = {},
                    std::optional<std::span<const double>> y2 = {},
                    std::optional<std::span<const double>> z = {});
  void SetSegmentListA(int64_t r, int64_t value, std::optional<int32_t> position = {});
  void SetSegmentListB(int64_t r, int64_t value, std::optional<int32_t> position = {});
  void SetVertexXY(int64_t r, int32_t v, double x, double y);
  void setVertexZ(int64_t r, int32_t v, float z);
  void SetVertexZvalue(int64_t r, int32_t v, double z);
  void SetSegmentXY2(int64_t r, std::span<const double> x2, std::span<const double> y2);
  double SegmentLength2D(int64_t r) const;
  double SegmentLength3D(int64_t r) const;
  int32_t NumVertices(int64_t r) const { return HasSegment(r) && !Segment(r).x.empty() ? Segment(r).NumVertices() : -9999; }
  int32_t NumSegmentVertices(int64_t r) const { return HasSegment(r) && !Segment(r).x.empty() ? Segment(r).NumVertices() : -1; }
  int32_t NumParts(int64_t r) const { return HasSegment(r) ? Segment(r).NumParts() : -9999; }
  int32_t PartStart(int64_t r, int32_t part) const;
  void Vertices(int64_t r, std::vector<double>& x, std::vector<double>& y, bool offset = false) const;
  // The z copy is asked of the segment only when it has elevations: without
  // them the caller's z is left as it was.
  void Vertices(int64_t r, std::vector<double>& x, std::vector<double>& y, bool offset,
                const VertexArrays& more) const;
  int64_t FirstOfListA(int64_t r) const;
  int64_t FirstOfListB(int64_t r) const;
  bool LastVertex(int64_t r, double& x, double& y) const;
  bool GetVertex(int64_t r, int32_t v, double& x, double& y) const;
  // False, delivering nothing, for a record or vertex that does not exist; a
  // group whose stored array lacks the vertex is left untouched.
  bool GetVertex(int64_t r, int32_t v, const VertexValues& out) const;
  void SetSegmentFlag(std::optional<int64_t> r = {}, int32_t flag = 0);
  int32_t GetSegmentFlag(int64_t r) const { return HasSegment(r) ? Segment(r).flag : 0; }
  bool SegmentAllocated(int64_t r) const { return HasSegment(r) && !Segment(r).x.empty(); }
  void DestroySegments();

  // Cells on a grid: see segment_cells.cpp.
  void setColRow(int64_t r, int32_t v, int32_t col, int32_t row);
  // Copies of the segment's per-vertex cells; empty when it has none.
  void ColsRows(int64_t r, std::vector<int32_t>& cols, std::vector<int32_t>& rows) const;
  void EndCells(int64_t r, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2) const;
  // The chain of cells the segment's parts cross (nullopt without vertices);
  // with `offset`, of the vertices shifted by their offsets x2, y2 where the
  // segment has them.
  std::optional<std::pair<std::vector<int32_t>, std::vector<int32_t>>> GetSegmentCells(
      int64_t r, const Grid_header& grid, bool offset = false) const;

  void WriteShapefile(const std::string& fileName, const WriteLineShapefileOptions& o = {});
  void WritePolylineZShapefile(const std::string& fileName, const WriteLineShapefileOptions& o = {});

 private:
  void SetList(int64_t r, int64_t value, std::optional<int32_t> position, bool listA);
  void WriteLines(const std::string& fileName, const WriteLineShapefileOptions& o, bool withZ);
};

struct NewLineVectorOptions {
  std::optional<std::vector<AttributeType>> attributes{};
  std::optional<std::vector<int32_t>> vertexCounts{};
  bool withZ = false;
};
LineVectorType newLineVectorObject(int32_t n, const NewLineVectorOptions& options = {});
// Creates the segment's col and row with n elements each (status -1 and a
// report when the segment is out of range or already has them).
void initializeSegment(LineVectorType& lines, int32_t r, int32_t n);

// ---------------------------------------------------------------- polygons
struct ReferencePointType {
  double x = 0.0, y = 0.0;
};

struct PolygonType {
  std::vector<int32_t> ring;  // 0-based start of each ring in x/y
  double xmax = -9999.0, xmin = -9999.0, ymax = -9999.0, ymin = -9999.0;
  std::vector<double> x, y, xr, yr, z, m;
  bool flag = true;
  std::optional<ReferencePointType> refPoint;
  float value = -9999.0f;

  int32_t NumVertices() const { return static_cast<int32_t>(x.size()); }
  // Copies of x and y and, when asked, the ring starts counted from 1.
  void PolyVertices(std::vector<double>& xs, std::vector<double>& ys,
                    std::vector<int32_t>* rings = nullptr) const;
  void PolyParts(std::vector<int32_t>& rings) const;
};

struct WritePolygonShapefileOptions {
  std::optional<bool> isFlag{};
  std::optional<int32_t> nodata{};
  std::optional<bool> allFields{};      // PolygonZ only
  std::optional<int32_t> xyDecimals{};  // PolygonZ only
  std::optional<int32_t> zDecimals{};   // PolygonZ only
};

class PolyVectorType : public DataTableType {
 public:
  std::optional<std::vector<PolygonType>> polygon;
  char units = 'm';
  bool converted = false;
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0, cellsize = 0.0;
  int32_t ncols = 0, nrows = 0;

  bool HasFeatureFlags() const override { return polygon.has_value(); }
  bool FeatureFlagged(int64_t r) const override { return HasPolygon(r) && Polygon(r).flag; }
  bool SetFeatureFlag(int64_t r, bool flag) override;

  bool HasPolygon(int64_t r) const {
    return polygon && r >= 1 && r <= numRecords && r <= static_cast<int64_t>(polygon->size());
  }
  PolygonType& Polygon(int64_t r) { return (*polygon)[static_cast<size_t>(r - 1)]; }
  const PolygonType& Polygon(int64_t r) const { return (*polygon)[static_cast<size_t>(r - 1)]; }

  void DestroyPolygons();
  void GetPolyExtent(int64_t r, double& xmin, double& xmax, double& ymin, double& ymax) const;
  void GetPolyVertices(int64_t r, std::vector<double>& x, std::vector<double>& y,
                       std::vector<double>* z = nullptr, std::vector<int32_t>* rings = nullptr) const;
  void Polyz(int64_t r, std::vector<double>& z) const;
  void PolyParts(int64_t r, std::vector<int32_t>& rings) const;
  void SetPolyValue(int64_t r, float value);
  float GetPolyValue(int64_t r) const { return HasPolygon(r) ? Polygon(r).value : -9999.0f; }
  void SetReferencePoint(int64_t r, std::optional<double> x = {}, std::optional<double> y = {},
                         std::optional<bool> relative = {});
  void SetAllReferencePoints(std::optional<bool> relative = {});
  double PolyArea(int64_t r) const;
  void setPolyVertices(int64_t r, std::optional<std::span<const double>> x = {},
                       std::optional<std::span<const double>> y = {});
  void SetPolyz(int64_t r, std::optional<std::span<const double>> z = {});
  void SetPolyVertex(int64_t r, int32_t v, double x, double y);
  void SetPolyzValue(int64_t r, int32_t v, double z);
  void removePolyVertex(int64_t r, int32_t v);

  PolygonType CopyPoly(int64_t r, std::optional<double> angle = {}) const;
  void SetPoly(int64_t r, const PolygonType& p, std::optional<double> x = {},
               std::optional<double> y = {});

  void WritePolygonShapefile(const std::string& fileName, const WritePolygonShapefileOptions& o = {});
  void WritePolygonZShapefile(const std::string& fileName, const WritePolygonShapefileOptions& o = {});

 private:
  void WritePolygons(const std::string& fileName, const WritePolygonShapefileOptions& o, bool withZ);
};

PolyVectorType CopyPolyVector(const PolyVectorType& source);

// Sets the flag of the record's point, segment or polygon; a plain table has
// none and is reported. Out-of-range records are ignored.
void setRecordFlag(DataTableType& table, int64_t record, bool flag);

}  // namespace stormreach
