#pragma once

#include "platform/capture/PulseRecordStream.h"
#include "runner/recording/AVCaptureMicError.h"
#include "runner/recording/AudioSampleBuffer.h"

#include <functional>
#include <mutex>
#include <optional>

namespace platform::capture {
class PulseConnection;
}

namespace runner {

// Records the default audio input and hands every buffer to one callback;
// it knows nothing of files or uploads.
//
// Threads: startCapture/stopCapture/isCurrentlyCapturing on the owner's
// thread, one call at a time. Buffers arrive one after another on the sound
// server connection's thread; the callback must accept that. The callback
// may be set or replaced at any time, also while capturing.
class AVCaptureMicrophoneManager {
 public:
  using SampleBufferHandler = std::function<void(const AudioSampleBuffer&)>;

  explicit AVCaptureMicrophoneManager(platform::capture::PulseConnection& connection);
  ~AVCaptureMicrophoneManager();

  void setOnSampleBuffer(SampleBufferHandler handler);

  // Nothing when capture runs (also when it already ran).
  std::optional<AVCaptureMicError> startCapture();
  void stopCapture();
  bool isCurrentlyCapturing() const { return isCapturing_; }
  // As the stream's: what was captured up to `endNs` still comes, nothing after.
  void finishAt(std::int64_t endNs) { stream_.finishAt(endNs); }
  bool hasDeliveredToEnd() const { return stream_.hasDeliveredToEnd(); }

 private:
  void deliver(platform::capture::CapturedAudio block);

  platform::capture::PulseConnection& connection_;
  platform::capture::PulseRecordStream stream_;
  std::mutex handlerMutex_;
  SampleBufferHandler onSampleBuffer_;
  bool isCapturing_ = false;
};

}  // namespace runner
