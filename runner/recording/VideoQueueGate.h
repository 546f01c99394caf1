#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace runner {

// The frames handed to an encoder's worker and not yet encoded, at most
// `capacity`: a capture thread enters before it posts a frame, the worker
// leaves once the frame is encoded, and a capture thread that finds the
// gate full may wait for room instead of dropping the frame.
class VideoQueueGate {
 public:
  explicit VideoQueueGate(int capacity) : capacity_(capacity) {}

  // False when full (nothing entered).
  bool tryEnter() {
    std::lock_guard lock(mutex_);
    if (queued_ >= capacity_) return false;
    ++queued_;
    return true;
  }
  void leave() {
    {
      std::lock_guard lock(mutex_);
      --queued_;
    }
    room_.notify_all();
  }
  bool hasRoom() const {
    std::lock_guard lock(mutex_);
    return queued_ < capacity_;
  }
  // True once there is room; false when `timeout` passed without any.
  bool waitForRoom(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return room_.wait_for(lock, timeout, [this] { return queued_ < capacity_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable room_;
  int queued_ = 0;
  const int capacity_;
};

}  // namespace runner
