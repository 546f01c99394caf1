#pragma once

#include "services/models/LocalRecording.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace app {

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

  // Copies `sourcePath` (left in place) and lists it first; true once the copy
  // exists and the list is written. The bytes are copied on a pool thread
  // while the UI thread waits on the event loop, so the window keeps painting.
  static QCoro::Task<bool> saveRecording(QString sourcePath, QString name, double duration);
  // As saveRecording; the copy's path, or none when it was not saved.
  static QCoro::Task<std::optional<QString>> saveRecordingCopy(QString sourcePath, QString name, double duration);
  // Newest first; an unreadable entry is skipped, the others are kept.
  static QCoro::Task<QList<LocalRecording>> getLocalRecordings();
  // False when no copy has that id, or on failure.
  static QCoro::Task<bool> deleteRecording(QString id);

  // The folder the copies go to.
  static QString folderPath();
  // Tests put the documents folder elsewhere; none restores the user's.
  static void setDocumentsDirectory(std::optional<QString> directory);

 private:
  static QList<LocalRecording> readList();
  static bool writeList(const QList<LocalRecording>& recordings);
  static QList<LocalRecording> trimmed(QList<LocalRecording> recordings);
  // Drops the oldest copies (files too) down to kMaxRecordings, skipping the
  // ones still needed; raises when a file cannot be deleted.
  static QList<LocalRecording> withoutExcess(QList<LocalRecording> recordings);
  // QFile::copy on a pool thread; true when the copy is complete.
  static QCoro::Task<bool> copyOffThread(QString from, QString to);
};

}  // namespace app
