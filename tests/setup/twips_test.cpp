/*
 * Checks the conversion of twips to whole pixels at several screen resolutions.
 */
#include "setup/twips.h"

#include <gtest/gtest.h>

namespace {

TEST(TwipsToPixels, FifteenTwipsAPixelAt96Dpi) {
  struct Case {
    int twips;
    double dpi;
    int pixels;
  };
  // Pixels are twips * dpi / 1440, rounded to nearest: 7 at 96 gives 0.47, so 0; 4215 at 144 gives
  // 421.5, so 422.
  const Case cases[] = {
      {4215, 96, 281}, {3060, 96, 204}, {15, 96, 1},      {0, 96, 0},       {7, 96, 0},
      {8, 96, 1},      {255, 96, 17},   {4215, 144, 422}, {3060, 120, 255}, {1440, 192, 192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.twips) + " twips at " + std::to_string(c.dpi) + " dpi");
    EXPECT_EQ(Twips_To_Pixels(c.twips, c.dpi), c.pixels);
  }
}

}  // namespace
