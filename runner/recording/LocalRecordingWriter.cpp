/*
 * Encodes one screen recording into an MP4 and, from the same encode, into a fragmented working
 * copy that can be recovered after a kill. start() must succeed before samples count: it opens
 * both outputs and then makes the mixer. Pictures and sound are posted to one serial worker, where
 * the first picture sets time zero for both tracks and the mixer hands its blocks back through
 * appendMixedBlock(). finish() runs behind the queued appends, closes both tracks at the same end
 * and decides whether the working copy goes or stays. A later run passes the copies that stayed to
 * recoverLeftovers().
 */
#include "runner/recording/LocalRecordingWriter.h"

#include "platform/media/MediaWriter.h"
#include "platform/media/Mp4Remux.h"
#include "runner/backup/FMP4BoxStructure.h"
#include "runner/recording/LeftoverRecordingOffer.h"
#include "runner/recording/LiveAudioMixer.h"
#include "runner/recording/RecordingFolder.h"
#include "runner/support/RunnerLog.h"
#include "timing/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace runner {
namespace {

// The nominal rate, used as a hint to the encoder and for the last picture's length (41,666,666
// ns). Picture times come from the frames' own stamps, so a dropped frame does not shift the ones
// after it.
constexpr int kFramesPerSecond = 24;
// The encoder gives the last picture one frame's length.
constexpr std::int64_t kFrameNs = 1'000'000'000 / kFramesPerSecond;

// The local file's encoder: 1.8 Mbit/s High profile with B-frames, a key
// frame at least every 36 frames; audio is the mono mix.
media::MediaWriter::Config localEncoderSettings(const QSize& size, bool hasAudio) {
  media::VideoEncoderSettings video;
  video.width = size.width();
  video.height = size.height();
  video.averageBitRate = 1'800'000;
  video.expectedSourceFrameRate = kFramesPerSecond;
  // Working-copy fragments can end only at a key frame, so a larger interval also makes each
  // fragment longer and a kill more costly.
  video.maxKeyFrameInterval = 36;
  video.maxKeyFrameIntervalDuration = 0.0;
  video.allowFrameReordering = true;
  media::MediaWriter::Config config{video, std::nullopt};
  // Rate and channel count have to match what LiveAudioMixer produces, mono at kMixSampleRate,
  // since its blocks go to the encoder unconverted.
  if (hasAudio) config.audio = media::AudioEncoderSettings{48000, 1, 96000};
  return config;
}

// Must keep matching the name start() builds, or leftovers are no longer found.
constexpr auto kWorkingFilePattern = "screen_recording_*.mp4";

}  // namespace

QStringList LocalRecordingWriter::leftoverWorkingFiles() {
  return RecordingFolder::files(QString::fromLatin1(kWorkingFilePattern));
}

QStringList LocalRecordingWriter::recoverLeftovers(const QStringList& files, const QString& offerFolder,
                                                   const std::atomic<bool>* cancel) {
  QStringList offered;
  for (const QString& input : files) {
    if (cancel && cancel->load()) break;
    const QFileInfo info(input);
    // A link is passed over because the steps below shorten and delete the file they are given.
    if (info.isSymLink() || !info.isFile()) continue;
    const std::optional<qint64> whole = FMP4BoxStructure::wholeFragmentsLength(input);
    if (!whole) {
      consoleLine(QStringLiteral("🧹 Removing a screen recording's working copy without a whole fragment: ") + info.fileName());
      QFile::remove(input);
      continue;
    }
    // Named after the moment the copy was last written, as it was cut off.
    const qint64 stamp = info.lastModified().toMSecsSinceEpoch();
    // The fragment the end of the process cut off holds nothing whole.
    if (*whole < info.size() && !QFile::resize(input, *whole)) {
      consoleLine(QStringLiteral("⚠️ Cannot drop the cut-off fragment of %1; kept for the next start").arg(info.fileName()));
      continue;
    }
    const std::optional<QString> hidden =
        LeftoverRecordingOffer::hiddenPath(offerFolder, QStringLiteral("remuxing"), info.completeBaseName(), QStringLiteral("mp4"));
    if (!hidden) continue;
    // Copying goes to the hidden name, so a run that is cancelled or fails here has published
    // nothing and still has its input.
    const media::Mp4Remux::Result copied = media::Mp4Remux::run(input, *hidden, cancel);
    if (!copied.completed) {
      consoleLine(QStringLiteral("⚠️ A left screen recording could not be copied, kept for the next start: %1 (%2)")
                      .arg(info.fileName(), copied.error));
      continue;
    }
    // The stamp was read before the resize, which itself changes the file's modification time.
    const std::optional<QString> output = LeftoverRecordingOffer::publish(*hidden, offerFolder, stamp, QStringLiteral("mp4"));
    if (!output) {
      consoleLine(QStringLiteral("⚠️ Cannot offer the recovered recording %1").arg(*hidden));
      continue;
    }
    consoleLine(QStringLiteral("✅ A left screen recording was recovered into ") + *output);
    // Deleted only after publishing: if the process ends between the two steps, the recording may
    // be offered twice but is not lost.
    QFile::remove(input);
    offered << *output;
  }
  return offered;
}

LocalRecordingWriter::LocalRecordingWriter(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

LocalRecordingWriter::~LocalRecordingWriter() {
  // Members are destroyed in reverse order, so the mixer and the encoder would go before the
  // worker whose jobs use them; stopping it first prevents that.
  worker_.stop();
  // Not finished (a teardown, a quit that gave up): what it holds is recovered at the next start.
  closeWorkingFile(false);
}

std::optional<QString> LocalRecordingWriter::start() {
  const QFileInfo file(config_.filePath);
  if (!QDir().mkpath(file.absolutePath())) return QStringLiteral("cannot create the folder %1").arg(file.absolutePath());
  const bool hasAudio = config_.hasSystemAudio || config_.hasMicrophone;
  writer_ = media::MediaWriter::create(localEncoderSettings(config_.videoSize, hasAudio));
  QString error;
  if (!writer_->addFileOutput(config_.filePath, true, &error)) return error;
  // Without its working copy the recording still goes on, as before there was one.
  QString reason;
  // `reason` carries the outcome to the check below: text means a warning and a recording without
  // the copy, and the branch that succeeds clears it.
  if (const std::optional<QString> folder = RecordingFolder::path(&reason)) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    workingFile_.setFileName(QDir(*folder).filePath(QStringLiteral("screen_recording_%1.mp4").arg(uuid)));
    if (!workingFile_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
      reason = workingFile_.errorString();
    } else if (!writer_->addSegmentOutput(kFragmentSeconds, [this](media::MediaSegment segment) { saveFragment(segment); },
                                          &reason)) {
      // No fragment has been saved yet, so this deletes the empty file just created.
      closeWorkingFile(false);
    } else {
      reason.clear();
    }
  }
  if (!reason.isEmpty()) {
    consoleLine(QStringLiteral("⚠️ The screen recording has no working copy (a kill would lose it): ") + reason);
    // An empty name makes closeWorkingFile() return at once later on.
    workingFile_.setFileName(QString());
  }
  // If this fails, mixer_ stays null and sound posted afterwards is ignored.
  if (!writer_->start()) return writer_->error();
  LiveAudioMixer::Config mix;
  mix.placement = LiveAudioMixer::Placement::videoBaseline;
  mix.hasSystemAudio = config_.hasSystemAudio;
  mix.hasMicrophone = config_.hasMicrophone;
  mix.logger = UnifiedLogger(QStringLiteral("com.vantrel.recorder"), QStringLiteral("LocalRecordingWriter"));
  // The cast has to happen here: MixedAudioSink is a private base, so make_unique could not
  // convert to it.
  mixer_ = std::make_unique<LiveAudioMixer>(std::move(mix), static_cast<MixedAudioSink&>(*this), timing::Clock::current());
  return std::nullopt;
}

void LocalRecordingWriter::appendVideo(const VideoSampleBuffer& frame) {
  // With no room the frame is dropped, not waited for. The place is given back only after
  // encoding, so the limit of three includes the picture being encoded. Every successful entry
  // needs its leave(), also when the worker skips the frame.
  if (!queuedFrames_.tryEnter()) return;
  worker_.post([this, frame = frame]() mutable {
    if (config_.beforeEachPicture) config_.beforeEachPicture();
    appendVideoOnWorker(frame);
    // The grabber's buffer is free before the room is: the next grab may reuse it.
    frame.pixels = QByteArray();
    queuedFrames_.leave();
  });
}

void LocalRecordingWriter::appendAudio(const AudioSampleBuffer& buffer) {
  // Sound has no such limit: a buffer is queued however far behind the encoder is.
  worker_.post([this, buffer] { if (mixer_) mixer_->append(AudioSource::system, buffer); });
}

void LocalRecordingWriter::appendMicrophoneAudio(const AudioSampleBuffer& buffer) {
  worker_.post([this, buffer] { if (mixer_) mixer_->append(AudioSource::mic, buffer); });
}

bool LocalRecordingWriter::isWriting() const {
  return writer_ && writer_->status() == media::MediaWriter::Status::writing;
}

void LocalRecordingWriter::appendMixedBlock(std::int64_t startFrame, std::span<const float> samples) {
  writer_->appendAudio(startFrame, samples);
}

void LocalRecordingWriter::appendVideoOnWorker(const VideoSampleBuffer& frame) {
  if (!isWriting() || frame.pixels.isEmpty()) return;
  // Time zero is fixed by the first non-empty frame, even if the encoder then refuses it, and the
  // mixer gets the same value so both tracks share one origin.
  if (!firstFrameNs_) {
    firstFrameNs_ = frame.presentationTimeNs;
    mixer_->setBaseline(frame.presentationTimeNs);
  }
  const std::int64_t timeNs = frame.presentationTimeNs - *firstFrameNs_;
  if (lastFrameTimeNs_ && timeNs <= *lastFrameTimeNs_) return;  // the encoder needs rising times
  // Only accepted pictures move the last time and the count, so the end computed at the finish
  // belongs to a picture really in the file. The encoder takes microseconds.
  if (appendPicture(*writer_, frame, timeNs / 1000)) {
    lastFrameTimeNs_ = timeNs;
    ++frames_;
  }
}

void LocalRecordingWriter::finish(std::function<void(LocalFileResult)> completion) {
  worker_.post([this, completion = std::move(completion)]() mutable {
    LocalFileResult result = finishOnWorker();
    // Queued to this object's thread; if the object is destroyed first, Qt drops the call and the
    // completion does not run.
    QMetaObject::invokeMethod(this, [completion, result] { completion(result); }, Qt::QueuedConnection);
  });
}

LocalFileResult LocalRecordingWriter::finishOnWorker() {
  LocalFileResult result;
  result.path = config_.filePath;
  if (!writer_) {
    result.error = QStringLiteral("the file was never started");
  } else {
    // The sound lasts as long as the picture, to the last frame's end, and
    // is cut there.
    const std::int64_t endNs = lastFrameTimeNs_ ? *lastFrameTimeNs_ + kFrameNs : 0;
    // Must come before the encoder's finish, as it still writes sound blocks. With 24 pictures
    // 1/24 s apart the last starts at 958,333,333 ns, endNs is 999,999,999 and the sound ends at
    // mix frame 48,000. Without a picture the end is 0.
    if (mixer_) mixer_->finish(LiveAudioMixer::frameAfterBaseline(endNs));
    const bool finished = writer_->finish(endNs / 1000);
    if (!finished) result.error = writer_->error();
    // The first error is kept; this and the empty-file check below only fill in when nothing
    // failed earlier.
    if (frames_ == 0 && !result.error) result.error = QStringLiteral("no video frame was recorded");
  }
  const QFileInfo file(config_.filePath);
  result.exists = file.exists();
  result.size = result.exists ? file.size() : 0;
  result.videoFrames = frames_;
  if (!result.error && result.size == 0) result.error = QStringLiteral("the file is empty");
  // Comes after the encoder's finish because saveFragment() ignores whatever arrives once the file
  // is closed.
  closeWorkingFile(!result.error);
  return result;
}

void LocalRecordingWriter::saveFragment(const media::MediaSegment& segment) {
  if (!workingFile_.isOpen() || workingFileFailed_) return;
  // Unbuffered: each fragment is the system's once written, so a kill right after keeps it.
  if (workingFile_.write(segment.data) != segment.data.size()) {
    // One failed write ends the copy for good, since later fragments would follow a gap. What was
    // saved before stays usable: recovery cuts the file back to its whole fragments.
    workingFileFailed_ = true;
    consoleLine(QStringLiteral("⚠️ The screen recording's working copy stopped at %1 fragments: %2")
                    .arg(fragmentsSaved_)
                    .arg(workingFile_.errorString()));
    return;
  }
  // The header is written but not counted, so a copy holding nothing else is deleted on closing.
  if (segment.type == media::MediaSegment::Type::separable) ++fragmentsSaved_;
}

void LocalRecordingWriter::closeWorkingFile(bool recordingComplete) {
  const QString path = workingFile_.fileName();
  // Makes a second call harmless, such as the destructor's after a finish.
  if (path.isEmpty()) return;
  workingFile_.close();
  workingFile_.setFileName(QString());
  if (recordingComplete || fragmentsSaved_ == 0) {
    QFile::remove(path);
  } else {
    consoleLine(QStringLiteral("💾 The screen recording's working copy stays for the next start: ") + path);
  }
}

}  // namespace runner
