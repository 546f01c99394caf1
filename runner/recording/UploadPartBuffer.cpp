/*
 * Cuts segments of varying size into upload parts of kFixedPartSize and sends them through the
 * delegate. Bytes gather in one filling part, held in a file or in memory, and full parts queue in
 * fullParts_ until the upload is open. bufferedBytes_ counts both and falls when takeBytes hands a
 * part out. A sent part stays in inFlightUploads_ until its queued completion has run, and finish
 * waits for that set to empty before it completes the upload. A failed part is remembered, so the
 * upload is then not completed and the crash backup is kept.
 */
#include "runner/recording/UploadPartBuffer.h"

#include "runner/upload/UploadNotificationCenter.h"
#include "timing/Clock.h"

#include <QDir>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <utility>

namespace runner {

// The two writers log the same steps in their own words.
struct UploadPartBuffer::Texts {
  // The lines are printf patterns, so the arguments at the call must match them in number, order
  // and type. This one takes index, size, total and percent for video, but total, part size and
  // percent for audio, which is why appendSegment has two calls.
  const char* bufferedLine;
  const char* notReadyLine;
  const char* sendLine;
  // Takes the part number and then the failure text as UTF-8, like backlogFailureLine;
  // cutFullParts gets either of the two as its failureLine.
  const char* partFailureLine;
  const char* backlogCheckLine;
  const char* backlogStartLine;
  const char* backlogSuccessLine;
  const char* backlogFailureLine;
  // Pause between two looks at the in-flight set in waitForInflightUploads.
  std::chrono::milliseconds inflightPoll;
};

namespace {

// Takes part number, part size and the bytes left over. Shared by both writers for parts cut as
// segments arrive; parts cut right after the opening use the backlog lines.
constexpr const char* kLiveStartLine =
    "🚀 Starting upload for part #%lld with exactly %lld bytes (remaining buffer: %lld bytes)";
constexpr const char* kLiveSuccessLine = "✅ Part #%lld uploaded successfully (%lld bytes)";
constexpr const char* kKeepBackupLine = "⚠️ Keeping segment backup for potential crash recovery";

UploadFailure delegateNotSet() { return {QStringLiteral("Upload delegate not configured for chunk uploads")}; }

QString orNone(const std::optional<QString>& text, const char* none) {
  return text ? *text : QString::fromLatin1(none);
}

}  // namespace

const UploadPartBuffer::Texts& UploadPartBuffer::texts() const {
  // The values are matched to the fields of Texts by position, so a field added or moved there has
  // to be added or moved in both tables.
  static const Texts video{
      "Buffered segment #%lld, size: %lld bytes, total buffered: %lld bytes (%lld%%)",
      "⏳ Multipart not ready yet, buffering data (total: %lld bytes)",
      "Uploading video fMP4 part #%lld, size: %lld bytes ",
      "❌ Real-time upload failed for part #%lld: %s",
      "📤 Checking for buffered data to upload after initialization (buffer: %lld bytes)",
      "🚀 Uploading buffered part #%lld with exactly %lld bytes (remaining buffer: %lld bytes)",
      "✅ Buffered part #%lld uploaded successfully (%lld bytes)",
      "❌ Failed to upload buffered part #%lld: %s",
      std::chrono::milliseconds(500)};
  static const Texts audio{
      "Buffer status: %lld / %lld bytes (%lld%%)",
      "⏳ Multipart not ready yet, buffering audio data (total: %lld bytes)",
      "Uploading audio fMP4 part #%lld, size: %lld bytes ",
      "❌ Audio part #%lld upload failed: %s",
      "📤 Checking for buffered audio data to upload after initialization (buffer: %lld bytes)",
      "🚀 Uploading buffered audio part #%lld with exactly %lld bytes (remaining buffer: %lld bytes)",
      "✅ Buffered audio part #%lld uploaded successfully (%lld bytes)",
      "❌ Failed to upload buffered audio part #%lld: %s",
      std::chrono::milliseconds(300)};
  return config_.writer == Writer::video ? video : audio;
}

// The logger's name is chosen from config_, and members are initialised in the order of their
// declaration, so config_ has to stay declared before logger_.
UploadPartBuffer::UploadPartBuffer(Config config, UploadNotificationCenter& notifications, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      notifications_(notifications),
      logger_(QStringLiteral("com.vantrel.recorder"),
              QString::fromLatin1(config_.writer == Writer::video ? "VideoChunkWriter" : "AudioChunkWriter")) {}

// Deletes the part files still queued or being filled. Parts already handed to the delegate are no
// longer in the buffer, so their files aren't touched here.
UploadPartBuffer::~UploadPartBuffer() { clearBuffer(); }

void UploadPartBuffer::setUploadDelegate(std::shared_ptr<ChunkUploadDelegate> delegate) {
  uploadDelegate_ = std::move(delegate);
  logger_.info(QStringLiteral("Upload delegate set for native upload mode"));
}

// Runs the job later from the event loop of this object's thread, in the order of posting, even
// when called from that same thread. Qt drops jobs still queued when the object is destroyed.
void UploadPartBuffer::onQueue(std::function<void()> job) {
  QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

// The owner is called from the queue and so never from inside the call that failed; it may change
// the buffer without disturbing a method still running.
void UploadPartBuffer::notifyOwnerOfFailure(const UploadFailure& failure) {
  if (owner_.didFail) onQueue([this, failure] { owner_.didFail(failure); });
}

void UploadPartBuffer::initializeMultipartUpload() {
  const bool video = config_.writer == Writer::video;
  if (!uploadDelegate_) {
    logger_.error(QStringLiteral("❌ No upload delegate configured; the multipart upload cannot be opened"));
    // Reported although no request was made: behind SegmentUploadPipeline this is what ends the
    // opener's wait before its limit.
    notifyOwnerOfFailure(delegateNotSet());
    return;
  }
  const std::optional<QString> backupId = backup_ ? backup_->id : std::nullopt;
  std::optional<QString> localPath;
  if (video) {
    localPath = config_.localFilePath;
    logger_.info(QString::asprintf("Attempting to initialize multipart upload for %s ", qUtf8Printable(config_.fileName)));
    logger_.info(QString::asprintf("TeamId: %s, FolderId: %s, LocalBackup: %s, SegmentBackupId: %s",
                                   qUtf8Printable(config_.teamId), qUtf8Printable(config_.folderId),
                                   qUtf8Printable(orNone(localPath, "none")), qUtf8Printable(orNone(backupId, "none"))));
  } else {
    logger_.info(QString::asprintf("Initializing multipart upload for audio file: %s (segmentBackupId: %s)",
                                   qUtf8Printable(config_.fileName), qUtf8Printable(orNone(backupId, "nil"))));
  }
  // The answer may come after the buffer is gone, so the callback holds a guarded pointer and does
  // nothing in that case.
  QPointer<UploadPartBuffer> self(this);
  uploadDelegate_->initializeUpload(
      config_.teamId, config_.folderId, config_.fileName, config_.contentType, localPath, backupId,
      [self, video](const InitializeUploadResult& result) {
        if (!self) return;
        if (const auto* response = std::get_if<InitializeUploadResponse>(&result)) {
          // Has to be set before uploadPendingBufferedData below, which returns at once while the
          // upload isn't ready.
          self->isMultipartReady_ = true;
          self->logger_.info(QString::asprintf(video ? "✅ Multipart upload initialized successfully with fileId: %s"
                                                     : "✅ Multipart upload initialized for audio with fileId: %s",
                                               qUtf8Printable(response->fileId)));
          // Ties the backup to the service's file id before the first buffered part goes out.
          if (self->backup_ && self->backup_->updateFileId) self->backup_->updateFileId(response->fileId);
          self->uploadPendingBufferedData();
          return;
        }
        const UploadFailure& failure = std::get<UploadFailure>(result);
        self->logger_.error(QStringLiteral("❌ Failed to initialize multipart upload: %1").arg(failure.description));
        self->notifyOwnerOfFailure(failure);
        QVariantMap info{{QStringLiteral("event"), QStringLiteral("initFailed")},
                         {QStringLiteral("fileId"), QString()},
                         {QStringLiteral("teamId"), self->config_.teamId},
                         {QStringLiteral("folderId"), self->config_.folderId},
                         {QStringLiteral("error"), failure.description}};
        // No file id was received, so the one above is empty; the delegate's temporary id, when it
        // has one, lets listeners find the entry meant.
        if (const std::optional<QString> tempFileId = self->uploadDelegate_->tempFileId()) {
          info.insert(QStringLiteral("tempFileId"), *tempFileId);
        }
        self->notifications_.post(QString::fromLatin1(kMacRecordingEntryUpdate), info);
      });
}

UploadPartBuffer::Intake UploadPartBuffer::appendSegment(const QByteArray& segment, std::int64_t segmentIndex) {
  // An overflow is final for this buffer: taking later segments would continue the file behind a
  // gap.
  if (uploadBufferOverflowed_) return Intake::skippedAfterOverflow;
  const std::int64_t n = segment.size();
  // Checked before the segment is added, and reaching the limit exactly is allowed: with a limit
  // of 100 and 90 buffered, a segment of 10 is taken and one of 11 overflows. Without a configured
  // limit there is no check.
  if (config_.maxByteBufferSize && bufferedBytes_ + n > *config_.maxByteBufferSize) {
    logger_.error(QString::asprintf(
        "⚠️ Upload buffer exceeds %lldMB limit - uploads appear stalled. Stopping chunked upload to prevent OOM. "
        "Local backup will continue.",
        (long long)(*config_.maxByteBufferSize / 1024 / 1024)));
    // Set before the buffer is emptied. finish reads this flag, as an empty buffer alone would
    // look like a recording that was sent completely.
    uploadBufferOverflowed_ = true;
    clearBuffer();
    logger_.error(QStringLiteral("⚠️ Cleared upload buffer. Recording continues to local backup file only."));
    // The service's upload, open now or later, would only ever hold a hole.
    if (uploadDelegate_) uploadDelegate_->abandonUpload();
    return Intake::overflowed;
  }
  addBytes(segment);
  // Added before any part is cut, since cutFullParts loops on this count and takeBytes subtracts
  // from it.
  bufferedBytes_ += n;
  // Relative to one part, not to the buffer limit, so it passes 100 while the upload isn't open:
  // two and a half waiting parts give 250.
  const auto percent = (long long)(bufferedBytes_ * 100 / kFixedPartSize);
  if (config_.writer == Writer::video) {
    logger_.info(QString::asprintf(texts().bufferedLine, (long long)segmentIndex, (long long)n,
                                   (long long)bufferedBytes_, percent));
  } else {
    logger_.info(QString::asprintf(texts().bufferedLine, (long long)bufferedBytes_, (long long)kFixedPartSize, percent));
  }
  if (isMultipartReady_) {
    cutFullParts(kLiveStartLine, kLiveSuccessLine, texts().partFailureLine);
  } else {
    logger_.info(QString::asprintf(texts().notReadyLine, (long long)bufferedBytes_));
  }
  return Intake::buffered;
}

// Catches up on what arrived before the upload opened. Without this call those parts would wait
// for the next segment or for the finish.
void UploadPartBuffer::uploadPendingBufferedData() {
  if (!isMultipartReady_) return;
  logger_.info(QString::asprintf(texts().backlogCheckLine, (long long)bufferedBytes_));
  cutFullParts(texts().backlogStartLine, texts().backlogSuccessLine, texts().backlogFailureLine);
}

void UploadPartBuffer::cutFullParts(const char* startLine, const char* successLine, const char* failureLine) {
  // Sends whole parts only. With two and a half parts buffered it runs twice and leaves the half
  // for later segments or for the final part.
  while (bufferedBytes_ >= kFixedPartSize) {
    const int partNumber = ++uploadedPartNumber_;
    // Entered before the part is sent, so a finish that begins now already waits for it.
    inFlightUploads_.insert(partNumber);
    const Part part = takeBytes(kFixedPartSize);
    logger_.info(QString::asprintf(startLine, (long long)partNumber, (long long)part.size, (long long)bufferedBytes_));
    const std::int64_t size = part.size;
    QPointer<UploadPartBuffer> self(this);
    uploadExactPart(part, partNumber, [self, partNumber, size, successLine, failureLine](const std::optional<UploadFailure>& failure) {
      if (!self) return;
      // The bookkeeping is moved to this object's queue, so the in-flight set and the totals
      // change there and not inside the delegate's callback.
      self->onQueue([self, partNumber, size, successLine, failureLine, failure] {
        // Erased on failure too; otherwise waitForInflightUploads would never see the set empty
        // after a failed part.
        self->inFlightUploads_.erase(partNumber);
        if (!failure) {
          self->totalBytesUploaded_ += size;
          self->logger_.info(QString::asprintf(successLine, (long long)partNumber, (long long)size));
        } else {
          self->logger_.error(
              QString::asprintf(failureLine, (long long)partNumber, qUtf8Printable(failure->description)));
          self->failedParts_.insert(partNumber);
          // Only the first failure is kept, and finish reports that one. A later success doesn't
          // clear it, because the file would still lack this part.
          if (!self->firstPartFailure_) {
            self->firstPartFailure_ =
                UploadFailure{QStringLiteral("Part %1 was not uploaded: %2").arg(partNumber).arg(failure->description)};
          }
        }
      });
    });
  }
}

// Splits a segment at part borders. With a part size of 10, 7 bytes in the filling part and a
// segment of 15, it takes 3 and closes the part, takes 10 and closes the next, then leaves 2 in a
// new one. It doesn't touch bufferedBytes_; the caller does that.
void UploadPartBuffer::addBytes(const QByteArray& segment) {
  qsizetype offset = 0;
  while (offset < segment.size()) {
    const bool inMemory = partsInMemory_ || !uploadDelegate_ || !uploadDelegate_->partFileFolder();
    if (fillingSize_ == 0 && offset == 0 && segment.size() == kFixedPartSize && inMemory) {
      fullParts_.push_back({segment, {}, kFixedPartSize});  // a segment that is the part: shared, no copy
      return;
    }
    const qsizetype take = qsizetype(std::min<std::int64_t>(kFixedPartSize - fillingSize_, segment.size() - offset));
    appendToFilling(segment.constData() + offset, take);
    offset += take;
    // Closed as soon as it is full, so the filling part is always shorter than kFixedPartSize here
    // and the next take is at least one byte.
    if (fillingSize_ == kFixedPartSize) closeFillingPart();
  }
}

void UploadPartBuffer::openPartFile() {
  const std::optional<QString> folder = uploadDelegate_ ? uploadDelegate_->partFileFolder() : std::nullopt;
  // No folder isn't an error and leaves partsInMemory_ as it is, so the folder is asked for again
  // when the next part begins.
  if (!folder) return;
  auto file = std::make_unique<QFile>(QDir(*folder).filePath(
      QStringLiteral("filling_%1.part").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))));
  // Unbuffered: a write the disk refuses fails at once, while the bytes are still here.
  if (!file->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
    logger_.error(QStringLiteral("⚠️ Cannot fill upload parts in %1 (%2); they stay in memory")
                      .arg(file->fileName(), file->errorString()));
    // Stays set for the parts that follow, so a folder that refused one file isn't tried again for
    // each part.
    partsInMemory_ = true;
    return;
  }
  fillingFile_ = std::move(file);
}

void UploadPartBuffer::appendToFilling(const char* data, qsizetype size) {
  // A file is opened only at the start of a part: its bytes lie either all in the file or all in
  // filling_, never in both.
  if (fillingSize_ == 0 && !fillingFile_ && !partsInMemory_) openPartFile();
  if (fillingFile_) {
    // A short write counts as a failure, and fillingSize_ isn't raised for it. The whole piece is
    // then appended in memory below.
    if (fillingFile_->write(data, size) == size) {
      fillingSize_ += size;
      return;
    }
    logger_.error(QStringLiteral("⚠️ Cannot write the upload part file %1 (%2); parts stay in memory")
                      .arg(fillingFile_->fileName(), fillingFile_->errorString()));
    bringFillingIntoMemory();
  }
  filling_.append(data, size);
  fillingSize_ += size;
}

// Moves the part begun in a file to memory after a failed write. Only the fillingSize_ bytes
// counted so far are read back: with 300 counted and 40 of the next 100 written, the file holds
// 340, 300 are read, and the caller appends all 100 to reach 400.
void UploadPartBuffer::bringFillingIntoMemory() {
  partsInMemory_ = true;
  // Keeps the file name and size, which are still needed for reading and deleting once
  // fillingFile_ is reset.
  const Part written{{}, fillingFile_->fileName(), fillingSize_};
  fillingFile_->close();
  fillingFile_.reset();
  filling_ = readPart(written);
  QFile::remove(written.file);
}

// Returns exactly part.size bytes, whether the part lies in memory or in a file. It leaves the
// file in place; the callers delete it.
QByteArray UploadPartBuffer::readPart(const Part& part) {
  if (part.file.isEmpty()) return part.bytes;
  QFile file(part.file);
  QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(qint64(part.size)) : QByteArray();
  if (bytes.size() != part.size) {
    // The part would be a hole: the upload is never completed, the backup stays.
    const UploadFailure lost{QStringLiteral("Part bytes were lost in %1: %2").arg(part.file, file.errorString())};
    logger_.error(lost.description);
    if (!firstPartFailure_) firstPartFailure_ = lost;
    // Filled up with zeros to the counted size, so that fillingSize_ and the size of a joined part
    // still match the bytes held.
    bytes.resize(qsizetype(part.size), '\0');
  }
  return bytes;
}

// Queues the filling part at whatever size it has: addBytes calls this for a full part, takeBytes
// also for a shorter last one.
void UploadPartBuffer::closeFillingPart() {
  Part part;
  part.size = fillingSize_;
  if (fillingFile_) {
    part.file = fillingFile_->fileName();
    // A queued part keeps only its path, so waiting parts hold no open file.
    fillingFile_->close();
    fillingFile_.reset();
  } else {
    part.bytes = std::exchange(filling_, QByteArray());
  }
  fillingSize_ = 0;
  fullParts_.push_back(std::move(part));
}

// Hands out the oldest part when its size is the one asked for, or else everything buffered as
// one. Callers ask for kFixedPartSize with at least that much buffered, or for all of
// bufferedBytes_; other sizes don't fit this logic.
UploadPartBuffer::Part UploadPartBuffer::takeBytes(std::int64_t size) {
  bufferedBytes_ -= size;
  // With no full part queued, the request can only be for the short rest, so that rest becomes the
  // part.
  if (fullParts_.empty()) closeFillingPart();
  if (size == fullParts_.front().size) {
    Part part = std::move(fullParts_.front());
    fullParts_.pop_front();
    return part;
  }
  // Everything as one part (the upload never took the whole ones).
  if (fillingSize_ > 0) closeFillingPart();
  Part all;
  all.size = size;
  all.bytes.reserve(qsizetype(size));
  for (const Part& part : fullParts_) {
    all.bytes.append(readPart(part));
    // The joined copy replaces the file, and the queue that knew its path is cleared below.
    if (!part.file.isEmpty()) QFile::remove(part.file);
  }
  fullParts_.clear();
  return all;
}

// Drops everything not yet handed out, with its files, and sets the counts to zero together with
// it, since bufferedBytes_ has to match the parts held.
void UploadPartBuffer::clearBuffer() {
  for (const Part& part : fullParts_) {
    if (!part.file.isEmpty()) QFile::remove(part.file);
  }
  fullParts_.clear();
  if (fillingFile_) {
    fillingFile_->remove();
    fillingFile_.reset();
  }
  filling_ = QByteArray();
  fillingSize_ = 0;
  bufferedBytes_ = 0;
}

// Needs a delegate; both callers check for one first. From here on a part file is the delegate's
// concern, as takeBytes has already removed it from the queue.
void UploadPartBuffer::sendPart(const Part& part, int partNumber, UploadCompletion completion) {
  if (!part.file.isEmpty()) {
    uploadDelegate_->uploadChunkFile(part.file, partNumber, std::move(completion));
  } else {
    uploadDelegate_->uploadChunk(part.bytes, partNumber, std::move(completion));
  }
}

void UploadPartBuffer::uploadExactPart(const Part& part, int partNumber, UploadCompletion completion) {
  if (!uploadDelegate_) {
    // takeBytes has already taken the part out of the queue, so clearBuffer would no longer find
    // this file.
    if (!part.file.isEmpty()) QFile::remove(part.file);
    completion(delegateNotSet());
    return;
  }
  logger_.info(QString::asprintf(texts().sendLine, (long long)partNumber, (long long)part.size));
  QPointer<UploadPartBuffer> self(this);
  sendPart(
      part, partNumber, [self, partNumber, completion](const std::optional<UploadFailure>& failure) {
        if (!self) return;
        // The owner hears of the part before its number leaves the in-flight set.
        if (!failure && self->owner_.didUploadPart) {
          self->onQueue([self, partNumber] { self->owner_.didUploadPart(partNumber); });
        } else if (failure) {
          // Tells the owner at once, while the completion below records the failure for finish.
          // The two are separate, so an owner without a callback still gets the failure at the
          // end.
          self->notifyOwnerOfFailure(*failure);
        }
        completion(failure);
      });
}

// Sends all that is left as one part of any size, even when the upload never opened and whole
// parts are still queued. With nothing left it succeeds without using a part number.
void UploadPartBuffer::uploadFinalPart(UploadCompletion completion) {
  if (bufferedBytes_ == 0) {
    logger_.info(QStringLiteral("No remaining data for final part"));
    completion(std::nullopt);
    return;
  }
  // Checked before takeBytes, so without a delegate the bytes stay in the buffer and clearBuffer
  // still removes their files.
  if (!uploadDelegate_) {
    completion(delegateNotSet());
    return;
  }
  const int partNumber = ++uploadedPartNumber_;
  inFlightUploads_.insert(partNumber);
  const Part part = takeBytes(bufferedBytes_);
  const std::int64_t size = part.size;
  logger_.info(QString::asprintf("🏁 Uploading final part #%lld, size: %lld bytes (final part can be any size)",
                                 (long long)partNumber, (long long)size));
  QPointer<UploadPartBuffer> self(this);
  sendPart(
      part, partNumber, [self, partNumber, size, completion](const std::optional<UploadFailure>& failure) {
        if (!self) return;
        self->onQueue([self, partNumber, size, completion, failure] {
          // Erased before the completion runs, because finish goes straight on to
          // waitForInflightUploads and would otherwise wait a poll longer for this very part.
          self->inFlightUploads_.erase(partNumber);
          if (!failure) {
            self->totalBytesUploaded_ += size;
            self->logger_.info(QString::asprintf("✅ Final part #%lld uploaded successfully (%lld bytes)",
                                                 (long long)partNumber, (long long)size));
            self->logger_.info(QString::asprintf("📊 Total bytes uploaded: %lld", (long long)self->totalBytesUploaded_));
            if (self->owner_.didUploadPart) self->onQueue([self, partNumber] { self->owner_.didUploadPart(partNumber); });
          } else {
            self->logger_.error(QString::asprintf("❌ Final part #%lld upload failed: %s", (long long)partNumber,
                                                  qUtf8Printable(failure->description)));
            // firstPartFailure_ isn't set here: this failure reaches finish through the
            // completion, which uses it when no earlier part failed.
            self->failedParts_.insert(partNumber);
            self->notifyOwnerOfFailure(*failure);
          }
          completion(failure);
        });
      });
}

// Calls the completion directly when nothing is in flight, or else looks again after a pause. It
// has no time limit, so the delegate has to answer every part it was given. An empty set says only
// that all parts were answered, not that they succeeded.
void UploadPartBuffer::waitForInflightUploads(std::function<void()> completion) {
  const bool video = config_.writer == Writer::video;
  if (inFlightUploads_.empty()) {
    if (video) logger_.info(QStringLiteral("All in-flight uploads completed"));
    completion();
    return;
  }
  if (video) {
    QStringList numbers;
    for (int number : inFlightUploads_) numbers << QString::number(number);
    logger_.info(QStringLiteral("Waiting for %1 in-flight uploads to complete: [%2]")
                     .arg(inFlightUploads_.size())
                     .arg(numbers.join(QStringLiteral(", "))));
  }
  inflightPoll_ = timing::Clock::current().singleShot(
      texts().inflightPoll, [this, completion] { waitForInflightUploads(completion); });
}

void UploadPartBuffer::keepBackup() {
  // Dropped without finalising: the backed-up segments stay for recovery.
  backup_.reset();
}

// Called by finish once no part is in flight and none has failed. The backup is finalised only
// after the service has confirmed the file, as until then it may be the copy needed for recovery.
void UploadPartBuffer::completeMultipartUpload(UploadCompletion completion) {
  const bool video = config_.writer == Writer::video;
  if (!uploadDelegate_) {
    if (!video) {
      completion(std::nullopt);
      return;
    }
    logger_.error(QStringLiteral("No upload delegate available for multipart completion"));
    completion(delegateNotSet());
    return;
  }
  if (video) logger_.info(QStringLiteral("Completing multipart upload... "));
  QPointer<UploadPartBuffer> self(this);
  uploadDelegate_->finalizeUpload([self, video, completion](const std::optional<UploadFailure>& failure) {
    // Unlike the part callbacks, this one reports the result even when the buffer is gone, so the
    // caller still learns how the upload ended.
    if (!self) {
      completion(failure);
      return;
    }
    if (!failure) {
      if (video) self->logger_.info(QStringLiteral("✅ Multipart upload completed successfully "));
      if (self->backup_ && self->backup_->finalizeRecording) self->backup_->finalizeRecording();
      // Released after finalizeRecording, which is called through it; a further completion finds
      // no backup and finalises nothing twice.
      self->backup_.reset();
      if (!video) self->logger_.info(QStringLiteral("✅ Segment backup cleaned up after successful upload "));
    } else {
      if (video) self->logger_.error(QStringLiteral("❌ Failed to complete multipart upload: %1").arg(failure->description));
      self->logger_.error(QString::fromUtf8(kKeepBackupLine));
      self->keepBackup();
    }
    completion(failure);
  });
}

UploadFailure UploadPartBuffer::overflowFailure() const {
  const QString kept = config_.localFilePath
                           ? QStringLiteral("the recording is kept in the local file %1").arg(*config_.localFilePath)
                           : QStringLiteral("no local file of the recording was written");
  return {QStringLiteral("Upload failed: the upload buffer overflowed, so the uploaded file would be incomplete; %1")
              .arg(kept)};
}

// Ends the upload in a fixed order: final part, wait for all parts, complete. It belongs after the
// last appendSegment, since a part cut later would follow the shorter final one. The completion
// gets no value on success and the failure otherwise.
void UploadPartBuffer::finish(UploadCompletion completion) {
  const bool video = config_.writer == Writer::video;
  QPointer<UploadPartBuffer> self(this);
  // Parts already sent still complete, but the service would get a file
  // with a hole: report the local copy instead of completing.
  if (uploadBufferOverflowed_) {
    waitForInflightUploads([self, completion] {
      const UploadFailure failure = self->overflowFailure();
      self->logger_.error(failure.description);
      self->logger_.error(QString::fromUtf8(kKeepBackupLine));
      self->keepBackup();
      completion(failure);
    });
    return;
  }
  // Shared by the paths with and without remaining bytes. Earlier parts may still be in flight
  // when the final one is answered, so firstPartFailure_ is read only after the wait.
  auto afterFinalPart = [self, completion](const std::optional<UploadFailure>& finalFailure) {
    self->waitForInflightUploads([self, completion, finalFailure] {
      // Completing without a part would publish a file with a hole (or
      // truncated) and delete the backup that still holds the recording.
      const std::optional<UploadFailure> missing = self->firstPartFailure_ ? self->firstPartFailure_ : finalFailure;
      // Example: part 3 failed and the final part 4 went through. finalFailure is empty, but
      // firstPartFailure_ names part 3, so the upload isn't completed.
      if (missing) {
        self->logger_.error(missing->description);
        self->logger_.error(QString::fromUtf8(kKeepBackupLine));
        self->keepBackup();
        completion(missing);
        return;
      }
      self->completeMultipartUpload(completion);
    });
  };
  // Happens when the recording ended exactly on a part border or nothing was recorded; the parts
  // already sent still have to be awaited.
  if (bufferedBytes_ == 0) {
    if (video) logger_.info(QStringLiteral("No final data to upload after waiting"));
    afterFinalPart(std::nullopt);
    return;
  }
  logger_.info(QString::asprintf("📦 Uploading remaining %lld bytes as final part", (long long)bufferedBytes_));
  uploadFinalPart([self, video, afterFinalPart](const std::optional<UploadFailure>& failure) {
    if (video) {
      if (failure) {
        self->logger_.error(QStringLiteral("Failed to upload final part: %1").arg(failure->description));
      } else {
        self->logger_.info(QStringLiteral("Final upload completed successfully"));
      }
    }
    // Called on failure as well: the other parts are still awaited and the backup kept before the
    // failure is reported.
    afterFinalPart(failure);
  });
}

}  // namespace runner
