#pragma once

#include "features/recording/InterruptedRecordingRecovery.h"
#include "services/models/IncompleteRecording.h"
#include "services/models/PendingItem.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace app {

class LibraryProvider;
class Preferences;
class RecordingRecoveryService;

// After each load of the initial data: prunes the runner's old segment
// backups, has every backup still on disk rebuilt into one file, and gives
// that file to the recording's failed pending item, or else keeps it as a
// local backup copy. A backup already kept as a local copy is not copied
// again (the list of those ids is the preference kSavedCopiesKey). Never
// deletes a backup or a rebuilt file. A run asked for while one is going
// follows it. UI thread only.
class RecordingAutoRecovery : public QObject, public InterruptedRecordingRecovery {
 public:
  static constexpr const char* kSavedCopiesKey = "recovered_local_copies";

  RecordingAutoRecovery(LibraryProvider& library, RecordingRecoveryService& recovery, Preferences& preferences,
                        QObject* parent = nullptr);

  QCoro::Task<> autoRecoverInterruptedRecordings() override;

 private:
  QCoro::Task<> runOnce();
  QCoro::Task<> recoverOne(IncompleteRecording backup);
  // The item stored under the backup's id, else the first whose segment backup it is.
  std::optional<PendingItem> itemFor(const IncompleteRecording& backup, bool logMatch) const;
  QStringList savedCopies() const;
  // Ids of backups no longer on disk are dropped.
  void keepSavedCopies(const QList<IncompleteRecording>& onDisk);

  LibraryProvider& library_;
  RecordingRecoveryService& recovery_;
  Preferences& preferences_;
  bool running_ = false;
  bool again_ = false;
};

}  // namespace app
