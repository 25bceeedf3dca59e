// Outside checks of the shapefiles: what we write opens in OGR and in pyshp
// with the same geometry type, count, extent, coordinates and attributes;
// what ogr2ogr writes (points, MultiPoint, lines with parts, polygons with
// holes, Z types, an empty layer) reads back to the same geometry.
#include <gtest/gtest.h>

#include "foundation/temp_folder.h"
#include "foundation/text.h"
#include "table/shapefile.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::Console;
using test_support::RunTool;
using test_support::TempFolder;
using test_support::WriteFile;

using test_support::OutAttr;

// Each fragment is searched for from the start of the text by itself, so neither their order nor a
// repeat is checked. A missing one is reported together with the whole tool output, and the search
// goes on with the next, since EXPECT does not leave the function.
void ExpectAll(const std::string& text, std::initializer_list<const char*> lines) {
  for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// The function returns void because the ASSERT macros return from it on failure. They end this
// helper and not the test that called it, which then goes on to the tools with the layers written
// so far.
void WriteOurLayers(const TempFolder& dir) {
  // All x are negative, so a box whose maximum had started at 0 would show in the extents the
  // tools print.
  PointVectorType points = newPointVectorObject(
      {.n = 3, .x = std::vector<double>{-10, -3, -5.5}, .y = std::vector<double>{1, 2, 3.25},
       .attributes = std::vector<AttributeType>{OutAttr("ID", "I4")}});
  for (int64_t r = 1; r <= 3; ++r) points.WriteI4Value(1, r, static_cast<int32_t>(10 * r));
  points.WritePointShapefile(dir / "points");
  ASSERT_EQ(points.status, 0);

  LineVectorType lines = newLineVectorObject(2, {.attributes = std::vector<AttributeType>{OutAttr("NAME", "C ")}});
  // Four vertices with their z as the last list; with the starts below, the parts are (0,0)-(1,1)
  // and (5,5)-(6,7).
  lines.setSegmentXY(1, std::vector<double>{0, 1, 5, 6}, std::vector<double>{0, 1, 5, 7},
                     {}, {}, std::vector<double>{1, 2, 3, 4});
  // Starts count from 1 in memory and from 0 in the file: {1, 3} here is what pyshp prints as [0,
  // 2].
  lines.Segment(1).parts = {1, 3};
  lines.setSegmentXY(2, std::vector<double>{2, 3}, std::vector<double>{-1, -2}, {}, {},
                     std::vector<double>{5, 6});
  lines.WriteCharValue(1, 1, "creek");
  lines.WriteCharValue(1, 2, "road");
  lines.WriteShapefile(dir / "lines");
  ASSERT_EQ(lines.status, 0);
  // The same vector goes out a second time with its z, so the two files differ in shape type and z
  // while the coordinates must agree.
  lines.WritePolylineZShapefile(dir / "linesz");
  ASSERT_EQ(lines.status, 0);

  PolyVectorType polys;
  polys.numRecords = 1;
  std::vector<AttributeType> attrs{OutAttr("AREA", "R8", 2)};
  polys.AddField(attrs, {.tag = 0});
  polys.WriteR8Value(1, 1, 96.0);
  polys.polygon.emplace(1);
  PolygonType& p = polys.Polygon(1);
  // The outer ring runs clockwise and the hole counter-clockwise, as the format wants it; 100 less
  // the hole's 4 gives the 96 stored in AREA.
  p.x = {0, 0, 10, 10, 0, 4, 6, 6, 4, 4};
  p.y = {0, 10, 10, 0, 0, 4, 4, 6, 6, 4};
  // Ring starts count from 0 even in memory, unlike the parts of a line: the hole begins at the
  // sixth vertex, index 5.
  p.ring = {0, 5};
  p.z.assign(10, 7.0);
  polys.WritePolygonShapefile(dir / "polys");
  ASSERT_EQ(polys.status, 0);
  polys.WritePolygonZShapefile(dir / "polysz");
  ASSERT_EQ(polys.status, 0);
}

TEST(ShapefileOutside, OgrinfoReadsWhatWeWrite) {
  TempFolder dir;
  WriteOurLayers(dir);
  ExpectAll(RunTool("ogrinfo -al " + (dir / "points.shp")),
            {"Geometry: Point", "Feature Count: 3", "Extent: (-10.000000, 1.000000) - (-3.000000, 3.250000)",
             "ID (Integer64) = 20", "POINT (-5.5 3.25)"});
  // OGR names a geometry by its parts: the creek with two prints as MULTILINESTRING, the road with
  // one as LINESTRING, though both are polyline records of one layer.
  ExpectAll(RunTool("ogrinfo -al " + (dir / "lines.shp")),
            {"Geometry: Line String", "Feature Count: 2", "Extent: (0.000000, -2.000000) - (6.000000, 7.000000)",
             "NAME (String) = creek", "MULTILINESTRING ((0 0,1 1),(5 5,6 7))", "LINESTRING (2 -1,3 -2)"});
  ExpectAll(RunTool("ogrinfo -al " + (dir / "linesz.shp")),
            {"Geometry: 3D Line String", "Feature Count: 2", "MULTILINESTRING Z ((0 0 1,1 1 2),(5 5 3,6 7 4))",
             "LINESTRING Z (2 -1 5,3 -2 6)"});
  ExpectAll(RunTool("ogrinfo -al " + (dir / "polys.shp")),
            {"Geometry: Polygon", "Feature Count: 1", "Extent: (0.000000, 0.000000) - (10.000000, 10.000000)",
             "AREA (Real) = 96.00", "POLYGON ((0 0,0 10,10 10,10 0,0 0),(4 4,6 4,6 6,4 6,4 4))"});
  ExpectAll(RunTool("ogrinfo -al " + (dir / "polysz.shp")),
            {"Geometry: 3D Polygon", "POLYGON Z ((0 0 7,0 10 7,10 10 7,10 0 7,0 0 7),(4 4 7,6 4 7,6 6 7,4 6 7,4 4 7))"});
}

// The script prints one line for the header and one for each shape with its attributes, in the
// Python list form that the test searches for. Shapes without z have no such attribute, hence the
// getattr with an empty default.
constexpr const char* kPyshpScript = R"PY(
import sys, shapefile
r = shapefile.Reader(sys.argv[1])
print('type', r.shapeType, 'count', len(r), 'bbox', [round(v, 6) for v in r.bbox])
for s, rec in zip(r.shapes(), r.records()):
    print('parts', list(s.parts), 'points', [list(p) for p in s.points],
          'z', list(getattr(s, 'z', [])), 'rec', list(rec))
)PY";

TEST(ShapefileOutside, PyshpReadsWhatWeWrite) {
  TempFolder dir;
  WriteOurLayers(dir);
  WriteFile(dir / "read.py", kPyshpScript);
  // The layer is passed by its base name, without an extension; pyshp finds the main file, index
  // and table from it.
  const auto read = [&](const char* name) { return RunTool("/usr/bin/python3 " + (dir / "read.py") + " " + (dir / name)); };
  // Types 1, 3, 13 and 15 are the format's point, polyline, polyline with z and polygon with z.
  ExpectAll(read("points"), {"type 1 count 3 bbox [-10.0, 1.0, -3.0, 3.25]", "points [[-5.5, 3.25]]", "rec [30]"});
  ExpectAll(read("lines"), {"type 3 count 2", "parts [0, 2] points [[0.0, 0.0], [1.0, 1.0], [5.0, 5.0], [6.0, 7.0]]",
                            "rec ['road']"});
  ExpectAll(read("linesz"), {"type 13 count 2", "z [1.0, 2.0, 3.0, 4.0]"});
  ExpectAll(read("polysz"), {"type 15 count 1 bbox [0.0, 0.0, 10.0, 10.0]", "parts [0, 5]", "rec [96.0]"});
}

// A line read against a grid that drops its last part is written with the
// parts that kept vertices, and GDAL opens the file.
TEST(ShapefileOutside, OgrReadsALineWrittenAfterADroppedPart) {
  TempFolder dir;
  LineVectorType lines = newLineVectorObject(1, {.attributes = std::vector<AttributeType>{OutAttr("ID", "I4")}});
  // Eight vertices in parts of 2, 3 and 3; the grid below ends at x 4.5, which cuts off exactly x
  // 5, 6 and 7, the whole last part.
  lines.setSegmentXY(1, std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}, std::vector<double>(8, 0.5));
  lines.Segment(1).parts = {1, 3, 6};
  lines.WriteI4Value(1, 1, 1);
  lines.WriteShapefile(dir / "three");
  ASSERT_EQ(lines.status, 0);
  Grid_header grid;
  grid.SetGridHeader(5, 2, -0.5, 0.0, {.cellsize = 1.0});  // x up to 4.5: the last part is off it
  LineVectorType clipped;
  Console([&] { ReadPolylineShapefile(clipped, dir / "three", {.grid = &grid}); });
  ASSERT_EQ(clipped.status, 0);
  clipped.WriteShapefile(dir / "two");
  ASSERT_EQ(clipped.status, 0);
  const std::string info = RunTool("ogrinfo -al " + (dir / "two.shp"));
  ExpectAll(info, {"Feature Count: 1", "MULTILINESTRING ((0.0 0.5,1.0 0.5),(2.0 0.5,3.0 0.5,4.0 0.5))"});
  EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
}

// Layers written by ogr2ogr from GeoJSON read back to the same geometry.
TEST(ShapefileOutside, WeReadWhatOgr2ogrWrites) {
  TempFolder dir;
  // Writes the features as GeoJSON and has ogr2ogr turn them into a layer of the same name; `type`
  // is put on the command line as further options, such as -dim XYZ to keep z.
  const auto make = [&](const std::string& name, const std::string& features, const std::string& type = "") {
    WriteFile(dir / (name + ".json"),
              R"({"type":"FeatureCollection","features":[)" + features + "]}");
    RunTool("ogr2ogr -f 'ESRI Shapefile' " + type + " " + (dir / (name + ".shp")) + " " + (dir / (name + ".json")));
  };
  const auto feature = [](const std::string& geometry, int id) {
    return R"({"type":"Feature","properties":{"ID":)" + std::to_string(id) + R"(},"geometry":)" + geometry + "}";
  };
  make("pt", feature(R"({"type":"Point","coordinates":[1.5,2.5]})", 1) + "," +
                 feature(R"({"type":"Point","coordinates":[-3,4]})", 2));
  PointVectorType pts;
  ReadPointShapefile(pts, dir / "pt");
  ASSERT_EQ(pts.status, 0);
  ASSERT_EQ(pts.numRecords, 2);
  EXPECT_EQ(pts.Point(2).x, -3.0);
  EXPECT_EQ(pts.Point(1).y, 2.5);

  make("mp", feature(R"({"type":"MultiPoint","coordinates":[[0,0],[1,1]]})", 1) + "," +
                 feature(R"({"type":"MultiPoint","coordinates":[[2,2],[3,3]]})", 2));
  PointVectorType mp;
  Console([&] { ReadPointShapefile(mp, dir / "mp"); });
  ASSERT_EQ(mp.status, 0);
  ASSERT_EQ(mp.numRecords, 4);
  EXPECT_EQ(mp.Point(4).x, 3.0);
  // Each point carries the attributes OGR gives its MultiPoint.
  ExpectAll(RunTool("ogrinfo -al " + (dir / "mp.shp")), {"= 1\n  MULTIPOINT ((0 0),(1 1))", "= 2\n  MULTIPOINT ((2 2),(3 3))"});
  // Two MultiPoints of two points give four point records, so points 1 and 2 carry ID 1 and points
  // 3 and 4 carry ID 2.
  for (int64_t i = 1; i <= 4; ++i) {
    int32_t id = 0;
    mp.ReadI4Value(1, i, id);
    EXPECT_EQ(id, i <= 2 ? 1 : 2) << i;
  }

  // A null geometry is a null record: it gives no point, and the next
  // point keeps its own attributes, as OGR pairs them.
  make("pn", R"({"type":"Feature","properties":{"ID":10},"geometry":null},)" +
                 feature(R"({"type":"Point","coordinates":[3,4]})", 20));
  ExpectAll(RunTool("ogrinfo -al " + (dir / "pn.shp")), {"= 20\n  POINT (3 4)"});
  PointVectorType pn;
  Console([&] { ReadPointShapefile(pn, dir / "pn"); });
  ASSERT_EQ(pn.status, 0);
  // Of the two table rows, the first belongs to the null record: the one point left must show 20,
  // not 10.
  ASSERT_EQ(pn.numRecords, 1);
  EXPECT_EQ(pn.Point(1).x, 3.0);
  int32_t id = 0;
  pn.ReadI4Value(1, 1, id);
  EXPECT_EQ(id, 20);

  make("ml", feature(R"({"type":"MultiLineString","coordinates":[[[0,0],[1,1],[2,1]],[[5,5],[6,6]]]})", 7));
  LineVectorType ml;
  Console([&] { ReadPolylineShapefile(ml, dir / "ml"); });
  ASSERT_EQ(ml.status, 0);
  EXPECT_EQ(ml.Segment(1).parts, (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(ml.Segment(1).x, (std::vector<double>{0, 1, 2, 5, 6}));

  make("lz", feature(R"({"type":"LineString","coordinates":[[0,0,10],[1,1,11]]})", 1), "-dim XYZ");
  LineVectorType lz;
  Console([&] { ReadPolylineShapefile(lz, dir / "lz"); });
  ASSERT_EQ(lz.status, 0);
  EXPECT_EQ(lz.Segment(1).z, (std::vector<double>{10, 11}));

  make("pg", feature(R"({"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]],[[4,4],[4,6],[6,6],[6,4],[4,4]]]})", 3));
  PolyVectorType pg;
  ReadPolygonShapefile(pg, dir / "pg");
  ASSERT_EQ(pg.status, 0);
  // The GeoJSON rings run the other way round and OGR turns them, which keeps the length of each
  // ring and so the starts 0 and 5.
  EXPECT_EQ(pg.Polygon(1).ring, (std::vector<int32_t>{0, 5}));
  EXPECT_DOUBLE_EQ(pg.PolyArea(1), 96.0);  // OGR writes the outer ring clockwise, the hole counter-clockwise

  make("pz", feature(R"({"type":"Polygon","coordinates":[[[0,0,1],[0,1,2],[1,1,3],[0,0,1]]]})", 4), "-dim XYZ");
  PolyVectorType pz;
  ReadPolygonShapefile(pz, dir / "pz");
  ASSERT_EQ(pz.status, 0);
  EXPECT_EQ(pz.Polygon(1).z.size(), 4u);

  // The IDs in pt are 1 and 2, so the filter selects nothing and leaves a layer of no records; it
  // reads as a success with count 0. It needs pt.shp from the first step of this test.
  RunTool("ogr2ogr -f 'ESRI Shapefile' -where 'ID < 0' " + (dir / "empty.shp") + " " + (dir / "pt.shp"));
  PointVectorType none;
  ReadPointShapefile(none, dir / "empty");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.numRecords, 0);
}

// A polygon stored with an empty ring (starts 0, 5, 5) is read and written
// back without it: OGR reads the written polygon whole, with both its rings.
TEST(ShapefileOutside, OgrReadsAPolygonWrittenAfterAnEmptyRing) {
  TempFolder dir;
  PolyVectorType square;
  square.numRecords = 1;
  std::vector<AttributeType> attrs{OutAttr("ID", "I4")};
  square.AddField(attrs, {.tag = 0});
  square.WriteI4Value(1, 1, 1);
  square.polygon.emplace(1);
  PolygonType& p = square.Polygon(1);
  p.x = {0, 0, 10, 10, 0, 4, 6, 6, 4, 4};
  p.y = {0, 10, 10, 0, 0, 4, 4, 6, 6, 4};
  // The third start equals the second, so the ring between them is empty, and the start at 10
  // equals the vertex count, so nothing follows it. What must be written is the starts 0 and 5.
  p.ring = {0, 5, 5, 10};
  square.WritePolygonShapefile(dir / "rings");
  ASSERT_EQ(square.status, 0);
  const std::string info = RunTool("ogrinfo -al " + (dir / "rings.shp"));
  ExpectAll(info, {"Feature Count: 1", "POLYGON ((0 0,0 10,10 10,10 0,0 0),(4 4,6 4,6 6,4 6,4 4))"});
  EXPECT_EQ(info.find("Corrupted"), std::string::npos) << info;
}

}  // namespace
}  // namespace stormreach
