// The initiation-criteria table: a comma-separated file whose heading line
// starts with an ID column, one row of thresholds per criteria ID, and a
// raster or polygons that give every DEM cell its ID. A threshold whose
// column is absent takes the run's uniform setting.
#include <array>
#include <cstdint>
#include <limits>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dem/config/flow_run.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/input_file.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/row_access.h"
#include "grid/io/resampled_read.h"
#include "table/rasterize/rasterize.h"
#include "table/shapefile.h"
#include "table/vectors.h"
#include "table/value_text.h"

namespace stormreach {
namespace {

struct Column {
  std::array<std::string_view, 2> headings;  // a second blank heading: one form only
  float InitiationCriteriaType::*field;
  float FlowRunSettingsType::*setting;  // the value of an absent column
  std::string_view foundLine;
  std::string_view readError;
};

using C = InitiationCriteriaType;
using S = FlowRunSettingsType;

// In the order the headings are matched and the fields are filled.
constexpr std::array<Column, 13> kColumns = {{
    {{"LowGradient", ""}, &C::lowGradient, &S::lowGradientUpperLimit,
     "  LowGradient; corresponds to LOW GRADIENT UPPER LIMIT", "Error reading LowGradient in record "},
    {{"HighGradient", ""}, &C::highGradient, &S::highGradientLowerLimit,
     "  HighGradient; corresponds to HIGH GRADIENT LOWER LIMIT", "Error reading HighGradient in record "},
    {{"SlopeAreaLow", ""}, &C::slopeAreaLow, &S::slopeAreaLow,
     "  SlopeAreaLow; corresponds to AREA SLOPE THRESHOLD LOW GRADIENT", "Error reading AreaSlopeLow in record "},
    {{"SlopeAreaHigh", ""}, &C::slopeAreaHigh, &S::slopeAreaHigh,
     "  SlopeAreaHigh; corresponds to AREA SLOPE THRESHOLD HIGH GRADIENT", "Error reading AreaSlopeHigh in record "},
    {{"SlopeExponent", ""}, &C::slopeExponent, &S::slopeExponent,
     "  SlopeExponent; corresponds to SLOPE EXPONENT", "Error reading SlopeExponent in record "},
    {{"LocalReliefLow", "LRlow"}, &C::localReliefLow, &S::localReliefLow,
     "  LocalReliefLow; corresponds to LOCAL RELIEF THRESHOLD, LOW", "Error reading LocalReliefLow in record "},
    {{"AccumLow", ""}, &C::accumLow, &S::accumLow,
     "  AccumLow; corresponds to LOCAL RELIEF THRESHOLD, ACCUM LOW", "Error reading AccumLow in record "},
    {{"LocalReliefHigh", "LRhigh"}, &C::localReliefHigh, &S::localReliefHigh,
     "  LocalReliefHigh; corresponds to LOCAL RELIEF THRESHOLD, HIGH", "Error reading localReliefHigh in record "},
    {{"AccumHigh", ""}, &C::accumHigh, &S::accumHigh,
     "  AccumHigh; corresponds to LOCAL RELIEF THRESHOLD, ACCUM HIGH", "Error reading AccumHigh in record "},
    {{"PlanLow", ""}, &C::planLow, &S::planThresholdLowGradient,
     "  PlanLow; corresponds to PLAN CURVATURE THRESHOLD LOW GRADIENT", "Error reading PlanLow in record "},
    {{"PlanHigh", ""}, &C::planHigh, &S::planThresholdHighGradient,
     "  PlanHigh; corresponds to PLAN CURVATURE THRESHOLD HIGH GRADIENT", "Error reading PlanHigh in record "},
    {{"MinLengthLow", ""}, &C::minLengthLow, &S::minLengthLow,
     "  MinLengthLow; corresponds to MINIMUM THRESHOLD FLOW LENGTH, LOW GRADIENT",
     "Error reading minLengthLow in record "},
    {{"MinLengthHigh", ""}, &C::minLengthHigh, &S::minLengthHigh,
     "  MinLengthHigh; corresponds to MINIMUM THRESHOLD FLOW LENGTH, HIGH GRADIENT",
     "Error reading MinLengthHigh in record "},
}};
constexpr size_t kReliefLow = 5;
// Widest range of criteria IDs indexed (a 256 MiB row index).
constexpr int64_t kMaxIdSpan = int64_t{1} << 26;
constexpr size_t kReliefHigh = 7;

bool MatchesColumn(const Column& column, std::string_view heading) {
  if (SameText(heading, column.headings[0])) return true;
  return !column.headings[1].empty() && SameText(heading, column.headings[1]);
}

void Fail(std::string_view text) { Report({.custom1 = std::string(text)}); }

class CriteriaTableReader {
 public:
  explicit CriteriaTableReader(DEM_type& dem) : dem_(dem), s_(FlowRunSettings()) {}

  int32_t Read() {
    WriteMessage("Reading initiation criteria files");
    if (!ReadIdGrid()) return -1;
    const std::string name = TrimRight(s_.criteriaCsvFile) + ".csv";
    table_ = NewInputFile(name);
    if (table_.status != 0) {
      Fail("Error reading INITIATION CRITERIA CSV FILE");
      return -1;
    }
    const int32_t status = ReadTable(name) ? 0 : -1;
    table_.Close(false);
    if (status == 0) ReportIdsWithoutRow();
    return status;
  }

 private:
  DEM_type& dem_;
  FlowRunSettingsType& s_;
  InputFileType table_;
  std::array<size_t, 13> column_{};  // 1-based field position, 0 when absent
  std::vector<std::string> fields_;

  bool ReadIdGrid() {
    if (!Trim(s_.criteriaIdShapefile).empty()) {
      PolyVectorType polygons;
      ReadPolygonShapefile(polygons, TrimRight(s_.criteriaIdShapefile), {.IDfieldName = s_.criteriaIdField});
      if (polygons.status != 0) {
        Fail("Error reading initiation-criteria ID polygon shapefile");
        return false;
      }
      if (!PolygonIdsBurn(polygons)) {
        polygons.DestroyPolygons();
        return false;
      }
      RasterizePoly(polygons, s_.criteriaIdGrid,
                    {.IDout = true, .IDfieldName = s_.criteriaIdField, .gridTemplate = &dem_});
      const bool burned = polygons.status == 0;
      polygons.DestroyPolygons();
      if (!burned) Fail("Error rasterizing ID polygons");
      return burned;
    }
    ReadI4GridFile(s_.criteriaIdGrid, s_.criteriaIdRaster, {.refGrid = &dem_});
    if (s_.criteriaIdGrid.status != 0) {
      Fail("Error reading initID raster");
      return false;
    }
    return true;
  }

  // A polygon's ID is burned into the ID grid as a positive 4-byte value: 0
  // is what the cells outside every polygon hold (the rasterizer will not
  // burn it), a negative one would be skipped and one beyond 4 bytes cut, and
  // such a zone would lose its criteria. These IDs are refused by ID and record.
  static bool PolygonIdsBurn(const PolyVectorType& polygons) {
    if (polygons.IDfield <= 0) return true;  // the rasterizer reports a missing ID field
    for (int64_t r = 1; r <= polygons.numRecords; ++r) {
      if (!polygons.HasPolygon(r)) continue;
      int64_t id = 0;
      polygons.ReadI8Value(polygons.IDfield, r, id);
      if (id >= 1 && id <= std::numeric_limits<int32_t>::max()) continue;
      Fail("Criteria ID " + std::to_string(id) + " of ID polygon record " + std::to_string(r) +
           " is outside 1 to 2147483647; that zone would get no criteria");
      return false;
    }
    return true;
  }

  // Cells whose ID no row of the table carries get no criteria, so no channel
  // starts there: said with their count and (the smallest of) their IDs.
  // Cells outside the ID raster or every ID polygon hold no ID.
  void ReportIdsWithoutRow() {
    I4Grid_type& grid = s_.criteriaIdGrid;
    if (!hasDataI4(grid)) return;
    constexpr size_t kListed = 20;
    const bool fromPolygons = !Trim(s_.criteriaIdShapefile).empty();
    const int32_t nodata = GetNodataI4(grid);
    std::set<int32_t> ids;
    bool more = false;
    int64_t cells = 0;
    for (int32_t r = 1; r <= grid.nrows; ++r) {
      for (const int32_t id : ExtractI4row(grid, r)) {
        if (id == nodata || id == -9999 || (fromPolygons && id == 0) || s_.criteriaRow.RowOf(id) != 0) continue;
        ++cells;
        if (ids.size() < kListed || id < *ids.rbegin()) {
          if (ids.insert(id).second && ids.size() > kListed) {
            ids.erase(std::prev(ids.end()));
            more = true;
          }
        } else if (!ids.contains(id)) {
          more = true;
        }
      }
    }
    if (cells == 0) return;
    std::string list;
    for (const int32_t id : ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
    if (more) list += ", ...";
    WriteMessage("Warning: " + std::to_string(cells) +
                 " cells hold criteria IDs that no row of the criteria table carries; no channel starts there");
    WriteMessage("  IDs without a row: " + list);
  }

  bool FindHeading(const std::string& name, int32_t& headingLine) {
    std::string keyword;
    while (true) {
      table_.GetKeyword(&keyword, &fields_, &headingLine);
      if (table_.status != 0) {
        // Without a heading the columns cannot be known.
        Fail("No heading line with an ID field in " + name);
        return false;
      }
      if (!fields_.empty() && fields_[0].find("ID") != std::string::npos) return true;
    }
  }

  void MatchHeadings() {
    column_.fill(0);
    for (size_t f = 1; f < fields_.size(); ++f) {
      for (size_t c = 0; c < kColumns.size(); ++c) {
        if (!MatchesColumn(kColumns[c], fields_[f])) continue;
        column_[c] = f + 1;
        WriteMessage(kColumns[c].foundLine);
        if (c == kReliefLow || c == kReliefHigh) s_.useLocalRelief = true;
        break;
      }
    }
  }

  bool ReadTable(const std::string& name) {
    WriteMessage("Headings read in the csv file");
    int32_t headingLine = 0;
    if (!FindHeading(name, headingLine)) return false;
    MatchHeadings();
    bool ok = true;
    if (s_.useLocalRelief && (column_[kReliefLow] == 0 || column_[kReliefHigh] == 0)) {
      WriteMessage("Need to include both LocalReliefLow and LocalReliefHigh");
      ok = false;
    }
    int32_t rows = 0, minId = std::numeric_limits<int32_t>::max(), maxId = -9999;
    std::string keyword;
    while (true) {
      table_.GetKeyword(&keyword, &fields_);
      if (table_.status != 0) break;
      ++rows;
      int32_t id = 0;
      if (fields_.empty() || !ParseFirstItem(fields_[0], id)) {
        WriteMessage("Error reading polygon ID for record ", {.i4Value = rows});
        ok = false;
        continue;
      }
      minId = std::min(minId, id);
      maxId = std::max(maxId, id);
    }
    if (!ok) return false;
    WriteMessage("  Number of rows (polygons) = ", {.i4Value = rows});
    WriteMessage("  Minimum polygon ID = ", {.i4Value = minId});
    WriteMessage("  Maximum polygon ID = ", {.i4Value = maxId});
    if (!AllocateRows(minId, maxId, rows)) return false;
    table_.SetLine(headingLine + 1);
    return ReadRows(rows);
  }

  bool AllocateRows(int32_t minId, int32_t maxId, int32_t rows) {
    const int64_t span = maxId >= minId ? static_cast<int64_t>(maxId) - minId + 1 : 0;
    const int64_t bytes = span * static_cast<int64_t>(sizeof(int32_t)) +
                          static_cast<int64_t>(rows) * static_cast<int64_t>(sizeof(InitiationCriteriaType));
    // The row index is dense over the IDs: a range far beyond any real
    // table of regions would take the memory of a large grid for nothing.
    // The index lives in memory wherever the grids live, so the machine's
    // memory is the measure, not the cap that sends grids to scratch files.
    if (span > kMaxIdSpan || bytes > AvailableMachineMemory()) {
      Fail("Criteria IDs from " + std::to_string(minId) + " to " + std::to_string(maxId) +
           " span too wide a range to index");
      return false;
    }
    try {
      s_.criteriaRow = {.minId = minId, .rows = std::vector<int32_t>(static_cast<size_t>(span), 0)};
      s_.criteria.assign(static_cast<size_t>(rows), InitiationCriteriaType{});
    } catch (const std::bad_alloc&) {
      Report({.code = 200, .objectName = "criteriaRow"});
      return false;
    }
    return true;
  }

  // The field of a column on the current line; false when the line is short.
  bool ReadField(size_t column, float& value) const {
    if (column > fields_.size()) return false;
    return ParseFirstItem(fields_[column - 1], value);
  }

  bool ReadRows(int32_t rows) {
    bool ok = true;
    std::string keyword;
    const double c = dem_.cellsize;
    for (int32_t r = 1; r <= rows; ++r) {
      table_.GetKeyword(&keyword, &fields_);
      if (table_.status != 0) break;
      int32_t id = 0;
      ParseFirstItem(fields_[0], id);  // read in the first pass
      s_.criteriaRow.rows[static_cast<size_t>(id - s_.criteriaRow.minId)] = r;
      InitiationCriteriaType& record = s_.criteria[static_cast<size_t>(r - 1)];
      for (size_t k = 0; k < kColumns.size(); ++k) {
        float& field = record.*kColumns[k].field;
        if (column_[k] == 0) {
          field = s_.*kColumns[k].setting;
        } else if (!ReadField(column_[k], field)) {
          WriteMessage(kColumns[k].readError, {.i4Value = r});
          ok = false;
        }
      }
      const float divisor = s_.useSpecificArea ? static_cast<float>(c) : static_cast<float>(c * c);
      record.accumLow /= divisor;
      record.accumHigh /= divisor;
      if (!SetCriteriaRates(record)) {
        WriteMessage("Warning: equal low and high gradients, threshold rates set to 0 in record ", {.i4Value = r});
      }
    }
    return ok;
  }
};

}  // namespace

int32_t ReadInitiationCriteria(DEM_type& dem) { return CriteriaTableReader(dem).Read(); }

}  // namespace stormreach
