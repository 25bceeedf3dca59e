// The attribute kinds of an ATTRIBUTE LIST block: each gives the record of its
// line a canonical name and field shape, checks the inputs that the later
// computation needs, and adds the attributes it depends on. A keyword that
// names no kind becomes a user-defined field.
#include <string>
#include <vector>

#include "attributes/attribute_instructions.h"
#include "attributes/instruction_reader.h"
#include "foundation/arguments.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach::attributes_detail {

namespace {

// Sets name, type and decimal count together but leaves the record's length as it was, so kinds
// with a fixed width set the length themselves after this call.
void SetShape(AttributeType& record, const char* name, const char* dataType, int32_t decCnt) {
  record.name = name;
  record.dataType = dataType;
  record.decCnt = decCnt;
}

// outNode of a REACH ID line: only named arguments decide.
void ReadReachIdOptions(AttributeType& record, const std::vector<std::string>& args) {
  // A line without arguments gives up node output, whereas a line whose arguments don't mention it
  // keeps the outNode the record came with. When several arguments mention it, the last one
  // decides.
  if (args.empty()) {
    record.outNode = false;
    return;
  }
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    // A bare word has an empty name, so OUTNODE on its own is passed over. OUTPUT = BY NODE has a
    // name and is caught by the second test below, through its value.
    if (argument.name.empty()) continue;
    if (Contains(argument.name, "OUTNODE")) {
      record.outNode = IsTrue(argument.value);
    } else if (Contains(argument.value, "OUTNODE") || Contains(argument.value, "BY NODE")) {
      record.outNode = true;
    }
  }
}

// Pads the value with two blanks and compares only its first two characters. "m" becomes "m " and
// passes, "mm" passes, and "inches" is cut to "in" and passes, but "meters" is cut to "me" and is
// refused. An empty value becomes two blanks and is refused as well.
bool KnownPrecipUnit(std::string_view value) {
  const std::string unit = (std::string(value) + "  ").substr(0, 2);
  return unit == "mm" || unit == "MM" || unit == "m " || unit == "M " || unit == "in" ||
         unit == "i ";
}

}  // namespace

// Stores only the file name, in precipFile; the factor must read as a number and the unit must be
// a known one, but neither is kept by this method. The first bad argument ends the reading.
bool InstructionReader::ReadPrecipitation(const std::vector<std::string>& args) {
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    if (IsOneOf(argument.name, {"FILE", "File"})) {
      if (!FileArgument(text, precipFile)) return false;
      if (!FltExists(precipFile)) return Fail("Cannot find precipitation file " + Trim(precipFile));
    } else if (IsOneOf(argument.name, {"FACTOR", "PRECIP FACTOR"})) {
      float factor = 0.0f;
      if (!ReadReal(argument.value, factor)) return Fail("Unable to read precip factor");
    } else if (IsOneOf(argument.name, {"UNIT", "UNITS", "Units", "units"})) {
      if (!KnownPrecipUnit(argument.value)) return Fail("Unknown precip units");
    }
  }
  // precipFile is a member that isn't cleared here, so a name it already holds satisfies this test
  // even when the line gives no FILE.
  if (Trim(precipFile).empty()) return Fail("Unable to read precipitation file name");
  return true;
}

// Keeps two answers apart: handled tells whether the keyword belongs to this group, the result
// whether the reading went without error. An unknown keyword returns true with handled false and
// leaves the record untouched for the next kind.
bool InstructionReader::ReadIdentifierKind(const std::string& keyword,
                                           const std::vector<std::string>& args, bool& handled) {
  handled = true;
  AttributeType& record = list.back();
  if (IsOneOf(keyword, {"ID", "REACH ID", "REACHID"})) {
    SetShape(record, "REACH_ID", "I4", 0);
    ReadReachIdOptions(record, args);
    needNodes = true;
  } else if (SameText(keyword, "NODE ID")) {
    SetShape(record, "NODE ID", "I4", 0);
    record.outNode = true;
    record.outReach = false;
  } else if (IsOneOf(keyword, {"CHANNEL ID", "CHANNELID"})) {
    SetShape(record, "CHANNEL_ID", "I4", 0);
    needNodes = true;
  } else if (IsOneOf(keyword, {"DOWNID", "DOWN ID", "DOWN REACH ID"})) {
    SetShape(record, "DOWNID", "I8", 0);
    record.length = 12;
    record.nodeFlag = record.outNode = false;
  } else if (SameText(keyword, "REACHCODE")) {
    SetShape(record, "REACHCODE", "C ", 0);
    record.length = 14;
    record.nodeFlag = true;
    // FILE is optional, and without it nothing is checked. A name that is given must lead to an
    // existing shapefile, or the line fails.
    for (const std::string& text : args) {
      const Argument argument = Split(text);
      if (!SameText(argument.name, "FILE")) continue;
      std::string name;
      if (!FileArgument(text, name)) return false;
      if (!ShapefileExists(name)) {
        Report({.calledFrom = std::string(kReadListSource),
                .custom1 = "Cannot find reachCode file " + Trim(name)});
        return false;
      }
    }
  } else if (IsOneOf(keyword, {"STREAM ORDER", "ORDER", "CHANNEL ORDER", "STRAHLER ORDER"})) {
    SetShape(record, "STRM_ORDER", "I4", 0);
    record.nodeFlag = true;
  } else if (IsOneOf(keyword, {"MEAN ANNUAL PRECIPITATION", "MEAN ANNUAL PREC", "MEAN ANNUAL PRECIP",
                               "MEANPREC", "MEANPREC_M"})) {
    record.name = kMeanAnnualPrecip;
    record.dataType = "R4";
    if (!ReadPrecipitation(args)) return false;
  } else if (IsOneOf(keyword, {"MEANFLOWCMS", "MEAN ANNUAL FLOW"})) {
    if (!IsPresent(kMeanAnnualPrecip)) {
      WriteMessage("MEAN ANNUAL PRECIP needed for MEAN ANNUAL FLOW, added to attribute list");
      InsertPrerequisite(kMeanAnnualPrecip);
    }
    // Fetched only after the possible insertion, which leaves the line's own record last in the
    // list. The reference taken at the top may no longer refer to that record once the list has
    // grown.
    AttributeType& flow = list.back();
    flow.name = kMeanAnnualFlow;
    flow.dataType = "R4";
    flow.length = 12;
    flow.decCnt = 4;
    present.insert(kMeanAnnualFlow);
  } else {
    handled = false;
  }
  return true;
}

// Fills the record from the options it recognises and ignores other option names without a
// message. Only a length or decimal count that doesn't read as an integer fails the line.
bool InstructionReader::ReadUserDefined(const std::string& keyword,
                                        const std::vector<std::string>& args) {
  AttributeType& record = list.back();
  record.name = keyword;
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    const std::string& name = argument.name;
    const std::string& value = argument.value;
    if (IsOneOf(name, {"TYPE", "Type", "type"})) {
      // Brings the type to exactly two characters, the width the built-in kinds use: "C" becomes
      // "C ", "R4" stays, and "c" is padded to "c " and then raised to "C ".
      std::string type = (Trim(value) + "  ").substr(0, 2);
      if (type == "c ") type = "C ";
      record.dataType = type;
    } else if (IsOneOf(name, {"LENGTH", "LEN", "Length", "Len", "len"})) {
      if (!ReadInteger(value, record.length)) return Fail("Error reading field length for " + Trim(keyword));
    } else if (IsOneOf(name, {"DECCNT", "DecCnt", "deccnt"})) {
      if (!ReadInteger(value, record.decCnt)) return Fail("Error reading field deccnt for " + Trim(keyword));
    } else if (IsOneOf(name, {"NODEFLAG", "NodeFlag", "nodeflag"})) {
      record.nodeFlag = IsTrue(value);
    } else if (IsOneOf(name, {"OUTFLAG", "OutFlag", "outflag", "OUT FLAG"})) {
      record.outFlag = IsTrue(value);
    } else if (IsOneOf(name, {"CALCFLAG", "CalcFlag", "calcflag"})) {
      record.calcFlag = IsTrue(value);
    } else if (IsOneOf(name, {"OUTREACH", "Outreach", "outreach"})) {
      record.outReach = IsTrue(value);
    } else if (IsOneOf(name, {"OUTNODE", "OutNode", "outnode"})) {
      record.outNode = IsTrue(value);
    } else if (SameText(name, "OUTPUT FIELD")) {
      record.alias = value;
    }
  }
  return true;
}

// The readers are tried in turn on the same last record, so one that declines a keyword must leave
// the list and that record as it found them.
bool InstructionReader::ReadAttributeKind(const std::string& keyword,
                                          const std::vector<std::string>& args) {
  // The kinds in their order; the first that knows the keyword handles it.
  using KindReader = bool (InstructionReader::*)(const std::string&, const std::vector<std::string>&, bool&);
  for (KindReader kind : {&InstructionReader::ReadIdentifierKind, &InstructionReader::ReadGeometryKind,
                          &InstructionReader::ReadNetworkKind, &InstructionReader::ReadIndexCurveKind,
                          &InstructionReader::ReadRoadKind, &InstructionReader::ReadPlaceKind,
                          &InstructionReader::ReadValleyIndexKind, &InstructionReader::ReadSurfaceFormKind,
                          &InstructionReader::ReadSightKind, &InstructionReader::ReadModelKind,
                          &InstructionReader::ReadBreakKind}) {
    bool handled = false;
    // The error test has to come first, because a reader such as ReadIdentifierKind sets handled
    // before it can fail. In the other order a failed line would be returned as a success.
    if (!(this->*kind)(keyword, args, handled)) return false;
    if (handled) return true;
  }
  return ReadUserDefined(keyword, args);
}

}  // namespace stormreach::attributes_detail
