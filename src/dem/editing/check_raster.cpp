/*
 * Builds the path for a check raster and returns an empty string instead when that path, reduced
 * to the same extensionless normal form as the DEM's rasters and the caller's inputs, equals one
 * of them.
 */
#include "dem/editing/check_raster.h"

#include <filesystem>

#include "foundation/file_identity.h"
#include "foundation/messages.h"
#include "foundation/scratch.h"
#include "foundation/text.h"

namespace stormreach {

namespace {

// A raster name as the file it stands for: without a raster extension, in
// its normal form.
std::string AsRasterFile(std::string_view name) {
  std::filesystem::path p(TrimRight(std::string(name)));
  const std::string ext = p.extension().string();
  // Only these two suffixes go, so "a.flt", "a.hdr" and "a" compare equal while "a.v2" keeps its
  // ending.
  if (ext == ".flt" || ext == ".hdr") p.replace_extension();
  return NormalPath(p.string());
}

}  // namespace

std::string CheckRasterName(const DEM_type& dem, std::string_view base,
                            std::span<const std::string> otherInputs) {
  const std::string folder = !TrimRight(dem.path).empty() ? TrimRight(dem.path) : ScratchPath();
  // Joined without a separator, so the folder text must already end in one.
  const std::string name = folder + std::string(base);
  const std::string target = AsRasterFile(name);
  auto names = [&target](const std::string& input) {
    return !TrimRight(input).empty() && AsRasterFile(input) == target;
  };
  for (const std::string* input : {&dem.demFile, &dem.refDemFile}) {
    if (names(*input)) {
      WriteMessage("Check raster not written over the DEM: " + name);
      return "";
    }
  }
  for (const std::string& input : otherInputs) {
    if (names(input)) {
      WriteMessage("Check raster not written over an input: " + name);
      return "";
    }
  }
  // The caller gets the joined name as built; the normal form serves only the comparisons.
  return name;
}

}  // namespace stormreach
