#include "Ffprobe.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

struct Probed {
  QStringList streams;  // codec types, in order
  double duration = 0;
  QString error;
};

Probed probe(const QString& path) {
  Probed p;
  const auto root = testsupport::ffprobeJson(path, QStringLiteral("stream=codec_type:format=duration"), &p.error);
  if (!root) return p;
  for (const QJsonValue& stream : (*root)["streams"].toArray()) p.streams << stream["codec_type"].toString();
  p.duration = (*root)["format"].toObject()["duration"].toString().toDouble();
  return p;
}

}  // namespace

// The test environment's sound server has only a null sink: no microphone,
// so the recording goes on with the system audio and no microphone track.
TEST(QuitOnSignal, ASignalMidRecordingEndsTheProcessWithAPlayableFileWithinFiveSeconds) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    QTemporaryDir dir;
    const QString file = dir.filePath("recording.mp4");
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(QUIT_ON_SIGNAL_PROGRAM), {file, dir.filePath("settings.json")});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray output;
    testsupport::waitUntil([&] {
      output += program.readAllStandardOutput();
      return output.contains("RECORDING\n") || program.state() == QProcess::NotRunning;
    }, 20000);
    ASSERT_TRUE(output.contains("RECORDING\n")) << output.toStdString()
                                                << program.readAllStandardError().toStdString();
    // Two seconds of recording.
    testsupport::waitUntil([] { return false; }, 2000);

    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(program.processId()), signal);
    ASSERT_TRUE(program.waitForFinished(5000)) << "still running 5 s after the signal";
    EXPECT_LT(ending.elapsed(), 5000);
    output += program.readAllStandardOutput();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("Window close requested"));

    const Probed played = probe(file);
    ASSERT_TRUE(played.error.isEmpty()) << played.error.toStdString();
    EXPECT_EQ(played.streams, (QStringList{"video", "audio"}));
    EXPECT_GT(played.duration, 1.0);
  }
}
