// Point, line and polygon vectors: construction, indexed access with its
// range checks, lengths and areas, polygon copies, and cell chains on a grid.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "table/vectors.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Console;

TEST(PointVectors, ConstructionFromArraysAndSource) {
  PointVectorType empty = newPointVectorObject({.n = 0, .x = std::vector<double>{}, .y = std::vector<double>{}});
  EXPECT_EQ(empty.status, 0);
  // With no points the extent stays inverted, the largest double as minimum and its negative as
  // maximum, so a first coordinate compared against it would replace both.
  EXPECT_EQ(empty.xmin, 1.7976931348623157e308);
  EXPECT_EQ(empty.xmax, -1.7976931348623157e308);

  PointVectorType bad;
  // Four x values against n = 3 are reported and set status to -1, yet the table still comes back
  // with three points. The lambda fills bad by reference because Console returns just the printed
  // text.
  const std::string console = Console(
      [&] { bad = newPointVectorObject({.n = 3, .x = std::vector<double>{1, 2, 3, 4}, .y = std::vector<double>{1, 2, 3}}); });
  EXPECT_NE(console.find("X array size differs from specified number of records"), std::string::npos);
  EXPECT_EQ(bad.status, -1);
  ASSERT_EQ(bad.point->size(), 3u);

  PointVectorType five = newPointVectorObject(
      {.n = 5, .x = std::vector<double>{1, 2, 3, 4, 50}, .y = std::vector<double>{5, 6, 7, 8, 9}});
  // The first three points are taken from the source, but xmax is 50, the x of its fifth point:
  // the extent is the source's own, not one worked out for the points kept.
  PointVectorType three = newPointVectorObject({.n = 3, .source = &five});
  EXPECT_EQ(three.numRecords, 3);
  EXPECT_EQ(three.xmax, 50.0);
  double x = 0, y = 0;
  three.GetPointXY(3, x, y);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(y, 7.0);
}

TEST(PointVectors, IndexedAccessIsRangeChecked) {
  PointVectorType v = newPointVectorObject({.n = 2});
  double x = 0, y = 0;
  // Records count from 1, so with two points 0 and 3 are the nearest numbers out of range.
  // Coordinates, values and columns then read -9999, a link count reads -1 and a flag reads false.
  for (int64_t r : {0, 3}) {
    v.GetPointXY(r, x, y);
    EXPECT_EQ(x, -9999.0);
    EXPECT_EQ(v.GetPointValue(r), -9999);
    EXPECT_EQ(v.NumPointLinksA(r), -1);
    EXPECT_EQ(v.GetPointCol(r), -9999);
    EXPECT_FALSE(v.GetPointFlag(r));
    v.SetPointXY(r, 1, 1);
    EXPECT_EQ(v.status, -1);
  }
  v.AddPointLinkA(1, 3);  // link out of range
  EXPECT_EQ(v.status, -1);
  // A repeated link is stored twice. The count of 2 also shows that the refused link to point 3
  // was not kept. Link positions count from 1, so 0 and 3 give -1.
  v.AddPointLinkA(1, 2);
  v.AddPointLinkA(1, 2);
  EXPECT_EQ(v.NumPointLinksA(1), 2);
  EXPECT_EQ(v.GetPointLinkA(1), 2);
  EXPECT_EQ(v.GetPointLinkA(1, 0), -1);
  EXPECT_EQ(v.GetPointLinkA(1, 3), -1);
  v.SetPointOffset(1, 1, 2);
  v.GetPointXY(1, x, y, true);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 2.0);
}

TEST(PointVectors, FirstValueOrCoordinateCreatesThePoints) {
  PointVectorType byValue;
  byValue.numRecords = 3;
  // Setting numRecords alone creates no points; the first setter does, and it decides the fill of
  // the others. After SetPointValue point 1 reads 0, after SetPointXY it reads -9999.
  byValue.SetPointValue(2, 7);
  EXPECT_EQ(byValue.GetPointValue(1), 0);
  PointVectorType byXY;
  byXY.numRecords = 3;
  byXY.SetPointXY(2, 1, 1);
  EXPECT_EQ(byXY.GetPointValue(1), -9999);
  byXY.DestroyPoints();
  EXPECT_FALSE(byXY.PointsAllocated());
  EXPECT_EQ(byXY.NumRecords(), 0);
}

TEST(RecordFlags, SetThroughTheTableByActualType) {
  PointVectorType points = newPointVectorObject({.n = 2});
  setRecordFlag(points, 2, true);
  EXPECT_TRUE(points.GetPointFlag(2));
  LineVectorType lines = newLineVectorObject(2);
  setRecordFlag(lines, 1, true);
  EXPECT_TRUE(lines.FeatureFlagged(1));
  PolyVectorType polys;
  polys.numRecords = 1;
  polys.polygon.emplace(1);
  setRecordFlag(polys, 1, false);
  EXPECT_FALSE(polys.Polygon(1).flag);
  DataTableType plain;
  plain.numRecords = 1;
  EXPECT_NE(Console([&] { setRecordFlag(plain, 1, true); }).find("Unknown type"), std::string::npos);
  // Record 0 is dropped before the type is looked at, so even a plain table prints nothing here.
  EXPECT_EQ(Console([&] { setRecordFlag(plain, 0, true); }), "");
}

TEST(LineVectors, VerticesListsLengthsAndConversion) {
  LineVectorType v = newLineVectorObject(2);
  // The legs are 3-4-5 in plan and then 12 straight up: the length is 5 in 2D, where the second
  // leg adds nothing, and 5 + 12 = 17 in 3D.
  const std::vector<double> x{0, 3, 3}, y{0, 4, 4}, z{0, 0, 12};
  v.setSegmentXY(1, x, y, {}, {}, std::span<const double>(z));
  ASSERT_EQ(v.status, 0);
  EXPECT_NE(Console([&] { v.setSegmentXY(1, x, y); }).find("Segment x-y already allocated"), std::string::npos);
  // A segment number out of range sets status without printing, whereas setting the same segment
  // twice is reported on the console.
  EXPECT_EQ(Console([&] { v.setSegmentXY(3, x, y); }), "");
  EXPECT_EQ(v.status, -1);
  EXPECT_DOUBLE_EQ(v.SegmentLength2D(1), 5.0);
  EXPECT_DOUBLE_EQ(v.SegmentLength3D(1), 17.0);
  EXPECT_EQ(v.SegmentLength2D(0), -9999.0);
  EXPECT_EQ(v.NumSegmentVertices(0), -1);
  EXPECT_EQ(v.NumVertices(2), -9999);
  // Segment 1 has vertices but was given no parts, so even its first part has no start.
  EXPECT_EQ(v.PartStart(1, 1), -9999);
  v.SetVertexXY(1, 4, 0, 0);
  EXPECT_EQ(v.status, -1);

  v.SetSegmentListA(2, 5);
  // This call leaves a list of five entries whose first is still 5, so growing the list keeps what
  // was stored.
  v.SetSegmentListA(2, 9, 5);
  EXPECT_EQ(v.Segment(2).listA.size(), 5u);
  EXPECT_EQ(v.Segment(2).listA[0], 5);
  EXPECT_EQ(v.FirstOfListA(2), 5);
  EXPECT_EQ(v.FirstOfListB(2), -9999);

  v.ConvertToMeters();
  // A second scaling would turn x[1] from about 0.914 into about 0.279. Elevations are not scaled:
  // z[2] stays 12.
  v.ConvertToMeters();  // once only
  EXPECT_EQ(v.Segment(1).x[1], 3 * 0.30480000376701355);
  EXPECT_EQ(v.Segment(1).z[2], 12.0);
  v.DestroySegments();
  EXPECT_EQ(v.NumParts(1), -9999);
  v.initializeSegments();
  EXPECT_EQ(v.status, 0);
}

// Offsets and elevations come back beside x and y on request; a segment
// without elevations leaves the caller's z alone.
TEST(LineVectors, VertexOffsetsElevationsAndCells) {
  LineVectorType v = newLineVectorObject(2);
  const std::vector<double> x{0, 10}, y{5, 6}, x2{1, 2}, y2{-1, -2}, z{100, 90};
  v.setSegmentXY(1, x, y, std::span<const double>(x2), std::span<const double>(y2),
                 std::span<const double>(z));
  v.setSegmentXY(2, x, y);
  std::vector<double> xs, ys, ox, oy, zs{-1};
  v.Vertices(1, xs, ys, true, {.x2 = &ox, .y2 = &oy, .z = &zs});
  // The offsets are added vertex by vertex: x gives 0 + 1 and 10 + 2, y gives 5 - 1 and 6 - 2.
  EXPECT_EQ(xs, (std::vector<double>{1, 12}));
  EXPECT_EQ(ys, (std::vector<double>{4, 4}));
  EXPECT_EQ(ox, x2);
  EXPECT_EQ(oy, y2);
  EXPECT_EQ(zs, z);
  zs = {-1};
  v.Vertices(2, xs, ys, true, {.x2 = &ox, .y2 = &oy, .z = &zs});
  EXPECT_EQ(xs, x);  // no offsets: plain copies
  // The offset lists are emptied rather than left with segment 1's values, unlike z, which keeps
  // what the caller put in.
  EXPECT_TRUE(ox.empty());
  EXPECT_EQ(zs, (std::vector<double>{-1}));

  v.Segment(1).col = {3, 4};
  v.Segment(1).row = {7, 8};
  double px = 0, py = 0, qx = 0, qy = 0;
  int32_t col = 0, row = 0;
  float pz = 0;
  ASSERT_TRUE(v.GetVertex(1, 2, {.x = &px, .y = &py, .x2 = &qx, .y2 = &qy, .col = &col, .row = &row, .z = &pz}));
  // GetVertex hands back the stored x and y, 10 and 6, with the offsets apart; nothing is added
  // here.
  EXPECT_EQ(std::vector<double>({px, py, qx, qy}), (std::vector<double>{10, 6, 2, -2}));
  EXPECT_EQ(col, 4);
  EXPECT_EQ(row, 8);
  EXPECT_EQ(pz, 90.0f);
  // The -5 presets show that outputs with nothing stored are left untouched although the call
  // returns true.
  col = -5;
  pz = -5;
  ASSERT_TRUE(v.GetVertex(2, 1, {.x = &px, .col = &col, .z = &pz}));  // no cells or z stored
  EXPECT_EQ(px, 0.0);
  EXPECT_EQ(col, -5);
  EXPECT_EQ(pz, -5.0f);
  EXPECT_FALSE(v.GetVertex(1, 3, {.x = &px}));
  EXPECT_FALSE(v.GetVertex(3, 1, {.x = &px}));
}

TEST(PolygonVectors, AreaReferencePointAndVertexRemoval) {
  PolyVectorType v;
  v.numRecords = 3;
  v.polygon.emplace(3);
  v.Polygon(1).x = {0, 0, 1, 1, 0};
  v.Polygon(1).y = {0, 1, 1, 0, 0};
  v.Polygon(1).ring = {0};
  v.Polygon(2).x = {0, 1, 1, 0};
  v.Polygon(2).y = {0, 0, 1, 1};
  EXPECT_DOUBLE_EQ(v.PolyArea(1), 1.0);
  // The sign follows the direction of travel: polygon 1 runs clockwise and is positive, polygon 2
  // runs counter-clockwise and is negative.
  EXPECT_DOUBLE_EQ(v.PolyArea(2), -1.0);
  // Without given coordinates the reference point is worked out as the middle of the square. The
  // mean of the five stored x values would be 0.4, since the first corner is repeated. The
  // relative coordinates follow from it: 0 - 0.5 = -0.5.
  v.SetReferencePoint(1, {}, {}, true);
  EXPECT_DOUBLE_EQ(v.Polygon(1).refPoint->x, 0.5);
  EXPECT_DOUBLE_EQ(v.Polygon(1).xr[0], -0.5);

  double x0, x1, y0, y1;
  v.GetPolyExtent(0, x0, x1, y0, y1);
  EXPECT_EQ(x0, 1.7976931348623157e308);
  // For a polygon number out of range the maximum is 0, not the negative limit an empty point
  // table has.
  EXPECT_EQ(x1, 0.0);

  v.Polygon(3).x = {0, 1, 2, 3, 4, 5, 6, 7};
  v.Polygon(3).y = v.Polygon(3).x;
  // Ring starts count from 0 while vertex numbers count from 1, so the first ring is vertices 1 to
  // 5 and the second 6 to 8. Vertex 5 ends a ring and is refused; removing vertex 2 moves the
  // second start from 5 to 4, which PolyParts returns as 5.
  v.Polygon(3).ring = {0, 5};
  EXPECT_NE(Console([&] { v.removePolyVertex(3, 5); }).find("Cannot remove polygon endpoint"), std::string::npos);
  v.removePolyVertex(3, 2);
  EXPECT_EQ(v.Polygon(3).ring, (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(v.Polygon(3).x.size(), 7u);
  std::vector<int32_t> rings;
  v.PolyParts(3, rings);
  EXPECT_EQ(rings, (std::vector<int32_t>{1, 5}));
  const std::vector<double> four(4, 0.0), five(5, 0.0);
  EXPECT_NE(Console([&] { v.setPolyVertices(3, four, five); }).find("x and y arrays of unequal size"),
            std::string::npos);
  // The mismatch also discards the vertices the polygon had before the call.
  EXPECT_TRUE(v.Polygon(3).x.empty());
  v.SetPolyVertex(3, 1, 1, 1);  // no vertices: refused, not written out of range
}

TEST(PolygonCopies, RotateAboutReferencePointAndSetDown) {
  PolyVectorType v;
  v.numRecords = 2;
  v.polygon.emplace(2);
  PolygonType& p = v.Polygon(1);
  p.x = {6, 5};
  p.y = {5, 6};
  p.refPoint = ReferencePointType{5, 5};
  p.xr = {1, 0};
  p.yr = {0, 1};
  // A positive angle turns counter-clockwise: (1, 0) becomes (0, 1) and (0, 1) becomes (-1, 0).
  // Just the relative coordinates turn; x stays as it was until SetPoly.
  const PolygonType turned = v.CopyPoly(1, std::numbers::pi / 2);
  EXPECT_NEAR(turned.xr[0], 0.0, 1e-12);
  EXPECT_NEAR(turned.xr[1], -1.0, 1e-12);
  EXPECT_NEAR(turned.yr[0], 1.0, 1e-12);
  EXPECT_EQ(turned.x, p.x);
  // The polygon is set down with its reference point at (100, 200), so x[1] = 100 - 1 and y[0] =
  // 200 + 1, and its extent is renewed to match.
  v.SetPoly(2, turned, 100.0, 200.0);
  const PolygonType& t = v.Polygon(2);
  EXPECT_NEAR(t.x[1], 99.0, 1e-12);
  EXPECT_NEAR(t.y[0], 201.0, 1e-12);
  EXPECT_NEAR(t.xmin, 99.0, 1e-12);
  EXPECT_NEAR(t.ymax, 201.0, 1e-12);

  v.IDfield = 1;
  v.converted = true;
  v.Polygon(1).flag = false;
  // The copy keeps the coordinates but starts with fresh bookkeeping: IDfield 0, converted false
  // and the flags set again.
  const PolyVectorType copy = CopyPolyVector(v);
  EXPECT_EQ(copy.IDfield, 0);
  EXPECT_FALSE(copy.converted);
  EXPECT_TRUE(copy.Polygon(1).flag);
  EXPECT_EQ(copy.Polygon(1).x, p.x);
  PolyVectorType noRef;
  noRef.numRecords = 1;
  noRef.polygon.emplace(1);
  EXPECT_NE(Console([&] { noRef.CopyPoly(1, 1.0); }).find("Cannot rotate without a reference point"),
            std::string::npos);
}

// Cell chains on a 10 x 10 grid of unit cells; a vertex at the centre of
// cell (c, r) is (c - 0.5, 10.5 - r).
TEST(SegmentCells, ChainsAlongStepsAndParts) {
  Grid_header grid;
  grid.SetGridHeader(10, 10, 0.0, 0.0, {.cellsize = 1.0});
  const auto at = [](int c, int r) { return std::pair<double, double>{c - 0.5, 10.5 - r}; };
  using Cells = std::vector<std::pair<int, int>>;
  struct Case {
    Cells vertices;
    Cells want;
  };
  // A step takes one cell per column, or per row when it is steeper, and ties go to the lower
  // number: from (2,3) to (6,5) column 3 falls on row 3.5 and gets 3. A single step gives the same
  // order from either end, while joined steps follow the vertices and list the shared cell once.
  const std::vector<Case> cases = {
      {{{2, 3}, {6, 5}}, {{2, 3}, {3, 3}, {4, 4}, {5, 4}, {6, 5}}},
      {{{6, 5}, {2, 3}}, {{2, 3}, {3, 3}, {4, 4}, {5, 4}, {6, 5}}},
      {{{2, 3}, {6, 5}, {6, 8}}, {{2, 3}, {3, 3}, {4, 4}, {5, 4}, {6, 5}, {6, 6}, {6, 7}, {6, 8}}},
      {{{6, 8}, {6, 5}, {2, 3}}, {{6, 8}, {6, 7}, {6, 6}, {6, 5}, {5, 4}, {4, 4}, {3, 3}, {2, 3}}},
      {{{1, 1}, {4, 4}}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {{{1, 1}, {2, 5}}, {{1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
  };
  for (const Case& c : cases) {
    LineVectorType v = newLineVectorObject(1);
    std::vector<double> x, y;
    for (auto [col, row] : c.vertices) {
      x.push_back(at(col, row).first);
      y.push_back(at(col, row).second);
    }
    v.setSegmentXY(1, x, y);
    // Part starts hold vertex numbers counted from 1, unlike the polygon rings, which start at 0.
    v.Segment(1).parts = {1};
    const auto cells = v.GetSegmentCells(1, grid);
    ASSERT_TRUE(cells.has_value());
    Cells got;
    for (size_t k = 0; k < cells->first.size(); ++k) got.emplace_back(cells->first[k], cells->second[k]);
    EXPECT_EQ(got, c.want);
  }
  LineVectorType outside = newLineVectorObject(2);
  outside.setSegmentXY(1, std::vector<double>{20, 30}, std::vector<double>{20, 30});
  outside.Segment(1).parts = {1};
  // A segment that misses the grid yields a chain that exists but is empty; segment 2, which has
  // no vertices, yields no value at all.
  EXPECT_TRUE(outside.GetSegmentCells(1, grid)->first.empty());
  EXPECT_FALSE(outside.GetSegmentCells(2, grid).has_value());

  LineVectorType left = newLineVectorObject(1);
  left.setSegmentXY(1, std::vector<double>{-3.0, 2.5}, std::vector<double>{5.5, 5.5});
  left.Segment(1).parts = {1};
  // The line starts at x = -3, left of the grid, and its chain begins where it enters, in column
  // 1.
  EXPECT_EQ(left.GetSegmentCells(1, grid)->first.front(), 1);
}

// With the offset flag the chain follows the vertices shifted by x2, y2; a
// step passing beside the grid adds nothing, so the two steps that do
// reach it meet in one chain.
TEST(SegmentCells, OffsetsAndStepsBesideTheGrid) {
  Grid_header grid;
  grid.SetGridHeader(10, 10, 0.0, 0.0, {.cellsize = 1.0});
  LineVectorType v = newLineVectorObject(1);
  v.setSegmentXY(1, std::vector<double>{1.5, 5.5}, std::vector<double>{7.5, 5.5},
                 std::vector<double>{1.0, 1.0}, std::vector<double>{-1.0, -1.0});
  v.Segment(1).parts = {1};
  using Chain = std::pair<std::vector<int32_t>, std::vector<int32_t>>;
  EXPECT_EQ(*v.GetSegmentCells(1, grid), (Chain{{2, 3, 4, 5, 6}, {3, 3, 4, 4, 5}}));
  // The shift of (1, -1) moves the start from (1.5, 7.5) to (2.5, 6.5), so the whole chain lies
  // one column right and one row down.
  EXPECT_EQ(*v.GetSegmentCells(1, grid, true), (Chain{{3, 4, 5, 6, 7}, {4, 4, 5, 5, 6}}));

  LineVectorType beside = newLineVectorObject(1);
  // Along this line x + y = 25, while the grid's far corner reaches 20: the line's bounding box
  // covers the grid but the line passes it by.
  beside.setSegmentXY(1, std::vector<double>{-5, 30}, std::vector<double>{30, -5});
  beside.Segment(1).parts = {1};
  EXPECT_TRUE(beside.GetSegmentCells(1, grid)->first.empty());
}

TEST(SegmentCells, PerVertexCells) {
  LineVectorType v = newLineVectorObject(1);
  v.setSegmentXY(1, std::vector<double>(5, 0.0), std::vector<double>(5, 0.0));
  int32_t c1, r1, c2, r2;
  v.EndCells(1, c1, r1, c2, r2);
  EXPECT_EQ(c1, -1);
  // Setting the cell of one vertex sizes the lists for all five, and vertex 6 is then refused.
  v.setColRow(1, 2, 7, 8);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.Segment(1).col.size(), 5u);
  EXPECT_NE(Console([&] { v.setColRow(1, 6, 1, 1); }).find("array index out of range"), std::string::npos);
  v.Segment(1).col = {3, 4, 5};
  v.Segment(1).row = {7, 8, 9};
  v.EndCells(1, c1, r1, c2, r2);
  // The last vertex comes first: c1 and r1 are its cell, c2 and r2 that of the first vertex.
  EXPECT_EQ(std::vector<int32_t>({c1, r1, c2, r2}), std::vector<int32_t>({5, 9, 3, 7}));
  // Initializing a segment that already holds cells is reported and sets status to -1.
  EXPECT_NE(Console([&] { initializeSegment(v, 1, 3); }).find("segment(1)%col"), std::string::npos);
  EXPECT_EQ(v.status, -1);
}

}  // namespace
}  // namespace stormreach
