#pragma once

#include <QtGlobal>

namespace app {

// The metrics of the voice recorder's views, read by nothing else: a change here
// rebuilds only them. Logical pixels.
struct VoiceRecorderMetrics {
  // The full-window voice recorder: its margins and the waveform's width.
  struct RecordScreen {
    static constexpr int margin = 24;
    static constexpr int gap = 24;
    static constexpr int meterMaxWidth = 560;
  };
  struct Waveform {
    static constexpr int height = 80;
    static constexpr qreal opacity = 0.6;
    static constexpr qreal pausedOpacity = 0.3;
  };
  // The New Recording and Quick Dictation sheets and their shared views.
  struct RecordingTimer {
    static constexpr int clockSize = 32;
    static constexpr int pausedSize = 12;
    static constexpr int pausedGap = 20;
  };
};

}  // namespace app
