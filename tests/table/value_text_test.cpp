#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "table/value_text.h"

namespace stormreach {
namespace {

// Table cells hold numbers in integer, decimal or exponent notation only;
// words the conversions know and values beyond the type are no numbers.
TEST(ParseFirstItem, NotationAndRange) {
  struct Case {
    const char* text;
    bool asFloat, asDouble, asInt;
  };
  const Case cases[] = {
      {"12", true, true, true},      {" +7 rest", true, true, true}, {"-1.5", true, true, false},
      {".5", true, true, false},     {"5.", true, true, false},      {"1e3", true, true, false},
      {"-2.5D2", true, true, false}, {"1E39", false, true, false},   {"1E400", false, false, false},
      {"nan", false, false, false},  {"NaN", false, false, false},   {"inf", false, false, false},
      {"-Infinity", false, false, false}, {"+-5", false, false, false}, {"1e", false, false, false},
      {".", false, false, false},    {"0x10", false, false, false},  {"", false, false, false},
      {"99999999999", true, true, false},
  };
  for (const Case& c : cases) {
    float f = -1;
    double d = -1;
    int32_t i = -1;
    EXPECT_EQ(ParseFirstItem(c.text, f), c.asFloat) << c.text;
    EXPECT_EQ(ParseFirstItem(c.text, d), c.asDouble) << c.text;
    EXPECT_EQ(ParseFirstItem(c.text, i), c.asInt) << c.text;
    if (!c.asDouble) {
      EXPECT_EQ(d, -1) << c.text;  // a refused item leaves the value
    }
  }
  double d = 0;
  ASSERT_TRUE(ParseFirstItem("-2.5D2", d));
  EXPECT_EQ(d, -250.0);
}

}  // namespace
}  // namespace stormreach
