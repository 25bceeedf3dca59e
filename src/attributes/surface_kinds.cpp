// Kinds that yield a set of related fields from one line: wood accumulation
// types, elevation drop, the smoothed channel profile and surface metrics.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "attributes/attribute_instructions.h"
#include "attributes/instruction_reader.h"
#include "foundation/arguments.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach::attributes_detail {

namespace {

// The suffix of the wood fields from a constant tree height: the rounded
// height in at most three characters, "_" in front of a shorter one; "VAR"
// for heights that vary.
std::string TreeHeightSuffix(float height) {
  // ReadWoodTypes rejects a given height of zero or less, so from there a 0 means that no constant
  // height was given.
  if (height <= 0.0f) return "VAR";
  const double rounded = std::round(static_cast<double>(height));
  // 7.6 gives "_8", 45 gives "_45" and 120.4 gives "120". 999.5 rounds to 1000, which no longer
  // fits, so it becomes "***"; the test also keeps huge heights out of the int conversion.
  std::string text = rounded >= 999.5 ? std::string("***") : std::to_string(static_cast<int>(rounded));
  if (text.size() < 3) text = "_" + text;
  return text.substr(0, 3);
}

}  // namespace

// Reads all arguments first and checks how they combine after the loop, so their order on the line
// does not matter. A failure returns before the output records are set up, though the width record
// has been requested by then.
bool InstructionReader::ReadWoodTypes(const std::string& keyword, const std::vector<std::string>& args) {
  InsertNamed(kWidth);
  if (args.empty()) return MissingArgument(Trim(keyword));
  std::string suffix;
  float height = 0.0f;
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    const std::string& name = argument.name;
    if (IsOneOf(name, {"TREE HEIGHT", "CONSTANT TREE HEIGHT"})) {
      if (!ReadReal(argument.value, height)) return Fail("Error reading TREE HEIGHT for WOOD ACCUMULATION TYPES");
      if (height <= 0.0f) return Fail("TREE HEIGHT must be > zero for WOOD ACCUMULATION TYPES");
    } else if (SameText(name, "TREE HEIGHT SHAPEFILE")) {
      if (!FileArgument(text, treeHeightShapefile)) return false;
      if (!ShapefileExists(treeHeightShapefile)) {
        Report({.code = 1000, .calledFrom = std::string(kReadListSource),
                .custom1 = "Cannot find TREE HEIGHT SHAPEFILE for WOOD ACCUMULATION TYPES",
                .custom2 = "File: " + Trim(argument.value)});
        return false;
      }
    } else if (IsOneOf(name, {"TREE HEIGHT SHAPEFILE ID FIELD", "SHAPEFILE ID FIELD"})) {
      treeHeightIdField = argument.value;
    } else if (SameText(name, "TREE HEIGHT RASTER")) {
      std::string raster;
      if (!FileArgument(text, raster)) return false;
      if (!FltExists(raster)) {
        Report({.code = 1000, .calledFrom = std::string(kReadListSource),
                .custom1 = "Cannot find TREE HEIGHT RASTER for WOOD ACCUMULATION TYPES",
                .custom2 = "File: " + Trim(argument.value)});
        return false;
      }
    } else if (IsOneOf(name, {"OUTPUT FIELD SUFFIX", "SUFFIX", "suffix"})) {
      suffix = argument.value;
    }
  }
  // A shapefile needs an ID field and excludes a constant height. height is still 0 unless TREE
  // HEIGHT was read, so a value above zero means that one was given.
  if (!Trim(treeHeightShapefile).empty()) {
    if (Trim(treeHeightIdField).empty()) return Fail("Need ID field name for TREE HEIGHT SHAPEFILE");
    if (height > 0.0f) return Fail("Specify either a constant TREE HEIGHT or a TREE HEIGHT SHAPEFILE, not both");
  }
  // A blank suffix counts as none given. A constant height of 45 then yields Margin_45 and
  // Wd_Type_45, while a line without a constant height yields MarginVAR.
  if (Trim(suffix).empty()) suffix = TreeHeightSuffix(height);
  suffix = Trim(suffix);
  const char* names[] = {"Margin", "Partial", "Span", "Single", "Wd_Type"};
  for (const char* name : names) {
    // Margin has to stay first in names: it takes over the line's own record while that is still
    // last in the list, and the other four follow it. Both arms are references, so the record
    // itself is edited, not a copy.
    AttributeType& record = SameText(name, "Margin") ? list.back() : AppendRecord(name, true);
    record.name = name;
    record.alias = name + suffix;
    const bool type = SameText(name, "Wd_Type");
    record.dataType = type ? "C " : "R4";
    record.length = type ? 12 : 8;
    record.decCnt = type ? 0 : 5;
  }
  return true;
}

// Works in two passes, so a bad number in a radius or width option stops the line before a record
// is appended. The line's own record stays in place and the outputs follow it.
bool InstructionReader::ReadSurfaceMetrics(const std::vector<std::string>& args) {
  int32_t position = 0;
  for (const std::string& text : args) {
    // Counted for every argument, known or not, so the stored positions are 1-based places on the
    // line.
    ++position;
    const Argument argument = Split(text);
    const char* message = nullptr;
    if (IsOneOf(argument.name, {"MINIMUM RADIUS", "MIN RADIUS"})) {
      message = "Error reading MINIMUM RADIUS for SURFACE METRICS";
    } else if (IsOneOf(argument.name, {"MAXIMUM RADIUS", "MAX RADIUS"})) {
      message = "Error reading MAXIMUM RADIUS for SURFACE METRICS";
    } else if (IsOneOf(argument.name, {"INNER WIDTHS", "INNER"})) {
      innerPosition = position;
      message = "Error reading INNER WIDTHS for SURFACE METRICS";
    } else if (IsOneOf(argument.name, {"OUTER WIDTHS", "OUTER"})) {
      outerPosition = position;
      message = "Error reading OUTER WIDTHS for SURFACE METRICS";
    }
    double number = 0.0;
    // A set message marks the argument as numeric. The read is only a check; the number itself is
    // dropped here.
    if (message != nullptr && !ReadReal(argument.value, number)) {
      Report({.calledFrom = std::string(kReadListSource), .custom1 = message});
      return false;
    }
  }
  // Every output word appends its own record, in the order of the arguments.
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    const char* name = nullptr;
    int32_t decCnt = 8;
    if (IsOneOf(argument.name, {"INCISION", "INCISION FIELD"})) {
      name = "SURF_INCIS";
      decCnt = 4;
    } else if (IsOneOf(argument.name, {"HORIZONTAL", "HORIZONTAL CURVATURE", "HORIZONTAL FIELD"})) {
      name = "SURF_HORIZ";
    } else if (IsOneOf(argument.name, {"PLAN", "PLAN CURVATURE", "PLAN FIELD"})) {
      name = "SURF_PLAN";
    } else if (IsOneOf(argument.name, {"PROFILE", "PROFILE CURVATURE", "PROFILE FIELD"})) {
      name = "SURF_PROF";
    }
    // The radius and width options, already checked above, are skipped here, as are unknown words.
    if (name == nullptr) continue;
    AttributeType& record = AppendRecord(name, true);
    record.alias = argument.value;
    record.length = 12;
    record.decCnt = decCnt;
  }
  return true;
}

// An unknown keyword also returns true, so a caller must test handled to tell an unclaimed keyword
// from a finished one. False means that a claimed line could not be read.
bool InstructionReader::ReadSurfaceFormKind(const std::string& keyword, const std::vector<std::string>& args,
                                            bool& handled) {
  handled = true;
  if (IsOneOf(keyword, {"WOOD ACCUMULATION TYPE", "WOOD ACCUMULATION TYPES"})) {
    return ReadWoodTypes(keyword, args);
  } else if (SameText(keyword, "ELEVATION DROP")) {
    // NODE SLOPE is inserted only when it is not yet present, so a second request does not add
    // another.
    if (!IsPresent("NODE SLOPE")) {
      InsertPrerequisite("NODE SLOPE");
      needNodes = true;
      list.back().name = keyword;
      list.back().dataType = "R4";
    }
  } else if (SameText(keyword, "SMOOTH PROFILE")) {
    for (const std::string& text : args) {
      const Argument argument = Split(text);
      if (IsOneOf(argument.name, {"OUTPUT FIELD", "OUTPUT", "OUT FIELD"})) {
        list.back().alias = argument.value;
      } else if (IsOneOf(argument.name, {"GRADIENT FIELD", "GRAD FIELD"})) {
        // The user's field name becomes the record name itself here; the curvature outputs of
        // SURFACE METRICS use a fixed name and keep the user's text as the alias.
        AttributeType& gradient = AppendRecord(argument.value, true);
        gradient.length = 12;
        gradient.decCnt = 8;
      }
    }
  } else if (SameText(keyword, "SURFACE METRICS")) {
    return ReadSurfaceMetrics(args);
  } else {
    handled = false;
  }
  return true;
}

}  // namespace stormreach::attributes_detail
