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
// Left-adjusted, a three-letter extension removed: a dot and three
// characters that end the name, none of them a folder separator.
void StripExtension(std::string& name);
std::string AddBackslash(std::string_view folder);  // left-adjusted, ending in "/"
std::string GetBaseName(std::string_view path);  // file name without folder and extension
std::string GetFileName(std::string_view path);  // text after the last separator
bool TifExists(std::string_view name);           // a ".tif" file of that name exists
bool FileExists(std::string_view path);          // a file (not a folder) of that name exists
// Base name + extension in whichever case exists (".shp", else ".SHP"); the
// lower case when neither does. Shapefile components are found this way.
std::string ShapefilePart(std::string_view base, std::string_view lowerExtension);

}  // namespace stormreach

namespace stormreach {

// Why `target` may not be replaced by a file staged for it: EINVAL for a
// name that, without its extension, names no file (NamesAFile: empty or a
// folder, such as ".flt" or "d/..flt", which would be hidden files), EISDIR for a
// folder (no file can take its place, and its rename would fail only once the
// other files of the output had moved), the error number an open for writing
// gives (EACCES) for a file that may not be written (a read-only file of an
// earlier run, which the rename would replace without a word), EINVAL for a
// name holding a NUL byte (the system would cut it there and write, or
// remove, another file than the one named); 0 when it
// does not exist or may be replaced. Permissions are those of the effective
// user, so a privileged process writes where it could open the file.
int StagingRefusal(const std::string& target);

// Whether a set of output files can be named `name` (without extension):
// false after a report under `source` when the name names no file (the
// refusal Stage makes: empty, a folder) or its folder does not exist. For a
// caller that would otherwise learn it only when it writes, after the work
// whose result the files hold.
bool OutputNameUsable(const std::string& name, const char* source);

// The files of one output (a raster's body, header and projection) written
// under temporary names in their own folders and moved over their targets
// only once all of them are complete, so that a failed write (a full disk)
// leaves an earlier result whole and no truncated file behind. Every target
// is checked when it is staged, before anything is moved, so one that cannot
// be replaced fails the output while the earlier files are all still in
// place. Files staged but not committed are removed when the object ends.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();

  // The temporary name to write `target` under: beside it, hidden, unique to
  // this process, and never longer than the longest name the folder takes
  // (the target's name in it is shortened as needed). A target that
  // StagingRefusal refuses stages nothing: the name is empty (opening it
  // fails) and `refusal`, when given, receives the error number; else 0.
  // A refused name (no file without its extension) is also reported, with
  // the text kNotAFileName and the name.
  std::string Stage(const std::string& target, int* refusal = nullptr);
  // Stages the removal of an earlier file that the new output has no file
  // for (a projection text the new raster lacks): it goes when the others are
  // moved into place, and comes back with them should the commit fail. A
  // target that does not exist stages nothing. 0, or StagingRefusal's error
  // number (nothing staged).
  int StageRemoval(const std::string& target);
  // Moves every staged file over its target, in the order staged, and
  // removes the files staged for removal. Either all of them are in place
  // (0) or none is: when a move fails (a folder made in the target's place
  // since it was staged, a temporary file removed), the files already moved
  // are taken back out and every earlier file is put back under its own name
  // before the errno of the failed move is returned (its target in
  // `failedTarget`; the temporary files are removed). An earlier file is
  // kept under a hidden name beside its target while the commit runs; should
  // putting it back fail too (the folder closed in the meantime), it stays
  // there rather than being lost, and a report names the target and that
  // hidden name; a new file that cannot be taken back out of a place that
  // was empty is reported too. After a commit that succeeds, an earlier file
  // whose hidden copy cannot be removed is reported the same way (the
  // result is still 0: every new file is in place). Hidden names
  // (temporaries and kept files) are never names a file already holds.
  int Commit(std::string* failedTarget = nullptr);

 private:
  struct Entry {
    std::string temporary;  // empty for a removal
    std::string target;
  };
  std::vector<Entry> entries_;
};

}  // namespace stormreach
