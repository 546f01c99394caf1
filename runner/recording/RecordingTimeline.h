#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace runner {

// The zero of one screen recording's timeline: the capture-clock time of
// the first complete, accepted video frame, set once. Audio waits for it
// while video is expected.
// Threads: any; the capture threads read it while the video thread sets it.
class RecordingTimeline {
 public:
  void reset(bool expectsVideo) {
    std::lock_guard lock(mutex_);
    baseTimeNs_.reset();
    expectsVideo_ = expectsVideo;
  }
  // True when this call set the base time.
  bool setBaseTimeIfNeeded(std::int64_t timeNs) {
    std::lock_guard lock(mutex_);
    if (baseTimeNs_) return false;
    baseTimeNs_ = timeNs;
    return true;
  }
  std::optional<std::int64_t> baseTime() const {
    std::lock_guard lock(mutex_);
    return baseTimeNs_;
  }
  bool expectsVideo() const {
    std::lock_guard lock(mutex_);
    return expectsVideo_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::int64_t> baseTimeNs_;
  bool expectsVideo_ = false;
};

}  // namespace runner
