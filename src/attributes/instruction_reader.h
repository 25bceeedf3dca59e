// Internals of the channel-attribute instruction reader, shared by its
// source files (the reader frame, the raster list and the attribute kinds).
// Every step returns false after it has reported an error; the reader then
// stops and hands back nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/attribute_record.h"
#include "foundation/input_file.h"

namespace stormreach::attributes_detail {

inline constexpr std::string_view kReadListSource = "ReadList in Utilities";

// Names under which the presence of an attribute is remembered (the names of
// the records that prerequisite rules add).
inline constexpr const char* kWidth = "WIDTH";
inline constexpr const char* kDepth = "DEPTH";
inline constexpr const char* kValleyWidth = "VALLEY WIDTH";
inline constexpr const char* kGradient = "GRADIENT";
inline constexpr const char* kMaxDownGradient = "MAXDWNGRAD";
inline constexpr const char* kContributingArea = "CONTRIBUTING AREA";
inline constexpr const char* kMeanAnnualFlow = "MEAN ANNUAL FLOW";
inline constexpr const char* kMeanAnnualPrecip = "MEAN ANNUAL PRECIP";
inline constexpr const char* kLake = "LAKE";

// Exact comparisons, trailing blanks ignored.
bool Contains(std::string_view text, std::string_view word);

// An argument "name = value" split: name without trailing blanks (blank for a
// bare word), value left-adjusted.
struct Argument {
  std::string name;
  std::string value;
};
Argument Split(std::string_view text);

// Free-format reads of the first item of a text; false for an empty text or
// an item that is no number of the kind.
bool ReadInteger(std::string_view text, int32_t& value);
bool ReadReal(std::string_view text, float& value);
bool ReadReal(std::string_view text, double& value);
bool ReadWord(std::string_view text, std::string& value);

// A fresh record of the working list: every output flag set.
AttributeType WorkingRecord();

bool IsListEnd(std::string_view keyword);

// The file named by an argument ("FILE = path.ext" or "path.ext"), without
// extension. An argument as long as the keyword file lets one be may have
// lost its end, so it is refused (reported) rather than opened under a cut
// name.
bool FileArgument(std::string_view text, std::string& name);

// Field names and aliases are never taken cut either: one cut at the
// argument length would name another field. The refusal of the line `file`
// just delivered when it arrived cut ("Value of KEY longer than 256
// characters"), naming its keyword (the keyword's start when the keyword is
// itself the over-long field name; `block` for a line without one); nothing
// when the line is whole.
std::optional<std::string> CutNameRefusal(const InputFileType& file, std::string_view keyword,
                                          std::string_view block);

class InstructionReader {
 public:
  InstructionReader(InputFileType& f, std::vector<RasterListType>* rasters, bool nodes)
      : file(f), rasterList(rasters), needNodes(nodes) {}

  bool FirstPass();
  bool SecondPass();
  bool CompleteFile();

  InputFileType& file;
  std::vector<RasterListType>* rasterList;
  bool needNodes;
  std::vector<AttributeType> list;  // the working list; grows as needed
  std::set<std::string> present;    // presence flags by attribute name
  std::vector<std::string> curveNames;  // curves named by index-curve attributes
  std::string precipFile;               // last precipitation raster of the call

 private:
  // Reports text from the reader's source (general failure code); false.
  static bool Fail(std::string_view text);
  static bool FailWithoutSource(std::string_view text);
  static bool MissingArgument(const std::string& keyword);

  bool IsPresent(const std::string& name) const { return present.count(name) != 0; }
  AttributeType& NewRecord();
  AttributeType& AppendRecord(std::string_view name, bool outFlag);
  // Turns the current record into the prerequisite `name` and moves the
  // line's record one slot on, so prerequisites stand ahead of the record
  // that needs them, in the order inserted. Returns the prerequisite.
  AttributeType& InsertPrerequisite(std::string_view name);

  bool ReadGlobalKeyword(const std::string& keyword, const std::vector<std::string>& args);
  bool ScanPresence();
  bool ReadAttributeBlock();
  bool ReadEquation(AttributeType& record);
  bool ReadAttributeKind(const std::string& keyword, const std::vector<std::string>& args);
  bool ReadUserDefined(const std::string& keyword, const std::vector<std::string>& args);

  bool ReadRasterList();
  bool ReadRasterEntry(RasterListType& entry);
  bool ReadRasterOption(RasterListType& entry, const std::string& text);
  bool ReadCategories(RasterListType& entry, const std::vector<std::string>& args);
  bool ReadIncludeArea(RasterListType& entry, const std::string& keyword,
                       const std::vector<std::string>& args);
  bool CloseRasterEntry(RasterListType& entry);

  bool ApplyFieldOptions(AttributeType& record);
  void CompleteBlock();
  void AppendCurvePrerequisites(const std::string& curve);
  void CheckEquationFields() const;
  void CheckAzimuthFields() const;

  // Kinds of identifier, order and flow attributes.
  bool ReadIdentifierKind(const std::string& keyword, const std::vector<std::string>& args,
                          bool& handled);
  bool ReadPrecipitation(const std::vector<std::string>& args);
  // Kinds of channel and valley geometry, area, distance and gradient, and
  // curvature, flow direction and along-network values.
  bool ReadGeometryKind(const std::string& keyword, const std::vector<std::string>& args,
                        bool& handled);
  bool ReadValleyFloorMask(const std::vector<std::string>& args);
  bool ReadNetworkKind(const std::string& keyword, const std::vector<std::string>& args,
                       bool& handled);
  void InsertNamed(std::string_view name);  // a prerequisite when not present
  // The index-curve attribute and the road, network and junction kinds.
  bool ReadIndexCurveKind(const std::string& keyword, const std::vector<std::string>& args,
                          bool& handled);
  bool ReadCurveNames(const std::string& fileName);
  void InsertCurvePrerequisites();
  bool ReadRoadKind(const std::string& keyword, const std::vector<std::string>& args, bool& handled);
  bool ReadRoadDensity(const std::string& keyword, const std::vector<std::string>& args);
  // Water, lake, position and end-point kinds.
  bool ReadPlaceKind(const std::string& keyword, const std::vector<std::string>& args, bool& handled);
  bool ReadValleyIndexKind(const std::string& keyword, const std::vector<std::string>& args, bool& handled);
  bool ReadSurfaceFormKind(const std::string& keyword, const std::vector<std::string>& args, bool& handled);
  bool ReadWoodTypes(const std::string& keyword, const std::vector<std::string>& args);
  bool ReadSurfaceMetrics(const std::vector<std::string>& args);
  bool ReadSightKind(const std::string& keyword, const std::vector<std::string>& args, bool& handled);
  bool ReadLineOfSight(const std::vector<std::string>& args);
  void ReadIncision(const std::vector<std::string>& args);
  bool ReadModelKind(const std::string& keyword, const std::vector<std::string>& args, bool& handled);
  bool ReadWidthProbability(const std::vector<std::string>& args);
  bool ReadWidthProbabilityTerm(const std::vector<std::string>& args);
  bool ReadBreakKind(const std::string& keyword, const std::vector<std::string>& args, bool& handled);
  bool ReadLandscapePosition(const std::string& keyword, const std::vector<std::string>& args);

 public:
  bool widthScaledCurvature = false;
  std::string ipSuffix;        // the last SUFFIX of an IP line
  std::string roadShapefile;   // the road network named by a ROAD DENSITY line
  std::string treeHeightShapefile, treeHeightIdField;  // kept from line to line
  int32_t innerPosition = 0, outerPosition = 0;  // INNER / OUTER argument positions
  std::string lineOfSightSuffix;                 // kept from one LINE OF SIGHT line to the next  // the last PLAN CURVATURE line measures over channel widths
};

}  // namespace stormreach::attributes_detail
