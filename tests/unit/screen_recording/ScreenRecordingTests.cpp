#include "ColouredWindow.h"
#include "HeldDisplay.h"
#include "RecorderFixture.h"
#include "../audio_capture/PrivateSoundServer.h"
#include "Ffprobe.h"
#include "ResidentMemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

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

// The threads of this process, by name, sorted and joined.
std::string threadNames() {
  QStringList names;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll().trimmed());
  }
  names.sort();
  return names.join(QStringLiteral(", ")).toStdString();
}

// The two ways a screen recording is written.
struct Writer {
  const char* name;
  bool chunked;  // the upload's writer also writes the file
};
const std::vector<Writer> kBothWriters{{"local file", false}, {"chunked upload", true}};

class ScreenRecording : public RecorderFixture {
 protected:
  void record(int ms) {
    ASSERT_TRUE(std::holds_alternative<SelectedDisplay>(manager().selectScreenCaptureContent()));
    RecordingStartRequest r = request(QStringLiteral("screen_with_audio"), withIds_);
    const auto error = start(r);
    ASSERT_FALSE(error) << error->description().toStdString();
    ASSERT_TRUE(manager().isRecording());
    started_.start();
    testsupport::waitUntil([] { return false; }, ms);
  }
  // How long the recording has run: a loaded machine's wait may overrun.
  double recordedSeconds() const { return double(started_.elapsed()) / 1000.0; }
  QElapsedTimer started_;
  bool withIds_ = false;
};

TEST_F(ScreenRecording, ALocalRecordingDecodesAtTheDisplaySizeWithAudio) {
  // Long enough for the first sound-server read, which an idle sink may delay.
  record(3000);
  EXPECT_FALSE(manager().hasChunkWriter());
  const double recorded = recordedSeconds();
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
  EXPECT_NEAR(file.duration, recorded, 0.8);
}

// The file lasts from the start's answer to the stop's call, as the app
// counts the recording's length, also when the display answers the first
// grab late: no time is lost at either end. A frame's length of slack at
// the end: the screen grabbed at the stop keeps its frame's duration.
TEST_F(ScreenRecording, TheFileLastsFromTheStartsAnswerToTheStopEvenWhenTheFirstGrabIsLate) {
  for (const Writer& c : kBothWriters) {
    SCOPED_TRACE(c.name);
    apiConfigured_ = c.chunked;
    withIds_ = c.chunked;
    ASSERT_TRUE(std::holds_alternative<SelectedDisplay>(manager().selectScreenCaptureContent()));
    ASSERT_FALSE(start(request(QStringLiteral("screen_with_audio"), withIds_)));
    started_.start();
    {
      const HeldDisplay held;
      testsupport::waitUntil([] { return false; }, 600);
    }
    testsupport::waitUntil([] { return false; }, 1500);
    const double recorded = recordedSeconds();
    const auto outcome = stop();
    ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(outcome));
    const Probe file = probe(dir_.filePath("rec_1.mp4"));
    ASSERT_TRUE(file.ok) << file.errors.toStdString();
    EXPECT_TRUE(file.hasAudio);
    EXPECT_GT(file.duration, recorded - 0.1) << "recorded " << recorded << " s";
    EXPECT_LT(file.duration, recorded + 1.0 / 24 + 0.1) << "recorded " << recorded << " s";
  }
}

// Where each track of a file ends (its start plus its length, as the
// file's edit lists say), and its sound as FFmpeg decodes it.
struct TrackEnds {
  double video = 0.0;
  double audio = 0.0;
  std::vector<float> sound;  // mono, 48 kHz
};

TrackEnds trackEnds(const QString& path) {
  TrackEnds ends;
  const auto streams = testsupport::ffprobeJson(path, QStringLiteral("stream=codec_type,start_time,duration"));
  if (!streams) return ends;
  for (const QJsonValue& stream : streams->value("streams").toArray()) {
    const QJsonObject s = stream.toObject();
    const double end = s.value("start_time").toString().toDouble() + s.value("duration").toString().toDouble();
    (s.value("codec_type").toString() == "video" ? ends.video : ends.audio) = end;
  }
  QProcess decode;
  decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar", "48000", "-f",
                                          "f32le", "pipe:1"});
  decode.waitForFinished(60000);
  const QByteArray pcm = decode.readAllStandardOutput();
  ends.sound.resize(std::size_t(pcm.size()) / sizeof(float));
  std::memcpy(ends.sound.data(), pcm.constData(), ends.sound.size() * sizeof(float));
  return ends;
}

// The root mean square of the decoded sound from `from` to `to` seconds.
double loudness(const std::vector<float>& sound, double from, double to) {
  const auto first = std::size_t(std::max(0.0, from * 48000));
  const auto last = std::min(sound.size(), std::size_t(std::max(0.0, to * 48000)));
  if (last <= first) return 0.0;
  double sum = 0.0;
  for (std::size_t i = first; i < last; ++i) sum += double(sound[i]) * sound[i];
  return std::sqrt(sum / double(last - first));
}

// A sound server of the test's own whose speakers play a 1 kHz tone: the
// system audio has sound up to the stop.
class ScreenRecordingWithSound : public ScreenRecording {
 protected:
  void SetUp() override {
    ScreenRecording::SetUp();
    ASSERT_TRUE(tone_.start());
    toneConnection_ = std::make_unique<platform::capture::PulseConnection>(QStringLiteral("recorder-tests"), tone_.server());
    soundServer_ = toneConnection_.get();
  }
  void TearDown() override { manager_.reset(); }

  PrivateSoundServer tone_{{"module-null-sink sink_name=vsink rate=48000", "module-sine sink=vsink frequency=1000"}};
  std::unique_ptr<platform::capture::PulseConnection> toneConnection_;
};

// The sound track ends with the picture (within one of the encoder's
// 1024-frame blocks), and what the speakers played up to then is in it: the
// last blocks, which the server hands over late, are not lost at the stop.
TEST_F(ScreenRecordingWithSound, BothTracksEndTogetherWithTheSoundPlayedToTheEnd) {
  constexpr double kAudioFrame = 1024.0 / 48000;
  for (const Writer& c : kBothWriters) {
    SCOPED_TRACE(c.name);
    apiConfigured_ = c.chunked;
    withIds_ = c.chunked;
    ASSERT_TRUE(std::holds_alternative<SelectedDisplay>(manager().selectScreenCaptureContent()));
    RecordingStartRequest r = request(QStringLiteral("screen_with_audio"), withIds_);
    r.config.insert(QStringLiteral("includeMicrophone"), false);
    ASSERT_FALSE(start(r));
    // The speakers' first sound reaches the recorder a second or so after its
    // start (the sink played ahead into its large buffer).
    testsupport::waitUntil([] { return false; }, 3000);
    ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(stop()));
    const TrackEnds ends = trackEnds(r.filePath);
    ASSERT_GT(ends.video, 2.0);
    EXPECT_NEAR(ends.audio, ends.video, kAudioFrame);
    EXPECT_GT(loudness(ends.sound, ends.audio - 0.03, ends.audio - 0.005), 0.05)
        << "silence at the end of " << ends.sound.size() << " decoded frames";
  }
}

// The recording's last picture as 8-bit R,G,B rows, decoded by FFmpeg's own tools.
QByteArray lastPictureRgb(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-sseof", "-0.5", "-i", path, "-update", "1", "-f", "rawvideo",
                                          "-pix_fmt", "rgb24", "-y", "pipe:1"});
  ffmpeg.waitForFinished(60000);
  QByteArray all = ffmpeg.readAllStandardOutput();
  constexpr qsizetype kPicture = 1920 * 1080 * 3;
  return all.size() >= kPicture ? all.right(kPicture) : QByteArray();
}

// What was on the screen is what plays: each window's colour at its place
// (the planes go from the grab to the encoder without a swap or shift).
TEST_F(ScreenRecording, EachWindowsColourPlaysBackWhereItWas) {
  struct Patch {
    int x, y;
    std::uint32_t rgb;
  };
  const Patch patches[] = {{100, 100, 0xFF0000}, {600, 300, 0x00FF00}, {1500, 800, 0x0000FF}, {900, 700, 0xFFFF00}};
  std::vector<std::unique_ptr<ColouredWindow>> windows;
  for (const Patch& p : patches) windows.push_back(std::make_unique<ColouredWindow>(p.x, p.y, 200, p.rgb));
  record(1500);
  const auto outcome = stop();
  ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(outcome))
      << std::get<RecordingError>(outcome).description().toStdString();
  const QByteArray rgb = lastPictureRgb(*std::get<StopRecordingResult>(outcome).filePath);
  ASSERT_FALSE(rgb.isEmpty());
  for (const Patch& p : patches) {
    const auto* pixel = reinterpret_cast<const std::uint8_t*>(rgb.constData()) + ((p.y + 100) * 1920 + p.x + 100) * 3;
    for (int c = 0; c < 3; ++c) {
      const int expected = int(p.rgb >> (16 - 8 * c)) & 0xFF;
      // Limited range and the encoder's loss: a few steps off at most.
      EXPECT_NEAR(pixel[c], expected, 12) << std::hex << p.rgb << " channel " << c;
    }
  }
}

TEST_F(ScreenRecording, AChunkedRecordingWritesTheFileAndTheUploadFromOneEncodeAndDropsTheBackup) {
  apiConfigured_ = true;
  withIds_ = true;
  record(2500);
  EXPECT_TRUE(manager().hasChunkWriter());
  EXPECT_EQ(autoSource_, MacUploadSourceType::screen);
  const double recorded = recordedSeconds();
  const auto outcome = stop();
  ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(outcome));
  const auto& result = std::get<StopRecordingResult>(outcome);
  EXPECT_TRUE(result.usedNativeUpload);
  EXPECT_EQ(result.nativeUploadFileId, QStringLiteral("file-1"));
  // A recording that never made its upload fails here instead of ending the test program.
  ASSERT_TRUE(autoDelegate_);
  ASSERT_EQ(autoDelegate_->initCalls.size(), 1u);
  // The upload names the copy that stays on disk.
  EXPECT_EQ(autoDelegate_->initCalls[0].localBackupPath, result.filePath);
  EXPECT_EQ(autoDelegate_->finalizeCalls, 1);
  ASSERT_FALSE(autoDelegate_->parts.empty());
  QFile uploaded(dir_.filePath("uploaded.mp4"));
  ASSERT_TRUE(uploaded.open(QIODevice::WriteOnly));
  for (const auto& [number, data] : autoDelegate_->parts) uploaded.write(data);
  uploaded.close();
  for (const QString& path : {*result.filePath, uploaded.fileName()}) {
    const Probe p = probe(path);
    ASSERT_TRUE(p.ok) << path.toStdString() << ": " << p.errors.toStdString();
    EXPECT_EQ(p.width, 1920) << path.toStdString();
    EXPECT_TRUE(p.hasAudio) << path.toStdString();
    EXPECT_NEAR(p.duration, recorded, 0.8) << path.toStdString();
  }
  // The recording file is complete: no second full copy stays behind.
  EXPECT_FALSE(QFile::exists(MacRecorderManager::chunkBackupPath(*result.filePath)));
}

TEST_F(ScreenRecording, AFailedRecordingFileKeepsTheBackupAndSaysTheUploadSucceeded) {
  apiConfigured_ = true;
  withIds_ = true;
  // Every write to the recording file fails as on a full disk.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), dir_.filePath("rec_1.mp4")));
  record(2000);
  const double recorded = recordedSeconds();
  const auto outcome = stop();
  ASSERT_TRUE(std::holds_alternative<RecordingError>(outcome));
  const auto& error = std::get<RecordingError>(outcome);
  EXPECT_EQ(error.kind, RecordingError::Kind::localCopyFailed);
  EXPECT_TRUE(error.description().startsWith("The recording was uploaded, but its local file could not be written"))
      << error.description().toStdString();
  EXPECT_EQ(error.details.value("uploadCompleted"), true);
  EXPECT_EQ(autoDelegate_->finalizeCalls, 1);
  const QString backup = MacRecorderManager::chunkBackupPath(dir_.filePath("rec_1.mp4"));
  EXPECT_EQ(error.details.value("localBackupPath"), backup);
  const Probe kept = probe(backup);
  ASSERT_TRUE(kept.ok) << kept.errors.toStdString();
  EXPECT_NEAR(kept.duration, recorded, 0.8);
}

TEST_F(ScreenRecording, AStartWhileTheStopFinishesIsRefusedAndTheFirstRecordingCompletes) {
  for (const Writer& c : kBothWriters) {
    SCOPED_TRACE(c.name);
    apiConfigured_ = c.chunked;
    withIds_ = c.chunked;
    record(1500);
    const double recorded = recordedSeconds();
    auto stopping = manager().stopMacRecording();
    const auto refused = start(request(QStringLiteral("audio_only")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, RecordingError::Kind::alreadyRecording);
    EXPECT_EQ(audio_->made, 0) << "the refused start made nothing";
    const StopRecordingOutcome outcome = QCoro::waitFor(std::move(stopping));
    ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(outcome));
    const Probe file = probe(dir_.filePath("rec_1.mp4"));
    ASSERT_TRUE(file.ok) << file.errors.toStdString();
    EXPECT_NEAR(file.duration, recorded, 0.8);
    if (c.chunked) EXPECT_EQ(autoDelegate_->finalizeCalls, 1);
    // Once stopped, the next recording starts.
    ASSERT_FALSE(start(request(QStringLiteral("audio_only"))));
    ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(stop()));
    audio_->made = 0;
  }
}

TEST_F(ScreenRecording, AStopThatOutlastsItsLimitFailsWithWhereTheRecordingIs) {
  apiConfigured_ = true;
  withIds_ = true;
  record(1500);
  autoDelegate_->finalizeAnswer.reset();  // the service never completes the upload
  timing::VirtualClock clock;
  timing::Clock::setCurrent(&clock);
  auto stopping = manager().stopMacRecording();
  std::optional<StopRecordingOutcome> outcome;
  auto waiter = [](QCoro::Task<StopRecordingOutcome> task, std::optional<StopRecordingOutcome>& out) -> QCoro::Task<> {
    out = co_await std::move(task);
  }(std::move(stopping), outcome);
  std::chrono::milliseconds waited{0};
  // Virtual time moves in small steps, so the encoder's real work keeps up.
  while (!outcome && waited < std::chrono::seconds(40)) {
    clock.advance(std::chrono::milliseconds(100));
    waited += std::chrono::milliseconds(100);
    testsupport::waitUntil([] { return false; }, 10);
  }
  ASSERT_TRUE(outcome) << "the stop never ended";
  EXPECT_GE(waited, MacRecorderManager::kChunkFinishLimit);
  ASSERT_TRUE(std::holds_alternative<ChunkUploadError>(*outcome));
  const auto& failure = std::get<ChunkUploadError>(*outcome);
  EXPECT_EQ(failure.underlying, QStringLiteral("the recording did not finish within 30 s"));
  EXPECT_EQ(failure.localBackupPath, dir_.filePath("rec_1.mp4"));
  EXPECT_FALSE(manager().isRecording());
  const Probe file = probe(dir_.filePath("rec_1.mp4"));
  EXPECT_TRUE(file.ok) << file.errors.toStdString();
  // The service answering late lets the writer that was given up go.
  ASSERT_TRUE(autoDelegate_->pendingFinalize);
  std::exchange(autoDelegate_->pendingFinalize, {})(std::nullopt);
  testsupport::drainEvents();
  timing::Clock::setCurrent(nullptr);
  ASSERT_FALSE(start(request(QStringLiteral("audio_only"))));
}

TEST_F(ScreenRecording, AStopSoonAfterTheFirstFrameSendsTheLastPartOnlyIntoAnOpenUpload) {
  apiConfigured_ = true;
  withIds_ = true;
  holdUploadOpen_ = true;
  record(0);
  // A loaded machine can take longer than any fixed spell for the first frame.
  ASSERT_TRUE(testsupport::waitUntil([&] { return manager().hasFirstVideoFrame(); }, 10'000));
  std::optional<StopRecordingOutcome> outcome;
  auto waiter = [](MacRecorderManager& m, std::optional<StopRecordingOutcome>& out) -> QCoro::Task<> {
    out = co_await m.stopMacRecording();
  }(manager(), outcome);
  ASSERT_TRUE(testsupport::waitUntil([&] { return autoDelegate_->pendingInit != nullptr; }, 10'000));
  testsupport::waitUntil([&] { return outcome.has_value(); }, 1500);
  EXPECT_FALSE(outcome) << "the stop waits for the upload to open";
  EXPECT_TRUE(autoDelegate_->parts.empty()) << "no part goes out before the upload is open";
  EXPECT_EQ(autoDelegate_->finalizeCalls, 0);
  std::exchange(autoDelegate_->pendingInit, {})(runner::InitializeUploadResponse{QStringLiteral("file-1")});
  ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }, 10'000));
  ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(*outcome));
  EXPECT_EQ(autoDelegate_->initCalls.size(), 1u);
  EXPECT_EQ(autoDelegate_->parts.size(), 1u);
  EXPECT_EQ(autoDelegate_->finalizeCalls, 1);
}

TEST_F(ScreenRecording, AFinishedRecordingLeavesNoEncoderOrWriterThreadBehind) {
  // A first recording starts what the process keeps (the sound server's
  // thread); long enough for a first frame on a loaded machine.
  record(1500);
  ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(stop()));
  testsupport::drainEvents();
  const std::string idle = threadNames();
  const qint64 idleBytes = testsupport::residentBytes();
  apiConfigured_ = true;
  withIds_ = true;
  record(1500);
  EXPECT_NE(threadNames(), idle) << "the recording runs threads of its own";
  ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(stop()));
  EXPECT_FALSE(manager().hasChunkWriter());
  testsupport::waitUntil([&] { return threadNames() == idle; }, 3000);
  EXPECT_EQ(threadNames(), idle);
  // The encoders' frames and buffers go back too (a generous bound; the
  // benchmark holds the tight one).
  constexpr qint64 kMiB = 1024 * 1024;
  EXPECT_LT(testsupport::residentBytes() - idleBytes, 60 * kMiB) << "resident before: " << idleBytes / kMiB << " MiB";
}

TEST_F(ScreenRecording, AGrabberThatCannotStartSaysWhatFailedOnThisDisplay) {
  ASSERT_TRUE(std::holds_alternative<SelectedDisplay>(manager().selectScreenCaptureContent()));
  const QByteArray display = qgetenv("DISPLAY");
  qputenv("DISPLAY", ":4747");
  const auto error = start(request(QStringLiteral("screen_with_audio")));
  qputenv("DISPLAY", display);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, RecordingError::Kind::screenCaptureFailed);
  EXPECT_EQ(error->description(),
            QStringLiteral("Screen capture could not start on this display: cannot connect to the X display"));
  EXPECT_FALSE(manager().isRecording());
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
