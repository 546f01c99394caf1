#pragma once

#include "runner/recording/Recorder.h"

namespace runner {

// The native recorder: one per process, made by the composition root.
// Capture and the chunk writers come with the recorder. Thread: main thread;
// capture and writers will run on their own workers.
class MacRecorderManager : public Recorder {
 public:
  bool isRecording() const override { return false; }
};

}  // namespace runner
