// Whether two names stand for one file, however each is spelled ("x",
// "./x", "sub/../x", an absolute path, a path through a linked folder, a
// hard link), and the files a raster or shapefile name stands for. Output
// guards compare with these, so that no spelling lets an output replace a
// file the run reads, or another output.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stormreach {

// The one normal form of a path: absolute (from the working folder),
// lexically normal ("." and ".." taken out), and with the links of its
// longest leading part that exists resolved, so that a file that does not
// exist yet (an output) gets the same text under every spelling. Letter case
// is kept: on Linux another case is another file.
std::string NormalPath(std::string_view path);

// Whether `a` and `b` are one file: the same file (device and inode, so a
// hard link too) when both exist, else the same normal form. An empty name
// is no file.
bool SameFile(std::string_view a, std::string_view b);

// The files written under a raster name without extension (body, header,
// projection).
std::vector<std::string> RasterFiles(std::string_view base);
// The files of a shapefile named without extension (main file, index, table,
// projection), each in the letter case that exists (".shp", else ".SHP"),
// the lower case when neither does: a reader finds them so.
std::vector<std::string> ShapefileFiles(std::string_view base);
// Both: a name read as a raster or as a shapefile, whichever exists.
std::vector<std::string> RasterAndShapefileFiles(std::string_view base);

// The first file of `a` that is also a file of `b`, as {file of a, file of b}.
struct SharedFilePair {
  std::string first;
  std::string second;
};
std::optional<SharedFilePair> SharedFile(std::span<const std::string> a, std::span<const std::string> b);

}  // namespace stormreach
