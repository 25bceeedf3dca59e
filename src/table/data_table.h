// Attribute tables: records numbered from 1, each with any number of typed
// fields (columns) numbered from 1. A field holds one column of values of its
// type ("I4", "I8", "R4", "R8" or "C " for texts of up to 256 characters), a
// name, a short output name (alias, the dBASE column name), output widths and
// output flags. Point, line and polygon vectors derive from DataTableType: they
// keep every operation here and add a geometry per record (record i belongs
// to geometry element i).
//
// Status: operations that change a table set `status` to -1 on entry and to 0
// on success; readers and queries leave it alone and answer a missing field,
// record or value with -9999 (-9999.0 for reals, a blank text for texts).
// Reports go through the foundation's error handler and never stop the run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/attribute_record.h"
#include "foundation/input_file.h"

namespace stormreach {

class StagedFiles;

// Longest text a character field, a name or an alias holds.
inline constexpr size_t kFieldTextLength = 256;
// Value of a number that cannot be given.
inline constexpr int32_t kMissingValue = -9999;

struct FieldContent {
  std::string dataType = "  ";  // always two characters
  std::string name;             // at most 256 characters
  std::string alias;            // short output name; at most 256 characters
  int32_t width = 0;            // output width
  int32_t dbfLength = 0;        // dBASE field length
  int32_t length = 0;           // the width the attribute asked for
  int32_t decCnt = 0;
  bool outFlag = false;  // written by the table writers, takes part in duplicateCheck
  bool outReach = true;
  bool outNode = true;
  int32_t tag = 0;
  // Only the array of the field's type holds values: numRecords of them, or
  // none when the table had no records when the field was added.
  std::vector<int32_t> I4;
  std::vector<int64_t> I8;
  std::vector<float> R4;
  std::vector<double> R8;
  std::vector<std::string> chars;  // texts without padding, at most 256 characters

  bool HasValues() const {
    return !I4.empty() || !I8.empty() || !R4.empty() || !R8.empty() || !chars.empty();
  }
};

// True for the type codes whose values are texts: "C" in either position.
bool IsCharacterType(std::string_view code);

struct AddFieldOptions {
  std::optional<int32_t> tag{};     // becomes the current tag for later fields
  std::optional<int32_t> nodata{};  // fill of the new value arrays
  std::optional<bool> replace{};    // drop existing fields of the same (short) name
};

struct FieldSelect {  // a field by number or, failing that, by name
  std::optional<int32_t> fieldNum{};
  std::optional<std::string> fieldName{};
};

struct SetIDfieldOptions {
  std::optional<int32_t> number{};
  std::optional<std::string> name{};
};

struct SetOutFlagOptions {
  std::optional<std::string> name{};
  std::optional<int32_t> number{};
  std::optional<bool> nodeValue{};
  std::optional<bool> reachValue{};
};

struct MinimumOptions {
  std::optional<int32_t> fieldNum{};
  std::optional<std::string> fieldName{};
  std::optional<float> nodata{};  // values at or below it are skipped; -9999 when absent
};

struct AddAttributesOptions {
  std::vector<RasterListType>* rasterList = nullptr;  // attribute numbers renumbered
  std::optional<bool> flag{};
  std::optional<bool> idFlag{};
};

struct WriteDBFOptions {
  std::optional<bool> isFlag{};    // only the flagged records of a vector
  std::optional<bool> nodeOnly{};  // only output fields with outNode
  std::optional<bool> fifth{};     // accepted, not read
  std::optional<bool> reachOnly{}; // only output fields with outReach
  std::optional<int32_t> nodataValue{};
  std::optional<std::vector<int64_t>> recIndex{};  // records to write, in this order
  std::optional<bool> allFields{};  // mark every field for output first
};

struct SaveCSVOptions {
  std::optional<int32_t> nodataValue{};
  std::optional<bool> reachOnly{};
  std::optional<bool> flaggedOnly{};
};

class DataTableType {
 public:
  DataTableType() = default;
  DataTableType(const DataTableType&) = default;
  DataTableType& operator=(const DataTableType&) = default;
  DataTableType(DataTableType&&) = default;
  DataTableType& operator=(DataTableType&&) = default;
  virtual ~DataTableType() = default;

  int32_t status = 0;
  int32_t IDfield = 0;  // 0 or less: no ID field
  int32_t nfields = 0;
  std::vector<FieldContent> fields;  // fields[i - 1] is field i
  std::vector<uint8_t> dbfBytes;     // a whole dBASE file while it is read
  int32_t unit = 0;
  int32_t recordLength = 0;  // of the dBASE file being read
  int64_t dataStart = 0;     // 1-based position in dbfBytes of the next record
  int64_t numRecords = 0;
  InputFileType prj;

  // Vectors answer whether record r's feature is flagged; a plain table has no
  // features to flag, so the flag-selecting writers refuse it.
  virtual bool HasFeatureFlags() const { return false; }
  virtual bool FeatureFlagged(int64_t /*record*/) const { return false; }
  // Sets record r's feature flag; false for a table without features.
  virtual bool SetFeatureFlag(int64_t /*record*/, bool /*flag*/) { return false; }

  FieldContent& Field(int32_t i) { return fields[static_cast<size_t>(i - 1)]; }
  const FieldContent& Field(int32_t i) const { return fields[static_cast<size_t>(i - 1)]; }
  bool ValidField(int32_t i) const { return i >= 1 && i <= nfields; }
  bool ValidRecord(int64_t r) const { return r >= 1 && r <= numRecords; }

  // ---- fields and their metadata
  int64_t NumRecords() const { return numRecords; }
  int32_t NumFields() const { return nfields; }
  void AddField(std::span<const AttributeType> attributes, const AddFieldOptions& options = {});
  void duplicateCheck();
  // First field whose trimmed name or alias equals the trimmed text (leading
  // blanks of the field's texts count); 0 when none. With outputOnly given,
  // whatever its value, only output fields match.
  int32_t FieldNumber(std::string_view text, std::optional<bool> outputOnly = {}) const;
  std::string FieldName(int32_t i) const;
  std::string FieldType(const FieldSelect& select);
  int32_t FieldWidth(std::string_view name) const;
  int32_t FieldDecimals(std::string_view name) const;
  void FieldLengths(std::vector<int32_t>& list) const;
  void FieldNames(std::vector<std::string>& list) const;
  void Rename(int32_t i, std::string_view newName, std::optional<std::string> newAlias = {});
  void SetAlias(int32_t i, std::string_view alias);
  void SetDbfAliases();
  void FindField(std::string_view name, std::string& typeCode, int32_t& number) const;
  int32_t GetID(int64_t record);
  void SetIDfield(const SetIDfieldOptions& options = {});
  void SetOutFlags(std::optional<bool> all = {}, std::optional<bool> id = {});
  void SetOutFlag(bool value, const SetOutFlagOptions& options = {});
  void SetOutNodeFlag(int32_t i, bool value);

  // ---- whole fields: no conversion; the field's type must be the array's
  void ReadI4Field(std::vector<int32_t>& result, const FieldSelect& select) const;
  void ReadI8Field(std::vector<int64_t>& result, const FieldSelect& select) const;
  void ReadR4Field(std::vector<float>& result, const FieldSelect& select) const;
  void ReadR8Field(std::vector<double>& result, const FieldSelect& select) const;
  void WriteI4Field(std::span<const int32_t> data, int32_t i);
  void WriteI8Field(std::span<const int64_t> data, int32_t i);
  void WriteR4Field(std::span<const float> data, int32_t i);
  void WriteR8Field(std::span<const double> data, int32_t i);
  void WriteCharField(std::span<const std::string> data, int32_t i);

  // ---- single values, converted between the caller's and the field's type
  void ReadI4Value(int32_t i, int64_t r, int32_t& value) const;
  void ReadI8Value(int32_t i, int64_t r, int64_t& value) const;
  void ReadR4Value(int32_t i, int64_t r, float& value) const;
  void ReadR8Value(int32_t i, int64_t r, double& value) const;
  // The text, cut to `length` when given; blank (status -1) on every error.
  void ReadCharValue(int32_t i, int64_t r, std::string& value,
                     std::optional<size_t> length = {});
  void WriteI4Value(int32_t i, int64_t r, int32_t value);
  void WriteI8Value(int32_t i, int64_t r, int64_t value);
  void WriteR4Value(int32_t i, int64_t r, float value);
  void WriteR8Value(int32_t i, int64_t r, double value);
  void WriteCharValue(int32_t i, int64_t r, std::string_view value);

  // ---- copies between tables
  // Field i of `target` takes the name, alias, widths, decimals and output
  // flags of field i here (not its type, dBASE length, tag or values).
  // False, copying nothing, unless the target has at least as many fields
  // with the same type codes.
  bool CopyFieldDefs(DataTableType& target) const;
  // Record `targetRecord` of `target` takes the values of record `record`
  // here, field by field ("I4", "I8", "R4", "R8", "C "; other codes are
  // skipped). False, copying nothing, when a record does not exist or the
  // target's fields do not match.
  bool CopyRecordValues(int64_t record, DataTableType& target, int64_t targetRecord) const;

  // ---- attribute lists
  void GetAttributeList(std::vector<AttributeType>& list) const;
  void AddAttributes(std::vector<AttributeType>& attributes,
                     const AddAttributesOptions& options = {});

  // ---- extremes of a numeric field
  double Minimum(const MinimumOptions& options = {}) const;
  double Maximum(const FieldSelect& select = {}) const;

  // ---- table files
  void SaveCSV(const std::string& fileName, const SaveCSVOptions& options = {});
  void writeDBFfile(const std::string& fileName, const WriteDBFOptions& options = {});
  // The same, written under a temporary name staged in `staged`: the table
  // replaces an earlier one only when the caller commits it together with
  // the other files of its layer.
  void writeDBFfile(const std::string& fileName, const WriteDBFOptions& options, StagedFiles& staged);

 private:
  int32_t FieldByTrimmedName(std::string_view name) const;
  int32_t ExtremeField(const FieldSelect& select, std::string_view source) const;
};

// Releases every field and its values and the loaded file image; nfields,
// numRecords and IDfield become 0 (status and prj stay).
void DestroyFields(DataTableType& table);

}  // namespace stormreach
