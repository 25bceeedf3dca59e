// The keyword loop of a flow-direction run: one handler per keyword family,
// each storing settings or appending to a list; checks that combine settings
// come after the loop (flow_options.cpp).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dem/config/flow_run.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/arguments.h"
#include "foundation/input_file.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "table/shapefile.h"
#include "table/value_text.h"

namespace stormreach {
namespace {

using Args = std::vector<std::string>;

// A keyword argument split into its name (blank for a bare argument) and value.
struct Arg {
  std::string name;
  std::string value;
};

Arg SplitArg(std::string_view text) {
  Arg arg;
  SplitCondition(text, arg.name, arg.value);
  return arg;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A logical keyword: the first argument's value, or true without arguments.
bool SwitchValue(const Args& args) { return args.empty() || IsTrue(SplitArg(args[0]).value); }

// A file given as a shapefile or as a raster.
bool ShapefileOrRasterExists(std::string_view name) { return ShapefileExists(name) || FltExists(name); }

// Two wordings of one message, differing only in punctuation. The comma form goes with reports
// that name their source, the semicolon form with those that do not.
constexpr std::string_view kMissingArgumentSemicolon = "Input file; missing argument for keyword ";
constexpr std::string_view kMissingArgumentComma = "Input file, missing argument for keyword ";
constexpr std::string_view kMissingFileOption = "Input file: missing file option ";

// Turns keyword lines into settings through a table that maps each accepted form to a handler.
// Handlers write to three places: values for this run only, the shared run settings, and the
// output names in the DEM. Most errors are reported and raise errorFlag, so one reading can list
// several mistakes before ReadFlowRunKeywords refuses the input. A handler returns false only to
// stop the reading at once, which happens for SET ZERO TO NODATA without arguments and for an
// unreadable coastline elevation.
class KeywordReader {
 public:
  KeywordReader(DEM_type& dem, FlowRunValues& values)
      : dem_(dem), v_(values), s_(FlowRunSettings()) {}

  // Reads every keyword line; false when a keyword stopped the reader at once.
  bool ReadAll(InputFileType& file) {
    std::string keyword;
    Args args;
    while (true) {
      file.GetKeyword(&keyword, &args);
      // A nonzero status ends the loop as a normal finish. The result says only that no handler
      // stopped the reading; errors collected on the way are in errorFlag, which the caller must
      // test separately.
      if (file.status != 0) return true;
      const std::string key = TrimRight(keyword);
      // This test comes before the lookup because a line without its colon may not yield a known
      // key. Looked up first, it would be passed over like any unknown keyword and its setting
      // lost without a message.
      if (const auto missing = KeywordWithoutColon(file, key, Keywords())) {
        Report({.custom1 = missing->message, .custom2 = missing->remedy});
        v_.errorFlag = -1;
        continue;
      }
      const auto handler = Handlers().find(key);
      // Unknown keywords are skipped without a report. The test for a cut value comes after this,
      // so it applies only to keywords that have a handler.
      if (handler == Handlers().end()) continue;
      if (const auto refusal = CutValueRefusal(file, key)) {
        FailWithoutSource(*refusal);
        continue;
      }
      if (!handler->second(*this, key, args)) return false;
    }
  }

 private:
  using Handler = std::function<bool(KeywordReader&, const std::string&, const Args&)>;

  DEM_type& dem_;
  FlowRunValues& v_;
  FlowRunSettingsType& s_;

  // ---- reporting: every keyword error sets the flag and reading goes on
  void Fail(std::string_view text) {
    // The flag is never cleared while reading, so one error anywhere is enough to refuse the whole
    // input, even when a later line gives the same keyword correctly.
    Report(kFlowRunSource, text);
    v_.errorFlag = -1;
  }
  void FailWithoutSource(std::string_view text) {
    Report({.custom1 = std::string(text)});
    v_.errorFlag = -1;
  }
  // A keyword that needs arguments and has none; true when they are missing.
  bool MissingWithSource(const std::string& keyword, const Args& args) {
    // Reports and flags the error itself. Handlers then return true, which lets the reader go on
    // to the next line; returning false there would end the reading.
    if (!args.empty()) return false;
    Fail(std::string(kMissingArgumentComma) + keyword);
    return true;
  }
  bool MissingWithoutSource(const std::string& keyword, const Args& args) {
    if (!args.empty()) return false;
    FailWithoutSource(std::string(kMissingArgumentSemicolon) + keyword);
    return true;
  }

  // A keyword that names a file and whose line gave none: reported by name
  // when the keyword is read, instead of a blank name failing a later step.
  // Option names are matched exactly; an argument whose name is one of the
  // file options in other letters is named too, as the likely slip.
  void RequireFile(const std::string& keyword, const std::string& file, const Args& args,
                   std::initializer_list<std::string_view> options) {
    if (!Trim(file).empty()) return;
    // The hint is sought only once the file is known to be blank. An argument "file = lakes" under
    // a keyword that accepts only FILE gives the remedy "file is not FILE". When several arguments
    // match, the last one supplies the hint.
    std::string hint;
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      for (std::string_view option : options) {
        if (!SameText(arg.name, option) && SameIgnoringCase(arg.name, option)) {
          hint = "Option names are matched in capitals: " + Trim(arg.name) + " is not " + std::string(option);
        }
      }
    }
    // The message names the first option in the list, so the preferred spelling has to be put
    // first. The list must not be empty, because its first element is read without a test.
    Report({.custom1 = std::string(kMissingFileOption) + std::string(*options.begin()) + " for keyword " + keyword,
            .custom2 = hint.empty() ? std::nullopt : std::optional<std::string>(hint)});
    v_.errorFlag = -1;
  }
  static bool SameIgnoringCase(std::string_view a, std::string_view b) {
    const std::string x = TrimRight(a), y = TrimRight(b);
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
             // The cast to unsigned char is required: toupper is undefined for a negative char
             // value, which an accented letter can produce where char is signed.
             return std::toupper(static_cast<unsigned char>(p)) == std::toupper(static_cast<unsigned char>(q));
           });
  }

  // ---- reading values: a failed read reports and leaves the value alone
  template <class T>
  void ReadOr(const std::string& text, T& value, std::string_view message, bool withSource) {
    // Callers rely on the target keeping its earlier value after a failure, so a default or an
    // earlier line's setting stays in place. The error flag still prevents the run from using it.
    if (ParseFirstItem(text, value)) return;
    withSource ? Fail(message) : FailWithoutSource(message);
  }
  template <class T>
  void ReadWithSource(const std::string& text, T& value, std::string_view message) {
    ReadOr(text, value, message, true);
  }
  template <class T>
  void Read(const std::string& text, T& value, std::string_view message) {
    ReadOr(text, value, message, false);
  }

  // ---------------------------------------------------------- general
  bool Debug(const std::string&, const Args& args) {
    // A blank value counts as on, as does a keyword without arguments. The switch acts
    // immediately, so it affects the lines read after this one as well as the later steps.
    const bool on = args.empty() || Trim(SplitArg(args[0]).value).empty() || IsTrue(SplitArg(args[0]).value);
    SetDebugDEM(on);
    if (on) WriteMessage("DEBUG is ON");
    return true;
  }
  bool NoChannels(const std::string&, const Args& args) {
    v_.noChannels = SwitchValue(args);
    return true;
  }
  bool UseExistingFlowDirections(const std::string&, const Args& args) {
    s_.useExistingFlowDirections = SwitchValue(args);
    return true;
  }

  // ---------------------------------------------------------- zeros and holes
  bool ZeroIsNodata(const std::string&, const Args& args) {
    v_.zeroIsNodata = SwitchValue(args);
    return true;
  }
  bool SetZeroToNodata(const std::string&, const Args& args) {
    // This is one of the two places where a handler stops the reading. It does not raise
    // errorFlag; the false result alone makes ReadFlowRunKeywords give up, with the DEM's status
    // still -1.
    if (args.empty()) {
      Report(kFlowRunSource, "SET ZERO TO NODATA, missing RADIUS argument");
      return false;  // the reader stops at once
    }
    // The conditioning run treats any radius of 0 or less as no request, so a line with a radius
    // of 0 switches nothing on.
    ReadWithSource(SplitArg(args[0]).value, v_.zeroRadius, "Error reading ZERO RADIUS");
    return true;
  }
  bool LowerZeros(const std::string&, const Args& args) {
    s_.lowerZeros = SwitchValue(args);
    return true;
  }
  bool NegativeToZero(const std::string&, const Args& args) {
    s_.negativeToZero = SwitchValue(args);
    return true;
  }
  bool FloodZeroToNodata(const std::string&, const Args& args) {
    // The coordinates are optional values so that 0, a valid map coordinate, differs from one that
    // was not given. An unreadable X leaves X as it was, which also triggers the message about
    // both coordinates when no earlier line supplied it.
    s_.floodZeroToNodata = true;
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      double value = 0.0;
      if (arg.name == "X") {
        if (ParseFirstItem(arg.value, value)) v_.floodZeroX = value;
        else FailWithoutSource("Error reading X for SET ZERO TO NODATA");
      } else if (arg.name == "Y") {
        if (ParseFirstItem(arg.value, value)) v_.floodZeroY = value;
        else FailWithoutSource("Error reading Y for SET ZERO TO NODATA");
      }
    }
    // The flood needs a seed: without both coordinates it would start anywhere.
    if (!v_.floodZeroX || !v_.floodZeroY) FailWithoutSource("FLOOD ZERO TO NODATA needs both X and Y");
    return true;
  }
  bool FillHoles(const std::string&, const Args& args) {
    // Every line starts again from these defaults, so a repeated keyword replaces the earlier one
    // completely. A line with MAXSIZE = 500 followed by one with only MINELEV = 2 ends with a
    // maximum size of 1000000 and a minimum elevation of 2.
    v_.fillHoles = true;
    v_.fillNodata = -9999.0f;
    v_.fillMinElev = 0.0f;
    v_.fillMaxSize = 1.0e6f;
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (IsOneOf(arg.name, {"NODATA", "NODATA VALUE", "NO_DATA", "NO_DATA VALUE"})) {
        ReadWithSource(arg.value, v_.fillNodata, "Input file FILL DEM HOLES: cannot read NODATA value");
      } else if (IsOneOf(arg.name, {"MINELEV", "MIN ELEV", "MINIMUM ELEVATION"})) {
        ReadWithSource(arg.value, v_.fillMinElev, "Input file FILL DEM HOLES: cannot read MINELEV value");
      } else if (arg.name == "MAXSIZE") {
        ReadWithSource(arg.value, v_.fillMaxSize, "Input file FILL DEM HOLES: cannot read maxSize value");
      } else if (arg.name.empty() && IsOneOf(arg.value, {"NO", "FALSE", "No", "no", "False", "false"})) {
        // A bare negative word turns filling off wherever it stands among the arguments. The other
        // values on the line are still read and can still raise errors.
        v_.fillHoles = false;
      }
    }
    return true;
  }
  bool HydroflattenLakes(const std::string& keyword, const Args& args) {
    if (MissingWithoutSource(keyword, args)) return true;
    // The record is added before its arguments are read, so an erroneous line also leaves one in
    // the list. That does no harm to the run, since the error flag stops it before the list is
    // used. The reference stays valid because nothing else is appended during this call.
    LakeFlattenType& lake = v_.lakeFlattenList.emplace_back();
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name == "FILE") {
        lake.file = GetArgFileName(arg.value);
        if (!ShapefileExists(lake.file)) FailWithoutSource("Cannot find lake shapefile " + TrimRight(lake.file));
      } else if (IsOneOf(arg.name, {"MAX SLOPE", "MAXIMUM SLOPE"})) {
        Read(arg.value, lake.maxSlope, "Error reading MAX SLOPE for HYDROFLATTEN LAKES");
      }
    }
    RequireFile(keyword, lake.file, args, {"FILE"});
    return true;
  }
  // The mask file of a NODATA MASK line: a shapefile wins over a raster.
  void SetNodataMaskFile(NodataMaskType& mask, const std::string& value, bool rasterMeansInside) {
    mask.file = GetArgFileName(value);
    // When both a shapefile and a raster exist under the name, the shapefile is used. isShapefile
    // decides later whether the conditioning run rasterizes polygons or reads a grid.
    if (ShapefileExists(mask.file)) {
      mask.isShapefile = true;
    } else if (FltExists(mask.file)) {
      mask.isShapefile = false;
      // A raster named through FILE selects its marked cells and thereby overrides an OUTSIDE that
      // came earlier on the line; one that follows still takes effect. A raster given as a bare
      // name leaves the side as it is.
      if (rasterMeansInside) mask.inside = true;
    } else {
      Fail("Cannot find nodata mask " + Trim(value));
    }
  }
  bool NodataMask(const std::string& keyword, const Args& args) {
    if (MissingWithSource(keyword, args)) return true;
    NodataMaskType& mask = v_.nodataMasks.emplace_back();
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      // A bare argument is first tried as a side and only then taken as a file name, so a mask
      // called "inside" has to be given through FILE. Arguments are applied from left to right.
      if (arg.name.empty()) {
        if (IsOneOf(arg.value, {"INSIDE", "Inside", "inside"})) mask.inside = true;
        else if (IsOneOf(arg.value, {"OUTSIDE", "Outside", "outside"})) mask.inside = false;
        else SetNodataMaskFile(mask, arg.value, false);
      } else if (IsOneOf(arg.name, {"FILE", "File", "file"})) {
        SetNodataMaskFile(mask, arg.value, true);
      } else if (IsOneOf(arg.name, {"INSIDE", "Inside", "inside"})) {
        if (!IsTrue(arg.value)) mask.inside = false;
      } else if (IsOneOf(arg.name, {"OUTSIDE", "Outside", "outside"})) {
        if (IsTrue(arg.value)) mask.inside = false;
      } else if (IsOneOf(arg.name, {"ELEVATION CUTOFF", "Elevation Cutoff"})) {
        ReadWithSource(arg.value, mask.elevationCutoff, "Input file, Error reading ELEVATION CUTOFF for NODATA MASK");
      }
    }
    RequireFile(keyword, mask.file, args, {"FILE"});
    return true;
  }

  // ---------------------------------------------------------- excavation and road crossings
  bool ExcavateLine(const std::string& keyword, const Args& args) {
    if (MissingWithSource(keyword, args)) return true;
    // The two lists grow together so that entry i of one belongs to entry i of the other. Radius 0
    // is stored even when none is given; without it a later line's radius would slide onto this
    // file.
    std::string& file = v_.lineExcavateFiles.emplace_back();
    float& radius = v_.lineExcavateRadii.emplace_back(0.0f);
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name.empty() || IsOneOf(arg.name, {"FILE", "File", "file"})) {
        file = GetArgFileName(arg.value);
        if (!ShapefileExists(file)) Fail("Cannot find LINE EXCAVATE shapefile " + TrimRight(file));
      } else if (IsOneOf(arg.name, {"BUFFER", "RADIUS", "Buffer", "Radius"})) {
        ReadWithSource(arg.value, radius, "Input file, Error reading RADIUS for LINE EXCAVATE");
      } else if (arg.name == "DEBUG") {
        // The debug switch is shared: set on one line, it applies to every excavation line of the
        // run, and DEBUG = false on another line does not clear it.
        if (IsTrue(arg.value)) v_.lineExcavateDebug = true;
      }
    }
    if (Trim(file).empty()) Fail("LINE EXCAVATE file not specified");
    return true;
  }
  bool RoadCrossingFile(const std::string& keyword, const Args& args) {
    if (args.empty()) {
      // Reported, yet the run goes on without this line.
      Report({.custom1 = std::string(kMissingArgumentSemicolon) + keyword});
      return true;
    }
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      // A bare name is stored without looking for the shapefile, while the FILE form checks that
      // it exists. Crossings are switched on only when a name is given, so radii alone do not
      // start that step.
      if (arg.name.empty()) {
        s_.roadCrossingFile = GetArgFileName(arg.value);
        s_.useRoadCrossings = true;
      } else if (IsOneOf(arg.name, {"FILE", "SHAPEFILE"})) {
        s_.useRoadCrossings = true;
        s_.roadCrossingFile = GetArgFileName(arg.value);
        if (!ShapefileExists(s_.roadCrossingFile)) {
          FailWithoutSource("Cannot find CROSSING POINT SHAPEFILE " + TrimRight(s_.roadCrossingFile));
        }
      } else if (IsOneOf(arg.name, {"INNER", "Inner"})) {
        Read(arg.value, s_.roadCrossingInnerRadius, "Error reading ROAD CROSSING INNER RADIUS");
      } else if (IsOneOf(arg.name, {"OUTER", "Outer"})) {
        Read(arg.value, s_.roadCrossingOuterRadius, "Error reading ROAD CROSSING OUTER RADIUS");
      } else if (IsOneOf(arg.name, {"DITCH", "Ditch"})) {
        Read(arg.value, s_.roadCrossingDitchRadius, "Error reading ROAD CROSSING DITCH RADIUS");
      } else if (IsOneOf(arg.name, {"DEBUG", "Debug"})) {
        s_.roadCrossingDebug = IsTrue(arg.value);
      }
    }
    // The file setting is shared by all lines of this keyword, so a second line that only changes
    // radii passes this test when an earlier line already named the file.
    RequireFile(keyword, s_.roadCrossingFile, args, {"FILE", "SHAPEFILE"});
    return true;
  }
  bool RoadCrossingRadius(const std::string& keyword, const Args& args, float& radius) {
    // The caller passes the setting to fill, which lets the outer, inner and ditch radii share
    // this code. The keyword itself completes the error text, so the message tells them apart.
    if (MissingWithoutSource(keyword, args)) return true;
    Read(SplitArg(args[0]).value, radius, "Input file; Error reading " + keyword);
    return true;
  }
  bool ExcavateFile(const std::string& keyword, const Args& args) {
    if (MissingWithoutSource(keyword, args)) return true;
    s_.useExcavateFile = true;
    // The excavation table is read under the name as given, extension and all.
    s_.excavateFile = Trim(SplitArg(args[0]).value);
    // The overload with an error code does not throw, so a path that cannot be examined gives
    // false and is reported like a missing file.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(s_.excavateFile, ignored)) {
      FailWithoutSource("Cannot file EXCAVATE FILE " + s_.excavateFile);
    }
    return true;
  }

  // ---------------------------------------------------------- water and channel masks
  bool WaterMask(const std::string& keyword, const Args& args) {
    if (MissingWithoutSource(keyword, args)) return true;
    s_.useWaterMask = true;
    WaterMaskType& mask = v_.waterMasks.emplace_back();
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name.empty()) {
        // Bare arguments are matched against the known phrases first, and whatever is left is
        // taken as the file name. A misspelled phrase therefore shows up as a missing watermask
        // file, unless a later argument supplies the name.
        if (IsOneOf(arg.value, {"PRECLUDE", "PRECLUDE INITIATION", "PRECLUDE INIT"})) {
          mask.precludeInitiation = true;
        } else if (IsOneOf(arg.value, {"ALLOW INITIATION", "ALLOW INIT"})) {
          mask.precludeInitiation = false;
        } else if (IsOneOf(arg.value, {"FORCE INITIATION", "FORCE INIT"})) {
          // Forcing initiation also lifts the ban on it, because the two flags are passed on
          // separately and would otherwise contradict each other for this mask.
          mask.forceInitiation = true;
          mask.precludeInitiation = false;
        } else if (SameText(arg.value, "SET TO MINIMUM ELEVATION")) {
          mask.setToMinimum = true;
        } else if (IsOneOf(arg.value, {"LOWER ELEVATION", "LOWER ELEVATIONS", "LOWER ELEV"})) {
          mask.setToMinimum = false;
        } else if (SameText(arg.value, "INCISE TO CENTER")) {
          mask.inciseToCenter = true;
        } else {
          mask.file = GetArgFileName(arg.value);
        }
      } else if (arg.name == "FILE") {
        mask.file = GetArgFileName(arg.value);
      } else if (arg.name == "MINIMUM PATCH SIZE") {
        // Converted to cells once the DEM's cell size is known.
        float area = 0.0f;
        // The area is read into a local first and stored only on success. An unreadable value thus
        // leaves minPatchArea unset rather than holding a number nobody gave.
        if (ParseFirstItem(arg.value, area)) mask.minPatchArea = area;
        else FailWithoutSource("Error reading MINIMUM PATCH SIZE for WATER MASK");
      } else if (arg.name == "MINIMUM GRADIENT") {
        Read(arg.value, mask.minGradient, "Error reading MINIMUM GRADIENT for WATER MASK");
      } else if (IsOneOf(arg.name, {"RADIUS", "BUFFER RADIUS"})) {
        Read(arg.value, mask.bufferRadius, "Error reading BUFFER RADIUS for WATER MASK");
      } else if (arg.name == "MINIMUM WIDTH") {
        Read(arg.value, mask.minWidth, "Error reading MINIMUM WIDTH for WATER MASK");
      }
    }
    // The negated comparison refuses zero, negative and not-a-number radii alike. It stands after
    // the argument loop because the radius may come in any position.
    if (!(mask.bufferRadius > 0.0f)) FailWithoutSource("MASK RADIUS for WATER MASK is not specified");
    RequireFile(keyword, mask.file, args, {"FILE"});
    // The existence test waits until the end so that it covers bare and named files alike and sees
    // only the final name. Blank names are left to RequireFile, which keeps one mistake from being
    // reported twice.
    if (!Trim(mask.file).empty() && !ShapefileOrRasterExists(mask.file)) {
      FailWithoutSource("Cannot find watermask file " + TrimRight(mask.file));
    }
    return true;
  }
  // A named logical option of a channel mask: a blank value means true.
  static bool OptionValue(const Arg& arg) { return Trim(arg.value).empty() || IsTrue(arg.value); }
  bool ChannelMask(const std::string& keyword, const Args& args) {
    if (MissingWithSource(keyword, args)) return true;
    // Each line adds its own mask, so options never carry over from one channel mask to the next.
    // The reference into the list is good for this call only; the next line's append may move the
    // elements.
    ChannelMaskType& mask = s_.channelMasks.emplace_back();
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name.empty()) {
        // Bare words go to ChannelMaskWord, which knows options but takes no file names and passes
        // over unknown words. A file given without FILE is therefore not stored, and the check
        // after the loop reports it as missing.
        ChannelMaskWord(mask, arg.value);
      } else if (IsOneOf(arg.name, {"FILE", "File", "file"})) {
        mask.file = GetArgFileName(arg.value);
        if (!ShapefileOrRasterExists(mask.file)) Fail("Cannot find channel mask file " + TrimRight(mask.file));
      } else if (IsOneOf(arg.name, {"DIG", "Dig", "dig"})) {
        ReadWithSource(arg.value, mask.digDepth, "Input file; Error reading dig value for channel mask");
      } else if (IsOneOf(arg.name, {"RADIUS", "BUFFER", "Radius", "Buffer", "radius", "buffer"})) {
        ReadWithSource(arg.value, mask.radius, "Input file; Error reading RADIUS value for channel mask");
      } else if (IsOneOf(arg.name, {"MAXSLOPE", "MAXIMUM SLOPE", "MaxSlope", "Maximum Slope", "MAX SLOPE"})) {
        ReadWithSource(arg.value, mask.maxSlope, "Input file; Error reading MAXIMUM SLOPE for channel mask");
      } else if (IsOneOf(arg.name, {"INIT", "Init"})) {
        mask.init = OptionValue(arg);
      } else if (IsOneOf(arg.name, {"INIT ALL", "FORCE INITIATION"})) {
        // Initiation everywhere includes plain initiation, so one value sets both flags. INIT ALL
        // = false clears both, even when INIT came earlier on the line.
        mask.init = mask.initAll = OptionValue(arg);
      } else if (IsOneOf(arg.name, {"SELECTIVE", "SELECTIVE ENFORCEMENT"})) {
        mask.selective = OptionValue(arg);
      } else if (arg.name == "DIRECTIONAL") {
        mask.directional = OptionValue(arg);
      } else if (arg.name == "UPSTREAM") {
        mask.upstream = OptionValue(arg);
      } else if (arg.name == "MIN LENGTH") {
        ReadWithSource(arg.value, mask.minLength, "Error reading CHANNEL MASK MIN LENGTH");
      } else if (arg.name == "OFFSET") {
        mask.offset = OptionValue(arg);
      } else if (IsOneOf(arg.name, {"TOP POINT", "GET TOP POINT"})) {
        mask.topPoint = OptionValue(arg);
      } else if (arg.name == "POINT RADIUS") {
        ReadWithSource(arg.value, mask.pointRadius, "Error reading POINT RADIUS");
      } else if (arg.name == "POINT FILE") {
        mask.pointFile = GetArgFileName(arg.value);
        // The point file need not exist, so only the form of the name is tested: it has to name a
        // file.
        if (!NamesAFile(mask.pointFile)) {
          Fail("Error reading CHANNEL MASK POINT FILE: " + std::string(kNotAFileName) + Trim(arg.value));
        }
      }
    }
    RequireFile(keyword, mask.file, args, {"FILE"});
    // Records are counted only when the shapefile exists, since a missing file has already been
    // reported under FILE. Rasters have no records and are not counted. A file with no lines is
    // refused here, before any work on the DEM begins.
    if (!Trim(mask.file).empty() && ShapefileExists(mask.file) && NumRecordsInShapefile(TrimRight(mask.file)) == 0) {
      Fail("Channel mask shapefile " + TrimRight(mask.file) + " is empty: it holds no lines");
    }
    return true;
  }
  static void ChannelMaskWord(ChannelMaskType& mask, std::string_view word) {
    if (SameText(word, "INIT")) {
      mask.init = true;
    } else if (IsOneOf(word, {"INIT ALL", "FORCE INITIATION"})) {
      mask.init = mask.initAll = true;
    } else if (IsOneOf(word, {"SELECTIVE", "SELECTIVE ENFORCEMENT"})) {
      mask.selective = true;
    } else if (SameText(word, "DIRECTIONAL")) {
      mask.directional = true;
    } else if (SameText(word, "UPSTREAM")) {
      mask.upstream = true;
    } else if (SameText(word, "OFFSET")) {
      mask.offset = true;
    } else if (IsOneOf(word, {"TOP POINT", "GET TOP POINT"})) {
      mask.topPoint = true;
    } else if (IsOneOf(word, {"TOP DIRECTIONAL", "TOP POINT DIRECTIONAL"})) {
      // The directional form of the top point implies the top point itself, so both flags are set
      // and TOP POINT need not be given as well.
      mask.topDirectional = mask.topPoint = true;
    } else if (SameText(word, "DO EDGES")) {
      mask.doEdges = true;
    } else if (SameText(word, "FULL ENFORCE")) {
      // Shorthand for four options: it switches on full enforcement, both initiation flags and
      // directional. A named option later on the line can still take one back, for example
      // DIRECTIONAL = false.
      mask.fullEnforce = mask.initAll = mask.init = mask.directional = true;
    } else if (SameText(word, "HONOR DEM")) {
      mask.honorDem = true;
    }
  }

  // ---------------------------------------------------------- flow routing
  bool SelectiveEnforcement(const std::string&, const Args& args) {
    s_.selectiveEnforcement = true;
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      // The raster name is shared with PREFERENTIAL FLOW RASTER, and whichever line comes last
      // decides it. Unlike that keyword, this one neither checks the file nor sets
      // usePreferentialFlow.
      if (arg.name.empty() || IsOneOf(arg.name, {"PREFERENTIAL FLOW RASTER", "RASTER"})) {
        s_.preferentialFlowRaster = GetArgFileName(arg.value);
      } else if (arg.name == "BUFFER") {
        Read(arg.value, s_.selectiveBuffer, "Error reading BUFFER for SELECTIVE ENFORCEMENT");
      }
    }
    return true;
  }
  bool PreferentialFlowRaster(const std::string& keyword, const Args& args) {
    if (MissingWithoutSource(keyword, args)) return true;
    s_.usePreferentialFlow = true;
    s_.preferentialFlowRaster = GetArgFileName(SplitArg(args[0]).value);
    if (!FltExists(s_.preferentialFlowRaster)) FailWithoutSource("Cannot find PREFERENTIAL FLOW RASTER");
    return true;
  }
  bool NdviRaster(const std::string& keyword, const Args& args) {
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name.empty() || arg.name == "FILE") {
        s_.ndviFile = GetArgFileName(arg.value);
      } else if (arg.name == "MAXIMUM GRADIENT") {
        Read(arg.value, s_.ndviMaxGradient, "Error reading MAXIMUM GRADIENT for NDVI RASTER");
      }
    }
    // The keyword without arguments is accepted and just switches the index on, so a file is
    // demanded only when arguments were given. A line that sets only the gradient limit passes if
    // an earlier line named the file.
    if (!args.empty()) RequireFile(keyword, s_.ndviFile, args, {"FILE"});
    s_.useNdvi = true;
    return true;
  }
  bool UseSpecificArea(const std::string&, const Args& args) {
    s_.useSpecificArea = args.empty() || IsTrue(args[0]);
    return true;
  }
  bool NoChannelsAccumRaster(const std::string& keyword, const Args& args) {
    if (MissingWithoutSource(keyword, args)) return true;
    s_.noChannelsAccumFile = GetArgFileName(SplitArg(args[0]).value);
    if (!FltExists(s_.noChannelsAccumFile)) FailWithoutSource("Cannot find NO CHANNELS FLOW ACCUMULATION RASTER");
    return true;
  }
  // A length with its half; a failed read leaves both.
  void ReadLength(const std::string& text, float& length, float& half, std::string_view message) {
    float value = 0.0f;
    if (!ParseFirstItem(text, value)) {
      FailWithoutSource(message);
      return;
    }
    length = value;
    // Length and half length must change together. Reading into a local first guarantees this: an
    // input of 30 stores 30 and 15, while an unreadable one leaves the earlier pair intact instead
    // of mixing a new length with an old half.
    half = 0.5f * value;
  }
  bool D8LengthScales(const std::string&, const Args& args) {
    // Set before the arguments are looked at, so naming this keyword is enough to turn
    // preferential flow on, even when neither length is given.
    s_.usePreferentialFlow = true;
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name == "PLAN") {
        ReadLength(arg.value, s_.d8PlanLength, s_.d8PlanHalfLength, "Error reading D8 LENGTH SCALES for PLAN");
      } else if (arg.name == "ASPECT") {
        ReadLength(arg.value, s_.d8AspectLength, s_.d8AspectHalfLength, "Error reading D8 LENGTH SCALES for ASPECT");
      }
    }
    return true;
  }
  bool D8Coefficients(const std::string&, const Args& args) {
    // The position in this list is the index into d8Coef and into the messages, so the order of
    // all three must stay in step. A new name also needs a larger array and a higher loop bound.
    static constexpr std::string_view kNames[5] = {"SLOPE", "PLAN", "ASPECT", "ACCUM", "NDVI"};
    static constexpr std::string_view kMessages[5] = {
        "Error reading D8 Coefficient for Slope", "Error reading D8 Coefficient for Plan",
        "Error reading D8 Coefficient for Aspect", "Error reading D8 Coefficient for flow accumulation",
        "Error reading D8 Coefficient for NDVI"};
    s_.usePreferentialFlow = true;
    // Coefficients not named on the line become 0 instead of keeping a default. "SLOPE = 1, ACCUM
    // = 0.5" gives 1, 0, 0, 0.5, 0, and a second line discards everything the first one set.
    s_.d8Coef.fill(0.0f);
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      for (size_t i = 0; i < 5; ++i) {
        if (arg.name == kNames[i]) Read(arg.value, s_.d8Coef[i], kMessages[i]);
      }
    }
    return true;
  }
  bool Decay(const std::string&, const Args& args) {
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name == "CONDUCTIVITY") Read(arg.value, s_.decayConductivity, "Error reading CONDUCTIVITY for DECAY");
      else if (arg.name == "PROPORTION") Read(arg.value, s_.decayProportion, "Error reading PROPORTION for DECAY");
      else if (arg.name == "DURATION") Read(arg.value, s_.decayDuration, "Error reading DURATION for DECAY");
    }
    // Zero stands for a coefficient that was not given, so an explicit 0 is refused in the same
    // way. The test runs at the end of each line: three separate lines with one coefficient each
    // would fail at the first unless the others already had values.
    if (s_.decayConductivity == 0.0 || s_.decayProportion == 0.0 || s_.decayDuration == 0.0) {
      FailWithoutSource("DECAY - need to specify all three coefficients");
    }
    return true;
  }
  bool UseSmoothedAspect(const std::string&, const Args& args) {
    // Smoothed aspect is used as soon as the keyword appears. LENGTH SCALE is optional, and
    // without it the length already in the settings stays.
    s_.dinfOnly = false;
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name == "LENGTH SCALE") Read(arg.value, s_.smoothLength, "Error reading LENGTH SCALE for SMOOTHED ASPECT");
    }
    return true;
  }
  bool LengthScale(const std::string& keyword, const Args& args, float& length, std::string_view message) {
    if (MissingWithoutSource(keyword, args)) return true;
    // Only the full length is stored. The conditioning run uses the half length as its radius, and
    // this handler leaves that one alone, in contrast to ReadLength, which sets both.
    Read(SplitArg(args[0]).value, length, message);
    return true;
  }

  // ---------------------------------------------------------- channel initiation
  bool Threshold(const std::string& keyword, const Args& args, float& value, std::string_view message) {
    // Shared by the rows in AddThresholds: the table supplies the setting and its message, so a
    // further single-value threshold needs a row there and no new handler.
    if (MissingWithSource(keyword, args)) return true;
    ReadWithSource(SplitArg(args[0]).value, value, message);
    return true;
  }
  bool MinimumFlowLength(const std::string& keyword, const Args& args) {
    if (MissingWithSource(keyword, args)) return true;
    ReadWithSource(SplitArg(args[0]).value, s_.minLengthLow, "Input file; Error reading MINIMUM THRESHOLD FLOW LENGTH");
    // The plain keyword fills both gradient classes, so the order of lines matters. A plain length
    // of 50 followed by 80 for high gradient gives 50 and 80; in the reverse order the high value
    // is overwritten and both are 50.
    s_.minLengthHigh = s_.minLengthLow;
    return true;
  }
  bool MinimumFlowLengthLow(const std::string& keyword, const Args& args) {
    if (MissingWithSource(keyword, args)) return true;
    // A failed read is reported only: the check after the loop finds the
    // length still unset and decides the run.
    if (!ParseFirstItem(SplitArg(args[0]).value, s_.minLengthLow)) {
      Report(kFlowRunSource, "Input file; Error reading MINIMUM THRESHOLD FLOW LENGTH");
    }
    return true;
  }
  bool InitiationCriteria(const std::string&, const Args& args) {
    // The criteria table needs two things: its CSV file and a source of ids, which may be a raster
    // or a polygon shapefile. The test after the loop refuses the line when either is absent.
    s_.useCriteriaTable = true;
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (IsOneOf(arg.name, {"ID GRID", "ID RASTER"})) {
        s_.criteriaIdRaster = GetArgFileName(arg.value);
        if (!FltExists(s_.criteriaIdRaster)) FailWithoutSource("Cannot find INITIATION CRITERIA ID RASTER");
      } else if (IsOneOf(arg.name, {"ID POLYGON SHAPEFILE", "ID SHAPEFILE"})) {
        s_.criteriaIdShapefile = GetArgFileName(arg.value);
        if (!ShapefileExists(s_.criteriaIdShapefile)) FailWithoutSource("Cannot find INITIATION CRITERIA ID SHAPEFILE");
      } else if (arg.name == "ID FIELD") {
        // Leading blanks, such as those after the equals sign, are removed from the field name.
        s_.criteriaIdField = TrimLeft(arg.value);
      } else if (arg.name == "CSV FILE") {
        s_.criteriaCsvFile = GetArgFileName(arg.value);
      }
    }
    // Only the names are tested here, since the arguments may come in any order. The CSV file is
    // not looked up while reading, whereas a missing raster or shapefile has already been reported
    // inside the loop.
    if ((Trim(s_.criteriaIdRaster).empty() && Trim(s_.criteriaIdShapefile).empty()) || Trim(s_.criteriaCsvFile).empty()) {
      FailWithoutSource("Missing required file for INTITIATION CRITERIA");
    }
    return true;
  }
  bool InitiationPointBuffer(const std::string&, const Args& args) {
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      // Both radii and both overrides are independent: each may be left out, and its setting then
      // keeps the value it had before the line.
      if (IsOneOf(arg.name, {"INNER", "INNER RADIUS"})) {
        ReadWithSource(arg.value, s_.initBufferInnerRadius, "Input file: Error reading INITIATION POINT BUFFER, INNER RADIUS");
      } else if (IsOneOf(arg.name, {"OUTER", "OUTER RADIUS"})) {
        ReadWithSource(arg.value, s_.initBufferOuterRadius, "Input file: Error reading INITIATION POINT BUFFER, OUTER RADIUS");
      } else if (arg.name == "AREA OVERRIDE") {
        ReadWithSource(arg.value, s_.areaOverride,
                       "Input file: Error reading AREA OVERRIDE for INITIATION POINT BUFFER");
      } else if (arg.name == "LOCAL RELIEF OVERRIDE") {
        ReadWithSource(arg.value, s_.localReliefOverride,
                       "Input file: Error reading LOCAL RELIEF OVERRIDE for INITIATION POINT BUFFER");
      }
    }
    return true;
  }
  bool LocalReliefRaster(const std::string& keyword, const Args& args) {
    if (MissingWithSource(keyword, args)) return true;
    s_.localReliefFile = GetArgFileName(args[0]);
    if (!FltExists(s_.localReliefFile)) {
      FailWithoutSource("Input file, Error: cannot find LOCAL RELIEF RASTER");
      // The report carries the cause, and the name that was looked for follows as a separate
      // message, which shows how the argument was understood.
      WriteMessage("  " + TrimRight(s_.localReliefFile));
    }
    return true;
  }
  bool LocalReliefThreshold(const std::string&, const Args& args) {
    // The four limits are optional here; those not named keep their settings. The DEV THRESHOLD
    // keywords write to the same four fields, so a later line of either kind replaces the values
    // of an earlier one.
    s_.useLocalRelief = true;
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name == "LOW") Read(arg.value, s_.localReliefLow, "Input file, Error reading LOW threshold for LOCAL RELIEF");
      else if (arg.name == "HIGH") Read(arg.value, s_.localReliefHigh, "Input file, Error reading HIGH threshold for LOCAL RELIEF");
      else if (arg.name == "ACCUM LOW") Read(arg.value, s_.accumLow, "Input file, Error reading ACCUM LOW for LOCAL RELIEF");
      else if (arg.name == "ACCUM HIGH") Read(arg.value, s_.accumHigh, "Input file, Error reading ACCUM HIGH for LOCAL RELIEF");
    }
    return true;
  }
  bool DevThreshold(const std::string& keyword, const Args& args, float& relief, float& accum,
                    std::string_view reliefMessage, std::string_view accumMessage) {
    // Local relief is switched on before the arguments are tested, but a line without any still
    // raises the error flag, so the run does not start in that state.
    s_.useLocalRelief = true;
    if (MissingWithSource(keyword, args)) return true;
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      // A bare argument is the relief limit, and an argument with any name at all is the
      // accumulation limit. "0.5, AREA = 200" therefore stores 0.5 as relief and 200 as
      // accumulation, without the name being checked.
      if (arg.name.empty()) ReadWithSource(arg.value, relief, reliefMessage);
      else ReadWithSource(arg.value, accum, accumMessage);
    }
    return true;
  }
  bool Calibrate(const std::string&, const Args& args) {
    v_.calibrate = args.empty() || IsTrue(args[0]);
    return true;
  }
  bool InitiationPointFile(const std::string& keyword, const Args& args) {
    if (MissingWithoutSource(keyword, args)) return true;
    v_.needInitMask = true;  // made once the DEM's header is known
    // Each line adds a record with its own radius and search mode, and the conditioning run works
    // through the records in the order of the lines.
    InitiationPointFileType& record = v_.initPointFiles.emplace_back();
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      // The two search words are recognized only as bare arguments and have to be tested before
      // the next branch, which takes any other bare argument as the file name.
      if (arg.name.empty() && IsOneOf(arg.value, {"ABOVE", "HIGHER"})) {
        record.lookAbove = true;
      } else if (arg.name.empty() || IsOneOf(arg.name, {"FILE", "FILE NAME"})) {
        record.fileName = GetArgFileName(arg.value);
      } else if (arg.name == "RADIUS") {
        Read(arg.value, record.radius, "Input file: error reading RADIUS for CHANNEL INITIATION POINT FILE");
      }
    }
    RequireFile(keyword, record.fileName, args, {"FILE", "FILE NAME"});
    return true;
  }
  bool InitiationAreaFile(const std::string& keyword, const Args& args, std::vector<std::string>& list,
                          std::string_view missingMessage) {
    // Callers pass the list to extend, so the areas that allow initiation and those that forbid it
    // share this code. The name is added even when no file is found, but the flag raised then
    // keeps the list from being used.
    if (args.empty()) {
      FailWithoutSource("Input file: missing arguments for " + keyword);
      return true;
    }
    const std::string& name = list.emplace_back(GetArgFileName(SplitArg(args[0]).value));
    if (!ShapefileOrRasterExists(name)) FailWithoutSource(std::string(missingMessage) + TrimRight(name));
    return true;
  }
  bool Lake(const std::string& keyword, const Args& args) {
    // Files and preclude flags are parallel lists, so both must grow on every line, whatever its
    // arguments. Initiation in a lake is precluded unless the line allows it.
    s_.lakeFiles.emplace_back();
    s_.lakePreclude.push_back(true);
    std::string& file = s_.lakeFiles.back();
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name.empty()) {
        // Bare words are matched by what they contain, so "PRECLUDE" and "PRECLUDE INITIATION"
        // both fit. Anything that contains neither word is taken as the file name.
        if (Contains(arg.value, "PRECLUDE")) s_.lakePreclude.back() = true;
        else if (Contains(arg.value, "ALLOW")) s_.lakePreclude.back() = false;
        else file = GetArgFileName(arg.value);
      } else if (arg.name == "FILE") {
        file = GetArgFileName(arg.value);
      } else if (IsOneOf(arg.name, {"PRECLUDE INITIATION", "PRECLUDE"})) {
        s_.lakePreclude.back() = IsTrue(arg.value);
      } else if (IsOneOf(arg.name, {"ALLOW INITIATION", "ALLOW"})) {
        // Only a true ALLOW changes the flag; ALLOW = false leaves it as earlier arguments or the
        // default set it. PRECLUDE, by contrast, writes its value either way.
        if (IsTrue(arg.value)) s_.lakePreclude.back() = false;
      }
    }
    RequireFile(keyword, file, args, {"FILE"});
    return true;
  }

  // ---------------------------------------------------------- coastline, drains, cut, outputs
  // false: an unreadable MIN ELEV stops the reader at once.
  bool CoastlineFile(const std::string&, const Args& args) {
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      if (arg.name.empty() || arg.name == "FILE") {
        s_.coastlineFile = GetArgFileName(arg.value);
      } else if (IsOneOf(arg.name, {"MIN ELEV", "MINIMUM ELEVATION"})) {
        float value = 0.0f;
        // An unreadable elevation ends the reading instead of raising the flag, so lines after
        // this one are not examined. The false result is what makes the run fail.
        if (!ParseFirstItem(arg.value, value)) {
          Report({.custom1 = "Error reading MIN ELEV for COASTLINE FILE"});
          return false;
        }
        // Stored as an optional value so that the conditioning run can tell an absent elevation
        // from a given one; it uses 0 when there is none.
        v_.coastMinElev = value;
      }
    }
    if (Trim(s_.coastlineFile).empty()) FailWithoutSource("FILE not specified for COASTLINE");
    if (!ShapefileExists(s_.coastlineFile)) {
      FailWithoutSource("Cannot find COASTLINE FILE");
      WriteMessage("  " + TrimRight(s_.coastlineFile));
    }
    return true;
  }
  bool DrainPointFile(const std::string& keyword, const Args& args) {
    if (MissingWithoutSource(keyword, args)) return true;
    // The name is taken over without a check of the file. A missing shapefile is found when the
    // conditioning run reads the points, and it ends the run there.
    s_.drainPointFile = GetArgFileName(SplitArg(args[0]).value);
    return true;
  }
  bool CutSize(const std::string& keyword, const Args& args) {
    if (MissingWithSource(keyword, args)) return true;
    for (const std::string& text : args) {
      const Arg arg = SplitArg(text);
      // Length and depth are independent, and a line may give just one of them. Names other than
      // these two are passed over without a report.
      if (IsOneOf(arg.name, {"LENGTH", "Length"})) {
        ReadWithSource(arg.value, s_.cutLength, "Input file; Error reading CUT LENGTH for keyword EXCAVATE");
      } else if (IsOneOf(arg.name, {"DEPTH", "Depth"})) {
        ReadWithSource(arg.value, s_.cutDepth, "Input file; Error reading CUT DEPTH for keyword EXCAVATE");
      }
    }
    return true;
  }
  bool OutputRaster(const std::string& keyword, const Args& args, std::string& name) {
    if (MissingWithoutSource(keyword, args)) return true;
    const std::string value = SplitArg(args[0]).value;
    const std::string given = GetArgFileName(value);
    // Empty, the output would go unwritten without a word; a folder would
    // take it as hidden files (".flt" in it).
    if (!NamesAFile(given)) {
      FailWithoutSource("Error reading " + keyword + ": " + kNotAFileName + Trim(value));
      return true;
    }
    // The target is a name inside the DEM itself, so it reaches the step that writes the grid
    // without passing through the run's values. It is replaced only after the new name has passed
    // the test above.
    name = given;
    return true;
  }

  // ---------------------------------------------------------- the keyword table
  static void Add(std::unordered_map<std::string, Handler>& table, std::initializer_list<const char*> forms,
                  const Handler& handler) {
    // All forms of a keyword share one handler. emplace keeps an existing entry, so a form listed
    // twice stays with the handler that was added first, without any warning.
    for (const char* form : forms) table.emplace(form, handler);
  }
  template <class Member>
  static Handler Bind(Member member) {
    // The reader is passed in at call time and not captured, because the table is built once and
    // serves every later reader. A captured reader would be gone by the time of the next run.
    return [member](KeywordReader& r, const std::string& k, const Args& a) { return (r.*member)(k, a); };
  }

  static const std::unordered_map<std::string, Handler>& Handlers() {
    // Built on first use and never changed afterwards. The keys must match the keyword text
    // exactly, capitals included, since the lookup does no conversion.
    static const std::unordered_map<std::string, Handler> table = [] {
      std::unordered_map<std::string, Handler> t;
      using R = KeywordReader;
      Add(t, {"DEBUG"}, Bind(&R::Debug));
      Add(t, {"NO CHANNELS"}, Bind(&R::NoChannels));
      Add(t, {"USE EXISTING FLOW DIRECTIONS"}, Bind(&R::UseExistingFlowDirections));
      Add(t, {"ZERO IS NODATA"}, Bind(&R::ZeroIsNodata));
      Add(t, {"SET ZERO TO NODATA"}, Bind(&R::SetZeroToNodata));
      Add(t, {"LOWER ZEROS"}, Bind(&R::LowerZeros));
      Add(t, {"SET NEGATIVE VALUES TO ZERO"}, Bind(&R::NegativeToZero));
      Add(t, {"FLOOD ZERO TO NODATA"}, Bind(&R::FloodZeroToNodata));
      Add(t, {"FILL DEM HOLES", "FILL HOLES"}, Bind(&R::FillHoles));
      Add(t, {"HYDROFLATTEN LAKES"}, Bind(&R::HydroflattenLakes));
      Add(t, {"NODATA MASK"}, Bind(&R::NodataMask));
      Add(t, {"EXCAVATE LINE", "LINE EXCAVATE"}, Bind(&R::ExcavateLine));
      Add(t,
          {"CROSSING POINT FILE", "CROSSING FILE", "ROAD CROSSING POINT FILE", "ROAD CROSSING POINT SHAPEFILE",
           "ROAD CROSSING FILE", "ROAD CROSSING SHAPEFILE", "ROAD CROSSING POINTS"},
          Bind(&R::RoadCrossingFile));
      // These keywords need a small function of their own instead of Bind, because the handler
      // takes a further argument: the setting to fill, picked from the reader at call time.
      Add(t, {"ROAD CROSSING OUTER RADIUS"},
          [](R& r, const std::string& k, const Args& a) { return r.RoadCrossingRadius(k, a, r.s_.roadCrossingOuterRadius); });
      Add(t, {"ROAD CROSSING INNER RADIUS"},
          [](R& r, const std::string& k, const Args& a) { return r.RoadCrossingRadius(k, a, r.s_.roadCrossingInnerRadius); });
      Add(t, {"ROAD CROSSING DITCH RADIUS"},
          [](R& r, const std::string& k, const Args& a) { return r.RoadCrossingRadius(k, a, r.s_.roadCrossingDitchRadius); });
      Add(t, {"EXCAVATE FILE"}, Bind(&R::ExcavateFile));
      Add(t, {"WATERMASK FILE", "WATERMASK", "WATER MASK"}, Bind(&R::WaterMask));
      Add(t, {"CHANNEL MASK", "CHANNEL MASK GRID", "CHANNEL MASK FILE", "CHANNEL MASK SHAPEFILE"},
          Bind(&R::ChannelMask));
      Add(t, {"SELECTIVE ENFORCEMENT"}, Bind(&R::SelectiveEnforcement));
      Add(t, {"PREFERENTIAL FLOW RASTER"}, Bind(&R::PreferentialFlowRaster));
      Add(t, {"NDVI RASTER"}, Bind(&R::NdviRaster));
      Add(t, {"USE SPECIFIC DRAINAGE AREA", "USE SPECIFIC CONTRIBUTING AREA"}, Bind(&R::UseSpecificArea));
      Add(t, {"NO CHANNELS FLOW ACCUMULATION RASTER"}, Bind(&R::NoChannelsAccumRaster));
      Add(t, {"D8 LENGTH SCALES"}, Bind(&R::D8LengthScales));
      Add(t, {"D8 COEFFICIENTS"}, Bind(&R::D8Coefficients));
      Add(t, {"DECAY"}, Bind(&R::Decay));
      Add(t, {"USE SMOOTHED ASPECT"}, Bind(&R::UseSmoothedAspect));
      Add(t, {"CURVATURE LENGTH SCALE", "PLAN CURVATURE LENGTH SCALE"}, [](R& r, const std::string& k, const Args& a) {
        return r.LengthScale(k, a, r.s_.curvatureLength, "Error reading CURVATURE LENGTH SCALE");
      });
      Add(t, {"GRADIENT LENGTH SCALE"}, [](R& r, const std::string& k, const Args& a) {
        return r.LengthScale(k, a, r.s_.gradientLength, "Error reading GRADIENT LENGTH SCALE");
      });
      AddThresholds(t);
      Add(t, {"INITIATION CRITERIA"}, Bind(&R::InitiationCriteria));
      Add(t, {"INITIATION POINT BUFFER", "INITIATION BUFFER"}, Bind(&R::InitiationPointBuffer));
      Add(t, {"LOCAL RELIEF RASTER", "LOCAL RELIEF FILE"}, Bind(&R::LocalReliefRaster));
      Add(t, {"LOCAL RELIEF THRESHOLD"}, Bind(&R::LocalReliefThreshold));
      Add(t, {"DEV THRESHOLD LOW GRADIENT"}, [](R& r, const std::string& k, const Args& a) {
        // The low and high keywords differ only in the pair of fields they hand over, so the
        // relief and the accumulation limit have to come from the same gradient class.
        return r.DevThreshold(k, a, r.s_.localReliefLow, r.s_.accumLow, "Input file; Error reading DEV THRESHOLD LOW GRADIENT",
                              "Input file; Error reading reliefAccum_low");
      });
      Add(t, {"DEV THRESHOLD HIGH GRADIENT"}, [](R& r, const std::string& k, const Args& a) {
        return r.DevThreshold(k, a, r.s_.localReliefHigh, r.s_.accumHigh,
                              "Input file; Error reading DEV THRESHOLD HIGH GRADIENT",
                              "Input file; Error reading reliefAccum_high");
      });
      Add(t, {"CALIBRATE"}, Bind(&R::Calibrate));
      Add(t, {"CHANNEL INITIATION POINT FILE"}, Bind(&R::InitiationPointFile));
      Add(t, {"NO INITIATION POLYGON FILE", "NO INITIATION RASTER"}, [](R& r, const std::string& k, const Args& a) {
        return r.InitiationAreaFile(k, a, r.s_.noInitFiles, "Input File: Cannot find noinitfile ");
      });
      Add(t, {"INITIATION POLYGON FILE", "INITIATION RASTER"}, [](R& r, const std::string& k, const Args& a) {
        return r.InitiationAreaFile(k, a, r.s_.initFiles, "Input File: Cannot find initfile ");
      });
      Add(t, {"LAKE", "LAKE SHAPEFILE", "LAKE FILE", "LAKE POLYGON SHAPEFILE", "LAKE POLYGON FILE"}, Bind(&R::Lake));
      Add(t, {"COASTLINE FILE"}, Bind(&R::CoastlineFile));
      Add(t, {"CLOSED DEPRESSION DRAIN POINT FILE"}, Bind(&R::DrainPointFile));
      Add(t, {"CORVEX EXCAVATE"}, Bind(&R::CutSize));
      Add(t, {"OUTPUT FLOW ACCUMULATION RASTER"},
          [](R& r, const std::string& k, const Args& a) { return r.OutputRaster(k, a, r.dem_.accumFile); });
      Add(t, {"OUTPUT BCONTOUR RASTER"},
          [](R& r, const std::string& k, const Args& a) { return r.OutputRaster(k, a, r.dem_.bconFile); });
      Add(t, {"OUTPUT GRADIENT RASTER"},
          [](R& r, const std::string& k, const Args& a) { return r.OutputRaster(k, a, r.dem_.gradFile); });
      Add(t, {"OUTPUT PLAN CURVATURE RASTER"},
          [](R& r, const std::string& k, const Args& a) { return r.OutputRaster(k, a, r.dem_.planFile); });
      // Needs no arguments and reads none, so the presence of the keyword is the whole request and
      // a value such as false would not switch it off.
      Add(t, {"OUTPUT INTERMEDIATE WATER MASK RASTERS"}, [](R& r, const std::string&, const Args&) {
        r.s_.outputWaterMaskRasters = true;
        return true;
      });
      return t;
    }();
    return table;
  }

  // Every keyword form the reader knows: a line that begins with one but
  // lacks its colon is refused, not passed over.
  static std::span<const std::string_view> Keywords() {
    static const std::vector<std::string_view> forms = [] {
      std::vector<std::string_view> list;
      // The views point into the keys of the handler table. They remain valid because that table
      // is static and receives no entries after it is built. Deriving the list from the table also
      // means a new keyword is covered by the colon check without further work.
      for (const auto& entry : Handlers()) list.push_back(entry.first);
      return list;
    }();
    return forms;
  }

  // The single-value thresholds of channel initiation.
  static void AddThresholds(std::unordered_map<std::string, Handler>& t) {
    using R = KeywordReader;
    struct Row {
      std::initializer_list<const char*> forms;
      // A pointer to a member names the field without tying it to one settings object; it is
      // applied to the reader's settings when the keyword is met.
      float FlowRunSettingsType::*setting;
      const char* message;
    };
    const Row rows[] = {
        {{"AREA SLOPE THRESHOLD - LOW GRADIENT", "AREA SLOPE THRESHOLD LOW GRADIENT"}, &FlowRunSettingsType::slopeAreaLow,
         "Input file, Error reading AREA SLOPE THRESHOLD for LOW GRADIENT"},
        {{"AREA SLOPE THRESHOLD - HIGH GRADIENT", "AREA SLOPE THRESHOLD HIGH GRADIENT"},
         &FlowRunSettingsType::slopeAreaHigh, "Input file; Error reading AREA SLOPE THRESHOLD for HIGH GRADIENT"},
        {{"SLOPE EXPONENT"}, &FlowRunSettingsType::slopeExponent, "Input file; Error reading SLOPE EXPONENT"},
        {{"LOW GRADIENT UPPER LIMIT"}, &FlowRunSettingsType::lowGradientUpperLimit, "Input file; Error reading LOW GRADIENT UPPER LIMIT"},
        {{"HIGH GRADIENT LOWER LIMIT"}, &FlowRunSettingsType::highGradientLowerLimit,
         "Input file; Error reading HIGH GRADIENT LOWER LIMIT"},
        {{"PLAN CURVATURE THRESHOLD LOW GRADIENT"}, &FlowRunSettingsType::planThresholdLowGradient,
         "Input file; Error reading PLAN CURVATURE THRESHOLD LOW GRADIENT"},
        {{"PLAN CURVATURE THRESHOLD HIGH GRADIENT"}, &FlowRunSettingsType::planThresholdHighGradient,
         "Input file; Error reading PLAN CURVATURE THRESHOLD HIGH GRADIENT"},
        {{"MINIMUM THRESHOLD FLOW LENGTH, HIGH GRADIENT"}, &FlowRunSettingsType::minLengthHigh,
         "Input file; Error reading MINIMUM THRESHOLD FLOW LENGTH"},
    };
    for (const Row& row : rows) {
      // The field and the message are copied into the handler, because the rows are local to this
      // function and are gone when the first keyword is read.
      const auto setting = row.setting;
      const std::string message = row.message;
      Add(t, row.forms, [setting, message](R& r, const std::string& k, const Args& a) {
        return r.Threshold(k, a, r.s_.*setting, message);
      });
    }
    // These two stay out of the rows because they do more than fill one field: the plain form also
    // sets the high-gradient length, and the low-gradient form reports a bad value without raising
    // the flag.
    Add(t, {"MINIMUM THRESHOLD FLOW LENGTH"}, Bind(&R::MinimumFlowLength));
    Add(t, {"MINIMUM THRESHOLD FLOW LENGTH, LOW GRADIENT"}, Bind(&R::MinimumFlowLengthLow));
  }
};

}  // namespace

bool ReadFlowRunKeywords(DEM_type& dem, std::string_view inputFileName, int32_t callerValue,
                         FlowRunValues& values) {
  // Failure is assumed from the start, so each early return leaves the DEM marked without having
  // to set the status itself.
  dem.status = -1;
  // A program that conditions several DEMs runs once per DEM: each run starts
  // from the settings at program start, so nothing one DEM or keyword file
  // set (a length taken from its cell size, its criteria, masks, lists or
  // grids on its geometry) reaches the next. The settings then carry from
  // this run to the flow directions and accumulation of the same DEM. The
  // accumulation's routing shares are not run settings and stay as the last
  // AccumulateFlow call that named them left them.
  ResetFlowRunSettings();
  // This follows the general reset, so that what it sets from the caller's value is not wiped out
  // again.
  ResetFlowRunEntrySettings(callerValue);
  // The reader appends to the lists in here, so entries left from an earlier use would be
  // processed a second time. The file name has to be stored after this line for the same reason:
  // the assignment clears it.
  values = FlowRunValues{};

  const std::string name = TrimRight(inputFileName);
  values.keywordFile = name;
  InputFileType file = NewInputFile(name);
  if (file.status != 0) {
    Report(kFlowRunSource, "NewInputFile failed for " + name);
    return false;
  }
  KeywordReader reader(dem, values);
  const bool finished = reader.ReadAll(file);
  // The file is closed before either outcome is judged, so a stopped reading releases it as well
  // as a completed one.
  file.Close(false);
  if (!finished) return false;
  // A stopped reading has already been reported by its handler and returns above without this
  // closing message. Here the single errors were reported as they occurred, and this line says
  // that together they end the run.
  if (values.errorFlag != 0) {
    Report({.custom1 = "Error with input file"});
    dem.status = -1;
    return false;
  }
  return true;
}

}  // namespace stormreach
