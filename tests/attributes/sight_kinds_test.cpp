// Line-of-sight classes and incision measures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attributes/attribute_test_support.h"

namespace stormreach {
namespace {

using test_support::DescribeAll;
using test_support::Read;
using Lines = std::vector<std::string>;

TEST(SightKinds, LineOfSightGivesTheClassAndFourAnglesWithTheSuffixKept) {
  const auto result = Read({"ATTRIBUTE LIST:",
                            "LINE OF SIGHT: INNER = 5, OUTER WIDTHS = 2.5, SUFFIX = A, MIN DIF = 1, LEN = 40",
                            "LINE OF SIGHT: OUTER = 3, INNER CHAN WIDTHS = 1", "END:"});
  ASSERT_EQ(result.status, 0) << result.output;
  // The braces follow fixed slots, not the order of the input: inner, outer, minimum difference,
  // suffix. The second line gives OUTER first, yet its inner width is printed first, and its two
  // unset slots stay as {}. LEN = 40 has no slot here. Option names keep the spelling used on the
  // line.
  EXPECT_EQ(DescribeAll(result.attributes),
            (Lines{"Geomorphon [Geomor_A] R4 2.0 -9999 cnoNR-- {INNER = 5} {OUTER WIDTHS = 2.5} {MIN DIF = 1} {SUFFIX = A}",
                   "ZenithLeft [ZL_A] R4 12.8 -9999 cnoNR--", "ZenithRight [ZR_A] R4 12.8 -9999 cnoNR--",
                   "NadirLeft [NL_A] R4 12.8 -9999 cnoNR--", "NadirRight [NR_A] R4 12.8 -9999 cnoNR--",
                   // A second line keeps the suffix but never another line's options.
                   "Geomorphon [Geomor_A] R4 2.0 -9999 cnoNR-- {INNER CHAN WIDTHS = 1} {OUTER = 3} {} {}",
                   "ZenithLeft [ZL_A] R4 12.8 -9999 cnoNR--", "ZenithRight [ZR_A] R4 12.8 -9999 cnoNR--",
                   "NadirLeft [NL_A] R4 12.8 -9999 cnoNR--", "NadirRight [NR_A] R4 12.8 -9999 cnoNR--"}));
  // A list without any SUFFIX leaves the bare underscore at the end of the aliases, which also
  // shows that the A of the previous Read does not leak into a new one. Index 4 is the last of the
  // five records a line yields.
  const auto plain = Read({"ATTRIBUTE LIST:", "LINE OF SIGHT: INNER = 1", "END:"});
  EXPECT_EQ(plain.attributes.at(0).alias, "Geomor_");
  EXPECT_EQ(plain.attributes.at(4).alias, "NR_");
  // The messages use one name per option whatever spelling the line had: INNER is reported as
  // INNER WIDTHS, and FLATNESS THRESHOLD as MIN DIF. A missing value fails just as a non-numeric
  // one does.
  for (const auto& [line, message] :
       {std::pair<const char*, const char*>{"LINE OF SIGHT: INNER =", "Error reading INNER WIDTHS for LINE OF SIGHT"},
        {"LINE OF SIGHT: OUTER = far", "Error reading OUTER WIDTHS for LINE OF SIGHT"},
        {"LINE OF SIGHT: FLATNESS THRESHOLD = x", "Error reading MIN DIF for LINE OF SIGHT"}}) {
    const auto failed = Read({"ATTRIBUTE LIST:", line, "END:"});
    EXPECT_EQ(failed.status, -1) << line;
    EXPECT_NE(failed.output.find(std::string("ERROR: ReadList in Utilities\n ") + message), std::string::npos) << line;
  }
}

TEST(SightKinds, IncisionGivesOneRecordPerMeasure) {
  // The final two flag characters show where ALL POSITIVE (p) and NO NEGATIVES (z) took effect:
  // inc has both, dif only p, d2 only z, and the other measures neither.
  const auto result = Read({"ATTRIBUTE LIST:", "INCISION: X = 1", "CHANNEL INCISION:",
                            "INCISION: INCISION = inc, NO NEGATIVES, DIF = dif, ALL POSITIVE, DEV = dev, PLAN = pc, "
                            "MISMATCH FIELD = mm, LEN = 9",
                            "INCISION: DIF FIELD = d2, NO NEGATIVES", "END:"});
  ASSERT_EQ(result.status, 0) << result.output;
  Lines got = DescribeAll(result.attributes);
  // Cuts off the braced arguments so that only name, alias, format and flags are compared. For a
  // record without arguments find returns npos, and substr then keeps the whole text.
  for (std::string& text : got) text = text.substr(0, text.find(" {"));
  // Lines without a measure leave no record. The first record keeps the
  // line's arguments, so the common options (LEN, the bare NO NEGATIVES) reach it.
  EXPECT_EQ(got, (Lines{"INCISION [inc] R4 9.5 -9999 cnoNRpz",
                        "ElevDif [dif] R4 12.5 -9999 cnoNRp-", "ElevDev [dev] R4 12.5 -9999 cnoNR--",
                        "PlanCurv [pc] R4 12.5 -9999 cnoNR--", "MisMatch [mm] R4 12.5 -9999 cnoNR--",
                        "ElevDif [d2] R4 12.5 -9999 cnoNR-z"}));
}

}  // namespace
}  // namespace stormreach
