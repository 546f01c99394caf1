#include "platform/capture/ScreenGrabber.h"

#include "platform/media/BgraToYuv420.h"
#include "timing/Clock.h"

#include <QObject>
#include <QThread>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace platform::capture {
namespace {

constexpr int kBytesPerPixel = 4;
// Buffers beyond the queue: the one being delivered and those the consumer
// (an encoder worker) still reads.
constexpr int kSpareBuffers = 8;
constexpr std::int64_t kFinalFrameGapNs = 1'000'000;
constexpr int kPreparedBuffers = 2;
// On the capture clock the timer is armed this much before a frame's time
// and the rest is slept to the ns: the event loop's timers wake to the
// millisecond, rounded up, about 1.4 ms late at the median.
constexpr std::int64_t kFineWaitNs = 2'000'000;

bool readsTheCaptureClock(const std::function<std::int64_t()>& nowNs) {
  const auto* function = nowNs.target<std::int64_t (*)()>();
  return function && *function == &captureClockNowNs;
}

void sleepOnTheCaptureClockUntil(std::int64_t deadlineNs) {
  const timespec deadline{time_t(deadlineNs / 1'000'000'000), long(deadlineNs % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

long threadMinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

}  // namespace

struct ScreenGrabber::X {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_shm_seg_t segment = 0;
  int shmId = -1;
  std::uint8_t* memory = nullptr;

  ~X() {
    if (segment != 0) xcb_shm_detach(connection, segment);
    if (memory) shmdt(memory);
    if (connection) xcb_disconnect(connection);
  }
};

struct ScreenGrabber::TimerHolder {
  timing::ClockTimer timer;
};

std::optional<CaptureDisplay> firstCaptureDisplay(QString* error) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    if (error) *error = QStringLiteral("cannot connect to the X display");
    return std::nullopt;
  }
  // The first screen of the server, whatever the default screen is.
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  std::optional<CaptureDisplay> display;
  if (screens.rem > 0) {
    display = CaptureDisplay{screens.data->root, screens.data->width_in_pixels, screens.data->height_in_pixels};
  } else if (error) {
    *error = QStringLiteral("the X display has no screen");
  }
  xcb_disconnect(connection);
  return display;
}

ScreenGrabber::ScreenGrabber(timing::Clock& clock, std::function<std::int64_t()> nowNs)
    : clock_(clock), nowNs_(std::move(nowNs)), fineWait_(readsTheCaptureClock(nowNs_)) {}

ScreenGrabber::~ScreenGrabber() { stop(); }

std::optional<QString> ScreenGrabber::connect() {
  auto x = std::make_unique<X>();
  x->connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x->connection)) return QStringLiteral("cannot connect to the X display");
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x->connection));
  if (screens.rem == 0) return QStringLiteral("the X display has no screen");
  const xcb_screen_t* screen = screens.data;
  if (screen->root_depth != 24 && screen->root_depth != 32) {
    return QStringLiteral("unsupported screen depth %1").arg(screen->root_depth);
  }
  display_ = {screen->root, screen->width_in_pixels, screen->height_in_pixels};
  x->root = screen->root;

  xcb_shm_query_version_reply_t* version =
      xcb_shm_query_version_reply(x->connection, xcb_shm_query_version(x->connection), nullptr);
  if (!version) return QStringLiteral("the X display has no shared-memory images (MIT-SHM)");
  free(version);
  const size_t bytes = size_t(display_.width) * size_t(display_.height) * kBytesPerPixel;
  x->shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (x->shmId < 0) return QStringLiteral("cannot allocate shared memory: %1").arg(QString::fromLocal8Bit(strerror(errno)));
  void* memory = shmat(x->shmId, nullptr, 0);
  // Marked for removal now: it goes when both sides have detached, also on a crash.
  shmctl(x->shmId, IPC_RMID, nullptr);
  if (memory == reinterpret_cast<void*>(-1)) return QStringLiteral("cannot attach shared memory");
  x->memory = static_cast<std::uint8_t*>(memory);
  x->segment = xcb_generate_id(x->connection);
  xcb_generic_error_t* attachError =
      xcb_request_check(x->connection, xcb_shm_attach_checked(x->connection, x->segment, std::uint32_t(x->shmId), 0));  // the server writes into it
  if (attachError) {
    free(attachError);
    x->segment = 0;
    return QStringLiteral("the X server cannot attach the shared memory");
  }
  x_ = std::move(x);
  return std::nullopt;
}

std::optional<QString> ScreenGrabber::prepare(const Config& config) {
  if (running_ || x_) return std::nullopt;
  config_ = config;
  if (auto error = connect()) return error;
  // Written here first, so neither side's first grab allocates its pages.
  std::memset(x_->memory, 0, size_t(display_.width) * size_t(display_.height) * kBytesPerPixel);
  // A recording keeps two pictures in use (one being encoded, one grabbed);
  // when the grabs keep their time, the pictures the handler holds.
  const int buffers = config_.grabOnTime ? std::min(kPreparedBuffers, poolLimit()) : kPreparedBuffers;
  for (int i = 0; i < buffers; ++i) {
    pool_.push_back(QByteArray(frameBytes(), '\0'));
    buffersMade_.fetch_add(1);
  }
  if (!grabInto(pool_.front())) {
    x_.reset();
    pool_.clear();
    return QStringLiteral("the X server refused to grab the screen: ") + firstRefusal();
  }
  return std::nullopt;
}

std::optional<QString> ScreenGrabber::start(Config config, FrameHandler onFrame) {
  if (running_) return std::nullopt;
  if (x_ && config.layout != config_.layout) pool_.clear();
  config_ = config;
  onFrame_ = std::move(onFrame);
  if (!x_) {
    if (auto error = connect()) return error;
  }

  stopping_ = false;
  grabsClosed_ = false;
  firstGrabPageFaults_.store(-1);
  {
    std::lock_guard lock(refusalMutex_);
    firstRefusal_.clear();
  }
  owed_ = 0;
  unconvertedNs_.reset();
  conversionPending_ = false;
  lastStampNs_ = 0;
  deliveryThread_ = std::thread([this] { deliverLoop(); });
  grabThread_ = new QThread;
  grabThread_->setObjectName(QStringLiteral("ScreenRecorder.VideoCapture"));
  grabContext_ = new QObject;
  grabContext_->moveToThread(grabThread_);
  grabThread_->start();
  config_.framesPerSecond = std::max(config_.framesPerSecond, 1);
  startNs_ = nowNs_();
  nextFrame_ = 1;
  // The timers live on the grab thread so that a real clock fires them there.
  QMetaObject::invokeMethod(
      grabContext_,
      [this] {
        timer_ = std::make_unique<TimerHolder>();
        armFor(startNs_);
      },
      Qt::BlockingQueuedConnection);
  running_ = true;
  return std::nullopt;
}

void ScreenGrabber::stop() {
  if (!grabThread_) return;
  {
    std::lock_guard lock(queueMutex_);
    grabsClosed_ = true;
    owed_ = 0;
  }
  // The recording ends now, even when a grab still in flight delays the last one.
  const std::int64_t stopNs = nowNs_();
  QMetaObject::invokeMethod(
      grabContext_,
      [this, stopNs] {
        timer_.reset();
        grabFinalFrame(stopNs);
      },
      Qt::BlockingQueuedConnection);
  grabThread_->quit();
  grabThread_->wait();
  delete grabContext_;
  delete grabThread_;
  grabContext_ = nullptr;
  grabThread_ = nullptr;
  {
    // The frames already grabbed are the recording's last: they are still handed over.
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
  }
  queueReady_.notify_all();
  if (deliveryThread_.joinable()) deliveryThread_.join();
  queue_.clear();
  pool_.clear();
  x_.reset();
  grabPending_ = false;
  running_ = false;
}

int ScreenGrabber::poolLimit() const {
  return config_.grabOnTime ? std::max(config_.framesHeldByHandler, 1) : config_.queueDepth + kSpareBuffers;
}

QByteArray* ScreenGrabber::takeBuffer(qsizetype size, int beyondLimit) {
  // A buffer only the pool holds is free: every consumer has let it go.
  for (QByteArray& buffer : pool_) {
    if (buffer.isDetached() && buffer.size() == size) return &buffer;
  }
  if (int(pool_.size()) >= poolLimit() + beyondLimit) return nullptr;
  pool_.push_back(QByteArray(size, Qt::Uninitialized));
  buffersMade_.fetch_add(1);
  return &pool_.back();
}

qsizetype ScreenGrabber::frameBytes() const {
  if (config_.layout == FramePixels::yuv420) return qsizetype(media::PackedYuv420{display_.width, display_.height}.bytes());
  return qsizetype(display_.width) * display_.height * kBytesPerPixel;
}

std::int64_t ScreenGrabber::frameTimeNs(std::int64_t frame) const {
  // From the start each time (rounded up to the ns), so no error adds up.
  const std::int64_t fps = config_.framesPerSecond;
  return startNs_ + (frame * 1'000'000'000 + fps - 1) / fps;
}

void ScreenGrabber::armFor(std::int64_t nowNs) {
  // Rounded up: a timer never fires before the frame's time (nor before the
  // last stretch to it that is slept on the capture clock).
  const std::int64_t waitNs =
      std::max<std::int64_t>(frameTimeNs(nextFrame_) - nowNs - (fineWait_ ? kFineWaitNs : 0), 0);
  const auto wait = std::chrono::milliseconds((waitNs + 999'999) / 1'000'000);
  timer_->timer = clock_.singleShot(wait, [this] { onFrameDue(); });
}

void ScreenGrabber::onFrameDue() {
  std::int64_t now = nowNs_();
  // The last stretch to the frame's time, slept to its ns.
  if (const std::int64_t dueNs = frameTimeNs(nextFrame_); fineWait_ && now < dueNs && dueNs - now <= 2 * kFineWaitNs) {
    sleepOnTheCaptureClockUntil(dueNs);
    now = nowNs_();
  }
  // The newest frame whose time has come (frameTimeNs(due) <= now).
  const std::int64_t due = std::max<std::int64_t>(now - startNs_, 0) * config_.framesPerSecond / 1'000'000'000;
  if (due >= nextFrame_) {
    owe(due - nextFrame_ + 1);
    nextFrame_ = due + 1;
    if (fineWait_ && QThread::currentThread() == grabThread_) {
      // On the capture clock the timer fires on the grab thread: the grab
      // runs now, not after whatever waits in the thread's event queue
      // (1-6 ms at times under load).
      armFor(nowNs_());
      serveOwed();
      return;
    }
    requestGrabs();
  }
  armFor(now);
}

void ScreenGrabber::owe(std::int64_t frames) {
  std::lock_guard lock(queueMutex_);
  owed_ += frames;
  const std::int64_t limit = std::max(config_.maxBacklogFrames, 1);
  if (owed_ > limit) {
    skipped_.fetch_add(owed_ - limit);
    owed_ = limit;
  }
}

void ScreenGrabber::requestGrabs() {
  // Under the lock: stop() closes this before the grab thread's context goes.
  std::lock_guard lock(queueMutex_);
  if (grabsClosed_ || grabPending_ || owed_ == 0) return;
  grabPending_ = true;
  QMetaObject::invokeMethod(grabContext_, [this] { serveOwed(); }, Qt::QueuedConnection);
}

void ScreenGrabber::serveOwed() {
  {
    std::lock_guard lock(queueMutex_);
    grabPending_ = false;
  }
  const qsizetype bytes = frameBytes();
  while (x_) {
    {
      std::lock_guard lock(queueMutex_);
      // A full queue holds the grab back (the frame stays owed), unless the grabs keep their time.
      if (owed_ == 0 || grabsClosed_) return;
      if (!config_.grabOnTime && int(queue_.size()) >= config_.queueDepth) return;
    }
    // Every buffer still held by the consumer: tried again at the next frame
    // time or delivery; when the grabs keep their time, the frame waits in
    // the shared memory instead, unconverted, until a buffer is free.
    QByteArray* buffer = takeBuffer(bytes);
    if (!buffer && !config_.grabOnTime) return;
    const bool first = grabbed_.load() == 0;
    const long faultsBefore = first ? threadMinorFaults() : 0;
    const std::optional<std::int64_t> stamp = readScreen();
    if (stamp && buffer) convertInto(*buffer);
    if (first && stamp) firstGrabPageFaults_.store(threadMinorFaults() - faultsBefore);
    std::lock_guard lock(queueMutex_);
    if (owed_ > 0) --owed_;
    if (!stamp) {
      dropped_.fetch_add(1);
      continue;
    }
    if (owed_ > 0) late_.fetch_add(1);
    // A frame that still waited in the shared memory is overwritten now.
    giveUpUnconverted();
    grabbed_.fetch_add(1);
    if (buffer) {
      queueGrabbed(*buffer, *stamp);
    } else {
      unconvertedNs_ = *stamp;
      queueReady_.notify_one();
    }
  }
}

void ScreenGrabber::giveUpUnconverted() {
  if (!unconvertedNs_) return;
  unconvertedNs_.reset();
  replaced_.fetch_add(1);
}

void ScreenGrabber::convertWaiting() {
  const qsizetype bytes = frameBytes();
  std::lock_guard lock(queueMutex_);
  conversionPending_ = false;
  if (unconvertedNs_ && x_) {
    // The handler lets its picture go before it is ready for the next, so
    // one is free; one more only for a handler that keeps it longer.
    if (QByteArray* buffer = takeBuffer(bytes, 1)) {
      convertInto(*buffer);
      queueGrabbed(*buffer, *std::exchange(unconvertedNs_, std::nullopt));
    }
  }
  queueReady_.notify_all();
}

void ScreenGrabber::grabFinalFrame(std::int64_t stopNs) {
  // The screen at the stop, so the recording lasts until then even when the
  // grabs were behind; one beyond the queue's depth, when a buffer is free.
  // A grabber stopped before its first frame's time stays without frames.
  if (grabbed_.load() == 0) return;
  QByteArray* buffer = x_ ? takeBuffer(frameBytes(), 2) : nullptr;
  if (!buffer) return;
  {
    // Its read overwrites a frame still waiting in the shared memory.
    std::lock_guard lock(queueMutex_);
    giveUpUnconverted();
  }
  // Stamped at the stop, not halfway to a loaded server's late answer nor
  // after a grab that was still in flight: the recording ends at the stop,
  // not seconds after it.
  // At least a millisecond after the frame before (one still in flight may
  // have read the screen at the stop): the encoder's clock must see it rise.
  const std::optional<std::int64_t> stamp = grabInto(*buffer, std::max(stopNs, lastStampNs_ + kFinalFrameGapNs));
  std::lock_guard lock(queueMutex_);
  if (!stamp) {
    dropped_.fetch_add(1);
    return;
  }
  grabbed_.fetch_add(1);
  queueGrabbed(*buffer, *stamp, true);
}

void ScreenGrabber::queueGrabbed(const QByteArray& pixels, std::int64_t stampNs, bool last) {
  // The stop's picture goes beyond the queue's depth: the frames before it stay.
  if (config_.grabOnTime && !last && !queue_.empty() && int(queue_.size()) >= std::max(config_.queueDepth, 1)) {
    // The consumer is behind: the frame waiting longest gives way.
    queue_.pop_front();
    replaced_.fetch_add(1);
  }
  const int bytesPerRow = config_.layout == FramePixels::yuv420 ? display_.width : display_.width * kBytesPerPixel;
  queue_.push_back(CapturedFrame{stampNs, 1'000'000'000 / config_.framesPerSecond, display_.width, display_.height,
                                 bytesPerRow, pixels, config_.layout});
  queueReady_.notify_one();
}

std::optional<std::int64_t> ScreenGrabber::grabInto(QByteArray& buffer, std::optional<std::int64_t> stampNs) {
  const std::optional<std::int64_t> stamp = readScreen(stampNs);
  if (stamp) convertInto(buffer);
  return stamp;
}

std::optional<std::int64_t> ScreenGrabber::readScreen(std::optional<std::int64_t> stampNs) {
  const std::int64_t asked = nowNs_();
  xcb_generic_error_t* error = nullptr;
  xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
      x_->connection,
      xcb_shm_get_image(x_->connection, x_->root, 0, 0, std::uint16_t(display_.width), std::uint16_t(display_.height),
                        ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, x_->segment, 0),
      &error);
  const std::int64_t answered = nowNs_();
  if (!reply) {
    {
      // The first refusal's reason, for the log: a recording that loses
      // its frames this way must say why.
      std::lock_guard lock(refusalMutex_);
      if (firstRefusal_.isEmpty()) {
        const int broken = xcb_connection_has_error(x_->connection);
        firstRefusal_ = broken ? QStringLiteral("the connection to the X server failed (%1)").arg(broken)
                               : QStringLiteral("X error %1").arg(error ? int(error->error_code) : -1);
      }
    }
    free(error);
    return std::nullopt;
  }
  free(reply);
  // The server read the screen somewhere between the request and its answer.
  const std::int64_t read = stampNs ? *stampNs : asked + (answered - asked) / 2;
  lastStampNs_ = std::max(read, lastStampNs_ + 1);
  return lastStampNs_;
}

void ScreenGrabber::convertInto(QByteArray& buffer) {
  // Written while the pool holds the only reference, so data() does not detach.
  auto* out = reinterpret_cast<std::uint8_t*>(buffer.data());
  if (config_.layout == FramePixels::yuv420) {
    const media::PackedYuv420 layout{display_.width, display_.height};
    layout.convert({x_->memory, display_.width, display_.height, display_.width * kBytesPerPixel}, out);
  } else {
    std::memcpy(out, x_->memory, size_t(buffer.size()));
  }
}

void ScreenGrabber::deliverLoop() {
  for (;;) {
    {
      std::unique_lock lock(queueMutex_);
      queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty() || unconvertedNs_; });
      if (queue_.empty() && (stopping_ || !unconvertedNs_)) return;
    }
    if (config_.waitForHandler) config_.waitForHandler();
    CapturedFrame frame;
    {
      std::unique_lock lock(queueMutex_);
      if (queue_.empty() && unconvertedNs_ && !grabsClosed_) {
        // The frame waiting in the shared memory: the grab thread converts
        // it into the buffer the handler has let go, between its grabs.
        if (!conversionPending_) {
          conversionPending_ = true;
          QMetaObject::invokeMethod(grabContext_, [this] { convertWaiting(); }, Qt::QueuedConnection);
        }
        queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty() || !conversionPending_; });
        // One that found no free buffer is tried again a little later.
        if (queue_.empty() && !stopping_) {
          queueReady_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopping_ || !queue_.empty(); });
        }
      }
      if (queue_.empty()) continue;
      frame = std::move(queue_.front());
      queue_.pop_front();
    }
    onFrame_(std::move(frame));
    delivered_.fetch_add(1);
    // Room in the queue (and maybe a buffer back): owed frames can be grabbed.
    requestGrabs();
  }
}

}  // namespace platform::capture
