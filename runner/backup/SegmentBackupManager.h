#pragma once

#include "runner/backup/SegmentBackupLocations.h"
#include "runner/backup/SegmentBackupMetadata.h"
#include "runner/backup/SegmentRecoveryResult.h"
#include "runner/support/RunnerLog.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QObject;
class QThread;

namespace runner {

// The crash backup of one recording's fragmented-MP4 segments, and the
// class-level listing, rebuild and clean-up of the backups on disk.
//
// Threads. Each instance owns a serial worker (a QThread with an event loop,
// "io.vantrel.segment.backup"); every instance operation is posted to it and
// the caller waits until it is done, so saveSegment returns once the segment
// and the record are on disk (or the save failed). Never call an instance
// operation from that worker. The static operations touch only files and keep
// no state: they run on the calling thread, any thread. A rebuild reads and
// writes the whole recording, so the main thread (the recovery channel) never
// calls the blocking recoverRecording: it co_awaits recoverRecordingInBackground,
// which runs the rebuild on a thread of its own and resumes the awaiting
// coroutine on the caller's thread, whose event loop keeps running meanwhile.
//
// Nothing fails towards the caller: each failure is one log line and a
// neutral result. What lies in the backup folders is not trusted: links are
// never followed, only regular files of a bounded size are read, and a folder
// whose record is unusable or names another recording is set aside
// (".unreadable-…") instead of being acted on. The four instance operations are virtual so that the chunk
// writers' tests can put a fake in its place.
class SegmentBackupManager {
 public:
  // Segment kinds as the asset writer delivers them.
  static constexpr int kInitializationSegment = 1;
  static constexpr int kSeparableSegment = 2;

  explicit SegmentBackupManager(SegmentBackupLocations locations = SegmentBackupLocations::standard());
  virtual ~SegmentBackupManager();
  SegmentBackupManager(const SegmentBackupManager&) = delete;
  SegmentBackupManager& operator=(const SegmentBackupManager&) = delete;

  // The new recording id (upper-case UUID), or none when no folder could be made.
  virtual std::optional<QString> startNewRecording(const QString& teamId, const QString& folderId,
                                                   const QString& fileName,
                                                   SegmentBackupRecordingType recordingType,
                                                   const QString& contentType);
  // `segmentIndex`: the chunk writer's count of segments before this one,
  // unused for the initialization segment. The video writer counts its
  // initialization segment (its first media segment is #1), the audio writer
  // does not (#0); the rebuild expects each type's first index, so stored
  // backups keep these numbers. Other segment types are skipped.
  virtual void saveSegment(const QByteArray& data, int segmentType, qint64 segmentIndex);
  virtual void updateFileId(const QString& fileId);
  // Deletes the active recording's backup; the manager is idle again.
  virtual void finalizeRecording();

  std::optional<QString> recordingId() const;
  std::optional<SegmentBackupMetadata> metadata() const;

  // Readable backups of every location holding an init and a media entry, one
  // per id, latest lastModified first. The recording in progress is listed too.
  static QList<SegmentBackupMetadata> getIncompleteRecordings(const SegmentBackupLocations& locations);
  // Whether one of those backups is of the recording uploaded as `fileId`.
  static bool hasBackupOfFile(const QString& fileId, const SegmentBackupLocations& locations);
  // `id`: a recording id (UUID form, matched by folder name) or any other
  // id, such as a service file id or "pending_<uuid>", matched by the records'
  // fileId. Ids with a path separator or ".." are refused. A media segment
  // whose entry is missing, whose file cannot be read or is not a media
  // segment is left out and makes the result partial. Blocks until the file
  // is written: call it on a worker.
  static SegmentRecoveryResult recoverRecording(const QString& id, const SegmentBackupLocations& locations);
  // The same rebuild on a thread of its own; the main thread keeps running.
  static QCoro::Task<SegmentRecoveryResult> recoverRecordingInBackground(QString id,
                                                                         SegmentBackupLocations locations);
  // Removes the backup of `id` (found as by recoverRecording). False when the
  // id is refused, the backup is being recorded by this process, or it could
  // not be removed; true once nothing of it is left.
  static bool cleanupRecording(const QString& id, const SegmentBackupLocations& locations);
  // Removes backups older than `olderThanDays` (clamped to 1..3650), then all
  // but the `maxCount` newest (at least 0). The backup of a recording in
  // progress is never removed.
  static void cleanupOldRecordings(int olderThanDays, int maxCount, const SegmentBackupLocations& locations);

  // Ids that may name a folder or a file: not empty, no path separator, no
  // "..", no control character.
  static bool isAcceptableId(const QString& id);
  // 8-4-4-4-12 hexadecimal digits: the only ids matched by folder name.
  static bool isRecordingIdForm(const QString& id);

 private:
  struct State;

  template <typename Work>
  void runOnQueue(Work&& work) const;
  // The root for a new recording, write-tested under a name of its own.
  QString getRecordingsDirectory(const QString& recordingId) const;
  void saveMetadata() const;

  SegmentBackupLocations locations_;
  UnifiedLogger logger_;
  std::unique_ptr<State> state_;
  QThread* segmentQueue_ = nullptr;
  QObject* queueContext_ = nullptr;
};

}  // namespace runner
