/*
 * Runs the recorder's method channel against a sound server of the test's own and judges the
 * recorded files with ffprobe. The fixture starts the server with a tone as its default input,
 * builds the channel on a connection to it, and sends method calls from the app's end of the
 * messenger. Console lines gather in a shared list, so the tests can check the log next to the
 * answers. Recording takes real time here, which the tests spend in the event loop.
 */
#include "ChannelCall.h"
#include "PrivateSoundServer.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "platform/capture/PulseConnection.h"
#include "runner/channels/VoiceRecorderChannel.h"
#include "runner/support/RunnerLog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using engine::MethodResponse;

constexpr auto kChannel = "io.vantrel.app.voice_recorder/record";

// collectLine is a free function with no state of its own, so the lines gather in this global.
// SetUp empties it before each test.
QStringList g_lines;
void collectLine(const QString& line) { g_lines.append(line); }

// After a failed probe the other fields keep their defaults, so a test has to look at error before
// it trusts the numbers.
struct Probed {
  QString codec;
  int channels = 0;
  int sampleRate = 0;
  double duration = 0;
  QString error;
};

// What a player would find in the file.
Probed probe(const QString& path) {
  Probed p;
  QProcess ffprobe;
  ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries",
                                            "stream=codec_name,channels,sample_rate:format=duration", "-of", "json", path});
  // A run that takes longer than 30 s or exits with a non-zero code ends here, with the text of
  // stderr as its error.
  if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0) {
    p.error = QString::fromUtf8(ffprobe.readAllStandardError());
    return p;
  }
  const QByteArray output = ffprobe.readAllStandardOutput();
  const QJsonObject root = QJsonDocument::fromJson(output).object();
  // ffprobe can exit with 0 and still list no stream, so this is an error of its own. The lines
  // below may run all the same: missing JSON values read as empty texts and zeros.
  if (root["streams"].toArray().isEmpty()) p.error = QStringLiteral("no stream: ") + QString::fromUtf8(output);
  p.duration = root["format"].toObject()["duration"].toString().toDouble();
  const QJsonObject stream = root["streams"].toArray().first().toObject();
  p.codec = stream["codec_name"].toString();
  p.channels = stream["channels"].toInt();
  p.sampleRate = stream["sample_rate"].toString().toInt();
  return p;
}

// Spends the given real time in the event loop instead of sleeping, so that work queued on this
// thread goes on while the server delivers its tone.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class VoiceRecorder : public ::testing::Test {
 protected:
  // The microphone: a 440 Hz tone source at 48 kHz, the default input.
  PrivateSoundServer sound{{"module-sine-source source_name=vmic rate=48000 frequency=440"}};
  // The channel is built on this connection and on the messenger, so both are declared before it:
  // members are destroyed in reverse order.
  std::unique_ptr<platform::capture::PulseConnection> connection;
  engine::BinaryMessenger messenger;
  std::unique_ptr<runner::VoiceRecorderChannel> channel;
  QTemporaryDir dir;

  // The order matters: pactl needs a running server, and vmic is the default source before the
  // connection is made. The sink is set first, so that lines logged during the set-up are
  // collected too.
  void SetUp() override {
    g_lines.clear();
    runner::setConsoleSink(&collectLine);
    ASSERT_TRUE(sound.start());
    sound.pactl({"set-default-source", "vmic"});
    connection = std::make_unique<platform::capture::PulseConnection>(QStringLiteral("voice test"), sound.server());
    channel = std::make_unique<runner::VoiceRecorderChannel>(messenger.runner(), *connection);
  }
  void TearDown() override {
    // The channel goes while the sink is still set, so whatever it logs as it ends lands in
    // g_lines.
    channel.reset();
    runner::setConsoleSink(nullptr);
  }

  MethodResponse call(const char* method, const QVariant& arguments = {}) {
    const auto response = testsupport::callChannel(messenger.app(), QString::fromLatin1(kChannel),
                                                   QString::fromLatin1(method), arguments);
    // A missing answer fails the test under the method's name. The empty response returned in its
    // place lets the test go on without reading an empty optional.
    EXPECT_TRUE(response) << method;
    return response.value_or(MethodResponse{});
  }
  MethodResponse startAt(const QString& path) { return call("startRecording", QVariantMap{{"filePath", path}}); }
};

TEST_F(VoiceRecorder, RecordsPlayableAacFilesOneAtATime) {
  const QString first = dir.filePath("first.m4a");
  const QString second = dir.filePath("second.m4a");
  // A file already at the first path is replaced, and the log says so.
  {
    QFile old(first);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not a recording");
  }
  ASSERT_TRUE(startAt(first).isSuccess());
  EXPECT_TRUE(g_lines.contains(QStringLiteral("⚠️ Overwriting existing file: ") + first));
  EXPECT_EQ(call("isRecording").value, QVariant(true));
  pump(3000);
  // A new start ends the first file there and records into the second.
  ASSERT_TRUE(startAt(second).isSuccess());
  EXPECT_FALSE(g_lines.contains(QStringLiteral("⚠️ Overwriting existing file: ") + second));
  pump(3000);
  const auto stopped = call("stopRecording");
  ASSERT_TRUE(stopped.isSuccess());
  EXPECT_EQ(stopped.value, QVariant(second));
  EXPECT_EQ(call("isRecording").value, QVariant(false));
  // The stop above has ended the only open recording, so a second one has no path to answer.
  EXPECT_EQ(call("stopRecording").code, "NO_RECORDING");

  // The first file was ended by the second start and the second by a stop, so probing both covers
  // both ways of finishing a file.
  for (const QString& path : {first, second}) {
    SCOPED_TRACE(path.toStdString());
    const Probed p = probe(path);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.codec, "aac");
    EXPECT_EQ(p.channels, 1);
    EXPECT_EQ(p.sampleRate, 44100);
    // The tone source hands over its sound in blocks of up to 2 s, so three
    // seconds of recording hold one or two of them.
    EXPECT_GT(p.duration, 0.2);
    // Two blocks of 2 s make 4 s at most; the other 0.1 s is tolerance.
    EXPECT_LE(p.duration, 4.1);
  }
  EXPECT_TRUE(g_lines.contains(QStringLiteral("🎙️ Recording finished successfully: true")));
}

TEST_F(VoiceRecorder, FailuresAnswerTheirOwnErrors) {
  struct Case {
    const char* name;
    QVariant arguments;
    const char* code;
    const char* message;
  };
  // The two codes differ by one letter. INVALID_ARGUMENTS means that no text was found under
  // filePath; INVALID_ARGUMENT means that there was one, but not a usable absolute path. The empty
  // text belongs to the second group.
  const std::vector<Case> refused = {
      {"no arguments", {}, "INVALID_ARGUMENTS", "File path required"},
      {"path not a text", QVariantMap{{"filePath", 7}}, "INVALID_ARGUMENTS", "File path required"},
      {"bare text", QStringLiteral("/tmp/a.m4a"), "INVALID_ARGUMENTS", "File path required"},
      {"folder missing", QVariantMap{{"filePath", dir.filePath("missing/a.m4a")}}, "SETUP_FAILED", "Failed to setup recording"},
      {"NUL in the path", QVariantMap{{"filePath", dir.filePath("cut") + QChar(0) + ".m4a"}}, "INVALID_ARGUMENT",
       "File path must be absolute"},
      {"relative path", QVariantMap{{"filePath", "voice-relative.m4a"}}, "INVALID_ARGUMENT",
       "File path must be absolute"},
      {"empty path", QVariantMap{{"filePath", ""}}, "INVALID_ARGUMENT", "File path must be absolute"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const auto r = call("startRecording", c.arguments);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message.value_or(QString()), c.message);
    EXPECT_EQ(call("isRecording").value, QVariant(false));
  }
  // Nothing was made under a cut name or in the working folder.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("cut")));
  EXPECT_FALSE(QFileInfo::exists("voice-relative.m4a"));
  // A setup failure kept no recorder.
  EXPECT_EQ(call("stopRecording").code, "NO_RECORDING");
  // Repeats the set-up failure to look at its details: it carries a text there, while the refused
  // start further down leaves details invalid.
  const auto setup = call("startRecording", QVariantMap{{"filePath", dir.filePath("missing/a.m4a")}});
  EXPECT_EQ(setup.details.typeId(), QMetaType::QString);
  EXPECT_FALSE(setup.details.toString().isEmpty());

  // Without an input (the speakers' monitor is none) the recorder is made
  // but refuses to record; a stop still answers its path.
  sound.pactl({"unload-module", "module-sine-source"});
  // A null sink brings a monitor source with it, so the server still has a source, but not one
  // that counts as an input.
  sound.pactl({"load-module", "module-null-sink", "sink_name=vsink"});
  const QString path = dir.filePath("refused.m4a");
  const auto refusedStart = startAt(path);
  EXPECT_EQ(refusedStart.code, "RECORDING_FAILED");
  EXPECT_EQ(refusedStart.message.value_or(QString()), "Failed to start recording");
  EXPECT_FALSE(refusedStart.details.isValid());
  EXPECT_EQ(call("isRecording").value, QVariant(false));
  EXPECT_EQ(call("stopRecording").value, QVariant(path));
}

TEST_F(VoiceRecorder, PauseResumeStateAndMultipartAreNotImplemented) {
  for (const char* method : {"pauseRecording", "resumeRecording", "getRecorderState", "stopMultipartRecording"}) {
    SCOPED_TRACE(method);
    g_lines.clear();
    // Not implemented is an answer of its own, apart from an error, so the app can tell a method
    // the runner lacks from one that failed.
    EXPECT_TRUE(call(method).isNotImplemented());
    EXPECT_TRUE(g_lines.contains(QStringLiteral("⚠️ Unimplemented voice recorder method: ") + method));
  }
}

}  // namespace
