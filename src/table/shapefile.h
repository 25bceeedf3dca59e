// Shapefiles: a main file (".shp") of geometry records, its index (".shx"),
// the attribute table (".dbf") and the projection text (".prj"), all named by
// one base name. Main and index files are assembled whole in memory and
// written in one write each; the files of a layer are written under
// temporary names and replace an earlier layer's together or not at all.
// Sizes are 64-bit and a main file over
// 2147483647 bytes (the format's 32-bit word offsets) is refused before
// anything is written. Readers load the whole main file and never trust a
// count or length stored in it: a record that runs past its content or the
// file is reported (code 3) and the vector is left empty. Nothing is sized
// from the table's record count before the main file's records are counted;
// a table with more records than a main file that ends after its last
// record is refused.
// May stop the process (exit status 1): reading the .dbf, as ReadDBFrecords may.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "grid/grid.h"
#include "grid/grid_header.h"
#include "table/vectors.h"

namespace stormreach {

inline constexpr int32_t kShapeNull = 0;
inline constexpr int32_t kShapePoint = 1;
inline constexpr int32_t kShapePolyline = 3;
inline constexpr int32_t kShapePolygon = 5;
inline constexpr int32_t kShapeMultiPoint = 8;
inline constexpr int32_t kShapePointZ = 11;
inline constexpr int32_t kShapePolylineZ = 13;
inline constexpr int32_t kShapePolygonZ = 15;
inline constexpr int32_t kShapePointM = 21;
inline constexpr int32_t kShapePolylineM = 23;
inline constexpr int32_t kShapePolygonM = 25;
inline constexpr int64_t kMaxShapefileBytes = 2147483647;

// Records listed in the index file of the base name; -1 when it cannot be
// opened, is shorter than its header, or lists more records than it holds.
int32_t NumRecordsInShapefile(std::string_view fileName);

struct ReadPolylineOptions {
  const Grid_header* grid = nullptr;
  // With `grid`: keeps the vertices beyond it too (their cells then lie off
  // the grid), for callers that walk the lines through the grid, which clips
  // them; a line crossing the edge keeps its edge segment.
  bool keepOffGridVertices = false;
  // Keeps only the vertices on data cells of this grid, whose cells and
  // geometry then replace the grid's (not const: the point getter keeps a setting).
  R4Grid_type* clipGrid = nullptr;
  std::optional<std::string> IDfieldName{};
  std::optional<double> xOffset{}, yOffset{};
  std::optional<int32_t> xyDecimals{}, zDecimals{};
};
void ReadPolylineShapefile(LineVectorType& lines, const std::string& fileName,
                           const ReadPolylineOptions& options = {});

struct ReadPointOptions {
  std::optional<char> units{};
  const Grid_header* grid = nullptr;
};
void ReadPointShapefile(PointVectorType& points, const std::string& fileName,
                        const ReadPointOptions& options = {});

struct ReadPolygonOptions {
  std::optional<std::string> IDfieldName{};
  const Grid_header* grid = nullptr;
  std::optional<double> xOffset{}, yOffset{};
  std::optional<int32_t> xyDecimals{}, zDecimals{};
};
void ReadPolygonShapefile(PolyVectorType& polygons, const std::string& fileName,
                          const ReadPolygonOptions& options = {});

}  // namespace stormreach
