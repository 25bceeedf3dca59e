// Fields of attribute tables: creation, short names, lookups, ID field and
// output flags.
#include "table/data_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach {
namespace {

// State shared by every table of the run: the tag given last to AddField
// applies to every field added afterwards without one, and SetIDfield without
// arguments reuses the number chosen last, for whatever table.
struct TableModuleState {
  // Zero until an AddField call gives a tag; DestroyFields does not reset it.
  int32_t currentTag = 0;
  // Zero means that no field has been chosen yet, which SetIDfield reports as a field it cannot
  // locate.
  int32_t lastIDfield = 0;
};
TableModuleState& ModuleState() {
  static TableModuleState state;
  return state;
}

constexpr size_t kShortNameLength = 10;  // dBASE column names

// Texts are kept without trailing blanks, which carry no meaning.
std::string NulsToBlanks(std::string_view s) {
  // Turning NULs into blanks first lets the trim remove NUL padding at the end; a NUL inside the
  // text stays as a blank.
  std::string out(s);
  std::replace(out.begin(), out.end(), '\0', ' ');
  return TrimRight(out);
}

// An empty text counts as blank too; a tab does not.
bool IsBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// "Left-adjusted and trimmed": leading blanks moved to the end, then dropped.
std::string Adjusted(std::string_view s) { return Trim(s); }

// Converts a real no-data value to the integer that fills new arrays, clamping it because casting
// an out-of-range float is undefined. For example, -9999.9 gives -9999.
int32_t FillFromNodata(float nodata) {
  // The negated comparison is also true for NaN, which would slip past a plain <= test; NaN then
  // fills with 0.
  if (!(nodata > static_cast<float>(std::numeric_limits<int32_t>::min()))) {
    return std::isnan(nodata) ? 0 : std::numeric_limits<int32_t>::min();
  }
  // The largest int32_t has no exact float, so the limit tested is 2^31, the first value that no
  // longer fits.
  if (nodata >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(nodata);  // truncation toward zero
}

// Gives a new field the value array of its type. False after a failed allocation.
bool CreateValues(FieldContent& field, int64_t n, int32_t fill, const char* source) {
  const auto count = static_cast<size_t>(n);
  const std::string& code = field.dataType;
  // Set before each allocation, so that the handler can name the array that failed.
  const char* object = nullptr;
  try {
    if (code == "I4") {
      object = "newField%I4";
      field.I4.assign(count, fill);
    } else if (code == "I8") {
      object = "newField%I8";
      field.I8.assign(count, fill);
    } else if (code == "R4") {
      object = "newField%R4";
      field.R4.assign(count, static_cast<float>(fill));
    } else if (code == "R8") {
      object = "newField%R8";
      field.R8.assign(count, static_cast<double>(fill));
    } else if (IsCharacterType(code)) {
      object = "newField%char";
      field.chars.assign(count, std::string());
    } else {
      Report(source, "Unknown data type " + code);
    }
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = source, .objectName = object});
    return false;
  }
  return true;
}

}  // namespace

// Looks for a C anywhere in the code, so padding on either side does not matter.
bool IsCharacterType(std::string_view code) { return code.find('C') != std::string_view::npos; }

// Optionally drops fields that the new ones replace, then appends one field per attribute. Status
// stays -1 until the end, so an early return signals failure; fields appended before a failed
// allocation remain in the table.
void DataTableType::AddField(std::span<const AttributeType> attributes,
                             const AddFieldOptions& options) {
  static constexpr const char* kSource = "AddField in DataTableModule";
  status = -1;
  TableModuleState& state = ModuleState();
  if (options.tag) state.currentTag = *options.tag;
  const bool replace = options.replace.value_or(false);

  std::vector<FieldContent> kept;
  if (replace && nfields > 0) {
    // Fields are only marked in this pass and moved in the next, so an attribute without a name
    // ends the call with the table's fields still intact.
    std::vector<bool> dropped(fields.size(), false);
    for (const AttributeType& attribute : attributes) {
      // The alias takes precedence over the name as the key, but the key is compared with the
      // names of existing fields.
      std::string key = !IsBlank(attribute.alias) ? attribute.alias
                        : !IsBlank(attribute.name) ? attribute.name
                                                   : std::string();
      if (key.empty()) {
        Report(kSource, "Data field has no name");
        return;
      }
      key = TrimRight(CutText(NulsToBlanks(key), kShortNameLength));
      for (size_t k = 0; k < fields.size(); ++k) {
        if (TrimRight(fields[k].name) == key) dropped[k] = true;
      }
    }
    for (size_t k = 0; k < fields.size(); ++k) {
      if (!dropped[k]) kept.push_back(std::move(fields[k]));
    }
    fields = std::move(kept);
    nfields = static_cast<int32_t>(fields.size());
  }

  for (const AttributeType& attribute : attributes) {
    FieldContent field;
    if (!IsBlank(attribute.name)) field.name = CutText(NulsToBlanks(attribute.name), kFieldTextLength);
    if (!IsBlank(attribute.alias)) field.alias = CutText(NulsToBlanks(attribute.alias), kFieldTextLength);
    // Name and alias stand in for each other when one is blank; if both are, both stay empty.
    if (IsBlank(attribute.name)) field.name = field.alias;
    if (IsBlank(attribute.alias)) field.alias = field.name;
    // Two characters are kept because other code compares whole codes, such as "C " in SaveCSV.
    field.dataType = PadText(attribute.dataType, 2);
    field.decCnt = attribute.decCnt;
    field.length = attribute.length;
    // The width must hold the decimals as well: length 8 with 6 decimals gives max(8, 11) = 11.
    field.width = std::max(attribute.length, attribute.decCnt + 5);
    field.dbfLength = field.width;
    field.outFlag = attribute.outFlag;
    field.outReach = attribute.outReach;
    field.outNode = attribute.outNode;
    field.tag = state.currentTag;
    // A no-data value in the options overrides the one of each attribute.
    const int32_t fill = options.nodata ? *options.nodata : FillFromNodata(attribute.nodata);
    // Values are created only for a table that already has records, which also keeps the count
    // passed on positive.
    if (numRecords > 0 && !CreateValues(field, numRecords, fill, kSource)) return;
    fields.push_back(std::move(field));
    // Updated with every append, so the count matches the fields even if a later attribute fails.
    nfields = static_cast<int32_t>(fields.size());
  }

  // The check reports through status, setting it to -1 at its start and to 0 only when it
  // completes.
  if (!replace) {
    duplicateCheck();
    if (status != 0) return;
  }
  status = 0;
}

// Compares every pair of output fields and renames equal aliases in place; names are untouched.
// Later comparisons see the new aliases: three fields called FLOW end as FLOW1, FLOW2 and FLOW.
void DataTableType::duplicateCheck() {
  static constexpr const char* kSource = "duplicateCheck in DataTableModule";
  status = -1;
  // A field switched off, or meant for neither nodes nor reaches, cannot clash in the output and
  // keeps its alias.
  auto takesPart = [](const FieldContent& f) { return f.outFlag && (f.outNode || f.outReach); };
  for (int32_t i = 1; i < nfields; ++i) {
    FieldContent& first = Field(i);
    if (!takesPart(first)) continue;
    for (int32_t j = i + 1; j <= nfields; ++j) {
      FieldContent& second = Field(j);
      if (!takesPart(second) || !SameText(first.alias, second.alias)) continue;
      const std::string a = Adjusted(first.alias);
      // At most 9 characters are kept, so the digit makes 10: DISCHARGE_MEAN gives DISCHARGE1 and
      // DISCHARGE2.
      const size_t p = std::min<size_t>(a.size(), 9);
      WriteMessage("Duplicate field name: " + a);
      // A stem already ending in 1 or 2 would make the new names collide.
      const char atP = p > 0 && p <= first.alias.size() ? first.alias[p - 1] : ' ';
      // For FLOW1 the check stops here with status -1; pairs renamed earlier keep their new
      // aliases.
      if (!a.empty() && (atP == '1' || atP == '2')) {
        Report(kSource, "Cannot unambiguously rename this field");
        return;
      }
      first.alias = a.substr(0, p) + "1";
      second.alias = a.substr(0, p) + "2";
      WriteMessage("  Renamed to " + first.alias + " and " + second.alias);
    }
  }
  status = 0;
}

// Returns the first field whose name or alias equals the text exactly, or 0 if there is none.
// Field numbers start at 1, so 0 is free to mean not found.
int32_t DataTableType::FieldNumber(std::string_view text, std::optional<bool> outputOnly) const {
  const std::string wanted = Adjusted(text);
  for (int32_t i = 1; i <= nfields; ++i) {
    const FieldContent& f = Field(i);
    if (outputOnly && !f.outFlag) continue;
    if (TrimRight(f.name) == wanted || TrimRight(f.alias) == wanted) return i;
  }
  return 0;
}

// Unlike FieldNumber, this ignores aliases, and leading blanks in the given name count.
int32_t DataTableType::FieldByTrimmedName(std::string_view name) const {
  const std::string wanted = TrimRight(name);
  for (int32_t i = 1; i <= nfields; ++i) {
    if (TrimRight(Field(i).name) == wanted) return i;
  }
  return 0;
}

std::string DataTableType::FieldName(int32_t i) const {
  return ValidField(i) ? Field(i).name : std::string();
}

// A number takes precedence over a name. Two blanks, the width of a type code, are returned after
// a reported failure.
std::string DataTableType::FieldType(const FieldSelect& select) {
  static constexpr const char* kSource = "FieldType function in ChannelNetworks";
  if (!select.fieldNum && !select.fieldName) {
    Report(kSource, "Missing required argument");
    return "  ";
  }
  const int32_t i = select.fieldNum ? *select.fieldNum : FieldNumber(*select.fieldName);
  if (!ValidField(i)) {
    Report(kSource, "Field number out of range");
    return "  ";
  }
  return Field(i).dataType;
}

// Returns 0 for an unknown field and reports nothing.
int32_t DataTableType::FieldWidth(std::string_view name) const {
  const int32_t i = FieldNumber(TrimRight(name));
  return i > 0 ? std::max(Field(i).width, Field(i).length) : 0;
}

// An unknown field and a field without decimals both give 0, so callers cannot tell them apart
// from the result.
int32_t DataTableType::FieldDecimals(std::string_view name) const {
  const int32_t i = FieldNumber(TrimRight(name));
  return i > 0 ? Field(i).decCnt : 0;
}

void DataTableType::FieldLengths(std::vector<int32_t>& list) const {
  list.clear();
  // A dbfLength of zero or less counts as not set, and the width is used instead.
  for (const FieldContent& f : fields) list.push_back(f.dbfLength > 0 ? f.dbfLength : f.width);
}

// Gives one output name per field, flagged or not, so field i is at position i - 1; SaveCSV
// indexes the list that way.
void DataTableType::FieldNames(std::vector<std::string>& list) const {
  list.clear();
  for (const FieldContent& f : fields) list.push_back(IsBlank(f.alias) ? f.name : f.alias);
}

void DataTableType::Rename(int32_t i, std::string_view newName, std::optional<std::string> newAlias) {
  if (!ValidField(i)) {
    Report("Rename in DataTableModule", "Field number out of range");
    return;
  }
  FieldContent& f = Field(i);
  f.name = CutText(newName, kFieldTextLength);
  // A given alias only fills a blank one; an alias already present is kept.
  if (newAlias && IsBlank(f.alias)) f.alias = CutText(*newAlias, kFieldTextLength);
}

// An invalid number is ignored without a message, unlike in Rename.
void DataTableType::SetAlias(int32_t i, std::string_view alias) {
  if (ValidField(i)) Field(i).alias = CutText(Adjusted(alias), kFieldTextLength);
}

// Both names are longer than a 10-character dBASE column name, and the aliases set here are
// exactly 10.
void DataTableType::SetDbfAliases() {
  for (FieldContent& f : fields) {
    const std::string name = TrimRight(f.name);
    if (name == "MEAN ANNUAL PRECIP") f.alias = "MEANPREC_M";
    if (name == "MEAN ANNUAL FLOW") f.alias = "MEANFLWCMS";
  }
}

void DataTableType::FindField(std::string_view name, std::string& typeCode, int32_t& number) const {
  number = FieldByTrimmedName(name);
  // The code "U " goes with number 0 when no field has that name.
  typeCode = number > 0 ? Field(number).dataType : std::string("U ");
}

int32_t DataTableType::GetID(int64_t record) {
  // Without an ID field, every record answers the missing value.
  if (IDfield <= 0) return kMissingValue;
  int32_t id = kMissingValue;
  ReadI4Value(IDfield, record, id);
  return id;
}

void DataTableType::SetIDfield(const SetIDfieldOptions& options) {
  static constexpr const char* kSource = "SetIDfield in DataTableModule";
  status = -1;
  int32_t& last = ModuleState().lastIDfield;
  // The number wins over the name, and the name over the field chosen last.
  const int32_t number = options.number ? *options.number
                         : options.name ? FieldNumber(*options.name)
                                        : last;
  // Stored before the checks, so after a failed name lookup a call without arguments finds 0 and
  // fails as well. IDfield itself changes only on success.
  last = number;
  if (number == 0) {
    Report(kSource, "Cannot locate field");
    return;
  }
  // An ID field beyond the table would be read by every writer.
  if (!ValidField(number)) {
    Report(kSource, "Field number out of range");
    return;
  }
  IDfield = number;
  status = 0;
}

void DataTableType::SetOutFlags(std::optional<bool> all, std::optional<bool> id) {
  if (all) {
    for (FieldContent& f : fields) f.outFlag = *all;
  }
  // Applied after the general flag, so all = false with id = true leaves the ID field as the only
  // one flagged.
  if (id && ValidField(IDfield)) Field(IDfield).outFlag = *id;
}

void DataTableType::SetOutFlag(bool value, const SetOutFlagOptions& options) {
  static constexpr const char* kSource = "SetOutFlag in DataTableModule";
  status = -1;
  if (!options.name && !options.number) {
    Report(kSource, "Missing argument (fieldName or fieldNumber)");
    return;
  }
  // Here the name wins when both are given, the reverse of FieldType and SetIDfield.
  const int32_t i = options.name ? FieldNumber(*options.name) : *options.number;
  if (!ValidField(i)) {
    Report(kSource, "Field number outside range");
    return;
  }
  FieldContent& f = Field(i);
  f.outFlag = value;
  // Node and reach flags change only when a value is given for them.
  if (options.nodeValue) f.outNode = *options.nodeValue;
  if (options.reachValue) f.outReach = *options.reachValue;
  status = 0;
}

// Leaves status as it was, even when the number is refused.
void DataTableType::SetOutNodeFlag(int32_t i, bool value) {
  if (!ValidField(i)) {
    Report("SetOutNodeFlag in DataTableModule", "Field number out of range");
    return;
  }
  Field(i).outNode = value;
}

// Clearing alone would keep the capacity, so shrink_to_fit asks for the memory back. The counts
// and IDfield go to zero with the arrays, so that loops over 1..nfields do not reach fields that
// are gone.
void DestroyFields(DataTableType& table) {
  table.fields.clear();
  table.fields.shrink_to_fit();
  table.dbfBytes.clear();
  table.dbfBytes.shrink_to_fit();
  table.nfields = 0;
  table.numRecords = 0;
  table.IDfield = 0;
}

}  // namespace stormreach
