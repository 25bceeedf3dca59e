// Texts a run forms by itself: the length-scale tag of derived rasters, their
// names, the dates of the banner and the raster header, the scratch log name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/prepare_rasters.h"
#include "app/run.h"
#include "app/run_input.h"

namespace stormreach {
namespace {

// Every digit of the whole part: scales of 100 and 250 must not share one
// name.
TEST(ScaleTag, EveryDigitOfTheWholePart) {
  const struct {
    double scale;
    const char* tag;
  } cases[] = {
      {7.9, "7"},       {10.0, "10"},  {99.99, "99"},   {0.4, "0"},
      {-0.4, "0"},      {100.0, "100"}, {250.5, "250"}, {12345.0, "12345"},
      {1e20, "100000000000000000000"},  {std::nan(""), "**"},
      {std::numeric_limits<double>::infinity(), "**"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScaleTag(c.scale), c.tag) << c.scale;
}

TEST(DerivedRasterName, FolderPrefixTagAndDataIdentifier) {
  DEM_type dem;
  dem.path = "/data/dems";
  dem.dataID = "basin ";
  dem.len_scale = 15.0;
  EXPECT_EQ(DerivedRasterName(dem, "grad_"), "/data/dems/grad_15_basin");
  dem.path = "";
  EXPECT_EQ(DerivedRasterName(dem, "bcon_"), "bcon_15_basin");
}

TEST(Dates, BuildDateAndRunDateInEnglish) {
  EXPECT_EQ(CompileDateText("2024-03-05"), "March 5, 2024");
  EXPECT_EQ(CompileDateText("December 16, 2026  "), "December 16, 2026");
  EXPECT_EQ(ProvenanceDate(2023, 11, 30), "November 30, 2023");
}

TEST(RunLogName, FullStampThenAttemptNumber) {
  EXPECT_EQ(RunLogName("/tmp/s/", "Stormreach", "Mar_5_24_14_7_9"),
            "/tmp/s/Stormreach_Mar_5_24_14_7_9.log");
  EXPECT_EQ(RunLogName("/tmp/s/", "Stormreach", "Mar_5_24_14_7_9", 3),
            "/tmp/s/Stormreach_Mar_5_24_14_7_9_3.log");
}

}  // namespace
}  // namespace stormreach
