// Filling a DEM from the keywords of an input file: folder, identifiers, file
// names and unit, the missing location texts completed, the header read (and
// converted from feet), a summary printed and nodata set to -9999.

#include <iostream>
#include <istream>
#include <string>
#include <vector>

#include "dem/dem_keywords.h"
#include "dem/dem_names.h"
#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/input_file.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/io/raster_header.h"

namespace stormreach {
namespace {

using dem_names::FolderOf;
using dem_names::IsBlank;

// The part of a name after its first "_" (the whole name without one).
std::string AfterFirstUnderscore(const std::string& name) {
  // Trailing blanks go first so they cannot end up in the identifier. The split is at the first
  // "_", so "elev_north_2" gives "north_2", and a name ending in its first "_" gives an empty
  // text.
  const std::string trimmed = TrimRight(name);
  const size_t underscore = trimmed.find('_');
  return underscore == std::string::npos ? trimmed : trimmed.substr(underscore + 1);
}

// The summary, the unit and the nodata value every reader ends with.
void CompleteDEM(DEM_type& dem) {
  // These lines show the header as it was read, because the conversion from feet further down
  // changes it. Moving the summary below the conversion would print metric values next to the
  // "feet" message.
  WriteMessage("Path    : " + TrimRight(dem.path));
  WriteMessage("DEM ID  : " + TrimRight(dem.demID));
  WriteMessage("Ncols   : ", {.i4Value = dem.ncols});
  WriteMessage("Nrows   : ", {.i4Value = dem.nrows});
  WriteMessage("Xmin    : ", {.r8Value = dem.x0});
  WriteMessage("Ymin    : ", {.r8Value = dem.y0});
  WriteMessage("Cellsize: ", {.r8Value = dem.cellsize});
  if (dem.units == 'm') {
    WriteMessage("DEM units = meters");
  } else if (dem.units == 'f') {
    const std::string rule(55, '*');
    WriteMessage("DEM units = feet");
    WriteMessage(rule);
    WriteMessage("All values in Sallow_parameters file are metric units");
    WriteMessage(" DEM unit conversions are done internally");
    WriteMessage(" Output grids are converted back to english units");
    WriteMessage(rule);
    // This must run before the cell size is printed again, so that the second figure is the metric
    // one. GetElev tests the same unit letter later to scale the heights themselves.
    dem.DEMHeaderToMeters();
    WriteMessage("Cellsize (m) = ", {.r8Value = dem.cellsize});
  } else {
    WriteMessage(std::string("Unknown DEM units: ") + dem.units);
    WriteMessage("Assuming metric");
    // Any letter other than 'm' or 'f' is replaced, so later tests on the unit see a known value
    // and no conversion is made.
    dem.units = 'm';
  }
  WriteMessage("Setting nodata to -9999.");
  dem.SetNodata(-9999.0f);
}

// The input file's name from the console: asks until a file of that name
// exists. Three failed reads, or the end of the input, give up (false).
bool AskForInputFile(std::istream& console, std::string& name) {
  // Only failed reads are counted. A line that names no existing file just brings the prompt back,
  // with no limit on the attempts.
  int32_t failures = 0;
  while (failures <= 2) {
    std::cout << "Input file name (full path): " << std::flush;
    std::string line;
    if (!std::getline(console, line)) {
      // The name shown is the one from the previous attempt, since a failed read yields no new
      // text; on a first failure it is whatever the caller passed in.
      std::cout << "\nCannot find " << TrimRight(name) << "\nTry retyping the name\n";
      ++failures;
      // Nothing more will come: asking again would only repeat the failure.
      if (console.eof()) break;
      // A stream in a failed state refuses every later read, so its flags must be cleared before
      // the next attempt.
      console.clear();
      continue;
    }
    // A line from a file or pipe with Windows line endings still carries its "\r", which would
    // otherwise become part of the file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    name = TrimRight(line);
    if (!name.empty() && FileExists(name)) return true;
  }
  return false;
}

}  // namespace

void GetInput(DEM_type& dem, ErrorRecord& record, const GetInputOptions& options) {
  // The status starts as a failure, so the early returns before the header is read need not set
  // it. It becomes 0 as the very last step.
  dem.status = -1;
  std::string inputName;
  if (options.fileName) {
    inputName = TrimRight(*options.fileName);
  } else if (!AskForInputFile(options.console != nullptr ? *options.console : std::cin,
                              inputName)) {
    HandleError(record, {.custom1 = "No input file"});
    return;
  }
  InputFileType input = NewInputFile(inputName);
  if (input.status != 0) {
    HandleError(record, {.custom1 = "NewInputFile failed for " + inputName, .abort = true});
  }
  std::string keyword;
  std::vector<std::string> args;
  while (true) {
    input.GetKeyword(&keyword, &args);
    // Any nonzero status ends the loop; the fields filled up to that point are kept and completed
    // below.
    if (input.status != 0) break;
    // A keyword line without a value changes nothing.
    if (args.empty()) continue;
    const std::string key = TrimRight(keyword);
    // The list limits refusals to the keywords this reader uses. A cut value under some other
    // keyword is passed over, so one input file can also hold settings for other programs.
    const bool known = IsOneOf(
        key, {"PATH", "DEM ID", "DEM FILE", "REFERENCE PATH", "REFERENCE ID", "REFERENCE DEM", "DEM UNITS"});
    if (const auto refusal = CutValueRefusal(input, key); known && refusal) {
      HandleError(record, {.custom1 = *refusal});
      input.Close();
      return;
    }
    // The first argument is taken whole, whereas GetDEM splits it again into free-format items.
    const std::string value = TrimRight(args.front());
    // A keyword that appears twice overwrites its earlier value, so the last line counts. The unit
    // needs the extra empty test because front() on an empty string is undefined.
    if (key == "PATH") dem.path = value;
    else if (key == "DEM ID") dem.demID = value;
    else if (key == "DEM FILE") dem.demFile = value;
    else if (key == "REFERENCE PATH") dem.refPath = value;
    else if (key == "REFERENCE ID") dem.refDemID = value;
    else if (key == "REFERENCE DEM") dem.refDemFile = value;
    else if (key == "DEM UNITS" && !value.empty()) dem.units = value.front();
  }
  input.Close();

  // The folder and the name are joined without adding a separator: "data/" and "north" give
  // "data/elev_north", while "data" would give "dataelev_north". An explicit DEM FILE takes
  // precedence over this.
  if (IsBlank(dem.demFile) && !IsBlank(dem.path) && !IsBlank(dem.demID)) {
    dem.demFile = TrimRight(dem.path) + "elev_" + TrimRight(dem.demID);
  }
  if (IsBlank(dem.demFile)) {
    HandleError(record, {.custom1 = "DEM FILE not specified in " + inputName, .abort = true});
  }
  // Path and identifier can be derived from the file name only now, once that name is known to be
  // filled. For "data/elev_north" the path becomes "data/".
  if (IsBlank(dem.path)) dem.path = FolderOf(dem.demFile);
  if (IsBlank(dem.demID)) dem.demID = AfterFirstUnderscore(dem.demFile);
  if (IsBlank(dem.refPath)) {
    dem.refPath = dem.path;
  } else if (IsBlank(dem.refDemID)) {
    dem.refDemID = dem.demID;
  } else if (IsBlank(dem.refDemFile)) {
    dem.refDemFile = TrimRight(dem.refPath) + "elev_" + TrimRight(dem.refDemID);
  }
  // With no reference raster named or built, the DEM serves as its own reference; GetPin compares
  // the two names to recognise this case.
  if (IsBlank(dem.refDemFile)) dem.refDemFile = dem.demFile;

  const std::string demName = TrimRight(dem.demFile);
  ReadHeader(dem, demName);
  if (dem.status != 0) {
    HandleError(record,
                {.calledFrom = "GetInput in DEM_Module", .custom1 = "readheader failed for " + demName});
    return;
  }
  CompleteDEM(dem);
  dem.status = 0;
}

DEM_type GetDEM(const std::string& inputFileName) {
  static constexpr const char* kSource = "GetDEM in DEM_Module";
  DEM_type dem;
  dem.status = -1;
  const std::string inputName = TrimRight(inputFileName);
  InputFileType input = NewInputFile(inputName);
  if (input.status != 0) {
    StopWithReport({.custom1 = "NewInputFile failed for " + inputName, .abort = true});
  }
  // One row ties a keyword spelling to the member it fills and to the message for a missing value.
  // The pointers refer to the local `dem`, so the table is valid only inside this call.
  struct Field {
    const char* keyword;
    std::string* text;  // null: the unit letter
    const char* readError;
  };
  const Field fields[] = {
      {"PATH", &dem.path, "Error reading PATH in "},
      {"DEM ID", &dem.demID, "Error reading DEM ID in "},
      {"DEMID", &dem.demID, "Error reading DEM ID in "},
      {"DATA ID", &dem.dataID, "Error reading DATA ID in "},
      {"DATAID", &dem.dataID, "Error reading DATA ID in "},
      {"REFERENCE PATH", &dem.refPath, "Error reading reference path in "},
      {"REFERENCE DEM", &dem.refDemFile, "Error reading reference DEM in "},
      {"REFERENCE DEM FILE", &dem.refDemFile, "Error reading reference DEM in "},
      {"DEM UNITS", nullptr, "Error reading DEM UNITS in "},
      {"DEMunits", nullptr, "Error reading DEM UNITS in "},
  };
  std::string keyword;
  std::vector<std::string> args;
  while (true) {
    input.GetKeyword(&keyword, &args);
    if (input.status != 0) break;
    const std::string key = TrimRight(keyword);
    for (const Field& field : fields) {
      // The comparison is exact, and a keyword that matches no row is passed over without a
      // message.
      if (key != field.keyword) continue;
      if (const auto refusal = CutValueRefusal(input, key)) {
        Report({.custom1 = *refusal});
        input.Close();
        return dem;
      }
      // One free-format value: it ends at a blank or comma unless quoted.
      const std::vector<std::string> items =
          args.empty() ? std::vector<std::string>{} : SplitFreeItems(args.front());
      // A known keyword without a usable value is an error here, while GetInput skips such a line.
      // The test also guarantees a first character for the unit below.
      if (items.empty() || items.front().empty()) {
        Report({.custom1 = field.readError + inputName});
        input.Close();
        return dem;
      }
      if (field.text != nullptr) *field.text = items.front();
      else dem.units = items.front().front();
      break;
    }
  }
  input.Close();

  // Without a reference raster the DEM is located from its path and identifier, and blank
  // reference texts borrow from them. With one, that raster is itself opened as the DEM.
  if (IsBlank(dem.refDemFile)) {
    if (IsBlank(dem.refPath)) {
      if (IsBlank(dem.path)) {
        Report(kSource, "Path not specified");
        return dem;
      }
      dem.refPath = dem.path;
    }
    if (IsBlank(dem.refDemID)) {
      if (IsBlank(dem.demID)) {
        Report(kSource, "DEM ID not specified");
        return dem;
      }
      dem.refDemID = dem.demID;
    }
    dem.demFile = TrimRight(dem.path) + "elev_" + TrimRight(dem.demID);
    dem.refDemFile = dem.demFile;
  } else {
    dem.demFile = dem.refDemFile;
  }
  ReadHeader(dem, TrimRight(dem.demFile));
  if (dem.status != 0) {
    // Whatever nonzero value the header read left is turned into the single failure value callers
    // are told to expect.
    dem.status = -1;
    Report(kSource, "readheader failed");
    return dem;
  }
  CompleteDEM(dem);
  dem.status = 0;
  return dem;
}

}  // namespace stormreach
