#pragma once

#include "runner/recording/AVCaptureMicError.h"
#include "runner/upload/ChunkUploadDelegate.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace runner {

// What one audio-only recording is started with.
struct AudioOnlyRecorderConfig {
  QString filePath;  // the final mixed M4A file
  // Live upload in parts, only when all three ids and the delegate are given.
  std::optional<QString> teamId;
  std::optional<QString> folderId;
  std::optional<QString> fileName;
  std::shared_ptr<ChunkUploadDelegate> uploadDelegate;
};

// Why a start or stop failed. `description()` is the text the recorder
// channel answers with.
struct AudioOnlyRecorderError {
  enum class Kind {
    alreadyRecording,
    notRecording,
    noDisplayFound,
    fileCreationFailed,
    screenCaptureNotSupported,
    postProcessingFailed,
    microphone,     // the microphone could not start: `microphoneError`
    captureFailed,  // the system audio could not be captured; `underlying` says why
    chunkUpload,    // the live upload failed; the mixed file is at `localPath`
  };
  Kind kind;
  QString underlying;                // captureFailed / chunkUpload: the cause's description
  std::optional<QString> localPath;  // where the recording survived, when it did
  std::optional<AVCaptureMicError> microphoneError;

  QString description() const;
};

// A finished audio-only recording.
struct AudioOnlyRecording {
  QString filePath;
};

// monostate: no recording was running. A coroutine must co_return it as
// AudioOnlyStopResult{std::monostate{}}: QCoro takes a bare std::monostate
// for "no result yet" and the awaiting task never resumes.
using AudioOnlyStopResult = std::variant<std::monostate, AudioOnlyRecording, AudioOnlyRecorderError>;

// An audio-only recording path (system audio and microphone, one mixed M4A
// file after stop) as the recorder manager drives it: one object per
// recording, start, status while the app polls, stop, then drop it.
// Thread: main thread for every call; the tasks resume on the main thread.
class AudioOnlyRecorder {
 public:
  virtual ~AudioOnlyRecorder() = default;

  virtual QCoro::Task<std::optional<AudioOnlyRecorderError>> start(AudioOnlyRecorderConfig config) = 0;
  virtual QCoro::Task<AudioOnlyStopResult> stop() = 0;
  // "isRecording", "duration", "includeSystemAudio", "includeMicrophone",
  // "isPostProcessing", "postProcessingProgress".
  virtual QVariantMap status() const = 0;
  virtual bool isRecording() const = 0;
  // Rises while the stop works (Recorder::stopWorkDone).
  virtual std::uint64_t workDone() const { return 0; }
  // A writer of the stop is in the middle of a job (Recorder::isStopWriting).
  virtual bool isWriting() const { return false; }
};

}  // namespace runner
