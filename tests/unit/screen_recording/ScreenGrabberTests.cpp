#include "platform/capture/CaptureClock.h"
#include "platform/capture/ScreenGrabber.h"
#include "timing/SystemClock.h"
#include "timing/VirtualClock.h"

#include "TestWait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using platform::capture::CapturedFrame;
using platform::capture::ScreenGrabber;
using testsupport::waitUntil;

namespace {

// A plain coloured window on the test display, so a grab has something known to show.
class ColouredWindow {
 public:
  ColouredWindow(int x, int y, int size, std::uint32_t rgb) {
    connection_ = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, std::int16_t(x), std::int16_t(y),
                      std::uint16_t(size), std::uint16_t(size), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));  // round trip
  }
  ~ColouredWindow() {
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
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

TEST(ScreenGrabber, GrabsTheFirstDisplayAsBgraOnTheCaptureClock) {
  QString error;
  const auto display = platform::capture::firstCaptureDisplay(&error);
  ASSERT_TRUE(display) << error.toStdString();
  EXPECT_EQ(display->width, 1920);
  EXPECT_EQ(display->height, 1080);

  ColouredWindow red(100, 100, 200, 0xFF0000);
  timing::VirtualClock clock;
  ScreenGrabber grabber(clock);
  FrameLog log;
  const std::int64_t before = platform::capture::captureClockNowNs();
  ASSERT_FALSE(grabber.start({}, [&](CapturedFrame f) { log.add(std::move(f)); }));
  for (int i = 0; i < 5; ++i) {
    clock.advance(std::chrono::milliseconds(42));
    ASSERT_TRUE(waitUntil([&] { return log.count.load() == i + 1; })) << "tick " << i;
  }
  grabber.stop();

  ASSERT_EQ(log.frames.size(), 5u);
  std::int64_t previous = before;
  for (const CapturedFrame& frame : log.frames) {
    EXPECT_EQ(frame.width, 1920);
    EXPECT_EQ(frame.height, 1080);
    EXPECT_EQ(frame.bytesPerRow, 1920 * 4);
    EXPECT_EQ(frame.pixels.size(), 1920 * 1080 * 4);
    EXPECT_GT(frame.presentationTimeNs, previous);
    EXPECT_EQ(frame.durationNs, 1'000'000'000 / 24);
    previous = frame.presentationTimeNs;
  }
  const auto* pixel = reinterpret_cast<const std::uint8_t*>(log.frames.back().pixels.constData()) +
                      (200 * 1920 + 200) * 4;
  EXPECT_EQ(pixel[0], 0x00);  // B
  EXPECT_EQ(pixel[1], 0x00);  // G
  EXPECT_EQ(pixel[2], 0xFF);  // R
}

TEST(ScreenGrabber, ASlowConsumerDropsFramesInsteadOfQueueingThem) {
  timing::VirtualClock clock;
  ScreenGrabber grabber(clock);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> entered{0};
  ScreenGrabber::Config config;
  config.queueDepth = 3;
  ASSERT_FALSE(grabber.start(config, [&](CapturedFrame) {
    entered.fetch_add(1);
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
  }));
  clock.advance(std::chrono::milliseconds(42));
  ASSERT_TRUE(waitUntil([&] { return entered.load() == 1; }));
  // One frame is held by the consumer; three may wait; the rest are dropped.
  for (int i = 0; i < 10; ++i) {
    clock.advance(std::chrono::milliseconds(42));
    ASSERT_TRUE(waitUntil([&] { return grabber.framesGrabbed() == i + 2; })) << "tick " << i;
  }
  EXPECT_TRUE(waitUntil([&] { return grabber.framesDropped() == 7; })) << grabber.framesDropped();
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(waitUntil([&] { return grabber.framesDelivered() == 4; }));
  grabber.stop();
  const int afterStop = entered.load();
  clock.advance(std::chrono::milliseconds(500));
  testsupport::drainEvents();
  EXPECT_EQ(entered.load(), afterStop);
  EXPECT_FALSE(grabber.isRunning());
}

TEST(ScreenGrabber, TheRealClockPacesAtMostTwentyFourFramesASecond) {
  timing::SystemClock clock;
  ScreenGrabber grabber(clock);
  FrameLog log;
  QElapsedTimer elapsed;
  elapsed.start();
  ASSERT_FALSE(grabber.start({}, [&](CapturedFrame f) { log.add(std::move(f)); }));
  // A loaded machine may tick late, never early.
  ASSERT_TRUE(waitUntil([&] { return log.count.load() >= 8; }, 20000));
  grabber.stop();
  EXPECT_LE(log.count.load(), elapsed.elapsed() / 41 + 2) << elapsed.elapsed() << " ms";
}

}  // namespace
