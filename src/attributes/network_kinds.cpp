// The index-curve attribute (IP) and the road, channel-network and junction
// kinds.
#include <algorithm>
#include <string>
#include <vector>

#include "attributes/attribute_instructions.h"
#include "attributes/instruction_reader.h"
#include "foundation/arguments.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach::attributes_detail {

namespace {

// Turns IP, road, channel-network and junction lines into working records, with the records they
// depend on placed ahead of them. An IP line runs ReadIndexCurveKind, which learns the curve names
// from the index file, inserts what those curves need and then fills its own record. ReadRoadKind
// covers the other keywords and leaves ROAD DENSITY to ReadRoadDensity, which can make several
// records from one line. The methods share the list, the presence flags and needNodes; the flags
// are checked before a prerequisite is inserted, so that one already there is not added again.
bool FirstInteger(const std::vector<std::string>& args, int32_t& value) {
  // The number may stand alone or after "name =", since Split leaves a bare word in the value.
  // Zero passes; a missing argument, a negative number or text that is no number fails.
  return !args.empty() && ReadInteger(Split(args.front()).value, value) && value >= 0;
}

}  // namespace

// Learns the curve names of an index-curve file: an INDEX CURVES line with the
// number of curves, then per curve a line named by its attribute with the
// number of break lines that follow it.
bool InstructionReader::ReadCurveNames(const std::string& fileName) {
  InputFileType curves = NewInputFile(fileName);
  if (curves.status != 0) {
    Report({.fileName = fileName, .custom1 = "Error opening IP index curve file "});
    return false;
  }
  std::string keyword;
  std::vector<std::string> args;
  curves.GetKeywordArgs(&keyword, &args);
  if (curves.status != 0 || !SameText(keyword, "INDEX CURVES")) {
    Report({.code = 1000, .calledFrom = std::string(kReadListSource),
            .custom1 = "Error reading IP index curve file " + fileName, .custom2 = "  Keyword = " + keyword});
    return false;
  }
  int32_t count = 0;
  if (!FirstInteger(args, count)) return Fail("IP index file, error reading number of curves");
  for (int32_t k = 0; k < count; ++k) {
    curves.GetKeywordArgs(&keyword, &args);
    int32_t breaks = 0;
    if (curves.status != 0 || !FirstInteger(args, breaks)) {
      return Fail("IP index file, error reading number of breaks");
    }
    // curveNames belongs to the reader and outlives this call, so a second index file may repeat a
    // curve. Such a repeat is not added again.
    const bool known = std::any_of(curveNames.begin(), curveNames.end(),
                                   [&](const std::string& name) { return SameText(name, keyword); });
    if (!known) curveNames.push_back(keyword);
    // The break lines are read past just to reach the next curve's line; a file that ends among
    // them is refused. Two curves with 3 and 4 breaks take 1 + (1 + 3) + (1 + 4) = 10 lines in
    // all.
    for (int32_t b = 0; b < breaks; ++b) {
      curves.GetKeywordArgs();
      if (curves.status != 0) return Fail("IP index file, error reading number of breaks");
    }
  }
  curves.CloseInput();
  return true;
}

// Goes through the names gathered so far, those of earlier IP lines included. A curve name outside
// these branches adds no prerequisite.
void InstructionReader::InsertCurvePrerequisites() {
  for (const std::string& curve : curveNames) {
    if (IsOneOf(curve, {"WIDTH", "WIDTH_M", "ACW_M", "ACW", "CHANNEL WIDTH"})) {
      InsertNamed(kWidth);
    } else if (SameText(curve, "VWI")) {
      InsertNamed(kWidth);
      if (!IsPresent(kValleyWidth)) {
        // Depth and gradient go in before VALWID because prerequisites stand in the order
        // inserted. With nothing present yet, a VWI curve gives WIDTH, DEPTH, GRADIENT, VALWID and
        // then the IP record.
        InsertNamed(kDepth);
        InsertNamed(kGradient);
        AttributeType& valley = InsertPrerequisite("VALWID");
        valley.args = {"CHANNEL DEPTHS = 5"};
        // The record is named VALWID but presence is remembered as VALLEY WIDTH, so the flag is
        // set by hand; otherwise the test above would not find it next time.
        present.insert(kValleyWidth);
      }
    } else if (SameText(curve, "GRADIENT")) {
      if (!IsPresent(kGradient)) {
        // Inserted directly rather than through InsertNamed, which returns nothing, because the
        // new record's length and decimals are set here.
        AttributeType& gradient = InsertPrerequisite(kGradient);
        gradient.length = 15;
        gradient.decCnt = 5;
      }
      InsertNamed(kMaxDownGradient);
    } else if (SameText(curve, "MEANANNCMS")) {
      InsertNamed(kMeanAnnualFlow);
    }
  }
}

// The order of steps matters: the index file must be known before its curves can be read, the
// curves before their prerequisites can be inserted, and the line's own record is filled last.
bool InstructionReader::ReadIndexCurveKind(const std::string& keyword, const std::vector<std::string>& args,
                                           bool& handled) {
  handled = SameText(keyword, "IP");
  if (!handled) return true;
  std::string curveFile;
  bool found = false;
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    if (IsOneOf(argument.name, {"INDEX FILE", "INDEX CURVE FILE"})) {
      // A name that fills the whole argument length may have lost its end. FileArgument makes the
      // same check but drops the extension, and this file is opened under its full name.
      if (TrimRight(text).size() >= kKeywordArgLength) {
        return Fail("File name too long, refused: " + text);
      }
      curveFile = argument.value;
      if (!FileExists(curveFile)) return Fail("IP index curve not found: " + Trim(curveFile));
      found = true;
    } else if (SameText(argument.name, "SUFFIX")) {
      // Kept in the reader, so an IP line without a SUFFIX takes over the one from an earlier
      // line.
      ipSuffix = argument.value;
    }
  }
  if (!found) return Fail("IP Index file not specified");
  if (!ReadCurveNames(curveFile)) return false;
  InsertCurvePrerequisites();
  // Fetched after the prerequisites are in: each insertion moves the line's record one slot on,
  // and an earlier reference could point to another record or to freed memory.
  AttributeType& record = list.back();
  record.name = "IP";
  // A suffix of "_a" gives the alias "IP_a"; with none it is plain "IP".
  record.alias = "IP" + Trim(ipSuffix);
  record.dataType = "R4";
  record.length = 7;
  record.decCnt = 4;
  return true;
}

// ------------------------------------------------------------------- roads

namespace {

// One row per density output: the argument words that select it, the name its record gets, and
// whether contributing area has to be worked out first.
struct RoadOutput {
  std::initializer_list<std::string_view> words;
  const char* name;
  bool needsArea;
  // Looked at just when the area record is actually inserted; with area already present, needNodes
  // is left as it was.
  bool areaNeedsNodes;
};

// The table is static, so the returned pointer stays valid after the call. Null means the word
// selects no output.
const RoadOutput* FindRoadOutput(std::string_view word) {
  static const RoadOutput outputs[] = {
      {{"UPSTREAM", "CONTRIBUTNG AREA"}, "UpRoadDen", true, false},
      {{"DOWNSTREAM"}, "DwnRoadDen", false, false},
      {{"RIGHT SIDE", "RIGHT"}, "RtRoadDen", false, false},
      {{"LEFT SIDE", "LEFT"}, "LftRoadDen", false, false},
      {{"LOCAL", "BOTH SIDES"}, "LocRoadDen", true, true},
  };
  for (const RoadOutput& output : outputs) {
    if (IsOneOf(word, output.words)) return &output;
  }
  return nullptr;
}

}  // namespace

bool InstructionReader::ReadRoadDensity(const std::string& keyword, const std::vector<std::string>& args) {
  if (args.empty()) return MissingArgument(Trim(keyword));
  // Settled in a pass of its own, because BY REACH may stand after the outputs it governs.
  bool byReach = true;
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    if (argument.name.empty()) {
      byReach = true;
    } else if (IsOneOf(argument.name, {"BY REACH", "BYREACH", "ByReach", "By Reach"})) {
      byReach = IsTrue(argument.value);
    }
  }
  bool firstOutput = true;
  for (const std::string& text : args) {
    Argument argument = Split(text);
    // A bare word becomes a name with an empty value, so "RIGHT" and "RIGHT = <true value>" take
    // the same path below.
    if (argument.name.empty()) {
      argument.name = argument.value;
      argument.value.clear();
    }
    if (IsOneOf(argument.name, {"ROADX SHAPEFILE", "ROAD SEGMENT SHAPEFILE", "SEGMENT SHAPEFILE"})) {
      if (!FileArgument(text, roadShapefile)) return false;
      if (!ShapefileExists(roadShapefile)) {
        Report({.calledFrom = std::string(kReadListSource),
                .custom1 = "Cannot find road shapefile " + Trim(roadShapefile)});
        return false;
      }
      continue;
    }
    const RoadOutput* output = FindRoadOutput(argument.name);
    if (output == nullptr || !(Trim(argument.value).empty() || IsTrue(argument.value))) continue;
    // The first output takes over the line's own record; further ones get a new record with the
    // same arguments. RIGHT, LEFT gives RtRoadDen in the line's record and LftRoadDen in a second.
    if (!firstOutput) NewRecord().args = args;
    firstOutput = false;
    // Done after NewRecord so that the area record lands just ahead of the output that needs it.
    // RIGHT, UPSTREAM gives RtRoadDen, AREA_KM2, UpRoadDen.
    if (output->needsArea && !IsPresent(kContributingArea)) {
      InsertPrerequisite("AREA_KM2");
      present.insert(kContributingArea);
      if (output->areaNeedsNodes) needNodes = true;
    }
    AttributeType& record = list.back();
    record.name = output->name;
    if (byReach) {
      record.nodeFlag = record.outNode = false;
      record.outReach = true;
    }
  }
  // A shapefile named by an earlier ROAD DENSITY line still counts. Failing that, the default name
  // built from the settings is tried before the line is refused.
  if (!Trim(roadShapefile).empty()) return true;
  const AttributeReaderSettings& settings = AttributeReaderState();
  if (!Trim(settings.dataPath).empty() && !Trim(settings.demID).empty()) {
    // No separator is added, so the data path must bring its own: "d/" and "x" give "d/roadX_x".
    const std::string name = Trim(settings.dataPath) + "roadX_" + Trim(settings.demID);
    if (ShapefileExists(name)) {
      roadShapefile = name;
      return true;
    }
  }
  return Fail("ROADX SHAPEFILE not specified");
}

bool InstructionReader::ReadRoadKind(const std::string& keyword, const std::vector<std::string>& args,
                                     bool& handled) {
  handled = true;
  AttributeType& record = list.back();
  if (SameText(keyword, "ROAD DENSITY")) {
    return ReadRoadDensity(keyword, args);
  } else if (SameText(keyword, "CUMULATIVE UPSTREAM CHANNEL LENGTH")) {
    record.name = "UPCHANLEN";
    needNodes = true;
  } else if (SameText(keyword, "CHANNEL DENSITY")) {
    // Presence is kept under the long keyword while the record is named UPCHANLEN, so the flag is
    // set separately below.
    if (!IsPresent("CUMULATIVE UPSTREAM CHANNEL LENGTH")) {
      InsertPrerequisite("UPCHANLEN");
      present.insert("CUMULATIVE UPSTREAM CHANNEL LENGTH");
      needNodes = true;
    }
    // `record` was taken before the insertion above and may no longer refer to the line's record.
    list.back().name = "CHAN_DEN";
  } else if (IsOneOf(keyword, {"CONFLUENCE DENSITY", "JUNCTION DENSITY"})) {
    record.name = "CONF_DEN";
  } else if (IsOneOf(keyword, {"BARRIER POINT SHAPEFILE", "BARRIERS", "BARRIER"})) {
    record.name = "BARRIER";
    record.dataType = "I4";
    record.decCnt = 0;
  } else if (IsOneOf(keyword, {"TRIBUTARY EFFECTS", "JUNCTION EFFECTS", "JUNCTION PROBABILITY",
                               "JUNCTION EFFECTS PROBABILITY"})) {
    if (!IsPresent(kContributingArea)) {
      InsertPrerequisite("AREA_KM2");
      present.insert(kContributingArea);
      needNodes = true;
    }
    AttributeType& junction = list.back();
    junction.name = "JunctEff";
    junction.dataType = "R4";
    junction.length = 8;
    junction.decCnt = 5;
    // Defaults for a line that leaves one or both out. The two values are checked here but not
    // stored in the record.
    int32_t constrained = 6;
    int32_t unconstrained = 8;
    for (const std::string& text : args) {
      const Argument argument = Split(text);
      if (IsOneOf(argument.name, {"CONSTRAINED", "CONSTRAINED VWI", "VWI CONSTRAINED"})) {
        if (!ReadInteger(argument.value, constrained)) return Fail("Error reading VWI value for CONSTRAINED channels");
      } else if (IsOneOf(argument.name, {"UNCONSTRAINED", "UNCONSTRAINED VWI", "VWI UNCONSTRAINED"})) {
        if (!ReadInteger(argument.value, unconstrained)) {
          return Fail("Error reading VWI value for UNCONSTRAINED channels");
        }
      }
    }
    // Compared after the loop because the options may come in either order. Equal values pass;
    // UNCONSTRAINED = 5 alone fails against the default of 6.
    if (unconstrained < constrained) return Fail("VWI for unconstrained must be >= that for constrained");
  } else {
    handled = false;
  }
  return true;
}

}  // namespace stormreach::attributes_detail
