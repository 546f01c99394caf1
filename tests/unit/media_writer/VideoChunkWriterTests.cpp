#include "FakeChunkUploadDelegate.h"
#include "SyntheticMedia.h"
#include "TestWait.h"

#include "runner/backup/SegmentBackupManager.h"
#include "runner/recording/VideoChunkWriter.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using runner::VideoChunkWriter;

// What the crash backup was given, from whichever thread.
struct BackupLog {
  struct Saved {
    int type = 0;
    qint64 index = 0;
    QByteArray data;
  };
  mutable QMutex mutex;
  std::vector<Saved> saved;
  std::vector<QString> fileIds;
  int finalized = 0;

  std::vector<Saved> segments() const {
    QMutexLocker lock(&mutex);
    return saved;
  }
};

class FakeSegmentBackup : public runner::SegmentBackupManager {
 public:
  explicit FakeSegmentBackup(BackupLog& log) : log_(log) {}
  std::optional<QString> startNewRecording(const QString&, const QString&, const QString&,
                                           runner::SegmentBackupRecordingType, const QString&) override {
    return QStringLiteral("0F0E0D0C-0000-4000-8000-000000000001");
  }
  void saveSegment(const QByteArray& data, int segmentType, qint64 segmentIndex) override {
    QMutexLocker lock(&log_.mutex);
    log_.saved.push_back({segmentType, segmentIndex, data});
  }
  void updateFileId(const QString& fileId) override {
    QMutexLocker lock(&log_.mutex);
    log_.fileIds.push_back(fileId);
  }
  void finalizeRecording() override {
    QMutexLocker lock(&log_.mutex);
    ++log_.finalized;
  }

 private:
  BackupLog& log_;
};

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// One chunked screen recording with a fake upload engine and crash backup,
// on virtual time that follows the media time.
struct Rig {
  timing::VirtualClock clock;
  runner::UploadNotificationCenter center;
  std::shared_ptr<FakeChunkUploadDelegate> delegate = std::make_shared<FakeChunkUploadDelegate>();
  BackupLog backup;
  QTemporaryDir dir;
  SyntheticMedia media{kWidth, kHeight};
  std::unique_ptr<VideoChunkWriter> writer;
  int framesSent = 0;
  int systemBlocks = 0;
  int micBlocks = 0;

  enum class LocalFile { beside, unwritable };

  explicit Rig(LocalFile local = LocalFile::beside) {
    timing::Clock::setCurrent(&clock);
    delegate->initAnswer = runner::InitializeUploadResponse{"file-42"};
    delegate->answerPartsAtOnce = true;
    VideoChunkWriter::Config config;
    config.videoSize = QSize(kWidth, kHeight);
    config.teamId = "team-7";
    config.folderId = "folder-3";
    config.fileName = "Standup.mp4";
    if (local == LocalFile::beside) {
      config.localFileURL = dir.filePath("rec/Standup_chunk_backup.mp4");
    } else {
      // A regular file where the folder should be: not even root can write there.
      QFile blocker(dir.filePath("blocked"));
      EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
      config.localFileURL = dir.filePath("blocked/Standup_chunk_backup.mp4");
    }
    writer = std::make_unique<VideoChunkWriter>(config, center,
                                                [this] { return std::make_unique<FakeSegmentBackup>(backup); });
    writer->setUploadDelegate(delegate);
  }
  ~Rig() {
    writer.reset();
    timing::Clock::setCurrent(nullptr);
  }

  QString localFile() const { return dir.filePath("rec/Standup_chunk_backup.mp4"); }

  // Frames and both audio sources up to `seconds` of capture, as capture
  // would deliver them, without ever outrunning the encoder.
  void record(double seconds) {
    const int lastFrame = int(seconds * SyntheticMedia::kFrameRate);
    for (; framesSent < lastFrame; ++framesSent) {
      const std::int64_t until = media.frame(framesSent).presentationTimeNs + media.frame(0).durationNs;
      while (SyntheticMedia::systemAudioTimeNs(systemBlocks) < until) writer->appendAudio(media.systemAudio(systemBlocks++));
      while (SyntheticMedia::microphoneTimeNs(micBlocks) < until) writer->appendMicrophoneAudio(media.microphone(micBlocks++));
      ASSERT_TRUE(testsupport::waitUntil([&] { return writer->isReadyForMoreVideo(); }, 20000));
      writer->appendVideo(media.frame(framesSent));
      if ((framesSent + 1) % SyntheticMedia::kFrameRate == 0) {
        testsupport::drainEvents(2);
        clock.advance(1s);
      }
    }
    testsupport::drainEvents();
  }

  // Stops and runs until the completion, letting virtual time pass with
  // real time; `virtualElapsed` is how much passed.
  std::optional<std::optional<runner::UploadFailure>> finish(std::chrono::milliseconds* virtualElapsed = nullptr) {
    std::optional<std::optional<runner::UploadFailure>> result;
    const QDateTime started = clock.now();
    writer->finishRecording([&](const std::optional<runner::UploadFailure>& failure) { result = failure; });
    for (int i = 0; i < 3000 && !result; ++i) {
      testsupport::drainEvents(2);
      QThread::msleep(10);
      clock.advance(10ms);
    }
    testsupport::drainEvents();
    if (virtualElapsed) *virtualElapsed = std::chrono::milliseconds(started.msecsTo(clock.now()));
    return result;
  }

  // The parts joined as the service joins them, written to a file.
  QString joinedParts() const {
    QByteArray joined;
    for (const auto& [number, data] : delegate->parts) joined += data;
    const QString path = dir.filePath("joined.mp4");
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(joined);
    return path;
  }
};

void expectWholeRecording(const ProbedMedia& m, double seconds, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(m.ok) << m.error.toStdString();
  EXPECT_EQ(m.videoCodec, "h264");
  EXPECT_EQ(m.audioCodec, "aac");
  EXPECT_EQ(m.width, kWidth);
  EXPECT_EQ(m.height, kHeight);
  EXPECT_EQ(m.audioChannels, 1);
  EXPECT_NEAR(m.duration, seconds, 0.15);
  EXPECT_NEAR(m.videoStart, 0.0, 0.001);
  // The mix's first sample plays at 0. The AAC encoder's priming packet
  // before it (1024 samples) is skipped by the edit list; a fragmented
  // stream's reader shows it at -21.3 ms, a plain file's reader hides it.
  EXPECT_LE(m.audioStart, 0.001);
  EXPECT_GE(m.audioStart, -1024.0 / 48000 - 0.001);
  EXPECT_EQ(m.videoFrames, int(std::lround(seconds * SyntheticMedia::kFrameRate)));
  // 48 kHz mono in 1024-sample packets, all the way to the end.
  EXPECT_NEAR(m.audioPackets, seconds * 48000 / 1024, 3);
}

// The upload and the backup carry exactly the segments, in order: the
// initialization segment at index 0, then media segments 1, 2, 3...
void expectSegmentsUploadedInOrder(const Rig& rig) {
  const auto saved = rig.backup.segments();
  ASSERT_FALSE(saved.empty());
  QByteArray stream;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i].index, qint64(i));
    EXPECT_EQ(saved[i].type, i == 0 ? runner::SegmentBackupManager::kInitializationSegment
                                    : runner::SegmentBackupManager::kSeparableSegment)
        << "segment " << i;
    stream += saved[i].data;
  }
  QByteArray joined;
  for (std::size_t i = 0; i < rig.delegate->parts.size(); ++i) {
    const auto& [number, data] = rig.delegate->parts[i];
    EXPECT_EQ(number, int(i) + 1);
    if (i + 1 < rig.delegate->parts.size()) {
      EXPECT_EQ(data.size(), runner::UploadPartBuffer::kFixedPartSize);
    }
    joined += data;
  }
  EXPECT_TRUE(joined == stream) << joined.size() << " bytes uploaded of " << stream.size();
}

TEST(VideoChunkWriter, ThirtyFiveSecondsBecomeTenSecondSegmentsPartsAndALocalCopy) {
  Rig rig;
  // A file left by an earlier recording is replaced, not appended to.
  QDir().mkpath(QFileInfo(rig.localFile()).absolutePath());
  QFile stale(rig.localFile());
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("stale");
  stale.close();

  rig.record(35.0);
  const auto result = rig.finish();
  ASSERT_TRUE(result.has_value()) << "no completion";
  EXPECT_FALSE(result->has_value()) << result->value().description.toStdString();

  const auto saved = rig.backup.segments();
  EXPECT_GE(saved.size(), 1u + 3u);
  EXPECT_LE(saved.size(), 1u + 4u);
  expectSegmentsUploadedInOrder(rig);
  ASSERT_EQ(rig.delegate->initCalls.size(), 1u);
  EXPECT_EQ(rig.delegate->initCalls[0].localBackupPath, std::optional<QString>(rig.localFile()));
  EXPECT_EQ(rig.delegate->finalizeCalls, 1);
  EXPECT_EQ(rig.backup.finalized, 1) << "the backup goes once the service has the file";

  expectWholeRecording(probeMedia(rig.joinedParts()), 35.0, "uploaded parts");
  expectWholeRecording(probeMedia(rig.localFile()), 35.0, "local backup file");

  // Each media segment plays on its own after the initialization segment,
  // and starts where the previous one ended.
  double expectedStart = 0.0;
  for (std::size_t i = 1; i < saved.size(); ++i) {
    const QString path = rig.dir.filePath(QStringLiteral("segment%1.mp4").arg(i));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(saved[0].data + saved[i].data);
    out.close();
    const ProbedMedia m = probeMedia(path);
    ASSERT_TRUE(m.ok) << "segment " << i << ": " << m.error.toStdString();
    EXPECT_NEAR(m.videoStart, expectedStart, 0.001) << "segment " << i;
    if (i + 1 < saved.size()) {
      EXPECT_NEAR(m.duration - expectedStart, 10.0, 0.1) << "segment " << i;
    }
    expectedStart += 10.0;
  }
}

TEST(VideoChunkWriter, StopSoonAfterASegmentStillDeliversTheLastOne) {
  Rig rig;
  rig.record(10.3);
  std::chrono::milliseconds waited{};
  const auto result = rig.finish(&waited);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_LT(waited, VideoChunkWriter::kFinalSegmentTimeout) << "the last segment came within the wait";
  EXPECT_EQ(rig.backup.segments().size(), 3u) << "init, 0-10 s, and the last 0.3 s";
  expectSegmentsUploadedInOrder(rig);
  expectWholeRecording(probeMedia(rig.joinedParts()), 10.3, "uploaded parts");
}

// The encoder and the files open before the first frame when asked (the
// recorder does, so no frame waits for x264 to open), and the recording is
// the same as when the first frame opens them.
TEST(VideoChunkWriter, OpenedBeforeTheFirstFrameTheRecordingIsTheSame) {
  Rig rig;
  EXPECT_EQ(QCoro::waitFor(rig.writer->open()), std::nullopt);
  EXPECT_TRUE(QFileInfo::exists(rig.localFile())) << "the files open with the encoder";
  EXPECT_TRUE(rig.delegate->initCalls.empty()) << "the upload opens after the first frame";
  EXPECT_TRUE(rig.backup.segments().empty());
  rig.record(12.0);
  const auto result = rig.finish();
  ASSERT_TRUE(result.has_value()) << "no completion";
  EXPECT_FALSE(result->has_value()) << result->value().description.toStdString();
  EXPECT_EQ(rig.backup.segments().size(), 3u) << "init, 0-10 s, and the last 2 s";
  expectSegmentsUploadedInOrder(rig);
  expectWholeRecording(probeMedia(rig.joinedParts()), 12.0, "uploaded parts");
  expectWholeRecording(probeMedia(rig.localFile()), 12.0, "local backup file");
}

TEST(VideoChunkWriter, StopBeforeAnyFrameReportsTheUploadEnginesError) {
  for (const bool openedFirst : {false, true}) {
    SCOPED_TRACE(openedFirst ? "opened before the first frame" : "never opened");
    Rig rig;
    rig.delegate->finalizeAnswer = runner::UploadFailure{"No active upload session"};
    if (openedFirst) ASSERT_EQ(QCoro::waitFor(rig.writer->open()), std::nullopt);
    // Audio alone never starts a recording.
    for (int i = 0; i < 20; ++i) rig.writer->appendAudio(rig.media.systemAudio(i));
    const auto result = rig.finish();
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(result->value().description, "No active upload session");
    EXPECT_TRUE(rig.delegate->initCalls.empty());
    EXPECT_TRUE(rig.delegate->parts.empty());
    EXPECT_TRUE(rig.backup.segments().empty());
    EXPECT_FALSE(QFileInfo::exists(rig.localFile())) << "no backup file of a recording that never began";
  }
}

TEST(VideoChunkWriter, UnwritableLocalFolderLeavesTheUploadGoing) {
  Rig rig(Rig::LocalFile::unwritable);
  rig.record(5.0);
  const auto result = rig.finish();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(rig.delegate->finalizeCalls, 1);
  expectSegmentsUploadedInOrder(rig);
  expectWholeRecording(probeMedia(rig.joinedParts()), 5.0, "uploaded parts");
}

}  // namespace
