#include "foundation/file_identity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "foundation/files.h"

namespace stormreach {
namespace {

// A file as the comparison sees it: its device and inode when it exists
// (stat follows links: a link names the file it leads to), else its normal
// form alone.
struct FileKey {
  std::string normal;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

FileKey KeyOf(std::string_view name) {
  FileKey key;
  if (name.empty()) return key;
  key.normal = NormalPath(name);
  struct stat info;
  if (::stat(std::string(name).c_str(), &info) == 0) {
    key.exists = true;
    key.device = info.st_dev;
    key.inode = info.st_ino;
  }
  return key;
}

bool SameKey(const FileKey& a, const FileKey& b) {
  if (a.normal.empty() || b.normal.empty()) return false;
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.normal == b.normal;
}

std::vector<std::string> WithExtensions(std::string_view base, std::initializer_list<const char*> extensions) {
  std::vector<std::string> files;
  for (const char* extension : extensions) files.push_back(std::string(base) + extension);
  return files;
}

}  // namespace

std::string NormalPath(std::string_view path) {
  namespace fs = std::filesystem;
  if (path.empty()) return {};
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) absolute = fs::path(path);
  // Absolute, its root always exists, so the leading part that exists is
  // resolved whatever the spelling; the rest is normalised lexically.
  fs::path normal = fs::weakly_canonical(absolute, ec);
  if (ec) normal = absolute;
  return normal.lexically_normal().string();
}

bool SameFile(std::string_view a, std::string_view b) { return SameKey(KeyOf(a), KeyOf(b)); }

std::vector<std::string> RasterFiles(std::string_view base) {
  return WithExtensions(base, {".flt", ".hdr", ".prj"});
}

std::vector<std::string> ShapefileFiles(std::string_view base) {
  std::vector<std::string> files;
  for (const char* extension : {".shp", ".shx", ".dbf", ".prj"}) files.push_back(ShapefilePart(base, extension));
  return files;
}

std::vector<std::string> RasterAndShapefileFiles(std::string_view base) {
  std::vector<std::string> files = RasterFiles(base);
  const std::string projection = files.back();
  for (std::string& file : ShapefileFiles(base)) {
    if (file != projection) files.push_back(std::move(file));  // one ".prj" for both
  }
  return files;
}

std::optional<SharedFilePair> SharedFile(std::span<const std::string> a, std::span<const std::string> b) {
  std::vector<FileKey> keys;
  keys.reserve(b.size());
  for (const std::string& file : b) keys.push_back(KeyOf(file));
  for (const std::string& file : a) {
    const FileKey key = KeyOf(file);
    for (size_t j = 0; j < b.size(); ++j) {
      if (SameKey(key, keys[j])) return SharedFilePair{file, b[j]};
    }
  }
  return std::nullopt;
}

}  // namespace stormreach
