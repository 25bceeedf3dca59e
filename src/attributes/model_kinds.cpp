// Width-probability models and raster overlays; gradient breaks, barriers
// and fish-model measures.
#include <string>
#include <vector>

#include "attributes/attribute_instructions.h"
#include "attributes/instruction_reader.h"
#include "foundation/arguments.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach::attributes_detail {

// Reads the width-probability, overlay, gradient-break, barrier, fish-model and look-ahead lines
// into the working list. ReadModelKind and ReadBreakKind test the keyword and return true with
// handled false when it is none of theirs. WIDTH PROBABILITY goes on to ReadWidthProbability,
// which reads further lines from the file up to PROB and passes its TERM lines to the method here.
// Options that go through list.back() reach the newest record once one has been appended, so the
// order of options and lines decides which record they fill.
bool InstructionReader::ReadWidthProbabilityTerm(const std::vector<std::string>& args) {
  EquationTermType& term = list.back().equation.terms.emplace_back();
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    if (IsOneOf(argument.name, {"FIELD", "ATTRIBUTE"})) {
      // A FIELD opens a new factor, and the COEF and EXPONENT after it belong to that factor.
      // FIELD = A, COEF = 2, FIELD = B, EXPONENT = 3 gives two factors: A with coefficient 2 and B
      // with exponent 3.
      term.fields.emplace_back().name = argument.value;
      continue;
    }
    const bool coef = IsOneOf(argument.name, {"COEF", "COEFFICIENT"});
    const bool exponent = SameText(argument.name, "EXPONENT");
    if (!coef && !exponent) continue;
    // fields.back() below is undefined on an empty vector, so an option ahead of the first FIELD
    // is refused.
    if (term.fields.empty()) {
      return Fail("TERM option " + argument.name + " comes before any FIELD of the term for " +
                  Trim(list.back().name));
    }
    EquationFieldType& factor = term.fields.back();
    if (coef && !ReadReal(argument.value, factor.coef)) return Fail("Error reading COEF value for " + Trim(factor.name));
    if (exponent && !ReadReal(argument.value, factor.exponent)) {
      return Fail("Error reading EXPONENT value for " + Trim(factor.name));
    }
  }
  return true;
}

bool InstructionReader::ReadWidthProbability(const std::vector<std::string>& args) {
  list.back().name = "EXPECTED WIDTH";
  // Starts negative so that the check after the loop can tell that no MAX AREA was read. The
  // number serves that check and is not stored here.
  float maxArea = -9999.0f;
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    if (SameText(argument.name, "CLASS FIELD")) {
      AttributeType& record = AppendRecord("CLASS PROBABILITY", true);
      record.alias = argument.value;
      record.args = args;
    } else if (SameText(argument.name, "MAX AREA")) {
      if (!ReadReal(argument.value, maxArea)) Report({.custom1 = "Error reading MAX AREA for WIDTH PROBABILITY"});
    }
  }
  std::string keyword;
  std::vector<std::string> line;
  // PROB is the one way out of this block without an error; running out of lines before it fails.
  while (true) {
    file.GetKeyword(&keyword, &line);
    if (file.status != 0) return Fail("Error reading EQUATION inputs");
    // A 0 seen later must then have come from a new read, not from this one.
    file.status = -1;
    if (IsOneOf(keyword, {"TERM", "LEVEL", "FINAL", "PROB"})) {  // field names and class aliases
      if (const auto refusal = CutNameRefusal(file, keyword, "EQUATION")) return Fail(*refusal);
    }
    // INTERCEPT and TERM lines fill the record at the end of the list, so those after a LEVEL or
    // FINAL line belong to the record which that line appended.
    if (IsOneOf(keyword, {"INTERCEPT", "CONSTANT"})) {
      if (line.empty() || !ReadReal(Split(line.front()).value, list.back().equation.intercept)) {
        return Fail("Error reading INTERCEPT for " + Trim(list.back().name));
      }
    } else if (SameText(keyword, "TERM")) {
      if (!ReadWidthProbabilityTerm(line)) return false;
    } else if (IsOneOf(keyword, {"LEVEL", "FINAL", "PROB"})) {
      // LEVEL names its class by its second argument, FINAL and PROB by their first.
      const std::size_t used = SameText(keyword, "LEVEL") ? 2 : 1;
      // Guards both line[used - 1] and the range copied below.
      if (line.size() < used) return MissingArgument(keyword);
      AttributeType& record =
          AppendRecord(SameText(keyword, "PROB") ? "CLASS PROBABILITY" : "WIDTH PROBABILITY", true);
      // The record keeps the arguments up to the one that names its class. LEVEL with a, b, c
      // keeps {a, b} and takes its alias from b; FINAL with a, b keeps {a} and takes its alias
      // from a.
      record.args.assign(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(used));
      record.alias = Split(line[used - 1]).value;
      if (SameText(keyword, "PROB")) break;
    }
  }
  if (maxArea < 0.0f) Report({.custom1 = "MAX AREA for WIDTH PROBABILITY has not been specified"});
  return true;
}

bool InstructionReader::ReadModelKind(const std::string& keyword, const std::vector<std::string>& args,
                                      bool& handled) {
  handled = true;
  if (SameText(keyword, "WIDTH PROBABILITY")) return ReadWidthProbability(args);
  if (!SameText(keyword, "OVERLAY")) {
    handled = false;
    return true;
  }
  AttributeType& record = list.back();
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    if (IsOneOf(argument.name, {"OUTPUT FIELD", "FIELD NAME", "FIELD"})) {
      record.alias = Trim(argument.value);
    } else if (IsOneOf(argument.name, {"GRID", "RASTER"})) {
      // The name is read to prove that the raster exists and is then dropped; the record does not
      // receive it here.
      std::string raster;
      if (!FileArgument(text, raster)) return false;
      if (!FltExists(raster)) {
        Report({.fileName = Trim(argument.value), .custom1 = "Attribute OVERLAY, cannot find GRID"});
        return false;
      }
    }
  }
  return true;
}

// `record` stays valid until AppendRecord runs: growing the vector may move its elements, so the
// loops that append go back to list.back() for the current record.
bool InstructionReader::ReadBreakKind(const std::string& keyword, const std::vector<std::string>& args,
                                      bool& handled) {
  handled = true;
  AttributeType& record = list.back();
  if (IsOneOf(keyword, {"GRADIENT BREAK", "GRAD BREAK"})) {
    record.name = "GRADIENT BREAK";
    record.outNode = true;
    bool method = false;
    for (const std::string& text : args) {
      const Argument argument = Split(text);
      if (SameText(argument.name, "OUTPUT FIELD")) {
        list.back().alias = argument.value;
      } else if (IsOneOf(argument.name, {"UPGRAD FIELD", "DOWNGRAD FIELD"})) {
        AppendRecord(argument.value, true).outReach = SameText(argument.name, "UPGRAD FIELD");
      } else if (IsOneOf(argument.name, {"CHANNEL WIDTHS", "SET LENGTH", "FIXED LENGTH"})) {
        // The presence of one of these options is what counts; its value is not read here.
        method = true;
      }
    }
    if (!method) {
      Report({.custom1 = "GRADIENT BREAK, no method specified"});
      return false;
    }
  } else if (IsOneOf(keyword, {"WDFW BARRIER", "GRADIENT PHB"})) {
    record.dataType = "C ";
    // A working record starts with its output flags set. They are cleared here, and a bare OUTNODE
    // or OUTREACH raises its own flag together with outFlag on the record then at the end of the
    // list.
    record.outFlag = record.outNode = record.outReach = false;
    for (const std::string& text : args) {
      const Argument argument = Split(text);
      if (argument.name.empty()) {
        if (Contains(text, "OUTNODE")) {
          list.back().outNode = list.back().outFlag = true;
        } else if (Contains(text, "OUTREACH")) {
          list.back().outReach = list.back().outFlag = true;
        }
      } else if (IsOneOf(argument.name, {"NODE FIELD", "EXTENT FIELD"})) {
        AppendRecord(argument.value, true).dataType = "C ";
      } else if (SameText(argument.name, "OUTNODE")) {
        if (!IsTrue(argument.value)) list.back().outNode = false;
      } else if (SameText(argument.name, "OUTREACH")) {
        if (!IsTrue(argument.value)) list.back().outReach = false;
      }
    }
  } else if (SameText(keyword, "FRANSEN ET AL FISH MODEL")) {
    record.dataType = "I4";
    record.length = 1;
    record.decCnt = 0;
    record.calcFlag = record.outFlag = record.outNode = record.outReach = true;
    for (const std::string& text : args) {
      const Argument argument = Split(text);
      if (!argument.name.empty()) {
        if (SameText(argument.name, "OUTPUT FIELD")) list.back().alias = argument.value;
        continue;
      }
      // Yval is tested first, so a word that holds both gives a single Yval record. The match is
      // case-sensitive.
      const char* name = Contains(text, "Yval") ? "Yval" : Contains(text, "Ysum") ? "Ysum" : nullptr;
      if (name == nullptr) continue;
      AttributeType& measure = AppendRecord(name, true);
      // The measure is not put out for reaches, unlike the main record above.
      measure.outReach = false;
    }
  } else if (SameText(keyword, "LOOK AHEAD")) {
    record.dataType = "R4";
    record.calcFlag = record.outFlag = record.outNode = record.outReach = true;
    for (const std::string& text : args) {
      const Argument argument = Split(text);
      // Contains also accepts a longer name that holds OUTPUT FIELD, and the first match ends the
      // search. Nothing is appended in this branch, so `record` is still valid.
      if (Contains(argument.name, "OUTPUT FIELD")) {
        record.alias = argument.value;
        break;
      }
    }
  } else {
    handled = false;
  }
  return true;
}

}  // namespace stormreach::attributes_detail
