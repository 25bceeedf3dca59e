// Attribute kinds that place a reach in its landscape: water masks, lakes and
// the distances to them, end-point coordinates, channel class, landscape
// position and local contributing area.
#include <string>
#include <vector>

#include "attributes/attribute_instructions.h"
#include "attributes/instruction_reader.h"
#include "foundation/arguments.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach::attributes_detail {

// Names and types the line's record for water masks, lakes, reach end points, channel class,
// landscape position and local contributing area. ReadPlaceKind picks the kind by keyword and
// leaves landscape position to the method here, which checks the arguments before it touches the
// record. Most kinds just fill list.back(); a lake line can also append distance records, and
// local contributing area turns on needNodes.
bool InstructionReader::ReadLandscapePosition(const std::string& keyword, const std::vector<std::string>& args) {
  if (args.empty()) return MissingArgument(Trim(keyword));
  std::string positionFile;
  double radius = 0.0;
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    if (Contains(argument.name, "FILE") || Contains(argument.name, "GRID")) {
      // A name with "*" is not looked up and does not count as a file, so a line with no other
      // file still needs a RADIUS.
      if (Contains(text, "*")) continue;
      if (!FileArgument(text, positionFile)) return false;
      if (!FltExists(positionFile)) return Fail("Error reading input flt raster for LANDSCAPE POSITION");
    } else if (Contains(argument.name, "RADIUS")) {
      if (!ReadReal(argument.value, radius)) {
        Report({.calledFrom = std::string(kReadListSource), .custom1 = "Error reading RADIUS for LANDSCAPE POSITION"});
        return false;
      }
    }
  }
  // Either a file or a radius is enough. A radius of 0 counts as not given, so RADIUS = 0 without
  // a file is refused.
  if (Trim(positionFile).empty() && radius == 0.0) {
    Report({.calledFrom = std::string(kReadListSource), .custom1 = "Error, missing arguments for LANDSCAPE POSITION"});
    return false;
  }
  AttributeType& record = list.back();
  record.name = "LAND_POS";
  record.dataType = "R4";
  record.length = 8;
  record.decCnt = 5;
  // The alias follows the spelling used on the line: POSITION and LAND_POS give the same record
  // name but different aliases.
  record.alias = Trim(keyword);
  return true;
}

bool InstructionReader::ReadPlaceKind(const std::string& keyword, const std::vector<std::string>& args,
                                      bool& handled) {
  handled = true;
  AttributeType& record = list.back();
  auto endPoint = [&](const char* name) {
    record.name = name;
    record.dataType = "R8";
  };
  if (SameText(keyword, "WATERMASK AREA")) {
    record.name = "WM_AREA";
  } else if (SameText(keyword, "WATERMASK EDGE LENGTH")) {
    record.name = "WM_EDGE";
  } else if (IsOneOf(keyword, {"LAKE", "LAKE MASK", "LAKE ID"})) {
    record.name = kLake;
    // Lets a raster entry with lake reset that is closed later see that the lake record exists, so
    // it does not append another.
    present.insert(kLake);
    for (const std::string& text : args) {
      if (!IsOneOf(Split(text).value, {"GET DISTANCE TO", "GET DISTANCE"})) continue;
      // Appending may move the list's elements, so `record` is not used again once this loop has
      // run.
      for (const char* name : {"ToLakeUp_m", "ToLakeDn_m", "MinToLake", "NumLake_Up", "AreaLakeUp"}) {
        AttributeType& distance = AppendRecord(name, true);
        // A count of lakes, so an integer without decimals; the other records keep the type they
        // were appended with.
        if (SameText(name, "NumLake_Up")) {
          distance.dataType = "I4";
          distance.decCnt = 0;
        }
      }
    }
  } else if (SameText(keyword, "DOWNSTREAM X")) {
    endPoint("DOWN_X");
  } else if (SameText(keyword, "DOWNSTREAM Y")) {
    endPoint("DOWN_Y");
  } else if (SameText(keyword, "UPSTREAM X")) {
    endPoint("UP_X");
  } else if (SameText(keyword, "UPSTREAM Y")) {
    endPoint("UP_Y");
  } else if (IsOneOf(keyword, {"TYPE N", "TYPEN", "CHANNEL CLASS"})) {
    record.name = "ChanType";
    record.dataType = "I4";
    record.length = 2;
  } else if (IsOneOf(keyword, {"POSITION", "LAND_POS", "LANDSCAPE POSITION"})) {
    return ReadLandscapePosition(keyword, args);
  } else if (SameText(keyword, "LOCAL CONTRIBUTING AREA")) {
    record.name = "AREA_ADJ";
    record.nodeFlag = false;
    needNodes = true;
  } else {
    handled = false;
  }
  return true;
}

}  // namespace stormreach::attributes_detail
