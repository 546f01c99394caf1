/*
 * Runs the microphone manager and the permission probe against private PulseAudio daemons, so the
 * results do not depend on the machine's own sound devices. The fixture diverts the console log
 * into a shared list, and the tests take lines from it to check what each step reported. Captured
 * buffers go through a handler into an AudioCollector, where the test thread waits for sound and
 * measures its frequency. The daemon starts before the connection, and the manager is built on
 * that connection.
 */
#include "AudioCollector.h"
#include "PrivateSoundServer.h"

#include "platform/capture/PulseConnection.h"
#include "runner/permissions/PermissionProbes.h"
#include "runner/recording/AVCaptureMicrophoneManager.h"
#include "runner/support/RunnerLog.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

using namespace runner;
using namespace std::chrono_literals;

namespace {

// Guards the list below, so a line logged on another thread cannot collide with the test thread
// taking them.
std::mutex linesMutex;
QStringList lines;
void captureLine(const QString& line) {
  std::lock_guard guard(linesMutex);
  lines << line;
}
// Taking also empties the list, so each check sees just the lines logged since the previous take.
QStringList takeLines() {
  std::lock_guard guard(linesMutex);
  return std::exchange(lines, {});
}

class MicrophoneManagerTests : public ::testing::Test {
 protected:
  // The list outlives a single test; leftovers from an earlier one are dropped here, or they would
  // upset the exact line counts.
  void SetUp() override { setConsoleSink(captureLine); takeLines(); }
  void TearDown() override { setConsoleSink(nullptr); }
};

// The handler keeps a reference, so the collector must live until capture stops or another handler
// replaces it. A failed ASSERT here leaves the handler alone, not the test: that buffer is dropped
// and the test is marked as failed.
AVCaptureMicrophoneManager::SampleBufferHandler into(AudioCollector& collector) {
  return [&collector](const AudioSampleBuffer& buffer) {
    ASSERT_EQ(buffer.format, AudioSampleBuffer::SampleFormat::float32);
    ASSERT_EQ(buffer.planes.size(), 1u);
    collector.add(buffer.presentationTimeNs, int(buffer.sampleRate), buffer.channelCount, buffer.frameCount,
                  buffer.planes.front());
  };
}

// pactl prints one line per open record stream. Skipping empty parts makes empty output count as 0
// and ignores the newline at the end.
int recordStreams(PrivateSoundServer& sound) {
  return int(sound.pactl({"list", "short", "source-outputs"}).split('\n', Qt::SkipEmptyParts).size());
}

}  // namespace

TEST_F(MicrophoneManagerTests, CapturesTheDefaultInputOnceAndHandsBuffersToTheCurrentCallback) {
  PrivateSoundServer sound({"module-sine-source source_name=vmic rate=48000 frequency=440"});
  ASSERT_TRUE(sound.start());
  sound.pactl({"set-default-source", "vmic"});
  platform::capture::PulseConnection connection(QStringLiteral("microphone test"), sound.server());
  AVCaptureMicrophoneManager microphone(connection);

  // Stopping before any start does nothing and says nothing.
  microphone.stopCapture();
  EXPECT_TRUE(takeLines().isEmpty());

  AudioCollector first;
  microphone.setOnSampleBuffer(into(first));
  // The result holds an error when the start failed, so false means success.
  ASSERT_FALSE(microphone.startCapture());
  EXPECT_TRUE(microphone.isCurrentlyCapturing());
  ASSERT_FALSE(microphone.startCapture()) << "a second start is not an error";
  EXPECT_EQ(recordStreams(sound), 1) << "a second start must not open a second stream";
  // Two lines come from the first start and one from the second, which logs that it is already
  // capturing and returns no error.
  const QStringList started = takeLines();
  ASSERT_EQ(started.size(), 3) << started.join('\n').toStdString();
  EXPECT_TRUE(started[0].startsWith("🎤 AVCaptureMicrophoneManager: Using microphone: "));
  EXPECT_EQ(started[1], "✅ AVCaptureMicrophoneManager: Microphone capture started");
  EXPECT_EQ(started[2], "🎤 AVCaptureMicrophoneManager: Already capturing");

  // At 48 kHz, 24000 frames are half a second, about 220 periods of the tone. The 3% tolerance
  // accepts 426.8 to 453.2 Hz, and one crossing more or less at the edges shifts the result by
  // just 2 Hz.
  ASSERT_TRUE(first.waitForSound(24000, 10s));
  EXPECT_NEAR(first.loudFrequency(), 440, 440 * 0.03);

  // Replacing the callback while capturing: the next buffers go to the new one.
  AudioCollector second;
  microphone.setOnSampleBuffer(into(second));
  // Counted after the swap: one block may already be inside the old handler at that moment, hence
  // the allowance of one more below.
  const size_t before = first.blockCount();
  ASSERT_TRUE(second.waitForSound(4800, 5s));
  EXPECT_LE(first.blockCount(), before + 1);

  microphone.stopCapture();
  EXPECT_FALSE(microphone.isCurrentlyCapturing());
  EXPECT_EQ(takeLines(), QStringList{"✅ AVCaptureMicrophoneManager: Microphone capture stopped"});
  EXPECT_EQ(recordStreams(sound), 0);
  const size_t stopped = second.blockCount();
  // Gives a late block time to show itself; the count must stay as it was when the stop returned.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(second.blockCount(), stopped);

  // A start after a stop runs again.
  ASSERT_FALSE(microphone.startCapture());
  microphone.stopCapture();
}

TEST_F(MicrophoneManagerTests, FailedStartsNameTheReasonAndLeaveTheManagerIdle) {
  // A server with no input at all, one with only a sink's monitor, and no server.
  PrivateSoundServer silent({});
  ASSERT_TRUE(silent.start());
  PrivateSoundServer speakersOnly({"module-null-sink sink_name=vsink"});
  ASSERT_TRUE(speakersOnly.start());
  QTemporaryDir nowhere;
  struct Case {
    const char* name;
    QString server;
    AVCaptureMicError::Kind expected;
    QString line;
  };
  // Each line is compared as a prefix, because the last case's message goes on with a reason that
  // varies.
  for (const Case& c : {Case{"no input device", silent.server(), AVCaptureMicError::Kind::noMicrophoneDevice,
                             "❌ AVCaptureMicrophoneManager: No microphone device found"},
                        Case{"only the speakers' monitor", speakersOnly.server(),
                             AVCaptureMicError::Kind::noMicrophoneDevice,
                             "❌ AVCaptureMicrophoneManager: No microphone device found"},
                        Case{"no sound server", "unix:" + nowhere.filePath("none"),
                             AVCaptureMicError::Kind::inputCreationFailed,
                             "❌ AVCaptureMicrophoneManager: Failed to create audio input: "}}) {
    SCOPED_TRACE(c.name);
    platform::capture::PulseConnection connection(QStringLiteral("microphone test"), c.server);
    AVCaptureMicrophoneManager microphone(connection);
    const auto error = microphone.startCapture();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, c.expected);
    EXPECT_FALSE(microphone.isCurrentlyCapturing());
    const QStringList logged = takeLines();
    // Exactly one line: a failed start must not also report a microphone in use or a started
    // capture.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(c.line)) << logged[0].toStdString();
    if (c.expected == AVCaptureMicError::Kind::inputCreationFailed) {
      EXPECT_TRUE(error->description().startsWith("Failed to create microphone input: "));
      // Longer than the bare prefix, so an actual reason must follow it.
      EXPECT_GT(error->description().size(), QString("Failed to create microphone input: ").size());
    } else {
      EXPECT_EQ(error->description(), "No microphone device found on this computer.");
    }
  }
}

TEST_F(MicrophoneManagerTests, ThePermissionProbeSaysWhichInputIsMissing) {
  PrivateSoundServer sound({"module-null-sink sink_name=vsink"});
  ASSERT_TRUE(sound.start());
  QTemporaryDir nowhere;
  platform::capture::PulseConnection connection(QStringLiteral("microphone test"), sound.server());
  // The temporary directory is empty, so no socket exists at this path and connecting fails.
  platform::capture::PulseConnection none(QStringLiteral("microphone test"), "unix:" + nowhere.filePath("none"));
  EXPECT_EQ(PermissionProbes::system(none).microphone(), MicrophoneState::noSoundServer);
  const PermissionProbes probes = PermissionProbes::system(connection);
  EXPECT_EQ(probes.microphone(), MicrophoneState::noMicrophone);
  // The same probes object is asked again after the source is loaded, so its answer must follow
  // the server's present state and not a remembered one.
  sound.pactl({"load-module", "module-null-source", "source_name=vmic"});
  EXPECT_EQ(probes.microphone(), MicrophoneState::available);
}
