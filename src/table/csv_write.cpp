// Writing a table's output fields as comma-separated text: a header line of
// output names, then one line per record, in ID order when the table has an
// ID field. Every line begins with one blank, as every free-format line of
// this system does; readers skip it.
#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/number_text.h"
#include "foundation/sorting.h"
#include "foundation/text.h"
#include "table/data_table.h"
#include "table/file_image.h"
#include "table/value_text.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "WriteCSV in DataTableModule";

// A text holding a comma, a quote or a line end is quoted (RFC 4180), and so
// is one with blanks at either end, which readers would otherwise drop.
void AppendText(std::string& line, std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) {
    line.append(text);
    return;
  }
  line.push_back('"');
  for (char c : text) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

// A line that holds nothing but its leading blank (one column, its item
// empty) would be skipped by readers as a blank line, losing the record: its
// empty item is written quoted.
void KeepLine(std::string& text, size_t lineStart) {
  if (text.size() == lineStart + 1) text.append("\"\"");
}

// The no-data value in free format, in the field's own type.
std::string NodataText(int32_t nodata, const std::string& code) {
  if (code == "R4") return Trim(FreeFormat(static_cast<float>(nodata)));
  if (code == "R8") return Trim(FreeFormat(static_cast<double>(nodata)));
  return std::to_string(nodata);
}

}  // namespace

void DataTableType::SaveCSV(const std::string& fileName, const SaveCSVOptions& options) {
  status = -1;
  const bool reachOnly = options.reachOnly.value_or(false);
  const bool flaggedOnly = options.flaggedOnly.value_or(false) && HasFeatureFlags();
  std::vector<std::string> names;
  FieldNames(names);
  std::vector<int32_t> out;
  for (int32_t i = 1; i <= nfields; ++i) {
    const FieldContent& f = Field(i);
    if (f.outFlag && (!reachOnly || f.outReach)) out.push_back(i);
  }
  for (int32_t i : out) {
    const std::string& code = Field(i).dataType;
    if (code != "I4" && code != "I8" && code != "R4" && code != "R8" && code != "C ") {
      Report(kSource, "Unknown type " + TrimRight(code));
      return;
    }
    if ((code == "R4" || code == "R8") && !WritableDecimals(Field(i).decCnt)) {
      Report(kSource, DecimalCountRefusal(TrimRight(Field(i).name), Field(i).decCnt));
      return;
    }
  }

  std::vector<int64_t> order(static_cast<size_t>(std::max<int64_t>(numRecords, 0)));
  try {
    if (IDfield > 0) {
      std::vector<int64_t> ids(order.size());
      for (size_t k = 0; k < ids.size(); ++k) ReadI8Value(IDfield, static_cast<int64_t>(k + 1), ids[k]);
      IndexSortI8(ids, order);
    } else {
      for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int64_t>(k + 1);
    }
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = kSource, .objectName = "ID and recOrder"});
    return;
  }

  std::string path = TrimRight(fileName);
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".csv") != 0) path += ".csv";

  std::string text = " ";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k > 0) text.push_back(',');
    AppendText(text, TrimRight(names[static_cast<size_t>(out[k] - 1)]));
  }
  KeepLine(text, 0);
  text.push_back('\n');

  std::vector<std::string> nodataTexts;
  for (int32_t i : out) {
    nodataTexts.push_back(options.nodataValue ? NodataText(*options.nodataValue, Field(i).dataType)
                                              : std::string());
  }
  char number[kRealTextCapacity];
  std::vector<int64_t> notFinite(out.size(), 0);
  for (int64_t r : order) {
    if (flaggedOnly && !FeatureFlagged(r)) continue;
    const size_t lineStart = text.size();
    text.push_back(' ');
    for (size_t k = 0; k < out.size(); ++k) {
      if (k > 0) text.push_back(',');
      const FieldContent& f = Field(out[k]);
      const std::string& code = f.dataType;
      if (code == "C ") {
        std::string s;
        ReadCharValue(out[k], r, s);
        AppendText(text, TrimRight(s));
        continue;
      }
      double v = 0;
      ReadR8Value(out[k], r, v);
      if (code == "I8") {  // beyond 2^53 a real would not hold it
        int64_t w = 0;
        ReadI8Value(out[k], r, w);
        v = static_cast<double>(w);
        if (!(options.nodataValue && IsNodataMarker(v))) {
          text.append(number, IntegerText(w, number));
          continue;
        }
      }
      if (options.nodataValue && IsNodataMarker(v)) {
        text.append(nodataTexts[k]);
      } else if (code == "I4") {
        text.append(number, IntegerText(static_cast<int64_t>(v), number));
      } else if (std::isfinite(v)) {
        // Written in full, however long: a line has no field width to keep.
        // A 4-byte real is written from its own value, as it was read.
        text.append(number, FixedPointText(v, f.decCnt, number));
      } else {
        ++notFinite[k];  // no number to write: the item stays empty
      }
    }
    KeepLine(text, lineStart);
    text.push_back('\n');
  }

  for (size_t k = 0; k < out.size(); ++k) {
    if (notFinite[k] > 0) {
      Report(kSource, "Values not finite left empty in field " + TrimRight(Field(out[k]).name) +
                          ": " + std::to_string(notFinite[k]));
    }
  }

  const ImageWrite written = WriteFileImage(path, text.data(), static_cast<int64_t>(text.size()), 0);
  if (written.openError != 0) {
    Report({.code = 2, .calledFrom = kSource, .fileName = path});
    return;
  }
  if (written.writeError != 0) {
    Report({.code = 4, .calledFrom = kSource, .fileName = path});
    return;
  }
  status = 0;
}

}  // namespace stormreach
