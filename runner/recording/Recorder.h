#pragma once

#include "runner/recording/RecordingError.h"
#include "runner/upload/ChunkUploadDelegate.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace runner {

// What a recording is started with (the recorder channel's start call).
struct RecordingStartRequest {
  QString filePath;
  QVariantMap config;  // "includeSystemAudio", "includeMicrophone", "audioQuality", "recordingMode"
  std::optional<QString> teamId;
  std::optional<QString> folderId;
  std::optional<QString> fileName;
  // None: the recorder picks its upload path itself.
  std::shared_ptr<ChunkUploadDelegate> uploadDelegate;
  std::optional<QString> tempFileId;
};

struct StopRecordingResult {
  std::optional<QString> filePath;
  bool usedNativeUpload = false;
  std::optional<QString> nativeUploadFileId;

  // Exactly "filePath", "usedNativeUpload", "nativeUploadFileId"; an absent
  // value is a null under its key.
  QVariantMap toDictionary() const;
};

using StopRecordingOutcome = std::variant<StopRecordingResult, RecordingError, ChunkUploadError>;

// The display a recording covers.
struct SelectedDisplay {
  std::uint32_t displayId = 0;
};

// What the recorder channels ask of the native recorder; tests use a fake.
// Thread: main thread; the tasks resume on the main thread.
class Recorder {
 public:
  virtual ~Recorder() = default;

  // True from a successful start until its stop.
  virtual bool isRecording() const = 0;
  // True from a stop's start until its result: the files are still being finished.
  virtual bool isStopping() const { return false; }
  // Calls `done` once the stop under way has ended (at once when none is).
  virtual void whenStopped(std::function<void()> done) { done(); }
  // Told, while a stop finishes the recording's own files (an audio
  // mixdown), how far it is: 0.0 .. 1.0, a few times a second.
  virtual void setStopProgressObserver(std::function<void(double)> /*observer*/) {}
  // Rises while the stop under way does its work (blocks encoded, bytes
  // written, mixdown progress); a count that stands still is a stuck stop.
  // Only its changes mean anything.
  virtual std::uint64_t stopWorkDone() const { return 0; }
  // True while one of the stop's writers is in the middle of a job (an
  // encoder's drain, a file's index, the mixdown): such a job shows no work
  // done until it ends.
  virtual bool isStopWriting() const { return false; }
  // How long the recording running or being stopped has run.
  virtual std::chrono::milliseconds recordedLength() const { return std::chrono::milliseconds(0); }
  virtual QCoro::Task<std::optional<RecordingError>> startMacRecording(RecordingStartRequest request) = 0;
  virtual QCoro::Task<StopRecordingOutcome> stopMacRecording() = 0;
  virtual QVariantMap getMacRecordingStatus() const = 0;
  // Chooses the first display and keeps it for the next recordings.
  virtual std::variant<SelectedDisplay, RecordingError> selectScreenCaptureContent() = 0;
  virtual void setSelectedDisplay(std::optional<SelectedDisplay> display) = 0;
  // The file id of the running (or last) native upload, when there is one.
  virtual std::optional<QString> currentNativeUploadFileId() const = 0;
  // Only reported by the status; capture goes on.
  virtual bool isPaused() const = 0;
  virtual void setPaused(bool paused) = 0;
};

}  // namespace runner
