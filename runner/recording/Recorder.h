#pragma once

namespace runner {

// What the recorder channel asks of the native recorder; tests use a fake.
class Recorder {
 public:
  virtual ~Recorder() = default;

  // True from a successful start until its stop.
  virtual bool isRecording() const = 0;
};

}  // namespace runner
