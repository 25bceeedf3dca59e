#include "app/run_input.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string_view>
#include <vector>

#include "app/prepare_rasters.h"
#include "app/run_files.h"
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

constexpr const char* kDemNotFound = "Error finding DEM";
// Follow the keyword and its value as written.
constexpr const char* kBeyondFourBytes = " is beyond the largest 4-byte real, 3.40282347e+38";
constexpr const char* kNegativeConductivity =
    " is negative: a conductivity is 0 or more metres per hour";

// A keyword error is reported at once; the run stops after the whole walk.
void ReportKeywordError(RunSettings& settings, const std::string& message,
                        const std::optional<std::string>& fileName = std::nullopt,
                        const std::optional<std::string>& detail = std::nullopt) {
  ReportRunError(message, fileName, detail);
  settings.readError = true;
}

// Every keyword of a run; a line that begins with one but lacks its colon is
// refused, not ignored (ignored, the run would go on without the setting the
// user wrote, SPECIFIC turning into plain counts).
constexpr std::string_view kRunKeywords[] = {"DEM",
                                             "INPUT ASPECT RASTER",
                                             "INPUT GRADIENT RASTER",
                                             "INPUT BCON RASTER",
                                             "LENGTH SCALE",
                                             "SCRATCH DIRECTORY",
                                             "DURATION",
                                             "CONDUCTIVITY",
                                             "SPECIFIC",
                                             "MAX DISTANCE",
                                             "OUTPUT RASTER",
                                             "OUTPUT ACCUMULATION RASTER",
                                             "OUTPUT GRAD RASTER",
                                             "OUTPUT ASPECT RASTER",
                                             "OUTPUT BCON RASTER"};

bool IsNumberKeyword(std::string_view key) {
  return key == "LENGTH SCALE" || key == "DURATION" || key == "CONDUCTIVITY" ||
         key == "MAX DISTANCE";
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

// The item after a keyword's number when it is a number too: the line gives
// two numbers where one is taken, most often a decimal comma ("4,8" splits
// into 4 and 8), and reading the first alone would run with another value.
std::optional<std::string> SecondNumber(const std::vector<std::string>& args,
                                        const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::vector<std::string> items = SplitFreeItems(*value);
  for (size_t i = 1; i < args.size(); ++i) {
    for (std::string& item : SplitFreeItems(args[i])) items.push_back(std::move(item));
  }
  // A first item that is no number has its own error.
  double number = 0.0;
  if (items.size() < 2 || !ParseFreeItem(items[0], number) || !ParseFreeItem(items[1], number)) {
    return std::nullopt;
  }
  return items[0] + " followed by " + items[1];
}

// The number of a keyword's line, or nothing after a report of what is wrong
// with it. Every number of a run reaches the traces or the surface metrics as
// a 4-byte real, so a value beyond that range (read whole in 8 bytes) is
// refused by what it is, not as unreadable: it would arrive as infinite.
std::optional<double> ReadKeywordNumber(const std::string& key,
                                        const std::optional<std::string>& value,
                                        RunSettings& settings) {
  double number = 0.0;
  if (!ReadNumber(value, number) || !std::isfinite(number)) {
    ReportKeywordError(settings, "Error reading " + key);
    return std::nullopt;
  }
  if (std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
    ReportKeywordError(settings, key + " " + SplitFreeItems(*value).front() + kBeyondFourBytes);
    return std::nullopt;
  }
  return number;
}

// A limit of the run. A negative duration or distance is valid (no weight
// moves), a negative conductivity is not: travel times would run backward
// and a trace never end.
void ReadLimit(const std::string& key, const std::optional<std::string>& value, float& limit,
               bool negativeAllowed, RunSettings& settings) {
  const std::optional<double> number = ReadKeywordNumber(key, value, settings);
  if (!number) return;
  if (*number < 0.0 && !negativeAllowed) {
    ReportKeywordError(settings, key + " " + SplitFreeItems(*value).front() + kNegativeConductivity);
    return;
  }
  // Read as written into 4 bytes, as the old reader did: through 8 bytes a
  // decimal could round twice and land one unit off.
  float written = 0.0f;
  if (ReadNumber(value, written)) limit = written;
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

void ReadTimeLimit(const std::optional<std::string>& value, float& target, bool& given,
                   const char* keyword, bool negativeAllowed, RunSettings& settings) {
  ReadLimit(keyword, value, target, negativeAllowed, settings);
  settings.ByTime = true;
  given = true;
  if (settings.ByDistance) {
    ReportKeywordError(settings, "Cannot have both DURATION + CONDUCTIVITY and MAX DISTANCE");
  }
}

}  // namespace

void ReportRunError(std::string_view text, const std::optional<std::string>& fileName,
                    const std::optional<std::string>& detail) {
  Report({.fileName = fileName, .custom1 = std::string(text), .custom2 = detail});
}

void StopRun(std::string_view text, const std::optional<std::string>& fileName,
             const std::optional<std::string>& detail) {
  StopWithReport(
      {.fileName = fileName, .custom1 = std::string(text), .custom2 = detail, .abort = true});
}

std::string FindInputFile(const std::optional<std::string>& argument, std::istream& console) {
  std::string inputFile;
  if (argument && argument->size() <= kInputPathLength) {
    inputFile = *argument;
  } else {
    if (argument) WriteMessage("Input file path longer than 256 characters: not used");
    std::cout << " Input file (full path): " << std::flush;
    if (!std::getline(console, inputFile)) inputFile.clear();
    if (!inputFile.empty() && inputFile.back() == '\r') inputFile.pop_back();
  }

  if (TrimRight(inputFile).size() == 1) {
    inputFile = build_info::kDefaultInputFile;
  } else if (Trim(inputFile) == "test") {
    const std::string listFile = build_info::kTestListFile;
    if (!FileExists(listFile)) StopRun("Cannot find test.txt file");
    const int32_t unit = GetFreeUnit();
    if (OpenTextUnit(unit, listFile, FileStatus::Old, FileAction::Read) != 0) {
      StopRun("Cannot open test.txt file");
    }
    std::string line;
    const int rc = ReadTextLine(unit, line);
    CloseUnit(unit);
    if (rc != 0) StopRun("Error reading test.txt file");
    inputFile = line;
  }

  // A missing file (or a folder, or nothing typed) would otherwise run on
  // with no keywords and end in a message about the DEM.
  const std::string name = TrimRight(inputFile);
  if (Trim(name).empty() || !FileExists(name)) {
    StopRun("Cannot find input file", name.empty() ? std::nullopt : std::optional(name));
  }
  WriteMessage("Input file: " + name);
  return name;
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

    if (const auto missing = KeywordWithoutColon(input, key, kRunKeywords)) {
      ReportKeywordError(s, missing->message, std::nullopt, missing->remedy);
      if (missing->keyword == "DEM") s.demGiven = true;  // one report for the DEM line
      continue;
    }

    if (const auto refusal = CutValueRefusal(input, key)) {
      ReportKeywordError(s, *refusal);
      if (key == "DEM") s.demGiven = true;
      continue;
    }
    if (IsNumberKeyword(key)) {
      if (const auto second = SecondNumber(args, value)) {
        ReportKeywordError(s, "Error reading " + key, std::nullopt,
                           "One number expected, found " + *second +
                               " (decimals are written with a point)");
      }
    }
    if (key == "DEM") {
      ReadDemLine(value, state);
    } else if (key == "INPUT ASPECT RASTER") {
      ReadInputRasterLine(value, s.aspectFile, s.computeAspect, "INPUT ASPECT RASTER", s);
    } else if (key == "INPUT GRADIENT RASTER") {
      ReadInputRasterLine(value, s.gradFile, s.computeGradient, "INPUT GRADIENT RASTER", s);
    } else if (key == "INPUT BCON RASTER") {
      ReadInputRasterLine(value, s.bconFile, s.computeBcon, "INPUT BCON RASTER", s);
    } else if (key == "LENGTH SCALE") {
      if (const auto scale = ReadKeywordNumber(key, value, s)) state.dem.len_scale = *scale;
      s.lengthScaleGiven = true;
    } else if (key == "SCRATCH DIRECTORY") {
      if (value && !Trim(*value).empty()) {
        s.scratchDir = AddBackslash(TrimRight(*value));
      } else {
        ReportKeywordError(s, "Error reading SCRATCH DIRECTORY");
      }
    } else if (key == "DURATION") {
      ReadTimeLimit(value, s.duration, s.durationGiven, "DURATION", true, s);
    } else if (key == "CONDUCTIVITY") {
      ReadTimeLimit(value, s.conductivity, s.conductivityGiven, "CONDUCTIVITY", false, s);
    } else if (key == "SPECIFIC") {
      s.specific = true;
    } else if (key == "MAX DISTANCE") {
      ReadLimit(key, value, s.maxDistance, true, s);
      s.ByDistance = true;
      s.computeGradient = false;
      if (s.ByTime) {
        ReportKeywordError(s, "Cannot have both MAX DISTANCE and DURATION + CONDUCTIVITY");
      }
    } else if (key == "OUTPUT RASTER" || key == "OUTPUT ACCUMULATION RASTER") {
      const std::string file = value ? GetArgFileName(*value) : std::string();
      if (file.empty()) {
        ReportKeywordError(s, "Error reading " + key);
      } else if (!NamesAFile(file)) {
        // A folder would take the output as hidden files (".flt" in it).
        ReportKeywordError(s, "Error reading " + key, std::nullopt, kNotAFileName + Trim(*value));
      } else {
        s.outputRaster = file;
      }
    } else if (key == "OUTPUT GRAD RASTER") {
      s.writeGrad = true;
    } else if (key == "OUTPUT ASPECT RASTER") {
      s.writeAspect = true;
    } else if (key == "OUTPUT BCON RASTER") {
      s.writeBcon = true;
    } else {
      // A line without a keyword is named by its text.
      s.unknownKeywords.push_back(key.empty() && !args.empty() ? args.front() : key);
    }
  }
  if (!s.demGiven) ReportKeywordError(s, kDemNotFound);
  // A time limit missing one of its values would run with that value 0.
  if (s.ByTime && !s.ByDistance && s.durationGiven != s.conductivityGiven) {
    ReportKeywordError(s, std::string(s.durationGiven ? "CONDUCTIVITY" : "DURATION") +
                              " not given: a time limit takes both DURATION and CONDUCTIVITY");
  }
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

}  // namespace

void StartRunLog(RunState& state) {
  RunSettings& s = state.settings;
  const auto warnUnknownKeywords = [&s] {
    for (const std::string& key : s.unknownKeywords) WriteMessage("Unknown keyword ignored: " + key);
  };
  if (s.readError) {
    warnUnknownKeywords();
    StopRun("Error reading input file");
  }

  if (TrimRight(s.scratchDir).empty()) s.scratchDir = state.dem.path;
  s.logFileName = ClaimLogName(state);
  startLogFile(state.runLogUnit, s.logFileName, state.programName, s.inputFile,
               {.startText = state.dateText,
                .version = state.versionText,
                .compiled = state.compileDate});

  int32_t scratchStatus = 0;
  OpenBinaryScratchFile(scratchStatus, {.scratchPath = s.scratchDir});
  warnUnknownKeywords();
  WriteMessage("Scratch directory: " + TrimRight(s.scratchDir));
  if (scratchStatus != 0) StopRun("Error accessing scratch directory");
  WriteMessage("");

  if (TrimRight(s.outputRaster).empty()) StopRun("Output raster not specified");
  CheckRunFiles(state);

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
    ReportRunError("ByTime or ByDistance not specified");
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
