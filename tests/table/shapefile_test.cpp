// Shapefile writing and reading: byte layouts of the main and index files,
// round trips of points, lines and polygons with their attributes, and
// broken files that must be refused without reading out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <tuple>

#include "foundation/temp_folder.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/io/raster_test_support.h"
#include "table/byte_packer.h"
#include "table/shapefile.h"
#include "table/shapefile_image.h"
#include "table_test_support.h"

namespace stormreach {
namespace {

using test_support::Attr;
using test_support::Console;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

using test_support::OutAttr;

// Reads four bytes at a byte offset, most significant first: the form of the file code, the file
// length, and the number and length of a record. Nothing checks the offset, so the string must
// reach at least four bytes past it.
int32_t BE(const std::string& bytes, size_t at) {
  return static_cast<int32_t>(GetU32BE(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
}
// The version, shape type, counts and part starts are stored least significant byte first.
int32_t LE(const std::string& bytes, size_t at) {
  return static_cast<int32_t>(GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
}
double F64(const std::string& bytes, size_t at) {
  return GetF64LE(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// A main file of the given shape type from record contents (each starting
// with its shape type), with record headers and a header box of +-1000.
std::string MainFile(int32_t shapeType, const std::vector<std::string>& contents) {
  std::string body;
  int32_t number = 0;
  for (const std::string& c : contents) {
    uint8_t h[8];
    // Record numbers count from 1 and stand big-endian in the record header, ahead of a
    // little-endian content.
    PutI32BE(h, ++number);
    // Lengths are in 16-bit words and leave out the 8-byte record header: a point of 4 + 16 bytes
    // is stored as 10.
    PutI32BE(h + 4, static_cast<int32_t>(c.size() / 2));
    body += std::string(reinterpret_cast<char*>(h), 8) + c;
  }
  std::string head(100, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(head.data());
  PutI32BE(p, 9994);
  // The file length, again in words, does count its own 100-byte header: three points give (100 +
  // 3 * 28) / 2 = 92.
  PutI32BE(p + 24, static_cast<int32_t>((100 + body.size()) / 2));
  PutI32LE(p + 28, 1000);
  PutI32LE(p + 32, shapeType);
  // The box lies wide around the records, as the reader leaves out points outside it; a test
  // places one at x 5000 to see that. Bytes 68 to 99, the z and measure ranges, stay zero.
  const double box[4] = {-1000, -1000, 1000, 1000};
  for (int i = 0; i < 4; ++i) PutF64LE(p + 36 + 8 * i, box[i]);
  return head + body;
}
std::string I32(int32_t v) {
  uint8_t b[4];
  PutI32LE(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}
std::string F64s(std::initializer_list<double> values) {
  std::string out;
  for (const double v : values) {
    uint8_t b[8];
    PutF64LE(b, v);
    out += std::string(reinterpret_cast<char*>(b), 8);
  }
  return out;
}
// A null record holds the shape type 0 and nothing else, four bytes in all.
std::string NullShape() { return I32(0); }
std::string PointShape(double x, double y) { return I32(1) + F64s({x, y}); }
// The record's own box is left at zeros, which does not hold the points; the reading test expects
// them all the same. The count is half the number of values, since they come as x, y pairs.
std::string MultiPointShape(std::initializer_list<double> xy) {
  return I32(8) + F64s({0, 0, 0, 0}) + I32(static_cast<int32_t>(xy.size() / 2)) + F64s(xy);
}

// IDs 10, 20 and 30 tell the records apart after filtering or reordering; the x are all negative
// so that the box is tested without a zero in it.
PointVectorType ThreePoints() {
  PointVectorType v = newPointVectorObject(
      {.n = 3, .x = std::vector<double>{-10, -3, -5}, .y = std::vector<double>{1, 2, 3},
       .attributes = std::vector<AttributeType>{OutAttr("ID", "I4", 2)}});
  for (int64_t r = 1; r <= 3; ++r) v.WriteI4Value(1, r, static_cast<int32_t>(10 * r));
  return v;
}

// A line vector with one segment per vertex list; parts 1-based.
LineVectorType Lines(std::vector<std::vector<double>> xs, std::vector<std::vector<int32_t>> parts = {}) {
  const int32_t n = static_cast<int32_t>(xs.size());
  LineVectorType v = newLineVectorObject(n, {.attributes = std::vector<AttributeType>{OutAttr("ID", "I4", 2)}});
  for (int32_t r = 1; r <= n; ++r) {
    std::vector<double> y(xs[static_cast<size_t>(r - 1)].size());
    // Vertex i of a segment lies at y = 100 + i, counted from 0. Tests whose grid lies elsewhere
    // set y again after the call.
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
  // Each point takes 28 bytes, 8 of header and 20 of content: 100 + 3 * 28 = 184. The index has 8
  // bytes a record: 100 + 3 * 8 = 124.
  ASSERT_EQ(shp.size(), 184u);
  ASSERT_EQ(shx.size(), 124u);
  EXPECT_EQ(shp.substr(0, 4), std::string("\x00\x00\x27\x0A", 4));
  EXPECT_EQ(shp.substr(28, 4), std::string("\xE8\x03\x00\x00", 4));
  EXPECT_EQ(BE(shp, 24), 92);
  EXPECT_EQ(BE(shx, 24), 62);
  EXPECT_EQ(LE(shx, 32), 1);
  for (int k = 0; k < 3; ++k) {
    // Offsets are in words: the first record begins at byte 100, word 50, and the next ones follow
    // 14 words apart.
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
  // One part and two vertices: 4 type, 32 box, 8 counts, 4 part start and 32 coordinates make 80
  // bytes or 40 words of content, and with both headers 188 bytes.
  ASSERT_EQ(shp.size(), 188u);
  EXPECT_EQ(BE(shp, 24), 94);
  EXPECT_EQ(BE(shp, 104), 40);
  ASSERT_EQ(shx.size(), 108u);
  EXPECT_EQ(BE(shx, 100), 50);
  EXPECT_EQ(BE(shx, 104), 40);

  // Two records whose segments got no vertices: nothing of them is written and the status stays 0.
  LineVectorType none = newLineVectorObject(2, {.attributes = std::vector<AttributeType>{OutAttr("ID", "I4", 2)}});
  none.WriteShapefile(dir / "none");
  EXPECT_EQ(none.status, 0);
  const std::string empty = ReadFile(dir / "none.shp");
  ASSERT_EQ(empty.size(), 100u);
  EXPECT_EQ(BE(empty, 24), 50);
  // With no record to widen it, the box is stored inverted, the minimum at the largest double and
  // the maximum at the lowest.
  EXPECT_EQ(F64(empty, 36), 1.7976931348623157e308);
  EXPECT_EQ(F64(empty, 52), -1.7976931348623157e308);
  EXPECT_EQ(ReadFile(dir / "none.shx").size(), 100u);
  EXPECT_EQ(NumRecordsInShapefile(dir / "none"), 0);
  EXPECT_FALSE(none.FeatureFlagged(1));
}

TEST(ShapefileLayout, NumRecordsRefusesIndexesItCannotCount) {
  TempFolder dir;
  EXPECT_EQ(NumRecordsInShapefile(dir / "missing"), -1);
  WriteFile(dir / "short.shx", "abc");
  EXPECT_EQ(NumRecordsInShapefile(dir / "short"), -1);
  // A stored length that the file does not hold: past the 4-byte signed
  // range (it once came out as 536870899), one record more than is there,
  // and less than the header.
  ThreePoints().WritePointShapefile(dir / "pts");
  const std::string shx = ReadFile(dir / "pts.shx");
  // The true length is 62 words. 66 words claim 132 bytes, one 8-byte entry too many; 40 words are
  // 80 bytes, short of the 100-byte header. Taken as unsigned, 0x80000000 words are 2^32 bytes,
  // and (2^32 - 100) / 8 is the count 536870899 named above.
  for (const uint32_t words : {0x80000000u, 0xFFFFFFFFu, 66u, 40u}) {
    std::string bad = shx;
    PutU32BE(reinterpret_cast<uint8_t*>(bad.data()) + 24, words);
    WriteFile(dir / "bad.shx", bad);
    const std::string console = Console([&] { EXPECT_EQ(NumRecordsInShapefile(dir / "bad"), -1) << words; });
    EXPECT_NE(console.find("Index file length does not match its size"), std::string::npos) << console;
  }
}

TEST(ShapefilePoints, RoundTripWithOffsetsFlagsAndFeet) {
  TempFolder dir;
  PointVectorType v = ThreePoints();
  // The offset must turn (-10, 1) into (-9.5, 0.5) in the file.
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
  // Record 2 was not flagged, so the second record in the file is the old third one and its row
  // must have moved with it: ID 30.
  back.ReadI4Value(1, 2, id);
  EXPECT_EQ(id, 30);
  EXPECT_TRUE(back.Field(1).outFlag && back.Field(1).outNode);

  PointVectorType feet;
  ReadPointShapefile(feet, dir / "flagged", {.units = 'f'});
  feet.GetPointXY(1, x, y);
  // Units 'f' mark the file's coordinates as feet: they and the box are multiplied by 0.3048, here
  // -9.5 to -2.8956.
  EXPECT_DOUBLE_EQ(x, -9.5 * 0.3048);
  EXPECT_DOUBLE_EQ(feet.xmin, -9.5 * 0.3048);
}

// Point i carries the attributes of the record it came from: a null record
// gives no point and no row, a MultiPoint's points share its row.
TEST(ShapefilePoints, EveryPointKeepsTheRowOfItsRecord) {
  struct Case {
    const char* what;
    int32_t type;
    std::vector<std::string> records;
    std::vector<double> x;
    std::vector<int32_t> ids;
  };
  // The table has the IDs 10, 20 and 30 in rows 1 to 3. With record 1 null, the two points come
  // from records 2 and 3 and must show 20 and 30; the two points of a first MultiPoint both show
  // 10.
  const std::vector<Case> cases = {
      {"null first", 1, {NullShape(), PointShape(3, 4), PointShape(5, 6)}, {3, 5}, {20, 30}},
      {"null between", 1, {PointShape(1, 2), NullShape(), PointShape(5, 6)}, {1, 5}, {10, 30}},
      {"outside the box", 1, {PointShape(1, 2), PointShape(5000, 0), PointShape(5, 6)}, {1, 5}, {10, 30}},
      {"multipoint", 8,
       {MultiPointShape({1, 1, 2, 2}), NullShape(), MultiPointShape({7, 7})}, {1, 2, 7}, {10, 10, 30}},
  };
  TempFolder dir;
  ThreePoints().WritePointShapefile(dir / "ids");  // the table: ID 10, 20, 30
  for (const Case& c : cases) {
    // The table is copied beside each main file, over the copy of the case before. No index is
    // made: these reads work from the main file and the table.
    std::filesystem::copy_file(dir / "ids.dbf", dir / "p.dbf", std::filesystem::copy_options::overwrite_existing);
    WriteFile(dir / "p.shp", MainFile(c.type, c.records));
    PointVectorType back;
    Console([&] { ReadPointShapefile(back, dir / "p"); });
    ASSERT_EQ(back.status, 0) << c.what;
    ASSERT_EQ(back.numRecords, static_cast<int64_t>(c.x.size())) << c.what;
    for (int64_t i = 1; i <= back.numRecords; ++i) {
      int32_t id = 0;
      back.ReadI4Value(1, i, id);
      EXPECT_EQ(back.Point(i).x, c.x[static_cast<size_t>(i - 1)]) << c.what << " point " << i;
      EXPECT_EQ(id, c.ids[static_cast<size_t>(i - 1)]) << c.what << " point " << i;
    }
    // The value is preset to 0 so that the -9999 has to come from the read. It shows that no row
    // was kept beyond the last point, as one from a dropped record would be.
    int32_t past = 0;
    back.ReadI4Value(1, back.numRecords + 1, past);
    EXPECT_EQ(past, -9999) << c.what;
  }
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
  // Reversing turns the order of the parts as well as the vertices: {1, 2, 6} over ten vertices
  // means lengths 1, 4 and 5, reversed 5, 4 and 1, so the starts become 0, 5 and 9. A start past
  // the last vertex (11) or below the one before it (4 after 5) is left out.
  const std::vector<Case> cases = {{{1, 3}, false, {0, 2}}, {{1, 3}, true, {0, 8}},
                                   {{1, 2, 6}, false, {0, 1, 5}}, {{1, 2, 6}, true, {0, 5, 9}},
                                   {{}, false, {0}},
                                   // parts without vertices are never written
                                   {{1, 3, 3}, false, {0, 2}}, {{1, 3, 3}, true, {0, 8}},
                                   {{1, 11}, false, {0}}, {{1, 5, 4, 8}, false, {0, 4, 7}}};
  TempFolder dir;
  for (const Case& c : cases) {
    LineVectorType v = Lines({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {c.parts});
    v.WriteShapefile(dir / "l", {.reverse = c.reverse});
    ASSERT_EQ(v.status, 0);
    const std::string shp = ReadFile(dir / "l.shp");
    // Byte 144 is the part count of the first record: 100 file header, 8 record header, 4 type, 32
    // box. The point count follows at 148, the starts at 152, and the first x right after the last
    // start.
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

// A part whose vertices all fall off the grid is dropped, not kept empty;
// the later starts move down, and what is written again has no empty part.
TEST(ShapefilePolylines, PartLeftWithoutVerticesIsDropped) {
  struct Case {
    const char* what;
    double x0;
    int32_t ncols;
    std::vector<double> keptX;
    std::vector<int32_t> parts;
    std::vector<int32_t> written;
  };
  // Ten vertices at x = 0..9 in parts starting at vertices 1, 4 and 8.
  const std::vector<Case> cases = {
      {"first part off the grid", 2.5, 8, {3, 4, 5, 6, 7, 8, 9}, {1, 5}, {0, 4}},
      {"last part off the grid", -0.5, 7, {0, 1, 2, 3, 4, 5, 6}, {1, 4}, {0, 3}},
  };
  TempFolder dir;
  LineVectorType v = Lines({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {{1, 4, 8}});
  // The grids below have two rows from y 0 to 2, so the heights from 100 up that Lines gives would
  // put every vertex off them.
  for (double& y : v.Segment(1).y) y = 0.5;
  v.WriteShapefile(dir / "three");
  for (const Case& c : cases) {
    Grid_header grid;
    // The first grid begins at x 2.5 and loses vertices 1 to 3, the whole first part: start 4
    // becomes 1 and start 8 becomes 5. The second ends at 6.5 and loses x 7 to 9, the whole last
    // part, so the starts 1 and 4 stay.
    grid.SetGridHeader(c.ncols, 2, c.x0, 0.0, {.cellsize = 1.0});
    LineVectorType back;
    Console([&] { ReadPolylineShapefile(back, dir / "three", {.grid = &grid}); });
    ASSERT_EQ(back.status, 0) << c.what;
    EXPECT_EQ(back.Segment(1).x, c.keptX) << c.what;
    EXPECT_EQ(back.Segment(1).parts, c.parts) << c.what;
    back.WriteShapefile(dir / "again");
    const std::string shp = ReadFile(dir / "again.shp");
    ASSERT_EQ(LE(shp, 144), static_cast<int32_t>(c.written.size())) << c.what;
    for (size_t k = 0; k < c.written.size(); ++k) EXPECT_EQ(LE(shp, 152 + 4 * k), c.written[k]) << c.what;
  }
}

TEST(ShapefilePolylines, IdOrderDropsIdsBelowOneAndKeepsAttributesInStep) {
  TempFolder dir;
  LineVectorType v = Lines({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
  const int32_t ids[] = {7, 3, 3, 0, 5};
  for (int32_t r = 1; r <= 5; ++r) v.WriteI4Value(1, r, ids[r - 1]);
  // The field named here gives the writing order: rising IDs, equal ones in record order, and
  // those below 1 left out. The IDs 7, 3, 3, 0, 5 are written as 3, 3, 5, 7 from records 2, 3, 5,
  // 1.
  v.IDfield = 1;
  v.WriteShapefile(dir / "ids");
  ASSERT_EQ(v.status, 0);
  // The writer clears the flag of the record it left out, in the vector itself.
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
  // The grid reaches from x -10 to 990. As feet, 1000 and 2000 would lie off it; as meters they
  // are 304.8 and 609.6, so three kept vertices show that the conversion comes before the placing.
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
  // This is the second x: 8 record header, 44 type, box and counts, 4 part start, then 16 for the
  // first vertex. The factor for writing is not the exact inverse of 0.3048, so the expected value
  // is the product and not a plain 1000.
  EXPECT_EQ(F64(shp, 100 + 56 + 16), 304.8 * 3.2808399200439453);
}

TEST(ShapefilePolylines, ClipGridKeepsVerticesOnItsDataCells) {
  TempFolder dir;
  // Vertices at the centres of columns 1..5 of a 10 m grid's second row.
  LineVectorType v = Lines({{5, 15, 25, 35, 45}});
  // Rows count from the top: with five rows of 10 from y 0, y 35 lies in row 2.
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
               {2.125, -1, 2.125},
               // a product beyond the 8-byte integers leaves the value alone
               {500000.123, 14, 500000.123}, {-500000.123, 14, -500000.123}, {1e300, 2, 1e300},
               {0.5, 400, 0.5}, {500000.125, 2, 500000.13}};
  // The product decides: 0.125 * 100 is 12.5 and goes to 13, but 1.005 * 100 comes out just below
  // 100.5 and goes to 100. With 0 or fewer decimals the value stays as it is. 500000.123 times
  // 10^14 is about 5 * 10^19, above the 9.2 * 10^18 an 8-byte integer holds, so it is returned
  // unrounded.
  for (const auto& c : cases) EXPECT_EQ(RoundDecimals(c.v, c.d), c.want) << c.v << " " << c.d;
  // NaN equals nothing, itself included, so it cannot stand in the table above.
  EXPECT_TRUE(std::isnan(RoundDecimals(std::nan(""), 2)));
}

// A 10 by 10 square, clockwise, with a 2 by 2 hole, counter-clockwise: area 96. Ring starts count
// from 0, and the z of the outer ring differ by vertex so that a shift in them would show.
// Measures are left unset.
PolyVectorType SquareWithHole() {
  PolyVectorType v;
  v.numRecords = 1;
  std::vector<AttributeType> attrs{OutAttr("NAME", "C ", 2)};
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

// The projection is one line of over 4096 characters, as GDAL writes the WKT
// of some systems: it is read back whole, and written whole.
TEST(ShapefilePolygons, HoleRoundTripKeepsRingsZAndProjection) {
  TempFolder dir;
  PolyVectorType v = SquareWithHole();
  std::string wkt = "PROJCS[\"test\",";
  while (wkt.size() < 5000) wkt += "PARAMETER[\"false_easting\",0],";
  wkt += "UNIT[\"metre\",1]]";
  WriteFile(dir / "src.prj", wkt + "\n");
  v.prj = NewInputFile(dir / "src.prj", {.wholeLines = true});
  v.WritePolygonZShapefile(dir / "lake");
  ASSERT_EQ(v.status, 0);
  // 68 is 8 record header, 44 type, box and counts and 16 z range; 8 the two ring starts; 24 the
  // x, y and z of a vertex. No bytes are spent on measures, which the polygon lacks.
  EXPECT_EQ(ReadFile(dir / "lake.shp").size(), 100u + 68 + 8 + 24 * 10);
  PolyVectorType back;
  ReadPolygonShapefile(back, dir / "lake");
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.Polygon(1).ring, (std::vector<int32_t>{0, 5}));
  EXPECT_EQ(back.Polygon(1).z, v.Polygon(1).z);
  EXPECT_DOUBLE_EQ(back.PolyArea(1), 96.0);
  ASSERT_EQ(back.prj.NumLines(), 1);
  EXPECT_EQ(back.prj.lines[0], wkt);
  EXPECT_EQ(ReadFile(dir / "lake.prj"), wkt + "\n");
  std::string name;
  back.ReadCharValue(1, 1, name);
  EXPECT_EQ(Trim(name), "lake");
}

// The first polygon decides whether every record carries measures; a
// written polygon without them then gets no-data measures.
TEST(ShapefilePolygons, FirstPolygonDecidesOnMeasures) {
  TempFolder dir;
  PolyVectorType v = SquareWithHole();
  v.numRecords = 2;
  v.Field(1).chars.resize(2);
  v.polygon->push_back(v.Polygon(1));
  // A content with measures has 202 words or 404 bytes: 38 words for type, box, counts and the z
  // and measure ranges, 4 for two ring starts, 160 for ten vertices of four doubles. Record 2 thus
  // starts at byte 512.
  const size_t second = 100 + 8 + 2 * (38 + 4 + 160);  // start of record 2 with measures
  v.Polygon(1).m.assign(10, 2.0);
  v.WritePolygonZShapefile(dir / "first");
  const std::string first = ReadFile(dir / "first.shp");
  EXPECT_EQ(BE(first, 104), 38 + 4 + 160);
  ASSERT_EQ(BE(first, second + 4), 38 + 4 + 160);
  const size_t m2 = second + 8 + 44 + 8 + 160 + 16 + 80;  // record 2's measure range
  // The format takes values below -1e38 as no data, and -1e39 stands here for the range as well as
  // the measures.
  EXPECT_EQ(F64(first, m2), -1e39);
  EXPECT_EQ(F64(first, m2 + 16), -1e39);
  EXPECT_EQ(F64(first, 84), 2.0);  // the file's range holds only real measures
  EXPECT_EQ(F64(first, 92), 2.0);

  // Now the second polygon has the measures and the first has none, so none are written: 202 words
  // less 8 for the range and 40 for the measures leave 154.
  std::swap(v.Polygon(1).m, v.Polygon(2).m);
  v.WritePolygonZShapefile(dir / "second");
  const std::string later = ReadFile(dir / "second.shp");
  EXPECT_EQ(BE(later, 104), 30 + 4 + 120);
  EXPECT_EQ(F64(later, 84), 0.0);
}

// Rounding to more decimals than an 8-byte integer can carry changes
// nothing, in the file or (for polygons, rounded in place) in the vector.
TEST(ShapefileWriters, ZRoundingBeyondTheIntegersKeepsTheCoordinates) {
  TempFolder dir;
  PolyVectorType poly = SquareWithHole();
  // It is x that reaches beyond: about 5 * 10^5 times 10^14 does not fit, while y up to 10 and z
  // up to 5 still do at 14 and 15 decimals.
  for (double& x : poly.Polygon(1).x) x += 500000.123;
  const std::vector<double> before = poly.Polygon(1).x;
  poly.WritePolygonZShapefile(dir / "pz", {.xyDecimals = 14, .zDecimals = 15});
  ASSERT_EQ(poly.status, 0);
  EXPECT_EQ(poly.Polygon(1).x, before);
  EXPECT_EQ(F64(ReadFile(dir / "pz.shp"), 100 + 8 + 44 + 8), before[0]);

  LineVectorType lines = Lines({{500000.123, 500001.5}});
  lines.Segment(1).z = {1, 2};
  lines.WritePolylineZShapefile(dir / "lz", {.xyDecimals = 14});
  ASSERT_EQ(lines.status, 0);
  EXPECT_EQ(F64(ReadFile(dir / "lz.shp"), 100 + 8 + 44 + 4), 500000.123);
}

TEST(ShapefileReaders, BlankIdFieldNameIsRefusedForLinesAndIgnoredForPolygons) {
  TempFolder dir;
  Lines({{0, 1}}).WriteShapefile(dir / "l");
  LineVectorType lines;
  // A name of blanks is still a name given: the line reader looks for it and fails, while the
  // polygon reader reads on without an ID field.
  const std::string console = Console([&] { ReadPolylineShapefile(lines, dir / "l", {.IDfieldName = "  "}); });
  EXPECT_EQ(lines.status, -1);
  EXPECT_NE(console.find("IDfieldName not found:"), std::string::npos) << console;

  SquareWithHole().WritePolygonShapefile(dir / "pg");
  PolyVectorType polys;
  ReadPolygonShapefile(polys, dir / "pg", {.IDfieldName = "  "});
  EXPECT_EQ(polys.status, 0);
  EXPECT_EQ(polys.IDfield, 0);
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
  // In the first record, byte 104 holds the content length, 144 the part count, 148 the point
  // count and 152 the first part start. The start of 50 lies past the three points there; the bare
  // header stands beside a table that still has two rows.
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
  // Four bytes fewer cut the last y in half, so the third record claims more than the file holds.
  WriteFile(dir / "pt.shp", pts.substr(0, pts.size() - 4));
  PointVectorType ptBack;
  Console([&] { ReadPointShapefile(ptBack, dir / "pt"); });
  EXPECT_EQ(ptBack.status, -1);
  EXPECT_FALSE(ptBack.PointsAllocated());
}

// A record with a coordinate or box that is not finite is reported and left
// out; the records around it are read.
TEST(ShapefileReaders, RecordsWithCoordinatesNotFiniteAreSkipped) {
  TempFolder dir;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const auto patch = [&](const std::string& base, size_t at, double v) {
    std::string shp = ReadFile(dir / (base + ".shp"));
    PutF64LE(reinterpret_cast<uint8_t*>(shp.data()) + at, v);
    WriteFile(dir / (base + ".shp"), shp);
  };
  PolyVectorType two = SquareWithHole();
  two.numRecords = 2;
  two.Field(1).chars.resize(2);
  two.polygon->push_back(two.Polygon(1));
  // Byte 160 is the first x of record 1 with its two ring starts; byte 112 is the lower x of that
  // record's box.
  for (const auto& [what, at, v] : {std::tuple{"vertex", size_t{160}, nan}, std::tuple{"box", size_t{112}, -inf}}) {
    // Written anew in each round, which removes the damage of the round before.
    two.WritePolygonShapefile(dir / "pg");
    patch("pg", at, v);
    PolyVectorType back;
    const std::string console = Console([&] { ReadPolygonShapefile(back, dir / "pg"); });
    EXPECT_EQ(back.status, 0) << what;
    // The polygon keeps its place without vertices and with a -9999 box, so record 2 still lines
    // up with row 2.
    EXPECT_TRUE(back.Polygon(1).x.empty()) << what;
    EXPECT_EQ(back.Polygon(1).xmin, -9999.0) << what;
    EXPECT_EQ(back.Polygon(2).x.size(), 10u) << what;
    EXPECT_NE(console.find("Record number: 1"), std::string::npos) << what << console;
  }

  Lines({{0, 1}, {2, 3}}).WriteShapefile(dir / "l");
  patch("l", 156, inf);
  LineVectorType lines;
  Console([&] { ReadPolylineShapefile(lines, dir / "l"); });
  EXPECT_EQ(lines.status, 0);
  EXPECT_TRUE(lines.Segment(1).x.empty());
  EXPECT_EQ(lines.Segment(2).x, (std::vector<double>{2, 3}));

  ThreePoints().WritePointShapefile(dir / "pt");
  // Record 2 begins at byte 128; 8 of header and 4 of type put its x at 140.
  patch("pt", 140, nan);
  PointVectorType points;
  Console([&] { ReadPointShapefile(points, dir / "pt"); });
  ASSERT_EQ(points.status, 0);
  // A point record is left out altogether, unlike a line or polygon, so point 2 is record 3 with
  // ID 30.
  ASSERT_EQ(points.numRecords, 2);
  int32_t id = 0;
  points.ReadI4Value(1, 2, id);
  EXPECT_EQ(id, 30);
}

// A header box that is not finite, or whose minimum lies above its maximum,
// tells nothing of where the records lie: every reader takes the extent from
// the records instead, so no record is lost to it. A good box reads as stored.
TEST(ShapefileReaders, HeaderBoxNotUsableGivesWayToTheRecordsExtent) {
  TempFolder dir;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct BoxCase {
    const char* what;
    double box[4];  // Xmin, Ymin, Xmax, Ymax as stored in the header
    bool usable;
  };
  const std::vector<BoxCase> cases = {
      {"NaN", {nan, nan, nan, nan}, false},
      {"one NaN", {-1000, -1000, 1000, nan}, false},
      {"infinite minimum", {inf, -1000, 1000, 1000}, false},
      {"infinite box", {-inf, -inf, inf, inf}, false},
      {"inverted x", {1000, -1000, -1000, 1000}, false},
      {"inverted y", {-1000, 1000, 1000, -1000}, false},
      {"empty layer's box", {1.7976931348623157e308, 1.7976931348623157e308, -1.7976931348623157e308,
                             -1.7976931348623157e308}, false},
      {"good box, wider than the records", {-1000, -1000, 1000, 1000}, true},
  };
  // Changes bytes 36 to 67 of the main file in place; the records stay, so one written layer
  // serves all cases.
  const auto withBox = [&](const std::string& base, const double (&box)[4]) {
    std::string shp = ReadFile(dir / (base + ".shp"));
    for (int i = 0; i < 4; ++i) PutF64LE(reinterpret_cast<uint8_t*>(shp.data()) + 36 + 8 * i, box[i]);
    WriteFile(dir / (base + ".shp"), shp);
  };
  ThreePoints().WritePointShapefile(dir / "pt");
  Lines({{0, 1, 2}, {5, 6}}).WriteShapefile(dir / "l");
  SquareWithHole().WritePolygonShapefile(dir / "pg");
  Grid_header grid;  // 10 x 10 cells of 1 from (-1, 95), holding every line
  grid.SetGridHeader(10, 10, -1.0, 95.0, {.cellsize = 1.0});
  for (const BoxCase& c : cases) {
    withBox("pt", c.box);
    withBox("l", c.box);
    withBox("pg", c.box);
    PointVectorType points, feet;
    LineVectorType lines;
    PolyVectorType polygons;
    const std::string console = Console([&] {
      ReadPointShapefile(points, dir / "pt");
      ReadPointShapefile(feet, dir / "pt", {.units = 'f'});
      ReadPolylineShapefile(lines, dir / "l", {.grid = &grid});
      ReadPolygonShapefile(polygons, dir / "pg");
    });
    // Both sides are bools: the message has to be absent for a usable box and present for any
    // other.
    EXPECT_EQ(console.find("header box is not usable") == std::string::npos, c.usable) << c.what << console;
    ASSERT_EQ(points.status, 0) << c.what;
    ASSERT_EQ(points.numRecords, 3) << c.what;
    EXPECT_EQ(points.Point(1).x, -10.0) << c.what;
    const std::vector<double> pointBox{points.xmin, points.ymin, points.xmax, points.ymax};
    const std::vector<double> polygonBox{polygons.xmin, polygons.ymin, polygons.xmax, polygons.ymax};
    if (c.usable) {
      EXPECT_EQ(pointBox, (std::vector<double>{-1000, -1000, 1000, 1000})) << c.what;
      EXPECT_EQ(polygonBox, (std::vector<double>{-1000, -1000, 1000, 1000})) << c.what;
    } else {
      EXPECT_EQ(pointBox, (std::vector<double>{-10, 1, -3, 3})) << c.what;
      EXPECT_EQ(polygonBox, (std::vector<double>{0, 0, 10, 10})) << c.what;
    }
    ASSERT_EQ(feet.numRecords, 3) << c.what;  // the substitute box is converted like a stored one
    EXPECT_EQ(feet.xmin, (c.usable ? -1000 : -10) * 0.3048) << c.what;
    ASSERT_EQ(lines.status, 0) << c.what;
    EXPECT_EQ(lines.Segment(1).x, (std::vector<double>{0, 1, 2})) << c.what;
    EXPECT_EQ(lines.Segment(2).x, (std::vector<double>{5, 6})) << c.what;
    ASSERT_EQ(polygons.status, 0) << c.what;
    EXPECT_EQ(polygons.Polygon(1).x.size(), 10u) << c.what;
  }

  // A layer without points, as the writer stores it, reads as before.
  PointVectorType none = ThreePoints();
  Console([&] { none.WritePointShapefile(dir / "none", {.isFlag = true}); });
  PointVectorType noneBack;
  const std::string quiet = Console([&] { ReadPointShapefile(noneBack, dir / "none"); });
  EXPECT_EQ(quiet.find("header box"), std::string::npos) << quiet;
  EXPECT_EQ(noneBack.status, 0);
  EXPECT_EQ(noneBack.numRecords, 0);
  // The same inverted box that draws the message in a layer with records is kept quietly here,
  // where no record could give another.
  EXPECT_EQ(noneBack.xmin, 1.7976931348623157e308);

  // The records' extent still decides the overlap with the grid: lines that
  // lie wholly beside it are refused as before.
  Grid_header away;
  away.SetGridHeader(10, 10, 500.0, 500.0, {.cellsize = 1.0});
  // The NaN box forces the extent to be taken from the records: x 0 to 6 against a grid from 500
  // to 510.
  withBox("l", cases[0].box);
  LineVectorType beside;
  const std::string console = Console([&] { ReadPolylineShapefile(beside, dir / "l", {.grid = &away}); });
  EXPECT_EQ(beside.status, -1);
  EXPECT_NE(console.find("Grid and shapefile do not overlap"), std::string::npos) << console;
}

TEST(ShapefileReaders, RecordNumberOutOfSequenceStops) {
  TempFolder dir;
  ThreePoints().WritePointShapefile(dir / "seq");
  std::string shp = ReadFile(dir / "seq.shp");
  uint8_t b[4];
  PutI32BE(b, 4);
  // The third record header starts 2 * 28 = 56 bytes after the file header; its number goes from 3
  // to 4.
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

// A table of field-less one-byte records, `records` long.
std::string FieldlessDbf(int64_t records) {
  std::string b(33, '\0');
  b[0] = 3;
  // The record count is stored in bytes 4 to 7, lowest first; 200000 gives 40 0D 03 00.
  for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<char>((records >> (8 * k)) & 0xFF);
  // The header is 33 bytes, 32 and the 0x0D that ends the empty field list, and a record is one
  // byte, its deletion mark. So 200000 rows cost just 200 KB.
  b[8] = 33;
  b[10] = 1;
  b[32] = 0x0D;
  return b + std::string(static_cast<size_t>(records), ' ') + '\x1A';
}

// A three-record table beside a main file made by hand.
void MakeTableOf3(const std::string& base) {
  DataTableType table = test_support::MakeTable(3, {OutAttr("ID", "I4")});
  table.writeDBFfile(base);
  ASSERT_EQ(table.status, 0);
}

// Polyline or polygon record content: box, part starts and x, y pairs.
std::string PolyShape(int32_t type, std::vector<int32_t> starts, std::vector<double> xy) {
  // The box is the same for all callers, 0 to 10 in both directions, and holds the coordinates
  // they pass. Starts count from 0 and are stored as given, even out of order.
  std::string c = I32(type) + F64s({0, 0, 10, 10}) + I32(static_cast<int32_t>(starts.size())) +
                  I32(static_cast<int32_t>(xy.size() / 2));
  for (const int32_t s : starts) c += I32(s);
  for (const double v : xy) c += F64s({v});
  return c;
}

// A table with more records than the main file holds, whose records end with
// the file, is refused before any geometry is sized from the table's count;
// a main file of headers alone beside a long table asks for nothing.
TEST(ShapefileReaders, TableLongerThanTheMainFileIsRefusedBeforeSizing) {
  TempFolder dir;
  const std::string line = PolyShape(3, {0}, {0, 0, 1, 1});
  const std::string polygon = PolyShape(5, {0}, {0, 0, 0, 1, 1, 1, 0, 0});
  struct Case {
    const char* what;
    int32_t type;
    std::vector<std::string> records;
    int64_t tableRecords;
  };
  const std::vector<Case> cases = {
      {"lines, no record", 3, {}, 200000},
      {"polygons, no record", 5, {}, 200000},
      {"lines, one record", 3, {line}, 2},
      {"polygons, one record", 5, {polygon}, 2},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "t.shp", MainFile(c.type, c.records));
    WriteFile(dir / "t.dbf", FieldlessDbf(c.tableRecords));
    const std::string expected = "The table has " + std::to_string(c.tableRecords) + " records, the main file " +
                                 std::to_string(c.records.size());
    LineVectorType lines;
    PolyVectorType polygons;
    const std::string console = Console([&] {
      if (c.type == 3) ReadPolylineShapefile(lines, dir / "t");
      else ReadPolygonShapefile(polygons, dir / "t");
    });
    EXPECT_NE(console.find(expected), std::string::npos) << c.what << console;
    // One of the two vectors is read in each case and the other keeps status 0 and count 0, so the
    // sums speak for the one read.
    EXPECT_EQ(lines.status + polygons.status, -1) << c.what;
    EXPECT_FALSE(lines.segment.has_value()) << c.what;
    EXPECT_FALSE(polygons.polygon.has_value()) << c.what;
    EXPECT_EQ(lines.numRecords + polygons.numRecords, 0) << c.what;
  }
}

// On a full disk, or with a projection file that cannot be written, a layer
// rewritten at another size leaves the earlier main file, index and table
// whole, as a set, and no temporary file behind: its shapes are never paired
// with the earlier table.
TEST(ShapefileWriters, LayerIsReplacedWholeOrNotAtAll) {
  TempFolder dir;
  PolyVectorType old = SquareWithHole();
  old.WritePolygonShapefile(dir / "x");
  ASSERT_EQ(old.status, 0);
  const std::vector<std::string> names{"x.dbf", "x.shp", "x.shx"};
  std::vector<std::string> before;
  for (const std::string& n : names) before.push_back(ReadFile(dir / n));

  // 50 polygons with a 254-character text: main file 11100 bytes, index 500,
  // table about 12800.
  PolyVectorType big;
  big.numRecords = 50;
  std::vector<AttributeType> attrs{test_support::OutField("NOTE", "C ", 254, 0)};
  big.AddField(attrs, {.tag = 0});
  big.polygon.emplace(50, old.Polygon(1));
  WriteFile(dir / "src.prj", "PROJCS[\"test\"]\n");
  struct Case {
    const char* what;
    rlim_t limit;  // bytes a file may hold
    bool projection;
  };
  // 300 bytes stop the main file of 11100 early; 11200 let it and the index pass and stop the
  // table. The last case sets no limit and lets the projection fail.
  for (const Case& c : {Case{"main file", 300, false}, Case{"table", 11200, false},
                        Case{"projection", RLIM_INFINITY, true}}) {
    if (c.projection) {
      big.prj = NewInputFile(dir / "src.prj");
      std::filesystem::create_directory(dir / "x.prj");  // no file can take its place
    }
    {
      // The inner block ends the limit before the results are checked.
      testing_support::FileSizeLimit full(c.limit);
      big.WritePolygonShapefile(dir / "x");
    }
    EXPECT_EQ(big.status, -1) << c.what;
    // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
    for (size_t k = 0; k < names.size(); ++k) EXPECT_TRUE(ReadFile(dir / names[k]) == before[k]) << c.what << names[k];
    std::vector<std::string> expected{"src.prj", "x.dbf", "x.shp", "x.shx"};
    if (c.projection) expected.push_back("x.prj");
    // x.prj was added at the end but sorts before x.shp. The whole list is compared, so a
    // temporary file left behind would fail the test.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing_support::FileNamesIn(dir.path()), expected) << c.what;
  }
  PolyVectorType back;
  ReadPolygonShapefile(back, dir / "x");
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.numRecords, 1);
}

// Ring starts as they can be stored: rings without vertices are dropped;
// starts that cannot be read as rings are refused.
TEST(ShapefilePolygons, RingStartsDropEmptyRingsAndRefuseDisorder) {
  struct Case {
    std::vector<int32_t> starts;
    int64_t vertices;
    bool readable;
    std::vector<int32_t> rings;
  };
  // {0, 5, 5} and {0, 0, 5} have an empty ring inside, {0, 5, 10} one at the end. Refused are a
  // start that steps back, a list not beginning at 0, one past the ten vertices and a negative
  // one.
  const std::vector<Case> cases = {
      {{0, 5}, 10, true, {0, 5}},     {{0, 5, 5}, 10, true, {0, 5}}, {{0, 0, 5}, 10, true, {0, 5}},
      {{0, 5, 10}, 10, true, {0, 5}}, {{}, 10, true, {}},            {{0, 6, 3}, 10, false, {}},
      {{2, 5}, 10, false, {}},        {{0, 11}, 10, false, {}},      {{0, -1}, 10, false, {}},
  };
  for (const Case& c : cases) {
    // The output is filled beforehand: the empty list of starts has to clear it, not leave the 99.
    std::vector<int32_t> rings{99};
    EXPECT_EQ(RingStarts(c.starts, c.vertices, rings), c.readable) << ::testing::PrintToString(c.starts);
    if (c.readable) {
      EXPECT_EQ(rings, c.rings) << ::testing::PrintToString(c.starts);
    }
  }
}

// The readers and the writer apply them: a polygon stored with an empty ring
// reads and writes back without it, one with disordered starts is reported
// and left empty, and a polygon in memory with disordered starts is not
// written.
TEST(ShapefilePolygons, EmptyRingsAreDroppedAndDisorderedOnesReported) {
  TempFolder dir;
  const std::vector<double> xy{0, 0, 0, 10, 10, 10, 10, 0, 0, 0, 4, 4, 6, 4, 6, 6, 4, 6, 4, 4};
  WriteFile(dir / "r.shp", MainFile(5, {PolyShape(5, {0, 5, 5}, xy), PolyShape(5, {0, 6, 3}, xy),
                                        PolyShape(5, {0, 0, 5}, xy)}));
  // Three rows for three records; a table longer than the main file would be refused.
  MakeTableOf3(dir / "r");
  PolyVectorType back;
  const std::string console = Console([&] { ReadPolygonShapefile(back, dir / "r"); });
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.Polygon(1).ring, (std::vector<int32_t>{0, 5}));
  EXPECT_TRUE(back.Polygon(2).x.empty());
  EXPECT_EQ(back.Polygon(3).ring, (std::vector<int32_t>{0, 5}));
  EXPECT_NE(console.find("Ring starts out of order: record skipped"), std::string::npos) << console;
  EXPECT_NE(console.find("Record number: 2"), std::string::npos) << console;

  back.WritePolygonShapefile(dir / "again");
  ASSERT_EQ(back.status, 0);
  const std::string again = ReadFile(dir / "again.shp");
  // Polygon 2 came back without vertices and is not written, so two records of 220 bytes remain.
  ASSERT_EQ(again.size(), 100u + 2 * (8 + 44 + 8 + 160));
  EXPECT_EQ(LE(again, 100 + 8 + 36), 2);  // parts of the first record written

  PolyVectorType disordered = SquareWithHole();
  disordered.Polygon(1).ring = {0, 6, 3};
  const std::string written = Console([&] { disordered.WritePolygonShapefile(dir / "dis"); });
  // A skipped shape is no failure of the writer: the status is 0 and the file holds the header
  // alone.
  EXPECT_EQ(disordered.status, 0);
  EXPECT_EQ(ReadFile(dir / "dis.shp").size(), 100u);
  EXPECT_NE(written.find("Ring starts out of order: record skipped"), std::string::npos) << written;
}

}  // namespace
}  // namespace stormreach
