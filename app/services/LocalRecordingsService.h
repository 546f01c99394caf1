#pragma once

#include "services/models/LocalRecording.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace app {

class Preferences;

// The last few recordings copied to the user's disk, so a recording exists on
// the machine when its upload fails or never happens. The copies live in
// "local_recordings" under the documents folder; their list is the
// preference "local_recordings", newest first, at most kMaxRecordings kept
// beside the copies that a stored pending item still names as its backup
// (the recording may not be on the service): those are never pruned.
// Holds nothing in memory; no operation raises. UI thread only.
class LocalRecordingsService {
 public:
  static constexpr int kMaxRecordings = 5;
  static constexpr const char* kPreferenceKey = "local_recordings";
  static constexpr const char* kFolderName = "local_recordings";

  // The list and the pending items it spares are read from `preferences`.
  // `documentsDirectory` holds the folder; none: the user's documents folder.
  // Both outlive this service, which outlives every task it starts.
  explicit LocalRecordingsService(Preferences& preferences, std::optional<QString> documentsDirectory = std::nullopt);
  LocalRecordingsService(const LocalRecordingsService&) = delete;
  LocalRecordingsService& operator=(const LocalRecordingsService&) = delete;

  // Copies `sourcePath` (left in place) and lists it first; true once the copy
  // exists and the list is written. The bytes are copied on a pool thread
  // while the UI thread waits on the event loop, so the window keeps painting.
  QCoro::Task<bool> saveRecording(QString sourcePath, QString name, double duration);
  // As saveRecording; the copy's path, or none when it was not saved.
  QCoro::Task<std::optional<QString>> saveRecordingCopy(QString sourcePath, QString name, double duration);
  // Newest first; an unreadable entry is skipped, the others are kept.
  QCoro::Task<QList<LocalRecording>> getLocalRecordings();
  // False when no copy has that id, or on failure.
  QCoro::Task<bool> deleteRecording(QString id);

  // The folder the copies go to.
  QString folderPath() const;
  // The folder under the user's documents folder.
  static QString defaultFolderPath();

 private:
  QList<LocalRecording> readList();
  bool writeList(const QList<LocalRecording>& recordings);
  QList<LocalRecording> trimmed(QList<LocalRecording> recordings);
  // Drops the oldest copies (files too) down to kMaxRecordings, skipping the
  // ones still needed; raises when a file cannot be deleted.
  QList<LocalRecording> withoutExcess(QList<LocalRecording> recordings);
  // The copies a stored pending item still names as its backup.
  QSet<QString> copiesStillNeeded() const;
  // QFile::copy on a pool thread; true when the copy is complete.
  static QCoro::Task<bool> copyOffThread(QString from, QString to);

  Preferences& preferences_;
  const std::optional<QString> documentsDirectory_;
};

}  // namespace app
