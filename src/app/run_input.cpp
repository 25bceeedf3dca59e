#include "app/run_input.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string_view>
#include <vector>

#include "app/prepare_rasters.h"
#include "build_info.h"
#include "foundation/arguments.h"
#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/run_log.h"
#include "foundation/scratch.h"
#include "foundation/text.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

constexpr const char* kSource = kReadInputSource;
constexpr const char* kDemNotFound = "Error finding DEM";

// A keyword error is reported at once; the run stops after the whole walk.
void ReportKeywordError(RunSettings& settings, const std::string& message,
                        const std::optional<std::string>& fileName = std::nullopt) {
  Report({.calledFrom = kSource, .fileName = fileName, .custom1 = message});
  settings.readError = true;
}

// The value of a keyword's first argument: the text after "=" (or "<", ">")
// when one stands past the first position, otherwise the whole argument.
std::optional<std::string> FirstValue(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  std::string name, value;
  SplitCondition(args.front(), name, value);
  return value;
}

// A number read free-format from the start of a value.
template <class Real>
bool ReadNumber(const std::optional<std::string>& value, Real& number) {
  if (!value) return false;
  const std::vector<std::string> items = SplitFreeItems(*value);
  if (items.empty()) return false;
  return ParseFreeItem(items.front(), number);
}

// A length scale that the surface metrics can take as a 4-byte real: a
// value beyond the 4-byte range would reach them as an infinite radius.
bool ReadLengthScale(const std::optional<std::string>& value, double& scale) {
  double v = 0.0;
  if (!ReadNumber(value, v) || !std::isfinite(v) ||
      std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
    return false;
  }
  scale = v;
  return true;
}

// A limit of the run: a finite number, not negative (a negative conductivity
// would make travel times run backward and a trace never end).
bool ReadLimit(const std::optional<std::string>& value, float& number) {
  float v = 0.0f;
  if (!ReadNumber(value, v) || !std::isfinite(v) || v < 0.0f) return false;
  number = v;
  return true;
}

// The DEM line: a repeated line must not inherit the first DEM's folder and
// identifiers, so they are cleared before the new file is resolved.
void ReadDemLine(const std::optional<std::string>& value, RunState& state) {
  DEM_type& dem = state.dem;
  state.settings.demGiven = true;
  const std::string file = value ? GetArgFileName(*value) : std::string();
  dem.path.clear();
  dem.demID.clear();
  dem.dataID.clear();
  dem.refPath.clear();
  dem.refDemID.clear();
  dem.refDataID.clear();
  dem.refDemFile.clear();
  dem.demFile = file;
  if (file.empty()) {
    dem.status = -1;
  } else {
    dem.ResolveDEMFile();
  }
  if (dem.status != 0) ReportKeywordError(state.settings, kDemNotFound);
}

void ReadInputRasterLine(const std::optional<std::string>& value, std::string& file,
                         bool& compute, const char* keyword, RunSettings& settings) {
  file = value ? GetArgFileName(*value) : std::string();
  compute = false;  // an input raster was named, found or not
  if (file.empty() || !FltExists(file)) {
    ReportKeywordError(settings, std::string("Cannot find ") + keyword,
                       file.empty() ? std::nullopt : std::optional<std::string>(file));
  }
}

void ReadTimeLimit(const std::optional<std::string>& value, float& target, const char* keyword,
                   RunSettings& settings) {
  if (!ReadLimit(value, target)) {
    ReportKeywordError(settings, std::string("Error reading ") + keyword);
  }
  settings.ByTime = true;
  if (settings.ByDistance) {
    ReportKeywordError(settings, "Cannot have both DURATION + CONDUCTIVITY and MAX DISTANCE");
  }
}

}  // namespace

std::string FindInputFile(const std::optional<std::string>& argument, std::istream& console) {
  std::string inputFile;
  if (argument && argument->size() <= kInputPathLength) {
    inputFile = *argument;
  } else {
    std::cout << " Input file (full path): " << std::flush;
    if (!std::getline(console, inputFile)) inputFile.clear();
    if (!inputFile.empty() && inputFile.back() == '\r') inputFile.pop_back();
  }

  if (TrimRight(inputFile).size() == 1) {
    inputFile = build_info::kDefaultInputFile;
    if (!FileExists(inputFile)) StopWithReport(kSource, "Cannot find input file");
  } else if (Trim(inputFile) == "test") {
    const std::string listFile = build_info::kTestListFile;
    if (!FileExists(listFile)) StopWithReport(kSource, "Cannot find test.txt file");
    const int32_t unit = GetFreeUnit();
    if (OpenTextUnit(unit, listFile, FileStatus::Old, FileAction::Read) != 0) {
      StopWithReport(kSource, "Cannot open test.txt file");
    }
    std::string line;
    const int rc = ReadTextLine(unit, line);
    CloseUnit(unit);
    if (rc != 0) StopWithReport(kSource, "Error reading test.txt file");
    inputFile = line;
  }

  WriteMessage("Input file: " + TrimRight(inputFile));
  return TrimRight(inputFile);
}

void ReadRunKeywords(InputFileType& input, RunState& state) {
  RunSettings& s = state.settings;
  std::string keyword;
  std::vector<std::string> args;
  for (;;) {
    input.GetKeyword(&keyword, &args);
    if (input.status != 0) break;
    const std::string key = TrimRight(keyword);
    const std::optional<std::string> value = FirstValue(args);

    if (key == "DEM") {
      ReadDemLine(value, state);
    } else if (key == "INPUT ASPECT RASTER") {
      ReadInputRasterLine(value, s.aspectFile, s.computeAspect, "INPUT ASPECT RASTER", s);
    } else if (key == "INPUT GRADIENT RASTER") {
      ReadInputRasterLine(value, s.gradFile, s.computeGradient, "INPUT GRADIENT RASTER", s);
    } else if (key == "INPUT BCON RASTER") {
      ReadInputRasterLine(value, s.bconFile, s.computeBcon, "INPUT BCON RASTER", s);
    } else if (key == "LENGTH SCALE") {
      if (!ReadLengthScale(value, state.dem.len_scale)) ReportKeywordError(s, kLengthScaleError);
    } else if (key == "SCRATCH DIRECTORY") {
      if (value && !Trim(*value).empty()) {
        s.scratchDir = AddBackslash(TrimRight(*value));
      } else {
        ReportKeywordError(s, "Error reading SCRATCH DIRECTORY");
      }
    } else if (key == "DURATION") {
      ReadTimeLimit(value, s.duration, "DURATION", s);
    } else if (key == "CONDUCTIVITY") {
      ReadTimeLimit(value, s.conductivity, "CONDUCTIVITY", s);
    } else if (key == "SPECIFIC") {
      s.specific = true;
    } else if (key == "MAX DISTANCE") {
      if (!ReadLimit(value, s.maxDistance)) ReportKeywordError(s, "Error reading MAX DISTANCE");
      s.ByDistance = true;
      s.computeGradient = false;
      if (s.ByTime) {
        ReportKeywordError(s, "Cannot have both MAX DISTANCE and DURATION + CONDUCTIVITY");
      }
    } else if (key == "OUTPUT RASTER" || key == "OUTPUT ACCUMULATION RASTER") {
      const std::string file = value ? GetArgFileName(*value) : std::string();
      if (file.empty()) {
        ReportKeywordError(s, "Error reading " + key);
      } else {
        s.outputRaster = file;
      }
    } else if (key == "OUTPUT GRAD RASTER") {
      s.writeGrad = true;
    } else if (key == "OUTPUT ASPECT RASTER") {
      s.writeAspect = true;
    } else if (key == "OUTPUT BCON RASTER") {
      s.writeBcon = true;
    }
  }
  if (!s.demGiven) ReportKeywordError(s, kDemNotFound);
}

std::string RunLogName(const std::string& scratchDir, const std::string& programName,
                       const std::string& runStamp, int32_t attempt) {
  std::string name = TrimRight(scratchDir);
  name.append(programName).append("_").append(TrimRight(runStamp));
  if (attempt > 1) name.append("_").append(std::to_string(attempt));
  name.append(".log");
  return name;
}

namespace {

// Claims a log name that no file holds yet, so that two runs started in the
// same second in one scratch folder keep separate logs. When the folder
// cannot take a file at all, the first name is returned and the log's own
// open reports the failure.
std::string ClaimLogName(const RunState& state) {
  constexpr int32_t kMaxAttempts = 1000;
  for (int32_t attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string name =
        RunLogName(state.settings.scratchDir, state.programName, state.runStamp, attempt);
    const int32_t unit = GetFreeUnit();
    const int rc = OpenTextUnit(unit, name, FileStatus::New, FileAction::Write);
    if (rc == 0) {
      CloseUnit(unit);
      return name;
    }
    if (rc != EEXIST) break;
  }
  return RunLogName(state.settings.scratchDir, state.programName, state.runStamp);
}

// Whether two raster names (without extension) name the same files.
bool SameRaster(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec1, ec2;
  const auto pa = std::filesystem::weakly_canonical(a + ".flt", ec1);
  const auto pb = std::filesystem::weakly_canonical(b + ".flt", ec2);
  if (ec1 || ec2) return a == b;
  return pa == pb;
}

}  // namespace

bool NamesInputRaster(const RunState& state, const std::string& name) {
  const RunSettings& s = state.settings;
  for (const std::string* input : {&state.dem.demFile, &s.aspectFile, &s.gradFile, &s.bconFile}) {
    if (SameRaster(name, *input)) return true;
  }
  return false;
}

void StartRunLog(RunState& state) {
  RunSettings& s = state.settings;
  if (s.readError) StopWithReport(kSource, "Error reading input file");

  if (TrimRight(s.scratchDir).empty()) s.scratchDir = state.dem.path;
  s.logFileName = ClaimLogName(state);
  startLogFile(state.runLogUnit, s.logFileName, state.programName, s.inputFile,
               {.startText = state.dateText,
                .version = state.versionText,
                .compiled = state.compileDate});

  int32_t scratchStatus = 0;
  OpenBinaryScratchFile(scratchStatus, {.scratchPath = s.scratchDir});
  WriteMessage("Scratch directory: " + TrimRight(s.scratchDir));
  if (scratchStatus != 0) StopWithReport(kSource, "Error accessing scratch directory");
  WriteMessage("");

  if (TrimRight(s.outputRaster).empty()) StopWithReport(kSource, "Output raster not specified");
  if (NamesInputRaster(state, s.outputRaster)) {
    StopWithReport({.calledFrom = kSource,
                    .fileName = s.outputRaster,
                    .custom1 = "Output raster would overwrite an input raster",
                    .abort = true});
  }

  const DEM_type& dem = state.dem;
  WriteMessage("DEM: " + TrimRight(dem.demFile));
  WriteMessage("  Ncols = ", {.i4Value = dem.ncols});
  WriteMessage("  Nrows = ", {.i4Value = dem.nrows});
  WriteMessage("  Cellsize = ", {.r8Value = dem.cellsize});
  WriteMessage("  Length scale = ", {.r8Value = dem.len_scale});
  WriteMessage("");

  if (s.ByTime) {
    WriteMessage("Storm duration (hrs) = ", {.r4Value = s.duration});
    WriteMessage("Saturated hydraulic conductivity (m/hr) = ", {.r4Value = s.conductivity});
    WriteMessage("");
  } else if (s.ByDistance) {
    WriteMessage("Horizontal flow distance (m) = ", {.r4Value = s.maxDistance});
  } else {
    Report(kSource, "ByTime or ByDistance not specified");
    state.rasterStageFailed = true;
  }
  if (s.specific) WriteMessage("Specific contributing area will be output");
}

void ReadInput(RunState& state, const std::optional<std::string>& argument,
               std::istream& console) {
  state.settings.inputFile = FindInputFile(argument, console);
  InputFileType input = NewInputFile(state.settings.inputFile);
  ReadRunKeywords(input, state);
  input.Clear();
  StartRunLog(state);
  PrepareRasters(state);
}

}  // namespace stormreach
