/*
 * Turns captured frames and two sound sources into one encode that feeds an fMP4 cut into upload
 * segments, a recording file and a chunk backup. Capture calls post jobs to a serial worker, which
 * holds the encoder, the mixer and the sample times; finished segments are posted back to the main
 * thread and given to the upload pipeline. The first frame that reaches a running encoder sets
 * time zero for picture and sound. Finishing goes from the main thread to the worker, which closes
 * the encoder, then back to the main thread, which waits for the last segment before the pipeline
 * ends the upload.
 */
#include "runner/recording/VideoChunkWriter.h"

#include "platform/media/MediaWriter.h"
#include "runner/recording/LiveAudioMixer.h"
#include "timing/Clock.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QStringList>

namespace runner {
namespace {

constexpr double kNsPerSecond = 1e9;

double seconds(std::int64_t ns) { return double(ns) / kNsPerSecond; }

// Also sets the length of the last picture: 1,000,000,000 / 24 is cut to 41,666,666 ns, which
// finishOnWorker adds to the last frame's time to get the end of the recording.
constexpr int kFramesPerSecond = 24;
// The encoder gives the last picture one frame's length.
constexpr std::int64_t kFrameNs = 1'000'000'000 / kFramesPerSecond;

// The encoder settings of both outputs (one encode feeds them).
media::MediaWriter::Config encoderSettings(const QSize& videoSize) {
  media::VideoEncoderSettings video;
  video.width = videoSize.width();
  video.height = videoSize.height();
  video.averageBitRate = 2'000'000;
  video.expectedSourceFrameRate = kFramesPerSecond;
  // At 24 frames a second, 48 frames are the same 2 seconds as the duration limit below, so a 10 s
  // segment has several key frames near which it can be cut.
  video.maxKeyFrameInterval = 48;
  video.maxKeyFrameIntervalDuration = 2.0;
  // Without reordering, pictures leave the encoder in the order they were shown, matching the
  // rising times that appendVideoOnWorker enforces.
  video.allowFrameReordering = false;
  media::AudioEncoderSettings audio;
  audio.sampleRate = 48000;
  audio.channels = 1;
  audio.bitRate = 96000;
  return {video, audio};
}

// Gives one log line for a segment, with its tracks joined by a bar, for example "Segment #2
// timing: vide start=20.000s dur=10.000s | soun start=20.000s dur=10.000s". The firstPTS entry
// appears when the report carries that time.
QString segmentTimingLine(std::int64_t index, const std::vector<media::MediaSegment::TrackReport>& report) {
  QStringList tracks;
  for (const auto& track : report) {
    QString entry = QString::asprintf("%s start=%.3fs dur=%.3fs",
                                      track.mediaType == media::MediaSegment::MediaType::video ? "vide" : "soun",
                                      track.earliestPresentationTime, track.duration);
    if (track.firstSamplePresentationTime) entry += QString::asprintf(" firstPTS=%.3fs", *track.firstSamplePresentationTime);
    tracks << entry;
  }
  return QString::asprintf("Segment #%lld timing: %s", (long long)index, qUtf8Printable(tracks.join(" | ")));
}

// Builds the upload side's settings from the writer's. The buffer bound of 157,286,400 bytes
// equals 30 parts of 5,242,880 bytes. When neither file URL is set, localFilePath stays empty.
SegmentUploadPipeline::Config pipelineConfig(const VideoChunkWriter::Config& config) {
  return {.upload = {.writer = UploadPartBuffer::Writer::video,
                     .teamId = config.teamId,
                     .folderId = config.folderId,
                     .fileName = config.fileName,
                     .contentType = config.contentType,
                     // The copy that stays on disk after a good stop: the recording file when
                     // there is one (the chunk backup then goes), else the chunk backup.
                     .localFilePath = config.recordingFileURL ? config.recordingFileURL : config.localFileURL,
                     .maxByteBufferSize = UploadPartBuffer::kMaxVideoByteBufferSize},
          .openDelay = VideoChunkWriter::kUploadOpenDelay};
}

}  // namespace

// pipeline_ is built from the member config_, because the parameter has been moved from by then.
// This relies on config_ and logger_ being declared before pipeline_ in the class, since members
// are initialized in declaration order.
VideoChunkWriter::VideoChunkWriter(Config config, UploadNotificationCenter& notifications, BackupFactory makeBackup,
                                   QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      logger_(QStringLiteral("com.vantrel.recorder"), QStringLiteral("VideoChunkWriter")),
      pipeline_(pipelineConfig(config_), notifications, std::move(makeBackup), logger_) {
  LiveAudioMixer::Config mix;
  mix.placement = LiveAudioMixer::Placement::videoBaseline;
  mix.hasSystemAudio = config_.hasSystemAudio;
  mix.hasMicrophone = config_.hasMicrophone;
  // The part buffer belongs to the main thread while the mixer runs on the worker, so the mixer
  // reads an atomic copy of the byte count, which handleSegment refreshes after each segment.
  mix.uploadBufferBytes = [this] { return bufferedBytesForStats_.load(); };
  mixer_ = std::make_unique<LiveAudioMixer>(std::move(mix), static_cast<MixedAudioSink&>(*this),
                                            timing::Clock::current());
}

// The worker stops before the writer and the mixer are released, because its jobs use both.
VideoChunkWriter::~VideoChunkWriter() {
  // Jobs still queued on the worker are dropped.
  mixerQueue_.stop();
  writer_.reset();
  mixer_.reset();
}

void VideoChunkWriter::onWorker(std::function<void()> job) {
  mixerQueue_.post(std::move(job));
}

// The queued connection posts even when the caller is already on the main thread, so jobs run in
// the order they were posted from the worker. Qt drops those still pending when this object is
// destroyed.
void VideoChunkWriter::onMain(std::function<void()> job) {
  QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

void VideoChunkWriter::setUploadDelegate(std::shared_ptr<ChunkUploadDelegate> delegate) {
  pipeline_.setUploadDelegate(std::move(delegate));
}

void VideoChunkWriter::setOwnerCallbacks(UploadPartBuffer::OwnerCallbacks owner) {
  pipeline_.setOwnerCallbacks(std::move(owner));
}

void VideoChunkWriter::appendVideo(const VideoSampleBuffer& frame) {
  // Not ready: the frame is dropped, never queued behind the encoder.
  if (!queuedFrames_.tryEnter()) return;
  // The frame is copied into the job, which is mutable so that it can let go of the pixels before
  // the job itself ends.
  onWorker([this, frame = frame]() mutable {
    appendVideoOnWorker(frame);
    // The grabber's buffer is free before the room is: the next grab may reuse it.
    frame.pixels = QByteArray();
    // Pairs with tryEnter above. It is reached on each early return of appendVideoOnWorker too, so
    // a skipped or refused frame also gives its place back; losing one would keep a gate of
    // capacity 1 full.
    queuedFrames_.leave();
  });
}

// Sound does not pass the frame gate: each buffer is queued, however busy the encoder is, as a
// dropped buffer would leave a gap.
void VideoChunkWriter::appendAudio(const AudioSampleBuffer& buffer) {
  onWorker([this, buffer] { mixer_->append(AudioSource::system, buffer); });
}

void VideoChunkWriter::appendMicrophoneAudio(const AudioSampleBuffer& buffer) {
  onWorker([this, buffer] { mixer_->append(AudioSource::mic, buffer); });
}

bool VideoChunkWriter::isWriting() const { return writer_ && writer_->status() == media::MediaWriter::Status::writing; }

// Runs on the worker and needs an open writer_: it is used here without a check.
void VideoChunkWriter::appendMixedBlock(std::int64_t startFrame, std::span<const float> samples) {
  writer_->appendAudio(startFrame, samples);
}

// Posts the opening to the worker and suspends until the job is done. The result travels in shared
// state, not in a member, so nothing of this object is touched after the wait. It starts out
// holding a reason, which is what the caller gets if the job is dropped unrun.
QCoro::Task<std::optional<QString>> VideoChunkWriter::open() {
  auto error = std::make_shared<std::optional<QString>>(QStringLiteral("the writer went before it opened"));
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> done = promise->future();
  promise->start();
  onWorker([this, error, promise] {
    if (!writer_) openOnWorker();
    if (isWriting()) {
      // Empties the optional, not the shared pointer: no reason means the writer is open.
      error->reset();
    } else {
      *error = openError_.isEmpty() ? QStringLiteral("the encoder did not start") : openError_;
    }
    promise->finish();
  });
  // A writer that goes meanwhile drops the job, and the promise with it, which ends the wait.
  co_await done;
  co_return *error;
}

// Encodes one frame on the worker, opening the encoder first if open() was not used. Frames
// without pixels are ignored before that, so they neither open the encoder nor set time zero.
void VideoChunkWriter::appendVideoOnWorker(const VideoSampleBuffer& frame) {
  if (frame.pixels.isEmpty()) return;
  if (!writer_) openOnWorker();
  if (!isWriting()) {
    logger_.debug(QStringLiteral("Writer not ready, skipping video sample"));
    return;
  }
  // Done once the writer runs, so frames skipped before that do not shift the start: the first
  // frame that gets here has normalized time 0.
  if (!firstSampleTimeNs_) startSession(frame);
  const std::int64_t normalized = frame.presentationTimeNs - *firstSampleTimeNs_;
  if (lastSampleTimeNs_ && normalized <= *lastSampleTimeNs_) return;  // the encoder needs rising times
  // The encoder takes microseconds. With a first frame at 5,000,000,000 ns, one at 5,041,666,666
  // ns has a normalized time of 41,666,666 ns and is passed as 41,666.
  if (!appendPicture(*writer_, frame, normalized / 1000)) {
    logger_.error(QString::asprintf("Failed to append video sample at normalized time %f", seconds(normalized)));
    if (!isWriting()) logger_.error(QStringLiteral("Writer failed: %1").arg(writer_->error()));
    return;
  }
  // Set after a successful append, so a refused picture neither blocks a later one nor lengthens
  // the recording.
  lastSampleTimeNs_ = normalized;
  // Counts whole tenths of a second and logs in the first tenth of each second: 2,041,666,666 ns
  // gives 20, whose remainder is 0, and is logged; 2,125,000,000 ns gives 21 and is not.
  if (normalized * 10 / std::int64_t(kNsPerSecond) % 10 == 0) {
    logger_.debug(QString::asprintf("Successfully appended video sample at normalized time %f", seconds(normalized)));
  }
}

// Creates the encoder, joins its outputs and starts it. The segment output is required; the
// recording file and the local backup may fail, and the recording goes on without them.
void VideoChunkWriter::openOnWorker() {
  writer_ = media::MediaWriter::create(encoderSettings(config_.videoSize));
  QString error;
  // The callback posts a copy of each segment to the main thread, where the pipeline and its part
  // buffer live.
  segmentOutput_ = writer_->addSegmentOutput(
      kSegmentInterval, [this](media::MediaSegment segment) { onMain([this, segment] { handleSegment(segment); }); },
      &error);
  logger_.info(QString::asprintf("Configured single fMP4 writer with segment interval: %fs", kSegmentInterval));
  if (!segmentOutput_) {
    logger_.error(QStringLiteral("Failed to start writing: %1").arg(error));
    openError_ = error;
    // With writer_ empty again, the next frame or open() makes a fresh attempt.
    writer_.reset();
    return;
  }
  // One encode feeds every file, so the files join before the start.
  setupLocalFileWriter();
  if (config_.recordingFileURL) {
    // The setup error is kept in a member, because finishOnWorker needs it to tell why there is no
    // recording file.
    recordingOutput_ = writer_->addFileOutput(*config_.recordingFileURL, true, &recordingOutputSetupError_);
    if (!recordingOutput_) logger_.error(QStringLiteral("Failed to create the recording file: %1").arg(recordingOutputSetupError_));
  }
  // On this failure writer_ stays set, so later frames find it not writing and are skipped without
  // another attempt to open.
  if (!writer_->start()) {
    logger_.error(QStringLiteral("Failed to start writing: %1").arg(writer_->error()));
    openError_ = writer_->error();
    return;
  }
  if (localOutput_) {
    // An output can fail on its own while the encoder runs. Dropping the backup here makes the
    // finish treat it as absent.
    if (const auto localError = writer_->outputError(*localOutput_)) {
      logger_.error(QStringLiteral("Failed to start local file writing: %1").arg(*localError));
      localOutput_.reset();
    } else {
      logger_.info(QStringLiteral("✅ Started local backup recording to: %1").arg(*config_.localFileURL));
    }
  }
  logger_.info(QStringLiteral("✅ Single fMP4 writer initialized successfully"));
}

// Sets time zero for both picture and sound from the same frame, which keeps them aligned.
void VideoChunkWriter::startSession(const VideoSampleBuffer& firstFrame) {
  firstSampleTimeNs_ = firstFrame.presentationTimeNs;
  logger_.info(QString::asprintf("Initialized writer with baseline timestamp: %f seconds",
                                 seconds(firstFrame.presentationTimeNs)));
  mixer_->setBaseline(firstFrame.presentationTimeNs);
  // The capture calls startBackup() here on the worker, before the job is posted; writerStarted()
  // then runs on the main thread with its result.
  onMain([this, backup = pipeline_.startBackup()] { pipeline_.writerStarted(backup); });
}

// Joins the backup file to the encode. A folder that cannot be made or an old file that cannot be
// removed leaves localOutput_ empty, with the reason logged.
void VideoChunkWriter::setupLocalFileWriter() {
  if (!config_.localFileURL) {
    logger_.info(QStringLiteral("No local file URL provided - skipping local backup"));
    return;
  }
  const QString path = *config_.localFileURL;
  logger_.info(QStringLiteral("Setting up local file writer for: %1").arg(path));
  QString error;
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    error = QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath());
  } else if (QFile::exists(path)) {
    if (QFile::remove(path)) {
      logger_.info(QStringLiteral("Removed existing file at path: %1").arg(path));
    } else {
      error = QStringLiteral("cannot remove the existing file");
    }
  }
  if (error.isEmpty()) localOutput_ = writer_->addFileOutput(path, true, &error);
  if (!localOutput_) logger_.error(QStringLiteral("Failed to create local file writer for %1: %2").arg(path, error));
}

void VideoChunkWriter::handleSegment(const media::MediaSegment& segment) {
  using Type = media::MediaSegment::Type;
  const qsizetype size = segment.data.size();
  // Read before take(), so the log lines carry the count as it stood when the segment arrived.
  const std::int64_t index = pipeline_.segmentIndex();
  if (segment.type == Type::initialization) {
    logger_.info(QString::asprintf("Received initialization segment, size: %lld bytes", (long long)size));
  } else {
    if (!segment.report.empty() && index < 5) logger_.info(segmentTimingLine(index, segment.report));
    logger_.info(QString::asprintf("Received media segment #%lld, size: %lld bytes", (long long)index, (long long)size));
  }
  // An MP4 box starts with a 4-byte size and a 4-byte type, so the type is at bytes 4 to 7 and
  // needs at least 8 bytes.
  if (size >= 8) {
    logger_.debug(QStringLiteral("Segment #%1 starts with box: %2")
                      .arg(index)
                      .arg(QString::fromLatin1(segment.data.mid(4, 4))));
  }
  const UploadPartBuffer::Intake intake = pipeline_.take(segment);
  bufferedBytesForStats_.store(pipeline_.partBuffer().bufferedBytes());
  // The final-segment check is skipped here, so if this was the last segment, the finish goes on
  // when its timeout ends. Segments that come after the overflow do reach the check.
  if (intake == UploadPartBuffer::Intake::overflowed) return;
  if (isAwaitingFinalSegment_.load() && segment.type == Type::separable) {
    logger_.info(QStringLiteral("📦 Final media segment received - signaling completion"));
    isAwaitingFinalSegment_.store(false);
    // Empty when the segment comes before waitForFinalSegment has run; the cleared flag then lets
    // that method go on at once.
    if (finalSegmentWaiter_) {
      finalSegmentTimer_.cancel();
      // The member is emptied before the call, so the waiter runs once even if it leads back here.
      std::exchange(finalSegmentWaiter_, {})();
    }
  }
}

void VideoChunkWriter::finishRecording(UploadCompletion completion) {
  pipeline_.noteFinishing();
  logger_.info(QStringLiteral("Finishing recording session..."));
  logger_.info(QString::asprintf("📊 Pre-finish stats: segmentIndex=%lld, byteBuffer=%lld bytes, hasInitSegment=%d",
                                 (long long)pipeline_.segmentIndex(), (long long)pipeline_.partBuffer().bufferedBytes(),
                                 int(pipeline_.hasInitializationSegment())));
  // Queued behind the frames and sound already posted, so those are handled before the encoder
  // closes.
  onWorker([this, completion] { finishOnWorker(completion); });
}

void VideoChunkWriter::finishOnWorker(UploadCompletion completion) {
  // The sound lasts as long as the picture, to the last frame's end, and is
  // cut there.
  std::optional<std::int64_t> endNs;
  // With the last frame at 2,000,000,000 ns the end is 2,041,666,666 ns, passed to the encoder
  // below as 2,041,666 microseconds.
  if (lastSampleTimeNs_) endNs = *lastSampleTimeNs_ + kFrameNs;
  // Must come before the writer is finished or released, as the mixer writes its sound through
  // appendMixedBlock.
  mixer_->finish(endNs ? std::optional<std::int64_t>(LiveAudioMixer::frameAfterBaseline(*endNs)) : std::nullopt);
  if (!firstSampleTimeNs_) {
    // No frame ever came: nothing was written; the upload engine answers
    // the completion of an upload that was never opened. An encoder opened
    // before the first frame goes unfinished, with its backup file.
    if (writer_) {
      writer_.reset();
      if (localOutput_) QFile::remove(*config_.localFileURL);
    }
    onMain([this, completion] {
      recordingFileError_ = QStringLiteral("no video frame was recorded");
      logger_.info(QStringLiteral("Recording session finished, waiting for final uploads to complete"));
      UploadPartBuffer& parts = pipeline_.partBuffer();
      parts.waitForInflightUploads([&parts, completion] { parts.completeMultipartUpload(completion); });
    });
    return;
  }
  logger_.info(QString::asprintf("📊 Writer status before finish: %d", int(writer_->status())));
  std::optional<std::int64_t> endUs;
  if (endNs) {
    logger_.info(QString::asprintf("📊 Ending session at time: %fs", seconds(*endNs)));
    endUs = *endNs / 1000;
  }
  // Raised before finish(), which delivers the last segment: raised later, the main thread could
  // handle that segment first and then wait for it until the timeout.
  isAwaitingFinalSegment_.store(true);
  logger_.info(QStringLiteral("📊 Calling finishWriting... waiting for final segment..."));
  writer_->finish(endUs);
  const auto status = writer_->status();
  const std::optional<QString> localError =
      localOutput_ ? writer_->outputError(*localOutput_) : std::optional<QString>(QStringLiteral("no local file"));
  bool hadLocal = localOutput_.has_value();
  std::optional<QString> recordingError;
  if (recordingOutput_) {
    recordingError = writer_->outputError(*recordingOutput_);
    // A file without an error of its own still counts as failed when the encoder did not complete.
    if (!recordingError && status != media::MediaWriter::Status::completed) recordingError = writer_->error();
  } else if (config_.recordingFileURL) {
    // The file was asked for but has no output: the setup error says why, or else the writer's own
    // error.
    recordingError = recordingOutputSetupError_.isEmpty() ? writer_->error() : recordingOutputSetupError_;
  }
  // The recording file is complete and closed: a second full copy of it
  // would only fill the disk. It stays when the recording file failed.
  if (config_.recordingFileURL && !recordingError && config_.localFileURL && QFile::exists(*config_.localFileURL)) {
    if (QFile::remove(*config_.localFileURL)) {
      logger_.info(QStringLiteral("Recording file complete; removed the chunk backup %1").arg(*config_.localFileURL));
      // Keeps the main thread from reporting on a backup that has just been removed.
      hadLocal = false;
    } else {
      logger_.error(QStringLiteral("Cannot remove the chunk backup %1").arg(*config_.localFileURL));
    }
  }
  // Queued behind the segments the finish delivered, so the wait below sees them.
  onMain([this, completion, status, hadLocal, localError, recordingError] {
    recordingFileError_ = recordingError;
    logger_.info(QString::asprintf("Main writer finished successfully, status: %d", int(status)));
    if (const std::set<int>& inFlight = pipeline_.partBuffer().inFlightUploads(); !inFlight.empty()) {
      QStringList numbers;
      for (int n : inFlight) numbers << QString::number(n);
      logger_.info(QStringLiteral("There are %1 in-flight uploads that will complete asynchronously: [%2]")
                       .arg(inFlight.size())
                       .arg(numbers.join(", ")));
    }
    logger_.info(QStringLiteral("Recording session finished, waiting for final uploads to complete"));
    if (hadLocal) logLocalFileResult(localError);
    waitForFinalSegment([this, completion] { afterFinalSegment(completion); });
  });
}

// Only logs the outcome. Its caller checks hadLocal first, which implies that localFileURL is set.
void VideoChunkWriter::logLocalFileResult(std::optional<QString> error) {
  logger_.info(QStringLiteral("Finalizing local backup file..."));
  if (error) {
    logger_.error(QStringLiteral("Failed to finalize local backup: %1").arg(*error));
    return;
  }
  logger_.info(QStringLiteral("Local backup saved successfully"));
  const QFileInfo file(*config_.localFileURL);
  if (file.exists()) logger_.info(QString::asprintf("Local file size: %lld bytes", (long long)file.size()));
}

// Runs the completion at once if the last segment has been handled, else keeps it until
// handleSegment or the timer runs it, whichever comes first.
void VideoChunkWriter::waitForFinalSegment(std::function<void()> completion) {
  if (!isAwaitingFinalSegment_.load()) {
    logger_.info(QStringLiteral("📦 Final segment already received, proceeding immediately"));
    completion();
    return;
  }
  logger_.info(QString::asprintf("📦 Waiting up to %fs for final segment...", double(kFinalSegmentTimeout.count()) / 1000));
  finalSegmentWaiter_ = std::move(completion);
  finalSegmentTimer_ = timing::Clock::current().singleShot(kFinalSegmentTimeout, [this] {
    logger_.error(QString::asprintf(
        "⚠️ Timeout waiting for final segment, proceeding with available data (byteBuffer=%lld bytes)",
        (long long)pipeline_.partBuffer().bufferedBytes()));
    // Cleared so that a segment arriving after the timeout is not taken for the awaited one; it
    // still goes to the pipeline.
    isAwaitingFinalSegment_.store(false);
    std::exchange(finalSegmentWaiter_, {})();
  });
}

void VideoChunkWriter::afterFinalSegment(UploadCompletion completion) {
  logger_.info(QString::asprintf("📊 Post-wait stats: segmentIndex=%lld, byteBuffer=%lld bytes",
                                 (long long)pipeline_.segmentIndex(), (long long)pipeline_.partBuffer().bufferedBytes()));
  // A stop soon after the first frame comes before the upload was opened,
  // or before the service answered: the last part needs the open upload.
  pipeline_.finishWhenOpen(completion);
}

}  // namespace runner
