// Shapefile writing and reading: byte layouts of the main and index files,
// round trips of points, lines and polygons with their attributes, and
// broken files that must be refused without reading out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "foundation/temp_folder.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "table/byte_packer.h"
#include "table/shapefile.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::Console;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

AttributeType OutAttr(std::string name, std::string type) {
  AttributeType a = Attr(std::move(name), std::move(type), 10, 2);
  a.outFlag = a.outNode = a.outReach = true;
  return a;
}

int32_t BE(const std::string& bytes, size_t at) {
  return static_cast<int32_t>(GetU32BE(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
}
int32_t LE(const std::string& bytes, size_t at) {
  return static_cast<int32_t>(GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
}
double F64(const std::string& bytes, size_t at) {
  return GetF64LE(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

PointVectorType ThreePoints() {
  PointVectorType v = newPointVectorObject(
      {.n = 3, .x = std::vector<double>{-10, -3, -5}, .y = std::vector<double>{1, 2, 3},
       .attributes = std::vector<AttributeType>{OutAttr("ID", "I4")}});
  for (int64_t r = 1; r <= 3; ++r) v.WriteI4Value(1, r, static_cast<int32_t>(10 * r));
  return v;
}

// A line vector with one segment per vertex list; parts 1-based.
LineVectorType Lines(std::vector<std::vector<double>> xs, std::vector<std::vector<int32_t>> parts = {}) {
  const int32_t n = static_cast<int32_t>(xs.size());
  LineVectorType v = newLineVectorObject(n, {.attributes = std::vector<AttributeType>{OutAttr("ID", "I4")}});
  for (int32_t r = 1; r <= n; ++r) {
    std::vector<double> y(xs[static_cast<size_t>(r - 1)].size());
    for (size_t i = 0; i < y.size(); ++i) y[i] = 100.0 + static_cast<double>(i);
    v.setSegmentXY(r, xs[static_cast<size_t>(r - 1)], y);
    if (static_cast<size_t>(r) <= parts.size()) v.Segment(r).parts = parts[static_cast<size_t>(r - 1)];
  }
  return v;
}

TEST(ShapefileLayout, PointFileHeaderAndIndex) {
  TempFolder dir;
  PointVectorType v = ThreePoints();
  v.WritePointShapefile(dir / "pts");
  ASSERT_EQ(v.status, 0);
  const std::string shp = ReadFile(dir / "pts.shp"), shx = ReadFile(dir / "pts.shx");
  ASSERT_EQ(shp.size(), 184u);
  ASSERT_EQ(shx.size(), 124u);
  EXPECT_EQ(shp.substr(0, 4), std::string("\x00\x00\x27\x0A", 4));
  EXPECT_EQ(shp.substr(28, 4), std::string("\xE8\x03\x00\x00", 4));
  EXPECT_EQ(BE(shp, 24), 92);
  EXPECT_EQ(BE(shx, 24), 62);
  EXPECT_EQ(LE(shx, 32), 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(BE(shx, 100 + 8 * k), 50 + 14 * k);
    EXPECT_EQ(BE(shx, 104 + 8 * k), 10);
    EXPECT_EQ(BE(shp, 100 + 28 * k), k + 1);
  }
  EXPECT_EQ(F64(shp, 36), -10.0);  // all-negative x: the true box
  EXPECT_EQ(F64(shp, 52), -3.0);
  EXPECT_EQ(shp.substr(36, 64), shx.substr(36, 64));
  EXPECT_EQ(NumRecordsInShapefile(dir / "pts"), 3);
}

TEST(ShapefileLayout, PolylineRecordAndEmptyFiles) {
  TempFolder dir;
  LineVectorType one = Lines({{0, 1}});
  one.WriteShapefile(dir / "one");
  const std::string shp = ReadFile(dir / "one.shp"), shx = ReadFile(dir / "one.shx");
  ASSERT_EQ(shp.size(), 188u);
  EXPECT_EQ(BE(shp, 24), 94);
  EXPECT_EQ(BE(shp, 104), 40);
  ASSERT_EQ(shx.size(), 108u);
  EXPECT_EQ(BE(shx, 100), 50);
  EXPECT_EQ(BE(shx, 104), 40);

  LineVectorType none = newLineVectorObject(2, {.attributes = std::vector<AttributeType>{OutAttr("ID", "I4")}});
  none.WriteShapefile(dir / "none");
  EXPECT_EQ(none.status, 0);
  const std::string empty = ReadFile(dir / "none.shp");
  ASSERT_EQ(empty.size(), 100u);
  EXPECT_EQ(BE(empty, 24), 50);
  EXPECT_EQ(F64(empty, 36), 1.7976931348623157e308);
  EXPECT_EQ(F64(empty, 52), -1.7976931348623157e308);
  EXPECT_EQ(ReadFile(dir / "none.shx").size(), 100u);
  EXPECT_EQ(NumRecordsInShapefile(dir / "none"), 0);
  EXPECT_FALSE(none.FeatureFlagged(1));
}

TEST(ShapefileLayout, NumRecordsAfterFailedOpenIsMinusOne) {
  TempFolder dir;
  EXPECT_EQ(NumRecordsInShapefile(dir / "missing"), -1);
  WriteFile(dir / "short.shx", "abc");
  EXPECT_EQ(NumRecordsInShapefile(dir / "short"), -1);
}

TEST(ShapefilePoints, RoundTripWithOffsetsFlagsAndFeet) {
  TempFolder dir;
  PointVectorType v = ThreePoints();
  v.SetPointOffset(1, 0.5, -0.5);
  v.SetPointFlag(1, true);
  v.SetPointFlag(3, true);
  v.WritePointShapefile(dir / "flagged", {.withOffset = true, .isFlag = true});
  ASSERT_EQ(v.status, 0);
  double x = 0, y = 0;
  v.GetPointXY(1, x, y);
  EXPECT_EQ(x, -10.0);  // the vector itself is not shifted

  PointVectorType back;
  ReadPointShapefile(back, dir / "flagged");
  ASSERT_EQ(back.status, 0);
  ASSERT_EQ(back.numRecords, 2);
  back.GetPointXY(1, x, y);
  EXPECT_EQ(x, -9.5);
  EXPECT_EQ(y, 0.5);
  int32_t id = 0;
  back.ReadI4Value(1, 2, id);
  EXPECT_EQ(id, 30);
  EXPECT_TRUE(back.Field(1).outFlag && back.Field(1).outNode);

  PointVectorType feet;
  ReadPointShapefile(feet, dir / "flagged", {.units = 'f'});
  feet.GetPointXY(1, x, y);
  EXPECT_DOUBLE_EQ(x, -9.5 * 0.3048);
  EXPECT_DOUBLE_EQ(feet.xmin, -9.5 * 0.3048);
}

TEST(ShapefilePoints, NoFlaggedPointWritesHeaderOnly) {
  TempFolder dir;
  PointVectorType v = ThreePoints();
  v.WritePointShapefile(dir / "none", {.isFlag = true});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(ReadFile(dir / "none.shp").size(), 100u);
}

TEST(ShapefilePolylines, PartStartsForwardAndReversed) {
  struct Case {
    std::vector<int32_t> parts;
    bool reverse;
    std::vector<int32_t> written;
  };
  const std::vector<Case> cases = {{{1, 3}, false, {0, 2}}, {{1, 3}, true, {0, 8}},
                                   {{1, 2, 6}, false, {0, 1, 5}}, {{1, 2, 6}, true, {0, 5, 9}},
                                   {{}, false, {0}}};
  TempFolder dir;
  for (const Case& c : cases) {
    LineVectorType v = Lines({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {c.parts});
    v.WriteShapefile(dir / "l", {.reverse = c.reverse});
    ASSERT_EQ(v.status, 0);
    const std::string shp = ReadFile(dir / "l.shp");
    ASSERT_EQ(LE(shp, 144), static_cast<int32_t>(c.written.size()));
    for (size_t k = 0; k < c.written.size(); ++k) EXPECT_EQ(LE(shp, 152 + 4 * k), c.written[k]);
    EXPECT_EQ(F64(shp, 152 + 4 * c.written.size()), c.reverse ? 9.0 : 0.0);

    LineVectorType back;
    ReadPolylineShapefile(back, dir / "l");
    ASSERT_EQ(back.status, 0);
    std::vector<int32_t> oneBased;
    for (int32_t s : c.written) oneBased.push_back(s + 1);
    EXPECT_EQ(back.Segment(1).parts, oneBased);
    EXPECT_EQ(back.Segment(1).x.size(), 10u);
  }
}

TEST(ShapefilePolylines, IdOrderDropsIdsBelowOneAndKeepsAttributesInStep) {
  TempFolder dir;
  LineVectorType v = Lines({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
  const int32_t ids[] = {7, 3, 3, 0, 5};
  for (int32_t r = 1; r <= 5; ++r) v.WriteI4Value(1, r, ids[r - 1]);
  v.IDfield = 1;
  v.WriteShapefile(dir / "ids");
  ASSERT_EQ(v.status, 0);
  EXPECT_EQ(v.GetSegmentFlag(4), 0);
  LineVectorType back;
  ReadPolylineShapefile(back, dir / "ids");
  ASSERT_EQ(back.numRecords, 4);
  const double firstX[] = {1, 2, 4, 0};  // records 2, 3, 5, 1
  const int32_t readIds[] = {3, 3, 5, 7};
  for (int32_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(back.Segment(r).x[0], firstX[r - 1]);
    int32_t id = 0;
    back.ReadI4Value(1, r, id);
    EXPECT_EQ(id, readIds[r - 1]);
  }
}

TEST(ShapefilePolylines, FeetGridConvertsAndWriterConvertsBack) {
  TempFolder dir;
  LineVectorType v = Lines({{0, 1000, 2000}});
  v.WriteShapefile(dir / "ft");
  Grid_header grid;
  grid.SetGridHeader(100, 100, -10.0, 0.0, {.cellsize = 10.0});
  grid.units = 'f';
  LineVectorType back;
  const std::string console = Console([&] { ReadPolylineShapefile(back, dir / "ft", {.grid = &grid}); });
  EXPECT_NE(console.find("converted to meters internally"), std::string::npos);
  ASSERT_EQ(back.status, 0);
  EXPECT_TRUE(back.converted);
  ASSERT_EQ(back.Segment(1).x.size(), 3u);
  EXPECT_DOUBLE_EQ(back.Segment(1).x[1], 304.8);
  EXPECT_EQ(back.Segment(1).col.size(), 3u);
  back.WriteShapefile(dir / "again");
  const std::string shp = ReadFile(dir / "again.shp");
  EXPECT_EQ(F64(shp, 100 + 56 + 16), 304.8 * 3.2808399200439453);
}

TEST(ShapefilePolylines, ClipGridKeepsVerticesOnItsDataCells) {
  TempFolder dir;
  // Vertices at the centres of columns 1..5 of a 10 m grid's second row.
  LineVectorType v = Lines({{5, 15, 25, 35, 45}});
  for (double& y : v.Segment(1).y) y = 35.0;
  v.WriteShapefile(dir / "clip");
  Grid_header grid;
  grid.SetGridHeader(10, 5, 0.0, 0.0, {.cellsize = 10.0});
  R4Grid_type clip;
  CreateGrid(clip, {.gridTemplate = &grid});
  for (int32_t col = 1; col <= 10; ++col) {
    for (int32_t row = 1; row <= 5; ++row) SetR4CellColRow(clip, col, row, 1.0f);
  }
  SetR4CellColRow(clip, 3, 2, GetNodataR4(clip));  // the middle vertex lies on nodata
  LineVectorType back;
  ReadPolylineShapefile(back, dir / "clip", {.grid = &grid, .clipGrid = &clip});
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.Segment(1).x, (std::vector<double>{5, 15, 35, 45}));
  EXPECT_EQ(back.Segment(1).col, (std::vector<int32_t>{1, 2, 4, 5}));
  EXPECT_EQ(back.Segment(1).row, (std::vector<int32_t>{2, 2, 2, 2}));

  LineVectorType noGrid;  // without a grid no cells are stored, but the clip still selects
  ReadPolylineShapefile(noGrid, dir / "clip", {.clipGrid = &clip});
  ASSERT_EQ(noGrid.status, 0);
  EXPECT_EQ(noGrid.Segment(1).x.size(), 4u);
  EXPECT_TRUE(noGrid.Segment(1).col.empty());
  DestroyGrid(clip);
}

TEST(ShapefilePolylines, RoundingHalvesAwayFromZero) {
  const struct {
    double v;
    int32_t d;
    double want;
  } cases[] = {{0.125, 2, 0.13}, {-0.125, 2, -0.13}, {1.005, 2, 1.0}, {2.675, 2, 2.68}, {2.125, 0, 2.125},
               {2.125, -1, 2.125}};
  for (const auto& c : cases) EXPECT_EQ(RoundDecimals(c.v, c.d), c.want) << c.v << " " << c.d;
}

PolyVectorType SquareWithHole() {
  PolyVectorType v;
  v.numRecords = 1;
  std::vector<AttributeType> attrs{OutAttr("NAME", "C ")};
  v.AddField(attrs, {.tag = 0});
  v.WriteCharValue(1, 1, "lake");
  v.polygon.emplace(1);
  PolygonType& p = v.Polygon(1);
  p.x = {0, 0, 10, 10, 0, 4, 6, 6, 4, 4};
  p.y = {0, 10, 10, 0, 0, 4, 4, 6, 6, 4};
  p.ring = {0, 5};
  p.z = {1, 2, 3, 4, 1, 5, 5, 5, 5, 5};
  return v;
}

TEST(ShapefilePolygons, HoleRoundTripKeepsRingsZAndProjection) {
  TempFolder dir;
  PolyVectorType v = SquareWithHole();
  WriteFile(dir / "src.prj", "PROJCS[\"test\"]\n");
  v.prj = NewInputFile(dir / "src.prj");
  v.WritePolygonZShapefile(dir / "lake");
  ASSERT_EQ(v.status, 0);
  EXPECT_EQ(ReadFile(dir / "lake.shp").size(), 100u + 68 + 8 + 24 * 10);
  PolyVectorType back;
  ReadPolygonShapefile(back, dir / "lake");
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.Polygon(1).ring, (std::vector<int32_t>{0, 5}));
  EXPECT_EQ(back.Polygon(1).z, v.Polygon(1).z);
  EXPECT_DOUBLE_EQ(back.PolyArea(1), 96.0);
  EXPECT_EQ(back.prj.NumLines(), 1);
  std::string name;
  back.ReadCharValue(1, 1, name);
  EXPECT_EQ(Trim(name), "lake");
}

TEST(ShapefilePolygons, MeasuresOnlyWhenEveryPolygonHasThem) {
  TempFolder dir;
  PolyVectorType v = SquareWithHole();
  v.Polygon(1).m.assign(10, 2.0);
  v.WritePolygonZShapefile(dir / "m");
  EXPECT_EQ(BE(ReadFile(dir / "m.shp"), 104), 38 + 4 + 160);
  v.Polygon(1).m.clear();
  v.WritePolygonZShapefile(dir / "nom");
  EXPECT_EQ(BE(ReadFile(dir / "nom.shp"), 104), 30 + 4 + 120);
}

TEST(ShapefileWriters, FailedDbfLeavesStatusMinusOne) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "x.dbf");  // the table cannot be written there
  PolyVectorType poly = SquareWithHole();
  LineVectorType lines = Lines({{0, 1}});
  PointVectorType points = ThreePoints();
  Console([&] {
    poly.WritePolygonShapefile(dir / "x");
    lines.WriteShapefile(dir / "x");
    points.WritePointShapefile(dir / "x");
  });
  EXPECT_EQ(poly.status, -1);
  EXPECT_EQ(lines.status, -1);
  EXPECT_EQ(points.status, -1);
}

// Files whose stored counts or lengths point past their data.
TEST(ShapefileReaders, BrokenFilesAreRefusedAndLeaveTheVectorEmpty) {
  TempFolder dir;
  Lines({{0, 1, 2}, {5, 6}}).WriteShapefile(dir / "good");
  const std::string good = ReadFile(dir / "good.shp");
  const auto put = [](std::string s, size_t at, int32_t v, bool big) {
    uint8_t b[4];
    big ? PutI32BE(b, v) : PutI32LE(b, v);
    s.replace(at, 4, reinterpret_cast<char*>(b), 4);
    return s;
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"truncated", good.substr(0, good.size() - 10)},
      {"huge content length", put(good, 104, 0x3fffffff, true)},
      {"negative content length", put(good, 104, -4, true)},
      {"too many points", put(good, 148, 1000000, false)},
      {"negative parts", put(good, 144, -1, false)},
      {"part start past points", put(good, 152, 50, false)},
      {"header only", good.substr(0, 100)},
  };
  for (const auto& [what, bytes] : cases) {
    WriteFile(dir / "bad.shp", bytes);
    std::filesystem::copy_file(dir / "good.dbf", dir / "bad.dbf", std::filesystem::copy_options::overwrite_existing);
    LineVectorType lines;
    const std::string console = Console([&] { ReadPolylineShapefile(lines, dir / "bad"); });
    EXPECT_EQ(lines.status, -1) << what;
    EXPECT_FALSE(lines.segment.has_value()) << what;
    EXPECT_EQ(lines.numRecords, 0) << what;
    EXPECT_NE(console.find("Error reading shapefile records"), std::string::npos) << what << console;
  }
  // The same checks guard the polygon and point readers.
  PolyVectorType poly = SquareWithHole();
  poly.WritePolygonShapefile(dir / "pg");
  WriteFile(dir / "pg.shp", put(ReadFile(dir / "pg.shp"), 148, 1000000, false));
  PolyVectorType pgBack;
  Console([&] { ReadPolygonShapefile(pgBack, dir / "pg"); });
  EXPECT_EQ(pgBack.status, -1);
  EXPECT_EQ(pgBack.numRecords, 0);
  ThreePoints().WritePointShapefile(dir / "pt");
  const std::string pts = ReadFile(dir / "pt.shp");
  WriteFile(dir / "pt.shp", pts.substr(0, pts.size() - 4));
  PointVectorType ptBack;
  Console([&] { ReadPointShapefile(ptBack, dir / "pt"); });
  EXPECT_EQ(ptBack.status, -1);
  EXPECT_FALSE(ptBack.PointsAllocated());
}

TEST(ShapefileReaders, RecordNumberOutOfSequenceStops) {
  TempFolder dir;
  ThreePoints().WritePointShapefile(dir / "seq");
  std::string shp = ReadFile(dir / "seq.shp");
  uint8_t b[4];
  PutI32BE(b, 4);
  shp.replace(100 + 56, 4, reinterpret_cast<char*>(b), 4);
  WriteFile(dir / "seq.shp", shp);
  PointVectorType back;
  const std::string console = Console([&] { ReadPointShapefile(back, dir / "seq"); });
  EXPECT_EQ(back.status, -1);
  EXPECT_NE(console.find("Record number mismatch: thisRecNum = 4, recNum = 3"), std::string::npos) << console;
}

TEST(ShapefileReaders, UpperCaseMainFileIsFound) {
  TempFolder dir;
  ThreePoints().WritePointShapefile(dir / "up");
  std::filesystem::rename(dir / "up.shp", dir / "up.SHP");
  std::filesystem::rename(dir / "up.shx", dir / "up.SHX");
  EXPECT_EQ(NumRecordsInShapefile(dir / "up"), 3);
  PointVectorType back;
  ReadPointShapefile(back, dir / "up");
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.numRecords, 3);
}

}  // namespace
}  // namespace stormreach
