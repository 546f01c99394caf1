/*
 * Runs AudioChunkWriter through whole recordings made of synthetic tones on a virtual clock, then
 * checks what reached the fake upload delegate and the segment backup. Rig wires these together:
 * record() feeds both sources and moves the clock, and finish() stops the writer and keeps events
 * and time moving until the completion arrives. The backup stores its segments in SavedSegments,
 * and the tests join them and compare the bytes with the uploaded part. The virtual clock is
 * installed globally while a Rig lives, so two Rigs must not overlap.
 */
#include "AudioTestMedia.h"
#include "FakeChunkUploadDelegate.h"
#include "TestWait.h"

#include "runner/backup/SegmentBackupManager.h"
#include "runner/recording/AudioChunkWriter.h"
#include "runner/recording/UploadOpener.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

namespace {

using namespace std::chrono_literals;
using runner::AudioChunkWriter;
using runner::SegmentBackupManager;

// Which segments the crash backup got, in order.
struct SavedSegments {
  // Held while saveSegment appends, so a segment may arrive from another thread. The tests read
  // the vectors without it, after the completion has come in.
  QMutex mutex;
  // Grows in step with data: entry i here describes the bytes in data[i].
  std::vector<std::pair<int, qint64>> typeAndIndex;
  std::vector<QByteArray> data;
  int finalized = 0;
};

class RecordingBackup : public SegmentBackupManager {
 public:
  // Keeps a reference, so the SavedSegments must outlive the backup; in Rig the writer is torn
  // down before its members go.
  explicit RecordingBackup(SavedSegments& saved) : saved_(saved) {}
  std::optional<QString> startNewRecording(const QString&, const QString&, const QString&,
                                           runner::SegmentBackupRecordingType type, const QString&) override {
    EXPECT_EQ(type, runner::SegmentBackupRecordingType::audioOnly);
    // A fixed id, so that a test can recognise it again as segmentBackupId in the upload's
    // initialization call.
    return QStringLiteral("A0A0A0A0-0000-4000-8000-000000000002");
  }
  void saveSegment(const QByteArray& data, int type, qint64 index) override {
    QMutexLocker lock(&saved_.mutex);
    saved_.typeAndIndex.emplace_back(type, index);
    saved_.data.push_back(data);
  }
  void updateFileId(const QString&) override {}
  void finalizeRecording() override { ++saved_.finalized; }

 private:
  SavedSegments& saved_;
};

// One chunked audio-only recording on virtual time: system audio as 48 kHz
// stereo, the microphone as 44.1 kHz mono, in 20 ms blocks.
struct Rig {
  // Capture time begins at 7,000 s instead of zero, so timestamps taken as offsets into the
  // recording would show up as wrong lengths. record() counts from here on each call, hence one
  // call per Rig.
  static constexpr std::int64_t kCaptureStartNs = 7'000'000'000'000;

  timing::VirtualClock clock;
  runner::UploadNotificationCenter center;
  std::shared_ptr<FakeChunkUploadDelegate> delegate = std::make_shared<FakeChunkUploadDelegate>();
  SavedSegments saved;
  QTemporaryDir dir;
  std::unique_ptr<AudioChunkWriter> writer;
  std::vector<QString> notifications;

  Rig() {
    // Installed before the writer is built, so that time read during its construction is already
    // virtual.
    timing::Clock::setCurrent(&clock);
    // The default service opens the upload and accepts parts at once. Tests that need another
    // answer replace it after construction and before recording.
    delegate->initAnswer = runner::InitializeUploadResponse{"file-9"};
    delegate->answerPartsAtOnce = true;
    AudioChunkWriter::Config config;
    config.teamId = "team-1";
    config.folderId = "folder-2";
    config.fileName = "Call.m4a";
    writer = std::make_unique<AudioChunkWriter>(config, center,
                                                [this] { return std::make_unique<RecordingBackup>(saved); });
    writer->setUploadDelegate(delegate);
    QObject::connect(&center, &runner::UploadNotificationCenter::posted,
                     [this](const QString&, const QVariantMap& info) { notifications.push_back(info.value("event").toString()); });
  }
  ~Rig() {
    // The writer goes first, while the virtual clock is still installed and the backup's target
    // still exists.
    writer.reset();
    timing::Clock::setCurrent(nullptr);
  }

  void record(double seconds) {
    // 50 blocks of 20 ms make a second: 12.0 becomes 600 blocks, 0.4 becomes 20.
    const int blocks = int(seconds * 50);
    for (int b = 0; b < blocks; ++b) {
      const std::int64_t at = kCaptureStartNs + std::int64_t(b) * 20'000'000;
      writer->appendAudio(audiotest::tone(440, 0.3f, 48000, 2, b * 960, 960, at));
      // 882 frames are 20 ms at 44.1 kHz, as 960 are at 48 kHz. The microphone is stamped 3 ms
      // later, so the writer has to align two sources whose blocks never start together.
      writer->appendMicrophoneAudio(audiotest::tone(1000, 0.3f, 44100, 1, b * 882, 882, at + 3'000'000));
      // True after blocks 49, 99 and so on, when a full second has been fed. A recording shorter
      // than a second never gets here and leaves the clock standing, which the early-stop test
      // depends on.
      if (b % 50 == 49) {
        // As in real time, the writer is up before the first second has passed.
        if (b == 49) {
          EXPECT_TRUE(testsupport::waitUntil([&] { return writer->hasInitializationSegment(); }));
        }
        testsupport::drainEvents(2);
        clock.advance(1s);
      }
    }
    testsupport::drainEvents();
  }

  // The outer optional is empty if the completion never came; the inner one is empty on success
  // and holds the failure otherwise.
  std::optional<std::optional<runner::UploadFailure>> finish() {
    std::optional<std::optional<runner::UploadFailure>> result;
    writer->finishRecording([&](const std::optional<runner::UploadFailure>& failure) { result = failure; });
    // Gives up after 2,000 turns, which is 200 s of virtual time and at least 10 s of real time.
    // The sleep lets work on other threads proceed, and the advance lets waits on the virtual
    // clock run out.
    for (int i = 0; i < 2000 && !result; ++i) {
      testsupport::drainEvents(2);
      QThread::msleep(5);
      clock.advance(100ms);
    }
    testsupport::drainEvents();  // notifications posted on the way
    return result;
  }

  QString write(const QString& name, const QByteArray& bytes) const {
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }
};

TEST(AudioChunkWriter, TwelveSecondsBecomeFiveSecondSegmentsThatAreBackedUpUploadedAndCompleted) {
  Rig rig;
  rig.record(12.0);
  const auto result = rig.finish();
  ASSERT_TRUE(result.has_value()) << "no completion";
  // The message is evaluated only when the check fails, so value() is not called on an empty
  // failure.
  EXPECT_FALSE(result->has_value()) << result->value().description.toStdString();

  ASSERT_EQ(rig.delegate->initCalls.size(), 1u);
  const auto& init = rig.delegate->initCalls[0];
  EXPECT_EQ(init.contentType, "audio/x-m4a");
  EXPECT_EQ(init.fileName, "Call.m4a");
  EXPECT_EQ(init.localBackupPath, std::nullopt) << "the audio writer keeps no local file";
  EXPECT_EQ(init.segmentBackupId, std::optional<QString>("A0A0A0A0-0000-4000-8000-000000000002"));

  // The initialization segment, then media segments 0, 1, 2 (5 s, 5 s, 2 s).
  const std::vector<std::pair<int, qint64>> expected{{SegmentBackupManager::kInitializationSegment, 0},
                                                     {SegmentBackupManager::kSeparableSegment, 0},
                                                     {SegmentBackupManager::kSeparableSegment, 1},
                                                     {SegmentBackupManager::kSeparableSegment, 2}};
  EXPECT_EQ(rig.saved.typeAndIndex, expected);
  // One past the last media segment, 2.
  EXPECT_EQ(rig.writer->segmentIndex(), 3);
  const std::vector<double> lengths{5.0, 5.0, 2.0};
  // data[0] is the initialization segment, so data[i] is media segment i - 1. Putting the
  // initialization segment in front makes a media segment decodable alone: i = 3 pairs with
  // lengths[2], 2 s.
  for (size_t i = 1; i < rig.saved.data.size() && i <= lengths.size(); ++i) {
    const auto tracks = audiotest::decodeAudioTracks(
        rig.write(QStringLiteral("seg%1.mp4").arg(i), rig.saved.data[0] + rig.saved.data[i]));
    ASSERT_EQ(tracks.size(), 1u) << "segment " << i << " plays on its own";
    EXPECT_EQ(tracks[0].channels, 1);
    EXPECT_NEAR(tracks[0].seconds(), lengths[i - 1], 0.1) << "segment " << i;
  }

  // Under 5 MiB in all: one final part carrying every segment, then the completion.
  QByteArray stream;
  for (const auto& d : rig.saved.data) stream += d;
  ASSERT_EQ(rig.delegate->parts.size(), 1u);
  EXPECT_EQ(rig.delegate->parts[0].first, 1);
  EXPECT_TRUE(rig.delegate->parts[0].second == stream);
  EXPECT_EQ(rig.delegate->finalizeCalls, 1);
  EXPECT_EQ(rig.saved.finalized, 1);
  const auto whole = audiotest::decodeAudioTracks(rig.write("joined.mp4", rig.delegate->parts[0].second));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_NEAR(whole[0].seconds(), 12.0, 0.1);
  // Mixed at the live gains: 0.4 x system + 1.0 x microphone.
  EXPECT_NEAR(audiotest::rms(whole[0], 1.0, 11.0), audiotest::expectedMixRms(440, 0.3f, 0.4f, 1000, 0.3f, 1.0f), 0.02);
}

TEST(AudioChunkWriter, AnUploadThatNeverOpensSendsEverythingAtTheEndAndKeepsTheBackupWhenCompletionFails) {
  Rig rig;
  rig.delegate->initAnswer = runner::UploadFailure{"service down"};
  rig.delegate->finalizeAnswer = std::optional<runner::UploadFailure>(runner::UploadFailure{"no such upload"});
  rig.record(6.0);
  EXPECT_TRUE(rig.delegate->parts.empty()) << "nothing is sent before the upload is open";
  const auto result = rig.finish();
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value()) << "the completion's failure is reported";
  EXPECT_EQ(rig.notifications, std::vector<QString>{"initFailed"});
  ASSERT_EQ(rig.delegate->parts.size(), 1u);
  QByteArray stream;
  for (const auto& d : rig.saved.data) stream += d;
  EXPECT_TRUE(rig.delegate->parts[0].second == stream);
  EXPECT_EQ(rig.saved.finalized, 0) << "the backup stays for recovery";
}

// A stop before the open delay has passed opens the upload itself, and the
// last part goes only into the open upload: the stop waits for the
// service's answer, a failure, or the limit.
TEST(AudioChunkWriter, AStopSoonAfterTheFirstAudioSendsTheLastPartOnlyIntoAnOpenUpload) {
  struct Case {
    const char* name;
    std::optional<runner::InitializeUploadResult> answer;  // none: the service never answers
    // A minimum: the test accepts up to two polls more.
    std::chrono::milliseconds expectedWait;                // virtual time the stop waits after the answer
    bool opens;
  };
  const std::vector<Case> cases = {
      {"opened", runner::InitializeUploadResponse{"file-3"}, 0ms, true},
      {"refused", runner::UploadFailure{"service down"}, 0ms, false},
      {"no answer", std::nullopt, runner::UploadOpener::kOpenLimit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.delegate->initAnswer.reset();
    rig.record(0.4);  // the virtual clock stands still: the open delay never passes
    EXPECT_TRUE(rig.delegate->initCalls.empty()) << "the delay is still running";
    std::optional<std::optional<runner::UploadFailure>> result;
    // Calls the writer directly, because Rig::finish() would advance the clock and spoil the
    // measured wait.
    rig.writer->finishRecording([&](const std::optional<runner::UploadFailure>& failure) { result = failure; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.delegate->pendingInit != nullptr; })) << "the stop opens it";
    testsupport::drainEvents();
    EXPECT_FALSE(result) << "the stop waits for the upload to open";
    EXPECT_TRUE(rig.delegate->parts.empty()) << "no part goes out before the upload is open";
    // Empties pendingInit before the callback runs, so the answer is given once even if the call
    // leads back into the delegate.
    if (c.answer) std::exchange(rig.delegate->pendingInit, {})(*c.answer);

    std::chrono::milliseconds waited{0};
    // Events are drained before time moves, so a stop that needs no more waiting ends with waited
    // at 0. Twice the limit bounds the loop if no completion comes.
    for (testsupport::drainEvents(); !result && waited < 2 * runner::UploadOpener::kOpenLimit;
         testsupport::drainEvents()) {
      rig.clock.advance(runner::UploadOpener::kPoll);
      waited += runner::UploadOpener::kPoll;
    }
    ASSERT_TRUE(result) << "no completion";
    EXPECT_GE(waited, c.expectedWait);
    EXPECT_LE(waited, c.expectedWait + 2 * runner::UploadOpener::kPoll);
    EXPECT_EQ(rig.delegate->initCalls.size(), 1u);
    QByteArray stream;
    for (const auto& d : rig.saved.data) stream += d;
    // Holds for all three cases: after a refusal or the time limit the delegate is still handed
    // the recording as one part.
    ASSERT_EQ(rig.delegate->parts.size(), 1u) << "the whole recording as the last part";
    EXPECT_TRUE(rig.delegate->parts[0].second == stream);
    if (c.opens) {
      EXPECT_FALSE(result->has_value()) << result->value().description.toStdString();
      EXPECT_EQ(rig.delegate->finalizeCalls, 1);
      EXPECT_EQ(rig.saved.finalized, 1);
      const auto tracks = audiotest::decodeAudioTracks(rig.write("short.mp4", rig.delegate->parts[0].second));
      ASSERT_EQ(tracks.size(), 1u);
      EXPECT_NEAR(tracks[0].seconds(), 0.4, 0.05);
    }
  }
}

// With nothing recorded there is no upload to open and no part to send, yet the completion is
// still requested once and reports success.
TEST(AudioChunkWriter, FinishingWithoutAudioGoesStraightToTheCompletion) {
  Rig rig;
  const auto result = rig.finish();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_TRUE(rig.delegate->parts.empty());
  EXPECT_TRUE(rig.delegate->initCalls.empty());
  EXPECT_EQ(rig.delegate->finalizeCalls, 1);
}

}  // namespace
