#pragma once

namespace runner {

// The native recorder. Capture and the chunk writers come with the recorder.
class MacRecorderManager {
 public:
  virtual ~MacRecorderManager() = default;
};

}  // namespace runner
