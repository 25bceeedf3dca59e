#include "app/run_files.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/prepare_rasters.h"
#include "foundation/file_identity.h"
#include "foundation/files.h"
#include "foundation/text.h"

namespace stormreach {
namespace {

std::string Capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// A raster the run writes and the log copy beside it.
void AddWrittenRaster(std::vector<RunFileSet>& sets, const std::string& what, const std::string& name,
                      const std::string& logCopy, const char* failure, bool projection) {
  sets.push_back({.what = "the " + what, .name = name, .files = RasterFiles(name), .failure = failure,
                  .carriesProjection = projection});
  sets.push_back({.what = "the log copy of the " + what, .name = logCopy, .files = {logCopy}, .failure = failure});
}

bool IsProjectionFile(const std::string& file) {
  return file.size() >= 4 && file.compare(file.size() - 4, 4, ".prj") == 0;
}

// Why no file can be created in the folder of `file`: missing, or closed to
// this process (tested by creating and removing one); each folder once.
std::optional<std::string> FolderProblem(const std::string& file, std::set<std::string>& checked) {
  std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (folder.empty()) folder = ".";
  if (!checked.insert(NormalPath(folder.string())).second) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return "Folder " + folder.string() + " does not exist";
  std::string probe = (folder / ".stormreach_probe_XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return "Folder " + folder.string() + ": " + std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

// Why a written set cannot be written: its folder, or a file in its place
// that may not be replaced (a folder, a read-only file). A projection file
// counts only when it is a file or the raster brings a projection text: a
// folder of that name is no projection, and the writer leaves it alone.
std::optional<std::string> TargetProblem(const RunFileSet& set, std::set<std::string>& checkedFolders) {
  for (const std::string& file : set.files) {
    if (auto problem = FolderProblem(file, checkedFolders)) return problem;
    if (IsProjectionFile(file) && !set.carriesProjection && !FileExists(file)) continue;
    if (const int refusal = StagingRefusal(file); refusal != 0) {
      return "File " + file + ": " + std::strerror(refusal);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<RunFileSet> FilesRunWrites(const RunState& state) {
  const RunSettings& s = state.settings;
  const DEM_type& dem = state.dem;
  const bool projection = dem.prj.NumLines() > 0;
  std::vector<RunFileSet> sets;
  sets.push_back({.what = "the run log", .name = s.logFileName, .files = {s.logFileName}, .checkTargets = false});
  if (dem.len_scale > 0.0) {
    if (s.computeGradient && s.writeGrad) {
      const std::string name = DerivedRasterName(dem, "grad_");
      AddWrittenRaster(sets, "gradient raster", name, name + ".log", kGradientWriteError, projection);
    }
    if (s.computeAspect && s.writeAspect) {
      const std::string name = DerivedRasterName(dem, "aspect_");
      AddWrittenRaster(sets, "aspect raster", name, name + ".log", kAspectWriteError, projection);
    }
    if (s.specific && s.computeBcon && s.writeBcon) {
      // The log copy beside the bcon raster takes the bare name.
      const std::string name = DerivedRasterName(dem, "bcon_");
      AddWrittenRaster(sets, "bcon raster", name, name, kBconWriteError, projection);
    }
  }
  const std::string output = TrimRight(s.outputRaster);
  AddWrittenRaster(sets, "output raster", output, output + ".log", kOutputWriteError, projection);
  return sets;
}

std::vector<RunFileSet> FilesRunReads(const RunState& state) {
  const RunSettings& s = state.settings;
  std::vector<RunFileSet> sets;
  const auto raster = [&sets](const char* what, const std::string& name) {
    const std::string trimmed = TrimRight(name);
    if (!trimmed.empty()) sets.push_back({.what = what, .name = trimmed, .files = RasterFiles(trimmed)});
  };
  raster("the DEM", state.dem.demFile);
  raster("the input aspect raster", s.aspectFile);
  raster("the input gradient raster", s.gradFile);
  raster("the input bcon raster", s.bconFile);
  const std::string keywords = TrimRight(s.inputFile);
  if (!keywords.empty()) sets.push_back({.what = "the keyword file", .name = keywords, .files = {keywords}});
  return sets;
}

std::optional<RunFileRefusal> RunFilesRefusal(const RunState& state) {
  const std::vector<RunFileSet> writes = FilesRunWrites(state);
  const std::vector<RunFileSet> reads = FilesRunReads(state);
  for (size_t j = 0; j < writes.size(); ++j) {
    const RunFileSet& later = writes[j];
    for (const RunFileSet& input : reads) {
      if (const auto shared = SharedFile(later.files, input.files)) {
        return RunFileRefusal{Capitalized(later.what) + " would overwrite " + input.what, later.name,
                              "Same file: " + shared->first + " and " + shared->second};
      }
    }
    // Written in this order, the later file would replace the earlier one.
    for (size_t i = 0; i < j; ++i) {
      if (const auto shared = SharedFile(later.files, writes[i].files)) {
        return RunFileRefusal{Capitalized(later.what) + " would overwrite " + writes[i].what, later.name,
                              "Same file: " + shared->first + " and " + shared->second};
      }
    }
  }
  std::set<std::string> checkedFolders;
  for (const RunFileSet& set : writes) {
    if (!set.checkTargets) continue;
    if (auto problem = TargetProblem(set, checkedFolders)) {
      return RunFileRefusal{set.failure, set.name, *problem};
    }
  }
  return std::nullopt;
}

void CheckRunFiles(const RunState& state) {
  if (const auto refusal = RunFilesRefusal(state)) StopRun(refusal->text, refusal->fileName, refusal->detail);
}

}  // namespace stormreach
