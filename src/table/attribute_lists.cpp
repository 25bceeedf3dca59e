// A table's fields as attribute records, and the merge of incoming attribute
// records into a table.
#include <algorithm>
#include <new>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "table/data_table.h"

namespace stormreach {

// Copies field descriptions out of a table into attribute records, and appends incoming records to
// a table as new fields. Both directions rely on record i - 1 describing field i. The merge gives
// up clashing names first, lets AddField append the newcomers, then rebuilds the caller's list as
// old fields followed by incoming records, and last shifts raster list positions to match.
void DataTableType::GetAttributeList(std::vector<AttributeType>& list) const {
  list.clear();
  try {
    list.resize(static_cast<size_t>(nfields));
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = "GetAttributeList in DataTableModule", .objectName = "list"});
    return;
  }
  for (int32_t i = 1; i <= nfields; ++i) {
    const FieldContent& f = Field(i);
    AttributeType& a = list[static_cast<size_t>(i - 1)];
    a.name = f.name;
    a.alias = f.alias;
    a.length = f.width;
    a.decCnt = f.decCnt;
    a.dataType = f.dataType;
    a.outFlag = f.outFlag;
    a.outNode = f.outNode;
    a.outReach = f.outReach;
  }
}

void DataTableType::AddAttributes(std::vector<AttributeType>& attributes,
                                  const AddAttributesOptions& options) {
  status = -1;
  // Taken before AddField raises nfields, so m keeps counting the old fields alone.
  const int32_t m = nfields;
  if (options.flag) {
    for (FieldContent& f : fields) f.outFlag = f.outNode = f.outReach = *options.flag;
  }
  const bool flagValue = options.flag.value_or(true);
  // Runs after the general flag, so the ID field can stay in the output when flag is false.
  if (options.idFlag.value_or(false) && ValidField(IDfield)) {
    FieldContent& id = Field(IDfield);
    id.outFlag = id.outNode = id.outReach = true;
  }

  // A copy is needed because attributes is overwritten with the merged list below.
  const std::vector<AttributeType> incoming = attributes;
  const auto n = static_cast<int32_t>(incoming.size());
  if (n > 0) {
    // An existing field named like an incoming attribute gives up its name.
    for (const AttributeType& a : incoming) {
      const std::string wanted = TrimRight(a.name);
      for (int32_t i = 1; i <= m; ++i) {
        FieldContent& f = Field(i);
        const std::string name = TrimRight(f.name);
        if (name != wanted) continue;
        // Cutting to 9 characters leaves room for the digit within 10: DRAINAGEAREA becomes
        // DRAINAGEA1.
        f.name = name.substr(0, std::min<size_t>(name.size(), 9)) + "1";
      }
    }
    AddField(incoming);
  }

  // Read after AddField, so aliases changed by its duplicate check are the ones listed.
  std::vector<AttributeType> merged(static_cast<size_t>(m));
  for (int32_t i = 1; i <= m; ++i) {
    const FieldContent& f = Field(i);
    AttributeType& a = merged[static_cast<size_t>(i - 1)];
    a.name = f.name;
    a.alias = f.alias;
    a.dataType = f.dataType;
    a.decCnt = f.decCnt;
    a.outFlag = f.outFlag;
    a.outReach = f.outReach;
    a.outNode = f.outNode;
    a.length = f.dbfLength;
    a.calcFlag = a.nodeFlag = flagValue;
  }
  merged.insert(merged.end(), incoming.begin(), incoming.end());
  attributes = std::move(merged);

  if (options.rasterList) {
    // Positions in the incoming list move behind the m existing fields; a
    // number that names no incoming record is left as it was.
    auto renumber = [&](int32_t& k) {
      // With m = 5 and n = 3, position 2 becomes 7, while 0 and 4 stay.
      if (k >= 1 && k <= n) k += m;
    };
    for (RasterListType& entry : *options.rasterList) {
      for (int32_t& k : entry.attributeIndex) renumber(k);
      renumber(entry.includeAreaIndex);
      renumber(entry.maxValueIndex);
    }
  }
  status = 0;
}

}  // namespace stormreach
