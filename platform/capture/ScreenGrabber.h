#pragma once

#include "platform/capture/CaptureClock.h"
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
// Frame k (from 1) falls due k/fps after start() and is stamped with that
// time, so stamps are exact, unique and increasing whatever the grab costs.
// A wake-up later than the next frame's time grabs only the newest frame
// due; those it passed are skipped, never grabbed back to back.
//
// Threads: start/stop from one owner thread. Grabs run on the grabber's own
// thread, woken by single-shot timers of the clock it was given, each armed
// for the next frame's time (nothing polls). The timer callbacks read
// `nowNs`, which must follow that clock: the capture clock for the system
// clock, the test's time for a virtual one. Grabbed frames wait in a
// bounded queue; a delivery thread hands them one after another to the
// handler, so a slow consumer costs dropped frames, never an unbounded
// backlog.
class ScreenGrabber {
 public:
  using FrameHandler = std::function<void(CapturedFrame)>;

  struct Config {
    int framesPerSecond = 24;
    int queueDepth = 6;
  };

  explicit ScreenGrabber(timing::Clock& clock, std::function<std::int64_t()> nowNs = captureClockNowNs);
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
  // Frames whose time passed while the grabber was late or still busy.
  std::int64_t framesSkipped() const { return skipped_.load(); }

 private:
  struct X;

  std::int64_t frameTimeNs(std::int64_t frame) const;
  void onFrameDue();
  void armFor(std::int64_t nowNs);
  void grabOnce(std::int64_t stampNs);
  QByteArray* takeBuffer(qsizetype size);
  void deliverLoop();

  timing::Clock& clock_;
  std::function<std::int64_t()> nowNs_;
  Config config_;
  FrameHandler onFrame_;
  CaptureDisplay display_;
  std::unique_ptr<X> x_;
  QThread* grabThread_ = nullptr;
  QObject* grabContext_ = nullptr;
  struct TimerHolder;
  std::unique_ptr<TimerHolder> timer_;
  std::atomic<bool> grabPending_{false};
  // The schedule: on the thread the clock's callbacks run on.
  std::int64_t startNs_ = 0;
  std::int64_t nextFrame_ = 1;
  std::deque<QByteArray> pool_;  // grab thread only; a deque keeps addresses

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<CapturedFrame> queue_;
  bool stopping_ = false;
  std::thread deliveryThread_;

  std::atomic<std::int64_t> grabbed_{0};
  std::atomic<std::int64_t> delivered_{0};
  std::atomic<std::int64_t> dropped_{0};
  std::atomic<std::int64_t> skipped_{0};
  bool running_ = false;
};

}  // namespace platform::capture
