// The app's client of the runner's dictation microphone: the stream is
// listened to before the start, only byte arrays are audio, the stop drains
// late chunks, and a refused start leaves nothing behind.
#include "DictationAudioFakes.h"
#include "LibraryTestKit.h"
#include "SessionTestKit.h"
#include "TaskRaises.h"
#include "TestWait.h"

#include "native/NativeDictationAudioService.h"
#include "services/AppException.h"

#include <gtest/gtest.h>

namespace dictationtest {
namespace {

using namespace std::chrono_literals;

// Checks the audio service against a fake runner that pushes chunks, errors and stream ends on
// demand, while Received records what comes out of the stream. A test starts the capture, attaches
// a Received, lets the runner act and drains the events before it looks. The wait inside the stop
// runs on virtual time, so it ends only when a test advances the clock.
struct Received {
  QList<QByteArray> chunks;
  QStringList errors;
  int closes = 0;
  // The stream may outlive the listener: the connections go with it.
  QObject alive;
  // The lambdas write to this object's fields. alive is the last member and so is destroyed first,
  // which cuts the connections while those fields still exist.
  void attach(app::DictationAudioStream* stream) {
    QObject::connect(stream, &app::DictationAudioStream::chunk, &alive, [this](const QByteArray& b) { chunks << b; });
    QObject::connect(stream, &app::DictationAudioStream::error, &alive, [this](const QString& e) { errors << e; });
    QObject::connect(stream, &app::DictationAudioStream::closed, &alive, [this] { ++closes; });
  }
};

class NativeDictationAudio : public ::testing::Test {
 protected:
  std::shared_ptr<app::DictationAudioStream> start() {
    auto starting = audio.startCapture();
    EXPECT_TRUE(testsupport::waitUntil([&] { return starting.isReady(); }));
    return QCoro::waitFor(std::move(starting));
  }
  sessiontest::VirtualTime time;
  engine::BinaryMessenger messenger;
  recordingtest::FakeDictationAudioRunner runner{messenger};
  app::NativeDictationAudioService audio{messenger.app()};
};

TEST_F(NativeDictationAudio, ChunksFromTheFirstOneOnOthersDroppedErrorsPassedOn) {
  auto stream = start();
  ASSERT_TRUE(stream);
  // The fake notes the state of the event channel when startCapture reaches it. Subscribing only
  // after the start could lose the first chunks.
  EXPECT_EQ(runner.eventsWhenStarted, QStringLiteral("listening"));
  Received got;
  got.attach(stream.get());
  runner.push(QByteArray("abcd"));
  runner.push(QVariant(42));
  runner.push(QVariant(QStringLiteral("not audio")));
  // The error sits between two good chunks to show that it does not end the stream: "efgh" still
  // arrives and nothing closes.
  runner.fail(QStringLiteral("DEVICE_LOST"));
  runner.push(QByteArray("efgh"));
  testsupport::drainEvents();
  EXPECT_EQ(got.chunks, (QList<QByteArray>{"abcd", "efgh"}));
  EXPECT_EQ(got.errors, QStringList{"DEVICE_LOST: scripted"});
  EXPECT_EQ(got.closes, 0);
}

TEST_F(NativeDictationAudio, TheStopTakesTheChunksOfTheNext100MsThenCloses) {
  auto stream = start();
  Received got;
  got.attach(stream.get());
  // The chunk is sent only after the runner has had the stop, so it arrives inside the draining
  // time.
  runner.afterStop = [&] { runner.push(QByteArray("late")); };
  auto stopping = audio.stopCapture();
  testsupport::drainEvents();
  EXPECT_FALSE(stopping.isReady());
  EXPECT_EQ(got.chunks, QList<QByteArray>{"late"});
  // 99 ms and then 1 ms pin the wait at exactly 100 ms: the stop is still pending after the first
  // step and done after the second.
  time.clock.advance(99ms);
  testsupport::drainEvents();
  EXPECT_FALSE(stopping.isReady());
  time.clock.advance(1ms);
  testsupport::drainEvents();
  EXPECT_TRUE(stopping.isReady());
  EXPECT_EQ(got.closes, 1);
  EXPECT_FALSE(audio.isListening());
  EXPECT_FALSE(audio.stream());
  EXPECT_EQ(runner.calls, (QStringList{"startCapture", "stopCapture"}));
}

TEST_F(NativeDictationAudio, AStreamThatEndedFirstIsNotClosedTwice) {
  auto stream = start();
  Received got;
  got.attach(stream.get());
  runner.end();
  testsupport::drainEvents();
  EXPECT_EQ(got.closes, 1);
  auto stopping = audio.stopCapture();
  // Lets the stop get as far as its wait before the clock moves; time advanced earlier would not
  // count towards it.
  testsupport::drainEvents();
  time.clock.advance(100ms);
  testsupport::drainEvents();
  ASSERT_TRUE(stopping.isReady());
  EXPECT_EQ(got.closes, 1);
}

TEST_F(NativeDictationAudio, ARefusedStartRaisesAndLeavesNoSubscription) {
  runner.answers[QStringLiteral("startCapture")] =
      engine::MethodResponse::error(QStringLiteral("START_FAILED"), QStringLiteral("Failed to start native audio capture: busy"));
  auto starting = audio.startCapture();
  ASSERT_TRUE(testsupport::waitUntil([&] { return starting.isReady(); }));
  EXPECT_TRUE(raises(std::move(starting)));
  testsupport::drainEvents();
  EXPECT_FALSE(audio.isListening());
  EXPECT_FALSE(audio.stream());
  EXPECT_FALSE(runner.listening());
  // The service subscribes before it asks for the start, so a refusal has to undo that
  // subscription, and exactly once.
  EXPECT_EQ(runner.cancels, 1);
}

TEST_F(NativeDictationAudio, PauseAndResumeFailuresRaise) {
  runner.answers[QStringLiteral("pauseCapture")] =
      engine::MethodResponse::error(QStringLiteral("PAUSE_FAILED"), QStringLiteral("Failed to pause native audio capture: x"));
  auto pausing = audio.pauseCapture();
  ASSERT_TRUE(testsupport::waitUntil([&] { return pausing.isReady(); }));
  EXPECT_TRUE(raises(std::move(pausing)));
  // Only the pause is scripted to fail. The resume gets the fake's usual answer and raises
  // nothing, so a failed pause does not spoil the call after it.
  auto resuming = audio.resumeCapture();
  ASSERT_TRUE(testsupport::waitUntil([&] { return resuming.isReady(); }));
  EXPECT_FALSE(raises(std::move(resuming)));
}

}  // namespace
}  // namespace dictationtest
