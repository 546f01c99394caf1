#include "runner/recording/RecordingTimeline.h"
#include "runner/recording/ScreenCaptureStreamOutput.h"
#include "runner/recording/ScreenSampleSink.h"
#include "runner/recording/VideoQueueGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using runner::ScreenCaptureStreamOutput;

namespace {

// A local file whose encoder holds one frame at a time, behind the real gate.
class OneFrameEncoder : public runner::ScreenSampleSink {
 public:
  // Takes the gate's single slot and keeps it, since nothing in this class calls leave(); the test
  // does that to play a finished encode. A frame that finds the slot occupied leaves no entry in
  // taken.
  void appendVideo(const runner::VideoSampleBuffer& frame) override {
    if (gate.tryEnter()) taken.push_back(frame.presentationTimeNs);
  }
  void appendAudio(const runner::AudioSampleBuffer&) override {}
  void appendMicrophoneAudio(const runner::AudioSampleBuffer&) override {}
  bool isReadyForMoreVideo() const override { return gate.hasRoom(); }
  bool waitUntilReadyForMoreVideo(std::chrono::milliseconds timeout) override { return gate.waitForRoom(timeout); }

  runner::VideoQueueGate gate{1};
  std::vector<std::int64_t> taken;
};

platform::capture::CapturedFrame frameAt(std::int64_t ns) {
  // The buffer must match the geometry: 2 rows of 8 bytes make the 16 bytes, and 41'666'666 ns is
  // one frame at 24 fps.
  return {ns, 41'666'666, 2, 2, 8, QByteArray(16, '\0')};
}

TEST(ScreenCaptureStreamOutput, AFrameWaitsForABusyEncoderAndIsDroppedOnlyWhenItTakesNothingForTheWholeWait) {
  struct Case {
    const char* name;
    std::chrono::milliseconds encodeTime;  // until the encoder finishes the frame it holds; < 0: never
    int taken;
  };
  const std::vector<Case> cases{
      {"busy for a moment", std::chrono::milliseconds(150), 2},
      {"stuck", std::chrono::milliseconds(-1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner::RecordingTimeline timeline;
    OneFrameEncoder encoder;
    ScreenCaptureStreamOutput output(timeline, encoder, nullptr);
    output.setSessionStarted(true);
    // This frame occupies the only slot, so the next one meets a busy encoder.
    output.handleFrame(frameAt(1000));
    std::thread worker;
    // With -1 no thread is started and the slot is never freed, so the second handleFrame can
    // return only by giving up its wait. With 150 the slot frees during the wait and both frames
    // are taken.
    if (c.encodeTime.count() >= 0) {
      worker = std::thread([&] {
        std::this_thread::sleep_for(c.encodeTime);
        encoder.gate.leave();
      });
    }
    output.handleFrame(frameAt(2000));
    // The thread uses the encoder by reference and must end before the encoder goes out of scope;
    // destroying a joinable std::thread would also terminate the program.
    if (worker.joinable()) worker.join();
    EXPECT_EQ(int(encoder.taken.size()), c.taken);
    // A dropped frame must not be counted: the stuck case expects 1, not 2.
    EXPECT_EQ(output.videoSampleCount(), c.taken);
    EXPECT_EQ(timeline.baseTime(), 1000);
  }
}

// A local file that takes every frame it is handed.
class TakesEverything : public runner::ScreenSampleSink {
 public:
  void appendVideo(const runner::VideoSampleBuffer& frame) override { taken.push_back(frame.presentationTimeNs); }
  void appendAudio(const runner::AudioSampleBuffer&) override {}
  void appendMicrophoneAudio(const runner::AudioSampleBuffer&) override {}
  bool isReadyForMoreVideo() const override { return true; }

  std::vector<std::int64_t> taken;
};

// The file starts when the recording did, however late the display answered
// its first grab: that picture also covers the wait.
TEST(ScreenCaptureStreamOutput, ALateFirstFrameIsAlsoWrittenAtTheRecordingsStartAndLaterFramesOnlyAtTheirOwn) {
  constexpr std::int64_t kStart = 1'000'000'000;
  constexpr std::int64_t kFrame = 41'666'666;
  struct Case {
    const char* name;
    std::optional<std::int64_t> start;
    std::vector<std::int64_t> grabbed;
    std::vector<std::int64_t> written;
  };
  // Half a frame is 20'833'333 ns, and a first grab exactly that late still gets no extra picture.
  // At 400 ms late, two grabs become three writes, the first at kStart. A 500 ms gap after a
  // punctual first frame adds nothing.
  const std::vector<Case> cases{
      {"on time", kStart, {kStart + 3'000'000, kStart + kFrame}, {kStart + 3'000'000, kStart + kFrame}},
      {"within half a frame", kStart, {kStart + kFrame / 2, kStart + kFrame}, {kStart + kFrame / 2, kStart + kFrame}},
      {"late", kStart, {kStart + 400'000'000, kStart + 420'000'000}, {kStart, kStart + 400'000'000, kStart + 420'000'000}},
      {"late again after the first", kStart, {kStart + 1'000'000, kStart + 500'000'000}, {kStart + 1'000'000, kStart + 500'000'000}},
      {"no start given", std::nullopt, {kStart + 400'000'000}, {kStart + 400'000'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner::RecordingTimeline timeline;
    timeline.reset(true);
    TakesEverything file;
    TakesEverything chunks;
    // Both sinks are expected to hold the same list, so the extra picture at the start must reach
    // the chunks as well as the file.
    ScreenCaptureStreamOutput output(timeline, file, &chunks);
    output.setSessionStarted(true, c.start);
    for (std::int64_t at : c.grabbed) output.handleFrame(frameAt(at));
    EXPECT_EQ(file.taken, c.written);
    EXPECT_EQ(chunks.taken, c.written);
    // In the late case the base is kStart, not the grab's own time 400 ms later.
    EXPECT_EQ(timeline.baseTime(), c.written.front()) << "the audio lines up with the file's first picture";
  }
}

}  // namespace
