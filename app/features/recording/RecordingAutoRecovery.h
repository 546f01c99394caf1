#pragma once

#include "features/recording/InterruptedRecordingRecovery.h"
#include "services/models/IncompleteRecording.h"
#include "services/models/PendingItem.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace app {

class LocalRecordingsService;
class PendingItemStore;
class Preferences;
class RecordingRecoveryService;

// After each load of the initial data: prunes the runner's old segment
// backups, has every backup still on disk rebuilt into one file, and gives
// that file to the recording's failed pending item, marked recovered with
// the rebuilt length, or else keeps it as a local backup copy. An item that
// was never retried is then uploaded at once through the uploader (a
// retry), so a recording cut off by a crash or a kill reaches the library
// with no click. A backup already kept as a local copy is not copied again
// (the list of those ids is the preference kSavedCopiesKey). Never deletes a
// backup or a rebuilt file itself. A run asked for while one is going
// follows it. UI thread only.
class RecordingAutoRecovery : public QObject, public InterruptedRecordingRecovery {
 public:
  static constexpr const char* kSavedCopiesKey = "recovered_local_copies";

  RecordingAutoRecovery(PendingItemStore& pendingItems, RecordingRecoveryService& recovery, Preferences& preferences,
                        LocalRecordingsService& localRecordings, QObject* parent = nullptr);

  QCoro::Task<> autoRecoverInterruptedRecordings() override;

  // Uploads a failed recording item from its backups (the sidebar's retry);
  // unset, linked items wait for the user's retry.
  using Uploader = std::function<QCoro::Task<>(PendingItem item)>;
  void setUploader(Uploader uploader) { uploader_ = std::move(uploader); }
  // Runs once a run has pruned the backups, before they are listed: the
  // recorder's leftover files are offered or removed.
  using LeftoverSweep = std::function<QCoro::Task<int>()>;
  void setLeftoverSweep(LeftoverSweep sweep) { sweep_ = std::move(sweep); }

 private:
  QCoro::Task<> runOnce();
  QCoro::Task<> recoverOne(IncompleteRecording backup);
  // The item stored under the backup's id, else the first whose segment backup it is.
  std::optional<PendingItem> itemFor(const IncompleteRecording& backup, bool logMatch) const;
  QStringList savedCopies() const;
  // Ids of backups no longer on disk are dropped.
  void keepSavedCopies(const QList<IncompleteRecording>& onDisk);

  PendingItemStore& pending_;
  RecordingRecoveryService& recovery_;
  Preferences& preferences_;
  LocalRecordingsService& localRecordings_;
  Uploader uploader_;
  LeftoverSweep sweep_;
  bool running_ = false;
  bool again_ = false;
};

}  // namespace app
