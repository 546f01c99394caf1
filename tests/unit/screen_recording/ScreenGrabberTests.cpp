#include "platform/capture/CaptureClock.h"
#include "platform/capture/ScreenGrabber.h"
#include "timing/SystemClock.h"
#include "timing/VirtualClock.h"

#include "ColouredWindow.h"
#include "HeldDisplay.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using platform::capture::CapturedFrame;
using platform::capture::ScreenGrabber;
using recorder_tests::ColouredWindow;
using testsupport::waitUntil;

namespace {

// The frame time of frame k at `fps`, in ns from the start, as the grabber rounds it.
std::int64_t frameTimeNs(std::int64_t k, int fps = 24) { return (k * 1'000'000'000 + fps - 1) / fps; }

// Virtual time for the grabber: the clock's timers wake it and its readings
// follow the clock (in ns from the clock's start), plus a lag that plays a
// wake-up that came late.
struct VirtualTime {
  timing::VirtualClock clock;
  const qint64 originMs = clock.now().toMSecsSinceEpoch();
  std::int64_t lagNs = 0;

  std::function<std::int64_t()> source() {
    return [this] { return (clock.now().toMSecsSinceEpoch() - originMs) * 1'000'000 + lagNs; };
  }
  // When the grabber's next timer falls due, in ms from the start.
  qint64 nextDueMs() const { return clock.nextDue() ? clock.nextDue()->toMSecsSinceEpoch() - originMs : -1; }
  void advanceToMs(qint64 ms) { clock.advanceTo(QDateTime::fromMSecsSinceEpoch(originMs + ms, Qt::UTC)); }
};

// The stamps of the frames delivered (not their pixels, which would hold the grabber's buffers).
struct StampLog {
  std::mutex mutex;
  std::vector<std::int64_t> stamps;
  std::atomic<int> count{0};
  ScreenGrabber::FrameHandler handler() {
    return [this](CapturedFrame f) {
      std::lock_guard lock(mutex);
      stamps.push_back(f.presentationTimeNs);
      count.fetch_add(1);
    };
  }
};

struct FrameLog {
  std::mutex mutex;
  std::vector<CapturedFrame> frames;
  std::atomic<int> count{0};
  void add(CapturedFrame frame) {
    std::lock_guard lock(mutex);
    frames.push_back(std::move(frame));
    count.fetch_add(1);
  }
};

TEST(ScreenGrabber, GrabsTheFirstDisplayAsBgraStampedWithTheTimeItReadTheScreen) {
  QString error;
  const auto display = platform::capture::firstCaptureDisplay(&error);
  ASSERT_TRUE(display) << error.toStdString();
  EXPECT_EQ(display->width, 1920);
  EXPECT_EQ(display->height, 1080);

  ColouredWindow red(100, 100, 200, 0xFF0000);
  VirtualTime time;
  ScreenGrabber grabber(time.clock, time.source());
  FrameLog log;
  ASSERT_FALSE(grabber.start({}, [&](CapturedFrame f) { log.add(std::move(f)); }));
  for (int i = 0; i < 5; ++i) {
    time.advanceToMs(time.nextDueMs());
    ASSERT_TRUE(waitUntil([&] { return log.count.load() == i + 1; })) << "tick " << i;
  }
  grabber.stop();

  // The five, then the screen at the stop.
  ASSERT_EQ(log.frames.size(), 6u);
  // On a clock that stands still: a millisecond after the last, so an encoder sees it rise.
  EXPECT_EQ(log.frames.back().presentationTimeNs, log.frames[4].presentationTimeNs + 1'000'000);
  for (size_t i = 0; i < 5; ++i) {
    const CapturedFrame& frame = log.frames[i];
    EXPECT_EQ(frame.width, 1920);
    EXPECT_EQ(frame.height, 1080);
    EXPECT_EQ(frame.bytesPerRow, 1920 * 4);
    EXPECT_EQ(frame.pixels.size(), 1920 * 1080 * 4);
    // The time read at the grab: the test's clock stands at the frame's time, rounded up to the ms.
    EXPECT_EQ(frame.presentationTimeNs, (std::int64_t(i + 1) * 1000 + 23) / 24 * 1'000'000) << "frame " << i + 1;
    EXPECT_EQ(frame.durationNs, 1'000'000'000 / 24);
  }
  const auto* pixel = reinterpret_cast<const std::uint8_t*>(log.frames.back().pixels.constData()) +
                      (200 * 1920 + 200) * 4;
  EXPECT_EQ(pixel[0], 0x00);  // B
  EXPECT_EQ(pixel[1], 0x00);  // G
  EXPECT_EQ(pixel[2], 0xFF);  // R
}

// Converted as grabbed: the packed planes hold each window's colour at its
// place (BT.601 limited range, as the encoder's own conversion gives).
TEST(ScreenGrabber, AYuvGrabHoldsThePackedPlanesOfTheScreen) {
  struct Patch {
    int x, y;
    std::uint32_t rgb;
    int luma, blueDiff, redDiff;
  };
  const Patch patches[] = {{100, 100, 0xFF0000, 82, 90, 240},
                           {600, 300, 0x00FF00, 145, 54, 34},
                           {1500, 800, 0x0000FF, 41, 240, 110}};
  std::vector<std::unique_ptr<ColouredWindow>> windows;
  for (const Patch& p : patches) windows.push_back(std::make_unique<ColouredWindow>(p.x, p.y, 200, p.rgb));

  VirtualTime time;
  ScreenGrabber grabber(time.clock, time.source());
  FrameLog log;
  ScreenGrabber::Config config;
  config.layout = platform::capture::FramePixels::yuv420;
  ASSERT_FALSE(grabber.start(config, [&](CapturedFrame f) { log.add(std::move(f)); }));
  time.advanceToMs(time.nextDueMs());
  ASSERT_TRUE(waitUntil([&] { return log.count.load() == 1; }));
  grabber.stop();

  const CapturedFrame& frame = log.frames.front();
  EXPECT_EQ(frame.layout, platform::capture::FramePixels::yuv420);
  EXPECT_EQ(frame.bytesPerRow, 1920);
  ASSERT_EQ(frame.pixels.size(), 1920 * 1080 * 3 / 2);
  const auto* y = reinterpret_cast<const std::uint8_t*>(frame.pixels.constData());
  const std::uint8_t* u = y + 1920 * 1080;
  const std::uint8_t* v = u + 960 * 540;
  for (const Patch& p : patches) {
    const int cx = p.x + 100, cy = p.y + 100;  // inside the window
    EXPECT_NEAR(y[cy * 1920 + cx], p.luma, 1) << std::hex << p.rgb;
    EXPECT_NEAR(u[(cy / 2) * 960 + cx / 2], p.blueDiff, 1) << std::hex << p.rgb;
    EXPECT_NEAR(v[(cy / 2) * 960 + cx / 2], p.redDiff, 1) << std::hex << p.rgb;
  }
}

TEST(ScreenGrabber, APreparedGrabberTouchesNoNewMemoryForItsFirstFrame) {
  // The first touch of the shared memory and of a picture buffer is one page
  // fault a page (768 of them for a 1080p YUV picture, 2,048 for the shared
  // memory); a loaded machine took a second or more over them, with every
  // frame due meanwhile owed. Prepared on a thread of its own, as the
  // recorder does, the first frame finds them all touched.
  ColouredWindow red(100, 100, 200, 0xFF0000);
  for (const auto layout : {platform::capture::FramePixels::yuv420, platform::capture::FramePixels::bgra}) {
    SCOPED_TRACE(layout == platform::capture::FramePixels::yuv420 ? "yuv420" : "bgra");
    VirtualTime time;
    ScreenGrabber grabber(time.clock, time.source());
    FrameLog log;
    ScreenGrabber::Config config;
    config.layout = layout;
    std::optional<QString> prepared = QStringLiteral("not run");
    std::thread([&] { prepared = grabber.prepare(config); }).join();
    ASSERT_FALSE(prepared) << qPrintable(*prepared);
    ASSERT_FALSE(grabber.start(config, [&](CapturedFrame f) { log.add(std::move(f)); }));
    time.advanceToMs(time.nextDueMs());
    ASSERT_TRUE(waitUntil([&] { return log.count.load() == 1; }));
    EXPECT_GE(grabber.firstGrabPageFaults(), 0);
    EXPECT_LT(grabber.firstGrabPageFaults(), 64);
    grabber.stop();

    // The grab made while preparing is no frame of the recording.
    ASSERT_EQ(log.frames.size(), 2u);  // the first frame and the stop's
    EXPECT_EQ(log.frames.front().presentationTimeNs, 42'000'000);  // frame 1, as its timer fired
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(log.frames.front().pixels.constData());
    if (layout == platform::capture::FramePixels::yuv420) {
      EXPECT_NEAR(pixels[200 * 1920 + 200], 82, 1);  // red's luma
    } else {
      const std::uint8_t* bgra = pixels + (200 * 1920 + 200) * 4;
      EXPECT_EQ(bgra[2], 0xFF);
      EXPECT_EQ(bgra[1], 0);
      EXPECT_EQ(bgra[0], 0);
    }
  }
}

TEST(ScreenGrabber, EachFrameFallsDueAtItsOwnMultipleOfTheFrameTime) {
  // A timer rounded to whole milliseconds once would drift (42 ms a frame is
  // 23.8 fps); frame k is due at ceil(k * 1000 / fps) ms after the start.
  for (const int fps : {24, 25, 30, 60}) {
    SCOPED_TRACE(testing::Message() << fps << " fps");
    VirtualTime time;
    ScreenGrabber grabber(time.clock, time.source());
    StampLog log;
    ScreenGrabber::Config config;
    config.framesPerSecond = fps;
    ASSERT_FALSE(grabber.start(config, log.handler()));
    // One second of frames: the last one is due exactly one second in.
    for (int k = 1; k <= fps; ++k) {
      ASSERT_EQ(time.nextDueMs(), (std::int64_t(k) * 1000 + fps - 1) / fps) << "frame " << k;
      time.advanceToMs(time.nextDueMs());
      ASSERT_TRUE(waitUntil([&] { return log.count.load() == k; })) << "frame " << k;
    }
    grabber.stop();
    ASSERT_EQ(log.stamps.size(), size_t(fps) + 1);  // and the one at the stop
    // Each grabbed when its timer fired: at its time rounded up to the ms.
    for (int k = 1; k <= fps; ++k) {
      EXPECT_EQ(log.stamps[size_t(k) - 1], (std::int64_t(k) * 1000 + fps - 1) / fps * 1'000'000) << "frame " << k;
      EXPECT_GE(log.stamps[size_t(k) - 1], frameTimeNs(k, fps)) << "frame " << k;
    }
    EXPECT_EQ(log.stamps[size_t(fps) - 1], 1'000'000'000);
    EXPECT_EQ(grabber.framesSkipped(), 0);
    EXPECT_EQ(grabber.framesLate(), 0);
  }
}

TEST(ScreenGrabber, ALateWakeUpGrabsThePassedFramesBackToBackWithTheirRealTimes) {
  struct Case {
    const char* name;
    std::int64_t lateMs;   // how late the first wake-up (due at 42 ms) reads the time
    int frames;            // frames it grabs at once
    std::int64_t skipped;  // frame times beyond the backlog of 120
    qint64 nextDueMs;      // when the next frame's timer falls due
  };
  const std::vector<Case> cases{
      {"on time", 0, 1, 0, 84},
      {"late by less than a frame", 30, 1, 0, 54},
      {"late to the ms of frame 3", 83, 3, 0, 84},
      {"late by three frames", 100, 3, 0, 67},
      {"late by six seconds", 6000, 120, 25, 84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    StampLog log;  // outlives the grabber, also when an assertion ends the case early
    ScreenGrabber grabber(time.clock, time.source());
    ASSERT_FALSE(grabber.start({}, log.handler()));
    time.lagNs = c.lateMs * 1'000'000;
    time.advanceToMs(42);
    // 120 grabs of the whole screen back to back take a while under a sanitizer on a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return log.count.load() == c.frames; }, 30'000)) << log.count.load();
    EXPECT_EQ(grabber.framesSkipped(), c.skipped);
    EXPECT_EQ(time.nextDueMs(), c.nextDueMs);
    // Every one carries the time it was grabbed at (the test's clock stands
    // still, so they follow it by a ns each).
    const std::int64_t readNs = (42 + c.lateMs) * 1'000'000;
    for (int i = 0; i < c.frames; ++i) EXPECT_EQ(log.stamps[size_t(i)], readNs + i) << "frame " << i;
    // Still late by the same time, the grabber keeps one frame per frame time.
    for (int i = c.frames + 1; i <= c.frames + 23; ++i) {
      const qint64 dueMs = time.nextDueMs();
      time.advanceToMs(dueMs);
      ASSERT_TRUE(waitUntil([&] { return log.count.load() == i; })) << "frame " << i;
      EXPECT_EQ(log.stamps.back(), (dueMs + c.lateMs) * 1'000'000) << "frame " << i;
    }
    grabber.stop();
    for (size_t i = 1; i < log.stamps.size(); ++i) EXPECT_GT(log.stamps[i], log.stamps[i - 1]) << "frame " << i;
    EXPECT_EQ(grabber.framesSkipped(), c.skipped);
    EXPECT_EQ(grabber.framesDropped(), 0);
  }
}

TEST(ScreenGrabber, ASlowConsumerHoldsTheGrabsBackAndTheOwedFramesFollowOnceItTakesThem) {
  struct Case {
    const char* name;
    bool waitsBeforeTaking;  // the consumer's wait is the delivery thread's, before it takes a frame
    int grabbedWhileBusy;    // the three queued, and the one the consumer holds
    std::int64_t skipped;    // 11 frame times, a backlog of five
  };
  const std::vector<Case> cases{
      {"a handler that takes a frame and keeps it", false, 4, 2},
      {"a handler that is not ready to take one", true, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    timing::VirtualClock& clock = time.clock;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> entered{0};
    std::vector<std::int64_t> stamps;
    const auto waitForRelease = [&] {
      entered.fetch_add(1);
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    };
    ScreenGrabber grabber(clock, time.source());
    ScreenGrabber::Config config;
    config.queueDepth = 3;
    config.maxBacklogFrames = 5;
    if (c.waitsBeforeTaking) config.waitForHandler = waitForRelease;
    ASSERT_FALSE(grabber.start(config, [&](CapturedFrame frame) {
      if (!c.waitsBeforeTaking) waitForRelease();
      std::lock_guard lock(mutex);
      stamps.push_back(frame.presentationTimeNs);
    }));
    clock.advance(std::chrono::milliseconds(42));
    ASSERT_TRUE(waitUntil([&] { return entered.load() == 1; }));
    // The consumer is busy and the queue fills; nothing is grabbed into a
    // full queue: the next frames are owed, five at most, the rest skipped.
    // A frame the consumer is not ready for waits in the queue, so one
    // picture fewer is held than when the consumer holds it.
    for (int i = 2; i <= c.grabbedWhileBusy; ++i) {
      clock.advance(std::chrono::milliseconds(42));
      ASSERT_TRUE(waitUntil([&] { return grabber.framesGrabbed() == i; })) << "grab " << i;
    }
    for (int i = c.grabbedWhileBusy; i < 11; ++i) clock.advance(std::chrono::milliseconds(42));
    EXPECT_TRUE(waitUntil([&] { return grabber.framesSkipped() == c.skipped; })) << grabber.framesSkipped();
    testsupport::drainEvents();
    EXPECT_EQ(grabber.framesGrabbed(), c.grabbedWhileBusy);
    EXPECT_EQ(grabber.framesDelivered(), 0);
    EXPECT_EQ(grabber.framesDropped(), 0);
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
    // The ones grabbed, then the five owed, grabbed now (at 462 ms).
    const int delivered = c.grabbedWhileBusy + 5;
    ASSERT_TRUE(waitUntil([&] { return grabber.framesDelivered() == delivered; })) << grabber.framesDelivered();
    EXPECT_EQ(grabber.framesGrabbed(), delivered);
    grabber.stop();
    const int afterStop = entered.load();
    clock.advance(std::chrono::milliseconds(500));
    testsupport::drainEvents();
    EXPECT_EQ(entered.load(), afterStop);
    EXPECT_FALSE(grabber.isRunning());
    std::lock_guard lock(mutex);
    ASSERT_EQ(stamps.size(), size_t(delivered) + 1);  // and the one at the stop
    EXPECT_EQ(stamps[0], 42'000'000);
    EXPECT_EQ(stamps[size_t(c.grabbedWhileBusy)], 462'000'000);
    for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]) << "frame " << i;
  }
}

// As the recorder grabs: a consumer that falls behind holds no grab back.
// Each frame is grabbed at its own time while the consumer holds the one
// buffer, the newest waits in place of the older, and once the consumer is
// ready (and has let its picture go) it gets the newest with its real time;
// no owed frames follow back to back.
TEST(ScreenGrabber, ABusyConsumerHoldsNoGrabBackAndTheNewestFrameWaitsWithItsOwnTime) {
  VirtualTime time;
  std::mutex mutex;
  std::condition_variable ready;
  bool busy = false;
  std::vector<std::int64_t> stamps;
  CapturedFrame held;  // the encoder still reads the frame it took last
  ScreenGrabber grabber(time.clock, time.source());
  ScreenGrabber::Config config;
  config.queueDepth = 1;
  config.grabOnTime = true;
  config.framesHeldByHandler = 1;
  config.waitForHandler = [&] {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return !busy; });
  };
  ASSERT_FALSE(grabber.start(config, [&](CapturedFrame frame) {
    std::lock_guard lock(mutex);
    stamps.push_back(frame.presentationTimeNs);
    held = std::move(frame);
    busy = true;
  }));
  time.advanceToMs(time.nextDueMs());
  ASSERT_TRUE(waitUntil([&] { return grabber.framesDelivered() == 1; }));
  // Busy for five frame times: each is grabbed when it falls due.
  for (int k = 2; k <= 6; ++k) {
    time.advanceToMs(time.nextDueMs());
    ASSERT_TRUE(waitUntil([&] { return grabber.framesGrabbed() == k; })) << "frame " << k;
  }
  testsupport::drainEvents();
  EXPECT_EQ(grabber.framesGrabbed(), 6);
  EXPECT_EQ(grabber.framesDelivered(), 1);
  EXPECT_EQ(grabber.framesReplaced(), 4);
  EXPECT_EQ(grabber.framesLate(), 0);
  EXPECT_EQ(grabber.framesSkipped(), 0);
  EXPECT_EQ(grabber.buffersMade(), 1) << "the one the consumer holds";
  {
    std::lock_guard lock(mutex);
    busy = false;
    held = CapturedFrame();
  }
  ready.notify_all();
  ASSERT_TRUE(waitUntil([&] { return grabber.framesDelivered() == 2; }));
  testsupport::drainEvents();
  EXPECT_EQ(grabber.framesGrabbed(), 6) << "nothing was owed";
  {
    std::lock_guard lock(mutex);
    busy = false;
  }
  ready.notify_all();
  grabber.stop();
  std::lock_guard lock(mutex);
  ASSERT_EQ(stamps.size(), 3u);  // the first, the newest, the stop's
  EXPECT_EQ(stamps[0], 42'000'000);
  EXPECT_EQ(stamps[1], 250'000'000) << "frame 6 at its own time";
  EXPECT_GT(stamps[2], stamps[1]);
}

TEST(ScreenGrabber, AStopGrabsTheScreenOnceMoreAndHandsOverTheFramesGrabbedBeforeIt) {
  VirtualTime time;
  ScreenGrabber grabber(time.clock, time.source());
  std::atomic<bool> hold{true};
  std::atomic<int> delivered{0};
  ASSERT_FALSE(grabber.start({}, [&](CapturedFrame) {
    while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delivered.fetch_add(1);
  }));
  for (int i = 0; i < 4; ++i) time.clock.advance(std::chrono::milliseconds(42));
  if (!waitUntil([&] { return grabber.framesGrabbed() == 4; }, 20000)) {
    // The receiver must not outlive this test's locals.
    hold = false;
    grabber.stop();
    FAIL() << "grabbed " << grabber.framesGrabbed() << " of 4";
  }
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hold = false;
  });
  grabber.stop();
  releaser.join();
  // The four, then the screen at the stop.
  EXPECT_EQ(delivered.load(), 5);
  EXPECT_EQ(grabber.framesDelivered(), 5);
}

// The recording ends at the stop even when the server answers the stop's
// grab late: that picture is stamped at the stop.
TEST(ScreenGrabber, TheStopsGrabIsStampedAtTheStopHoweverLateTheServerAnswers) {
  timing::VirtualClock clock;  // frames fall due only when the test moves it; stamps are real
  ScreenGrabber grabber(clock, platform::capture::captureClockNowNs);
  StampLog log;
  ASSERT_FALSE(grabber.start({}, log.handler()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  clock.advance(std::chrono::milliseconds(42));
  ASSERT_TRUE(waitUntil([&] { return log.count.load() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no grab in flight
  const int before = log.count.load();
  auto held = std::make_unique<recorder_tests::HeldDisplay>();
  constexpr std::int64_t kHeldNs = 1'500'000'000;
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::nanoseconds(kHeldNs));
    held.reset();
  });
  const std::int64_t stopAt = platform::capture::captureClockNowNs();
  grabber.stop();
  releaser.join();
  ASSERT_EQ(log.count.load(), before + 1) << "the screen at the stop";
  // Halfway to the answer would be at least kHeldNs / 2 after the stop.
  EXPECT_LT(log.stamps.back() - stopAt, kHeldNs * 2 / 5) << "ms after the stop: " << (log.stamps.back() - stopAt) / 1'000'000;
  EXPECT_GT(log.stamps.back(), log.stamps[log.stamps.size() - 2]);
}

// A stop at the very time a frame was read still ends on a later picture,
// far enough after it that an encoder's 90 kHz clock sees the time rise.
TEST(ScreenGrabber, TheStopsGrabComesAMillisecondAfterAFrameReadAtTheStop) {
  VirtualTime time;  // stands still: the frame and the stop read the same time
  StampLog log;
  ScreenGrabber grabber(time.clock, time.source());
  ASSERT_FALSE(grabber.start({}, log.handler()));
  time.advanceToMs(42);
  ASSERT_TRUE(waitUntil([&] { return log.count.load() == 1; }));
  grabber.stop();
  ASSERT_EQ(log.stamps.size(), 2u);
  EXPECT_GE(log.stamps[1] - log.stamps[0], 1'000'000);
}

TEST(ScreenGrabber, TheRealClockPacesAtMostTwentyFourFramesASecondOnTheCaptureClock) {
  timing::SystemClock clock;
  ScreenGrabber grabber(clock);
  StampLog log;
  QElapsedTimer elapsed;
  elapsed.start();
  const std::int64_t before = platform::capture::captureClockNowNs();
  ASSERT_FALSE(grabber.start({}, log.handler()));
  // A loaded machine may wake late, never early.
  ASSERT_TRUE(waitUntil([&] { return log.count.load() >= 8; }, 20000));
  grabber.stop();
  const std::int64_t after = platform::capture::captureClockNowNs();
  EXPECT_LE(log.count.load(), elapsed.elapsed() * 24 / 1000 + 2) << elapsed.elapsed() << " ms";  // and the stop's
  ASSERT_FALSE(log.stamps.empty());
  EXPECT_GT(log.stamps.front(), before);
  EXPECT_LT(log.stamps.back(), after);
  // Real times, rising, and never before the frame's time however late a grab ran.
  for (size_t i = 0; i < log.stamps.size(); ++i) {
    if (i + 1 < log.stamps.size()) EXPECT_GE(log.stamps[i], before + frameTimeNs(std::int64_t(i) + 1)) << "frame " << i + 1;
    if (i > 0) EXPECT_GT(log.stamps[i], log.stamps[i - 1]) << "frame " << i + 1;
  }
}

}  // namespace
