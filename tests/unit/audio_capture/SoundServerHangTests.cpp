// Starts against a sound server that never answers: a socket that takes the
// connection and says nothing. The main thread's event loop goes on turning,
// and each start fails within 5 s saying it is the sound server.
#include "ChannelCall.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "platform/capture/PulseConnection.h"
#include "runner/channels/VoiceRecorderChannel.h"
#include "runner/dictation/NativeDictationAudioCapture.h"
#include "runner/recording/MacRecorderManager.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace {

// Listens, and never accepts: the kernel completes the client's connect and
// its requests go nowhere.
class SilentSoundServer {
 public:
  bool listen() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = dir_.filePath(QStringLiteral("native")).toLocal8Bit();
    if (size_t(path.size()) >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 16) == 0;
  }
  ~SilentSoundServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  QString server() const { return QStringLiteral("unix:") + dir_.filePath(QStringLiteral("native")); }

 private:
  QTemporaryDir dir_;
  int fd_ = -1;
};

struct Outcome {
  bool done = false;
  bool failed = false;
  QString message;
};

struct StartCase {
  const char* name;
  // Starts against `connection` and fills `outcome` when the start answers.
  std::function<void(platform::capture::PulseConnection& connection, Outcome& outcome)> start;
};

QCoro::Task<> startRecording(runner::MacRecorderManager& recorder, QString path, QString mode, Outcome& outcome) {
  runner::RecordingStartRequest request;
  request.filePath = std::move(path);
  request.config = {{"recordingMode", mode}, {"includeSystemAudio", true}, {"includeMicrophone", true}};
  const std::optional<runner::RecordingError> error = co_await recorder.startMacRecording(request);
  outcome.failed = error.has_value();
  if (error) outcome.message = error->description();
  outcome.done = true;
}

QCoro::Task<> startDictation(runner::NativeDictationAudioCapture& capture, Outcome& outcome) {
  const std::optional<runner::DictationCaptureError> error = co_await capture.startCaptureChecked();
  outcome.failed = error.has_value();
  if (error) outcome.message = error->description;
  outcome.done = true;
}

TEST(SoundServerHang, StartsFailWithinFiveSecondsWhileTheEventLoopTurns) {
  SilentSoundServer silent;
  ASSERT_TRUE(silent.listen());
  QTemporaryDir files;
  const StartCase cases[] = {
      {"audio recording",
       [&](platform::capture::PulseConnection& connection, Outcome& outcome) {
         runner::MacRecorderManager::Environment environment;
         environment.soundServer = &connection;
         runner::MacRecorderManager recorder(environment);
         [[maybe_unused]] auto task = startRecording(recorder, files.filePath("audio.m4a"), "audio_only", outcome);
         testsupport::waitUntil([&] { return outcome.done; }, 10000);
       }},
      {"screen recording with its sound",
       [&](platform::capture::PulseConnection& connection, Outcome& outcome) {
         runner::MacRecorderManager::Environment environment;
         environment.soundServer = &connection;
         runner::MacRecorderManager recorder(environment);
         [[maybe_unused]] auto task =
             startRecording(recorder, files.filePath("screen.mp4"), "screen_with_audio_and_mic", outcome);
         testsupport::waitUntil([&] { return outcome.done; }, 10000);
       }},
      {"dictation",
       [&](platform::capture::PulseConnection& connection, Outcome& outcome) {
         runner::NativeDictationAudioCapture capture(connection);
         [[maybe_unused]] auto task = startDictation(capture, outcome);
         testsupport::waitUntil([&] { return outcome.done; }, 10000);
       }},
      {"voice recorder",
       [&](platform::capture::PulseConnection& connection, Outcome& outcome) {
         engine::BinaryMessenger messenger;
         runner::VoiceRecorderChannel channel(messenger.runner(), connection);
         const auto response =
             testsupport::callChannel(messenger.app(), QStringLiteral("io.vantrel.app.voice_recorder/record"),
                                      QStringLiteral("startRecording"),
                                      QVariantMap{{"filePath", files.filePath("voice.m4a")}}, 10000);
         if (!response) return;
         outcome.done = true;
         outcome.failed = !response->isSuccess();
         outcome.message = response->details.toString();
       }},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::capture::PulseConnection connection(QStringLiteral("hang test"), silent.server());
    // The loop's turns, as the window's painting would see them.
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] { longestGapMs = std::max(longestGapMs, sinceTurn.restart()); });
    turns.start(20);
    QElapsedTimer started;
    started.start();
    Outcome outcome;
    c.start(connection, outcome);
    const qint64 answeredMs = started.elapsed();
    // A start that held the thread to its end leaves no turn after it.
    longestGapMs = std::max(longestGapMs, sinceTurn.elapsed());
    turns.stop();
    ASSERT_TRUE(outcome.done) << "no answer";
    EXPECT_TRUE(outcome.failed);
    EXPECT_LT(answeredMs, 5000);
    EXPECT_LT(longestGapMs, 500) << "the event loop stood still";
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("sound server"))) << outcome.message.toStdString();
  }
}

}  // namespace
