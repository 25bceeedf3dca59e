// Attribute kinds of the channel cross-section and valley floor, of area,
// distance and gradient, and of curvature, flow direction and values carried
// along the network.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "attributes/attribute_instructions.h"
#include "attributes/instruction_reader.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach::attributes_detail {

namespace {

// Leaves length and decimal count at the values the record already has; the longer overload below
// sets those too.
void SetShape(AttributeType& record, const char* name, const char* dataType) {
  record.name = name;
  record.dataType = dataType;
}

void SetShape(AttributeType& record, const char* name, const char* dataType, int32_t length,
              int32_t decCnt) {
  SetShape(record, name, dataType);
  record.length = length;
  record.decCnt = decCnt;
}

// Picks the field by side: "VAL_R" and "VALLEY WIDTH RIGHT" give VALWIDR, "VAL_L" gives VALWIDL,
// and "VAL_WID" matches neither side and gives VALWID. The right side is tested first, so it wins
// if a keyword matches both.
const char* ValleyWidthName(std::string_view keyword) {
  if (Contains(keyword, "RIGHT") || Contains(keyword, "_R")) return "VALWIDR";
  if (Contains(keyword, "LEFT") || Contains(keyword, "_L")) return "VALWIDL";
  return "VALWID";
}

// The option word of an argument: its name, or the whole text of a bare word.
std::string OptionWord(const Argument& argument) {
  return argument.name.empty() ? argument.value : argument.name;
}

// A number with two decimals in six characters (asterisks when it does not
// fit), trimmed: the way a valley width's measuring height is written.
std::string SixWide(float value) {
  char text[64];
  // 5 is written as "  5.00" and trimmed to "5.00", while 1234.5 needs seven characters and
  // becomes asterisks. The buffer is far wider than six, so the full text is there to be measured
  // even for the largest float.
  std::snprintf(text, sizeof text, "%6.2f", static_cast<double>(value));
  const std::string formatted = text;
  return formatted.size() > 6 ? std::string("******") : Trim(formatted);
}

}  // namespace

// Reads the measuring height first, then adds the records the index or constraint depends on, and
// shapes the line's own record last. An unreadable number therefore fails the line before anything
// is inserted.
bool InstructionReader::ReadValleyIndexKind(const std::string& keyword, const std::vector<std::string>& args,
                                            bool& handled) {
  const bool vwi = IsOneOf(keyword, {"VWI", "VALLEY WIDTH INDEX"});
  handled = vwi || SameText(keyword, "VALLEY CONSTRAINT");
  if (!handled) return true;
  // The height used when the line names none: five channel depths. An elevation of zero means that
  // none was given.
  float depths = 5.0f;
  float elevation = 0.0f;
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    if (IsOneOf(argument.name, {"CHANNEL DEPTHS", "CHAN DEPTHS"})) {
      if (!ReadReal(argument.value, depths)) return Fail("Input file, error reading VWI argument for CHANNEL DEPTHS");
    } else if (IsOneOf(argument.name, {"ELEVATION", "ELEV"})) {
      if (!ReadReal(argument.value, elevation)) return Fail("Input file, error reading VWI argument for ELEVATION");
    }
  }
  InsertNamed(kWidth);
  // The height options take effect only in this block, as arguments of the valley width inserted
  // here. A valley width that is already present keeps its own arguments.
  if (!IsPresent(kValleyWidth)) {
    InsertNamed(kDepth);
    if (!vwi) InsertNamed(kGradient);
    AttributeType& valley = InsertPrerequisite("VALWID");
    // A positive elevation wins over channel depths, even when the line gives both. ELEVATION =
    // 2.5 is passed on as "ELEVATION = 2.50", and a line without options as "CHANNEL DEPTHS =
    // 5.00".
    valley.args = {elevation > 0.0f ? "ELEVATION = " + SixWide(elevation)
                                    : "CHANNEL DEPTHS = " + SixWide(depths)};
    // The record went in under its field name; this registers the key that the test above looks
    // for, so a later index or constraint line doesn't add a second valley width.
    present.insert(kValleyWidth);
    if (vwi) needNodes = true;
  }
  AttributeType& record = list.back();
  record.dataType = vwi ? "R4" : "C ";
  record.name = vwi ? "VWI" : "VALLEY CONSTRAINT";
  record.alias = vwi ? "VWI" : "VALLEY_CON";
  if (vwi) {
    record.length = 9;
    record.decCnt = 3;
  } else {
    record.length = 13;
  }
  return true;
}

// Adds a prerequisite at most once, provided that kinds register in present what they put in the
// list. After a call, references into the list must be fetched again.
void InstructionReader::InsertNamed(std::string_view name) {
  if (!IsPresent(std::string(name))) InsertPrerequisite(name);
}

// Collects all options first, then checks that they fit together, and touches the list only when
// they do. The numbers are tested for being readable; of the options, only flags are remembered
// here.
bool InstructionReader::ReadValleyFloorMask(const std::vector<std::string>& args) {
  bool outputField = false, outputFile = false, byReach = true, numDepths = false, elevation = false,
       rasters = false;
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    // Taking the bare text as the option lets MAKE RASTERS stand alone, while OUTPUT FIELD = name
    // is recognised by its name.
    const std::string word = OptionWord(argument);
    float number = 0.0f;
    if (IsOneOf(word, {"NUMDEPTHS", "CHANNEL DEPTHS", "CHAN DEPTHS", "CHANDEPTHS", "NUM DEPTHS"})) {
      if (!ReadReal(argument.value, number)) {
        return Fail("Error reading number of channel depths for valley width");
      }
      numDepths = true;
    } else if (IsOneOf(word, {"ELEVATION", "Elevation"})) {
      if (!ReadReal(argument.value, number)) return Fail("Error reading elevation above channel for valley width");
      elevation = true;
    } else if (IsOneOf(word, {"OUTPUT FIELD", "OUT FIELD"})) {
      outputField = true;
    } else if (IsOneOf(word, {"OUTPUT FILE", "OUTFILE"})) {
      outputFile = true;
    } else if (SameText(word, "OUTPUT")) {
      // OUTPUT needs a value that names the channel or the reach. A bare OUTPUT has no name and
      // ends in the error below. Without any OUTPUT option the width is taken by reach.
      if (IsOneOf(argument.value, {"CHANNEL", "Channel", "BY CHANNEL"}) && !argument.name.empty()) {
        byReach = false;
      } else if (IsOneOf(argument.value, {"REACH", "Reach", "BY REACH", "REACHID", "REACH ID"}) &&
                 !argument.name.empty()) {
        byReach = true;
      } else {
        return Fail("VALLEY FLOOR MASK, OUTPUT by CHANNEL or by REACH?");
      }
    } else if (IsOneOf(word, {"MAKE RASTERS", "DEPTH RASTER", "ELEV RASTER"})) {
      rasters = true;
    }
  }
  // At least one product must be asked for; rasters alone are enough.
  if (!outputField && !outputFile && !rasters) {
    return Fail("Valley floor mask must specify an output data field name and/or output file name");
  }
  if (outputField && !byReach) {
    return Fail("To write valley-mask width to output field, cannot use OUTPUT = CHANNEL ID");
  }
  // A request for rasters also lifts the need for a measuring height, which the other outputs
  // can't do without.
  if (!numDepths && !elevation && !rasters) {
    return Fail("VALLEY FLOOR MASK, need to specify either elevation or number of channel depths");
  }
  InsertNamed(kDepth);
  InsertNamed(kWidth);
  AttributeType& record = list.back();
  SetShape(record, "VALWIDM", "R4");
  needNodes = true;
  // The output flag stands for files and rasters, the node and reach flags for the data field.
  // With only OUTPUT FILE, outFlag becomes true and both field flags false; with only OUTPUT
  // FIELD, outFlag becomes false and the field flags stay as they were.
  record.outFlag = outputFile || rasters;
  if (!outputField) record.outNode = record.outReach = false;
  return true;
}

bool InstructionReader::ReadGeometryKind(const std::string& keyword, const std::vector<std::string>& args,
                                         bool& handled) {
  handled = true;
  // Good only until a branch inserts a prerequisite; the branches that do so ask for list.back()
  // again before shaping the line's record.
  AttributeType& record = list.back();
  if (IsOneOf(keyword, {"WIDTH", "WIDTH_M", "ACW_M", "CHANWIDTH", "CHAN_WIDTH", "CHANNEL WIDTH"})) {
    SetShape(record, kWidth, "R4", 12, 4);
    // Registering the width keeps a later InsertNamed(kWidth), for instance from a valley width or
    // sinuosity line, from adding it again.
    present.insert(kWidth);
  } else if (IsOneOf(keyword, {"DEPTH", "CHANNEL DEPTH"})) {
    SetShape(record, kDepth, "R4", 12, 4);
    record.nodeFlag = true;
    present.insert(kDepth);
  } else if (IsOneOf(keyword, {"VALLEY WIDTH", "VAL_WIDTH", "VALLEY_WIDTH", "VALLEY WIDTH RIGHT",
                               "VALLEY WIDTH LEFT", "VAL_WID", "VAL_L", "VAL_R"})) {
    InsertNamed(kDepth);
    InsertNamed(kWidth);
    SetShape(list.back(), ValleyWidthName(keyword), "R4");
    // Left, right and total widths all register under the same key, so any of them satisfies a
    // later check for a valley width.
    present.insert(kValleyWidth);
  } else if (IsOneOf(keyword, {"VALLEYFLOORMASK", "VALLEY FLOOR MASK"})) {
    return ReadValleyFloorMask(args);
  } else if (IsOneOf(keyword, {"CONTRIBUTING AREA", "DRAINAGE AREA", "AREA_KM2"})) {
    SetShape(record, "AREA_KM2", "R8", 15, 4);
    present.insert(kContributingArea);
  } else if (IsOneOf(keyword, {"ELEVATION", "ELEV"})) {
    SetShape(record, "ELEV_M", "R4");
  } else if (IsOneOf(keyword, {"REACH LENGTH", "LENGTH", "LENGTH_M"})) {
    SetShape(record, "LENGTH_M", "R4");
  } else if (IsOneOf(keyword, {"NUMBER OF CHANNELS", "N_CHAN", "NUM CHAN"})) {
    SetShape(record, "NUM_CHAN", "R8", 12, 9);
  } else if (IsOneOf(keyword, {"ToOutletKm", "DISTANCE TO OUTLET", "DISTANCE TO OCEAN"})) {
    SetShape(record, "ToOutletKm", "R8", 12, 5);
  } else if (IsOneOf(keyword, {"ToMouth_m", "DISTANCE TO MOUTH"})) {
    SetShape(record, "ToMouth_km", "R8", 12, 5);
  } else if (IsOneOf(keyword, {"ToSource_m", "DISTANCE TO SOURCE"})) {
    SetShape(record, "ToSourceKm", "R8", 12, 5);
  } else if (SameText(keyword, "ELEVATION DIFFERENCE")) {
    SetShape(record, "ELEVATION DIFFERENCE", "R4");
  } else if (IsOneOf(keyword, {"SLK_INDEX", "SLK INDEX"})) {
    if (!IsPresent("ELEVATION DIFFERENCE TO SOURCE")) {
      // An elevation difference of its own, measured to the source; its
      // output flag stays as the line had it.
      const bool outFlag = record.outFlag;
      AttributeType& difference = InsertPrerequisite("ELEVATION DIFFERENCE");
      difference.outFlag = outFlag;
      difference.args = {"TO SOURCE", "FROM MIDPOINT"};
      // Takes the name out of present again, so that a later check doesn't mistake this
      // difference, measured to the source, for a plain one.
      present.erase("ELEVATION DIFFERENCE");
    }
    SetShape(list.back(), "SLK_INDEX", "R4");
  } else if (IsOneOf(keyword, {"GRADIENT", "CHANNEL GRADIENT"})) {
    SetShape(record, kGradient, "R4");
    record.decCnt = 5;
    present.insert(kGradient);
    const bool deltaElevation = std::any_of(args.begin(), args.end(), [](const std::string& text) {
      return SameText(Split(text).value, "DELTA ELEVATION");
    });
    // Comes last in the branch because adding a record may invalidate the reference to the
    // gradient's own, which is complete by now.
    if (deltaElevation) SetShape(AppendRecord("DELTA_ELEV", true), "DELTA_ELEV", "R4", 8, 3);
  } else if (IsOneOf(keyword, {"FitElev", "FITELEV", "FIT ELEV", "Fit Elev"})) {
    if (!IsPresent(kGradient)) {
      // The gradient keeps the line's arguments and output flag.
      const std::vector<std::string> lineArgs = record.args;
      const bool outFlag = record.outFlag;
      AttributeType& gradient = InsertPrerequisite(kGradient);
      gradient.decCnt = 5;
      gradient.outFlag = outFlag;
      gradient.args = lineArgs;
    }
    AttributeType& fit = list.back();
    fit.name = "FitElev";
    fit.decCnt = 5;
  } else if (IsOneOf(keyword, {"MAXDOWNGRAD", "MAXIMUM DOWNSTREAM GRADIENT"})) {
    SetShape(record, kMaxDownGradient, "R4");
    record.decCnt = 5;
    present.insert(kMaxDownGradient);
  } else {
    handled = false;
  }
  return true;
}

bool InstructionReader::ReadNetworkKind(const std::string& keyword, const std::vector<std::string>& args,
                                        bool& handled) {
  handled = true;
  AttributeType& record = list.back();
  if (SameText(keyword, "PLAN CURVATURE")) {
    present.insert("PLAN CURVATURE");
    // Curvature is scaled by channel width unless a named argument contains FIXED LENGTH; a line
    // without arguments is therefore width-scaled. The choice is kept in a member because LOCAL
    // ELEVATION lines read later depend on it too.
    widthScaledCurvature = std::none_of(args.begin(), args.end(), [](const std::string& text) {
      return Contains(Split(text).name, "FIXED LENGTH");
    });
    if (widthScaledCurvature) InsertNamed(kWidth);
    SetShape(list.back(), "PLAN_CURV", "R4");
  } else if (SameText(keyword, "PLAN SUM")) {
    // Unlike the channel width, the curvature isn't added on demand: its line must come before the
    // PLAN SUM line, or reading ends with an error.
    if (!IsPresent("PLAN CURVATURE")) {
      Report({.calledFrom = std::string(kReadListSource), .custom1 = "PLAN SUM requires PLAN CURVATURE"});
      return false;
    }
    SetShape(record, "PLAN_SUM", "R4");
  } else if (SameText(keyword, "LOCAL ELEVATION")) {
    // Follows the choice made by the latest PLAN CURVATURE line, so the order of the two lines in
    // the list matters. The depth is needed either way.
    if (widthScaledCurvature) InsertNamed(kWidth);
    InsertNamed(kDepth);
    SetShape(list.back(), "LOCAL_ELEV", "R4");
  } else if (SameText(keyword, "SINUOSITY")) {
    InsertNamed(kWidth);
    SetShape(list.back(), "SINUOSITY", "R4");
  } else if (IsOneOf(keyword, {"FLOW DIRECTION", "FLOW_DIR", "AZIMUTH"})) {
    SetShape(record, "FLOW_DIR", "R4");
    record.alias = "FLOW_DIR";
    record.nodeFlag = true;
  } else if (IsOneOf(keyword, {"DOWNSTREAM SUM", "DOWNSTREAM MEAN", "UPSTREAM SUM", "UPSTREAM MEAN"})) {
    // Sets only the type and the node flags; the name stays as the record has it.
    record.dataType = "R4";
    record.nodeFlag = record.outNode = false;
  } else if (IsOneOf(keyword, {"DOWNSTREAM MAXIMUM", "DOWNSTREAM MAX"})) {
    record.dataType = "R4";
    if (args.empty()) {
      StopWithReport({.code = 1000, .custom1 = "Input file, missing arguments for " + Trim(keyword),
                      .abortAlways = true});
    }
    bool chosen = false;
    for (const std::string& text : args) {
      // Compares the value alone, so a bare BY NODE and a named argument with that value count
      // equally. BY REACH turns the node flags off, while BY NODE leaves them alone and asks the
      // caller for nodes.
      const std::string value = Split(text).value;
      if (IsOneOf(value, {"BY REACH", "BYREACH", "ByReach", "By Reach"})) {
        record.nodeFlag = record.outNode = false;
        chosen = true;
      } else if (IsOneOf(value, {"BY NODE", "BYNODE", "ByNode", "By Node"})) {
        needNodes = true;
        chosen = true;
      }
    }
    // There is no default between node and reach, so a line whose arguments name neither stops the
    // process instead of returning an error.
    if (!chosen) {
      StopWithReport({.code = 1000, .calledFrom = std::string(kReadListSource),
                      .custom1 = "Input file; DOWNSTREAM MAXIMUM - need to specify BY NODE or BY REACH",
                      .abortAlways = true});
    }
  } else {
    handled = false;
  }
  return true;
}

}  // namespace stormreach::attributes_detail
