#pragma once

#include "runner/channels/MethodChannelHandler.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace runner {

class HUDRouter;
class Recorder;
class UploadNotificationCenter;

// The recording-entry update that an in-process upload notification stands
// for ({"event", "fileId", extras}), or nothing when the notification is not
// one of them or lacks what the app needs to place it.
std::optional<QVariantMap> recordingEntryUpdateFor(const QString& notification, const QVariantMap& userInfo);

// Start, stop, pause, resume and status of the native recorder, and the
// recording-entry events that follow a start and a stop. It logs for itself.
// Thread: main thread; answers and events leave from it.
class MacRecorderChannel : public MethodChannelHandler {
 public:
  // `emitEntryUpdate`: sends one "recordingEntryUpdate" map to the app.
  using EntryUpdateEmitter = std::function<void(const QVariantMap& update)>;

  MacRecorderChannel(const engine::BinaryMessenger::Endpoint& messenger, Recorder& recorder,
                     EntryUpdateEmitter emitEntryUpdate = {});

  // Sends the upload engine's and the chunk writers' notifications on to the
  // app as recording-entry updates, for as long as this channel lives.
  void forwardUploadNotifications(UploadNotificationCenter& notifications);

  // A stop hands the recording panels of `huds` the file id of the upload
  // they follow. `huds` outlives the channel's calls.
  // The panels also show a stop's mixdown progress.
  void setRecordingPanels(HUDRouter& huds);

 private:
  void emitRecordingEntryUpdate(const QString& event, const QString& fileId, const QVariantMap& extras) const;

  Recorder& recorder_;
  EntryUpdateEmitter emitEntryUpdate_;
  HUDRouter* huds_ = nullptr;
  QObject observers_;  // ends the notification connections with the channel
};

}  // namespace runner
