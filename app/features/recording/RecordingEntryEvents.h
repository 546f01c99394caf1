#pragma once

#include "engine/BinaryMessenger.h"
#include "utils/ClockTimer.h"

#include <QPointer>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <map>
#include <optional>

namespace app {

class PendingItemStore;

// The receiver of the runner's "recordingEntryUpdate" calls on
// "io.vantrel.app.mac_recorder_events", shared by both recording holders:
// each event becomes a change of the library's pending items. The runner
// names a recording first by a temporary "pending_" id and later by the real
// file id, and its events can come before the item has been re-keyed, so
// events that find no item are kept per file id and replayed at
// "sessionReady". A state only moves forward, and a recording whose upload
// session never arrives fails after kSessionTimeout (on the app clock) unless
// it is still recording: its stop then settles it.
// UI thread only: each event is applied completely before the next.
class RecordingEntryEvents {
 public:
  static constexpr std::chrono::seconds kSessionTimeout{30};

  explicit RecordingEntryEvents(const engine::BinaryMessenger::Endpoint& messenger);
  ~RecordingEntryEvents();
  RecordingEntryEvents(const RecordingEntryEvents&) = delete;
  RecordingEntryEvents& operator=(const RecordingEntryEvents&) = delete;

  // The library's pending items. Replaces any earlier one; the caller keeps
  // it alive while set.
  void setLibraryProvider(PendingItemStore* pendingItems);
  // Installs the channel handler, once.
  void initializeEventListener();
  bool eventListenerRegistered() const { return registered_; }

  // The pending item of the recording in progress: its temporary id, then its real one.
  const std::optional<QString>& activeRecordingFileId() const { return activeRecordingFileId_; }
  void setActiveRecordingFileId(std::optional<QString> id) { activeRecordingFileId_ = std::move(id); }

  // Applies one event. A present key of the wrong type raises std::invalid_argument
  // and nothing changes.
  void handleRecordingEntryUpdate(const QVariantMap& event);
  // Events kept for a file id, in arrival order.
  QList<QVariantMap> bufferedEvents(const QString& fileId) const;

 private:
  void bufferEvent(const QString& fileId, const QVariantMap& event);
  void replayBufferedEvents(const QString& fileId);
  void scheduleSessionTimeout(const QString& fileId);
  void onSessionTimeout(const QString& fileId);

  const engine::BinaryMessenger::Endpoint& messenger_;
  // The engine may go first at shutdown: then there is nothing to unregister.
  QPointer<engine::BinaryMessenger> messengerAlive_;
  PendingItemStore* pending_ = nullptr;
  std::optional<QString> activeRecordingFileId_;
  std::map<QString, QList<QVariantMap>> bufferedEvents_;
  bool isReplayingBufferedEvents_ = false;
  bool registered_ = false;
  std::map<QString, ClockTimer> sessionTimeouts_;
};

}  // namespace app
