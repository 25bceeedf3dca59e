// File sizes, whole-file copies and loads, and the path and file-name helpers
// used to form names (folders end with "/", extensions are a dot and three
// characters). Names written on Windows ("\") are split as well.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/messages.h"
#include "foundation/units.h"

namespace stormreach {

// Size in bytes; -1 (with a report) for a missing, unreadable or empty file
// or a folder.
int64_t fsize(std::string_view fileName);
// Number of records of the direct unit `unit` that hold a 4-byte integer,
// times 4 (the size in bytes for 4-byte records); 0 for a unit without a
// file, -1 (with a report) when no record reads.
int64_t fsizeByUnit(int32_t unit);

struct LoadShapefileOptions {  // which components to load (file bytes unchanged)
  std::vector<int8_t>* shp = nullptr;
  std::vector<int8_t>* dbf = nullptr;
  std::vector<int8_t>* shx = nullptr;
};
void Load_shapefile(std::string_view baseName, int32_t& status,
                    const LoadShapefileOptions& options = {});

// Copies `source` to `target` (replaced); failures are reported in `record`.
void CopyFile(std::string_view source, std::string_view target, ErrorRecord& record);

std::string GetFolder(std::string_view path);    // path up to, not including, its last separator
void StripExtension(std::string& name);          // left-adjusted, three-letter extension removed
std::string AddBackslash(std::string_view folder);  // left-adjusted, ending in "/"
std::string GetBaseName(std::string_view path);  // file name without folder and extension
std::string GetFileName(std::string_view path);  // text after the last separator
bool TifExists(std::string_view name);           // a ".tif" file of that name exists
bool FileExists(std::string_view path);          // a file (not a folder) of that name exists
// Base name + extension in whichever case exists (".shp", else ".SHP"); the
// lower case when neither does. Shapefile components are found this way.
std::string ShapefilePart(std::string_view base, std::string_view lowerExtension);
// Whether two raster names (without extension) name the same files: by any
// path, a hard link included, or by the same name before either exists.
// Writers test their outputs against their inputs with it.
bool SameRaster(const std::string& a, const std::string& b);

}  // namespace stormreach

namespace stormreach {

// The files of one output (a raster's body and header, say) written under
// temporary names in their own folders and moved over their targets only
// once all of them are complete, so that a failed write (a full disk) leaves
// an earlier result whole and no truncated file behind. Files staged but not
// committed are removed when the object ends.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();

  // The temporary name to write `target` under: beside it, hidden, unique to
  // this process, and never longer than the longest name the folder takes
  // (the target's name in it is shortened as needed). The rename would replace a target that may not be written
  // (a read-only file of an earlier run) without a word, so such a target is
  // refused before anything is written: nothing is staged, the name is empty
  // (opening it fails) and `refusal`, when given, receives the error number
  // that opening the target for writing gives (EACCES); else 0. Permissions
  // are those of the effective user, so a privileged process writes where it
  // could open the file for writing.
  std::string Stage(const std::string& target, int* refusal = nullptr);
  // Renames every staged file over its target, in the order staged. 0, or
  // the errno of the first failed rename (its target in `failedTarget`; the
  // files not yet moved are removed).
  int Commit(std::string* failedTarget = nullptr);

 private:
  struct Entry {
    std::string temporary, target;
  };
  std::vector<Entry> entries_;
};

}  // namespace stormreach
