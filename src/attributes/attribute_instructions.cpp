/*
 * Turns a keyword instruction file into a vector of attribute records by reading it twice.
 * ReadList is the entry point: the first pass stores file-wide settings and notes fields named in
 * the attribute lists, and the second builds a record for each attribute line. The set of present
 * names links the passes: after a block, a prerequisite is appended if that set lacks it, even
 * when the field is named in a later block. Completion then applies options from the records'
 * arguments and checks references between records, so it must come last. The settings sit in one
 * static object that outlives the call, while the records are handed over only when every step
 * succeeds.
 */
#include "attributes/attribute_instructions.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <set>
#include <string_view>

#include "attributes/instruction_reader.h"
#include "foundation/arguments.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/number_text.h"
#include "foundation/text.h"

namespace stormreach {

namespace {

AttributeReaderSettings& Settings() {
  static AttributeReaderSettings settings;
  return settings;
}

}  // namespace

// Returns a reference to the live settings, not a snapshot, so a later ReadList changes what an
// earlier caller sees through it.
const AttributeReaderSettings& AttributeReaderState() { return Settings(); }

namespace attributes_detail {

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// Callers take an empty name to mean a bare argument such as OUTFLAG, whose text is then in value.
// The name loses its trailing blanks so that "LEN = 12" can be compared as LEN.
Argument Split(std::string_view text) {
  Argument argument;
  SplitArgument(text, argument.name, argument.value);
  argument.name = TrimRight(argument.name);
  return argument;
}

namespace {
// Parses the first free-format item and ignores the rest. When there is no first item it returns
// false before touching value, so the earlier content or default stays in place.
template <class Value>
bool ReadFirstItem(std::string_view text, Value& value) {
  const std::vector<std::string> items = SplitFreeItems(text);
  if (items.empty() || items.front().empty()) return false;
  return ParseFreeItem(items.front(), value);
}
}  // namespace

bool ReadInteger(std::string_view text, int32_t& value) { return ReadFirstItem(text, value); }
bool ReadReal(std::string_view text, float& value) { return ReadFirstItem(text, value); }
bool ReadReal(std::string_view text, double& value) { return ReadFirstItem(text, value); }
bool ReadWord(std::string_view text, std::string& value) { return ReadFirstItem(text, value); }

bool FileArgument(std::string_view text, std::string& name) {
  // A name that fills the argument length exactly is refused too, because at that length it can't
  // be told apart from one that was cut to fit. Trailing blanks don't count, and name is left
  // unchanged on refusal.
  if (TrimRight(text).size() >= kKeywordArgLength) {
    Report({.code = 1000, .calledFrom = std::string(kReadListSource),
            .custom1 = "File name too long, refused: " + std::string(text)});
    return false;
  }
  name = GetArgFileName(text);
  return true;
}

// Supplies the label for a report about a cut line and leaves the decision to CutValueRefusal; an
// empty result means the line is accepted. A blank keyword can't identify the line, so the block
// name stands in for it.
std::optional<std::string> CutNameRefusal(const InputFileType& file, std::string_view keyword,
                                          std::string_view block) {
  constexpr std::size_t kShownKeyword = 64;  // enough to find the line; the report stays one line
  std::string shown = TrimRight(keyword);
  if (shown.empty()) shown = std::string(block);
  // A keyword of 80 characters is shown as its first 64 plus three dots, 67 in all.
  if (shown.size() > kShownKeyword) shown = shown.substr(0, kShownKeyword) + "...";
  return CutValueRefusal(file, shown);
}

// Output is on by default: options and prerequisites switch flags off rather than on. Code that
// adds a helper field must therefore clear outFlag itself.
AttributeType WorkingRecord() {
  AttributeType record;
  record.calcFlag = record.nodeFlag = record.outFlag = record.outNode = record.outReach = true;
  return record;
}

// The result is false in every case, so a caller can report and leave in one statement, as in
// "return Fail(...)".
bool InstructionReader::Fail(std::string_view text) {
  Report({.code = 1000, .calledFrom = std::string(kReadListSource), .custom1 = std::string(text)});
  return false;
}
bool InstructionReader::FailWithoutSource(std::string_view text) {
  Report({.code = 1000, .custom1 = std::string(text)});
  return false;
}

// The reference is good only until the next record is added, since growing the vector may move its
// elements. Fetch it again after any call that can append.
AttributeType& InstructionReader::NewRecord() {
  list.push_back(WorkingRecord());
  return list.back();
}

// Changes only the name and outFlag. outNode and outReach stay true until ApplyFieldOptions clears
// them, which happens only for a record that has arguments.
AttributeType& InstructionReader::AppendRecord(std::string_view name, bool outFlag) {
  AttributeType& record = NewRecord();
  record.name = std::string(name);
  record.outFlag = outFlag;
  return record;
}

// Puts a helper field in front of the attribute being read. The last record, already created for
// the current line, becomes the prerequisite, and a new last record takes over the line's
// arguments. With records A, B and prerequisite P, the list goes from A, B to A, P, unnamed, and
// the caller must then name the last one.
AttributeType& InstructionReader::InsertPrerequisite(std::string_view name) {
  AttributeType& slot = list.back();
  std::vector<std::string> lineArgs = std::move(slot.args);
  // A moved-from vector has an unspecified content, so it is cleared to make sure the prerequisite
  // starts without arguments.
  slot.args.clear();
  slot.name = std::string(name);
  slot.outFlag = false;
  present.insert(std::string(name));
  AttributeType& next = NewRecord();
  next.name.clear();
  next.args = std::move(lineArgs);
  // Looked up again by index because NewRecord may have reallocated the list and left slot
  // dangling.
  return list[list.size() - 2];
}

// ---------------------------------------------------------------- first pass

bool InstructionReader::MissingArgument(const std::string& keyword) {
  return Fail("Input file, missing argument for keyword " + keyword);
}

// Handles one line of the first pass. Keywords it doesn't know return true and are skipped, which
// lets the lines meant for the second pass go by. A repeated setting overwrites the earlier one.
bool InstructionReader::ReadGlobalKeyword(const std::string& keyword,
                                          const std::vector<std::string>& args) {
  AttributeReaderSettings& settings = Settings();
  // Reads args.front(), so each branch must rule out an empty argument list before calling it.
  auto firstValue = [&] { return Split(args.front()).value; };
  // The folder and identifier form raster names: a cut one would name others.
  if (IsOneOf(keyword, {"PATH", "DATA PATH", "DATA DIRECTORY", "DATA ID", "DEM ID", "DEM FILE", "DEM"})) {
    if (const auto refusal = CutValueRefusal(file, keyword)) return Fail(*refusal);
  }
  if (IsOneOf(keyword, {"PATH", "DATA PATH", "DATA DIRECTORY"})) {
    if (args.empty()) return MissingArgument(keyword);
    settings.dataPath = firstValue();
  } else if (IsOneOf(keyword, {"DATA ID", "DEM ID"})) {
    if (args.empty()) return MissingArgument(keyword);
    settings.demID = firstValue();
  } else if (IsOneOf(keyword, {"DEM FILE", "DEM"})) {
    if (args.empty()) return MissingArgument(keyword);
    const std::string value = firstValue();
    const std::size_t slash = value.find_last_of("/\\");
    // The folder keeps its final slash and the identifier is what follows the last underscore:
    // "/data/elev_12" gives "/data/" and "12". A value without a slash empties the folder, even if
    // a PATH line came earlier; one without an underscore becomes the identifier whole.
    settings.dataPath = slash == std::string::npos ? std::string() : value.substr(0, slash + 1);
    const std::size_t underscore = value.rfind('_');
    settings.demID = TrimRight(underscore == std::string::npos ? value : value.substr(underscore + 1));
  } else if (SameText(keyword, "SMOOTHING WINDOW")) {
    for (const std::string& text : args) {
      const Argument argument = Split(text);
      if (SameText(argument.name, "CHANNEL WIDTHS")) {
        if (!ReadReal(argument.value, settings.smoothingWidths)) {
          StopWithReport({.custom1 = "Input file, error reading SMOOTHING WINDOW CHANNEL WIDTHS",
                          .abortAlways = true});
        }
      } else if (IsOneOf(argument.name, {"MAX PASS", "MAXIMUM PASSES", "MAX PASSES"})) {
        if (!ReadInteger(argument.value, settings.smoothingPasses)) {
          StopWithReport(
              {.custom1 = "Input file, error reading SMOOTHING WINDOW MAX PASS", .abortAlways = true});
        }
      }
    }
  } else if (IsOneOf(keyword, {"LAKE MASK", "INPUT LAKE MASK FILE", "LAKE MASK FILE", "LAKE FILE"})) {
    if (args.empty()) return MissingArgument(keyword);
    if (!FileArgument(args.front(), settings.lakeMaskFile)) return false;
  } else if (IsOneOf(keyword, {"ATTRIBUTE LIST", "Attribute List"})) {
    // The scan also consumes the block up to its end line, so attribute lines are not taken for
    // global keywords.
    return ScanPresence();
  } else if (IsOneOf(keyword, {"CLIPBASIN", "CLIP BASIN", "INPUT CLIP BASIN POLYGON FILE"})) {
    if (args.empty()) return MissingArgument(keyword);
    // This record is made in the first pass, so it stands ahead of those built from attribute
    // lists. The second pass doesn't act on the keyword and can't add it twice.
    AttributeType& record = NewRecord();
    record.name = "CLIP BASIN";
    record.dataType = "I4";
    record.decCnt = 0;
    record.args = args;
  }
  return true;
}

bool IsListEnd(std::string_view keyword) {
  return IsOneOf(keyword, {"END ATTRIBUTE LIST", "END LIST", "End List", "END", "End"});
}

// Records the fields of one attribute list without building records. Different spellings go in
// under one name, so CONTRIBUTING AREA and DRAINAGE AREA both answer a later test for
// kContributingArea. Running out of lines before the end keyword is an error here.
bool InstructionReader::ScanPresence() {
  std::string keyword;
  std::vector<std::string> args;
  while (true) {
    file.GetKeyword(&keyword, &args);
    if (file.status != 0) return Fail("Error reading attribute list");
    file.status = -1;
    if (IsListEnd(keyword)) return true;
    if (IsOneOf(keyword, {"WIDTH", "CHANNEL WIDTH"})) present.insert(kWidth);
    if (IsOneOf(keyword, {"DEPTH", "CHANNEL DEPTH"})) present.insert(kDepth);
    if (SameText(keyword, "VALLEY WIDTH")) present.insert(kValleyWidth);
    if (SameText(keyword, "GRADIENT")) present.insert(kGradient);
    if (SameText(keyword, "NODE SLOPE")) present.insert("NODE SLOPE");
    if (SameText(keyword, "MAXIMUM DOWNSTREAM GRADIENT")) present.insert(kMaxDownGradient);
    if (IsOneOf(keyword, {"DRAINAGE AREA", "CONTRIBUTING AREA"})) present.insert(kContributingArea);
    if (SameText(keyword, "MEAN ANNUAL FLOW")) present.insert(kMeanAnnualFlow);
    if (IsOneOf(keyword, {"MEAN ANNUAL PRECIPITATION", "MEAN ANNUAL PREC", "MEAN ANNUAL PRECIP",
                          "MEANPREC", "MEANPREC_M"})) {
      present.insert(kMeanAnnualPrecip);
    }
    if (SameText(keyword, "CUMULATIVE UPSTREAM CHANNEL LENGTH")) {
      present.insert("CUMULATIVE UPSTREAM CHANNEL LENGTH");
    }
    if (SameText(keyword, "ELEVATION DIFFERENCE")) {
      if (args.empty()) return Fail("Input file; missing argument for " + keyword);
      for (const std::string& text : args) {
        // The plain keyword is not enough for this field: it counts as present only when an
        // argument asks for the difference to the source.
        if (IsOneOf(Split(text).value, {"TO SOURCE", "To Source", "ToSource"})) {
          present.insert("ELEVATION DIFFERENCE TO SOURCE");
        }
      }
    }
  }
}

bool InstructionReader::FirstPass() {
  std::string keyword;
  std::vector<std::string> args;
  while (true) {
    file.GetKeyword(&keyword, &args);
    // Outside a block, a nonzero status is the normal way out of the loop, not a failure.
    if (file.status != 0) break;
    file.status = -1;
    if (!ReadGlobalKeyword(keyword, args)) return false;
  }
  // Goes back to the start, since the second pass reads the same lines again.
  file.SetLine();
  return true;
}

// --------------------------------------------------------------- second pass

bool InstructionReader::SecondPass() {
  std::string keyword;
  std::vector<std::string> args;
  while (true) {
    file.GetKeyword(&keyword, &args);
    if (file.status != 0) return true;
    file.status = -1;
    if (IsOneOf(keyword, {"RASTER LIST", "Raster List", "RASTERS", "Rasters"})) {
      if (!ReadRasterList()) return false;
    } else if (IsOneOf(keyword, {"ATTRIBUTE LIST", "Attribute List"})) {
      if (!ReadAttributeBlock()) return false;
      // Runs after each block, so the helper fields it adds follow that block's own records. Names
      // it marks as present are not added again by a later block.
      CompleteBlock();
    }
  }
}

bool InstructionReader::ReadAttributeBlock() {
  std::string keyword;
  std::vector<std::string> args;
  while (true) {
    file.GetKeyword(&keyword, &args);
    if (file.status != 0) {
      Report({.code = 1000, .calledFrom = std::string(kReadListSource), .fileName = file.fileName,
              .custom1 = "Error reading attribute list"});
      return false;
    }
    file.status = -1;
    // The keyword is the field name, and the arguments may give its alias.
    const std::optional<std::string> cutName = CutNameRefusal(file, keyword, "ATTRIBUTE LIST");
    // The record is added before the end keyword is tested, so an end line briefly has one too and
    // must be popped again below.
    AttributeType& record = NewRecord();
    record.name = TrimRight(keyword);
    record.dataType = "R4";
    record.args = args;
    const bool hasEquation = std::any_of(args.begin(), args.end(), [](const std::string& text) {
      return Contains(text, "EQUATION");
    });
    // The equation's lines follow the attribute line directly. They have to be consumed up to END
    // EQUATION here, or the next turn of the loop would take INTERCEPT or TERM for field names.
    if (hasEquation && !ReadEquation(list.back())) return false;
    if (IsListEnd(keyword)) {
      list.pop_back();
      return true;
    }
    if (!ReadAttributeKind(TrimRight(keyword), args)) return false;
    // Refused after the kind has read the line, so that a cut file name keeps
    // its own report; nothing read from the line is handed back either way.
    if (cutName) return Fail(*cutName);
  }
}

// ---------------------------------------------------------------- equations

bool InstructionReader::ReadEquation(AttributeType& record) {
  std::string keyword;
  std::vector<std::string> args;
  EquationType& equation = record.equation;
  while (true) {
    file.GetKeyword(&keyword, &args);
    if (file.status != 0) return Fail("Error reading EQUATION inputs");
    file.status = -1;
    if (SameText(keyword, "END EQUATION")) return true;
    if (SameText(keyword, "TERM")) {
      // Only TERM lines carry field names, and a cut name could match a different field.
      if (const auto refusal = CutNameRefusal(file, keyword, "EQUATION")) return Fail(*refusal);
    }
    if (IsOneOf(keyword, {"INTERCEPT", "CONSTANT"})) {
      if (args.empty() || !ReadReal(Split(args.front()).value, equation.intercept)) {
        return Fail("Error reading INTERCEPT for " + record.name);
      }
    } else if (SameText(keyword, "TERM")) {
      EquationTermType& term = equation.terms.emplace_back();
      for (const std::string& text : args) {
        const Argument argument = Split(text);
        if (IsOneOf(argument.name, {"FIELD", "ATTRIBUTE"})) {
          EquationFieldType& factor = term.fields.emplace_back();
          factor.name = argument.value;
          continue;
        }
        const bool coef = IsOneOf(argument.name, {"COEF", "COEFFICIENT"});
        const bool exponent = SameText(argument.name, "EXPONENT");
        const bool base = SameText(argument.name, "BASE");
        if (!coef && !exponent && !base) continue;
        // Options belong to the FIELD most recently given in the same term, so order matters.
        // "FIELD = A, COEF = 2, FIELD = B, EXPONENT = 3" gives the coefficient to A and the
        // exponent to B. An option ahead of the first FIELD has no owner and is refused.
        if (term.fields.empty()) {
          return Fail("TERM option " + argument.name + " comes before any FIELD of the term for " +
                      record.name);
        }
        EquationFieldType& factor = term.fields.back();
        if (coef && !ReadReal(argument.value, factor.coef)) {
          return Fail("Error reading COEF value for " + factor.name);
        }
        if (exponent && !ReadReal(argument.value, factor.exponent)) {
          return Fail("Error reading EXPONENT value for " + factor.name);
        }
        if (base && !ReadInteger(argument.value, factor.base)) {
          return Fail("Error reading BASE value for " + factor.name);
        }
      }
    }
  }
}

namespace {

// Looks for EQUATION in the argument's name, and in its value only when there is no name.
bool TakesPartInEquationCheck(const AttributeType& record) {
  return std::any_of(record.args.begin(), record.args.end(), [](const std::string& text) {
    const Argument argument = Split(text);
    return argument.name.empty() ? Contains(argument.value, "EQUATION")
                                 : Contains(argument.name, "EQUATION");
  });
}

}  // namespace

// Each equation field must match some record's name or alias. It has to wait until the list is
// complete and ApplyFieldOptions has stored the aliases, otherwise a field known only by its
// output name would be reported as absent. Position doesn't matter: a factor may refer to a record
// further down.
void InstructionReader::CheckEquationFields() const {
  for (const AttributeType& record : list) {
    if (!TakesPartInEquationCheck(record)) continue;
    for (const EquationTermType& term : record.equation.terms) {
      for (const EquationFieldType& factor : term.fields) {
        const bool found = std::any_of(list.begin(), list.end(), [&](const AttributeType& other) {
          return SameText(other.name, factor.name);
        }) || std::any_of(list.begin(), list.end(), [&](const AttributeType& other) {
          return SameText(other.alias, factor.name);
        });
        if (!found) {
          StopWithReport({.custom1 = "Cannot find required field for equation",
                          .custom2 = "  Field name: " + factor.name,
                          .abortAlways = true});
        }
      }
    }
  }
}

// -------------------------------------------------------- per-record options

namespace {

// Gives the two-character type code, padded with a blank for the character type. A null result
// means the spelling is unknown, and the caller then keeps the type the record already has.
const char* MappedType(std::string_view value) {
  if (IsOneOf(value, {"I4", "INT4"})) return "I4";
  if (IsOneOf(value, {"I8", "INT8"})) return "I8";
  if (IsOneOf(value, {"R4", "REAL4"})) return "R4";
  if (IsOneOf(value, {"R8", "REAL8"})) return "R8";
  if (IsOneOf(value, {"C", "CHAR", "Char", "char"})) return "C ";
  return nullptr;
}

}  // namespace

// Applies the arguments in order, so the last of two conflicting options wins. Names it doesn't
// recognise are passed over, as they may belong to the attribute's kind.
bool InstructionReader::ApplyFieldOptions(AttributeType& record) {
  for (const std::string& text : record.args) {
    const Argument argument = Split(text);
    const std::string& value = argument.value;
    if (argument.name.empty()) {
      // A bare flag can only switch its option on; turning one off takes the form with a value.
      if (SameText(value, "POSITIVE ONLY")) record.positiveOnly = true;
      if (SameText(value, "NO NEGATIVES")) record.noNegatives = true;
      if (SameText(value, "OUTFLAG")) record.outFlag = true;
      if (SameText(value, "OUTNODE")) record.outNode = true;
      if (SameText(value, "OUTREACH")) record.outReach = true;
      continue;
    }
    const std::string& name = argument.name;
    if (IsOneOf(name, {"LEN", "len", "LENGTH", "Length", "length"})) {
      if (!ReadInteger(value, record.length)) return Fail("Error reading field length");
    } else if (IsOneOf(name, {"deccnt", "DECCNT", "decCnt", "DecCnt"})) {
      if (!ReadInteger(value, record.decCnt)) return Fail("Error reading field decCnt");
    } else if (IsOneOf(name, {"type", "TYPE", "Type"})) {
      if (const char* type = MappedType(value)) SetTypeCode(record.dataType, type);
    } else if (IsOneOf(name, {"NODATA", "NoData", "NO DATA", "NO_DATA", "No Data", "nodata"})) {
      if (!ReadReal(value, record.nodata)) return Fail("Error reading field nodata");
    } else if (IsOneOf(name, {"FIELDNAME", "FIELD NAME", "OUTPUT FIELD", "OUTPUT FIELD NAME",
                              "OUT FIELD"})) {
      record.alias = value;
    } else if (SameText(name, "OUTFLAG")) {
      record.outFlag = IsTrue(value);
    } else if (SameText(name, "OUTNODE")) {
      record.outNode = IsTrue(value);
    } else if (SameText(name, "OUTREACH")) {
      record.outReach = IsTrue(value);
    } else if (SameText(name, "POSITIVE ONLY")) {
      record.positiveOnly = IsTrue(value);
    } else if (SameText(name, "NO NEGATIVES")) {
      record.noNegatives = IsTrue(value);
    }
  }
  // Settled after the loop so that argument order can't matter: a record whose outFlag ends up
  // false loses node and reach output even if OUTNODE was given after it.
  if (!record.outFlag) record.outNode = record.outReach = false;
  if (record.outNode) {
    record.nodeFlag = true;
    // Raised here but not lowered, so one record with node output is enough, and a true value
    // passed in by the caller survives.
    needNodes = true;
  }
  return true;
}

// --------------------------------------------------------------- completion

void InstructionReader::AppendCurvePrerequisites(const std::string& curve) {
  // Marks the name as present at once, so two curves that need the same field share one record.
  // The returned reference must be used before the next prerequisite is appended.
  auto prerequisite = [&](std::string_view name, int32_t length, int32_t decCnt) -> AttributeType& {
    AttributeType& record = AppendRecord(name, false);
    record.length = length;
    record.decCnt = decCnt;
    present.insert(std::string(name));
    return record;
  };
  if (SameText(curve, "VWI")) {
    if (!IsPresent(kWidth)) {
      prerequisite(kWidth, 12, 3);
      // Set by hand because the helper has outFlag false, so ApplyFieldOptions won't raise it for
      // this record.
      needNodes = true;
    }
    if (!IsPresent(kValleyWidth)) {
      // Depth is appended ahead of the valley width record, whose argument is expressed in channel
      // depths.
      if (!IsPresent(kDepth)) prerequisite(kDepth, 12, 4);
      AttributeType& valley = prerequisite("VALWID", 12, 3);
      valley.args = {"CHANNEL DEPTHS = 5"};
      // The helper above registered the name VALWID, whereas the presence tests ask for
      // kValleyWidth, so that name is entered as well.
      present.insert(kValleyWidth);
      needNodes = true;
    }
  } else if (SameText(curve, "GRADIENT")) {
    if (!IsPresent(kGradient)) prerequisite(kGradient, 15, 5);
    if (!IsPresent(kMaxDownGradient)) prerequisite(kMaxDownGradient, 15, 5);
  } else if (SameText(curve, "MEANANNCMS")) {
    if (!IsPresent(kMeanAnnualFlow)) {
      WriteMessage("MEAN ANNUAL FLOW needed for IP, added to attribute list");
      prerequisite(kMeanAnnualFlow, 12, 4);
    }
  }
}

// Adds what the block needs but the file doesn't name. Gradient is handled first, so a GRADIENT
// curve handled afterwards finds it present and doesn't append a second one. A curve whose own
// name is already in the list needs no prerequisites.
void InstructionReader::CompleteBlock() {
  if (IsPresent(kMaxDownGradient) && !IsPresent(kGradient)) {
    WriteMessage("Maximum downstream gradient based on default gradient length scales");
    AttributeType& record = AppendRecord(kGradient, false);
    record.length = 15;
    record.decCnt = 6;
    present.insert(kGradient);
  }
  for (const std::string& curve : curveNames) {
    const bool listed = std::any_of(list.begin(), list.end(), [&](const AttributeType& record) {
      return SameText(record.name, curve);
    });
    if (!listed) AppendCurvePrerequisites(curve);
  }
}

namespace {

// Matches any part of a record's name, so "SIN" is found in "ASPECT SIN". Aliases are not
// searched.
bool NameContains(const std::vector<AttributeType>& list, std::string_view part) {
  return std::any_of(list.begin(), list.end(), [&](const AttributeType& record) {
    return Contains(record.name, part);
  });
}

}  // namespace

// Applies to each record with AZIMUTH in its name. Both a SIN FIELD and a COS FIELD argument must
// lead to a record in the list; finding just one still stops with a report.
void InstructionReader::CheckAzimuthFields() const {
  for (const AttributeType& record : list) {
    if (!Contains(record.name, "AZIMUTH")) continue;
    bool sinFound = false;
    bool cosFound = false;
    for (const std::string& text : record.args) {
      const Argument argument = Split(text);
      const std::string wanted = Trim(argument.value);
      if (SameText(argument.name, "SIN FIELD") && NameContains(list, wanted)) sinFound = true;
      if (SameText(argument.name, "COS FIELD") && NameContains(list, wanted)) cosFound = true;
    }
    if (!sinFound || !cosFound) {
      StopWithReport({.custom1 = "Missing SIN or COS FIELD for MEAN AZIMUTH", .abortAlways = true});
    }
  }
}

bool InstructionReader::CompleteFile() {
  const AttributeReaderSettings& settings = Settings();
  // Either smoothing setting calls for channel widths. The record is appended before the option
  // loop below, because adding to the vector during that loop would invalidate its iterators.
  if ((settings.smoothingPasses > 0 || settings.smoothingWidths > 0.0f) && !IsPresent(kWidth)) {
    AppendRecord(kWidth, false);
    present.insert(kWidth);
  }
  for (AttributeType& record : list) {
    if (record.args.empty()) continue;  // a record without an argument list keeps its kind's fields
    if (!ApplyFieldOptions(record)) return false;
  }
  for (const AttributeType& record : list) {
    if (Contains(record.name, kMeanAnnualPrecip) && record.args.empty()) {
      Report({.custom1 = "WARNING: MEAN ANNUAL PRECIP may need a precip raster"});
    }
  }
  // Both checks come after the loop that applies options, since that loop sets aliases.
  CheckEquationFields();
  CheckAzimuthFields();
  return true;
}

}  // namespace attributes_detail

// On success the status is 0 and the caller receives the records. On failure it is -1, attributes
// is empty and needNodes keeps its old value, though settings read before the failure remain. A
// null needNodes is accepted and counts as false.
void ReadList(InputFileType& file, std::vector<AttributeType>& attributes,
              std::vector<RasterListType>* rasterList, bool* needNodes) {
  using attributes_detail::InstructionReader;
  attributes.clear();
  AttributeReaderSettings& settings = Settings();
  // Cleared so that a file without these keywords doesn't inherit the folder, identifier or lake
  // mask of the previous one.
  settings.dataPath.clear();
  settings.demID.clear();
  settings.lakeMaskFile.clear();
  InstructionReader reader(file, rasterList, needNodes != nullptr && *needNodes);
  file.status = -1;
  file.SetLine();
  // The short-circuit keeps the order strict: a step runs only if the one before it succeeded.
  if (!reader.FirstPass() || !reader.SecondPass() || !reader.CompleteFile()) {
    file.status = -1;
    return;
  }
  attributes = std::move(reader.list);
  if (needNodes != nullptr) *needNodes = reader.needNodes;
  file.status = 0;
}

}  // namespace stormreach
