#include "foundation/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "foundation/arguments.h"
#include "foundation/free_format.h"
#include "foundation/text.h"

namespace stormreach {
namespace {

// Folders end with "/"; names written on Windows use "\", split on too.
constexpr std::string_view kSeparators = "/\\";

size_t LastSeparator(std::string_view path) { return path.find_last_of(kSeparators); }

// A dot and three characters that end the name: an extension only when no
// separator lies among them ("./xt" and "sub/../xt" name the file xt, with no
// extension to remove).
bool HasExtension(std::string_view name) {
  return name.size() >= 4 && name[name.size() - 4] == '.' &&
         name.substr(name.size() - 3).find_first_of(kSeparators) == std::string_view::npos;
}

// Fills `bytes` with the whole file through a direct unit whose one record
// is the file. Returns 0, or the handler's code for the failed step (1 open,
// 3 read).
int ReadWholeFile(int32_t unit, const std::string& name, int64_t size, void* bytes) {
  if (OpenDirectUnit(unit, name, size, FileStatus::Old, FileAction::Read) != 0) return 1;
  int error = ReadRecord(unit, 1, bytes);
  CloseUnit(unit);
  return error == 0 ? 0 : 3;
}

// 0 when `path` does not exist yet or this process may write it; else the
// error number of the refusal.
int OutputTargetError(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  const int error = errno;
  return error == ENOENT ? 0 : error;
}

struct ShapefileComponent {
  std::vector<int8_t>* bytes;
  const char* extension;
  const char* objectName;
};

}  // namespace

int64_t fsize(std::string_view fileName) {
  static constexpr const char* kCalledFrom = "fsize in Utilities";
  const std::string name = TrimRight(fileName);
  ErrorRecord record;
  const int32_t unit = GetFreeUnit();
  // Opening a folder is refused by the unit table (EISDIR).
  if (OpenDirectUnit(unit, name, 1, FileStatus::Old, FileAction::Read) != 0) {
    HandleError(record, {.code = 1000, .calledFrom = kCalledFrom,
                         .custom1 = "Error opening file " + name});
    return -1;
  }
  int64_t size = 0;
  int error = UnitFileSize(unit, size);
  CloseUnit(unit);
  if (error != 0 || size < 1) {  // an empty file counts as unreadable
    HandleError(record, {.code = 1000, .calledFrom = kCalledFrom,
                         .custom1 = "Error reading file " + name});
    return -1;
  }
  return size;
}

int64_t fsizeByUnit(int32_t unit) {
  static constexpr const char* kCalledFrom = "fsizeByUnit in Utilities";
  ErrorRecord record;
  if (unit <= 0) {
    HandleError(record,
                {.calledFrom = kCalledFrom, .custom1 = "nonzero unit number must be provided"});
    return -1;
  }
  int64_t size = 0;
  if (!IsUnitOpen(unit) || UnitFileSize(unit, size) != 0 || size == 0) return 0;
  // One 4-byte integer is read from a record: a record counts when its first
  // four bytes lie in the file, and a record shorter than that never reads.
  const int64_t recordBytes = RecordLength(unit);
  int32_t first = 0;
  if (recordBytes < static_cast<int64_t>(sizeof first) ||
      ReadBytes(unit, 0, &first, sizeof first) != 0) {
    HandleError(record, {.calledFrom = kCalledFrom,
                         .custom1 = "Error reading file for unit " + Trim(FreeFormat(unit))});
    return -1;
  }
  const int64_t records = (size - static_cast<int64_t>(sizeof first)) / recordBytes + 1;
  return records * 4;  // the size in bytes when the unit has 4-byte records
}

void Load_shapefile(std::string_view baseName, int32_t& status,
                    const LoadShapefileOptions& options) {
  static constexpr const char* kCalledFrom = "Load_shapefile in Utilities";
  ErrorRecord record;
  status = -1;
  if (options.shp == nullptr && options.dbf == nullptr && options.shx == nullptr) {
    HandleError(record,
                {.calledFrom = kCalledFrom, .custom1 = "No shapefile components specified"});
    return;
  }
  const std::string base = TrimRight(baseName);
  const int32_t unit = GetFreeUnit(10);
  const ShapefileComponent components[] = {{options.dbf, ".dbf", "dbf"},
                                           {options.shp, ".shp", "shp"},
                                           {options.shx, ".shx", "shx"}};
  for (const ShapefileComponent& component : components) {
    if (component.bytes == nullptr) continue;
    const std::string name = base + component.extension;
    const int64_t size = fsize(name);
    if (size < 1) {
      HandleErrorOptions report{.calledFrom = kCalledFrom,
                                .custom1 = "fsize returned zero file length for " + base};
      if (component.bytes == options.dbf) report.code = 1000;  // not in the code table
      HandleError(record, report);
      return;
    }
    try {
      std::vector<int8_t>().swap(*component.bytes);
      component.bytes->resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      HandleError(record,
                  {.code = 200, .calledFrom = kCalledFrom, .objectName = component.objectName});
      return;
    }
    if (int code = ReadWholeFile(unit, name, size, component.bytes->data()); code != 0) {
      HandleError(record, {.code = code, .calledFrom = kCalledFrom, .fileName = name});
      return;
    }
  }
  status = 0;
}

void CopyFile(std::string_view source, std::string_view target, ErrorRecord& record) {
  static constexpr const char* kCalledFrom = "CopyFile in Utilities";
  const std::string from = TrimRight(source);
  const std::string to = TrimRight(target);
  const int64_t size = fsize(from);
  if (size < 1) {
    HandleError(record, {.code = 1000, .calledFrom = kCalledFrom,
                         .custom1 = "fsize returned zero file length for " + from});
    return;
  }
  std::vector<char> buffer;
  try {
    buffer.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    HandleError(record, {.code = 200, .calledFrom = kCalledFrom, .objectName = "thisdbf"});
    return;
  }
  const int32_t unit = GetFreeUnit();
  if (int code = ReadWholeFile(unit, from, size, buffer.data()); code != 0) {
    HandleError(record, {.code = code, .calledFrom = kCalledFrom, .fileName = from});
    return;
  }
  if (OpenDirectUnit(unit, to, size, FileStatus::Replace, FileAction::Write) != 0) {
    HandleError(record, {.code = 2, .calledFrom = kCalledFrom, .fileName = to});
    return;
  }
  int error = WriteRecord(unit, 1, buffer.data());
  int closeError = CloseUnit(unit);
  if (error != 0 || closeError != 0) {
    HandleError(record, {.code = 4, .calledFrom = kCalledFrom, .fileName = to});
  }
}

std::string GetFolder(std::string_view path) {
  size_t last = LastSeparator(path);
  if (last == std::string_view::npos || last == 0) return std::string();
  return std::string(path.substr(0, last));
}

void StripExtension(std::string& name) {
  name = Trim(name);
  if (HasExtension(name)) name.resize(name.size() - 4);
}

std::string AddBackslash(std::string_view folder) {
  std::string result = Trim(folder);
  if (!result.empty() && result.back() != '/') result.push_back('/');
  return result;
}

std::string GetBaseName(std::string_view path) {
  std::string name = TrimLeft(path);
  size_t last = LastSeparator(name);
  if (last != std::string::npos) name.erase(0, last + 1);
  StripExtension(name);
  return name;
}

std::string GetFileName(std::string_view path) {
  std::string name = TrimRight(path);
  size_t last = LastSeparator(name);
  if (last == std::string::npos || last + 1 == name.size()) return name;
  return name.substr(last + 1);
}

bool TifExists(std::string_view name) {
  std::string tif(name);
  StripExtension(tif);
  return FileExists(tif + ".tif");
}

bool FileExists(std::string_view path) {
  struct stat info;
  return ::stat(std::string(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string ShapefilePart(std::string_view base, std::string_view lowerExtension) {
  const std::string lower = std::string(base) + std::string(lowerExtension);
  if (FileExists(lower)) return lower;
  const std::string upper = std::string(base) + UpperCase(lowerExtension);
  return FileExists(upper) ? upper : lower;
}

}  // namespace stormreach

namespace stormreach {

namespace {
// Longest file name assumed where the folder cannot be asked (the usual limit
// of Linux file systems).
constexpr size_t kTemporaryNameLimit = 255;

int LastErrno() { return errno != 0 ? errno : EIO; }

// A hidden name beside `target`, unique to this process, ending in `ending`,
// never longer than the longest name the folder takes, and held by no file:
// a file left at such a name (by an earlier process that had the same id and
// died within a commit) may be the only copy of an earlier result, so it is
// never taken over.
std::string HiddenNameBeside(const std::string& target, const char* ending) {
  static std::atomic<int64_t> counter{0};
  const size_t slash = target.find_last_of('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = target.substr(0, nameAt);
  const long folderLimit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const size_t nameLimit = folderLimit > 0 ? static_cast<size_t>(folderLimit) : kTemporaryNameLimit;
  while (true) {
    // Appended piece by piece: prefixed to a temporary with "." + ..., GCC 12
    // at -O3 warns of overlapping copies (-Wrestrict) that cannot happen.
    std::string unique = ".";
    unique.append(std::to_string(::getpid())).append(".").append(std::to_string(++counter));
    unique.append(ending);
    // The process id and counter alone make the name unique among live
    // processes; the target's name before them only tells a reader what is
    // being written. It is shortened so that the hidden name fits where the
    // target's own name fits: a target the system could write directly must
    // be writable staged too.
    const size_t room = nameLimit > unique.size() + 1 ? nameLimit - unique.size() - 1 : 0;
    std::string name =
        folder + "." + target.substr(nameAt, std::min(room, target.size() - nameAt)) + unique;
    // Only a name that exists is passed over: one that cannot be looked up
    // (a folder that may not be searched) fails where it is used, reported.
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0) return name;
  }
}

// An earlier file kept aside while a commit runs, so that it can be put back.
struct KeptFile {
  std::string target, kept;  // kept: empty when there was no earlier file
  bool linked = false;       // kept as a second link, still under its own name too
  bool placed = false;       // the new file is in the target's place
};

// Keeps the earlier file at `target` under a hidden name. A file to be
// replaced stays under its own name too (a second link), so that readers
// never find the target missing; a file to be removed, or one that cannot
// take a second link, is moved aside. 0, or the errno of the failure.
int KeepEarlierFile(KeptFile& file, bool replaced) {
  struct stat info;
  if (::lstat(file.target.c_str(), &info) != 0) return errno == ENOENT ? 0 : LastErrno();
  if (S_ISDIR(info.st_mode)) return EISDIR;  // made since it was staged
  const std::string kept = HiddenNameBeside(file.target, ".kept");
  file.linked = replaced && ::link(file.target.c_str(), kept.c_str()) == 0;
  if (!file.linked && std::rename(file.target.c_str(), kept.c_str()) != 0) return LastErrno();
  file.kept = kept;
  return 0;
}

constexpr const char* kCommitSource = "Commit in Utilities";

// Undoes one step of a failed commit: the earlier file back under its name
// (over the new one), or the new file out of a place that was empty. A step
// that cannot be undone is reported at once, naming its target: an earlier
// file that cannot be put back stays under its hidden name, which the report
// gives, and a new file that cannot be taken out stays in place.
void PutBack(const KeptFile& file) {
  if (file.linked && !file.placed) {
    std::remove(file.kept.c_str());  // still under its own name
  } else if (!file.kept.empty()) {
    if (std::rename(file.kept.c_str(), file.target.c_str()) != 0) {
      const int error = LastErrno();
      Report({.calledFrom = kCommitSource,
              .fileName = file.target,
              .custom1 = std::string("The earlier file could not be put back (") +
                         std::strerror(error) + "); it is kept as",
              .custom2 = file.kept});
    }
  } else if (file.placed) {
    if (std::remove(file.target.c_str()) != 0) {
      const int error = LastErrno();
      Report({.calledFrom = kCommitSource,
              .fileName = file.target,
              .custom1 = std::string("The new file could not be taken back out (") +
                         std::strerror(error) + "); it stays in place"});
    }
  }
}

// Removes the earlier file kept aside once the new set is in place. One that
// cannot be removed stays under its hidden name, which a report gives: no
// one would look for it there, and it may hold an earlier result.
void RemoveKept(const KeptFile& file) {
  if (file.kept.empty() || std::remove(file.kept.c_str()) == 0) return;
  const int error = LastErrno();
  Report({.calledFrom = kCommitSource,
          .fileName = file.target,
          .custom1 = std::string("The earlier file could not be removed (") + std::strerror(error) +
                     "); it is kept as",
          .custom2 = file.kept});
}

// The name an output was asked for: the target without its extension
// (every file of a set is its name and an extension).
std::string SetName(const std::string& target) {
  std::string name = target;
  StripExtension(name);
  return name;
}

}  // namespace

int StagingRefusal(const std::string& target) {
  // An empty name or a folder ("", "d/", ".", "d/.") would be written as
  // hidden files (".flt", "d/..flt"); a NUL byte would cut the name and write
  // another file.
  if (!NamesAFile(SetName(target))) return EINVAL;
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) return EISDIR;
  return OutputTargetError(target);
}

bool OutputNameUsable(const std::string& name, const char* source) {
  if (!NamesAFile(name)) {
    Report(source, kNotAFileName + name);
    return false;
  }
  std::filesystem::path folder = std::filesystem::path(Trim(name)).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    Report(source, "Folder " + folder.string() + " does not exist");
    return false;
  }
  return true;
}

StagedFiles::~StagedFiles() {
  for (const Entry& entry : entries_) {
    if (!entry.temporary.empty()) std::remove(entry.temporary.c_str());
  }
}

std::string StagedFiles::Stage(const std::string& target, int* refusal) {
  // Said here, once for every writer, in the words the keyword readers use
  // for such a name: the writer's own report only names the file it could
  // not open.
  if (const std::string name = SetName(target); !NamesAFile(name)) {
    Report({.calledFrom = "Stage in Utilities", .custom1 = kNotAFileName + name});
  }
  const int targetError = StagingRefusal(target);
  if (refusal) *refusal = targetError;
  if (targetError != 0) return std::string();
  const std::string temporary = HiddenNameBeside(target, ".part");
  entries_.push_back({temporary, target});
  return temporary;
}

int StagedFiles::StageRemoval(const std::string& target) {
  if (target.find('\0') != std::string::npos) return EINVAL;  // would remove another file
  struct stat info;
  if (::lstat(target.c_str(), &info) != 0) return 0;
  if (const int refusal = StagingRefusal(target); refusal != 0) return refusal;
  entries_.push_back({std::string(), target});
  return 0;
}

int StagedFiles::Commit(std::string* failedTarget) {
  std::vector<KeptFile> steps;
  steps.reserve(entries_.size());
  int error = 0;
  for (const Entry& entry : entries_) {
    KeptFile& step = steps.emplace_back();
    step.target = entry.target;
    const bool replaced = !entry.temporary.empty();
    error = KeepEarlierFile(step, replaced);
    if (error == 0 && replaced) {
      if (std::rename(entry.temporary.c_str(), entry.target.c_str()) == 0) {
        step.placed = true;
      } else {
        error = LastErrno();
      }
    }
    if (error != 0) {
      if (failedTarget) *failedTarget = entry.target;
      break;
    }
  }
  if (error != 0) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) PutBack(*step);
  } else {
    for (const KeptFile& step : steps) RemoveKept(step);
  }
  for (const Entry& entry : entries_) {
    if (!entry.temporary.empty()) std::remove(entry.temporary.c_str());
  }
  entries_.clear();
  return error;
}

}  // namespace stormreach
