// Attribute records: the description of one attribute of a channel reach or
// node and, at the same time, of the output field that holds its values. The
// channel-attribute instruction reader fills them and the table layer turns
// each into a field. A record owns everything in it: copying a record is a
// deep copy, so a copied list shares nothing with its source.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace stormreach {

// One factor of an equation term: the attribute (or output field) it reads,
// with its coefficient, exponent and base. How the factors combine belongs to
// the program that evaluates the equation.
struct EquationFieldType {
  std::string name;
  float coef = 1.0f;
  float exponent = 1.0f;
  int32_t base = 0;
};

// A product of factors, in the order they were named.
struct EquationTermType {
  std::vector<EquationFieldType> fields;
};

// A constant plus a sum of terms; no terms means no equation.
struct EquationType {
  float intercept = 0.0f;
  std::vector<EquationTermType> terms;
};

struct AttributeType {
  std::string name;               // field name: the attribute kind's name or the keyword as written
  std::string alias;              // short field name (dBASE headers); blank when there is none
  std::vector<std::string> args;  // the instruction line's arguments; empty when it had none
  int32_t length = 12;            // output field width in characters
  int32_t decCnt = 5;             // decimals of the output field
  float nodata = -9999.0f;
  std::string dataType = "R4";  // "I4", "I8", "R4", "R8" or "C "
  bool calcFlag = false;        // to be calculated
  bool nodeFlag = false;        // belongs to nodes rather than reaches
  bool outFlag = false;         // written to the output (false for prerequisites)
  bool outNode = false;         // written to the node output
  bool outReach = false;        // written to the reach output
  bool positiveOnly = false;
  bool noNegatives = false;
  EquationType equation;
};

// One raster of the channel-attribute instructions' raster list: which cells
// of the raster are summarised per reach or node, how, and which attribute
// records (positions from 1 in the attribute list read with it) receive the
// results. The entry owns its lists.
struct RasterListType {
  std::string file;  // the raster's name without extension
  float nodata = -9999.0f;
  double lambda = 0.0;  // decay rate
  bool contributing = true;
  bool downstream = false;
  bool excludeChannels = false;
  bool greaterThanZero = false;
  float bufferWidth = -1.0f;  // -1: no buffer
  double maxGap = 0.0;
  bool right = false;
  bool left = false;
  bool both = true;
  bool addChannelWidth = false;
  bool lakeReset = false;
  bool euclidean = false;
  bool downstreamMean = false;
  bool perArea = false;
  bool maximum = false;
  bool categorical = false;
  int32_t numCategories = 0;
  std::vector<int32_t> categoryValues;
  bool mean = false;
  bool rasterTable = false;
  std::string tableName;
  std::string attributeName;
  std::vector<int32_t> attributeIndex;  // output records, one per field or category
  std::string fieldName;
  bool doNodes = false;
  int32_t includeAreaIndex = 0;  // record of the area attribute; 0: none
  int32_t maxValueIndex = 0;     // record of the maximum-value attribute; 0: none
};

// Replaces `output` with a deep copy of `source` (an empty source gives an
// empty list).
inline void CopyAttributeArray(std::span<const AttributeType> source,
                               std::vector<AttributeType>& output) {
  output.assign(source.begin(), source.end());
}

}  // namespace stormreach
