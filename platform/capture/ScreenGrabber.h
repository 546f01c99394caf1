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
// Frame k (from 1) falls due k/fps after start(). Each grab is stamped with
// the time it read the screen (the middle of its request to the X server;
// the stop's own grab at the stop, the recording's end), so a late grab
// carries its real time; stamps always rise. A wake-up later
// than the next frame's time owes the frames it passed and grabs them back
// to back, as the queue and the pool allow, so a busy moment costs late
// frames rather than lost ones; at most `maxBacklogFrames` are owed, older
// ones are skipped (the frame before then covers their time).
//
// Threads: start/stop from one owner thread. Grabs run on the grabber's own
// thread, woken by single-shot timers of the clock it was given, each armed
// for the next frame's time (nothing polls); on the capture clock the timer
// wakes it shortly before and it sleeps the rest to the frame's time
// (a timer's millisecond would add up to a couple of ms of jitter to each
// stamp). The timer callbacks read
// `nowNs`, which must follow that clock: the capture clock for the system
// clock, the test's time for a virtual one. Grabbed frames wait in a
// bounded queue; a delivery thread hands them one after another to the
// handler. A consumer that takes its time holds the grabs back (nothing is
// grabbed into a full queue); once it takes the next frame the owed ones are
// grabbed, so memory stays bounded and no frame time is lost. With
// `grabOnTime` a busy consumer holds nothing back: each frame is grabbed at
// its time into a free buffer, and a full queue gives up its oldest frame
// for it (the frame before the one given up then covers its time).
class ScreenGrabber {
 public:
  using FrameHandler = std::function<void(CapturedFrame)>;

  struct Config {
    int framesPerSecond = 24;
    int queueDepth = 6;
    // Frames owed after a late wake-up or a busy consumer: five seconds
    // (a loaded machine stalls the encoder for a second or more at times).
    int maxBacklogFrames = 120;
    // YUV 4:2:0 is converted straight out of the shared memory, so a frame
    // waiting for an encoder holds 3/8 of the BGRA bytes.
    FramePixels layout = FramePixels::bgra;
    // Runs on the delivery thread before it takes the next frame out of the
    // queue, and returns once the handler can take one at once (or has
    // waited as long as it will). A frame the handler is not ready for then
    // waits in the queue, not in the handler beside a queue that takes one
    // more: the grabs are held back one picture earlier. Default: the frame
    // is taken at once.
    std::function<void()> waitForHandler;
    // A busy consumer never holds a grab back: each frame is grabbed at its
    // time. While the handler holds every buffer, the newest frame waits
    // unconverted in the shared memory the X server wrote it to (an older
    // one waiting there is given up) and is converted once the handler lets
    // a buffer go; a newer frame also takes the place of an older one in a
    // full queue. A consumer that falls behind so costs frames, never a
    // grab's time or its stamp, and the pool holds only the
    // `framesHeldByHandler` pictures (one more for the stop's).
    bool grabOnTime = false;
    // With grabOnTime: how many frames the handler keeps at once at most
    // (those it has taken and not let go yet).
    int framesHeldByHandler = 1;
  };

  explicit ScreenGrabber(timing::Clock& clock, std::function<std::int64_t()> nowNs = captureClockNowNs);
  ~ScreenGrabber();  // stops
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  // Any thread, before start() (never beside it): connects to the display,
  // shares the picture memory with the X server, makes the picture buffers
  // a recording uses and grabs the screen once, thrown away. The first
  // touch of that memory is a few thousand page faults, and on a loaded
  // machine the first frame took a second or more with them while every
  // frame due meanwhile was owed. Nothing when ready; the reason otherwise
  // (as start's, or a grab the X server refused). start() with the same
  // `config.layout` then uses what was made; without it start() connects
  // itself and the first frame pays.
  std::optional<QString> prepare(const Config& config);
  // Nothing when grabbing started; the reason otherwise (no display, no
  // shared memory).
  std::optional<QString> start(Config config, FrameHandler onFrame);
  // Grabs the screen once more when it grabbed any (the recording's end),
  // hands over the frames grabbed; after it returns no frame is delivered
  // any more.
  void stop();
  bool isRunning() const { return running_; }
  CaptureDisplay display() const { return display_; }
  // When the first frame falls due (on `nowNs`'s clock), once started.
  std::int64_t firstFrameDueNs() const { return frameTimeNs(1); }
  std::int64_t nowNs() const { return nowNs_(); }

  // Counters for logs and tests.
  std::int64_t framesGrabbed() const { return grabbed_.load(); }
  std::int64_t framesDelivered() const { return delivered_.load(); }
  // Grabs the X server refused, and why it refused the first (empty when
  // none was).
  std::int64_t framesDropped() const { return dropped_.load(); }
  QString firstRefusal() const {
    std::lock_guard lock(refusalMutex_);
    return firstRefusal_;
  }
  // Frame times given up: more were owed than the backlog holds.
  std::int64_t framesSkipped() const { return skipped_.load(); }
  // Frames grabbed and given up for a newer one before the handler took
  // them (`grabOnTime`).
  std::int64_t framesReplaced() const { return replaced_.load(); }
  // Frames grabbed after the next frame's time had come (catching up).
  std::int64_t framesLate() const { return late_.load(); }
  // Picture buffers made so far (each holds one frame).
  int buffersMade() const { return buffersMade_.load(); }
  // Pages the grab thread touched for the first time in the first frame's
  // grab and conversion (minor page faults); -1 before it. Kept after the stop.
  long firstGrabPageFaults() const { return firstGrabPageFaults_.load(); }

 private:
  struct X;

  std::optional<QString> connect();
  std::int64_t frameTimeNs(std::int64_t frame) const;
  void onFrameDue();
  void armFor(std::int64_t nowNs);
  void owe(std::int64_t frames);
  void requestGrabs();
  void serveOwed();
  void grabFinalFrame(std::int64_t stopNs);
  // Under queueMutex_; `last`: the stop's picture.
  void queueGrabbed(const QByteArray& pixels, std::int64_t stampNs, bool last = false);
  // Grab thread, asked by the delivery thread: the frame waiting in the
  // shared memory into a free buffer and the queue.
  void convertWaiting();
  // Under queueMutex_: a frame waiting in the shared memory is given up (its read is overwritten).
  void giveUpUnconverted();
  int poolLimit() const;
  // `stampNs`: the frame's time when it is not the read's own.
  std::optional<std::int64_t> grabInto(QByteArray& buffer, std::optional<std::int64_t> stampNs = std::nullopt);
  // A free buffer, or a new one while the pool holds fewer than its limit
  // and `beyondLimit`.
  QByteArray* takeBuffer(qsizetype size, int beyondLimit = 0);
  // The screen into the shared memory: its stamp, none when refused.
  std::optional<std::int64_t> readScreen(std::optional<std::int64_t> stampNs = std::nullopt);
  // The shared memory's picture into `buffer`, in the grab's layout.
  void convertInto(QByteArray& buffer);
  qsizetype frameBytes() const;
  void deliverLoop();

  timing::Clock& clock_;
  std::function<std::int64_t()> nowNs_;
  const bool fineWait_;  // nowNs_ is the capture clock: the wake-up is slept to the ns
  Config config_;
  FrameHandler onFrame_;
  CaptureDisplay display_;
  std::unique_ptr<X> x_;
  QThread* grabThread_ = nullptr;
  QObject* grabContext_ = nullptr;
  struct TimerHolder;
  std::unique_ptr<TimerHolder> timer_;
  // The schedule: on the thread the clock's callbacks run on.
  std::int64_t startNs_ = 0;
  std::int64_t nextFrame_ = 1;
  std::deque<QByteArray> pool_;  // grab thread only; a deque keeps addresses
  std::int64_t lastStampNs_ = 0;  // grab thread only

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<CapturedFrame> queue_;
  std::int64_t owed_ = 0;  // frames due and not yet grabbed
  // The stamp of a frame grabbed into the shared memory and not converted
  // yet (grabOnTime, no buffer was free); a conversion of it is posted.
  std::optional<std::int64_t> unconvertedNs_;
  bool conversionPending_ = false;
  bool grabPending_ = false;  // a serveOwed is posted to the grab thread
  bool grabsClosed_ = false;  // stopping: nothing more is grabbed
  bool stopping_ = false;     // the delivery thread ends once the queue is empty
  std::thread deliveryThread_;

  std::atomic<std::int64_t> grabbed_{0};
  std::atomic<std::int64_t> delivered_{0};
  std::atomic<std::int64_t> dropped_{0};
  mutable std::mutex refusalMutex_;
  QString firstRefusal_;
  std::atomic<std::int64_t> skipped_{0};
  std::atomic<std::int64_t> replaced_{0};
  std::atomic<std::int64_t> late_{0};
  std::atomic<int> buffersMade_{0};
  std::atomic<long> firstGrabPageFaults_{-1};
  bool running_ = false;
};

}  // namespace platform::capture
