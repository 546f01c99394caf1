#pragma once

#include "runner/support/RunnerLog.h"
#include "runner/upload/ChunkUploadDelegate.h"
#include "timing/ClockTimer.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace runner {

class UploadNotificationCenter;

// The part buffer of a chunk writer: segment bytes in arrival order, cut
// from the front into parts of exactly 5,242,880 bytes (numbered 1, 2, 3 ...)
// once the multipart upload is open, the rest sent as the final part at the
// end, then the upload is completed. Parts are never retried here: the
// upload engine owns retries. A part the engine refused is a hole: the
// upload is then never completed, and the segment backup is kept.
//
// Thread: main thread. The upload delegate's completions arrive there too.
class UploadPartBuffer : public QObject {
  Q_OBJECT

 public:
  enum class Writer { video, audio };

  struct Config {
    Writer writer = Writer::video;
    QString teamId;
    QString folderId;
    QString fileName;
    QString contentType;
    // The writer's local copy of the recording; its path goes to the upload
    // engine and names the copy to use when the upload cannot carry it all.
    std::optional<QString> localFilePath;
    // Beyond this the chunked upload is given up; none: no bound.
    std::optional<std::int64_t> maxByteBufferSize;
  };

  // What the owner of a screen recording's writer hears (queued, main thread).
  struct OwnerCallbacks {
    std::function<void(int partNumber)> didUploadPart;
    std::function<void(const UploadFailure& failure)> didFail;
  };

  // The recording's crash backup, when there is one.
  struct SegmentBackup {
    std::optional<QString> id;
    std::function<void(const QString& fileId)> updateFileId;
    std::function<void()> finalizeRecording;  // deletes the backed-up segments
  };

  // overflowed: this segment passed the bound and emptied the buffer (the
  // writer skips its final-segment check for it); skippedAfterOverflow: the
  // chunked upload was already given up, so the segment is only counted.
  enum class Intake { buffered, overflowed, skippedAfterOverflow };

  static constexpr std::int64_t kFixedPartSize = 5'242'880;
  static constexpr std::int64_t kMaxVideoByteBufferSize = 157'286'400;

  UploadPartBuffer(Config config, UploadNotificationCenter& notifications, QObject* parent = nullptr);
  ~UploadPartBuffer() override;

  void setUploadDelegate(std::shared_ptr<ChunkUploadDelegate> delegate);
  void setOwnerCallbacks(OwnerCallbacks owner) { owner_ = std::move(owner); }
  void setSegmentBackup(SegmentBackup backup) { backup_ = std::move(backup); }

  // Opens the multipart upload; the buffered backlog is cut once it is open.
  void initializeMultipartUpload();
  // One segment's bytes; `segmentIndex` is the writer's count, for the log.
  Intake appendSegment(const QByteArray& segment, std::int64_t segmentIndex);

  // The end of the recording: the final part (when bytes remain), the wait
  // for parts in flight, then the completion. Reports no failure only when
  // the service has the whole recording; otherwise the failure, and the
  // segment backup is kept.
  void finish(UploadCompletion completion);

  // The steps of finish().
  void uploadFinalPart(UploadCompletion completion);
  void waitForInflightUploads(std::function<void()> completion);
  void completeMultipartUpload(UploadCompletion completion);

  bool isMultipartReady() const { return isMultipartReady_; }
  bool uploadBufferOverflowed() const { return uploadBufferOverflowed_; }
  std::int64_t bufferedBytes() const { return bufferedBytes_; }
  std::int64_t totalBytesUploaded() const { return totalBytesUploaded_; }
  int uploadedPartNumber() const { return uploadedPartNumber_; }
  const std::set<int>& inFlightUploads() const { return inFlightUploads_; }
  // Parts the upload delegate answered with a failure.
  const std::set<int>& failedParts() const { return failedParts_; }

 private:
  // A part's bytes, in memory or in a file of the delegate's part folder.
  struct Part {
    QByteArray bytes;
    QString file;  // set: the bytes are in this file
    std::int64_t size = 0;
  };

  struct Texts;
  const Texts& texts() const;

  void uploadPendingBufferedData();
  void cutFullParts(const char* startLine, const char* successLine, const char* failureLine);
  void addBytes(const QByteArray& segment);
  void appendToFilling(const char* data, qsizetype size);
  void openPartFile();
  void bringFillingIntoMemory();
  void closeFillingPart();
  QByteArray readPart(const Part& part);
  Part takeBytes(std::int64_t size);
  void sendPart(const Part& part, int partNumber, UploadCompletion completion);
  void clearBuffer();
  void uploadExactPart(const Part& part, int partNumber, UploadCompletion completion);
  void onQueue(std::function<void()> job);
  void notifyOwnerOfFailure(const UploadFailure& failure);
  void keepBackup();
  UploadFailure overflowFailure() const;

  Config config_;
  UploadNotificationCenter& notifications_;
  UnifiedLogger logger_;
  std::shared_ptr<ChunkUploadDelegate> uploadDelegate_;
  OwnerCallbacks owner_;
  std::optional<SegmentBackup> backup_;
  // The buffered bytes, copied once as the segments come into the part they
  // belong to: whole parts waiting for the upload to open, then the part
  // being filled. A part leaves as it is, so no second copy is made when it
  // is cut, nor of the rest at the end. When the delegate offers a part
  // folder, parts fill files there and hold no memory; a file the disk
  // refuses comes back into memory, where the rest of the recording stays.
  std::deque<Part> fullParts_;
  QByteArray filling_;
  std::unique_ptr<QFile> fillingFile_;
  std::int64_t fillingSize_ = 0;
  bool partsInMemory_ = false;
  std::int64_t bufferedBytes_ = 0;
  int uploadedPartNumber_ = 0;
  std::set<int> inFlightUploads_;
  std::set<int> failedParts_;
  std::optional<UploadFailure> firstPartFailure_;  // "Part n was not uploaded: ..."
  std::int64_t totalBytesUploaded_ = 0;
  bool isMultipartReady_ = false;
  bool uploadBufferOverflowed_ = false;
  timing::ClockTimer inflightPoll_;
};

}  // namespace runner
