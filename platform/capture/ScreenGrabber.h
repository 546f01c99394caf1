#pragma once

#include "platform/capture/CapturedFrame.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QThread;
class QObject;

namespace timing {
class Clock;
}

namespace platform::capture {

// The display a recording covers: the first screen of $DISPLAY.
struct CaptureDisplay {
  std::uint32_t displayId = 0;  // the screen's root window
  int width = 0;
  int height = 0;
};

// The first display of $DISPLAY, or none with the reason.
std::optional<CaptureDisplay> firstCaptureDisplay(QString* error);

// Grabs the first display through MIT-SHM at a fixed frame rate.
//
// Threads: start/stop from one owner thread. Grabs run on the grabber's own
// thread, paced by a repeating timer of the clock it was given (the tick
// only wakes the thread; nothing polls). Grabbed frames wait in a bounded
// queue; a delivery thread hands them one after another to the handler, so
// a slow consumer costs dropped frames, never an unbounded backlog.
class ScreenGrabber {
 public:
  using FrameHandler = std::function<void(CapturedFrame)>;

  struct Config {
    int framesPerSecond = 24;
    int queueDepth = 6;
  };

  explicit ScreenGrabber(timing::Clock& clock);
  ~ScreenGrabber();  // stops
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  // Nothing when grabbing started; the reason otherwise (no display, no
  // shared memory).
  std::optional<QString> start(Config config, FrameHandler onFrame);
  // After it returns no frame is delivered any more.
  void stop();
  bool isRunning() const { return running_; }
  CaptureDisplay display() const { return display_; }

  // Counters for logs and tests.
  std::int64_t framesGrabbed() const { return grabbed_.load(); }
  std::int64_t framesDelivered() const { return delivered_.load(); }
  std::int64_t framesDropped() const { return dropped_.load(); }

 private:
  struct X;

  void grabOnce();
  QByteArray* takeBuffer(qsizetype size);
  void deliverLoop();

  timing::Clock& clock_;
  Config config_;
  FrameHandler onFrame_;
  CaptureDisplay display_;
  std::unique_ptr<X> x_;
  QThread* grabThread_ = nullptr;
  QObject* grabContext_ = nullptr;
  struct TimerHolder;
  std::unique_ptr<TimerHolder> timer_;
  std::atomic<bool> grabPending_{false};
  std::deque<QByteArray> pool_;  // grab thread only; a deque keeps addresses

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<CapturedFrame> queue_;
  bool stopping_ = false;
  std::thread deliveryThread_;

  std::atomic<std::int64_t> grabbed_{0};
  std::atomic<std::int64_t> delivered_{0};
  std::atomic<std::int64_t> dropped_{0};
  bool running_ = false;
};

}  // namespace platform::capture
