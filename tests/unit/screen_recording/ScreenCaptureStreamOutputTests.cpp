#include "runner/recording/RecordingTimeline.h"
#include "runner/recording/ScreenCaptureStreamOutput.h"
#include "runner/recording/ScreenSampleSink.h"
#include "runner/recording/VideoQueueGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using runner::ScreenCaptureStreamOutput;

namespace {

// A local file whose encoder holds one frame at a time, behind the real gate.
class OneFrameEncoder : public runner::ScreenSampleSink {
 public:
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
    output.handleFrame(frameAt(1000));
    std::thread worker;
    if (c.encodeTime.count() >= 0) {
      worker = std::thread([&] {
        std::this_thread::sleep_for(c.encodeTime);
        encoder.gate.leave();
      });
    }
    output.handleFrame(frameAt(2000));
    if (worker.joinable()) worker.join();
    EXPECT_EQ(int(encoder.taken.size()), c.taken);
    EXPECT_EQ(output.videoSampleCount(), c.taken);
    EXPECT_EQ(timeline.baseTime(), 1000);
  }
}

}  // namespace
