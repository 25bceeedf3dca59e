/*
 * Builds, edits, measures and copies tables whose records also carry a point, a line or a polygon.
 * The attribute fields are made by NewDataTable, and the geometry sits beside them in an optional
 * array of its own, so a valid record may still have no geometry and the methods test for both.
 * Record, vertex and list positions count from 1 at the interface and are shifted by one to index
 * the vectors. Setters of coordinates, values, links and lists on points and lines put status at
 * -1 on entry and at 0 once the value is stored, while polygon setters leave status alone.
 * Polygons can also hold coordinates relative to a reference point: SetReferencePoint makes them,
 * CopyPoly rotates them and SetPoly turns them back into map coordinates.
 */
#include "table/vectors.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/messages.h"
#include "table/table_open.h"

namespace stormreach {

namespace {

constexpr const char* kModule = " in DataTableModule";

// Joins the operation's name and the module suffix into the text reports give as their origin,
// such as "CopyPoly in DataTableModule".
std::string Source(const char* operation) { return std::string(operation) + kModule; }

}  // namespace

// Rounds by scaling to a whole number and back: 12.3456 with d = 2 becomes 1234.56, then 1235,
// then 12.35. Halves go away from zero, so 2.25 with d = 1 gives 2.3 and -2.25 gives -2.3. A d
// below 1 returns the value unrounded; d = 0 does not round to a whole number.
double RoundDecimals(double v, int32_t d) {
  if (d < 1) return v;
  const double scale = std::pow(10.0, d);
  const double scaled = v * scale;
  // The rounding goes through an 8-byte integer: a product beyond its range
  // (14 or more decimals on map coordinates, or a value that is not finite)
  // has no integer to round to, and the value stays as it is.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // The test is a negated "less than" so that NaN, which fails any such comparison, also returns
  // here instead of reaching llround.
  if (!(std::fabs(scaled) < kTwoTo63)) return v;
  return static_cast<double>(std::llround(scaled)) / scale;
}

// An invalid record number is ignored without a report. The report is for a table whose
// SetFeatureFlag returns false; the point, line and polygon versions below return true even for a
// record that has no geometry.
void setRecordFlag(DataTableType& table, int64_t record, bool flag) {
  if (!table.ValidRecord(record)) return;
  if (!table.SetFeatureFlag(record, flag)) {
    Report({.code = 1000, .calledFrom = "setRecordFlag in dataTableModule", .custom1 = "Unknown type"});
  }
}

// ---------------------------------------------------------------- points

bool PointVectorType::SetFeatureFlag(int64_t r, bool flag) {
  if (HasPoint(r)) Point(r).flag = flag;
  return true;
}

// The record count is o.n if given, else the source's, else 0. Coordinates come from the x and y
// arrays first and from the source only when there is no x. Since the array sizes do not set the
// count, five x values with neither n nor source are compared with 0 and refused. The caller must
// look at status: on failure the object is still returned, with -1.
PointVectorType newPointVectorObject(const NewPointVectorOptions& o) {
  PointVectorType v;
  v.status = -1;
  const int64_t n = o.n ? *o.n : (o.source ? o.source->numRecords : 0);
  NewDataTableOptions table{.numRecords = n};
  if (o.attributes) table.attributeList = std::span<const AttributeType>(*o.attributes);
  NewDataTable(v, table);
  if (v.status != 0) {
    Report(Source("newPointVectorObject"), "newDataTable failed");
    return v;
  }
  // NewDataTable has just set status to 0; it goes back to -1 until the points are filled as well.
  v.status = -1;
  // A negative count is clamped to 0, because converted to size_t it would ask for an enormous
  // array.
  v.point.emplace(static_cast<size_t>(std::max<int64_t>(n, 0)));
  const auto fail = [&](const char* text) {
    Report({.code = 1000, .calledFrom = Source("newPointVectorObject"), .custom1 = text});
    v.status = -1;
    return v;
  };
  if (o.x) {
    if (!o.y) return fail("If x array is provided, also need y array");
    if (static_cast<int64_t>(o.x->size()) != n || static_cast<int64_t>(o.y->size()) != n) {
      return fail("X array size differs from specified number of records");
    }
    // The extent starts inverted so that the first point replaces all four limits. With n = 0 no
    // point does, and it stays inverted.
    v.xmin = v.ymin = kHugeReal;
    v.xmax = v.ymax = -kHugeReal;
    for (int64_t i = 1; i <= n; ++i) {
      const double x = (*o.x)[static_cast<size_t>(i - 1)], y = (*o.y)[static_cast<size_t>(i - 1)];
      v.Point(i).x = x;
      v.Point(i).y = y;
      v.xmin = std::min(v.xmin, x);
      v.xmax = std::max(v.xmax, x);
      v.ymin = std::min(v.ymin, y);
      v.ymax = std::max(v.ymax, y);
    }
  } else if (o.source) {
    // The extent is taken over as stored, not computed from the copied points. Of each point just
    // x and y are copied; offsets, flags, values and links stay at their initial state.
    v.xmin = o.source->xmin;
    v.xmax = o.source->xmax;
    v.ymin = o.source->ymin;
    v.ymax = o.source->ymax;
    for (int64_t i = 1; i <= std::min(n, o.source->numRecords); ++i) {
      if (!o.source->HasPoint(i)) break;
      v.Point(i).x = o.source->Point(i).x;
      v.Point(i).y = o.source->Point(i).y;
    }
  }
  v.status = 0;
  return v;
}

// Existing points are kept, so setters can call this before each write. The array gets one point
// per record, which means numRecords must be set before the first call.
void PointVectorType::CreatePointsIfAbsent() {
  if (!point) point.emplace(static_cast<size_t>(std::max<int64_t>(numRecords, 0)));
}

// Makes the point array on first use, so a table without points can be filled by this call alone.
// SetPointOffset and SetPointColRow do not: they need the point to exist already. The stored
// extent is not widened here.
void PointVectorType::SetPointXY(int64_t r, double x, double y) {
  status = -1;
  if (!ValidRecord(r)) return;
  CreatePointsIfAbsent();
  Point(r).x = x;
  Point(r).y = y;
  status = 0;
}

void PointVectorType::SetPointOffset(int64_t r, double dx, double dy) {
  status = -1;
  if (!HasPoint(r)) return;
  Point(r).dx = dx;
  Point(r).dy = dy;
  status = 0;
}

void PointVectorType::SetPointColRow(int64_t r, int32_t col, int32_t row) {
  status = -1;
  if (!HasPoint(r)) return;
  Point(r).col = col;
  Point(r).row = row;
  status = 0;
}

// A record without a point yields -9999 for both coordinates. The offset set by SetPointOffset is
// added only on request; by default the plain position is returned.
void PointVectorType::GetPointXY(int64_t r, double& x, double& y, std::optional<bool> withOffset) const {
  if (!HasPoint(r)) {
    x = y = -9999.0;
    return;
  }
  const PointType& p = Point(r);
  const bool shift = withOffset.value_or(false);
  x = shift ? p.x + p.dx : p.x;
  y = shift ? p.y + p.dy : p.y;
}

void PointVectorType::SetPointValue(int64_t r, int64_t value) {
  status = -1;
  if (!ValidRecord(r)) return;
  // When this call creates the array, the value of all points is set to 0 first, so records not
  // yet given a value read as 0. Values in an array that exists already are left as they are.
  if (!point) {
    CreatePointsIfAbsent();
    for (PointType& p : *point) p.value = 0;
  }
  Point(r).value = value;
  status = 0;
}

// A link is the number of a record in this same table, and is refused if no such record exists.
// Links are appended in call order, and a repeated link is stored again.
void PointVectorType::AddLink(int64_t r, int64_t link, bool listA) {
  status = -1;
  if (!HasPoint(r) || !ValidRecord(link)) return;
  (listA ? Point(r).linksA : Point(r).linksB).push_back(link);
  status = 0;
}
void PointVectorType::AddPointLinkA(int64_t r, int64_t link) { AddLink(r, link, true); }
void PointVectorType::AddPointLinkB(int64_t r, int64_t link) { AddLink(r, link, false); }

namespace {
// Without k the first link is returned. An empty list or a position outside it gives -1, the same
// answer the callers give for a record without a point.
int64_t LinkAt(const std::vector<int64_t>& list, std::optional<int32_t> k) {
  const int32_t at = k.value_or(1);
  if (list.empty() || at < 1 || at > static_cast<int32_t>(list.size())) return -1;
  return list[static_cast<size_t>(at - 1)];
}
}  // namespace

int64_t PointVectorType::GetPointLinkA(int64_t r, std::optional<int32_t> k) const {
  return HasPoint(r) ? LinkAt(Point(r).linksA, k) : -1;
}
int64_t PointVectorType::GetPointLinkB(int64_t r, std::optional<int32_t> k) const {
  return HasPoint(r) ? LinkAt(Point(r).linksB, k) : -1;
}
// Here -1 means that the record has no point, and 0 that its point has no A links.
int32_t PointVectorType::NumPointLinksA(int64_t r) const {
  return HasPoint(r) ? static_cast<int32_t>(Point(r).linksA.size()) : -1;
}

void PointVectorType::SetAllPointFlags(bool flag) {
  if (!point) return;
  for (PointType& p : *point) p.flag = flag;
}
void PointVectorType::SetPointFlag(int64_t r, bool flag) {
  if (HasPoint(r)) Point(r).flag = flag;
}

// Returns the stored limits without going over the points, so a position changed by SetPointXY
// does not alter them.
PointExtentType PointVectorType::GetPointExtent() const {
  PointExtentType e;
  e.xmin = xmin;
  e.xmax = xmax;
  e.ymin = ymin;
  e.ymax = ymax;
  return e;
}

void PointVectorType::DestroyPoints() {
  point.reset();
  DestroyFields(*this);
}

// ---------------------------------------------------------------- lines

namespace {
// Sums the distances between successive vertices. From (0, 0, 0) to (3, 4, 12) the result is 5
// without heights and 13 with them. Steps whose vertex has no height are measured in the plane, so
// a line without z has equal 2D and 3D lengths. Fewer than two vertices give 0.
double PathLength(const SegmentType& s, bool withZ) {
  double sum = 0.0;
  for (size_t i = 1; i < s.x.size() && i < s.y.size(); ++i) {
    const double dx = s.x[i] - s.x[i - 1], dy = s.y[i] - s.y[i - 1];
    double d2 = dx * dx + dy * dy;
    if (withZ && i < s.z.size()) {
      const double dz = s.z[i] - s.z[i - 1];
      d2 += dz * dz;
    }
    sum += std::sqrt(d2);
  }
  return sum;
}
}  // namespace

// The sum is made in 8 bytes and narrowed at the end; SegmentLength2D returns it without
// narrowing.
float SegmentType::Length() const { return static_cast<float>(PathLength(*this, false)); }

void SegmentType::Vertices(std::vector<double>& xs, std::vector<double>& ys, bool offset) const {
  xs = x;
  ys = y;
  // The x2 and y2 arrays act as shifts here: x = 10 with x2 = 1 is delivered as 11. Unless both
  // cover all vertices, no vertex is shifted, so a line is never half moved.
  if (!offset || x2.size() < x.size() || y2.size() < y.size()) return;
  for (size_t i = 0; i < xs.size(); ++i) xs[i] += x2[i];
  for (size_t i = 0; i < ys.size(); ++i) ys[i] += y2[i];
}

void SegmentType::Vertices(std::vector<double>& xs, std::vector<double>& ys, bool offset,
                           const VertexArrays& more) const {
  Vertices(xs, ys, offset);
  // The pair is delivered unshifted, and only when both pointers are given; z does not depend on
  // the pair.
  if (more.x2 && more.y2) {
    *more.x2 = x2;
    *more.y2 = y2;
  }
  if (more.z) *more.z = z;
}

bool LineVectorType::SetFeatureFlag(int64_t r, bool flag) {
  // A segment's flag is an integer: true is stored as -1 and false as 0. SetSegmentFlag can store
  // other numbers.
  if (HasSegment(r)) Segment(r).flag = flag ? -1 : 0;
  return true;
}

// Makes the table, then n segments, and with vertexCounts also zero-filled coordinates that
// SetVertexXY can write one by one. setSegmentXY refuses a segment prepared this way, since its x
// is no longer empty; one with a count of 0 can still be filled by it.
LineVectorType newLineVectorObject(int32_t n, const NewLineVectorOptions& o) {
  LineVectorType v;
  NewDataTableOptions table{.numRecords = n};
  if (o.attributes) table.attributeList = std::span<const AttributeType>(*o.attributes);
  NewDataTable(v, table);
  if (v.status != 0) return v;
  v.segment.emplace(static_cast<size_t>(std::max(n, 0)));
  if (o.vertexCounts && n >= 1) {
    // Surplus counts are ignored, but too few would be read past their end in the loop below.
    if (static_cast<int64_t>(o.vertexCounts->size()) < n) {
      v.status = -1;
      return v;
    }
    for (int32_t i = 1; i <= n; ++i) {
      const size_t count = static_cast<size_t>(std::max((*o.vertexCounts)[static_cast<size_t>(i - 1)], 0));
      SegmentType& s = v.Segment(i);
      s.x.assign(count, 0.0);
      s.y.assign(count, 0.0);
      if (o.withZ) s.z.assign(count, 0.0);
    }
  }
  v.status = 0;
  return v;
}

void LineVectorType::ConvertToMeters() {
  // The flag makes a repeated call harmless: scaling 1000 feet twice would give about 92.9 instead
  // of about 304.8.
  if (converted) return;
  xmin *= kFeetToMetresR4;
  xmax *= kFeetToMetresR4;
  ymin *= kFeetToMetresR4;
  ymax *= kFeetToMetresR4;
  if (segment) {
    for (SegmentType& s : *segment) {
      for (double& v : s.x) v *= kFeetToMetresR4;
      for (double& v : s.y) v *= kFeetToMetresR4;
    }
  }
  converted = true;
}

void LineVectorType::initializeSegments(std::optional<int64_t> n) {
  status = -1;
  // Existing segments are kept and the call ends with status -1, so lines already filled cannot be
  // wiped by a second call.
  if (segment) {
    Report(Source("initializeSegments"), "Segment already allocated");
    return;
  }
  segment.emplace(static_cast<size_t>(std::max<int64_t>(n.value_or(numRecords), 0)));
  status = 0;
}

// Fills a segment once, copying the caller's arrays. The segment array must exist beforehand, from
// newLineVectorObject or initializeSegments; unlike SetPointXY, this method does not create it.
// The x2 and y2 arrays are taken only as a pair.
void LineVectorType::setSegmentXY(int64_t r, std::span<const double> x, std::span<const double> y,
                                  std::optional<std::span<const double>> x2,
                                  std::optional<std::span<const double>> y2,
                                  std::optional<std::span<const double>> z) {
  status = -1;
  if (!ValidRecord(r)) return;
  if (!segment) {
    Report(Source("setSegmentXY"), "Segments not allocated");
    return;
  }
  if (!HasSegment(r)) return;
  SegmentType& s = Segment(r);
  if (!s.x.empty()) {
    Report(Source("setSegmentXY"), "Segment x-y already allocated");
    return;
  }
  s.x.assign(x.begin(), x.end());
  s.y.assign(y.begin(), y.end());
  if (x2 && y2) {
    s.x2.assign(x2->begin(), x2->end());
    s.y2.assign(y2->begin(), y2->end());
  }
  if (z) s.z.assign(z->begin(), z->end());
  status = 0;
}

// Writes one list entry, replacing what was at that position; without a position it is the first.
// A list that is too short grows with zeros: storing 7 at position 3 of an empty list gives 0, 0,
// 7.
void LineVectorType::SetList(int64_t r, int64_t value, std::optional<int32_t> position, bool listA) {
  status = -1;
  if (!HasSegment(r)) return;
  const int32_t at = position.value_or(1);
  if (at < 1) return;
  std::vector<int64_t>& list = listA ? Segment(r).listA : Segment(r).listB;
  if (static_cast<int32_t>(list.size()) < at) list.resize(static_cast<size_t>(at), 0);
  list[static_cast<size_t>(at - 1)] = value;
  status = 0;
}
void LineVectorType::SetSegmentListA(int64_t r, int64_t value, std::optional<int32_t> position) {
  SetList(r, value, position, true);
}
void LineVectorType::SetSegmentListB(int64_t r, int64_t value, std::optional<int32_t> position) {
  SetList(r, value, position, false);
}

void LineVectorType::SetVertexXY(int64_t r, int32_t v, double x, double y) {
  status = -1;
  if (!HasSegment(r) || v < 1 || v > Segment(r).NumVertices()) return;
  SegmentType& s = Segment(r);
  s.x[static_cast<size_t>(v - 1)] = x;
  s.y[static_cast<size_t>(v - 1)] = y;
  status = 0;
}

void LineVectorType::setVertexZ(int64_t r, int32_t v, float z) {
  status = -1;
  if (!HasSegment(r) || v < 1 || v > Segment(r).NumVertices()) return;
  SegmentType& s = Segment(r);
  // The first height given to a line makes room for all its vertices, the others reading 0.
  // SetVertexZvalue, in contrast, fails when the vertex has no height yet.
  if (s.z.size() < s.x.size()) s.z.resize(s.x.size(), 0.0);
  s.z[static_cast<size_t>(v - 1)] = static_cast<double>(z);
  status = 0;
}

void LineVectorType::SetVertexZvalue(int64_t r, int32_t v, double z) {
  status = -1;
  if (!HasSegment(r) || v < 1 || v > Segment(r).NumVertices() ||
      static_cast<int32_t>(Segment(r).z.size()) < v) {
    return;
  }
  Segment(r).z[static_cast<size_t>(v - 1)] = z;
  status = 0;
}

// May be called repeatedly: unlike setSegmentXY it replaces what the segment held.
void LineVectorType::SetSegmentXY2(int64_t r, std::span<const double> x2, std::span<const double> y2) {
  status = -1;
  if (!HasSegment(r)) return;
  Segment(r).x2.assign(x2.begin(), x2.end());
  Segment(r).y2.assign(y2.begin(), y2.end());
  status = 0;
}

double LineVectorType::SegmentLength2D(int64_t r) const {
  return HasSegment(r) ? PathLength(Segment(r), false) : -9999.0;
}
double LineVectorType::SegmentLength3D(int64_t r) const {
  return HasSegment(r) ? PathLength(Segment(r), true) : -9999.0;
}

int32_t LineVectorType::PartStart(int64_t r, int32_t part) const {
  if (!HasSegment(r) || part < 1 || part > Segment(r).NumParts()) return -9999;
  return Segment(r).parts[static_cast<size_t>(part - 1)];
}

void LineVectorType::Vertices(int64_t r, std::vector<double>& x, std::vector<double>& y, bool offset) const {
  // Cleared first, so a record without a segment returns empty arrays and not the caller's earlier
  // contents.
  x.clear();
  y.clear();
  if (HasSegment(r)) Segment(r).Vertices(x, y, offset);
}

void LineVectorType::Vertices(int64_t r, std::vector<double>& x, std::vector<double>& y,
                              bool offset, const VertexArrays& more) const {
  x.clear();
  y.clear();
  if (!HasSegment(r)) return;
  const SegmentType& s = Segment(r);
  VertexArrays asked = more;
  // For a line without heights the caller's z array is left untouched, whereas requested x2 and y2
  // arrays are overwritten even if the segment's own are empty.
  if (s.z.empty()) asked.z = nullptr;
  s.Vertices(x, y, offset, asked);
}

// -9999 stands for a missing segment or an empty list. A 0 can be a real answer: SetList pads with
// it when a later position is filled first.
int64_t LineVectorType::FirstOfListA(int64_t r) const {
  return HasSegment(r) && !Segment(r).listA.empty() ? Segment(r).listA.front() : -9999;
}
int64_t LineVectorType::FirstOfListB(int64_t r) const {
  return HasSegment(r) && !Segment(r).listB.empty() ? Segment(r).listB.front() : -9999;
}

bool LineVectorType::LastVertex(int64_t r, double& x, double& y) const {
  if (!HasSegment(r) || Segment(r).x.empty() || Segment(r).y.empty()) return false;
  x = Segment(r).x.back();
  y = Segment(r).y.back();
  return true;
}

bool LineVectorType::GetVertex(int64_t r, int32_t v, double& x, double& y) const {
  if (!HasSegment(r) || v < 1 || v > Segment(r).NumVertices() ||
      static_cast<int32_t>(Segment(r).y.size()) < v) {
    return false;
  }
  x = Segment(r).x[static_cast<size_t>(v - 1)];
  y = Segment(r).y[static_cast<size_t>(v - 1)];
  return true;
}

// True means that the vertex exists, not that all requested values were stored. Outputs the
// segment has no data for keep their old contents, so the caller should preset them.
bool LineVectorType::GetVertex(int64_t r, int32_t v, const VertexValues& out) const {
  if (!HasSegment(r) || v < 1 || v > Segment(r).NumVertices()) return false;
  const SegmentType& s = Segment(r);
  const size_t i = static_cast<size_t>(v - 1);
  // Both members of a pair must have the vertex, or neither is delivered.
  auto pair = [i](const auto& a, const auto& b, auto* outA, auto* outB) {
    // The first output decides for the pair: without it nothing is stored, even if the second is
    // given.
    if (outA == nullptr || i >= a.size() || i >= b.size()) return;
    *outA = a[i];
    if (outB) *outB = b[i];
  };
  pair(s.x, s.y, out.x, out.y);
  pair(s.x2, s.y2, out.x2, out.y2);
  pair(s.col, s.row, out.col, out.row);
  if (out.z && i < s.z.size()) *out.z = static_cast<float>(s.z[i]);
  return true;
}

// Without a record number all segments get the flag.
void LineVectorType::SetSegmentFlag(std::optional<int64_t> r, int32_t flag) {
  if (!segment) return;
  if (!r) {
    for (SegmentType& s : *segment) s.flag = flag;
  } else if (HasSegment(*r)) {
    Segment(*r).flag = flag;
  }
}

void LineVectorType::DestroySegments() {
  segment.reset();
  DestroyFields(*this);
}

// ---------------------------------------------------------------- polygons

void PolygonType::PolyVertices(std::vector<double>& xs, std::vector<double>& ys,
                               std::vector<int32_t>* rings) const {
  xs = x;
  ys = y;
  // The ring list is emptied even when the polygon has no vertices, so it then comes back empty
  // whatever ring starts are stored.
  if (rings) {
    rings->clear();
    if (!x.empty()) PolyParts(*rings);
  }
}

// Ring starts are stored counting from 0 and delivered counting from 1: stored 0 and 5 become 1
// and 6.
void PolygonType::PolyParts(std::vector<int32_t>& rings) const {
  rings.resize(ring.size());
  for (size_t i = 0; i < ring.size(); ++i) rings[i] = ring[i] + 1;
}

bool PolyVectorType::SetFeatureFlag(int64_t r, bool flag) {
  if (HasPolygon(r)) Polygon(r).flag = flag;
  return true;
}

void PolyVectorType::DestroyPolygons() {
  polygon.reset();
  DestroyFields(*this);
}

void PolyVectorType::GetPolyExtent(int64_t r, double& x0, double& x1, double& y0, double& y1) const {
  // A record without a polygon gets minima above its maxima, an extent that no real polygon has.
  if (!HasPolygon(r)) {
    x0 = y0 = kHugeReal;
    x1 = y1 = 0.0;
    return;
  }
  const PolygonType& p = Polygon(r);
  x0 = p.xmin;
  x1 = p.xmax;
  y0 = p.ymin;
  y1 = p.ymax;
}

void PolyVectorType::GetPolyVertices(int64_t r, std::vector<double>& x, std::vector<double>& y,
                                     std::vector<double>* z, std::vector<int32_t>* rings) const {
  x.clear();
  y.clear();
  if (z) z->clear();
  if (rings) rings->clear();
  if (!HasPolygon(r)) return;
  Polygon(r).PolyVertices(x, y, rings);
  if (z) *z = Polygon(r).z;
}

void PolyVectorType::Polyz(int64_t r, std::vector<double>& z) const {
  z.clear();
  if (HasPolygon(r)) z = Polygon(r).z;
}

void PolyVectorType::PolyParts(int64_t r, std::vector<int32_t>& rings) const {
  rings.clear();
  if (HasPolygon(r)) Polygon(r).PolyParts(rings);
}

void PolyVectorType::SetPolyValue(int64_t r, float value) {
  if (HasPolygon(r)) Polygon(r).value = value;
}

// Uses the given point if both coordinates are present; one alone is disregarded. Otherwise the
// mean of the vertices is taken: the closed rectangle (0,0), (4,0), (4,2), (0,2), (0,0) gives (2,
// 1). With fewer than two vertices the point keeps the values it had.
void PolyVectorType::SetReferencePoint(int64_t r, std::optional<double> x, std::optional<double> y,
                                       std::optional<bool> relative) {
  if (!HasPolygon(r)) return;
  PolygonType& p = Polygon(r);
  if (!p.refPoint) p.refPoint.emplace();
  if (x && y) {
    p.refPoint->x = *x;
    p.refPoint->y = *y;
  } else if (p.x.size() >= 2 && p.y.size() >= p.x.size()) {
    // The last vertex closes the ring, so it is left out of the mean.
    const size_t n = p.x.size() - 1;
    double sx = 0.0, sy = 0.0;
    for (size_t i = 0; i < n; ++i) {
      sx += p.x[i];
      sy += p.y[i];
    }
    p.refPoint->x = sx / static_cast<double>(n);
    p.refPoint->y = sy / static_cast<double>(n);
  }
  // These differences are what CopyPoly rotates and SetPoly places, so they must be made before
  // either can turn or move the shape. In the rectangle above the first vertex becomes (-2, -1).
  // Without the request, earlier differences stay unchanged.
  if (relative.value_or(false)) {
    p.xr.resize(p.x.size());
    p.yr.resize(p.y.size());
    for (size_t i = 0; i < p.x.size(); ++i) p.xr[i] = p.x[i] - p.refPoint->x;
    for (size_t i = 0; i < p.y.size(); ++i) p.yr[i] = p.y[i] - p.refPoint->y;
  }
}

void PolyVectorType::SetAllReferencePoints(std::optional<bool> relative) {
  for (int64_t r = 1; r <= numRecords; ++r) SetReferencePoint(r, {}, {}, relative);
}

// Signed area by the cross products of successive vertices, positive for clockwise order with y
// pointing up: (0,0), (0,2), (4,2), (4,0) gives 8, and the reverse order -8. Callers that need a
// size must take the absolute value.
double PolyVectorType::PolyArea(int64_t r) const {
  if (!HasPolygon(r)) return 0.0;
  const PolygonType& p = Polygon(r);
  size_t n = std::min(p.x.size(), p.y.size());
  // A repeated closing vertex would count twice in the mean and let a shape of two distinct points
  // pass the minimum of three. The modulo in the sum closes the outline without it.
  if (n >= 1 && p.x[n - 1] == p.x[0] && p.y[n - 1] == p.y[0]) --n;
  if (n < 3) return 0.0;
  // Coordinates are taken relative to the mean because products of large map coordinates would
  // lose the digits that a small area depends on. The shift does not change the area itself.
  double mx = 0.0, my = 0.0;
  for (size_t k = 0; k < n; ++k) {
    mx += p.x[k];
    my += p.y[k];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sum = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const size_t next = (k + 1) % n;
    sum += (p.x[next] - mx) * (p.y[k] - my) - (p.x[k] - mx) * (p.y[next] - my);
  }
  return 0.5 * sum;
}

void PolyVectorType::setPolyVertices(int64_t r, std::optional<std::span<const double>> x,
                                     std::optional<std::span<const double>> y) {
  if (!HasPolygon(r)) return;
  PolygonType& p = Polygon(r);
  // The old vertices go before the arguments are checked: without x, or with arrays of unequal
  // size, the polygon ends up with no vertices. Ring starts, heights and extent are not touched.
  p.x.clear();
  p.y.clear();
  if (!x) return;
  if (!y || x->size() != y->size()) {
    Report(Source("setPolyVertices"), "x and y arrays of unequal size");
    return;
  }
  p.x.assign(x->begin(), x->end());
  p.y.assign(y->begin(), y->end());
}

void PolyVectorType::SetPolyz(int64_t r, std::optional<std::span<const double>> z) {
  if (!HasPolygon(r)) return;
  PolygonType& p = Polygon(r);
  if (z) {
    p.z.assign(z->begin(), z->end());
  } else {
    // Without heights, one zero per current vertex is stored, so the vertices must be set first
    // for the count to match.
    p.z.assign(p.x.size(), 0.0);
  }
}

// Changes a single stored vertex. A ring's closing vertex is a separate entry and does not follow
// when the first one is moved; the extent is not updated either.
void PolyVectorType::SetPolyVertex(int64_t r, int32_t v, double x, double y) {
  if (!HasPolygon(r) || v < 1 || v > Polygon(r).NumVertices() ||
      static_cast<int32_t>(Polygon(r).y.size()) < v) {
    return;
  }
  Polygon(r).x[static_cast<size_t>(v - 1)] = x;
  Polygon(r).y[static_cast<size_t>(v - 1)] = y;
}

void PolyVectorType::SetPolyzValue(int64_t r, int32_t v, double z) {
  // The limit is the number of heights, not of vertices, so SetPolyz has to make room before
  // single heights can be set.
  if (!HasPolygon(r) || v < 1 || v > static_cast<int32_t>(Polygon(r).z.size())) return;
  Polygon(r).z[static_cast<size_t>(v - 1)] = z;
}

void PolyVectorType::removePolyVertex(int64_t r, int32_t v) {
  if (!HasPolygon(r) || v < 1 || v > Polygon(r).NumVertices()) return;
  PolygonType& p = Polygon(r);
  if (std::find(p.ring.begin(), p.ring.end(), v) != p.ring.end()) {
    Report({.calledFrom = "removePolyVertex", .custom1 = "Cannot remove polygon endpoint"});
    return;
  }
  const auto erase = [v](std::vector<double>& a) {
    // The arrays may differ in length, as z and m can be empty; one that does not reach vertex v
    // is left alone.
    if (static_cast<int32_t>(a.size()) >= v) a.erase(a.begin() + (v - 1));
  };
  erase(p.x);
  erase(p.y);
  erase(p.z);
  erase(p.m);
  // Starts count from 0 but v from 1. With a start of 5, removing vertex 3 moves it to 4, while
  // removing vertex 6, the ring's own first vertex, leaves it at 5. Equality was refused above.
  for (int32_t& start : p.ring) {
    if (start > v) --start;
  }
}

// ---------------------------------------------------------------- polygon copies

PolyVectorType CopyPolyVector(const PolyVectorType& source) {
  PolyVectorType v;
  v.nfields = source.nfields;
  v.fields = source.fields;
  v.numRecords = source.numRecords;
  v.xmin = source.xmin;
  v.xmax = source.xmax;
  v.ymin = source.ymin;
  v.ymax = source.ymax;
  v.cellsize = source.cellsize;
  v.ncols = source.ncols;
  v.nrows = source.nrows;
  // A source without a polygon array gives a copy without one, not one with an empty array.
  if (!source.polygon) return v;
  v.polygon.emplace(source.polygon->size());
  // Copies outline, extent, relative coordinates and reference point. Heights, m, flag and value
  // are left at their initial state.
  for (size_t i = 0; i < source.polygon->size(); ++i) {
    const PolygonType& s = (*source.polygon)[i];
    PolygonType& p = (*v.polygon)[i];
    p.ring = s.ring;
    p.xmin = s.xmin;
    p.xmax = s.xmax;
    p.ymin = s.ymin;
    p.ymax = s.ymax;
    p.x = s.x;
    p.y = s.y;
    p.xr = s.xr;
    p.yr = s.yr;
    p.refPoint = s.refPoint;
  }
  return v;
}

// The angle is in radians and turns anticlockwise with y pointing up: a quarter turn takes (1, 0)
// to (0, 1). Just xr and yr are rotated; x and y keep the old position until SetPoly rebuilds
// them. Without a reference point the copy is returned unrotated after a report, and a missing
// polygon gives an empty one.
PolygonType PolyVectorType::CopyPoly(int64_t r, std::optional<double> angle) const {
  PolygonType p;
  if (!HasPolygon(r)) return p;
  const PolygonType& s = Polygon(r);
  p.ring = s.ring;
  p.refPoint = s.refPoint;
  p.x = s.x;
  p.y = s.y;
  p.xr = s.xr;
  p.yr = s.yr;
  if (!angle) return p;
  if (!p.refPoint) {
    Report(Source("CopyPoly"), "Cannot rotate without a reference point");
    return p;
  }
  const double c = std::cos(*angle), sn = std::sin(*angle);
  const size_t n = std::min(p.xr.size(), p.yr.size());
  for (size_t i = 0; i < n; ++i) {
    // Both old values are kept, because the second formula needs xr from before the first
    // assignment.
    const double xr = p.xr[i], yr = p.yr[i];
    p.xr[i] = c * xr - sn * yr;
    p.yr[i] = sn * xr + c * yr;
  }
  return p;
}

// Replaces the record's outline and, when both x and y are given, places it with its reference
// point there. Paired with CopyPoly this rotates a polygon and puts it back.
void PolyVectorType::SetPoly(int64_t r, const PolygonType& given, std::optional<double> x,
                             std::optional<double> y) {
  if (!HasPolygon(r)) return;
  PolygonType& t = Polygon(r);
  t.ring = given.ring;
  t.x = given.x;
  t.y = given.y;
  t.xr = given.xr;
  t.yr = given.yr;
  // A given polygon without a reference point does not remove the one the record has.
  if (given.refPoint) t.refPoint = given.refPoint;
  // Without a full target position the coordinates stay as copied, and the record keeps its
  // previous extent.
  if (!x || !y) return;
  if (!t.refPoint) t.refPoint.emplace();
  t.refPoint->x = *x;
  t.refPoint->y = *y;
  const size_t n = std::min(t.xr.size(), t.yr.size());
  // With no relative coordinates there is nothing to place: the outline stays as given, and the
  // search for the limits below is not run on empty arrays.
  if (n == 0) return;
  t.x.resize(n);
  t.y.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // A relative x of -2 placed at 100 becomes 98. The limits are then taken from the new
    // coordinates, since rotation can change the extent's shape as well as its position.
    t.x[i] = t.xr[i] + *x;
    t.y[i] = t.yr[i] + *y;
  }
  const auto [x0, x1] = std::minmax_element(t.x.begin(), t.x.end());
  const auto [y0, y1] = std::minmax_element(t.y.begin(), t.y.end());
  t.xmin = *x0;
  t.xmax = *x1;
  t.ymin = *y0;
  t.ymax = *y1;
}

}  // namespace stormreach
