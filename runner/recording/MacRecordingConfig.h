#pragma once

#include <QSizeF>

namespace runner {

// Settings of a screen recording that follow from the display.
namespace MacRecordingConfig {

// The capture and encoding size: the longer side at most 1920, the aspect
// ratio kept, both sides even and at least 2; 1920x1080 for an empty display.
QSizeF outputResolution(int displayWidth, int displayHeight);

}  // namespace MacRecordingConfig

}  // namespace runner
