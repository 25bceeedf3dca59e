#include <gtest/gtest.h>

#include "dem/editing/water_mask_classes.h"

namespace stormreach {
namespace {
TEST(InverseOrZero, GivesZeroForNoDistance) { EXPECT_EQ(InverseOrZero(0.0f), 0.0f); }
}  // namespace
}  // namespace stormreach
