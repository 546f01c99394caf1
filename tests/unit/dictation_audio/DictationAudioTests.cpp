/*
 * Runs the native dictation capture against a private sound server whose microphone is a generated
 * tone, and checks it from the app's side of the messenger. Tests send orders on the control
 * channel and collect the stream's events in one record. The sound arrives in real time, so the
 * tests wait on a condition where something must come and pump the event loop for a fixed time
 * where nothing may. A listener hears only what is sent after it has joined.
 */
#include "ChannelCall.h"
#include "PrivateSoundServer.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/EventChannel.h"
#include "platform/capture/PulseConnection.h"
#include "runner/channels/NativeDictationAudioChannel.h"
#include "runner/channels/NativeDictationAudioStreamHandler.h"
#include "runner/dictation/NativeDictationAudioCapture.h"
#include "runner/support/RunnerLog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>

namespace {

using engine::MethodResponse;

constexpr auto kControl = "io.vantrel.app.native_dictation_audio";
constexpr auto kStream = "io.vantrel.app.native_dictation_audio_stream";

QStringList g_lines;
void collectLine(const QString& line) { g_lines.append(line); }

// What the app side of the stream hears.
struct Heard {
  std::vector<QByteArray> chunks;
  int eventsAfterDone = 0;
  bool done = false;
  bool otherEvent = false;  // an event that is not a byte array, or an error
};

// Joins the chunks into signed 16-bit samples, low byte first: the bytes 2C 01 give 300 and D4 FE
// give -300. Chunks are decoded one by one, so an odd last byte is dropped and not paired with the
// next chunk's first.
std::vector<std::int16_t> samplesOf(const std::vector<QByteArray>& chunks) {
  std::vector<std::int16_t> samples;
  for (const QByteArray& chunk : chunks) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.constData());
    for (qsizetype i = 0; i + 1 < chunk.size(); i += 2) samples.push_back(std::int16_t(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}

class DictationAudio : public ::testing::Test {
 protected:
  // The test microphone: a 440 Hz tone source at 44.1 kHz stereo, the default input.
  PrivateSoundServer sound{{"module-sine-source source_name=vmic rate=44100 frequency=440"}};
  // Declared ahead of the messenger and the capture so that it is destroyed after them: the
  // capture is built on this connection, and the stream handler registered with the messenger
  // shares ownership of the capture.
  std::unique_ptr<platform::capture::PulseConnection> connection;
  engine::BinaryMessenger messenger;
  std::shared_ptr<runner::NativeDictationAudioCapture> capture;
  std::unique_ptr<runner::NativeDictationAudioChannel> channel;
  Heard heard;

  void SetUp() override {
    g_lines.clear();
    runner::setConsoleSink(&collectLine);
    ASSERT_TRUE(sound.start());
    sound.pactl({"set-default-source", "vmic"});
    useServer(sound.server());
  }
  void TearDown() override {
    channel.reset();
    capture.reset();
    runner::setConsoleSink(nullptr);
  }

  // Builds the runner side for one server; a test may call it again to change servers. The channel
  // is dropped before the capture it was built on, and setting the stream handler again puts the
  // new capture behind the same stream name.
  void useServer(const QString& server) {
    channel.reset();
    capture.reset();
    connection = std::make_unique<platform::capture::PulseConnection>(QStringLiteral("dictation test"), server);
    capture = std::make_shared<runner::NativeDictationAudioCapture>(*connection);
    channel = std::make_unique<runner::NativeDictationAudioChannel>(messenger.runner(), *capture);
    engine::EventChannel(messenger.runner(), QString::fromLatin1(kStream))
        .setStreamHandler(std::make_shared<runner::NativeDictationAudioStreamHandler>(capture));
  }

  void listen() {
    engine::EventChannel::Listener listener;
    listener.onEvent = [this](const QVariant& event) {
      if (heard.done) ++heard.eventsAfterDone;
      if (event.typeId() != QMetaType::QByteArray) heard.otherEvent = true;
      else heard.chunks.push_back(event.toByteArray());
    };
    listener.onError = [this](const QString&, const std::optional<QString>&, const QVariant&) { heard.otherEvent = true; };
    listener.onDone = [this] { heard.done = true; };
    engine::EventChannel(messenger.app(), QString::fromLatin1(kStream)).listen({}, listener);
  }

  // A missing answer fails the test without ending it, because an ASSERT cannot be used in a
  // function that returns a value; the caller then gets a default response.
  MethodResponse call(const char* method) {
    const auto response = testsupport::callChannel(messenger.app(), QString::fromLatin1(kControl),
                                                   QString::fromLatin1(method));
    EXPECT_TRUE(response) << method;
    return response.value_or(MethodResponse{});
  }

  // Lets queued chunks reach the app for a while.
  static void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  // Counts from the first sample beyond 300 onwards and includes the quiet ones after it, since a
  // tone keeps passing through zero: 0, 20, 400, 10, -5 counts 3. At 16 kHz a minSamples of 16000
  // is one second.
  static bool loud(const std::vector<QByteArray>& chunks, size_t minSamples) {
    size_t count = 0;
    for (std::int16_t s : samplesOf(chunks)) count += std::abs(int(s)) > 300 || count > 0;
    return count >= minSamples;
  }
};

TEST_F(DictationAudio, StreamsTheMicrophoneAs16kMonoPcmThenEndsAfterStop) {
  listen();
  ASSERT_TRUE(call("startCapture").isSuccess());
  EXPECT_EQ(call("isCapturing").value, QVariant(true));
  // The first read of an idle server can come late: wait for a second of sound.
  ASSERT_TRUE(testsupport::waitUntil([&] { return loud(heard.chunks, 16000); }, 10000)) << "no sound within 10 s";
  ASSERT_TRUE(call("stopCapture").isSuccess());
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.done; }, 5000));
  // Counted only once the end has arrived; the pump then gives stray chunks 300 ms to show up, and
  // the count must not move.
  const size_t chunksAtStop = heard.chunks.size();
  pump(300);

  EXPECT_FALSE(heard.otherEvent);
  EXPECT_EQ(heard.eventsAfterDone, 0);
  EXPECT_EQ(heard.chunks.size(), chunksAtStop);
  for (const QByteArray& chunk : heard.chunks) ASSERT_EQ(chunk.size() % 2, 0);
  // Rising zero crossings per second of the loud part: the tone.
  auto samples = samplesOf(heard.chunks);
  // Silence before the tone has no crossings but would add to the length, and so pull the measured
  // frequency down.
  const auto first = std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return std::abs(int(s)) > 300; });
  samples.erase(samples.begin(), first);
  ASSERT_GE(samples.size(), 16000u);
  int crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0;
  // Crossings divided by seconds: 880 crossings in 32000 samples are 880 * 16000 / 32000 = 440 Hz.
  // The margin of 3 % is 13.2 Hz either way.
  EXPECT_NEAR(crossings * 16000.0 / double(samples.size()), 440.0, 440.0 * 0.03);
  EXPECT_EQ(call("isCapturing").value, QVariant(false));
}

TEST_F(DictationAudio, StatesAnswerAsTheirTableSays) {
  struct Step {
    const char* method;
    const char* errorCode;   // null: success
    const char* message;     // the error's message, or a console line the step writes
    bool capturingAfter;
    bool pausedAfter;
  };
  // One capture goes through the rows in order, so a row starts in the state the row before it
  // left. Pausing or resuming while idle is an error, but stopping while idle, or repeating an
  // order already in effect, succeeds and writes a warning. A start while paused does not resume.
  const std::vector<Step> steps = {
      {"pauseCapture", "PAUSE_CAPTURE_FAILED", "Failed to pause native audio capture: Cannot pause when not capturing", false, false},
      {"resumeCapture", "RESUME_CAPTURE_FAILED", "Failed to resume native audio capture: Cannot resume when not capturing", false, false},
      {"stopCapture", nullptr, "⚠️ Not currently capturing", false, false},
      {"startCapture", nullptr, nullptr, true, false},
      {"resumeCapture", nullptr, "⚠️ Resume requested while capture is not paused", true, false},
      {"pauseCapture", nullptr, "✅ Native audio capture paused", true, true},
      {"pauseCapture", nullptr, "⚠️ Native audio capture already paused", true, true},
      {"startCapture", nullptr, "⚠️ Already capturing audio", true, true},
      {"resumeCapture", nullptr, "✅ Native audio capture resumed", true, false},
      {"startCapture", nullptr, "⚠️ Already capturing audio", true, false},
      {"pauseCapture", nullptr, nullptr, true, true},
      {"stopCapture", nullptr, "✅ Native audio capture stopped", false, false},
  };
  listen();
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i << " " << s.method);
    // Cleared per step, because the same warning is expected more than once and an old line would
    // satisfy the later step.
    g_lines.clear();
    const auto r = call(s.method);
    if (s.errorCode) {
      EXPECT_EQ(r.code, s.errorCode);
      EXPECT_EQ(r.message.value_or(QString()), QString::fromUtf8(s.message));
      EXPECT_FALSE(r.details.isValid());
    } else {
      EXPECT_TRUE(r.isSuccess());
      if (s.message) EXPECT_TRUE(g_lines.contains(QString::fromUtf8(s.message))) << g_lines.join('\n').toStdString();
    }
    EXPECT_EQ(capture->isCapturing(), s.capturingAfter);
    EXPECT_EQ(capture->isPaused(), s.pausedAfter);
    EXPECT_EQ(call("isCapturing").value, QVariant(s.capturingAfter));
  }
  // Stopped while paused: the stream still ends.
  EXPECT_TRUE(testsupport::waitUntil([&] { return heard.done; }, 2000));
}

TEST_F(DictationAudio, AStartWithoutAnInputFailsWithTheCapturesOwnDescription) {
  struct Case {
    const char* name;
    std::function<QString()> server;  // sets the case up, gives the server to use
    const char* description;
  };
  // The order matters: the second case removes the tone source and adds a sink, whose monitor is
  // then the only source, and the third removes that sink again. The functions run in the loop
  // below, not while the table is built.
  const std::vector<Case> cases = {
      {"no sound server", [&] { return sound.server() + QStringLiteral(".missing"); }, "Cannot record from the sound server: connection refused"},
      {"a server whose only source is the speakers' monitor",
       [&] {
         sound.pactl({"unload-module", "module-sine-source"});
         sound.pactl({"load-module", "module-null-sink", "sink_name=vsink"});
         return sound.server();
       },
       "No audio input available"},
      {"a server without any input",
       [&] {
         sound.pactl({"unload-module", "module-null-sink"});
         return sound.server();
       },
       "No audio input available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useServer(c.server());
    const auto r = call("startCapture");
    EXPECT_EQ(r.code, "START_CAPTURE_FAILED");
    EXPECT_EQ(r.message.value_or(QString()), QStringLiteral("Failed to start native audio capture: ") + c.description);
    EXPECT_EQ(call("isCapturing").value, QVariant(false));
    EXPECT_EQ(call("stopCapture").kind, MethodResponse::Kind::Success);
  }
}

TEST_F(DictationAudio, OnlyALiveListenerHearsChunksAndTheEnd) {
  // Without any listener: the capture runs and nothing is sent.
  ASSERT_TRUE(call("startCapture").isSuccess());
  pump(500);
  // A listener that joins late hears the chunks from then on.
  listen();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !heard.chunks.empty(); }, 10000));
  // After a cancel the chunks and the end go nowhere.
  engine::EventChannel(messenger.app(), QString::fromLatin1(kStream)).cancel();
  pump(100);
  // Taken after a short pump, so that chunks already on their way at the cancel are not mistaken
  // for late ones. The capture is still running during the next 400 ms.
  const size_t before = heard.chunks.size();
  pump(400);
  EXPECT_EQ(heard.chunks.size(), before);
  ASSERT_TRUE(call("stopCapture").isSuccess());
  pump(100);
  EXPECT_FALSE(heard.done);
}

}  // namespace
