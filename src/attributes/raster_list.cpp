// The RASTER LIST block: one entry per raster to summarise per reach or node,
// with the attribute records that receive the summaries.
#include <string>
#include <vector>

#include "attributes/attribute_instructions.h"
#include "attributes/instruction_reader.h"
#include "foundation/arguments.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach::attributes_detail {

namespace {

// Reads the raster block in two passes over the same lines. ReadRasterList first counts the FILE
// lines and sizes the raster vector, then goes back to the first of them and has ReadRasterEntry
// fill one entry at a time from its options, category list and field lines. Output fields become
// records of the working list, and an entry refers to them by position counted from 1.
// CloseRasterEntry then checks the entry and appends the width or lake record it depends on.
// ReadRasterEntry must stop exactly at the next FILE line, or the entries and the count would
// drift apart.
bool IsRasterListEnd(std::string_view keyword) {
  return Contains(keyword, "END LIST") || Contains(keyword, "END RASTER LIST");
}

// A keyword line that starts the next raster. The count of entries and the
// end of an entry's option lines use this one test, so they always agree.
bool IsRasterFileLine(std::string_view keyword) { return Contains(keyword, "FILE"); }

bool IsFieldNameWord(std::string_view name) {
  return IsOneOf(name, {"FIELDNAME", "FIELD NAME", "OUTPUT FIELD", "OUTPUT FIELD NAME", "OUT FIELD"});
}

// The first matching test wins, so the order decides for a word that holds several keys:
// "DOWNSTREAM MEAN" is settled in the DOWNSTREAM branch, which sets the mean flags itself. A word
// that matches nothing is ignored.
void ApplyBareWord(RasterListType& entry, std::string_view word) {
  if (Contains(word, "CONTRIB")) {
    // Contributing and downstream exclude each other, so setting one clears the other and the
    // later word on the line wins.
    entry.contributing = true;
    entry.downstream = false;
  } else if (Contains(word, "DOWNSTREAM")) {
    entry.downstream = true;
    entry.contributing = false;
    if (Contains(word, "MEAN")) entry.downstreamMean = entry.mean = true;
  } else if (Contains(word, "LOCAL")) {
    entry.contributing = false;
  } else if (Contains(word, "RIGHT")) {
    entry.right = true;
  } else if (Contains(word, "LEFT")) {
    entry.left = true;
  } else if (Contains(word, "BOTH")) {
    entry.both = true;
  } else if (SameText(word, "MEAN")) {
    entry.mean = true;
  } else if (SameText(word, "SUM")) {
    entry.downstreamMean = false;
  } else if (Contains(word, "PROP")) {
    entry.mean = true;
  } else if (Contains(word, "MAX")) {
    entry.maximum = true;
  } else if (Contains(word, "PER AREA")) {
    entry.perArea = true;
  } else if (Contains(word, "NOBUF")) {
    // A negative width stands for no buffer.
    entry.bufferWidth = -1.0f;
  } else if (Contains(word, "LAKE RESET")) {
    entry.lakeReset = true;
  } else if (Contains(word, "ADD CHANNEL WIDTH")) {
    entry.addChannelWidth = true;
  } else if (Contains(word, "EXCLUDE")) {
    entry.excludeChannels = true;
  } else if (Contains(word, "EUCLIDEAN") || Contains(word, "STRAIGHT")) {
    entry.euclidean = true;
  } else if (Contains(word, "RASTERTABLE")) {
    entry.rasterTable = true;
  } else if (Contains(word, "GREATER THAN ZERO")) {
    entry.greaterThanZero = true;
  } else if (Contains(word, "DO NODES")) {
    entry.doNodes = true;
  }
}

// Taken right after NewRecord, this is the new record's position counted from 1: 5 for the fifth
// record. A number stays good when the list grows, where a pointer might not.
int32_t LastRecordNumber(const std::vector<AttributeType>& list) {
  return static_cast<int32_t>(list.size());
}

}  // namespace

bool InstructionReader::ReadRasterOption(RasterListType& entry, const std::string& text) {
  // Tested on the whole text, name and value alike, and the text is still read as an ordinary
  // option afterwards.
  if (Contains(text, "CATEGOR")) entry.categorical = true;
  const Argument argument = Split(text);
  const std::string& name = argument.name;
  const std::string& value = argument.value;
  if (name.empty()) {
    ApplyBareWord(entry, value);
    return true;
  }
  // These options write to list.back(), which is undefined on an empty list, so they are refused
  // until a record exists. They apply to the newest record and therefore belong after the field
  // name they describe.
  const bool recordOption =
      IsOneOf(name, {"LEN", "len", "LENGTH", "Length", "length", "deccnt", "DECCNT", "decCnt",
                     "DecCnt", "NODATA", "NoData", "NO DATA", "NO_DATA", "No Data", "nodata"});
  if (recordOption && list.empty()) {
    return Fail("Raster list option " + name + " has no output field to apply to, raster " +
                entry.file);
  }
  if (IsOneOf(name, {"BUFFER", "Buffer"})) {
    if (!ReadReal(value, entry.bufferWidth)) return Fail("Error reading buffer width for " + entry.file);
  } else if (IsOneOf(name, {"LEN", "len", "LENGTH", "Length", "length"})) {
    if (!ReadInteger(value, list.back().length)) return Fail("Error reading field length");
  } else if (IsOneOf(name, {"deccnt", "DECCNT", "decCnt", "DecCnt"})) {
    if (!ReadInteger(value, list.back().decCnt)) return Fail("Error reading field decCnt");
  } else if (IsOneOf(name, {"NODATA", "NoData", "NO DATA", "NO_DATA", "No Data", "nodata"})) {
    if (!ReadReal(value, list.back().nodata)) return Fail("Error reading field nodata");
    // Kept in both places: the record describes the output field, the entry describes the raster.
    entry.nodata = list.back().nodata;
  } else if (IsFieldNameWord(name)) {
    AttributeType& record = NewRecord();
    record.name = value;
    record.dataType = "R4";
    // A single output field lives in slot 0. A second field name among the options points the slot
    // at the newer record.
    if (entry.attributeIndex.empty()) entry.attributeIndex.resize(1);
    entry.attributeIndex[0] = LastRecordNumber(list);
    entry.fieldName = value;
  } else if (IsOneOf(name, {"LAKE RESET", "LAKERESET", "LakeReset"})) {
    entry.lakeReset = IsTrue(value);
  } else if (IsOneOf(name, {"EXCLUDE CHANNELS", "EXCLUDE"})) {
    entry.excludeChannels = IsTrue(value);
  } else if (IsOneOf(name, {"EUCLIDEAN", "STRAIGHTLINE"})) {
    entry.euclidean = IsTrue(value);
  } else if (IsOneOf(name, {"MAX GAP", "MAXGAP"})) {
    if (!ReadReal(value, entry.maxGap)) return FailWithoutSource("Error reading MAXGAP");
  } else if (SameText(name, "RASTER TABLE")) {
    entry.rasterTable = IsTrue(value);
  } else if (IsOneOf(name, {"TABLE NAME", "TABLE FILE"})) {
    entry.tableName = value;
    // Naming a table is enough to turn the table on, without a separate RASTER TABLE option.
    entry.rasterTable = true;
  } else if (SameText(name, "ATTRIBUTE NAME")) {
    entry.attributeName = value;
  } else if (SameText(name, "GREATER THAN ZERO")) {
    entry.greaterThanZero = IsTrue(value);
  } else if (IsOneOf(name, {"LAMBDA", "DECAY RATE"})) {
    if (!ReadReal(value, entry.lambda)) {
      return FailWithoutSource("Error reading LAMBDA for raster table");
    }
  }
  return true;
}

bool InstructionReader::ReadCategories(RasterListType& entry, const std::vector<std::string>& args) {
  // Categories and a plain output field both fill attributeIndex. Refusing the mix keeps one
  // category value for each output record.
  if (!entry.attributeIndex.empty() || !entry.categoryValues.empty()) {
    return Fail("CAT LIST after the output fields of raster " + entry.file +
                " were already named (one field list per raster)");
  }
  if (!args.empty() && !ReadInteger(Split(args.front()).value, entry.numCategories)) {
    return Fail("Error reading number of categories in " + entry.file);
  }
  std::string keyword;
  std::vector<std::string> line;
  // With no count given, or a count of 0, the lines are counted up to END CAT LIST or the end of
  // the input. Three lines before END CAT LIST give 3.
  if (entry.numCategories == 0) {
    const int32_t listLine = file.CurrentLine();
    while (true) {
      file.GetKeyword(&keyword, &line);
      if (file.status != 0 || SameText(keyword, "END CAT LIST")) break;
      ++entry.numCategories;
    }
    // The count has used up the category lines, so reading goes back to the line after CAT LIST to
    // take them again.
    file.SetLine(listLine + 1);
  }
  if (entry.numCategories < 0) {
    return Fail("Error reading number of categories in " + entry.file);
  }
  // Each category takes a line of its own: a count beyond the lines left
  // would run out of lines, and is refused so before anything is made from
  // it; the lists grow line by line.
  if (entry.numCategories > file.CountKeywords()) return Fail("Error reading CAT LIST");
  entry.categoryValues.clear();
  entry.attributeIndex.clear();
  for (int32_t k = 0; k < entry.numCategories; ++k) {
    // Made before its line is read, so that the options on the line have a record to fill. Nothing
    // else is appended in this round, which keeps the reference valid.
    AttributeType& record = NewRecord();
    record.dataType = "R4";
    record.calcFlag = true;
    // Slot k here and slot k of categoryValues describe the same category; both grow by one per
    // line.
    entry.attributeIndex.push_back(LastRecordNumber(list));
    file.GetKeyword(&keyword, &line);
    if (file.status != 0) return Fail("Error reading CAT LIST");
    file.status = -1;
    if (const auto refusal = CutNameRefusal(file, keyword, "CAT LIST")) return Fail(*refusal);
    // A category line is read whole: text before a ":" is its first item.
    if (!keyword.empty()) line.insert(line.begin(), keyword);
    // Bare words count by position: the first is the category value, the second the field name,
    // and further ones are ignored. Named options do not count. "10, FOREST, LEN = 8" gives value
    // 10, name FOREST and length 8.
    int32_t bare = 0;
    // Starts at 0, which stays if the line gives no value. The reference holds because the vector
    // does not grow again until the next line.
    int32_t& value = entry.categoryValues.emplace_back(0);
    for (const std::string& text : line) {
      const Argument argument = Split(text);
      const std::string& name = argument.name;
      if (name.empty()) {
        ++bare;
        if (bare == 1 && !ReadInteger(argument.value, value)) {
          return Fail("Error reading category value for rasterList");
        }
        if (bare == 2 && !ReadWord(argument.value, record.name)) {
          return Fail("Error reading field name raster list");
        }
      } else if (SameText(name, "VALUE")) {
        if (!ReadInteger(argument.value, value)) return Fail("Error reading category value for rasterList");
      } else if (IsOneOf(name, {"FIELD NAME", "OUTPUT FIELD", "OUTPUT FIELD NAME", "OUT FIELD"})) {
        if (!ReadWord(argument.value, record.name)) return Fail("Error reading field name raster list");
      } else if (IsOneOf(name, {"len", "LEN", "Len", "LENGTH", "length", "Length"})) {
        if (!ReadInteger(argument.value, record.length)) {
          return Fail("Error reading field length for raster list");
        }
      } else if (IsOneOf(name, {"deccnt", "decCnt", "DECCNT", "DecCnt"})) {
        if (!ReadInteger(argument.value, record.decCnt)) return Fail("Error reading deccnt for raster list");
      } else if (IsOneOf(name, {"nodata", "NODATA", "NO DATA", "No Data", "NoData"})) {
        if (!ReadReal(argument.value, record.nodata)) return Fail("Error reading nodata for raster list");
      } else if (IsOneOf(name, {"LAKE RESET", "LakeReset", "Lake Reset"})) {
        entry.lakeReset = IsTrue(argument.value);
      }
    }
  }
  return true;
}

bool InstructionReader::ReadIncludeArea(RasterListType& entry, const std::string& keyword,
                                        const std::vector<std::string>& args) {
  if (args.empty()) return MissingArgument(keyword);
  AttributeType& record = NewRecord();
  record.dataType = "R4";
  // Kept apart from attributeIndex, so an area field does not stand in for the raster's own output
  // field, which CloseRasterEntry still asks for.
  entry.includeAreaIndex = LastRecordNumber(list);
  for (const std::string& text : args) {
    const Argument argument = Split(text);
    const std::string& name = argument.name;
    if (IsOneOf(name, {"FIELD NAME", "OUTPUT FIELD", "OUTPUT FIELD NAME", "OUT FIELD"})) {
      record.name = argument.value;
    } else if (IsOneOf(name, {"len", "LEN", "LENGTH", "length", "Length"})) {
      if (!ReadInteger(argument.value, record.length)) {
        return Fail("Error reading field length for raster list");
      }
    } else if (IsOneOf(name, {"deccnt", "decCnt", "DECCNT", "DecCnt"})) {
      if (!ReadInteger(argument.value, record.decCnt)) return Fail("Error reading deccnt for raster list");
    } else if (IsOneOf(name, {"nodata", "NoData", "NODATA", "NO DATA", "No Data"})) {
      if (!ReadReal(argument.value, record.nodata)) {
        return Fail("Error reading nodata vlaue for raster list");
      }
    }
  }
  return true;
}

bool InstructionReader::CloseRasterEntry(RasterListType& entry) {
  // Record positions count from 1, so a first index below 1 means that no output field was set.
  if (entry.attributeIndex.empty() || entry.attributeIndex.front() < 1) {
    return Fail("Missing rasterList field name");
  }
  // Runs after the entry's lines are read, since the option may stand on the last of them. The
  // width record is added with output off, because the raster needs it but the line did not ask to
  // see it.
  if (entry.addChannelWidth && !IsPresent(kWidth)) {
    AppendRecord(kWidth, false);
    present.insert(kWidth);
  }
  if (entry.lakeReset) {
    const std::string& lakeMask = AttributeReaderState().lakeMaskFile;
    // The mask file must be set even when a lake record is already present.
    if (Trim(lakeMask).empty()) return Fail("Missing lake mask file name");
    if (!IsPresent(kLake)) {
      AttributeType& lake = AppendRecord(kLake, false);
      // Written as an argument of a LAKE line would be, so the record carries the mask file in the
      // usual form.
      lake.args = {"FILE = " + lakeMask};
      present.insert(kLake);
    }
  }
  return true;
}

bool InstructionReader::ReadRasterEntry(RasterListType& entry) {
  std::string keyword;
  std::vector<std::string> args;
  file.GetKeyword(&keyword, &args);
  if (file.status != 0) {
    Report({.code = 3, .calledFrom = std::string(kReadListSource), .fileName = file.fileName,
            .custom1 = "Incorrect RASTER LIST entries"});
    return false;
  }
  file.status = -1;
  if (!IsRasterFileLine(keyword)) return Fail("FILE keyword must follow the RASTER LIST keyword");
  if (args.empty()) return MissingArgument(keyword);
  if (!FileArgument(args.front(), entry.file)) return false;  // a cut file name has its own report
  // The options after the file may name the output fields.
  if (const auto refusal = CutNameRefusal(file, keyword, "RASTER LIST")) return Fail(*refusal);
  // A name with "*" is accepted without a look on disk; a plain name must exist now.
  if (!Contains(entry.file, "*") && !FltExists(entry.file)) {
    return Fail("Cannot find flt raster " + entry.file);
  }
  // Starts at 1 because argument 0 was the file name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!ReadRasterOption(entry, args[i])) return false;
  }
  while (true) {
    file.GetKeyword(&keyword, &args);
    // Running out of lines ends the entry just as an end line does; what has been read is kept and
    // still checked by CloseRasterEntry.
    if (file.status != 0) break;
    file.status = -1;
    if (IsRasterFileLine(keyword)) {
      // This line belongs to the next entry. It is given back so that the next call finds it as
      // its first line.
      file.BackUp();
      break;
    }
    if (IsRasterListEnd(keyword)) break;
    if (const auto refusal = CutNameRefusal(file, keyword, "RASTER LIST")) return Fail(*refusal);
    bool ok = true;
    // A line without a keyword holds options, handled like those on the FILE line. A keyword that
    // matches no branch is passed over, which is how END CAT LIST is skipped after a category
    // list.
    if (keyword.empty()) {
      for (const std::string& text : args) {
        if (!(ok = ReadRasterOption(entry, text))) break;
      }
    } else if (SameText(keyword, "CAT LIST")) {
      ok = ReadCategories(entry, args);
    } else if (IsFieldNameWord(keyword)) {
      if (args.empty()) return MissingArgument(keyword);
      // Assigning the index below would drop the fields already listed, so a second list is
      // refused.
      if (!entry.attributeIndex.empty()) {
        return Fail("Output field " + args.front() + " of raster " + entry.file +
                    " follows fields already named (one field list per raster)");
      }
      AttributeType& record = NewRecord();
      record.name = args.front();
      record.dataType = "R4";
      entry.attributeIndex = {LastRecordNumber(list)};
    } else if (IsOneOf(keyword, {"MAX VALUE", "MAX"})) {
      AttributeType& record = NewRecord();
      record.dataType = "R4";
      // The maximum gets a record and an index of its own, next to the output fields in
      // attributeIndex.
      entry.maxValueIndex = LastRecordNumber(list);
      entry.maximum = true;
      for (const std::string& text : args) {
        const Argument argument = Split(text);
        if (IsOneOf(argument.name,
                    {"FIELD NAME", "OUTPUT FIELD", "FIELD", "OUT FIELD", "OUTPUT FIELD NAME"})) {
          record.name = argument.value;
        }
      }
    } else if (SameText(keyword, "INCLUDE AREA")) {
      ok = ReadIncludeArea(entry, keyword, args);
    }
    if (!ok) return false;
  }
  if (!CloseRasterEntry(entry)) return false;
  needNodes = true;
  return true;
}

bool InstructionReader::ReadRasterList() {
  if (rasterList == nullptr) return Fail("Missing rasterlist argument");
  std::string keyword;
  std::vector<std::string> args;
  int32_t lineNumber = 0;
  int32_t firstFileLine = 0;
  std::size_t count = 0;
  while (true) {
    // The line number is kept so that the second pass can return to the first FILE line; lines
    // before it are not read again.
    file.GetKeyword(&keyword, &args, &lineNumber);
    if (file.status != 0 || IsRasterListEnd(keyword)) break;
    if (IsRasterFileLine(keyword)) {
      if (count == 0) firstFileLine = lineNumber;
      ++count;
    }
  }
  // Clears the status with which the counting pass may have run out of lines, before the entries
  // are read.
  file.status = -1;
  // A block without FILE lines is no error and leaves the raster vector and needNodes as they
  // were.
  if (count == 0) return true;
  needNodes = true;
  // One block may fill the vector. A second with entries would overwrite the first one's rasters,
  // so it is refused.
  if (!rasterList->empty()) {
    Report({.code = 200, .calledFrom = std::string(kReadListSource), .objectName = "rasterlist"});
    return false;
  }
  // Sized once before the loop, so the references handed to ReadRasterEntry stay valid throughout.
  rasterList->resize(count);
  file.SetLine(firstFileLine);
  for (RasterListType& entry : *rasterList) {
    if (!ReadRasterEntry(entry)) return false;
  }
  return true;
}

}  // namespace stormreach::attributes_detail
