/*
 * Checks the output size for a display size by table: the longer side is capped at 1920, sides are
 * made even and at least 2, and empty or negative sizes give 1920 by 1080.
 */
#include "runner/recording/MacRecordingConfig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OutputResolution, FollowsTheSizeRule) {
  struct Case {
    const char* name;
    int width, height;
    double expectedWidth, expectedHeight;
  };
  // Retina row: 1964 × 1920 / 3024 is about 1246.98, which goes down to the even 1246.
  const std::vector<Case> cases = {
      {"1440p scales down", 2560, 1440, 1920, 1080},
      {"retina keeps aspect", 3024, 1964, 1920, 1246},
      {"portrait caps height", 1080, 1920, 1080, 1920},
      {"small stays", 1366, 768, 1366, 768},
      {"odd sides become even", 1281, 721, 1280, 720},
      {"test screen unchanged", 1920, 1080, 1920, 1080},
      {"empty display", 0, 0, 1920, 1080},
      {"negative width", -5, 100, 1920, 1080},
      {"one pixel is raised to two", 1, 1, 2, 2},
      {"very wide strip keeps two rows", 4000, 1, 1920, 2},
  };
  for (const Case& c : cases) {
    const QSizeF size = runner::MacRecordingConfig::outputResolution(c.width, c.height);
    EXPECT_EQ(size.width(), c.expectedWidth) << c.name;
    EXPECT_EQ(size.height(), c.expectedHeight) << c.name;
  }
}

}  // namespace
