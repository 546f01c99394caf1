/*
 * Derives the capture and encoding size from the display's size by capping the longer side and
 * scaling the other by the aspect ratio.
 */
#include "runner/recording/MacRecordingConfig.h"

#include <algorithm>

namespace runner::MacRecordingConfig {

QSizeF outputResolution(int displayWidth, int displayHeight) {
  if (displayWidth < 1 || displayHeight < 1) return {1920, 1080};
  const double aspect = double(displayWidth) / double(displayHeight);
  int width = 0;
  int height = 0;
  if (displayWidth >= displayHeight) {
    width = std::min(displayWidth, 1920);
    // A 3000x2000 display has aspect 1.5, so 1920 wide gives 1280 high; smaller displays are not
    // enlarged.
    height = int(double(width) / aspect);
  } else {
    height = std::min(displayHeight, 1920);
    width = int(aspect * double(height));
  }
  // The encoder's 4:2:0 chroma needs even sides.
  width = std::max(width & ~1, 2);
  // Clearing the lowest bit rounds down (1365 becomes 1364), and the floor of 2 catches a side
  // that shrank to 0 or 1.
  height = std::max(height & ~1, 2);
  return {double(width), double(height)};
}

}  // namespace runner::MacRecordingConfig
