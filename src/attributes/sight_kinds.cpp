// Line-of-sight landform classes and incision measures: several fields from
// one line.
#include <array>
#include <string>
#include <vector>

#include "attributes/attribute_instructions.h"
#include "attributes/instruction_reader.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach::attributes_detail {

// Turns one line into five records: the line's own record, last in the list on entry, becomes the
// geomorphon, and four angle fields are appended after it. The numbers are parsed only to reject
// bad text; what is kept is each argument as written. An unreadable number returns false before a
// record is touched.
bool InstructionReader::ReadLineOfSight(const std::vector<std::string>& args) {
  // The option texts of this line only; an option the line lacks is stored
  // blank rather than taken from an earlier line.
  std::array<std::string, 4> options;  // INNER, OUTER, MIN DIF, SUFFIX
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Argument argument = Split(args[i]);
    // Positions count from 1 over the arguments as written, so INNER as the second argument gives
    // innerPosition 2. They do not index the options array.
    const int32_t position = static_cast<int32_t>(i) + 1;
    double number = 0.0;
    if (IsOneOf(argument.name, {"INNER", "INNER WIDTHS", "INNER CHAN WIDTHS"})) {
      innerPosition = position;
      options[0] = args[i];
      if (!ReadReal(argument.value, number)) return Fail("Error reading INNER WIDTHS for LINE OF SIGHT");
    } else if (IsOneOf(argument.name, {"OUTER", "OUTER WIDTHS", "OUTER CHAN WIDTHS"})) {
      outerPosition = position;
      options[1] = args[i];
      if (!ReadReal(argument.value, number)) return Fail("Error reading OUTER WIDTHS for LINE OF SIGHT");
    } else if (IsOneOf(argument.name, {"MIN DIF", "FLATNESS THRESHOLD"})) {
      options[2] = args[i];
      if (!ReadReal(argument.value, number)) return Fail("Error reading MIN DIF for LINE OF SIGHT");
    } else if (SameText(argument.name, "SUFFIX")) {
      lineOfSightSuffix = argument.value;
      options[3] = args[i];
    }
  }
  const std::string suffix = Trim(lineOfSightSuffix);
  // This reference is finished with before the loop below appends, since growing the list could
  // leave it dangling.
  AttributeType& record = list.back();
  record.name = "Geomorphon";
  record.alias = "Geomor_" + suffix;
  record.length = 2;
  record.decCnt = 0;
  record.args.assign(options.begin(), options.end());
  const std::pair<const char*, const char*> angles[] = {
      {"ZenithLeft", "ZL_"}, {"ZenithRight", "ZR_"}, {"NadirLeft", "NL_"}, {"NadirRight", "NR_"}};
  for (const auto& [name, prefix] : angles) {
    AttributeType& angle = AppendRecord(name, true);
    // With the suffix "A" the five aliases are Geomor_A, ZL_A, ZR_A, NL_A and NR_A.
    angle.alias = prefix + suffix;
    angle.length = 12;
    angle.decCnt = 8;
  }
  return true;
}

// Replaces the line's record with one record per recognised measure, in argument order. A line
// that names no measure ends up with no record.
void InstructionReader::ReadIncision(const std::vector<std::string>& args) {
  // The sign options get a pass of their own, so they also apply to fields named before them on
  // the line.
  bool allPositive = false;
  bool noNegatives = false;
  for (const std::string& text : args) {
    const std::string value = Split(text).value;
    if (Contains(value, "ALL POSITIVE")) {
      allPositive = true;
    } else if (Contains(value, "NO NEGATIVES")) {
      noNegatives = true;
    }
  }
  // The line's own record gives way to the measures; the first of them keeps
  // the line's arguments.
  std::vector<std::string> lineArgs = std::move(list.back().args);
  list.pop_back();
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    if (argument.name.empty()) continue;
    const char* name = nullptr;
    bool signed_ = false;
    if (IsOneOf(argument.name, {"INCISION FIELD", "INCISION"})) {
      name = "INCISION";
      signed_ = true;
    } else if (IsOneOf(argument.name, {"ELEV DIF FIELD", "DIF FIELD", "DIF"})) {
      name = "ElevDif";
      signed_ = true;
    } else if (IsOneOf(argument.name, {"ELEV DEV FIELD", "DEV FIELD", "DEV"})) {
      name = "ElevDev";
    } else if (IsOneOf(argument.name, {"PLAN CURVATURE FIELD", "PLAN FIELD", "PLAN"})) {
      name = "PlanCurv";
    } else if (IsOneOf(argument.name, {"MISMATCH FIELD", "MISMATCH"})) {
      name = "MisMatch";
    }
    if (name == nullptr) continue;
    AttributeType& record = AppendRecord(name, true);
    record.alias = argument.value;
    record.args = std::move(lineArgs);
    // A moved-from vector has no promised content; clearing it ensures that later measures get no
    // arguments.
    lineArgs.clear();
    // Only INCISION and ElevDif take a sign option, and ALL POSITIVE wins when both are given.
    if (signed_ && allPositive) {
      record.positiveOnly = true;
    } else if (signed_ && noNegatives) {
      record.noNegatives = true;
    }
  }
}

// The return value tells whether reading went well, handled whether the keyword belongs here. An
// unknown keyword returns true with handled false, so the caller has to look at both.
bool InstructionReader::ReadSightKind(const std::string& keyword, const std::vector<std::string>& args,
                                      bool& handled) {
  handled = true;
  if (SameText(keyword, "LINE OF SIGHT")) return ReadLineOfSight(args);
  if (IsOneOf(keyword, {"INCISION", "CHANNEL INCISION"})) {
    ReadIncision(args);
    return true;
  }
  handled = false;
  return true;
}

}  // namespace stormreach::attributes_detail
