#include "RecorderFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

using namespace runner;
using namespace recorder_tests;

namespace {

struct Probe {
  bool ok = false;
  int width = 0;
  int height = 0;
  bool hasAudio = false;
  double duration = 0.0;
  QString errors;
};

// Decodes the whole file with FFmpeg's own tools: what a player would see.
Probe probe(const QString& path) {
  Probe p;
  QProcess ffprobe;
  ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_type,width,height:format=duration",
                                             "-of", "json", path});
  if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0) return p;
  const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
  for (const QJsonValue& stream : root.value("streams").toArray()) {
    const QJsonObject s = stream.toObject();
    if (s.value("codec_type").toString() == "video") {
      p.width = s.value("width").toInt();
      p.height = s.value("height").toInt();
    } else if (s.value("codec_type").toString() == "audio") {
      p.hasAudio = true;
    }
  }
  p.duration = root.value("format").toObject().value("duration").toString().toDouble();
  QProcess decode;
  // ffprobe decodes every frame (ffmpeg's null muxer would report the grab's
  // uneven frame times as errors of its own).
  decode.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv", path});
  decode.waitForFinished(60000);
  p.errors = QString::fromUtf8(decode.readAllStandardError());
  p.ok = decode.exitCode() == 0 && p.errors.trimmed().isEmpty() && p.width > 0;
  return p;
}

class ScreenRecording : public RecorderFixture {
 protected:
  void record(int ms) {
    ASSERT_TRUE(std::holds_alternative<SelectedDisplay>(manager().selectScreenCaptureContent()));
    RecordingStartRequest r = request(QStringLiteral("screen_with_audio"), withIds_);
    const auto error = start(r);
    ASSERT_FALSE(error) << error->description().toStdString();
    ASSERT_TRUE(manager().isRecording());
    testsupport::waitUntil([] { return false; }, ms);
  }
  bool withIds_ = false;
};

TEST_F(ScreenRecording, ALocalRecordingDecodesAtTheDisplaySizeWithAudio) {
  // Long enough for the first sound-server read, which an idle sink may delay.
  record(3000);
  EXPECT_FALSE(manager().hasChunkWriter());
  const auto outcome = stop();
  ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(outcome))
      << std::get<RecordingError>(outcome).description().toStdString();
  const auto& result = std::get<StopRecordingResult>(outcome);
  EXPECT_EQ(result.filePath, dir_.filePath("rec_1.mp4"));
  EXPECT_FALSE(result.usedNativeUpload);
  EXPECT_FALSE(result.nativeUploadFileId);
  const Probe file = probe(*result.filePath);
  ASSERT_TRUE(file.ok) << file.errors.toStdString();
  EXPECT_EQ(file.width, 1920);
  EXPECT_EQ(file.height, 1080);
  EXPECT_TRUE(file.hasAudio);
  EXPECT_NEAR(file.duration, 3.0, 0.8);
}

TEST_F(ScreenRecording, AChunkedRecordingWritesTheFileTheUploadAndTheBackupFromOneEncode) {
  apiConfigured_ = true;
  withIds_ = true;
  record(2500);
  EXPECT_TRUE(manager().hasChunkWriter());
  EXPECT_EQ(autoSource_, MacUploadSourceType::screen);
  const auto outcome = stop();
  ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(outcome));
  const auto& result = std::get<StopRecordingResult>(outcome);
  EXPECT_TRUE(result.usedNativeUpload);
  EXPECT_EQ(result.nativeUploadFileId, QStringLiteral("file-1"));
  ASSERT_EQ(autoDelegate_->initCalls.size(), 1u);
  EXPECT_EQ(autoDelegate_->finalizeCalls, 1);
  ASSERT_FALSE(autoDelegate_->parts.empty());
  QFile uploaded(dir_.filePath("uploaded.mp4"));
  ASSERT_TRUE(uploaded.open(QIODevice::WriteOnly));
  for (const auto& [number, data] : autoDelegate_->parts) uploaded.write(data);
  uploaded.close();
  const std::vector<QString> files = {*result.filePath, uploaded.fileName(),
                                      MacRecorderManager::chunkBackupPath(*result.filePath)};
  for (const QString& path : files) {
    const Probe p = probe(path);
    ASSERT_TRUE(p.ok) << path.toStdString() << ": " << p.errors.toStdString();
    EXPECT_EQ(p.width, 1920) << path.toStdString();
    EXPECT_TRUE(p.hasAudio) << path.toStdString();
    EXPECT_NEAR(p.duration, 2.5, 0.8) << path.toStdString();
  }
}

TEST_F(ScreenRecording, AConfiguredClientWithoutIdsRecordsLocallyAndSaysSo) {
  apiConfigured_ = true;
  record(600);
  EXPECT_FALSE(manager().hasChunkWriter());
  EXPECT_TRUE(manager().usesNativeUploadDelegate());
  const auto outcome = stop();
  ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(outcome));
  // No part went anywhere: the app must upload the file itself.
  EXPECT_FALSE(std::get<StopRecordingResult>(outcome).usedNativeUpload);
}

TEST_F(ScreenRecording, AFailedStartLeavesNothingRecording) {
  ASSERT_TRUE(std::holds_alternative<SelectedDisplay>(manager().selectScreenCaptureContent()));
  RecordingStartRequest r = request(QStringLiteral("screen_with_audio"));
  r.filePath = QStringLiteral("/proc/no/such/rec.mp4");
  const auto error = start(r);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description(), QStringLiteral("Failed to create recording file"));
  EXPECT_FALSE(manager().isRecording());
  // The display and the sound sources are free again for the next start.
  record(1200);
  EXPECT_TRUE(std::holds_alternative<StopRecordingResult>(stop()));
}

TEST_F(ScreenRecording, AFileWithoutFramesFailsTheStopAndSaysWhatIsOnDisk) {
  // The grabber's ticks never come on a clock that stands still.
  timing::VirtualClock clock;
  timing::Clock::setCurrent(&clock);
  ASSERT_TRUE(std::holds_alternative<SelectedDisplay>(manager().selectScreenCaptureContent()));
  ASSERT_FALSE(start(request(QStringLiteral("screen_with_audio"))));
  auto stopping = manager().stopMacRecording();
  clock.advance(std::chrono::milliseconds(500));
  const StopRecordingOutcome outcome = QCoro::waitFor(std::move(stopping));
  timing::Clock::setCurrent(nullptr);
  ASSERT_TRUE(std::holds_alternative<RecordingError>(outcome));
  const auto& error = std::get<RecordingError>(outcome);
  EXPECT_EQ(error.kind, RecordingError::Kind::recordingFileFailed);
  EXPECT_EQ(error.details.value("filePath"), dir_.filePath("rec_1.mp4"));
  EXPECT_TRUE(error.details.contains("fileExists"));
  EXPECT_TRUE(error.details.contains("fileSize"));
  EXPECT_FALSE(manager().isRecording());
}

}  // namespace
