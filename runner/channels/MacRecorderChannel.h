#pragma once

#include "runner/channels/MethodChannelHandler.h"

#include <QVariantMap>

#include <functional>

namespace runner {

class Recorder;

// Start, stop, pause, resume and status of the native recorder, and the
// recording-entry events that follow a start and a stop. It logs for itself.
// Thread: main thread; answers and events leave from it.
class MacRecorderChannel : public MethodChannelHandler {
 public:
  // `emitEntryUpdate`: sends one "recordingEntryUpdate" map to the app.
  using EntryUpdateEmitter = std::function<void(const QVariantMap& update)>;

  MacRecorderChannel(const engine::BinaryMessenger::Endpoint& messenger, Recorder& recorder,
                     EntryUpdateEmitter emitEntryUpdate = {});

 private:
  void emitRecordingEntryUpdate(const QString& event, const QString& fileId, const QVariantMap& extras) const;

  Recorder& recorder_;
  EntryUpdateEmitter emitEntryUpdate_;
};

}  // namespace runner
