// Starts against a sound server that never answers: a socket that takes the
// connection and says nothing. The main thread's event loop goes on turning,
// and each start fails within 5 s saying it is the sound server.
#include "ChannelCall.h"
#include "PrivateSoundServer.h"
#include "Sanitized.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "platform/audio_devices/PulseAudioDevices.h"
#include "platform/capture/PulseConnection.h"
#include "runner/channels/VoiceRecorderChannel.h"
#include "runner/dictation/NativeDictationAudioCapture.h"
#include "runner/meetings/AudioDeviceMonitor.h"
#include "runner/recording/AudioSessionRecorder.h"
#include "runner/recording/MacRecorderManager.h"
#include "runner/upload/UploadNotificationCenter.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A stream socket to `path`: bound and listening, or connected.
int unixSocket(const QByteArray& path, bool listening) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (size_t(path.size()) >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const auto* at = reinterpret_cast<sockaddr*>(&address);
  const bool ready = fd >= 0 && (listening ? ::bind(fd, at, sizeof(address)) == 0 && ::listen(fd, 16) == 0
                                           : ::connect(fd, at, sizeof(address)) == 0);
  if (!ready && fd >= 0) ::close(fd);
  return ready ? fd : -1;
}

// Listens, and never accepts: the kernel completes the client's connect and
// its requests go nowhere.
class SilentSoundServer {
 public:
  bool listen() {
    fd_ = unixSocket(dir_.filePath(QStringLiteral("native")).toLocal8Bit(), true);
    return fd_ >= 0;
  }
  ~SilentSoundServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  QString server() const { return QStringLiteral("unix:") + dir_.filePath(QStringLiteral("native")); }

 private:
  QTemporaryDir dir_;
  int fd_ = -1;
};

// A real sound server behind a relay that passes its first `answers`
// control packets (replies and events) back to the client and then nothing:
// a server that answers the start's first questions and hangs at the next.
// Shared memory is off for its clients, so all of it goes through the socket.
class ServerThatHangsAfter {
 public:
  explicit ServerThatHangsAfter(int answers) : answersLeft_(answers) {}
  bool start() {
    if (!real_.start()) return false;
    listener_ = unixSocket(dir_.filePath(QStringLiteral("native")).toLocal8Bit(), true);
    if (listener_ < 0) return false;
    relay_ = std::thread([this] { run(); });
    return true;
  }
  ~ServerThatHangsAfter() {
    stop_ = true;
    if (relay_.joinable()) relay_.join();
    for (const Pair& pair : pairs_) {
      ::close(pair.client);
      ::close(pair.server);
    }
    if (listener_ >= 0) ::close(listener_);
  }
  QString server() const { return QStringLiteral("unix:") + dir_.filePath(QStringLiteral("native")); }

 private:
  struct Pair {
    int client;
    int server;
    QByteArray fromServer;  // a packet not yet whole
  };
  void run() {
    const QByteArray realPath = real_.server().mid(5).toLocal8Bit();
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const Pair& pair : pairs_) {
        fds.push_back({pair.client, POLLIN, 0});
        fds.push_back({pair.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int client = ::accept(listener_, nullptr, nullptr);
        const int server = client >= 0 ? unixSocket(realPath, false) : -1;
        if (server >= 0) pairs_.push_back({client, server, {}});
      }
      for (size_t i = 0; i < pairs_.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
        Pair& pair = pairs_[i];
        char buffer[65536];
        if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP)) {
          const ssize_t got = ::read(pair.client, buffer, sizeof buffer);
          if (got > 0) writeAll(pair.server, buffer, size_t(got));
        }
        if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP)) {
          const ssize_t got = ::read(pair.server, buffer, sizeof buffer);
          if (got > 0) passBack(pair, buffer, size_t(got));
        }
      }
    }
  }
  // Packets: a 20-byte head (length, channel, offset, flags; big-endian),
  // then the payload; channel 0xffffffff is a control packet.
  void passBack(Pair& pair, const char* data, size_t size) {
    pair.fromServer.append(data, qsizetype(size));
    while (pair.fromServer.size() >= 20) {
      const auto word = [&](int at) {
        const auto* b = reinterpret_cast<const unsigned char*>(pair.fromServer.constData() + at);
        return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
      };
      const qsizetype whole = 20 + qsizetype(word(0));
      if (pair.fromServer.size() < whole) break;
      const bool control = word(4) == 0xffffffffu;
      if (answersLeft_ > 0) {
        writeAll(pair.client, pair.fromServer.constData(), size_t(whole));
        if (control) --answersLeft_;
      }
      pair.fromServer.remove(0, whole);
    }
  }
  static void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      const ssize_t put = ::write(fd, data, size);
      if (put <= 0) return;
      data += put;
      size -= size_t(put);
    }
  }

  PrivateSoundServer real_{{"module-null-sink sink_name=vsink", "module-null-source source_name=vmic"}};
  QTemporaryDir dir_;
  int listener_ = -1;
  int answersLeft_;
  std::atomic<bool> stop_{false};
  std::thread relay_;
  std::vector<Pair> pairs_;
};

// The relay sees every byte only when the clients share no memory with the
// server: set for the test's clients, restored afterwards.
struct NoSharedMemory {
  NoSharedMemory() {
    QFile file(config.filePath("client.conf"));
    ready = file.open(QIODevice::WriteOnly) && file.write("enable-shm = no\nenable-memfd = no\n") > 0;
    file.close();
    qputenv("PULSE_CLIENTCONFIG", file.fileName().toLocal8Bit());
  }
  ~NoSharedMemory() { before.isNull() ? qunsetenv("PULSE_CLIENTCONFIG") : qputenv("PULSE_CLIENTCONFIG", before); }
  QByteArray before = qgetenv("PULSE_CLIENTCONFIG");
  QTemporaryDir config;
  bool ready = false;
};

struct Outcome {
  bool done = false;
  bool failed = false;
  QString message;
  // Runs when the start answers, before the case tears its objects down.
  std::function<void()> onAnswer;
  void answer() {
    done = true;
    if (onAnswer) onAnswer();
  }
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
  outcome.answer();
}

QCoro::Task<> startDictation(runner::NativeDictationAudioCapture& capture, Outcome& outcome) {
  const std::optional<runner::DictationCaptureError> error = co_await capture.startCaptureChecked();
  outcome.failed = error.has_value();
  if (error) outcome.message = error->description;
  outcome.answer();
}

// The four starts; `withAudioRecorder`: the audio recording has its real
// recorder (a server that never answers fails before it is made).
std::vector<StartCase> starts(const QTemporaryDir& files, bool withAudioRecorder) {
  return {
      {"audio recording",
       [&files, withAudioRecorder](platform::capture::PulseConnection& connection, Outcome& outcome) {
         runner::UploadNotificationCenter notifications;
         runner::MacRecorderManager::Environment environment;
         environment.soundServer = &connection;
         if (withAudioRecorder) {
           environment.makeAudioOnlyRecorder = [&connection, &notifications] {
             return std::make_unique<runner::AudioSessionRecorder>(connection, notifications);
           };
         }
         runner::MacRecorderManager recorder(environment);
         [[maybe_unused]] auto task = startRecording(recorder, files.filePath("audio.m4a"), "audio_only", outcome);
         testsupport::waitUntil([&] { return outcome.done; }, 10000);
       }},
      {"screen recording with its sound",
       [&files](platform::capture::PulseConnection& connection, Outcome& outcome) {
         runner::MacRecorderManager::Environment environment;
         environment.soundServer = &connection;
         runner::MacRecorderManager recorder(environment);
         // The display of the test environment: a server that answers long
         // enough gets the picture started and hangs at its sound.
         [[maybe_unused]] const auto display = recorder.selectScreenCaptureContent();
         [[maybe_unused]] auto task =
             startRecording(recorder, files.filePath("screen.mp4"), "screen_with_audio_and_mic", outcome);
         testsupport::waitUntil([&] { return outcome.done; }, 10000);
       }},
      {"dictation",
       [](platform::capture::PulseConnection& connection, Outcome& outcome) {
         runner::NativeDictationAudioCapture capture(connection);
         [[maybe_unused]] auto task = startDictation(capture, outcome);
         testsupport::waitUntil([&] { return outcome.done; }, 10000);
       }},
      {"voice recorder",
       [&files](platform::capture::PulseConnection& connection, Outcome& outcome) {
         engine::BinaryMessenger messenger;
         runner::VoiceRecorderChannel channel(messenger.runner(), connection);
         const auto response =
             testsupport::callChannel(messenger.app(), QStringLiteral("io.vantrel.app.voice_recorder/record"),
                                      QStringLiteral("startRecording"),
                                      QVariantMap{{"filePath", files.filePath("voice.m4a")}}, 10000);
         if (!response) return;
         outcome.failed = !response->isSuccess();
         outcome.message = response->details.toString();
         outcome.answer();
       }},
  };
}

// The calling thread's time spent waiting to run (ns), as the kernel counts
// it; -1 where it does not. A loaded machine makes a thread wait for a CPU,
// which no code of ours can shorten: a turn's gap less that wait is the time
// the thread was held, by running or by blocking.
qint64 runQueueWaitNs() {
  QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
  if (!schedstat.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  const qint64 waited = schedstat.readAll().split(' ').value(1).toLongLong(&ok);
  return ok ? waited : -1;
}

// The longest stretch between two turns of the thread's event loop, less
// the time the thread waited for a CPU in it.
class LoopGaps {
 public:
  LoopGaps() {
    sinceStart_.start();
    sinceTurn_.start();
    waitedAtTurn_ = runQueueWaitNs();
  }
  void turn() {
    const qint64 held = heldSinceTurnMs();
    if (held > longestHeldMs_) {
      longestHeldMs_ = held;
      longestWallMs_ = sinceTurn_.elapsed();
      longestEndedAtMs_ = sinceStart_.elapsed();
    }
    sinceTurn_.restart();
    waitedAtTurn_ = runQueueWaitNs();
  }
  // Where the longest hold lay, for a failure's message.
  std::string longestHold() const {
    return "held " + std::to_string(longestHeldMs_) + " ms of " + std::to_string(longestWallMs_) +
           " ms between turns, ending " + std::to_string(longestEndedAtMs_) + " ms after the start";
  }
  qint64 heldSinceTurnMs() const {
    const qint64 wall = sinceTurn_.elapsed();
    const qint64 waited = runQueueWaitNs();
    if (waitedAtTurn_ < 0 || waited < waitedAtTurn_) return wall;
    return std::max<qint64>(0, wall - (waited - waitedAtTurn_) / 1000000);
  }
  qint64 longestHeldMs() const { return longestHeldMs_; }

 private:
  QElapsedTimer sinceStart_;
  QElapsedTimer sinceTurn_;
  qint64 waitedAtTurn_ = -1;
  qint64 longestHeldMs_ = 0;
  qint64 longestWallMs_ = 0;
  qint64 longestEndedAtMs_ = 0;
};

// The longest the main thread may be held. The sanitizers run our code on it
// several times slower: a step of some 100 ms held it 605 ms there once.
constexpr qint64 kLongestHoldMs = testsupport::kSanitized ? 1500 : 500;

// Runs `start` against `server` while a 20 ms timer counts the loop's turns.
void expectFailsInTimeWhileTheLoopTurns(const StartCase& c, const QString& server) {
  platform::capture::PulseConnection connection(QStringLiteral("hang test"), server);
  // The loop's turns, as the window's painting would see them.
  LoopGaps gaps;
  QTimer turns;
  QObject::connect(&turns, &QTimer::timeout, [&] { gaps.turn(); });
  turns.start(20);
  QElapsedTimer started;
  started.start();
  Outcome outcome;
  qint64 answeredMs = -1;
  outcome.onAnswer = [&] {
    answeredMs = started.elapsed();
    // A start that held the thread to its end leaves no turn after it.
    gaps.turn();
    turns.stop();
  };
  c.start(connection, outcome);
  ASSERT_TRUE(outcome.done) << "no answer";
  EXPECT_TRUE(outcome.failed);
  EXPECT_LT(answeredMs, 5000);
  EXPECT_LT(gaps.longestHeldMs(), kLongestHoldMs) << "the event loop stood still: " << gaps.longestHold() << ", answered after " << answeredMs << " ms";
  EXPECT_TRUE(outcome.message.contains(QStringLiteral("sound server"))) << outcome.message.toStdString();
}

// The server answers the question each start asks first (connection and
// defaults: four replies) and hangs at the start's next call, or later: at
// the input's lookup (6) or at its stream (7), before any start is done.
TEST(SoundServerHang, AServerThatHangsAfterTheFirstAnswersHoldsNoStartOnTheMainThread) {
  QTemporaryDir files;
  const NoSharedMemory noSharedMemory;
  ASSERT_TRUE(noSharedMemory.ready);
  for (int answers : {4, 6, 7}) {
    for (const StartCase& c : starts(files, true)) {
      SCOPED_TRACE(std::string(c.name) + ", hangs after " + std::to_string(answers) + " answers");
      ServerThatHangsAfter server(answers);
      ASSERT_TRUE(server.start());
      expectFailsInTimeWhileTheLoopTurns(c, server.server());
    }
  }
}

TEST(SoundServerHang, StartsFailWithinFiveSecondsWhileTheEventLoopTurns) {
  SilentSoundServer silent;
  ASSERT_TRUE(silent.listen());
  QTemporaryDir files;
  const std::vector<StartCase> cases = starts(files, false);
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectFailsInTimeWhileTheLoopTurns(c, silent.server());
  }
}

// Meeting detection's first look at the devices, against a server that
// never answers and one that hangs once connected: the start waits for
// neither, the event loop turns while the devices are asked for, and once
// the server's time-out has passed a read says why there are none.
TEST(SoundServerHang, TheFirstLookAtTheDevicesWaitsForNoServer) {
  const NoSharedMemory noSharedMemory;
  ASSERT_TRUE(noSharedMemory.ready);
  SilentSoundServer silent;
  ASSERT_TRUE(silent.listen());
  ServerThatHangsAfter connectedThenSilent(4);
  ASSERT_TRUE(connectedThenSilent.start());
  const std::vector<std::pair<const char*, QString>> servers = {{"never answers", silent.server()},
                                                                {"hangs once connected", connectedThenSilent.server()}};
  for (const auto& [name, server] : servers) {
    SCOPED_TRACE(name);
    platform::capture::PulseConnection connection(QStringLiteral("hang test"), server);
    platform::audio_devices::PulseAudioDevices devices(connection);
    runner::AudioDeviceMonitor monitor(devices);
    QElapsedTimer started;
    started.start();
    monitor.startMonitoring();
    EXPECT_LT(started.elapsed(), platform::capture::PulseConnection::kReplyTimeoutMs) << "the start waited for the server";
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_FALSE(devices.knowsDevices());
    int turns = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++turns; });
    timer.start(20);
    QString reason;
    ASSERT_TRUE(testsupport::waitUntil([&] { return !devices.inputDevices(&reason); }, 10000));
    EXPECT_TRUE(reason.contains(QStringLiteral("sound server"))) << reason.toStdString();
    EXPECT_GT(turns, 10) << "the event loop stood still";
    EXPECT_FALSE(monitor.isMicrophoneInUse());
    monitor.stopMonitoring();
  }
}

// A quit while a start still waits on a server that hangs: the start's owner
// goes, then the connection, and only later does the start's work come back
// from its wait. Neither may be touched then (the sanitizer build reports
// any use after free; without it the sound library's own checks abort).
TEST(SoundServerHang, AStartWhoseOwnerAndConnectionGoWhileItWaitsTouchesNeither) {
  QTemporaryDir files;
  const NoSharedMemory noSharedMemory;
  ASSERT_TRUE(noSharedMemory.ready);
  runner::UploadNotificationCenter notifications;
  engine::BinaryMessenger messenger;
  // Each start, begun; what it returns owns the start's owner.
  using Begin = std::function<std::shared_ptr<void>(platform::capture::PulseConnection&, Outcome&)>;
  const std::vector<std::pair<const char*, Begin>> cases = {
      {"audio recording",
       [&](platform::capture::PulseConnection& connection, Outcome& outcome) -> std::shared_ptr<void> {
         runner::MacRecorderManager::Environment environment;
         environment.soundServer = &connection;
         environment.makeAudioOnlyRecorder = [&connection, &notifications] {
           return std::make_unique<runner::AudioSessionRecorder>(connection, notifications);
         };
         auto recorder = std::make_shared<runner::MacRecorderManager>(environment);
         [[maybe_unused]] auto task = startRecording(*recorder, files.filePath("audio.m4a"), "audio_only", outcome);
         return recorder;
       }},
      {"screen recording with its sound",
       [&](platform::capture::PulseConnection& connection, Outcome& outcome) -> std::shared_ptr<void> {
         runner::MacRecorderManager::Environment environment;
         environment.soundServer = &connection;
         auto recorder = std::make_shared<runner::MacRecorderManager>(environment);
         [[maybe_unused]] const auto display = recorder->selectScreenCaptureContent();
         [[maybe_unused]] auto task =
             startRecording(*recorder, files.filePath("screen.mp4"), "screen_with_audio_and_mic", outcome);
         return recorder;
       }},
      {"dictation",
       [](platform::capture::PulseConnection& connection, Outcome& outcome) -> std::shared_ptr<void> {
         auto capture = std::make_shared<runner::NativeDictationAudioCapture>(connection);
         [[maybe_unused]] auto task = startDictation(*capture, outcome);
         return capture;
       }},
      {"voice recorder",
       [&](platform::capture::PulseConnection& connection, Outcome& outcome) -> std::shared_ptr<void> {
         auto channel = std::make_shared<runner::VoiceRecorderChannel>(messenger.runner(), connection);
         engine::MethodChannel(messenger.app(), QStringLiteral("io.vantrel.app.voice_recorder/record"))
             .invokeMethod(QStringLiteral("startRecording"), QVariantMap{{"filePath", files.filePath("voice.m4a")}},
                           [&outcome](const engine::MethodResponse& response) {
                             outcome.failed = !response.isSuccess();
                             outcome.answer();
                           });
         return channel;
       }},
  };
  // The outcomes outlive every start: one that answers late writes there.
  std::list<Outcome> outcomes;
  // After 4 answers a start waits at its first own question, after 7 at its streams.
  for (int answers : {4, 7}) {
    for (const auto& [name, begin] : cases) {
      SCOPED_TRACE(std::string(name) + ", hangs after " + std::to_string(answers) + " answers");
      ServerThatHangsAfter server(answers);
      ASSERT_TRUE(server.start());
      auto connection = std::make_unique<platform::capture::PulseConnection>(QStringLiteral("hang test"), server.server());
      Outcome& outcome = outcomes.emplace_back();
      std::shared_ptr<void> owner = begin(*connection, outcome);
      testsupport::waitUntil([] { return false; }, 500);
      const bool answeredBefore = outcome.done;
      owner.reset();
      connection.reset();
      // Past the wait's whole time-out: the work is back by then.
      testsupport::waitUntil([] { return false; }, platform::capture::PulseConnection::kReplyTimeoutMs + 500);
      if (!answeredBefore) EXPECT_FALSE(outcome.done && !outcome.failed) << "a start whose owner went said it started";
    }
  }
}

}  // namespace
