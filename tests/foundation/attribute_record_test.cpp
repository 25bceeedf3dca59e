/*
 * Pins how attribute records behave as values: first what a freshly built record and equation
 * factor hold, then how CopyAttributeArray carries nested records across. The copy test works in
 * order on one output vector, which starts oversized, shrinks to two records, is edited in place
 * and is finally emptied by copying an empty array.
 */
#include "foundation/attribute_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stormreach {
namespace {

TEST(AttributeRecord, NewRecordHasTheFieldDefaults) {
  const AttributeType record;
  EXPECT_EQ(record.name, "");
  EXPECT_EQ(record.alias, "");
  EXPECT_TRUE(record.args.empty());
  EXPECT_EQ(record.length, 12);
  EXPECT_EQ(record.decCnt, 5);
  EXPECT_EQ(record.nodata, -9999.0f);
  EXPECT_EQ(record.dataType, "R4");
  // The flags are joined with ||, so a single default that turned true fails the check without
  // telling which one it was.
  EXPECT_FALSE(record.calcFlag || record.nodeFlag || record.outFlag || record.outNode ||
               record.outReach || record.positiveOnly || record.noNegatives);
  EXPECT_EQ(record.equation.intercept, 0.0f);
  EXPECT_TRUE(record.equation.terms.empty());

  const EquationFieldType factor;
  EXPECT_EQ(factor.coef, 1.0f);
  EXPECT_EQ(factor.exponent, 1.0f);
  EXPECT_EQ(factor.base, 0);
}

// Two records whose equations have two terms of three factors each: the copy
// holds the same records, and changing it leaves the source alone.
TEST(AttributeRecord, CopyIsDeepAndReplacesTheOutput) {
  std::vector<AttributeType> source(2);
  for (int r = 0; r < 2; ++r) {
    AttributeType& record = source[r];
    record.name = "ATTR" + std::to_string(r);
    record.args = {"EQUATION", "OUTREACH"};
    record.equation.intercept = 0.5f + r;
    for (int t = 0; t < 2; ++t) {
      EquationTermType term;
      for (int f = 0; f < 3; ++f) {
        // The number t * 3 + f gives F0 to F5 across the two terms, and the exponents 0.5, 1.0 and
        // 1.5 are exact in binary, so they can be compared without a tolerance.
        term.fields.push_back({.name = "F" + std::to_string(t * 3 + f),
                               .coef = 2.0f,
                               .exponent = 0.5f * (f + 1),
                               .base = f});
      }
      record.equation.terms.push_back(term);
    }
  }
  // Five records, the first with a stale name, so the copy has to shrink the vector as well as
  // overwrite it.
  std::vector<AttributeType> output(5);
  output[0].name = "stale";
  CopyAttributeArray(source, output);
  ASSERT_EQ(output.size(), 2u);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(output[r].name, source[r].name);
    EXPECT_EQ(output[r].args, source[r].args);
    EXPECT_EQ(output[r].equation.intercept, source[r].equation.intercept);
    ASSERT_EQ(output[r].equation.terms.size(), 2u);
    for (int t = 0; t < 2; ++t) {
      const auto& copied = output[r].equation.terms[t].fields;
      ASSERT_EQ(copied.size(), 3u);
      for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(copied[f].name, "F" + std::to_string(t * 3 + f));
        EXPECT_EQ(copied[f].exponent, 0.5f * (f + 1));
        EXPECT_EQ(copied[f].base, f);
      }
    }
  }
  output[1].equation.terms[1].fields[2].name = "CHANGED";
  output[1].args[0] = "CHANGED";
  EXPECT_EQ(source[1].equation.terms[1].fields[2].name, "F5");
  EXPECT_EQ(source[1].args[0], "EQUATION");

  CopyAttributeArray({}, output);
  EXPECT_TRUE(output.empty());
}

}  // namespace
}  // namespace stormreach
